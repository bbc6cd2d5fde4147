/*
 * Makes one still picture per job key with an external transcoder, optionally fed through a pipe
 * by a reader process, and keeps each outcome in a cache folder as a PNG file or an empty marker
 * named by the SHA-1 of the key. StillQueue holds a FIFO of jobs and a set of their keys, so a key
 * already waiting or running is not queued again. Pump answers cache hits directly and starts
 * children for misses, up to parallel_ at once. Each child's output is collected until it exits,
 * times out or grows too large; Ended then stores a picture or a no-picture marker, emits Ready
 * and schedules the next Pump. StillCache also prunes old and excess entries on a background
 * thread, at most once a day.
 */
#include "common/still_queue.h"

#include "common/tool_runner.h"
#include "common/user_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

// A thumbnail is a few kilobytes; a child writing far more is not making one.
constexpr qint64 kMostPictureBytes = 4 * 1024 * 1024;
// Compared against the first bytes of cached files and of the transcoder's output.
const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);
// Cache hits told per turn of the event loop, so that thousands never hold it.
constexpr int kHitsPerTurn = 200;
// The file whose time says when the cache was last pruned.
const QString kPruneStamp = QStringLiteral(".pruned");
constexpr qint64 kSecondsPerDay = 24 * 60 * 60;

// Sets a file's modification time to now (its use, for the prune).
void MarkUsed(const QString &path)
{
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, AT_SYMLINK_NOFOLLOW);
}

} // namespace

// The command writes one PNG to stdout: the first video stream only, no audio or subtitles, one
// frame, scaled to fit within width by height while keeping its aspect.
QStringList StillArguments(const QString &seekText, int skipFrames,
                           const QStringList &inputArguments, int width, int height)
{
    QStringList arguments{"-nostdin", "-v", "error"};
    // Before the input: the transcoder skips to the frame instead of
    // decoding everything up to it.
    if (!seekText.isEmpty())
        arguments << "-ss" << seekText;
    arguments << inputArguments;
    QString filter =
        QString("scale=%1:%2:force_original_aspect_ratio=decrease").arg(width).arg(height);
    // Example: skipFrames 3 gives "select=gte(n\,3),scale=…", so frames 0 to 2 are dropped and the
    // fourth is written; the comma is escaped for the filter parser.
    if (skipFrames > 0)
        filter = QString("select=gte(n\\,%1),").arg(skipFrames) + filter;
    arguments << "-map"
              << "0:v:0"
              << "-an"
              << "-sn"
              << "-frames:v"
              << "1"
              << "-vf" << filter;
    arguments << "-f"
              << "image2pipe"
              << "-c:v"
              << "png"
              << "-";
    return arguments;
}

StillCache::StillCache(const QString &folder) : folder_(folder)
{
}

QString StillCache::DefaultFolder()
{
    return CacheFolder("thumbnails");
}

QString StillCache::EntryBase(const QString &key) const
{
    // The key's SHA-1 as 40 lowercase hex digits, the same name form that Prune accepts.
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1);
    return QDir(folder_).filePath(QString::fromLatin1(hash.toHex()));
}

StillCache::Entry StillCache::Find(const QString &key, QString *picture) const
{
    // An empty folder means no cache: every key is Missing and nothing is stored.
    if (folder_.isEmpty())
        return Entry::Missing;
    const QString base = EntryBase(key);
    // What is in the cache is read back as planted: a regular file, no
    // link, of a picture's size; anything else is no entry.
    if (const int fd = OpenOwnFile(base + ".png", kMostPictureBytes); fd >= 0) {
        QFile png;
        const bool isPng = png.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle) &&
                           png.read(kPngSignature.size()) == kPngSignature;
        // If QFile did not take the descriptor, it is closed here; otherwise QFile closes it
        // through AutoCloseHandle.
        if (!png.isOpen())
            ::close(fd);
        if (isPng) {
            if (picture)
                *picture = base + ".png";
            // A hit refreshes the file's time, so Prune removes entries by last use rather than by
            // creation.
            MarkUsed(base + ".png");
            return Entry::Picture;
        }
    }
    // A .none entry records that the source gave no picture, so the job is not run again.
    const int none = OpenOwnFile(base + ".none", kMostPictureBytes);
    if (none < 0)
        return Entry::Missing;
    ::close(none);
    MarkUsed(base + ".none");
    return Entry::NoPicture;
}

