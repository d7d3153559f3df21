// pdftool-preview: draws pages of PDF files for the window's previews: the first page for the
// tooltips, any page for the page dialog, and whether text is missing from a picture for want
// of a font; and every page of a file at a low resolution, to find its blank pages for the
// split at blank separator sheets (the rule: preview/blank_rule.h).
//
// A program of its own so that a renderer that crashes, hangs or eats memory on a hostile
// file takes nothing but itself down: the window kills it and starts another. It links
// poppler and QtGui only, never the engine. The conversation is in preview/protocol.h.

#include "preview/blank_search.h"
#include "preview/protocol.h"
#include "preview/renderer_watch.h"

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

void send(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

struct Drawn {
    QByteArray png;
    std::uint32_t notes = 0;
};

// The page (counted from 0) as a PNG, or the reason it cannot be drawn (thrown as text).
Drawn drawPage(const QString& path, std::uint32_t number) {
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
    preview::clearFontMissing();
    const QImage image = page->renderToImage(dpi, dpi);
    if (image.isNull())
        throw QStringLiteral("not drawn");
    Drawn drawn;
    if (preview::fontMissing())
        drawn.notes |= preview::kFontMissing;
    QBuffer buffer(&drawn.png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw QStringLiteral("not encoded");
    return drawn;
}

}  // namespace

int main() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    preview::watchRenderer();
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
        QByteArray password;
        int threads = 0;
        if (page == preview::kBlankPagesRequest) {
            char size[4];
            if (!readExactly(size, sizeof size))
                return 0;
            const std::uint32_t passwordLength = preview::readNumber(size);
            if (passwordLength > preview::kMaxRequestBytes)
                return 2;
            password.resize(static_cast<qsizetype>(passwordLength));
            if (passwordLength > 0 && !readExactly(password.data(), passwordLength))
                return 0;
            if (!readExactly(size, sizeof size))
                return 0;
            threads = static_cast<int>(std::min<std::uint32_t>(preview::readNumber(size), 64));
        }
        try {
            if (page == preview::kBlankPagesRequest) {
                preview::findBlankPages(QString::fromUtf8(path), QString::fromUtf8(password),
                                        threads, send);
            } else {
                const Drawn drawn = drawPage(QString::fromUtf8(path), page);
                send(preview::pictureAnswer(drawn.notes, drawn.png));
            }
        } catch (const QString& reason) {
            send(preview::answer(preview::Status::Failure, reason.toUtf8()));
        } catch (const std::bad_alloc&) {
            send(preview::answer(preview::Status::Failure, QByteArrayLiteral("out of memory")));
        } catch (const std::exception& e) {
            send(preview::answer(preview::Status::Failure, QByteArray(e.what())));
        }
        password.fill('\0');  // kept for no longer than its request
    }
}
