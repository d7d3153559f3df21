/*
 * Pages are drawn by a helper process that serves one request at a time. draw() queues a request,
 * sendNext() starts the helper if there is none and sends the front of the queue, readAnswer()
 * gathers bytes until the answer is whole, and finish() pops the request, emits drawn and sends
 * the next. A timeout, a broken answer or the helper's end goes through fail(), which drops the
 * helper and answers the current request with a null image. The overrides are static, so all
 * clients share them.
 */
#include "app/preview_client.h"

#include "app/preview_limit.h"
#include "preview/blank_pages.h"
#include "preview/protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace {

QString& programOverride() {
    static QString program;
    return program;
}

int& answerTimeOverride() {
    static int milliseconds = 0;
    return milliseconds;
}

QProcessEnvironment& environmentOverride() {
    static QProcessEnvironment environment;
    return environment;
}

}  // namespace

PreviewClient::PreviewClient(QObject* parent) : QObject(parent) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &PreviewClient::fail);
}

PreviewClient::~PreviewClient() {
    dropHelper();
}

void PreviewClient::setProgram(const QString& program) {
    programOverride() = program;
}

QString PreviewClient::program() {
    if (!programOverride().isEmpty())
        return programOverride();
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("pdftool-preview.exe");
#else
    const QString name = QStringLiteral("pdftool-preview");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

void PreviewClient::setAnswerTime(int milliseconds) {
    answerTimeOverride() = milliseconds;
}

int PreviewClient::answerTime() {
    // Zero or less means no override: 200 gives 200 ms, 0 gives kAnswerTime.
    return answerTimeOverride() > 0 ? answerTimeOverride() : kAnswerTime;
}

void PreviewClient::setEnvironment(const QProcessEnvironment& environment) {
    environmentOverride() = environment;
}

QProcessEnvironment PreviewClient::environment() {
    return environmentOverride();
}

preview::BlankPagesOptions PreviewClient::blankPagesOptions() {
    preview::BlankPagesOptions options;
    options.program = program();
    options.answerTime = answerTime();
    options.environment = environmentOverride();
    options.beforeStart = [](QProcess& helper) { limitMemoryBeforeStart(helper, kMemoryLimit); };
    options.afterStart = [](QProcess& helper) { limitMemoryAfterStart(helper, kMemoryLimit); };
    return options;
}

void PreviewClient::draw(quint64 id, const QString& path, int page) {
    waiting_.push_back({id, path, page});
    if (!busy_)
        sendNext();
}

void PreviewClient::sendNext() {
    if (busy_ || waiting_.empty())
        return;
    busy_ = true;
    received_.clear();
    // Started before the helper is, so the time the process takes to start counts towards the
    // answer.
    deadline_.start(answerTime());
    if (!helper_) {
        helper_ = new QProcess(this);
        helper_->setProgram(program());
        if (!environmentOverride().isEmpty())
            helper_->setProcessEnvironment(environmentOverride());
        helper_->setProcessChannelMode(QProcess::SeparateChannels);
        helper_->setStandardErrorFile(QProcess::nullDevice());
        limitMemoryBeforeStart(*helper_, kMemoryLimit);
        QProcess* helper = helper_;
        // Ties the queued handlers below to this helper: if helper 1 is dropped and helper 2
        // started before the queued end of 1 arrives, 1 is not 2 and the new helper is left alone.
        const int serial = ++started_;
        connect(helper, &QProcess::readyReadStandardOutput, this, &PreviewClient::readAnswer);
        // Queued, so that nothing happens inside start() and a helper already dropped is
        // heard no more.
        const auto ended = [this, serial] {
            if (helper_ && serial == started_)
                busy_ ? fail() : dropHelper();
        };
        connect(helper, &QProcess::finished, this, ended, Qt::QueuedConnection);
        connect(
            helper, &QProcess::errorOccurred, this,
            [ended](QProcess::ProcessError error) {
                // A helper that fails to start never emits finished, so it is caught here. Other
                // errors do not mean that the process ended; the deadline covers those.
                if (error == QProcess::FailedToStart || error == QProcess::Crashed)
                    ended();
            },
            Qt::QueuedConnection);
        connect(helper, &QProcess::started, this,
                [helper] { limitMemoryAfterStart(*helper, kMemoryLimit); });
        helper->start(QIODevice::ReadWrite);
    }
    const Request& next = waiting_.front();
    helper_->write(preview::request(static_cast<std::uint32_t>(next.page), next.path.toUtf8()));
}

void PreviewClient::readAnswer() {
    if (!helper_)
        return;
    received_ += helper_->readAllStandardOutput();
    if (!busy_) {
        fail();  // an answer nobody asked for: the conversation is broken
        return;
    }
    // An answer may come in pieces: 8 bytes of status and length, then the body. With a length of
    // 100, 60 bytes wait for more, 108 are whole and 109 fail.
    if (received_.size() < 8)
        return;
    const std::uint32_t status = preview::readNumber(received_.constData());
    const std::uint32_t length = preview::readNumber(received_.constData() + 4);
    if (length > preview::kMaxAnswerBytes) {
        fail();
        return;
    }
    if (static_cast<std::uint32_t>(received_.size()) < 8 + length)
        return;
    if (static_cast<std::uint32_t>(received_.size()) > 8 + length) {
        fail();
        return;
    }
    QImage picture;
    bool fontMissing = false;
    // With any other status the picture stays null and the request counts as not drawn, but the
    // helper is kept, since the exchange itself is intact.
    if (status == static_cast<std::uint32_t>(preview::Status::Picture)) {
        if (length < 4) {
            fail();  // a picture without its notes: the conversation is broken
            return;
        }
        fontMissing = (preview::readNumber(received_.constData() + 8) & preview::kFontMissing) != 0;
        picture.loadFromData(received_.mid(12), "PNG");
    }
    finish(picture, fontMissing && !picture.isNull());
}

// The request is popped and busy_ cleared before the signal, because a slot may call draw() at
// once. That call then sends the next request itself, and the sendNext() at the end finds busy_
// set and returns.
void PreviewClient::finish(const QImage& picture, bool fontMissing) {
    deadline_.stop();
    busy_ = false;
    received_.clear();
    const Request done = waiting_.front();
    waiting_.pop_front();
    emit drawn(done.id, picture, fontMissing);
    sendNext();
}

void PreviewClient::fail() {
    dropHelper();
    if (busy_)
        finish(QImage());
}

// helper_ is cleared and the signals disconnected before the kill, so that the helper's end does
// not come back as another failure. Deletion is deferred because this can run inside one of the
// helper's own signals.
void PreviewClient::dropHelper() {
    if (!helper_)
        return;
    QProcess* helper = helper_;
    helper_ = nullptr;
    helper->disconnect(this);
    if (helper->state() != QProcess::NotRunning) {
        helper->closeWriteChannel();
        helper->kill();
        helper->waitForFinished(1000);
    }
    helper->deleteLater();
}
