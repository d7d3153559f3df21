/*
 * Bounds how much memory decoding a stream can take, through limits set in qpdf and through
 * run-length and LZW decoders registered in place of its own. A registered filter builds a
 * pipeline from the back: qpdf pushes encoded bytes into the decoder, which buffers its output and
 * passes it to the next pipeline, for LZW through a predictor if the parameters ask for one. A
 * decoder placed directly before another joins its allowance, so the output of both counts against
 * one total. Too much output, like broken data, ends in an exception. limitDecoding() has to run
 * before a stream is decoded for any of this to apply.
 */
#include "pdf/detail/objects/decoding.h"

#include "pdf/platform/memory.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFStreamFilter.hh>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace pdf {
namespace {

// What a chain of the engine's decoders may still hand on: counted from the bytes that enter
// its first one, and everything its decoders hand on.
class Allowance {
  public:
    void entered(size_t bytes) { in_ += bytes; }
    void spend(size_t bytes) {
        out_ += bytes;
        // The floor of 64 MiB decides up to 16,384 bytes of input (16,384 * 4096 is 64 MiB).
        // Beyond that the input does: 20,000 bytes may become 81,920,000, until maxDecodedBytes()
        // caps it.
        const std::uint64_t allowed =
            std::min(maxDecodedBytes(), std::max(kDecodedAlways, kDecodedPerEncoded * in_));
        if (out_ > allowed)
            throw std::runtime_error("the data decodes to more than any document holds (" +
                                     std::to_string(out_ >> 20) + " MB from " +
                                     std::to_string(in_) + " bytes); given up");
    }

  private:
    std::uint64_t in_ = 0;
    std::uint64_t out_ = 0;
};

// A decoder of the engine's own: hands on what it decodes as it goes, within the allowance it
// shares with the others of its chain.
class Decoder : public Pipeline {
  public:
    // Pipelines are built from the last to the first, so `next` already exists and has its
    // allowance. The decoder built last keeps `first_` set, as nothing comes before it to clear
    // it.
    Decoder(const char* name, Pipeline* next) : Pipeline(name, next) {
        if (auto* after = dynamic_cast<Decoder*>(next)) {
            allowance_ = after->allowance_;  // what enters the chain now enters here
            after->first_ = false;
        } else {
            allowance_ = std::make_shared<Allowance>();
        }
    }

    void write(unsigned char const* data, size_t length) final {
        // Only bytes entering from outside count as input. If a later decoder counted what an
        // earlier one hands it, each expansion would raise the chain's own limit.
        if (first_)
            allowance_->entered(length);
        decode(data, length);
    }
    void finish() final {
        // The order matters: end() may still put bytes, flush() hands on the rest of the buffer
        // (less than a full 64 KiB), and only then may the next pipeline be told that the data is
        // over.
        end();
        flush();
        next()->finish();
    }

  protected:
    virtual void decode(unsigned char const* data, size_t length) = 0;
    virtual void end() {}

    void put(unsigned char c) {
        out_.push_back(c);
        if (out_.size() >= kFlushAt)
            flush();
    }
    void put(const unsigned char* data, size_t length) {
        out_.insert(out_.end(), data, data + length);
        if (out_.size() >= kFlushAt)
            flush();
    }
    void flush() {
        if (out_.empty())
            return;
        // Counted before it is handed on, so the block that breaks the allowance never reaches the
        // next pipeline.
        allowance_->spend(out_.size());
        next()->write(out_.data(), out_.size());
        out_.clear();
    }

  private:
    static constexpr size_t kFlushAt = 64 * 1024;
    std::shared_ptr<Allowance> allowance_;
    bool first_ = true;
    std::vector<unsigned char> out_;
};

// RunLengthDecode: a length byte n, then n + 1 bytes as they are (n < 128), or one byte
// 257 - n times (n > 128); 128 ends the data.
class RunLength final : public Decoder {
  public:
    explicit RunLength(Pipeline* next) : Decoder("run-length decode", next) {}

