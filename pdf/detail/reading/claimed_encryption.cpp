#include "pdf/detail/reading/claimed_encryption.h"

#include "pdf/detail/copying/page_tree.h"
#include "pdf/detail/objects/object_tools.h"

#include <QFile>
#include <qpdf/Pl_QPDFTokenizer.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cstring>

namespace pdf {
namespace {

constexpr char kHidden[] = "/Ignored";  // as long as "/Encrypt"
static_assert(sizeof(kHidden) == sizeof("/Encrypt"));

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool isDelimiter(char c) {
    return isSpace(c) || std::strchr("()<>[]{}/%", c) != nullptr;
}

// The dictionary that starts at `at` in `bytes` ("<<"): whether it was read to its end, and
// the offsets (in `bytes`) of the /Encrypt keys at its top level.
struct Dictionary {
    bool whole = false;
    std::vector<size_t> encrypt;
};

Dictionary readDictionary(const QByteArray& bytes, size_t at) {
    Dictionary dict;
    int depth = 0;
    const size_t end = static_cast<size_t>(bytes.size());
    for (size_t i = at; i < end;) {
        const char c = bytes[static_cast<qsizetype>(i)];
        const char next = i + 1 < end ? bytes[static_cast<qsizetype>(i + 1)] : '\0';
        if (c == '<' && next == '<') {
            ++depth;
            i += 2;
        } else if (c == '>' && next == '>') {
            i += 2;
            if (--depth == 0) {
                dict.whole = true;
                return dict;
            }
        } else if (c == '<') {  // a string in hex
            while (i < end && bytes[static_cast<qsizetype>(i)] != '>')
                ++i;
            ++i;
        } else if (c == '(') {  // a string, its parentheses balanced but where escaped
            int open = 0;
            for (; i < end; ++i) {
                const char s = bytes[static_cast<qsizetype>(i)];
                if (s == '\\')
                    ++i;
                else if (s == '(')
                    ++open;
                else if (s == ')' && --open == 0)
                    break;
            }
            ++i;
        } else if (c == '%') {
            while (i < end && bytes[static_cast<qsizetype>(i)] != '\n' &&
                   bytes[static_cast<qsizetype>(i)] != '\r')
                ++i;
        } else if (c == '/') {
            size_t n = i + 1;
            while (n < end && !isDelimiter(bytes[static_cast<qsizetype>(n)]))
                ++n;
            if (depth == 1 && n - i == 8 && std::memcmp(bytes.constData() + i, "/Encrypt", 8) == 0)
                dict.encrypt.push_back(i);
            i = n;
        } else if (depth == 0 && !isSpace(c)) {
            return dict;  // no dictionary here
        } else {
            ++i;
        }
    }
    return dict;
}

}  // namespace

TrailerEncryption findTrailerEncryption(const QString& path) {
    TrailerEncryption result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    constexpr qint64 kChunk = 1 << 20;
    constexpr qint64 kOverlap = 16;
    constexpr qint64 kWindow = 64 << 10;  // no trailer is longer
    const auto look = [&](qint64 dictFrom, qint64 searchFrom) {
        if (!file.seek(dictFrom))
            return;
        const QByteArray window = file.read(kWindow);
        const qsizetype start = window.indexOf("<<", searchFrom - dictFrom);
        if (start < 0)
            return;
        const Dictionary dict = readDictionary(window, static_cast<size_t>(start));
        if (!dict.whole)
            return;
        if (dict.encrypt.empty())
            result.someWithout = true;
        for (size_t at : dict.encrypt)
            result.hidden.emplace_back(dictFrom + static_cast<qint64>(at), std::string(kHidden, 8));
    };
    std::vector<std::pair<qint64, bool>> found;  // where, and whether a cross-reference stream
    for (qint64 from = 0;; from += kChunk - kOverlap) {
        if (!file.seek(from))
            break;
        const QByteArray chunk = file.read(kChunk);
        for (const auto& [word, stream] : {std::pair{"trailer", false}, {"/XRef", true}}) {
            for (qsizetype at = chunk.indexOf(word); at >= 0; at = chunk.indexOf(word, at + 1)) {
                // The overlap is looked through again: what starts in it is the next chunk's.
                if (at >= kChunk - kOverlap && chunk.size() == kChunk)
                    break;
                found.emplace_back(from + at, stream);
            }
        }
        if (chunk.size() < kChunk)
            break;
    }
    for (const auto& [at, stream] : found) {
        if (!stream) {
            look(at, at);
            continue;
        }
        // The dictionary around "/XRef" begins after the "obj" before it.
        const qint64 back = std::max<qint64>(0, at - 4096);
        if (!file.seek(back))
            continue;
        const QByteArray before = file.read(at - back);
        const qsizetype obj = before.lastIndexOf("obj");
        if (obj >= 0)
            look(back + obj, back + obj);
    }
    std::sort(result.hidden.begin(), result.hidden.end());
    result.hidden.erase(std::unique(result.hidden.begin(), result.hidden.end()),
                        result.hidden.end());
    return result;
}

namespace {

// Counts what a content stream's tokens are.
class TokenCount final : public QPDFObjectHandle::TokenFilter {
  public:
    void handleToken(QPDFTokenizer::Token const& token) override {
        switch (token.getType()) {
            case QPDFTokenizer::tt_bad:
                ++bad;
                break;
            case QPDFTokenizer::tt_space:
            case QPDFTokenizer::tt_comment:
                break;
            default:
                ++good;
        }
    }
    long good = 0;
    long bad = 0;
};

}  // namespace

bool pagesReadPlain(QPDF& pdf) {
    constexpr size_t kPagesLooked = 8;
    TokenCount tokens;
    for (QPDFObjectHandle page : firstPagesOfTree(pdf, kPagesLooked)) {
        for (QPDFObjectHandle stream : contentStreams(page)) {
            const bool filtered = isFiltered(stream);
            Pl_QPDFTokenizer tokenizer("content", &tokens);
            bool decoded = false;
            const bool read =
                stream.pipeStreamData(&tokenizer, &decoded, 0, qpdf_dl_specialized, true, false);
            if (!read || (filtered && !decoded))
                return false;
        }
        if (tokens.bad > 0)
            return false;
    }
    return tokens.good > 0;
}

}  // namespace pdf
