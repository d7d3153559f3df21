#pragma once

// Bookmarks and named destinations put on built pages, and the outline read back.

#include "tests/support/fixtures_builder.h"

#include <QStringList>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

namespace fixture {

// One bookmark: its title, where it points, and its children. `target` is a page, or a
// name (looked up in the document's name tree), or null for none.
struct Bookmark {
    std::string title;
    QPDFObjectHandle target;
    bool viaAction = false;
    bool open = true;
    std::vector<Bookmark> kids;
};
void addOutline(PdfBuilder& pdf, const std::vector<Bookmark>& top);
// Adds a named destination to the document's name tree.
void addNamedDestination(PdfBuilder& pdf, const std::string& name, QPDFObjectHandle page);

// The outline read back, one line per bookmark in order:
// "<depth> <title> -> <page index or none> <open|closed|leaf>".
QStringList outlineLines(const QString& path);

}  // namespace fixture
