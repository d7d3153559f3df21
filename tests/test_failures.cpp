// What the user is told when a file operation fails: one table from system errors to
// failures, and a message of its own for every failure, naming the file.

#include "pdf/error.h"
#include "pdf/messages.h"

#include <QSet>
#include <QTest>

#include <cerrno>

// Checks how system errors turn into failures, and failures into text for the user. A table of
// rows pairs an operation and an error code with the failure expected; each row is mapped
// directly, then thrown and caught to see what the exception carries. Separate tests build errors
// by hand and inspect the text made from them. Windows codes travel in their own error category,
// so most of those rows run on every platform.
Q_DECLARE_METATYPE(pdf::Failure)
Q_DECLARE_METATYPE(pdf::FileOperation)

namespace {

using pdf::Failure;
using pdf::FileOperation;

std::error_code posix(int code) {
    return {code, std::generic_category()};
}
// The category is part of an error's identity: 5 here means access denied, while 5 in the generic
// category is a different error on common systems.
std::error_code windows(int code) {
    return {code, pdf::windowsCategory()};
}

// Kept by hand: a failure added to the enum goes unchecked until it is listed here, and the
// compiler does not point out the gap. List each one once, since a repeat would trip the duplicate
// check on messages.
constexpr Failure kAllFailures[] = {
    Failure::NotPdf,
    Failure::Damaged,
    Failure::NoPages,
    Failure::NeedsPassword,
    Failure::PasswordCancelled,
    Failure::Unsupported,
    Failure::InputMissing,
    Failure::InputNoAccess,
    Failure::InputUnreadable,
    Failure::ChangedWhileRead,
    Failure::FolderMissing,
    Failure::NotAFolder,
    Failure::FolderNotWritable,
    Failure::TargetIsFolder,
    Failure::FileInUse,
    Failure::ReadOnlyFile,
    Failure::NameTooLong,
    Failure::TooManyOpenFiles,
    Failure::DiskFull,
    Failure::FileTooLarge,
    Failure::WriteFailed,
    Failure::WouldReplaceInput,
    Failure::WrittenFileBroken,
};

}  // namespace

class TestFailures : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test pairs this with systemErrors() by the _data suffix and runs that test once per row.
    void systemErrors_data();
    void systemErrors();
    void everyFailureHasItsOwnMessage();
    void messageKeepsTheSystemsWords();
};

