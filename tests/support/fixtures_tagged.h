#pragma once

// Tagged documents (a structure tree as a word processor exports it) and the structure
// tree read back and judged.

#include "tests/support/fixtures_builder.h"

#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace fixture {

// A tagged document as a word processor exports it, three pages: a heading (a type of its
// own, mapped to a standard one by the role map) and paragraphs, one paragraph running on
// to page 2; a table with header cells, a figure with alternative text and a caption drawn
// by a form XObject (marked content of the stream) on page 2; a
// paragraph with a link (a link annotation with an OBJR) and a form field (its widget with
// an OBJR) on page 3. The document language, an ID tree (a table cell names its header
// cell by ID) and a class map as well. Every text starts with `name`.
struct Tagged {
    std::string name = "A";
    std::string headingRole = "/H1";  // what the heading's own type stands for
    std::string lang = "ja-JP";
    std::string boxBorder = "/Solid";        // an attribute of the class the figure has
    std::string documentRole;                // what the role map makes of /Document; none if empty
    std::string documentType = "/Document";  // the type of the top element
    std::vector<std::pair<std::string, std::string>> moreRoles;  // more role map entries
};
void writeTaggedPdf(const QString& path, const Tagged& tagged = {});
// The same three pages and tree in a document being built (which must have no pages yet).
void addTaggedPages(PdfBuilder& pdf, const Tagged& tagged = {});

// The structure tree read back, one line per element in reading order:
// "<depth> <standard type> [alt=..] [lang=..] [class=..] [attributes] <items>", the type
// found through the role map, the class through the class map, each item
// "p<page index>:<marked-content id>" or "p<page index>:<annotation subtype>".
// With `onlyPage`, as much of the tree as has content on that page, pages counted from it.
QStringList structureLines(const QString& path, int onlyPage = -1);

// Where the tree, the parent tree, the ID tree and the keys of pages and annotations
// disagree, one line each; empty for a sound tree (or none).
QStringList structureProblems(const QString& path);

// What poppler's `pdfinfo -struct-text` prints; empty when it cannot run.
QString popplerStructure(const QString& path);

}  // namespace fixture
