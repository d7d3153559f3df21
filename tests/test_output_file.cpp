#include "merge/merge_run.h"
#include "pdf/detail/writing/spooled_output.h"
#include "pdf/error.h"
#include "pdf/messages.h"
#include "pdf/output_file.h"
#include "pdf/platform/filename.h"
#include "pdf/platform/native_file.h"
#include "pdf/process_tuning.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <qpdf/QPDFSystemError.hh>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/syscall.h>

// The program's calls to fsync come here first, so that a test can make them fail as a
// failing disk would.
// Read also by the write-back's own detached thread, which may still run after a run.
static std::atomic<bool> g_failSync = false;
extern "C" int fsync(int fd) {
    if (g_failSync) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}
// And its one sync of a whole batch of files.
extern "C" int syncfs(int fd) {
    if (g_failSync) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_syncfs, fd));
}
#endif

using fixture::fileBytes;
using fixture::filesIn;
using fixture::writeFile;
Q_DECLARE_METATYPE(pdf::Failure)

namespace {

std::optional<pdf::Failure> failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const pdf::Error& e) {
        return e.failure();
    }
    return std::nullopt;
}

// The name of a file the program told of.
QString nameOf(const std::filesystem::path& file) {
    return QString::fromStdU16String(file.filename().u16string());
}

#ifdef Q_OS_WIN
// Another program that opens the files it sees for a moment, as antivirus scanners, search
// indexers and cloud-sync clients do: it holds them letting others only read them, so that
// Windows refuses to replace, rename or write them, and lets go of them all once the
// program's attempts on them were refused `letGoAfter` times (0: only when this goes). It
// hears of each refusal as the program is refused (native::watchHeldFiles), so that nothing
// depends on how long anything takes.
class OtherProgram {
  public:
    explicit OtherProgram(int letGoAfter = 0) : letGoAfter_(letGoAfter) {
        pdf::native::watchHeldFiles([this](const std::filesystem::path& file) { refused(file); });
    }
    ~OtherProgram() {
        pdf::native::watchHeldFiles({});
        std::lock_guard lock(mutex_);
        letGo();
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    bool hold(const QString& path) {
        HANDLE h =
            CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), GENERIC_READ,
                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        std::lock_guard lock(mutex_);
        held_.push_back(h);
        return true;
    }
    // How often the program was refused the file of this name (empty: any file).
    int refusals(const QString& name = {}) const {
        std::lock_guard lock(mutex_);
        return name.isEmpty() ? total_ : counts_.value(name);
    }
    // Called after each refusal, on the refused thread, before the program waits.
    std::function<void()> whenRefused;

  private:
    void refused(const std::filesystem::path& file) {
        {
            std::lock_guard lock(mutex_);
            ++counts_[nameOf(file)];
            if (++total_ == letGoAfter_)
                letGo();
        }
        if (whenRefused)
            whenRefused();
    }
    void letGo() {
        for (HANDLE h : held_)
            CloseHandle(h);
        held_.clear();
    }

    const int letGoAfter_;
    mutable std::mutex mutex_;
    std::vector<HANDLE> held_;
    QHash<QString, int> counts_;
    int total_ = 0;
};

// Page `page`'s file of a split of "in.pdf" in `folder`.
QString pageFile(const QTemporaryDir& folder, int page) {
    return folder.filePath(split::outputName(u"in"_qs, page));
}

// The program's temporary files in `folder`.
QStringList temporaryFiles(const QString& folder) {
    return filesIn(folder).filter(QRegularExpression(u"^~.*\\.tmp$"_qs));
}
#endif

}  // namespace

class TestOutputFile : public QObject {
    Q_OBJECT

  private slots:
    void committedFileAppearsComplete();
    void spoolHandsOverEveryByte_data();
    void spoolHandsOverEveryByte();
    void spoolTellsOfAFullDisk_data();
    void spoolTellsOfAFullDisk();
    void uncommittedFileLeavesNothing();
    void uncommittedFileKeepsEarlierFile();
    void commitReplacesEarlierFile();
    void refusesToReplaceAnInput_data();
    void refusesToReplaceAnInput();
    void folderFailures_data();
    void folderFailures();
    void temporaryNameIsShortAndBeside();
    void longNames_data();
    void longNames();
    void whatStandsAtTheName_data();
    void whatStandsAtTheName();
    void earlierFileHeldOpen_data();
    void earlierFileHeldOpen();
    void pathsNearTheWindowsLimit_data();
    void pathsNearTheWindowsLimit();
    void replacedFileKeepsItsPermissions();
    void failedSyncKeepsEarlierFile();
    void tooManyOpenFiles();
    void fullDiskKeepsEarlierFile();
    void fullDiskDuringARun_data();
    void fullDiskDuringARun();
    void batchPutsFilesInPlaceTogether_data();
    void batchPutsFilesInPlaceTogether();
    void batchPutsReplacingFilesFirst_data();
    void batchPutsReplacingFilesFirst();
    void failedBatchSyncKeepsEveryEarlierFile_data();
    void failedBatchSyncKeepsEveryEarlierFile();
    void waitsForAHeldFile_data();
    void waitsForAHeldFile();
    void heldForAMoment_data();
    void heldForAMoment();
    void runWaitsForAHeldFile_data();
    void runWaitsForAHeldFile();
    void heldLongerThanTheWait_data();
    void heldLongerThanTheWait();
    void newPageHeldAtItsSync();
    void stopEndsTheWait_data();
    void stopEndsTheWait();
    void refusalsNotWaitedFor_data();
    void refusalsNotWaitedFor();
    void slowFileSystemSyncIsRaced();
};

void TestOutputFile::committedFileAppearsComplete() {
    QTemporaryDir dir;
    const QString target = dir.filePath(u"出力.pdf"_qs);
    {
        pdf::OutputFile file(target, {});
        QVERIFY(!QFile::exists(target));
        QCOMPARE(filesIn(dir.path()).size(), 1);  // the temporary file, beside the target
        std::fputs("content", file.stream());
        file.commit();
    }
    QCOMPARE(fileBytes(target), QByteArray("content"));
    QCOMPARE(filesIn(dir.path()), QStringList{u"出力.pdf"_qs});
}

// What the writer writes reaches the file whole, in pieces of any size and with the ends of
// streams in between; a file small enough stays in memory to be read back.
void TestOutputFile::spoolHandsOverEveryByte_data() {
    constexpr int kKept = static_cast<int>(pdf::SpooledOutput::kKeptBytes);
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("piece");
    QTest::newRow("empty") << 0 << 1;
    QTest::newRow("a page of text") << 818 << 7;
    QTest::newRow("just less than is kept") << kKept - 1 << 4096;
    QTest::newRow("as much as is kept") << kKept << 1000;
    QTest::newRow("one byte more, byte by byte") << kKept + 1 << 1;
    QTest::newRow("several blocks in big pieces") << 3 * kKept + 5 << 100000;
}

