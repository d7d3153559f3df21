#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pdf {

// A hash of object numbers, for keeping objects of one document in unordered containers.
struct ObjGenHash {
    size_t operator()(const QPDFObjGen& og) const {
        return std::hash<long long>()((static_cast<long long>(og.getObj()) << 20) ^ og.getGen());
    }
};

template <typename T>
using ByObject = std::unordered_map<QPDFObjGen, T, ObjGenHash>;
using ObjectSet = std::unordered_set<QPDFObjGen, ObjGenHash>;

// What a value says, written out with the objects it refers to (a stream as its dictionary),
// so that values of different documents can be told to mean the same or not. At most
// `maxDepth` levels and about 64 KiB are written; what lies beyond comes out as '?'.
std::string describeValue(QPDFObjectHandle value, int maxDepth);

// A name for `base` that `fits` (a test of a name) takes, where other names are already
// taken: `base` itself, else base + separator + n for n = next, next + 1, … up to `last`.
// `next` ends one past the number used, so that a caller that keeps it asks no number twice.
// Empty when none fits.
std::optional<std::string> freeName(const std::string& base, char separator, int& next, int last,
                                    const std::function<bool(const std::string&)>& fits);

// The streams a page's /Contents names, the one or those of its array; what is no stream is
// passed over.
std::vector<QPDFObjectHandle> contentStreams(QPDFObjectHandle page);

// Whether a stream's data passes through a filter: its /Filter names one or more.
bool isFiltered(QPDFObjectHandle stream);

// Object numbers that no object of a document has, for objects the engine places there in a
// document whose highest number leaves qpdf none to give (qpdf gives only the one after the
// highest): from the top down, passing over those the file's table holds and those its
// trailer names.
class FreeNumbers {
  public:
    explicit FreeNumbers(QPDF& pdf);
    // `object` (a direct one) as an object of the document under a free number; null when
    // none is left.
    QPDFObjectHandle place(QPDFObjectHandle object);

  private:
    QPDF& pdf_;
    std::set<int> used_;
    int next_;
};

}  // namespace pdf
