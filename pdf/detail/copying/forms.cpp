#include "pdf/detail/copying/forms.h"
#include "pdf/detail/objects/objects.h"

#include <qpdf/QPDFMatrix.hh>

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

namespace pdf {
namespace {

// Deeper field trees are cut off here, as the library's own form reader does.
constexpr int kMaxFieldDepth = 100;

bool isWidget(QPDFObjectHandle annotation) {
    return annotation.isDictionary() && annotation.getKey("/Subtype").isNameAndEquals("/Widget");
}

// The field above `node`, or null when `node` is a top-level field. A page or the page tree
// is never a field, whatever a damaged file's /Parent says.
QPDFObjectHandle parentField(QPDFObjectHandle node) {
    QPDFObjectHandle parent = node.getKey("/Parent");
    if (parent.isIndirect() && parent.isDictionary() && !parent.isStream() &&
        !isPageTreeNode(parent))
        return parent;
    return QPDFObjectHandle::newNull();
}

// A widget that names no parent field and no field type is no field: it shows what it
// shows, and a form does not hold it.
bool isLoneWidget(QPDFObjectHandle annotation) {
    return isWidget(annotation) && !annotation.hasKey("/Parent") && !annotation.hasKey("/FT");
}

// When `node` names a /Parent that is no field (a page or the page tree, a stream, an array,
// a dictionary written inline), takes it out of the field tree: its /Parent goes (in
// memory). qpdf's form helper would follow any /Parent, and fails on what cannot be a field.
// Returns whether the parent was one that no field could be (anything but a page).
bool unhookFromNoField(QPDFObjectHandle node) {
    if (!node.hasKey("/Parent") || !parentField(node).isNull())
        return false;
    const bool page = isPageTreeNode(node.getKey("/Parent"));
    node.removeKey("/Parent");
    return !page;
}

}  // namespace

long limitFieldDepth(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages) {
    long unhooked = 0;
    QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
    // A page or the page tree listed among the fields is no field: qpdf's form helper would
    // take it for one and copy it as the field of the widgets below it.
    if (form.isDictionary() && form.getKey("/Fields").isArray()) {
        std::vector<QPDFObjectHandle> fields;
        bool changed = false;
        for (QPDFObjectHandle field : form.getKey("/Fields").aitems()) {
            if (isPageTreeNode(field))
                changed = true;
            else
                fields.push_back(field);
        }
        if (changed)
            form.getKey("/Fields").setArrayFromVector(fields);
    }
    for (QPDFObjectHandle page : pages) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray())
            continue;
        for (QPDFObjectHandle widget : annots.aitems()) {
            if (!isWidget(widget) || !widget.isIndirect())
                continue;
            std::set<QPDFObjGen> path{widget.getObjGen()};
            QPDFObjectHandle node = widget;
            for (int depth = 1;; ++depth) {
                QPDFObjectHandle parent = parentField(node);
                if (parent.isNull()) {
                    // qpdf's form helper follows any /Parent: one that is no field goes, and
                    // `node` is the top-level field it is, if it is one at all.
                    if (node.hasKey("/Parent")) {
                        unhooked += unhookFromNoField(node) ? 1 : 0;
                        if (!isLoneWidget(node) && form.isDictionary() &&
                            form.getKey("/Fields").isArray())
                            form.getKey("/Fields").appendItem(node);
                    }
                    break;
                }
                const bool loop = path.count(parent.getObjGen()) > 0;
                if (!loop && depth <= kMaxFieldDepth) {
                    path.insert(parent.getObjGen());
                    node = parent;
                    continue;
                }
                // `node` becomes a top-level field.
                QPDFObjectHandle kids = parent.getKey("/Kids");
                if (kids.isArray()) {
                    std::vector<QPDFObjectHandle> rest;
                    for (QPDFObjectHandle kid : kids.aitems()) {
                        if (!kid.isIndirect() || kid.getObjGen() != node.getObjGen())
                            rest.push_back(kid);
                    }
                    kids.setArrayFromVector(rest);
                }
                node.removeKey("/Parent");
                if (form.isDictionary() && form.getKey("/Fields").isArray())
                    form.getKey("/Fields").appendItem(node);
                break;
            }
        }
    }
    return unhooked;
}

