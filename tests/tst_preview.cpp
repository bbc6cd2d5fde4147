// The preview's logic against a recording stand-in player, and the real
// libmpv player on a DVD folder made here: without a picture, and drawing
// into the preview's video area, checked by its pixels. The platform is the
// one QT_QPA_PLATFORM names (offscreen under CTest; preview_platforms.sh
// runs the picture checks under Xvfb and a headless Wayland compositor too).
#include "common/ini_store.h"
#include "dvd/disc/dvd_loader.h"
#include "dvd/ui/mpv_player.h"
#include "dvd/ui/preview.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPlatformSurfaceEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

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

// Distinct colours (to 4 bits a channel) in an area of the picture.
int Colours(const QImage &image, const QRect &area)
{
    QSet<QRgb> seen;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            seen.insert(image.pixel(x, y) & 0xf0f0f0);
    return int(seen.size());
}

// Counts the platform surfaces a window loses (the window made anew).
class SurfaceWatch : public QObject {
public:
    explicit SurfaceWatch(int *lost) : lost_(lost) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            ++*lost_;
        return QObject::eventFilter(watched, event);
    }

private:
    int *lost_;
};

bool Dark(QRgb pixel)
{
    return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 40;
}

// Rows of the area that hold picture rather than black bars.
QPair<int, int> PictureRows(const QImage &image)
{
    const auto lit = [&image](int y) {
        int bright = 0;
        for (int x = 0; x < image.width(); ++x)
            bright += Dark(image.pixel(x, y)) ? 0 : 1;
        return bright > image.width() / 4;
    };
    int top = 0, bottom = image.height() - 1;
    while (top < bottom && !lit(top))
        ++top;
    while (bottom > top && !lit(bottom))
        --bottom;
    return {top, bottom};
}

// Pixels within a small distance of a colour.
int Near(const QImage &image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAbs(qRed(p) - qRed(colour)) + qAbs(qGreen(p) - qGreen(colour)) +
                    qAbs(qBlue(p) - qBlue(colour)) <
                60)
                ++count;
        }
    return count;
}

// A paused picture of testsrc: every one of its bars' colours is there.
bool ShowsPattern(const QImage &image)
{
    for (const QRgb colour : {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0),
                              qRgb(255, 0, 255), qRgb(0, 255, 255)})
        if (Near(image, colour) <= 200)
            return false;
    return true;
}

// Waits for a hang only: a busy machine draws late, never wrong.
constexpr int kHangMs = 120000;

bool White(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200;
}

// Pixels of rows fromRow to toRow that are white in after but not in before.
int NewlyWhite(const QImage &before, const QImage &after, int fromRow, int toRow)
{
    int count = 0;
    for (int y = fromRow; y <= toRow; ++y)
        for (int x = 0; x < after.width(); ++x)
            count += White(after.pixel(x, y)) && !White(before.pixel(x, y)) ? 1 : 0;
    return count;
}

// Pixels that differ clearly between two pictures of one size, per row band.
int Differing(const QImage &a, const QImage &b, int fromRow, int toRow)
{
    int count = 0;
    for (int y = fromRow; y <= toRow; ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) >
                90)
                ++count;
        }
    return count;
}

