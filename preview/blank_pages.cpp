/*
 * Finds the blank pages of a document by asking a separate helper process. findBlankPages has ask
 * start a helper, send it one request and collect its output until a final answer, a stop, a
 * failure or a timeout ends the exchange. Answers arrive as a status, a length and a payload;
 * progress answers may come before the final one. The caller's hooks run between reads, on the
 * calling thread. A helper that gives out is replaced once by a second one drawing on a single
 * thread.
 */
#include "preview/blank_pages.h"

#include "preview/protocol.h"

#include <QElapsedTimer>
#include <QProcess>

#include <memory>

namespace preview {

namespace {

// How long each wait for the helper's output lasts before `waiting` is called again.
constexpr int kWaitStep = 30;  // milliseconds

// Owns the helper process, so that no way out of ask leaves it running unattended. After a final
// answer the destructor closes the helper's input and gives it 200 ms to end by itself before
// killing it; end() kills at once, for a stop or a broken exchange, and the destructor then
// normally finds nothing left to do.
struct Helper {
    QProcess process;
    ~Helper() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        if (!process.waitForFinished(200)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    void end() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
};

BlankPages failed(const QString& reason) {
    BlankPages result;
    result.outcome = BlankPages::Outcome::Failed;
    result.reason = reason;
    return result;
}

// One helper asked once, drawing on at most `threads` threads (0: its choice). `gaveOut` says
// whether it ended without an answer, or answered that it ran out of memory.
BlankPages ask(const QString& path, const QString& password, const BlankPagesOptions& options,
               std::uint32_t threads, bool& gaveOut) {
    gaveOut = false;
    Helper helper;
    QProcess& process = helper.process;
    process.setProgram(options.program);
    if (!options.environment.isEmpty())
        process.setProcessEnvironment(options.environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    if (options.beforeStart)
        options.beforeStart(process);
    process.start(QIODevice::ReadWrite);
    // gaveOut stays false here, so a helper that cannot be started is not tried a second time.
    if (!process.waitForStarted(options.answerTime))
        return failed(QStringLiteral("the helper did not start: ") + process.errorString());
    if (options.afterStart)
        options.afterStart(process);
    {
        QByteArray secret = password.toUtf8();
        QByteArray request = blankPagesRequest(path.toUtf8(), secret, threads);
        process.write(request);
        secret.fill('\0');
        request.fill('\0');
    }

    const auto stopped = [&] {
        helper.end();
        BlankPages result;
        result.outcome = BlankPages::Outcome::Stopped;
        return result;
    };
    const auto broken = [&](const QString& reason) {
        helper.end();
        return failed(reason);
    };
    // Output comes in arbitrary pieces: a read may bring half an answer or several, so bytes
    // gather here until an answer is whole.
    QByteArray received;
    QElapsedTimer sinceAnswer;
    sinceAnswer.start();
    for (;;) {
        // Every whole answer received so far.
        while (received.size() >= 8) {
            const std::uint32_t status = readNumber(received.constData());
            const std::uint32_t length = readNumber(received.constData() + 4);
            // Checked as soon as the header is in, so that a senseless length is refused instead
            // of waited for.
            if (length > kMaxAnswerBytes)
                return broken(QStringLiteral("an answer too large"));
            if (static_cast<std::uint32_t>(received.size()) < 8 + length)
                break;
            const QByteArray payload = received.mid(8, length);
            received.remove(0, 8 + static_cast<qsizetype>(length));
            // Only a whole answer restarts the clock: answerTime limits the silence between
            // answers, not the whole search, and a trickle of partial bytes does not extend it.
            sinceAnswer.restart();
            switch (static_cast<Status>(status)) {
                case Status::Progress:
                    if (payload.size() < 8)
                        return broken(QStringLiteral("a broken progress answer"));
                    if (options.progress &&
                        !options.progress(static_cast<int>(readNumber(payload.constData())),
                                          static_cast<int>(readNumber(payload.constData() + 4))))
                        return stopped();
                    continue;
                case Status::BlankPages: {
                    // The payload is the page count followed by the blank pages, four bytes each:
                    // 10, 2, 5 takes 12 bytes, and 4 bytes alone mean that no page is blank.
                    if (payload.size() < 4 || payload.size() % 4 != 0)
                        return broken(QStringLiteral("a broken blank-pages answer"));
                    BlankPages result;
                    result.outcome = BlankPages::Outcome::Found;
                    result.pageCount = static_cast<int>(readNumber(payload.constData()));
                    for (qsizetype at = 4; at < payload.size(); at += 4) {
                        const auto page = static_cast<int>(readNumber(payload.constData() + at));
                        // Pages count from 0 and must rise strictly: of 10 pages, 2 then 5 passes,
                        // while 5 then 5, or a page 10, is refused.
                        if (page < 0 || page >= result.pageCount ||
                            (!result.blank.empty() && page <= result.blank.back()))
                            return broken(QStringLiteral("a page out of order"));
                        result.blank.push_back(page);
                    }
                    return result;
                }
                case Status::Locked: {
                    BlankPages result;
                    result.outcome = BlankPages::Outcome::Locked;
                    return result;
                }
                case Status::Failure:
                    // Only this exact text leads to a second try; other failures the helper
                    // reports are final.
                    gaveOut = payload == "out of memory";
                    return failed(QString::fromUtf8(payload));
                default:
                    return broken(QStringLiteral("an answer of an unknown kind"));
            }
        }
        if (options.waiting)
            options.waiting();
        if (options.stopRequested && options.stopRequested())
            return stopped();
        // Tested after the whole answers are handled and only with nothing left to read, so an
        // answer sent just before the helper ended still counts.
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0) {
            gaveOut = true;
            return failed(QStringLiteral("the helper ended"));
        }
        if (sinceAnswer.elapsed() > options.answerTime)
            return broken(QStringLiteral("the helper took too long"));
        // Bytes already buffered are taken without waiting, since waitForReadyRead reports only
        // new data.
        if (process.bytesAvailable() > 0 || process.waitForReadyRead(kWaitStep))
            received += process.readAllStandardOutput();
    }
}

}  // namespace

BlankPages findBlankPages(const QString& path, const QString& password,
                          const BlankPagesOptions& options) {
    bool gaveOut = false;
    BlankPages found = ask(path, password, options, 0, gaveOut);
    // A helper that gave out drawing several pages at once (a file whose pages take much
    // memory, against the helper's limit) is asked once more, to draw one page at a time.
    if (found.outcome == BlankPages::Outcome::Failed && gaveOut)
        found = ask(path, password, options, 1, gaveOut);
    return found;
}

}  // namespace preview
