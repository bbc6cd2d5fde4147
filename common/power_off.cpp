/*
 * Turns the computer off through systemd-logind on the system D-Bus, after a notice that can be
 * cancelled. TurnOffFromConsole runs WaitOutPowerOffNotice and asks for the power-off only when
 * that wait ends by its timer. RequestPowerOff returns logind's refusal text, so the caller can
 * show why the computer stays on.
 */
#include "common/power_off.h"

#include "common/console.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

namespace common {

QString PowerOffNoticeText(int seconds)
{
    // The singular is used for 1: "in 1 second."
    return "The computer will be turned off in " + QString::number(seconds) +
           (seconds == 1 ? " second." : " seconds.");
}

bool RequestPowerOff(QString *error)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        if (error)
            *error = "there is no system bus to ask logind";
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "PowerOff");
    call << false; // not interactive: never ask for a password
    // Waits at most 5000 ms; an error reply, including one for no answer in time, is returned as a
    // failure.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // The error's message when it has one, else its name.
        if (error)
            *error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        return false;
    }
    return true;
}

bool WaitOutPowerOffNotice(int seconds)
{
    QEventLoop loop;
    bool cancelled = false;
    QObject context;
    // Ready for Ctrl+C before the notice says it can be pressed.
    const StopOnInterrupt interrupt(&context, [&] {
        cancelled = true;
        loop.quit();
    });
    QTextStream err(stderr);
    err << PowerOffNoticeText(seconds) << " Press Ctrl+C to cancel.\n";
    err.flush();
    // The timer ends the loop when the notice runs out; the interrupt handler ends it early and
    // marks the wait cancelled.
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    if (cancelled) {
        err << "Turning off cancelled.\n";
        err.flush();
    }
    return !cancelled;
}

bool TurnOffFromConsole(int seconds)
{
    if (!WaitOutPowerOffNotice(seconds))
        return false;
    QString error;
    if (RequestPowerOff(&error))
        return true;
    QTextStream(stderr) << "The computer could not be turned off: " << error << '\n';
    return false;
}

} // namespace common
