// The conversion driver with the real transcoder on clips made here, and a
// stand-in tool where the real one cannot show a case exactly.
#include "common/profiles.h"
#include "common/tool_runner.h"
#include "common/transcoder.h"
#include "test_support.h"
#include "video/media_probe.h"
#include "video/overrides.h"
#include "video/video_driver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace video;

namespace {

// Records what the driver reports, in order, so that a test can check the progress pairs, the text
// of each started command and any start error after Run returns.
class Recorder : public VideoDriverReport {
public:
    // Holds one (current item, whole run) pair per ShowProgress call; twoFilesConvert expects each
    // value in 0..100, and progressArithmetic compares the whole list.
    QList<QPair<int, int>> progress;
    // commands holds the text of each started command, so its size counts tool starts. startErrors
    // holds each start error as it was told.
    QStringList commands, startErrors;
    void ShowStartError(const QString &error) override { startErrors << error; }
    void ShowProgress(int current, int total) override { progress << qMakePair(current, total); }
    void CommandStarted(const common::ToolCommand &command, const QString &) override
    {
        commands << command.Text();
    }
};

// Builds a probe result for a fixed length without running any tool. Under a minute, the seconds
// take five places with two decimals, so 10 gives "00:00:10.00" and 30 gives "00:00:30.00". From
// 60 on, the text holds whole minutes only, so 60 gives "00:01:00.00". The end text equals the
// length, and the start is zero.
ProbeResult Seconds(double seconds)
{
    ProbeResult result;
    result.durationText = QString("00:00:%1").arg(seconds, 5, 'f', 2, '0');
    if (seconds >= 60)
        result.durationText = QString("00:%1:00.00").arg(int(seconds / 60), 2, 10, QChar('0'));
    result.startText = "00:00:00.0";
    result.endText = result.durationText;
    return result;
}

// Processes whose command line names this path.
int ToolsNaming(const QString &path)
{
    // Counts every first-level /proc entry whose cmdline file opens and holds the path's UTF-8
    // bytes. An entry without a readable cmdline is passed over.
    int count = 0;
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile cmdline(it.next() + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(path.toUtf8()))
            ++count;
    }
    return count;
}

// The ids of the processes whose command line names this path.
QList<pid_t> ProcessesNaming(const QString &path)
{
    // Works like ToolsNaming, but returns the ids so that a test can send each one a signal.
    QList<pid_t> pids;
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString folder = it.next();
        QFile cmdline(folder + "/cmdline");
        bool number = false;
        // Only a folder whose name is a number gives a pid, so entries that are not processes
        // never reach kill.
        const pid_t pid = QFileInfo(folder).fileName().toInt(&number);
        if (number && cmdline.open(QIODevice::ReadOnly) &&
            cmdline.readAll().contains(path.toUtf8()))
            pids << pid;
    }
    return pids;
}

} // namespace

