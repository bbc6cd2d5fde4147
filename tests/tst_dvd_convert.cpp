// The DVD conversion with the real encoder and transcoder on a DVD folder
// made here; stand-in tools where the real ones cannot show a case.
#include "common/profiles.h"
#include "common/tool_runner.h"
#include "dvd/convert/dvd_driver.h"
#include "dvd/convert/rip_pass.h"
#include "dvd/disc/dvd_loader.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace dvd;

namespace {

// Collects every report the driver makes into plain string lists, in call order, so a test can
// check afterwards what was asked, shown, failed or started without any dialog or display.
class Recorder : public DvdDriverReport {
public:
    // Each list only grows during a run; a fresh Recorder is needed for each run whose calls are
    // compared exactly, as overwritePolicies does with three of them.
    QStringList asked, errors, commands, hints, frames, failed;
    // False by default, so under the Ask policy every existing output is declined and its item
    // ends as Skipped.
    bool answer = false;
    // Called after a command is recorded, with just the tool name, so a test can time a Stop or a
    // signal from the moment that tool starts.
    std::function<void(const QString &)> onCommand;
    // Records the bare file name it is asked about (for example "Title01.avi", not the full path)
    // and answers with the fixed answer field.
    bool AskOverwrite(const QString &fileName) override
    {
        asked << fileName;
        return answer;
    }
    void ShowError(const QString &text) override { errors << text; }
    void ShowHint(const QString &text) override { hints << text; }
    void ShowFrames(const QString &text) override { frames << text; }
    // The reason is dropped here; only the item's name is kept, and the reasons are checked
    // through the run result instead.
    void ItemFailed(const QString &name, const QString &) override { failed << name; }
    // Stored as "tool:command", so a search for "wmaspi.dll:" in the joined list tells whether the
    // second tool ever started.
    void CommandStarted(const common::ToolCommand &command, const QString &tool) override
    {
        commands << tool + ":" + command.Text();
        if (onCommand)
            onCommand(tool);
    }
};

QString AudioVolume(const QString &path)
{
    return testing::MeanVolumeText(path);
}

double StreamDuration(const QString &path, const QString &type)
{
    for (const QJsonValue &stream : testing::Probe(path).value("streams").toArray()) {
        if (stream.toObject().value("codec_type").toString() == type)
            return stream.toObject().value("duration").toString().toDouble();
    }
    return -1;
}

// Reads the first video stream's display aspect as the probe prints it, such as "16:9"; an empty
// string means the file has no video stream.
QString DisplayAspect(const QString &path)
{
    for (const QJsonValue &stream : testing::Probe(path).value("streams").toArray()) {
        if (stream.toObject().value("codec_type").toString() == "video")
            return stream.toObject().value("display_aspect_ratio").toString();
    }
    return QString();
}

// Looks through every process's command line under /proc for the marker, which is how a test sees
// that no child still names a work file; entries that cannot be opened, such as processes that
// have just exited, are skipped.
bool ToolsRunning(const QString &marker)
{
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile cmdline(it.next() + "/cmdline");
        // The arguments in cmdline are separated by NUL bytes, so the marker is found only inside
        // one argument; a path prefix such as the work folder plus "/temp" fits that.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker.toUtf8()))
            return true;
    }
    return false;
}

} // namespace

// Drives DvdDriver in this process through Fixture, Load and Run, and the dvdconv executable in
// child processes; all of it reads the one DVD folder made in initTestCase and writes under dir_.
class TestDvdConvert : public QObject {
    Q_OBJECT

private:
    // Holds every folder these tests make and is removed with the test object, so nothing outlives
    // the run.
    QTemporaryDir dir_;
    // The DVD folder built once in initTestCase; damagedSources copies it before damaging
    // anything, so later functions still see it whole.
    QString dvd_;
    // Shared by Load and damagedSources to give each fixture or damaged copy its own folder, for
    // example out0, out1, then damaged2, so no function sees an earlier one's outputs.
    int counter_ = 0;

    // One loaded disc with its task tree, the disc information and the run settings; Run hands the
    // tree and information to a new driver each time.
    struct Fixture {
        TaskTreeModel tree;
        TDVDInformation info;
        DvdRunSettings settings;
    };

    // Every fixture starts with title 1 checked, because the load is followed by the same check of
    // the longest title; a test that wants other titles unchecks it or calls UncheckAll. A failing
    // QVERIFY here only returns from Load, so the caller goes on with a half-filled fixture.
    void Load(Fixture &f, const QString &profile = "AVI - MPEG-4 MP3")
    {
        QVERIFY(LoadDVD(dvd_ + "/", f.tree, f.info).ok);
        CheckLongestTitle(f.tree); // title 1, as after every load
        // A fresh output folder per fixture, while the work folder is the same one for all
        // fixtures in this object.
        f.settings.outputFolder = dir_.filePath(QString("out%1").arg(counter_++));
        QDir().mkpath(f.settings.outputFolder);
        f.settings.workFolder = dir_.filePath("work");
        QDir().mkpath(f.settings.workFolder);
        f.settings.programFolder = testing::ProgramFolder();
        // The default profile gives ".avi" outputs through outputExtension; the MKV profile used
        // below gives ".mkv".
        f.settings.profileFile = common::ProfilePath(testing::ProgramFolder(), profile);
        QVERIFY(common::LoadProfileRows(f.settings.rows, f.settings.profileFile,
                                        &f.settings.outputExtension));
        // Overwrite means an existing output never prompts; overwritePolicies and the signal tests
        // rely on changing or keeping this.
        f.settings.policy = common::Preferences::Overwrite::Overwrite;
    }

