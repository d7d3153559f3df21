// Any number of inputs, any depth: files whose trees are thousands of levels deep, on the
// 1 MiB stack that Windows gives a program's main thread, and merges of more inputs than a
// program may hold open at once.

#include "merge/merge_run.h"
#include "pdf/error.h"
#include "pdf/messages.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#ifndef Q_OS_WIN
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using fixture::filesIn;
using fixture::writeFile;

namespace {

const QDateTime kWhen(QDate(2026, 12, 16), QTime(9, 5, 3));
const std::string kContent = "BT /F1 12 Tf 20 100 Td (deep) Tj ET";
const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

std::string contentStream() {
    return "<< /Length " + std::to_string(kContent.size()) + " >>\nstream\n" + kContent +
           "\nendstream";
}
std::string ref(size_t object) {
    return std::to_string(object) + " 0 R";
}

// Objects: 1 catalog, 2 page tree root, then what each shape needs.
QByteArray deepPageTree(int levels) {
    std::vector<std::string> o{"<< /Type /Catalog /Pages 2 0 R >>", ""};
    // Node n (object 2 + n) has the next node as its only kid; the last kid is the page,
    // which inherits its resources and media box from the root.
    for (int n = 1; n < levels; ++n)
        o.push_back("<< /Type /Pages /Parent " + ref(o.size()) + " /Kids [" + ref(o.size() + 2) +
                    "] /Count 1 >>");
    const size_t page = o.size() + 1;
    o[1] = "<< /Type /Pages /Kids [" + ref(levels > 1 ? 3 : page) +
           "] /Count 1 /MediaBox [0 0 200 200] /Resources << /Font << /F1 " + ref(page + 2) +
           " >> >> >>";
    o.push_back("<< /Type /Page /Parent " + ref(page - 1) + " /Contents " + ref(page + 1) + " >>");
    o.push_back(contentStream());
    o.push_back(kFont);
    return fixture::rawPdf(o);
}

std::vector<std::string> onePage() {
    return {"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 "
            "R >> >> /Contents 6 0 R >>",
            "",
            kFont,
            contentStream()};
}

// Bookmarks nested `levels` deep, each the only child of the one before.
QByteArray deepOutline(int levels) {
    std::vector<std::string> o = onePage();
    const size_t first = o.size() + 1;
    o[3] = "<< /Type /Outlines /First " + ref(first) + " /Last " + ref(first) + " /Count 1 >>";
    for (int n = 0; n < levels; ++n) {
        const size_t me = o.size() + 1;
        std::string item = "<< /Title (level " + std::to_string(n) + ") /Parent " +
                           ref(n == 0 ? 4 : me - 1) + " /Dest [3 0 R /Fit]";
        if (n + 1 < levels)
            item += " /First " + ref(me + 1) + " /Last " + ref(me + 1) + " /Count 1";
        o.push_back(item + " >>");
    }
    return fixture::rawPdf(o);
}

// A text field at the bottom of a field tree `levels` deep, each node the only kid of the one
// above; its widget is on the page.
QByteArray deepFieldTree(int levels) {
    std::vector<std::string> o = onePage();
    o[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] >> >>";
    o[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 "
        "R >> >> /Contents 6 0 R /Annots [" +
        ref(6 + static_cast<size_t>(levels)) + "] >>";
    o[3] = "<< /Type /Outlines /Count 0 >>";
    for (int n = 0; n < levels; ++n) {
        const size_t me = o.size() + 1;  // object 7 is the top field
        std::string node = "<< /T (f" + std::to_string(n) + ")";
        if (n > 0)
            node += " /Parent " + ref(me - 1);
        if (n + 1 < levels)
            node += " /Kids [" + ref(me + 1) + "]";
        else
            node +=
                " /FT /Tx /V (deep) /Type /Annot /Subtype /Widget /Rect [10 10 90 30] /P " + ref(3);
        o.push_back(node + " >>");
    }
    return fixture::rawPdf(o);
}

// Runs `work` on a thread with a stack of 1 MiB, as Windows gives its main thread, and
// rethrows what it throws.
void onSmallStack(const std::function<void()>& work) {
#ifdef Q_OS_WIN
    work();  // the test already runs on a 1 MiB stack
#else
    struct Call {
        const std::function<void()>* work;
        std::exception_ptr error;
    } call{&work, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1 << 20);
    pthread_t thread;
    const auto body = [](void* argument) -> void* {
        auto* c = static_cast<Call*>(argument);
        try {
            (*c->work)();
        } catch (...) {
            c->error = std::current_exception();
        }
        return nullptr;
    };
    QCOMPARE(pthread_create(&thread, &attributes, body, &call), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    if (call.error)
        std::rethrow_exception(call.error);
#endif
}

}  // namespace

class TestDeepFiles : public QObject {
    Q_OBJECT

  private slots:
    void deepTrees_data();
    void deepTrees();
    void bookmarksBeyondTheLimitsAreCounted();
    void moreInputsThanOpenFiles();
};

void TestDeepFiles::deepTrees_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("page tree 10,000 levels deep") << deepPageTree(10000);
    QTest::newRow("page tree 200,000 levels deep") << deepPageTree(200000);
    QTest::newRow("outline 10,000 levels deep") << deepOutline(10000);
    QTest::newRow("field tree 10,000 levels deep") << deepFieldTree(10000);
}

void TestDeepFiles::deepTrees() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir, out;
    const QString input = dir.filePath(u"深い.pdf"_qs);
    writeFile(input, bytes);
    split::SplitResult split;
    merge::MergeResult merged;
    onSmallStack([&] {
        split = split::splitFile(input, out.path());
        merged = merge::mergeFiles({input, input}, out.path(), [] { return kWhen; });
    });
    QCOMPARE(split.pages, 1);
    const QString page = out.filePath(u"深い-div-001.pdf"_qs);
    QCOMPARE(fixture::pageMarkers(page), std::vector<std::string>{"deep"});
    QCOMPARE(fixture::pageMarkers(merged.path), std::vector<std::string>({"deep", "deep"}));
    QCOMPARE(fixture::qpdfCheck(page), 0);
    QCOMPARE(fixture::qpdfCheck(merged.path), 0);
}

