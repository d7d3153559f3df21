#include "pdf/detail/native_file.h"

#include "pdf/error.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pdf::native {
namespace {

std::error_code errnoError() {
    return {errno, std::generic_category()};
}

#ifdef _WIN32
std::error_code windowsError() {
    return {static_cast<int>(GetLastError()), windowsCategory()};
}
#endif

}  // namespace

#ifdef _WIN32

std::error_code ReadHandle::open(const std::filesystem::path& path) {
    close();
    // Others may go on reading, writing or even renaming the file while it is read here:
    // a run must never keep a user from their own files.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const std::error_code error = windowsError();
        // Windows refuses to open a folder as a file with "access denied": say what it is.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return std::make_error_code(std::errc::is_a_directory);
        return error;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return std::make_error_code(std::errc::is_a_directory);
    }
    handle_ = h;
    return {};
}

std::error_code ReadHandle::readAt(std::int64_t offset, char* buffer, std::int64_t length,
                                   std::int64_t& got) {
    got = 0;
    while (length > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::int64_t>(length, 1 << 30));
        DWORD read = 0;
        if (!ReadFile(handle_, buffer, chunk, &read, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                return {};
            return windowsError();
        }
        if (read == 0)
            return {};
        got += read;
        offset += read;
        buffer += read;
        length -= read;
    }
    return {};
}

std::error_code ReadHandle::identity(FileIdentity& identity) const {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_, &info))
        return windowsError();
    identity.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.modified = (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                        info.ftLastWriteTime.dwLowDateTime;
    identity.device = info.dwVolumeSerialNumber;
    identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return {};
}

bool ReadHandle::isOpen() const {
    return handle_ != nullptr;
}

void ReadHandle::close() {
    if (handle_)
        CloseHandle(handle_);
    handle_ = nullptr;
}

std::error_code inspectTarget(const std::filesystem::path& path, Target& target) {
    target = {};
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return {static_cast<int>(error), windowsCategory()};
        // Windows says "path not found" also when a part of the path is a file: the nearest
        // part that exists tells whether the folder is missing or is no folder.
        for (std::filesystem::path part = path.parent_path();
             !part.empty() && part != part.parent_path(); part = part.parent_path()) {
            const DWORD found = GetFileAttributesW(part.c_str());
            if (found == INVALID_FILE_ATTRIBUTES)
                continue;
            if (!(found & FILE_ATTRIBUTE_DIRECTORY))
                return {ERROR_DIRECTORY, windowsCategory()};
            break;
        }
        return {};
    }
    target.exists = true;
    target.isFolder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    target.readOnly = attributes & FILE_ATTRIBUTE_READONLY;
    return {};
}

std::error_code createExclusive(const std::filesystem::path& path, std::FILE*& file) {
    file = nullptr;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return windowsError();
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        const std::error_code error = errnoError();
        CloseHandle(h);
        return error;
    }
    file = _fdopen(fd, "wb");
    if (!file) {
        const std::error_code error = errnoError();
        _close(fd);
        return error;
    }
    return {};
}

std::error_code copyPermissions(std::FILE*, const Target&) {
    return {};
}

std::error_code flushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0)
        return errnoError();
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (!FlushFileBuffers(h))
        return windowsError();
    return {};
}

std::error_code replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return windowsError();
    return {};
}

std::error_code syncFolder(const std::filesystem::path&) {
    return {};  // NTFS journals its folders; MOVEFILE_WRITE_THROUGH has made the move durable
}

bool syncFileSystem(const std::filesystem::path&, std::error_code& error) {
    error.clear();
    return false;
}

#else  // POSIX

std::error_code ReadHandle::open(const std::filesystem::path& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errnoError();
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return std::make_error_code(std::errc::is_a_directory);
    }
    fd_ = fd;
    return {};
}

std::error_code ReadHandle::readAt(std::int64_t offset, char* buffer, std::int64_t length,
                                   std::int64_t& got) {
    got = 0;
    while (length > 0) {
        const ssize_t n = ::pread(fd_, buffer, static_cast<size_t>(length), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errnoError();
        }
        if (n == 0)
            return {};
        got += n;
        offset += n;
        buffer += n;
        length -= n;
    }
    return {};
}

std::error_code ReadHandle::identity(FileIdentity& identity) const {
    struct stat info;
    if (::fstat(fd_, &info) != 0)
        return errnoError();
    identity.size = info.st_size;
    identity.modified =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    identity.device = info.st_dev;
    identity.file = info.st_ino;
    return {};
}

bool ReadHandle::isOpen() const {
    return fd_ >= 0;
}

void ReadHandle::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::error_code inspectTarget(const std::filesystem::path& path, Target& target) {
    target = {};
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return {};
        return errnoError();
    }
    target.exists = true;
    target.isFolder = S_ISDIR(info.st_mode);
    target.mode = info.st_mode & 07777;
    target.owner = info.st_uid;
    target.group = info.st_gid;
    // Nobody may write it, or this user may not: what a file manager shows as read-only.
    target.readOnly = !target.isFolder && ((info.st_mode & 0222) == 0 ||
                                           (::access(path.c_str(), W_OK) != 0 && errno == EACCES));
    return {};
}

std::error_code createExclusive(const std::filesystem::path& path, std::FILE*& file) {
    file = nullptr;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errnoError();
    file = ::fdopen(fd, "wb");
    if (!file) {
        const std::error_code error = errnoError();
        ::close(fd);
        ::unlink(path.c_str());
        return error;
    }
    return {};
}

std::error_code copyPermissions(std::FILE* file, const Target& from) {
    const int fd = ::fileno(file);
    // The owner and group may only be kept where the system allows it (as the owner, a
    // group one belongs to); the permission bits always.
    if (::fchown(fd, from.owner, from.group) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), from.group) != 0) {
        // stays owned by whoever runs the program, as any new file would
    }
    if (::fchmod(fd, from.mode) != 0)
        return errnoError();
    return {};
}

std::error_code flushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0)
        return errnoError();
    if (::fsync(::fileno(file)) != 0)
        return errnoError();
    return {};
}

std::error_code replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return errnoError();
    return {};
}

std::error_code syncFolder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errnoError();
    std::error_code error;
    if (::fsync(fd) != 0 && errno != EINVAL)  // some file systems cannot sync folders
        error = errnoError();
    ::close(fd);
    return error;
}

bool syncFileSystem(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
#ifdef __linux__
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errnoError();
        return true;
    }
    if (::syncfs(fd) != 0)
        error = errnoError();
    ::close(fd);
    return true;
#else
    (void)folder;
    return false;
#endif
}

#endif

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}

}  // namespace pdf::native
