// Power-off through logind over D-Bus, against a stand-in service on a
// private bus; and silence when no bus is there.
#include "common/desktop_session.h"
#include "common/power_off.h"
#include "common/ui/power_off_notice.h"
#include "test_support.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// A private dbus-daemon of the given type ("system" or "session") that lets
// everyone own names and talk; returns its address, empty on failure.
QString StartPrivateBus(const QString &type, const QTemporaryDir &dir, QProcess &daemon)
{
    // The config and the socket both live in the temporary folder, so each bus is private to one
    // test. The policy allows every send, eavesdrop and name ownership, which lets the fake_logind
    // helper claim whatever name it needs on this bus.
    const QString config = dir.filePath(type + ".conf");
    QFile file(config);
    // If the config cannot be written, an empty address is returned; callers test for failure with
    // isEmpty.
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(
        ("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>" +
         type + "</type><listen>unix:path=" + dir.filePath(type + ".bus") +
         "</listen>"
         "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
         "eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
            .toUtf8());
    file.close();
    // --nofork keeps dbus-daemon as this QProcess's own child, so the later kill() stops the bus
    // itself. --print-address makes the daemon write its address as the first line of stdout, and
    // that line is read back below.
    daemon.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address"});
    // The wait is at most 5 s for the first output. A daemon that fails to start, or prints
    // nothing, gives an empty address.
    if (!daemon.waitForReadyRead(5000))
        return QString();
    // readLine keeps the newline; trimmed removes it so the address can go straight into a
    // DBUS_*_BUS_ADDRESS variable.
    return QString::fromUtf8(daemon.readLine()).trimmed();
}

// A private system bus with the stand-in logind on it, named in env.
bool StartFakeLogind(const QTemporaryDir &dir, QProcess &daemon, QProcess &service,
                     QProcessEnvironment &env)
{
    // On failure, env is left as it was and no service is started.
    const QString address = StartPrivateBus("system", dir, daemon);
    if (address.isEmpty())
        return false;
    // env is taken by reference, so the caller can hand the same environment to later child
    // processes and they reach this bus.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", address);
    service.setProcessEnvironment(env);
    service.start(QCoreApplication::applicationDirPath() + "/fake_logind", QStringList());
    // The helper's first line must be exactly "ready"; any other line, or nothing within 5 s,
    // counts as failure. That line is consumed here, so the caller's next readLine sees only the
    // calls the helper reports.
    return service.waitForReadyRead(5000) && service.readLine().trimmed() == "ready";
}

} // namespace

