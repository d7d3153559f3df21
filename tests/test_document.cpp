// What belongs to a document as a whole comes along into split and merged files: protection,
// layers, page labels, document information and settings; and a merge writes identical
// streams once. Checked with qpdf's and poppler's command lines where they can tell.

#include "merge/merge_run.h"
#include "pdf/document.h"
#include "pdf/messages.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDFWriter.hh>

#include <random>
#include <set>

using fixture::PdfBuilder;

namespace {

// Builds small PDFs with protection, layers, page labels, document information or repeated
// streams, sends them through splitting and merging, and reads the written files back to compare
// them with the source or with literal expectations. The builders and readers in the unnamed
// namespace come first, grouped by subject, and the test slots call them. Rendered pages are
// compared as pixels, structure through the qpdf library, and the rest through the reports of
// command line tools. The last test leaves out both runs and drives pdf::OutputDocument directly.
// Every test works in a temporary folder of its own, so tests share no state but this constant
// time.
const QDateTime kWhen(QDate(2026, 12, 17), QTime(9, 30, 0));

QString mergeAll(const QStringList& inputs, const QString& folder, const pdf::RunHooks& hooks = {},
                 pdf::Notices* notices = nullptr) {
    // The clock handed to the merge always answers kWhen, so whatever the merge derives from it is
    // the same on every run.
    merge::MergeResult result = merge::mergeFiles(
        inputs, folder, [] { return kWhen; }, hooks);
    // The notices are copied out just for callers that passed a place for them; the others need
    // the path alone.
    if (notices)
        *notices = result.notices;
    return result.path;
}

// The page (counted from 1) as grey pixels, rendered by poppler.
QByteArray render(const QString& pdf, int page, const QString& scratch,
                  const QString& password = {}) {
    // With -singlefile, pdftoppm adds no page number to the name, so the result is exactly the
    // prefix plus ".pgm". The low resolution of 24 dpi keeps the pixel comparisons quick.
    const QString prefix = scratch + u"/render"_qs;
    QStringList arguments{u"-r"_qs,    u"24"_qs,
                          u"-gray"_qs, u"-singlefile"_qs,
                          u"-f"_qs,    QString::number(page),
                          u"-l"_qs,    QString::number(page)};
    if (!password.isEmpty())
        arguments << u"-upw"_qs << password;
    // The options have to be complete by now: the input file and the output prefix go last on the
    // command line.
    fixture::toolOutput(u"pdftoppm"_qs, arguments << pdf << prefix);
    QByteArray pixels = fixture::fileBytes(prefix + u".pgm"_qs);
    // The same prefix serves every call with this scratch folder. Removing the file keeps a later
    // call whose rendering fails from returning this page's pixels as its own.
    QFile::remove(prefix + u".pgm"_qs);
    return pixels;
}

bool havePoppler() {
    // Both tools are looked for, since the tests that ask need one or the other: pixels come from
    // pdftoppm, document information from pdfinfo. Callers skip themselves when this is false.
    return !QStandardPaths::findExecutable(u"pdftoppm"_qs).isEmpty() &&
           !QStandardPaths::findExecutable(u"pdfinfo"_qs).isEmpty();
}

void checkClean(const QString& file, const QString& password = {}) {
    // A failing QVERIFY2 returns from this helper alone. The failure is recorded, but the calling
    // test runs on to its next statement. The message carries qpdf's report, so the cause can be
    // read from the test log.
    QString report;
    QVERIFY2(fixture::qpdfCheck(file, &report, password) == 0, qPrintable(file + u'\n' + report));
}

// ---------------------------------------------------------------------------------------
// Protection

// qpdf's account of a file's protection, without the lines that depend on the password
// it was opened with.
QString encryptionOf(const QString& file, const QString& password) {
    // An empty password is passed on as "--password=", which is what a file with just an owner
    // password opens with.
    QString text = fixture::toolOutput(
        u"qpdf"_qs, {u"--show-encryption"_qs, u"--password="_qs + password, file});
    QStringList kept;
    // What stays, such as the revision, the permissions and the methods, can be compared as one
    // string between a source and a written file. The dropped lines would differ between an
    // opening with the user password and one with the owner password even for the same file.
    for (const QString& line : text.split(u'\n')) {
        if (!line.startsWith(u"Supplied password"_qs) && !line.startsWith(u"User password"_qs))
            kept.append(line);
    }
    return kept.join(u'\n');
}

bool requiresPassword(const QString& file) {
    QProcess qpdf;
    // qpdf answers through its exit code: 0 means that a password other than the one supplied is
    // needed. None is supplied here, so a file that is encrypted with an empty user password
    // counts as not requiring one.
    return fixture::runTool(qpdf, u"qpdf"_qs, {u"--requires-password"_qs, file}) &&
           qpdf.exitCode() == 0;
}

// `plain` protected with qpdf's own command line.
void protect(const QString& plain, const QString& to, const QStringList& how) {
    QProcess qpdf;
    // `how` starts with the user password, the owner password and the key length, in that order,
    // followed by options; the "--" ends the encryption options. Without --allow-weak-crypto,
    // newer qpdf releases refuse to write the RC4 row's file.
    QVERIFY(fixture::runTool(qpdf, u"qpdf"_qs,
                             QStringList{u"--allow-weak-crypto"_qs, plain, u"--encrypt"_qs} + how +
                                 QStringList{u"--"_qs, to}));
    QCOMPARE(qpdf.exitCode(), 0);
}

// ---------------------------------------------------------------------------------------
// Layers

// A drawing in layers as CAD and office programs export it. Page 1 draws a red square in
// "寸法" (off by default) and a blue one in "注記" (on); page 2 draws an image that belongs
// to "写真" (off, in a radio group with "注記"); "未使用" is used by no page.
void layeredDrawing(PdfBuilder& pdf, bool baseStateOff) {
    // Groups are indirect objects because everything else refers to them by identity: the page's
    // /Properties, the image's /OC and the lists in /OCProperties must all mean the same object,
    // whatever its name.
    auto group = [&](const std::string& name) {
        QPDFObjectHandle g = pdf.indirect("<< /Type /OCG >>");
        g.replaceKey("/Name", QPDFObjectHandle::newUnicodeString(name));
        return g;
    };
    QPDFObjectHandle sizes = group("寸法"), notes = group("注記"), photo = group("写真"),
                     unused = group("未使用");
    // /Properties links the names in the page content to the groups: "/OC /L1 BDC" opens a section
    // that belongs to whatever /L1 stands for here.
    QPDFObjectHandle resources = pdf.object("<< /Font << >> /Properties << >> >>");
    resources.getKey("/Font").replaceKey("/F1", pdf.helvetica());
    resources.getKey("/Properties").replaceKey("/L1", sizes);
    resources.getKey("/Properties").replaceKey("/L2", notes);
    // The squares lie apart, the red one from x 100 to 300 and the blue one from 350 to 450, so a
    // wrong state of either group changes the rendered pixels.
    pdf.addPage("Layers", resources,
                "/OC /L1 BDC 1 0 0 rg 100 100 200 200 re f EMC\n"
                "/OC /L2 BDC 0 0 1 rg 350 100 100 100 re f EMC\n");
    QPDFObjectHandle image = pdf.image(90, 64);
    // This is the other way to belong to a layer: /OC in the image's own dictionary covers the
    // whole image, and the page content has no marked section that would give the group away.
    image.getDict().replaceKey("/OC", photo);
    QPDFObjectHandle imageResources = pdf.object("<< /Font << >> /XObject << >> >>");
    imageResources.getKey("/Font").replaceKey("/F1", pdf.helvetica());
    imageResources.getKey("/XObject").replaceKey("/Im1", image);
    pdf.addPage("Photo layer", imageResources, "q 300 0 0 300 100 100 cm /Im1 Do Q\n");

    QPDFObjectHandle config = pdf.object("<< /Name (Default) /Intent /View >>");
    // Two spellings of the same state. Without /BaseState groups are on unless /OFF lists them;
    // with /BaseState /OFF they are off unless /ON lists them. Either way "注記" and "未使用" are on,
    // and "寸法" and "写真" are off.
    if (baseStateOff) {
        config.replaceKey("/BaseState", QPDFObjectHandle::newName("/OFF"));
        config.replaceKey("/ON", QPDFObjectHandle::newArray({notes, unused}));
    } else {
        config.replaceKey("/OFF", QPDFObjectHandle::newArray({sizes, photo}));
    }
    // In /Order, a nested array that starts with a string is a branch of the layer panel with that
    // string as its heading. The branch holds one used and one unused group, so that dropping the
    // unused one must leave the heading and the other in place.
    QPDFObjectHandle branch =
        QPDFObjectHandle::newArray({QPDFObjectHandle::newUnicodeString("注釈"), notes, unused});
    config.replaceKey("/Order", QPDFObjectHandle::newArray({sizes, branch, photo}));
    // At most one group of a radio set is meant to be on at a time. The default state fits that:
    // "注記" is on, "写真" off.
    config.replaceKey("/RBGroups",
                      QPDFObjectHandle::newArray({QPDFObjectHandle::newArray({notes, photo})}));
    config.replaceKey("/Locked", QPDFObjectHandle::newArray({notes}));
    // An /AS entry asks viewers to set states automatically from the groups' usage dictionaries.
    // These groups have none, so the entry changes nothing on screen; it is one more list of
    // groups that has to be cut down and carried over.
    QPDFObjectHandle usage = pdf.object("<< /Event /View /Category [/Zoom] >>");
    usage.replaceKey("/OCGs", QPDFObjectHandle::newArray({sizes, notes, photo, unused}));
    config.replaceKey("/AS", QPDFObjectHandle::newArray({usage}));
    QPDFObjectHandle properties = pdf.object("<< >>");
    // /OCGs has to name every group of the document, the unused one included; /D then holds the
    // default configuration built above.
    properties.replaceKey("/OCGs", QPDFObjectHandle::newArray({sizes, notes, photo, unused}));
    properties.replaceKey("/D", config);
    pdf.qpdf().getRoot().replaceKey("/OCProperties", properties);
}

// The layers of a written file as text: each group "name on|off", then the panel's order,
// the radio groups, the locked groups and the automatic states, groups by name; "#n"
// after a name counts the distinct objects of that name.
QStringList layerLines(const QString& file) {
    QPDF pdf;
    pdf.processFile(file.toUtf8().constData());
    QStringList lines;
    QPDFObjectHandle properties = pdf.getRoot().getKey("/OCProperties");
    // A file without layers gives an empty list, not even an "order" line.
    if (!properties.isDictionary())
        return lines;
    QPDFObjectHandle config = properties.getKey("/D");
    const bool baseOff = config.getKey("/BaseState").isNameAndEquals("/OFF");
    // Membership is tested by object number, not by name: a file merged in twice brings two groups
    // of the same name, and each needs its own state.
    std::set<QPDFObjGen> on, off;
    for (QPDFObjectHandle g : config.getKey("/ON").aitems())
        on.insert(g.getObjGen());
    for (QPDFObjectHandle g : config.getKey("/OFF").aitems())
        off.insert(g.getObjGen());
    auto name = [](QPDFObjectHandle g) {
        return QString::fromStdString(g.getKey("/Name").getUTF8Value());
    };
    // Collects distinct objects for each name. A group that /OCGs mentions twice still counts
    // once, while two groups of one name count as two, which is how the merge test tells separate
    // copies from shared ones.
    std::map<QString, std::set<QPDFObjGen>> objects;
    for (QPDFObjectHandle g : properties.getKey("/OCGs").aitems()) {
        // A group that the deciding list leaves out has the base state. With the base off, "寸法" is
        // missing from /ON and so reads "off"; with the base on, it reads "off" because /OFF lists
        // it. So both spellings give the same line.
        const bool shown = baseOff ? on.count(g.getObjGen()) > 0 : off.count(g.getObjGen()) == 0;
        lines.append(name(g) + (shown ? u" on"_qs : u" off"_qs));
        objects[name(g)].insert(g.getObjGen());
    }
    // A std::function, because the lambda calls itself for nested arrays. Strings come out in
    // quotes, arrays in brackets and groups by name, so a branch reads [寸法 ["注釈" 注記]].
    std::function<QString(QPDFObjectHandle)> list = [&](QPDFObjectHandle array) {
        QStringList items;
        for (QPDFObjectHandle item : array.aitems()) {
            if (item.isString())
                items.append(u'"' + QString::fromStdString(item.getUTF8Value()) + u'"');
            else if (item.isArray())
                items.append(list(item));
            else
                items.append(name(item));
        }
        return u'[' + items.join(u' ') + u']';
    };
    lines.append(u"order "_qs + list(config.getKey("/Order")));
    // Unlike the order, these lines appear only when the entry is an array. A written file that
    // leaves out /Locked therefore has no "locked" line, and the expected lists depend on that.
    if (config.getKey("/RBGroups").isArray())
        lines.append(u"radio "_qs + list(config.getKey("/RBGroups")));
    if (config.getKey("/Locked").isArray())
        lines.append(u"locked "_qs + list(config.getKey("/Locked")));
    if (config.getKey("/AS").isArray()) {
        for (QPDFObjectHandle entry : config.getKey("/AS").aitems())
            lines.append(u"auto "_qs + QString::fromStdString(entry.getKey("/Event").getName()) +
                         u' ' + list(entry.getKey("/OCGs")));
    }
    for (const auto& [n, set] : objects)
        lines.append(n + u" #"_qs + QString::number(set.size()));
    return lines;
}

// ---------------------------------------------------------------------------------------
// Page labels

QString roman(int n) {
    // Ordered from large to small with the subtractive pairs among them, so taking the largest
    // value that still fits gives the usual form: 14 takes 10, then 4, and reads "xiv". Zero and
    // negative numbers give an empty text.
    static const std::pair<int, const char*> digits[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    QString text;
    for (const auto& [value, letters] : digits) {
        for (; n >= value; n -= value)
            text += QLatin1String(letters);
    }
    return text;
}

// Every page's label, as a viewer shows it, from `qpdf --json`; empty without labels.
QStringList labelsOf(const QString& file) {
    const QString json = fixture::toolOutput(u"qpdf"_qs, {u"--json"_qs, file});
    const QJsonObject root = QJsonDocument::fromJson(json.toUtf8()).object();
    const QJsonArray entries = root.value(u"pagelabels"_qs).toArray();
    const int pages = root.value(u"pages"_qs).toArray().size();
    QStringList labels;
    // Pages count from 0 here, as the label ranges do. Without any range the loop doesn't run, so
    // "no labels" is an empty list, distinct from a list of empty labels.
    for (int page = 0; page < pages && !entries.isEmpty(); ++page) {
        QJsonObject label;
        int from = 0;
        for (const QJsonValue entry : entries) {
            // The last range that starts at or before the page wins, which relies on the entries
            // coming in ascending order of index.
            if (entry[u"index"_qs].toInt() <= page) {
                label = entry[u"label"_qs].toObject();
                from = entry[u"index"_qs].toInt();
            }
        }
        // Numbering starts at /St, or at 1 without it, and counts from the range's first page.
        // With ranges at 0 and 3, the sixth page has page 5 and from 3, so it gets 1 + 5 - 3 = 3.
        const int number = label.value(u"/St"_qs).toInt(1) + page - from;
        const QString style = label.value(u"/S"_qs).toString();
        QString text = label.value(u"/P"_qs).toString();
        // qpdf's newer JSON form marks text strings with a leading "u:", which is no part of the
        // prefix; the older form has no such mark.
        if (text.startsWith(u"u:"_qs))
            text = text.mid(2);
        // A range without a style adds no number, so its label is the prefix alone.
        if (style == u"/D"_qs)
            text += QString::number(number);
        else if (style == u"/r"_qs)
            text += roman(number);
        else if (style == u"/R"_qs)
            text += roman(number).toUpper();
        labels.append(text);
    }
    return labels;
}

// `nums` is the inside of a /Nums array: pairs of a page index counted from 0 and a label
// dictionary, with the indexes ascending. The markers on the pages count from 1.
void labelled(PdfBuilder& pdf, int pages, const std::string& nums) {
    for (int i = 1; i <= pages; ++i)
        pdf.addPage("page " + std::to_string(i));
    pdf.qpdf().getRoot().replaceKey("/PageLabels", pdf.object("<< /Nums [" + nums + "] >>"));
}

// ---------------------------------------------------------------------------------------
// Document information

// A Japanese office document as a word processor exports it: information dictionary, XMP
// (element or attribute form), language, right-to-left reading, the title shown.
enum class Xmp { Elements, Attributes, TitleOnly };

void officeDocument(PdfBuilder& pdf, const std::string& title, Xmp form) {
    // The title goes into both the information dictionary and the XMP. It enters the XMP without
    // escaping, so it must not contain "<" or "&".
    pdf.addPage("Office");
    QPDFObjectHandle info = pdf.indirect("<< >>");
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
    info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString("山田 太郎"));
    info.replaceKey("/Subject", QPDFObjectHandle::newUnicodeString("見積もり"));
    info.replaceKey("/Keywords", QPDFObjectHandle::newUnicodeString("見積; 2026"));
    info.replaceKey("/Creator",
                    QPDFObjectHandle::newUnicodeString("Microsoft® Word for Microsoft 365"));
    info.replaceKey("/Producer",
                    QPDFObjectHandle::newUnicodeString("Microsoft® Word for Microsoft 365"));
    // The same instant as in the XMP below, 9:00 on 1 December 2026 at +09:00, in PDF's own date
    // form. The test later expects it to survive as the creation date.
    info.replaceKey("/CreationDate", QPDFObjectHandle::newString("D:20261201090000+09'00'"));
    info.replaceKey("/ModDate", QPDFObjectHandle::newString("D:20261201090000+09'00'"));
    pdf.qpdf().getTrailer().replaceKey("/Info", info);
    const std::string producer = "Microsoft® Word for Microsoft 365";
    // XMP allows a simple property as an attribute of rdf:Description or as an element inside it,
    // and a rewrite of dates and producer has to find both. TitleOnly has neither, so there they
    // must be added rather than replaced.
    const std::string dates =
        form == Xmp::TitleOnly ? std::string()
        : form == Xmp::Attributes
            ? "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
              "xmp:CreateDate=\"2026-12-01T09:00:00+09:00\" "
              "xmp:ModifyDate=\"2026-12-01T09:00:00+09:00\"/>\n"
              "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
              "pdf:Producer=\"" +
                  producer + "\"/>\n"
            : "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
              "<xmp:CreateDate>2026-12-01T09:00:00+09:00</xmp:CreateDate>\n"
              "<xmp:ModifyDate>2026-12-01T09:00:00+09:00</xmp:ModifyDate>\n"
              "</rdf:Description>\n"
              "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
              "<pdf:Producer>" +
                  producer + "</pdf:Producer>\n</rdf:Description>\n";
    const std::string xmp =
        "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
        title + "</rdf:li></rdf:Alt></dc:title>\n</rdf:Description>\n" + dates +
        "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    // The catalog must refer to the metadata as an indirect object, since a PDF stream can't stand
    // directly inside a dictionary.
    QPDFObjectHandle metadata = pdf.stream(xmp, "<< /Type /Metadata /Subtype /XML >>");
    pdf.qpdf().getRoot().replaceKey("/Metadata", pdf.qpdf().makeIndirectObject(metadata));
    pdf.qpdf().getRoot().replaceKey("/Lang", QPDFObjectHandle::newString("ja-JP"));
    // These catalog entries decide how a viewer shows the document. The test takes /Lang and
    // /ViewerPreferences out of its second file, to see whether they follow the first input of a
    // merge.
    pdf.qpdf().getRoot().replaceKey("/ViewerPreferences",
                                    pdf.object("<< /Direction /R2L /DisplayDocTitle true >>"));
    pdf.qpdf().getRoot().replaceKey("/PageLayout", QPDFObjectHandle::newName("/TwoPageRight"));
}

// A field of `pdfinfo`'s report.
QString pdfinfoField(const QString& report, const QString& field) {
    // MultilineOption lets ^ and $ match at each line of the report. The field name goes into the
    // pattern as it is, so it must hold no special characters. A field that isn't reported gives
    // an empty string.
    const QRegularExpression line(u"^"_qs + field + u":\\s*(.*)$"_qs,
                                  QRegularExpression::MultilineOption);
    return line.match(report).captured(1).trimmed();
}

QDateTime fromPdfDate(const std::string& date) {
    const QString text = QString::fromStdString(date);
    // Expects all fourteen digits and a numeric offset; the closing apostrophe may be missing.
    // Other forms, such as a "Z" for UTC or a date without a time, give an invalid QDateTime.
    const QRegularExpression form(u"^D:(\\d{14})([+-])(\\d\\d)'(\\d\\d)'?$"_qs);
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return {};
    QDateTime local = QDateTime::fromString(m.captured(1), u"yyyyMMddHHmmss"_qs);
    // "+09'00'" becomes 9 * 3600 + 0 = 32400 seconds.
    const int offset = (m.captured(2) == u"-"_qs ? -1 : 1) *
                       (m.captured(3).toInt() * 3600 + m.captured(4).toInt() * 60);
    // Attaches the offset without moving the clock time: 09:00:00 stays 09:00:00 and now means
    // midnight UTC. The result compares correctly with times in other zones.
    local.setOffsetFromUtc(offset);
    return local;
}

// ---------------------------------------------------------------------------------------
// Shared streams

QByteArray dejaVu() {
    // The place where Debian and its relatives install the font. The test that uses it treats
    // empty bytes as a failure, not as a reason to skip.
    return fixture::fileBytes(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"_qs);
}

// An invoice as a billing system writes them: a logo and an embedded font, the same in
// every invoice, and a text of its own.
void invoice(PdfBuilder& pdf, int number, const QByteArray& ttf) {
    // Every call builds its own font and logo objects from the same input, in separate documents.
    // So nothing is shared between invoices before the merge; they are merely alike in content.
    QPDFObjectHandle font = fixture::embeddedTrueType(pdf, ttf);
    QPDFObjectHandle resources = pdf.object("<< /Font << >> /XObject << >> >>");
    resources.getKey("/Font").replaceKey("/F1", font);
    resources.getKey("/XObject").replaceKey("/Logo", pdf.image(77, 4096));
    pdf.addPage("Invoice " + std::to_string(number), resources,
                "q 200 0 0 40 350 720 cm /Logo Do Q BT /F1 14 Tf 72 600 Td (Total: " +
                    std::to_string(number * 1000) + " yen) Tj ET");
}

// How many streams of the file have `key` in their dictionary (or are images, for /Image).
int streamsWith(const QString& file, const std::string& key) {
    QPDF pdf;
    pdf.processFile(file.toUtf8().constData());
    int count = 0;
    // Goes through the objects of the file, not the references to them, so a stream used by ten
    // pages counts once. That makes the number a direct measure of how often it was written.
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream())
            continue;
        // For fonts the key is /Length1, which embedded TrueType programs carry in their stream
        // dictionary.
        if (key == "/Image" ? object.getDict().getKey("/Subtype").isNameAndEquals("/Image")
                            : object.getDict().hasKey(key))
            ++count;
    }
    return count;
}

}  // namespace

