#pragma once
// "Video Size of output files": a width and a height typed for the "Video
// Size" row of a main window.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace common {

class TValueListEditor;

class TSizeForm : public QDialog {
    Q_OBJECT
public:
    explicit TSizeForm(QWidget *parent);

    // Opens the dialog on a main window's Video editor; the dialog keeps its
    // texts between openings.
    void Open(TValueListEditor *video);

    QLineEdit *edtWidth;
    QLineEdit *edtHeight;
    QPushButton *btnOK;
    QPushButton *btnCancel;

public slots:
    void btnOKClick();
    void done(int result) override;

private:
    TValueListEditor *video_ = nullptr;
};

} // namespace common
