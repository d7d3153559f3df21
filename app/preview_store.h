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
// (pdf::probeFile, off the window's thread) and a picture of its first page from the
// preview helper (PreviewClient). Nothing is done for a file until it is looked up. Kept
// while the window lives, by path, size and time of the last change: a file changed on
// disk is looked at again. Pictures together take at most kPictureBytes; one pushed out is
// drawn again when next wanted.
class PreviewStore : public QObject {
    Q_OBJECT

  public:
    static constexpr qint64 kPictureBytes = qint64{32} << 20;

    enum class Picture { Pending, Ready, Failed, NotDrawn };
    struct Look {
        std::optional<pdf::Probe> probe;  // none while the engine still reads the file
        Picture picture = Picture::Pending;
        QImage image;  // when Ready
    };

    explicit PreviewStore(QObject* parent = nullptr);
    ~PreviewStore() override;

    // What is known of the file now; starts finding out what is not.
    Look look(const QString& path);
    // What is known, without starting anything or looking at the disk; none when nothing.
    std::optional<pdf::Probe> known(const QString& path) const;

    // The words for a look: pages, first page's size, title and file size, or the problem.
    static QString describe(const pdf::Probe& probe);
    static QString fileSizeText(qint64 bytes);
    static QString cannotShow() { return QStringLiteral("プレビューを表示できません"); }

    PreviewClient& client() { return *client_; }
    // The memory that the kept pictures take, at most kPictureBytes.
    qint64 pictureBytes() const { return pictures_.totalCost(); }

  signals:
    // More is known of the file (its look or its picture).
    void updated(const QString& path);

  private:
    struct Entry {
        quint64 id = 0;  // this look's number; answers for an older one are dropped
        bool exists = false;
        qint64 size = -1;
        QDateTime modified;
        std::optional<pdf::Probe> probe;
        bool probing = false;
        Picture picture = Picture::Pending;
        bool drawing = false;
    };
    void probed(quint64 id, const QString& path, const pdf::Probe& probe);
    void drawn(quint64 id, const QImage& picture);
    Entry* entryFor(quint64 id, const QString& path);

    QHash<QString, Entry> entries_;
    QHash<quint64, QString> drawing_;  // id of a picture asked for => path
    QCache<QString, QImage> pictures_;
    quint64 nextId_ = 1;
    QThreadPool probes_;
    PreviewClient* client_;
};