// Each test slot builds its own runner, model, report and driver. They share only the clips that
// initTestCase makes once inside dir_, whose files go away with it.
class TestVideoDriver : public QObject {
    Q_OBJECT

private:
    // Every clip, output folder, script and link lives in this temporary folder, and some tests
    // use its path as the output folder.
    QTemporaryDir dir_;
    // clipA_ lasts 4 s, clipB_ 3 s and longClip_ 60 s. The first two have spaces in their names,
    // so commands must quote paths.
    QString clipA_, clipB_, longClip_;
    // The transcoder is looked up in the test program's folder. missingTool and the fault rows
    // expect the file name "wmaspi.dll" at the start of failure reasons.
    QString Transcoder() const { return testing::ProgramFolder() + "/wmaspi.dll"; }
    // The lambda holds runner by reference, so the returned function may only be called while that
    // runner still exists.
    ProbeFunction RealProbe(common::TToolRunner &runner)
    {
        return [&runner](const QString &path) { return MediaProbe(runner, path); };
    }
    QString OutFolder(const QString &name)
    {
        // mkpath also succeeds on a folder that already exists. Each test passes its own name to
        // keep its outputs apart.
        const QString folder = dir_.filePath(name);
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    void initTestCase()
    {
        clipA_ = dir_.filePath("clip a.avi");
        clipB_ = dir_.filePath("clip b.mp4");
        longClip_ = dir_.filePath("long.avi");
        // If any clip cannot be made, QVERIFY fails initTestCase, and Qt Test then runs none of
        // the other slots.
        QVERIFY(testing::MakeClip(clipA_, 4, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, true, true,
                                  "320x240"));
        QVERIFY(testing::MakeClip(clipB_, 3, {"-c:v", "libx264", "-c:a", "aac"}, true, true,
                                  "320x240"));
        // longClip_ lasts 60 s at 640x480, so a slow encode of it is still running when a timer
        // fires 1.5 s into a run.
        QVERIFY(testing::MakeClip(longClip_, 60, {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "mp2"},
                                  true, true, "640x480"));
    }

    void twoFilesConvert()
    {
        common::TToolRunner runner(Transcoder());
        TaskListModel model;
        model.AddFile(clipA_, RealProbe(runner), ".mkv");
        model.AddFile(clipB_, RealProbe(runner), ".mkv");
        Recorder report;
        VideoDriver driver(model, runner, report);
        VideoRunSettings settings;
        settings.outputFolder = OutFolder("two");
        // The options start with a space because the driver puts them right after the quoted
        // input, as the expected texts in itemCommand show.
        settings.options = " -c:v mpeg4 -c:a aac";
        settings.outputExtension = ".mkv";
        const VideoRunResult result = driver.Run(settings);
        QCOMPARE(int(result.end), int(common::RunEnd::Completed));
        QVERIFY(result.FailedRows().isEmpty());
        QCOMPARE(model.ReadItem(0).Status, QString("Complete"));
        QCOMPARE(model.ReadItem(1).Status, QString("Complete"));
        // The last report is full on both counts, and every report must stay within 0..100.
        QCOMPARE(report.progress.last(), qMakePair(100, 100));
        for (const QPair<int, int> &step : report.progress)
            QVERIFY(step.first >= 0 && step.first <= 100 && step.second >= 0 && step.second <= 100);
        // The output keeps the input's base name, space included, and takes the run's extension in
        // the output folder.
        QCOMPARE(result.items.at(0).output, settings.outputFolder + "/clip a.mkv");
        // Durations within 0.2 s of 4 and 3 show that each output came from its own input.
        QVERIFY(qAbs(testing::ProbeDuration(result.items.at(0).output) - 4) < 0.2);
        QVERIFY(qAbs(testing::ProbeDuration(result.items.at(1).output) - 3) < 0.2);
        // After Run returns, the driver is idle again and no tool is left running.
        QVERIFY(driver.State() == common::RunState::Idle);
        QVERIFY(!runner.IsRunning());
    }

    void trimmedItem()
    {
        common::TToolRunner runner(Transcoder());
        TaskListModel model;
        model.AddFile(clipA_, RealProbe(runner), ".mp4");
        // Row 0 gets the name "trimmed.mp4", a start of 1 s and an end of 3 s. The command then
        // carries the start text 00:00:01 and a length of 3 − 1 = 2, as the next checks look for.
        StoreOutputRows(model, 0, OutputRows{"trimmed.mp4", "00:00:01", "00:00:03"}, ".mp4");
        Recorder report;
        VideoDriver driver(model, runner, report);
        // The four fields are the folder, the options, the extension and whether to rename on a
        // clash; false means overwrite, as outputPaths shows.
        VideoRunSettings settings{OutFolder("trim"), " -c:v mpeg4 -an", ".mp4", false};
        const VideoRunResult result = driver.Run(settings);
        QCOMPARE(model.ReadItem(0).Status, QString("Complete"));
        QVERIFY(report.commands.first().contains(" -ss 00:00:01 -t 2 "));
        // The margin is wider, 0.5 s, for a 2 s cut.
        QVERIFY(qAbs(testing::ProbeDuration(result.items.at(0).output) - 2) < 0.5);
    }

    // Two episodes named with dots: each keeps its whole name, two files.
    void dottedNamesTwoFiles()
    {
        common::TToolRunner runner(Transcoder());
        TaskListModel model;
        model.AddFile(clipA_, RealProbe(runner), ".mp4");
        model.AddFile(clipB_, RealProbe(runner), ".mp4");
        StoreOutputRows(model, 0, OutputRows{"Show.S01E01", "", ""}, ".mp4");
        StoreOutputRows(model, 1, OutputRows{"Show.S01E02", "", ""}, ".mp4");
        Recorder report;
        VideoDriver driver(model, runner, report);
        const QString out = OutFolder("episodes");
        VideoRunSettings settings{out, " -c:v mpeg4 -an", ".mp4", false};
        const VideoRunResult result = driver.Run(settings);
        QCOMPARE(model.ReadItem(0).Status, QString("Complete"));
        QCOMPARE(model.ReadItem(1).Status, QString("Complete"));
        QCOMPARE(result.items.at(0).output, out + "/Show.S01E01.mp4");
        QCOMPARE(result.items.at(1).output, out + "/Show.S01E02.mp4");
        QVERIFY(QFileInfo::exists(out + "/Show.S01E01.mp4"));
        QVERIFY(QFileInfo::exists(out + "/Show.S01E02.mp4"));
    }

    // Each row gives a start and a clip length on a 60 s source that starts at zero, and the tail
    // expected after the quoted input.
    void itemCommand_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("clipLength");
        QTest::addColumn<QString>("tail");
        // The start equals the source's start and the length covers the whole source, so neither
        // -ss nor -t is written.
        QTest::newRow("untouched") << "00:00:00.0"
                                   << "00:01:00.00"
                                   << " -c:v mpeg4 \"/o/x.mp4\"";
        // A start of 10 s with 50 s left: -ss carries the start text as given, and -t carries the
        // length in seconds, 50.
        QTest::newRow("start only") << "00:00:10"
                                    << "00:00:50"
                                    << " -c:v mpeg4 -ss 00:00:10 -t 50 \"/o/x.mp4\"";
        // The tenth of a trim is kept: 2 to 7.5 lasts 5.5 s, not 6.
        QTest::newRow("tenths kept") << "00:00:02"
                                     << "00:00:05.5"
                                     << " -c:v mpeg4 -ss 00:00:02 -t 5.5 \"/o/x.mp4\"";
        // A zero start gives no -ss, but a half-second length still gives -t 0.5.
        QTest::newRow("half a second") << "00:00:00.0"
                                       << "00:00:00.5"
                                       << " -c:v mpeg4 -t 0.5 \"/o/x.mp4\"";
        // 31.5 is written as is, with no rounding and no extra zeros.
        QTest::newRow("31.5") << "00:00:00.0"
                              << "00:00:31.5"
                              << " -c:v mpeg4 -t 31.5 \"/o/x.mp4\"";
    }
    void itemCommand()
    {
        QFETCH(QString, start);
        QFETCH(QString, clipLength);
        QFETCH(QString, tail);
        // RecomputeNumbers is called once all four texts are set, before ItemCommand.
        ltvItemData item;
        item.InputFile = "/i/x.avi";
        item.LengthText = "00:01:00.00";
        item.SourceStart = "00:00:00.0";
        item.StartTime = start;
        item.ClipLength = clipLength;
        item.RecomputeNumbers();
        // The expected order is -y, then -i with the quoted input, the options, any -ss and -t,
        // and the quoted output last.
        QCOMPARE(VideoDriver::ItemCommand(item, " -c:v mpeg4", "/o/x.mp4").Text(),
                 " -y -i \"/i/x.avi\"" + tail);
    }

