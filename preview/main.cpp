// pdftool-preview: draws pages of PDF files for the window's previews: the first page for the
// tooltips, any page for the page dialog.
//
// A program of its own so that a renderer that crashes, hangs or eats memory on a hostile
// file takes nothing but itself down: the window kills it and starts another. It links
// poppler and QtGui only, never the engine. The conversation is in preview/protocol.h.

#include "preview/protocol.h"

#include <QBuffer>
#include <QImage>
#include <QString>

#include <poppler-qt6.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

bool readExactly(char* buffer, size_t length) {
    return std::fread(buffer, 1, length, stdin) == length;
}

void send(preview::Status status, const QByteArray& payload) {
    const QByteArray bytes = preview::answer(status, payload);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// The page (counted from 0) as a PNG, or the reason it cannot be drawn (thrown as text).
QByteArray drawPage(const QString& path, std::uint32_t number) {
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document)
        throw QStringLiteral("not readable");
    if (document->isLocked())
        throw QStringLiteral("locked");
    if (document->numPages() < 1)
        throw QStringLiteral("no pages");
    if (number >= static_cast<std::uint32_t>(document->numPages()))
        throw QStringLiteral("no such page");
    std::unique_ptr<Poppler::Page> page = document->page(static_cast<int>(number));
    if (!page)
        throw QStringLiteral("page not readable");
    const QSizeF points = page->pageSizeF();  // as shown, rotation included
    if (points.width() <= 0 || points.height() <= 0)
        throw QStringLiteral("empty page");
    const double dpi = std::min(preview::kPictureHeight * 72.0 / points.height(),
                                preview::kPictureMaxWidth * 72.0 / points.width());
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    document->setPaperColor(Qt::white);
    const QImage image = page->renderToImage(dpi, dpi);
    if (image.isNull())
        throw QStringLiteral("not drawn");
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw QStringLiteral("not encoded");
    return png;
}

}  // namespace

int main() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // poppler's own complaints about damaged files go nowhere: the window hears only answers.
    Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
    for (;;) {
        char header[8];
        if (!readExactly(header, sizeof header))
            return 0;  // the window closed the pipe
        const std::uint32_t page = preview::readNumber(header);
        const std::uint32_t length = preview::readNumber(header + 4);
        if (length > preview::kMaxRequestBytes)
            return 2;
        QByteArray path(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (length > 0 && !readExactly(path.data(), length))
            return 0;
        try {
            send(preview::Status::Picture, drawPage(QString::fromUtf8(path), page));
        } catch (const QString& reason) {
            send(preview::Status::Failure, reason.toUtf8());
        } catch (const std::bad_alloc&) {
            send(preview::Status::Failure, QByteArrayLiteral("out of memory"));
        } catch (const std::exception& e) {
            send(preview::Status::Failure, QByteArray(e.what()));
        }
    }
}
