#pragma once
// A two-column editor of labelled values (the profile rows, the output rows):
// labels on the left, values on the right, pick lists for choice rows, fixed
// rows drawn in silver and not editable.

#include "common/profiles.h"

#include <QTableWidget>

namespace common {

class TValueListEditor : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 17;
    static const QColor kFixedText;  // silver
    static const QColor kFocusLabel; // the current label while focused

    explicit TValueListEditor(QWidget *parent = nullptr);

    void SetRows(const QList<ProfileRow> &rows);
    QList<ProfileRow> Rows() const;
    int RowCountValue() const { return rowCount(); }

    // Rows are found by label without regard to case; -1 when none.
    int FindRow(const QString &label) const;
    QString LabelAt(int row) const;
    QString ValueAt(int row) const;
    void SetValueAt(int row, const QString &value);
    QString Value(const QString &label) const;
    void SetValue(const QString &label, const QString &value);
    bool IsFixedRow(int row) const;
    bool IsPickListRow(int row) const;
    QStringList PickList(int row) const;
    // Rows whose label (in lower case) is a key are drawn as unused, in
    // silver, with a tooltip naming the row that stands in for them; their
    // values stay as they are.
    void MarkReplaced(const QMap<QString, QString> &replacedBy);
    // The same with the tooltip of each unused row given (label in lower
    // case -> why the row is not used).
    void MarkUnused(const QMap<QString, QString> &reasons);
    bool IsReplacedRow(int row) const;

    // Height showing every row (rows x 18), or 1 pixel when collapsed.
    void FitHeight();
    void Collapse();
    bool IsCollapsed() const { return collapsed_; }
    void Expand(int rowHeight);

    // Ends any edit in progress, committing what was typed.
    void CommitEdit();

signals:
    // A value changed, by the user or by code.
    void StringsChange(int row);
    // The user typed or picked a value and left the cell.
    void Validate(int row);
    void MousePressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Tab goes from value to value, and on from the last row to the next
    // control of the window (Shift+Tab back from the first): never round
    // and round inside the rows.
    bool focusNextPrevChild(bool next) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    bool collapsed_ = false;
};

} // namespace common