bool StillCache::PruneDue(const QDateTime &now) const
{
    if (!IsRealFolder(folder_))
        return false;
    const QString stamp = QDir(folder_).filePath(kPruneStamp);
    const QFileInfo info(stamp);
    // A stamp that is a link or not a regular file keeps the prune from ever being due.
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return false;
    // Example: a stamp touched 23 hours ago is not due; at 25 hours it is, and the stamp is
    // touched now, so the next prune is a day away.
    if (info.exists() && info.lastModified().secsTo(now) < kSecondsPerDay)
        return false;
    // Made or touched, never written through a link or into a FIFO.
    const int fd = ::open(QFile::encodeName(stamp).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat status {};
    // The open descriptor is checked rather than the path, so a swap after the checks above is
    // still caught.
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    if (!regular)
        return false;
    // Opening with O_CREAT leaves an existing file's time as it was; MarkUsed moves it to now.
    MarkUsed(stamp);
    return true;
}

int StillCache::Prune(const QDateTime &now, int afterDays, qint64 mostBytes) const
{
    // Only the cache's own entries, in the cache folder itself: a name of
    // 40 hexadecimal digits and ".png" or ".none"; a picture being written
    // has a name of its own until done.
    if (!IsRealFolder(folder_))
        return 0;
    static const QRegularExpression ownName("\\A[0-9a-f]{40}\\.(png|none)\\z");
    QFileInfoList entries;
    for (const QFileInfo &entry :
         QDir(folder_).entryInfoList({"*.png", "*.none"}, QDir::Files | QDir::NoSymLinks)) {
        if (ownName.match(entry.fileName()).hasMatch())
            entries << entry;
    }
    // Example: with afterDays 30, entries unused for more than 30 days are removed whatever the
    // total size.
    const QDateTime oldest = now.addSecs(-qint64(afterDays) * kSecondsPerDay);
    int removed = 0;
    qint64 bytes = 0;
    QFileInfoList kept;
    for (const QFileInfo &entry : std::as_const(entries)) {
        if (entry.lastModified() < oldest) {
            // The bool adds 1 only for a removal that succeeded.
            removed += QFile::remove(entry.filePath());
            continue;
        }
        kept << entry;
        bytes += entry.size();
    }
    if (bytes <= mostBytes)
        return removed;
    // Oldest use first, so the least recently used entries go until the total fits mostBytes; a
    // failed removal keeps its bytes counted and the loop moves on.
    std::sort(kept.begin(), kept.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() < b.lastModified();
    });
    for (const QFileInfo &entry : std::as_const(kept)) {
        if (bytes <= mostBytes)
            break;
        if (QFile::remove(entry.filePath())) {
            ++removed;
            bytes -= entry.size();
        }
    }
    return removed;
}

QString StillCache::StorePicture(const QString &key, const QByteArray &png) const
{
    if (folder_.isEmpty() || !QDir().mkpath(folder_))
        return QString();
    // QSaveFile writes under a temporary name and renames on commit, so a half-written picture
    // never carries the entry's name.
    QSaveFile file(EntryBase(key) + ".png");
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        return QString();
    // The final path; an empty string means no picture was stored.
    return file.fileName();
}

void StillCache::StoreNoPicture(const QString &key) const
{
    if (folder_.isEmpty() || !QDir().mkpath(folder_))
        return;
    QSaveFile file(EntryBase(key) + ".none");
    // An empty file: Find needs only its name and its existence.
    if (file.open(QIODevice::WriteOnly))
        file.commit();
}

StillQueue::StillQueue(const StillCache &cache, QObject *parent) : QObject(parent), cache_(cache)
{
    // A directory scan of thousands of entries: off the window's thread.
    if (cache_.PruneDue()) {
        // The thread works on its own copy of the cache.
        prune_ = QThread::create([cache = cache_] { cache.Prune(); });
        prune_->start(QThread::LowPriority);
    }
}

StillQueue::~StillQueue()
{
    CancelAll();
    // A scan and a few removals: short, and it must not outlive the queue.
    if (prune_) {
        prune_->wait();
        delete prune_;
    }
}

void StillQueue::Add(const StillJob &job)
{
    // A key already waiting or running is not queued again; it gets a single Ready.
    if (waitingKeys_.contains(job.key) || running_.contains(job.key))
        return;
    waitingKeys_.insert(job.key);
    waiting_.enqueue(job);
    SchedulePump();
}

void StillQueue::Cancel(const QString &key)
{
    // A waiting job leaves only the key set; its queue entry stays, and Pump skips it.
    if (waitingKeys_.remove(key))
        return;
    auto it = running_.find(key);
    if (it == running_.end())
        return;
    // Copied and erased before End, and canceled jobs get no Ready.
    Child child = *it;
    running_.erase(it);
    End(child);
    SchedulePump();
}

void StillQueue::CancelAll()
{
    waiting_.clear();
    waitingKeys_.clear();
    for (Child &child : running_)
        End(child);
    running_.clear();
}

void StillQueue::End(Child &child)
{
    // Nothing of an unfinished picture is kept.
    for (QProcess *process : {child.tool, child.reader}) {
        if (!process)
            continue;
        // Disconnected before kill, so the forced exit never reaches Ended.
        process->disconnect(this);
        process->kill();
        // Waits up to a second for each process; deleteLater frees it from the event loop.
        process->waitForFinished(1000);
        process->deleteLater();
    }
    if (child.limit) {
        child.limit->stop();
        child.limit->deleteLater();
    }
    // Resets the child it was given; callers remove it from running_ themselves.
    child = Child();
}

