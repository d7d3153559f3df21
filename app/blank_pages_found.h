#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// The blank pages the split way dialog found in its file, with the version of the file they
// were found in (its size and time of change, taken before the search began): the run takes
// them while the file is still that version, and so writes the files the dialog listed; where
// the file has changed since, it looks again.
class BlankPagesFound {
  public:
    // The version `file` is now, its pages not found yet.
    static BlankPagesFound before(const QString& file);

    void setPages(std::vector<int> pages) { pages_ = std::move(pages); }
    const std::vector<int>& pages() const { return pages_; }

    // The pages, where `file` is the one they were found in and is still the version it was.
    std::optional<std::vector<int>> pagesFor(const QString& file) const;

  private:
    QString file_;
    qint64 size_ = -1;
    QDateTime modified_;
    std::vector<int> pages_;  // counted from 0
};
