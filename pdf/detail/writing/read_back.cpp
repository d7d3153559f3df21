/*
 * Checks a PDF that has just been written by reading its structure again and comparing it with the
 * number of pages expected. The two readBack functions are the way in: a file protected like
 * another document goes through qpdf, the rest through WrittenFile, which loads the
 * cross-reference data first and then follows it to the objects, the catalog and the page list.
 * Scanner does the text work underneath and moves one position forward through a piece of PDF
 * text. Trouble on the way is thrown as an exception, and readBack turns it into one Error that
 * names the target.
 */
#include "pdf/detail/writing/read_back.h"

#include "pdf/detail/reading/file_input.h"
#include "pdf/error.h"
#include "pdf/platform/filename.h"
#include "pdf/platform/native_file.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QUtil.hh>

#include <charconv>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pdf {
namespace {

// Reading the file back with qpdf would cost more than writing it did (qpdf spends tens of
// thousands of instructions on every object it parses), which a split into thousands of
// page files would feel. The file is qpdf's own writing, so a plain reader of what qpdf
// writes serves: the cross-reference table (a table, or a compressed stream) and every
// object it names at its offset, the trailer, the catalog, and the root of the page tree
// with its count and pages. Anything it cannot follow counts as broken.
struct Broken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The null byte belongs here because PDF counts it as white space.
bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
// These characters end a name, a number or a keyword without being part of it, so "/A/B" reads as
// two names and "12]" as a number and a bracket.
bool isDelimiter(char c) {
    return isSpace(c) || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' ||
           c == ')' || c == '{' || c == '}' || c == '%';
}

// Reads numbers, names and the spans of values out of PDF text.
class Scanner {
  public:
    explicit Scanner(std::string_view text, size_t at = 0) : text_(text), at_(at) {}
    Scanner(std::string&& text, size_t at = 0) = delete;  // it would read freed memory

    size_t at() const { return at_; }
    void skipSpace() {
        while (at_ < text_.size()) {
            // A comment counts as white space up to the end of its line; the line break itself is
            // taken by the next round.
            if (text_[at_] == '%') {
                while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r')
                    ++at_;
            } else if (isSpace(text_[at_])) {
                ++at_;
            } else {
                return;
            }
        }
    }
    // Steps over `word` if it comes next after white space. On a miss the scanner stands at the
    // start of the next token, so callers can try one word after another.
    bool literal(std::string_view word) {
        skipSpace();
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }
    // An integer, or false (the position stays).
    bool integer(long long& value) {
        skipSpace();
        // Leading zeros are fine, so "0000000017" gives 17. A number too large for long long
        // counts as no number.
        const auto [end, error] =
            std::from_chars(text_.data() + at_, text_.data() + text_.size(), value);
        if (error != std::errc() || end == text_.data() + at_)
            return false;
        at_ = static_cast<size_t>(end - text_.data());
        return true;
    }
    long long integer() {
        long long value = 0;
        if (!integer(value))
            throw Broken("a number was expected");
        return value;
    }
    // "N G R", or nothing (the position stays).
    std::optional<long long> reference() {
        // Two numbers may turn out to be just two numbers, as in "[1 2 1]", so the start is kept
        // to go back to when no R follows.
        const size_t start = at_;
        long long number = 0, generation = 0;
        if (integer(number) && integer(generation) && literal("R"))
            return number;
        at_ = start;
        return std::nullopt;
    }
    // Steps over one value of any kind.
    void skipValue() {
        skipSpace();
        if (at_ >= text_.size())
            throw Broken("the text ends inside a value");
        const char c = text_[at_];
        // This has to be tested before the single "<" further down, or a dictionary would be taken
        // for a hexadecimal string.
        if (text_.substr(at_, 2) == "<<") {
            at_ += 2;
            for (skipSpace(); !literal(">>"); skipSpace()) {
                // Once for the key and once for its value. At the end of the text the inner call
                // throws, which also ends this loop for a dictionary that is never closed.
                skipValue();
                skipValue();
            }
        } else if (c == '[') {
            ++at_;
            for (skipSpace(); !literal("]"); skipSpace())
                skipValue();
        } else if (c == '(') {
            // Parentheses may nest inside a string: in "(a(b)c)" the depth goes 1, 2, 1, 0 and
            // only the last one closes it. A backslash takes the next character with it, so an
            // escaped parenthesis is not counted.
            int depth = 0;
            for (; at_ < text_.size(); ++at_) {
                if (text_[at_] == '\\')
                    ++at_;
                else if (text_[at_] == '(')
                    ++depth;
                else if (text_[at_] == ')' && --depth == 0)
                    break;
            }
            // On success the position is on the closing parenthesis and moves past it; at the end
            // of the text no closing one was found.
            if (at_++ >= text_.size())
                throw Broken("a string does not end");
        } else if (c == '<') {
            const size_t end = text_.find('>', at_);
            if (end == std::string_view::npos)
                throw Broken("a string does not end");
            // The reference is tried first so that "5 0 R" passes as one value. Taken as three, it
            // would put the pairing of keys and values in a dictionary out of step.
            at_ = end + 1;
        } else if (!reference()) {
            ++at_;  // a name's slash, a number's sign, a keyword's first letter
            while (at_ < text_.size() && !isDelimiter(text_[at_]))
                ++at_;
        }
    }
    // In the dictionary that starts here, moves to the value of `key` at its top level.
    bool findKey(std::string_view key) {
        if (!literal("<<"))
            throw Broken("a dictionary was expected");
        // Each round starts at a key. Values are skipped whole, so a key of the same name in a
        // nested dictionary is not found: in "<< /A << /Size 1 >> /Size 9 >>" the search for /Size
        // stops before the 9.
        for (skipSpace(); !literal(">>"); skipSpace()) {
            if (text_.substr(at_, 1) != "/")
                throw Broken("a dictionary's key was expected");
            // The slash is a delimiter itself and must be passed before looking for the end of the
            // name.
            const size_t start = at_++;
            while (at_ < text_.size() && !isDelimiter(text_[at_]))
                ++at_;
            if (text_.substr(start, at_ - start) == key)
                return true;
            skipValue();
        }
        return false;
    }