    // Titles are top-level rows counted from 1, so title 3 is row 2; a chapter is a child row
    // under its title, also counted from 1.
    QModelIndex Title(Fixture &f, int number) { return f.tree.index(number - 1, 0); }
    QModelIndex Chapter(Fixture &f, int title, int chapter)
    {
        return f.tree.index(chapter - 1, 0, Title(f, title));
    }

    // An empty encoder or transcoder picks asapi.dll or wmaspi.dll in the program folder; a given
    // path puts another executable in that pass, such as a failing script or a path that does not
    // exist. Runners and driver live only for this call, so nothing of one run reaches the next.
    DvdRunResult Run(Fixture &f, Recorder &report, const QString &encoder = QString(),
                     const QString &transcoder = QString())
    {
        common::TToolRunner rip(encoder.isEmpty() ? testing::ProgramFolder() + "/asapi.dll"
                                                  : encoder);
        common::TToolRunner transcode(
            transcoder.isEmpty() ? testing::ProgramFolder() + "/wmaspi.dll" : transcoder);
        DvdDriver driver(f.tree, f.info, rip, transcode, report);
        return driver.Run(f.settings);
    }

private slots:
    // Runs once before every test function, so the cache setting and the DVD folder hold for all
    // of them.
    void initTestCase()
    {
        // Each title's sampled picture is kept in the cache: this test's own.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath("cache")));
        // Built inside dir_, so every Load and every dvdconv run below reads the same DVD.
        dvd_ = dir_.filePath("dvd");
        QVERIFY(testing::MakeTestDvd(dvd_));
    }

    // Title 1, chapter 2 of title 1 and title 3 are converted in one run with the volume name as
    // prefix; the expected lengths are 8 s, 3 s and 5 s.
    void titleAndChapterWithSound()
    {
        Fixture f;
        Load(f);
        f.tree.SetChecked(Title(f, 1), true);
        f.tree.SetChecked(Chapter(f, 1, 2), true);
        f.tree.SetChecked(Title(f, 3), true);
        // With a volume name every output starts with it and a dash, as in "MOVIE-Title01.avi".
        f.tree.SetVolumeName("MOVIE");
        Recorder report;
        const DvdRunResult result = Run(f, report);
        QCOMPARE(int(result.end), int(common::RunEnd::Completed));
        // One item per checked row, in tree order: title 1, then its chapter, then title 3.
        QCOMPARE(result.items.size(), 3);
        const QString out = f.settings.outputFolder;
        QCOMPARE(result.items.at(0).output, out + "/MOVIE-Title01.avi");
        QCOMPARE(result.items.at(1).output, out + "/MOVIE-Title01-Chapter02.avi");
        for (const DvdItemResult &item : result.items)
            QCOMPARE(common::StatusText(item.status), QString("Complete"));
        // A title ripped from its start keeps its whole sound.
        QVERIFY(qAbs(testing::ProbeDuration(out + "/MOVIE-Title01.avi") - 8) < 0.5);
        // The sound is measured on its own, since a container length of 8 s could hide an audio
        // stream that ends early.
        QVERIFY(qAbs(StreamDuration(out + "/MOVIE-Title01.avi", "audio") - 8) < 0.5);
        QVERIFY(qAbs(testing::ProbeDuration(out + "/MOVIE-Title01-Chapter02.avi") - 3) < 0.5);
        QVERIFY(qAbs(testing::ProbeDuration(out + "/MOVIE-Title03.avi") - 5) < 0.5);
        // Display aspects as authored, without size or aspect rows.
        QCOMPARE(DisplayAspect(out + "/MOVIE-Title01.avi"), QString("16:9"));
        QCOMPARE(DisplayAspect(out + "/MOVIE-Title03.avi"), QString("4:3"));
        // After a completed run the rip's intermediate file is gone from the work folder.
        QVERIFY(!QFile::exists(f.settings.workFolder + "/temp.avi"));
        // The hint names the output file, not its folder.
        QVERIFY(report.hints.contains("Converting: MOVIE-Title01-Chapter02.avi"));
    }

    // Picks the second audio track of title 2 and trims chapter 1 of title 1 from 1 s to 3 s, then
    // tells the tracks apart by loudness.
    void audioChoiceAndTrim()
    {
        Fixture f;
        Load(f);
        f.tree.SetChecked(Title(f, 1), false);
        f.tree.SetChecked(Title(f, 2), true); // tone "en" and silent "fr"
        // Choice index 1 is the second track, the silent "fr" one, which is why title 2's output
        // is expected to be silent.
        f.tree.SetChoice(Title(f, 2), TaskTreeModel::Choice::Audio, 1);
        f.tree.SetChecked(Chapter(f, 1, 1), true);
        f.tree.SetTrim(Chapter(f, 1, 1), "00:00:01", "00:00:03");
        Recorder report;
        const DvdRunResult result = Run(f, report);
        QCOMPARE(common::StatusText(result.items.at(0).status), QString("Complete"));
        // Items follow tree order, not the order of the calls above, so the chapter of title 1
        // comes first and title 2 second.
        const QString silent = result.items.at(1).output; // title 2, "fr"
        const QString tone = result.items.at(0).output;   // chapter 1 of title 1, "en"
        // 3 s minus 1 s gives 2 s; the tolerance is 0.6 s here, a little wider than elsewhere.
        QVERIFY(qAbs(testing::ProbeDuration(tone) - 2) < 0.6);
        const double toneVolume = AudioVolume(tone).toDouble();
        const QString silentVolume = AudioVolume(silent);
        QVERIFY2(toneVolume > -40, qPrintable(AudioVolume(tone)));
        // A silent track can measure as "-inf" or as a very low number, so both are accepted.
        QVERIFY2(silentVolume == "-inf" || silentVolume.toDouble() < -80, qPrintable(silentVolume));
    }

