// Files and folders with Japanese names, and names with letters that Japanese Windows' ANSI
// code page (932) has not (𠮷 outside the Basic Multilingual Plane, simplified Chinese,
// Korean, emoji), short and long, through both modes, whatever the locale: the outputs land
// under the right names, byte for byte in UTF-8, in UTF-16 on Windows.

#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace {

// The names in a folder as the file system holds them, without Qt's decoding.
QStringList rawNames(const QString& folder) {
#ifdef Q_OS_WIN
    // Windows' own listing, in the UTF-16 units it keeps the names in.
    QStringList names;
    const std::wstring pattern = QDir::toNativeSeparators(folder).toStdWString() + L"\\*";
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const QString name = QString::fromWCharArray(entry.cFileName);
        if (name != u"." && name != u"..")
            names.append(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    names.sort();
    return names;
#else
    QStringList names;
    DIR* dir = opendir(folder.toUtf8().constData());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QString::fromUtf8(name));
    }
    closedir(dir);
    names.sort();
    return names;
#endif
}

}  // namespace

class TestJapaneseNames : public QObject {
    Q_OBJECT

  private slots:
    void bothModes_data();
    void bothModes();
};

void TestJapaneseNames::bothModes_data() {
    QTest::addColumn<QString>("inFolder");   // under the test's folder
    QTest::addColumn<QString>("outFolder");  // the split's save folder
    QTest::addColumn<QString>("first");      // the file split, merged second
    QTest::addColumn<QString>("second");     // merged first: the merge is named after it
    QTest::newRow("Japanese") << u"書類/入力 フォルダ"_qs << u"保存先・結果"_qs << u"見積書.pdf"_qs
                              << u"請求書.最終版.PDF"_qs;
    QTest::newRow("outside code page 932, short")
        << u"𠮷"_qs << u"报告"_qs << u"보.pdf"_qs << u"📄.pdf"_qs;
    QTest::newRow("outside code page 932, long")
        << u"𠮷野家の書類 简体中文报告 한국어 보고서 📄📁/입력 폴더 输入文件夹"_qs
        << u"保存先 𠮷 📂 결과 结果"_qs
        << u"𠮷野家_简体中文报告_한국어보고서_📄_見積書_2026年12月分.pdf"_qs
        << u"请求书 청구서 🧾 請求書.最终版.PDF"_qs;
}

void TestJapaneseNames::bothModes() {
    QFETCH(QString, inFolder);
    QFETCH(QString, outFolder);
    QFETCH(QString, first);
    QFETCH(QString, second);
    qInfo("locale: %s", qgetenv("LC_ALL").constData());
#ifdef Q_OS_WIN
    if (qgetenv("LC_ALL") == "C")
        QSKIP("Windows programs do not read LC_ALL; the run without it covers Windows");
    // The suite runs again as a Japanese Windows does (scripts/windows.sh): this says that
    // the run is that one.
    qInfo("ANSI code page: %u", GetACP());
    const QByteArray expectedCodePage = qgetenv("PDFTOOL_EXPECT_ACP");
    if (!expectedCodePage.isEmpty())
        QCOMPARE(GetACP(), expectedCodePage.toUInt());
#endif
    QTemporaryDir root;
    const QString in = root.filePath(inFolder);
    const QString out = root.filePath(outFolder);
    QVERIFY(QDir().mkpath(in));
    QVERIFY(QDir().mkpath(out));
    const QString estimate = in + u'/' + first;
    const QString invoice = in + u'/' + second;
    fixture::writeMarkedPdf(estimate, "e", 2);
    fixture::writeMarkedPdf(invoice, "i", 1);
    const auto stem = [](const QString& name) { return name.left(name.lastIndexOf(u'.')); };
    const QString merged = stem(second) + u"-20261216_090503_merged.pdf"_qs;

    Harness h;
    h.window().setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(9, 5, 3)); });
    h.chooseSplitFile(estimate);
    QCOMPARE(h.label("split_save_dir_label"), in);
    h.dialogs().folders.push_back(out);
    h.click("split_select_dir");
    h.click("split_run");
    h.addFiles({invoice, estimate});
    QCOMPARE(h.label("merge_save_dir_label"), in);
    h.click("merge_run");
    QCOMPARE(h.dialogs().kinds(), QStringList({u"information"_qs, u"information"_qs}));

    QCOMPARE(rawNames(out),
             QStringList({stem(first) + u"-div-001.pdf"_qs, stem(first) + u"-div-002.pdf"_qs}));
    QStringList inputs{first, merged, second};
    inputs.sort();
    QCOMPARE(rawNames(in), inputs);
    QCOMPARE(fixture::pageMarkerList(in + u'/' + merged),
             QStringList({u"i-1"_qs, u"e-1"_qs, u"e-2"_qs}));
}

QTEST_MAIN(TestJapaneseNames)
#include "test_japanese_names.moc"
