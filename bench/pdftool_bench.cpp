// Runs the program's own merge and split code, without the window, for measuring.
//
//   pdftool-bench [--progress] [--workers N] [WAY] split IN.pdf OUTDIR
//   pdftool-bench [--progress] [--readers N] merge OUTDIR IN.pdf...
//   pdftool-bench allocator                 names the memory allocator in use
//
// With --progress the run reports its progress as the window would hear it, and the longest
// stretch of work without a report is printed on standard error. --workers N splits on N
// workers instead of as many as the cores and pages make worth it; --readers N reads a
// merge's inputs ahead on N threads. WAY is one of the split's ways: --ranges "1-3,4-",
// --every N, --bookmarks [LEVEL], --max-mb M, or --blank, which first asks pdftool-preview
// (beside this program or in the folder above it) for the blank pages, as the window does.
//
// Exit status 0 for a clean run; 3 for a run that completed with notices (repairs, say),
// which go to standard error in the words the window shows; 1 with the error on standard
// error.

#include "merge/merge_run.h"
#include "pdf/error.h"
#include "pdf/messages.h"
#include "pdf/process_tuning.h"
#include "preview/blank_pages.h"
#include "split/split_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs
#endif

namespace {

// The command line's arguments after the program's name. Windows hands argv over in the
// ANSI code page, in which a name with a letter outside it (𠮷 under code page 932, say)
// turns into question marks: there they are read from the UTF-16 command line instead.
QStringList commandLineArguments(int argc, char** argv) {
    QStringList args;
#ifdef Q_OS_WIN
    (void)argc;
    (void)argv;
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            args.append(QString::fromWCharArray(wide[i]));
        LocalFree(wide);
    }
#else
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
#endif
    return args;
}

// pdftool-preview beside this program, or in the folder above it (the build's root).
QString previewProgram() {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("pdftool-preview.exe");
#else
    const QString name = QStringLiteral("pdftool-preview");
#endif
    const QDir here(QCoreApplication::applicationDirPath());
    const QString beside = here.filePath(name);
    return QFileInfo::exists(beside) ? beside : here.filePath(QStringLiteral("../") + name);
}

// Fills the blank way's pages as the window does before its run; false when the helper could
// not tell (said on standard error).
bool findBlankPages(const QString& input, split::Way& way) {
    preview::BlankPagesOptions options;
    options.program = previewProgram();
    const preview::BlankPages found = preview::findBlankPages(input, QString(), options);
    if (found.outcome != preview::BlankPages::Outcome::Found) {
        std::fprintf(stderr, "blank pages not found: %s\n",
                     found.outcome == preview::BlankPages::Outcome::Locked
                         ? "the file needs a password"
                         : found.reason.toLocal8Bit().constData());
        return false;
    }
    way.blank = found.blank;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    tuneProcess();  // as the program does
    // No application object: the runs need none, and it would only add to the memory measured.
    QStringList args = commandLineArguments(argc, argv);
    pdf::RunHooks hooks;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    if (!args.isEmpty() && args[0] == u"--progress") {
        args.removeFirst();
        clock.start();
        hooks.progress = [&](const pdf::Progress&) {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
            return true;
        };
    }
    int workers = 0, readers = 0;
    split::Way way;
    // The split's ways: --ranges "1-3,4-", --every N, --bookmarks [LEVEL], --max-mb M.
    for (bool more = true; more && !args.isEmpty();) {
        const QString option = args[0];
        const bool valued = args.size() >= 2;
        if (valued && (option == u"--workers" || option == u"--readers")) {
            (option == u"--workers" ? workers : readers) = args[1].toInt();
            args.remove(0, 2);
        } else if (valued && option == u"--ranges") {
            way.kind = split::Way::Kind::Ranges;
            way.ranges = args[1];
            args.remove(0, 2);
        } else if (valued && option == u"--every") {
            way.kind = split::Way::Kind::EveryN;
            way.every = args[1].toInt();
            args.remove(0, 2);
        } else if (valued && option == u"--max-mb") {
            way.kind = split::Way::Kind::MaxSize;
            way.megabytes = args[1].toDouble();
            args.remove(0, 2);
        } else if (option == u"--blank") {
            way.kind = split::Way::Kind::BlankPages;
            args.removeFirst();
        } else if (option == u"--bookmarks") {
            way.kind = split::Way::Kind::Bookmarks;
            args.removeFirst();
            bool isLevel = false;
            const int level = args.isEmpty() ? 0 : args[0].toInt(&isLevel);
            if (isLevel) {
                way.level = level;
                args.removeFirst();
            }
        } else {
            more = false;
        }
    }
    const auto gaps = [&] {
        if (clock.isValid())
            std::fprintf(stderr, "longest time without a progress report: %.3f s\n",
                         std::max(longest, clock.elapsed() - last) / 1000.0);
    };
    const auto finish = [&](const pdf::Notices& notices) {
        gaps();
        if (notices.empty())
            return 0;
        std::fprintf(stderr, "%s\n", describeNotices(notices).toLocal8Bit().constData());
        return 3;
    };
    if (args == QStringList{QStringLiteral("allocator")}) {
        std::printf("%s\n", allocatorName().toUtf8().constData());
        return 0;
    }
    try {
        if (args.size() == 3 && args[0] == u"split") {
            // The blank pages' helper is a process of its own, started through QProcess.
            std::optional<QCoreApplication> app;
            if (way.kind == split::Way::Kind::BlankPages) {
                app.emplace(argc, argv);
                if (!findBlankPages(args[1], way))
                    return 1;
            }
            return finish(split::splitFile(args[1], args[2], hooks, workers, way).notices);
        }
        if (args.size() >= 3 && args[0] == u"merge")
            return finish(
                merge::mergeFiles(args.mid(2), args[1], &QDateTime::currentDateTime, hooks, readers)
                    .notices);
        std::fputs(
            "usage: pdftool-bench [--workers N] [--ranges R | --every N | --bookmarks [LEVEL] "
            "| --max-mb M | --blank] split IN.pdf OUTDIR\n"
            "       pdftool-bench [--readers N] merge OUTDIR IN.pdf...\n",
            stderr);
        return 2;
    } catch (const pdf::Error& e) {
        std::fprintf(stderr, "%s\n", describeFailure(e).toLocal8Bit().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