void TestOutputFile::spoolHandsOverEveryByte() {
    QFETCH(int, size);
    QFETCH(int, piece);
    std::mt19937 random(static_cast<unsigned>(size));
    std::string data(static_cast<size_t>(size), '\0');
    for (char& c : data)
        c = static_cast<char>(random() & 0xFF);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.pdf"_qs);
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    QVERIFY(file);
    pdf::SpooledOutput spool(file);
    for (size_t at = 0, n = 0; at < data.size(); at += static_cast<size_t>(piece), ++n) {
        const size_t length = std::min(static_cast<size_t>(piece), data.size() - at);
        spool.write(reinterpret_cast<const unsigned char*>(data.data() + at), length);
        if (n % 3 == 0)
            spool.finish();  // a stream's end
    }
    spool.complete();
    QCOMPARE(std::fclose(file), 0);
    QCOMPARE(fileBytes(path), QByteArray::fromStdString(data));
    QCOMPARE(spool.size(), data.size());
    if (data.size() < pdf::SpooledOutput::kKeptBytes)
        QVERIFY(spool.kept() == data);
    else
        QVERIFY(spool.kept().empty());
}

// Where the disk is full, a small file fails when its buffer is flushed (as every file
// written through the C library does), a big one at the write itself, with the system's
// number that tells a full disk from other failures.
void TestOutputFile::spoolTellsOfAFullDisk_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("failsAtWrite");
    QTest::newRow("small") << 1024 << false;
    QTest::newRow("bigger than is kept") << 300 * 1024 << true;
}

void TestOutputFile::spoolTellsOfAFullDisk() {
#ifndef __linux__
    QSKIP("needs /dev/full");
#else
    QFETCH(int, size);
    QFETCH(bool, failsAtWrite);
    std::FILE* file = std::fopen("/dev/full", "wb");
    QVERIFY(file);
    const std::string data(static_cast<size_t>(size), 'x');
    std::optional<int> thrown;
    try {
        pdf::SpooledOutput spool(file);
        spool.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
        spool.complete();
    } catch (const QPDFSystemError& e) {
        thrown = e.getErrno();
    }
    const int flushed = std::fflush(file);
    const int flushError = errno;
    std::fclose(file);
    if (failsAtWrite) {
        QCOMPARE(thrown, std::optional(ENOSPC));
    } else {
        QCOMPARE(thrown, std::nullopt);
        QCOMPARE(flushed, EOF);
        QCOMPARE(flushError, ENOSPC);
    }
#endif
}

void TestOutputFile::uncommittedFileLeavesNothing() {
    QTemporaryDir dir;
    {
        pdf::OutputFile file(dir.filePath(u"a.pdf"_qs), {});
        std::fputs("partial", file.stream());
    }
    QCOMPARE(filesIn(dir.path()), QStringList());
}

void TestOutputFile::uncommittedFileKeepsEarlierFile() {
    QTemporaryDir dir;
    const QString target = dir.filePath(u"a.pdf"_qs);
    writeFile(target, "earlier");
    {
        pdf::OutputFile file(target, {});
        std::fputs("partial", file.stream());
    }
    QCOMPARE(fileBytes(target), QByteArray("earlier"));
    QCOMPARE(filesIn(dir.path()), QStringList{u"a.pdf"_qs});
}

void TestOutputFile::commitReplacesEarlierFile() {
    QTemporaryDir dir;
    const QString target = dir.filePath(u"a.pdf"_qs);
    writeFile(target, "earlier");
    pdf::OutputFile file(target, {});
    std::fputs("newer", file.stream());
    file.commit();
    QCOMPARE(fileBytes(target), QByteArray("newer"));
    QCOMPARE(filesIn(dir.path()), QStringList{u"a.pdf"_qs});
}

void TestOutputFile::refusesToReplaceAnInput_data() {
    QTest::addColumn<QString>("name");  // the input's, in the test's folder
    QTest::addColumn<QString>("how");
    QTest::newRow("same path") << u"in.pdf"_qs << u"same"_qs;
    QTest::newRow("other spelling") << u"in.pdf"_qs << u"spelling"_qs;
    QTest::newRow("japanese names, other spelling") << u"書類/見積書.pdf"_qs << u"spelling"_qs;
    // Beyond Windows' 260 characters, where its paths take another form.
    QTest::newRow("long path, other spelling")
        << (QString(60, QChar(u'書')) + u'/').repeated(5) + u"見積書.pdf"_qs << u"spelling"_qs;
#ifdef Q_OS_WIN
    QTest::newRow("japanese name in other case") << u"書類/見積書-Final.pdf"_qs << u"case"_qs;
    QTest::newRow("backslashes") << u"書類/見積書.pdf"_qs << u"native"_qs;
#else
    QTest::newRow("hard link") << u"in.pdf"_qs << u"link"_qs;
    QTest::newRow("japanese hard link") << u"書類/見積書.pdf"_qs << u"link"_qs;
#endif
}

void TestOutputFile::refusesToReplaceAnInput() {
    QFETCH(QString, name);
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString input = dir.filePath(name);
    QVERIFY(QDir().mkpath(QFileInfo(input).absolutePath()));
    writeFile(input, "input");
    QString target = input;
    if (how == u"spelling")
        target = QFileInfo(input).absolutePath() + u"/./"_qs + QFileInfo(input).fileName();
    if (how == u"case")
        target = input.toUpper();
    if (how == u"native")
        target = QDir::toNativeSeparators(input);
#ifndef Q_OS_WIN
    if (how == u"link") {
        target = dir.filePath(u"link.pdf"_qs);
        QCOMPARE(
            ::link(QFile::encodeName(input).constData(), QFile::encodeName(target).constData()), 0);
    }
#endif
    QCOMPARE(failureOf([&] {
                 pdf::OutputFile file(target, {u"/elsewhere/x.pdf"_qs, input});
             }),
             pdf::Failure::WouldReplaceInput);
    QCOMPARE(fileBytes(input), QByteArray("input"));
}

void TestOutputFile::folderFailures_data() {
    QTest::addColumn<QString>("folder");  // below the test's own folder
    QTest::addColumn<pdf::Failure>("failure");
    QTest::newRow("missing folder") << u"gone"_qs << pdf::Failure::FolderMissing;
    QTest::newRow("folder under a missing one") << u"gone/deeper"_qs << pdf::Failure::FolderMissing;
    QTest::newRow("regular file as folder") << u"file.txt"_qs << pdf::Failure::NotAFolder;
}

