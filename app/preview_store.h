#pragma once

#include "pdf/probe.h"

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <optional>

class PreviewClient;

// What the window knows of the files it lists: each file's look from the engine
// (pdf::probeFile, off the window's thread) and pictures of its pages from the preview
// helper (PreviewClient): the first page's for the tooltips, others for the page dialog.
// Nothing is done for a file until it is looked up. Kept while the window lives, by path,
// size and time of the last change: a file changed on disk is looked at again. Pictures
// together take at most kPictureBytes; one pushed out is drawn again when next wanted.
class PreviewStore : public QObject {
    Q_OBJECT

  public:
    static constexpr qint64 kPictureBytes = qint64{32} << 20;

    enum class Picture { Pending, Ready, Failed, NotDrawn };
    struct Look {
        std::optional<pdf::Probe> probe;     // none while the engine still reads the file
        Picture picture = Picture::Pending;  // of the page asked for
        QImage image;                        // when Ready
        QString notice;  // when Ready: what the picture lacks (fontMissingNotice()), or empty
    };

    explicit PreviewStore(QObject* parent = nullptr);
    ~PreviewStore() override;

    // What is known of the file now, with its first page's picture; starts finding out what
    // is not.
    Look look(const QString& path) { return look(path, 0); }
    // The same with the picture of another page, counted from 0. A page is drawn once the
    // engine has read the file, and only a page it has: past the end it is NotDrawn.
    Look look(const QString& path, int page);
    // What is known, without starting anything or looking at the disk; none when nothing.
    std::optional<pdf::Probe> known(const QString& path) const;
    // The notice of the page's picture, as far as it is known, in the same way; empty when
    // none.
    QString knownNotice(const QString& path, int page = 0) const;

    // The words for a look: pages, first page's size, title and file size, or the problem.
    static QString describe(const pdf::Probe& probe);
    static QString fileSizeText(qint64 bytes);
    static QString cannotShow() { return QStringLiteral("プレビューを表示できません"); }
    // Under a picture drawn without some of its text, for want of a font.
    static QString fontMissingNotice() {
        return QStringLiteral(
            "フォントが見つからないため、プレビューでは表示されない文字があります"
            "（ファイルはそのままです）。");
    }

    PreviewClient& client() { return *client_; }
    // The memory that the kept pictures take, at most kPictureBytes.
    qint64 pictureBytes() const { return pictures_.totalCost(); }

  signals:
    // More is known of the file (its look or its picture).
    void updated(const QString& path);

  private:
    struct Page {
        Picture picture = Picture::Pending;
        bool drawing = false;
        bool fontMissing = false;  // as the latest picture was drawn
    };
    struct Entry {
        quint64 id = 0;  // this look's number; answers for an older one are dropped
        bool exists = false;
        qint64 size = -1;
        QDateTime modified;
        std::optional<pdf::Probe> probe;
        bool probing = false;
        QHash<int, Page> pages;  // the pages whose pictures were asked for
    };
    struct Drawing {  // a picture asked of the helper
        quint64 entry = 0;
        QString path;
        int page = 0;
    };
    void probed(quint64 id, const QString& path, const pdf::Probe& probe);
    void drawn(quint64 request, const QImage& picture, bool fontMissing);
    void startDrawing(Entry& entry, const QString& path, int page);
    Entry* entryFor(quint64 id, const QString& path);
    static QString pictureKey(const QString& path, int page);

    QHash<QString, Entry> entries_;
    QHash<quint64, Drawing> drawing_;   // by the number of the request
    QCache<QString, QImage> pictures_;  // by pictureKey()
    quint64 nextId_ = 1;
    quint64 nextRequest_ = 1;
    QThreadPool probes_;
    PreviewClient* client_;
};