void pointAnnotationsAtPage(QPDFObjectHandle copy) {
    QPDFObjectHandle annots = copy.getKey("/Annots");
    if (!annots.isArray())
        return;
    for (QPDFObjectHandle annot : annots.aitems()) {
        if (annot.isDictionary())
            annot.replaceKey("/P", copy);
    }
}

namespace {

// The form's own settings that fields fall back on (default appearance and alignment, the
// fonts they name, whether viewers should redraw them), copied from `source` into a new
// dictionary of `target`; nothing is made in `source`.
QPDFObjectHandle formDefaults(QPDF& target, QPDF& source) {
    QPDFObjectHandle form = source.getRoot().getKey("/AcroForm");
    QPDFObjectHandle defaults = QPDFObjectHandle::newDictionary();
    if (form.isDictionary()) {
        for (const char* key : {"/DA", "/DR", "/Q", "/NeedAppearances"}) {
            if (form.hasKey(key))
                defaults.replaceKey(key, copyForeignValue(target, form.getKey(key)));
        }
    }
    return defaults;
}

// The top-level fields of the widgets on the copied pages, each once, in page order.
std::vector<QPDFObjectHandle> topFieldsOf(const PageCopies& pages) {
    std::vector<QPDFObjectHandle> tops;
    std::set<QPDFObjGen> seen;
    for (auto [source, copy] : pages) {
        QPDFObjectHandle annots = copy.getKey("/Annots");
        if (!annots.isArray())
            continue;
        for (QPDFObjectHandle widget : annots.aitems()) {
            if (!isWidget(widget) || !widget.isIndirect() || isLoneWidget(widget))
                continue;
            // Depths and loops were limited before copying; the bound is for safety only.
            QPDFObjectHandle node = widget;
            QPDFObjectHandle parent = parentField(node);
            for (int depth = 0; !parent.isNull() && depth <= kMaxFieldDepth; ++depth) {
                node = parent;
                parent = parentField(node);
            }
            if (seen.insert(node.getObjGen()).second)
                tops.push_back(node);
        }
    }
    return tops;
}

// The annotations on the copied pages.
std::set<QPDFObjGen> annotationsOn(const PageCopies& pages) {
    std::set<QPDFObjGen> on;
    for (auto [source, copy] : pages) {
        QPDFObjectHandle annots = copy.getKey("/Annots");
        if (!annots.isArray())
            continue;
        for (QPDFObjectHandle annot : annots.aitems()) {
            if (annot.isIndirect())
                on.insert(annot.getObjGen());
        }
    }
    return on;
}

// Takes out of the copied field `node` the widgets that stand on no page in `on`, and the
// fields below it left without any. Returns whether anything of it is left.
bool keepWidgetsOn(QPDFObjectHandle node, const std::set<QPDFObjGen>& on, int depth,
                   std::set<QPDFObjGen>& path) {
    if (isWidget(node))
        return node.isIndirect() && on.count(node.getObjGen());
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray())
        return true;  // a field without widgets, as it was
    if (depth > kMaxFieldDepth || (node.isIndirect() && !path.insert(node.getObjGen()).second))
        return true;  // depths and loops were limited before copying: for safety only
    std::vector<QPDFObjectHandle> kept;
    for (QPDFObjectHandle kid : kids.aitems()) {
        if (kid.isDictionary() && keepWidgetsOn(kid, on, depth + 1, path))
            kept.push_back(kid);
    }
    if (node.isIndirect())
        path.erase(node.getObjGen());
    if (kept.size() != static_cast<size_t>(kids.getArrayNItems()))
        node.replaceKey("/Kids", QPDFObjectHandle::newArray(kept));
    return !kept.empty();
}

// The copied top-level `fields` with only the widgets on `pages`; those left without any go.
std::vector<QPDFObjectHandle> onlyWidgetsOn(const std::vector<QPDFObjectHandle>& fields,
                                            const PageCopies& pages) {
    const std::set<QPDFObjGen> on = annotationsOn(pages);
    std::vector<QPDFObjectHandle> kept;
    for (QPDFObjectHandle field : fields) {
        std::set<QPDFObjGen> path;
        if (keepWidgetsOn(field, on, 0, path))
            kept.push_back(field);
    }
    return kept;
}

}  // namespace