// Lets Xmp travel in a QVariant, which addColumn and QFETCH need for a column of this type. The
// macro has to stand at global scope, outside the unnamed namespace, and before its first such
// use.
Q_DECLARE_METATYPE(Xmp)

class TestDocument : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test finds the slots by name: the one ending in _data fills a table, and its partner runs
    // once for each row, reading the columns with QFETCH. The names must therefore match exactly,
    // as must the column names and types.
    void protectionComesAlong_data();
    void protectionComesAlong();
    void unprotectedMergeSaysNothingOfProtection();
    void layersKeepTheirDefaultState_data();
    void layersKeepTheirDefaultState();
    void pageLabels_data();
    void pageLabels();
    void documentInformation_data();
    void documentInformation();
    void identicalStreamsWrittenOnce_data();
    void identicalStreamsWrittenOnce();
    void sharedStreamsLeaveFormsIndependent();
    void documentKeepsItsSourcesUntilWritten_data();
    void documentKeepsItsSourcesUntilWritten();
};

// In every row `how` begins with the user password and the owner password; the test takes them
// from how[0] and how[1].
void TestDocument::protectionComesAlong_data() {
    QTest::addColumn<QStringList>("how");     // qpdf --encrypt ...
    QTest::addColumn<QString>("typed");       // the password typed to open it, if asked
    QTest::addColumn<bool>("needsPassword");  // to open
    QTest::addColumn<bool>("withoutLength");  // the encryption dictionary leaves out /Length
    QTest::newRow("AES-256, user and owner passwords, no printing")
        << QStringList{u"ユーザー"_qs, u"オーナー"_qs, u"256"_qs, u"--print=none"_qs}
        << u"ユーザー"_qs << true << false;
    // Protected exactly as in the row above. Only the password typed differs, so the output must
    // keep the user password even though the person never entered it.
    QTest::newRow("AES-256 opened with the owner password")
        << QStringList{u"ユーザー"_qs, u"オーナー"_qs, u"256"_qs, u"--print=none"_qs}
        << u"オーナー"_qs << true << false;
    QTest::newRow("AES-128, no copying, no changes")
        << QStringList{u"user"_qs,        u"owner"_qs,       u"128"_qs,
                       u"--use-aes=y"_qs, u"--extract=n"_qs, u"--modify=none"_qs}
        << u"user"_qs << true << false;
    // Its algorithm (/V 4) implies the key's length, and some programs leave it out.
    QTest::newRow("AES-128, the key length left out")
        << QStringList{u"user"_qs, u"owner"_qs, u"128"_qs, u"--use-aes=y"_qs} << u"user"_qs << true
        << true;
    QTest::newRow("older RC4, 128 bits")
        << QStringList{u"user"_qs, u"owner"_qs, u"128"_qs, u"--use-aes=n"_qs, u"--print=none"_qs}
        << u"user"_qs << true << false;
    // An empty user password opens without a question, so nothing is typed for this file and the
    // merge finds another one to take its protection from.
    QTest::newRow("owner password only, printing and changes restricted")
        << QStringList{u""_qs, u"owner"_qs, u"256"_qs, u"--print=low"_qs, u"--modify=none"_qs}
        << QString() << false << false;
}

