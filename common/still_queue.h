#pragma once
// Small still pictures made by the transcoder in the background: the video
// list's thumbnails and the DVD tree's still. A few children at most run at
// once, each ended by Cancel or when it takes too long; what they made is
// kept in $XDG_CACHE_HOME/velora/thumbnails, so a picture is made once. A
// changed source gets an entry of its own, so the cache is pruned: entries
// unused for a while go, then the oldest beyond a size cap.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QStringList>

class QProcess;
class QThread;
class QTimer;

namespace common {

// The transcoder's arguments that write one frame, scaled to fit width x
// height, as a PNG on its standard output. seekText: where the frame is, as
// the transcoder reads "-ss" (a file it can seek in); skipFrames: frames
// decoded and passed over first (a stream, whose times need not start at
// zero); inputArguments: how it reads the input.
QStringList StillArguments(const QString &seekText, int skipFrames,
                           const QStringList &inputArguments, int width, int height);

class StillCache {
public:
    // folder empty: nothing is kept or found.
    explicit StillCache(const QString &folder = DefaultFolder());
    // $XDG_CACHE_HOME/velora/thumbnails; empty when there is no cache folder.
    static QString DefaultFolder();
    QString Folder() const { return folder_; }

    enum class Entry { Missing, Picture, NoPicture };
    // picture: the entry's PNG file when there is one.
    Entry Find(const QString &key, QString *picture) const;
    // Written whole or not at all; the picture's file, empty when it could
    // not be kept.
    QString StorePicture(const QString &key, const QByteArray &png) const;
    // The source gave no picture (broken, or sound alone): not asked again.
    void StoreNoPicture(const QString &key) const;

    // An entry's time is its last use (Find renews it): entries unused for
    // kPruneAfterDays go, then the least recently used ones until the rest
    // takes at most kMostCacheBytes. At most once a day (a stamp file in
    // the folder); true when a prune is due now, and the stamp is renewed.
    static constexpr int kPruneAfterDays = 60;
    static constexpr qint64 kMostCacheBytes = 256LL * 1024 * 1024;
    bool PruneDue(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // The entries removed.
    int Prune(const QDateTime &now = QDateTime::currentDateTimeUtc(),
              int afterDays = kPruneAfterDays, qint64 mostBytes = kMostCacheBytes) const;

private:
    QString EntryBase(const QString &key) const;
    QString folder_;
};

struct StillJob {
    // What the result is told by, and the cache's key: it must change when
    // the source does.
    QString key;
    QString toolPath;
    QStringList toolArguments;
    // When set, this child's standard output is the transcoder's input.
    QString readerPath;
    QStringList readerArguments;
};

class StillQueue : public QObject {
    Q_OBJECT
public:
    explicit StillQueue(const StillCache &cache, QObject *parent = nullptr);
    ~StillQueue() override;

    static constexpr int kDefaultParallel = 2;
    void SetParallel(int parallel) { parallel_ = qMax(1, parallel); }
    // A child that has not ended after this long is ended, its source given
    // no picture this time (a busy machine is no reason to keep none).
    void SetTimeLimit(int milliseconds) { timeLimitMs_ = milliseconds; }

    // Ready tells the result later, never within Add. A key already queued
    // or running is not queued again.
    void Add(const StillJob &job);
    void Cancel(const QString &key);
    void CancelAll();

    int Pending() const { return int(waitingKeys_.size() + running_.size()); }
    // Transcoders started since the queue was made.
    int ChildrenStarted() const { return childrenStarted_; }

signals:
    // picture: the PNG file; empty when the source gave none.
    void Ready(const QString &key, const QString &picture);

private:
    struct Child {
        QProcess *tool = nullptr;
        QProcess *reader = nullptr;
        QTimer *limit = nullptr;
        QByteArray png;
    };
    void SchedulePump();
    void Pump();
    void Start(const StillJob &job);
    void Ended(const QString &key, bool timedOut);
    void End(Child &child);

    StillCache cache_;
    int parallel_ = kDefaultParallel;
    int timeLimitMs_ = 20000;
    QQueue<StillJob> waiting_;
    // The keys still wanted: a canceled job stays in the queue, skipped.
    QSet<QString> waitingKeys_;
    QHash<QString, Child> running_;
    bool pumpScheduled_ = false;
    int childrenStarted_ = 0;
    QThread *prune_ = nullptr; // the cache's prune, when one was due
};

} // namespace common
