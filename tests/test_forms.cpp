// Form fields whose widgets stand on several pages: a name repeated in every page's header,
// a radio group across pages. Merged, such a field stays one field with all its widgets;
// split, each page file has the field with that page's widgets.

#include "merge/merge_run.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using fixture::Contents;
using fixture::PdfBuilder;

namespace {

const QDateTime kWhen(QDate(2026, 12, 16), QTime(9, 5, 3));
using Pages = std::vector<int>;
using FieldPages = std::vector<Pages>;

// An application form of three pages: the applicant's name in every page's header, a
// radio group with a button on each of the first two pages, and a remark on the last.
void writeApplication(const QString& path) {
    PdfBuilder pdf;
    std::vector<QPDFObjectHandle> pages;
    for (int i = 1; i <= 3; ++i)
        pages.push_back(pdf.addPage("申込書-" + std::to_string(i)));
    fixture::addFieldOnPages(pdf, pages, "氏名", "山田");
    fixture::addRadioGroup(pdf, {pages[0], pages[1]}, "区分", 1);
    fixture::addTextField(pdf, pages[2], "備考", "なし");
    pdf.save(path);
}

// The list sorted: the order in which a file lists its fields carries no meaning.
template <typename T>
T sorted(T list) {
    std::sort(list.begin(), list.end());
    return list;
}

// The value of the field named `name`; fails the test when there is none.
std::string valueOf(const Contents& c, const std::string& name) {
    auto at = std::find(c.fieldNames.begin(), c.fieldNames.end(), name);
    if (at == c.fieldNames.end())
        return "(no field " + name + ")";
    return c.fieldValues[static_cast<size_t>(at - c.fieldNames.begin())];
}

void checkClean(const QString& path) {
    QString said;
    QVERIFY2(fixture::qpdfCheck(path, &said) == 0, qPrintable(path + u"\n"_qs + said));
}

}  // namespace

class TestForms : public QObject {
    Q_OBJECT

  private slots:
    void mergedFieldsStayWhole_data();
    void mergedFieldsStayWhole();
    void splitPagesGetTheirOwnWidgets();
    void manyPagesOneField();
};

void TestForms::mergedFieldsStayWhole_data() {
    QTest::addColumn<QStringList>("list");  // "form" or "plain", in list order
    QTest::addColumn<int>("fields");
    QTest::addColumn<FieldPages>("widgetPages");  // per field, sorted
    QTest::newRow("the form alone")
        << QStringList{u"form"_qs} << 3 << FieldPages{{0, 1}, {0, 1, 2}, {2}};
    QTest::newRow("after a one-page file")
        << QStringList{u"plain"_qs, u"form"_qs} << 3 << FieldPages{{1, 2}, {1, 2, 3}, {3}};
    // Two listings are two forms: six fields, each whole on its own copy.
    QTest::newRow("listed twice") << QStringList{u"form"_qs, u"form"_qs} << 6
                                  << FieldPages{{0, 1}, {0, 1, 2}, {2}, {3, 4}, {3, 4, 5}, {5}};
}

void TestForms::mergedFieldsStayWhole() {
    QFETCH(QStringList, list);
    QFETCH(int, fields);
    QFETCH(FieldPages, widgetPages);
    QTemporaryDir dir;
    const QString form = dir.filePath(u"申込書.pdf"_qs), plain = dir.filePath(u"表紙.pdf"_qs);
    writeApplication(form);
    fixture::writeMarkedPdf(plain, "表紙", 1);
    QStringList inputs;
    for (const QString& which : list)
        inputs.append(which == u"form"_qs ? form : plain);

    const QString merged = merge::mergeFiles(inputs, dir.path(), [] { return kWhen; }).path;
    const Contents c = fixture::readContents(merged);
    QCOMPARE(static_cast<int>(c.fieldNames.size()), fields);
    QCOMPARE(sorted(c.fieldWidgetPages), widgetPages);
    QCOMPARE(c.widgets, fields * 2);  // no orphan widget copies
    QCOMPARE(valueOf(c, "氏名"), std::string("山田"));
    QCOMPARE(valueOf(c, "備考"), std::string("なし"));
    QVERIFY(std::count(c.fieldNames.begin(), c.fieldNames.end(), "区分") == 1);
    checkClean(merged);
}

void TestForms::splitPagesGetTheirOwnWidgets() {
    QTemporaryDir dir, out;
    const QString form = dir.filePath(u"申込書.pdf"_qs);
    writeApplication(form);
    QCOMPARE(split::splitFile(form, out.path()).pages, 3);

    const std::vector<std::vector<std::string>> names{
        {"氏名", "区分"}, {"氏名", "区分"}, {"氏名", "備考"}};
    for (int page = 1; page <= 3; ++page) {
        const QString file = out.filePath(u"申込書-div-00%1.pdf"_qs.arg(page));
        const Contents c = fixture::readContents(file);
        QCOMPARE(sorted(c.fieldNames), sorted(names[page - 1]));
        QCOMPARE(c.fieldWidgetPages, FieldPages({{0}, {0}}));
        QCOMPARE(c.widgets, 2);
        QCOMPARE(valueOf(c, "氏名"), std::string("山田"));
        checkClean(file);
    }
}

// One field on every page of a long document: each page file carries one widget, and the
// merged file one field with all of them.
void TestForms::manyPagesOneField() {
    constexpr int kPages = 300;
    QTemporaryDir dir, out;
    const QString input = dir.filePath(u"名簿.pdf"_qs);
    {
        PdfBuilder pdf;
        std::vector<QPDFObjectHandle> pages;
        for (int i = 1; i <= kPages; ++i)
            pages.push_back(pdf.addPage("名簿-" + std::to_string(i)));
        fixture::addFieldOnPages(pdf, pages, "部署", "総務");
        pdf.save(input);
    }
    QCOMPARE(split::splitFile(input, out.path()).pages, kPages);
    const QString last = out.filePath(u"名簿-div-%1.pdf"_qs.arg(kPages));
    const Contents page = fixture::readContents(last);
    QCOMPARE(page.fieldWidgetPages, FieldPages{{0}});
    // Just its own widget, not the other pages' widgets and appearances.
    QVERIFY2(QFileInfo(last).size() < 4000, qPrintable(QString::number(QFileInfo(last).size())));

    const QString merged = merge::mergeFiles({input}, dir.path(), [] { return kWhen; }).path;
    const Contents all = fixture::readContents(merged);
    QCOMPARE(all.fieldNames, std::vector<std::string>{"部署"});
    QCOMPARE(static_cast<int>(all.fieldWidgetPages[0].size()), kPages);
    QCOMPARE(all.fieldWidgetPages[0].back(), kPages - 1);
    checkClean(merged);
}

QTEST_APPLESS_MAIN(TestForms)
#include "test_forms.moc"
