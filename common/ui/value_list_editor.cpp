/*
 * A two-column QTableWidget with labels in column 0 and values in column 1. Each value item
 * carries its row's kind in custom data roles: read-only, pick list, pick items, replaces, idle
 * items and replaced. SetRows fills the table from ProfileRows, Rows reads them back, and the
 * lookups by label go through FindRow. RowDelegate decides which editor a cell gets, paints every
 * cell itself and emits Validate after each commit. The focus and cursor overrides make Tab walk
 * down the value column and leave the table at either end.
 */
#include "common/ui/value_list_editor.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace common {

const QColor TValueListEditor::kFixedText(192, 192, 192);
const QColor TValueListEditor::kFocusLabel(49, 106, 197);

namespace {

// Roles start above Qt::UserRole so they cannot clash with Qt's own, and they are stored only on
// the column-1 item of each row.
enum Role {
    kReadOnlyRole = Qt::UserRole + 1,
    kPickListRole,
    kPickItemsRole,
    kReplacesRole,
    kIdleItemsRole,
    kReplacedRole
};

// Chooses the editor for each cell: a combo box for pick-list values, nothing for labels or
// read-only values, and the default line editor otherwise. It also draws every cell.
class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(TValueListEditor *editor) : QStyledItemDelegate(editor), editor_(editor) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        // Labels are never edited.
        if (index.column() != 1)
            return nullptr;
        // Pick list is tested before read-only, so a read-only pick-list row still opens its
        // combo; IsFixedRow uses the same rule.
        if (index.data(kPickListRole).toBool()) {
            auto *combo = new QComboBox(parent);
            combo->addItems(index.data(kPickItemsRole).toStringList());
            // A pick is taken at once, as the list closes.
            connect(combo, &QComboBox::activated, this, [this, combo] {
                // createEditor is const, but the signals it must emit are not.
                auto *self = const_cast<RowDelegate *>(this);
                emit self->commitData(combo);
                emit self->closeEditor(combo);
            });
            return combo;
        }
        if (index.data(kReadOnlyRole).toBool())
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    void setEditorData(QWidget *widget, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            // A value missing from the list gives -1 and an empty combo. setModelData then writes
            // nothing unless the user picks, so the old value stays.
            const int at = combo->findText(index.data().toString());
            combo->setCurrentIndex(at);
            return;
        }
        QStyledItemDelegate::setEditorData(widget, index);
    }

    void setModelData(QWidget *widget, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            if (combo->currentIndex() >= 0)
                model->setData(index, combo->currentText());
        } else {
            QStyledItemDelegate::setModelData(widget, model, index);
        }
        // Sent after every commit, even when the combo wrote nothing.
        emit editor_->Validate(index.row());
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // The value cell's roles decide the look of both cells in a row, but only the value text
        // turns silver.
        const QModelIndex value = index.sibling(index.row(), 1);
        // Fixed rows, and rows a chosen quality level stands in for.
        const bool fixed =
            (value.data(kReadOnlyRole).toBool() && !value.data(kPickListRole).toBool()) ||
            value.data(kReplacedRole).toBool();
        const QColor text = fixed && index.column() == 1 ? TValueListEditor::kFixedText : Qt::black;
        const bool currentRow =
            editor_->currentIndex().isValid() && editor_->currentIndex().row() == index.row();
        QColor background = option.palette.color(QPalette::Base);
        QColor pen = text;
        // The label of the current row is highlighted only while the table has focus. This is why
        // focus in, focus out and current-cell changes repaint the viewport.
        if (index.column() == 0 && currentRow && editor_->hasFocus()) {
            background = TValueListEditor::kFocusLabel;
            pen = Qt::white;
        }
        painter->fillRect(opt.rect, background);
        painter->setPen(pen);
        // The text is inset 3 px on the left and 2 px on the right, and it is elided to the width
        // less those 5 px. A 95 px label column leaves 90 px for text.
        painter->drawText(
            opt.rect.adjusted(3, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
            opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, opt.rect.width() - 5));
        // With the grid off, each cell draws its own bottom and right lines.
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
        painter->drawLine(opt.rect.topRight(), opt.rect.bottomRight());
    }

private:
    TValueListEditor *editor_;
};

} // namespace

