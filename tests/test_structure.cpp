// Tagged files: merged and split files keep the structure tree that screen readers and
// reflow read, judged by our own reading of the tree and by poppler's.

#include "merge/merge_run.h"
#include "pdf/messages.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qpdf/QPDFWriter.hh>

#include <functional>

using fixture::Tagged;

namespace {

// Every merge in this program is given this moment as its clock, so no result depends on when the
// tests run.
const QDateTime kWhen(QDate(2026, 12, 17), QTime(9, 0, 0));

// Callers take the path from the result and do not build it themselves. Notices go to the caller
// through the pointer; with the default null they are discarded, so a test that cares about them
// must pass one.
QString mergeAll(const QStringList& inputs, const QString& dir, pdf::Notices* notices = nullptr) {
    merge::MergeResult result = merge::mergeFiles(inputs, dir, [] { return kWhen; });
    if (notices)
        *notices = result.notices;
    return result.path;
}

// The lines of structureLines() with every page index moved by `by`.
QStringList shifted(const QStringList& lines, int by) {
    // The leading space and the colon tie the match to a page reference such as " p2:1" or "
    // p2:Link"; the depth at the start of a line and the ids after the colon are left alone.
    static const QRegularExpression page(u" p(\\d+):"_qs);
    QStringList out;
    for (QString line : lines) {
        QString moved;
        qsizetype last = 0;
        // Copies the text between matches and rewrites each match. With by = 4, "3 Link p2:1
        // p2:Link" gives "3 Link", " p6:", "1", " p6:" and then the tail "Link", so the result is
        // "3 Link p6:1 p6:Link".
        for (const QRegularExpressionMatch& m : page.globalMatch(line)) {
            moved += line.mid(last, m.capturedStart() - last);
            moved += u" p%1:"_qs.arg(m.captured(1).toInt() + by);
            last = m.capturedEnd();
        }
        // The text after the last match. In a line without page references last is still 0, so the
        // whole line passes through unchanged.
        out.append(moved + line.mid(last));
    }
    return out;
}

// Both the kind and the file must match, so a notice blamed on the wrong input is not counted. The
// cast gives QCOMPARE an int to set against a plain literal.
int count(const pdf::Notices& notices, pdf::Notice::Kind kind, const QString& file) {
    return static_cast<int>(std::count_if(notices.begin(), notices.end(), [&](const auto& n) {
        return n.kind == kind && n.file == file;
    }));
}

// poppler's listing without what necessarily differs between files: object numbers, and
// the numbers that keep IDs unique in a merged file.
QString popplerListing(const QString& path) {
    static const QRegularExpression object(u"Object \\d+ \\d+"_qs);
    // Needs digits after the last hyphen: "<h-title-2>" becomes "<h-title>", while "<h-title>"
    // stays as it is. A source ID that itself ends in a number is cut as well, which does no harm
    // as long as both sides of a comparison pass through here.
    static const QRegularExpression idSuffix(u"<([^<>]*)-\\d+>"_qs);
    static const QRegularExpression headerSuffix(u"\\(([^()]*)-\\d+\\)"_qs);
    return fixture::popplerStructure(path)
        .replace(object, u"Object"_qs)
        .replace(idSuffix, u"<\\1>"_qs)
        .replace(headerSuffix, u"(\\1)"_qs);
}

// Looks for pdfinfo on the PATH. The tests ask this after their own checks of the tree, so without
// poppler those have already run when the rest is skipped.
bool hasPoppler() {
    return !QStandardPaths::findExecutable(u"pdfinfo"_qs).isEmpty();
}

}  // namespace

// QtTest runs each private slot as a test, and a slot ending in _data first, to supply the rows
// for the slot of the same name. Each test works in its own temporary folder, so no files pass
// from one to another.
class TestStructure : public QObject {
    Q_OBJECT

  private slots:
    void mergedFileHoldsEveryInputsTree();
    void splitPageFilesKeepTheirPartOfTheTree();
    void eachInputsRoleMapIsItsOwn_data();
    void eachInputsRoleMapIsItsOwn();
    void damagedTreeIsDroppedWithANotice_data();
    void damagedTreeIsDroppedWithANotice();
};

