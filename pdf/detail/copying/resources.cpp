#include "pdf/detail/copying/resources.h"

#include "pdf/detail/copying/page_tree.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace pdf {
namespace {

// The kinds of resources that content names: what may be left out of a page's copy.
const char* const kNamedKinds[] = {"/Font",    "/XObject", "/ExtGState", "/ColorSpace",
                                   "/Pattern", "/Shading", "/Properties"};

}  // namespace

bool sharesResources(QPDF& pdf) {
    std::set<QPDFObjGen> resourcesSeen;
    std::set<QPDFObjGen> nodesSeen;  // a damaged tree may contain itself
    std::deque<QPDFObjectHandle> queue{pdf.getRoot().getKey("/Pages")};
    while (!queue.empty()) {
        QPDFObjectHandle node = queue.front();
        queue.pop_front();
        if (node.isIndirect() && !nodesSeen.insert(node.getObjGen()).second)
            continue;
        QPDFObjectHandle dict = node.isStream() ? node.getDict() : node;
        if (!dict.isDictionary())
            continue;
        QPDFObjectHandle kids = dict.getKey("/Kids");
        if (kids.isArray()) {
            if (dict.hasKey("/Resources"))
                return true;  // inherited by every page below
            for (const QPDFObjectHandle& kid : kids.aitems())
                queue.push_back(kid);
            continue;
        }
        // A page, or a form XObject drawn by one.
        QPDFObjectHandle resources = dict.getKey("/Resources");
        if (resources.isIndirect() && !resourcesSeen.insert(resources.getObjGen()).second)
            return true;
        if (!resources.isDictionary())
            continue;
        for (const char* kind : kNamedKinds) {
            QPDFObjectHandle named = resources.getKey(kind);
            if (named.isIndirect() && !resourcesSeen.insert(named.getObjGen()).second)
                return true;
        }
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary())
            continue;
        for (auto& [name, xobject] : xobjects.getDictAsMap()) {
            if (xobject.isFormXObject())
                queue.push_back(xobject);
        }
    }
    return false;
}

namespace {

// Adds every name that `stream`'s content mentions, as an operand or inside an array or
// dictionary: more than the names it looks up in its resources, never fewer. False when the
// stream cannot be read to its end.
bool addNamesIn(QPDFObjectHandle stream, std::set<std::string>& names) {
    if (!stream.isStream())
        return false;
    std::shared_ptr<Buffer> data;
    try {
        data = stream.getStreamData(qpdf_dl_generalized);
    } catch (const std::exception&) {
        return false;
    }
    auto input = std::make_shared<BufferInputSource>("content", data.get());
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    for (;;) {
        QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true);
        switch (token.getType()) {
            case QPDFTokenizer::tt_eof:
                return true;
            case QPDFTokenizer::tt_bad:
                return false;
            case QPDFTokenizer::tt_name:
                names.insert(token.getValue());
                break;
            case QPDFTokenizer::tt_word:
                if (token.getValue() == "ID") {  // an inline image's data follows
                    tokenizer.expectInlineImage(input);
                    if (tokenizer.readToken(input, "content", true).getType() ==
                        QPDFTokenizer::tt_bad)
                        return false;
                }
                break;
            default:
                break;
        }
    }
}

// The streams of an annotation's appearances: /N, /R and /D, each a stream or a dictionary
// of streams by state.
std::vector<QPDFObjectHandle> appearanceStreams(QPDFObjectHandle annotation) {
    std::vector<QPDFObjectHandle> streams;
    QPDFObjectHandle ap =
        annotation.isDictionary() ? annotation.getKey("/AP") : QPDFObjectHandle::newNull();
    if (!ap.isDictionary())
        return streams;
    for (auto [which, appearance] : ap.ditems()) {
        if (appearance.isStream()) {
            streams.push_back(appearance);
        } else if (appearance.isDictionary()) {
            for (auto [state, stream] : appearance.ditems()) {
                if (stream.isStream())
                    streams.push_back(stream);
            }
        }
    }
    return streams;
}

}  // namespace

