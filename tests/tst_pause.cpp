// Pause and resume of a run: the tools and their pipelines stop (state "T",
// no CPU used), the clock and the watchdogs stand still, Resume ends with a
// verified output, and Stop or Close while paused leave no process and no
// file; in both windows and in both command-line modes (Ctrl+Z and fg).
#include "common/run.h"
#include "common/run_pause.h"
#include "common/tool_runner.h"
#include "common/ui/window_shell.h"
#include "common/verdict.h"
#include "dvd/ui/main_window.h"
#include "recording_seam.h"
#include "test_support.h"
#include "video/ui/main_window.h"
#include "window_run.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

using common::RunPause;

namespace {

struct NoReport : common::RunReport {};

qint64 CpuOf(const QList<qint64> &pids)
{
    qint64 ticks = 0;
    for (const qint64 pid : pids)
        ticks += testing::ProcessCpuTicks(pid);
    return ticks;
}

bool WaitUntilNoDescendant(qint64 pid, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (testing::LiveDescendants(pid).isEmpty())
            return true;
        QTest::qWait(20);
    }
    return testing::LiveDescendants(pid).isEmpty();
}

bool NoneStopped(qint64 pid)
{
    for (const qint64 child : testing::LiveDescendants(pid)) {
        if (testing::ProcessState(child) == 'T')
            return false;
    }
    return true;
}

// Every process below pid is stopped and none uses CPU over half a second.
void CheckStoppedAndIdle(qint64 pid)
{
    // The limit only catches tools that never stop: a busy machine takes its time.
    if (!testing::WaitUntilAllStopped(pid, 120000)) {
        QString running;
        for (const qint64 child : testing::LiveDescendants(pid)) {
            QFile command(QString("/proc/%1/cmdline").arg(child));
            command.open(QIODevice::ReadOnly);
            running += QString(" [%1 %2 %3]")
                           .arg(child)
                           .arg(testing::ProcessState(child))
                           .arg(QString::fromLocal8Bit(command.readAll().replace('\0', ' ')));
        }
        QFAIL(qPrintable("the tools did not stop:" + running));
    }
    const QList<qint64> children = testing::LiveDescendants(pid);
    const qint64 before = CpuOf(children);
    QTest::qWait(500);
    QCOMPARE(CpuOf(children), before);
    for (const qint64 child : children)
        QCOMPARE(testing::ProcessState(child), 'T');
}

// A tool below pid that writes into folder (not a probe, not a disc read).
qint64 ToolWritingInto(qint64 pid, const QString &folder)
{
    for (const qint64 child : testing::LiveDescendants(pid)) {
        QFile cmdline(QString("/proc/%1/cmdline").arg(child));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(folder.toUtf8()))
            return child;
    }
    return 0;
}

// The files of a folder, hidden ones too.
QStringList FilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class TestPause : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString clip_;
    QString dvd_;

    // Calls act once a tool of this process writes into folder (polled on
    // the event loop, which the run keeps turning).
    void WhenToolRuns(QObject *context, const QString &folder, std::function<void()> act)
    {
        auto *poll = new QTimer(context);
        poll->setInterval(30);
        connect(poll, &QTimer::timeout, context, [poll, act, folder] {
            if (ToolWritingInto(::getpid(), folder) == 0)
                return;
            poll->stop();
            poll->deleteLater();
            act();
        });
        poll->start();
    }

