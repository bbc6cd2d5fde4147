/*
 * TTrackBox is a combo box that, while a tick callback is set, turns a left-button release or
 * Space on a row from first_ onward into a call of that callback and keeps the list open. When a
 * summary is set, it paints that text instead of its current entry. TTrackChoices refills its
 * three boxes from the focused node's title whenever the view's current item changes, and sets
 * them to the node's own indices. In plain mode a pick stores one choice in the tree. In list
 * mode, Toggle flips a check mark in the box's item model, stores every ticked row with SetChecks
 * and the first of them with SetChoice, then emits ChoicesChanged.
 */
#include "dvd/ui/track_choices.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTreeView>

namespace dvd {

TTrackBox::TTrackBox(QWidget *parent) : QComboBox(parent)
{
    // The list's own handling of a click closes it; this filter comes
    // before it (the last installed is asked first).
    view()->viewport()->installEventFilter(this);
    // The view itself is filtered too, for the Space key, which goes to the view and not to its
    // viewport.
    view()->installEventFilter(this);
}

void TTrackBox::SetTicking(std::function<void(int row)> tick, int first)
{
    tick_ = std::move(tick);
    first_ = first;
}

void TTrackBox::SetSummary(const QString &summary)
{
    summary_ = summary;
    update();
}

bool TTrackBox::eventFilter(QObject *watched, QEvent *event)
{
    // With no tick callback set, the box behaves as a plain combo box.
    if (!tick_)
        return QComboBox::eventFilter(watched, event);
    int row = -1;
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The clicks of a double click tick and untick; the list keeps it.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Returning true on a tickable row keeps the double click from the list's own handling.
        if (view()->indexAt(mouse->position().toPoint()).row() >= first_)
            return true;
    } else if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Only a left-button release ticks; any other button leaves row at -1.
        if (mouse->button() == Qt::LeftButton)
            row = view()->indexAt(mouse->position().toPoint()).row();
    } else if (watched == view() && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        row = view()->currentIndex().row();
    }
    // Row -1 (no entry under the pointer, or another event) and the rows before first_, such as
    // the subtitle box's "None" at row 0, go on to the normal handling.
    if (row < first_)
        return QComboBox::eventFilter(watched, event);
    tick_(row);
    return true; // the list stays open for the next tick
}

void TTrackBox::paintEvent(QPaintEvent *event)
{
    if (summary_.isEmpty()) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The summary replaces the text and the icon is cleared, while the frame and arrow are still
    // drawn from the box's own style option.
    option.currentText = summary_;
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

TTrackChoices::TTrackChoices(TaskTreeModel &tree, QTreeView *view, QWidget *parent)
    : QWidget(parent), cmbAudio(new TTrackBox), cmbSub(new TTrackBox), cmbAngle(new QComboBox),
      tree_(tree), view_(view)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(cmbAudio, 3);
    row->addWidget(new QLabel("Sub Title:"));
    row->addWidget(cmbSub, 2);
    row->addWidget(new QLabel("Angle:"));
    row->addWidget(cmbAngle, 1);

    // Each change of the view's current item refills the boxes.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TTrackChoices::ShowChoicesOf);
    // choose makes, for one kind of choice, a handler that stores the picked position on column 0
    // of the current row; ChoicesChanged is emitted even when there is no current item.
    const auto choose = [this](TaskTreeModel::Choice choice) {
        return [this, choice](int position) {
            const QModelIndex current = view_->currentIndex();
            if (current.isValid())
                tree_.SetChoice(current.sibling(current.row(), 0), choice, position);
            emit ChoicesChanged();
        };
    };
    connect(cmbAudio, &QComboBox::activated, this, [this, choose](int position) {
        // In list mode an activation toggles instead of choosing; this handles the activations
        // that the event filter let through.
        if (listMode_)
            Toggle(cmbAudio, TaskTreeModel::Choice::Audio, position, 0);
        else
            choose(TaskTreeModel::Choice::Audio)(position);
    });
    connect(cmbSub, &QComboBox::activated, this, [this, choose](int position) {
        // "None" stays a plain choice: it clears the ticks.
        if (listMode_ && position > 0)
            Toggle(cmbSub, TaskTreeModel::Choice::Subtitle, position, 1);
        else
            choose(TaskTreeModel::Choice::Subtitle)(position);
        // Picking "None" in list mode also empties the stored subtitle checks and clears every
        // mark from row 1 on, after choose has already stored position 0.
        if (listMode_ && position == 0) {
            const QModelIndex current = view_->currentIndex();
            if (current.isValid())
                tree_.SetChecks(current.sibling(current.row(), 0), TaskTreeModel::Choice::Subtitle,
                                {});
            ShowChecks(cmbSub, {}, 1);
            emit ChoicesChanged();
        }
    });
    connect(cmbAngle, &QComboBox::activated, this, choose(TaskTreeModel::Choice::Angle));
}

void TTrackChoices::Refresh()
{
    ShowChoicesOf(view_->currentIndex());
}