void TestStructure::mergedFileHoldsEveryInputsTree() {
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.pdf"_qs);
    fixture::writeTaggedPdf(a);
    // Another document whose own heading type and figure class mean something else.
    const QString b = dir.filePath(u"b.pdf"_qs);
    // The heading maps to /H2 here and to /H1 in the first file, under the same type name, so the
    // two role maps cannot simply be joined.
    fixture::writeTaggedPdf(b, {"B", "/H2", "en-US", "/Dashed"});
    // An untagged page that still carries a key of a tree some tool removed.
    const QString plain = dir.filePath(u"plain.pdf"_qs);
    {
        fixture::PdfBuilder pdf;
        // /StructParents is an index into the parent tree of the file. Carried over as 0, it could
        // tie this page to an entry of the merged tree that belongs to a page of another input.
        pdf.addPage("plain").replaceKey("/StructParents", QPDFObjectHandle::newInteger(0));
        pdf.save(plain);
    }
    pdf::Notices notices;
    // The first file is listed twice, so its tree must be copied twice with separate IDs and
    // pages. The untagged page in between makes the page offsets differ from a plain count of the
    // tagged pages.
    const QString merged = mergeAll({a, plain, b, a}, dir.path(), &notices);
    QVERIFY(notices.empty());
    QString report;
    QVERIFY2(fixture::qpdfCheck(merged, &report) == 0, qPrintable(report));
    QCOMPARE(fixture::structureProblems(merged), QStringList());

    // Pages: a 0-2, plain 3, b 4-6, a again 7-9.
    const QStringList linesA = fixture::structureLines(a);
    const QStringList linesB = fixture::structureLines(b);
    // These lines pin down what the reader finds in the inputs. Without them the comparison of the
    // merged tree below would also hold if the reader returned nothing for every file.
    QVERIFY(linesA.join(u'\n').contains(u"1 Document lang=ja-JP"_qs));
    QVERIFY(linesA.join(u'\n').contains(u"2 H1 p0:0"_qs));
    // One paragraph with content on two pages: id 2 on page 0 and id 0 on page 1.
    QVERIFY(linesA.join(u'\n').contains(u"2 P p0:2 p1:0"_qs));
    // The link holds marked content and also the annotation itself, listed by its subtype in place
    // of an id.
    QVERIFY(linesA.join(u'\n').contains(u"3 Link p2:1 p2:Link"_qs));
    QVERIFY(linesA.join(u'\n').contains(u"2 Form alt=A name field p2:Widget"_qs));
    // The same page and id as the second half of the paragraph above. The caption's text sits in a
    // form, and marked-content ids in a form are numbered apart from those of the page.
    QVERIFY(linesA.join(u'\n').contains(u"2 Caption p1:0"_qs));
    QVERIFY(linesB.join(u'\n').contains(u"2 H2 p0:0"_qs));
    // The offsets are the pages before each input: 3 + 1 = 4 for the second document, and 4 + 3 =
    // 7 for the repeated first one. The untagged page adds no line but still takes up an index.
    QCOMPARE(fixture::structureLines(merged), linesA + shifted(linesB, 4) + shifted(linesA, 7));

    QPDF pdf;
    pdf.processFile(merged.toUtf8().constData());
    QPDFObjectHandle root = pdf.getRoot().getKey("/StructTreeRoot");
    // The inputs disagree on the language; the merged document takes that of the first.
    QCOMPARE(QString::fromStdString(pdf.getRoot().getKey("/Lang").getUTF8Value()), u"ja-JP"_qs);
    // The second file's clashing name gets the suffix _2. The repeated first file adds no third
    // entry, since its mapping equals the one already there and can be shared.
    QCOMPARE(root.getKey("/RoleMap").unparse(), std::string("<< /Heading1 /H1 /Heading1_2 /H2 >>"));
    QCOMPARE(root.getKey("/ClassMap").getKeys(), (std::set<std::string>{"/Box", "/Box_2"}));

    // Untagged inputs only: no tree, and nothing that claims one.
    const QString untagged = mergeAll({plain, plain}, dir.path());
    QPDF plainPdf;
    plainPdf.processFile(untagged.toUtf8().constData());
    // /MarkInfo is where a PDF declares itself tagged, so it must be absent together with the
    // tree.
    QVERIFY(!plainPdf.getRoot().hasKey("/StructTreeRoot"));
    QVERIFY(!plainPdf.getRoot().hasKey("/MarkInfo"));
    QCOMPARE(fixture::structureProblems(untagged), QStringList());

    if (!hasPoppler())
        QSKIP("needs poppler's pdfinfo");
    const QString textA = popplerListing(a);
    // Makes sure poppler printed the text of the elements; two empty listings would also compare
    // equal.
    QVERIFY(textA.contains(u"A long paragraph"_qs));
    QCOMPARE(popplerListing(merged), textA + popplerListing(b) + textA);
}

