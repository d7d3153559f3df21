#pragma once

#include "pdf/detail/engine_only.h"

#include <QString>

#include <functional>
#include <optional>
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

// Opens a file that may need a password. Calls `open` with none first; when the file needs
// one and `ask` is given, asks it (`again` after a wrong one) and calls `open` with each
// spelling of the typed password until one opens the file. Returns whether a password was
// needed. Throws Error(PasswordCancelled) when the person gives no answer, and whatever
// `open` throws (qpdf's QPDFExc) when the failure is not a password's. `otherwise`, when
// given, is asked first when the file needs a password: true when it has opened the file
// in another way, which needs none.
bool openAskingPassword(
    const QString& path,
    const std::function<std::optional<QString>(const QString& file, bool again)>& ask,
    const std::function<void(const char* password)>& open,
    const std::function<bool()>& otherwise = {});

// Overwrites the text's bytes in a way the compiler cannot leave out.
void wipe(std::string& secret);

}  // namespace pdf