void TestOutputFile::folderFailures() {
    QFETCH(QString, folder);
    QFETCH(pdf::Failure, failure);
    QTemporaryDir dir;
    writeFile(dir.filePath(u"file.txt"_qs), "text");
    const QString target = dir.filePath(folder + u"/a.pdf"_qs);
    QCOMPARE(failureOf([&] { pdf::OutputFile file(target, {}); }), failure);
    QCOMPARE(filesIn(dir.path()), QStringList{u"file.txt"_qs});
}

void TestOutputFile::temporaryNameIsShortAndBeside() {
    QTemporaryDir dir;
    for (const QString& name : {u"a-div-001.pdf"_qs, u"見積書-20261216_090503_merged.pdf"_qs}) {
        pdf::OutputFile file(dir.filePath(name), {});
        const QFileInfo temporary(file.temporaryPath());
        QCOMPARE(temporary.absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        QVERIFY2(temporary.fileName().size() <= name.size(), qPrintable(temporary.fileName()));
        QVERIFY(temporary.exists());
    }
}

void TestOutputFile::longNames_data() {
    QTest::addColumn<int>("characters");  // Japanese characters in the stem, 3 bytes each
    QTest::addColumn<bool>("fits");
    QTest::newRow("80 characters: the name fits") << 80 << true;
    QTest::newRow("83 characters: the name fits just") << 83 << true;
#ifdef Q_OS_WIN
    // Windows' file systems count a name in UTF-16 units (255 at most), not in bytes.
    QTest::newRow("90 characters: fits in UTF-16 units") << 90 << true;
    QTest::newRow("251 characters: fits just") << 251 << true;
#else
    QTest::newRow("90 characters: too long in UTF-8 bytes") << 90 << false;
#endif
    QTest::newRow("252 characters: too long everywhere") << 252 << false;
}

void TestOutputFile::longNames() {
    QFETCH(int, characters);
    QFETCH(bool, fits);
    QTemporaryDir dir;
    const QString target = dir.filePath(QString(characters, QChar(u'報')) + u".pdf"_qs);
    const auto failure = failureOf([&] {
        pdf::OutputFile file(target, {});
        std::fputs("content", file.stream());
        file.commit();
    });
    if (fits) {
        QCOMPARE(failure, std::nullopt);
        QCOMPARE(fileBytes(target), QByteArray("content"));
    } else {
        QCOMPARE(failure, pdf::Failure::NameTooLong);
        QCOMPARE(filesIn(dir.path()), QStringList());
    }
}

void TestOutputFile::whatStandsAtTheName_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<pdf::Failure>("failure");
    QTest::newRow("a folder") << u"folder"_qs << pdf::Failure::TargetIsFolder;
    QTest::newRow("a read-only file") << u"read-only"_qs << pdf::Failure::ReadOnlyFile;
}

void TestOutputFile::whatStandsAtTheName() {
    QFETCH(QString, what);
    QFETCH(pdf::Failure, failure);
    QTemporaryDir dir;
    const QString target = dir.filePath(u"報告-div-001.pdf"_qs);
    if (what == u"folder") {
        QVERIFY(QDir(dir.path()).mkdir(u"報告-div-001.pdf"_qs));
    } else {
        writeFile(target, "earlier");
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup));
    }
    QCOMPARE(failureOf([&] { pdf::OutputFile file(target, {}); }), failure);
    // Nothing else was left behind, and what stood there still does.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{u"報告-div-001.pdf"_qs});
    if (what == u"folder") {
        QVERIFY(QFileInfo(target).isDir());
    } else {
        QCOMPARE(fileBytes(target), QByteArray("earlier"));
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
}

void TestOutputFile::earlierFileHeldOpen_data() {
    QTest::addColumn<int>("sharing");  // what the other program lets others do with the file
#ifdef Q_OS_WIN
    QTest::newRow("a viewer showing it (others may read)") << int(FILE_SHARE_READ);
    QTest::newRow("an editor (others may do nothing)") << 0;
    QTest::newRow("others may read and write") << int(FILE_SHARE_READ | FILE_SHARE_WRITE);
#else
    QTest::newRow("a viewer showing it") << 0;
#endif
}

void TestOutputFile::earlierFileHeldOpen() {
#ifndef Q_OS_WIN
    QSKIP("Linux replaces a file that another program holds open; only Windows refuses");
#else
    QFETCH(int, sharing);
    QTemporaryDir dir;
    const QString target = dir.filePath(u"報告-div-001.pdf"_qs);
    writeFile(target, "earlier");
    HANDLE other =
        CreateFileW(QDir::toNativeSeparators(target).toStdWString().c_str(), GENERIC_READ,
                    DWORD(sharing), nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(other != INVALID_HANDLE_VALUE);
    std::optional<pdf::Failure> failure;
    QString message;
    try {
        pdf::OutputFile file(target, {});
        std::fputs("newer", file.stream());
        file.commit();
    } catch (const pdf::Error& e) {
        failure = e.failure();
        message = describeFailure(e);
    }
    CloseHandle(other);
    QCOMPARE(failure, pdf::Failure::FileInUse);
    QVERIFY2(message.contains(u"他のプログラムが使用中"_qs), qPrintable(message));
    QCOMPARE(fileBytes(target), QByteArray("earlier"));
    QCOMPARE(filesIn(dir.path()), QStringList{u"報告-div-001.pdf"_qs});
#endif
}

void TestOutputFile::pathsNearTheWindowsLimit_data() {
    QTest::addColumn<int>("length");  // of the output's whole path, in UTF-16 units
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");  // written with '/' and a "." folder, as Qt's dialogs may
    // The temporary name beside it ("~12345678.tmp") is longer than these names, so it
    // crosses the classic limit of 260 first.
    QTest::newRow("259: the name fits, the temporary name would not")
        << 259 << u"a.pdf"_qs << false;
    QTest::newRow("255: japanese name") << 255 << u"見積.pdf"_qs << false;
    QTest::newRow("300: beyond the limit") << 300 << u"b.pdf"_qs << false;
    QTest::newRow("300: slashes and a \".\" folder") << 300 << u"c.pdf"_qs << true;
    QTest::newRow("1000: far beyond") << 1000 << u"d.pdf"_qs << false;
}

void TestOutputFile::pathsNearTheWindowsLimit() {
    QFETCH(int, length);
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QTemporaryDir dir;
    QString folder = QDir::toNativeSeparators(QFileInfo(dir.path()).absoluteFilePath());
    // Folders of up to 40 characters below the test's own, until the path has its length.
    for (int left = length - int(folder.size() + 1 + name.size()); left > 0;) {
        QVERIFY2(left >= 2, "the temporary folder's path is too long for this test");
        const int step = left > 42 ? 40 : left - 1;
        folder += QDir::separator() + QString(step, u'書');
        left -= step + 1;
    }
    QVERIFY(QDir().mkpath(folder));
    QString target = folder + QDir::separator() + name;
    QCOMPARE(target.size(), length);
    if (plain)
        target = QDir::fromNativeSeparators(folder) + u"/./"_qs + name;
#ifdef Q_OS_WIN
    // Wine takes long paths in any form; Windows only in its "\\?\" form.
    if (length >= 260)
        QVERIFY(pdf::fsPath(target).native().starts_with(L"\\\\?\\"));
#endif
    // A file given up leaves nothing behind, long path or not.
    const auto unfinished = failureOf([&] {
        pdf::OutputFile file(target, {});
        std::fputs("partial", file.stream());
    });
    QVERIFY(!unfinished || *unfinished == pdf::Failure::NameTooLong);
    QCOMPARE(filesIn(folder), QStringList());
    const auto failure = failureOf([&] {
        pdf::OutputFile file(target, {});
        std::fputs("content", file.stream());
        file.commit();
    });
    // Written, or refused for its length: never another failure, never a half-written file.
    if (failure) {
        QCOMPARE(*failure, pdf::Failure::NameTooLong);
        QCOMPARE(filesIn(folder), QStringList());
    } else {
        QCOMPARE(fileBytes(target), QByteArray("content"));
        QCOMPARE(filesIn(folder), QStringList{name});
    }
}

void TestOutputFile::replacedFileKeepsItsPermissions() {
#ifdef Q_OS_WIN
    QSKIP("Windows files take their folder's permissions, as a new file would");
#else
    QTemporaryDir dir;
    const QString target = dir.filePath(u"a.pdf"_qs);
    writeFile(target, "earlier");
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    pdf::OutputFile file(target, {});
    std::fputs("newer", file.stream());
    file.commit();
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, 0640u);
    QCOMPARE(fileBytes(target), QByteArray("newer"));
#endif
}