TValueListEditor::TValueListEditor(QWidget *parent) : QTableWidget(0, 2, parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Every row is kRowHeight (17 px) high and cannot be resized. FitHeight and Expand depend on
    // this.
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(true);
    setColumnWidth(0, 95);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // CurrentChanged opens a cell's editor as soon as the cell becomes current, for example by
    // Tab.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new RowDelegate(this));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // itemChanged fires for setText from code too, so StringsChange reports changes from both
    // sources unless signals are blocked.
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() == 1)
            emit StringsChange(item->row());
    });
    // Repaints the label highlight of both the old row and the new one.
    connect(this, &QTableWidget::currentCellChanged, this, [this] { viewport()->update(); });
    // The value column stretches, so there is nothing to scroll sideways to;
    // an editor opening in a narrow panel would otherwise leave the labels
    // cut at their left.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value != 0)
            horizontalScrollBar()->setValue(0);
    });
}

void TValueListEditor::SetRows(const QList<ProfileRow> &rows)
{
    // Filling and marking block signals, so they send no itemChanged or StringsChange.
    const QSignalBlocker blocker(this);
    // Clearing first drops the old items rather than reusing them.
    setRowCount(0);
    setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const ProfileRow &row = rows.at(i);
        auto *label = new QTableWidgetItem(row.label);
        label->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        auto *value = new QTableWidgetItem(row.value);
        value->setData(kReadOnlyRole, row.readOnly);
        value->setData(kPickListRole, row.pickList);
        value->setData(kPickItemsRole, row.pickItems);
        // Without replaces, neither role is set, and Rows reads both back as empty lists.
        if (!row.replaces.isEmpty()) {
            value->setData(kReplacesRole, row.replaces);
            value->setData(kIdleItemsRole, row.idleItems);
        }
        // Rows that ProfileRow::IsFixed reports lose ItemIsEditable. The delegate's own role tests
        // still decide which editor opens.
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                        (row.IsFixed() ? Qt::NoItemFlags : Qt::ItemIsEditable));
        setItem(i, 0, label);
        setItem(i, 1, value);
    }
    viewport()->update();
}

// Expects every row to have a value item, as SetRows makes.
QList<ProfileRow> TValueListEditor::Rows() const
{
    QList<ProfileRow> rows;
    for (int i = 0; i < rowCount(); ++i) {
        ProfileRow row;
        row.label = LabelAt(i);
        row.value = ValueAt(i);
        row.readOnly = item(i, 1)->data(kReadOnlyRole).toBool();
        row.pickList = IsPickListRow(i);
        row.pickItems = PickList(i);
        row.replaces = item(i, 1)->data(kReplacesRole).toStringList();
        row.idleItems = item(i, 1)->data(kIdleItemsRole).toStringList();
        rows << row;
    }
    return rows;
}

// For example, {"speed": "quality"} marks the "Speed" row with "Not used while a quality level is
// chosen."
void TValueListEditor::MarkReplaced(const QMap<QString, QString> &replacedBy)
{
    QMap<QString, QString> reasons;
    for (auto it = replacedBy.cbegin(); it != replacedBy.cend(); ++it)
        reasons.insert(it.key(), QString("Not used while a %1 level is chosen.").arg(it.value()));
    MarkUnused(reasons);
}

void TValueListEditor::MarkUnused(const QMap<QString, QString> &reasons)
{
    const QSignalBlocker blocker(this);
    for (int i = 0; i < rowCount(); ++i) {
        QTableWidgetItem *value = item(i, 1);
        if (!value)
            continue;
        // The label is lower-cased before the lookup, so keys must be lower case. A row missing
        // from the map gets an empty reason, which unmarks it and clears its tooltip.
        const QString why = reasons.value(LabelAt(i).toLower());
        // The data and the tooltip are written only when they differ, which avoids needless item
        // changes.
        if (value->data(kReplacedRole).toBool() != !why.isEmpty())
            value->setData(kReplacedRole, !why.isEmpty());
        if (value->toolTip() != why)
            value->setToolTip(why);
    }
    viewport()->update();
}

bool TValueListEditor::IsReplacedRow(int row) const
{
    const QTableWidgetItem *value = item(row, 1);
    return value && value->data(kReplacedRole).toBool();
}

