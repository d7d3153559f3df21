#include "pdf/detail/dedup.h"

#include <QCryptographicHash>
#include <qpdf/Buffer.hh>

#include <map>
#include <set>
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
    for (auto [key, value] : dict.ditems()) {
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
        for (auto [key, value] : object.ditems()) {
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

}  // namespace

long shareIdenticalStreams(QPDF& pdf, const std::function<void()>& reading) {
    long folded = 0;
    // The data never changes from round to round, only dictionaries do: each stream is read
    // once at most, and a stream folded into another is out of the running.
    std::map<QPDFObjGen, QByteArray> hashes;
    std::set<QPDFObjGen> gone;
    for (int round = 0; round < kMaxRounds; ++round) {
        std::vector<QPDFObjectHandle> objects = pdf.getAllObjects();
        std::map<std::string, std::vector<QPDFObjectHandle>> alike;
        for (QPDFObjectHandle object : objects) {
            if (object.isStream() && !gone.count(object.getObjGen()))
                alike[outline(object)].push_back(object);
        }
        Replacements replacements;
        for (auto& [key, streams] : alike) {
            if (streams.size() < 2)
                continue;
            std::map<QByteArray, QPDFObjectHandle> seen;  // data's hash -> first stream
            for (QPDFObjectHandle& stream : streams) {
                auto known = hashes.find(stream.getObjGen());
                if (known == hashes.end()) {
                    std::shared_ptr<Buffer> data;
                    try {
                        data = stream.getRawStreamData();
                    } catch (const std::exception&) {
                        continue;  // data that cannot be read is left to the writer to report
                    }
                    const QByteArray hash = QCryptographicHash::hash(
                        QByteArrayView(data->getBuffer(), static_cast<qsizetype>(data->getSize())),
                        QCryptographicHash::Sha256);
                    known = hashes.emplace(stream.getObjGen(), hash).first;
                    if (reading)
                        reading();
                }
                auto [first, isNew] = seen.emplace(known->second, stream);
                if (!isNew) {
                    replacements.emplace(stream.getObjGen(), first->second);
                    gone.insert(stream.getObjGen());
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

}  // namespace pdf
