#pragma once

// Form fields, links and fonts put on built pages, and the facts read back from a written
// file (pages, images, fields, widgets, links).

#include "tests/support/fixtures_builder.h"

#include <QString>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

namespace fixture {

// Puts a text field (one widget, with an appearance) on `page` and into the form.
QPDFObjectHandle addTextField(PdfBuilder& pdf, QPDFObjectHandle page, const std::string& name,
                              const std::string& value);
// A TrueType font dictionary (DejaVu Sans metrics, WinAnsi, 600 units wide) embedding `ttf`.
QPDFObjectHandle embeddedTrueType(PdfBuilder& pdf, const QByteArray& ttf);

// One text field with a widget on each of `pages`, as a name repeated in every page's
// header: filling one fills them all.
QPDFObjectHandle addFieldOnPages(PdfBuilder& pdf, const std::vector<QPDFObjectHandle>& pages,
                                 const std::string& name, const std::string& value);
// A radio group with one button on each of `pages`, the one on pages[chosen] on.
QPDFObjectHandle addRadioGroup(PdfBuilder& pdf, const std::vector<QPDFObjectHandle>& pages,
                               const std::string& name, size_t chosen);
// Puts a link on `from` to `to` (explicit destination), or to a named destination.
void addLink(PdfBuilder& pdf, QPDFObjectHandle from, QPDFObjectHandle to);
void addNamedLink(PdfBuilder& pdf, QPDFObjectHandle from, const std::string& name,
                  QPDFObjectHandle to, bool viaAction);

// Facts read back from a written file.
struct Contents {
    int pages = 0;
    std::string version;
    std::vector<int> imageSeeds;           // of every image in the file (see PdfBuilder::image)
    std::vector<std::string> fieldNames;   // fully qualified, each form field's once
    std::vector<std::string> fieldValues;  // in the same order
    // In the same order: the pages (counted from 0) of each field's widgets; -1 for a
    // widget on no page, or whose /P names another page.
    std::vector<std::vector<int>> fieldWidgetPages;
    int widgets = 0;  // widget annotations on all pages together
    // For each link annotation, page by page: the index of the page its destination names,
    // or -1 where the link goes nowhere in this file.
    std::vector<std::vector<int>> linkTargets;
};
Contents readContents(const QString& path);

}  // namespace fixture