void TestFailures::systemErrors_data() {
    QTest::addColumn<FileOperation>("operation");
    QTest::addColumn<int>("windowsCode");  // 0: the POSIX code below
    QTest::addColumn<int>("posixCode");
    QTest::addColumn<Failure>("failure");
    // Values are streamed in the order the columns were added, and their types must match, so a
    // new column means changing this lambda too.
    const auto row = [](const char* name, FileOperation op, int win, int posix, Failure f) {
        QTest::newRow(name) << op << win << posix << f;
    };
    using Op = FileOperation;
    // Opening and reading an input.
    row("input missing", Op::OpenInput, 0, ENOENT, Failure::InputMissing);
    // A parent in the path is not a folder, so the input cannot exist. When creating output, the
    // same ENOTDIR gives NotAFolder instead.
    row("input folder missing", Op::OpenInput, 0, ENOTDIR, Failure::InputMissing);
    row("input not permitted", Op::OpenInput, 0, EACCES, Failure::InputNoAccess);
    row("input a folder", Op::OpenInput, 0, EISDIR, Failure::InputUnreadable);
    row("input name too long", Op::OpenInput, 0, ENAMETOOLONG, Failure::NameTooLong);
    row("input: too many open files", Op::OpenInput, 0, EMFILE, Failure::TooManyOpenFiles);
    row("input: system out of files", Op::OpenInput, 0, ENFILE, Failure::TooManyOpenFiles);
    row("input read error", Op::ReadInput, 0, EIO, Failure::InputUnreadable);
    row("input missing (windows)", Op::OpenInput, 2, 0, Failure::InputMissing);
    row("input path missing (windows)", Op::OpenInput, 3, 0, Failure::InputMissing);
    row("input locked (windows)", Op::OpenInput, 32, 0, Failure::FileInUse);
    row("input region locked (windows)", Op::ReadInput, 33, 0, Failure::FileInUse);
    row("input denied (windows)", Op::OpenInput, 5, 0, Failure::InputNoAccess);
    row("input path too long (windows)", Op::OpenInput, 206, 0, Failure::NameTooLong);
    // Creating the temporary file in the save folder.
    row("folder missing", Op::CreateOutput, 0, ENOENT, Failure::FolderMissing);
    // Told apart from a missing folder: ENOTDIR says something is there, but it is not a folder.
    row("folder is a file", Op::CreateOutput, 0, ENOTDIR, Failure::NotAFolder);
    row("folder not writable", Op::CreateOutput, 0, EACCES, Failure::FolderNotWritable);
    row("folder not permitted", Op::CreateOutput, 0, EPERM, Failure::FolderNotWritable);
    row("read-only file system", Op::CreateOutput, 0, EROFS, Failure::FolderNotWritable);
    row("no space to create", Op::CreateOutput, 0, ENOSPC, Failure::DiskFull);
    row("output name too long", Op::CreateOutput, 0, ENAMETOOLONG, Failure::NameTooLong);
    row("output: too many open files", Op::CreateOutput, 0, EMFILE, Failure::TooManyOpenFiles);
    row("folder missing (windows)", Op::CreateOutput, 3, 0, Failure::FolderMissing);
    row("folder not writable (windows)", Op::CreateOutput, 5, 0, Failure::FolderNotWritable);
    row("write-protected disk (windows)", Op::CreateOutput, 19, 0, Failure::FolderNotWritable);
    row("folder name invalid (windows)", Op::CreateOutput, 267, 0, Failure::NotAFolder);
    row("path too long (windows)", Op::CreateOutput, 206, 0, Failure::NameTooLong);
    row("disk full on create (windows)", Op::CreateOutput, 112, 0, Failure::DiskFull);
    // Writing it.
    row("disk full", Op::WriteOutput, 0, ENOSPC, Failure::DiskFull);
#ifdef EDQUOT
    // Not every platform defines EDQUOT, hence the guard. Going over a quota is reported like a
    // full disk.
    row("quota", Op::WriteOutput, 0, EDQUOT, Failure::DiskFull);
#endif
    row("file-size limit", Op::WriteOutput, 0, EFBIG, Failure::FileTooLarge);
    row("write error", Op::WriteOutput, 0, EIO, Failure::WriteFailed);
    row("disk full (windows)", Op::WriteOutput, 112, 0, Failure::DiskFull);
    row("handle disk full (windows)", Op::WriteOutput, 39, 0, Failure::DiskFull);
    row("quota (windows)", Op::WriteOutput, 1295, 0, Failure::DiskFull);
    // Moving it onto the output's name.
    row("folder at the output's name", Op::ReplaceOutput, 0, EISDIR, Failure::TargetIsFolder);
    row("full folder at the name", Op::ReplaceOutput, 0, ENOTEMPTY, Failure::TargetIsFolder);
    row("busy target", Op::ReplaceOutput, 0, EBUSY, Failure::FileInUse);
    // ENOENT at the rename is put down to the folder, not to a missing input as it is for
    // OpenInput.
    row("folder gone before rename", Op::ReplaceOutput, 0, ENOENT, Failure::FolderMissing);
    row("target held open (windows)", Op::ReplaceOutput, 32, 0, Failure::FileInUse);
    row("target mapped (windows)", Op::ReplaceOutput, 1224, 0, Failure::FileInUse);
    row("folder at the name (windows)", Op::ReplaceOutput, 183, 0, Failure::TargetIsFolder);
#ifdef Q_OS_WIN
    // Code 5 depends on the operation: FolderNotWritable when creating, FileInUse when replacing.
    // This row and its counterpart below are the only ones chosen by platform.
    row("target denied (windows)", Op::ReplaceOutput, 5, 0, Failure::FileInUse);
#else
    row("rename not permitted", Op::ReplaceOutput, 0, EACCES, Failure::FolderNotWritable);
#endif
    // An error with no meaning of its own here falls back to the general write failure.
    row("unknown error", Op::ReplaceOutput, 0, EINVAL, Failure::WriteFailed);
}

