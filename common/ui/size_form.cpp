/*
 * A window-modal dialog that takes a width and a height for the "Video Size" row of a
 * TValueListEditor. Open records the editor and shows the dialog without waiting. OK checks that
 * both texts are whole numbers, writes "WxH" into the row and accepts. done runs on every way of
 * closing: if the row still reads "Custom Size", it puts "Original Size" back. OK writes before it
 * accepts, so an accepted size is never reset.
 */
#include "common/ui/size_form.h"

#include "common/ui/seam.h"
#include "common/ui/value_list_editor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace common {

namespace {
const char kVideoSize[] = "Video Size";

// The test is only whether toInt parses the text: empty text or "12px" fails, and "640" passes.
bool IsWholeNumber(const QString &text)
{
    bool ok = false;
    text.toInt(&ok);
    return ok;
}
} // namespace

TSizeForm::TSizeForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Video Size of output files");
    // Only the parent window is blocked while the dialog is up.
    setWindowModality(Qt::WindowModal);
    auto *grid = new QGridLayout(this);
    edtWidth = new QLineEdit;
    edtHeight = new QLineEdit;
    auto *Label1 = new QLabel("Width:");
    auto *Label2 = new QLabel("Height:");
    Label1->setBuddy(edtWidth);
    Label2->setBuddy(edtHeight);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(edtWidth, 0, 1);
    grid->addWidget(Label2, 0, 2);
    grid->addWidget(edtHeight, 0, 3);
    btnOK = new QPushButton("&OK");
    btnCancel = new QPushButton("&Cancel");
    // Enter in either field presses OK.
    btnOK->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 1, 0, 1, 4);
    connect(btnOK, &QPushButton::clicked, this, &TSizeForm::btnOKClick);
    // Cancel goes through done like every other close, so the "Custom Size" fallback applies to it
    // too.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(336, 106);
}

void TSizeForm::Open(TValueListEditor *video)
{
    // Kept so that done can reset the same row however the dialog closes.
    video_ = video;
    // open() returns at once; the result reaches the row through btnOKClick and done, not through
    // a return value.
    open();
}

void TSizeForm::btnOKClick()
{
    if (!IsWholeNumber(edtWidth->text())) {
        Seam::Current().ShowMessage(this, "Incorrect Width",
                                    "Please specify a proper width for output videos.",
                                    Seam::Icon::Warning);
        // Focus goes back to the field that failed, and the dialog stays open.
        edtWidth->setFocus();
        return;
    }
    if (!IsWholeNumber(edtHeight->text())) {
        Seam::Current().ShowMessage(this, "Incorrect Height",
                                    "Please specify a proper height for output videos.",
                                    Seam::Icon::Warning);
        edtHeight->setFocus();
        return;
    }
    // The row is written before accept(), so done sees "WxH" rather than "Custom Size" and leaves
    // it. With "640" and "480" the row becomes "640x480".
    if (video_)
        video_->SetValue(kVideoSize, edtWidth->text() + "x" + edtHeight->text());
    accept();
}

void TSizeForm::done(int result)
{
    // Every way of closing that leaves no size falls back to the original.
    if (video_ && video_->Value(kVideoSize) == "Custom Size")
        video_->SetValue(kVideoSize, "Original Size");
    // The base call comes last, so the finished signal is sent only after the row is settled.
    QDialog::done(result);
}

} // namespace common
