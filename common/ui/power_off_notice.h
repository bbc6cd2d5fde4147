#pragma once
// The notice shown before the computer is turned off at the end of a run:
// window-modal over the main window, counting down, with Cancel.

#include "common/power_off.h"

#include <QDialog>
#include <QTimer>

class QLabel;

namespace common {

class PowerOffNotice : public QDialog {
    Q_OBJECT
public:
    // Accepted when the countdown runs out, rejected on Cancel (or Esc).
    explicit PowerOffNotice(QWidget *owner, const QString &caption,
                            int seconds = kPowerOffDelaySec);
    int SecondsLeft() const { return secondsLeft_; }

private:
    void Tick();

    QLabel *text_;
    QTimer clock_;
    int secondsLeft_;
};

// The end of a run that is to turn the computer off, through the seam: the
// notice, then the request; a failed request is told in a message. True
// when the computer is being turned off (the program may close).
bool TurnOffAfterRun(QWidget *owner, const QString &caption);

// Shows the notice and waits for it; true when the computer is to be turned off.
bool CountDownToPowerOff(QWidget *owner, const QString &caption, int seconds = kPowerOffDelaySec);

} // namespace common
