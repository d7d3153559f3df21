#include "pdf/error.h"

#include <cstring>

#include <windows.h>

// The system's own words for an error on Windows: Windows' error numbers in the language of
// the user's Windows (FormatMessageW), the C library's numbers as it words them.
namespace pdf {

QString systemMessage(const std::error_code& error) {
    if (error.category() == windowsCategory() || error.category() == std::system_category()) {
        wchar_t* buffer = nullptr;
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(error.value()), 0,
                           reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
        QString text = length ? QString::fromWCharArray(buffer, length).trimmed()
                              : QStringLiteral("Windows error %1").arg(error.value());
        LocalFree(buffer);
        return text;
    }
    if (error.category() == std::generic_category())
        return QString::fromLocal8Bit(std::strerror(error.value()));
    return QString::fromStdString(error.message());
}

}  // namespace pdf
