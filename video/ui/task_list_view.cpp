/*
 * Drives the video window's task list over the shared TaskListModel. The constructor sets up row
 * selection, the pop-up menu and the double-click signals, and the window connects what those
 * commands do. On each resize the width change is shared out over the columns in fixed shares.
 * BalanceColumns then runs once the viewport has its new width and narrows the name and size
 * columns so all four fit. The selection is read back as sorted row numbers, and after a move it
 * is rebuilt from a per-row mask.
 */
#include "video/ui/task_list_view.h"

#include "common/run.h"
#include "video/thumbnails.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace video {

namespace {

const QList<int> kColumnWidths{260, 90, 80, 100};

} // namespace

// Each column gets its share of the change, and the shares sum to one. Results are rounded to the
// nearest pixel. Widths {260, 90, 80, 100} with delta 100 give {309, 107, 95, 119}. Delta -10
// gives {255, 88, 78, 98}, because the tie 78.5 rounds to even. A list of more than four widths
// reuses the shares in turn.
QList<int> ResizedColumnWidths(const QList<int> &widths, int delta)
{
    static const double shares[] = {0.49, 0.17, 0.15, 0.19};
    QList<int> result;
    for (int i = 0; i < widths.size(); ++i)
        result << static_cast<int>(std::nearbyint(widths.at(i) + delta * shares[i % 4]));
    return result;
}

TTaskListView::TTaskListView(TaskListModel &model, QWidget *parent)
    : QTreeView(parent), model_(model)
{
    setModel(&model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    ppmTask = new QMenu(this);
    pmiOpen = ppmTask->addAction("Open");
    ppmTask->addSeparator();
    pmiAddFiles = ppmTask->addAction("Add Files...");
    pmiAddDirs = ppmTask->addAction("Add Directorys...");
    ppmTask->addSeparator();
    pmiRemove = ppmTask->addAction("Remove");
    pmiClear = ppmTask->addAction("Clear");
    ppmTask->addSeparator();
    pmiShowLog = ppmTask->addAction("Show Log");
    ppmTask->addSeparator();
    pmiExport = ppmTask->addAction("Export task list...");
    pmiImport = ppmTask->addAction("Import task list...");
    pmiRetry = ppmTask->addAction("Retry Failed Items");
    // The commands are enabled afresh each time the menu opens. Open and Remove need a selection,
    // and Clear and Export need a non-empty list. Show Log needs a first selected row that has a
    // log. Retry needs some row whose status text is the Failed one, and the scan stops at the
    // first such row.
    connect(this, &QTreeView::customContextMenuRequested, this, [this](const QPoint &at) {
        const bool selected = !SelectedRows().isEmpty();
        pmiOpen->setEnabled(selected);
        pmiRemove->setEnabled(selected);
        pmiClear->setEnabled(model_.Count() > 0);
        pmiExport->setEnabled(model_.Count() > 0);
        pmiShowLog->setEnabled(selected && !model_.LogOf(SelectedRows().first()).isEmpty());
        bool failed = false;
        for (int row = 0; row < model_.Count() && !failed; ++row)
            failed = model_.ReadItem(row).Status == common::StatusText(common::ItemStatus::Failed);
        pmiRetry->setEnabled(failed);
        ppmTask->popup(viewport()->mapToGlobal(at));
    });
    // A double click on the status cell of a failed row asks for its log; any other double click
    // asks to open.
    connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        // The status column is the fourth.
        const bool failedStatus =
            index.column() == 3 &&
            model_.ReadItem(index.row()).Status == common::StatusText(common::ItemStatus::Failed);
        if (failedStatus)
            emit ShowLogRequested();
        else
            emit OpenRequested();
    });
    // The last column takes what the proportional widths leave: no gap.
    header()->setStretchLastSection(true);
    // Columns always fit (see BalanceColumns): nothing to scroll sideways to.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header()->setStyleSheet("QHeaderView::section { background-color: rgb(243, 243, 243); }");
    for (int i = 0; i < 4; ++i)
        header()->resizeSection(i, kColumnWidths.at(i));
}

