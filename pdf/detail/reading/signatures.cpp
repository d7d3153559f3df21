/*
 * Finds signatures in a document and removes them, both through one walk that calls a function on
 * each form node. The walk keeps its own stack instead of recursing and remembers the indirect
 * objects it has met, so /Kids that lead back to a parent do not loop. isSigned() ends at the
 * first hit and looks at form fields alone, while dropSignatures() takes in page annotations too.
 */
#include "pdf/detail/reading/signatures.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <set>
#include <vector>

namespace pdf {
namespace {

// Fields and widgets are walked this far at most: a damaged form may hold itself.
constexpr size_t kMaxNodes = 200000;

// /Type is optional in a signature dictionary, so a /ByteRange array is enough to recognise one.
bool isSignature(QPDFObjectHandle value) {
    return value.isDictionary() && (value.getKey("/Type").isNameAndEquals("/Sig") ||
                                    value.getKey("/Type").isNameAndEquals("/DocTimeStamp") ||
                                    value.getKey("/ByteRange").isArray());
}

// Calls `node` for every field of the form (and every widget below them) and every
// annotation of every page, each once; stops when `node` says true.
bool anyFieldNode(QPDF& pdf, bool withPages, const std::function<bool(QPDFObjectHandle)>& node) {
    std::vector<QPDFObjectHandle> todo;
    QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
    if (form.isDictionary() && form.getKey("/Fields").isArray())
        todo = form.getKey("/Fields").getArrayAsVector();
    if (withPages) {
        for (QPDFObjectHandle page : pdf.getAllPages()) {
            QPDFObjectHandle annots = page.getKey("/Annots");
            if (annots.isArray()) {
                for (QPDFObjectHandle annot : annots.aitems())
                    todo.push_back(annot);
            }
        }
    }
    std::set<QPDFObjGen> seen;
    while (!todo.empty() && seen.size() < kMaxNodes) {
        QPDFObjectHandle field = todo.back();
        todo.pop_back();
        // A widget listed under both /Kids and a page's /Annots is handled once: the second
        // insert() reports it as known. Direct objects have no number to remember.
        if (!field.isDictionary() || (field.isIndirect() && !seen.insert(field.getObjGen()).second))
            continue;
        if (node(field))
            return true;
        QPDFObjectHandle kids = field.getKey("/Kids");
        if (kids.isArray()) {
            for (QPDFObjectHandle kid : kids.aitems())
                todo.push_back(kid);
        }
    }
    return false;
}

}  // namespace

bool isSigned(QPDF& pdf) {
    QPDFObjectHandle perms = pdf.getRoot().getKey("/Perms");
    if (perms.isDictionary() && !perms.getKeys().empty())
        return true;
    return anyFieldNode(pdf, false,
                        [](QPDFObjectHandle field) { return isSignature(field.getKey("/V")); });
}

void dropSignatures(QPDF& target) {
    QPDFObjectHandle root = target.getRoot();
    root.removeKey("/Perms");
    QPDFObjectHandle form = root.getKey("/AcroForm");
    if (form.isDictionary())
        form.removeKey("/SigFlags");
    // Pages are included because a widget may sit in /Annots without being reachable from /Fields.
    anyFieldNode(target, true, [](QPDFObjectHandle field) {
        if (isSignature(field.getKey("/V")))
            field.removeKey("/V");
        // False keeps the walk going, since a form may hold several signatures.
        return false;
    });
}

}  // namespace pdf