void TestOutputFile::failedSyncKeepsEarlierFile() {
#ifndef __linux__
    QSKIP("makes the system's fsync fail, which only works on Linux");
#else
    QTemporaryDir dir;
    const QString target = dir.filePath(u"a.pdf"_qs);
    writeFile(target, "earlier");
    g_failSync = true;
    const auto failure = failureOf([&] {
        pdf::OutputFile file(target, {});
        std::fputs("newer", file.stream());
        file.commit();
    });
    g_failSync = false;
    QCOMPARE(failure, pdf::Failure::WriteFailed);
    QCOMPARE(fileBytes(target), QByteArray("earlier"));
    QCOMPARE(filesIn(dir.path()), QStringList{u"a.pdf"_qs});
#endif
}

void TestOutputFile::tooManyOpenFiles() {
#ifdef Q_OS_WIN
    QSKIP("needs a limit on open files");
#else
    QTemporaryDir dir;
    const QString target = dir.filePath(u"a.pdf"_qs);
    QCOMPARE(fixture::inChildProcess([&] {
                 // Use up every descriptor the limit allows.
                 rlimit limit{32, 32};
                 setrlimit(RLIMIT_NOFILE, &limit);
                 while (::dup(0) >= 0) {
                 }
                 const auto failure = failureOf([&] { pdf::OutputFile file(target, {}); });
                 return failure == pdf::Failure::TooManyOpenFiles ? 0 : 1;
             }),
             0);
    QCOMPARE(filesIn(dir.path()), QStringList());
#endif
}

void TestOutputFile::fullDiskKeepsEarlierFile() {
#ifdef Q_OS_WIN
    QSKIP("needs a file-size limit");
#else
    QTemporaryDir dir;
    const QString target = dir.filePath(u"a.pdf"_qs);
    writeFile(target, "earlier");
    QCOMPARE(fixture::inChildProcess([&] {
                 // A file-size limit makes writes fail, as a full disk would.
                 std::signal(SIGXFSZ, SIG_IGN);
                 rlimit limit{4096, 4096};
                 setrlimit(RLIMIT_FSIZE, &limit);
                 const auto failure = failureOf([&] {
                     pdf::OutputFile file(target, {});
                     const std::string block(1024, 'x');
                     for (int i = 0; i < 64; ++i)
                         std::fwrite(block.data(), 1, block.size(), file.stream());
                     file.commit();
                 });
                 return failure == pdf::Failure::FileTooLarge ? 0 : 1;
             }),
             0);
    QCOMPARE(fileBytes(target), QByteArray("earlier"));
    QCOMPARE(filesIn(dir.path()), QStringList{u"a.pdf"_qs});
#endif
}

void TestOutputFile::fullDiskDuringARun_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("split") << u"split"_qs;
    QTest::newRow("merge") << u"merge"_qs;
}