// Delete and Backspace become signals and never reach QTreeView's own handling; every other key
// does.
void TTaskListView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        emit DeletePressed();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        emit BackspacePressed();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TTaskListView::resizeEvent(QResizeEvent *event)
{
    const int width = event->size().width();
    // The change is measured against the last width handled, not the event's old size, so the
    // first resize starts from the remembered value.
    const int delta = width - rememberedWidth_;
    if (delta != 0) {
        QList<int> widths;
        for (int i = 0; i < 4; ++i)
            widths << header()->sectionSize(i);
        widths = ResizedColumnWidths(widths, delta);
        // The last column stretches over what is left.
        for (int i = 0; i < 3; ++i)
            header()->resizeSection(i, std::max(20, widths.at(i)));
        rememberedWidth_ = width;
        // The viewport takes its new width only after this event.
        QTimer::singleShot(0, this, &TTaskListView::BalanceColumns);
    }
    QTreeView::resizeEvent(event);
}

void TTaskListView::FitColumnsToContents()
{
    // Length and size are fitted to their contents but only ever grow: a section that comes out
    // narrower gets its old width back.
    for (int column : {1, 2}) {
        const int before = header()->sectionSize(column);
        resizeColumnToContents(column);
        if (header()->sectionSize(column) < before)
            header()->resizeSection(column, before);
    }
    BalanceColumns();
}

void TTaskListView::BalanceColumns()
{
    // The name column gives way so that no column runs past the list (the
    // name's tip shows the whole path).
    const int statusRoom =
        std::max(header()->sectionSizeHint(3), fontMetrics().horizontalAdvance("Converting") + 16);
    // This is the room left for the name beside length, size and a status column wide enough for
    // its header or the word "Converting". The name is not cut below 80 pixels here, even when the
    // room is smaller.
    const int room =
        viewport()->width() - header()->sectionSize(1) - header()->sectionSize(2) - statusRoom;
    if (header()->sectionSize(0) > room)
        header()->resizeSection(0, std::max(80, room));
    // A narrow list (a small screen, a scale factor) keeps room for a
    // picture and a dozen letters of the name, up to two fifths of the
    // list: the size column gives way (its tip shows the whole text).
    const int least = std::min(viewport()->width() * 2 / 5,
                               kThumbnailWidth + fontMetrics().averageCharWidth() * 12 + 16);
    // Worked case: least 160, a name column of 120 and a size column of 70 with a floor of 46 give
    // lacking 40 and given min(40, 24) = 24. Size becomes 46 and name becomes 144. A size column
    // already at its floor gives nothing.
    const int lacking = least - header()->sectionSize(0);
    if (lacking > 0) {
        const int sizeFloor = fontMetrics().horizontalAdvance("Size") + 16;
        const int given = std::min(lacking, header()->sectionSize(2) - sizeFloor);
        if (given > 0) {
            header()->resizeSection(2, header()->sectionSize(2) - given);
            header()->resizeSection(0, header()->sectionSize(0) + given);
        }
    }
}

QList<int> TTaskListView::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows << index.row();
    // selectedRows() follows the order of selection; sorting makes first() the topmost row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TTaskListView::MoveSelected(bool up)
{
    QList<bool> selected(model_.Count(), false);
    for (int row : SelectedRows())
        selected[row] = true;
    // An empty selection returns before the model is touched.
    if (!selected.contains(true))
        return;
    if (up)
        model_.MoveUp(selected);
    else
        model_.MoveDown(selected);
    ApplySelection(selected);
}

void TTaskListView::ApplySelection(const QList<bool> &selected)
{
    QItemSelection selection;
    for (int i = 0; i < selected.size(); ++i) {
        if (selected.at(i))
            selection.select(model_.index(i, 0), model_.index(i, 3));
    }
    // ClearAndSelect drops the previous selection, so only the rows marked in the mask stay
    // selected, each from its first to its fourth column.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

} // namespace video