// A linear search; when labels repeat, the first match wins.
int TValueListEditor::FindRow(const QString &label) const
{
    for (int i = 0; i < rowCount(); ++i) {
        if (LabelAt(i).compare(label, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TValueListEditor::LabelAt(int row) const
{
    const QTableWidgetItem *cell = item(row, 0);
    // item() with -1 gives null, so Value of an unknown label is empty, and SetValue or SetValueAt
    // on an unknown label does nothing.
    return cell ? cell->text() : QString();
}

QString TValueListEditor::ValueAt(int row) const
{
    const QTableWidgetItem *cell = item(row, 1);
    return cell ? cell->text() : QString();
}

void TValueListEditor::SetValueAt(int row, const QString &value)
{
    if (QTableWidgetItem *cell = item(row, 1))
        cell->setText(value);
}

QString TValueListEditor::Value(const QString &label) const
{
    return ValueAt(FindRow(label));
}

void TValueListEditor::SetValue(const QString &label, const QString &value)
{
    SetValueAt(FindRow(label), value);
}

bool TValueListEditor::IsFixedRow(int row) const
{
    const QTableWidgetItem *cell = item(row, 1);
    return cell && cell->data(kReadOnlyRole).toBool() && !cell->data(kPickListRole).toBool();
}

bool TValueListEditor::IsPickListRow(int row) const
{
    const QTableWidgetItem *cell = item(row, 1);
    return cell && cell->data(kPickListRole).toBool();
}

QStringList TValueListEditor::PickList(int row) const
{
    const QTableWidgetItem *cell = item(row, 1);
    return cell ? cell->data(kPickItemsRole).toStringList() : QStringList();
}

void TValueListEditor::FitHeight()
{
    collapsed_ = false;
    // One pixel per row is added to kRowHeight for the line drawn under each row: 3 rows give 54
    // px. An empty table keeps 1 px.
    setFixedHeight(std::max(1, rowCount() * (kRowHeight + 1)));
}

void TValueListEditor::Collapse()
{
    collapsed_ = true;
    // 1 px rather than 0, as in FitHeight.
    setFixedHeight(1);
    // A collapsed group is passed over by Tab.
    setFocusPolicy(Qt::NoFocus);
}

void TValueListEditor::Expand(int rowHeight)
{
    collapsed_ = false;
    // rows times rowHeight, plus one line per row, plus one: 3 rows at 17 give 55 px.
    setFixedHeight(rowCount() * rowHeight + rowCount() + 1);
    setFocusPolicy(Qt::StrongFocus);
}

void TValueListEditor::CommitEdit()
{
    // With no editor open on the current cell, nothing happens.
    if (QWidget *editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TValueListEditor::mousePressEvent(QMouseEvent *event)
{
    // Sent before the base handling, so listeners run before the click moves the current cell or
    // opens an editor.
    emit MousePressed();
    QTableWidget::mousePressEvent(event);
}

void TValueListEditor::focusInEvent(QFocusEvent *event)
{
    QTableWidget::focusInEvent(event);
    // Tabbed into: the first value (Shift+Tab: the last one).
    if (rowCount() > 0 && event->reason() == Qt::TabFocusReason)
        setCurrentCell(0, 1);
    else if (rowCount() > 0 && event->reason() == Qt::BacktabFocusReason)
        setCurrentCell(rowCount() - 1, 1);
    viewport()->update();
}

bool TValueListEditor::focusNextPrevChild(bool next)
{
    const int row = currentRow();
    // At the first or last row, or with no current row, QWidget's version moves focus out of the
    // table; otherwise the table moves between its cells.
    if (row < 0 || (next ? row >= rowCount() - 1 : row <= 0))
        return QWidget::focusNextPrevChild(next);
    return QTableWidget::focusNextPrevChild(next);
}

QModelIndex TValueListEditor::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action != MoveNext && action != MovePrevious)
        return QTableWidget::moveCursor(action, modifiers);
    // From value to value, without going round.
    const int row = currentRow();
    if (row < 0)
        return QTableWidget::moveCursor(action, modifiers);
    const int to = action == MoveNext ? row + 1 : row - 1;
    // An invalid index at either end stops the cursor there instead of wrapping round.
    return to >= 0 && to < rowCount() ? model()->index(to, 1) : QModelIndex();
}

void TValueListEditor::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab in a value's editor past the last row (Shift+Tab before the
    // first) leaves the rows.
    const int row = currentRow();
    // With 5 rows and the editor on row 4, Tab (EditNextItem) leaves. The hint is reduced to
    // NoHint so the base class does not open another cell.
    const bool leaves = (hint == QAbstractItemDelegate::EditNextItem && row >= rowCount() - 1) ||
                        (hint == QAbstractItemDelegate::EditPreviousItem && row <= 0);
    QTableWidget::closeEditor(editor, leaves ? QAbstractItemDelegate::NoHint : hint);
    if (leaves)
        QWidget::focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
}

void TValueListEditor::focusOutEvent(QFocusEvent *event)
{
    QTableWidget::focusOutEvent(event);
    // Repaints so the label highlight goes away with the focus.
    viewport()->update();
}

} // namespace common
