#pragma once

#include "pdf/detail/engine_only.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

// The few file-system calls the program makes itself, on wide names on Windows and with the
// system's real error numbers everywhere (Windows errors in pdf::windowsCategory()).
namespace pdf::native {

// What tells whether a file is still the one that was opened.
struct FileIdentity {
    std::int64_t size = -1;
    std::int64_t modified = 0;  // in the system's own units
    std::uint64_t device = 0;
    std::uint64_t file = 0;  // inode, or Windows' file index
    bool operator==(const FileIdentity&) const = default;
};

// How many files the inputs of a run may hold open at once: a share of what the system lets
// the program hold open, so that the program's other files are not refused, and enough that
// a merge of a few hundred files reads its inputs again without opening them again.
std::size_t inputsKeptOpen();

// A file open for reading at any offset.
class ReadHandle {
  public:
    ReadHandle() = default;
    ~ReadHandle() { close(); }
    ReadHandle(const ReadHandle&) = delete;
    ReadHandle& operator=(const ReadHandle&) = delete;

    std::error_code open(const std::filesystem::path& path);
    // Reads up to `length` bytes at `offset`; `got` is 0 at the end of the file.
    std::error_code readAt(std::int64_t offset, char* buffer, std::int64_t length,
                           std::int64_t& got);
    std::error_code identity(FileIdentity& identity) const;
    bool isOpen() const;
    void close();

  private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// What stands at a path an output is about to be written to.
struct Target {
    bool exists = false;
    bool isFolder = false;
    bool readOnly = false;  // marked read-only (or, on POSIX, writable by nobody)
    unsigned mode = 0;      // POSIX permission bits
    unsigned owner = 0, group = 0;
    std::uint64_t device = 0, file = 0;  // which file it is (POSIX; 0 where not known)
};
std::error_code inspectTarget(const std::filesystem::path& path, Target& target);

// How long the calls that create an output and put it in place go on trying while another
// program holds the file for a moment. On Windows, antivirus scanners, search indexers and
// cloud-sync clients open every new file just after it is written, and while one holds it
// Windows refuses to open, rename or replace it (a sharing or lock violation, or "access denied"
// for a file that a move would replace): such a call is tried again, after waits of 10, 20, 40,
// ... ms (at most 250), for about a second from its first refusal, and then fails as refused. A
// wait asks `stopRequested` every few milliseconds (on the waiting thread: a batch waits on
// several) and ends at once when it answers true. One Patience serves the files of one step:
// once a file of them was still held when its time was up, or a wait was stopped, each of the
// others is tried once, so that a folder that refuses every file (a share that lets nobody
// replace its files) fails in a second, not in a second for each file. POSIX systems refuse
// nothing for another program's hold: there nothing waits.
class Patience {
  public:
    static constexpr std::chrono::milliseconds kFirstWait{10};
    static constexpr std::chrono::milliseconds kLongestWait{250};
    static constexpr std::chrono::milliseconds kWaitsInAll{1000};

    explicit Patience(std::function<bool()> stopRequested = {})
        : stopRequested_(std::move(stopRequested)) {}
    Patience(const Patience&) = delete;
    Patience& operator=(const Patience&) = delete;

    // A wait was ended by the stop: the call failed with the file still held.
    bool stopped() const { return stopped_; }

    // The attempts of one call on one file.
    class Tries {
      public:
        explicit Tries(Patience& patience) : patience_(patience) {}
        // After an attempt that another program's hold of `file` refused: waits before the
        // next attempt and tells whether to make it (false: the call fails as refused).
        bool again(const std::filesystem::path& file);

      private:
        Patience& patience_;
        std::chrono::steady_clock::time_point first_;  // the first refusal
        std::chrono::milliseconds next_ = kFirstWait;
        bool refused_ = false;
    };

