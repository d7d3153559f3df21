#include "preview/blank_search.h"

#include "preview/blank_rule.h"
#include "preview/protocol.h"
#include "preview/renderer_watch.h"

#include <QImage>
#include <QThread>

#include <poppler-qt6.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace preview {
namespace {

// Each drawing thread opens the file for itself (a poppler document is drawn from one thread
// at a time). Threads are worth their opening only for files of some pages; a few are enough
// for the disk and stay well within the helper's memory limit.
constexpr int kMostThreads = 4;
constexpr int kPagesPerThread = 16;

// Opens the file with the password given, tried as typed (UTF-8) and in Latin-1, as user and
// as owner password; none when it cannot be opened, with `locked` set when a password is what
// it lacks.
std::unique_ptr<Poppler::Document> openWith(const QString& path, const QString& password,
                                            bool& locked) {
    locked = false;
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document || !document->isLocked())
        return document;
    for (const QByteArray& spelling : {password.toUtf8(), password.toLatin1()}) {
        if (spelling.isEmpty())
            continue;
        if (!document->unlock(QByteArray(), spelling) || !document->unlock(spelling, QByteArray()))
            return document;
    }
    locked = true;
    return nullptr;
}

void prepare(Poppler::Document& document) {
    document.setRenderHint(Poppler::Document::Antialiasing);
    document.setRenderHint(Poppler::Document::TextAntialiasing);
    document.setPaperColor(Qt::white);
}

// Whether the page (counted from 0) is known to be blank. A page that cannot be drawn is not:
// it stays. Nor is one whose text the renderer found no font for, which its picture lacks (a
// page of text in a font the file does not embed, on a system that has none like it).
bool isBlank(Poppler::Document& document, int index) {
    std::unique_ptr<Poppler::Page> page = document.page(index);
    if (!page)
        return false;
    clearFontMissing();
    QImage image = page->renderToImage(kBlankDpi, kBlankDpi);
    if (image.isNull() || fontMissing())
        return false;
    image = image.convertToFormat(QImage::Format_Grayscale8);
    const GreyPicture grey{image.constBits(), image.width(), image.height(),
                           static_cast<int>(image.bytesPerLine())};
    return !hasInk(grey);
}

// The pages shared out among the threads as they come free, and what each page was found.
class Search {
  public:
    Search(int pages, const std::function<void(const QByteArray&)>& send)
        : pages_(pages), blank_(static_cast<size_t>(pages), 0), send_(send) {}

    // Draws pages until none is left (or another thread failed).
    void draw(Poppler::Document& document) {
        try {
            for (int index = next_++; index < pages_ && !failed_; index = next_++) {
                blank_[static_cast<size_t>(index)] = isBlank(document, index) ? 1 : 0;
                std::lock_guard lock(mutex_);
                send_(progressAnswer(static_cast<std::uint32_t>(++done_),
                                     static_cast<std::uint32_t>(pages_)));
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = std::current_exception();
            failed_ = true;
        }
    }

    // The answer once every thread is done; the first thread's failure is thrown.
    QByteArray answer() const {
        if (failure_)
            std::rethrow_exception(failure_);
        QByteArray blank;
        appendNumber(blank, static_cast<std::uint32_t>(pages_));
        for (int index = 0; index < pages_; ++index) {
            if (blank_[static_cast<size_t>(index)])
                appendNumber(blank, static_cast<std::uint32_t>(index));
        }
        return blank;
    }

  private:
    const int pages_;
    std::vector<char> blank_;  // each written by the one thread that drew its page
    const std::function<void(const QByteArray&)>& send_;
    std::atomic<int> next_{0};
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    int done_ = 0;
    std::exception_ptr failure_;
};

}  // namespace

void findBlankPages(const QString& path, const QString& password, int mostThreads,
                    const std::function<void(const QByteArray&)>& send) {
    bool locked = false;
    std::unique_ptr<Poppler::Document> document = openWith(path, password, locked);
    if (locked) {
        send(answer(Status::Locked, QByteArray()));
        return;
    }
    if (!document)
        throw QStringLiteral("not readable");
    const int pages = document->numPages();
    if (pages < 1)
        throw QStringLiteral("no pages");
    prepare(*document);

    Search search(pages, send);
    // The cores this helper may use (its affinity included), at most a few.
    const int cores =
        std::clamp(QThread::idealThreadCount(), 1,
                   mostThreads > 0 ? std::min(mostThreads, kMostThreads) : kMostThreads);
    const int threads = std::clamp(pages / kPagesPerThread, 1, cores);
    std::vector<std::thread> others;
    for (int k = 1; k < threads; ++k) {
        try {
            others.emplace_back([&] {
                // A thread that cannot open the file (memory, say) leaves its share to the
                // others.
                try {
                    bool alsoLocked = false;
                    std::unique_ptr<Poppler::Document> own = openWith(path, password, alsoLocked);
                    if (!own || own->numPages() != pages)
                        return;
                    prepare(*own);
                    search.draw(*own);
                } catch (...) {
                }
            });
        } catch (...) {
            break;  // no thread to be had: those started and this one do the pages
        }
    }
    search.draw(*document);
    for (std::thread& thread : others)
        thread.join();
    send(answer(Status::BlankPages, search.answer()));
}

}  // namespace preview
