/*
 * Gathers the byte strings to try for one typed password, starting with its plain UTF-8 form, and
 * zeroes them on destruction. The temporary strings made along the way are zeroed as soon as they
 * have been copied.
 */
#include "pdf/detail/passwords.h"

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
        // Once the reserved room is used up, further candidates are dropped.
        if (spellings_.size() < spellings_.capacity())
            spellings_.push_back(spelling);
        wipe(spelling);
    }
}

PasswordSpellings::~PasswordSpellings() {
    for (std::string& spelling : spellings_)
        wipe(spelling);
}

}  // namespace pdf
