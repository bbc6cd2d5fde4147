// The preview's logic against a recording stand-in player, and the real
// libmpv player (no picture, no sound) on a DVD folder made here.
#include "common/ini_store.h"
#include "dvd/ui/mpv_player.h"
#include "dvd/ui/preview.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

using namespace dvd;

namespace {

class FakePlayer : public DvdPlayer {
public:
    QStringList *calls;
    State state = State::Stopped;
    bool renders = true;
    explicit FakePlayer(QStringList *log) : calls(log) {}
    bool Render(const QString &source) override
    {
        *calls << "Render " + source;
        return renders;
    }
    void Run() override
    {
        *calls << "Run";
        state = State::Playing;
    }
    void Pause() override
    {
        *calls << "Pause";
        state = State::Paused;
    }
    void Stop() override
    {
        *calls << "Stop";
        state = State::Stopped;
    }
    void Clear() override
    {
        *calls << "Clear";
        state = State::Stopped;
    }
    State CurrentState() const override { return state; }
    bool PlayTitle(int title) override
    {
        *calls << QString("PlayTitle %1").arg(title);
        state = State::Playing;
        return true;
    }
    bool PlayChapterInTitle(int title, int chapter) override
    {
        *calls << QString("PlayChapterInTitle %1 %2").arg(title).arg(chapter);
        state = State::Playing;
        return true;
    }
    bool PlayAtTime(int seconds) override
    {
        *calls << QString("PlayAtTime %1").arg(seconds);
        return true;
    }
    void SetSubpictureState(bool on) override
    {
        *calls << QString("Subpicture %1").arg(on ? "on" : "off");
    }
    void SelectSubpictureStream(int stream) override { *calls << QString("Stream %1").arg(stream); }
    QString LastError() const override { return "cannot"; }
};

class Host : public PreviewHost {
public:
    PreviewItem item;
    bool focused = true;
    int subtitle = 0;
    QString folder;
    QString preferences;
    QStringList messages;
    bool busy = false;
    bool FocusedItem(PreviewItem *out) const override
    {
        *out = item;
        return focused;
    }
    int SubtitlePosition() const override { return subtitle; }
    QString DvdFolder() const override { return folder; }
    QString PreferencesFile() const override { return preferences; }
    void ShowBusy(const QString &) override { busy = true; }
    void HideBusy() override { busy = false; }
    void Message(const QString &caption, const QString &) override { messages << caption; }
};

// Whether a shared library whose name starts so is mapped into this process.
bool Mapped(const QString &library)
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return QString::fromLocal8Bit(maps.readAll()).contains("/" + library);
}

} // namespace

class TestPreview : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString dvd_;
    int counter_ = 0;

    std::unique_ptr<TPreviewPanel> Panel(Host &host, QStringList &calls, bool renders = true)
    {
        return std::make_unique<TPreviewPanel>(host, [&calls, renders](QWidget *) {
            auto player = std::make_unique<FakePlayer>(&calls);
            player->renders = renders;
            return player;
        });
    }

    void Prepare(Host &host)
    {
        host.folder = dvd_ + "/VIDEO_TS/";
        host.preferences =
            dir_.filePath(QString("prefs%1.ini").arg(++counter_)); // a fresh file each time
        host.item.isTitle = false;
        host.item.titleNumber = 2;
        host.item.chapterNumber = 3;
        host.item.fullStartText = "00:10:00";
        host.item.fullEndText = "00:20:00";
        host.item.fullStartSec = 600;
    }

