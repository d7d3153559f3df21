#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <utility>
#include <vector>

namespace pdf {

// Copied pages, each as (the page it was copied from, the copy).
using PageCopies = std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>;

// Gives the copies of every page of one source document that has /Annots private
// annotations and form fields, in one pass over all of them: a field whose widgets stand on
// several pages stays one field, with each widget on the copy of its page (a name repeated
// in every page's header, a radio group across pages). Each call makes fields of their own,
// renamed where they would clash with fields already in `to`, so that a file merged twice
// gives two independent forms. Of a `part` of the document (some of its pages), a field
// keeps the widgets on those pages only. `roomInSource`: whether `from` has object numbers
// left for qpdf to give (see Source::roomForObjects()).
void copyAnnotationsOfPages(QPDF& to, QPDFAcroFormDocumentHelper& toForms, QPDF& from,
                            QPDFAcroFormDocumentHelper& fromForms, const PageCopies& pages,
                            bool part = false, bool roomInSource = true);

// Prepares single pages of a document for copying into files of their own, each with just
// its own part of the form: the fields that have a widget on the page, with just that page's
// widgets. Copying a page as it stands would bring every widget of its fields along, from
// every other page too, and the copy of a large form once for every page.
//
// Nothing is made in the source document: for the time of one page's copy, the fields above
// the page's widgets hold (in memory) only the kids that lead to them, and get their own kids
// back once the page's form is made (or when the next page is prepared, or this goes).
class PageFieldsView {
  public:
    explicit PageFieldsView(QPDF& source);
    ~PageFieldsView();
    PageFieldsView(const PageFieldsView&) = delete;
    PageFieldsView& operator=(const PageFieldsView&) = delete;

    // The page to copy in place of `page`, prepared as said above: `page` itself.
    QPDFObjectHandle pageToCopy(QPDFObjectHandle page);

    // After `copy` of `pageToCopy(page)` has been added to `to` as its only page: gives `to`
    // a form holding the copied fields, with the source form's defaults (appearance, fonts),
    // and gives the fields their own kids back.
    void addForm(QPDF& to, QPDFObjectHandle copy);

    // How many widgets of the pages prepared so far had a /Parent that was no field, and were
    // taken out of the field tree as limitFieldDepth() takes them.
    long unhooked() const { return unhooked_; }

  private:
    void restore();

    QPDF& source_;
    std::vector<QPDFObjectHandle> topFields_;  // of the page last prepared
    // The fields whose kids were cut down for that page, each with its own /Kids.
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> cut_;
    long unhooked_ = 0;
};

// Makes every field of the widgets on `pages` at most a hundred levels deep, as the library's
// own form reader sees them, and cuts loops in field trees: a deeper node becomes a top-level
// field of its own. Only damaged or hostile files have such trees; copying them whole would
// take time that grows with the square of their depth. Call before any page is copied.
//
// A widget whose /Parent was no field (a stream, an array, a dictionary written inline) is
// taken out of the field tree: it is copied as an annotation that shows what it showed, and
// is no field. Returns how many were.
long limitFieldDepth(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages);

// Sets /P of every annotation of `copy` to `copy`.
void pointAnnotationsAtPage(QPDFObjectHandle copy);

}  // namespace pdf
