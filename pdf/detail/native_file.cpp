#include "pdf/detail/native_file.h"

// What is the same on every system; the rest is in native_file_posix.cpp and
// native_file_win.cpp, one of which CMake builds.
namespace pdf::native {

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}

}  // namespace pdf::native