  private:
    // A write may stop anywhere, even between a length byte and its data, so the state is kept in
    // members. Pending data is looked at before length bytes: a 128 inside a copied run is data,
    // not the end. For example 2 copies the next 3 bytes, and 254 repeats the next one 3 times.
    // Data that breaks off within a run is no error; what was decoded stands.
    void decode(unsigned char const* data, size_t length) override {
        for (size_t i = 0; i < length && !ended_; ++i) {
            const unsigned char c = data[i];
            if (copying_ > 0) {
                put(c);
                --copying_;
            } else if (repeating_ > 0) {
                for (unsigned n = 0; n < repeating_; ++n)
                    put(c);
                repeating_ = 0;
            } else if (c < 128) {
                copying_ = c + 1u;
            } else if (c > 128) {
                repeating_ = 257u - c;
            } else {
                ended_ = true;
            }
        }
    }

    unsigned copying_ = 0;
    unsigned repeating_ = 0;
    bool ended_ = false;
};

// LZWDecode as qpdf decodes it: codes of 9 to 12 bits, 256 clears the table, 257 ends the
// data, the code width grows one code early unless /EarlyChange is 0.
class Lzw final : public Decoder {
  public:
    Lzw(Pipeline* next, bool earlyChange)
        : Decoder("LZW decode", next), changeDelta_(earlyChange ? 1 : 0) {}

  private:
    void decode(unsigned char const* data, size_t length) override {
        for (size_t i = 0; i < length; ++i) {
            bits_ = (bits_ << 8) | data[i];
            available_ += 8;
            // One test per byte is enough: fewer than 8 bits are left after a code is taken, and
            // no code is shorter than 9. With 9-bit codes the second byte makes 16 bits, of which
            // 7 remain.
            if (available_ >= codeSize_) {
                available_ -= codeSize_;
                const unsigned code =
                    static_cast<unsigned>(bits_ >> available_) & ((1u << codeSize_) - 1u);
                // Drops the bits already used, so that `bits_` holds just the `available_` unread
                // ones.
                bits_ &= (1ull << available_) - 1ull;
                handle(code);
            }
        }
    }

    // Each code but the first after a clear adds a table entry: the previous code's string plus
    // the first byte of the current one's. The entry is added before the current code is written
    // out, because the code may name that very entry.
    void handle(unsigned code) {
        if (ended_)
            return;
        if (code == 256) {
            table_.clear();
            codeSize_ = 9;
        } else if (code == 257) {
            ended_ = true;
        } else {
            // 256 stands for no previous code, both at the start and after a clear. A code above
            // 257 in that place finds the table empty, and at() below throws.
            if (last_ != 256) {
                unsigned char nextChar = 0;
                const size_t size = table_.size();
                if (code < 256) {
                    nextChar = static_cast<unsigned char>(code);
                } else {
                    const size_t index = code - 258;
                    if (index > size)
                        throw std::runtime_error("LZW decode: bad code received");
                    // A code equal to the entry about to be added starts with the previous
                    // string's first byte. Codes 65, 258 show it: 258 is not in the table yet, so
                    // it becomes "AA", and the output is "AAA".
                    nextChar = firstChar(index == size ? last_ : code);
                }
                // The code number the new entry gets. Numbers end at 4095 with 12-bit codes, so
                // data has to clear the table before another entry is needed.
                const size_t added = 258 + size;
                if (added == 4096)
                    throw std::runtime_error("LZW decode: table full");
                std::string entry =
                    last_ < 256 ? std::string(1, static_cast<char>(last_)) : table_.at(last_ - 258);
                entry.push_back(static_cast<char>(nextChar));
                table_.push_back(std::move(entry));
                // With early change the width grows to 10 bits once entry 510 is added, without it
                // once 511 is. The last step, at 2047, leads to 12 bits, and the width stays there
                // until a clear.
                const size_t change = added + changeDelta_;
                if (change == 511 || change == 1023 || change == 2047)
                    ++codeSize_;
            }
            if (code < 256) {
                put(static_cast<unsigned char>(code));
            } else {
                const std::string& entry = table_.at(code - 258);
                put(reinterpret_cast<const unsigned char*>(entry.data()), entry.size());
            }
        }
        // Set for a clear too, which is how the next code knows that it has no predecessor.
        last_ = code;
    }