  private:
    std::function<bool()> stopRequested_;
    std::atomic<bool> spent_{false};  // a file was still held when its time was up
    std::atomic<bool> stopped_{false};
};

// Tests watch the waits: `watcher` is told, on the waiting thread, of every attempt that
// another program's hold of `file` refused, before the wait after it (empty: nobody is).
void watchHeldFiles(std::function<void(const std::filesystem::path& file)> watcher);

// Creates a new file that did not exist before and opens it for writing.
std::error_code createExclusive(const std::filesystem::path& path, std::FILE*& file,
                                Patience& patience);
// Gives the file an earlier file's permissions (POSIX; Windows files take their folder's).
std::error_code copyPermissions(std::FILE* file, const Target& from);
// Flushes the C library's buffer and makes the system write the file's data to the disk.
std::error_code flushToDisk(std::FILE* file);
// Moves `from` onto `to`, replacing a file of that name in one step.
std::error_code replace(const std::filesystem::path& from, const std::filesystem::path& to,
                        Patience& patience);

// An earlier file that a rename is about to replace, held open so that the rename does not
// free it (POSIX; nothing on Windows). Linux's ext4 frees a replaced file inside the rename,
// with the folder locked, and on a disk mounted with `discard` waits there for the disk to
// discard its blocks: a millisecond or more a file, during which no other file in the folder
// can be created or renamed. Held, the file is freed by release() (or when this goes),
// outside the folder's lock, and several releases wait for the disk at once. A file that
// cannot be held is only not held.
class HeldFile {
  public:
    HeldFile() = default;
    ~HeldFile() { release(); }
    HeldFile(HeldFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    HeldFile& operator=(HeldFile&&) = delete;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    void hold(const std::filesystem::path& path);
    void release();

  private:
    int fd_ = -1;
};
// Removes a file; `held` tells whether another program's hold of it refused that (Windows).
std::error_code removeFile(const std::filesystem::path& file, bool& held);
// Makes the folder's entries (new and renamed names) durable (POSIX; nothing on Windows).
std::error_code syncFolder(const std::filesystem::path& folder);
// Begins writing the file's data to the disk without waiting for it, so that a later sync
// finds little left to do (Linux; nothing elsewhere). Its C library buffer must be flushed.
void startWriteBack(std::FILE* file);
// Begins writing the data of the file system that holds `folder` to the disk, on a thread of
// its own that nobody waits for, so that the sync that makes a batch of files durable finds
// little left to do (Linux; nothing elsewhere). Only a hint: it says nothing of success.
void startFileSystemWriteBack(const std::filesystem::path& folder);

// A complete, closed file that a run is about to rename into place.
struct PendingFile {
    std::filesystem::path path;
    bool replacing = false;  // its name is taken by an earlier file
};
// Makes the data of `files`, all in `folder`, durable at once, before they are renamed: one
// sync of the file system that holds them on Linux (raced, when it waits long for other
// programs' data, by syncs of the files themselves), each file elsewhere (on Windows only the
// files that replace an earlier one: see native_file_win.cpp). When it fails, `failed` is
// the index of the file the failure concerns.
std::error_code syncPending(const std::filesystem::path& folder,
                            const std::vector<PendingFile>& files, std::size_t& failed,
                            Patience& patience);
// Tests watch the syncs: `watcher` is told of the files of each syncPending() as it begins
// (empty: nobody is). Called by syncPending() on every system.
void watchSyncs(std::function<void(const std::vector<PendingFile>& files)> watcher);
void toldOfSync(const std::vector<PendingFile>& files);
// Tests: how long the sync of the file system is waited for before the files' own syncs
// begin beside it (Linux; negative: as the program waits), and what its thread does before
// it syncs (empty: nothing).
void raceFileSystemSyncAfter(std::chrono::milliseconds wait, std::function<void()> beforeSync = {});

// Calls `each` for every index below `count`, on up to `threads` threads (the calling one
// among them), one for every `perThread` indices: for file calls that mostly wait for the
// disk, whose waits then overlap. Fewer threads when the system has no more to give.
void onThreads(std::size_t count, std::size_t threads, std::size_t perThread,
               const std::function<void(std::size_t index)>& each);

// Removes a temporary file of the program's own that was not put in place (a write that
// failed, a run that stopped). Where another program holds it (Windows: a scanner reading
// every new file), waits for it a moment (`patience`); a file still held then is removed in
// the background as soon as the other program lets go of it, and at the latest as the
// program ends: none is left behind in the user's folder.
void removeTemporary(const std::filesystem::path& file, Patience& patience);
// Tests: tries once more, now, every temporary file that waits to be removed in the
// background, and tells how many still wait.
std::size_t removeWaitingTemporaries();

// Whether two paths name the same file (through other spellings or links); false when
// either does not exist.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);
// The same of the file inspectTarget() found at `path`, looking at `other` alone where the
// target says which file it is.
bool sameFile(const std::filesystem::path& path, const Target& target,
              const std::filesystem::path& other);

}  // namespace pdf::native