void TestDocument::protectionComesAlong() {
    QFETCH(QStringList, how);
    QFETCH(QString, typed);
    QFETCH(bool, needsPassword);
    QFETCH(bool, withoutLength);
    QTemporaryDir dir;
    // All three files hold the same two marked pages and differ in protection alone: none, that of
    // the row, and a fixed AES-128 with the user password "x" and the owner password "y".
    const QString plain = dir.filePath(u"plain.pdf"_qs);
    const QString locked = dir.filePath(u"機密.pdf"_qs);
    const QString other = dir.filePath(u"other.pdf"_qs);
    fixture::writeMarkedPdf(plain, "secret", 2);
    protect(plain, locked, how);
    if (withoutLength) {
        QByteArray bytes = fixture::fileBytes(locked);
        // The encryption dictionary itself is never encrypted, so its entry can be found in the
        // raw bytes. It is overwritten with the same number of spaces, 11 for "/Length 128",
        // because a shorter file would shift the offsets in the cross-reference table.
        const qsizetype at = bytes.indexOf("/Length 128");
        QVERIFY(at >= 0);
        bytes.replace(at, 11, QByteArray(11, ' '));
        fixture::writeFile(locked, bytes);
    }
    protect(plain, other, {u"x"_qs, u"y"_qs, u"128"_qs, u"--use-aes=y"_qs});
    const QString userPassword = how[0];
    const QString expected = encryptionOf(locked, userPassword);
    // Makes sure that qpdf really described an encryption. Otherwise two identical error texts
    // would pass as equal protection further down.
    QVERIFY(expected.contains(u"R = "_qs));
    int asked = 0;
    pdf::RunHooks hooks;
    // Answers by file and counts the questions; the count is checked at the end to show that
    // nobody is asked twice for one file within a run.
    hooks.password = [&](const QString& file, bool) -> std::optional<QString> {
        ++asked;
        return file == other ? u"x"_qs : typed;
    };

    // Two page files come out, and each must ask for a password exactly when the source did, with
    // the same account of its protection.
    QCOMPARE(split::splitFile(locked, dir.path(), hooks).pages, 2);
    for (int page = 1; page <= 2; ++page) {
        const QString file = dir.filePath(split::outputName(u"機密"_qs, page));
        QCOMPARE(requiresPassword(file), needsPassword);
        QCOMPARE(encryptionOf(file, userPassword), expected);
        // The owner's password still lifts the restrictions.
        QVERIFY(fixture::toolOutput(u"qpdf"_qs,
                                    {u"--show-encryption"_qs, u"--password="_qs + how[1], file})
                    .contains(u"Supplied password is owner password"_qs));
        checkClean(file, userPassword);
    }

    // Merged like the first entry that needs a password to be opened (so that nothing of a
    // later entry's content is written out in the clear), else like the first protected one,
    // and the person is told in one sentence.
    pdf::Notices notices;
    const QString merged = mergeAll({plain, locked, other}, dir.path(), hooks, &notices);
    // If the row's file opens without a password, `other` is the first entry that needs one,
    // although it comes last. So the owner-password-only row expects the protection of `other`.
    const QString like = needsPassword ? locked : other;
    const QString likePassword = needsPassword ? userPassword : u"x"_qs;
    QVERIFY(requiresPassword(merged));
    QCOMPARE(encryptionOf(merged, likePassword), encryptionOf(like, likePassword));
    // Two pages from each of the three inputs; reading the markers also shows that the content
    // decrypts with the expected password.
    QCOMPARE(fixture::pageMarkerList(merged, likePassword.toStdString()).size(), 6);
    checkClean(merged, likePassword);
    QCOMPARE(static_cast<int>(notices.size()), 1);
    QCOMPARE(describeNotices(notices),
             u"結合したファイルは「%1」と同じパスワードと権限で保護されています。"_qs.arg(like));
    // A file that needs a password is asked for once by the split and once by the merge, and
    // `other` once by the merge, which makes 3. If the row's file opens freely, the question for
    // `other` is the only one.
    QCOMPARE(asked, needsPassword ? 3 : 1);
}

