#pragma once
// The row under the DVD tree that picks the focused item's sound track,
// subtitle and angle: it shows the choices of the item's title and stores
// what the user picks in the tree. With subtitles kept as tracks, the sound
// and subtitle boxes are lists with check marks: several of each can go
// into one output.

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

    // Check marks in the sound and subtitle boxes (subtitles kept as tracks).
    void SetListMode(bool lists);
    bool ListMode() const { return listMode_; }

private:
    void ShowChoicesOf(const QModelIndex &current);
    // Marks each entry of box from positions (first: the first entry that
    // can be ticked).
    void ShowChecks(QComboBox *box, const QList<int> &positions, int first);
    // Ticks or unticks the entry at position and stores the box's ticks.
    void Toggle(QComboBox *box, TaskTreeModel::Choice choice, int position, int first);

    bool listMode_ = false;

    TaskTreeModel &tree_;
    QTreeView *view_;
};

} // namespace dvd
