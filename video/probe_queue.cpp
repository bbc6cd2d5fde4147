/*
 * Runs media probes of queued paths in the background. Add queues a path and schedules a pump for
 * a later turn of the event loop. The pump answers from the cache when the file's stamp still
 * matches; otherwise it starts a transcoder child, keeping at most parallel_ children at once.
 * Each child's merged output is gathered in its running_ entry and parsed whole when the child
 * ends; the result is cached and delivered through Probed and Progress, and the pump runs again to
 * fill the freed place. Cancel, CancelAll and the model links made by Follow drop waiting paths
 * and end children, so their results are never told.
 */
#include "video/probe_queue.h"

#include "common/tool_runner.h"
#include "common/transcoder.h"

#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace video {

namespace {

// Cache hits handled per turn of the event loop, so that thousands of them
// never hold the window.
constexpr int kHitsPerTurn = 200;

} // namespace

// parallel_ starts at DefaultParallel until SetParallel changes it.
ProbeQueue::ProbeQueue(const QString &toolPath, const ProbeCache &cache, QObject *parent)
    : QObject(parent), toolPath_(toolPath), cache_(cache), parallel_(DefaultParallel())
{
}

ProbeQueue::~ProbeQueue()
{
    // Ends every running child so that no probe process is left running once the queue is gone.
    CancelAll();
}

int ProbeQueue::DefaultParallel()
{
    // For example, 16 cores give 8 children, and a count below 1 still gives 1.
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

void ProbeQueue::Add(const QString &path)
{
    // Checked before the enqueue: a path added to an idle queue starts a new batch, so Progress
    // counts 0 of 1 rather than adding to the totals of earlier batches.
    if (Pending() == 0) {
        done_ = 0;
        total_ = 0;
    }
    waiting_.enqueue(path);
    ++total_;
    // The pump runs on a later turn, so Probed never fires inside Add, even for a cache hit.
    SchedulePump();
}

void ProbeQueue::Cancel(const QString &path)
{
    // A waiting path is simply dropped; a running one has its child ended and its place refilled
    // by the pump. A path in neither is left alone and emits no Progress.
    if (waiting_.removeOne(path)) {
        --total_;
    } else if (running_.contains(path)) {
        Child child = running_.take(path);
        EndChild(child);
        --total_;
        SchedulePump();
    } else {
        return;
    }
    emit Progress(done_, total_);
}

void ProbeQueue::CancelAll()
{
    waiting_.clear();
    for (Child &child : running_)
        EndChild(child);
    running_.clear();
    // No Progress is emitted here; the next Add starts a fresh batch because nothing is pending.
    done_ = total_ = 0;
}

void ProbeQueue::EndChild(Child &child)
{
    // Nothing of a probe is worth keeping: it writes no file.
    child.process->disconnect(this);
    // The kill comes after disconnecting, so the finished signal it causes never reaches
    // ChildEnded and no result is delivered; the wait lasts at most one second.
    child.process->kill();
    child.process->waitForFinished(1000);
    child.process->deleteLater();
    child.process = nullptr;
}

void ProbeQueue::SchedulePump()
{
    // Several Adds or endings within one turn share a single queued pump.
    if (pumpScheduled_)
        return;
    pumpScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        pumpScheduled_ = false;
        Pump();
    });
}

void ProbeQueue::Pump()
{
    int hits = 0;
    // Cache hits do not enter running_, so they keep this loop going; only children count against
    // parallel_.
    while (!waiting_.isEmpty() && running_.size() < parallel_) {
        // After 200 hits the rest waits for the next turn: 1000 cached files are delivered over
        // five turns, with window events handled between them.
        if (hits == kHitsPerTurn) {
            SchedulePump();
            return;
        }
        const QString path = waiting_.dequeue();
        // The stamp is taken before the probe runs, and it is this stamp that is stored with the
        // result.
        const FileStamp stamp = FileStamp::Of(path);
        ProbeResult cached;
        if (cache_.Find(path, stamp, cached)) {
            ++hits;
            Deliver(path, cached);
            continue;
        }
        StartChild(path, stamp);
    }
}