    // A trim of less than a picture (both thumbs of the trim slider on one
    // second) is refused before any tool runs, in both conversions.
    void trimUnderOneFrame_data()
    {
        QTest::addColumn<bool>("onePass");
        QTest::newRow("two passes") << false;
        QTest::newRow("one pass") << true;
    }
    void trimUnderOneFrame()
    {
        QFETCH(bool, onePass);
        Fixture f;
        Load(f);
        f.tree.SetChecked(Title(f, 1), true);
        // Start and end are the same second, so the span is zero.
        f.tree.SetTrim(Title(f, 1), "00:00:06", "00:00:06");
        f.settings.onePass = onePass;
        Recorder report;
        const DvdRunResult result = Run(f, report);
        QCOMPARE(common::StatusText(result.items.at(0).status), QString("Failed"));
        QCOMPARE(result.items.at(0).reason, QString("The end time must be after the start time."));
        // An empty command list shows the refusal came before any tool was started.
        QCOMPARE(report.commands, QStringList());
        QVERIFY(!QFile::exists(result.items.at(0).output));
    }

    // Three runs over one fixture and one existing Title01.avi, one run per policy: declined,
    // renamed, then accepted; there is no volume name, so no prefix.
    void overwritePolicies()
    {
        Fixture f;
        Load(f);
        QDir().mkpath(f.settings.outputFolder);
        const QString existing = f.settings.outputFolder + "/Title01.avi";
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();

        // The answer stays false, so the question is declined.
        Recorder no;
        f.settings.policy = common::Preferences::Overwrite::Ask;
        DvdRunResult result = Run(f, no);
        QCOMPARE(no.asked, QStringList{"Title01.avi"});
        QCOMPARE(common::StatusText(result.items.first().status), QString("Skipped"));
        QVERIFY(no.commands.isEmpty()); // no tool ran for it
        QFile kept(existing);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep me"));
        kept.close();

        // Title01.avi and Title01-1.avi both exist, so the rename has to skip the taken number and
        // land on "-2".
        Recorder renamer;
        f.settings.policy = common::Preferences::Overwrite::Rename;
        QFile taken(f.settings.outputFolder + "/Title01-1.avi");
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        result = Run(f, renamer);
        QCOMPARE(result.items.first().output, f.settings.outputFolder + "/Title01-2.avi");
        QCOMPARE(common::StatusText(result.items.first().status), QString("Complete"));

        // This time the question is accepted and the same file is written over.
        Recorder yes;
        yes.answer = true;
        f.settings.policy = common::Preferences::Overwrite::Ask;
        result = Run(f, yes);
        QCOMPARE(common::StatusText(result.items.first().status), QString("Complete"));
        // More than 1000 bytes shows that a real conversion replaced the 7 bytes of "keep me".
        QVERIFY(QFileInfo(existing).size() > 1000);
    }

