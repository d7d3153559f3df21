#pragma once

// The PDF builder that every fixture starts from, the marker texts that tell pages apart, and
// files read and written as bytes.

#include <QString>
#include <QStringList>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <memory>
#include <string>
#include <vector>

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
// Each page's /Rotate as a viewer takes it (inherited from the page tree too), in page order.
std::vector<int> pageRotations(const QString& path);

// The file's bytes; empty when it cannot be read.
QByteArray fileBytes(const QString& path);
// Writes a file with exactly these bytes (the calling test fails when it cannot).
void writeFile(const QString& path, const QByteArray& bytes);

// The names of the files in a folder, sorted.
QStringList filesIn(const QString& folder);

}  // namespace fixture
