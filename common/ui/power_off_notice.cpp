/*
 * Counts seconds down in a dialog before the computer is turned off: a one-second timer calls
 * Tick, which lowers the count and accepts the dialog when it reaches zero, while Cancel rejects
 * it. TurnOffAfterRun chains the steps through the seam, first the confirmation, then the request,
 * and a warning when the request fails.
 */
#include "common/ui/power_off_notice.h"

#include "common/ui/seam.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace common {

PowerOffNotice::PowerOffNotice(QWidget *owner, const QString &caption, int seconds)
    : QDialog(owner), text_(new QLabel(PowerOffNoticeText(seconds), this)), secondsLeft_(seconds)
{
    setWindowTitle(caption);
    // Without an owner there is no window to be modal over, so the whole application is blocked
    // instead.
    setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(buttons);
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, &PowerOffNotice::Tick);
    clock_.start();
}

void PowerOffNotice::Tick()
{
    // A start of 1 accepts on the first tick; a start of 0 or less also waits for that first tick
    // rather than accepting at once.
    if (--secondsLeft_ <= 0) {
        clock_.stop();
        accept();
        return;
    }
    text_->setText(PowerOffNoticeText(secondsLeft_));
}

bool TurnOffAfterRun(QWidget *owner, const QString &caption)
{
    Seam &seam = Seam::Current();
    // A cancelled countdown returns false without any message.
    if (!seam.ConfirmPowerOff(owner, caption))
        return false;
    QString error;
    if (seam.PowerOff(&error))
        return true;
    seam.ShowMessage(owner, "Error", "The computer could not be turned off: " + error,
                     Seam::Icon::Warning);
    return false;
}

bool CountDownToPowerOff(QWidget *owner, const QString &caption, int seconds)
{
    PowerOffNotice notice(owner, caption, seconds);
    // The notice lives on the stack; exec runs its own event loop, so the timer ticks while this
    // call waits.
    return notice.exec() == QDialog::Accepted;
}

} // namespace common
