/*
 * Works out on a thread of its own which files a split way would make, and reports by signals. The
 * constructor starts the thread and queues Worker::open(); plan() queues its questions behind it,
 * so the planner is there before the first one unless opening failed. Two shared atomics reach
 * into running work: latest_ holds the newest id, stopping_ ends everything. A password goes the
 * other way, with the worker blocked in askOnWindowThread() until the window's thread answers
 * through Exchange. The destructor therefore cancels both before it waits for the thread.
 */
#include "app/split_planning.h"

#include "app/preview_client.h"
#include "app/split_way_words.h"
#include "paths/paths.h"
#include "pdf/error.h"
#include "pdf/messages.h"
#include "pdf/page_choice.h"
#include "pdf/worker.h"
#include "preview/blank_pages.h"

#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>

// The password asked on the window's thread for the worker, which waits for it.
struct SplitPlanning::Exchange {
    std::mutex mutex;
    std::condition_variable changed;
    // Kept apart from `answer`, which may be empty even after the question was answered.
    bool answered = false;
    bool cancelled = false;  // the planning goes away: no answer will come
    std::optional<QString> answer;
};

// Built on the window's thread, then moved; open(), plan() and finish() run as queued calls on the
// planning thread. It emits the owner's signals from there, so a receiver on the window's thread
// gets them queued, perhaps after a newer question was asked, and has to compare ids.
class SplitPlanning::Worker : public QObject {
  public:
    Worker(SplitPlanning& owner, const QString& file, const QString& folder,
           preview::BlankPagesOptions helper)
        : owner_(owner),
          file_(file),
          folder_(folder),
          helper_(std::move(helper)),
          latest_(owner.latest_),
          stopping_(owner.stopping_) {}

    void open() {
        guarded([&] {
            pdf::RunHooks hooks;
            hooks.password = [this](const QString& file, bool again) {
                // Stored at each try, so a wrong password followed by a right one leaves the right
                // one for findBlank().
                std::optional<QString> answer = owner_.askOnWindowThread(file, again);
                typed_ = answer;
                return answer;
            };
            hooks.stopRequested = [stopping = stopping_] { return stopping->load(); };
            planner_ = std::make_unique<split::Planner>(file_, hooks);
            emit owner_.opened(planner_->pageCount(), planner_->bookmarkLevels());
        });
    }

    // Questions that piled up behind a long one fall through here: with 4, 5 and 6 queued and
    // latest_ at 6, the first two return at once. After a failed open() there is no planner and no
    // question is answered.
    void plan(quint64 id, const split::Way& way) {
        if (!planner_ || superseded(id))
            return;
        guarded([&] { planNow(id, way); });
    }

    // Let go of the file on the thread that opened it, then end the thread.
    void finish() {
        // Runs after the calls queued before it. Ending the event loop with quit() is what lets
        // the destructor's wait() return.
        planner_.reset();
        if (typed_)
            typed_->fill(QChar(0));
        typed_.reset();
        QThread::currentThread()->quit();
    }

  private:
    bool superseded(quint64 id) const { return stopping_->load() || latest_->load() != id; }

    // Runs `work`; what it throws is said as the dialog says a file it cannot read.
    template <typename Work>
    void guarded(const Work& work) {
        // Nothing may escape: these calls are run by the thread's event loop, and Qt does not
        // support exceptions passing through it.
        try {
            work();
        } catch (const pdf::Cancelled&) {
            // stopped by a newer question or by the dialog closing: nothing to say
        } catch (const pdf::Error& error) {
            emit owner_.failed(describeFailure(error));
        } catch (const std::bad_alloc&) {
            emit owner_.failed(QStringLiteral("メモリが足りません。"));
        } catch (const std::exception& error) {
            emit owner_.failed(QStringLiteral("予期しないエラーが発生しました。\n\n詳細: ") +
                               QString::fromUtf8(error.what()));
        } catch (...) {
            emit owner_.failed(QStringLiteral("予期しないエラーが発生しました。"));
        }
    }