    // Each row names the tool whose start schedules the Stop.
    void stopInEachPass_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::newRow("rip") << "asapi.dll";
        QTest::newRow("transcode") << "wmaspi.dll";
    }
    void stopInEachPass()
    {
        QFETCH(QString, tool);
        Fixture f;
        Load(f, "MKV - H.265 AAC");
        f.tree.SetChecked(Title(f, 1), false);
        // Titles 2 and 3 give two items; the Stop is meant to land in the first.
        f.tree.SetChecked(Title(f, 2), true);
        f.tree.SetChecked(Title(f, 3), true);
        Recorder report;
        common::TToolRunner rip(testing::ProgramFolder() + "/asapi.dll");
        common::TToolRunner transcode(testing::ProgramFolder() + "/wmaspi.dll");
        DvdDriver driver(f.tree, f.info, rip, transcode, report);
        // The timer runs on the driver's thread and is tied to the driver as context, so it can
        // only fire while Run is processing events and is dropped if the driver goes first.
        report.onCommand = [&](const QString &started) {
            // Soon after the tool starts: a 4 s rip takes about half a second.
            if (started == tool)
                QTimer::singleShot(tool == "asapi.dll" ? 100 : 300, &driver,
                                   [&driver] { driver.Stop(); });
        };
        const DvdRunResult result = driver.Run(f.settings);
        QCOMPARE(int(result.end), int(common::RunEnd::Stopped));
        QCOMPARE(result.items.size(), 2);
        // The stopped item reads "Stop", while the second item, never started, keeps "OK".
        QCOMPARE(common::StatusText(result.items.first().status), QString("Stop"));
        QCOMPARE(common::StatusText(result.items.at(1).status), QString("OK")); // never reached
        // After Run returns, neither runner has a live child, no process names the work file, and
        // no temp file is left.
        QVERIFY(!rip.IsRunning() && !transcode.IsRunning());
        QVERIFY(!ToolsRunning(f.settings.workFolder + "/temp"));
        QCOMPARE(QDir(f.settings.workFolder).entryList({"temp*"}, QDir::Files), QStringList());
        // A rip stopped part way must not be followed by a transcode, so only one command was
        // started.
        if (tool == "asapi.dll")
            QCOMPARE(report.commands.size(), 1); // no transcode after a stopped rip
    }

    // A tool child ended by a signal in each pass, over an existing output
    // with Overwrite chosen: Failed with the cause, no work or partial file
    // left, the earlier output byte-identical.
    void signalsInEachPass_data()
    {
        // A rip's reason starts with "rip: " and a transcode's does not; SIGTERM and SIGINT allow
        // either an exit code or death by the signal, while SIGKILL, which cannot be caught,
        // allows only death by signal 9.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("reason");
        // A tool that has not set up its handlers yet dies of the signal itself.
        QTest::newRow("rip, SIGTERM")
            << "asapi.dll" << int(SIGTERM)
            << "^rip: asapi.dll (ended with exit code 2|was killed by signal 15)";
        QTest::newRow("rip, SIGINT")
            << "asapi.dll" << int(SIGINT)
            << "^rip: asapi.dll (ended with exit code 2|was killed by signal 2)";
        QTest::newRow("rip, SIGKILL")
            << "asapi.dll" << int(SIGKILL) << "^rip: asapi.dll was killed by signal 9";
        QTest::newRow("transcode, SIGTERM")
            << "wmaspi.dll" << int(SIGTERM)
            << "^wmaspi.dll (ended with exit code 255|was killed by signal 15)";
        QTest::newRow("transcode, SIGINT")
            << "wmaspi.dll" << int(SIGINT)
            << "^wmaspi.dll (ended with exit code 255|was killed by signal 2)";
        QTest::newRow("transcode, SIGKILL")
            << "wmaspi.dll" << int(SIGKILL) << "^wmaspi.dll was killed by signal 9";
    }
    void signalsInEachPass()
    {
        QFETCH(QString, tool);
        QFETCH(int, signal);
        QFETCH(QString, reason);
        Fixture f;
        Load(f, "MKV - H.265 AAC");
        // An existing output that must survive a failed run even though the policy from Load is
        // Overwrite.
        const QString output = f.settings.outputFolder + "/Title01.mkv";
        const QByteArray before = "an earlier, good result";
        {
            QFile old(output);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(before);
        }
        Recorder report;
        common::TToolRunner rip(testing::ProgramFolder() + "/asapi.dll");
        common::TToolRunner transcode(testing::ProgramFolder() + "/wmaspi.dll");
        DvdDriver driver(f.tree, f.info, rip, transcode, report);
        report.onCommand = [&](const QString &started) {
            // Only the start of the chosen tool arms the signal, so for the transcode rows the rip
            // has finished normally first.
            if (started != tool)
                return;
            // The wait is longer for the transcode, 400 ms against 150 ms, and the signal goes to
            // every process whose command line holds the work folder plus "/temp-".
            QTimer::singleShot(tool == "asapi.dll" ? 150 : 400, &driver, [&] {
                // Both passes name the work file; only one runs at a time.
                QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
                while (it.hasNext()) {
                    const QString folder = it.next();
                    QFile cmdline(folder + "/cmdline");
                    if (cmdline.open(QIODevice::ReadOnly) &&
                        cmdline.readAll().contains((f.settings.workFolder + "/temp-").toUtf8()))
                        ::kill(QFileInfo(folder).fileName().toInt(), signal);
                }
            });
        };
        const DvdRunResult result = driver.Run(f.settings);
        QCOMPARE(common::StatusText(result.items.first().status), QString("Failed"));
        QVERIFY2(QRegularExpression(reason).match(result.items.first().reason).hasMatch(),
                 qPrintable(result.items.first().reason));
        // No work files may be left by the killed pass or by the driver's cleanup.
        QCOMPARE(QDir(f.settings.workFolder).entryList({"temp*"}, QDir::Files), QStringList());
        // Hidden files count as well, so a hidden partial output next to Title01.mkv would also
        // fail this.
        QCOMPARE(QDir(f.settings.outputFolder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"Title01.mkv"});
        QFile after(output);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // Byte for byte the earlier content, so the failed pass never wrote over it.
        QCOMPARE(after.readAll(), before);
    }

    // Two headless runs at once share the work folder, never a work file.
    void twoRunsAtOnce()
    {
        // Both processes get this one folder as XDG_CACHE_HOME, so anything they keep there is
        // shared between them.
        const QString work = dir_.filePath("shared-work");
        QDir().mkpath(work);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CACHE_HOME", work);
        QList<QProcess *> runs;
        // Both processes are started before either is waited on, so their conversions overlap;
        // each writes title 2 or 3 to its own output folder.
        for (const int title : {2, 3}) {
            const QString out = dir_.filePath(QString("at-once-%1").arg(title));
            QDir().mkpath(out);
            auto *run = new QProcess(this);
            run->setProcessEnvironment(env);
            // Standard output and error are merged, so a failure message shows up in the single
            // readAll below.
            run->setProcessChannelMode(QProcess::MergedChannels);
            run->start(testing::ProgramFolder() + "/dvdconv",
                       {"--convert", dvd_, "--title", QString::number(title), "--profile",
                        "AVI - MPEG-4 MP3", "--output", out, "--overwrite"});
            runs << run;
        }
        for (QProcess *run : runs) {
            // Up to 300000 ms, five minutes, for each process.
            QVERIFY(run->waitForFinished(300000));
            QVERIFY2(run->exitCode() == 0, run->readAll().constData());
            delete run;
        }
        // Title 2 should last 4 s and title 3 should last 5 s; a mixed-up work file would show
        // here as a wrong length.
        QVERIFY(qAbs(testing::ProbeDuration(dir_.filePath("at-once-2/Title02.avi")) - 4) < 0.5);
        QVERIFY(qAbs(testing::ProbeDuration(dir_.filePath("at-once-3/Title03.avi")) - 5) < 0.5);
    }

    // Sources damaged on the disk: never Complete, nothing left behind.
    void damagedSources_data()
    {
        QTest::addColumn<QString>("damage"); // "short", "garbage" (the VOB), "iso" (cut in half)
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("passes");
        QTest::addColumn<QString>("reason"); // a pattern in what the program printed
        // Each kind of damage is tried in both pass modes; the tag is the option without its
        // leading dashes, such as "two-pass".
        for (const QString &passes : QStringList{"--two-pass", "--one-pass"}) {
            const QString tag = passes.mid(2);
            // In two passes an unreadable title shows up as a rip output that is too short; in one
            // pass the program reports that it could not read the title.
            const QString unreadable = passes == "--two-pass"
                                           ? "rip: output too short: "
                                           : "dvdconv could not read the title: .+";
            QTest::newRow(qPrintable("VOB cut short, " + tag)) << "short"
                                                               << "1" << passes << unreadable;
            QTest::newRow(qPrintable("VOB with random bytes, " + tag))
                << "garbage"
                << "1" << passes << unreadable;
            // The second title set lies in the half that is gone: the load fails.
            QTest::newRow(qPrintable("ISO cut in half, " + tag))
                << "iso"
                << "3" << passes << "VTS_02_0.IFO: .*error";
        }
    }
    // Damages a copy of the DVD in one of three ways, runs dvdconv on it and requires exit code 1,
    // no Complete line, an explained failure and nothing left behind.
    void damagedSources()
    {
        QFETCH(QString, damage);
        QFETCH(QString, title);
        QFETCH(QString, passes);
        QFETCH(QString, reason);
        const QString base = dir_.filePath(QString("damaged%1").arg(counter_++));
        const QString copy = base + "/dvd";
        // The damage is done on a copy, so dvd_ stays whole for the other functions.
        testing::CopyFolder(dvd_ + "/VIDEO_TS", copy + "/VIDEO_TS");
        QString source = copy;
        const QString vob = copy + "/VIDEO_TS/VTS_01_1.VOB";
        const qint64 size = QFileInfo(vob).size();
        if (damage == "short") {
            // Cut to a third and rounded down to whole 2048-byte sectors: a 3,000,000-byte VOB
            // becomes 1,000,000, then 488 sectors, so 999,424 bytes.
            QVERIFY(QFile::resize(vob, size / 3 / 2048 * 2048));
        } else if (damage == "garbage") {
            // Everything after the first third: a fixed seed, the same bytes every time.
            QFile file(vob);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The noise starts at the same sector boundary as the cut in the "short" case and runs
            // to the old end, so the file keeps its size.
            QVERIFY(file.seek(size / 3 / 2048 * 2048));
            QByteArray noise(int(size - file.pos()), Qt::Uninitialized);
            // A fixed seed gives the same noise on every run, so a failure can be repeated.
            QRandomGenerator random(20261213);
            for (char &byte : noise)
                byte = char(random.bounded(256));
            QCOMPARE(file.write(noise), qint64(noise.size()));
        } else {
            source = base + "/dvd.iso";
            QVERIFY(testing::MakeDvdImage(copy, source));
            // The image is cut to half its size, rounded down to whole sectors, like the VOB in
            // the "short" case.
            QVERIFY(QFile::resize(source, QFileInfo(source).size() / 2 / 2048 * 2048));
        }
        const QString out = base + "/out";
        const QString cache = base + "/cache";
        QDir().mkpath(out);
        QByteArray output;
        const int code =
            testing::RunProgram(testing::ProgramFolder() + "/dvdconv",
                                {"--convert", source, "--title", title, "--profile",
                                 "AVI - MPEG-4 MP3", "--output", out, "--overwrite", passes},
                                &output, 300000, QString(), "XDG_CACHE_HOME=" + cache.toUtf8());
        // Exit code 1 here means some items did not complete, unlike the 2 the usage errors below
        // give.
        QVERIFY2(code == 1, output.constData());
        QVERIFY2(!output.contains("Complete\t"), output.constData());
        // A failed item says why, on the line after its status.
        const QRegularExpressionMatch failed =
            QRegularExpression("^Failed\t[^\n]*\n([^\n]+)", QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(output));
        // Only checked when a Failed line exists, since the cut image fails at load time and may
        // never list an item.
        if (failed.hasMatch())
            QVERIFY2(failed.captured(1).startsWith("dvdconv: "), output.constData());
        QVERIFY2(QRegularExpression(reason).match(QString::fromUtf8(output)).hasMatch(),
                 output.constData());
        QVERIFY2(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty(), output.constData());
        // No work file is left; what the disc's cache learnt of it stays.
        QDirIterator left(cache, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (left.hasNext()) {
            const QString path = left.next();
            // Only files in the cache's discs folder may stay; any other file, such as a work
            // file, fails the check.
            QVERIFY2(path.startsWith(cache + "/velora/discs/"), qPrintable(path));
        }
    }

    void failingTools()
    {
        Fixture f;
        Load(f);
        // The script prints one line and exits with 1, and it takes the encoder's place.
        const QString failing = testing::WriteScript(dir_.path(), "failing-encoder.sh",
                                                     "echo 'Invalid DVD title number'\nexit 1\n");
        Recorder report;
        DvdRunResult result = Run(f, report, failing);
        // A failing tool ends its item, not the run, so the run still reads Completed.
        QCOMPARE(int(result.end), int(common::RunEnd::Completed));
        QCOMPARE(common::StatusText(result.items.first().status), QString("Failed"));
        QCOMPARE(result.Failed(), 1);
        // Nothing was ripped, so no transcode command may start.
        QVERIFY(!report.commands.join("\n").contains("wmaspi.dll:")); // nothing to transcode
    }

    // A tool that cannot be started: told once, each item fails with the
    // reason, and the run goes on to its end.
    void toolCannotStart_data()
    {
        // True replaces the encoder with a missing path; false replaces the transcoder instead.
        QTest::addColumn<bool>("encoderMissing"); // else the transcoder
        QTest::addColumn<bool>("onePass");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");
        // A missing encoder shows its own longer message, while a missing transcoder shows just
        // "Error"; either is shown once.
        QTest::newRow("encoder") << true << false
                                 << "Error. Please re-install Velora DVD to Video Converter"
                                 << "asapi.dll could not be started: ";
        QTest::newRow("transcoder, two passes") << false << false << "Error"
                                                << "wmaspi.dll could not be started: ";
        QTest::newRow("transcoder, one pass") << false << true << "Error"
                                              << "wmaspi.dll could not be started: ";
    }
    void toolCannotStart()
    {
        QFETCH(bool, encoderMissing);
        QFETCH(bool, onePass);
        QFETCH(QString, error);
        QFETCH(QString, reason);
        Fixture f;
        Load(f);
        f.settings.onePass = onePass;
        f.tree.SetChecked(Title(f, 2), true);
        // With title 1 already checked by Load, this makes three items.
        f.tree.SetChecked(Title(f, 3), true);
        const QString missing = dir_.filePath("no-such-tool");
        Recorder report;
        // Only one of the two tools is replaced by the missing path; the other keeps its default.
        const DvdRunResult result = Run(f, report, encoderMissing ? missing : QString(),
                                        encoderMissing ? QString() : missing);
        QCOMPARE(int(result.end), int(common::RunEnd::Completed));
        // A list of exactly one entry shows the error was shown once, not once per item.
        QCOMPARE(report.errors, QStringList{error});
        QCOMPARE(result.items.size(), 3);
        QCOMPARE(result.Failed(), 3);
        for (const DvdItemResult &item : result.items)
            QVERIFY2(item.reason.startsWith(reason), qPrintable(item.reason));
        // Every item is reported as failed, in tree order, and the output folder stays empty.
        QCOMPARE(report.failed, (QStringList{"Title01.avi", "Title02.avi", "Title03.avi"}));
        QVERIFY(QDir(f.settings.outputFolder).isEmpty());
    }

    // The command line without the transcoder: told once, each item fails
    // with the reason on its own line, and the run goes to its end.
    void headlessToolCannotStart()
    {
        // A program folder without the transcoder, into which the executable is copied so that it
        // finds its tools in this folder.
        const QString folder = testing::MakeProgramFolder(dir_.filePath("no-transcoder-program"));
        QVERIFY(QFile::remove(folder + "/wmaspi.dll"));
        // The program folder is the executable's own: a copy, not a link.
        QVERIFY(QFile::copy(testing::ProgramFolder() + "/dvdconv", folder + "/dvdconv"));
        // The copy gets the owner's execute permission added to whatever permissions it has, so
        // that it can be started.
        QVERIFY(QFile::setPermissions(folder + "/dvdconv",
                                      QFile::permissions(folder + "/dvdconv") | QFile::ExeOwner));
        const QString out = dir_.filePath("no-transcoder-out");
        QDir().mkpath(out);
        QByteArray output;
        const int code =
            testing::RunProgram(folder + "/dvdconv",
                                {"--convert", dvd_, "--title", "2", "--title", "3", "--profile",
                                 "AVI - MPEG-4 MP3", "--output", out, "--two-pass"},
                                &output, 120000, QString(),
                                "XDG_CACHE_HOME=" + dir_.filePath("no-transcoder-cache").toUtf8());
        QVERIFY2(code == 1, output.constData());
        const QString text = QString::fromUtf8(output);
        // "dvdconv: Error" appears exactly once for two titles.
        QCOMPARE(text.count("dvdconv: Error\n"), 1);
        for (const QString name : {"Title02.avi", "Title03.avi"}) {
            // Each item has its Failed line with the full output path, and a reason line that
            // starts with "dvdconv: " and the file name.
            QVERIFY2(text.contains("Failed\t" + out + "/" + name + "\n"), output.constData());
            QVERIFY2(text.contains("dvdconv: " + name + ": wmaspi.dll could not be started: "),
                     output.constData());
        }
        QVERIFY(QDir(out).isEmpty());
    }

    // The frame counter counts the item's own frames, at its title's rate:
    // the test DVD holds a PAL and an NTSC title set.
    void frameCounter_data()
    {
        QTest::addColumn<int>("title");
        QTest::addColumn<bool>("onePass");
        QTest::addColumn<QString>("frames");
        // 8 s at 25 frames per second gives 200 frames.
        QTest::newRow("PAL, two passes") << 1 << false << "200"; // 8 s at 25
        QTest::newRow("PAL, one pass") << 1 << true << "200";
        // 5 s at 29.97 frames per second is 149.85, shown as 150.
        QTest::newRow("NTSC, two passes") << 3 << false << "150"; // 5 s at 29.97
    }
    void frameCounter()
    {
        QFETCH(int, title);
        QFETCH(bool, onePass);
        QFETCH(QString, frames);
        Fixture f;
        Load(f);
        f.settings.onePass = onePass;
        // Clears the title 1 check left by Load, so only the chosen title is converted.
        f.tree.UncheckAll();
        f.tree.SetChecked(Title(f, title), true);
        Recorder report;
        const DvdRunResult result = Run(f, report);
        QCOMPARE(result.Failed(), 0);
        // More than two updates means there were values between the first and the last.
        QVERIFY(report.frames.size() > 2);
        QCOMPARE(report.frames.first(), "0 / " + frames);
        QCOMPARE(report.frames.last(), frames + " / " + frames);
        // Every update keeps the same total, and its count never goes past it.
        for (const QString &shown : report.frames)
            QVERIFY2(shown.section(" / ", 0, 0).toInt() <= frames.toInt() &&
                         shown.section(" / ", 1) == frames,
                     qPrintable(shown));
    }

    // Each signal the program is expected to turn into a stop and a cleanup.
    void signalStopsAndCleansUp_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("interrupt") << int(SIGINT);
        QTest::newRow("terminate") << int(SIGTERM);
        QTest::newRow("terminal closed") << int(SIGHUP);
    }
    void signalStopsAndCleansUp()
    {
        QFETCH(int, signal);
        // A cache for this run only, removed when the function ends.
        QTemporaryDir cache;
        const QString out = dir_.filePath(QString("signal-out%1").arg(counter_++));
        QDir().mkpath(out);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CACHE_HOME", cache.path());
        process.setProcessEnvironment(environment);
        process.start(testing::ProgramFolder() + "/dvdconv",
                      {"--convert", dvd_, "--title", "1", "--profile", "AVI - MPEG-4 MP3",
                       "--output", out, "--overwrite"});
        QVERIFY(process.waitForStarted());
        QByteArray output;
        // Wait for the rip to be under way.
        while (!output.contains('%') && process.state() == QProcess::Running &&
               process.waitForReadyRead(30000))
            output += process.readAll();
        // Fails if the loop ended without any progress, so the signal always arrives during the
        // rip.
        QVERIFY2(output.contains('%'), output.constData());
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(10000));
        output += process.readAll();
        // A normal exit with code 1, not death by the signal, shows that the program caught the
        // signal and cleaned up.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        // No output file, hidden or not, may be left.
        QVERIFY2(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty(), output.constData());
        // What the program knows of the disc stays, on purpose; no work file does.
        QDirIterator left(cache.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (left.hasNext()) {
            const QString file = left.next();
            QVERIFY2(file.startsWith(cache.path() + "/velora/discs/"), qPrintable(file));
        }
    }

    // Converts chapter 2 of title 1 straight from an ISO image, given as "title:chapter".
    void fromImage()
    {
        const QString image = dir_.filePath("dvd.iso");
        QVERIFY(testing::MakeDvdImage(dvd_, image));
        const QString out = dir_.filePath("image-out");
        QDir().mkpath(out);
        QByteArray output;
        QCOMPARE(testing::RunProgram(testing::ProgramFolder() + "/dvdconv",
                                     {"--convert", image, "--chapter", "1:2", "--profile",
                                      "AVI - MPEG-4 MP3", "--output", out, "--overwrite"},
                                     &output),
                 0);
        // The image's volume label names the outputs, as a disc's label does.
        QVERIFY2(
            output.endsWith(("Complete\t" + out + "/TESTDVD-Title01-Chapter02.avi\n").toUtf8()),
            output.constData());
        // 3 s, the same length this chapter has when it comes from the folder.
        QVERIFY(qAbs(testing::ProbeDuration(out + "/TESTDVD-Title01-Chapter02.avi") - 3) < 0.5);
    }

    // Runs dvdconv on the command line: a conversion, a declined overwrite, two usage errors and a
    // dry run, each with its exit code.
    void headless()
    {
        const QString out = dir_.filePath("headless");
        QDir().mkpath(out);
        QByteArray output;
        const QString dvdconv = testing::ProgramFolder() + "/dvdconv";
        QCOMPARE(testing::RunProgram(dvdconv,
                                     {"--convert", dvd_, "--chapter", "1:3", "--profile",
                                      "AVI - MPEG-4 MP3", "--output", out, "--overwrite",
                                      "--volume", "A/B"},
                                     &output),
                 0);
        // "A/B" becomes "A_B" in the file name, so the slash does not make a subfolder.
        QVERIFY2(output.endsWith(("Complete\t" + out + "/A_B-Title01-Chapter03.avi\n").toUtf8()),
                 output.constData());
        QCOMPARE(testing::RunProgram(dvdconv,
                                     {"--convert", dvd_, "--chapter", "1:3", "--profile",
                                      "AVI - MPEG-4 MP3", "--output", out, "--ask-no", "--volume",
                                      "A/B"},
                                     &output),
                 1);
        // The file from the first run exists and "--ask-no" declines it, so the item is Skipped
        // and the exit code is 1.
        QVERIFY(output.endsWith(("Skipped\t" + out + "/A_B-Title01-Chapter03.avi\n").toUtf8()));
        // Title 9 is refused with exit code 2.
        QCOMPARE(testing::RunProgram(dvdconv, {"--convert", dvd_, "--title", "9", "--output", out},
                                     &output),
                 2);
        // Subtitle 5 is refused with exit code 2 as well.
        QCOMPARE(testing::RunProgram(dvdconv,
                                     {"--convert", dvd_, "--subtitle", "5", "--profile",
                                      "AVI - MPEG-4 MP3", "--output", out},
                                     &output),
                 2);
        QCOMPARE(testing::RunProgram(dvdconv,
                                     {"--convert", dvd_, "--profile", "AVI - MPEG-4 MP3",
                                      "--output", out, "--dry-run"},
                                     &output),
                 0);
        // Character 10 is the newline, and skipping empty parts drops the empty piece after the
        // last one.
        const QStringList lines = QString::fromUtf8(output).split(QChar(10), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2); // the longest title: rip and transcode, no priming off a drive
        // The rip line reads title 1 from the folder's VIDEO_TS and starts at 0.000 s.
        QVERIFY2(lines.at(0).startsWith(" dvd://1 -dvd-device \"" + dvd_ +
                                        "/VIDEO_TS\" -ss 0.000 -ovc lavc"),
                 qPrintable(lines.at(0)));
        // The transcode line writes over its output ("-y") and ends with the output path in
        // quotes.
        QVERIFY(lines.at(1).startsWith(" -y -i \""));
        QVERIFY(lines.at(1).endsWith(" \"" + out + "/Title01.avi\""));
    }

    // --work-dir stands for the settings' Work Dir: the rip writes there, and
    // a folder that is not there is refused before anything runs.
    void workFolderOption_data()
    {
        // A folder the rows give to --work-dir, the exit code expected, and what the output must
        // hold.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said"); // the rip's line, or the refusal
        // Made here, while the rows are built, so the "existing" and relative rows find it.
        const QString work = dir_.filePath("work-option");
        QDir().mkpath(work);
        QTest::newRow("existing") << work << 0 << " -o \"" + work + "/";
        // A relative name is resolved against the working folder, dir_, which the run below is
        // given, so it names the same folder as the row above.
        QTest::newRow("relative to the working folder")
            << "work-option" << 0 << " -o \"" + work + "/";
        QTest::newRow("missing") << dir_.filePath("no-work") << 2
                                 << "dvdconv: The work folder does not exist (" +
                                        dir_.filePath("no-work") + ")\n";
        // A path to a file counts as a missing folder.
        QTest::newRow("a file") << dvd_ + "/VIDEO_TS/VIDEO_TS.IFO" << 2
                                << "dvdconv: The work folder does not exist (" + dvd_ +
                                       "/VIDEO_TS/VIDEO_TS.IFO)\n";
    }
    void workFolderOption()
    {
        QFETCH(QString, folder);
        QFETCH(int, status);
        QFETCH(QString, said);
        const QString out = dir_.filePath("work-option-out");
        QDir().mkpath(out);
        QByteArray output;
        QCOMPARE(
            testing::RunProgram(testing::ProgramFolder() + "/dvdconv",
                                {"--convert", dvd_, "--title", "2", "--profile", "AVI - MPEG-4 MP3",
                                 "--output", out, "--two-pass", "--dry-run", "--work-dir", folder},
                                &output, 120000, dir_.path()),
            status);
        // On success only the rip's line, the first one, is checked for the "-o" into the work
        // folder; a refusal must be the whole output.
        if (status == 0)
            QVERIFY2(output.split('\n').at(0).contains(said.toUtf8()), output.constData());
        else
            QCOMPARE(QString::fromUtf8(output), said);
    }

    // A trim with a fraction keeps it through every pass: the rip gets
    // milliseconds, one pass its -ss and -t; both give about half a second
    // (the rip lands on the disc's GOP grid, within the verdict's tolerance).
    void trimFraction_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("trim"); // what the dry run's lines hold
        // From 1.5 s to 2 s is 0.5 s: the rip gets a start and a length, "-ss" and "-endpos".
        QTest::newRow("two passes") << "--two-pass"
                                    << " -ss 1.500 -endpos 0.500 ";
        // One pass carries the same start and length as "-ss" and "-t".
        QTest::newRow("one pass") << "--one-pass"
                                  << " -ss 1.500 -t 0.500 ";
    }
    void trimFraction()
    {
        QFETCH(QString, mode);
        QFETCH(QString, trim);
        const QString out = dir_.filePath("fraction" + mode);
        QDir().mkpath(out);
        const QString dvdconv = testing::ProgramFolder() + "/dvdconv";
        const QStringList args{
            "--convert",        dvd_,         "--title", "1",           "--profile",
            "AVI - MPEG-4 MP3", "--output",   out,       "--overwrite", mode,
            "--start",          "00:00:01.5", "--end",   "00:00:02"};
        QByteArray output;
        // A dry run only prints the commands, so the trim can be checked in the lines before
        // anything runs.
        QCOMPARE(testing::RunProgram(dvdconv, args + QStringList{"--dry-run"}, &output), 0);
        QVERIFY2(output.contains(trim.toUtf8()), output.constData());
        QCOMPARE(testing::RunProgram(dvdconv, args, &output), 0);
        QVERIFY2(output.endsWith(("Complete\t" + out + "/Title01.avi\n").toUtf8()),
                 output.constData());
        // Under 1.5 s, since the rip lands on the disc's GOP grid and does not cut at exactly 0.5
        // s.
        QVERIFY(testing::ProbeDuration(out + "/Title01.avi") < 1.5);

        // Less than a frame apart: a usage error, nothing runs.
        QStringList tiny = args;
        // 1.52 s against a 1.5 s start is 20 ms, less than one 40 ms frame of this PAL title.
        tiny.last() = "00:00:01.52";
        // Exit code 2 and that exact message, with no conversion started.
        QCOMPARE(testing::RunProgram(dvdconv, tiny, &output), 2);
        QCOMPARE(output, QByteArray("dvdconv: The end time must be after the start time. (--start, "
                                    "--end)\n"));
    }
};

// A QCoreApplication without a GUI is enough, since the driver and the processes only need an
// event loop.
QTEST_GUILESS_MAIN(TestDvdConvert)
#include "tst_dvd_convert.moc"
