/*
 * Draws a boxed, shadowed frame with a centred, wrapping label and a hidden turn-off checkbox,
 * floated over its parent and animated open and shut by changing its height step by step.
 * ShowHintPanel and HideHintPanel process pending events on each step, so other window events run
 * while they animate. During a run, StartRun clears the kept hint and failure line, and SetRunHint
 * remembers the driver's text. AddFailure keeps one shortened line about the latest failure, which
 * SetRunHint shows beneath that text until the next StartRun.
 */
#include "dvd/ui/hint_panel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVBoxLayout>

namespace dvd {

THintPanel::THintPanel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(4, 4);
    shadow->setBlurRadius(8);
    setGraphicsEffect(shadow);
    auto *layout = new QVBoxLayout(this);
    labHint = new QLabel;
    labHint->setAlignment(Qt::AlignCenter);
    labHint->setWordWrap(true);
    QFont font = labHint->font();
    font.setPixelSize(13);
    labHint->setFont(font);
    chkTurnoff = new QCheckBox("Turn off the computer after the conversion is completed.");
    chkTurnoff->hide();
    layout->addWidget(labHint, 1);
    layout->addWidget(chkTurnoff, 0, Qt::AlignCenter);
    hide();
}

void THintPanel::Place()
{
    // Centred across the owner and a third of the way down, clamped at 0. For example, an owner
    // 798 wide and 500 high gives x = (798-398)/2 = 200 and y = (500-109)/3 = 130.
    if (QWidget *owner = parentWidget())
        move(std::max(0, (owner->width() - kWidth) / 2),
             std::max(0, (owner->height() - kHeight) / 3));
}

void THintPanel::MoveToTop()
{
    move(x(), 0);
}

void THintPanel::SetHint(const QString &text)
{
    labHint->setText(text);
}

void THintPanel::ShowHintPanel(const QString &text)
{
    chkTurnoff->hide();
    labHint->setText(text);
    Place();
    raise();
    show();
    // Grows from 0 to kHeight one pixel at a time, 110 steps in all, letting the window repaint
    // between steps.
    for (int height = 0; height <= kHeight; ++height) {
        QCoreApplication::processEvents();
        setFixedSize(kWidth, height);
    }
}

void THintPanel::HideHintPanel()
{
    // Shrinks from 105 to 0 in steps of 5, which is 22 steps, before hiding.
    for (int height = 105; height >= 0; height -= 5) {
        QCoreApplication::processEvents();
        setFixedSize(kWidth, height);
    }
    hide();
}

void THintPanel::StartRun(const QString &text)
{
    hintText_.clear();
    failureHint_.clear();
    labHint->setToolTip(QString());
    ShowHintPanel(text);
}

void THintPanel::SetRunHint(const QString &text)
{
    hintText_ = text;
    SetHint(failureHint_.isEmpty() ? text : text + "\n" + failureHint_);
}

void THintPanel::AddFailure(const QString &name, const QString &reason)
{
    // One line in the panel, however long the tool's words; the whole
    // reason is the line's tip and is in the message at the end.
    constexpr int kShownChars = 120;
    QString line = name + " failed";
    if (!reason.isEmpty())
        line += ": " + QString(reason).replace('\n', ' ');
    labHint->setToolTip(line);
    if (line.size() > kShownChars)
        line = line.left(kShownChars - 1) + QChar(0x2026);
    failureHint_ = line;
    SetRunHint(hintText_);
}

} // namespace dvd