// A DVD folder with one PAL 16:9 title of 8 s (chapters at 0, 3 and 6 s) and
// a visible subtitle: a white bar near the bottom from 1 to 7 s. The shared
// test disc's subtitle is transparent, so it shows nothing.
bool MakeSubtitledDvd(const QString &folder, const QString &work)
{
    QDir().mkpath(work);
    const auto run = [&work](const QString &program, const QStringList &arguments) {
        return testing::RunProgram(program, arguments, nullptr, 120000, work, "VIDEO_FORMAT=PAL") ==
               0;
    };
    const QStringList quiet{"-hide_banner", "-loglevel", "error", "-y"};
    const QString spu = "<subpictures><stream><spu start=\"00:00:01.00\" end=\"00:00:07.00\" "
                        "image=\"sub.png\" transparent=\"000000\" xoffset=\"160\" "
                        "yoffset=\"500\"/></stream></subpictures>\n";
    const QString dvd = "<dvdauthor dest=\"" + folder +
                        "\"><vmgm/><titleset><titles><video format=\"pal\" aspect=\"16:9\"/>"
                        "<audio lang=\"en\"/><subpicture lang=\"de\"/>\n"
                        "<pgc><vob file=\"t1s.mpg\" chapters=\"0,3,6\"/></pgc>\n"
                        "</titles></titleset></dvdauthor>\n";
    QFile spuFile(work + "/spu.xml"), dvdFile(work + "/dvd.xml");
    return run("ffmpeg",
               quiet + QStringList{"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=8",
                                   "-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-target",
                                   "pal-dvd", "-aspect", "16:9", "-c:a", "ac3", "-b:a", "192k",
                                   "t1.mpg"}) &&
           run("ffmpeg", quiet + QStringList{"-f", "lavfi", "-i", "color=c=black:s=400x50", "-vf",
                                             "drawbox=x=10:y=10:w=380:h=30:color=white:t=fill",
                                             "-frames:v", "1", "-pix_fmt", "rgb24", "sub.png"}) &&
           spuFile.open(QIODevice::WriteOnly) && spuFile.write(spu.toUtf8()) > 0 &&
           spuFile.flush() && testing::Spumux(work, "t1.mpg", "t1s.mpg") &&
           dvdFile.open(QIODevice::WriteOnly) && dvdFile.write(dvd.toUtf8()) > 0 &&
           dvdFile.flush() && run("dvdauthor", {"-x", "dvd.xml"});
}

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
    QString subtitledDvd_;
    int counter_ = 0;

    std::unique_ptr<TPreviewPanel> Panel(Host &host, QStringList &calls, bool renders = true)
    {
        return std::make_unique<TPreviewPanel>(host, [&calls, renders](QWidget *) {
            auto player = std::make_unique<FakePlayer>(&calls);
            player->renders = renders;
            return player;
        });
    }

    static std::unique_ptr<DvdPlayer> RealPlayer(QWidget *video)
    {
        auto player = std::make_unique<MpvPlayer>(video, QString(), "null");
        player->SetTitleReader(testing::ProgramFolder() + "/dvdconv");
        return player;
    }

    void PrepareSubtitled(Host &host)
    {
        Prepare(host);
        host.folder = subtitledDvd_ + "/VIDEO_TS/";
        host.item.isTitle = true;
        host.item.titleNumber = 1;
        host.item.chapterNumber = 0;
        host.item.fullStartText = "00:00:00";
        host.item.fullEndText = "00:00:08";
        host.item.fullStartSec = 0;
    }

    static QImage Grab(TPreviewPanel &panel)
    {
        return panel.VideoWindow->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Plays the focused item, pauses and seeks to seconds; the video area's
    // picture once a frame of that moment is drawn.
    QImage PausedPicture(TPreviewPanel &panel, double seconds)
    {
        QElapsedTimer timer;
        timer.start();
        if (panel.Player() == nullptr ||
            panel.Player()->CurrentState() == DvdPlayer::State::Stopped)
            panel.bbtnPlayClick();
        auto *player = dynamic_cast<MpvPlayer *>(panel.Player());
        if (!player)
            return QImage();
        while (timer.elapsed() < kHangMs && player->Position() < 0)
            QTest::qWait(50); // the title is open
        player->Pause();
        const int before = panel.VideoWindow->FramesShown();
        player->PlayAtTime(int(seconds));
        while (timer.elapsed() < kHangMs && !(panel.VideoWindow->FramesShown() > before &&
                                              qAbs(player->Position() - seconds) < 0.6))
            QTest::qWait(50);
        return Grab(panel);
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
        // The player's stand-in folders and the reader's go to a private cache.
        testing::UsePrivateHome(dir_.filePath("home"));
        dvd_ = dir_.filePath("dvd");
        QVERIFY(testing::MakeTestDvd(dvd_));
        subtitledDvd_ = dir_.filePath("subtitled");
        QVERIFY(MakeSubtitledDvd(subtitledDvd_, dir_.filePath("subtitled-work")));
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

    // A player that stops by itself ends the clock; its reason is shown.
    void playerEndedOnItsOwn()
    {
        Host host;
        Prepare(host);
        QStringList calls;
        FakePlayer *player = nullptr;
        TPreviewPanel panel(host, [&calls, &player](QWidget *) {
            auto made = std::make_unique<FakePlayer>(&calls);
            player = made.get();
            return made;
        });
        panel.bbtnPlayClick();
        panel.tmrPreviewTimer();
        QCOMPARE(panel.PreviewElapsed, 1);
        player->state = DvdPlayer::State::Stopped;
        panel.tmrPreviewTimer();
        QCOMPARE(panel.PreviewElapsed, 1);
        QVERIFY(!panel.tmrPreview.isActive());
        QCOMPARE(panel.VideoWindow->Problem(), QString("cannot"));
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

    // The preview on the real player, drawing into its video area: a
    // picture with the source's colours inside black bars that keep 16:9, a
    // seek that changes it, the chosen subtitle in the bottom strip, and
    // Stop that clears it.
    void pictureInVideoArea()
    {
        Host host;
        PrepareSubtitled(host);
        TPreviewPanel panel(host, RealPlayer);
        panel.resize(480, 480);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        // The seek's last frame may be painted a while after it is shown on
        // a busy machine: the checks wait for a picture with the pattern.
        QImage plain = PausedPicture(panel, 3);
        QTRY_VERIFY_WITH_TIMEOUT(ShowsPattern(plain = Grab(panel)), kHangMs);
        qInfo("The picture is drawn with %s on %s.",
              panel.VideoWindow->UsesOpenGL() ? "OpenGL" : "software",
              qPrintable(QGuiApplication::platformName()));
        QVERIFY2(panel.VideoWindow->Problem().isEmpty(), qPrintable(panel.VideoWindow->Problem()));
        const auto [top, bottom] = PictureRows(plain);
        const double height = bottom - top + 1;
        QVERIFY2(qAbs(plain.width() / height - 16.0 / 9) < 0.1,
                 qPrintable(QString("picture rows %1 to %2").arg(top).arg(bottom)));
        QVERIFY(top > 20 && plain.height() - 1 - bottom > 20); // bars above and below
        QCOMPARE(Colours(plain, QRect(0, 0, plain.width(), top - 2)), 1);
        QVERIFY(Colours(plain, QRect(0, top, plain.width(), int(height))) > 20);
        // testsrc's bars: red, green, blue, yellow, magenta, cyan.
        for (const QRgb colour : {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                  qRgb(255, 255, 0), qRgb(255, 0, 255), qRgb(0, 255, 255)})
            QVERIFY2(Near(plain, colour) > 200, qPrintable(QString::number(colour, 16)));

        QImage later = PausedPicture(panel, 5);
        QTRY_VERIFY_WITH_TIMEOUT(Differing(plain, later = Grab(panel), top, bottom) > 500, kHangMs);

        // The subtitle's packet lies at 1 s: play across it, then pause.
        panel.bbtnStopClick();
        host.subtitle = 1;
        panel.bbtnPlayClick();
        auto *player = dynamic_cast<MpvPlayer *>(panel.Player());
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(player->Position() >= 2.0, kHangMs);
        // A frame drawn from here on is one of the subtitle's, also on a busy
        // machine where drawing lags behind the clock.
        const int drawn = panel.VideoWindow->FramesShown();
        QTRY_VERIFY_WITH_TIMEOUT(panel.VideoWindow->FramesShown() > drawn, kHangMs);
        player->Pause();
        const int strip = top + int(height * 0.87); // the lowest eighth of the picture
        // Only the running counter (a few digit strokes) turns white above it.
        int inStrip = 0;
        int above = 0;
        const auto subtitleShown = [&] {
            const QImage subtitled = Grab(panel);
            inStrip = NewlyWhite(plain, subtitled, strip, bottom);
            above = NewlyWhite(plain, subtitled, top, strip - 1);
            return inStrip > 1000 && above < inStrip / 4;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            subtitleShown(),
            qPrintable(QString("%1 in the strip, %2 above").arg(inStrip).arg(above)), kHangMs);

        panel.bbtnStopClick();
        QImage stopped;
        QTRY_COMPARE_WITH_TIMEOUT(Colours(stopped = Grab(panel), stopped.rect()), 1, kHangMs);
        QVERIFY(Dark(stopped.pixel(stopped.width() / 2, stopped.height() / 2)));
    }

    // The sequences that once ended the program: Play, Stop, a subtitle,
    // Play; and the seek handle dragged back and forth near a chapter's end
    // while paused. The picture is still there after 20 rounds.
    void playStopSeekRepeated()
    {
        Host host;
        PrepareSubtitled(host);
        host.item.isTitle = false;
        host.item.chapterNumber = 1; // 0 to 3 s
        host.item.fullEndText = "00:00:03";
        TPreviewPanel panel(host, RealPlayer);
        panel.resize(320, 320);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        for (int round = 0; round < 20; ++round) {
            host.subtitle = 0;
            panel.bbtnPlayClick();
            panel.bbtnStopClick();
            host.subtitle = 1;
            panel.bbtnPlayClick();
            auto *player = dynamic_cast<MpvPlayer *>(panel.Player());
            QVERIFY(player);
            QTRY_VERIFY_WITH_TIMEOUT(player->Position() >= 0, kHangMs);
            panel.bbtnPauseClick();
            for (int value : {90, 100, 85, 99, 93, 100}) {
                panel.TrackBar->setValue(value);
                panel.tmrPreviewDragDelayTimer();
                panel.tmrPreviewDragDelayTimer(); // the seek
                QTest::qWait(20);
            }
            QVERIFY2(panel.VideoWindow->Problem().isEmpty(),
                     qPrintable(panel.VideoWindow->Problem()));
        }
        QImage last;
        QTRY_VERIFY_WITH_TIMEOUT(Colours(last = Grab(panel), last.rect()) > 20, kHangMs);
        panel.bbtnStopClick();
    }

    // A VIDEO_TS.IFO cut to 3000 bytes aborts the DVD library; the player
    // opens what our own reader accepted (the backup in its place), so the
    // title plays and the window lives on.
    void cutInformationFilePlays()
    {
        const QString cut = dir_.filePath("cut");
        QDir().mkpath(cut + "/VIDEO_TS");
        for (const QString &name : QDir(subtitledDvd_ + "/VIDEO_TS").entryList(QDir::Files))
            QVERIFY(QFile::copy(subtitledDvd_ + "/VIDEO_TS/" + name, cut + "/VIDEO_TS/" + name));
        QVERIFY(QFile::resize(cut + "/VIDEO_TS/VIDEO_TS.IFO", 3000));
        Host host;
        PrepareSubtitled(host);
        host.folder = cut + "/VIDEO_TS/";
        TPreviewPanel panel(host, RealPlayer);
        panel.resize(320, 320);
        panel.show();
        const QImage picture = PausedPicture(panel, 2);
        QVERIFY2(panel.VideoWindow->Problem().isEmpty(), qPrintable(panel.VideoWindow->Problem()));
        QVERIFY(Colours(picture, picture.rect()) > 20);
        panel.bbtnStopClick();
    }

    // The title's check runs beside the window: the window's thread goes on
    // (a timer of its own keeps firing) while the reading child has not
    // answered, and Stop ends that child.
    void checkLeavesWindowLive()
    {
        const QString reader =
            testing::WriteScript(dir_.path(), "silent-reader", "exec sleep 600\n");
        Host host;
        PrepareSubtitled(host);
        TPreviewPanel panel(host, [&reader](QWidget *video) {
            auto player = std::make_unique<MpvPlayer>(video, QString(), "null");
            player->SetTitleReader(reader, 20);
            return player;
        });
        panel.show();
        int ticks = 0;
        QTimer clock;
        clock.setInterval(10);
        connect(&clock, &QTimer::timeout, [&ticks] { ++ticks; });
        clock.start();
        panel.bbtnPlayClick();
        const int afterPlay = ticks;
        QTRY_VERIFY(ticks >= afterPlay + 5);
        // Still checking: the child has not answered, nothing is said yet.
        const qint64 self = QCoreApplication::applicationPid();
        QVERIFY(!testing::LiveDescendants(self).isEmpty());
        QVERIFY2(panel.VideoWindow->Problem().isEmpty(), qPrintable(panel.VideoWindow->Problem()));
        QVERIFY(!host.busy);
        QCOMPARE(panel.Player()->CurrentState(), DvdPlayer::State::Playing);
        panel.bbtnStopClick();
        QTRY_VERIFY(testing::LiveDescendants(self).isEmpty());
        QCOMPARE(panel.Player()->CurrentState(), DvdPlayer::State::Stopped);
    }

    // The preview plays the disc as the loader found it: names in lower
    // case, and a VIDEO_TS.IFO that is missing beside its backup.
    void discAsLoaded_data()
    {
        QTest::addColumn<bool>("lowerCase");
        QTest::newRow("lower-case names") << true;
        QTest::newRow("VIDEO_TS.IFO missing, backup there") << false;
    }
    void discAsLoaded()
    {
        QFETCH(bool, lowerCase);
        const QString root = dir_.filePath(QString("as-loaded%1").arg(++counter_));
        const QString folder = root + (lowerCase ? "/video_ts" : "/VIDEO_TS");
        QDir().mkpath(folder);
        for (const QString &name : QDir(subtitledDvd_ + "/VIDEO_TS").entryList(QDir::Files))
            QVERIFY(QFile::copy(subtitledDvd_ + "/VIDEO_TS/" + name,
                                folder + "/" + (lowerCase ? name.toLower() : name)));
        if (!lowerCase)
            QVERIFY(QFile::remove(folder + "/VIDEO_TS.IFO"));
        TaskTreeModel tree;
        TDVDInformation info;
        QVERIFY(LoadDVD(DvdSourceFor(root), tree, info).ok);
        Host host;
        PrepareSubtitled(host);
        host.folder = info.Folder;
        TPreviewPanel panel(host, RealPlayer);
        panel.resize(320, 320);
        panel.show();
        panel.bbtnPlayClick();
        QVERIFY2(!host.messages.contains("VIDEO_TS.IFO not found"),
                 qPrintable(host.messages.join("; ")));
        auto *player = dynamic_cast<MpvPlayer *>(panel.Player());
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(player->Position() >= 0.5, 30000);
        QVERIFY2(panel.VideoWindow->Problem().isEmpty(), qPrintable(panel.VideoWindow->Problem()));
        panel.bbtnStopClick();
    }

    // The first Play keeps the window as it is: the picture's surface was
    // made with the window, so the window is never made anew (on X11 the
    // whole window went black for seconds, on Wayland it jumped). Taken on
    // xcb and wayland by preview_platforms.sh; on X11 the screen itself is
    // looked at, from Play to the first frame.
    void firstPlayKeepsWindow()
    {
        Host host;
        PrepareSubtitled(host);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *marker = new QLabel("marker");
        marker->setAutoFillBackground(true);
        QPalette palette = marker->palette();
        palette.setColor(QPalette::Window, QColor(255, 0, 255));
        marker->setPalette(palette);
        marker->setMinimumSize(120, 60);
        layout->addWidget(marker);
        auto *panel = new TPreviewPanel(host, RealPlayer);
        layout->addWidget(panel, 1);
        window.resize(400, 480);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWindow *handle = window.windowHandle();
        QVERIFY(handle);
        int surfacesLost = 0;
        SurfaceWatch watch(&surfacesLost);
        handle->installEventFilter(&watch);
        const QPoint placed = window.mapToGlobal(QPoint(0, 0));
        const bool screenReadable = QGuiApplication::platformName() == "xcb";
        // The marker on the screen: magenta, never black.
        const auto markerShown = [&] {
            if (!screenReadable)
                return true;
            const QPoint at = marker->mapToGlobal(marker->rect().center());
            const QImage seen =
                window.screen()->grabWindow(0, at.x() - 4, at.y() - 4, 8, 8).toImage();
            const QRgb pixel = seen.pixel(4, 4);
            return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) > 200;
        };
        QVERIFY(markerShown());

        panel->bbtnPlayClick();
        int looks = 0;
        bool alwaysShown = true;
        QElapsedTimer guard;
        guard.start();
        // Until the first frame is drawn: each turn of the event loop.
        while (panel->VideoWindow->FramesShown() == 0 && guard.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            alwaysShown = alwaysShown && markerShown();
            ++looks;
        }
        QVERIFY2(panel->VideoWindow->FramesShown() > 0, qPrintable(panel->VideoWindow->Problem()));
        QCOMPARE(surfacesLost, 0);
        QVERIFY(window.windowHandle() == handle);
        QCOMPARE(window.mapToGlobal(QPoint(0, 0)), placed);
        QVERIFY2(alwaysShown, qPrintable(QString("looked %1 times").arg(looks)));
        qInfo("Looked at the window %d times until the first frame.", looks);
        panel->bbtnStopClick();
    }

    // A title whose check by the reading child fails is not handed to the
    // player: the reason stands in the video area and the panel stays usable.
    // A stand-in reader shows the child's ends that a real disc cannot be
    // made to show here.
    void failedTitleCheckSaysWhy_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("shown");
        QTest::newRow("reader refuses") << "echo 'dvdconv: The DVD has no title 1.' >&2; exit 1"
                                        << "The DVD has no title 1.";
        QTest::newRow("reader crashes") << "kill -SEGV $$"
                                        << "The DVD library failed on this title.";
        QTest::newRow("reader hangs") << "exec sleep 60"
                                      << "did not answer";
    }
    void failedTitleCheckSaysWhy()
    {
        QFETCH(QString, script);
        QFETCH(QString, shown);
        const QString reader = dir_.filePath(QString("reader%1").arg(++counter_));
        QFile file(reader);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + script + "\n").toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        Host host;
        PrepareSubtitled(host);
        TPreviewPanel panel(host, [&reader](QWidget *video) {
            auto player = std::make_unique<MpvPlayer>(video, QString(), "null");
            player->SetTitleReader(reader, 2);
            return player;
        });
        panel.show();
        panel.bbtnPlayClick();
        // The check answers after Play has returned.
        QTRY_VERIFY_WITH_TIMEOUT(panel.VideoWindow->Problem().contains("cannot play title 1"),
                                 30000);
        QVERIFY2(panel.VideoWindow->Problem().contains(shown),
                 qPrintable(panel.VideoWindow->Problem()));
        QCOMPARE(panel.Player()->CurrentState(), DvdPlayer::State::Stopped);
        QVERIFY(!panel.tmrPreview.isActive());
        QVERIFY(!host.busy);
        QVERIFY(panel.bbtnPlay->isEnabled());
    }

    // Without a usable libmpv the preview says why where the picture would
    // be, and the panel stays usable. The library stays loaded once opened,
    // so this runs in a child of this test, given another library's name.
    void missingLibrarySaysWhy()
    {
        if (qEnvironmentVariableIsEmpty("VELORA_LIBMPV")) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("VELORA_LIBMPV", dir_.filePath("no-libmpv.so"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(), {"missingLibrarySaysWhy"});
            QVERIFY(child.waitForFinished(120000));
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     child.readAll().right(2000).constData());
            return;
        }
        Host host;
        PrepareSubtitled(host);
        TPreviewPanel panel(host, RealPlayer);
        panel.show();
        panel.bbtnPlayClick();
        QVERIFY2(panel.VideoWindow->Problem().contains("libmpv"),
                 qPrintable(panel.VideoWindow->Problem()));
        QCOMPARE(host.messages.last(), QString("Preview"));
        QVERIFY(!host.busy);
        QVERIFY(panel.bbtnPlay->isEnabled());
        panel.bbtnStopClick();
        panel.bbtnPauseClick(); // nothing to pause: no crash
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