void TestOutputFile::fullDiskDuringARun() {
#ifdef Q_OS_WIN
    QSKIP("needs a file-size limit");
#else
#if defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer cannot follow the threads of a run in a forked child");
#endif
    QFETCH(QString, mode);
    QTemporaryDir dir;
    // Page n draws n images of 40 KB of noise, which no compression makes smaller: the
    // first page's file fits below the limit, the second's does not.
    fixture::PdfBuilder pdf;
    std::mt19937 random(3);
    for (int i = 1; i <= 3; ++i) {
        QPDFObjectHandle resources = pdf.object("<< /XObject << >> >>");
        std::string draw;
        for (int k = 0; k < i; ++k) {
            std::string noise(40000, '\0');
            for (char& c : noise)
                c = static_cast<char>(random() & 0xFF);
            const std::string name = "/Im" + std::to_string(k);
            resources.getKey("/XObject")
                .replaceKey(name,
                            pdf.stream(noise,
                                       "<< /Type /XObject /Subtype /Image /Width 200 /Height"
                                       " 200 /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
            draw += name + " Do ";
        }
        pdf.addPage("p", resources, draw);
    }
    const QString input = dir.filePath(u"big.pdf"_qs);
    pdf.save(input);
    const QByteArray before = fileBytes(input);
    const QDateTime when(QDate(2026, 12, 16), QTime(9, 5, 3));
    const QString earlier = dir.filePath(mode == u"split" ? u"big-div-002.pdf"_qs
                                                          : u"big-20261216_090503_merged.pdf"_qs);
    writeFile(earlier, "earlier");
    QCOMPARE(
        fixture::inChildProcess([&] {
            tuneProcess();  // as the program starts: the limit makes writes fail, not the program
            rlimit limit{60000, 60000};  // room for one page, not for two
            setrlimit(RLIMIT_FSIZE, &limit);
            const auto failure = failureOf([&] {
                if (mode == u"split")
                    split::splitFile(input, dir.path());
                else
                    merge::mergeFiles({input, input}, dir.path(), [&] { return when; });
            });
            return failure == pdf::Failure::FileTooLarge ? 0 : 1;
        }),
        0);
    QCOMPARE(fileBytes(earlier), QByteArray("earlier"));
    QCOMPARE(fileBytes(input), before);
    QStringList expected{u"big.pdf"_qs, QFileInfo(earlier).fileName()};
    if (mode == u"split")
        expected.prepend(u"big-div-001.pdf"_qs);  // written before the disk filled
    expected.sort();
    QCOMPARE(filesIn(dir.path()), expected);
    if (mode == u"split")
        QCOMPARE(fixture::qpdfCheck(dir.filePath(u"big-div-001.pdf"_qs)), 0);
#endif
}

void TestOutputFile::batchPutsFilesInPlaceTogether_data() {
    QTest::addColumn<QStringList>("earlier");  // files there before
    QTest::addColumn<QStringList>("inPlace");  // those put in place; the rest is not
    const QStringList all{u"a.pdf"_qs, u"b.pdf"_qs, u"c.pdf"_qs};
    QTest::newRow("new files, all put in place") << QStringList() << all;
    QTest::newRow("replacing every earlier file") << all << all;
    QTest::newRow("replacing some, one left out")
        << QStringList{u"a.pdf"_qs, u"c.pdf"_qs} << QStringList{u"a.pdf"_qs, u"b.pdf"_qs};
    QTest::newRow("none put in place") << all << QStringList();
}

void TestOutputFile::batchPutsFilesInPlaceTogether() {
    QFETCH(QStringList, earlier);
    QFETCH(QStringList, inPlace);
    const QStringList all{u"a.pdf"_qs, u"b.pdf"_qs, u"c.pdf"_qs};
    QTemporaryDir dir;
    for (const QString& name : earlier)
        writeFile(dir.filePath(name), "earlier " + name.toLatin1());
    {
        pdf::OutputBatch batch(dir.path());
        for (const QString& name : all) {
            pdf::OutputFile file(dir.filePath(name), {}, batch);
            std::fputs(("newer " + name.toStdString()).c_str(), file.stream());
            file.commit();
        }
        // Handed over complete, and nothing replaced yet.
        const QStringList there = filesIn(dir.path());
        QCOMPARE(there.size(), earlier.size() + all.size());
        for (const QString& name : there) {
            if (!earlier.contains(name))
                QVERIFY2(name.startsWith(u'~') && name.endsWith(u".tmp"_qs), qPrintable(name));
        }
        for (const QString& name : earlier)
            QCOMPARE(fileBytes(dir.filePath(name)), "earlier " + name.toLatin1());
        QStringList targets;
        for (const QString& name : inPlace)
            targets.append(dir.filePath(name));
        batch.putInPlace(targets);
        for (const QString& name : inPlace)
            QCOMPARE(fileBytes(dir.filePath(name)), "newer " + name.toLatin1());
    }
    // What was not put in place is gone with the batch; earlier files of its names stay.
    QStringList expected = earlier + inPlace;
    expected.removeDuplicates();
    expected.sort();
    QCOMPARE(filesIn(dir.path()), expected);
    for (const QString& name : earlier) {
        if (!inPlace.contains(name))
            QCOMPARE(fileBytes(dir.filePath(name)), "earlier " + name.toLatin1());
    }
}

void TestOutputFile::batchPutsReplacingFilesFirst_data() {
    QTest::addColumn<int>("files");  // half of them replace an earlier file
    QTest::newRow("a few") << 4;
    QTest::newRow("more than are held at once") << 600;
}

void TestOutputFile::batchPutsReplacingFilesFirst() {
    QFETCH(int, files);
    QTemporaryDir dir;
    QStringList targets, fresh;
    for (int i = 0; i < files; ++i) {
        targets.append(dir.filePath(u"f%1.pdf"_qs.arg(i)));
        if (i % 2)
            fresh.append(targets.back());
        else
            writeFile(targets.back(), "earlier " + QByteArray::number(i));
    }
    pdf::OutputBatch batch(dir.path());
    for (int i = 0; i < files; ++i) {
        pdf::OutputFile file(targets[i], {}, batch);
        std::fputs(("newer " + std::to_string(i)).c_str(), file.stream());
        file.commit();
    }
    batch.putInPlace(targets, true);
    // Those that replace an earlier file are in place, the others still handed over.
    for (int i = 0; i < files; i += 2)
        QCOMPARE(fileBytes(targets[i]), "newer " + QByteArray::number(i));
    for (const QString& target : std::as_const(fresh))
        QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(filesIn(dir.path()).size(), files);
    batch.putInPlace(targets);
    for (int i = 0; i < files; ++i)
        QCOMPARE(fileBytes(targets[i]), "newer " + QByteArray::number(i));
    QCOMPARE(filesIn(dir.path()).size(), files);  // no temporary file left
}

void TestOutputFile::failedBatchSyncKeepsEveryEarlierFile_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("pages");
    QTest::newRow("a batch") << u"batch"_qs << 0 << 40;
    QTest::newRow("a batch of more than are held at once") << u"batch"_qs << 0 << 300;
    QTest::newRow("a split run again, one worker") << u"split"_qs << 1 << 40;
    QTest::newRow("a split run again, four workers") << u"split"_qs << 4 << 40;
    // Pages enough that the first are put in place while the next are written.
    QTest::newRow("a long split run again, one worker")
        << u"split"_qs << 1 << split::kPlacedTogether * 3;
    QTest::newRow("a long split run again, four workers")
        << u"split"_qs << 4 << split::kPlacedTogether * 3;
}

void TestOutputFile::failedBatchSyncKeepsEveryEarlierFile() {
#ifndef __linux__
    QSKIP("makes the system's syncfs fail, which only works on Linux");
#else
    QFETCH(QString, mode);
    QFETCH(int, workers);
    QFETCH(int, pages);
    QTemporaryDir dir;
    const QString input = dir.filePath(u"in.pdf"_qs);
    const int kPages = pages;
    fixture::writeMarkedPdf(input, "old", kPages);
    QStringList names;
    for (int i = 1; i <= kPages; ++i)
        names.append(split::outputName(u"in"_qs, i));
    if (mode == u"split") {
        QCOMPARE(split::splitFile(input, dir.path(), {}, workers).pages, kPages);
        fixture::writeMarkedPdf(input, "new", kPages);
    } else {
        for (const QString& name : names)
            writeFile(dir.filePath(name), "earlier");
    }
    QList<QByteArray> before;
    for (const QString& name : names)
        before.append(fileBytes(dir.filePath(name)));
    g_failSync = true;
    const auto failure = failureOf([&] {
        if (mode == u"split") {
            split::splitFile(input, dir.path(), {}, workers);
            return;
        }
        pdf::OutputBatch batch(dir.path());
        QStringList targets;
        for (const QString& name : names) {
            targets.append(dir.filePath(name));
            pdf::OutputFile file(targets.back(), {}, batch);
            std::fputs("newer", file.stream());
            file.commit();
        }
        batch.putInPlace(targets);
    });
    g_failSync = false;
    QCOMPARE(failure, pdf::Failure::WriteFailed);
    for (int i = 0; i < kPages; ++i)
        QCOMPARE(fileBytes(dir.filePath(names[i])), before[i]);
    QStringList expected = names;
    expected.append(u"in.pdf"_qs);
    expected.sort();
    QCOMPARE(filesIn(dir.path()), expected);
#endif
}

// The waits for a file that another program holds, which the Windows calls make: the first
// refusal is always waited after, a stop ends the waiting at once, and once a file was still
// held when its time was up, or a wait was stopped, the other files of the same step are not
// waited for (a folder that refuses every file fails in a second, not in a second a file).
void TestOutputFile::waitsForAHeldFile_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("held past its time") << false;
    QTest::newRow("stopped while waiting") << true;
}