void TestDocument::unprotectedMergeSaysNothingOfProtection() {
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.pdf"_qs);
    fixture::writeMarkedPdf(a, "a", 2);
    pdf::Notices notices;
    // The same path twice is a valid list of inputs, and on its own it gives no cause for a
    // notice.
    const QString merged = mergeAll({a, a}, dir.path(), {}, &notices);
    QVERIFY(notices.empty());
    QVERIFY(!requiresPassword(merged));
    QVERIFY(fixture::toolOutput(u"qpdf"_qs, {u"--show-encryption"_qs, merged})
                .contains(u"File is not encrypted"_qs));
    split::splitFile(a, dir.path());
    QVERIFY(fixture::toolOutput(u"qpdf"_qs,
                                {u"--show-encryption"_qs, dir.filePath(u"a-div-001.pdf"_qs)})
                .contains(u"File is not encrypted"_qs));
}

void TestDocument::layersKeepTheirDefaultState_data() {
    // Both rows show the same layers on and off, so the test has one set of expectations for the
    // two.
    QTest::addColumn<bool>("baseStateOff");
    QTest::newRow("off groups listed") << false;
    QTest::newRow("base state off, on groups listed") << true;
}

void TestDocument::layersKeepTheirDefaultState() {
    if (!havePoppler())
        QSKIP("needs poppler's pdftoppm");
    QFETCH(bool, baseStateOff);
    QTemporaryDir dir;
    PdfBuilder pdf;
    layeredDrawing(pdf, baseStateOff);
    const QString source = dir.filePath(u"drawing.pdf"_qs);
    pdf.save(source, "1.5");
    // The source's own pages are the reference. The check after it makes the later comparisons
    // meaningful: empty pictures would be equal to each other, and identical pages would hide a
    // mix-up.
    const QByteArray page1 = render(source, 1, dir.path()), page2 = render(source, 2, dir.path());
    QVERIFY(!page1.isEmpty() && page1 != page2);

    // The page files must look like their source pages. A layer that lost its default state would
    // show here, such as the red square of "寸法" appearing on page 1.
    split::splitFile(source, dir.path());
    const QString first = dir.filePath(u"drawing-div-001.pdf"_qs);
    const QString second = dir.filePath(u"drawing-div-002.pdf"_qs);
    checkClean(first);
    checkClean(second);
    QVERIFY2(render(first, 1, dir.path()) == page1, "split page 1");
    QVERIFY2(render(second, 1, dir.path()) == page2, "split page 2");
    // Only the groups the page uses, in their places.
    QCOMPARE(layerLines(first),
             QStringList({u"寸法 off"_qs, u"注記 on"_qs, u"order [寸法 [\"注釈\" 注記]]"_qs,
                          u"radio [[注記]]"_qs, u"locked [注記]"_qs, u"auto /View [寸法 注記]"_qs,
                          u"寸法 #1"_qs, u"注記 #1"_qs}));
    // Page 2 uses just "写真". The branch "注釈" has no group left, so its heading goes too, and
    // without "注記" nothing is locked and that line is missing.
    QCOMPARE(layerLines(second),
             QStringList({u"写真 off"_qs, u"order [写真]"_qs, u"radio [[写真]]"_qs,
                          u"auto /View [写真]"_qs, u"写真 #1"_qs}));

    // A file listed twice: its layers twice, each in the state the file gives them.
    const QString merged = mergeAll({source, source}, dir.path());
    checkClean(merged);
    // Odd pages come from page 1 of the source and even ones from page 2, as the two copies follow
    // each other.
    for (int page = 1; page <= 4; ++page)
        QVERIFY2(render(merged, page, dir.path()) == (page % 2 ? page1 : page2),
                 qPrintable(u"merged page %1"_qs.arg(page)));
    const QStringList lines = layerLines(merged);
    // Six lines are the three used groups of each copy, in the order of the source. "未使用" is
    // absent from both.
    QCOMPARE(lines.mid(0, 6), QStringList({u"寸法 off"_qs, u"注記 on"_qs, u"写真 off"_qs,
                                           u"寸法 off"_qs, u"注記 on"_qs, u"写真 off"_qs}));
    // Each copy keeps a radio set of its own. One common set would let a layer switched on in one
    // copy switch off a layer in the other.
    QVERIFY(lines.contains(u"radio [[注記 写真] [注記 写真]]"_qs));
    QVERIFY(lines.contains(u"寸法 #2"_qs));
    QVERIFY(lines.contains(u"写真 #2"_qs));
    QVERIFY(!lines.join(u' ').contains(u"未使用"_qs));
}

