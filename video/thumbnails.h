#pragma once
// The task list's thumbnails: one frame at a tenth of each file's length,
// made by the transcoder once its probe has told the length, a few at once
// (common::StillQueue), cached under the file's path and stamp as the probe
// results are, so a file that changed gets a new picture.

#include "common/still_queue.h"
#include "video/probe_cache.h"
#include "video/probe_queue.h"
#include "video/task_list.h"

#include <QHash>
#include <QObject>

namespace video {

// The picture's box in pixels; the frame keeps its shape inside it.
constexpr int kThumbnailWidth = 64;
constexpr int kThumbnailHeight = 36;

// The file of a row.
QString PathOfRow(const TaskListModel &model, int row);
// The cache key of a file as it is now.
QString ThumbnailKey(const QString &path, const FileStamp &stamp);
// The transcoder's arguments for the frame of a file lengthSec long.
QStringList ThumbnailArguments(const QString &path, double lengthSec);

class ThumbnailMaker : public QObject {
    Q_OBJECT
public:
    ThumbnailMaker(const QString &toolPath, const common::StillCache &cache,
                   QObject *parent = nullptr);

    // Makes a picture for each file the probes have read, and drops the
    // pictures under way of rows the model loses.
    void Follow(TaskListModel &model, ProbeQueue &probes);
    // Off: nothing is made, what is under way ends.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    // A file whose probe ended; an unreadable file gets no picture at once.
    void Add(const QString &path, const ProbeResult &probe);
    void Cancel(const QString &path);
    void CancelAll();

    common::StillQueue &Queue() { return queue_; }

signals:
    // picture: the PNG file; empty when the file gave none.
    void Ready(const QString &path, const QString &picture);

private:
    QString toolPath_;
    common::StillQueue queue_;
    bool enabled_ = true;
    QHash<QString, QString> keyOfPath_; // pictures under way
    QHash<QString, QString> pathOfKey_;
};

} // namespace video