void TestOutputFile::waitsForAHeldFile() {
    QFETCH(bool, stop);
    std::mutex mutex;
    QStringList told;
    pdf::native::watchHeldFiles([&](const std::filesystem::path& file) {
        std::lock_guard lock(mutex);
        told.append(nameOf(file));
    });
    std::atomic<int> asked{0};
    pdf::native::Patience patience([&] {
        ++asked;
        return stop;
    });
    pdf::native::Patience::Tries first(patience);
    int waits = 0;
    while (first.again("a.pdf"))
        ++waits;
    pdf::native::Patience::Tries second(patience);
    const bool secondWaited = second.again("b.pdf");
    pdf::native::Patience fresh;
    pdf::native::Patience::Tries third(fresh);
    const bool thirdWaited = third.again("c.pdf");
    pdf::native::watchHeldFiles({});
    QCOMPARE(patience.stopped(), stop);
    if (stop) {
        QCOMPARE(waits, 0);
        QCOMPARE(asked.load(), 1);
    } else {
        QVERIFY(waits >= 1);
        QVERIFY(asked.load() >= waits);  // every wait heard the stop
    }
    QVERIFY(!secondWaited);
    QVERIFY(thirdWaited);  // another step waits again
    QStringList expected(waits + 1, u"a.pdf"_qs);
    expected << u"b.pdf"_qs << u"c.pdf"_qs;
    QCOMPARE(told, expected);
}

// A file that another program holds for a moment, as a scanner opens each new file, is
// waited for and then written: the earlier file a commit or a batch replaces, or the new file
// under its temporary name before the batch syncs it (it replaces a file) or renames it.
void TestOutputFile::heldForAMoment_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the earlier file, replaced at once") << u"commit"_qs;
    QTest::newRow("an earlier file, replaced in a batch") << u"batch earlier"_qs;
    QTest::newRow("a new file that replaces one, before its sync") << u"batch new replacing"_qs;
    QTest::newRow("a new file of a new name, before its rename") << u"batch new"_qs;
}

void TestOutputFile::heldForAMoment() {
#ifndef Q_OS_WIN
    QSKIP("only Windows refuses a file that another program holds");
#else
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString target = dir.filePath(u"報告-div-002.pdf"_qs);
    const QString other = dir.filePath(u"報告-div-001.pdf"_qs);
    if (how != u"batch new")
        writeFile(target, "earlier");
    writeFile(other, "earlier other");
    OtherProgram scanner(1);  // lets go once the program was refused
    try {
        if (how == u"commit") {
            QVERIFY(scanner.hold(target));
            pdf::OutputFile file(target, {});
            std::fputs("newer", file.stream());
            file.commit();
        } else {
            pdf::OutputBatch batch(dir.path());
            for (const QString& name : {other, target}) {
                pdf::OutputFile file(name, {}, batch);
                std::fputs(name == target ? "newer" : "newer other", file.stream());
                const QString temporary = file.temporaryPath();
                file.commit();
                if (name == target)
                    QVERIFY(scanner.hold(how == u"batch earlier" ? target : temporary));
            }
            batch.putInPlace({other, target});
            QCOMPARE(fileBytes(other), QByteArray("newer other"));
        }
    } catch (const pdf::Error& e) {
        QFAIL(qPrintable(describeFailure(e)));
    }
    QCOMPARE(scanner.refusals(), 1);
    QCOMPARE(fileBytes(target), QByteArray("newer"));
    QCOMPARE(filesIn(dir.path()), QStringList({u"報告-div-001.pdf"_qs, u"報告-div-002.pdf"_qs}));
#endif
}

// A run whose earlier output another program holds for a moment succeeds: the merged file,
// and a page file put in place at the end of a split or while its next pages are written.
void TestOutputFile::runWaitsForAHeldFile_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("pages");
    QTest::newRow("merge") << u"merge"_qs << 0 << 3;
    QTest::newRow("split, one worker") << u"split"_qs << 1 << 3;
    QTest::newRow("split, four workers") << u"split"_qs << 4 << 40;
    QTest::newRow("split, put in place while writing")
        << u"split"_qs << 2 << split::kPlacedTogether * 3;
}

void TestOutputFile::runWaitsForAHeldFile() {
#ifndef Q_OS_WIN
    QSKIP("only Windows refuses a file that another program holds");
#else
    QFETCH(QString, mode);
    QFETCH(int, workers);
    QFETCH(int, pages);
    QTemporaryDir dir;
    const QString input = dir.filePath(u"in.pdf"_qs);
    const QDateTime when(QDate(2026, 12, 16), QTime(9, 5, 3));
    const QString merged = dir.filePath(merge::outputName(u"in"_qs, when));
    fixture::writeMarkedPdf(input, "old", pages);
    if (mode == u"split")
        QCOMPARE(split::splitFile(input, dir.path(), {}, workers).pages, pages);
    else
        writeFile(merged, "earlier");
    fixture::writeMarkedPdf(input, "new", pages);
    OtherProgram scanner(1);
    const QString held = mode == u"split" ? pageFile(dir, 2) : merged;
    QVERIFY(scanner.hold(held));
    try {
        if (mode == u"split")
            QCOMPARE(split::splitFile(input, dir.path(), {}, workers).pages, pages);
        else
            merge::mergeFiles({input}, dir.path(), [&] { return when; });
    } catch (const pdf::Error& e) {
        QFAIL(qPrintable(describeFailure(e)));
    }
    QCOMPARE(scanner.refusals(QFileInfo(held).fileName()), 1);
    QCOMPARE(scanner.refusals(), 1);
    QStringList markers;
    for (int page = 1; page <= pages; ++page)
        markers.append(u"new-%1"_qs.arg(page));
    if (mode == u"merge") {
        QCOMPARE(fixture::pageMarkerList(merged), markers);
    } else {
        for (int page = 1; page <= pages; ++page)
            QCOMPARE(fixture::pageMarkerList(pageFile(dir, page)), QStringList{markers[page - 1]});
    }
    QCOMPARE(temporaryFiles(dir.path()), QStringList());
#endif
}