void TestStructure::splitPageFilesKeepTheirPartOfTheTree() {
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.pdf"_qs);
    fixture::writeTaggedPdf(a);
    const split::SplitResult result = split::splitFile(a, dir.path());
    QCOMPARE(result.pages, 3);
    QVERIFY(result.notices.empty());
    for (int page = 0; page < 3; ++page) {
        // Output names count pages from 1, while the loop and the structure lines count from 0.
        const QString file = dir.filePath(split::outputName(u"a"_qs, page + 1));
        QString report;
        QVERIFY2(fixture::qpdfCheck(file, &report) == 0, qPrintable(report));
        QCOMPARE(fixture::structureProblems(file), QStringList());
        // Given a page, structureLines() lists what belongs to that page of the source, and the
        // one-page file must read exactly so.
        QCOMPARE(fixture::structureLines(file), fixture::structureLines(a, page));
    }
    if (!hasPoppler())
        QSKIP("needs poppler's pdfinfo");
    // What poppler reads of each page file: that page's elements and text, no other's.
    const std::vector<std::pair<QStringList, QStringList>> pages{
        {{u"H1 <h-title>"_qs, u"A Title"_qs, u"A first paragraph"_qs, u"A long paragraph"_qs},
         {u"A runs on here"_qs, u"Table"_qs, u"A See"_qs}},
        {{u"A runs on here"_qs, u"TH:"_qs, u"A Name"_qs, u"A 12"_qs, u"/BorderStyle /Solid"_qs,
          u"A caption in a form"_qs},
         {u"A Title"_qs, u"A long paragraph"_qs, u"A See"_qs}},
        {{u"A See"_qs, u"Link (inline)"_qs, u"A the first page"_qs, u"Object"_qs, u"Form"_qs},
         {u"A Title"_qs, u"A apples"_qs, u"Figure"_qs}},
    };
    // In each pair the first list must appear and the second must not. The paragraph running from
    // page 1 to page 2 shows the cut: "A long paragraph" belongs to the first file and "A runs on
    // here" to the second.
    for (size_t page = 0; page < pages.size(); ++page) {
        const QString listing =
            popplerListing(dir.filePath(split::outputName(u"a"_qs, int(page) + 1)));
        // Each page file keeps the top element, even though it holds just a part of that element's
        // kids.
        QVERIFY2(listing.startsWith(u"Document\n"_qs), qPrintable(listing));
        for (const QString& shown : pages[page].first)
            QVERIFY2(listing.contains(shown), qPrintable(listing));
        for (const QString& other : pages[page].second)
            QVERIFY2(!listing.contains(other), qPrintable(listing));
    }
}

using Damage = std::function<void(QPDF&)>;
// Lets QtTest carry the type in a data column, from addColumn() to QFETCH().
Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(std::vector<fixture::Tagged>)

namespace {

// The document element and its kids: heading, two paragraphs, table, figure, paragraph.
QPDFObjectHandle documentElement(QPDF& pdf) {
    // A QPDFObjectHandle refers to the object and does not copy it, so what a caller changes
    // through the result changes the document itself.
    return pdf.getRoot().getKey("/StructTreeRoot").getKey("/K").getArrayItem(0);
}

}  // namespace