class TestPower : public QObject {
    Q_OBJECT

private slots:
    // The child runs main's --power-off-once branch, which exits 1 if RequestPowerOff took 6 s or
    // more. Exit code 0 therefore means the request against an unreachable bus came back quickly.
    void noBusIsSilent()
    {
        QProcess child;
        child.setProcessEnvironment([] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
            return env;
        }());
        // Run in a child so this process keeps its own (unset) bus.
        child.start(QCoreApplication::applicationFilePath(), {"--power-off-once"});
        // The 10 s limit is above the child's 6 s threshold, so a slow call shows up as exit code
        // 1 rather than as a timeout here.
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitCode(), 0);
        // This process's bus address is untouched. The check is that a newly made SleepInhibitor
        // is not held before any Acquire.
        common::SleepInhibitor inhibitor;
        QVERIFY(!inhibitor.Held());
    }

    void powerOffCallsLogind()
    {
        QTemporaryDir dir;
        QProcess daemon;
        // These are the same steps as StartFakeLogind, but each one is checked with its own
        // QVERIFY.
        const QString address = StartPrivateBus("system", dir, daemon);
        QVERIFY(!address.isEmpty());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", address);
        QProcess logind;
        logind.setProcessEnvironment(env);
        logind.start(QCoreApplication::applicationDirPath() + "/fake_logind", QStringList());
        QVERIFY(logind.waitForReadyRead(5000));
        QCOMPARE(logind.readLine().trimmed(), QByteArray("ready"));

        QProcess caller;
        caller.setProcessEnvironment(env);
        // The caller gets the same environment, so its system bus is the private one the helper is
        // listening on.
        caller.start(QCoreApplication::applicationFilePath(), {"--power-off-once"});
        QVERIFY(caller.waitForFinished(10000));
        QCOMPARE(caller.exitCode(), 0);
        // The helper writes one line per call it receives; the PowerOff call is expected with its
        // boolean argument false.
        QVERIFY(logind.waitForReadyRead(5000));
        QCOMPARE(logind.readLine().trimmed(), QByteArray("PowerOff false"));

        // A finished QProcess can be started again, so the same object runs the second mode.
        caller.start(QCoreApplication::applicationFilePath(), {"--inhibit-once"});
        QVERIFY(caller.waitForFinished(10000));
        QCOMPARE(caller.exitCode(), 0);
        // The line may already be buffered from the previous wait. Waiting only when no complete
        // line is there avoids blocking for 5 s on data that has already arrived.
        if (!logind.canReadLine())
            QVERIFY(logind.waitForReadyRead(5000));
        // The helper joins the Inhibit arguments with '|' in logind's order: what ("sleep"), who,
        // why and mode ("block").
        QCOMPARE(
            logind.readLine().trimmed(),
            QByteArray("Inhibit sleep|Velora DVD to Video Converter|Converting DVD titles|block"));
        // Both processes are killed and then reaped before their QProcess objects go out of scope.
        logind.kill();
        daemon.kill();
        logind.waitForFinished();
        daemon.waitForFinished();
    }

    void desktopNotification()
    {
        QTemporaryDir dir;
        QProcess daemon;
        // Only DBUS_SESSION_BUS_ADDRESS is changed here; the system bus address is inherited
        // unchanged.
        const QString address = StartPrivateBus("session", dir, daemon);
        QVERIFY(!address.isEmpty());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        QProcess service;
        service.setProcessEnvironment(env);
        // The --notifications argument starts the helper in its notification mode, on the session
        // bus.
        service.start(QCoreApplication::applicationDirPath() + "/fake_logind", {"--notifications"});
        QVERIFY(service.waitForReadyRead(5000));
        QCOMPARE(service.readLine().trimmed(), QByteArray("ready"));
        QProcess caller;
        caller.setProcessEnvironment(env);
        caller.start(QCoreApplication::applicationFilePath(), {"--notify-once"});
        QVERIFY(caller.waitForFinished(10000));
        QCOMPARE(caller.exitCode(), 0);
        if (!service.canReadLine())
            QVERIFY(service.waitForReadyRead(5000));
        // The expected line is the three arguments main's --notify-once branch passes to
        // NotifyDesktop, joined with '|'.
        QCOMPARE(service.readLine().trimmed(),
                 QByteArray("Notify Velora Video Converter|The conversion is complete.|/out/"));
        service.kill();
        daemon.kill();
        service.waitForFinished();
        daemon.waitForFinished();

        // Without a session bus nothing happens.
        QProcess silent;
        // --notify-once always returns 0, so exit code 0 within 10 s means NotifyDesktop returned
        // without crashing or hanging when no session bus is reachable.
        QProcessEnvironment none = QProcessEnvironment::systemEnvironment();
        none.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        silent.setProcessEnvironment(none);
        silent.start(QCoreApplication::applicationFilePath(), {"--notify-once"});
        QVERIFY(silent.waitForFinished(10000));
        QCOMPARE(silent.exitCode(), 0);
    }

    // The notice before turning off, in a window and on the console: Cancel
    // (Ctrl+C) requests nothing, a countdown that runs out requests
    // PowerOff, and a failed request is told, not swallowed.
    void noticeBeforeTurningOff_data()
    {
        // In the rows, 5 seconds leaves time to cancel before the countdown ends, and 1 second
        // lets an uncancelled countdown run out quickly. logind false leaves the system bus
        // pointing nowhere, so the PowerOff request fails.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("logind");
        QTest::addColumn<int>("exitCode"); // 0 turned off, 2 cancelled, 3 request failed
        QTest::newRow("window, Cancel") << "--notice-once" << 5 << true << true << 2;
        QTest::newRow("window, runs out") << "--notice-once" << 1 << false << true << 0;
        QTest::newRow("window, no logind") << "--notice-once" << 1 << false << false << 3;
        QTest::newRow("console, Ctrl+C") << "--console-notice-once" << 5 << true << true << 2;
        QTest::newRow("console, runs out") << "--console-notice-once" << 1 << false << true << 0;
        QTest::newRow("console, no logind") << "--console-notice-once" << 1 << false << false << 3;
    }
    void noticeBeforeTurningOff()
    {
        QFETCH(QString, mode);
        QFETCH(int, seconds);
        QFETCH(bool, cancel);
        QFETCH(bool, logind);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        QProcess daemon;
        QProcess service;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This is the default for rows without logind. StartFakeLogind overwrites the variable
        // when a bus is wanted.
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        if (logind)
            QVERIFY(StartFakeLogind(dir, daemon, service, env));

        QProcess caller;
        caller.setProcessEnvironment(env);
        // Channels are merged so that the label text the child prints to stdout and the "not
        // turned off" error it prints to stderr arrive in one readAll.
        caller.setProcessChannelMode(QProcess::MergedChannels);
        caller.start(QCoreApplication::applicationFilePath(),
                     {mode, QString::number(seconds), cancel ? "cancel" : "wait"});
        QVERIFY(caller.waitForStarted());
        // In window mode the child cancels itself through its timer clicking Cancel. Only console
        // mode needs a signal from this side.
        if (cancel && mode == "--console-notice-once") {
            // Ctrl+C once the notice is out.
            QByteArray notice;
            // Output may arrive in pieces, so it is accumulated until the prompt shows. SIGINT is
            // sent only after that, so the notice is already waiting when it arrives. A 5 s
            // silence fails the test.
            while (!notice.contains("Press Ctrl+C to cancel.")) {
                QVERIFY(caller.waitForReadyRead(5000));
                notice += caller.readAll();
            }
            ::kill(static_cast<pid_t>(caller.processId()), SIGINT);
        }
        // 20 s covers the longest countdown (5 s) plus the request.
        QVERIFY(caller.waitForFinished(20000));
        const QByteArray said = caller.readAll();
        QCOMPARE(caller.exitCode(), exitCode);
        if (mode == "--notice-once")
            QVERIFY2(said.contains(common::PowerOffNoticeText(seconds).toUtf8()), said.constData());
        if (exitCode == 3)
            QVERIFY2(said.contains("not turned off: "), said.constData());
        if (logind) {
            // A PowerOff call would be on the stand-in's output by now.
            service.waitForReadyRead(exitCode == 0 ? 5000 : 500);
            QCOMPARE(service.readLine().trimmed(),
                     exitCode == 0 ? QByteArray("PowerOff false") : QByteArray());
            service.kill();
            daemon.kill();
            service.waitForFinished();
            daemon.waitForFinished();
        }
    }

    // The command-line modes with --turn-off: after the run, the notice on
    // stderr, and Ctrl+C during its wait requests nothing.
    void headlessTurnOffCancelled_data()
    {
        // Each name is an executable in testing::ProgramFolder().
        QTest::addColumn<QString>("program");
        QTest::newRow("video") << "vidconv";
        QTest::newRow("DVD") << "dvdconv";
    }
    void headlessTurnOffCancelled()
    {
        QFETCH(QString, program);
        QTemporaryDir dir;
        // vidconv converts a 1-second generated clip. For dvdconv, source is reassigned inside the
        // QVERIFY to a test DVD folder.
        QString source = dir.filePath("clip.mp4");
        if (program == "vidconv")
            QVERIFY(testing::MakeClip(source, 1, {"-c:v", "mpeg4", "-c:a", "aac"}, true, true,
                                      "160x120"));
        else
            QVERIFY(testing::MakeTestDvd(source = dir.filePath("dvd")));
        QProcess daemon;
        QProcess service;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QVERIFY(StartFakeLogind(dir, daemon, service, env));
        // This is inserted after StartFakeLogind has already given the service its environment, so
        // only the converter sees the cache folder inside the temporary directory.
        env.insert("XDG_CACHE_HOME", dir.filePath("cache")); // the probe cache

        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        // --turn-off makes the converter show the power-off notice once the conversion has
        // finished.
        QStringList arguments{"--convert", source,     "--profile",   "AVI - MPEG-4 MP3",
                              "--output",  dir.path(), "--overwrite", "--turn-off"};
        if (program == "dvdconv")
            arguments << "--title"
                      << "2"; // the 4 s one
        run.start(testing::ProgramFolder() + "/" + program, arguments);
        QVERIFY(run.waitForStarted());
        QByteArray said;
        // Each wait allows up to 120 s because the conversion runs before the notice. If output
        // stops for that long, the loop ends and the checks below fail.
        while (!said.contains("Press Ctrl+C to cancel.") && run.waitForReadyRead(120000))
            said += run.readAll();
        // The command-line modes are expected to count down 60 seconds.
        QVERIFY2(said.contains(common::PowerOffNoticeText(60).toUtf8()), said.constData());
        // "Complete\t" in the output shows the conversion finished before the notice appeared.
        QVERIFY2(said.contains("Complete\t"), said.constData());
        ::kill(static_cast<pid_t>(run.processId()), SIGINT);
        QVERIFY(run.waitForFinished(10000));
        said += run.readAll();
        // Cancelling the power-off must not turn a successful run into a failing exit code.
        QCOMPARE(run.exitCode(), 0); // the run's own result
        QVERIFY2(said.contains("Turning off cancelled."), said.constData());
        // No line from the helper within 500 ms means no PowerOff call was made.
        service.waitForReadyRead(500);
        QCOMPARE(service.readLine().trimmed(), QByteArray());
        service.kill();
        daemon.kill();
        service.waitForFinished();
        daemon.waitForFinished();
    }
};

