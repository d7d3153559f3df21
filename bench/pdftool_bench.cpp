// Runs the program's own merge and split code, without the window, for measuring.
//
//   pdftool-bench split IN.pdf OUTDIR
//   pdftool-bench merge OUTDIR IN.pdf...
//
// Exit status 0 for a clean run; 3 for a run that completed with notices (repairs, say),
// which go to standard error in the words the window shows; 1 with the error on standard
// error.

#include "merge/merge_run.h"
#include "pdf/error.h"
#include "pdf/messages.h"
#include "pdf/process_tuning.h"
#include "split/split_run.h"

#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    tuneProcess();  // as the program does
    // No application object: the runs need none, and it would only add to the memory measured.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const auto finish = [](const pdf::Notices& notices) {
        if (notices.empty())
            return 0;
        std::fprintf(stderr, "%s\n", describeNotices(notices).toLocal8Bit().constData());
        return 3;
    };
    try {
        if (args.size() == 3 && args[0] == u"split")
            return finish(split::splitFile(args[1], args[2]).notices);
        if (args.size() >= 3 && args[0] == u"merge")
            return finish(merge::mergeFiles(args.mid(2), args[1]).notices);
        std::fputs("usage: pdftool-bench split IN.pdf OUTDIR | merge OUTDIR IN.pdf...\n", stderr);
        return 2;
    } catch (const pdf::Error& e) {
        std::fprintf(stderr, "%s\n", describeFailure(e).toLocal8Bit().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
