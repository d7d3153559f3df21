#pragma once

#include "pdf/detail/engine_only.h"

#include <QString>

#include <string>
#include <vector>

namespace pdf {

// The spellings under which a typed password may have been stored in a file, wiped from
// memory when this goes. Older encryption expects the password in PDFDocEncoding, newer in
// UTF-8, and a password typed on another system may have come through in either; these are
// what qpdf's own command line tries.
class PasswordSpellings {
  public:
    explicit PasswordSpellings(const QString& typed);
    ~PasswordSpellings();
    PasswordSpellings(const PasswordSpellings&) = delete;
    PasswordSpellings& operator=(const PasswordSpellings&) = delete;

    const std::vector<std::string>& all() const { return spellings_; }

  private:
    std::vector<std::string> spellings_;
};

// Overwrites the text's bytes in a way the compiler cannot leave out.
void wipe(std::string& secret);

}  // namespace pdf