    void planNow(quint64 id, const split::Way& way) {
        PlanShown shown;
        shown.id = id;
        split::Way asked = way;
        if (way.kind == split::Way::Kind::BlankPages) {
            // Searched once per worker; going back to the blank way later uses the pages already
            // found.
            if (!blank_) {
                std::optional<QString> problem = findBlank(id);
                // Tested before `problem`, because a stopped search returns an empty text, which
                // would go out as a plan with no problem and no files.
                if (superseded(id))
                    return;
                if (problem) {
                    shown.problem = *problem;
                    emit owner_.planned(shown);
                    return;
                }
            }
            asked.blank = blank_->pages();
            shown.blank = blank_;
        }
        pdf::ProgressPace pace;
        // Throwing is the way out of the planner in the middle of its work; guarded() swallows it.
        // The id is checked at every step, while the words are held to the pace and sent only for
        // the size way.
        const pdf::StepProgress progress = [&](int done, int total) {
            if (superseded(id))
                throw pdf::Cancelled{};
            if (way.kind == split::Way::Kind::MaxSize && pace.due())
                emit owner_.working(
                    id,
                    QStringLiteral("ファイルの大きさを見積もっています（%1 / %2 ページ）")
                        .arg(done)
                        .arg(total),
                    done, total);
        };
        const split::Plan plan = planner_->plan(asked, progress);
        // A newer question may have come after the planner's last step.
        if (superseded(id))
            return;
        shown.count = static_cast<int>(plan.parts.size());
        shown.problem = plan.problem;
        shown.notices = describeNotices(plan.notices);
        if (!plan.parts.empty()) {
            // Names are made for all the parts but only the first few are sent: 12 parts give a
            // count of 12 with five names and five page texts, matched by index.
            const QStringList names = split::partNames(paths::fileStem(file_), plan.parts,
                                                       planner_->pageNumbers(), folder_);
            for (int index = 0; index < std::min<int>(kShownFiles, names.size()); ++index) {
                shown.names.append(names[index]);
                shown.pages.append(
                    pdf::describePages(plan.parts[static_cast<size_t>(index)].pages) +
                    QStringLiteral(" ページ"));
            }
        }
        emit owner_.planned(shown);
    }

    // Asks the preview helper for the file's blank pages, telling how far it has come; the
    // problem in words when it cannot tell.
    std::optional<QString> findBlank(quint64 id) {
        preview::BlankPagesOptions options = helper_;
        // Made before the search and moved into blank_ only on success, so after a failed or
        // stopped search the next question tries again.
        BlankPagesFound version = BlankPagesFound::before(file_);
        pdf::ProgressPace pace;
        options.progress = [&](int done, int total) {
            // The last step is told whatever the pace says, so the bar reaches its end.
            if (pace.due() || done == total)
                emit owner_.working(id, blankSearchProgress(done, total), done, total);
            return !superseded(id);
        };
        options.stopRequested = [&] { return superseded(id); };
        const preview::BlankPages found =
            preview::findBlankPages(file_, typed_.value_or(QString()), options);
        switch (found.outcome) {
            case preview::BlankPages::Outcome::Found:
                version.setPages(found.blank);
                blank_ = std::move(version);
                return std::nullopt;
            case preview::BlankPages::Outcome::Stopped:
                // Not nullopt, which would mean found and let planNow() read an empty blank_.
                return QString();
            case preview::BlankPages::Outcome::Locked:
            case preview::BlankPages::Outcome::Failed:
                break;
        }
        // The helper's own reason goes to stderr; the person gets a general sentence.
        std::fprintf(stderr, "pdftool: the blank pages of a file were not found: %s\n",
                     qPrintable(found.reason));
        return QStringLiteral(
            "白紙のページを調べられませんでした（ページを描くプログラムが動きません）。");
    }