// A file held for the whole run fails it as in use, naming the file, after its wait; it
// keeps its earlier content, and every other name holds its earlier file or its complete new
// one. Of a split's two held page files the second is not waited for.
void TestOutputFile::heldLongerThanTheWait_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("pages");
    QTest::newRow("merge") << u"merge"_qs << 3;
    QTest::newRow("split, two pages held") << u"split"_qs << 3;
    QTest::newRow("split, two pages held, put in place while writing")
        << u"split"_qs << split::kPlacedTogether * 3;
}

void TestOutputFile::heldLongerThanTheWait() {
#ifndef Q_OS_WIN
    QSKIP("only Windows refuses a file that another program holds");
#else
    QFETCH(QString, mode);
    QFETCH(int, pages);
    QTemporaryDir dir;
    const QString input = dir.filePath(u"in.pdf"_qs);
    const QDateTime when(QDate(2026, 12, 16), QTime(9, 5, 3));
    const QString merged = dir.filePath(merge::outputName(u"in"_qs, when));
    fixture::writeMarkedPdf(input, "old", pages);
    if (mode == u"split")
        QCOMPARE(split::splitFile(input, dir.path(), {}, 2).pages, pages);
    else
        writeFile(merged, "earlier");
    fixture::writeMarkedPdf(input, "new", pages);
    const QStringList held =
        mode == u"split" ? QStringList{pageFile(dir, 1), pageFile(dir, 2)} : QStringList{merged};
    QList<QByteArray> before;
    OtherProgram viewer;
    for (const QString& file : held) {
        before.append(fileBytes(file));
        QVERIFY(viewer.hold(file));
    }
    std::optional<pdf::Error> failure;
    try {
        if (mode == u"split")
            split::splitFile(input, dir.path(), {}, 2);
        else
            merge::mergeFiles({input}, dir.path(), [&] { return when; });
    } catch (const pdf::Error& e) {
        failure = e;
    }
    QVERIFY(failure);
    QCOMPARE(failure->failure(), pdf::Failure::FileInUse);
    QCOMPARE(failure->path(), held[0]);
    const QString message = describeFailure(*failure);
    QVERIFY2(message.contains(held[0]), qPrintable(message));
    QVERIFY(viewer.refusals(QFileInfo(held[0]).fileName()) >= 2);  // waited for, tried again
    if (held.size() > 1)
        QCOMPARE(viewer.refusals(QFileInfo(held[1]).fileName()), 1);
    for (qsizetype k = 0; k < held.size(); ++k)
        QCOMPARE(fileBytes(held[k]), before[k]);
    if (mode == u"split") {
        // The message says what the folder holds: the pages saved anew, the earlier files.
        int anew = 0;
        QStringList earlier{held};
        for (int page = 3; page <= pages; ++page) {
            const QStringList shown = fixture::pageMarkerList(pageFile(dir, page));
            QVERIFY2(shown == QStringList{u"old-%1"_qs.arg(page)} ||
                         shown == QStringList{u"new-%1"_qs.arg(page)},
                     qPrintable(pageFile(dir, page) + u": "_qs + shown.join(u' ')));
            if (shown == QStringList{u"new-%1"_qs.arg(page)})
                ++anew;
            else
                earlier.append(pageFile(dir, page));
        }
        QCOMPARE(failure->savedAnew(), anew);
        QCOMPARE(failure->stillEarlier(), earlier);
        QVERIFY2(message.contains(u"新しく保存できたのは %1 ページ分"_qs.arg(anew)),
                 qPrintable(message));
    } else {
        QCOMPARE(failure->stillEarlier(), held);
        QVERIFY2(message.contains(u"以前の内容のまま"_qs), qPrintable(message));
    }
    pdf::native::removeWaitingTemporaries();
    QCOMPARE(temporaryFiles(dir.path()), QStringList());
#endif
}

// A scanner that holds a new page file while the run makes it durable (before its rename):
// past the wait the run fails as for any held file, every earlier file is as it was and told
// so, and the temporary file goes once the scanner lets go of it.
void TestOutputFile::newPageHeldAtItsSync() {
#ifndef Q_OS_WIN
    QSKIP("only Windows refuses a file that another program holds");
#else
    constexpr int kPages = 3;
    QTemporaryDir dir;
    const QString input = dir.filePath(u"in.pdf"_qs);
    fixture::writeMarkedPdf(input, "old", kPages);
    QCOMPARE(split::splitFile(input, dir.path(), {}, 1).pages, kPages);
    fixture::writeMarkedPdf(input, "new", kPages);
    std::optional<pdf::Error> failure;
    {
        OtherProgram scanner;
        pdf::native::watchSyncs([&](const std::vector<pdf::native::PendingFile>& files) {
            if (!files.empty())
                QVERIFY(scanner.hold(QString::fromStdU16String(files.front().path.u16string())));
        });
        try {
            split::splitFile(input, dir.path(), {}, 1);
        } catch (const pdf::Error& e) {
            failure = e;
        }
        pdf::native::watchSyncs({});
        QVERIFY(scanner.refusals() >= 2);                // waited for, tried again
        QCOMPARE(temporaryFiles(dir.path()).size(), 1);  // the one still held
    }
    QVERIFY(failure);
    QCOMPARE(failure->failure(), pdf::Failure::FileInUse);
    QCOMPARE(failure->path(), pageFile(dir, 1));
    const QString message = describeFailure(*failure);
    QVERIFY2(message.contains(u"他のプログラムが使用中"_qs), qPrintable(message));
    QCOMPARE(failure->savedAnew(), 0);
    QCOMPARE(failure->stillEarlier(),
             (QStringList{pageFile(dir, 1), pageFile(dir, 2), pageFile(dir, 3)}));
    for (int page = 1; page <= kPages; ++page)
        QCOMPARE(fixture::pageMarkerList(pageFile(dir, page)), QStringList{u"old-%1"_qs.arg(page)});
    // Let go of, the temporary file is removed.
    QCOMPARE(pdf::native::removeWaitingTemporaries(), size_t(0));
    QCOMPARE(temporaryFiles(dir.path()), QStringList());
#endif
}

// The run's stop is heard while it waits for a held file: the wait ends at once. A file to be
// replaced at once, or a merge, ends as stopped, with nothing written; a batch, or a split,
// fails with the held file in use, and tries each file after it once.
void TestOutputFile::stopEndsTheWait_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("a file replaced at once") << u"commit"_qs;
    QTest::newRow("a batch") << u"batch"_qs;
    QTest::newRow("a merge") << u"merge"_qs;
    QTest::newRow("a split") << u"split"_qs;
}

