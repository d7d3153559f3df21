#include "pdf/platform/native_file.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// What is the same on every system; the rest is in native_file_posix.cpp and
// native_file_win.cpp, one of which CMake builds.
namespace pdf::native {

void onThreads(std::size_t count, std::size_t threads, std::size_t perThread,
               const std::function<void(std::size_t index)>& each) {
    std::atomic<std::size_t> next{0};
    const auto some = [&] {
        for (std::size_t k = next++; k < count; k = next++)
            each(k);
    };
    const std::size_t helpers = std::min(threads, count / std::max<std::size_t>(perThread, 1));
    std::vector<std::thread> started;
    try {
        for (std::size_t k = 1; k < helpers; ++k)
            started.emplace_back(some);
    } catch (const std::system_error&) {
        // no more threads to be had: fewer do it
    }
    some();
    for (std::thread& thread : started)
        thread.join();
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}

}  // namespace pdf::native
