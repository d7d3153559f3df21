#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <regex>

namespace fixture {

PdfBuilder::PdfBuilder() : pdf_(QPDF::create()) {
    pdf_->emptyPDF();
}

QPDFObjectHandle PdfBuilder::object(const std::string& text) {
    return QPDFObjectHandle::parse(pdf_.get(), text);
}

QPDFObjectHandle PdfBuilder::indirect(const std::string& text) {
    return pdf_->makeIndirectObject(object(text));
}

QPDFObjectHandle PdfBuilder::stream(const std::string& data, const std::string& dict) {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(pdf_.get(), data);
    QPDFObjectHandle d = object(dict);
    for (const auto& key : d.getKeys())
        s.getDict().replaceKey(key, d.getKey(key));
    return s;
}

QPDFObjectHandle PdfBuilder::helvetica() {
    if (!font_.isInitialized())
        font_ = indirect("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return font_;
}

QPDFObjectHandle PdfBuilder::image(int seed, int bytes) {
    std::string pixels(static_cast<size_t>(bytes), '\0');
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<char>((seed * 37 + static_cast<int>(i) * 11) & 0xFF);
    pixels[0] = static_cast<char>(seed);  // read back by readContents
    QPDFObjectHandle s = stream(pixels,
                                "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray"
                                " /BitsPerComponent 8 /Height 1 >>");
    s.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(bytes));
    return s;
}

QPDFObjectHandle PdfBuilder::page(const std::string& marker, QPDFObjectHandle resources,
                                  const std::string& extraContent) {
    if (!resources.isInitialized()) {
        resources = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", helvetica());
        resources.replaceKey("/Font", fonts);
    }
    QPDFObjectHandle page = object("<< /Type /Page /MediaBox [0 0 612 792] >>");
    if (!resources.isNull())
        page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents",
                    stream("BT /F1 24 Tf 72 700 Td (" + marker + ") Tj ET\n" + extraContent));
    return pdf_->makeIndirectObject(page);
}

QPDFObjectHandle PdfBuilder::addPage(const std::string& marker, QPDFObjectHandle resources,
                                     const std::string& extraContent) {
    QPDFObjectHandle p = page(marker, resources, extraContent);
    pdf_->addPage(p, false);
    return p;
}

QPDFObjectHandle PdfBuilder::pagesRoot() {
    return pdf_->getRoot().getKey("/Pages");
}

void PdfBuilder::save(const QString& path, const std::string& version) {
    QPDFWriter writer(*pdf_, path.toUtf8().constData());
    writer.setMinimumPDFVersion(version);
    writer.write();
}

void writeMarkedPdf(const QString& path, const std::string& name, int pages,
                    const std::string& version) {
    PdfBuilder pdf;
    for (int i = 1; i <= pages; ++i)
        pdf.addPage(name + "-" + std::to_string(i));
    pdf.save(path, version);
}

std::vector<std::string> pageMarkers(const QString& path, const std::string& password) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData(), password.empty() ? nullptr : password.c_str());
    std::vector<std::string> markers;
    static const std::regex shown(R"(\(([^)]*)\)\s*Tj)");
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        std::string content;
        Pl_String sink("content", nullptr, content);
        QPDFPageObjectHelper(page).pipeContents(&sink);
        std::smatch match;
        markers.push_back(std::regex_search(content, match, shown) ? match[1].str() : "");
    }
    return markers;
}