  private:
    // Only a view, so the string behind it has to outlive the scanner and stay unchanged.
    std::string_view text_;
    size_t at_;
};

long long integerOf(std::string_view dictionary, std::string_view key) {
    Scanner scanner(dictionary);
    if (!scanner.findKey(key))
        throw Broken("no " + std::string(key));
    return scanner.integer();
}

long long referenceOf(std::string_view dictionary, std::string_view key) {
    Scanner scanner(dictionary);
    const std::optional<long long> number =
        scanner.findKey(key) ? scanner.reference() : std::nullopt;
    if (!number)
        throw Broken("no reference " + std::string(key));
    return *number;
}

// A missing key gives an empty list, which lets readStream fall back to a default; a key whose
// value is no array is an error.
std::vector<long long> integersOf(std::string_view dictionary, std::string_view key) {
    std::vector<long long> values;
    Scanner scanner(dictionary);
    if (!scanner.findKey(key))
        return values;
    if (!scanner.literal("["))
        throw Broken(std::string(key) + " is no array");
    while (!scanner.literal("]"))
        values.push_back(scanner.integer());
    return values;
}

std::string inflate(std::string_view data) {
    Pl_Buffer buffer("read back");
    Pl_Flate flate("read back", &buffer, Pl_Flate::a_inflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // The buffer hands out its data only after finish, which also pushes the last inflated bytes
    // into it.
    flate.finish();
    std::shared_ptr<Buffer> out = buffer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
}

// Undoes the PNG predictors (one filter byte before each row), as qpdf writes them.
std::string unpredict(const std::string& data, size_t columns) {
    // Each row carries its filter byte in front. With 4 columns a row is 5 bytes, so 15 bytes of
    // data are 3 rows and give 12 bytes back.
    const size_t row = columns + 1;
    if (columns == 0 || data.size() % row != 0)
        throw Broken("the cross-reference stream's rows do not fit its columns");
    std::string out;
    out.reserve(data.size() / row * columns);
    // The first row has nothing above it, which the predictors take as zeros.
    std::string prior(columns, '\0');
    for (size_t start = 0; start < data.size(); start += row) {
        const unsigned filter = static_cast<unsigned char>(data[start]);
        std::string line = data.substr(start + 1, columns);
        for (size_t i = 0; i < columns; ++i) {
            // The line is decoded in place from left to right, so the left neighbour is already
            // the decoded byte, as the filters require.
            const unsigned left = i > 0 ? static_cast<unsigned char>(line[i - 1]) : 0;
            const unsigned up = static_cast<unsigned char>(prior[i]);
            const unsigned upLeft = i > 0 ? static_cast<unsigned char>(prior[i - 1]) : 0;
            unsigned add = 0;
            if (filter == 1) {
                add = left;
            } else if (filter == 2) {
                add = up;
            } else if (filter == 3) {
                add = (left + up) / 2;
            } else if (filter == 4) {
                // The Paeth filter picks the neighbour nearest to left + up - upLeft, and on a tie
                // prefers left, then up. With left 10, up 20 and upLeft 10 the estimate is 20, the
                // distances are 10, 0 and 10, and up is added.
                const int p = static_cast<int>(left + up) - static_cast<int>(upLeft);
                const int pa = std::abs(p - static_cast<int>(left));
                const int pb = std::abs(p - static_cast<int>(up));
                const int pc = std::abs(p - static_cast<int>(upLeft));
                add = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
            } else if (filter != 0) {
                throw Broken("an unknown predictor");
            }
            // The sum wraps at 256, as the filters are defined: 250 plus 10 gives 4.
            line[i] = static_cast<char>(static_cast<unsigned char>(line[i]) + add);
        }
        out += line;
        prior = line;
    }
    return out;
}

// Works on a file or on bytes in memory; read() hides the difference from the other methods. The
// table in entries_ is filled by readTable or readStream and has to be there before objects are
// looked up by number.
class WrittenFile {
  public:
    explicit WrittenFile(const QString& path) {
        native::FileIdentity identity;
        std::error_code error = file_.open(fsPath(path));
        if (!error)
            error = file_.identity(identity);
        if (error)
            throw std::system_error(error, "open to read back");
        size_ = identity.size;
        // A page's file is read at once; of a big one, only the places the reading needs.
        if (size_ <= kReadWhole) {
            owned_ = readFromFile(0, static_cast<size_t>(size_));
            // whole_ looks into owned_, so owned_ must not change after this.
            whole_ = owned_;
            held_ = true;
        }
    }
    // The file as it was written, still in memory.
    explicit WrittenFile(std::string_view bytes)
        : size_(static_cast<qpdf_offset_t>(bytes.size())), whole_(bytes), held_(true) {}

    // Throws at the first thing that does not fit and returns quietly otherwise. The steps build
    // on each other: the table first, then each entry in it, then the objects reached through it.
    void verify(int pages) {
        const qpdf_offset_t xref = startOfCrossReference();
        std::string trailer;
        // A classic table starts with this word; a cross-reference stream is an object and starts
        // with its number.
        if (read(xref, 4) == "xref")
            trailer = readTable(xref);
        else
            trailer = readStream(xref);
        // /Size counts entry 0 too, so objects 1 to 10 make 11. For a cross-reference stream the
        // list was sized from this same key, so the comparison matters for the classic table.
        if (integerOf(trailer, "/Size") != static_cast<long long>(entries_.size()))
            throw Broken("/Size is not the number of objects");
        // Entry 0 is the head of the list of free objects and names no object. This loop must run
        // before object(), which relies on an object stream's own entry having been checked.
        for (size_t number = 1; number < entries_.size(); ++number)
            verifyEntry(static_cast<long long>(number));
        // Protected files are meant to go to readProtected. This stands before the first object is
        // fetched, as an encrypted object stream could not be inflated here.
        Scanner encrypted(trailer);
        if (encrypted.findKey("/Encrypt"))
            throw Broken("the file is protected, and no input it was protected like");
        const std::string root = object(referenceOf(trailer, "/Root"));
        const std::string tree = object(referenceOf(root, "/Pages"));
        const long long count = integerOf(tree, "/Count");
        if (count != pages)
            throw Broken("the page tree counts " + std::to_string(count) + " pages where " +
                         std::to_string(pages) + " were written");
        // What qpdf writes for a document of its own making is one flat list of pages.
        Scanner kids(tree);
        if (!kids.findKey("/Kids") || !kids.literal("["))
            throw Broken("the page tree has no list of pages");
        // The length of the list has to match as well as /Count. A tree with inner nodes would
        // fail: 5 pages under 2 nodes list only 2 entries.
        long long listed = 0;
        for (; !kids.literal("]"); ++listed) {
            const std::optional<long long> kid = kids.reference();
            if (!kid || !inUse(*kid))
                throw Broken("an entry of the page tree is no object of the file");
        }
        if (listed != pages)
            throw Broken("the page tree lists " + std::to_string(listed) + " pages");
    }

  private:
    struct Entry {
        int type = 0;         // 0 free, 1 at an offset, 2 in an object stream
        long long where = 0;  // the offset, or the object stream's number
        long long index = 0;  // its place in the object stream
    };

    static constexpr qpdf_offset_t kReadWhole = 64 << 10;

    std::string readFromFile(qpdf_offset_t offset, size_t length) {
        std::string bytes(length, '\0');
        std::int64_t done = 0;
        // One call may deliver fewer bytes than asked for, so it goes on until the length is
        // reached or nothing more comes. The string is then cut to what was read, and callers
        // notice a short file by its size.
        while (done < static_cast<std::int64_t>(length)) {
            std::int64_t got = 0;
            if (const std::error_code error =
                    file_.readAt(offset + done, bytes.data() + done,
                                 static_cast<std::int64_t>(length) - done, got))
                throw std::system_error(error, "read back");
            if (got == 0)
                break;
            done += got;
        }
        bytes.resize(static_cast<size_t>(done));
        return bytes;
    }
    // Up to `length` bytes at `offset`; fewer at the end of the file.
    std::string read(qpdf_offset_t offset, size_t length) {
        // An offset outside the file gives an empty text, in which the callers' scanners find no
        // number and throw.
        if (offset < 0 || offset >= size_)
            return {};
        if (held_)
            return std::string(whole_.substr(static_cast<size_t>(offset), length));
        return readFromFile(offset, length);
    }

    qpdf_offset_t startOfCrossReference() {
        const qpdf_offset_t size = size_;
        const qpdf_offset_t from = size > 1024 ? size - 1024 : 0;
        const std::string tail = read(from, static_cast<size_t>(size - from));
        // The last "startxref" counts, and the end marker has to follow it. It is looked for in
        // the last 1024 bytes, or in the whole of a smaller file.
        const size_t at = tail.rfind("startxref");
        if (at == std::string::npos || tail.find("%%EOF", at) == std::string::npos)
            throw Broken("the file does not end as a PDF file ends");
        // Nine is the length of "startxref". Offset 0 is refused below because the file's header
        // stands there.
        Scanner scanner(tail, at + 9);
        const long long offset = scanner.integer();
        if (offset <= 0 || offset >= size)
            throw Broken("startxref points outside the file");
        return offset;
    }

    // False for 0 and for numbers beyond the table, so it also serves as the range check before
    // entries_ is indexed.
    bool inUse(long long number) const {
        return number > 0 && number < static_cast<long long>(entries_.size()) &&
               entries_[static_cast<size_t>(number)].type != 0;
    }

    // A classic table, "xref", sections of entries of 20 bytes, "trailer" and its dictionary.
    std::string readTable(qpdf_offset_t xref) {
        qpdf_offset_t at = xref + 4;
        // Goes from section to section until the trailer. Past the end of the file the text is
        // empty and the first integer() throws, so the loop cannot run on.
        for (;;) {
            std::string head = read(at, 64);
            Scanner scanner(head);
            if (scanner.literal("trailer")) {
                const qpdf_offset_t start = at + static_cast<qpdf_offset_t>(scanner.at());
                return dictionaryAt(start);
            }
            // The head "0 6" announces six entries from object 0 on. The two numbers are read in
            // this order, as declarators are evaluated from left to right.
            const long long first = scanner.integer(), count = scanner.integer();
            scanner.skipSpace();
            at += static_cast<qpdf_offset_t>(scanner.at());
            // Checked before the rows are read, so a wrong count cannot ask for more memory than
            // the file is long: 2000 bytes have room for at most 100 rows.
            if (first < 0 || count < 0 || count > size_ / 20)
                throw Broken("a section of the cross-reference table does not fit the file");
            const std::string rows = read(at, static_cast<size_t>(count) * 20);
            if (rows.size() != static_cast<size_t>(count) * 20)
                throw Broken("the cross-reference table is cut short");
            // Only grows the list. Numbers that no section covers keep the default type 0 and
            // count as free.
            if (entries_.size() < static_cast<size_t>(first + count))
                entries_.resize(static_cast<size_t>(first + count));
            for (long long i = 0; i < count; ++i) {
                Scanner row(std::string_view(rows).substr(static_cast<size_t>(i) * 20, 20));
                Entry entry;
                // The row "0000000017 00000 n" gives offset 17 and type 1. The generation in the
                // middle is read only to get past it.
                entry.where = row.integer();
                row.integer();
                entry.type = row.literal("n") ? 1 : 0;
                entries_[static_cast<size_t>(first + i)] = entry;
            }
            at += static_cast<qpdf_offset_t>(rows.size());
        }
    }

    // A dictionary that starts at `offset`, read as far as it goes.
    std::string dictionaryAt(qpdf_offset_t offset) {
        // The length is not known beforehand, so the text read grows from 4096 to 16384 bytes and
        // on until the value fits. A dictionary of 10000 bytes fails once and succeeds in the
        // second round.
        for (size_t length = 4096;; length *= 4) {
            const std::string text = read(offset, length);
            Scanner scanner(text);
            try {
                scanner.skipValue();
                // Counted from `offset`, with any white space in front, so that objectAt can add
                // the size to find what follows.
                return text.substr(0, scanner.at());
            } catch (const Broken&) {
                // Fewer bytes than asked for means the file has ended; a longer read would fail in
                // the same way.
                if (text.size() < length)
                    throw;
            }
        }
    }

    // Where the value of object `number`, said to be at `offset`, starts: after its
    // "N G obj".
    qpdf_offset_t valueOf(qpdf_offset_t offset, long long number) {
        // Checking the number as well as the word "obj" catches an offset that leads to a
        // different object. For "12 0 obj", a line break and a value at offset 500, the result is
        // 509.
        const std::string head = read(offset, 32);
        Scanner scanner(head);
        if (scanner.integer() != number)
            throw Broken("object " + std::to_string(number) + " is not where the table says");
        scanner.integer();
        if (!scanner.literal("obj"))
            throw Broken("object " + std::to_string(number) + " does not start as one");
        scanner.skipSpace();
        return offset + static_cast<qpdf_offset_t>(scanner.at());
    }

    // Object `number` at `offset`: its dictionary and, for a stream, the offset of its data.
    std::pair<std::string, qpdf_offset_t> objectAt(qpdf_offset_t offset, long long number) {
        const qpdf_offset_t start = valueOf(offset, number);
        std::string dictionary = dictionaryAt(start);
        qpdf_offset_t after = start + static_cast<qpdf_offset_t>(dictionary.size());
        const std::string next = read(after, 16);
        Scanner stream(next);
        if (stream.literal("stream")) {
            after += static_cast<qpdf_offset_t>(stream.at());
            // Exactly one line end belongs to the keyword. Skipping white space in general would
            // eat data that happens to begin with such a byte.
            if (next.compare(stream.at(), 2, "\r\n") == 0)
                after += 2;
            else if (next.compare(stream.at(), 1, "\n") == 0)
                after += 1;
        }
        return {dictionary, after};
    }

    // `data` is the offset objectAt returned. Data without a filter is returned as it stands;
    // /FlateDecode, given as a plain name, is the one filter accepted.
    std::string streamData(const std::string& dictionary, qpdf_offset_t data) {
        const long long length = integerOf(dictionary, "/Length");
        if (length < 0 || data + length > size_)
            throw Broken("a stream runs past the end of the file");
        std::string bytes = read(data, static_cast<size_t>(length));
        Scanner filter(dictionary);
        if (filter.findKey("/Filter")) {
            if (!filter.literal("/FlateDecode"))
                throw Broken("a stream of the file's own structure has an unknown filter");
            bytes = inflate(bytes);
        }
        return bytes;
    }

    // A cross-reference stream: its dictionary holds what a trailer holds.
    std::string readStream(qpdf_offset_t xref) {
        const std::string head = read(xref, 16);
        // No table exists yet to say which object this is, so the number is taken from the
        // object's own head.
        const long long self = Scanner(head).integer();
        auto [dictionary, data] = objectAt(xref, self);
        const std::vector<long long> widths = integersOf(dictionary, "/W");
        if (widths.size() != 3)
            throw Broken("the cross-reference stream has no /W of three widths");
        size_t columns = 0;
        // The widths are bytes per field, so [1 2 1] makes rows of 4 bytes. More than 8 would not
        // fit into a long long.
        for (long long width : widths) {
            if (width < 0 || width > 8)
                throw Broken("the cross-reference stream's widths are out of range");
            columns += static_cast<size_t>(width);
        }
        std::string rows = streamData(dictionary, data);
        Scanner parameters(dictionary);
        if (parameters.findKey("/DecodeParms")) {
            // Predictors from 10 up are the PNG ones. The row length comes from the widths summed
            // up above.
            if (integerOf(dictionary.substr(parameters.at()), "/Predictor") >= 10)
                rows = unpredict(rows, columns);
        }
        std::vector<long long> index = integersOf(dictionary, "/Index");
        const long long size = integerOf(dictionary, "/Size");
        // Without /Index the stream describes one section that starts at object 0 and covers /Size
        // entries.
        if (index.empty())
            index = {0, size};
        // Tested before the list is resized: 400 bytes in rows of 4 hold at most 100 entries. The
        // maximum with 1 avoids a division by zero when all widths are 0.
        if (size < 0 || size > static_cast<long long>(rows.size() / std::max<size_t>(columns, 1)))
            throw Broken("the cross-reference stream holds fewer entries than /Size");
        entries_.resize(static_cast<size_t>(size));
        size_t at = 0;
        // /Index holds pairs of first number and count, so [0 3 10 2] describes objects 0, 1, 2,
        // 10 and 11, whose rows follow one another without gaps.
        for (size_t section = 0; section + 1 < index.size(); section += 2) {
            for (long long i = 0; i < index[section + 1]; ++i) {
                if (at + columns > rows.size() || index[section] + i >= size)
                    throw Broken("the cross-reference stream is cut short");
                // A field of width 0 is absent from the rows and takes its default, which is type
                // 1 for the first field and 0 for the others.
                long long fields[3] = {1, 0, 0};
                for (size_t f = 0; f < 3; ++f) {
                    if (widths[f] == 0)
                        continue;
                    // Bytes come with the highest first. With widths [1 2 1] the bytes 01 01 F4 00
                    // give type 1, offset 500 and index 0.
                    fields[f] = 0;
                    for (long long b = 0; b < widths[f]; ++b)
                        fields[f] = fields[f] << 8 | static_cast<unsigned char>(rows[at++]);
                }
                entries_[static_cast<size_t>(index[section] + i)] = {static_cast<int>(fields[0]),
                                                                     fields[1], fields[2]};
            }
        }
        return dictionary;
    }

    // For type 1, valueOf is called for its checks alone. For type 2 the container must itself lie
    // at an offset, as an object stream cannot be inside another. Free entries pass.
    void verifyEntry(long long number) {
        const Entry& entry = entries_[static_cast<size_t>(number)];
        if (entry.type == 1)
            valueOf(entry.where, number);
        else if (entry.type == 2 &&
                 (!inUse(entry.where) || entries_[static_cast<size_t>(entry.where)].type != 1))
            throw Broken("object " + std::to_string(number) + " is in no object stream");
        else if (entry.type > 2)
            throw Broken("an entry of an unknown type");
    }

    // The text of an object, also of one kept in an object stream.
    std::string object(long long number) {
        if (!inUse(number))
            throw Broken("object " + std::to_string(number) + " is not in the file");
        const Entry& entry = entries_[static_cast<size_t>(number)];
        if (entry.type == 1)
            return objectAt(entry.where, number).first;
        // Indexing the table with this number relies on verifyEntry having accepted the entry.
        const long long streamNumber = entry.where;
        auto [dictionary, data] =
            objectAt(entries_[static_cast<size_t>(streamNumber)].where, streamNumber);
        const std::string objects = streamData(dictionary, data);
        const long long count = integerOf(dictionary, "/N"),
                        first = integerOf(dictionary, "/First");
        if (entry.index >= count || first < 0 || first > static_cast<long long>(objects.size()))
            throw Broken("an object stream does not hold what the table says");
        // An object stream opens with pairs of object number and offset; the values start at
        // /First. With the header "7 0 9 15 " and /First 9, object 9 has index 1 and its value
        // starts at 9 + 15 = 24. Cutting the view at /First keeps values from being read as pairs.
        Scanner header(std::string_view(objects).substr(0, static_cast<size_t>(first)));
        for (long long i = 0; i < count; ++i) {
            const long long inside = header.integer(), offset = header.integer();
            if (i == entry.index) {
                if (inside != number || first + offset > static_cast<long long>(objects.size()))
                    throw Broken("an object stream does not hold what the table says");
                Scanner value(objects, static_cast<size_t>(first + offset));
                value.skipSpace();
                const size_t start = value.at();
                value.skipValue();
                return objects.substr(start, value.at() - start);
            }
        }
        throw Broken("an object stream does not hold what the table says");
    }

    native::ReadHandle file_;
    qpdf_offset_t size_ = 0;
    std::string owned_;
    std::string_view whole_;  // the whole file, when it is small or was written from memory
    bool held_ = false;
    // The position in the list is the object's number.
    std::vector<Entry> entries_;
};

// A protected file: qpdf reads it, with the key of the document it was protected like.
void readProtected(const QString& written, int pages, QPDF& like) {
    auto input = std::make_shared<FileInput>(written);
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // With recovery on, qpdf would rebuild a damaged cross-reference table and the damage would go
    // unnoticed.
    pdf.setAttemptRecovery(false);
    // Lets the encryption key stand in for a password, so none has to be known here. It must be
    // set before the input is processed.
    pdf.setPasswordIsHexKey(true);
    const std::string key = QUtil::hex_encode(like.getEncryptionKey());
    pdf.processInputSource(input, key.c_str());
    const int found = static_cast<int>(pdf.getAllPages().size());
    if (found != pages) {
        throw Broken("the file holds " + std::to_string(found) + " pages where " +
                     std::to_string(pages) + " were written");
    }
    // Suppressed warnings are not printed but still recorded. The question comes after getAllPages
    // so that trouble met while walking the page tree is included.
    if (pdf.anyWarnings())
        throw Broken("the file's page tree or cross-reference table is damaged");
}

}  // namespace

// `written` is what gets read, while `target` only names the file in the error. Without `like`, or
// with one that is not encrypted, the plain reader does the work. A file that cannot be opened is
// reported the same way as a broken one.
void readBack(const QString& written, const QString& target, int pages, QPDF* like) {
    try {
        if (like && like->isEncrypted())
            readProtected(written, pages, *like);
        else
            WrittenFile(written).verify(pages);
    } catch (const std::exception& e) {
        throw Error(Failure::WrittenFileBroken, target, QString::fromUtf8(e.what()));
    }
}

// The bytes are viewed, not copied, and must stay in place during the call. There is no protected
// variant: a trailer with /Encrypt makes verify throw.
void readBack(std::string_view written, const QString& target, int pages) {
    try {
        WrittenFile(written).verify(pages);
    } catch (const std::exception& e) {
        throw Error(Failure::WrittenFileBroken, target, QString::fromUtf8(e.what()));
    }
}

}  // namespace pdf
