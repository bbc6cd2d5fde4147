// What the desktop hears of a run, on a private session bus that the test
// starts: the launcher's progress, count and urgency (the
// com.canonical.Unity.LauncherEntry "Update" signal) and, when the window is
// closed during a run, the notice that the program ends after it.
#include "common/desktop_session.h"
#include "common/ui/window_shell.h"
#include "recording_seam.h"
#include "test_support.h"
#include "video/ui/main_window.h"
#include "window_run.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

class TestLauncher : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QProcess monitor_;
    QString seen_;

    // What the monitor printed so far.
    QString Seen()
    {
        monitor_.waitForReadyRead(300);
        seen_ += QString::fromUtf8(monitor_.readAll());
        return seen_;
    }

    // The Update signals seen, each as the monitor printed it.
    QStringList Updates()
    {
        QStringList updates;
        for (const QString &block : Seen().split(QRegularExpression("\n(?=\\S)"))) {
            if (block.contains("member=Update"))
                updates << block;
        }
        return updates;
    }

    static bool Holds(const QString &update, const QString &key, const QString &value)
    {
        return QRegularExpression("string \"" + QRegularExpression::escape(key) +
                                  "\"\\s+variant\\s+" + QRegularExpression::escape(value) + "\\s")
            .match(update)
            .hasMatch();
    }

private slots:
    void initTestCase()
    {
        testing::UsePrivateHome(dir_.filePath("home"));
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        QVERIFY(daemon_.waitForStarted());
        QTRY_VERIFY(daemon_.canReadLine());
        const QByteArray address = daemon_.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before anything of this process opens the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        monitor_.setProcessChannelMode(QProcess::MergedChannels);
        monitor_.start("dbus-monitor", {"--address", QString::fromUtf8(address),
                                        "interface='com.canonical.Unity.LauncherEntry'",
                                        "interface='org.freedesktop.Notifications'"});
        QVERIFY(monitor_.waitForStarted());
        // The monitor says that it took its name before it watches.
        QTRY_VERIFY_WITH_TIMEOUT(Seen().contains("NameAcquired") || Seen().contains("NameLost"),
                                 5000);
    }

    void cleanupTestCase()
    {
        monitor_.kill();
        monitor_.waitForFinished();
        daemon_.kill();
        daemon_.waitForFinished();
    }

    // One launcher update as the shell would send it.
    void updateSignal()
    {
        common::LauncherState state;
        state.progress = 0.25;
        state.progressVisible = true;
        state.count = 3;
        state.countVisible = true;
        state.urgent = true;
        common::UpdateLauncher("org.example.velora.DvdConverter", state);
        // The monitor prints a signal in pieces: wait for the whole of it.
        QTRY_VERIFY(!Updates().isEmpty() && Holds(Updates().last(), "urgent", "boolean true") &&
                    Holds(Updates().last(), "progress", "double 0.25") &&
                    Holds(Updates().last(), "count", "int64 3"));
        const QString update = Updates().last();
        QVERIFY2(
            update.contains("interface=com.canonical.Unity.LauncherEntry") &&
                update.contains("string \"application://org.example.velora.DvdConverter.desktop\""),
            qPrintable(update));
        QVERIFY2(Holds(update, "progress", "double 0.25"), qPrintable(update));
        QVERIFY(Holds(update, "progress-visible", "boolean true"));
        QVERIFY(Holds(update, "count", "int64 3"));
        QVERIFY(Holds(update, "count-visible", "boolean true"));
        QVERIFY(Holds(update, "urgent", "boolean true"));
    }

    // Closed during a run of two items whose tool fails: the notice names
    // the items left, the launcher counts down, turns urgent at the first
    // failure and is cleared at the end.
    void closedDuringRun()
    {
        testing::RecordingSeam seam;
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath("cache")));
        const QString folder = testing::MakeProgramFolder(dir_.filePath("program"));
        QFile::remove(folder + "/wmaspi.dll");
        // The probe ("-i PATH") gets a report; a conversion takes a second and fails.
        testing::WriteScript(
            folder, "wmaspi.dll",
            "if [ $# -eq 2 ]; then printf \"Input #0, avi, from '%s':\\n  Duration: 00:00:02.00, "
            "start: 0.0, bitrate: 1 kb/s\\n    Stream #0:0: Video: mpeg4, yuv420p, 320x240, 25 "
            "fps\\n\" \"$2\"; exit 0; fi\nsleep 1\necho 'no luck'\nexit 1\n");
        QStringList inputs;
        for (const char *name : {"a.avi", "b.avi"}) {
            inputs << dir_.filePath(name);
            testing::WriteAll(inputs.last(), "x");
        }
        auto w = std::make_unique<video::TMainForm>(folder, inputs);
        w->show();
        const QString out = dir_.filePath("out");
        QDir().mkpath(out);
        w->shell->edtOutputDir->setText(out);
        w->shell->cmbProfile->setCurrentText("AVI - MPEG-4 MP3");
        const int before = int(Updates().size());
        QTimer::singleShot(400, w.get(), [&] { w->close(); });
        QVERIFY(testing::StartAndWait(*w));
        QVERIFY(!w->isVisible());
        QTRY_VERIFY(Seen().contains("The conversion") || Seen().contains("failed to convert"));
        const QString seen = Seen();
        QVERIFY2(
            seen.contains("member=Notify") &&
                seen.contains(
                    "string \"Still converting 2 items; the program ends when they are done\""),
            qPrintable(seen));
        const QStringList updates = Updates().mid(before);
        QVERIFY(updates.size() >= 3);
        for (const QString &update : updates)
            QVERIFY2(update.contains(
                         "string \"application://org.example.velora.VideoConverter.desktop\""),
                     qPrintable(update));
        // The first count is the run's items.
        const QStringList counts = updates.filter(
            QRegularExpression("string \"count-visible\"\\s+variant\\s+boolean true"));
        QVERIFY(!counts.isEmpty());
        QVERIFY2(Holds(counts.first(), "count", "int64 2"), qPrintable(counts.first()));
        QVERIFY(Holds(counts.first(), "urgent", "boolean false"));
        bool counted = false, urgent = false;
        for (const QString &update : updates) {
            counted = counted || (Holds(update, "count", "int64 1") &&
                                  Holds(update, "progress-visible", "boolean true"));
            urgent = urgent || Holds(update, "urgent", "boolean true");
        }
        QVERIFY(counted);
        QVERIFY(urgent);
        QVERIFY(Holds(updates.last(), "progress-visible", "boolean false"));
        QVERIFY(Holds(updates.last(), "count-visible", "boolean false"));
        QVERIFY(Holds(updates.last(), "urgent", "boolean false"));
    }
};

QTEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