    SplitPlanning& owner_;
    const QString file_;
    const QString folder_;
    const preview::BlankPagesOptions helper_;
    std::shared_ptr<std::atomic<quint64>> latest_;
    std::shared_ptr<std::atomic<bool>> stopping_;
    std::unique_ptr<split::Planner> planner_;
    std::optional<QString> typed_;          // the password that opened the file, for the helper
    std::optional<BlankPagesFound> blank_;  // the blank pages, once found
};

SplitPlanning::SplitPlanning(const QString& file, const QString& folder, AskPassword password,
                             QObject* parent)
    : QObject(parent),
      password_(std::move(password)),
      latest_(std::make_shared<std::atomic<quint64>>(0)),
      stopping_(std::make_shared<std::atomic<bool>>(false)),
      exchange_(std::make_shared<Exchange>()) {
    // PlanShown crosses threads in a queued signal, for which Qt has to know the type.
    qRegisterMetaType<PlanShown>();
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("split planning"));
    // Takes effect only if set before start().
    thread_->setStackSize(pdf::kRunStackBytes);
    // The helper's settings are read here, on the window's thread, where tests set them.
    worker_ = new Worker(*this, file, folder, PreviewClient::blankPagesOptions());
    // The worker has no parent, since Qt does not move an object that has one; the destructor
    // deletes it by hand.
    worker_->moveToThread(thread_);
    thread_->start();
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->open(); });
}

// The order matters. The stop flag makes running and queued work give up, and `cancelled` wakes a
// worker waiting for a password that this thread, about to block in wait(), could no longer
// supply. finish() then lets go of the planner on its own thread, and the worker is deleted once
// that thread has ended.
SplitPlanning::~SplitPlanning() {
    stopping_->store(true);
    {
        std::lock_guard lock(exchange_->mutex);
        exchange_->cancelled = true;
    }
    exchange_->changed.notify_all();
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->finish(); });
    thread_->wait();
    delete worker_;
    delete thread_;
}

quint64 SplitPlanning::plan(const split::Way& way) {
    // Ids start at 1, which leaves 0 free to mean no question. Storing the id before queueing the
    // call is what makes the question being worked on stop.
    const quint64 id = ++nextId_;
    latest_->store(id);
    QMetaObject::invokeMethod(worker_, [worker = worker_, id, way] { worker->plan(id, way); });
    return id;
}

// Called on the planning thread, which blocks here until the window's thread has answered or the
// planning goes away.
std::optional<QString> SplitPlanning::askOnWindowThread(const QString& file, bool again) {
    const std::shared_ptr<Exchange> exchange = exchange_;
    {
        std::lock_guard lock(exchange->mutex);
        if (exchange->cancelled)
            return std::nullopt;
        exchange->answered = false;
        exchange->answer.reset();
    }
    QMetaObject::invokeMethod(this, [this, exchange, file, again] {
        std::optional<QString> answer;
        {
            std::lock_guard lock(exchange->mutex);
            if (exchange->cancelled)
                return;
        }
        // Called with the mutex free: the person may take long, and the destructor needs the mutex
        // to set `cancelled`.
        answer = password_ ? password_(file, again) : std::nullopt;
        {
            std::lock_guard lock(exchange->mutex);
            exchange->answer = std::move(answer);
            exchange->answered = true;
        }
        exchange->changed.notify_all();
    });
    std::unique_lock lock(exchange->mutex);
    // The condition covers an answer given before the wait began, as well as a wake-up without
    // cause.
    exchange->changed.wait(lock, [&] { return exchange->answered || exchange->cancelled; });
    if (exchange->cancelled)
        return std::nullopt;
    std::optional<QString> answer = std::move(exchange->answer);
    // A moved-from optional still holds a value, so it is emptied here to leave no password in the
    // exchange.
    exchange->answer.reset();
    return answer;
}