QStringList pageMarkerList(const QString& path, const std::string& password) {
    QStringList list;
    for (const std::string& marker : pageMarkers(path, password))
        list.append(QString::fromStdString(marker));
    return list;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace fixture

#include <qpdf/QPDFAcroFormDocumentHelper.hh>

namespace fixture {

QPDFObjectHandle addTextField(PdfBuilder& pdf, QPDFObjectHandle page, const std::string& name,
                              const std::string& value) {
    QPDFObjectHandle appearance =
        pdf.stream("/Tx BMC BT /F1 12 Tf 2 4 Td (" + value + ") Tj ET EMC",
                   "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] >>");
    QPDFObjectHandle fonts = pdf.object("<< >>");
    fonts.replaceKey("/F1", pdf.helvetica());
    QPDFObjectHandle res = pdf.object("<< >>");
    res.replaceKey("/Font", fonts);
    appearance.getDict().replaceKey("/Resources", res);
    QPDFObjectHandle widget = pdf.indirect(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [72 600 272 620] /DA (/F1 12 Tf 0 g) >>");
    widget.replaceKey("/T", QPDFObjectHandle::newUnicodeString(name));
    widget.replaceKey("/V", QPDFObjectHandle::newUnicodeString(value));
    widget.replaceKey("/P", page);
    QPDFObjectHandle ap = pdf.object("<< >>");
    ap.replaceKey("/N", appearance);
    widget.replaceKey("/AP", ap);
    if (!page.getKey("/Annots").isArray())
        page.replaceKey("/Annots", QPDFObjectHandle::newArray());
    page.getKey("/Annots").appendItem(widget);

    QPDFObjectHandle root = pdf.qpdf().getRoot();
    if (!root.getKey("/AcroForm").isDictionary()) {
        QPDFObjectHandle form = pdf.indirect("<< /Fields [] /DA (/F1 12 Tf 0 g) >>");
        QPDFObjectHandle dr = pdf.object("<< >>");
        dr.replaceKey("/Font", fonts);
        form.replaceKey("/DR", dr);
        root.replaceKey("/AcroForm", form);
    }
    root.getKey("/AcroForm").getKey("/Fields").appendItem(widget);
    return widget;
}

namespace {

QPDFObjectHandle linkAnnotation(PdfBuilder& pdf, QPDFObjectHandle from) {
    QPDFObjectHandle link =
        pdf.indirect("<< /Type /Annot /Subtype /Link /Rect [72 72 172 92] /Border [0 0 0] >>");
    if (!from.getKey("/Annots").isArray())
        from.replaceKey("/Annots", QPDFObjectHandle::newArray());
    from.getKey("/Annots").appendItem(link);
    return link;
}

QPDFObjectHandle fitDestination(QPDFObjectHandle to) {
    return QPDFObjectHandle::newArray({to, QPDFObjectHandle::newName("/Fit")});
}

}  // namespace

void addLink(PdfBuilder& pdf, QPDFObjectHandle from, QPDFObjectHandle to) {
    linkAnnotation(pdf, from).replaceKey("/Dest", fitDestination(to));
}

void addNamedLink(PdfBuilder& pdf, QPDFObjectHandle from, const std::string& name,
                  QPDFObjectHandle to, bool viaAction) {
    QPDFObjectHandle root = pdf.qpdf().getRoot();
    if (!root.getKey("/Names").isDictionary())
        root.replaceKey("/Names", pdf.object("<< /Dests << /Names [] >> >>"));
    QPDFObjectHandle names = root.getKey("/Names").getKey("/Dests").getKey("/Names");
    names.appendItem(QPDFObjectHandle::newString(name));
    names.appendItem(fitDestination(to));
    QPDFObjectHandle link = linkAnnotation(pdf, from);
    if (viaAction) {
        QPDFObjectHandle action = pdf.object("<< /S /GoTo >>");
        action.replaceKey("/D", QPDFObjectHandle::newString(name));
        link.replaceKey("/A", action);
    } else {
        link.replaceKey("/Dest", QPDFObjectHandle::newString(name));
    }
}

Contents readContents(const QString& path) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    Contents c;
    const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    c.pages = static_cast<int>(pages.size());
    c.version = pdf.getPDFVersion();
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
            auto data = object.getStreamData(qpdf_dl_generalized);
            c.imageSeeds.push_back(data->getSize() ? data->getBuffer()[0] : -1);
        }
    }
    QPDFAcroFormDocumentHelper forms(pdf);
    for (QPDFFormFieldObjectHelper field : forms.getFormFields()) {
        c.fieldNames.push_back(field.getFullyQualifiedName());
        c.fieldValues.push_back(field.getValueAsString());
    }
    for (QPDFObjectHandle page : pages) {
        std::vector<int> targets;
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray()) {
            for (QPDFObjectHandle annot : annots.aitems()) {
                if (!annot.getKey("/Subtype").isNameAndEquals("/Link"))
                    continue;
                QPDFObjectHandle dest = annot.getKey("/Dest");
                if (annot.getKey("/A").isDictionary())
                    dest = annot.getKey("/A").getKey("/D");
                int target = -1;
                if (dest.isArray() && dest.getArrayNItems() > 0) {
                    QPDFObjectHandle page0 = dest.getArrayItem(0);
                    for (size_t i = 0; i < pages.size(); ++i) {
                        if (page0.isIndirect() && pages[i].getObjGen() == page0.getObjGen())
                            target = static_cast<int>(i);
                    }
                }
                targets.push_back(target);
            }
        }
        c.linkTargets.push_back(targets);
    }
    return c;
}

}  // namespace fixture

#include <QProcess>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fixture {

QByteArray rawPdf(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\n";
    pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return QByteArray::fromStdString(pdf);
}

