// Several items at once on the run queue, with the real transcoder: both
// verified with a log each, Stop and Pause act on every running item, Stop
// after the running items, retries with a log line per attempt, and --jobs
// on the command line.
#include "common/run_pause.h"
#include "common/run_queue.h"
#include "common/tool_runner.h"
#include "test_support.h"
#include "video/media_probe.h"
#include "video/video_driver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace video;

namespace {

class Recorder : public VideoDriverReport {
public:
    // Indexes of items that have started and not yet ended; ItemEnded removes an index, so after a
    // full run the set is empty again.
    QSet<int> running;
    // Peak size of running. If two items start before either ends, it reaches 2; if they ran
    // strictly one after the other, it would stay at 1.
    int mostAtOnce = 0;
    // Last progress value reported per item index. Each report overwrites the previous one, so
    // twoAtOnce can expect exactly 100 at the end.
    QHash<int, double> percent;
    void ItemStarted(int index, const QString &) override
    {
        running.insert(index);
        // Taken after the insert, so the item that has just started is counted.
        mostAtOnce = std::max(mostAtOnce, int(running.size()));
    }
    void ItemEnded(int index, const common::ItemResult &) override { running.remove(index); }
    void ItemProgress(int index, double value) override { percent[index] = value; }
};

// The states ("R", "S", "T", ...) of the processes whose command line names path.
QStringList StatesOfToolsNaming(const QString &path)
{
    // Scans every directory under /proc. Entries that are not processes have no readable cmdline
    // and are skipped by the check below.
    QStringList states;
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString folder = it.next();
        QFile cmdline(folder + "/cmdline");
        QFile stat(folder + "/stat");
        // cmdline holds the arguments separated by NUL bytes. The byte search matches the path
        // anywhere in them, so a tool writing into that folder counts. stat is opened only for a
        // match.
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(path.toUtf8()) ||
            !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The state follows the command name in parentheses. The name may itself hold ')', hence
        // the last one. For "1234 (tool) R 1 ...", close is 11 and the state is the "R" at index
        // 13.
        const qsizetype close = line.lastIndexOf(')');
        // A line with no ')' gives -1 and adds no state.
        if (close > 0)
            states << QString::fromLatin1(line.mid(close + 2, 1));
    }
    return states;
}

} // namespace

class TestVideoQueue : public QObject {
    Q_OBJECT

private:
    // Holds the clips and every output folder. Each test row works in its own subfolder, so file
    // counts in one row never see another row's files.
    QTemporaryDir dir_;
    QStringList shortClips_, longClips_;
    QString Transcoder() const { return testing::ProgramFolder() + "/wmaspi.dll"; }
    QString OutFolder(const QString &name)
    {
        const QString folder = dir_.filePath(name);
        QDir().mkpath(folder);
        return folder;
    }
    // Each clip is probed through runner to build its row, with ".mkv" passed as the output
    // extension.
    void Fill(TaskListModel &model, common::TToolRunner &runner, const QStringList &clips)
    {
        for (const QString &clip : clips)
            model.AddFile(
                clip, [&runner](const QString &path) { return MediaProbe(runner, path); }, ".mkv");
    }
    // Base settings shared by the tests; atOnce sets how many items may run together.
    static VideoRunSettings Settings(const QString &out, int atOnce)
    {
        VideoRunSettings settings;
        settings.outputFolder = out;
        settings.options = " -c:v mpeg4 -c:a aac";
        settings.outputExtension = ".mkv";
        settings.itemsAtOnce = atOnce;
        return settings;
    }

private slots:
    void initTestCase()
    {
        // Every test here needs at least two items at once, so the whole case is skipped
        // otherwise.
        if (common::MaxItemsAtOnce() < 2)
            QSKIP("one processor core: no two items at once");
        for (const char *name : {"s1.avi", "s2.avi", "s3.avi"}) {
            shortClips_ << dir_.filePath(name);
            QVERIFY(testing::MakeClip(shortClips_.last(), 2, {"-c:v", "mpeg4", "-c:a", "mp2"}, true,
                                      true, "320x240"));
        }
        // The 60-second clips at a larger size are slow enough to still be running when
        // whileTwoRun acts on them.
        for (const char *name : {"l1.avi", "l2.avi"}) {
            longClips_ << dir_.filePath(name);
            QVERIFY(testing::MakeClip(longClips_.last(), 60, {"-c:v", "mpeg4", "-c:a", "mp2"}, true,
                                      true, "640x480"));
        }
    }