int main(int argc, char *argv[])
{
    // main doubles as the helper child that the tests start through applicationFilePath. A
    // recognized flag in argv[1] runs one action and returns before QTest sees the arguments;
    // anything else runs the test class.
    if (argc > 1 && QByteArray(argv[1]) == "--power-off-once") {
        QCoreApplication app(argc, argv);
        QElapsedTimer timer;
        timer.start();
        common::RequestPowerOff(); // its failure here is the silence under test
        // Exit 0 only if RequestPowerOff returned in under 6000 ms, whatever its result.
        return timer.elapsed() < 6000 ? 0 : 1;
    }
    if (argc > 1 && QByteArray(argv[1]) == "--notify-once") {
        QCoreApplication app(argc, argv);
        common::NotifyDesktop("Velora Video Converter", "The conversion is complete.", "/out/");
        QDBusConnection::sessionBus().isConnected(); // the message leaves before the end
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "--inhibit-once") {
        QCoreApplication app(argc, argv);
        common::SleepInhibitor inhibitor;
        // Exit 0 only when Acquire returned true and Held then reports true.
        return inhibitor.Acquire("Velora DVD to Video Converter", "Converting DVD titles") &&
                       inhibitor.Held()
                   ? 0
                   : 1;
    }
    // argc > 3 requires mode, seconds and "cancel"/"wait". With fewer arguments these flags fall
    // through to the QTest run. QApplication is needed because window mode builds widgets.
    if (argc > 3 && (QByteArray(argv[1]) == "--notice-once" ||
                     QByteArray(argv[1]) == "--console-notice-once")) {
        // argv: mode, seconds, "cancel" or "wait". Exit 0 turned off, 2
        // cancelled, 3 the request failed.
        QApplication app(argc, argv);
        // toInt gives 0 for text that is not a number.
        const int seconds = QByteArray(argv[2]).toInt();
        const bool cancel = QByteArray(argv[3]) == "cancel";
        bool go = false;
        if (QByteArray(argv[1]) == "--console-notice-once") {
            go = common::WaitOutPowerOffNotice(seconds);
        } else {
            // The notice is looked up as a child of owner, so owner must be its parent.
            QWidget owner;
            owner.show();
            // Fires once, 300 ms later, during the countdown. It prints the notice's first QLabel
            // for the parent test to compare, then clicks Cancel when asked. If no PowerOffNotice
            // exists yet, it does nothing and the countdown runs on.
            QTimer::singleShot(300, [&] {
                auto *notice = owner.findChild<common::PowerOffNotice *>();
                if (!notice)
                    return;
                QTextStream(stdout) << notice->findChild<QLabel *>()->text() << Qt::endl;
                if (cancel)
                    notice->findChild<QDialogButtonBox *>()
                        ->button(QDialogButtonBox::Cancel)
                        ->click();
            });
            go = common::CountDownToPowerOff(&owner, "Velora Video Converter", seconds);
        }
        // Exit 2 covers both a Cancel click and a Ctrl+C in console mode.
        if (!go)
            return 2;
        QString error;
        // On failure the error text is printed after the "not turned off: " prefix that
        // noticeBeforeTurningOff looks for.
        if (!common::RequestPowerOff(&error)) {
            QTextStream(stderr) << "not turned off: " << error << Qt::endl;
            return 3;
        }
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestPower test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_power.moc"