    unsigned char firstChar(unsigned code) const {
        if (code < 256)
            return static_cast<unsigned char>(code);
        if (code < 258 || code - 258 >= table_.size())
            throw std::runtime_error("LZW decode: bad code received");
        return static_cast<unsigned char>(table_[code - 258][0]);
    }

    const unsigned changeDelta_;
    std::uint64_t bits_ = 0;
    unsigned available_ = 0;
    unsigned codeSize_ = 9;
    unsigned last_ = 256;
    bool ended_ = false;
    std::vector<std::string> table_;
};

// The predictors of LZW data (/Predictor in /DecodeParms): PNG's (10 to 15), a filter byte
// before each row, and TIFF's (2), each sample the difference to the one before it.
class Predictor final : public Pipeline {
  public:
    // Sizes are rounded up to whole bytes: 5 columns of 3 colors at 4 bits are 60 bits, so a row
    // takes 8 bytes and a pixel 2. The row size is checked before a buffer of that size is made.
    Predictor(Pipeline* next, bool png, unsigned columns, unsigned colors, unsigned bits)
        : Pipeline(png ? "PNG predictor" : "TIFF predictor", next),
          png_(png),
          colors_(colors),
          bits_(bits),
          columns_(columns),
          rowBytes_((static_cast<std::uint64_t>(columns) * colors * bits + 7) / 8),
          pixelBytes_((colors * bits + 7) / 8) {
        if (rowBytes_ == 0 || rowBytes_ > maxDecodedBytes() / 2)
            throw std::runtime_error("predictor: rows of no size, or larger than any image's");
        previous_.assign(rowBytes_, 0);
    }

    // Gathers whole rows, whatever the sizes of the writes. row() empties `row_`, so there is
    // always room for at least one byte and the loop moves on.
    void write(unsigned char const* data, size_t length) override {
        const size_t incoming = rowBytes_ + (png_ ? 1 : 0);
        for (size_t i = 0; i < length;) {
            const size_t take = std::min(length - i, incoming - row_.size());
            row_.insert(row_.end(), data + i, data + i + take);
            i += take;
            if (row_.size() == incoming)
                row();
        }
    }
    void finish() override {
        // A last row cut short is filled up with zeros and decoded like the others, so whole rows
        // are handed on.
        if (!row_.empty()) {
            row_.resize(rowBytes_ + (png_ ? 1 : 0), 0);
            row();
        }
        next()->finish();
    }

  private:
    void row() {
        if (png_)
            pngRow();
        else
            tiffRow();
        row_.clear();
    }

