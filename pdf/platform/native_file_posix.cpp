#include "pdf/platform/native_file.h"

#include "pdf/error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The file calls on Linux and other POSIX systems.
namespace pdf::native {

namespace {

// The folder (the current one when empty), opened to sync it or its file system; -1 and errno
// when it cannot be.
int openFolder(const std::filesystem::path& folder) {
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

std::size_t inputsKeptOpen() {
    // Asked each time (a system call, beside the open it is asked for): the limit may be
    // lowered while the program runs.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 16;
    if (limit.rlim_cur == RLIM_INFINITY)
        return 256;
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 16, 256);
}

std::error_code ReadHandle::open(const std::filesystem::path& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return lastErrno();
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
            return lastErrno();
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
        return lastErrno();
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
        return lastErrno();
    }
    target.exists = true;
    target.isFolder = S_ISDIR(info.st_mode);
    target.mode = info.st_mode & 07777;
    target.owner = info.st_uid;
    target.group = info.st_gid;
    target.device = static_cast<std::uint64_t>(info.st_dev);
    target.file = static_cast<std::uint64_t>(info.st_ino);
    // Nobody may write it, or this user may not: what a file manager shows as read-only.
    // Its owner may write it where its owner's bit says so (and the system's administrator
    // always), without asking the system.
    const uid_t user = ::geteuid();
    const bool ownWritable = user == 0 || (info.st_uid == user && (info.st_mode & 0200) != 0);
    target.readOnly = !target.isFolder &&
                      ((info.st_mode & 0222) == 0 ||
                       (!ownWritable && ::access(path.c_str(), W_OK) != 0 && errno == EACCES));
    return {};
}

bool sameFile(const std::filesystem::path& path, const Target& target,
              const std::filesystem::path& other) {
    if (!target.exists || target.file == 0)
        return sameFile(path, other);
    struct stat info;
    return ::stat(other.c_str(), &info) == 0 &&
           static_cast<std::uint64_t>(info.st_dev) == target.device &&
           static_cast<std::uint64_t>(info.st_ino) == target.file;
}

// No other program's hold keeps POSIX systems from creating, renaming or replacing a file:
// nothing here waits, whatever `Patience` allows.
std::error_code createExclusive(const std::filesystem::path& path, std::FILE*& file, Patience&) {
    file = nullptr;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return lastErrno();
    file = ::fdopen(fd, "wb");
    if (!file) {
        const std::error_code error = lastErrno();
        ::close(fd);
        ::unlink(path.c_str());
        return error;
    }
    return {};
}

std::error_code copyPermissions(std::FILE* file, const Target& from) {
    const int fd = ::fileno(file);
    // Mostly the new file has them already (the user's own file, the usual bits): changing
    // them would only write the file's metadata again.
    struct stat now;
    if (::fstat(fd, &now) == 0 && now.st_uid == from.owner && now.st_gid == from.group &&
        (now.st_mode & 07777) == from.mode)
        return {};
    // The owner and group may only be kept where the system allows it (as the owner, a
    // group one belongs to); the permission bits always.
    if (::fchown(fd, from.owner, from.group) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), from.group) != 0) {
        // stays owned by whoever runs the program, as any new file would
    }
    if (::fchmod(fd, from.mode) != 0)
        return lastErrno();
    return {};
}

std::error_code flushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0)
        return lastErrno();
    if (::fsync(::fileno(file)) != 0)
        return lastErrno();
    return {};
}

std::error_code replace(const std::filesystem::path& from, const std::filesystem::path& to,
                        Patience&) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return lastErrno();
    return {};
}

std::error_code removeFile(const std::filesystem::path& file, bool& held) {
    held = false;  // no POSIX system refuses for another program's hold
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return lastErrno();
    return {};
}

std::error_code syncFolder(const std::filesystem::path& folder) {
    const int fd = openFolder(folder);
    if (fd < 0)
        return lastErrno();
    std::error_code error;
    if (::fsync(fd) != 0 && errno != EINVAL)  // some file systems cannot sync folders
        error = lastErrno();
    ::close(fd);
    return error;
}

void HeldFile::hold(const std::filesystem::path& path) {
    release();
#ifdef O_PATH
    // A reference to the file only: needs no permission to read it.
    fd_ = ::open(path.c_str(), O_PATH | O_CLOEXEC);
#else
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
#endif
}

