/*
 * Shows the task tree model as single-selection rows with no editing, and builds the right-click
 * menu of check, edit and export commands. Every menu command that changes checks goes through
 * CheckCommand. CheckCommand first records the checked nodes as persistent indexes, so Undo can
 * restore that set once; a model reset empties the record. The menu's entries are enabled anew
 * each time it opens, from the tree's contents and the current node. FocusedItem turns the current
 * row into a PreviewItem, and LogOf finds a node's log by its column-0 persistent index.
 */
#include "dvd/ui/task_tree_view.h"

#include "common/ui/pictures.h"
#include "dvd/ui/dialogs.h"

#include <QAction>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QSpinBox>

#include <algorithm>

namespace dvd {

TTaskTreeView::TTaskTreeView(TaskTreeModel &tree, QWidget *parent) : QTreeView(parent), tree_(tree)
{
    // The icons are handed to the model before it is attached, so the first paint already has
    // them.
    tree_.SetIcons(common::Picture("title"), common::Picture("chapter"));
    setModel(&tree_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAllColumnsShowFocus(true);
    // The header's background is the header tile, repeated.
    common::Picture("header"); // registers the pictures' resources
    header()->setStyleSheet(
        "QHeaderView::section { background-image: url(:/pictures/header.svg); background-repeat: "
        "repeat-x;"
        " border: none; border-right: 1px solid #d8dde3; padding: 2px 4px; }");
    // There is one width per column; the loop reads kColumnCount entries, so the array must hold
    // at least that many.
    const int widths[] = {175, 80, 80, 200, 10};
    for (int i = 0; i < TaskTreeModel::kColumnCount; ++i)
        header()->resizeSection(i, widths[i]);

    ppmTask = new QMenu(this);
    pmiOpenDVD = ppmTask->addAction("Open DVD");
    pmiOpenDir = ppmTask->addAction("Open Directory");
    ppmTask->addSeparator();
    QMenu *check = ppmTask->addMenu("Check");
    pmiCheck = check->menuAction();
    pmiCheckAll = check->addAction("All Titles and Chapters");
    check->addSeparator();
    pmiCheckTitles = check->addAction("All Titles");
    pmiCheckChapters = check->addAction("All Chapters");
    check->addSeparator();
    pmiCheckFirstPlay = check->addAction("Check the title the disc plays first");
    pmiCheckBetween = check->addAction("Check titles between … and … minutes");
    CheckLengthForm = new TCheckLengthForm(this);
    pmiUncheckAll = ppmTask->addAction("Uncheck All");
    pmiUndo = ppmTask->addAction("Undo");
    ppmTask->addSeparator();
    pmiEditTime = ppmTask->addAction("Edit Start && End Time");
    pmiVolume = ppmTask->addAction("Change DVD Volume");
    ppmTask->addSeparator();
    pmiShowLog = ppmTask->addAction("Show Log");
    ppmTask->addSeparator();
    pmiExport = ppmTask->addAction("Export task list...");
    pmiImport = ppmTask->addAction("Import task list...");
    // Adding the action to the view makes the Undo shortcut work without the menu open. Undo stays
    // disabled until a check command has run.
    pmiUndo->setShortcuts(QKeySequence::Undo);
    pmiUndo->setEnabled(false);
    addAction(pmiUndo);
    connect(pmiUndo, &QAction::triggered, this, &TTaskTreeView::UndoChecks);
    // Another disc: nothing of the last one's checks to put back.
    connect(&tree_, &QAbstractItemModel::modelReset, this, [this] {
        checkedBefore_.clear();
        pmiUndo->setEnabled(false);
    });

    connect(pmiCheckAll, &QAction::triggered, this, [this] {
        CheckCommand([this] { tree_.CheckAll(TaskTreeModel::CheckKind::Everything); });
    });
    connect(pmiCheckTitles, &QAction::triggered, this,
            [this] { CheckCommand([this] { tree_.CheckAll(TaskTreeModel::CheckKind::Titles); }); });
    connect(pmiCheckChapters, &QAction::triggered, this, [this] {
        CheckCommand([this] { tree_.CheckAll(TaskTreeModel::CheckKind::Chapters); });
    });
    connect(pmiCheckFirstPlay, &QAction::triggered, this,
            [this] { CheckCommand([this] { tree_.CheckFirstPlay(); }); });
    // open() shows the form without blocking; the check only runs when the form is accepted.
    connect(pmiCheckBetween, &QAction::triggered, CheckLengthForm, &QDialog::open);
    connect(CheckLengthForm, &QDialog::accepted, this, [this] {
        const int least = CheckLengthForm->spnLeast->value();
        const int most = CheckLengthForm->spnMost->value();
        CheckCommand([this, least, most] {
            // min and max accept the bounds in either order: least 90 and most 30 give 1800 to
            // 5400 seconds.
            tree_.CheckTitlesBetween(std::min(least, most) * 60.0, std::max(least, most) * 60.0);
        });
    });
    connect(pmiUncheckAll, &QAction::triggered, this,
            [this] { CheckCommand([this] { tree_.UncheckAll(); }); });
    connect(this, &QTreeView::customContextMenuRequested, this, [this](const QPoint &at) {
        const bool nodes = !tree_.IsEmpty();
        pmiCheck->setEnabled(nodes);
        bool firstPlay = false;
        // Only top-level rows are scanned, so only titles can carry the first-play mark here.
        for (int row = 0; row < tree_.rowCount(); ++row)
            firstPlay = firstPlay || tree_.Node(tree_.index(row, 0)).FirstPlay;
        // Known once the disc's first play was followed after the load.
        pmiCheckFirstPlay->setEnabled(firstPlay);
        pmiUncheckAll->setEnabled(nodes);
        pmiVolume->setEnabled(nodes);
        // Show Log is enabled only when the current node has a log that is not empty.
        pmiShowLog->setEnabled(!LogOf(CurrentNode()).isEmpty());
        pmiExport->setEnabled(nodes);
        ppmTask->popup(viewport()->mapToGlobal(at));
    });
    // A check box click makes its node the focused one; the check commands
    // of the pop-up menu leave the focus where it is.
    connect(&tree_, &TaskTreeModel::CheckToggled, this,
            [this](const QModelIndex &node) { setCurrentIndex(node); });
}

void TTaskTreeView::CheckCommand(const std::function<void()> &command)
{
    // Only the state before the latest command is kept, which gives one level of undo.
    checkedBefore_.clear();
    for (const QModelIndex &node : tree_.CheckedNodes())
        checkedBefore_ << QPersistentModelIndex(node);
    command();
    pmiUndo->setEnabled(true);
}

void TTaskTreeView::UndoChecks()
{
    // The tree is off during a run: its checks are the run's.
    if (!isEnabled() || !pmiUndo->isEnabled())
        return;
    // Every check is cleared and the recorded set is put back; nodes that have gone since are
    // skipped by the isValid test.
    tree_.UncheckAll();
    for (const QPersistentModelIndex &node : std::as_const(checkedBefore_)) {
        if (node.isValid())
            tree_.SetChecked(node, true);
    }
    checkedBefore_.clear();
    pmiUndo->setEnabled(false);
}

QModelIndex TTaskTreeView::CurrentNode() const
{
    const QModelIndex current = currentIndex();
    // The current index is always turned into column 0 of its row, the cell that Node and the log
    // lookup work from.
    return current.isValid() ? current.sibling(current.row(), 0) : QModelIndex();
}

QString TTaskTreeView::LogOf(const QModelIndex &node) const
{
    // A node with no log, or an invalid node, gives an empty string.
    return node.isValid() ? logs_.value(QPersistentModelIndex(node)) : QString();
}

bool TTaskTreeView::FocusedItem(PreviewItem *item) const
{
    const QModelIndex node = CurrentNode();
    if (!node.isValid())
        return false;
    const TTaskNodeData &data = tree_.Node(node);
    item->isTitle = data.IsTitle;
    // The title number always comes from the node's title row, and a title gets chapter number 0.
    item->titleNumber = tree_.Node(tree_.TitleOf(node)).Number;
    item->chapterNumber = data.IsTitle ? 0 : data.Number;
    item->fullStartText = data.FullStartText;
    item->fullEndText = data.FullEndText;
    item->fullStartSec = data.FullStartSec;
    return true;
}

} // namespace dvd