    // Two at once: both run together, both verified, each with its own log.
    void twoAtOnce()
    {
        common::TToolRunner runner(Transcoder());
        TaskListModel model;
        Fill(model, runner, shortClips_.mid(0, 2));
        Recorder report;
        VideoDriver driver(model, runner, report);
        // Run returns only when the run has ended. The enums are compared as ints.
        const VideoRunResult result = driver.Run(Settings(OutFolder("two"), 2));
        QCOMPARE(int(result.end), int(common::RunEnd::Completed));
        // Exactly 2: both items overlapped at some point.
        QCOMPARE(report.mostAtOnce, 2);
        QSet<QString> logs;
        for (int row = 0; row < 2; ++row) {
            const common::ItemResult &item = result.items.at(row);
            QCOMPARE(common::StatusText(item.status), QString("Complete"));
            QVERIFY(qAbs(testing::ProbeDuration(item.output) - 2) < 0.2);
            QVERIFY2(QFileInfo(item.log).isFile(), qPrintable(item.log));
            const QString text = QString::fromUtf8(testing::ReadAll(item.log));
            // Each log names its own source clip, so two items never share or swap a log.
            QVERIFY2(text.contains(QFileInfo(shortClips_.at(row)).fileName()), qPrintable(text));
            QVERIFY(text.contains("\nComplete"));
            logs.insert(item.log);
        }
        // Two distinct log paths.
        QCOMPARE(logs.size(), 2);
        QCOMPARE(report.percent.value(0), 100.0);
        QCOMPARE(report.percent.value(1), 100.0);
    }

