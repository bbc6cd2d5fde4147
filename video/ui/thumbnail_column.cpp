/*
 * Draws thumbnails in the task list's name column as that column's item delegate. The
 * ThumbnailMaker follows the model and the probe queue and reports each finished picture through
 * PictureReady, which records the picture file under the row's path. The model's removal, leaving
 * and reset signals drop those entries again. When painting, initStyleOption looks the row up by
 * its tool-tip text. It shows a blank when there is no entry yet, the placeholder for an empty
 * entry, and otherwise the PNG read through QPixmapCache.
 */
#include "video/ui/thumbnail_column.h"

#include "common/ui/pictures.h"

#include <QIcon>
#include <QPixmapCache>
#include <QTreeView>

#include <algorithm>

namespace video {

namespace {

const QSize kBox(kThumbnailWidth, kThumbnailHeight);

const QPixmap &Placeholder()
{
    // Made once, on first use, and shared by every row whose entry is empty or whose file will not
    // load.
    static const QPixmap placeholder = common::PicturePixmap("no-picture", kBox);
    return placeholder;
}

// Keeps the names in line while a picture is still being made.
const QPixmap &Blank()
{
    static const QPixmap blank = [] {
        QPixmap pixmap(kBox);
        pixmap.fill(Qt::transparent);
        return pixmap;
    }();
    return blank;
}

} // namespace

TThumbnailColumn::TThumbnailColumn(QTreeView &view, TaskListModel &model, ProbeQueue &probes,
                                   const QString &toolPath, QObject *parent)
    : QStyledItemDelegate(parent), view_(view), model_(model), probes_(probes),
      maker_(toolPath, common::StillCache())
{
    maker_.Follow(model_, probes_);
    connect(&maker_, &ThumbnailMaker::Ready, this, &TThumbnailColumn::PictureReady);
    connect(&model_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                for (int row = first; row <= last; ++row)
                    pictures_.remove(PathOfRow(model_, row));
            });
    connect(&model_, &TaskListModel::RowsLeaving, this, [this](const QList<int> &rows) {
        for (const int row : rows)
            pictures_.remove(PathOfRow(model_, row));
    });
    connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { pictures_.clear(); });
    view_.setItemDelegateForColumn(0, this);
}

void TThumbnailColumn::SetShown(bool shown)
{
    // This returns early when nothing changes. Otherwise the entries are dropped in either
    // direction. Turning pictures on hands the maker each row whose length is known, or every row
    // when no probe is pending, with only the length text filled in.
    if (shown == maker_.Enabled())
        return;
    maker_.SetEnabled(shown);
    pictures_.clear();
    if (shown) {
        // Rows probed while pictures were off get theirs now; the others
        // get theirs when their probe ends.
        for (int row = 0; row < model_.Count(); ++row) {
            const ltvItemData item = model_.ReadItem(row);
            ProbeResult probed;
            probed.durationText = item.LengthText;
            if (!item.LengthText.isEmpty() || probes_.Pending() == 0)
                maker_.Add(item.InputFile, probed);
        }
    }
    // Rows change height.
    emit sizeHintChanged(model_.index(0, 0));
    view_.viewport()->update();
}

TThumbnailColumn::State TThumbnailColumn::StateOf(const QString &path) const
{
    const auto found = pictures_.constFind(path);
    if (found == pictures_.constEnd())
        return State::None;
    return found->isEmpty() ? State::Placeholder : State::Picture;
}

void TThumbnailColumn::PictureReady(const QString &path, const QString &picture)
{
    const int row = model_.RowOf(path);
    // A picture for a path no longer in the list leaves no entry behind.
    if (row < 0)
        return;
    pictures_.insert(path, picture);
    view_.update(model_.index(row, 0));
}

QSize TThumbnailColumn::PictureBox() const
{
    // A narrow name column (a small screen, a scale factor) keeps room for
    // the names: the picture takes at most a third of it.
    const int width = std::clamp(view_.columnWidth(0) / 3, 16, kThumbnailWidth);
    return QSize(width, width * kThumbnailHeight / kThumbnailWidth);
}

QSize TThumbnailColumn::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (maker_.Enabled())
        size.setHeight(std::max(size.height(), kThumbnailHeight + 4));
    return size;
}

void TThumbnailColumn::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!maker_.Enabled())
        return;
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = PictureBox();
    const auto found = pictures_.constFind(index.data(Qt::ToolTipRole).toString());
    if (found == pictures_.constEnd()) {
        option->icon = QIcon(Blank());
        return;
    }
    if (found->isEmpty()) {
        option->icon = QIcon(Placeholder());
        return;
    }
    // Decoded when in sight; the shared cache keeps the recent ones.
    QPixmap pixmap;
    // The cache key is the picture file's name. A file that fails to load is cached as the
    // placeholder. A file larger than the thumbnail box is scaled down keeping its aspect, and
    // smaller ones stay as they are.
    if (!QPixmapCache::find(*found, &pixmap)) {
        if (!pixmap.load(*found, "PNG"))
            pixmap = Placeholder();
        else if (pixmap.width() > kBox.width() || pixmap.height() > kBox.height())
            pixmap = pixmap.scaled(kBox, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmapCache::insert(*found, pixmap);
    }
    option->icon = QIcon(pixmap);
}

} // namespace video