void TestStructure::eachInputsRoleMapIsItsOwn_data() {
    // How each input's tree is typed and mapped, and what the top element and the heading of
    // each read as, in its own file and in the merged one, in list order. A type stands for
    // the first standard type its role map leads it to; a standard type for itself, whatever
    // a role map says of it; one that leads to none ("?") for none.
    QTest::addColumn<std::vector<fixture::Tagged>>("inputs");
    // One string for each input: the type of the top element, a space, and the type of the
    // heading.
    QTest::addColumn<QStringList>("reads");
    const auto tagged = [](std::string top, std::string heading,
                           std::vector<std::pair<std::string, std::string>> roles,
                           std::string documentRole = {}) {
        fixture::Tagged t;
        t.documentType = std::move(top);
        t.headingRole = std::move(heading);
        t.moreRoles = std::move(roles);
        t.documentRole = std::move(documentRole);
        return t;
    };
    const fixture::Tagged plain;
    const fixture::Tagged documentIsPart = tagged("/Document", "/H1", {}, "/Part");
    QTest::newRow("a later input maps Document to Part")
        << std::vector{plain, documentIsPart} << QStringList{u"Document H1"_qs, u"Document H1"_qs};
    QTest::newRow("an earlier input maps Document to Part")
        << std::vector{documentIsPart, plain} << QStringList{u"Document H1"_qs, u"Document H1"_qs};
    // The walk from /Book stops at /Document, the first standard type, so the further mapping of
    // /Document to /Part has no effect.
    QTest::newRow("a book through a mapped Document")
        << std::vector{plain, tagged("/Book", "/H1", {{"/Book", "/Document"}}, "/Part")}
        << QStringList{u"Document H1"_qs, u"Document H1"_qs};
    // Both inputs use the name /Book, but it leads to Document in one and to Part in the other, so
    // one shared entry would change the meaning of one of them.
    QTest::newRow("a book, and another input's book is a part")
        << std::vector{tagged("/Book", "/H1", {{"/Book", "/Document"}}, "/Part"),
                       tagged("/Book", "/H1", {{"/Book", "/Part"}})}
        << QStringList{u"Document H1"_qs, u"Part H1"_qs};
    // /Title maps to /Heading in all three; the third differs one step later, with /H3 for /H2.
    // Comparing the entry for /Title alone would miss this, so the whole chain has to be compared.
    QTest::newRow("chains of three, alike and not")
        << std::vector{tagged("/Document", "/Title", {{"/Title", "/Heading"}, {"/Heading", "/H2"}}),
                       tagged("/Document", "/Title", {{"/Title", "/Heading"}, {"/Heading", "/H2"}}),
                       tagged("/Document", "/Title", {{"/Title", "/Heading"}, {"/Heading", "/H3"}})}
        << QStringList{u"Document H2"_qs, u"Document H2"_qs, u"Document H3"_qs};
    // /Loop leads to /Round and back, so following the map must stop at a name already seen and
    // give no standard type.
    QTest::newRow("a loop in a role map")
        << std::vector{plain,
                       tagged("/Document", "/Loop", {{"/Loop", "/Round"}, {"/Round", "/Loop"}})}
        << QStringList{u"Document H1"_qs, u"Document ?"_qs};
    // The first input leaves /Mystery unmapped and the second maps it to /H4. If both kept that
    // name in the merged role map, the first heading would turn into an H4.
    QTest::newRow("a map to an unknown type, beside one that maps it")
        << std::vector{tagged("/Document", "/Mystery", {}),
                       tagged("/Document", "/Odd", {{"/Odd", "/Mystery"}, {"/Mystery", "/H4"}})}
        << QStringList{u"Document ?"_qs, u"Document H4"_qs};
}

void TestStructure::eachInputsRoleMapIsItsOwn() {
    QFETCH(std::vector<fixture::Tagged>, inputs);
    QFETCH(QStringList, reads);
    QTemporaryDir dir;
    QStringList files, expected;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const QString input = dir.filePath(u"in%1.pdf"_qs.arg(i));
        fixture::Tagged tagged = inputs[i];
        // Names the inputs A, B, C in list order, which tells their contents apart.
        tagged.name = std::string(1, static_cast<char>('A' + i));
        fixture::writeTaggedPdf(input, tagged);
        const QStringList lines = fixture::structureLines(input);
        const QStringList read = reads[static_cast<qsizetype>(i)].split(u' ');
        // Checks the input by itself first, so a wrong expectation fails here and is not taken for
        // a fault of the merge. value() yields an empty string when a line is missing, where
        // indexing would assert.
        QVERIFY2(lines.value(0).startsWith(u"1 "_qs + read[0]), qPrintable(lines.value(0)));
        // The space after the type ends the word, so a longer type name that begins the same way
        // does not pass.
        QVERIFY2(lines.value(1).startsWith(u"2 "_qs + read[1] + u' '), qPrintable(lines.value(1)));
        // Each fixture file has three pages, so input 2 starts at page 6.
        expected += shifted(lines, static_cast<int>(3 * i));
        files.append(input);
    }
    const QString merged = mergeAll(files, dir.path());
    // Every element means in the merged file what it meant in its own.
    QCOMPARE(fixture::structureLines(merged), expected);
    // A row with "?" holds a type that leads to no standard one by design, so it is not asked to
    // be free of problems.
    if (!reads.join(u' ').contains(u'?'))
        QCOMPARE(fixture::structureProblems(merged), QStringList());
    QString report;
    QVERIFY2(fixture::qpdfCheck(merged, &report) == 0, qPrintable(report));
}

