#include "app/preview_store.h"

#include "app/preview_client.h"
#include "pdf/worker.h"

#include <QFileInfo>

#include <new>

PreviewStore::PreviewStore(QObject* parent)
    : QObject(parent), pictures_(kPictureBytes), client_(new PreviewClient(this)) {
    setObjectName(QStringLiteral("previews"));
    probes_.setMaxThreadCount(1);
    probes_.setStackSize(pdf::kRunStackBytes);  // deep page trees, as for a run
    connect(client_, &PreviewClient::drawn, this, &PreviewStore::drawn);
}

PreviewStore::~PreviewStore() {
    probes_.clear();
    probes_.waitForDone();
}

PreviewStore::Look PreviewStore::look(const QString& path) {
    const QFileInfo file(path);
    const bool exists = file.isFile();
    const qint64 size = exists ? file.size() : -1;
    const QDateTime modified = exists ? file.lastModified() : QDateTime();
    Entry& entry = entries_[path];
    if (entry.id == 0 || entry.exists != exists || entry.size != size ||
        entry.modified != modified) {
        entry = Entry();
        entry.id = nextId_++;
        entry.exists = exists;
        entry.size = size;
        entry.modified = modified;
        pictures_.remove(path);
    }
    if (!entry.probe && !entry.probing) {
        entry.probing = true;
        const quint64 id = entry.id;
        probes_.start([this, id, path] {
            pdf::Probe probe;
            try {
                probe = pdf::probeFile(path);
            } catch (const std::bad_alloc&) {
                probe.failure = pdf::Failure::Damaged;
                probe.problem = QStringLiteral("メモリが足りません。");
            }
            QMetaObject::invokeMethod(
                this, [this, id, path, probe] { probed(id, path, probe); }, Qt::QueuedConnection);
        });
    }
    Look look;
    look.probe = entry.probe;
    look.picture = entry.picture;
    if (entry.picture == Picture::Ready) {
        if (const QImage* image = pictures_.object(path)) {
            look.image = *image;
        } else {
            entry.picture = look.picture = Picture::Pending;  // pushed out: drawn again
        }
    }
    if (entry.probe && entry.picture == Picture::Pending && !entry.drawing) {
        entry.drawing = true;
        drawing_.insert(entry.id, path);
        client_->draw(entry.id, path);
    }
    return look;
}

std::optional<pdf::Probe> PreviewStore::known(const QString& path) const {
    const auto found = entries_.constFind(path);
    if (found == entries_.constEnd())
        return std::nullopt;
    return found->probe;
}

PreviewStore::Entry* PreviewStore::entryFor(quint64 id, const QString& path) {
    const auto found = entries_.find(path);
    return found != entries_.end() && found->id == id ? &*found : nullptr;
}

void PreviewStore::probed(quint64 id, const QString& path, const pdf::Probe& probe) {
    Entry* entry = entryFor(id, path);
    if (!entry)
        return;
    entry->probing = false;
    entry->probe = probe;
    // Only a file the run can read is drawn; one that needs a password is not opened.
    if (probe.failure || probe.needsPassword || probe.pageCount == 0) {
        entry->picture = Picture::NotDrawn;
    } else if (!entry->drawing) {
        entry->drawing = true;
        drawing_.insert(id, path);
        client_->draw(id, path);
    }
    emit updated(path);
}

void PreviewStore::drawn(quint64 id, const QImage& picture) {
    const QString path = drawing_.take(id);
    Entry* entry = entryFor(id, path);
    if (!entry)
        return;
    entry->drawing = false;
    if (picture.isNull()) {
        entry->picture = Picture::Failed;
    } else {
        entry->picture = Picture::Ready;
        pictures_.insert(path, new QImage(picture), qMax<qsizetype>(1, picture.sizeInBytes()));
    }
    emit updated(path);
}

QString PreviewStore::fileSizeText(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 バイト").arg(bytes);
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2")
        .arg(value, 0, 'f', value < 10 ? 1 : 0)
        .arg(QLatin1String(units[unit]));
}

QString PreviewStore::describe(const pdf::Probe& probe) {
    QStringList lines;
    if (probe.failure) {
        lines.append(probe.problem);
    } else if (probe.needsPassword) {
        lines.append(
            QStringLiteral("パスワードで保護されています。パスワードは実行するときに"
                           "入力を求められます。"));
    } else {
        QString pages = QStringLiteral("全 %1 ページ").arg(probe.pageCount);
        if (probe.pageWidth > 0 && probe.pageHeight > 0)
            pages +=
                QStringLiteral("・") + pdf::describePageSize(probe.pageWidth, probe.pageHeight);
        lines.append(pages);
        if (!probe.title.isEmpty())
            lines.append(QStringLiteral("タイトル: ") + probe.title);
    }
    if (probe.fileSize)
        lines.append(QStringLiteral("ファイルサイズ: ") + fileSizeText(*probe.fileSize));
    return lines.join(u'\n');
}
