/*
 * Knowledge of a file comes from two asynchronous sources: a one-thread pool that probes the file,
 * and a client that draws its pages once the probe is in. look() compares the entry with the disk,
 * starts whatever is lacking and returns at once with what is known; probed() and drawn() later
 * fill the entry and emit updated, after which a new look() returns more. Entries are touched only
 * on the store's own thread, since the pool's task works on copies and hands its result back by a
 * queued call.
 */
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
    // Probes not yet begun are discarded and a running one is waited for, because its task still
    // uses this object to deliver the result.
    probes_.clear();
    probes_.waitForDone();
}

namespace {

// Whether the helper may draw the page: only of a file the run can read, and one that needs a
// password is not opened.
bool drawable(const pdf::Probe& probe, int page) {
    // Pages count from 0: a file of 3 pages has 0 to 2, and 3 is refused.
    return !probe.failure && !probe.needsPassword && page >= 0 && page < probe.pageCount;
}

}  // namespace

QString PreviewStore::pictureKey(const QString& path, int page) {
    // The number comes first and ends at the first newline, so even a path that contains a newline
    // cannot give two pages the same key.
    return QString::number(page) + u'\n' + path;
}

PreviewStore::Look PreviewStore::look(const QString& path, int page) {
    const QFileInfo file(path);
    const bool exists = file.isFile();
    const qint64 size = exists ? file.size() : -1;
    const QDateTime modified = exists ? file.lastModified() : QDateTime();
    Entry& entry = entries_[path];
    // An id of 0 marks an entry that entries_[path] has just made, as real ids start at 1. A
    // missing file is held with size -1 and no time, so vanishing and coming back both count as
    // changes.
    if (entry.id == 0 || entry.exists != exists || entry.size != size ||
        entry.modified != modified) {
        // Picture keys carry no version of the file, so the old pictures must go while the entry
        // still lists its pages; otherwise they would be shown for the changed file.
        for (auto known = entry.pages.keyBegin(); known != entry.pages.keyEnd(); ++known)
            pictures_.remove(pictureKey(path, *known));
        entry = Entry();
        entry.id = nextId_++;
        entry.exists = exists;
        entry.size = size;
        entry.modified = modified;
    }
    if (!entry.probe && !entry.probing) {
        entry.probing = true;
        const quint64 id = entry.id;
        probes_.start([this, id, path] {
            pdf::Probe probe;
            try {
                probe = pdf::probeFile(path);
            } catch (const std::bad_alloc&) {
                // An exception must not leave the pool's task. As an ordinary failure it also
                // gives the entry a probe, so the file does not stay pending.
                probe.failure = pdf::Failure::Damaged;
                probe.problem = QStringLiteral("メモリが足りません。");
            }
            QMetaObject::invokeMethod(
                this, [this, id, path, probe] { probed(id, path, probe); }, Qt::QueuedConnection);
        });
    }
    // This records the page even before the probe is in; probed() later walks these records to
    // start the drawings that waited.
    Page& state = entry.pages[page];
    if (entry.probe && !drawable(*entry.probe, page))
        state.picture = Picture::NotDrawn;
    Look look;
    look.probe = entry.probe;
    look.picture = state.picture;
    if (state.picture == Picture::Ready) {
        if (const QImage* image = pictures_.object(pictureKey(path, page))) {
            look.image = *image;
            if (state.fontMissing)
                look.notice = fontMissingNotice();
        } else {
            state.picture = look.picture = Picture::Pending;  // pushed out: drawn again
        }
    }
    // Only a Pending page is drawn, and not twice at once. A Failed one is not tried again until
    // the file changes on disk.
    if (entry.probe && state.picture == Picture::Pending && !state.drawing)
        startDrawing(entry, path, page);
    return look;
}

void PreviewStore::startDrawing(Entry& entry, const QString& path, int page) {
    entry.pages[page].drawing = true;
    const quint64 request = nextRequest_++;
    drawing_.insert(request, {entry.id, path, page});
    client_->draw(request, path, page);
}

std::optional<pdf::Probe> PreviewStore::known(const QString& path) const {
    const auto found = entries_.constFind(path);
    if (found == entries_.constEnd())
        return std::nullopt;
    return found->probe;
}

QString PreviewStore::knownNotice(const QString& path, int page) const {
    const auto found = entries_.constFind(path);
    if (found == entries_.constEnd())
        return {};
    const auto state = found->pages.constFind(page);
    return state != found->pages.constEnd() && state->fontMissing ? fontMissingNotice() : QString();
}

// Null when the answer is out of date: if a probe was started under id 4 and the file then changed
// and got id 5, the answer for 4 finds nothing to fill.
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
    // startDrawing() looks up a page that is already in the hash, so nothing is inserted and the
    // iterator stays valid.
    for (auto page = entry->pages.begin(); page != entry->pages.end(); ++page) {
        if (!drawable(probe, page.key()))
            page->picture = Picture::NotDrawn;
        else if (page->picture == Picture::Pending && !page->drawing)
            startDrawing(*entry, path, page.key());
    }
    emit updated(path);
}

void PreviewStore::drawn(quint64 request, const QImage& picture, bool fontMissing) {
    // Taken out even when the answer turns out to be out of date, so that drawing_ holds only
    // requests still under way.
    const Drawing asked = drawing_.take(request);
    Entry* entry = entryFor(asked.entry, asked.path);
    if (!entry)
        return;
    Page& page = entry->pages[asked.page];
    page.drawing = false;
    page.fontMissing = fontMissing && !picture.isNull();
    if (picture.isNull()) {
        page.picture = Picture::Failed;
    } else {
        page.picture = Picture::Ready;
        // The cache owns the copy and counts its cost in bytes, pushing out others when full: at 4
        // bytes a pixel, a 400 by 500 picture costs 800,000, and 41 of them fit.
        pictures_.insert(pictureKey(asked.path, asked.page), new QImage(picture),
                         qMax<qsizetype>(1, picture.sizeInBytes()));
    }
    emit updated(asked.path);
}

QString PreviewStore::fileSizeText(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 バイト").arg(bytes);
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // 1,536 bytes become "1.5 KB" and 10,485,760 become "10 MB", the decimal being kept only below
    // 10. The unit stops at TB, however large the value.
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
    // Added in all three cases when the size is known, so a file that cannot be read or needs a
    // password still shows it.
    if (probe.fileSize)
        lines.append(QStringLiteral("ファイルサイズ: ") + fileSizeText(*probe.fileSize));
    return lines.join(u'\n');
}
