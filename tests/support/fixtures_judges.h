#pragma once

// Files written by hand (raw objects, encryption), runs in a child process, and the
// judges: poppler's and qpdf's command lines.

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QProcess;

namespace fixture {

// A PDF written by hand: objects numbered from 1 (object 1 the catalog), with a correct
// cross-reference table, so that only what the objects say is odd. `trailer` is added to the
// trailer dictionary ("/Info 7 0 R").
QByteArray rawPdf(const std::vector<std::string>& objects, const std::string& trailer = {});

// The same with one more object, numbered `number` (in a subsection of the table of its own),
// and /Size one more than `number`.
QByteArray rawPdfWithObjectAt(const std::vector<std::string>& objects, long long number,
                              const std::string& object, const std::string& trailer = {});

// A PDF written by hand with objects of the numbers given (in the order given) and one
// cross-reference subsection for each; the trailer's /Size is `size` (one more than the
// highest number when 0), `trailer` added to it, /Root the first object.
QByteArray rawPdfNumbered(const std::vector<std::pair<long long, std::string>>& objects,
                          const std::string& trailer = {}, long long size = 0);

// `pdf` with an incremental update after it: `objects`, a table of their own and a trailer
// of `trailer` (its /Size, /Root and /Prev added), as an editor saves a change.
QByteArray withUpdate(const QByteArray& pdf,
                      const std::vector<std::pair<long long, std::string>>& objects,
                      const std::string& trailer = {});

// `pdf` with its last startxref pointing at no cross-reference table: readers rebuild the
// table from the objects.
QByteArray withStartxrefLost(const QByteArray& pdf);

// `data` as LZW codes, 9 bits wide, as any reader decodes them: the table is cleared before
// it grows past 500 entries.
std::string lzw(const std::string& data);

// The file encrypted with a user password (AES-256).
void encrypt(const QString& from, const QString& to, const std::string& password);

// Runs `body` in a child process and gives its exit status: what `body` answers, or -1 when
// the child did not end normally. Limits set in the child (open files, file size) stay
// there. POSIX only.
int inChildProcess(const std::function<int()>& body);

// Runs a judge (poppler's or qpdf's command line) to its end: false, with a warning that
// says why, when it could not be started or did not end within a minute. A start that
// failed is tried again: under Wine on a busy machine a judge's wait now and then came back
// at once, unfinished.
bool runTool(QProcess& process, const QString& program, const QStringList& arguments);

// Page `page` (counted from 1) of `pdf` as poppler's pdftoppm draws it in grey at
// `resolution` dots per inch, in PGM form; empty when it cannot. `scratch` is a folder for
// the picture.
QByteArray renderGray(const QString& pdf, int page, const QString& scratch, int resolution = 24);

// What `qpdf --check` says of a file: its exit status (0 clean, 2 errors, 3 warnings).
// `password` opens a protected file.
int qpdfCheck(const QString& path, QString* output = nullptr, const QString& password = {});

// A command line tool's standard output (poppler's pdfinfo, qpdf); empty when it failed.
QString toolOutput(const QString& program, const QStringList& arguments);

}  // namespace fixture
