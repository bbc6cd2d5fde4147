#pragma once
// The run of both programs: items taken in list order, as many at once as
// the run allows, each a sequence of passes driven by its tools' signals.
// Nothing here waits for a tool or handles events itself: every step is a
// slot of the event loop that already runs (the window's, or the headless
// mode's outermost one).
//
// A program supplies its items (QueueItem: how an item's passes follow one
// another and what its verdict expects); the queue owns what every item has
// in common: starting it, its log, the end of an item (status, result,
// report, the work it counts for), Stop, stopping after the running items,
// retries, and the bars and clock that combine the running items.

#include "common/item_log.h"
#include "common/run.h"
#include "common/tool_runner.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

namespace common {

class RunQueue;

// One item while it runs. A program derives its own and drives its passes
// from Begin: RunPass starts a tool and calls back with its chunks and its
// end; End (or Fail) ends the item, once.
class QueueItem : public QObject {
    Q_OBJECT
public:
    QueueItem(int index, const QString &name, QObject *parent = nullptr);
    ~QueueItem() override;

    int Index() const { return index_; }
    const QString &Name() const { return name_; }
    ItemResult &Result() { return result_; }
    // The run's tool and the item's runners follow its pause.
    TToolRunner &Runner() { return runner_; }

    // What the item claims while it runs (a drive, an encoder device): two
    // items with a claim in common never run at once.
    virtual QStringList Claims() const { return {}; }
    // The item's first step. The log is open when it is called.
    virtual void Begin() = 0;
    // Stop: the running tool is asked to end; its end ends the item Stopped.
    virtual void Stop();
    bool StopRequested() const { return stopped_; }
    bool HasEnded() const { return ended_; }

signals:
    // 0 to 100 of the item's own work.
    void Progress(double percent);
    void Ended();

protected:
    // Starts tool with command through the item's runner: each chunk goes to
    // onChunk with its index, the end to onEnd once the exit is known. False
    // (onEnd not called) when the tool could not be started.
    bool RunPass(TToolRunner &runner, const QStringList &arguments,
                 std::function<void(const QByteArray &, int)> onChunk, std::function<void()> onEnd);
    // Ends the item: the status and reason go into its result, the log gets
    // the verdict, the queue hears of it. A second call does nothing.
    void End(ItemStatus status, const QString &reason = QString());
    void Fail(const QString &reason) { End(ItemStatus::Failed, reason); }
    // Runners besides Runner() that write into this item's log.
    void AddLoggedRunner(TToolRunner *runner);

private:
    friend class RunQueue;
    void UseLog(ItemLog *log);

    int index_;
    QString name_;
    ItemResult result_;
    TToolRunner runner_;
    ItemLog *log_ = nullptr; // the queue's, kept over the attempts
    QList<TToolRunner *> logged_;
    bool stopped_ = false;
    bool ended_ = false;
};

// How many items at once a run may take: 1 up to the cores.
int MaxItemsAtOnce();

class RunQueue : public QObject {
    Q_OBJECT
public:
    struct Program {
        QString name; // names the logs: "vidconv", "dvdconv"
        // A new item for index, or nullptr when the index is not to run
        // (it is passed over silently).
        std::function<std::unique_ptr<QueueItem>(int index, int attempt)> make;
        // The work an item counts for in the total bar (seconds of media).
        std::function<double(int index)> weight;
        // The item's status and reason, where the program keeps them (its
        // list or tree): Converting at the start, the result at the end.
        std::function<void(int index, ItemStatus status, const QString &reason)> setStatus;
        // An attempt ends Failed and is tried again: the program may reset
        // what the attempt left.
        std::function<void(int index, const ItemResult &result)> retrying;
    };

    RunQueue(Program program, RunTracker &tracker, RunReport &report, QObject *parent = nullptr);
    ~RunQueue() override;

    // Takes the items of indices in this order, at most itemsAtOnce at a
    // time; a failed item is tried again up to retries times. Returns at
    // once; Finished comes when the last item has ended (also when there is
    // none, from the event loop).
    void Start(const QList<int> &indices, int itemsAtOnce = 1, int retries = 0);
    // Every running item is asked to end (each ends Stopped); no further
    // item starts. With no item running, the next one ends Stopped.
    void Stop();
    // The running items go to their ends; nothing new starts.
    void StopAfterRunning();
    bool Running() const { return running_; }
    bool StoppingAfterRunning() const { return stopAfter_; }
    RunEnd End() const { return end_; }
    // The results so far, by index.
    const QHash<int, ItemResult> &Results() const { return results_; }
    // The items running now, by index.
    QList<int> RunningIndices() const;
    int Attempts(int index) const { return attempts_.value(index); }

signals:
    void Finished();

private:
    void StartMore();
    bool Claimed(const QStringList &claims) const;
    void ItemEnded(QueueItem *item);
    void ItemMoved(int index, double percent);
    // The bars from the items' work; tell: handed to the report too.
    void ShowBars(bool tell = true);
    void TellProgress();
    void FinishRun();

    Program program_;
    RunTracker &tracker_;
    RunReport &report_;
    QList<int> waiting_;
    QHash<int, QueueItem *> items_; // running
    QHash<int, double> percent_;    // of the running items
    QHash<int, ItemResult> results_;
    QHash<int, int> attempts_;
    std::map<int, std::unique_ptr<ItemLog>> logs_;
    QTimer progressTimer_;
    int itemsAtOnce_ = 1;
    int retries_ = 0;
    double totalWeight_ = 0;
    double doneWeight_ = 0;
    bool running_ = false;
    // The bars last handed to the report: the same twice is not shown.
    int shownCurrent_ = 0;
    int shownTotal_ = 0;
    bool stopAfter_ = false;
    bool finishing_ = false;
    RunEnd end_ = RunEnd::Completed;
};

} // namespace common
