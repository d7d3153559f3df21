// Files and folders with Japanese names, through both modes, whatever the locale: the
// outputs land under the right names, byte for byte in UTF-8.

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
    void bothModes();
};

void TestJapaneseNames::bothModes() {
    qInfo("locale: %s", qgetenv("LC_ALL").constData());
#ifdef Q_OS_WIN
    if (qgetenv("LC_ALL") == "C")
        QSKIP("Windows programs do not read LC_ALL; the run without it covers Windows");
#endif
    QTemporaryDir root;
    const QString in = root.filePath(u"書類/入力 フォルダ"_qs);
    const QString out = root.filePath(u"保存先・結果"_qs);
    QVERIFY(QDir().mkpath(in));
    QVERIFY(QDir().mkpath(out));
    const QString estimate = in + u"/見積書.pdf"_qs;
    const QString invoice = in + u"/請求書.最終版.PDF"_qs;
    fixture::writeMarkedPdf(estimate, "e", 2);
    fixture::writeMarkedPdf(invoice, "i", 1);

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

    QCOMPARE(rawNames(out), QStringList({u"見積書-div-001.pdf"_qs, u"見積書-div-002.pdf"_qs}));
    QCOMPARE(rawNames(in),
             QStringList({u"見積書.pdf"_qs, u"請求書.最終版-20261216_090503_merged.pdf"_qs,
                          u"請求書.最終版.PDF"_qs}));
    QCOMPARE(fixture::pageMarkerList(in + u"/請求書.最終版-20261216_090503_merged.pdf"_qs),
             QStringList({u"i-1"_qs, u"e-1"_qs, u"e-2"_qs}));
}

QTEST_MAIN(TestJapaneseNames)
#include "test_japanese_names.moc"