void TestStructure::damagedTreeIsDroppedWithANotice_data() {
    QTest::addColumn<Damage>("damage");
    QTest::newRow("an element contains itself") << Damage([](QPDF& pdf) {
        QPDFObjectHandle document = documentElement(pdf);
        // Kid 3 is the table; hanging the document element under it closes a loop that a plain
        // walk down the tree would follow without end.
        document.getKey("/K").getArrayItem(3).getKey("/K").appendItem(document);
    });
    QTest::newRow("an element under two parents") << Damage([](QPDF& pdf) {
        QPDFObjectHandle kids = documentElement(pdf).getKey("/K");
        // No loop here: the heading is reached twice, from the document and from the table, while
        // its /P can name just one parent.
        kids.getArrayItem(3).getKey("/K").appendItem(kids.getArrayItem(0));
    });
    QTest::newRow("nested deeper than any document") << Damage([](QPDF& pdf) {
        QPDFObjectHandle parent = documentElement(pdf);
        for (int depth = 0; depth < 300; ++depth) {
            // Each span goes into the /K array of the one before, giving a chain of 300. /P is set
            // correctly at every step, so the depth is the one thing wrong with the tree.
            QPDFObjectHandle span = pdf.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /StructElem /S /Span /K [] >>"));
            span.replaceKey("/P", parent);
            parent.getKey("/K").appendItem(span);
            parent = span;
        }
    });
    QTest::newRow("more entries than any document") << Damage([](QPDF& pdf) {
        // One flat array of a million and one ids on the first paragraph: the tree stays shallow,
        // so this row tests the number of entries and not the depth.
        std::vector<QPDFObjectHandle> ids(1000001, QPDFObjectHandle::newInteger(0));
        documentElement(pdf).getKey("/K").getArrayItem(1).replaceKey(
            "/K", QPDFObjectHandle::newArray(ids));
    });
    QTest::newRow("marked-content id out of range") << Damage([](QPDF& pdf) {
        // Marked-content ids start at 0, so a negative one can match nothing on the page.
        documentElement(pdf).getKey("/K").getArrayItem(0).replaceKey(
            "/K", QPDFObjectHandle::newInteger(-1));
    });
}

void TestStructure::damagedTreeIsDroppedWithANotice() {
    QFETCH(Damage, damage);
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.pdf"_qs);
    fixture::writeTaggedPdf(a);
    const QString bad = dir.filePath(u"bad.pdf"_qs);
    {
        // The block closes the reader and the writer before the merge below opens the damaged
        // file.
        QPDF pdf;
        pdf.processFile(a.toUtf8().constData());
        damage(pdf);
        const QByteArray badName = bad.toUtf8();  // qpdf keeps the pointer until it writes
        QPDFWriter writer(pdf, badName.constData());
        writer.write();
    }

    // Merged: the pages of the damaged file without structure, the good file's tree intact.
    pdf::Notices notices;
    const QString merged = mergeAll({bad, a}, dir.path(), &notices);
    // One notice for the damaged input, and with the size check below, none for the good one or of
    // another kind.
    QCOMPARE(count(notices, pdf::Notice::Kind::StructureDropped, bad), 1);
    QCOMPARE(notices.size(), size_t(1));
    QVERIFY(describeNotices(notices).contains(u"文書構造（タグ）"_qs));
    // The damaged file still supplies its three pages, so the good tree starts at page 3.
    QCOMPARE(fixture::structureLines(merged), shifted(fixture::structureLines(a), 3));
    QCOMPARE(fixture::structureProblems(merged), QStringList());
    QString report;
    QVERIFY2(fixture::qpdfCheck(merged, &report) == 0, qPrintable(report));

    // The same after the good file: the damaged one, copied, is let go of, and its notice
    // stays.
    pdf::Notices after;
    const QString mergedAfter = mergeAll({a, bad}, dir.path(), &after);
    QCOMPARE(count(after, pdf::Notice::Kind::StructureDropped, bad), 1);
    QCOMPARE(after.size(), size_t(1));
    // With the good file first its pages keep their indexes, and nothing of the damaged tree may
    // follow its lines.
    QCOMPARE(fixture::structureLines(mergedAfter), fixture::structureLines(a));
    QVERIFY2(fixture::qpdfCheck(mergedAfter, &report) == 0, qPrintable(report));

    // Split: every page file written, untagged, with one notice for the run.
    const split::SplitResult result = split::splitFile(bad, dir.path());
    QCOMPARE(result.pages, 3);
    // Three files come from the one damaged source, but the notice is given once and not per page.
    QCOMPARE(count(result.notices, pdf::Notice::Kind::StructureDropped, bad), 1);
    for (int page = 1; page <= 3; ++page) {
        const QString file = dir.filePath(split::outputName(u"bad"_qs, page));
        QCOMPARE(fixture::structureLines(file), QStringList());
        QCOMPARE(fixture::structureProblems(file), QStringList());
        QVERIFY2(fixture::qpdfCheck(file, &report) == 0, qPrintable(report));
    }
}

// Runs the tests without creating an application object, so code called from here must not rely on
// one.
QTEST_APPLESS_MAIN(TestStructure)
#include "test_structure.moc"
