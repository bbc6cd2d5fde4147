/*
 * Talks to logind and the desktop over D-Bus. The sleep inhibitor's lock is the file descriptor
 * logind hands back, kept behind a pointer so that the header needs no D-Bus types. The
 * notification and launcher functions each build one message. Every call gives up without a word
 * when its bus is not connected, and the calls that wait for a reply wait at most a few seconds.
 */
#include "common/desktop_session.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

namespace common {

// logind keeps the lock for as long as this descriptor stays open, so destroying the inhibitor
// releases it.
struct SleepInhibitor::Lock {
    QDBusUnixFileDescriptor descriptor;
};

SleepInhibitor::SleepInhibitor() : lock_(std::make_unique<Lock>())
{
}
SleepInhibitor::~SleepInhibitor() = default;

bool SleepInhibitor::Acquire(const QString &who, const QString &why)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "Inhibit");
    // The arguments in logind's order: what is inhibited, who, why, and the mode.
    call << QString("sleep") << who << why << QString("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 3000);
    if (!reply.isValid())
        return false;
    // A reply without a usable descriptor counts as failure. A later successful Acquire replaces
    // the held descriptor.
    lock_->descriptor = reply.value();
    return lock_->descriptor.isValid();
}

bool SleepInhibitor::Held() const
{
    return lock_->descriptor.isValid();
}

void NotifyDesktop(const QString &application, const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    // A replaces-id of 0 asks for a new notification; it has no icon, actions or hints, and -1
    // leaves the timeout to the server.
    call << application << uint(0) << QString() << summary << body << QStringList() << QVariantMap()
         << int(-1);
    bus.call(call, QDBus::Block, 2000); // an error comes at once when no service runs
}

void UpdateLauncher(const QString &desktopId, const LauncherState &state)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Any object path will do; the app URI names the launcher.
    QString path = "/com/canonical/unity/launcherentry/";
    // Object path elements allow only ASCII letters, digits and underscores. For example, "my-app"
    // becomes ".../launcherentry/my_app".
    for (const QChar c : desktopId)
        path += c.isLetterOrNumber() ? c : QChar('_');
    QDBusMessage signal =
        QDBusMessage::createSignal(path, "com.canonical.Unity.LauncherEntry", "Update");
    QVariantMap properties;
    properties.insert("progress", state.progress);
    properties.insert("progress-visible", state.progressVisible);
    properties.insert("count", state.count);
    properties.insert("count-visible", state.countVisible);
    properties.insert("urgent", state.urgent);
    signal << "application://" + desktopId + ".desktop" << properties;
    // A broadcast signal, sent without waiting for any reply.
    bus.send(signal);
}

} // namespace common
