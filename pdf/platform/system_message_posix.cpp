#include "pdf/error.h"

#include <cstring>

// The system's own words for an error on POSIX systems, in the user's language where the C
// library has them.
namespace pdf {

QString systemMessage(const std::error_code& error) {
    if (error.category() == windowsCategory())
        return QStringLiteral("Windows error %1").arg(error.value());
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        return QString::fromLocal8Bit(std::strerror(error.value()));
    return QString::fromStdString(error.message());
}

}  // namespace pdf
