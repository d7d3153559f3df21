#include "pdf/detail/document/dedup.h"

#include "pdf/detail/objects/objects.h"
#include "pdf/detail/copying/page_tree.h"
#include "pdf/detail/reading/source.h"

#include <qpdf/Buffer.hh>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace pdf {
namespace {

constexpr int kMaxRounds = 4;

// The dictionary as text, without its /Length, and the length of the data: streams that
// differ here cannot be the same.
std::string outline(QPDFObjectHandle stream) {
    QPDFObjectHandle dict = stream.getDict();
    std::string text;
    long long length = -1;
    for (auto& [key, value] : dict.getDictAsMap()) {
        if (value.isNull())
            continue;  // as if not there
        if (key == "/Length") {
            if (value.isInteger())
                length = value.getIntValue();
            continue;
        }
        text += key;
        text += ' ';
        text += value.unparseBinary();
        text += '\n';
    }
    return std::to_string(length) + '\n' + text;
}

using Replacements = std::map<QPDFObjGen, QPDFObjectHandle>;

// Points the references inside `object` (not those of other indirect objects it refers to)
// from copies to their originals.
void repoint(QPDFObjectHandle object, const Replacements& replacements, int depth = 0) {
    if (depth > 100)
        return;
    const auto replacement = [&](QPDFObjectHandle value) -> const QPDFObjectHandle* {
        if (!value.isIndirect())
            return nullptr;
        auto found = replacements.find(value.getObjGen());
        return found == replacements.end() ? nullptr : &found->second;
    };
    if (object.isDictionary()) {
        // One copy of the dictionary's items: cheaper than walking it key by key.
        for (auto& [key, value] : object.getDictAsMap()) {
            if (const QPDFObjectHandle* original = replacement(value))
                object.replaceKey(key, QPDFObjectHandle(*original));
            else if (!value.isIndirect() && (value.isDictionary() || value.isArray()))
                repoint(value, replacements, depth + 1);
        }
    } else if (object.isArray()) {
        const int n = object.getArrayNItems();
        for (int i = 0; i < n; ++i) {
            QPDFObjectHandle value = object.getArrayItem(i);
            if (const QPDFObjectHandle* original = replacement(value))
                object.setArrayItem(i, QPDFObjectHandle(*original));
            else if (!value.isIndirect() && (value.isDictionary() || value.isArray()))
                repoint(value, replacements, depth + 1);
        }
    }
}

// The appearance streams of annotations and form fields: a viewer that fills in a field may
// write its new look into the stream itself, so each annotation keeps its own.
std::set<QPDFObjGen> appearances(QPDF& pdf) {
    std::set<QPDFObjGen> looks;
    const auto add = [&](QPDFObjectHandle look) {
        if (look.isStream())
            looks.insert(look.getObjGen());
    };
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray())
            continue;
        for (QPDFObjectHandle annot : annots.aitems()) {
            QPDFObjectHandle ap = annot.isDictionary() ? annot.getKey("/AP") : annot;
            if (!ap.isDictionary())
                continue;
            for (const char* kind : {"/N", "/R", "/D"}) {
                QPDFObjectHandle look = ap.getKey(kind);
                add(look);
                if (look.isDictionary() && !look.isStream()) {
                    for (auto [state, stateLook] : look.ditems())
                        add(stateLook);
                }
            }
        }
    }
    return looks;
}

