// What a killed run leaves behind: the run files that record a run's
// temporary files, and the clean-up that the next run of either program
// makes of a dead run's files, and of nothing else.
#include "common/run_files.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Records the paths in a child process, forgets some, and kills it with
// SIGKILL: a dead run as a killed program leaves it. Returns the run file.
QString KilledRun(const QString &runs, const QStringList &records, const QStringList &forgets)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return QString();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        common::RunFiles files(runs);
        for (const QString &path : records)
            files.Record(path, path.endsWith('/') ? common::RunFiles::Kind::Folder
                                                  : common::RunFiles::Kind::File);
        for (const QString &path : forgets)
            files.Forget(path);
        const QByteArray name = QFile::encodeName(files.Path());
        if (::write(channel[1], name.constData(), name.size()) < 0)
            ::_exit(1);
        ::close(channel[1]);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    ::close(channel[1]);
    QByteArray name;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
        name.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return QString();
    return QFile::decodeName(name);
}

// Makes a file, or a folder holding a file when the name ends in "/".
void Make(const QString &path)
{
    if (path.endsWith('/')) {
        QVERIFY(QDir().mkpath(path));
        testing::WriteAll(path + "inside.txt", "x");
    } else {
        testing::WriteAll(path, "partial");
    }
}

QStringList Prefixed(const QString &folder, const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names)
        paths << folder + "/" + name;
    return paths;
}

// The names in folder, hidden ones too, sorted.
QStringList Names(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                               QDir::NoDotAndDotDot | QDir::System);
    names.sort();
    return names;
}

// Polls until ready() holds or the process ends; false after a minute.
bool WaitFor(QProcess &process, const std::function<bool()> &ready)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        if (ready())
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        QTest::qSleep(5);
    }
    return false;
}