void TestDocument::pageLabels_data() {
    QTest::addColumn<QStringList>("inputs");  // "roman", "prefix", "plain"
    QTest::addColumn<QStringList>("merged");
    // The plain file in the middle starts again at "1" and doesn't go on from the "5" before it:
    // its pages need a range of their own, or they would fall under the range of the file before.
    QTest::newRow("front matter, plain file, appendix")
        << QStringList{u"roman"_qs, u"plain"_qs, u"prefix"_qs}
        << QStringList{u"i"_qs, u"ii"_qs, u"iii"_qs, u"1"_qs,   u"2"_qs,   u"3"_qs,  u"4"_qs,
                       u"5"_qs, u"1"_qs,  u"2"_qs,   u"A-1"_qs, u"A-2"_qs, u"A-3"_qs};
    // The plain pages in front get plain numbers because a later input has labels, and the second
    // copy of the labelled file starts again at "A-1".
    QTest::newRow("plain file first, labelled file twice")
        << QStringList{u"plain"_qs, u"prefix"_qs, u"prefix"_qs}
        << QStringList{u"1"_qs,   u"2"_qs,   u"A-1"_qs, u"A-2"_qs,
                       u"A-3"_qs, u"A-1"_qs, u"A-2"_qs, u"A-3"_qs};
    // The empty list means that the merged file has no label ranges at all, not that it has pages
    // numbered 1 to 4.
    QTest::newRow("no labels anywhere") << QStringList{u"plain"_qs, u"plain"_qs} << QStringList();
}

