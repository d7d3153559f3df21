#pragma once

// PDF files that the tests make for themselves, and ways to read back what was written.

#include <QString>
#include <QStringList>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QProcess;

namespace fixture {

// Builds a PDF object by object. Every page shows a marker text that identifies it.
class PdfBuilder {
  public:
    PdfBuilder();

    QPDF& qpdf() { return *pdf_; }
    QPDFObjectHandle object(const std::string& text);
    QPDFObjectHandle indirect(const std::string& text);
    QPDFObjectHandle stream(const std::string& data, const std::string& dict = "<< >>");

    // The one Helvetica font object that pages share by default.
    QPDFObjectHandle helvetica();
    // A small grey image whose pixels depend on `seed` (0 to 255, also its first byte).
    QPDFObjectHandle image(int seed, int bytes = 64);

    // A page (not yet added) drawing `marker` and then `extraContent`. Without `resources`,
    // the page gets a direct /Resources with the shared font as /F1.
    QPDFObjectHandle page(const std::string& marker, QPDFObjectHandle resources = {},
                          const std::string& extraContent = {});
    QPDFObjectHandle addPage(const std::string& marker, QPDFObjectHandle resources = {},
                             const std::string& extraContent = {});
    QPDFObjectHandle pagesRoot();

    void save(const QString& path, const std::string& version = "1.4");

  private:
    std::shared_ptr<QPDF> pdf_;
    QPDFObjectHandle font_;
};

// A PDF whose pages show "<name>-1" ... "<name>-<pages>".
void writeMarkedPdf(const QString& path, const std::string& name, int pages,
                    const std::string& version = "1.4");

// The first marker text shown on each page of the file, in page order; `password` opens
// a protected file.
std::vector<std::string> pageMarkers(const QString& path, const std::string& password = {});
QStringList pageMarkerList(const QString& path, const std::string& password = {});

// The file's bytes; empty when it cannot be read.
QByteArray fileBytes(const QString& path);
// Writes a file with exactly these bytes (the calling test fails when it cannot).
void writeFile(const QString& path, const QByteArray& bytes);

// The names of the files in a folder, sorted.
QStringList filesIn(const QString& folder);

}  // namespace fixture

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

namespace fixture {

// A PDF written by hand: objects numbered from 1 (object 1 the catalog), with a correct
// cross-reference table, so that only what the objects say is odd.
QByteArray rawPdf(const std::vector<std::string>& objects);

// The file encrypted with a user password (AES-256).
void encrypt(const QString& from, const QString& to, const std::string& password);

// Runs `body` in a child process and gives its exit status: what `body` answers, or -1 when
// the child did not end normally. Limits set in the child (open files, file size) stay
// there. POSIX only.
int inChildProcess(const std::function<int()>& body);

// Runs a judge (poppler's or qpdf's command line) to its end: false, with a warning that
// says why, when it could not be started or did not end within a minute. A start that
// failed is tried again: under Wine on a busy machine a judge's wait now and then came back
// at once, unfinished.
bool runTool(QProcess& process, const QString& program, const QStringList& arguments);

// Page `page` (counted from 1) of `pdf` as poppler's pdftoppm draws it in grey at
// `resolution` dots per inch, in PGM form; empty when it cannot. `scratch` is a folder for
// the picture.
QByteArray renderGray(const QString& pdf, int page, const QString& scratch, int resolution = 24);

// What `qpdf --check` says of a file: its exit status (0 clean, 2 errors, 3 warnings).
// `password` opens a protected file.
int qpdfCheck(const QString& path, QString* output = nullptr, const QString& password = {});

// A command line tool's standard output (poppler's pdfinfo, qpdf); empty when it failed.
QString toolOutput(const QString& program, const QStringList& arguments);

}  // namespace fixture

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
    std::string boxBorder = "/Solid";  // an attribute of the class the figure has
    std::string documentRole;          // what the role map makes of /Document; none if empty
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
