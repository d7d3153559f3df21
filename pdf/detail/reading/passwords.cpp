/*
 * Opens a possibly encrypted file by trial: first with no password, then through the caller's
 * other way in, then with each answer the person gives. An answer is expanded into several
 * encodings, each handed to the open callback in turn. Only qpdf's wrong-password error moves on
 * to the next attempt; other exceptions go to the caller.
 */
#include "pdf/detail/reading/passwords.h"

#include "pdf/error.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QUtil.hh>

namespace pdf {

void wipe(std::string& secret) {
    volatile char* bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        bytes[i] = '\0';
}

PasswordSpellings::PasswordSpellings(const QString& typed) {
    spellings_.reserve(16);  // no reallocation leaves copies behind in freed memory
    spellings_.push_back(typed.toStdString());
    std::string pdfDoc;
    if (QUtil::utf8_to_pdf_doc(spellings_.front(), pdfDoc))
        spellings_.push_back(pdfDoc);
    wipe(pdfDoc);
    std::vector<std::string> repaired = QUtil::possible_repaired_encodings(spellings_.front());
    for (std::string& spelling : repaired) {
        // The list stops at its reserved capacity, since growing would move the strings and free
        // unwiped memory; spellings beyond that are dropped.
        if (spellings_.size() < spellings_.capacity())
            spellings_.push_back(spelling);
        wipe(spelling);
    }
}

PasswordSpellings::~PasswordSpellings() {
    for (std::string& spelling : spellings_)
        wipe(spelling);
}

namespace {

bool isWrongPassword(const QPDFExc& e) {
    return e.getErrorCode() == qpdf_e_password;
}

// Opens with the first spelling of the typed password that fits.
bool openWithTyped(const QString& typed, const std::function<void(const char*)>& open) {
    // Destroyed on return and on a throw alike, so the spellings are wiped either way.
    const PasswordSpellings spellings(typed);
    for (const std::string& spelling : spellings.all()) {
        try {
            open(spelling.c_str());
            return true;
        } catch (const QPDFExc& e) {
            if (!isWrongPassword(e))
                throw;
        }
    }
    return false;
}

}  // namespace

bool openAskingPassword(
    const QString& path,
    const std::function<std::optional<QString>(const QString& file, bool again)>& ask,
    const std::function<void(const char* password)>& open, const std::function<bool()>& otherwise) {
    try {
        open(nullptr);
        return false;
    } catch (const QPDFExc& e) {
        if (!isWrongPassword(e))
            throw;
        // Comes before the question, so nobody is asked for a password the file does not need;
        // false then reports that none was used.
        if (otherwise && otherwise())
            return false;
        if (!ask)
            throw;
    }
    // Ends only by a fitting password, a missing answer or an exception.
    for (bool again = false;; again = true) {
        std::optional<QString> typed = ask(path, again);
        if (!typed)
            throw Error(Failure::PasswordCancelled, path);
        const bool opened = openWithTyped(*typed, open);
        typed->fill(u'\0');
        if (opened)
            return true;
    }
}

}  // namespace pdf
