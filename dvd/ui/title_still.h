#pragma once
// The still of the focused title or chapter, shown in the preview's video
// area while nothing plays: one frame read the way the one pass reads a
// title (dvdconv --read-title piped into the transcoder, never the DVD
// library in this process), a tenth into it, and cached per disc, title and
// chapter.

#include "common/still_queue.h"
#include "dvd/disc/dvd_loader.h"
#include "dvd/ui/preview.h"

#include <QObject>
#include <QPixmap>

#include <memory>

namespace dvd {

constexpr int kStillWidth = 160;
constexpr int kStillHeight = 90;

// What tells a disc from another: where it is and its information files.
QString DiscKey(const TDVDInformation &info);
// The reader's and the transcoder's arguments for an item of length
// lengthSec; source: what the reader opens (LibrarySource::Path).
common::StillJob TitleStillJob(const QString &programFolder, const TDVDInformation &info,
                               const QString &source, const PreviewItem &item, double lengthSec);

class TTitleStill : public QObject {
    Q_OBJECT
public:
    explicit TTitleStill(const QString &programFolder, QObject *parent = nullptr);
    ~TTitleStill() override;

    // Shows the item's still, made first when the cache has none.
    void ShowItem(const TDVDInformation &info, const PreviewItem &item, double lengthSec);
    // Nothing shown, nothing under way.
    void Clear();
    void SetShown(bool shown);
    bool Shown() const { return shown_; }

    // The key of the item shown or asked for; empty when none.
    QString Key() const { return key_; }
    // Whether a picture (not the placeholder) is shown.
    bool HasPicture() const { return hasPicture_; }
    // The item's still, the placeholder when it has none, null before it is known.
    QPixmap pixmap() const { return pixmap_; }
    common::StillQueue &Queue() { return queue_; }

signals:
    void StillShown(const QString &key, bool picture);
    // The still came, or went with its item.
    void StillChanged();

private:
    void Ready(const QString &key, const QString &picture);

    QString programFolder_;
    common::StillQueue queue_;
    // What the reader opens for the disc last shown, as the one pass would.
    std::unique_ptr<LibrarySource> library_;
    QString libraryDisc_;
    QString key_;
    QPixmap pixmap_;
    bool shown_ = true;
    bool hasPicture_ = false;
};

} // namespace dvd