    // The row's own first byte picks the filter, whichever of 10 to 15 /Predictor gave; 0 and
    // unknown values leave the row as it is. Decoding works in place from left to right, so r[i -
    // bpp] is already decoded when it is added. Sums wrap at 256.
    void pngRow() {
        unsigned char* r = row_.data() + 1;
        const unsigned char* up = previous_.data();
        const size_t bpp = pixelBytes_;
        switch (row_[0]) {
            case 1:
                for (size_t i = bpp; i < rowBytes_; ++i)
                    r[i] = static_cast<unsigned char>(r[i] + r[i - bpp]);
                break;
            case 2:
                for (size_t i = 0; i < rowBytes_; ++i)
                    r[i] = static_cast<unsigned char>(r[i] + up[i]);
                break;
            case 3:
                for (size_t i = 0; i < rowBytes_; ++i) {
                    // Added as int, so the sum isn't cut to a byte before it is halved: 200 and
                    // 100 give 150.
                    const int left = i >= bpp ? r[i - bpp] : 0;
                    r[i] = static_cast<unsigned char>(r[i] + (left + up[i]) / 2);
                }
                break;
            case 4:
                for (size_t i = 0; i < rowBytes_; ++i) {
                    const int a = i >= bpp ? r[i - bpp] : 0, b = up[i];
                    const int c = i >= bpp ? up[i - bpp] : 0;
                    // Takes whichever of left, up and upper left is nearest to left + up - upper
                    // left, in that order on a tie. For 10, 20 and 12 the estimate is 18, the
                    // distances are 8, 2 and 6, and 20 is taken.
                    const int p = a + b - c;
                    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    const int predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
                    r[i] = static_cast<unsigned char>(r[i] + predicted);
                }
                break;
            default:
                break;
        }
        // The next row builds on the decoded bytes, not on those read. For the first row
        // `previous_` is all zeros.
        std::memcpy(previous_.data(), r, rowBytes_);
        next()->write(r, rowBytes_);
    }

    void tiffRow() {
        // One running value per color, starting at zero in each row, since rows don't depend on
        // one another here.
        std::vector<unsigned> before(colors_, 0);
        if (bits_ == 8) {
            for (size_t i = 0; i < rowBytes_; ++i) {
                unsigned& prior = before[i % colors_];
                row_[i] = static_cast<unsigned char>(row_[i] + prior);
                prior = row_[i];
            }
            next()->write(row_.data(), rowBytes_);
            return;
        }
        // Samples of other widths, read and written bit by bit, each sum kept to its width.
        std::vector<unsigned char> out(rowBytes_, 0);
        const std::uint64_t mask = bits_ >= 64 ? ~0ull : (1ull << bits_) - 1ull;
        std::uint64_t at = 0;
        for (unsigned column = 0; column < columns_; ++column) {
            for (unsigned& prior : before) {
                std::uint64_t sample = 0;
                for (unsigned b = 0; b < bits_; ++b, ++at)
                    sample = (sample << 1) | ((row_[at / 8] >> (7 - at % 8)) & 1u);
                // Wraps to the sample's width: at 4 bits, 9 after 12 gives 21, kept as 5.
                const std::uint64_t value = (sample + prior) & mask;
                prior = static_cast<unsigned>(value);
                for (unsigned b = 0; b < bits_; ++b) {
                    // Reading has moved `at` past the sample, so its first bit lies `bits_` back.
                    // Padding bits at the end of a row stay zero in `out`.
                    const std::uint64_t bit = at - bits_ + b;
                    if ((value >> (bits_ - 1 - b)) & 1u)
                        out[bit / 8] |= static_cast<unsigned char>(0x80u >> (bit % 8));
                }
            }
        }
        next()->write(out.data(), rowBytes_);
    }

    const bool png_;
    const unsigned colors_;
    const unsigned bits_;
    const unsigned columns_;
    const size_t rowBytes_;
    const size_t pixelBytes_;
    std::vector<unsigned char> row_;
    std::vector<unsigned char> previous_;
};

class RunLengthFilter final : public QPDFStreamFilter {
  public:
    // qpdf gets a bare pointer; the filter owns the decoder and has to outlive its use.
    Pipeline* getDecodePipeline(Pipeline* next) override {
        decoder_ = std::make_unique<RunLength>(next);
        return decoder_.get();
    }
    // Tells qpdf to decode such streams only when specialized compression is to be decoded too,
    // not just the general kind.
    bool isSpecializedCompression() override { return true; }

