// Form fields whose widgets stand on several pages: a name repeated in every page's header,
// a radio group across pages. Merged, such a field stays one field with all its widgets;
// split, each page file has the field with that page's widgets. And widgets whose /Parent is
// no field (a stream, an inline dictionary, an array), which qpdf's form helper cannot copy.

#include "merge/merge_run.h"
#include "pdf/error.h"
#include "pdf/messages.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <set>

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

// A form of two pages written by hand: page 1 ("odd-1") has a sound text field "good", page 2
// ("odd-2") a widget "odd" whose /Parent is `parent` (a PDF object text); `more` are objects 11
// on, which `parent` may name. Both widgets are listed among the form's fields.
QByteArray withOddParent(const std::string& parent, const std::vector<std::string>& more) {
    const std::string page =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
        ">> >> ";
    const auto content = [](const std::string& marker) {
        const std::string text = "BT /F1 24 Tf 72 700 Td (" + marker + ") Tj ET";
        return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
    };
    const std::string look = "/Tx BMC BT /F1 12 Tf 2 4 Td (v) Tj ET EMC";
    const std::string widget =
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [72 600 272 620] /DA (/F1 12 Tf 0 g) "
        "/AP << /N 9 0 R >> ";
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 10 0 R] /DA (/F1 12 Tf 0 g) "
        "/DR << /Font << /F1 3 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        page + "/Contents 5 0 R /Annots [8 0 R] >>",
        content("odd-1"),
        page + "/Contents 7 0 R /Annots [10 0 R] >>",
        content("odd-2"),
        widget + "/T (good) /V (fine) /P 4 0 R >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 3 0 R >> "
        ">> /Length " +
            std::to_string(look.size()) + " >>\nstream\n" + look + "\nendstream",
        widget + "/T (odd) /V (v) /P 6 0 R /Parent " + parent + " >>"};
    objects.insert(objects.end(), more.begin(), more.end());
    return fixture::rawPdf(objects);
}

// The widget annotations on each page of a file.
std::vector<int> widgetsPerPage(const QString& path) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    std::vector<int> counts;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        int widgets = 0;
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray()) {
            for (QPDFObjectHandle annot : annots.aitems())
                widgets +=
                    annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Widget");
        }
        counts.push_back(widgets);
    }
    return counts;
}

// The /Parent entries, on the way up from every widget on a page and from every field of the
// form, that are no field: anything but an indirect dictionary.
QStringList parentsThatAreNoFields(const QString& path) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    std::vector<QPDFObjectHandle> todo;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray()) {
            for (QPDFObjectHandle annot : annots.aitems())
                todo.push_back(annot);
        }
    }
    QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
    if (form.isDictionary() && form.getKey("/Fields").isArray()) {
        for (QPDFObjectHandle field : form.getKey("/Fields").aitems())
            todo.push_back(field);
    }
    QStringList odd;
    std::set<QPDFObjGen> seen;
    while (!todo.empty()) {
        QPDFObjectHandle node = todo.back();
        todo.pop_back();
        if (!node.isDictionary() || (node.isIndirect() && !seen.insert(node.getObjGen()).second))
            continue;
        if (!node.hasKey("/Parent"))
            continue;
        QPDFObjectHandle parent = node.getKey("/Parent");
        if (parent.isIndirect() && parent.isDictionary() && !parent.isStream())
            todo.push_back(parent);
        else
            odd.append(QString::fromStdString(node.unparse() + ": /Parent is " +
                                              (parent.isIndirect() ? "an indirect " : "a direct ") +
                                              parent.getTypeName()));
    }
    return odd;
}

// Runs `run`, failing the test with the engine's own words when it throws.
template <typename Run>
bool completes(const Run& run) {
    try {
        run();
        return true;
    } catch (const pdf::Error& error) {
        qWarning("%s", qPrintable(describeFailure(error)));
    } catch (const std::exception& error) {
        qWarning("not a pdf::Error: %s", error.what());
    }
    return false;
}

}  // namespace

class TestForms : public QObject {
    Q_OBJECT