void TestDeepFiles::bookmarksBeyondTheLimitsAreCounted() {
    QTemporaryDir dir;
    const QString input = dir.filePath(u"しおり.pdf"_qs);
    writeFile(input, deepOutline(1000));
    const merge::MergeResult merged = merge::mergeFiles({input}, dir.path(), [] { return kWhen; });
    // The first 64 levels come along; the rest are counted and the user is told.
    QCOMPARE(fixture::outlineLines(merged.path).size(), 64);
    QCOMPARE(static_cast<int>(merged.notices.size()), 1);
    QCOMPARE(merged.notices[0].kind, pdf::Notice::Kind::BookmarksLeftOut);
    QCOMPARE(merged.notices[0].count, 1000L - 64);
    const QString told = describeNotices(merged.notices);
    QVERIFY2(told.contains(u"936"_qs) && told.contains(input), qPrintable(told));
}

void TestDeepFiles::moreInputsThanOpenFiles() {
#ifdef Q_OS_WIN
    QSKIP("needs a limit on open files; Windows handles have none this low");
#else
    constexpr int kInputs = 300;
    QTemporaryDir dir, out;
    QStringList inputs;
    for (int i = 0; i < kInputs; ++i) {
        inputs.append(dir.filePath(u"請求書%1.pdf"_qs.arg(i, 3, 10, QLatin1Char('0'))));
        fixture::writeMarkedPdf(inputs.back(), "i" + std::to_string(i), 1);
    }
    QCOMPARE(fixture::inChildProcess([&] {
                 rlimit limit{128, 128};  // fewer than the inputs, as 1,024 is for 2,000 inputs
                 setrlimit(RLIMIT_NOFILE, &limit);
                 try {
                     merge::mergeFiles(inputs, out.path(), [] { return kWhen; });
                 } catch (const pdf::Error& e) {
                     std::fprintf(stderr, "%s\n", e.what());
                     return 1;
                 }
                 return 0;
             }),
             0);
    const QStringList written = filesIn(out.path());
    QCOMPARE(written.size(), 1);
    const std::vector<std::string> markers = fixture::pageMarkers(out.filePath(written[0]));
    QCOMPARE(static_cast<int>(markers.size()), kInputs);
    QCOMPARE(markers.back(), "i" + std::to_string(kInputs - 1) + "-1");
#endif
}

QTEST_APPLESS_MAIN(TestDeepFiles)
#include "test_deep_files.moc"