  private:
    std::unique_ptr<RunLength> decoder_;
};

// /DecodeParms of LZW data, taken as qpdf takes them.
class LzwFilter final : public QPDFStreamFilter {
  public:
    // False tells qpdf that the stream can't be decoded with these parameters. Missing and null
    // entries keep the defaults below, and unknown keys are passed over.
    bool setDecodeParms(QPDFObjectHandle parms) override {
        if (parms.isNull())
            return true;
        if (!parms.isDictionary())
            return false;
        for (const auto& [key, value] : parms.getDictAsMap()) {
            if (value.isNull())
                continue;
            if (key == "/Predictor" || key == "/Columns" || key == "/Colors" ||
                key == "/BitsPerComponent" || key == "/EarlyChange") {
                if (!value.isInteger() || value.getIntValue() < 0 || value.getIntValue() > INT_MAX)
                    return false;
                const int number = static_cast<int>(value.getIntValue());
                if (key == "/Predictor")
                    predictor_ = number;
                else if (key == "/Columns")
                    columns_ = number;
                else if (key == "/Colors")
                    colors_ = number;
                else if (key == "/BitsPerComponent")
                    bits_ = number;
                else if (number > 1)
                    return false;
                else
                    earlyChange_ = number == 1;
            }
        }
        // Columns, colors and bits matter only with a predictor, so odd values beside /Predictor 1
        // do no harm. The bound of 32 bits for TIFF lets a sample fit the unsigned values
        // tiffRow() keeps.
        if (!(predictor_ == 1 || predictor_ == 2 || (predictor_ >= 10 && predictor_ <= 15)))
            return false;
        if (predictor_ > 1 && (columns_ == 0 || colors_ < 1 ||
                               static_cast<std::uint64_t>(columns_) > maxDecodedBytes()))
            return false;
        if (predictor_ >= 10 &&
            !(bits_ == 1 || bits_ == 2 || bits_ == 4 || bits_ == 8 || bits_ == 16))
            return false;
        if (predictor_ == 2 && (bits_ < 1 || bits_ > 32))
            return false;
        return true;
    }
    Pipeline* getDecodePipeline(Pipeline* next) override {
        // Data runs from the LZW decoder through the predictor to `next`, so the predictor is made
        // first.
        if (predictor_ > 1) {
            predictor_pipe_ = std::make_unique<Predictor>(
                next, predictor_ >= 10, static_cast<unsigned>(columns_),
                static_cast<unsigned>(colors_), static_cast<unsigned>(bits_));
            next = predictor_pipe_.get();
        }
        decoder_ = std::make_unique<Lzw>(next, earlyChange_);
        return decoder_.get();
    }

  private:
    int predictor_ = 1;
    int columns_ = 1;
    int colors_ = 1;
    int bits_ = 8;
    bool earlyChange_ = true;
    std::unique_ptr<Predictor> predictor_pipe_;
    std::unique_ptr<Lzw> decoder_;
};

}  // namespace

std::uint64_t maxDecodedBytes() {
    static const std::uint64_t limit = [] {
        constexpr std::uint64_t kLeast = 256ull << 20, kMost = 2ull << 30;
        // 8 GiB of memory give 1 GiB; 1 GiB would give 128 MiB and is raised to 256. Worked out
        // once, so the limit stays the same while the process runs.
        return std::clamp(native::physicalMemory() / 8, kLeast, kMost);
    }();
    return limit;
}

void limitDecoding() {
    static std::once_flag once;
    std::call_once(once, [] {
        Pl_Flate::memory_limit(maxDecodedBytes());
        // Where long has 32 bits, as on Windows, 2 GiB is one more than it can hold, hence the
        // min.
        Pl_DCT::setMemoryLimit(
            static_cast<long>(std::min<std::uint64_t>(maxDecodedBytes(), LONG_MAX)));
        // A new filter is made for each use, so no decoder state passes from one stream to
        // another.
        QPDF::registerStreamFilter("/RunLengthDecode",
                                   [] { return std::make_shared<RunLengthFilter>(); });
        QPDF::registerStreamFilter("/LZWDecode", [] { return std::make_shared<LzwFilter>(); });
    });
}

}  // namespace pdf
