/*
 * Writes small PDFs byte by byte and runs outside programs on files to hear what they make of
 * them. The writers keep one order: an object's offset is noted just before its body is appended,
 * the table follows the bodies, and startxref gets the table's own position. An update goes the
 * same way after the old bytes, which stay unchanged. Outside programs go through runTool(), which
 * tells only whether they ran to an end, so the exit code is looked at separately.
 */
#include "tests/support/fixtures_judges.h"
#include "tests/support/fixtures_builder.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <unordered_map>

#ifndef Q_OS_WIN
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fixture {

namespace {

// An entry must be exactly 20 bytes, line end included, because readers find entries by
// multiplying; the 21st byte holds the terminating zero. Offset 15, where the first object lands
// after the header, becomes 0000000015.
std::string xrefEntry(size_t offset) {
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    return entry;
}

// Objects 1, 2, ... and, when `number` is above them, `extra` as object `number`.
QByteArray writeRaw(const std::vector<std::string>& objects, long long number,
                    const std::string& extra, const std::string& trailer) {
    std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // A number within the list adds nothing, which is how rawPdf() leaves the extra object out by
    // passing 0. With 3 objects and number 10, the table gets the sections "0 4" and "10 1", and
    // /Size is 11.
    const bool withExtra = number > static_cast<long long>(objects.size());
    const size_t extraOffset = pdf.size();
    if (withExtra)
        pdf += std::to_string(number) + " 0 obj\n" + extra + "\nendobj\n";
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets)
        pdf += xrefEntry(offset);
    if (withExtra)
        pdf += std::to_string(number) + " 1\n" + xrefEntry(extraOffset);
    const long long size = withExtra ? number + 1 : static_cast<long long>(objects.size()) + 1;
    pdf += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R" +
           (trailer.empty() ? "" : " " + trailer) + " >>\n";
    pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return QByteArray::fromStdString(pdf);
}

// Appends the bodies to `pdf` but only returns the table, since the caller must read the size
// between the two to learn where the table starts. Offsets count from the start of `pdf`, so an
// update passes the whole old file.
std::string numberedObjects(std::string& pdf,
                            const std::vector<std::pair<long long, std::string>>& objects) {
    std::string table = "xref\n0 1\n0000000000 65535 f \n";
    std::vector<std::pair<long long, size_t>> offsets;
    for (const auto& [number, body] : objects) {
        offsets.emplace_back(number, pdf.size());
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    // The bodies keep the caller's order; only the table is sorted by object number.
    std::sort(offsets.begin(), offsets.end());
    for (const auto& [number, offset] : offsets)
        table += std::to_string(number) + " 1\n" + xrefEntry(offset);
    return table;
}

long long highestOf(const std::vector<std::pair<long long, std::string>>& objects) {
    long long highest = 0;
    for (const auto& object : objects)
        highest = std::max(highest, object.first);
    return highest;
}

}  // namespace

QByteArray rawPdfNumbered(const std::vector<std::pair<long long, std::string>>& objects,
                          const std::string& trailer, long long size) {
    std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    const std::string table = numberedObjects(pdf, objects);
    const size_t xref = pdf.size();
    pdf += table;
    pdf += "trailer\n<< /Size " + std::to_string(size > 0 ? size : highestOf(objects) + 1) +
           " /Root " + std::to_string(objects.front().first) + " 0 R" +
           (trailer.empty() ? "" : " " + trailer) + " >>\n";
    pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return QByteArray::fromStdString(pdf);
}

QByteArray withUpdate(const QByteArray& pdf,
                      const std::vector<std::pair<long long, std::string>>& objects,
                      const std::string& trailer) {
    // The last startxref, /Root and /Size are the ones read, so an updated file can be updated
    // again, each /Prev leading one step back.
    const qsizetype at = pdf.lastIndexOf("startxref");
    const long long prev = pdf.mid(at + 9).trimmed().split('\n').value(0).toLongLong();
    const qsizetype rootAt = pdf.lastIndexOf("/Root ");
    const QByteArray root = pdf.mid(rootAt + 6, pdf.indexOf(" R", rootAt) - rootAt - 6);
    const qsizetype sizeAt = pdf.lastIndexOf("/Size ");
    // /Size can grow but not shrink: an old 6 with new objects 3 and 9 becomes 10, and with object
    // 3 alone it stays 6.
    const long long size =
        std::max(pdf.mid(sizeAt + 6, 20).split(' ').value(0).toLongLong(), highestOf(objects) + 1);
    std::string update = pdf.toStdString();
    const std::string table = numberedObjects(update, objects);
    const size_t xref = update.size();
    update += table;
    update += "trailer\n<< /Size " + std::to_string(size) + " /Root " + root.toStdString() +
              " R /Prev " + std::to_string(prev) + (trailer.empty() ? "" : " " + trailer) +
              " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return QByteArray::fromStdString(update);
}

QByteArray withStartxrefLost(const QByteArray& pdf) {
    const qsizetype at = pdf.lastIndexOf("startxref");
    // Offset at + 7 falls inside the word startxref itself, on its "ef", where no table can begin.
    return pdf.left(at) + "startxref\n" + QByteArray::number(at + 7) + "\n%%EOF\n";
}

QByteArray rawPdf(const std::vector<std::string>& objects, const std::string& trailer) {
    return writeRaw(objects, 0, {}, trailer);
}

QByteArray rawPdfWithObjectAt(const std::vector<std::string>& objects, long long number,
                              const std::string& object, const std::string& trailer) {
    return writeRaw(objects, number, object, trailer);
}

QByteArray renderGray(const QString& pdf, int page, const QString& scratch, int resolution) {
    const QString prefix = scratch + u"/render"_qs;
    QProcess pdftoppm;
    if (!runTool(pdftoppm, u"pdftoppm"_qs,
                 {u"-r"_qs, QString::number(resolution), u"-gray"_qs, u"-singlefile"_qs, u"-f"_qs,
                  QString::number(page), u"-l"_qs, QString::number(page), pdf, prefix}) ||
        pdftoppm.exitCode() != 0)
        return {};
    QByteArray pixels = fileBytes(prefix + u".pgm"_qs);
    // Removed so that a later call with the same folder cannot read an old picture.
    QFile::remove(prefix + u".pgm"_qs);
    return pixels;
}

void encrypt(const QString& from, const QString& to, const std::string& password) {
    QPDF pdf;
    pdf.processFile(from.toUtf8().constData());
    const QByteArray name = to.toUtf8();  // kept by QPDFWriter until it has written
    QPDFWriter writer(pdf, name.constData());
    writer.setR6EncryptionParameters(password.c_str(), "owner", true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
    writer.write();
}

int inChildProcess(const std::function<int()>& body) {
#ifdef Q_OS_WIN
    (void)body;
    return -1;
#else
    // Flushed before the fork, or the child would inherit a copy of the unwritten output and could
    // print it again. _exit() then skips the exit handlers and static destructors, which belong to
    // the parent.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    // Only the low 8 bits of the answer come through: 256 reads as 0, and -1 as 255.
    return WEXITSTATUS(status);
#endif
}

// True means that the program ended, even by a crash or with an error code; toolOutput() therefore
// checks the exit status as well.
bool runTool(QProcess& process, const QString& program, const QStringList& arguments) {
    for (int attempt = 1;; ++attempt) {
        process.start(program, arguments);
        if (process.waitForFinished(60000))
            return true;
        // Only a failed start is retried, three attempts in all; a program that overruns its
        // minute is given up at once.
        if (process.error() != QProcess::FailedToStart || attempt == 3) {
            qWarning("%s did not run: %s", qPrintable(program), qPrintable(process.errorString()));
            return false;
        }
        QThread::msleep(200);
    }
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
    if (!runTool(qpdf, u"qpdf"_qs, arguments))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(qpdf.readAll());
    return qpdf.exitCode();
}

QString toolOutput(const QString& program, const QStringList& arguments) {
    QProcess tool;
    if (!runTool(tool, program, arguments) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Code 256 clears the table, 257 ends the data, and strings of two or more bytes get numbers from
// 258 up. "AAA" gives 256, 65, 258, 257: the first A goes out as its byte value and makes "AA"
// entry 258, which then covers the other two.
std::string lzw(const std::string& data) {
    std::vector<int> codes{256};
    std::unordered_map<std::string, int> table;
    int next = 258;
    std::string current;
    const auto code = [&](const std::string& s) {
        return s.size() == 1 ? static_cast<unsigned char>(s[0]) : table.at(s);
    };
    for (char c : data) {
        const std::string longer = current + c;
        if (current.empty() || longer.size() == 1 || table.count(longer)) {
            current = longer;
            continue;
        }
        codes.push_back(code(current));
        table.emplace(longer, next++);
        current = std::string(1, c);
        // Clearing here keeps every code below 512, so 9 bits always suffice. The byte still held
        // must go out before the clear code; the next string then starts empty, just as the
        // decoder's table does.
        if (next >= 500) {
            codes.push_back(code(current));
            codes.push_back(256);
            table.clear();
            next = 258;
            current.clear();
        }
    }
    if (!current.empty())
        codes.push_back(code(current));
    codes.push_back(257);
    std::string out;
    unsigned long bits = 0;
    int held = 0;
    for (int value : codes) {
        // Codes are packed highest bit first. At most 7 + 9 = 16 bits are waiting, so older bits
        // shifted out at the top do no harm.
        bits = (bits << 9) | static_cast<unsigned long>(value);
        held += 9;
        while (held >= 8) {
            out.push_back(static_cast<char>((bits >> (held - 8)) & 0xff));
            held -= 8;
        }
    }
    // The last byte is filled up with zero bits: four codes make 36 bits, so 4 are left over and 4
    // are added.
    if (held > 0)
        out.push_back(static_cast<char>((bits << (8 - held)) & 0xff));
    return out;
}

}  // namespace fixture