private slots:
    void initTestCase()
    {
        dvd_ = dir_.filePath("dvd");
        QVERIFY(testing::MakeTestDvd(dvd_));
    }

    void playClockAndEnd()
    {
        Host host;
        Prepare(host);
        QStringList calls;
        auto panel = Panel(host, calls);
        panel->bbtnPlayClick();
        QCOMPARE(calls, (QStringList{"Render " + dvd_ + "/VIDEO_TS", "Run",
                                     "PlayChapterInTitle 2 3", "Subpicture off"}));
        QVERIFY(!host.busy);
        QCOMPARE(panel->labStart->text(), QString("00:10:00"));
        QCOMPARE(panel->labMiddle->text(), QString("00:15:00"));
        QCOMPARE(panel->labEnd->text(), QString("00:20:00"));
        QCOMPARE(panel->PreviewLength, 600);
        QCOMPARE(panel->PreviewOffset, 600);
        QVERIFY(panel->tmrPreview.isActive());
        for (int i = 0; i < 60; ++i)
            panel->tmrPreviewTimer();
        QCOMPARE(panel->labPreviewPlayTime->text(), QString("00:11:00"));
        QCOMPARE(panel->TrackBar->value(), 10);
        QVERIFY(!panel->tmrPreviewDragDelay.isActive()); // the clock's moves are no seeks
        for (int i = 0; i < 540; ++i)
            panel->tmrPreviewTimer();
        QVERIFY(calls.endsWith("Clear")); // the end of the item stops it
        QVERIFY(!panel->tmrPreview.isActive());
        QCOMPARE(panel->TrackBar->value(), 0);
    }

    void singleSeekAfterMoves()
    {
        Host host;
        Prepare(host);
        QStringList calls;
        auto panel = Panel(host, calls);
        panel->bbtnPlayClick();
        calls.clear();
        panel->TrackBar->setValue(40);
        panel->TrackBar->setValue(45);
        panel->tmrPreviewDragDelayTimer(); // stage 0 -> 1
        panel->TrackBar->setValue(50);     // moved again: stage back to 0
        QCOMPARE(panel->labPreviewPlayTime->text(), QString("00:15:00"));
        panel->tmrPreviewTimer(); // the clock waits while a seek is pending
        QCOMPARE(panel->PreviewElapsed, 0);
        panel->tmrPreviewDragDelayTimer();
        QVERIFY(calls.isEmpty());
        panel->tmrPreviewDragDelayTimer();
        QCOMPARE(calls, QStringList{"PlayAtTime 900"});
        QVERIFY(!panel->tmrPreviewDragDelay.isActive());
        QCOMPARE(panel->PreviewElapsed, 300);
        panel->tmrPreviewTimer();
        QCOMPARE(panel->labPreviewPlayTime->text(), QString("00:15:01"));
    }

    void pauseResumeAndSubtitles()
    {
        Host host;
        Prepare(host);
        host.item.isTitle = true;
        host.subtitle = 2;
        QStringList calls;
        auto panel = Panel(host, calls);
        panel->bbtnPlayClick();
        QVERIFY(calls.contains("PlayTitle 2"));
        QCOMPARE(calls.mid(calls.size() - 2), (QStringList{"Subpicture on", "Stream 1"}));
        panel->tmrPreviewTimer();
        panel->bbtnPauseClick();
        QVERIFY(!panel->tmrPreview.isActive());
        QCOMPARE(calls.last(), QString("Pause"));
        panel->bbtnPauseClick();
        QVERIFY(panel->tmrPreview.isActive());
        QCOMPARE(calls.last(), QString("Run"));
        panel->tmrPreviewTimer();
        QCOMPARE(panel->PreviewElapsed, 2);
    }

    void firstUseAndFailures()
    {
        Host host;
        Prepare(host);
        QStringList calls;
        auto panel = Panel(host, calls);
        panel->bbtnPlayClick();
        panel->bbtnPlayClick();
        QCOMPARE(host.messages, QStringList{"Velora DVD to Video Converter"}); // once
        QCOMPARE(common::PlainIniFile(host.preferences).ReadString("Main", "FirstUse", ""),
                 QString("0"));

        host.folder = dir_.filePath("gone") + "/";
        panel->bbtnPlayClick();
        QCOMPARE(host.messages.last(), QString("VIDEO_TS.IFO not found"));
        QVERIFY(!host.busy);

        Host failing;
        Prepare(failing);
        QStringList failingCalls;
        auto broken = Panel(failing, failingCalls, false);
        broken->bbtnPlayClick();
        QCOMPARE(failing.messages.last(), QString("Preview"));
        QVERIFY(!failing.busy);

        Host nothing;
        Prepare(nothing);
        nothing.focused = false;
        QStringList none;
        auto idle = Panel(nothing, none);
        idle->bbtnPlayClick();
        QVERIFY(none.isEmpty() && nothing.messages.isEmpty());
    }

    void stopResetsPlayTime()
    {
        Host host;
        Prepare(host);
        QStringList calls;
        auto panel = Panel(host, calls);
        panel->bbtnPlayClick();
        for (int i = 0; i < 5; ++i)
            panel->tmrPreviewTimer();
        QCOMPARE(panel->labPreviewPlayTime->text(), QString("00:10:05"));
        panel->bbtnStopClick();
        QCOMPARE(panel->TrackBar->value(), 0);
        QCOMPARE(panel->labPreviewPlayTime->text(), QString("00:10:00"));
        QCOMPARE(panel->labStart->text(), QString("00:10:00"));
        QCOMPARE(panel->labEnd->text(), QString("00:20:00"));
    }

    void zeroLengthItem()
    {
        Host host;
        Prepare(host);
        host.item.fullEndText = "00:10:00";
        QStringList calls;
        auto panel = Panel(host, calls);
        panel->bbtnPlayClick();
        panel->tmrPreviewTimer();
        QCOMPARE(panel->TrackBar->value(), 0);
        QVERIFY(!panel->tmrPreview.isActive());
    }

    // The player library is opened by the first player, not at start.
    void playerLoadsOnFirstUse()
    {
        QVERIFY(!Mapped("libmpv"));
        std::setlocale(LC_NUMERIC, "C");
        MpvPlayer player(nullptr, "null", "null");
        QVERIFY(!Mapped("libmpv"));
        QVERIFY2(player.Render(dvd_ + "/VIDEO_TS"), qPrintable(player.LastError()));
        QVERIFY(Mapped("libmpv"));
    }

    // The program's modes without a window neither open the player library
    // nor need a display.
    void headlessStartLoadsNoPlayer_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("version") << QStringList{"--version"};
        QTest::newRow("scan") << QStringList{"--scan", "DVD"};
        QTest::newRow("profiles") << QStringList{"--list-profiles"};
        QTest::newRow("dry run") << QStringList{"--convert", "DVD", "--title",  "1",
                                                "--output",  "OUT", "--dry-run"};
    }
    void headlessStartLoadsNoPlayer()
    {
        QFETCH(QStringList, arguments);
        arguments.replaceInStrings(QRegularExpression("^DVD$"), dvd_);
        arguments.replaceInStrings(QRegularExpression("^OUT$"), dir_.path());
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_DEBUG", "files"); // the loader names every library it opens
        environment.insert("QT_QPA_PLATFORM", "no-such-platform");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(testing::ProgramFolder() + "/dvdconv", arguments);
        QVERIFY(program.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(program.readAll());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, qPrintable(output.right(2000)));
        QVERIFY(output.contains("libQt6Core")); // the loader did report
        QVERIFY2(!output.contains("libmpv"), "libmpv is loaded at start");
    }

    void realPlayer()
    {
        std::setlocale(LC_NUMERIC, "C");
        MpvPlayer player(nullptr, "null", "null");
        player.SetTitleReader(testing::ProgramFolder() + "/dvdconv");
        QVERIFY2(player.Render(dvd_ + "/VIDEO_TS"), qPrintable(player.LastError()));
        player.PlayChapterInTitle(1, 2); // chapter 2 starts at 3 s
        const auto waitForPosition = [&player](double atLeast) {
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 10000) {
                QTest::qWait(50);
                if (player.Position() >= atLeast)
                    return player.Position();
            }
            return player.Position();
        };
        const double start = waitForPosition(0.5);
        QVERIFY2(start >= 2.5 && start < 4.5, qPrintable(QString::number(start)));
        QCOMPARE(player.CurrentState(), DvdPlayer::State::Playing);
        QVERIFY(player.PlayAtTime(6));
        QTest::qWait(500);
        const double after = player.Position();
        QVERIFY2(qAbs(after - 6) <= 1.0 + 0.5, qPrintable(QString::number(after)));
        player.Pause();
        QCOMPARE(player.CurrentState(), DvdPlayer::State::Paused);
        player.Stop();
        QTest::qWait(200);
        QCOMPARE(player.CurrentState(), DvdPlayer::State::Stopped);
        QVERIFY(player.Position() < 0);
    }
};

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