void ProbeQueue::StartChild(const QString &path, const FileStamp &stamp)
{
    auto *process = new QProcess(this);
    // Merged channels collect the tool's report in one buffer, whichever stream it writes to; a
    // null stdin keeps the child from waiting for input.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    common::DiesWithProgram(process);
    process->setProgram(toolPath_);
    process->setArguments(common::ProbeCommand(path).Arguments());
    running_.insert(path, Child{process, stamp, QByteArray()});
    connect(process, &QProcess::readyRead, this, [this, path, process] {
        // Read as the runner hands chunks over: each cut at a zero byte.
        while (process->bytesAvailable() > 0) {
            // Only the bytes before the first zero byte of a chunk are kept; the rest of that
            // chunk is dropped.
            QByteArray chunk = process->read(common::TToolRunner::kChunkSize);
            const int zero = static_cast<int>(chunk.indexOf('\0'));
            if (zero >= 0)
                chunk.truncate(zero);
            running_[path].report += chunk;
        }
    });
    connect(process, &QProcess::finished, this,
            [this, path, process] { ChildEnded(path, process, true); });
    connect(process, &QProcess::errorOccurred, this,
            [this, path, process](QProcess::ProcessError e) {
                // Only a start failure is handled here, since it emits no finished signal;
                // ChildEnded is called directly with started false.
                if (e == QProcess::FailedToStart) {
                    startError_ = process->errorString();
                    ChildEnded(path, process, false);
                }
            });
    process->start();
}

void ProbeQueue::ChildEnded(const QString &path, QProcess *process, bool started)
{
    auto it = running_.find(path);
    // Ignores a signal for a path that is no longer running, or from a process other than the one
    // now recorded for that path.
    if (it == running_.end() || it->process != process)
        return;
    Child child = *it;
    running_.erase(it);
    if (started) {
        // Output that readyRead has not yet taken is read here and cut at a zero byte in the same
        // way.
        QByteArray rest = process->readAll();
        const int zero = static_cast<int>(rest.indexOf('\0'));
        if (zero >= 0)
            rest.truncate(zero);
        child.report += rest;
    }
    process->disconnect(this);
    process->deleteLater();
    ProbeResult result;
    // A child that never started gives an empty result, which is delivered but not cached, so the
    // file is probed again next time.
    if (started) {
        // The report is decoded once, whole, so that no character is cut in
        // two at a read boundary.
        result = ParseProbeReport(QString::fromUtf8(child.report),
                                  common::ProbeCommand(path).Arguments().last());
        cache_.Store(path, child.stamp, result);
    }
    Deliver(path, result);
    // Refills the place this child freed.
    SchedulePump();
}

void ProbeQueue::Deliver(const QString &path, const ProbeResult &result)
{
    ++done_;
    emit Probed(path, result);
    emit Progress(done_, total_);
}

bool ProbeQueue::WaitAll(const std::function<bool()> &stop)
{
    if (Pending() == 0)
        return true;
    QEventLoop loop;
    const auto check = [&] {
        // Runs on each Progress and on each 50 ms tick; the loop ends once nothing is pending or
        // stop() returns true.
        if (Pending() == 0 || (stop && stop()))
            loop.quit();
    };
    const QMetaObject::Connection progress = connect(this, &ProbeQueue::Progress, &loop, check);
    // Stop is pressed between results too.
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(50);
    loop.exec();
    disconnect(progress);
    // False only when stop() ended the wait before all work was done.
    return Pending() == 0;
}

void ProbeQueue::Follow(TaskListModel &model)
{
    connect(&model, &QAbstractItemModel::rowsInserted, this,
            [this, &model](const QModelIndex &, int first, int last) {
                for (int row = first; row <= last; ++row)
                    Add(model.ReadItem(row).InputFile);
            });
    connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, &model](const QModelIndex &, int first, int last) {
                // Tied to the about-to-be-removed signal so that the rows can still be read for
                // their paths.
                for (int row = first; row <= last; ++row)
                    Cancel(model.ReadItem(row).InputFile);
            });
    // Scattered removals emit RowsLeaving instead of rowsAboutToBeRemoved, so both signals must be
    // followed.
    connect(&model, &TaskListModel::RowsLeaving, this, [this, &model](const QList<int> &rows) {
        for (const int row : rows)
            Cancel(model.ReadItem(row).InputFile);
    });
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, &ProbeQueue::CancelAll);
    connect(this, &ProbeQueue::Probed, &model,
            [&model](const QString &path, const ProbeResult &result) {
                // ApplyProbe returns false and changes nothing when no row holds the path, for
                // example one removed while its probe ran.
                model.ApplyProbe(path, result);
            });
}

} // namespace video
