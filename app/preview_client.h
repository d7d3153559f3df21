#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QTimer>

#include <deque>

namespace preview {
struct BlankPagesOptions;
}

class QProcess;

// Speaks to pdftool-preview, the program that draws pages (preview/protocol.h): starts
// it when the first picture is asked for, sends one request at a time, and kills it when an
// answer takes longer than kAnswerTime or the helper ends. The next request starts a new
// one. The helper's memory is limited (app/preview_limit.h).
class PreviewClient : public QObject {
    Q_OBJECT

  public:
    static constexpr int kAnswerTime = 5000;  // milliseconds
    static constexpr qint64 kMemoryLimit = qint64{1} << 30;

    explicit PreviewClient(QObject* parent = nullptr);
    ~PreviewClient() override;

    // The helper program: pdftool-preview beside the running program unless set.
    static void setProgram(const QString& program);
    static QString program();
    // How long an answer may take before the helper is killed: kAnswerTime unless set.
    static void setAnswerTime(int milliseconds);
    static int answerTime();
    // The helper's environment: the program's own unless set (an empty one sets it back).
    static void setEnvironment(const QProcessEnvironment& environment);
    static QProcessEnvironment environment();
    // How the split tab asks a helper of its own for a file's blank pages
    // (preview/blank_pages.h): this program, answer time, environment and memory limit.
    static preview::BlankPagesOptions blankPagesOptions();

    // Asks for a picture of the file's page (counted from 0); `drawn` answers with the same
    // id.
    void draw(quint64 id, const QString& path, int page = 0);
    // How many helpers were started so far.
    int started() const { return started_; }

  signals:
    // The picture, or a null image when the helper could not draw it; `fontMissing` when the
    // helper found no font for text of the page, which the picture then lacks.
    void drawn(quint64 id, const QImage& picture, bool fontMissing);

  private:
    struct Request {
        quint64 id;
        QString path;
        int page;
    };
    void sendNext();
    void readAnswer();
    void fail();  // the helper failed the current request: it goes
    void finish(const QImage& picture, bool fontMissing = false);
    void dropHelper();

    QProcess* helper_ = nullptr;
    std::deque<Request> waiting_;
    bool busy_ = false;  // the front of waiting_ was sent
    QByteArray received_;
    QTimer deadline_;
    int started_ = 0;
};
