#pragma once
// An item's log, shown read-only, with a button that opens its folder.

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace common {

class TLogViewer : public QDialog {
    Q_OBJECT
public:
    TLogViewer(const QString &path, QWidget *parent = nullptr);
    QString Path() const { return path_; }

    QPlainTextEdit *memLog;
    QPushButton *bbtnOpenFolder;
    QPushButton *bbtnClose;

private:
    QString path_;
};

// Opens a viewer on the log (it closes itself); a missing log is told
// through the seam instead.
void ShowLog(QWidget *owner, const QString &path);

} // namespace common
