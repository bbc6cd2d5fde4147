/*
 * Builds a still job for the focused title or chapter, which pipes the reader's output into the
 * transcoder, and queues it on a StillQueue that makes one still at a time. ShowItem opens one
 * LibrarySource per disc, recognised by DiscKey, and replaces it when the disc changes. key_ names
 * the item wanted, so Ready ignores pictures for any other key. A PNG that loads becomes the
 * pixmap and anything else becomes the placeholder, and each change is signalled with
 * StillChanged.
 */
#include "dvd/ui/title_still.h"

#include "common/program_folder.h"
#include "common/transcoder.h"
#include "common/ui/pictures.h"
#include "common/user_folders.h"
#include "dvd/convert/dvd_driver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPixmap>
#include <QTimer>

#include <algorithm>

namespace dvd {

QString DiscKey(const TDVDInformation &info)
{
    // The hash covers each information file's name and bytes, so a disc in the same folder with
    // other files gets another key.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (auto it = info.InformationFiles.begin(); it != info.InformationFiles.end(); ++it) {
        hash.addData(it.key().toUtf8());
        hash.addData(it.value());
    }
    return info.Folder + "\n" + QString::fromLatin1(hash.result().toHex());
}

common::StillJob TitleStillJob(const QString &programFolder, const TDVDInformation &info,
                               const QString &source, const PreviewItem &item, double lengthSec)
{
    const QString folder = common::WithTrailingBackslash(programFolder);
    common::StillJob job;
    job.key = QString("dvd %1x%2\n%3\ntitle %4 chapter %5")
                  .arg(kStillWidth)
                  .arg(kStillHeight)
                  .arg(DiscKey(info))
                  .arg(item.titleNumber)
                  .arg(item.chapterNumber);
    QString device = source;
    // A trailing slash is dropped, except from a lone "/".
    if (device.endsWith('/') && device.size() > 1)
        device.chop(1);
    job.readerPath = folder + DvdDriver::kReaderFileName;
    job.readerArguments = {"--read-title", device, "--title", QString::number(item.titleNumber)};
    if (item.chapterNumber > 0)
        job.readerArguments << "--chapter" << QString::number(item.chapterNumber);
    // A tenth in, at most half a minute, counted in frames: the stream is
    // read, not sought, and a chapter's times go on from the title's.
    const double seek = std::min(30.0, std::max(0.0, lengthSec / 10));
    job.toolPath = folder + common::kTranscoderFileName;
    job.toolArguments = common::StillArguments(QString(), int(seek * 25), {"-f", "mpeg", "-i", "-"},
                                               kStillWidth, kStillHeight);
    return job;
}

TTitleStill::TTitleStill(const QString &programFolder, QObject *parent)
    : QObject(parent), programFolder_(programFolder), queue_(common::StillCache())
{
    // One disc is read at a time.
    queue_.SetParallel(1);
    connect(&queue_, &common::StillQueue::Ready, this, &TTitleStill::Ready);
}

void TTitleStill::ShowItem(const TDVDInformation &info, const PreviewItem &item, double lengthSec)
{
    if (!shown_)
        return;
    const QString disc = DiscKey(info);
    // A new disc goes through Clear, which drops the queue, the old library source and the shown
    // still, before a fresh source is opened under the cache folder, or under the temp folder when
    // there is none.
    if (disc != libraryDisc_) {
        Clear();
        const QString cache = common::CacheFolder();
        const QString parent = cache.isEmpty() ? QDir::tempPath() : cache;
        QDir().mkpath(parent);
        library_ = std::make_unique<LibrarySource>(info, parent);
        libraryDisc_ = disc;
    }
    const common::StillJob job =
        TitleStillJob(programFolder_, info, library_->Path(), item, lengthSec);
    // Asking again for the item already shown or pending does nothing, so focusing it again does
    // not restart the read.
    if (job.key == key_)
        return;
    // Only the focused item's still is wanted.
    queue_.CancelAll();
    key_ = job.key;
    hasPicture_ = false;
    pixmap_ = QPixmap();
    emit StillChanged();
    // A FIFO among the disc's files would hold any reader: no child at all.
    if (!DiscFilesProblem(info).isEmpty()) {
        // Ready with no picture is queued for the next turn of the event loop, so the placeholder
        // is shown after ShowItem returns, the way it is for any still without a picture.
        QTimer::singleShot(0, this, [this, key = job.key] { Ready(key, QString()); });
        return;
    }
    queue_.Add(job);
}

TTitleStill::~TTitleStill()
{
    // The children end before the stand-in folder they read goes.
    queue_.CancelAll();
}

void TTitleStill::Clear()
{
    queue_.CancelAll();
    library_.reset();
    libraryDisc_.clear();
    key_.clear();
    hasPicture_ = false;
    pixmap_ = QPixmap();
    emit StillChanged();
}

void TTitleStill::SetShown(bool shown)
{
    shown_ = shown;
    // Hiding clears everything; after showing again, nothing appears until the next ShowItem.
    if (!shown)
        Clear();
}

void TTitleStill::Ready(const QString &key, const QString &picture)
{
    if (key != key_)
        return;
    QPixmap pixmap;
    // An empty path and a file that does not load as PNG both count as no picture.
    hasPicture_ = !picture.isEmpty() && pixmap.load(picture, "PNG");
    pixmap_ = hasPicture_ ? pixmap
                          : common::PicturePixmap("no-picture", QSize(kStillWidth, kStillHeight));
    emit StillShown(key, hasPicture_);
    emit StillChanged();
}

} // namespace dvd
