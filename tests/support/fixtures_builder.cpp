/*
 * Builds small PDFs in memory through qpdf, writes them to disk, and reopens written files to read
 * back what tests compare. Pages, streams and fonts all belong to the builder's one QPDF document,
 * so handles from one builder are not for use in another. A page starts by drawing its marker, and
 * the reader looks for the first shown string, so that order is what ties writing and reading
 * together. Plain byte and folder helpers stand beside this.
 */
#include "tests/support/fixtures_builder.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTest>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <regex>

namespace fixture {

// Parsing, adding pages and reaching the catalog all need the document structure that emptyPDF()
// sets up.
PdfBuilder::PdfBuilder() : pdf_(QPDF::create()) {
    pdf_->emptyPDF();
}

// Parsing against the document lets the text hold references such as "5 0 R".
QPDFObjectHandle PdfBuilder::object(const std::string& text) {
    return QPDFObjectHandle::parse(pdf_.get(), text);
}

QPDFObjectHandle PdfBuilder::indirect(const std::string& text) {
    return pdf_->makeIndirectObject(object(text));
}

// The keys are merged into the stream's own dictionary, so what qpdf has put there stays unless
// `dict` names the same key.
QPDFObjectHandle PdfBuilder::stream(const std::string& data, const std::string& dict) {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(pdf_.get(), data);
    QPDFObjectHandle d = object(dict);
    for (const auto& key : d.getKeys())
        s.getDict().replaceKey(key, d.getKey(key));
    return s;
}

QPDFObjectHandle PdfBuilder::helvetica() {
    if (!font_.isInitialized())
        font_ = indirect("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return font_;
}

// One grey byte per pixel and a height of 1 make the width equal to `bytes`, which must be at
// least 1. With seed 5 the bytes run 5, 196, 207: the formula gives 185 for the first, which the
// seed then replaces.
QPDFObjectHandle PdfBuilder::image(int seed, int bytes) {
    std::string pixels(static_cast<size_t>(bytes), '\0');
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<char>((seed * 37 + static_cast<int>(i) * 11) & 0xFF);
    pixels[0] = static_cast<char>(seed);  // read back by readContents
    QPDFObjectHandle s = stream(pixels,
                                "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray"
                                " /BitsPerComponent 8 /Height 1 >>");
    s.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(bytes));
    return s;
}

// An uninitialized `resources` gets the default font, while a PDF null leaves /Resources out so
// that the page can inherit it. The marker goes unescaped into a PDF string, so it must hold no
// parentheses or backslashes.
QPDFObjectHandle PdfBuilder::page(const std::string& marker, QPDFObjectHandle resources,
                                  const std::string& extraContent) {
    if (!resources.isInitialized()) {
        resources = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", helvetica());
        resources.replaceKey("/Font", fonts);
    }
    QPDFObjectHandle page = object("<< /Type /Page /MediaBox [0 0 612 792] >>");
    if (!resources.isNull())
        page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents",
                    stream("BT /F1 24 Tf 72 700 Td (" + marker + ") Tj ET\n" + extraContent));
    return pdf_->makeIndirectObject(page);
}

// The false appends the page at the end, so call order is page order.
QPDFObjectHandle PdfBuilder::addPage(const std::string& marker, QPDFObjectHandle resources,
                                     const std::string& extraContent) {
    QPDFObjectHandle p = page(marker, resources, extraContent);
    pdf_->addPage(p, false);
    return p;
}

QPDFObjectHandle PdfBuilder::pagesRoot() {
    return pdf_->getRoot().getKey("/Pages");
}

void PdfBuilder::save(const QString& path, const std::string& version) {
    // QPDFWriter keeps the name's pointer and reads it again while it writes.
    const QByteArray name = path.toUtf8();
    QPDFWriter writer(*pdf_, name.constData());
    // This sets a floor: the header can still show a higher version. It must come before write().
    writer.setMinimumPDFVersion(version);
    writer.write();
}

void writeMarkedPdf(const QString& path, const std::string& name, int pages,
                    const std::string& version) {
    PdfBuilder pdf;
    for (int i = 1; i <= pages; ++i)
        pdf.addPage(name + "-" + std::to_string(i));
    pdf.save(path, version);
}

std::vector<std::string> pageMarkers(const QString& path, const std::string& password) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData(), password.empty() ? nullptr : password.c_str());
    std::vector<std::string> markers;
    // The capture ends at the first closing parenthesis: "(a-1) Tj" gives "a-1".
    static const std::regex shown(R"(\(([^)]*)\)\s*Tj)");
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        std::string content;
        Pl_String sink("content", nullptr, content);
        QPDFPageObjectHelper(page).pipeContents(&sink);
        std::smatch match;
        // `match` points into `content`, so the text is copied out here. A page without a match
        // adds an empty string, keeping list positions equal to page positions.
        markers.push_back(std::regex_search(content, match, shown) ? match[1].str() : "");
    }
    return markers;
}

QStringList pageMarkerList(const QString& path, const std::string& password) {
    QStringList list;
    for (const std::string& marker : pageMarkers(path, password))
        list.append(QString::fromStdString(marker));
    return list;
}

std::vector<int> pageRotations(const QString& path) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    std::vector<int> turns;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        // The false asks qpdf not to copy an inherited value onto the page. The number is not
        // normalized, so -90 stays -90.
        QPDFObjectHandle rotate = QPDFPageObjectHelper(page).getAttribute("/Rotate", false);
        turns.push_back(rotate.isInteger() ? static_cast<int>(rotate.getIntValue()) : 0);
    }
    return turns;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Existing content is replaced. When opening fails, QVERIFY leaves this function before the write;
// it needs a void function for that.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Hidden and system entries count too, so a leftover dot file shows up; subfolders do not.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace fixture
