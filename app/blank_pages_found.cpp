/*
 * Ties a list of pages to one file's size and time of change, and hands the list back only while
 * both still match what is on disk.
 */
#include "app/blank_pages_found.h"

#include <QFileInfo>

BlankPagesFound BlankPagesFound::before(const QString& file) {
    BlankPagesFound found;
    const QFileInfo info(file);
    found.file_ = file;
    if (info.isFile()) {
        found.size_ = info.size();
        found.modified_ = info.lastModified();
    }
    return found;
}

std::optional<std::vector<int>> BlankPagesFound::pagesFor(const QString& file) const {
    // A size of -1 means before() found no regular file.
    if (file != file_ || size_ < 0)
        return std::nullopt;
    const QFileInfo info(file);
    if (!info.isFile() || info.size() != size_ || info.lastModified() != modified_)
        return std::nullopt;
    return pages_;
}
