// Measures the window's previews (app/preview_store.*), the same code that hovering calls.
//
//   pdftool-preview-bench time RUNS FILE...   for each file, alternating with poppler's
//                                             pdftoppm drawing the same page 200 px high:
//                                             medians of the time from asking to the look
//                                             (engine) and to the picture (helper), once
//                                             with the helper already running and once
//                                             with a helper to start
//   pdftool-preview-bench memory COUNT FILE   the window's resident memory when idle, then
//                                             after previewing COUNT copies of FILE through
//                                             the list's tooltips
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "app/pdftoolgui.h"
#include "app/preview_client.h"
#include "app/preview_store.h"
#include "bench/resident.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Spins the event loop until `done` or a minute passed; false then.
template <typename F>
bool waitFor(F done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

struct Timing {
    double look = 0;
    double picture = 0;
};

// Asks a store for the file's look and waits for its picture, in milliseconds.
Timing timeOne(PreviewStore& store, const QString& file) {
    QElapsedTimer clock;
    clock.start();
    Timing timing;
    store.look(file);
    waitFor([&] { return store.known(file).has_value(); });
    timing.look = clock.nsecsElapsed() / 1e6;
    waitFor([&] { return store.look(file).picture != PreviewStore::Picture::Pending; });
    timing.picture = clock.nsecsElapsed() / 1e6;
    if (store.look(file).picture != PreviewStore::Picture::Ready)
        std::fprintf(stderr, "%s: no picture\n", qPrintable(file));
    return timing;
}

double timePeer(const QString& file, const QString& out) {
    QElapsedTimer clock;
    clock.start();
    QProcess peer;
    peer.start(
        QStringLiteral("pdftoppm"),
        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
         QStringLiteral("-scale-to-y"), QStringLiteral("200"), QStringLiteral("-scale-to-x"),
         QStringLiteral("-1"), QStringLiteral("-png"), QStringLiteral("-singlefile"), file, out});
    if (!peer.waitForFinished(120000) || peer.exitCode() != 0)
        std::fprintf(stderr, "pdftoppm failed on %s\n", qPrintable(file));
    return clock.nsecsElapsed() / 1e6;
}

int timeFiles(int runs, const QStringList& files) {
    QTemporaryDir dir;
    const QString warmUp = files.first();
    std::printf("%-40s %10s %10s %10s %10s %10s %8s\n", "file", "MB", "look ms", "warm ms",
                "cold ms", "pdftoppm", "warm/pp");
    for (const QString& file : files) {
        std::vector<double> look, warm, cold, peer;
        for (int run = 0; run < runs; ++run) {
            {
                PreviewStore store;  // a helper to start
                cold.push_back(timeOne(store, file).picture);
            }
            {
                PreviewStore store;
                QFile::copy(warmUp, dir.filePath(QStringLiteral("warm-%1.pdf").arg(run)));
                timeOne(store, dir.filePath(QStringLiteral("warm-%1.pdf").arg(run)));
                const Timing t = timeOne(store, file);  // the helper already runs
                look.push_back(t.look);
                warm.push_back(t.picture);
            }
            peer.push_back(timePeer(file, dir.filePath(QStringLiteral("peer"))));
        }
        std::printf("%-40s %10.1f %10.1f %10.1f %10.1f %10.1f %8.2f\n",
                    qPrintable(QFileInfo(file).fileName()), QFileInfo(file).size() / 1e6,
                    median(look), median(warm), median(cold), median(peer),
                    median(warm) / median(peer));
    }
    return 0;
}

int memory(int count, const QString& file) {
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < count; ++i) {
        files.append(dir.filePath(QStringLiteral("entry-%1.pdf").arg(i)));
        QFile::copy(file, files.back());
    }
    PDFToolGUI window;
    window.show();
    auto* list = window.findChild<QListWidget*>(QStringLiteral("merge_list"));
    auto* store = window.findChild<PreviewStore*>(QStringLiteral("previews"));
    auto* tip = window.findChild<QFrame*>(QStringLiteral("preview_tip"));
    auto* tipPicture = window.findChild<QLabel*>(QStringLiteral("preview_tip_picture"));
    list->addItems(files);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const double idle = residentMiB();
    for (int row = 0; row < count; ++row) {
        list->scrollToItem(list->item(row));
        const QRect area = list->visualItemRect(list->item(row));
        QHelpEvent event(QEvent::ToolTip, area.center(),
                         list->viewport()->mapToGlobal(area.center()));
        QApplication::sendEvent(list->viewport(), &event);
        if (!waitFor([&] {
                return tip->isVisible() && !tipPicture->pixmap().isNull() &&
                       store->look(files[row]).picture == PreviewStore::Picture::Ready;
            }))
            std::fprintf(stderr, "entry %d: no picture\n", row);
    }
    const double after = residentMiB();
    std::printf(
        "window resident MiB: idle %.1f, after %d previews %.1f (+%.1f); pictures "
        "kept %.1f MiB; helpers started %d\n",
        idle, count, after, after - idle, store->pictureBytes() / 1048576.0,
        store->client().started());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#ifdef PDFTOOL_PREVIEW_PROGRAM
    PreviewClient::setProgram(QStringLiteral(PDFTOOL_PREVIEW_PROGRAM));
#endif
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == u"time")
        return timeFiles(args[2].toInt(), args.mid(3));
    if (args.size() == 4 && args[1] == u"memory")
        return memory(args[2].toInt(), args[3]);
    std::fprintf(stderr, "usage: pdftool-preview-bench time RUNS FILE... | memory COUNT FILE\n");
    return 2;
}
