#pragma once
// Probes files in the background: several transcoder children at once, each
// "-i path" read whole and parsed as MediaProbe parses it, driven from the
// event loop so the thread that adds files never waits for one. A result
// the cache holds for the file as it is now is given without a child.

#include "video/media_probe.h"
#include "video/probe_cache.h"
#include "video/task_list.h"

#include <QHash>
#include <QObject>
#include <QQueue>
#include <QStringList>

#include <functional>

class QProcess;

namespace video {

class ProbeQueue : public QObject {
    Q_OBJECT
public:
    ProbeQueue(const QString &toolPath, const ProbeCache &cache, QObject *parent = nullptr);
    ~ProbeQueue() override;

    // As many children as cores, at most 8.
    static int DefaultParallel();
    void SetParallel(int parallel) { parallel_ = qMax(1, parallel); }

    // Probes every row the model gains, ends the probes of rows it loses or
    // of a reset, and gives each result to the model's row of that file.
    void Follow(TaskListModel &model);

    // Queues a probe of path; Probed tells its result later, never within Add.
    void Add(const QString &path);
    // Forgets path: a child probing it is ended, its result never told.
    void Cancel(const QString &path);
    void CancelAll();

    // Files queued or being probed.
    int Pending() const { return int(waiting_.size() + running_.size()); }
    // Of the files added since the queue was last empty: how many are done,
    // and how many there are.
    int Done() const { return done_; }
    int Total() const { return total_; }
    // Why the transcoder could not be started, when it could not.
    QString StartError() const { return startError_; }

    // Turns the event loop until nothing is pending or stop() says so;
    // false when stopped.
    bool WaitAll(const std::function<bool()> &stop = {});

signals:
    void Probed(const QString &path, const video::ProbeResult &result);
    void Progress(int done, int total);

private:
    struct Child {
        QProcess *process = nullptr;
        FileStamp stamp;
        QByteArray report;
    };
    void SchedulePump();
    void Pump();
    void StartChild(const QString &path, const FileStamp &stamp);
    void ChildEnded(const QString &path, QProcess *process, bool started);
    void Deliver(const QString &path, const ProbeResult &result);
    void EndChild(Child &child);

    QString toolPath_;
    ProbeCache cache_;
    int parallel_;
    QQueue<QString> waiting_;
    QHash<QString, Child> running_;
    bool pumpScheduled_ = false;
    int done_ = 0;
    int total_ = 0;
    QString startError_;
};

} // namespace video
