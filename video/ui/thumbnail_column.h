#pragma once
// The task list's pictures: the name column draws each file's thumbnail
// (video/thumbnails.h) before its name, a shared placeholder for a file
// that gave none. Only the picture files' names are kept per row; the
// pictures of the rows in sight are read into a small shared cache.

#include "video/thumbnails.h"

#include <QHash>
#include <QStyledItemDelegate>

class QTreeView;

namespace video {

class TThumbnailColumn : public QStyledItemDelegate {
    Q_OBJECT
public:
    TThumbnailColumn(QTreeView &view, TaskListModel &model, ProbeQueue &probes,
                     const QString &toolPath, QObject *parent = nullptr);

    // Off: no pictures, rows of text height, nothing made.
    void SetShown(bool shown);
    bool Shown() const { return maker_.Enabled(); }

    enum class State { None, Picture, Placeholder };
    State StateOf(const QString &path) const;
    ThumbnailMaker &Maker() { return maker_; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    // The picture's size in the name column as wide as it now is.
    QSize PictureBox() const;
    void PictureReady(const QString &path, const QString &picture);

    QTreeView &view_;
    TaskListModel &model_;
    ProbeQueue &probes_;
    ThumbnailMaker maker_;
    QHash<QString, QString> pictures_; // path -> PNG file; empty: placeholder
};

} // namespace video
