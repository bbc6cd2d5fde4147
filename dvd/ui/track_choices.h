#pragma once
// The row under the DVD tree that picks the focused item's sound track,
// subtitle and angle: it shows the choices of the item's title and stores
// what the user picks in the tree.

#include "dvd/disc/task_tree.h"

#include <QWidget>

class QComboBox;
class QTreeView;

namespace dvd {

class TTrackChoices : public QWidget {
    Q_OBJECT
public:
    // Follows the current item of view, a view of tree.
    TTrackChoices(TaskTreeModel &tree, QTreeView *view, QWidget *parent = nullptr);

    QComboBox *cmbAudio;
    QComboBox *cmbSub;
    QComboBox *cmbAngle;

private:
    void ShowChoicesOf(const QModelIndex &current);

    TaskTreeModel &tree_;
    QTreeView *view_;
};

} // namespace dvd
