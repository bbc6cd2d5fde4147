/*
 * Runs a program's items through one queue. Start fills the waiting list and queues StartMore,
 * which makes items in list order, passes over those the program declines, holds back any whose
 * claims clash with a running item, and starts each one with its log. Each QueueItem drives its
 * own passes through RunPass and reports once through End. ItemEnded then either puts a failed
 * item back at the head of the list for another attempt, or records its result and closes its log,
 * and queues StartMore again. ShowBars folds the running items' percentages and the finished
 * weight into the tracker's bars, and FinishRun ends the run once nothing runs and nothing more
 * may start.
 */
#include "common/run_queue.h"

#include <QThread>

#include <algorithm>

namespace common {

int MaxItemsAtOnce()
{
    // std::max keeps the result at 1 or more, whatever idealThreadCount returns.
    return std::max(1, QThread::idealThreadCount());
}

// ------------------------------------------------------------------ the item

QueueItem::QueueItem(int index, const QString &name, QObject *parent)
    : QObject(parent), index_(index), name_(name)
{
    // The item's own runner is in logged_ from the start, so UseLog, Stop and End reach it like
    // any runner added later.
    runner_.SetFollowsPause(true);
    logged_ << &runner_;
}

QueueItem::~QueueItem()
{
    // Detaches the log from every runner, so no runner keeps writing into a log the queue may
    // close.
    for (TToolRunner *runner : std::as_const(logged_))
        runner->SetLog(nullptr);
}

void QueueItem::UseLog(ItemLog *log)
{
    log_ = log;
    // The result names the log file only while the log is open; a log that did not open leaves the
    // path empty and gives the runners nullptr.
    result_.log = log && log->IsOpen() ? log->Path() : QString();
    for (TToolRunner *runner : std::as_const(logged_))
        runner->SetLog(log && log->IsOpen() ? log : nullptr);
}

void QueueItem::AddLoggedRunner(TToolRunner *runner)
{
    // A runner added twice is kept once, so Stop and End terminate it once.
    if (logged_.contains(runner))
        return;
    logged_ << runner;
    runner->SetFollowsPause(true);
    if (log_ && log_->IsOpen())
        runner->SetLog(log_);
}

bool QueueItem::RunPass(TToolRunner &runner, const QStringList &arguments,
                        std::function<void(const QByteArray &, int)> onChunk,
                        std::function<void()> onEnd)
{
    // Drops the connections of the runner's earlier pass, so a runner used for several passes
    // never calls back into an old pass's handlers.
    QObject::disconnect(&runner, nullptr, this, nullptr);
    if (!runner.Start(arguments))
        return false;
    connect(&runner, &TToolRunner::ChunkRead, this,
            [this, &runner, onChunk = std::move(onChunk)](const QByteArray &chunk) {
                // Once the item has ended, late chunks from a terminated tool never reach the
                // program.
                if (!ended_ && onChunk)
                    onChunk(chunk, runner.ChunkIndex());
            });
    connect(&runner, &TToolRunner::Ended, this, [this, &runner, onEnd = std::move(onEnd)] {
        // Disconnects before onEnd runs, so a next pass that onEnd starts on the same runner keeps
        // only its own connections.
        QObject::disconnect(&runner, nullptr, this, nullptr);
        if (!ended_ && onEnd)
            onEnd();
    });
    runner.Follow();
    return true;
}

void QueueItem::Stop()
{
    if (ended_)
        return;
    // Set even when no tool runs, so the program sees StopRequested before it would start its next
    // pass.
    stopped_ = true;
    bool running = false;
    for (TToolRunner *runner : std::as_const(logged_)) {
        if (runner->IsRunning()) {
            running = true;
            // Only asked to end here; the item ends when the program's onEnd handles that exit.
            runner->Terminate();
        }
    }
    // Between two passes nothing is left to take the Stop.
    if (!running)
        End(ItemStatus::Stopped);
}

void QueueItem::End(ItemStatus status, const QString &reason)
{
    if (ended_)
        return;
    // Set first because End is reached from Stop, from the program and from the pass handlers, and
    // only the first call may count.
    ended_ = true;
    result_.status = status;
    result_.reason = reason;
    // A tool still running goes with its item; the log is the queue's to
    // close, and nothing of this item writes into it any more.
    for (TToolRunner *runner : std::as_const(logged_)) {
        // Disconnected before Terminate, so the tool's own end no longer calls back into this
        // item.
        QObject::disconnect(runner, nullptr, this, nullptr);
        runner->Terminate();
        runner->SetLog(nullptr);
    }
    log_ = nullptr;
    // The queue's ItemEnded takes the result and deletes the item later.
    emit Ended();
}

// ----------------------------------------------------------------- the queue

RunQueue::RunQueue(Program program, RunTracker &tracker, RunReport &report, QObject *parent)
    : QObject(parent), program_(std::move(program)), tracker_(tracker), report_(report)
{
    // Once a second, TellProgress repeats each running item's percent to the report.
    progressTimer_.setInterval(1000);
    connect(&progressTimer_, &QTimer::timeout, this, &RunQueue::TellProgress);
}

RunQueue::~RunQueue()
{
    // items_ is emptied and each item disconnected before it is deleted, so nothing reaches
    // ItemEnded with an item being destroyed.
    const QList<QueueItem *> running = items_.values();
    items_.clear();
    for (QueueItem *item : running) {
        item->disconnect(this);
        delete item;
    }
}

void RunQueue::Start(const QList<int> &indices, int itemsAtOnce, int retries)
{
    waiting_ = indices;
    results_.clear();
    attempts_.clear();
    percent_.clear();
    logs_.clear();
    // Example: 8 asked on a 4-core machine runs 4 at once; 0 or less runs 1.
    itemsAtOnce_ = std::clamp(itemsAtOnce, 1, MaxItemsAtOnce());
    retries_ = std::max(0, retries);
    totalWeight_ = doneWeight_ = 0;
    for (int index : indices)
        totalWeight_ += std::max(0.0, program_.weight ? program_.weight(index) : 0.0);
    running_ = true;
    stopAfter_ = false;
    // The bars as the tracker holds them now, so ShowBars hands only changes to the report.
    shownCurrent_ = tracker_.CurrentBar();
    shownTotal_ = tracker_.TotalBar();
    end_ = RunEnd::Completed;
    progressTimer_.start();
    // Queued, so Start returns before any item begins, and Finished for an empty list comes from
    // the event loop.
    QMetaObject::invokeMethod(this, &RunQueue::StartMore, Qt::QueuedConnection);
}

QList<int> RunQueue::RunningIndices() const
{
    QList<int> indices = items_.keys();
    // Sorted so that ShowBars takes the lowest running index as the item bar; QHash keys have no
    // order.
    std::sort(indices.begin(), indices.end());
    return indices;
}

bool RunQueue::Claimed(const QStringList &claims) const
{
    // A single claim held by any running item blocks the candidate.
    for (const QueueItem *item : items_) {
        const QStringList held = item->Claims();
        for (const QString &claim : claims) {
            if (held.contains(claim))
                return true;
        }
    }
    return false;
}

void RunQueue::StartMore()
{
    if (!running_)
        return;
    // A stop only halts new starts; running items go on to their ends.
    const bool stopping = tracker_.StopRequested() || stopAfter_;
    while (!stopping && items_.size() < itemsAtOnce_ && !waiting_.isEmpty()) {
        std::unique_ptr<QueueItem> next;
        int position = 0;
        // Scans the whole waiting list for the first item whose claims are free, so a blocked item
        // lets later ones through; a blocked candidate is destroyed here and made again on the
        // next StartMore.
        for (; position < waiting_.size(); ++position) {
            const int index = waiting_.at(position);
            std::unique_ptr<QueueItem> made =
                program_.make ? program_.make(index, attempts_.value(index) + 1) : nullptr;
            if (!made) {
                // Not to run: passed over.
                waiting_.removeAt(position--);
                continue;
            }
            if (!Claimed(made->Claims())) {
                next = std::move(made);
                break;
            }
        }
        if (!next)
            break; // what waits needs what runs
        waiting_.removeAt(position);
        QueueItem *item = next.release();
        item->setParent(this);
        const int index = item->Index();
        // Example: the first start raises attempts_ from 0 to 1; a retry makes it 2, and with
        // retries 2 the log shows "attempt 2 of 3".
        const int attempt = ++attempts_[index];
        // One log per index, kept across attempts: a retry writes into the same log, which is
        // erased only when the final verdict is written.
        auto &log = logs_[index];
        if (!log) {
            log = std::make_unique<ItemLog>();
            log->Open(program_.name, item->Name());
        }
        if (attempt > 1)
            log->Line(QString("-- attempt %1 of %2").arg(attempt).arg(retries_ + 1));
        item->UseLog(log.get());
        items_.insert(index, item);
        percent_.insert(index, 0);
        // Connected before Begin, since Begin may end the item at once and re-enter ItemEnded
        // inside this loop.
        connect(item, &QueueItem::Ended, this, [this, item] { ItemEnded(item); });
        connect(item, &QueueItem::Progress, this,
                [this, index](double percent) { ItemMoved(index, percent); });
        if (program_.setStatus)
            program_.setStatus(index, ItemStatus::Converting, QString());
        report_.ItemStarted(index, item->Name());
        report_.ItemProgress(index, 0);
        ShowBars();
        item->Begin();
    }
    // With nothing running, items can still be waiting only when a stop holds them back; the run
    // then ends without them.
    if (items_.isEmpty() && (waiting_.isEmpty() || stopping))
        FinishRun();
}

void RunQueue::ItemEnded(QueueItem *item)
{
    const int index = item->Index();
    // An item that is no longer the running one for its index has already been handled and is
    // ignored.
    if (items_.value(index) != item)
        return;
    items_.remove(index);
    percent_.remove(index);
    item->disconnect(this);
    // deleteLater, because this runs from the item's own Ended signal; its result is still read
    // below.
    item->deleteLater();
    const ItemResult result = item->Result();
    auto log = logs_.find(index);
    ItemLog *itemLog = log == logs_.end() ? nullptr : log->second.get();

    // Example with retries 1: the first failure has attempts 1 <= 1 and goes again; the second has
    // 2 > 1 and is final. Stopped or Complete never repeat, nor does anything once a stop is
    // asked.
    const bool again = result.status == ItemStatus::Failed && attempts_.value(index) <= retries_ &&
                       !tracker_.StopRequested() && !stopAfter_;
    if (again) {
        if (itemLog)
            itemLog->Line("\n" + StatusText(result.status) +
                          (result.reason.isEmpty() ? QString() : ": " + result.reason));
        if (program_.retrying)
            program_.retrying(index, result);
        if (program_.setStatus)
            program_.setStatus(index, ItemStatus::Waiting, QString());
        // Tried again before the items behind it.
        waiting_.prepend(index);
        ShowBars();
        QMetaObject::invokeMethod(this, &RunQueue::StartMore, Qt::QueuedConnection);
        return;
    }
    if (itemLog) {
        itemLog->Verdict(StatusText(result.status), result.reason);
        // Erasing destroys the item's ItemLog; the item no longer refers to it since End cleared
        // log_.
        logs_.erase(log);
    }
    results_.insert(index, result);
    if (result.status == ItemStatus::Stopped)
        end_ = RunEnd::Stopped;
    // The item's whole weight counts as done, whatever its status.
    doneWeight_ += std::max(0.0, program_.weight ? program_.weight(index) : 0.0);
    if (program_.setStatus)
        program_.setStatus(index, result.status, result.reason);
    if (result.status == ItemStatus::Complete) {
        report_.ItemProgress(index, 100);
        // Only as the last running item; otherwise ShowBars takes the item bar from the first
        // running one.
        if (items_.isEmpty())
            tracker_.SetCurrentBar(100);
    }
    report_.ItemEnded(index, result);
    // An item that ended otherwise counts its work without moving the bars
    // on show: the next item's progress shows it.
    ShowBars(result.status == ItemStatus::Complete);
    QMetaObject::invokeMethod(this, &RunQueue::StartMore, Qt::QueuedConnection);
}

void RunQueue::ItemMoved(int index, double percent)
{
    if (!items_.contains(index))
        return;
    percent_[index] = percent;
    report_.ItemProgress(index, percent);
    ShowBars();
}

void RunQueue::ShowBars(bool tell)
{
    // Example: weights 60 and 120 at 50 and 25 percent move 30 + 30 = 60; with 100 done of 400 in
    // total the total bar is (100 + 60) / 400 * 100 = 40.
    double moving = 0;
    for (auto it = percent_.cbegin(); it != percent_.cend(); ++it)
        moving += std::max(0.0, program_.weight ? program_.weight(it.key()) : 0.0) *
                  std::clamp(it.value(), 0.0, 100.0) / 100;
    // The bar of an item is the first running one's.
    const QList<int> running = RunningIndices();
    if (!running.isEmpty())
        tracker_.SetCurrentBar(percent_.value(running.first()));
    if (totalWeight_ > 0)
        tracker_.SetTotalBar((doneWeight_ + moving) / totalWeight_ * 100);
    // With tell false the tracker's bars are still set but not handed on; an unchanged pair is not
    // shown twice.
    if (!tell || (tracker_.CurrentBar() == shownCurrent_ && tracker_.TotalBar() == shownTotal_))
        return;
    shownCurrent_ = tracker_.CurrentBar();
    shownTotal_ = tracker_.TotalBar();
    tracker_.ShowBars();
}

void RunQueue::TellProgress()
{
    for (auto it = percent_.cbegin(); it != percent_.cend(); ++it)
        report_.ItemProgress(it.key(), it.value());
}

void RunQueue::Stop()
{
    // Nothing happens unless the queue runs and the tracker takes the stop request.
    if (!running_ || !tracker_.RequestStop())
        return;
    end_ = RunEnd::Stopped;
    if (items_.isEmpty()) {
        // Stop came between two items: the next one does not start.
        if (!waiting_.isEmpty()) {
            // Only the first waiting item gets a Stopped result; the rest keep none, and StartMore
            // then finishes the run.
            const int index = waiting_.takeFirst();
            ItemResult stopped;
            stopped.status = ItemStatus::Stopped;
            results_.insert(index, stopped);
            if (program_.setStatus)
                program_.setStatus(index, ItemStatus::Stopped, QString());
            report_.ItemEnded(index, stopped);
        }
        QMetaObject::invokeMethod(this, &RunQueue::StartMore, Qt::QueuedConnection);
        return;
    }
    // values() is a copy: an item's Stop may end it at once, and ItemEnded then removes it from
    // items_.
    for (QueueItem *item : items_.values())
        item->Stop();
}

void RunQueue::StopAfterRunning()
{
    if (!running_ || stopAfter_)
        return;
    stopAfter_ = true;
    end_ = RunEnd::Stopped;
    // Queued, so a run with nothing left running finishes through StartMore.
    QMetaObject::invokeMethod(this, &RunQueue::StartMore, Qt::QueuedConnection);
}

void RunQueue::FinishRun()
{
    // Guarded so the run is finished once, whichever path gets here first.
    if (!running_)
        return;
    running_ = false;
    progressTimer_.stop();
    tracker_.End();
    emit Finished();
}

} // namespace common