void TestDocument::pageLabels() {
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, merged);
    QTemporaryDir dir;
    std::map<QString, QString> files;
    {
        PdfBuilder pdf;
        // Three pages in small roman numerals, then five in decimal numbers that start again at 1.
        labelled(pdf, 8, "0 << /S /r >> 3 << /S /D >>");
        files[u"roman"_qs] = dir.filePath(u"roman.pdf"_qs);
        pdf.save(files[u"roman"_qs]);
    }
    {
        PdfBuilder pdf;
        labelled(pdf, 3, "0 << /S /D /P (A-) >>");
        files[u"prefix"_qs] = dir.filePath(u"prefix.pdf"_qs);
        pdf.save(files[u"prefix"_qs]);
    }
    files[u"plain"_qs] = dir.filePath(u"plain.pdf"_qs);
    fixture::writeMarkedPdf(files[u"plain"_qs], "plain", 2);
    // Checks the builder and labelsOf against a known result before they are used to judge the
    // output.
    QCOMPARE(labelsOf(files[u"roman"_qs]), QStringList({u"i"_qs, u"ii"_qs, u"iii"_qs, u"1"_qs,
                                                        u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs}));

    QStringList paths;
    for (const QString& input : inputs)
        paths.append(files[input]);
    const QString output = mergeAll(paths, dir.path());
    checkClean(output);
    QCOMPARE(labelsOf(output), merged);

    // Each page file's page has the label it had; a file without labels gives none.
    for (const QString& input : {inputs.first(), inputs.last()}) {
        // The file names match the keys in `files`, which lets the input's key serve as the base
        // of the output name here.
        const QStringList expected = labelsOf(files[input]);
        const int pages = split::splitFile(files[input], dir.path()).pages;
        for (int page = 1; page <= pages; ++page) {
            const QString file = dir.filePath(split::outputName(input, page));
            checkClean(file);
            // A page file has one page at index 0, so its start number has to carry the position.
            // The third page of roman.pdf keeps "iii" only if its range starts at 3.
            QCOMPARE(labelsOf(file),
                     expected.isEmpty() ? QStringList() : QStringList{expected[page - 1]});
        }
    }
}

void TestDocument::documentInformation_data() {
    QTest::addColumn<Xmp>("form");
    QTest::newRow("XMP in elements") << Xmp::Elements;
    QTest::newRow("XMP in attributes") << Xmp::Attributes;
    QTest::newRow("XMP without producer or dates") << Xmp::TitleOnly;
}

