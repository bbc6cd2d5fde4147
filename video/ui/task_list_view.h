#pragma once
// The video window's task list: its columns (proportional widths, the
// name giving way so that nothing scrolls sideways), the selection as rows,
// and the keys that remove or clear.

#include "video/task_list.h"

#include <QList>
#include <QTreeView>

class QAction;
class QMenu;

namespace video {

// Column widths after the list's width changed by delta pixels.
QList<int> ResizedColumnWidths(const QList<int> &widths, int delta);

class TTaskListView : public QTreeView {
    Q_OBJECT
public:
    explicit TTaskListView(TaskListModel &model, QWidget *parent = nullptr);

    // Selected rows, in order.
    QList<int> SelectedRows() const;
    // Moves the selected rows one up (or down); they stay selected.
    void MoveSelected(bool up);
    // "Length" and "Size" show whole, the name gives way.
    void FitColumnsToContents();

    // The pop-up menu: its commands are enabled by the selection and the
    // list's rows when it opens; the window connects what they do.
    QMenu *ppmTask;
    QAction *pmiOpen, *pmiAddFiles, *pmiAddDirs, *pmiRemove, *pmiClear;
    QAction *pmiShowLog; // the first selected row's log of its last run
    // Job files of the whole list (a folder of them), and files of jobs added.
    QAction *pmiExport, *pmiImport;
    QAction *pmiRetry; // the failed rows again, each with the settings it ran with

signals:
    void DeletePressed();
    void BackspacePressed();
    // A double click: on a failed row's status it asks for the log.
    void OpenRequested();
    void ShowLogRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void BalanceColumns();
    void ApplySelection(const QList<bool> &selected);

    TaskListModel &model_;
    int rememberedWidth_ = 562;
};

} // namespace video