// Cuts resources down to what content uses. One owner of resources at a time: a page, or a
// stream with resources of its own (form XObject, appearance, tiling pattern), or a Type 3
// font with resources of its own. Things drawn without resources of their own draw with
// their owner's; things with their own become owners in turn, each handled once.
class Pruner {
  public:
    void prunePage(QPDFObjectHandle page) {
        std::vector<QPDFObjectHandle> content;
        QPDFObjectHandle contents = page.getKey("/Contents");
        if (contents.isArray()) {
            for (QPDFObjectHandle part : contents.aitems())
                content.push_back(part);
        } else if (contents.isStream()) {
            content.push_back(contents);
        }
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray()) {
            for (QPDFObjectHandle annotation : annots.aitems()) {
                for (QPDFObjectHandle stream : appearanceStreams(annotation)) {
                    if (ownResources(stream).isDictionary())
                        addOwner(stream);
                    else
                        content.push_back(stream);  // drawn with the page's resources
                }
            }
        }
        prune(page, content);
        pruneOwners();
        // What a copy of the page carries that has resources of its own, also where no
        // drawing leads to it (a button's icon, another widget of the same field): cut down
        // now as well, so that the copy does not depend on which pages came before.
        forEachCopiedObject({page}, [&](QPDFObjectHandle object) {
            if (object.isIndirect() && isOwner(object))
                addOwner(object);
        });
        pruneOwners();
    }

  private:
    static bool isOwner(QPDFObjectHandle object) {
        if (object.isStream())
            return ownResources(object).isDictionary();
        return object.isDictionary() && object.getKey("/Subtype").isNameAndEquals("/Type3") &&
               ownResources(object).isDictionary();
    }

    static QPDFObjectHandle ownResources(QPDFObjectHandle owner) {
        QPDFObjectHandle dict = owner.isStream() ? owner.getDict() : owner;
        return dict.isDictionary() ? dict.getKey("/Resources") : QPDFObjectHandle::newNull();
    }

    void addOwner(QPDFObjectHandle owner) {
        if (owner.isIndirect() && ownersSeen_.insert(owner.getObjGen()).second)
            owners_.push_back(owner);
    }

    void pruneOwners() {
        while (!owners_.empty()) {
            QPDFObjectHandle owner = owners_.front();
            owners_.pop_front();
            std::vector<QPDFObjectHandle> content;
            if (owner.isStream()) {
                content.push_back(owner);
            } else {  // a Type 3 font
                QPDFObjectHandle glyphs = owner.getKey("/CharProcs");
                if (glyphs.isDictionary()) {
                    for (auto& [name, glyph] : glyphs.getDictAsMap()) {
                        if (!glyph.isNull())
                            content.push_back(glyph);
                    }
                }
            }
            prune(owner, content);
        }
    }

    // What drawing `value`, found under `kind` in resources, draws in turn: content streams
    // that use the same resources go to `content`; things with resources of their own
    // become owners.
    void follow(const std::string& kind, QPDFObjectHandle value,
                std::vector<QPDFObjectHandle>& content) {
        QPDFObjectHandle drawn;  // a stream drawn with the owner's resources or its own
        if (kind == "/XObject" && value.isFormXObject()) {
            drawn = value;
        } else if (kind == "/Pattern" && value.isStream()) {
            drawn = value;  // a tiling pattern
        } else if (kind == "/ExtGState" && value.isDictionary()) {
            QPDFObjectHandle mask = value.getKey("/SMask");
            if (mask.isDictionary() && mask.getKey("/G").isStream())
                drawn = mask.getKey("/G");
        } else if (kind == "/Font" && value.isDictionary() &&
                   value.getKey("/Subtype").isNameAndEquals("/Type3")) {
            if (ownResources(value).isDictionary()) {
                addOwner(value);
            } else {
                QPDFObjectHandle glyphs = value.getKey("/CharProcs");
                if (glyphs.isDictionary()) {
                    for (auto& [name, glyph] : glyphs.getDictAsMap()) {
                        if (!glyph.isNull())
                            content.push_back(glyph);
                    }
                }
            }
            return;
        }
        if (!drawn)
            return;
        if (ownResources(drawn).isDictionary())
            addOwner(drawn);
        else
            content.push_back(drawn);
    }

    // Replaces `owner`'s resources with ones that hold just what `content` (and what it draws
    // with the same resources) names; leaves them as they are when any of it cannot be read.
    void prune(QPDFObjectHandle owner, std::vector<QPDFObjectHandle> content) {
        QPDFObjectHandle resources = ownResources(owner);
        if (!resources.isDictionary())
            return;
        std::set<std::string> names;
        std::set<QPDFObjGen> read;
        std::set<std::pair<std::string, std::string>> followed;
        bool sure = true;
        while (!content.empty() && sure) {
            std::vector<QPDFObjectHandle> next;
            for (QPDFObjectHandle stream : content) {
                if (stream.isIndirect() && !read.insert(stream.getObjGen()).second)
                    continue;
                sure = sure && addNamesIn(stream, names);
            }
            if (!sure)
                break;
            for (const char* kind : kNamedKinds) {
                QPDFObjectHandle named = resources.getKey(kind);
                if (!named.isDictionary())
                    continue;
                for (const std::string& name : names) {
                    if (named.hasKey(name) && followed.emplace(kind, name).second)
                        follow(kind, named.getKey(name), next);
                }
            }
            content = std::move(next);
        }
        if (!sure)
            return;
        QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
        for (auto& [key, value] : resources.getDictAsMap()) {
            const bool named = std::find_if(std::begin(kNamedKinds), std::end(kNamedKinds),
                                            [&](const char* kind) { return key == kind; }) !=
                               std::end(kNamedKinds);
            if (!named || !value.isDictionary()) {
                kept.replaceKey(key, value);
                continue;
            }
            QPDFObjectHandle used = QPDFObjectHandle::newDictionary();
            for (auto& [name, item] : value.getDictAsMap()) {
                if (names.count(name))
                    used.replaceKey(name, item);
            }
            if (!used.getKeys().empty())
                kept.replaceKey(key, used);
        }
        (owner.isStream() ? owner.getDict() : owner).replaceKey("/Resources", kept);
    }

    std::deque<QPDFObjectHandle> owners_;
    std::set<QPDFObjGen> ownersSeen_;
};

ResourcePruner::ResourcePruner(QPDF& pdf) : pruner_(std::make_unique<Pruner>()) {
    pdf.pushInheritedAttributesToPage();
}

ResourcePruner::~ResourcePruner() = default;

void ResourcePruner::prunePage(QPDFObjectHandle page) {
    pruner_->prunePage(page);
}

}  // namespace pdf
