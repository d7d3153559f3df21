#pragma once

#include "app/blank_pages_found.h"
#include "split/split_ways.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;

// What the split way dialog shows of the files a way makes of its file.
struct PlanShown {
    quint64 id = 0;     // the request it answers
    QStringList names;  // the first kShownFiles files' names
    QStringList pages;  // and their pages in words: "1–3 ページ"
    int count = 0;      // how many files the way makes
    QString problem;    // why the way cannot cut the file; empty when it can
    QString notices;    // what the person should know of it (odd bookmarks, big pages)
    std::optional<BlankPagesFound> blank;  // the blank way's: the pages the plan cut at
};
Q_DECLARE_METATYPE(PlanShown)

// The split way dialog's look at its file, off the window's thread: a thread of its own opens
// the file once with the engine's split::Planner (asking for its password through `password`,
// on the window's thread, when it needs one) and works out what each way asked for makes of
// it, the newest question first: older ones still waiting are dropped, and one being worked
// out (a size estimate, the blank pages the preview helper finds) is stopped. Every call of the
// Planner is made on that one thread. Going away stops what is being done and waits for it.
class SplitPlanning : public QObject {
    Q_OBJECT

  public:
    static constexpr int kShownFiles = 5;
    using AskPassword = std::function<std::optional<QString>(const QString& file, bool again)>;

    SplitPlanning(const QString& file, const QString& folder, AskPassword password,
                  QObject* parent = nullptr);
    ~SplitPlanning() override;

    // Asks what `way` makes of the file; answered by planned() with the id returned.
    quint64 plan(const split::Way& way);

  signals:
    // The file is open: its pages and the deepest level of its bookmarks (0: none).
    void opened(int pageCount, int bookmarkLevels);
    // It cannot be read: why, in the run's words.
    void failed(const QString& why);
    // How far the question `id` has come, in words, `done` of `total`.
    void working(quint64 id, const QString& text, int done, int total);
    void planned(const PlanShown& shown);

  private:
    class Worker;
    std::optional<QString> askOnWindowThread(const QString& file, bool again);

    AskPassword password_;
    QThread* thread_ = nullptr;
    Worker* worker_ = nullptr;
    std::shared_ptr<std::atomic<quint64>> latest_;
    std::shared_ptr<std::atomic<bool>> stopping_;
    quint64 nextId_ = 0;
    struct Exchange;
    std::shared_ptr<Exchange> exchange_;
};