void TestFailures::systemErrors() {
    QFETCH(FileOperation, operation);
    QFETCH(int, windowsCode);
    QFETCH(int, posixCode);
    QFETCH(Failure, failure);
    // A non-zero Windows code wins, so a row should fill just one of the two. Row "input locked
    // (windows)" has 32 and 0 and becomes windows(32); "disk full" has 0 and ENOSPC and becomes
    // posix(ENOSPC).
    const std::error_code error = windowsCode ? windows(windowsCode) : posix(posixCode);
    QCOMPARE(pdf::failureFor(operation, error), failure);
    // The same number thrown as an Error keeps the number and the system's words.
    try {
        pdf::throwSystemError(operation, u"C:\\書類\\報告.pdf"_qs, error, "open");
        // QFAIL records the failure and returns, so a call that comes back normally cannot pass
        // unnoticed.
        QFAIL("did not throw");
    } catch (const pdf::Error& e) {
        QCOMPARE(e.failure(), failure);
        // Compares category as well as number, so a code moved into another category would fail
        // here.
        QVERIFY(e.systemError() == error);
        // The detail starts with the verb, a space, the path and a colon. The non-ASCII path also
        // shows that it survives unchanged.
        QVERIFY2(e.detail().startsWith(u"open C:\\書類\\報告.pdf: "_qs), qPrintable(e.detail()));
        QVERIFY2(e.detail().contains(pdf::systemMessage(error)), qPrintable(e.detail()));
    }
}

void TestFailures::everyFailureHasItsOwnMessage() {
#ifdef Q_OS_WIN
    const QString folder = u"C:\\書類"_qs, path = u"C:\\書類\\見積書-div-001.pdf"_qs;
#else
    const QString folder = u"/home/u/書類"_qs, path = u"/home/u/書類/見積書-div-001.pdf"_qs;
#endif
    // Every message is built from the same path, so two texts can differ only through their
    // wording.
    QSet<QString> seen;
    for (Failure failure : kAllFailures) {
        const QString text = describeFailure(pdf::Error(failure, path));
        // These three concern the save folder, so the message must name the folder though the
        // error is given the full file path.
        const bool aboutTheFolder = failure == Failure::FolderMissing ||
                                    failure == Failure::NotAFolder ||
                                    failure == Failure::FolderNotWritable;
        // The closing bracket matters: for FolderMissing, 「/home/u/書類」 is not found in a text
        // quoting the whole file path, because there a slash follows the folder name.
        QVERIFY2(text.contains(u"「"_qs + (aboutTheFolder ? folder : path) + u"」"_qs),
                 qPrintable(text));
        QVERIFY2(!seen.contains(text), qPrintable(text));
        seen.insert(text);
    }
    QVERIFY(describeFailure(pdf::Error(Failure::ChangedWhileRead, path))
                .contains(u"読み込み中に変更されました"_qs));
}

void TestFailures::messageKeepsTheSystemsWords() {
    const std::error_code full = posix(ENOSPC);
    // The detail is written out in the same shape that throwSystemError() is checked for above:
    // verb, path, colon, system text.
    const QString text =
        describeFailure(pdf::Error(Failure::DiskFull, u"/out/a.pdf"_qs,
                                   u"write /out/a.pdf: "_qs + pdf::systemMessage(full), full));
    QVERIFY2(text.contains(u"詳細: write /out/a.pdf: "_qs + pdf::systemMessage(full)),
             qPrintable(text));
    // Any text contains the empty string, so the contains() checks on the system's words mean
    // something only if those words are not empty.
    QVERIFY(!pdf::systemMessage(full).isEmpty());
    QVERIFY(!pdf::systemMessage(windows(32)).isEmpty());
}

// Runs the tests without creating an application object. The moc output is included below because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_APPLESS_MAIN(TestFailures)
#include "test_failures.moc"
