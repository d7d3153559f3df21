/*
 * Opens a written file afresh and compares its page count with the expected one. A mismatch, a
 * warning or a std::exception becomes text in `problem`, and the single throw at the end reports
 * it against `target`.
 */
#include "pdf/detail/read_back.h"

#include "pdf/detail/file_input.h"
#include "pdf/error.h"

#include <qpdf/QUtil.hh>

#include <exception>

namespace pdf {

void readBack(const QString& written, const QString& target, int pages, QPDF* like) {
    QString problem;
    try {
        auto input = std::make_shared<FileInput>(written);
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // Recovery would rebuild a broken cross-reference table and so hide the damage looked for
        // here.
        pdf.setAttemptRecovery(false);
        std::string key;
        if (like && like->isEncrypted()) {
            // The file is protected with the same key as `like`: no password is needed.
            pdf.setPasswordIsHexKey(true);
            key = QUtil::hex_encode(like->getEncryptionKey());
        }
        pdf.processInputSource(input, key.empty() ? nullptr : key.c_str());
        // Walking the pages comes before anyWarnings() is asked, so warnings raised by the walk
        // count too.
        const int found = static_cast<int>(pdf.getAllPages().size());
        if (found != pages) {
            problem = QStringLiteral("the file holds %1 pages where %2 were written")
                          .arg(found)
                          .arg(pages);
        } else if (pdf.anyWarnings()) {
            problem = QStringLiteral("the file's page tree or cross-reference table is damaged");
        }
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }
    if (!problem.isEmpty())
        throw Error(Failure::WrittenFileBroken, target, problem);
}

}  // namespace pdf
