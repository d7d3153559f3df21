// The floor of a split or a merge: the bytes a run of the program wrote, written again as the
// program writes them and with its durability, by a program that has nothing else to do.
// What a run takes beyond this is what making the files costs; this much no run on one thread
// can save.
//
//   pdftool-floor pack FOLDER PACK     the files of FOLDER, names and bytes, into one file
//                                      (unmeasured: what the floor runs read)
//   pdftool-floor split PACK FOLDER    as a split puts its page files in place: each file under
//                                      a temporary name in FOLDER, the disk's writing of a big
//                                      one started once it is complete, one sync of the file
//                                      system, then the renames onto the files' names, an
//                                      earlier file of a name held until the new names are
//                                      durable (one sync of the folder), then let go
//   pdftool-floor merge PACK FOLDER    as a merge puts its one file in place: a temporary
//                                      name, one sync of the file, the rename, one sync of
//                                      the folder
//
// PACK is mapped into memory whole before the first file is made, its pages in place (they are
// the page cache's, which the packing just filled): the files are written from there, with no
// copy into memory of the floor's own, whose page faults took 0.3 s of 100 MB here, three
// times the rest of a merge's floor. One thread, on Linux only (syncfs). Exit status 0, or 1
// with the failure on standard error.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMagic[] = "pdftool-floor pack 1\n";

// As pdf/output_file.cpp: a file this big or bigger has the disk start on it once complete.
constexpr std::size_t kWriteBackFrom = 64 << 10;

struct Entry {
    std::string name;
    const char* data;
    std::size_t size;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "pdftool-floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

[[noreturn]] void failWithout(const std::string& what) {
    std::fprintf(stderr, "pdftool-floor: %s\n", what.c_str());
    std::exit(1);
}

void writeAll(int fd, const char* data, std::size_t size, const std::string& name) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write " + name);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::vector<char> readAll(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("open " + path);
    struct stat info;
    if (::fstat(fd, &info) != 0)
        fail("stat " + path);
    std::vector<char> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("read " + path);
        if (n == 0)
            failWithout("read " + path + ": shorter than its size");
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return bytes;
}

void pack(const std::string& folder, const std::string& packPath) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        fail("open folder " + folder);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info;
        if (::stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());  // the order the program writes its pages in
    std::string out = kMagic;
    for (const std::string& name : names) {
        const std::vector<char> bytes = readAll(folder + "/" + name);
        const auto nameSize = static_cast<std::uint32_t>(name.size());
        const auto size = static_cast<std::uint64_t>(bytes.size());
        out.append(reinterpret_cast<const char*>(&nameSize), sizeof nameSize);
        out.append(name);
        out.append(reinterpret_cast<const char*>(&size), sizeof size);
        out.append(bytes.data(), bytes.size());
    }
    const int fd = ::open(packPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        fail("create " + packPath);
    writeAll(fd, out.data(), out.size(), packPath);
    if (::close(fd) != 0)
        fail("close " + packPath);
}

struct Bytes {
    const char* data;
    std::size_t size;
};

// The file mapped whole, every page of it mapped at once.
Bytes mapAll(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("open " + path);
    struct stat info;
    if (::fstat(fd, &info) != 0)
        fail("stat " + path);
    const auto size = static_cast<std::size_t>(info.st_size);
    void* data =
        size == 0 ? nullptr : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED)
        fail("map " + path);
    ::close(fd);
    return {static_cast<const char*>(data), size};
}

// The pack's files, pointing into its bytes.
std::vector<Entry> entriesOf(const Bytes& bytes, const std::string& packPath) {
    const std::size_t magic = sizeof kMagic - 1;
    if (bytes.size < magic || std::memcmp(bytes.data, kMagic, magic) != 0)
        failWithout(packPath + ": not a pack of pdftool-floor");
    std::vector<Entry> entries;
    std::size_t at = magic;
    const auto take = [&](void* to, std::size_t size) {
        if (bytes.size - at < size)
            failWithout(packPath + ": cut short");
        std::memcpy(to, bytes.data + at, size);
        at += size;
    };
    while (at < bytes.size) {
        std::uint32_t nameSize = 0;
        take(&nameSize, sizeof nameSize);
        std::string name(nameSize, '\0');
        take(name.data(), nameSize);
        std::uint64_t size = 0;
        take(&size, sizeof size);
        if (bytes.size - at < size)
            failWithout(packPath + ": cut short");
        entries.push_back({std::move(name), bytes.data + at, static_cast<std::size_t>(size)});
        at += static_cast<std::size_t>(size);
    }
    return entries;
}

int openFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail("open folder " + folder);
    return fd;
}

void syncFolder(int folder, const std::string& name) {
    if (::fsync(folder) != 0 && errno != EINVAL)  // as the program: some cannot sync folders
        fail("sync folder " + name);
}

// A temporary name of the floor's own; failing rather than reusing a file of that name.
int createTemporary(int folder, const std::string& temporary) {
    const int fd =
        ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        fail("create " + temporary);
    return fd;
}

std::string temporaryName(std::size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "~floor%06zu.tmp", index);
    return name;
}

void split(const std::vector<Entry>& entries, const std::string& folderPath) {
    // Every earlier file of a batch held at once where the system allows it: one sync of the
    // folder for all of them.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    const std::size_t heldAtOnce =
        limit.rlim_cur == RLIM_INFINITY
            ? entries.size()
            : static_cast<std::size_t>(std::max<rlim_t>(16, limit.rlim_cur - 64));
    const int folder = openFolder(folderPath);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::string temporary = temporaryName(k);
        const int fd = createTemporary(folder, temporary);
        writeAll(fd, entries[k].data, entries[k].size, temporary);
        if (entries[k].size >= kWriteBackFrom)
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint, as the program's
        if (::close(fd) != 0)
            fail("close " + temporary);
    }
    // Everything on the disk before the first earlier file is replaced.
    if (::syncfs(folder) != 0)
        fail("sync the file system of " + folderPath);
    for (std::size_t start = 0; start < entries.size(); start += heldAtOnce) {
        const std::size_t end = std::min(entries.size(), start + heldAtOnce);
        std::vector<int> earlier;
        for (std::size_t k = start; k < end; ++k) {
            const int held = ::openat(folder, entries[k].name.c_str(), O_PATH | O_CLOEXEC);
            if (held >= 0)
                earlier.push_back(held);
            if (::renameat(folder, temporaryName(k).c_str(), folder, entries[k].name.c_str()) != 0)
                fail("rename onto " + entries[k].name);
        }
        // The new names are durable before an earlier file's blocks are freed.
        if (!earlier.empty() || end == entries.size())
            syncFolder(folder, folderPath);
        for (const int held : earlier)
            ::close(held);
    }
    ::close(folder);
}

void merge(const std::vector<Entry>& entries, const std::string& folderPath) {
    if (entries.size() != 1)
        failWithout("a merge's pack holds one file");
    const Entry& entry = entries.front();
    const int folder = openFolder(folderPath);
    const std::string temporary = temporaryName(0);
    const int fd = createTemporary(folder, temporary);
    writeAll(fd, entry.data, entry.size, temporary);
    // The new content on the disk before the earlier file goes, the new name after it.
    if (::fsync(fd) != 0)
        fail("sync " + temporary);
    if (::close(fd) != 0)
        fail("close " + temporary);
    if (::renameat(folder, temporary.c_str(), folder, entry.name.c_str()) != 0)
        fail("rename onto " + entry.name);
    syncFolder(folder, folderPath);
    ::close(folder);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode == "pack") {
        pack(argv[2], argv[3]);
        return 0;
    }
    if (mode == "split" || mode == "merge") {
        const Bytes bytes = mapAll(argv[2]);
        const std::vector<Entry> entries = entriesOf(bytes, argv[2]);
        (mode == "split" ? split : merge)(entries, argv[3]);
        return 0;
    }
    std::fputs("usage: pdftool-floor pack FOLDER PACK | split PACK FOLDER | merge PACK FOLDER\n",
               stderr);
    return 2;
}