QStringList Matching(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestLeftovers : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString dvd_;
    QString longClip_;
    QString shortClip_;

    QString Program(const QString &name) const { return testing::ProgramFolder() + "/" + name; }
    QString Home() const { return dir_.filePath("home"); }
    QString Runs() const { return Home() + "/.local/state/velora/runs"; }
    QString WorkFolder() const { return Home() + "/.cache/velora"; }

    // A short run of the program into out, to its end.
    void CleaningRun(const QString &program, const QString &out)
    {
        QByteArray output;
        const QStringList arguments =
            program == "vidconv"
                ? QStringList{"--convert", "--profile", "MP3 - Audio Only", "--output",
                              out,         "--rename",  shortClip_}
                : QStringList{"--convert",        dvd_,       "--title", "2",       "--profile",
                              "AVI - MPEG-4 MP3", "--output", out,       "--rename"};
        QCOMPARE(testing::RunProgram(Program(program), arguments, &output), 0);
        QVERIFY2(output.contains("Complete\t"), output.constData());
    }

    // Starts a conversion that runs for a while; its arguments.
    QStringList LongRun(const QString &program, const QString &out, bool onePass) const
    {
        if (program == "vidconv")
            return {"--convert", "--profile", "MP4 - H.264 AAC", "--output", out, longClip_};
        return {"--convert", dvd_,        "--title",
                "1",         "--profile", "MP4 - H.264 AAC",
                "--output",  out,         onePass ? "--one-pass" : "--two-pass"};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        testing::UsePrivateHome(Home());
        dvd_ = dir_.filePath("dvd");
        QVERIFY(testing::MakeTestDvd(dvd_));
        longClip_ = dir_.filePath("long clip.mkv");
        QVERIFY(testing::MakeClip(longClip_, 40, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, true,
                                  true, "640x480"));
        shortClip_ = dir_.filePath("short clip.mkv");
        QVERIFY(testing::MakeClip(shortClip_, 1, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, true,
                                  true, "160x120"));
    }

    void runFilesFolder_data()
    {
        QTest::addColumn<QByteArray>("stateHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unset") << QByteArray() << "HOME/.local/state/velora/runs";
        QTest::newRow("set") << QByteArray("/srv/state") << "/srv/state/velora/runs";
        QTest::newRow("relative, ignored")
            << QByteArray("state") << "HOME/.local/state/velora/runs";
    }

    void runFilesFolder()
    {
        QFETCH(QByteArray, stateHome);
        QFETCH(QString, expected);
        if (stateHome.isEmpty())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", stateHome);
        const QString folder = common::RunFilesFolder();
        qunsetenv("XDG_STATE_HOME");
        QCOMPARE(folder, QString(expected).replace("HOME", QDir::homePath()));
    }

    // A run file lives as long as its process, and tells whether it does.
    void runFileLifetime()
    {
        const QString runs = dir_.filePath("lifetime");
        QString path;
        {
            common::RunFiles files(runs);
            path = files.Path();
            QVERIFY(QFileInfo::exists(path));
            QVERIFY(common::RunFileAlive(path));
            // A clean-up meanwhile leaves a live run alone.
            const QString part = runs + "/.a.part-1.mp4";
            QVERIFY(files.Record(part));
            Make(part);
            QVERIFY(common::RemoveLeftovers(runs).isEmpty());
            QVERIFY(QFileInfo::exists(part));
            QVERIFY(QFileInfo::exists(path));
            files.Forget(part);
            QVERIFY(!files.Recorded(part));
        }
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!common::RunFileAlive(path));

        const QString killed = KilledRun(runs, {runs + "/x"}, {});
        QVERIFY(QFileInfo::exists(killed));
        QVERIFY(!common::RunFileAlive(killed));
    }

    void removeLeftovers_data()
    {
        // Names in a scratch folder; a name ending in "/" is a folder.
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("deadRecords");
        QTest::addColumn<QStringList>("deadForgets");
        QTest::addColumn<QStringList>("liveRecords");
        QTest::addColumn<QStringList>("remaining");

        QTest::newRow("a dead run's partial output")
            << QStringList{".a.part-7.mp4", "a.mp4"} << QStringList{".a.part-7.mp4"}
            << QStringList() << QStringList() << QStringList{"a.mp4"};
        QTest::newRow("renamed to its final name, forgotten")
            << QStringList{".a.part-7.mp4", "a.mp4"} << QStringList{".a.part-7.mp4"}
            << QStringList{".a.part-7.mp4"} << QStringList()
            << QStringList{".a.part-7.mp4", "a.mp4"};
        QTest::newRow("a look-alike that no run recorded")
            << QStringList{"temp-7.avi", "temp-8.avi", ".b.part-7.mp4"} << QStringList{"temp-7.avi"}
            << QStringList() << QStringList() << QStringList{".b.part-7.mp4", "temp-8.avi"};
        QTest::newRow("a work file and its chapter file")
            << QStringList{"temp-7.avi", "temp-7.avi.chapters.txt"}
            << QStringList{"temp-7.avi", "temp-7.avi.chapters.txt"} << QStringList()
            << QStringList() << QStringList();
        QTest::newRow("a work folder with its contents")
            << QStringList{"damaged-7/", "kept/"} << QStringList{"damaged-7/"} << QStringList()
            << QStringList() << QStringList{"kept"};
        QTest::newRow("a file's record does not take a folder")
            << QStringList{"temp-7.avi/"} << QStringList{"temp-7.avi"} << QStringList()
            << QStringList() << QStringList{"temp-7.avi"};
        QTest::newRow("a folder's record does not take a file")
            << QStringList{"damaged-7"} << QStringList{"damaged-7/"} << QStringList()
            << QStringList() << QStringList{"damaged-7"};
        QTest::newRow("a path that a live run records too")
            << QStringList{".a.part-7.mp4", ".b.part-7.mp4"}
            << QStringList{".a.part-7.mp4", ".b.part-7.mp4"} << QStringList()
            << QStringList{".a.part-7.mp4"} << QStringList{".a.part-7.mp4"};
        QTest::newRow("a name with a line break")
            << QStringList{".a\nb.part-7.mp4", ".a.part-7.mp4"} << QStringList{".a\nb.part-7.mp4"}
            << QStringList() << QStringList() << QStringList{".a.part-7.mp4"};
        QTest::newRow("files already gone") << QStringList() << QStringList{"temp-7.avi"}
                                            << QStringList() << QStringList() << QStringList();
    }

    void removeLeftovers()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, deadRecords);
        QFETCH(QStringList, deadForgets);
        QFETCH(QStringList, liveRecords);
        QFETCH(QStringList, remaining);
        QTemporaryDir scratch;
        const QString files = scratch.filePath("files");
        const QString runs = scratch.filePath("runs");
        QVERIFY(QDir().mkpath(files));
        for (const QString &path : Prefixed(files, present))
            Make(path);
        const QString dead =
            KilledRun(runs, Prefixed(files, deadRecords), Prefixed(files, deadForgets));
        QVERIFY(QFileInfo::exists(dead));
        common::RunFiles live(runs);
        for (const QString &path : Prefixed(files, liveRecords))
            QVERIFY(live.Record(path));
        const QString liveFile = live.Path();

        common::RemoveLeftovers(runs);
        remaining.sort();
        QCOMPARE(Names(files), remaining);
        // The dead run's file goes, the live one's stays.
        QVERIFY(!QFileInfo::exists(dead));
        QVERIFY(QFileInfo::exists(liveFile));
    }

    // A real run killed with SIGKILL, and the next run of either program.
    void killedRun_data()
    {
        QTest::addColumn<QString>("killed");
        QTest::addColumn<bool>("onePass");
        QTest::addColumn<QString>("next");
        QTest::newRow("vidconv, then vidconv") << "vidconv" << false << "vidconv";
        QTest::newRow("vidconv, then dvdconv") << "vidconv" << false << "dvdconv";
        QTest::newRow("dvdconv two passes, then vidconv") << "dvdconv" << false << "vidconv";
        QTest::newRow("dvdconv one pass, then dvdconv") << "dvdconv" << true << "dvdconv";
    }

    void killedRun()
    {
        QFETCH(QString, killed);
        QFETCH(bool, onePass);
        QFETCH(QString, next);
        const QString out = dir_.filePath("out-" + QString(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(WorkFolder()));

        QProcess run;
        run.setStandardInputFile(QProcess::nullDevice());
        run.setStandardOutputFile(QProcess::nullDevice());
        run.setStandardErrorFile(QProcess::nullDevice());
        run.start(Program(killed), LongRun(killed, out, onePass));
        QVERIFY(run.waitForStarted());
        const QString pid = QString::number(run.processId());
        const QString part = "*.part-" + pid + ".*";
        const QString work = "temp-" + pid + ".avi*";
        // Killed while the transcoder writes: then the chapter file is in the
        // work folder too, and in two passes the work file.
        const int expectedWork = killed == "vidconv" ? 0 : onePass ? 1 : 2;
        const bool ready = WaitFor(run, [&] {
            return Matching(out, part).size() == 1 &&
                   Matching(WorkFolder(), work).size() == expectedWork;
        });
        ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
        run.waitForFinished();
        QVERIFY2(ready, "the run ended before its files were there");
        const QStringList deadParts = Matching(out, part);
        const QStringList deadWork = Matching(WorkFolder(), work);
        QCOMPARE(deadParts.size(), 1);
        QCOMPARE(deadWork.size(), expectedWork);

        // Files of the same pattern that no run recorded, from the dead
        // process's id too.
        const QString lookAlikePart = ".other.part-" + pid + ".mp4";
        const QString lookAlikeWork = "temp-" + pid + ".avi.old";
        testing::WriteAll(out + "/" + lookAlikePart, "mine");
        testing::WriteAll(WorkFolder() + "/" + lookAlikeWork, "mine");
        const QStringList outBefore = Names(out);
        const QStringList workBefore = Names(WorkFolder());

        CleaningRun(next, out);

        // Exactly the dead run's files went; the new run added its output.
        QStringList outAfter = Names(out);
        for (const QString &name : outBefore) {
            if (deadParts.contains(name))
                QVERIFY2(!outAfter.contains(name), qPrintable(name + " was left"));
            else
                QVERIFY2(outAfter.contains(name), qPrintable(name + " was removed"));
        }
        QStringList workAfter = Names(WorkFolder());
        for (const QString &name : workBefore) {
            if (deadWork.contains(name))
                QVERIFY2(!workAfter.contains(name), qPrintable(name + " was left"));
            else
                QVERIFY2(workAfter.contains(name), qPrintable(name + " was removed"));
        }
        QVERIFY(outAfter.contains(lookAlikePart));
        QVERIFY(workAfter.contains(lookAlikeWork));
        // No run file is left: the dead one's went, the new one's ended with it.
        QCOMPARE(Names(Runs()), QStringList());
        QFile::remove(WorkFolder() + "/" + lookAlikeWork);
    }

    // A run that starts while another lives leaves the other's files alone.
    void liveRunKeepsItsFiles_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("vidconv") << "vidconv";
        QTest::newRow("dvdconv") << "dvdconv";
    }

    void liveRunKeepsItsFiles()
    {
        QFETCH(QString, next);
        const QString out = dir_.filePath("live-" + next);
        QVERIFY(QDir().mkpath(out));
        QProcess first;
        first.setStandardInputFile(QProcess::nullDevice());
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(Program("vidconv"), LongRun("vidconv", out, false));
        QVERIFY(first.waitForStarted());
        const QString part = "*.part-" + QString::number(first.processId()) + ".*";
        QVERIFY(WaitFor(first, [&] { return Matching(out, part).size() == 1; }));
        const QString partial = Matching(out, part).first();

        CleaningRun(next, out);

        QVERIFY(QFileInfo::exists(out + "/" + partial));
        QCOMPARE(Names(Runs()).size(), 1);
        QVERIFY(first.waitForFinished(300000));
        const QByteArray said = first.readAll();
        QCOMPARE(first.exitCode(), 0);
        QVERIFY2(said.contains("Complete\t" + out.toUtf8() + "/long clip.mp4"), said.constData());
        QVERIFY(!QFileInfo::exists(out + "/" + partial));
        QCOMPARE(Names(Runs()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestLeftovers)
#include "tst_leftovers.moc"