void copyAnnotationsOfPages(QPDF& to, QPDFAcroFormDocumentHelper& toForms, QPDF& from,
                            QPDFAcroFormDocumentHelper& fromForms, const PageCopies& pages,
                            bool part, bool roomInSource) {
    // Every annotation of every page, in page order: transformed in one go, a field is
    // copied once however many pages its widgets stand on.
    std::vector<QPDFObjectHandle> all;
    std::vector<size_t> ends;
    std::vector<bool> lone;  // of each of `all`: a widget of no field, copied as it stands
    bool anyWidget = false;
    for (auto [source, copy] : pages) {
        QPDFObjectHandle annots = source.getKey("/Annots");
        if (annots.isArray()) {
            for (QPDFObjectHandle annot : annots.aitems()) {
                if (!annot.isDictionary() || isPageTreeNode(annot))
                    continue;  // no annotation: pages, streams, numbers and nulls are left out
                // One written inline is copied as it stands too: qpdf's helper would make
                // it an object of the file it comes from.
                lone.push_back(isLoneWidget(annot) || !annot.isIndirect());
                anyWidget = anyWidget || (isWidget(annot) && !lone.back());
                all.push_back(annot);
            }
        }
        ends.push_back(all.size());
    }
    QPDFObjectHandle form = to.getRoot().getKey("/AcroForm");
    const bool firstForm = !form.isDictionary() || !form.getKey("/Fields").isArray() ||
                           form.getKey("/Fields").getArrayNItems() == 0;
    if (!anyWidget || firstForm) {
        // The annotations and fields that came along with the pages are this document's
        // own copies; when nothing else has a form here yet, they need no renaming and their
        // fonts no merging with others', so the source's form settings serve as they are.
        for (auto [source, copy] : pages)
            pointAnnotationsAtPage(copy);
        if (!anyWidget)
            return;
        QPDFObjectHandle made = formDefaults(to, from);
        std::vector<QPDFObjectHandle> tops = topFieldsOf(pages);
        if (part)
            tops = onlyWidgetsOn(tops, pages);
        made.replaceKey("/Fields", QPDFObjectHandle::newArray(tops));
        to.getRoot().replaceKey("/AcroForm", to.makeIndirectObject(made));
        toForms.invalidateCache();
        return;
    }
    // The form's annotations go through qpdf's form helper, which renames their fields; a
    // widget of no field is copied as it stands.
    std::vector<QPDFObjectHandle> ofForm;
    for (size_t a = 0; a < all.size(); ++a) {
        if (!lone[a])
            ofForm.push_back(all[a]);
    }
    std::vector<QPDFObjectHandle> transformed, fields;
    std::set<QPDFObjGen> replaced;
    {
        // The helper makes the form's resources an object of the file they come from when
        // they are written inline; where that file has no object number left, it goes without
        // them for the time of the copy (the fields keep their appearances).
        QPDFObjectHandle fromForm = from.getRoot().getKey("/AcroForm");
        QPDFObjectHandle inlineResources;
        if (!roomInSource && fromForm.isDictionary() && fromForm.hasKey("/DR") &&
            !fromForm.getKey("/DR").isIndirect()) {
            inlineResources = fromForm.getKey("/DR");
            fromForm.removeKey("/DR");
        }
        struct Restore {
            QPDFObjectHandle form, resources;
            ~Restore() {
                if (resources)
                    form.replaceKey("/DR", resources);
            }
        } restore{fromForm, inlineResources};
        toForms.transformAnnotations(QPDFObjectHandle::newArray(ofForm), transformed, fields,
                                     replaced, QPDFMatrix(), &from, &fromForms);
    }
    if (transformed.size() != ofForm.size())  // they are put back on their pages by position
        throw std::logic_error("annotations were not copied one for one");
    std::vector<QPDFObjectHandle> copies;
    for (size_t a = 0, t = 0; a < all.size(); ++a) {
        if (!lone[a])
            copies.push_back(transformed[t++]);
        else if (all[a].isIndirect())
            copies.push_back(copyForeign(to, all[a]));
        else
            copies.push_back(to.makeIndirectObject(copyForeignValue(to, all[a])));
    }
    std::set<QPDFObjGen> placed;  // a damaged file may show one annotation on two pages
    size_t begin = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        std::vector<QPDFObjectHandle> own;
        for (size_t a = begin; a < ends[p]; ++a) {
            QPDFObjectHandle annot = copies[a];
            if (!placed.insert(annot.getObjGen()).second)
                annot = to.makeIndirectObject(annot.shallowCopy());
            own.push_back(annot);
        }
        begin = ends[p];
        QPDFObjectHandle copy = pages[p].second;
        copy.replaceKey("/Annots", QPDFObjectHandle::newArray(own));
        pointAnnotationsAtPage(copy);
    }
    toForms.addAndRenameFormFields(part ? onlyWidgetsOn(fields, pages) : fields);
}