    // Exercises OutputPathFor alone on a folder that the test fills step by step. The second
    // argument sets the clash suffix: 2 gives "_3" and 0 gives "_1".
    void outputPaths()
    {
        const QString folder = OutFolder("paths");
        // Creates a one-byte file so that the next call sees a clash.
        const auto touch = [&folder](const QString &name) {
            QFile file(folder + "/" + name);
            file.open(QIODevice::WriteOnly);
            file.write("x");
        };
        ltvItemData item;
        item.InputFile = dir_.filePath("in/clip.avi");
        item.OutputName = "clip";
        item.OutputExt = ".avi";
        VideoRunSettings rename{folder, "", ".mp4", true};
        VideoRunSettings overwrite{folder, "", ".mp4", false};

        // Nothing is in the folder yet, so the plain name takes the run's extension.
        QCOMPARE(VideoDriver::OutputPathFor(item, 2, rename), folder + "/clip.mp4");
        touch("clip.mp4");
        // clip.mp4 now exists and renaming is chosen, so the suffix _3 is added and the item's own
        // extension .avi is used.
        QCOMPARE(VideoDriver::OutputPathFor(item, 2, rename), folder + "/clip_3.avi");
        // Overwrite ignores the existing file and keeps the plain name.
        QCOMPARE(VideoDriver::OutputPathFor(item, 2, overwrite), folder + "/clip.mp4");
        touch("clip_3.avi");
        touch("clip_3_2.avi");
        // With clip_3.avi and clip_3_2.avi both taken, the count goes on to clip_3_3.avi.
        QCOMPARE(VideoDriver::OutputPathFor(item, 2, rename), folder + "/clip_3_3.avi");
        item.OutputExt.clear(); // added before any profile was loaded
        // Without an item extension, the run's .mp4 is used; row 0 and the existing clip.mp4 give
        // clip_1.mp4.
        QCOMPARE(VideoDriver::OutputPathFor(item, 0, rename), folder + "/clip_1.mp4");
        item.OutputName.clear(); // never a hidden ".mp4"
        // An empty output name falls back to the input's base name, "clip".
        QCOMPARE(VideoDriver::OutputPathFor(item, 0, overwrite), folder + "/clip.mp4");
        item.OutputName = "clip";

        // The input itself, also through a link, is never the output.
        item.InputFile = folder + "/clip.mp4";
        item.OutputExt = ".mp4";
        // The plain output would be the input itself, so even with overwrite the _1 suffix is
        // used.
        QCOMPARE(VideoDriver::OutputPathFor(item, 0, overwrite), folder + "/clip_1.mp4");
        // The link in dir_ points at that same input, and the next check expects the clash to be
        // found through it.
        QVERIFY(QFile::link(folder + "/clip.mp4", dir_.filePath("link.mp4")));
        item.InputFile = dir_.filePath("link.mp4");
        QCOMPARE(VideoDriver::OutputPathFor(item, 0, overwrite), folder + "/clip_1.mp4");
        // A trailing slash on the folder still gives a single slash in the path.
        VideoRunSettings slashless{folder + "/", "", ".mp4", false};
        QCOMPARE(VideoDriver::OutputPathFor(item, 0, slashless), folder + "/clip_1.mp4");
    }

