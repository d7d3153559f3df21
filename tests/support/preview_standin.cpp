// A stand-in for pdftool-preview that the tests start in its place: it speaks the same
// protocol (preview/protocol.h) but misbehaves as a renderer might on a hostile file, chosen
// by the file's name:
//   ...crash...   ends abnormally while drawing
//   ...hang...    never answers
//   ...hog...     takes memory without end
//   ...wide...    answers with a 400 x 200 picture
//   ...nofont...  answers as for anything else, noting that a font was missing
//   ...short...   answers with a picture too short to hold its notes
//   anything else answers with a picture 200 high and 100 + the page's number (counted from
//                 0) wide, so that a test sees which page it is and how it is turned
// Asked for a file's blank pages, it answers that of two pages the second is blank, except:
//   ...crash...   ends abnormally
//   ...crowded... ends abnormally unless asked to draw on one thread (as a helper whose pages
//                 drawn at once outgrow its memory limit)
// Never built into what users get.

#include "preview/protocol.h"

#include <QBuffer>
#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

bool readExactly(char* buffer, size_t length) {
    return std::fread(buffer, 1, length, stdin) == length;
}

void send(const QByteArray& answer) {
    std::fwrite(answer.constData(), 1, static_cast<size_t>(answer.size()), stdout);
    std::fflush(stdout);
}

// The rest of a blank-pages request after its path, and the answer.
bool answerBlankPages(const QString& name) {
    char number[4];
    if (!readExactly(number, sizeof number))
        return false;
    QByteArray password(
        static_cast<qsizetype>(std::min<std::uint32_t>(preview::readNumber(number), 1 << 16)),
        Qt::Uninitialized);
    if (!password.isEmpty() && !readExactly(password.data(), static_cast<size_t>(password.size())))
        return false;
    if (!readExactly(number, sizeof number))
        return false;
    const std::uint32_t threads = preview::readNumber(number);
    if (name.contains(u"crash") || (name.contains(u"crowded") && threads != 1))
        std::abort();
    send(preview::progressAnswer(1, 2));
    send(preview::progressAnswer(2, 2));
    QByteArray blank;
    preview::appendNumber(blank, 2);
    preview::appendNumber(blank, 1);
    send(preview::answer(preview::Status::BlankPages, blank));
    return true;
}

}  // namespace

int main() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    for (;;) {
        char header[8];
        if (!readExactly(header, sizeof header))
            return 0;
        const int page =
            static_cast<int>(std::min<std::uint32_t>(preview::readNumber(header), 100));
        QByteArray path(static_cast<qsizetype>(preview::readNumber(header + 4)), Qt::Uninitialized);
        if (!path.isEmpty() && !readExactly(path.data(), static_cast<size_t>(path.size())))
            return 0;
        const QString name = QString::fromUtf8(path).section(u'/', -1);
        if (preview::readNumber(header) == preview::kBlankPagesRequest) {
            if (!answerBlankPages(name))
                return 0;
            continue;
        }
        if (name.contains(u"crash"))
            std::abort();
        if (name.contains(u"hang")) {
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }
        if (name.contains(u"hog")) {
            std::vector<char*> blocks;
            for (;;) {
                char* block = static_cast<char*>(std::malloc(16 << 20));
                if (!block)
                    std::abort();  // the limit held: as a renderer out of memory would
                std::memset(block, 1, 16 << 20);
                blocks.push_back(block);
            }
        }
        if (name.contains(u"short")) {
            send(preview::answer(preview::Status::Picture, "\1\2"));
            continue;
        }
        QImage image(name.contains(u"wide") ? 400 : 100 + page, 200, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        send(preview::pictureAnswer(name.contains(u"nofont") ? preview::kFontMissing : 0, png));
    }
}
