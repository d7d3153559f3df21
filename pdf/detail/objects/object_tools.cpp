/*
 * Helpers for working on qpdf objects: comparing values by a text form, finding unused names and
 * object numbers, and looking into streams. The functions keep no state of their own; freeName()
 * leaves its counter with the caller. FreeNumbers does keep state, and hands out numbers downwards
 * from a list of used ones taken when it is made.
 */
#include "pdf/detail/objects/object_tools.h"

#include <qpdf/QPDFXRefEntry.hh>

#include <limits>

namespace pdf {
namespace {

void describe(QPDFObjectHandle value, int depth, int maxDepth, std::string& out) {
    constexpr size_t kMaxLength = 65536;
    // The depth limit also ends cycles, such as a page and its parent. With `maxDepth` 1, a
    // dictionary holding /A [1] gives "<</A [? ] >>".
    if (depth > maxDepth || out.size() > kMaxLength) {
        out += '?';
        return;
    }
    if (value.isStream()) {
        // The data isn't read, so streams with equal dictionaries read alike.
        out += "stream";
        value = value.getDict();
    }
    if (value.isDictionary()) {
        out += "<<";
        // The keys come sorted, so their order in the file makes no difference.
        for (const std::string& key : value.getKeys()) {
            out += key + ' ';
            describe(value.getKey(key), depth + 1, maxDepth, out);
            out += ' ';
        }
        out += ">>";
    } else if (value.isArray()) {
        out += '[';
        for (QPDFObjectHandle item : value.aitems()) {
            describe(item, depth + 1, maxDepth, out);
            out += ' ';
        }
        out += ']';
    } else {
        out += value.unparse();
    }
}

}  // namespace

std::string describeValue(QPDFObjectHandle value, int maxDepth) {
    std::string out;
    describe(value, 0, maxDepth, out);
    return out;
}

std::optional<std::string> freeName(const std::string& base, char separator, int& next, int last,
                                    const std::function<bool(const std::string&)>& fits) {
    if (fits(base))
        return base;
    while (next <= last) {
        // With F and F_1 taken and `next` at 1, this returns F_2 and leaves `next` at 3.
        std::string name = base + separator + std::to_string(next++);
        if (fits(name))
            return name;
    }
    return std::nullopt;
}

std::vector<QPDFObjectHandle> contentStreams(QPDFObjectHandle page) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    // A page without /Contents yields a null here, and so an empty list. The array's order is
    // kept, as the pieces form one content.
    for (QPDFObjectHandle item :
         contents.isArray() ? contents.getArrayAsVector() : std::vector{contents}) {
        if (item.isStream())
            streams.push_back(item);
    }
    return streams;
}

bool isFiltered(QPDFObjectHandle stream) {
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    return !filter.isNull() && !(filter.isArray() && filter.getArrayNItems() == 0);
}

FreeNumbers::FreeNumbers(QPDF& pdf) : pdf_(pdf), next_(std::numeric_limits<int>::max() - 1) {
    for (const auto& entry : pdf.getXRefTable())
        used_.insert(entry.first.getObj());
    // The trailer may name an object the table lacks; an object placed there would take on that
    // role.
    for (const auto& [key, value] : pdf.getTrailer().getDictAsMap()) {
        if (value.isIndirect())
            used_.insert(value.getObjectID());
    }
}

QPDFObjectHandle FreeNumbers::place(QPDFObjectHandle object) {
    while (next_ > 0 && used_.count(next_))
        --next_;
    // The handle returned here is empty, so callers have to test it before use.
    if (next_ <= 0)
        return {};
    const QPDFObjGen og(next_--, 0);
    pdf_.replaceObject(og, object);
    return pdf_.getObject(og);
}

}  // namespace pdf