void StillQueue::SchedulePump()
{
    // Many Adds within one turn share a single Pump on the next turn of the event loop.
    if (pumpScheduled_)
        return;
    pumpScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        pumpScheduled_ = false;
        Pump();
    });
}

void StillQueue::Pump()
{
    int hits = 0;
    while (!waiting_.isEmpty() && running_.size() < parallel_) {
        // After kHitsPerTurn cache hits the rest waits for the next turn; misses are bounded by
        // parallel_ and are not counted.
        if (hits == kHitsPerTurn) {
            SchedulePump();
            return;
        }
        const StillJob job = waiting_.dequeue();
        if (!waitingKeys_.remove(job.key))
            continue; // canceled while it waited
        QString picture;
        switch (cache_.Find(job.key, &picture)) {
        case StillCache::Entry::Picture:
            ++hits;
            emit Ready(job.key, picture);
            continue;
        case StillCache::Entry::NoPicture:
            ++hits;
            emit Ready(job.key, QString());
            continue;
        case StillCache::Entry::Missing:
            break;
        }
        Start(job);
    }
}

void StillQueue::Start(const StillJob &job)
{
    const QString key = job.key;
    Child child;
    child.tool = new QProcess(this);
    // The tool's stderr is discarded.
    child.tool->setStandardErrorFile(QProcess::nullDevice());
    DiesWithProgram(child.tool);
    if (!job.readerPath.isEmpty()) {
        child.reader = new QProcess(this);
        child.reader->setStandardInputFile(QProcess::nullDevice());
        DiesWithProgram(child.reader);
        child.reader->setStandardErrorFile(QProcess::nullDevice());
        // The reader's stdout is piped into the tool's stdin.
        child.reader->setStandardOutputProcess(child.tool);
    } else {
        child.tool->setStandardInputFile(QProcess::nullDevice());
    }
    // The limit starts only after both processes were started, in the lines at the end.
    child.limit = new QTimer(this);
    child.limit->setSingleShot(true);
    running_.insert(key, child);
    QProcess *tool = child.tool;
    connect(tool, &QProcess::readyReadStandardOutput, this, [this, key, tool] {
        auto it = running_.find(key);
        // The entry must still belong to this very process, since the key may have been canceled
        // and added again.
        if (it == running_.end() || it->tool != tool)
            return;
        it->png += tool->readAllStandardOutput();
        // A child writing too much is killed, then ends abnormally, so Ended caches nothing and
        // emits Ready with no picture.
        if (it->png.size() > kMostPictureBytes)
            tool->kill();
    });
    // Any exit of the tool ends the job.
    connect(tool, &QProcess::finished, this, [this, key] { Ended(key, false); });
    connect(tool, &QProcess::errorOccurred, this, [this, key](QProcess::ProcessError error) {
        // Only FailedToStart ends the job here, given up.
        if (error == QProcess::FailedToStart)
            Ended(key, true);
    });
    if (child.reader) {
        // No reader, no stream: that says nothing about the source.
        connect(child.reader, &QProcess::errorOccurred, this,
                [this, key](QProcess::ProcessError error) {
                    if (error == QProcess::FailedToStart)
                        Ended(key, true);
                });
    }
    // A timeout gives the job up: nothing is cached, so the key is tried anew later.
    connect(child.limit, &QTimer::timeout, this, [this, key] { Ended(key, true); });
    ++childrenStarted_;
    // A child that cannot start may end the job at once, within start().
    if (child.reader)
        child.reader->start(job.readerPath, job.readerArguments);
    if (running_.contains(key))
        tool->start(job.toolPath, job.toolArguments);
    if (running_.contains(key))
        child.limit->start(timeLimitMs_);
}

void StillQueue::Ended(const QString &key, bool givenUp)
{
    auto it = running_.find(key);
    if (it == running_.end())
        return;
    Child child = *it;
    running_.erase(it);
    QByteArray png = child.png;
    // Given up (timed out or not started) or crashed caches nothing; only a normal exit leaves an
    // entry.
    const bool normal = !givenUp && child.tool->exitStatus() == QProcess::NormalExit;
    const int code = child.tool->exitCode();
    // Output still buffered at the exit is added to what the handler collected.
    if (normal)
        png += child.tool->readAllStandardOutput();
    End(child);
    QString picture;
    // A picture is stored only from exit code 0 with output that starts with the signature and
    // fits the limit; any other normal exit is remembered as no picture, and a failed store leaves
    // picture empty.
    if (normal && code == 0 && png.startsWith(kPngSignature) && png.size() <= kMostPictureBytes)
        picture = cache_.StorePicture(key, png);
    else if (normal)
        cache_.StoreNoPicture(key);
    // Ready comes for every ended job, with an empty path when no picture was made or stored.
    emit Ready(key, picture);
    SchedulePump();
}

} // namespace common
