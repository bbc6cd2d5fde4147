/*
 * Asks logind on the system bus to power off, giving up silently without a bus and waiting at most
 * five seconds.
 */
#include "common/completion.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace common {

void PowerOff()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
        "PowerOff");
    call << false;  // not interactive: never ask for a password
    bus.call(call, QDBus::Block, 5000);
}

}  // namespace common
