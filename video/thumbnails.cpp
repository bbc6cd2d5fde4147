/*
 * Turns each finished probe into a background still-frame job and reports the resulting picture by
 * file path. Add builds a cache key from the path and the file's current stamp, plus transcoder
 * arguments that seek a tenth into the file, and hands the job to the StillQueue. Two hashes map
 * path to key and key back to path, so a queue result can be traced to its file and a job can be
 * canceled by path. Follow wires probe results to Add and row removals or resets to Cancel and
 * CancelAll, so results for rows that left the list are dropped.
 */
#include "video/thumbnails.h"

#include "common/time_text.h"
#include "common/transcoder.h"

#include <QTimer>

namespace video {

QString PathOfRow(const TaskListModel &model, int row)
{
    // Only InputFile of the item read through the caption slot is used.
    ltvItemData item;
    model.ReadItem(row, kSlotCaption, item);
    return item.InputFile;
}

QString ThumbnailKey(const QString &path, const FileStamp &stamp)
{
    // The box size, path, byte size, modification time, inode and device all go into the key, so a
    // resized, rewritten or replaced file, or a new thumbnail box, gets a new key instead of an
    // old cached picture.
    return QString("video %1x%2\n%3\n%4 %5 %6 %7")
        .arg(kThumbnailWidth)
        .arg(kThumbnailHeight)
        .arg(path)
        .arg(stamp.size)
        .arg(stamp.modifiedNs)
        .arg(stamp.inode)
        .arg(stamp.device);
}

QStringList ThumbnailArguments(const QString &path, double lengthSec)
{
    // A tenth in: past a fade from black, well before the end.
    const QString seek = lengthSec > 0 ? QString::number(lengthSec / 10, 'f', 3) : QString();
    return common::StillArguments(seek, 0, common::ProbeCommand(path).Arguments(), kThumbnailWidth,
                                  kThumbnailHeight);
}

ThumbnailMaker::ThumbnailMaker(const QString &toolPath, const common::StillCache &cache,
                               QObject *parent)
    : QObject(parent), toolPath_(toolPath), queue_(cache)
{
    connect(&queue_, &common::StillQueue::Ready, this,
            [this](const QString &key, const QString &picture) {
                // take removes the entry; a null path means the job was canceled or never known
                // here, so its picture is not reported.
                const QString path = pathOfKey_.take(key);
                if (path.isNull())
                    return;
                keyOfPath_.remove(path);
                emit Ready(path, picture);
            });
}

void ThumbnailMaker::Follow(TaskListModel &model, ProbeQueue &probes)
{
    connect(&probes, &ProbeQueue::Probed, this, &ThumbnailMaker::Add);
    // Paths are read before the rows go, while ReadItem still finds them.
    connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, &model](const QModelIndex &, int first, int last) {
                for (int row = first; row <= last; ++row)
                    Cancel(PathOfRow(model, row));
            });
    connect(&model, &TaskListModel::RowsLeaving, this, [this, &model](const QList<int> &rows) {
        for (const int row : rows)
            Cancel(PathOfRow(model, row));
    });
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, &ThumbnailMaker::CancelAll);
}

void ThumbnailMaker::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled)
        CancelAll();
}

void ThumbnailMaker::Add(const QString &path, const ProbeResult &probe)
{
    if (!enabled_)
        return;
    // Any earlier job for the same path is dropped first, so both hashes stay one-to-one and a
    // re-probe replaces the old job.
    Cancel(path);
    const double length = common::TimeTextToSeconds(probe.durationText);
    const FileStamp stamp = FileStamp::Of(path);
    if (!probe.error.isEmpty() || !stamp.valid) {
        // The transcoder could not read it a moment ago: nothing to start.
        // Told on the next turn, as every other result.
        QTimer::singleShot(0, this, [this, path] { emit Ready(path, QString()); });
        return;
    }
    common::StillJob job;
    job.key = ThumbnailKey(path, stamp);
    job.toolPath = toolPath_;
    job.toolArguments = ThumbnailArguments(path, length);
    keyOfPath_.insert(path, job.key);
    pathOfKey_.insert(job.key, path);
    queue_.Add(job);
}

void ThumbnailMaker::Cancel(const QString &path)
{
    const QString key = keyOfPath_.take(path);
    if (key.isNull())
        return;
    pathOfKey_.remove(key);
    queue_.Cancel(key);
}

void ThumbnailMaker::CancelAll()
{
    keyOfPath_.clear();
    pathOfKey_.clear();
    queue_.CancelAll();
}

} // namespace video
