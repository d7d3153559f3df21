#pragma once

#include "pdf/detail/engine_only.h"

#include <QString>
#include <qpdf/QPDF.hh>

#include <string>
#include <utility>
#include <vector>

namespace pdf {

// Encryption that only a rebuilt trailer claims. A damaged file of several revisions, whose
// cross-reference table qpdf rebuilds, is read with the trailer qpdf picks; when that one
// carries /Encrypt while another revision's does not and the pages are plain, the file is
// no encrypted file (other readers take the other trailer): qpdf would ask for a password
// that does not exist, or decrypt plain data into noise.

// What the trailers a file holds say of encryption: the dictionary after each "trailer"
// keyword and that of each cross-reference stream.
struct TrailerEncryption {
    bool someWithout = false;  // one of them carries no /Encrypt
    // The /Encrypt keys of the others, each as the offset of its name and the bytes that
    // hide it (a name of the same length), for FileInput::Presentation::masks.
    std::vector<std::pair<qpdf_offset_t, std::string>> hidden;
};
TrailerEncryption findTrailerEncryption(const QString& path);

// Whether the content of the first pages of `pdf` (a few of them, found through the page
// tree) reads as page content: it decodes, and the words it holds are the content's own, as
// data that is still encrypted would not be.
bool pagesReadPlain(QPDF& pdf);

}  // namespace pdf