    // The input sits in the output folder with the run's extension, so the plain output path is
    // the input's own path.
    void inputNeverOverwritten()
    {
        const QString folder = OutFolder("same");
        const QString input = folder + "/movie.avi";
        QVERIFY(QFile::copy(clipA_, input));
        // Reads the input's bytes before the run, so they can be compared afterwards.
        const QByteArray before = [&] {
            QFile f(input);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        common::TToolRunner runner(Transcoder());
        TaskListModel model;
        model.AddFile(input, RealProbe(runner), ".avi");
        Recorder report;
        VideoDriver driver(model, runner, report);
        const VideoRunResult result =
            driver.Run(VideoRunSettings{folder, " -c:v mpeg4 -an", ".avi", false});
        // Row 0 gets the _1 suffix instead of the input's own name.
        QCOMPARE(result.items.at(0).output, folder + "/movie_1.avi");
        QFile again(input);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), before);
        QCOMPARE(model.ReadItem(0).Status, QString("Complete"));
    }

    // An input name of 255 bytes to a longer extension: the output name is
    // cut between characters to fit, and the run converts it; a second run
    // that renames gets a fitted name too.
    void longInputName_data()
    {
        QTest::addColumn<QString>("stem");        // the input's name without ".avi"
        QTest::addColumn<QStringList>("outputs"); // the first run's, the renaming run's
        const QString e(QChar(0xE9));             // two bytes
        // 251 letters plus ".avi" make 255 bytes. ".webm" is one byte longer, so one letter goes:
        // 250 + 5 = 255. The renaming run drops three letters to fit "_1": 248 + 7 = 255.
        QTest::newRow("ascii") << QString(251, 'a')
                               << QStringList{QString(250, 'a') + ".webm",
                                              QString(248, 'a') + "_1.webm"};
        // "x", 125 two-byte characters and ".avi" make 1 + 250 + 4 = 255 bytes. Cutting one byte
        // would split a character, so a whole one goes: 1 + 248 + 5 = 254. With "_1" it is 1 + 246
        // + 7 = 254.
        QTest::newRow("two-byte characters")
            << "x" + e.repeated(125)
            << QStringList{"x" + e.repeated(124) + ".webm", "x" + e.repeated(123) + "_1.webm"};
    }
    void longInputName()
    {
        QFETCH(QString, stem);
        QFETCH(QStringList, outputs);
        const QString folder = OutFolder(QString("long-") + QTest::currentDataTag());
        const QString input = folder + "/" + stem + ".avi";
        // Checks that the input's name is exactly 255 bytes in the file system's encoding before
        // the clip is copied there.
        QCOMPARE(QFile::encodeName(QFileInfo(input).fileName()).size(), 255);
        QVERIFY(QFile::copy(clipB_, input));
        const QString out = OutFolder(QString("long-out-") + QTest::currentDataTag());
        // The first run overwrites into an empty folder. The second run renames, finds that output
        // and takes the _1 name.
        for (const bool rename : {false, true}) {
            common::TToolRunner runner(Transcoder());
            TaskListModel model;
            model.AddFile(input, RealProbe(runner), ".webm");
            Recorder report;
            VideoDriver driver(model, runner, report);
            const VideoRunResult result = driver.Run(VideoRunSettings{
                out, " -c:v libvpx -deadline realtime -cpu-used 8 -an", ".webm", rename});
            QVERIFY2(model.ReadItem(0).Status == "Complete", qPrintable(result.items.at(0).reason));
            QCOMPARE(result.items.at(0).output, out + "/" + outputs.at(rename ? 1 : 0));
            QVERIFY(qAbs(testing::ProbeDuration(result.items.at(0).output) - 3) < 0.3);
        }
        // Afterwards the folder holds exactly the two expected names, hidden files included.
        QStringList made = QDir(out).entryList(QDir::Files | QDir::Hidden);
        made.sort();
        outputs.sort();
        QCOMPARE(made, outputs);
    }

    void failuresAreNotComplete()
    {
        // A text file under an .avi name, which the transcoder cannot read as media.
        const QString notMedia = dir_.filePath("notes.avi");
        QFile file(notMedia);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a video\n");
        file.close();
        common::TToolRunner runner(Transcoder());
        TaskListModel model;
        model.AddFile(notMedia, RealProbe(runner), ".mp4");
        model.AddFile(clipB_, RealProbe(runner), ".mp4");
        Recorder report;
        VideoDriver driver(model, runner, report);
        VideoRunResult result =
            driver.Run(VideoRunSettings{OutFolder("fail"), " -c:v mpeg4", ".mp4", false});
        // One failed row does not change how the run ends.
        QCOMPARE(int(result.end), int(common::RunEnd::Completed));
        QCOMPARE(model.ReadItem(0).Status, QString("Failed"));
        QCOMPARE(model.ReadItem(1).Status, QString("Complete"));
        QCOMPARE(result.FailedRows(), QList<int>{0});

        // An output folder that cannot be written: a path below a file.
        result = driver.Run(VideoRunSettings{notMedia + "/sub", " -c:v mpeg4", ".mp4", false});
        // The same driver and model run again. This time the output folder cannot be made, so the
        // row that succeeded before fails too.
        QCOMPARE(model.ReadItem(1).Status, QString("Failed"));
        QCOMPARE(result.FailedRows(), (QList<int>{0, 1}));
    }

    void stopDuringItem()
    {
        common::TToolRunner runner(Transcoder());
        TaskListModel model;
        model.AddFile(longClip_, RealProbe(runner), ".mp4");
        model.AddFile(clipB_, RealProbe(runner), ".mp4");
        Recorder report;
        VideoDriver driver(model, runner, report);
        // The timer can only fire while Run is still working, so Run must let events be handled
        // while the tool runs. At 1.5 s, the slow encode of the 60 s clip is still going.
        QTimer::singleShot(1500, &driver, [&driver] { driver.Stop(); });
        const QString folder = OutFolder("stop");
        const VideoRunResult result =
            driver.Run(VideoRunSettings{folder, " -c:v libx264 -preset slow", ".mp4", false});
        QCOMPARE(int(result.end), int(common::RunEnd::Stopped));
        // "Stop" marks the interrupted row, and the row that never started keeps "OK".
        QCOMPARE(model.ReadItem(0).Status, QString("Stop"));
        QCOMPARE(model.ReadItem(1).Status, QString("OK"));
        QVERIFY(!runner.IsRunning());
        // No process naming the output folder is left after Run returns.
        QCOMPARE(ToolsNaming(folder), 0);
        QVERIFY(!QFile::exists(folder + "/clip b.mp4"));
    }

    void stopBetweenItems()
    {
        common::TToolRunner runner(Transcoder());
        TaskListModel model;
        model.AddFile(clipA_, RealProbe(runner), ".mp4");
        model.AddFile(clipB_, RealProbe(runner), ".mp4");
        Recorder report;
        VideoDriver driver(model, runner, report);
        // Stop as soon as the first item is marked complete, before the
        // second tool could start.
        connect(&model, &QAbstractItemModel::dataChanged, &driver, [&] {
            // dataChanged fires for any change to the model, so the handler checks row 0's status
            // each time.
            if (model.ReadItem(0).Status == "Complete")
                driver.Stop();
        });
        const QString folder = OutFolder("between");
        const VideoRunResult result =
            driver.Run(VideoRunSettings{folder, " -c:v mpeg4", ".mp4", false});
        QCOMPARE(int(result.end), int(common::RunEnd::Stopped));
        QCOMPARE(model.ReadItem(0).Status, QString("Complete"));
        QCOMPARE(model.ReadItem(1).Status, QString("Stop"));
        // Only one command was started, so the stop took effect before the second tool.
        QCOMPARE(report.commands.size(), 1);
        QVERIFY(!QFile::exists(folder + "/clip b.mp4"));
    }

    void missingTool()
    {
        // The program path does not exist. The probes return fixed 10 s results, so adding rows
        // needs no tool.
        common::TToolRunner runner(dir_.filePath("no-tool"));
        TaskListModel model;
        model.AddFile(
            "/x/a.avi", [](const QString &) { return Seconds(10); }, ".mp4");
        model.AddFile(
            "/x/b.avi", [](const QString &) { return Seconds(10); }, ".mp4");
        Recorder report;
        VideoDriver driver(model, runner, report);
        const VideoRunResult result = driver.Run(VideoRunSettings{dir_.path(), "", ".mp4", false});
        // Told once; every item fails with the reason and the run goes on to its end.
        QCOMPARE(int(result.end), int(common::RunEnd::Completed));
        QVERIFY(!result.startError.isEmpty());
        // The start error is reported once, and it equals the one in the result.
        QCOMPARE(report.startErrors, QStringList{result.startError});
        // A command is still started for each of the two items, and each fails to start.
        QCOMPARE(report.commands.size(), 2);
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(model.ReadItem(row).Status, QString("Failed"));
            QVERIFY2(result.items.at(row).reason.startsWith("wmaspi.dll could not be started: "),
                     qPrintable(result.items.at(row).reason));
        }
        QCOMPARE(result.FailedRows(), (QList<int>{0, 1}));
        QVERIFY(driver.State() == common::RunState::Idle);
    }

    // Faults during a run over an existing output, with Overwrite chosen:
    // never Complete, the reason names the cause, no temporary or partial
    // file left, the earlier file byte-identical.
    void faultsNeverLoseAFile_data()
    {
        QTest::addColumn<QString>("source"); // "long", "truncated" or "copy" (of long)
        // "", "stop", "SIGTERM", "SIGINT", "SIGKILL", "folder", "shrink" (the input)
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason"); // a part of it
        // The clip is shorter than its header says, so a run that seems to succeed makes an output
        // that is too short, and the row fails with that reason.
        QTest::newRow("truncated source") << "truncated"
                                          << ""
                                          << "output too short: ";
        // The copied input is cut to 60% of its size 0.5 s into the run.
        QTest::newRow("input truncated during the run") << "copy"
                                                        << "shrink"
                                                        << "output too short: ";
        // A stop is checked only by how the run ends, so this row gives no reason.
        QTest::newRow("Stop") << "long"
                              << "stop" << QString();
        // SIGTERM and SIGINT show in the reason as a received signal; SIGKILL shows as the tool
        // being killed.
        QTest::newRow("SIGTERM") << "long"
                                 << "SIGTERM"
                                 << "received signal 15";
        QTest::newRow("SIGINT") << "long"
                                << "SIGINT"
                                << "received signal 2";
        QTest::newRow("SIGKILL") << "long"
                                 << "SIGKILL"
                                 << "wmaspi.dll was killed by signal 9";
        // The output folder is set below the existing output file, so it cannot be made.
        QTest::newRow("output folder under a file") << "long"
                                                    << "folder"
                                                    << "the output folder ";
    }
    void faultsNeverLoseAFile()
    {
        QFETCH(QString, source);
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        const QString folder = OutFolder(QString("fault-") + QTest::currentDataTag());
        // longClip_ is the default input. The "truncated" and "copy" sources put their input in
        // the test's folder, beside the earlier output.
        QString input = longClip_;
        if (source == "truncated") {
            // The header still says 6 s.
            input = folder + "/cut.mp4";
            testing::MakeTruncatedClip(input, 6);
        } else if (source == "copy") {
            input = folder + "/long.avi";
            QVERIFY(QFile::copy(longClip_, input));
        }
        // The output name is the input's base name with .mkv: "long.mkv" or "cut.mkv".
        const QString outName = QFileInfo(input).completeBaseName() + ".mkv";
        // These bytes differ from any conversion, so finding them unchanged after the run shows
        // the earlier file was kept.
        const QByteArray before = "an earlier, good result";
        {
            QFile old(folder + "/" + outName);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(before);
        }
        common::TToolRunner runner(Transcoder());
        TaskListModel model;
        model.AddFile(input, RealProbe(runner), ".mkv");
        Recorder report;
        VideoDriver driver(model, runner, report);
        if (fault == "shrink") {
            // Soon after the start, well before the transcoder gets there.
            QTimer::singleShot(500, &driver, [&] {
                // A QVERIFY inside the lambda returns only from the lambda, but a failed resize
                // still fails the test.
                QVERIFY(QFile::resize(input, QFileInfo(input).size() * 6 / 10));
            });
        }
        if (fault == "stop" || fault.startsWith("SIG")) {
            QTimer::singleShot(1500, &driver, [&] {
                if (fault == "stop") {
                    driver.Stop();
                    return;
                }
                // The signal comes from the row's name; any other "SIG" row means SIGKILL.
                const int signal = fault == "SIGTERM"  ? SIGTERM
                                   : fault == "SIGINT" ? SIGINT
                                                       : SIGKILL;
                // The tool is found by the hidden ".long.part-" path in the folder that its
                // command line names, and every matching process gets the signal.
                for (const pid_t pid : ProcessesNaming(folder + "/.long.part-"))
                    ::kill(pid, signal);
            });
        }
        QString outputFolder = folder;
        if (fault == "folder") {
            outputFolder = folder + "/" + outName + "/sub"; // a path under a file
        }
        const VideoRunResult result =
            driver.Run(VideoRunSettings{outputFolder, " -c:v mpeg4 -c:a aac", ".mkv", false});
        // After a stop the row's status is not checked. Every other fault must fail the row with a
        // reason that holds the row's text.
        if (fault == "stop") {
            QCOMPARE(int(result.end), int(common::RunEnd::Stopped));
        } else {
            QCOMPARE(model.ReadItem(0).Status, QString("Failed"));
            QVERIFY2(result.items.at(0).reason.contains(reason),
                     qPrintable(result.items.at(0).reason));
            // The window shows the reason as the status column's tip.
            QCOMPARE(model.data(model.index(0, 3), Qt::ToolTipRole).toString(),
                     result.items.at(0).reason);
        }
        // Hidden names are listed too, so the only .mkv left, hidden or not, must be the earlier
        // file, and its bytes must match.
        QCOMPARE(QDir(folder).entryList({"*.mkv"}, QDir::Files | QDir::Hidden),
                 QStringList{outName});
        QFile after(folder + "/" + outName);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
    }

    // The encoder's first pass ended by a signal while it encodes: the
    // reason says how it ended, as the second pass's would, and no pass log
    // or output is left.
    void firstPassEndedBySignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("reason"); // a pattern
        QTest::newRow("SIGKILL") << int(SIGKILL)
                                 << "^The first pass failed: wmaspi.dll was killed by signal 9";
        // ffmpeg ends by itself on SIGTERM, unless it had no handler yet.
        QTest::newRow("SIGTERM") << int(SIGTERM)
                                 << "^The first pass failed: wmaspi.dll (ended with exit code "
                                    "255|was killed by signal 15)";
    }
    void firstPassEndedBySignal()
    {
        QFETCH(int, signal);
        QFETCH(QString, reason);
        const QString folder = OutFolder(QString("first-pass-") + QTest::currentDataTag());
        const QString passes = OutFolder(QString("passes-") + QTest::currentDataTag());
        common::TToolRunner runner(Transcoder());
        TaskListModel model;
        model.AddFile(longClip_, RealProbe(runner), ".mkv");
        // Kills the first pass once it is encoding. CommandStarted notes whether the started
        // command is the first pass, and ShowProgress then signals each process whose command line
        // names the pass-log folder.
        class FirstPassKiller : public Recorder {
        public:
            QString passes;
            bool firstPass = false;
            int signal = 0;
            int killed = 0;
            void CommandStarted(const common::ToolCommand &command, const QString &tool) override
            {
                Recorder::CommandStarted(command, tool);
                // Only a command containing " -pass 1 " sets the flag, and any later command
                // clears it again.
                firstPass = command.Text().contains(" -pass 1 ");
            }
            void ShowProgress(int current, int total) override
            {
                Recorder::ShowProgress(current, total);
                // The first position the encoder tells: it is encoding.
                if (!firstPass || current <= 0 || killed > 0)
                    return;
                // killed counts the kill calls that succeeded; once it is above zero, no more
                // signals are sent.
                for (const pid_t pid : ProcessesNaming(passes))
                    killed += ::kill(pid, signal) == 0 ? 1 : 0;
            }
        } report;
        report.passes = passes;
        report.signal = signal;
        VideoDriver driver(model, runner, report);
        VideoRunSettings settings{folder, " -c:v mpeg4 -c:a aac", ".mkv", false};
        // A two-pass run aimed at 4e6 bytes, with the same options for the rate-free settings plus
        // 128000 b/s audio, and pass logs in passes.
        settings.targetBytes = 4e6;
        settings.twoPass = true;
        settings.rateFree.options = settings.options;
        settings.rateFree.audioBitsPerSecond = 128000;
        settings.passLogFolder = passes;
        const VideoRunResult result = driver.Run(settings);
        // Exactly one process was signalled.
        QCOMPARE(report.killed, 1);
        QCOMPARE(model.ReadItem(0).Status, QString("Failed"));
        QVERIFY2(QRegularExpression(reason).match(result.items.at(0).reason).hasMatch(),
                 qPrintable(result.items.at(0).reason));
        // One command only: the second pass never started after the first one failed.
        QCOMPARE(report.commands.size(), 1); // no second pass
        // Both the pass-log folder and the output folder end empty, hidden entries included.
        QCOMPARE(QDir(passes).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // Two inputs of one run with the same output name, Overwrite chosen:
    // the second never replaces the first.
    void sameNameTwice()
    {
        // Both inputs have the base name "same", so both would become same.mkv.
        const QString sources = OutFolder("same-sources");
        QVERIFY(QFile::copy(clipA_, sources + "/same.avi"));
        QVERIFY(QFile::copy(clipB_, sources + "/same.mp4"));
        common::TToolRunner runner(Transcoder());
        TaskListModel model;
        model.AddFile(sources + "/same.avi", RealProbe(runner), ".mkv");
        model.AddFile(sources + "/same.mp4", RealProbe(runner), ".mkv");
        Recorder report;
        VideoDriver driver(model, runner, report);
        const QString folder = OutFolder("same-out");
        const VideoRunResult result =
            driver.Run(VideoRunSettings{folder, " -c:v mpeg4 -c:a aac", ".mkv", false});
        QVERIFY(result.FailedRows().isEmpty());
        QCOMPARE(result.items.at(0).output, folder + "/same.mkv");
        // The second row gets _2 (row 1 plus one), although overwriting was chosen.
        QCOMPARE(result.items.at(1).output, folder + "/same_2.mkv");
        // Lengths of 4 s and 3 s show that same.mkv still comes from same.avi.
        QVERIFY(qAbs(testing::ProbeDuration(folder + "/same.mkv") - 4) < 0.2);
        QVERIFY(qAbs(testing::ProbeDuration(folder + "/same_2.mkv") - 3) < 0.2);
    }

    void progressArithmetic()
    {
        // A stand-in prints "time=" in its first two chunks (never read),
        // then a real record at 15 s, and writes its output file: a real
        // clip of the item's length, so that the result reads back.
        for (const int seconds : {60, 30})
            QVERIFY(testing::MakeClip(dir_.filePath(QString("len%1.mp4").arg(seconds)), seconds,
                                      {"-c:v", "mpeg4"}, true, false, "64x48"));
        // The script's last argument is the output path. It copies the 60 s clip when the
        // arguments contain "sixty" and the 30 s clip otherwise. Its progress record ends with a
        // carriage return instead of a newline.
        const QString tool = testing::WriteScript(
            dir_.path(), "fake-ffmpeg.sh",
            "echo 'banner time=99.00 x'\nsleep 0.3\necho 'streams time=98.00 x'\nsleep 0.3\n"
            "printf 'frame= 1 time=00:00:15.00 bitrate=\\r'\nsleep 0.3\n"
            "case \"$*\" in *sixty*) clip=len60.mp4 ;; *) clip=len30.mp4 ;; esac\n"
            "for last; do :; done\ncp \"" +
                dir_.path().toUtf8() + "/$clip\" \"$last\"\n");
        // The runner starts the script in place of the transcoder.
        common::TToolRunner runner(tool);
        TaskListModel model;
        // Fixed probe lengths of 60 s and 30 s give the run a total of 90 s.
        model.AddFile(
            "/x/sixty.avi", [](const QString &) { return Seconds(60); }, ".mp4");
        model.AddFile(
            "/x/thirty.avi", [](const QString &) { return Seconds(30); }, ".mp4");
        Recorder report;
        VideoDriver driver(model, runner, report);
        driver.Run(VideoRunSettings{OutFolder("fake"), "", ".mp4", false});
        QCOMPARE(model.ReadItem(1).Status, QString("Complete"));
        // 15 of 60 s: 25% and 17% of 90 s; then 60 + 15 of 90 s: 83%.
        const QList<QPair<int, int>> expected{{0, 0},  {25, 17}, {100, 67},
                                              {0, 67}, {50, 83}, {100, 100}};
        // Each item reports 0 at its start and 100 at its end. The run's share is rounded to the
        // nearest percent: 16.7 gives 17, 66.7 gives 67 and 83.3 gives 83.
        QCOMPARE(report.progress, expected);
    }
};

// QTEST_GUILESS_MAIN runs every private slot with a QCoreApplication, so the timers and
// connections used during Run have an event loop.
QTEST_GUILESS_MAIN(TestVideoDriver)
#include "tst_video_driver.moc"