void HeldFile::release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void startWriteBack(std::FILE* file) {
#ifdef __linux__
    // Only a hint: the sync that follows is what makes the file durable, and reports.
    ::sync_file_range(::fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
#endif
}

#ifdef __linux__
namespace {

// How long the sync of the whole file system is waited for alone. It waits for every
// program's data on that file system: mostly a few tens of milliseconds, but seconds while
// another program writes much at once (measured: 0.03 s alone, 1.8 s beside a copy of 3 GB
// that flushed its data, where syncs of the 2,000 page files themselves took 0.05 to 0.2 s).
constexpr auto kSyncAlone = std::chrono::milliseconds(100);
std::atomic<long long> syncAloneForTests{-1};
std::mutex testHookMutex;
std::shared_ptr<std::function<void()>> beforeSyncForTests;
// The threads that sync the files one by one: their waits for the disk overlap.
constexpr std::size_t kSyncThreads = 16;

// Syncs the file system that holds the folder `fd` and closes it.
std::error_code syncFileSystemAndClose(int fd) {
    std::error_code error;
    if (::syncfs(fd) != 0)
        error = lastErrno();
    ::close(fd);
    return error;
}

// One sync of the file system, on a thread of its own, that may outlive the call that began
// it (a sync cannot be stopped): what it shares lives as long as the last of them.
struct FileSystemSync {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::error_code error;
};

}  // namespace
#endif

void startFileSystemWriteBack(const std::filesystem::path& folder) {
#ifdef __linux__
    const int fd = openFolder(folder);
    if (fd < 0)
        return;
    try {
        std::thread([fd] { (void)syncFileSystemAndClose(fd); }).detach();
    } catch (const std::system_error&) {
        ::close(fd);  // no thread to be had: it was only a hint
    }
#else
    (void)folder;
#endif
}

void raceFileSystemSyncAfter(std::chrono::milliseconds wait, std::function<void()> beforeSync) {
#ifdef __linux__
    syncAloneForTests = wait.count();
    std::lock_guard lock(testHookMutex);
    beforeSyncForTests =
        beforeSync ? std::make_shared<std::function<void()>>(std::move(beforeSync)) : nullptr;
#else
    (void)wait;
    (void)beforeSync;
#endif
}

std::error_code syncPending(const std::filesystem::path& folder,
                            const std::vector<PendingFile>& files, std::size_t& failed, Patience&) {
    failed = 0;
    toldOfSync(files);
    if (files.empty())
        return {};
#ifdef __linux__
    // One call for all of them (their write-back began as each was complete). When it keeps
    // waiting for other programs' data, syncs of these files alone run beside it; whichever
    // ends first has made them durable.
    const int fd = openFolder(folder);
    if (fd < 0)
        return lastErrno();
    auto sync = std::make_shared<FileSystemSync>();
    std::shared_ptr<std::function<void()>> hook;
    {
        std::lock_guard lock(testHookMutex);
        hook = beforeSyncForTests;
    }
    try {
        std::thread([sync, fd, hook] {
            if (hook)
                (*hook)();
            const std::error_code error = syncFileSystemAndClose(fd);
            std::lock_guard lock(sync->mutex);
            sync->done = true;
            sync->error = error;
            sync->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // no thread to be had: the sync on this one, alone
        failed = files.size() - 1;
        return syncFileSystemAndClose(fd);
    }
    const auto syncEnded = [&] {
        std::lock_guard lock(sync->mutex);
        return sync->done;
    };
    {
        std::unique_lock lock(sync->mutex);
        const long long forTests = syncAloneForTests;
        const auto alone = forTests < 0 ? kSyncAlone : std::chrono::milliseconds(forTests);
        if (sync->ended.wait_for(lock, alone, [&] { return sync->done; })) {
            failed = files.size() - 1;
            return sync->error;
        }
    }
    std::mutex mutex;
    std::error_code ownError;
    std::size_t ownFailed = files.size();
    onThreads(files.size(), kSyncThreads, 1, [&](std::size_t k) {
        if (syncEnded())
            return;
        std::error_code error;
        const int file = ::open(files[k].path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            error = lastErrno();
        } else {
            if (::fdatasync(file) != 0)
                error = lastErrno();
            ::close(file);
        }
        if (error) {
            std::lock_guard lock(mutex);
            if (k < ownFailed) {
                ownFailed = k;
                ownError = error;
            }
        }
    });
    // The files' own syncs ended, or the sync of the file system did before them. Where one
    // of them failed, the sync of the file system is waited for, and either failure told.
    std::unique_lock lock(sync->mutex);
    if (ownFailed < files.size()) {
        sync->ended.wait(lock, [&] { return sync->done; });
        if (sync->error) {
            failed = files.size() - 1;
            return sync->error;
        }
        failed = ownFailed;
        return ownError;
    }
    if (sync->done) {
        failed = files.size() - 1;
        return sync->error;
    }
    return {};
#else
    (void)folder;
    for (std::size_t k = 0; k < files.size(); ++k) {
        failed = k;
        const int fd = ::open(files[k].path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return lastErrno();
        std::error_code error;
        if (::fsync(fd) != 0)
            error = lastErrno();
        ::close(fd);
        if (error)
            return error;
    }
    return {};
#endif
}

}  // namespace pdf::native
