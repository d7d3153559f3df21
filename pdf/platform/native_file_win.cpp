#include "pdf/platform/native_file.h"

#include "pdf/error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// The file calls on Windows: wide names, Windows' own error numbers.
namespace pdf::native {

// Windows' handles are not counted against a small limit, as POSIX descriptors are.
std::size_t inputsKeptOpen() {
    return 256;
}

namespace {

std::error_code windowsError() {
    return {static_cast<int>(GetLastError()), windowsCategory()};
}

// Whether Windows refused a call on `file` with `error` because another program holds the
// file: a sharing or lock violation, or "access denied" where a plain file stands at the
// name (Windows' answer to a move onto a file held open without FILE_SHARE_DELETE).
// "Access denied" for a folder, a read-only file or a name that nothing stands at (a folder
// in which this user may not create files) is a refusal that no wait changes.
bool heldByAnother(DWORD error, const std::filesystem::path& file) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return true;
    if (error != ERROR_ACCESS_DENIED)
        return false;
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

// Makes `attempt` (a Windows call that leaves its error for GetLastError) until it succeeds,
// fails for another reason than another program's hold of `file`, or `patience` gives up;
// the error is the last attempt's.
template <class Attempt>
std::error_code attemptWhileHeld(Patience& patience, const std::filesystem::path& file,
                                 const Attempt& attempt) {
    Patience::Tries tries(patience);
    for (;;) {
        if (attempt())
            return {};
        const DWORD error = GetLastError();
        if (!heldByAnother(error, file) || !tries.again(file))
            return {static_cast<int>(error), windowsCategory()};
    }
}

}  // namespace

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

std::error_code createExclusive(const std::filesystem::path& path, std::FILE*& file,
                                Patience& patience) {
    file = nullptr;
    // Others may read it while it is written: the run itself reads it back before the file
    // takes its name.
    HANDLE h = INVALID_HANDLE_VALUE;
    if (const std::error_code error = attemptWhileHeld(patience, path, [&] {
            h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            return h != INVALID_HANDLE_VALUE;
        }))
        return error;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        const std::error_code error = lastErrno();
        CloseHandle(h);
        return error;
    }
    file = _fdopen(fd, "wb");
    if (!file) {
        const std::error_code error = lastErrno();
        _close(fd);
        return error;
    }
    return {};
}

bool sameFile(const std::filesystem::path& path, const Target&,
              const std::filesystem::path& other) {
    return sameFile(path, other);
}

std::error_code copyPermissions(std::FILE*, const Target&) {
    return {};
}

std::error_code flushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0)
        return lastErrno();
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (!FlushFileBuffers(h))
        return windowsError();
    return {};
}

std::error_code replace(const std::filesystem::path& from, const std::filesystem::path& to,
                        Patience& patience) {
    // Refused while another program holds either file: the new one (a scanner reading it),
    // or the earlier one that `to` names, which is the one that "access denied" concerns.
    return attemptWhileHeld(patience, to, [&] {
        return MoveFileExW(from.c_str(), to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
}

std::error_code removeFile(const std::filesystem::path& file, bool& held) {
    held = false;
    if (DeleteFileW(file.c_str()))
        return {};
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return {};
    held = heldByAnother(error, file);
    return {static_cast<int>(error), windowsCategory()};
}

std::error_code syncFolder(const std::filesystem::path&) {
    return {};  // NTFS journals its folders; MOVEFILE_WRITE_THROUGH has made the move durable
}

void HeldFile::hold(const std::filesystem::path&) {
    // Nothing: MoveFileExW refuses to replace a file held open without FILE_SHARE_DELETE, and
    // what Windows' file systems do with a replaced file's blocks was not measured to wait.
}

void HeldFile::release() {}

void startWriteBack(std::FILE*) {
    // Windows starts writing a closed file's data soon by itself; its only call that asks
    // for it waits until the data is on the disk (FlushFileBuffers, in syncPending).
}

void startFileSystemWriteBack(const std::filesystem::path&) {}

void raceFileSystemSyncAfter(std::chrono::milliseconds, std::function<void()>) {}

std::error_code syncPending(const std::filesystem::path&, const std::vector<PendingFile>& files,
                            std::size_t& failed, Patience& patience) {
    failed = 0;
    toldOfSync(files);
    // Windows has no call that syncs many files at once, and flushing each new file costs
    // the time of the whole run again. What the promise needs: a file that replaces an
    // earlier one is on the disk before its rename (MOVEFILE_WRITE_THROUGH makes the rename
    // itself durable), so no earlier file is lost; NTFS keeps its folders consistent. Each
    // flush waits for the disk: a few threads flush at once, so that the waits overlap.
    std::vector<std::size_t> replacing;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (files[k].replacing)
            replacing.push_back(k);
    }
    std::vector<std::error_code> errors(files.size());
    native::onThreads(replacing.size(), 4, 16, [&](std::size_t i) {
        const std::size_t k = replacing[i];
        // A scanner that reads the new file without letting others write it keeps it from
        // being opened for writing, as FlushFileBuffers needs, until it is done.
        HANDLE h = INVALID_HANDLE_VALUE;
        errors[k] = attemptWhileHeld(patience, files[k].path, [&] {
            h = CreateFileW(files[k].path.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            return h != INVALID_HANDLE_VALUE;
        });
        if (errors[k])
            return;
        if (!FlushFileBuffers(h))
            errors[k] = windowsError();
        CloseHandle(h);
    });
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (errors[k]) {
            failed = k;
            return errors[k];
        }
    }
    return {};
}

}  // namespace pdf::native