void TestOutputFile::stopEndsTheWait() {
#ifndef Q_OS_WIN
    QSKIP("only Windows refuses a file that another program holds");
#else
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString input = dir.filePath(u"in.pdf"_qs);
    const QDateTime when(QDate(2026, 12, 16), QTime(9, 5, 3));
    fixture::writeMarkedPdf(input, "old", 3);
    QStringList held{pageFile(dir, 1), pageFile(dir, 2)};
    if (how == u"split")
        QCOMPARE(split::splitFile(input, dir.path()).pages, 3);
    else if (how == u"merge")
        held = QStringList{dir.filePath(merge::outputName(u"in"_qs, when))};
    else if (how == u"commit")
        held.removeLast();
    for (const QString& file : held) {
        if (!QFileInfo::exists(file))
            writeFile(file, "earlier");
    }
    fixture::writeMarkedPdf(input, "new", 3);
    QList<QByteArray> before;
    OtherProgram viewer;
    for (const QString& file : held) {
        before.append(fileBytes(file));
        QVERIFY(viewer.hold(file));
    }
    // The person presses the stop button once the program is refused. A run hears the stop
    // on its own thread only after the window's next look at the button: the refused thread
    // goes on once the run has looked twice.
    std::atomic<int> stopsTold{0};
    const auto stopRequested = [&] {
        if (viewer.refusals() == 0)
            return false;
        ++stopsTold;
        return true;
    };
    if (how == u"merge" || how == u"split") {
        viewer.whenRefused = [&] {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (stopsTold < 2 && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    pdf::RunHooks hooks;
    hooks.stopRequested = stopRequested;
    std::optional<pdf::Failure> failure;
    bool stopped = false;
    try {
        if (how == u"commit") {
            pdf::OutputFile file(held[0], {}, pdf::Durability::Now, stopRequested);
            std::fputs("newer", file.stream());
            file.commit();
        } else if (how == u"batch") {
            pdf::OutputBatch batch(dir.path());
            QStringList targets = held;
            targets.append(pageFile(dir, 3));
            for (const QString& target : targets) {
                pdf::OutputFile file(target, {}, batch);
                std::fputs("newer", file.stream());
                file.commit();
            }
            batch.putInPlace(targets, false, stopRequested);
        } else if (how == u"merge") {
            merge::mergeFiles(
                {input}, dir.path(), [&] { return when; }, hooks);
        } else {
            split::splitFile(input, dir.path(), hooks, 1);
        }
    } catch (const pdf::Error& e) {
        failure = e.failure();
        QCOMPARE(e.path(), held[0]);
    } catch (const pdf::Cancelled&) {
        stopped = true;
    }
    if (how == u"commit" || how == u"merge") {
        QVERIFY(stopped);
    } else {
        QCOMPARE(failure, pdf::Failure::FileInUse);
        // The file after them is in place.
        if (how == u"split")
            QCOMPARE(fixture::pageMarkerList(pageFile(dir, 3)), QStringList{u"new-3"_qs});
        else
            QCOMPARE(fileBytes(pageFile(dir, 3)), QByteArray("newer"));
    }
    // Refused once each: the stop ended the first wait, and the next file was not waited for.
    for (const QString& file : held)
        QCOMPARE(viewer.refusals(QFileInfo(file).fileName()), 1);
    for (qsizetype k = 0; k < held.size(); ++k)
        QCOMPARE(fileBytes(held[k]), before[k]);
    QCOMPARE(temporaryFiles(dir.path()), QStringList());
#endif
}

// "Access denied" is waited out only where a plain file stands at the name: a folder there
// (or a read-only file, which Wine replaces all the same) is a refusal no wait changes, as
// is a folder that is not there.
void TestOutputFile::refusalsNotWaitedFor_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("a folder at the name") << u"folder"_qs;
    QTest::newRow("a missing folder") << u"missing"_qs;
}

void TestOutputFile::refusalsNotWaitedFor() {
#ifndef Q_OS_WIN
    QSKIP("only Windows refuses a file that another program holds");
#else
    QFETCH(QString, what);
    QTemporaryDir dir;
    const QString from = dir.filePath(u"~00000001.tmp"_qs);
    writeFile(from, "newer");
    QString to = dir.filePath(u"報告.pdf"_qs);
    if (what == u"folder")
        QVERIFY(QDir(dir.path()).mkdir(u"報告.pdf"_qs));
    else
        to = dir.filePath(u"無い/報告.pdf"_qs);
    OtherProgram nobody;
    pdf::native::Patience patience;
    QVERIFY(pdf::native::replace(pdf::fsPath(from), pdf::fsPath(to), patience));
    QCOMPARE(nobody.refusals(), 0);
    QCOMPARE(fileBytes(from), QByteArray("newer"));
#endif
}

// The sync of the whole file system waits for other programs' data too: when it is slow, the
// page files' own syncs make them durable, and the batch does not wait for it.
void TestOutputFile::slowFileSystemSyncIsRaced() {
#ifndef Q_OS_LINUX
    QSKIP("one sync of the file system is Linux's");
#else
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        bool reached = false;
    };
    auto gate = std::make_shared<Gate>();
    pdf::native::raceFileSystemSyncAfter(std::chrono::milliseconds(0), [gate] {
        std::unique_lock lock(gate->mutex);
        gate->reached = true;
        gate->opened.wait(lock, [&] { return gate->open; });
    });
    const auto openGate = [gate] {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->opened.notify_all();
    };
    struct Restore {
        std::function<void()> openGate;
        ~Restore() {
            openGate();
            pdf::native::raceFileSystemSyncAfter(std::chrono::milliseconds(-1));
        }
    } restore{openGate};
    QTemporaryDir dir;
    writeFile(dir.filePath(u"b.pdf"_qs), "earlier b");
    {
        pdf::OutputBatch batch(dir.path());
        QStringList targets;
        for (const QString& name : {u"a.pdf"_qs, u"b.pdf"_qs, u"c.pdf"_qs}) {
            pdf::OutputFile file(dir.filePath(name), {}, batch);
            std::fputs(("newer " + name.toStdString()).c_str(), file.stream());
            file.commit();
            targets.append(dir.filePath(name));
        }
        // Put in place while the sync of the file system has not even begun.
        batch.putInPlace(targets);
        {
            std::lock_guard lock(gate->mutex);
            QVERIFY(!gate->open);
        }
    }
    QCOMPARE(filesIn(dir.path()), (QStringList{u"a.pdf"_qs, u"b.pdf"_qs, u"c.pdf"_qs}));
    for (const QString& name : {u"a.pdf"_qs, u"b.pdf"_qs, u"c.pdf"_qs})
        QCOMPARE(fileBytes(dir.filePath(name)), "newer " + name.toLatin1());
#endif
}

QTEST_APPLESS_MAIN(TestOutputFile)
#include "test_output_file.moc"
