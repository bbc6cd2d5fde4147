// A stand-in for systemd-logind on a private bus: records PowerOff and
// Inhibit calls on stdout. Used by the power-management tests.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QTextStream>

#include <unistd.h>

// Registered with ExportAllSlots, so each public slot becomes a D-Bus method of the login1 Manager
// interface. A test reads the stdout lines to learn which calls arrived and with what arguments.
class Manager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    void PowerOff(bool interactive)
    {
        QTextStream(stdout) << "PowerOff " << (interactive ? "true" : "false") << Qt::endl;
    }
    // Prints the four arguments joined by "|" and answers with the read end of a pipe whose write
    // end is already closed. If the pipe cannot be made, it returns an invalid descriptor.
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode)
    {
        QTextStream(stdout) << "Inhibit " << what << "|" << who << "|" << why << "|" << mode
                            << Qt::endl;
        int fds[2];
        if (::pipe(fds) != 0)
            return QDBusUnixFileDescriptor();
        ::close(fds[1]);
        // QDBusUnixFileDescriptor duplicates the descriptor it is given, so the local read end can
        // be closed at once while the returned object keeps its own copy.
        QDBusUnixFileDescriptor descriptor(fds[0]);
        ::close(fds[0]);
        return descriptor;
    }
};

// With --notifications: a stand-in notification service on the session bus.
class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public slots:
    // Every call returns 1 as the notification id. The unnamed parameters exist only so the slot's
    // signature matches Notify.
    uint Notify(const QString &application, uint, const QString &, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &, int)
    {
        QTextStream(stdout) << "Notify " << application << "|" << summary << "|" << body
                            << Qt::endl;
        return 1;
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains("--notifications")) {
        QDBusConnection session = QDBusConnection::sessionBus();
        // Static, so the exported object lives until the process exits rather than only to the end
        // of this block.
        static Notifications notifications;
        if (!session.registerObject("/org/freedesktop/Notifications", &notifications,
                                    QDBusConnection::ExportAllSlots) ||
            !session.registerService("org.freedesktop.Notifications"))
            return 1;
        // This line tells the test that the name is registered and calls can now be made.
        QTextStream(stdout) << "ready" << Qt::endl;
        return app.exec();
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    Manager manager;
    if (!bus.registerObject("/org/freedesktop/login1", &manager, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.login1")) {
        QTextStream(stderr) << "fake_logind: cannot register: " << bus.lastError().message()
                            << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << "ready" << Qt::endl;
    return app.exec();
}

#include "fake_logind.moc"
