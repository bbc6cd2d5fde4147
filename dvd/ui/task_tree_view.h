#pragma once
// The DVD window's title and chapter tree: its columns and header, its
// pop-up menu with the check commands it carries out itself, and the
// focused node as the preview and the choices read it.

#include "dvd/disc/task_tree.h"
#include "dvd/ui/preview.h"

#include <QHash>
#include <QPersistentModelIndex>
#include <QTreeView>

#include <functional>

class QAction;
class QMenu;

namespace dvd {
class TCheckLengthForm;
}

namespace dvd {

class TTaskTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TTaskTreeView(TaskTreeModel &tree, QWidget *parent = nullptr);

    // The focused node's first column; invalid when nothing is focused.
    QModelIndex CurrentNode() const;
    bool FocusedItem(PreviewItem *item) const;

    QMenu *ppmTask;
    QAction *pmiOpenDVD, *pmiOpenDir, *pmiCheck, *pmiCheckAll, *pmiCheckTitles, *pmiCheckChapters;
    QAction *pmiCheckFirstPlay, *pmiCheckBetween;
    QAction *pmiUncheckAll, *pmiEditTime, *pmiVolume;
    QAction *pmiShowLog; // the focused node's log of the last run
    // The checked items as job files in a folder, and job files back as checked items.
    QAction *pmiExport, *pmiImport;
    QAction *pmiUndo; // Ctrl+Z: the checks before the last check command of the menu

    // The checks as they were before the menu's last check command.
    void UndoChecks();

    // The logs of the last run, by node; a new disc drops them.
    void SetLogs(const QHash<QPersistentModelIndex, QString> &logs) { logs_ = logs; }
    QString LogOf(const QModelIndex &node) const;
    TCheckLengthForm *CheckLengthForm;

private:
    // Keeps the checks for one undo, then runs the check command.
    void CheckCommand(const std::function<void()> &command);

    TaskTreeModel &tree_;
    QList<QPersistentModelIndex> checkedBefore_;
    QHash<QPersistentModelIndex, QString> logs_;
};

} // namespace dvd