    // The same output name for two items at once: the second takes another.
    void namesReserved()
    {
        common::TToolRunner runner(Transcoder());
        TaskListModel model;
        Fill(model, runner, shortClips_.mid(0, 2));
        // Both rows get the output name "same", so the driver has to pick another name for one of
        // them.
        for (int row = 0; row < 2; ++row) {
            ltvItemData item = model.ReadItem(row);
            item.OutputName = "same";
            model.WriteItem(row, kSlotOutputName, item);
        }
        Recorder report;
        VideoDriver driver(model, runner, report);
        const QString out = OutFolder("same");
        const VideoRunResult result = driver.Run(Settings(out, 2));
        QCOMPARE(common::StatusText(result.items.at(0).status), QString("Complete"));
        QVERIFY2(result.items.at(1).status == common::ItemStatus::Complete,
                 qPrintable(result.items.at(1).reason));
        QVERIFY(result.items.at(0).output != result.items.at(1).output);
        // Hidden is included so that any leftover hidden file would also break the count of 2.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // While two run: Stop ends both and leaves nothing; Pause stops both
    // tools, Resume lets them go on; Stop after the running items lets both
    // end and starts no third.
    void whileTwoRun_data()
    {
        QTest::addColumn<QString>("act");
        QTest::newRow("stop") << "stop";
        QTest::newRow("pause") << "pause";
        QTest::newRow("stop after") << "after";
    }
    void whileTwoRun()
    {
        QFETCH(QString, act);
        common::TToolRunner runner(Transcoder());
        TaskListModel model;
        const QString out = OutFolder("while-" + act);
        // "after" uses all three short clips so that a third item is waiting; the other rows use
        // the long clips.
        Fill(model, runner, act == "after" ? shortClips_ : longClips_);
        Recorder report;
        VideoDriver driver(model, runner, report);
        QSignalSpy finished(&driver, &VideoDriver::Finished);
        VideoRunSettings settings = Settings(out, 2);
        // Slow enough to be caught running.
        if (act != "after")
            settings.options = " -c:v mpeg4 -threads 1 -c:a aac";
        driver.Start(settings);
        // Waits until two tool processes name the output folder, or until the run has ended. If it
        // ended early, the next check fails at once instead of timing out.
        QTRY_VERIFY_WITH_TIMEOUT(StatesOfToolsNaming(out).size() == 2 || !finished.isEmpty(),
                                 120000);
        QVERIFY(finished.isEmpty());
        QCOMPARE(driver.RunningRows(), (QList<int>{0, 1}));
        if (act == "pause") {
            QVERIFY(common::RunPause::Instance().Pause());
            // "T" is the stopped state: Pause must halt both tools, not just one.
            QTRY_COMPARE_WITH_TIMEOUT(StatesOfToolsNaming(out), (QStringList{"T", "T"}), 20000);
            QVERIFY(common::RunPause::Instance().Resume());
            QTRY_VERIFY_WITH_TIMEOUT(!StatesOfToolsNaming(out).contains("T"), 20000);
            // Stopped after resuming so the row does not wait for the long clips to finish.
            driver.Stop();
        } else if (act == "stop") {
            driver.Stop();
        } else {
            driver.StopAfterRunning();
        }
        QVERIFY(finished.wait(120000));
        const VideoRunResult result = driver.LastResult();
        QCOMPARE(int(result.end), int(common::RunEnd::Stopped));
        // No tool process naming the folder may outlive the run.
        QCOMPARE(StatesOfToolsNaming(out), QStringList());
        if (act == "after") {
            QCOMPARE(common::StatusText(result.items.at(0).status), QString("Complete"));
            QCOMPARE(common::StatusText(result.items.at(1).status), QString("Complete"));
            // The third row was never started and keeps its "OK" status.
            QCOMPARE(model.ReadItem(2).Status, QString("OK"));
            QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 2);
            return;
        }
        // Stop marks both running rows "Stop" and leaves no output file behind.
        for (int row = 0; row < 2; ++row)
            QCOMPARE(model.ReadItem(row).Status, QString("Stop"));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A failed attempt is tried again within the run; the log has both. The
    // transcoder here fails its first start only (a real one does not fail
    // on demand).
    void retried()
    {
        const QString flaky = dir_.filePath("flaky.sh");
        const QString mark = dir_.filePath("failed-once");
        // On its first start the script creates the mark file, writes "broken pipe" to stderr and
        // exits with 1. Every later start execs the transcoder with the same arguments.
        testing::WriteAll(flaky, QString("#!/bin/sh\nif [ ! -e '%1' ]; then : > '%1'; echo "
                                         "'broken pipe' >&2; exit 1; fi\nexec '%2' \"$@\"\n")
                                     .arg(mark, Transcoder())
                                     .toUtf8());
        // The script must be executable for the runner to start it.
        QFile::setPermissions(flaky, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Probing uses the transcoder directly. Had it used the script, the probe would take the
        // single failure and the run would never see a failed attempt.
        common::TToolRunner probe(Transcoder());
        TaskListModel model;
        Fill(model, probe, shortClips_.mid(0, 1));
        common::TToolRunner runner(flaky);
        Recorder report;
        VideoDriver driver(model, runner, report);
        VideoRunSettings settings = Settings(OutFolder("retried"), 1);
        // One retry allows two attempts in all, hence the "attempt 2 of 2" line in the log.
        settings.retries = 1;
        const VideoRunResult result = driver.Run(settings);
        QCOMPARE(common::StatusText(result.items.at(0).status), QString("Complete"));
        const QString log = QString::fromUtf8(testing::ReadAll(result.items.at(0).log));
        // The log must show the failure, the second attempt, and end on Complete.
        QVERIFY2(log.contains("\nFailed") && log.contains("-- attempt 2 of 2") &&
                     log.endsWith("\nComplete\n"),
                 qPrintable(log));
    }

    // --jobs on the command line: two at once, and a usage error outside 1
    // to the cores.
    void jobsOption_data()
    {
        QTest::addColumn<QString>("jobs");
        QTest::addColumn<int>("status");
        QTest::newRow("2") << "2" << 0;
        // 0 is below the allowed range of 1 to the number of cores.
        QTest::newRow("0") << "0" << 2;
        QTest::newRow("past the cores") << QString::number(common::MaxItemsAtOnce() + 1) << 2;
        QTest::newRow("word") << "two" << 2;
    }
    void jobsOption()
    {
        QFETCH(QString, jobs);
        QFETCH(int, status);
        const QString out = OutFolder("jobs-" + jobs);
        QByteArray output;
        // The expected exit status is 0 on success and 2 on a usage error.
        QCOMPARE(testing::RunProgram(testing::ProgramFolder() + "/vidconv",
                                     QStringList{"--convert", "--profile", "AVI - MPEG-4 MP3",
                                                 "--output", out, "--jobs", jobs} +
                                         shortClips_.mid(0, 2),
                                     &output),
                 status);
        if (status != 0)
            return;
        // Progress on stderr comes with it: the report lines hold a tab.
        QStringList lines;
        // Only report lines contain a tab; progress lines mixed into the output are dropped.
        for (const QString &line : QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts))
            if (line.contains('\t'))
                lines << line;
        // One report line per clip.
        QCOMPARE(lines.size(), 2);
        for (const QString &line : lines)
            QVERIFY2(line.startsWith("Complete\t"), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestVideoQueue)
#include "tst_video_queue.moc"