void encrypt(const QString& from, const QString& to, const std::string& password) {
    QPDF pdf;
    pdf.processFile(from.toUtf8().constData());
    QPDFWriter writer(pdf, to.toUtf8().constData());
    writer.setR6EncryptionParameters(password.c_str(), "owner", true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
    writer.write();
}

int inChildProcess(const std::function<int()>& body) {
#ifdef Q_OS_WIN
    (void)body;
    return -1;
#else
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
#endif
}

int qpdfCheck(const QString& path, QString* output, const QString& password) {
#ifdef Q_OS_WIN
    // Windows machines may have the qpdf library without its command line.
    if (QStandardPaths::findExecutable(u"qpdf"_qs).isEmpty())
        return 0;
#endif
    QProcess qpdf;
    qpdf.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{u"--check"_qs, path};
    if (!password.isEmpty())
        arguments.append(u"--password="_qs + password);
    qpdf.start(u"qpdf"_qs, arguments);
    if (!qpdf.waitForFinished(60000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(qpdf.readAll());
    return qpdf.exitCode();
}

QString toolOutput(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput());
}

}  // namespace fixture

#include <set>

namespace fixture {

void addNamedDestination(PdfBuilder& pdf, const std::string& name, QPDFObjectHandle page) {
    QPDFObjectHandle root = pdf.qpdf().getRoot();
    if (!root.getKey("/Names").isDictionary())
        root.replaceKey("/Names", pdf.object("<< /Dests << /Names [] >> >>"));
    QPDFObjectHandle names = root.getKey("/Names").getKey("/Dests").getKey("/Names");
    names.appendItem(QPDFObjectHandle::newString(name));
    names.appendItem(QPDFObjectHandle::newArray({page, QPDFObjectHandle::newName("/Fit")}));
}

namespace {

int addItems(PdfBuilder& pdf, QPDFObjectHandle parent, const std::vector<Bookmark>& items) {
    QPDFObjectHandle previous;
    int visible = 0;
    for (const Bookmark& b : items) {
        QPDFObjectHandle item = pdf.indirect("<< >>");
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(b.title));
        item.replaceKey("/Parent", parent);
        QPDFObjectHandle dest = b.target;
        if (dest.isInitialized() && dest.isDictionary())
            dest = QPDFObjectHandle::newArray({dest, QPDFObjectHandle::newName("/Fit")});
        if (dest.isInitialized() && !dest.isNull()) {
            if (b.viaAction) {
                QPDFObjectHandle action = pdf.object("<< /S /GoTo >>");
                action.replaceKey("/D", dest);
                item.replaceKey("/A", action);
            } else {
                item.replaceKey("/Dest", dest);
            }
        }
        if (previous.isInitialized()) {
            previous.replaceKey("/Next", item);
            item.replaceKey("/Prev", previous);
        } else {
            parent.replaceKey("/First", item);
        }
        parent.replaceKey("/Last", item);
        previous = item;
        int below = 0;
        if (!b.kids.empty()) {
            below = addItems(pdf, item, b.kids);
            item.replaceKey("/Count", QPDFObjectHandle::newInteger(b.open ? below : -below));
        }
        visible += 1 + (b.open ? below : 0);
    }
    return visible;
}

}  // namespace

void addOutline(PdfBuilder& pdf, const std::vector<Bookmark>& top) {
    QPDFObjectHandle outlines = pdf.indirect("<< /Type /Outlines >>");
    pdf.qpdf().getRoot().replaceKey("/Outlines", outlines);
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(addItems(pdf, outlines, top)));
}

namespace {

void readItems(QPDFObjectHandle first, int depth, const std::vector<QPDFObjectHandle>& pages,
               std::set<QPDFObjGen>& seen, QStringList& lines) {
    for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
        if (!seen.insert(item.getObjGen()).second || lines.size() > 1000)
            return;
        QPDFObjectHandle dest = item.getKey("/Dest");
        if (item.getKey("/A").isDictionary())
            dest = item.getKey("/A").getKey("/D");
        QString page = u"none"_qs;
        if (dest.isArray() && dest.getArrayNItems() > 0) {
            for (size_t i = 0; i < pages.size(); ++i) {
                if (dest.getArrayItem(0).isIndirect() &&
                    pages[i].getObjGen() == dest.getArrayItem(0).getObjGen())
                    page = QString::number(i);
            }
        }
        QPDFObjectHandle count = item.getKey("/Count");
        const QString state = !item.getKey("/First").isDictionary()          ? u"leaf"_qs
                              : count.isInteger() && count.getIntValue() > 0 ? u"open"_qs
                                                                             : u"closed"_qs;
        lines.append(u"%1 %2 -> %3 %4"_qs.arg(depth).arg(
            QString::fromStdString(item.getKey("/Title").getUTF8Value()), page, state));
        readItems(item.getKey("/First"), depth + 1, pages, seen, lines);
    }
}

}  // namespace

QStringList outlineLines(const QString& path) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    QStringList lines;
    std::set<QPDFObjGen> seen;
    QPDFObjectHandle outlines = pdf.getRoot().getKey("/Outlines");
    if (outlines.isDictionary())
        readItems(outlines.getKey("/First"), 1, pdf.getAllPages(), seen, lines);
    return lines;
}

}  // namespace fixture