void TTrackChoices::ShowChoicesOf(const QModelIndex &current)
{
    if (!current.isValid())
        return;
    // The boxes always use the node in column 0, whatever column is current; the track names come
    // from the node's title and the picked indices from the node itself.
    const QModelIndex node = current.sibling(current.row(), 0);
    const TTaskNodeData &title = tree_.Node(tree_.TitleOf(node));
    const TTaskNodeData &own = tree_.Node(node);
    cmbAudio->clear();
    cmbAudio->addItems(title.AudioTracks);
    cmbSub->clear();
    cmbSub->addItems(title.SubtitleNames);
    cmbAngle->clear();
    // Angles are listed from 1 to AngleCount, so an AngleCount of 0 leaves the box empty.
    for (int angle = 1; angle <= title.AngleCount; ++angle)
        cmbAngle->addItem(QString::number(angle));
    cmbAudio->setCurrentIndex(own.AudioIndex);
    cmbSub->setCurrentIndex(own.SubtitleIndex);
    cmbAngle->setCurrentIndex(own.AngleIndex);
    // The summaries are cleared so that plain mode shows the entries; in list mode, ShowChecks
    // below sets them again.
    cmbAudio->SetSummary(QString());
    cmbSub->SetSummary(QString());
    if (!listMode_)
        return;
    // With no stored audio checks, the single chosen track is shown ticked; a subtitle falls back
    // to the chosen index only when it is above 0, since row 0 cannot be ticked.
    ShowChecks(cmbAudio, own.AudioChecks.isEmpty() ? QList<int>{own.AudioIndex} : own.AudioChecks,
               0);
    ShowChecks(cmbSub,
               !own.SubtitleChecks.isEmpty() ? own.SubtitleChecks
               : own.SubtitleIndex > 0       ? QList<int>{own.SubtitleIndex}
                                             : QList<int>{},
               1);
}

void TTrackChoices::SetListMode(bool lists)
{
    listMode_ = lists;
    const QString tip =
        lists ? "Tick each track to keep; the ticked ones go into the output." : QString();
    cmbAudio->setToolTip(lists ? tip + " One sound track at least stays ticked." : tip);
    cmbSub->setToolTip(tip);
    if (lists) {
        cmbAudio->SetTicking(
            [this](int row) { Toggle(cmbAudio, TaskTreeModel::Choice::Audio, row, 0); }, 0);
        // "None" stays a plain choice: it clears the ticks and closes the list.
        cmbSub->SetTicking(
            [this](int row) { Toggle(cmbSub, TaskTreeModel::Choice::Subtitle, row, 1); }, 1);
    } else {
        // An empty callback turns ticking off in both boxes.
        cmbAudio->SetTicking({}, 0);
        cmbSub->SetTicking({}, 0);
    }
    // Redraws the current item's boxes so that the marks appear or disappear at once.
    ShowChoicesOf(view_->currentIndex());
}

void TTrackChoices::ShowChecks(TTrackBox *box, const QList<int> &positions, int first)
{
    // Check marks live on QStandardItem entries; a box with any other model is left as it is.
    auto *model = qobject_cast<QStandardItemModel *>(box->model());
    if (!model)
        return;
    for (int row = first; row < model->rowCount(); ++row) {
        QStandardItem *entry = model->item(row);
        // The entries before first get no checkable flag and keep their state.
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        entry->setCheckState(positions.contains(row) ? Qt::Checked : Qt::Unchecked);
    }
    Summarise(box, first);
}

void TTrackChoices::Summarise(TTrackBox *box, int first)
{
    auto *model = qobject_cast<QStandardItemModel *>(box->model());
    if (!model)
        return;
    int ticked = 0;
    for (int row = first; row < model->rowCount(); ++row)
        ticked += model->item(row)->checkState() == Qt::Checked ? 1 : 0;
    // One ticked shows its name (the box's current entry), none "None".
    box->SetSummary(ticked < 2 ? QString()
                               : QString("%1 of %2").arg(ticked).arg(model->rowCount() - first));
}

void TTrackChoices::Toggle(TTrackBox *box, TaskTreeModel::Choice choice, int position, int first)
{
    auto *model = qobject_cast<QStandardItemModel *>(box->model());
    const QModelIndex current = view_->currentIndex();
    if (!model || !current.isValid())
        return;
    QStandardItem *entry = model->item(position);
    const auto tickedRows = [model, first] {
        QList<int> rows;
        for (int row = first; row < model->rowCount(); ++row) {
            if (model->item(row)->checkState() == Qt::Checked)
                rows << row;
        }
        return rows;
    };
    // The last sound track stays ticked: with none, the conversion takes
    // the disc's own track rather than leaving the sound out.
    if (choice == TaskTreeModel::Choice::Audio && entry->checkState() == Qt::Checked &&
        tickedRows() == QList<int>{position}) {
        // The entry stays ticked; the box is set back to it and its summary is redrawn.
        box->setCurrentIndex(position);
        Summarise(box, first);
        return;
    }
    entry->setCheckState(entry->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    const QList<int> ticked = tickedRows();
    const QModelIndex node = current.sibling(current.row(), 0);
    // Every ticked row is stored, in row order, not only the one toggled.
    tree_.SetChecks(node, choice, ticked);
    // The first ticked one is also the box's plain choice, for the modes
    // and the two passes that take one.
    if (!ticked.isEmpty())
        tree_.SetChoice(node, choice, ticked.first());
    else if (choice == TaskTreeModel::Choice::Subtitle)
        tree_.SetChoice(node, choice, 0);
    // For example, with subtitle rows 2 and 3 ticked the box shows row 2; with none ticked, a box
    // whose tickable rows start above 0 goes back to row 0.
    box->setCurrentIndex(ticked.isEmpty() ? (first > 0 ? 0 : position) : ticked.first());
    Summarise(box, first);
    emit ChoicesChanged();
}

} // namespace dvd
