/*
 * Looks at a PDF ahead of a run, and puts page sizes into words. probeFile opens the file as a
 * Source, lets readFirstPage fill in the page count, the first page's shown size and the title,
 * and turns what goes wrong into fields of the Probe, except for lack of memory. The file's size
 * is taken before opening, so it stands even when reading fails. describePageSize works on its
 * own, from two lengths in points.
 */
#include "pdf/probe.h"

#include "pdf/detail/objects/qpdf_errors.h"
#include "pdf/detail/reading/source.h"
#include "pdf/messages.h"

#include <QFileInfo>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <new>
#include <utility>

namespace pdf {
namespace {

// Anything that is no number counts as 0, so a page without /Rotate is taken as unturned.
double number(QPDFObjectHandle value) {
    double result = 0;
    return value.getValueAsNumber(result) ? result : 0;
}

// Opened as a run opens it, so that the tooltip and the run never disagree about a file:
// entries of the page tree that are no pages are left out, and a file with no page fails.
void readFirstPage(Source& source, Probe& probe) {
    QPDF& qpdf = source.document();
    const std::vector<QPDFObjectHandle>& pages = source.pages();
    probe.pageCount = static_cast<int>(pages.size());
    if (!pages.empty()) {
        QPDFPageObjectHelper first(pages.front());
        // What viewers show: the crop box, which is the media box where none is given.
        QPDFObjectHandle box = first.getCropBox(false, false);
        if (box.isRectangle()) {
            const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
            probe.pageWidth = std::abs(r.urx - r.llx);
            probe.pageHeight = std::abs(r.ury - r.lly);
        }
        // Negative and large angles are brought to a positive one before testing for a quarter
        // turn: -90 becomes 270, and 270 % 180 is 90, so the sides swap; 180 gives 0 and they
        // stay.
        const long long rotate = std::llround(number(first.getAttribute("/Rotate", false)));
        if (((rotate % 360) + 360) % 180 == 90)
            std::swap(probe.pageWidth, probe.pageHeight);
    }
    QPDFObjectHandle info = qpdf.getTrailer().getKey("/Info");
    if (info.isDictionary()) {
        QPDFObjectHandle title = info.getKey("/Title");
        if (title.isString())
            probe.title = QString::fromStdString(title.getUTF8Value()).trimmed();
    }
}

}  // namespace

Probe probeFile(const QString& path) {
    Probe probe;
    const QFileInfo file(path);
    if (file.isFile())
        probe.fileSize = file.size();
    try {
        try {
            Source source(path, RunHooks{}, StepProgress{});  // no password is asked here
            readFirstPage(source, probe);
        } catch (...) {
            rethrowAsReadError(path);
        }
    } catch (const Error& e) {
        // Needing a password is not reported as a failure: failure and problem stay empty.
        if (e.failure() == Failure::NeedsPassword) {
            probe.needsPassword = true;
            return probe;
        }
        probe.failure = e.failure();
        probe.problem = describeFailure(e);
        // The count may already be set when a later step, such as reading the title, throws.
        probe.pageCount = 0;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        probe.failure = Failure::Damaged;
        probe.problem = describeFailure(Error(Failure::Damaged, path));
        probe.pageCount = 0;
    }
    return probe;
}

QString describePageSize(double widthPoints, double heightPoints) {
    // Points in a millimetre: 595 × 842 points come to about 209.9 × 297.0 mm, which is named A4.
    constexpr double kMillimetre = 72.0 / 25.4;
    const double width = widthPoints / kMillimetre;
    const double height = heightPoints / kMillimetre;
    struct Named {
        const char16_t* name;
        double shortSide;
        double longSide;
    };
    static constexpr Named kSizes[] = {
        {u"A3", 297, 420},           {u"A4", 210, 297}, {u"A5", 148, 210},
        {u"B4", 257, 364},           {u"B5", 182, 257}, {u"レター", 215.9, 279.4},
        {u"リーガル", 215.9, 355.6},
    };
    constexpr double kTolerance = 2.0;  // millimetres either way
    const double shortSide = std::min(width, height);
    const double longSide = std::max(width, height);
    // Shorter side is compared with shorter side, so a turned page finds the same name. No two
    // sizes are close enough for both to match.
    for (const Named& size : kSizes) {
        if (std::abs(shortSide - size.shortSide) <= kTolerance &&
            std::abs(longSide - size.longSide) <= kTolerance)
            return QString::fromUtf16(size.name) +
                   (height >= width ? QStringLiteral(" 縦") : QStringLiteral(" 横"));
    }
    return QStringLiteral("%1 × %2 mm").arg(std::lround(width)).arg(std::lround(height));
}

}  // namespace pdf