std::shared_ptr<Buffer> rawData(QPDFObjectHandle stream) {
    try {
        return stream.getRawStreamData();
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string_view bytes(Buffer& buffer) {
    return {reinterpret_cast<const char*>(buffer.getBuffer()), buffer.getSize()};
}

}  // namespace

long shareIdenticalStreams(QPDF& pdf, const std::vector<int>& contributionEnds,
                           const std::function<void()>& reading,
                           const std::map<QPDFObjGen, QPDFObjGen>& sameData) {
    const auto contribution = [&](QPDFObjectHandle object) {
        return std::lower_bound(contributionEnds.begin(), contributionEnds.end(),
                                object.getObjectID()) -
               contributionEnds.begin();
    };
    long folded = 0;
    // The data never changes from round to round, only dictionaries do: each stream is read
    // once at most, and a stream folded into another is out of the running.
    std::map<QPDFObjGen, size_t> hashes;
    // The data of the first of each kind, kept while small, so that its copies are compared
    // without reading it again.
    constexpr size_t kKeptBytes = 256 * 1024, kKeptInAll = 32 * 1024 * 1024;
    std::map<QPDFObjGen, std::shared_ptr<Buffer>> kept;
    size_t keptInAll = 0;
    std::set<QPDFObjGen> gone;
    const std::set<QPDFObjGen> own = appearances(pdf);
    for (int round = 0; round < kMaxRounds; ++round) {
        std::vector<QPDFObjectHandle> objects = pdf.getAllObjects();
        std::map<std::string, std::vector<QPDFObjectHandle>> alike;
        for (QPDFObjectHandle object : objects) {
            if (object.isStream() && !gone.count(object.getObjGen()) &&
                !own.count(object.getObjGen()))
                alike[outline(object)].push_back(object);
        }
        Replacements replacements;
        for (auto& [key, group] : alike) {
            if (group.size() < 2)
                continue;
            // Copies of one stream of a file listed again are taken for its first copy
            // without reading either.
            std::map<QPDFObjGen, QPDFObjectHandle> inGroup;
            for (QPDFObjectHandle& stream : group)
                inGroup.emplace(stream.getObjGen(), stream);
            std::vector<QPDFObjectHandle> streams;
            for (QPDFObjectHandle& stream : group) {
                auto same = sameData.find(stream.getObjGen());
                auto first = same == sameData.end() ? inGroup.end() : inGroup.find(same->second);
                if (first != inGroup.end()) {
                    replacements.emplace(stream.getObjGen(), first->second);
                    gone.insert(stream.getObjGen());
                } else {
                    streams.push_back(stream);
                }
            }
            if (streams.size() < 2 ||
                std::all_of(streams.begin(), streams.end(), [&](QPDFObjectHandle s) {
                    return contribution(s) == contribution(streams.front());
                }))
                continue;
            // Streams whose data hashes alike are compared byte for byte before they are
            // taken for one: a fast hash, and no trust in it.
            std::map<size_t, std::vector<QPDFObjectHandle>> firsts;
            for (QPDFObjectHandle& stream : streams) {
                std::shared_ptr<Buffer> data;
                auto known = hashes.find(stream.getObjGen());
                if (known == hashes.end()) {
                    if (!(data = rawData(stream)))
                        continue;  // data that cannot be read is left to the writer to report
                    known = hashes
                                .emplace(stream.getObjGen(),
                                         std::hash<std::string_view>{}(bytes(*data)))
                                .first;
                    if (reading)
                        reading();
                }
                std::vector<QPDFObjectHandle>& candidates = firsts[known->second];
                bool same = false;
                for (QPDFObjectHandle& candidate : candidates) {
                    if (!data && !(data = rawData(stream)))
                        break;
                    auto known = kept.find(candidate.getObjGen());
                    std::shared_ptr<Buffer> other =
                        known != kept.end() ? known->second : rawData(candidate);
                    if (other && bytes(*other) == bytes(*data)) {
                        replacements.emplace(stream.getObjGen(), candidate);
                        gone.insert(stream.getObjGen());
                        same = true;
                        break;
                    }
                }
                if (!same) {
                    candidates.push_back(stream);
                    if (data && data->getSize() <= kKeptBytes &&
                        keptInAll + data->getSize() <= kKeptInAll) {
                        keptInAll += data->getSize();
                        kept.emplace(stream.getObjGen(), data);
                    }
                }
            }
        }
        if (replacements.empty())
            break;
        folded += static_cast<long>(replacements.size());
        for (QPDFObjectHandle object : objects) {
            if (!gone.count(object.getObjGen()))
                repoint(object.isStream() ? object.getDict() : object, replacements);
        }
        repoint(pdf.getTrailer(), replacements);
    }
    return folded;
}

void ListedAgain::noteCopied(QPDF& target, const std::vector<std::shared_ptr<Source>>& sources,
                             Source& from) {
    for (const std::shared_ptr<Source>& earlier : sources) {
        if (earlier.get() == &from)
            return;
        if (earlier->isReleased() || !(earlier->identity() == from.identity()))
            continue;
        // Matching walks every object of both; comparing reads the streams' bytes. It pays
        // where the streams are big (images, fonts), not for pages of text.
        constexpr qpdf_offset_t kBytesPerObjectWorthMatching = 4096;
        if (from.fileSize() < kBytesPerObjectWorthMatching *
                                  static_cast<qpdf_offset_t>(from.document().getObjectCount()))
            return;
        std::map<QPDFObjGen, QPDFObjGen>& firstCopies = copiesOf_[earlier.get()];
        if (firstCopies.empty()) {
            forEachCopiedStream(earlier->pages(), [&](QPDFObjectHandle stream) {
                // Copied with the pages already, so this only looks the copy up.
                firstCopies.emplace(stream.getObjGen(), copyForeign(target, stream).getObjGen());
            });
        }
        forEachCopiedStream(from.pages(), [&](QPDFObjectHandle stream) {
            if (auto first = firstCopies.find(stream.getObjGen()); first != firstCopies.end())
                sameData_.emplace(copyForeign(target, stream).getObjGen(), first->second);
        });
        return;
    }
}

}  // namespace pdf
