#pragma once
// The row under the DVD tree that picks the focused item's sound track,
// subtitle and angle: it shows the choices of the item's title and stores
// what the user picks in the tree. With subtitles kept as tracks, the sound
// and subtitle boxes are lists with check marks: several of each can go
// into one output.

#include "dvd/disc/task_tree.h"

#include <QComboBox>
#include <QWidget>

#include <functional>

class QTreeView;

namespace dvd {

// A drop-down list whose entries can carry check marks: it stays open while
// they are ticked (a click or Space ticks), and shows "2 of 3" when several
// are ticked.
class TTrackBox : public QComboBox {
    Q_OBJECT
public:
    explicit TTrackBox(QWidget *parent = nullptr);

    // While set, a click or Space on an entry from row first on calls tick
    // with its row instead of choosing it.
    void SetTicking(std::function<void(int row)> tick, int first);
    // What the closed box shows instead of the current entry; empty: the entry.
    void SetSummary(const QString &summary);
    QString ShownText() const { return summary_.isEmpty() ? currentText() : summary_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void(int)> tick_;
    int first_ = 0;
    QString summary_;
};

class TTrackChoices : public QWidget {
    Q_OBJECT
public:
    // Follows the current item of view, a view of tree.
    TTrackChoices(TaskTreeModel &tree, QTreeView *view, QWidget *parent = nullptr);

    TTrackBox *cmbAudio;
    TTrackBox *cmbSub;
    QComboBox *cmbAngle;

    // Check marks in the sound and subtitle boxes (subtitles kept as tracks).
    void SetListMode(bool lists);
    bool ListMode() const { return listMode_; }
    // Shows the current item's choices again (after they were set from elsewhere).
    void Refresh();

signals:
    // A choice or a tick was stored in the tree.
    void ChoicesChanged();

private:
    void ShowChoicesOf(const QModelIndex &current);
    // Marks each entry of box from positions (first: the first entry that
    // can be ticked).
    void ShowChecks(TTrackBox *box, const QList<int> &positions, int first);
    // Ticks or unticks the entry at position and stores the box's ticks.
    void Toggle(TTrackBox *box, TaskTreeModel::Choice choice, int position, int first);
    // "2 of 3" in the closed box when several are ticked.
    static void Summarise(TTrackBox *box, int first);

    bool listMode_ = false;

    TaskTreeModel &tree_;
    QTreeView *view_;
};

} // namespace dvd