void TestDocument::documentInformation() {
    if (!havePoppler())
        QSKIP("needs poppler's pdfinfo");
    QFETCH(Xmp, form);
    QTemporaryDir dir;
    const QString quote = dir.filePath(u"見積書.pdf"_qs), other = dir.filePath(u"other.pdf"_qs);
    {
        PdfBuilder pdf;
        officeDocument(pdf, "見積書 第3版", form);
        pdf.save(quote);
    }
    {
        // The second document has its own title but neither language nor viewer preferences. Which
        // of the two comes first in a merge can thus be seen in the result.
        PdfBuilder pdf;
        officeDocument(pdf, "Other", form);
        pdf.qpdf().getRoot().removeKey("/Lang");
        pdf.qpdf().getRoot().removeKey("/ViewerPreferences");
        pdf.save(other);
    }
    // PDF dates hold whole seconds, so the time window is opened by two seconds on both sides to
    // allow for the part cut off.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    split::splitFile(quote, dir.path());
    const QString page = dir.filePath(u"見積書-div-001.pdf"_qs);
    const QString mergedQuoteFirst = mergeAll({quote, other}, dir.path());
    // The next merge writes into the same folder with the same fixed time, so the first result is
    // moved to a name of its own before that.
    QFile::rename(mergedQuoteFirst, dir.filePath(u"first.pdf"_qs));
    const QString mergedOtherFirst = mergeAll({other, quote}, dir.path());
    const QDateTime after = QDateTime::currentDateTime().addSecs(2);

    // The split page and both merges go through the same checks. Title and language follow the
    // first input: with `other` in front, the language of the second file must not slip in.
    for (const auto& [file, title, japanese] :
         {std::tuple{page, u"見積書 第3版"_qs, true},
          std::tuple{dir.filePath(u"first.pdf"_qs), u"見積書 第3版"_qs, true},
          std::tuple{mergedOtherFirst, u"Other"_qs, false}}) {
        checkClean(file);
        const QString info = fixture::toolOutput(u"pdfinfo"_qs, {file});
        QCOMPARE(pdfinfoField(info, u"Title"_qs), title);
        QCOMPARE(pdfinfoField(info, u"Author"_qs), u"山田 太郎"_qs);
        QCOMPARE(pdfinfoField(info, u"Subject"_qs), u"見積もり"_qs);
        QCOMPARE(pdfinfoField(info, u"Keywords"_qs), u"見積; 2026"_qs);
        QCOMPARE(pdfinfoField(info, u"Creator"_qs), u"Microsoft® Word for Microsoft 365"_qs);
        // The producer is the one field of the report that must change, as it names the program
        // that wrote the file; the creator still names the one the document was made with.
        QCOMPARE(pdfinfoField(info, u"Producer"_qs), u"PDF 分割/結合ツール - ケルドミナ"_qs);

        QPDF pdf;
        pdf.processFile(file.toUtf8().constData());
        QPDFObjectHandle root = pdf.getRoot();
        QPDFObjectHandle infoDict = pdf.getTrailer().getKey("/Info");
        QCOMPARE(infoDict.getKey("/CreationDate").getUTF8Value(), "D:20261201090000+09'00'");
        // The creation date stays that of the source, while the modification date is new. It is
        // measured against the real clock, not against kWhen.
        const QDateTime modified = fromPdfDate(infoDict.getKey("/ModDate").getUTF8Value());
        QVERIFY2(modified >= before.addSecs(-1) && modified <= after,
                 infoDict.getKey("/ModDate").getUTF8Value().c_str());
        QCOMPARE(root.getKey("/Lang").isString(), japanese);
        if (japanese) {
            QCOMPARE(root.getKey("/Lang").getUTF8Value(), "ja-JP");
            QVERIFY(root.getKey("/ViewerPreferences").getKey("/Direction").isNameAndEquals("/R2L"));
            QVERIFY(root.getKey("/ViewerPreferences").getKey("/DisplayDocTitle").getBoolValue());
        }
        // Both sources have this layout, so it is expected whichever comes first.
        QVERIFY(root.getKey("/PageLayout").isNameAndEquals("/TwoPageRight"));

        // The XMP says the same as the information dictionary.
        const QString xmp = fixture::toolOutput(u"pdfinfo"_qs, {u"-meta"_qs, file});
        QVERIFY2(xmp.contains(title), qPrintable(xmp));
        // Accepts the element form, which goes on with ">", and the attribute form, which goes on
        // with an equals sign and a quote.
        const QRegularExpression producer(
            u"pdf:Producer(>|=\")PDF 分割/結合ツール - ケルドミナ(<|\")"_qs);
        QVERIFY2(xmp.contains(producer), qPrintable(xmp));
        // The old producer must be replaced, not joined by a second entry that contradicts it.
        QVERIFY2(
            !xmp.contains(u"Producer>Microsoft"_qs) && !xmp.contains(u"Producer=\"Microsoft"_qs),
            qPrintable(xmp));
        // Takes the value up to the next "<" or quote, so one pattern reads both forms. The parsed
        // time must be the same instant as /ModDate, even if it were written with another offset.
        const QRegularExpressionMatch date =
            QRegularExpression(u"xmp:ModifyDate(?:>|=\")([^<\"]+)"_qs).match(xmp);
        QVERIFY2(date.hasMatch(), qPrintable(xmp));
        QCOMPARE(QDateTime::fromString(date.captured(1), Qt::ISODate), modified);
        // TitleOnly sources have no creation date in their XMP that could be kept.
        if (form != Xmp::TitleOnly)
            QVERIFY(xmp.contains(u"2026-12-01T09:00:00+09:00"_qs));  // created then
    }
}

void TestDocument::identicalStreamsWrittenOnce_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("one file listed three times") << 0;
    QTest::newRow("invoices with the same logo and font") << 1;
    QTest::newRow("same pixels, other dictionary") << 2;
    // Images alike in all but their pixels: each copy must keep its own page's image.
    QTest::newRow("file listed twice, look-alike images on every page") << 3;
}

void TestDocument::identicalStreamsWrittenOnce() {
    if (!havePoppler())
        QSKIP("needs poppler's pdftoppm");
    QFETCH(int, kind);
    const QByteArray ttf = dejaVu();
    QVERIFY2(!ttf.isEmpty(), "no TrueType font to embed");
    QTemporaryDir dir;
    QStringList inputs;
    // How many image and font streams the merged file may hold; each branch below sets them for
    // its inputs.
    int images = 0, fonts = 0;
    if (kind == 0) {
        PdfBuilder pdf;
        invoice(pdf, 1, ttf);
        pdf.addPage("second page", {}, "0.5 g 100 100 200 200 re f");
        // One path listed three times, saved once. Logo and font must come out once, not three
        // times.
        inputs = QStringList(3, dir.filePath(u"report.pdf"_qs));
        pdf.save(inputs[0]);
        images = fonts = 1;
    } else if (kind == 1) {
        // Four separate files, so the likeness can be found only by comparing content; no object
        // is shared between them.
        for (int i = 1; i <= 4; ++i) {
            PdfBuilder pdf;
            invoice(pdf, i, ttf);
            inputs.append(dir.filePath(u"invoice%1.pdf"_qs.arg(i)));
            pdf.save(inputs.back());
        }
        images = fonts = 1;
    } else if (kind == 2) {
        // The /Decode array turns black and white round, so equal pixels show a different picture.
        // Sharing on the stream data alone would give one of the pages the wrong image; both
        // streams must stay.
        for (const char* decode : {"", "/Decode [1 0]"}) {
            PdfBuilder pdf;
            QPDFObjectHandle image = pdf.image(5, 256);
            if (*decode)
                image.getDict().replaceKey("/Decode", pdf.object("[1 0]"));
            QPDFObjectHandle resources = pdf.object("<< /Font << >> /XObject << >> >>");
            resources.getKey("/Font").replaceKey("/F1", pdf.helvetica());
            resources.getKey("/XObject").replaceKey("/Im1", image);
            pdf.addPage("Image", resources, "q 300 0 0 100 100 100 cm /Im1 Do Q");
            inputs.append(dir.filePath(u"image%1.pdf"_qs.arg(inputs.size())));
            pdf.save(inputs.back());
        }
        images = 2;
    } else {
        PdfBuilder pdf;
        for (int i = 0; i < 4; ++i) {
            QPDFObjectHandle resources = pdf.object("<< /Font << >> /XObject << >> >>");
            resources.getKey("/Font").replaceKey("/F1", pdf.helvetica());
            // Photographs: data that does not compress, as alike in size as in dictionary.
            std::mt19937 noise(10 + static_cast<unsigned>(i));
            // One byte for each grey pixel: 256 * 128 = 32 * 1024. The fixed seeds 10 to 13 give
            // four different images that are the same on every run.
            std::string pixels(32 * 1024, '\0');
            for (char& c : pixels)
                c = static_cast<char>(noise() & 0xFF);
            resources.getKey("/XObject")
                .replaceKey("/Im1", pdf.stream(pixels,
                                               "<< /Type /XObject /Subtype /Image /Width 256"
                                               " /Height 128 /ColorSpace /DeviceGray"
                                               " /BitsPerComponent 8 >>"));
            pdf.addPage("Image " + std::to_string(i + 1), resources,
                        "q 300 0 0 100 100 100 cm /Im1 Do Q");
        }
        // Four images listed twice must end up as four streams: eight would mean no sharing, fewer
        // that different photographs were taken for the same.
        inputs = QStringList(2, dir.filePath(u"photos.pdf"_qs));
        pdf.save(inputs[0]);
        images = 4;
    }
    std::vector<QByteArray> expected;
    qint64 inputBytes = 0;
    // Each listing counts, so a file given three times adds its size and its pages three times.
    // The pictures are taken in the order in which the merged pages should follow.
    for (const QString& input : inputs) {
        inputBytes += QFileInfo(input).size();
        for (int page = 1; page <= fixture::readContents(input).pages; ++page)
            expected.push_back(render(input, page, dir.path()));
    }
    const QString merged = mergeAll(inputs, dir.path());
    checkClean(merged);
    QCOMPARE(streamsWith(merged, "/Image"), images);
    QCOMPARE(streamsWith(merged, "/Length1"), fonts);
    // Counting streams can't tell whether the right one was kept; comparing every page with its
    // source does.
    for (size_t page = 1; page <= expected.size(); ++page)
        QVERIFY2(render(merged, int(page), dir.path()) == expected[page - 1],
                 qPrintable(u"merged page %1"_qs.arg(page)));
    // With three or four like inputs the embedded font dominates, and one copy comes to well under
    // half. The other kinds have no such margin: two copies of the photographs shrink to about
    // half, and the two /Decode images are both kept.
    if (kind < 2)
        QVERIFY2(QFileInfo(merged).size() < inputBytes / 2,
                 qPrintable(u"%1 of %2 bytes"_qs.arg(QFileInfo(merged).size()).arg(inputBytes)));
}

