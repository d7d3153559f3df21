/*
 * Makes PDFs that imitate scanned and printed sheets, with noise drawn from seeded random numbers.
 * Each sheet gets a page of its own, whose content stream begins with the invisible marker and
 * goes on with what the kind of sheet draws. A scan is a full-page grey image made pixel by pixel;
 * the other kinds use plain drawing operators or nothing.
 */
#include "tests/support/fixtures_scans.h"

#include "tests/support/fixtures_builder.h"

#include <random>

namespace fixture {

namespace {

// A scan at 100 dots per inch of a letter page: mostly white paper, some light grey specks,
// twenty dark dust pixels alone, and with `text` three lines of dark strokes.
std::string scannedPixels(int width, int height, bool text, unsigned seed) {
    // The seed fixes the noise, so a sheet looks the same on each run with the same standard
    // library.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 99), paper(246, 255), speck(200, 235);
    std::string pixels(static_cast<size_t>(width) * height, '\0');
    for (char& pixel : pixels)
        pixel = static_cast<char>(percent(random) < 4 ? speck(random) : paper(random));
    std::uniform_int_distribution<int> x(0, width - 1), y(0, height - 1);
    // Dust goes in before the text, so strokes may cover some of it, and two grains may share a
    // pixel.
    for (int dust = 0; dust < 20; ++dust)
        pixels[static_cast<size_t>(y(random)) * width + x(random)] = static_cast<char>(20);
    if (text) {
        for (int line = 0; line < 3; ++line) {
            // The lines start at rows 120, 160 and 200, and the last letter starts at column 100 +
            // 18 * 29 = 622. The image must therefore be at least 634 wide and 214 high, or the
            // writes leave the buffer.
            const int top = 120 + 40 * line;
            for (int letter = 0; letter < 30; ++letter) {
                const int left = 100 + 18 * letter;
                for (int dy = 0; dy < 14; ++dy) {
                    for (int dx = 0; dx < 12; ++dx) {
                        // A letter's outline, three pixels thick.
                        if (dx < 3 || dx >= 9 || dy < 3 || dy >= 11)
                            pixels[static_cast<size_t>(top + dy) * width + left + dx] =
                                static_cast<char>(30);
                    }
                }
            }
        }
    }
    return pixels;
}

}  // namespace

void writeSheets(const QString& path, const std::string& name, const std::vector<Sheet>& sheets) {
    PdfBuilder pdf;
    constexpr int kWidth = 850, kHeight = 1100;
    int number = 0;
    for (const Sheet sheet : sheets) {
        ++number;
        // The q and Q confine text mode 3 to the marker; otherwise the text of a ShortLine sheet
        // would be invisible too. Coming first, the marker is also the text that pageMarkers()
        // finds.
        const std::string marker =
            "q BT 3 Tr /F1 12 Tf 72 740 Td (" + name + "-" + std::to_string(number) + ") Tj ET Q\n";
        QPDFObjectHandle resources = pdf.object("<< >>");
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", pdf.helvetica());
        resources.replaceKey("/Font", fonts);
        std::string content;
        switch (sheet) {
            case Sheet::Scan:
            case Sheet::ScanWithText: {
                // 850 by 1100 pixels at 100 per inch are 8.5 by 11 inches, or 612 by 792 points.
                // The dictionary repeats the size as text and must change together with kWidth and
                // kHeight.
                QPDFObjectHandle image = pdf.stream(
                    scannedPixels(kWidth, kHeight, sheet == Sheet::ScanWithText, 1000u + number),
                    "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray"
                    " /BitsPerComponent 8 /Width 850 /Height 1100 >>");
                QPDFObjectHandle images = QPDFObjectHandle::newDictionary();
                images.replaceKey("/Im0", image);
                resources.replaceKey("/XObject", images);
                content = "q 612 0 0 792 0 0 cm /Im0 Do Q\n";
                break;
            }
            case Sheet::White:
                break;
            case Sheet::ShortLine:
                content = "BT /F1 10 Tf 72 700 Td (Page 2) Tj ET\n";
                break;
            case Sheet::Frame:
                // 30 + 552 = 582 and 30 + 732 = 762, which leaves 30 points on every side.
                content = "0.5 w 30 30 552 732 re S\n";
                break;
        }
        QPDFObjectHandle page = pdf.object("<< /Type /Page /MediaBox [0 0 612 792] >>");
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.stream(marker + content));
        pdf.qpdf().addPage(pdf.qpdf().makeIndirectObject(page), false);
    }
    pdf.save(path);
}

}  // namespace fixture