PageFieldsView::PageFieldsView(QPDF& source) : source_(source) {}

PageFieldsView::~PageFieldsView() {
    restore();
}

void PageFieldsView::restore() {
    for (auto& [field, kids] : cut_)
        field.replaceKey("/Kids", kids);
    cut_.clear();
}

QPDFObjectHandle PageFieldsView::pageToCopy(QPDFObjectHandle page) {
    restore();
    topFields_.clear();
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray())
        return page;
    // For each field above a widget of the page, the kids that lead to the page's widgets.
    std::map<QPDFObjGen, std::set<QPDFObjGen>> keep;
    std::map<QPDFObjGen, QPDFObjectHandle> fields;
    std::set<QPDFObjGen> tops;
    for (QPDFObjectHandle annot : annots.aitems()) {
        if (!isWidget(annot) || !annot.isIndirect())
            continue;
        std::set<QPDFObjGen> path{annot.getObjGen()};  // a damaged tree may contain itself
        QPDFObjectHandle node = annot;
        for (int depth = 0;; ++depth) {
            QPDFObjectHandle parent = parentField(node);
            if (parent.isNull())
                unhooked_ += unhookFromNoField(node) ? 1 : 0;
            if (depth >= kMaxFieldDepth || parent.isNull() ||
                !path.insert(parent.getObjGen()).second) {
                if (!isLoneWidget(node) && tops.insert(node.getObjGen()).second)
                    topFields_.push_back(node);
                break;
            }
            auto [kids, isNew] = keep.try_emplace(parent.getObjGen());
            kids->second.insert(node.getObjGen());
            fields.emplace(parent.getObjGen(), parent);
            if (!isNew)
                break;  // the rest of the chain is known already
            node = parent;
        }
    }
    // Kids keep the order they have in the file (a radio group's options follow it).
    for (auto& [id, kept] : keep) {
        QPDFObjectHandle field = fields.at(id);
        QPDFObjectHandle kids = field.getKey("/Kids");
        if (!kids.isArray())
            continue;
        std::vector<QPDFObjectHandle> list;
        for (QPDFObjectHandle kid : kids.aitems()) {
            if (kid.isIndirect() && kept.count(kid.getObjGen()))
                list.push_back(kid);
        }
        if (list.size() == static_cast<size_t>(kids.getArrayNItems()))
            continue;
        cut_.emplace_back(field, kids);
        field.replaceKey("/Kids", QPDFObjectHandle::newArray(list));
    }
    return page;
}

void PageFieldsView::addForm(QPDF& to, QPDFObjectHandle copy) {
    pointAnnotationsAtPage(copy);
    if (!topFields_.empty()) {
        QPDFObjectHandle form = formDefaults(to, source_);
        std::vector<QPDFObjectHandle> fields;
        for (QPDFObjectHandle field : topFields_)
            fields.push_back(copyForeign(to, field));
        form.replaceKey("/Fields", QPDFObjectHandle::newArray(fields));
        to.getRoot().replaceKey("/AcroForm", to.makeIndirectObject(form));
    }
    restore();
}

}  // namespace pdf