void TestDocument::sharedStreamsLeaveFormsIndependent() {
    QTemporaryDir dir;
    PdfBuilder pdf;
    QPDFObjectHandle page = pdf.addPage("Form");
    fixture::addTextField(pdf, page, "name", "Filled in");
    const QString form = dir.filePath(u"form.pdf"_qs);
    pdf.save(form);
    const QString merged = mergeAll({form, form}, dir.path());
    checkClean(merged);
    QPDF out;
    out.processFile(merged.toUtf8().constData());
    std::vector<QPDFObjectHandle> pages = out.getAllPages();
    QCOMPARE(static_cast<int>(pages.size()), 2);
    // The text field's widget is the sole annotation that this test adds to the page, hence item
    // 0.
    QPDFObjectHandle first = pages[0].getKey("/Annots").getArrayItem(0);
    QPDFObjectHandle second = pages[1].getKey("/Annots").getArrayItem(0);
    // Two fields of their own, each with its page and its look (filling one in may rewrite
    // its look); the page content is one stream.
    QVERIFY(first.getObjGen() != second.getObjGen());
    QVERIFY(first.getKey("/P").getObjGen() != second.getKey("/P").getObjGen());
    QVERIFY(first.getKey("/AP").getKey("/N").getObjGen() !=
            second.getKey("/AP").getKey("/N").getObjGen());
    // Page content may be shared because filling in a field changes the field and its appearance,
    // not the page's own content stream.
    QVERIFY(pages[0].getKey("/Contents").getObjGen() == pages[1].getKey("/Contents").getObjGen());
    const fixture::Contents contents = fixture::readContents(merged);
    QCOMPARE(static_cast<int>(contents.fieldNames.size()), 2);
    // Fields with one full name are one field in PDF and share their value, so the second copy has
    // to be given a different name.
    QVERIFY(contents.fieldNames[0] != contents.fieldNames[1]);
}

// Supplies main() without creating an application object. It runs the slots through the class's
// meta-object, so the slots defined below it take part like the others. The .moc file is included
// at the end because the class is declared in a source file rather than a header.
QTEST_APPLESS_MAIN(TestDocument)
// The data of copied streams is read from the inputs' files when the document is written:
// the document keeps them, even when the caller let go of its InputDocuments before.
void TestDocument::documentKeepsItsSourcesUntilWritten_data() {
    QTest::addColumn<bool>("whole");    // every page, or one page of each
    QTest::addColumn<bool>("release");  // what was parsed of the second let go of after the copy
    QTest::addColumn<bool>("protect");  // the second input needs a password
    QTest::newRow("all pages") << true << false << false;
    // Releasing is the harder case: the second input's parsed objects are dropped before the
    // write, which still has to deliver all its pages.
    QTest::newRow("all pages, the second's parsed objects released") << true << true << false;
    QTest::newRow("one page of each") << false << false << false;
    QTest::newRow("protected input, all pages") << true << true << true;
}

void TestDocument::documentKeepsItsSourcesUntilWritten() {
    QFETCH(bool, whole);
    QFETCH(bool, release);
    // This local hides the helper function of the same name, which is why it is called as
    // ::protect below.
    QFETCH(bool, protect);
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.pdf"_qs);
    const QString b = dir.filePath(u"b.pdf"_qs);
    fixture::writeMarkedPdf(a, "first", 3);
    fixture::writeMarkedPdf(b, "second", 2);
    if (protect) {
        const QString plain = dir.filePath(u"plain.pdf"_qs);
        // The plain file moves aside so that the protected one can take the name b.pdf; qpdf reads
        // from one and writes to the other.
        QVERIFY(QFile::rename(b, plain));
        ::protect(plain, b, {u"pw"_qs, u"owner"_qs, u"256"_qs});
    }
    pdf::RunHooks hooks;
    hooks.password = [](const QString&, bool) -> std::optional<QString> { return u"pw"_qs; };
    const QString target = dir.filePath(u"out.pdf"_qs);
    // Declared outside the loop, so it outlives both inputs and must hold on to whatever the write
    // will need.
    pdf::OutputDocument output;
    for (const QString& input : {a, b}) {
        // A new InputDocument in each round, destroyed at the end of it. Moving the declaration
        // out of the loop would keep the input alive and leave nothing to test.
        auto document = std::make_unique<pdf::InputDocument>(input, hooks);
        if (whole)
            output.appendAllPages(*document);
        else
            output.appendPage(*document, 1);
        // As a merge does: the first input gives the document information when written.
        if (release && input == b)
            document->releaseParsed();
    }  // each InputDocument is gone here
    // Both inputs are closed by now, yet their files must still exist at their paths, since stream
    // data is fetched during this call.
    output.write(target, {a, b});
    // The password given for the protected input must open the result as well; the other rows open
    // theirs with none.
    const std::string password = protect ? "pw" : "";
    // Pages follow the order in which they were appended. Reading the markers decodes the page
    // contents, which shows that the data arrived and not just the page objects.
    const QStringList expected = whole ? QStringList{u"first-1"_qs, u"first-2"_qs, u"first-3"_qs,
                                                     u"second-1"_qs, u"second-2"_qs}
                                       : QStringList{u"first-2"_qs, u"second-2"_qs};
    QCOMPARE(fixture::pageMarkerList(target, password), expected);
    checkClean(target, protect ? u"pw"_qs : QString());
}

#include "test_document.moc"