  private slots:
    void mergedFieldsStayWhole_data();
    void mergedFieldsStayWhole();
    void splitPagesGetTheirOwnWidgets();
    void manyPagesOneField();
    void aThousandFieldsAfterAnotherForm();
    void widgetWhoseParentIsNoField_data();
    void widgetWhoseParentIsNoField();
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

// An application with a thousand fields and more (a survey, a price list), merged after
// another form: what qpdf says of the merged form while it is built is no damage of an input.
void TestForms::aThousandFieldsAfterAnotherForm() {
    constexpr int kFields = 1200;
    QTemporaryDir dir, out;
    const QString cover = dir.filePath(u"表紙.pdf"_qs), survey = dir.filePath(u"調査票.pdf"_qs);
    {
        PdfBuilder pdf;
        fixture::addTextField(pdf, pdf.addPage("表紙-1"), "宛名", "御中");
        pdf.save(cover);
    }
    {
        PdfBuilder pdf;
        std::vector<QPDFObjectHandle> pages;
        for (int i = 1; i <= 12; ++i)
            pages.push_back(pdf.addPage("調査票-" + std::to_string(i)));
        for (int f = 0; f < kFields; ++f)
            fixture::addTextField(pdf, pages[static_cast<size_t>(f % 12)], "q" + std::to_string(f),
                                  std::to_string(f));
        pdf.save(survey);
    }
    merge::MergeResult merged;
    try {
        merged = merge::mergeFiles({cover, survey}, out.path(), [] { return kWhen; });
    } catch (const pdf::Error& error) {
        QFAIL(qPrintable(describeFailure(error)));
    }
    const Contents all = fixture::readContents(merged.path);
    QCOMPARE(static_cast<int>(all.fieldNames.size()), kFields + 1);
    QCOMPARE(valueOf(all, "q1199"), std::string("1199"));
    QVERIFY2(merged.notices.empty(), qPrintable(describeNotices(merged.notices)));
    checkClean(merged.path);
}

void TestForms::widgetWhoseParentIsNoField_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("run");  // "after a form", "listed twice" or "split"
    const std::vector<std::pair<const char*, QByteArray>> parents{
        {"a stream",
         withOddParent("11 0 R", {"<< /FT /Tx /T (parent) /Kids [10 0 R] /Length 1 >>\nstream\n"
                                  "x\nendstream"})},
        {"a dictionary written inline",
         withOddParent("<< /FT /Tx /T (parent) /Kids [10 0 R] >>", {})},
        {"an array", withOddParent("11 0 R", {"[10 0 R]"})},
        {"a chain ending in a stream",
         withOddParent("11 0 R", {"<< /T (middle) /Kids [10 0 R] /Parent 12 0 R >>",
                                  "<< /FT /Tx /T (top) /Kids [11 0 R] /Length 1 >>\nstream\n"
                                  "x\nendstream"})},
    };
    for (const auto& [parent, bytes] : parents) {
        for (const QString run : {u"after a form"_qs, u"listed twice"_qs, u"split"_qs}) {
            const QString name = u"parent is "_qs + QString::fromUtf8(parent) + u", "_qs + run;
            QTest::newRow(qPrintable(name)) << bytes << run;
        }
    }
}

// qpdf's form helper throws from the middle of its copy on such a widget ("stream objects
// cannot be cloned", "copyForeign called with direct object handle") once a form is in the
// merged document; qpdf's own command line warns and writes the file. Such a widget is no
// field: it stays on its page as an annotation, and the person is told.
void TestForms::widgetWhoseParentIsNoField() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, run);
    QTemporaryDir dir, out;
    const QString odd = dir.filePath(u"様式.pdf"_qs), form = dir.filePath(u"申込書.pdf"_qs);
    fixture::writeFile(odd, bytes);
    {
        PdfBuilder pdf;
        QPDFObjectHandle page = pdf.addPage("form-1");
        fixture::addTextField(pdf, page, "氏名", "山田");
        pdf.save(form);
    }

    QStringList written;
    pdf::Notices notices;
    if (run == u"split"_qs) {
        split::SplitResult split;
        QVERIFY(completes([&] { split = split::splitFile(odd, out.path()); }));
        QCOMPARE(split.pages, 2);
        QCOMPARE(fixture::filesIn(out.path()),
                 QStringList({u"様式-div-001.pdf"_qs, u"様式-div-002.pdf"_qs}));
        for (const QString& name : fixture::filesIn(out.path()))
            written.append(QDir(out.path()).filePath(name));
        QCOMPARE(fixture::pageMarkerList(written[0]), QStringList{u"odd-1"_qs});
        QCOMPARE(fixture::pageMarkerList(written[1]), QStringList{u"odd-2"_qs});
        QCOMPARE(widgetsPerPage(written[0]), std::vector<int>{1});
        QCOMPARE(widgetsPerPage(written[1]), std::vector<int>{1});
        QCOMPARE(valueOf(fixture::readContents(written[0]), "good"), std::string("fine"));
        notices = split.notices;
    } else {
        const bool afterForm = run == u"after a form"_qs;
        merge::MergeResult merged;
        QVERIFY(completes([&] {
            merged = merge::mergeFiles(afterForm ? QStringList{form, odd} : QStringList{odd, odd},
                                       out.path(), [] { return kWhen; });
        }));
        written.append(merged.path);
        const QStringList own{u"odd-1"_qs, u"odd-2"_qs};
        QCOMPARE(fixture::pageMarkerList(merged.path),
                 afterForm ? QStringList{u"form-1"_qs} + own : own + own);
        QCOMPARE(widgetsPerPage(merged.path), std::vector<int>(afterForm ? 3 : 4, 1));
        const Contents c = fixture::readContents(merged.path);
        QCOMPARE(valueOf(c, "good"), std::string("fine"));
        if (afterForm)
            QCOMPARE(valueOf(c, "氏名"), std::string("山田"));
        notices = merged.notices;
    }
    for (const QString& file : written) {
        checkClean(file);
        // Every field of the written form stands on a page of it (no widget copy left over),
        // and nothing that is no field hangs above a widget.
        for (const Pages& pages : fixture::readContents(file).fieldWidgetPages)
            QVERIFY2(std::count(pages.begin(), pages.end(), -1) == 0, qPrintable(file));
        const QStringList parents = parentsThatAreNoFields(file);
        QVERIFY2(parents.isEmpty(), qPrintable(parents.join(u"\n"_qs)));
    }
    const auto told = std::find_if(notices.begin(), notices.end(),
                                   [&](const pdf::Notice& notice) { return notice.file == odd; });
    QVERIFY2(told != notices.end(), "the widget that is no field was not told of");
    QVERIFY(describeNotices(notices).contains(u"「"_qs + odd + u"」"_qs));
}

QTEST_APPLESS_MAIN(TestForms)
#include "test_forms.moc"