private slots:
    void initTestCase()
    {
        testing::UsePrivateHome(dir_.filePath("home"));
        clip_ = dir_.filePath("clip.mpg");
        QVERIFY(testing::MakeClip(clip_, 6, {"-c:v", "mpeg2video", "-c:a", "mp2"}, true, true,
                                  "640x480"));
        dvd_ = dir_.filePath("dvd");
        QVERIFY(testing::MakeTestDvd(dvd_));
    }

    void cleanup()
    {
        // A failed check leaves no pause behind for the next.
        RunPause::Instance().SetPausable(false);
    }

    // The tool and its feeder stop with everything they started, and go on.
    void pipelineStopsAndGoesOn()
    {
        RunPause::Instance().SetPausable(true);
        common::TToolRunner runner("/bin/sh");
        runner.SetFollowsPause(true);
        QVERIFY(
            runner.StartFed("/bin/sh", {"-c", "yes | cat; true"}, {"-c", "cat > /dev/null; true"}));
        // sh, yes and cat feeding (sh or) cat.
        QTRY_VERIFY(testing::LiveDescendants(::getpid()).size() >= 4);
        const int count = int(testing::LiveDescendants(::getpid()).size());
        QVERIFY(RunPause::Instance().Pause());
        CheckStoppedAndIdle(::getpid());
        QVERIFY(RunPause::Instance().Resume());
        QTRY_VERIFY(NoneStopped(::getpid()));
        QCOMPARE(int(testing::LiveDescendants(::getpid()).size()), count);
        // Terminated while paused: they go on to take their end.
        QVERIFY(RunPause::Instance().Pause());
        QVERIFY(testing::WaitUntilAllStopped(::getpid(), 120000));
        // Everything the tool started ends with it, not only its first process.
        const QList<qint64> started = testing::LiveDescendants(::getpid());
        runner.Terminate();
        QByteArray chunk;
        while (runner.ReadChunk(chunk)) {
        }
        RunPause::Instance().SetPausable(false);
        QVERIFY(!RunPause::Instance().Paused());
        QVERIFY(WaitUntilNoDescendant(::getpid(), 5000));
        QTRY_VERIFY(std::none_of(started.cbegin(), started.cend(), [](qint64 pid) {
            const char state = testing::ProcessState(pid);
            return state != 0 && state != 'Z';
        }));
    }

    // No pause outside a run, and none after its Stop.
    void pausableOnlyDuringRun()
    {
        NoReport report;
        common::RunTracker tracker(report);
        QVERIFY(!RunPause::Instance().Pause());
        tracker.Begin();
        QVERIFY(RunPause::Instance().Pause());
        QVERIFY(tracker.RequestStop());
        QVERIFY(!RunPause::Instance().Paused());
        QVERIFY(!RunPause::Instance().Pause());
        tracker.End();
        tracker.Begin();
        QVERIFY(RunPause::Instance().Pause());
        tracker.End();
        QVERIFY(!RunPause::Instance().Paused());
    }

    // The clock leaves the pause out.
    void clockStandsStill()
    {
        NoReport report;
        common::RunTracker tracker(report);
        tracker.Begin();
        QVERIFY(RunPause::Instance().Pause());
        QTest::qWait(2300);
        QCOMPARE(tracker.ElapsedSec(), 0);
        QVERIFY(RunPause::Instance().Resume());
        QTRY_VERIFY_WITH_TIMEOUT(tracker.ElapsedSec() >= 1, 60000);
        tracker.End();
    }

    // A watchdog's time does not run during a pause.
    void watchdogWaits_data()
    {
        QTest::addColumn<int>("pauseAtMs"); // -1: no pause; 0: started while paused
        QTest::addColumn<int>("pauseForMs");
        QTest::addColumn<int>("atLeastMs");
        QTest::newRow("no pause") << -1 << 0 << 400;
        QTest::newRow("paused midway") << 200 << 700 << 1100;
        QTest::newRow("started while paused") << 0 << 600 << 1000;
    }
    void watchdogWaits()
    {
        QFETCH(int, pauseAtMs);
        QFETCH(int, pauseForMs);
        QFETCH(int, atLeastMs);
        NoReport report;
        common::RunTracker tracker(report);
        tracker.Begin();
        common::PausingTimer watchdog;
        QElapsedTimer clock;
        qint64 firedAt = -1;
        connect(&watchdog, &common::PausingTimer::timeout, this,
                [&] { firedAt = clock.elapsed(); });
        if (pauseAtMs == 0)
            RunPause::Instance().Pause();
        clock.start();
        watchdog.Start(400);
        if (pauseAtMs > 0) {
            QTest::qWait(pauseAtMs);
            RunPause::Instance().Pause();
        }
        if (pauseAtMs >= 0) {
            QTest::qWait(pauseForMs);
            QCOMPARE(firedAt, qint64(-1));
            RunPause::Instance().Resume();
        }
        QTRY_VERIFY_WITH_TIMEOUT(firedAt >= 0, 60000);
        // Timers are kept to the millisecond, not better.
        QVERIFY2(firedAt >= atLeastMs - 50, qPrintable(QString::number(firedAt)));
        tracker.End();
    }

    // The video window: Pause stops the transcoder, the caption and the
    // time row say so, the elapsed time stands; Resume ends with a verified
    // output. Stop and Close while paused leave no process and no file.
    void videoWindow_data()
    {
        QTest::addColumn<QString>("end"); // "resume", "stop", "close"
        QTest::newRow("resume") << "resume";
        QTest::newRow("stop") << "stop";
        QTest::newRow("close") << "close";
    }
    void videoWindow()
    {
        QFETCH(QString, end);
        testing::RecordingSeam seam;
        const QString folder = testing::MakeProgramFolder(dir_.filePath("video-" + end));
        auto w = std::make_unique<video::TMainForm>(folder, QStringList{clip_});
        w->show();
        const QString out = dir_.filePath("video-out-" + end);
        QDir().mkpath(out);
        w->shell->edtOutputDir->setText(out);
        w->shell->cmbProfile->setCurrentText("MP4 - H.264 AAC");
        w->shell->SettingForm->chkOpenDir->setChecked(false);
        QVERIFY(!w->shell->tbtnPause->isEnabled());
        QCOMPARE(w->shell->tbtnPause->toolTip(), QString("Pause (Ctrl+P)"));
        bool checked = false;
        WhenToolRuns(w.get(), out, [&] {
            QVERIFY(w->shell->tbtnPause->isEnabled());
            w->shell->tbtnPause->trigger();
            CheckStoppedAndIdle(::getpid());
            QVERIFY2(w->windowTitle().startsWith("Paused - "), qPrintable(w->windowTitle()));
            QCOMPARE(w->shell->labRemaining->text(), QString("Paused"));
            QCOMPARE(w->shell->tbtnPause->toolTip(), QString("Resume (Ctrl+P)"));
            const QString elapsed = w->shell->labElapsed->text();
            QTest::qWait(1500);
            QCOMPARE(w->shell->labElapsed->text(), elapsed);
            checked = true;
            if (end == "resume")
                w->shell->tbtnPause->trigger();
            else if (end == "stop")
                w->shell->tbtnStop->trigger();
            else
                w->close();
        });
        QVERIFY(testing::StartAndWait(*w));
        QVERIFY(checked);
        QVERIFY(!RunPause::Instance().Paused());
        QVERIFY(WaitUntilNoDescendant(::getpid(), 5000));
        if (end == "resume") {
            QCOMPARE(w->Model().ReadItem(0).Status, QString("Complete"));
            const QStringList files = FilesIn(out);
            QCOMPARE(files, QStringList{"clip.mp4"});
            const common::OutputReading reading = common::ReadBack(out + "/clip.mp4");
            QVERIFY(reading.hasVideo && reading.hasAudio);
            QVERIFY2(common::LengthMatches(reading.durationSec, 6),
                     qPrintable(QString::number(reading.durationSec)));
            QCOMPARE(w->shell->tbtnPause->toolTip(), QString("Pause (Ctrl+P)"));
        } else {
            QCOMPARE(w->Model().ReadItem(0).Status, QString("Stop"));
            QCOMPARE(FilesIn(out), QStringList());
            QCOMPARE(w->isVisible(), end != "close");
        }
        QVERIFY(!w->shell->tbtnPause->isEnabled());
    }

    // The DVD window in one pass: the reader and the transcoder both stop.
    void dvdWindow_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("resume") << "resume";
        QTest::newRow("stop") << "stop";
    }
    void dvdWindow()
    {
        QFETCH(QString, end);
        testing::RecordingSeam seam;
        // The build's program folder: the one pass reads with its dvdconv.
        auto w = std::make_unique<dvd::TMainForm>(testing::ProgramFolder());
        w->show();
        w->OpenDVDFolder(dvd_);
        const QString out = dir_.filePath("dvd-out-" + end);
        QDir().mkpath(out);
        w->shell->edtOutputDir->setText(out);
        w->shell->cmbProfile->setCurrentText("MP4 - H.264 AAC");
        w->shell->SettingForm->chkOpenDir->setChecked(false);
        w->shell->SettingForm->cmbConversion->setCurrentIndex(1); // one pass
        w->Tree().SetChecked(w->Tree().index(0, 0), true);
        bool checked = false;
        WhenToolRuns(w.get(), out, [&] {
            // The reader and the transcoder.
            QTRY_VERIFY(testing::LiveDescendants(::getpid()).size() >= 2);
            w->shell->tbtnPause->trigger();
            CheckStoppedAndIdle(::getpid());
            QVERIFY2(w->windowTitle().startsWith("Paused - "), qPrintable(w->windowTitle()));
            checked = true;
            if (end == "resume")
                w->shell->tbtnPause->trigger();
            else
                w->shell->tbtnStop->trigger();
        });
        w->tbtnStartClick();
        QVERIFY2(checked, qPrintable(w->LastRun().items.value(0).reason));
        QVERIFY(WaitUntilNoDescendant(::getpid(), 5000));
        if (end == "resume") {
            QCOMPARE(common::StatusText(w->LastRun().items.first().status), QString("Complete"));
            const common::OutputReading reading =
                common::ReadBack(w->LastRun().items.first().output);
            QVERIFY(reading.hasVideo);
            QVERIFY2(common::LengthMatches(reading.durationSec, 8),
                     qPrintable(QString::number(reading.durationSec)));
        } else {
            QCOMPARE(int(w->LastRun().end), int(common::RunEnd::Stopped));
            QCOMPARE(FilesIn(out), QStringList());
        }
    }

    // Once Stop is asked, Pause (button and key) is off until the run has
    // ended; the next run offers it again.
    void pauseOffOnceStopAsked_data()
    {
        QTest::addColumn<bool>("dvdWindow");
        QTest::newRow("vidconv") << false;
        QTest::newRow("dvdconv") << true;
    }
    void pauseOffOnceStopAsked()
    {
        QFETCH(bool, dvdWindow);
        testing::RecordingSeam seam;
        const QString out = dir_.filePath(dvdWindow ? "stop-dvd-out" : "stop-video-out");
        QDir().mkpath(out);
        std::unique_ptr<QMainWindow> window;
        common::TWindowShell *shell = nullptr;
        std::function<void()> start;
        if (dvdWindow) {
            auto *w = new dvd::TMainForm(testing::ProgramFolder());
            window.reset(w);
            w->show();
            w->OpenDVDFolder(dvd_);
            w->shell->SettingForm->cmbConversion->setCurrentIndex(1); // one pass
            w->Tree().SetChecked(w->Tree().index(0, 0), true);
            shell = w->shell;
            start = [w] { w->tbtnStartClick(); };
        } else {
            const QString folder = testing::MakeProgramFolder(dir_.filePath("program-for-stop"));
            auto *w = new video::TMainForm(folder, QStringList{clip_});
            window.reset(w);
            w->show();
            shell = w->shell;
            start = [w] { testing::StartAndWait(*w); };
        }
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        shell->edtOutputDir->setText(out);
        shell->cmbProfile->setCurrentText("MP4 - H.264 AAC");
        shell->SettingForm->chkOpenDir->setChecked(false);
        QSignalSpy pauses(shell->tbtnPause, &QAction::triggered);
        bool checked = false;
        WhenToolRuns(window.get(), out, [&] {
            QVERIFY(shell->tbtnPause->isEnabled());
            shell->tbtnStop->trigger();
            QVERIFY(shell->Running());
            QVERIFY(!shell->tbtnPause->isEnabled());
            QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_P));
            QCOMPARE(pauses.count(), 0);
            QVERIFY(!RunPause::Instance().Paused());
            checked = true;
        });
        start();
        QVERIFY(checked);
        QVERIFY(!shell->Running());
        QVERIFY(!shell->tbtnPause->isEnabled());
        QVERIFY(WaitUntilNoDescendant(::getpid(), 5000));
        // The Stop belonged to that run only.
        shell->SetRunning(true);
        QVERIFY(shell->tbtnPause->isEnabled());
        shell->SetRunning(false);
        QCOMPARE(FilesIn(out), QStringList());
    }

    // The command-line modes: Ctrl+Z stops the tools and the program, fg
    // lets them go on to a verified output; a Stop (SIGTERM) while stopped
    // leaves no process and no file.
    void commandLine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("stop");
        QTest::newRow("vidconv, fg") << "vidconv" << false;
        QTest::newRow("vidconv, stopped") << "vidconv" << true;
        QTest::newRow("dvdconv one pass, fg") << "dvdconv" << false;
        QTest::newRow("dvdconv one pass, stopped") << "dvdconv" << true;
    }
    void commandLine()
    {
        QFETCH(QString, program);
        QFETCH(bool, stop);
        const QString out = dir_.filePath(QString("cli-out-%1-%2").arg(program).arg(stop));
        QDir().mkpath(out);
        const QStringList items = program == "vidconv"
                                      ? QStringList{clip_}
                                      : QStringList{dvd_, "--title", "1", "--one-pass"};
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(testing::ProgramFolder() + "/" + program,
                      QStringList{"--convert", "--profile", "MP4 - H.264 AAC", "--output", out} +
                          items);
        QVERIFY(process.waitForStarted());
        const qint64 pid = process.processId();
        QTRY_VERIFY_WITH_TIMEOUT(ToolWritingInto(pid, out) > 0, 30000);
        QTest::qWait(300);
        ::kill(static_cast<pid_t>(pid), SIGTSTP);
        QTRY_COMPARE(testing::ProcessState(pid), 'T');
        CheckStoppedAndIdle(pid);
        if (stop)
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        ::kill(static_cast<pid_t>(pid), SIGCONT);
        QVERIFY(process.waitForFinished(120000));
        const QString said = QString::fromUtf8(process.readAll());
        QVERIFY(testing::LiveDescendants(pid).isEmpty());
        if (stop) {
            QCOMPARE(process.exitCode(), 1);
            QCOMPARE(FilesIn(out), QStringList());
            return;
        }
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(said.contains("Complete\t"), qPrintable(said));
        const QStringList files = FilesIn(out);
        QCOMPARE(files.size(), 1);
        const common::OutputReading reading = common::ReadBack(out + "/" + files.first());
        QVERIFY(reading.hasVideo);
        QVERIFY2(common::LengthMatches(reading.durationSec, program == "vidconv" ? 6 : 8),
                 qPrintable(QString::number(reading.durationSec)));
    }
};

QTEST_MAIN(TestPause)
#include "tst_pause.moc"
