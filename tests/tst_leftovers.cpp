// What a killed run leaves behind: the run files that record a run's
// temporary files, and the clean-up that the next run of either program
// makes of a dead run's files, and of nothing else.
#include "common/run_files.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Records the paths in a child process, forgets some, and kills it with
// SIGKILL: a dead run as a killed program leaves it. Returns the run file.
QString KilledRun(const QString &runs, const QStringList &records, const QStringList &forgets)
{
    // The child's RunFiles object lives only in the child's memory, so the child sends its run
    // file's path back to the parent through this pipe.
    int channel[2];
    // If no pipe can be made, the empty result fails the callers' QFileInfo::exists checks.
    if (::pipe(channel) != 0)
        return QString();
    // The records are made in a separate process so that the run file carries that process's id
    // and the process can be killed without ending the test.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The run file is made in runs, and its name starts with this child's id, which is what
        // RunFilePid reads back.
        common::RunFiles files(runs);
        const QString pid = QString::number(::getpid());
        // Each "PID" in a path becomes the child's own id, so ".a.part-PID.mp4" turns into a name
        // like the ones a real run gives its partial outputs.
        for (QString path : records) {
            path.replace("PID", pid);
            // The trailing "/" chooses the Folder kind. The rows "a file's record does not take a
            // folder" and its reverse depend on that kind.
            files.Record(path, path.endsWith('/') ? common::RunFiles::Kind::Folder
                                                  : common::RunFiles::Kind::File);
        }
        // The forgets come after all the records and use the same "PID" replacement, so a forget
        // cancels a record made just before.
        for (QString path : forgets)
            files.Forget(path.replace("PID", pid));
        // The child sends the path before it dies. If the write fails, _exit(1) makes the parent's
        // SIGKILL check fail, and the parent returns an empty string.
        const QByteArray name = QFile::encodeName(files.Path());
        if (::write(channel[1], name.constData(), name.size()) < 0)
            ::_exit(1);
        ::close(channel[1]);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    ::close(channel[1]);
    // The read loop gets end of file only once every write end is closed. The parent closes its
    // own write end above so that the loop ends when the child does.
    QByteArray name;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
        name.append(buffer, got);
    ::close(channel[0]);
    // Only a death by SIGKILL counts. A child that left through _exit(1) did not run as planned,
    // and the parent gives back an empty path.
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return QString();
    // decodeName reverses the encodeName the child used on the path.
    return QFile::decodeName(name);
}

// The process id a run file's name starts with.
QString RunFilePid(const QString &runFile)
{
    // The text before the first '-' is the id. For example, "4000001-abc.run" gives "4000001".
    return QFileInfo(runFile).fileName().section('-', 0, 0);
}

// Makes a file, or a folder holding a file when the name ends in "/"; a
// disc stand-in ("disc-...") holds what the programs put there.
void Make(const QString &path)
{
    // chopped(1) drops the trailing slash so that fileName() gives the folder's own name. For
    // example, ".../disc-123-x9Y8z7/" gives "disc-123-x9Y8z7".
    if (path.endsWith('/') && QFileInfo(path.chopped(1)).fileName().startsWith("disc-")) {
        // A "disc-" folder is filled the way the programs fill one: VIDEO_TS with an IFO, a BUP
        // and a VOB.
        QVERIFY(QDir().mkpath(path + "VIDEO_TS"));
        testing::WriteAll(path + "VIDEO_TS/VTS_01_0.IFO", "ifo");
        testing::WriteAll(path + "VIDEO_TS/VTS_01_0.BUP", "ifo");
        // The VOB is a link to /dev/null, so removeLeftovers can check that the clean-up takes the
        // link away and leaves its target alone.
        QVERIFY(QFile::link("/dev/null", path + "VIDEO_TS/VTS_01_1.VOB"));
    } else if (path.endsWith('/')) {
        // A plain folder gets one file, so the clean-up has to remove a folder that is not empty.
        QVERIFY(QDir().mkpath(path));
        testing::WriteAll(path + "inside.txt", "x");
    } else {
        testing::WriteAll(path, "partial");
    }
}

// The trailing "/" of a name is kept, so KilledRun and Make still see the kind. For example,
// "kept/" under "/t/files" gives "/t/files/kept/".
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
    // Hidden is needed because partial outputs start with a dot. System also lists FIFOs, sockets
    // and device files, so nothing of that kind escapes the comparison.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                               QDir::NoDotAndDotDot | QDir::System);
    // The list is sorted so that it can be compared with the sorted expected names, whatever order
    // the directory gives.
    names.sort();
    return names;
}

// Polls until ready() holds or the process ends; false after a minute.
bool WaitFor(QProcess &process, const std::function<bool()> &ready)
{
    QElapsedTimer clock;
    clock.start();
    // ready() is checked before the process state, so a condition that is met just as the process
    // exits still counts. The loop polls every 5 ms.
    while (clock.elapsed() < 60000) {
        if (ready())
            return true;
        // A process that ended before its files appeared can never make them appear, so waiting
        // any longer is pointless.
        if (process.state() == QProcess::NotRunning)
            return false;
        QTest::qSleep(5);
    }
    return false;
}

// Every path under folder, links not followed, sorted.
QStringList Tree(const QString &folder)
{
    QStringList paths;
    // Without FollowSymlinks a link is listed as an entry but not entered. Any change to a link or
    // to what it names therefore shows up in the comparison.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next().mid(folder.size());
    paths.sort();
    return paths;
}

// Only files are matched, hidden ones included, so that a run's partial outputs, work files and
// chapter files can be found by a glob on its process id.
QStringList Matching(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden);
}

} // namespace

// These tests use RunFiles and RemoveLeftovers directly and also run the real programs. They check
// that a clean-up removes exactly what a dead run recorded and leaves alone what a live run
// recorded, what no run recorded and what a planted record names.
class TestLeftovers : public QObject {
    Q_OBJECT

private:
    // dir_ holds the private home, the test DVD and the two clips for the whole case. Several
    // tests share the home's state and cache folders.
    QTemporaryDir dir_;
    QString dvd_;
    QString longClip_;
    QString shortClip_;

    QString Program(const QString &name) const { return testing::ProgramFolder() + "/" + name; }
    QString Home() const { return dir_.filePath("home"); }
    // This is the folder that runFilesFolder expects when XDG_STATE_HOME is unset. killedRun and
    // liveRunKeepsItsFiles count run files here.
    QString Runs() const { return Home() + "/.local/state/velora/runs"; }
    // killedRun looks here for the temp-PID.avi work files and their chapter files.
    QString WorkFolder() const { return Home() + "/.cache/velora"; }

    // A short run of the program into out, to its end.
    void CleaningRun(const QString &program, const QString &out)
    {
        QByteArray output;
        // vidconv converts the one-second clip to MP3, and dvdconv converts title 2 of the test
        // DVD. Each is short, and starting it is what sets off the clean-up of dead runs.
        const QStringList arguments =
            program == "vidconv"
                ? QStringList{"--convert", "--profile", "MP3 - Audio Only", "--output",
                              out,         "--rename",  shortClip_}
                : QStringList{"--convert",        dvd_,       "--title", "2",       "--profile",
                              "AVI - MPEG-4 MP3", "--output", out,       "--rename"};
        // RunProgram gives the exit code, and "Complete\t" in the output shows that the conversion
        // finished rather than stopped early.
        QCOMPARE(testing::RunProgram(Program(program), arguments, &output), 0);
        QVERIFY2(output.contains("Complete\t"), output.constData());
    }

    // Starts a conversion that runs for a while; its arguments.
    QStringList LongRun(const QString &program, const QString &out, bool onePass) const
    {
        // The 40-second clip at 640x480 to H.264 lasts long enough for the tests to catch its
        // partial output while it is still being written.
        if (program == "vidconv")
            return {"--convert", "--profile", "MP4 - H.264 AAC", "--output", out, longClip_};
        // onePass picks the DVD's one-pass or two-pass encode, which changes how many work files
        // killedRun expects: 1 or 2.
        return {"--convert", dvd_,        "--title",
                "1",         "--profile", "MP4 - H.264 AAC",
                "--output",  out,         onePass ? "--one-pass" : "--two-pass"};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // The home is redirected before any program runs, so run files, work files and planted
        // home files all land under dir_.
        testing::UsePrivateHome(Home());
        dvd_ = dir_.filePath("dvd");
        QVERIFY(testing::MakeTestDvd(dvd_));
        longClip_ = dir_.filePath("long clip.mkv");
        // The long clip lasts 40 seconds and the short one 1 second.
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
        // An empty value stands for unset. A relative XDG_STATE_HOME is ignored and falls back to
        // the home path, as with unset.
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
        // The variable is unset at once after the read, so no later test sees the row's value.
        const QString folder = common::RunFilesFolder();
        qunsetenv("XDG_STATE_HOME");
        // For example, in the "unset" row "HOME/.local/state/velora/runs" becomes the home path
        // followed by "/.local/state/velora/runs".
        QCOMPARE(folder, QString(expected).replace("HOME", QDir::homePath()));
    }

    // A run file lives as long as its process, and tells whether it does.
    void runFileLifetime()
    {
        // These run files get a folder of their own, so they do not mix with the other tests' run
        // files.
        const QString runs = dir_.filePath("lifetime");
        QString path;
        {
            // The inner block ends the object's life at its closing brace, so the file's removal
            // can be checked right after.
            common::RunFiles files(runs);
            path = files.Path();
            QVERIFY(QFileInfo::exists(path));
            QVERIFY(common::RunFileAlive(path));
            // A clean-up meanwhile leaves a live run alone.
            const QString part = runs + "/.a.part-1.mp4";
            QVERIFY(files.Record(part));
            Make(part);
            // An empty result with both the partial and the run file still present shows that a
            // live run's records are not acted on.
            QVERIFY(common::RemoveLeftovers(runs).isEmpty());
            QVERIFY(QFileInfo::exists(part));
            QVERIFY(QFileInfo::exists(path));
            // After Forget, Recorded reports the path as no longer held by the run.
            files.Forget(part);
            QVERIFY(!files.Recorded(part));
        }
        // The destructor removes the run file, and RunFileAlive then reports a missing file as not
        // alive.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!common::RunFileAlive(path));

        // A killed run leaves its file in place, yet RunFileAlive reports it dead. That is the
        // state the clean-up acts on.
        const QString killed = KilledRun(runs, {runs + "/x"}, {});
        QVERIFY(QFileInfo::exists(killed));
        QVERIFY(!common::RunFileAlive(killed));
    }

    void removeLeftovers_data()
    {
        // Names in a scratch folder; a name ending in "/" is a folder.
        QTest::addColumn<QStringList>("present");
        // Paths the killed run records, and paths it then forgets, each with "PID" as in the
        // present names.
        QTest::addColumn<QStringList>("deadRecords");
        QTest::addColumn<QStringList>("deadForgets");
        // Paths that a live run in this process also records.
        QTest::addColumn<QStringList>("liveRecords");
        // The names left in the folder after the clean-up, checked against Names().
        QTest::addColumn<QStringList>("remaining");

        // Only the recorded partial goes; the finished "a.mp4" beside it stays.
        QTest::newRow("a dead run's partial output")
            << QStringList{".a.part-PID.mp4", "a.mp4"} << QStringList{".a.part-PID.mp4"}
            << QStringList() << QStringList() << QStringList{"a.mp4"};
        QTest::newRow("a partial output and its copy with the subtitles cut")
            << QStringList{".a.part-PID.mkv", ".a.cut.part-PID.mkv", "a.mkv"}
            << QStringList{".a.part-PID.mkv", ".a.cut.part-PID.mkv"} << QStringList()
            << QStringList() << QStringList{"a.mkv"};
        // A space in the name and a missing extension do not keep a recorded partial from going.
        QTest::newRow("a partial output without extension")
            << QStringList{".a b.part-PID"} << QStringList{".a b.part-PID"} << QStringList()
            << QStringList() << QStringList();
        // The record was forgotten, as after renaming to the final name, so nothing goes.
        QTest::newRow("renamed to its final name, forgotten")
            << QStringList{".a.part-PID.mp4", "a.mp4"} << QStringList{".a.part-PID.mp4"}
            << QStringList{".a.part-PID.mp4"} << QStringList()
            << QStringList{".a.part-PID.mp4", "a.mp4"};
        // Names shaped like work files or partials stay unless this run recorded them. For
        // example, "temp-1.avi" and ".b.part-PID.mp4" remain.
        QTest::newRow("a look-alike that no run recorded")
            << QStringList{"temp-PID.avi", "temp-1.avi", ".b.part-PID.mp4"}
            << QStringList{"temp-PID.avi"} << QStringList() << QStringList()
            << QStringList{".b.part-PID.mp4", "temp-1.avi"};
        QTest::newRow("a work file and its chapter file")
            << QStringList{"temp-PID.avi", "temp-PID.avi.chapters.txt"}
            << QStringList{"temp-PID.avi", "temp-PID.avi.chapters.txt"} << QStringList()
            << QStringList() << QStringList();
        // The recorded folder goes with its file inside. "kept" is expected without its slash
        // because Names() lists bare names.
        QTest::newRow("a pass log folder with its contents")
            << QStringList{"velora-pass-PID-a1B2c3/", "kept/"}
            << QStringList{"velora-pass-PID-a1B2c3/"} << QStringList() << QStringList()
            << QStringList{"kept"};
        QTest::newRow("a disc stand-in: its links go, not what they name")
            << QStringList{"disc-PID-x9Y8z7/"} << QStringList{"disc-PID-x9Y8z7/"} << QStringList()
            << QStringList() << QStringList();
        // Recorded folders whose names carry no process id still go.
        QTest::newRow("folders of the earlier shape, without the process id")
            << QStringList{"velora-pass-abc123/", "disc-AbC123/"}
            << QStringList{"velora-pass-abc123/", "disc-AbC123/"} << QStringList() << QStringList()
            << QStringList();
        // The record has the File kind and the entry is a folder, so the folder stays. The next
        // row is the reverse case.
        QTest::newRow("a file's record does not take a folder")
            << QStringList{"temp-PID.avi/"} << QStringList{"temp-PID.avi"} << QStringList()
            << QStringList() << QStringList{"temp-PID.avi"};
        QTest::newRow("a folder's record does not take a file")
            << QStringList{"velora-pass-PID-abcdef"} << QStringList{"velora-pass-PID-abcdef/"}
            << QStringList() << QStringList() << QStringList{"velora-pass-PID-abcdef"};
        // A path that a live run also records stays even though the dead run recorded it too; ".b"
        // has no live record and goes.
        QTest::newRow("a path that a live run records too")
            << QStringList{".a.part-PID.mp4", ".b.part-PID.mp4"}
            << QStringList{".a.part-PID.mp4", ".b.part-PID.mp4"} << QStringList()
            << QStringList{".a.part-PID.mp4"} << QStringList{".a.part-PID.mp4"};
        // Only the recorded name with the line break goes. The similar ".a.part-PID.mp4", which no
        // one recorded, stays.
        QTest::newRow("a name with a line break")
            << QStringList{".a\nb.part-PID.mp4", ".a.part-PID.mp4"}
            << QStringList{".a\nb.part-PID.mp4"} << QStringList() << QStringList()
            << QStringList{".a.part-PID.mp4"};
        // A record of a file that no longer exists must not stop the clean-up. The dead run file
        // is still expected to go.
        QTest::newRow("files already gone") << QStringList() << QStringList{"temp-PID.avi"}
                                            << QStringList() << QStringList() << QStringList();
    }

    void removeLeftovers()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, deadRecords);
        QFETCH(QStringList, deadForgets);
        QFETCH(QStringList, liveRecords);
        QFETCH(QStringList, remaining);
        // Each row gets a fresh scratch folder, so no row sees another's files or run files.
        QTemporaryDir scratch;
        const QString files = scratch.filePath("files");
        const QString runs = scratch.filePath("runs");
        QVERIFY(QDir().mkpath(files));
        // The killed run is made first because its process id is needed to name the present files.
        const QString dead =
            KilledRun(runs, Prefixed(files, deadRecords), Prefixed(files, deadForgets));
        QVERIFY(QFileInfo::exists(dead));
        // The run file's name gives the dead id, which fills "PID" in the present, live and
        // remaining names.
        const QString pid = RunFilePid(dead);
        for (const QString &path : Prefixed(files, present))
            Make(QString(path).replace("PID", pid));
        // The live run belongs to this test process, so it stays alive throughout RemoveLeftovers.
        common::RunFiles live(runs);
        for (const QString &path : Prefixed(files, liveRecords))
            QVERIFY(live.Record(QString(path).replace("PID", pid)));
        const QString liveFile = live.Path();

        common::RemoveLeftovers(runs);
        // "PID" is filled in and the list sorted to match what Names() returns.
        for (QString &name : remaining)
            name.replace("PID", pid);
        remaining.sort();
        QCOMPARE(Names(files), remaining);
        // Links are unlinked, never followed.
        QVERIFY(QFileInfo::exists("/dev/null"));
        // The dead run's file goes, the live one's stays.
        QVERIFY(!QFileInfo::exists(dead));
        QVERIFY(QFileInfo::exists(liveFile));
    }

    // Records that no run of the programs makes: whatever they name stays,
    // and the run file is set aside for a look.
    void plantedRecords_data()
    {
        // Lines after the header: FILES is a scratch folder standing for a
        // home, PID the dead run's id. present: names in FILES ("a/" a
        // folder, "a@b" a link a to b).
        QTest::addColumn<QByteArray>("records");
        // Entries are made under FILES before the run file is written: "a/" is a folder and "a@b"
        // is a link a to b.
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("runFile"); // after: "set aside", "kept" or "gone"

        // The home holds a user's file, a user's folder and a name shaped like a real partial, so
        // that the planted home records have something to harm.
        const QStringList home{".bashrc", "Videos/", ".a.part-PID.mp4"};
        // Every spelling of the home folder, a user's own entries, a relative path and a
        // percent-encoded path are all refused, and the run file is set aside.
        QTest::newRow("the home folder") << QByteArray("+d FILES\n") << home << "set aside";
        QTest::newRow("the home folder, trailing slash")
            << QByteArray("+d FILES/\n") << home << "set aside";
        QTest::newRow("the home folder, dot") << QByteArray("+d FILES/.\n") << home << "set aside";
        QTest::newRow("the home folder, double slash")
            << QByteArray("+d FILES//\n") << home << "set aside";
        QTest::newRow("the home folder, dot-dot")
            << QByteArray("+d FILES/Videos/..\n") << home << "set aside";
        QTest::newRow("a user's file") << QByteArray("+f FILES/.bashrc\n") << home << "set aside";
        QTest::newRow("a user's folder") << QByteArray("+d FILES/Videos\n") << home << "set aside";
        QTest::newRow("a relative path")
            << QByteArray("+f ../.a.part-PID.mp4\n") << home << "set aside";
        QTest::newRow("percent-encoded throughout")
            << QByteArray("+f FILES%2F%2Ebashrc\n") << home << "set aside";
        // The id in the name is not the header's, so the record is refused even though the file
        // looks like a partial output.
        QTest::newRow("another process's partial output")
            << QByteArray("+f FILES/.a.part-1.mp4\n") << QStringList{".a.part-1.mp4"}
            << "set aside";
        // Both paths reach their target through the "link" folder; either record is refused and
        // the run file is set aside.
        QTest::newRow("a partial output through a linked folder")
            << QByteArray("+f FILES/link/.a.part-PID.mp4\n")
            << QStringList{"real/", "real/.a.part-PID.mp4", "link@real"} << "set aside";
        QTest::newRow("a pass log folder through a linked folder")
            << QByteArray("+d FILES/link/velora-pass-PID-abcdef\n")
            << QStringList{"real/", "real/velora-pass-PID-abcdef/", "link@real"} << "set aside";
        // The record is dropped with the run file, while both the link and the Videos folder it
        // names stay.
        QTest::newRow("a work file that is a link to a folder")
            << QByteArray("+d FILES/velora-pass-PID-abcdef\n")
            << QStringList{"Videos/", "velora-pass-PID-abcdef@Videos"} << "gone";
        // A "disc-" folder holding what a run never puts there stays, and its run file is kept for
        // a later look.
        QTest::newRow("a disc stand-in holding a user's file")
            << QByteArray("+d FILES/disc-PID-abcdef\n")
            << QStringList{"disc-PID-abcdef/", "disc-PID-abcdef/VIDEO_TS/",
                           "disc-PID-abcdef/VIDEO_TS/VIDEO_TS.IFO", "disc-PID-abcdef/notes.txt"}
            << "kept";
        // Here VTS_01_1.VOB is a real file rather than the link that Make makes, and that is
        // enough to keep the folder.
        QTest::newRow("a disc stand-in with a video file that is no link")
            << QByteArray("+d FILES/disc-PID-abcdef\n")
            << QStringList{"disc-PID-abcdef/", "disc-PID-abcdef/VIDEO_TS/",
                           "disc-PID-abcdef/VIDEO_TS/VTS_01_1.VOB"}
            << "kept";
        QTest::newRow("a pass log folder holding a folder")
            << QByteArray("+d FILES/velora-pass-PID-abcdef\n")
            << QStringList{"velora-pass-PID-abcdef/", "velora-pass-PID-abcdef/Videos/"} << "kept";
    }

    void plantedRecords()
    {
        QFETCH(QByteArray, records);
        QFETCH(QStringList, present);
        QFETCH(QString, runFile);
        QTemporaryDir scratch;
        const QString files = scratch.filePath("files");
        const QString runs = scratch.filePath("runs");
        // A fixed id is used because no process made this file; the header and the file name share
        // it.
        const QString pid = "4000001";
        QVERIFY(QDir().mkpath(files) && QDir().mkpath(runs));
        for (QString name : present) {
            name.replace("PID", pid);
            // For example, "link@real" makes files/link point to files/real: the part after '@' is
            // the target and the part before it is the link's name.
            if (name.contains('@'))
                QVERIFY(QFile::link(files + "/" + name.section('@', 1),
                                    files + "/" + name.section('@', 0, 0)));
            else if (name.endsWith('/'))
                QVERIFY(QDir().mkpath(files + "/" + name));
            else
                testing::WriteAll(files + "/" + name, "mine");
        }
        // The whole tree is taken before the clean-up, so any removal, addition or change of kind
        // under FILES breaks the comparison.
        const QStringList before = Tree(files);
        const QString path = runs + "/" + pid + "-abc.run";
        // The file is written by hand and no process holds it, so the clean-up treats it as a dead
        // run's file.
        testing::WriteAll(path, "velora run " + pid.toLatin1() + " vidconv\n" +
                                    QByteArray(records)
                                        .replace("FILES", QFile::encodeName(files))
                                        .replace("PID", pid.toLatin1()));

        // Every row expects an empty result, whatever happens to the run file.
        QCOMPARE(common::RemoveLeftovers(runs), QStringList());
        QCOMPARE(Tree(files), before);
        // A ".bad" copy of the name marks a run file set aside. The "kept" rows expect neither
        // that copy nor removal.
        QCOMPARE(QFileInfo::exists(path + ".bad"), runFile == "set aside");
        // A folder that cannot go keeps its record for a later look.
        QCOMPARE(QFileInfo::exists(path), runFile == "kept");
    }

    // A run file is obeyed only when it is a regular file of the user's own
    // that no one else can write, within a size, and names its process.
    void untrustedRunFiles_data()
    {
        // Each kind spoils one property of the run file; all of them also hold a record of a
        // partial that looks genuine.
        QTest::addColumn<QString>("kind");
        QTest::newRow("writable by others") << "0666";
        QTest::newRow("writable by the group") << "0620";
        QTest::newRow("a link to a run file") << "link";
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("larger than a megabyte") << "large";
        QTest::newRow("of another user") << "owner";
        QTest::newRow("its first line names another process") << "header";
        QTest::newRow("no first line") << "headless";
    }

    void untrustedRunFiles()
    {
        QFETCH(QString, kind);
        // Only root can give a file to another user, so this row is skipped for any other user.
        if (kind == "owner" && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QTemporaryDir scratch;
        const QString files = scratch.filePath("files");
        const QString runs = scratch.filePath("runs");
        QVERIFY(QDir().mkpath(files) && QDir().mkpath(runs));
        const QString pid = "4000002";
        const QString partial = files + "/.a.part-" + pid + ".mp4";
        testing::WriteAll(partial, "partial");
        QByteArray text =
            "velora run " + pid.toLatin1() + " vidconv\n+f " + QFile::encodeName(partial) + "\n";
        // The header names 4000003 while the file's name carries 4000002.
        if (kind == "header")
            text.replace("run " + pid.toLatin1(), "run 4000003");
        // Everything up to the first line break is dropped, leaving only the record line.
        if (kind == "headless")
            text = text.mid(text.indexOf('\n') + 1);
        const QString runFile = runs + "/" + pid + "-abc.run";
        // The run file is a link to a file outside runs that has the same valid contents.
        if (kind == "link") {
            testing::WriteAll(scratch.filePath("elsewhere.run"), text);
            QVERIFY(QFile::link(scratch.filePath("elsewhere.run"), runFile));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(runFile).constData(), 0600), 0);
        } else {
            testing::WriteAll(runFile, text);
        }
        // The kind is read as an octal mode. For example, "0666" gives 438, that is, write access
        // for everyone.
        if (kind.startsWith('0'))
            QVERIFY(::chmod(QFile::encodeName(runFile).constData(), kind.toUInt(nullptr, 8)) == 0);
        // 2LL << 30 is 2147483648 bytes, far above the megabyte limit in the test's note. truncate
        // makes the file that long without writing its contents.
        if (kind == "large")
            QVERIFY(::truncate(QFile::encodeName(runFile).constData(), 2LL << 30) == 0);
        // This gives the file to a user and group id other than root's, which is the only user
        // this row runs as.
        if (kind == "owner")
            QVERIFY(::chown(QFile::encodeName(runFile).constData(), 65534, 65534) == 0);

        QCOMPARE(common::RemoveLeftovers(runs), QStringList());
        QVERIFY(QFileInfo::exists(partial));
        // Only the two rows whose header is wrong or missing are set aside. The other kinds are
        // left exactly as they are.
        const bool named = kind == "header" || kind == "headless";
        // A file that names no process is set aside; one that is not ours is
        // not touched at all.
        QCOMPARE(QFileInfo::exists(runFile + ".bad"), named);
        // isSymLink counts the link itself whether or not its target is still there.
        QCOMPARE(QFileInfo::exists(runFile) || QFileInfo(runFile).isSymLink(), !named);
    }

    // Run files set aside are kept for a look, the newest 20.
    void setAsideKeepsTwenty()
    {
        QTemporaryDir scratch;
        const QString runs = scratch.filePath("runs");
        QVERIFY(QDir().mkpath(runs));
        // A user's file, in the scratch folder: never a real one, should the
        // clean-up ever obey such a record.
        const QString precious = scratch.filePath("precious.txt");
        testing::WriteAll(precious, "mine");
        // Each run file is written and cleaned before the next, so 25 set-aside files appear one
        // by one, and the 20 newest are what should be left.
        for (int i = 0; i < 25; ++i) {
            const QString pid = QString::number(4000100 + i);
            testing::WriteAll(runs + "/" + pid + "-abc.run",
                              "velora run " + pid.toLatin1() + " dvdconv\n+f " +
                                  QFile::encodeName(precious) + "\n");
            QCOMPARE(common::RemoveLeftovers(runs), QStringList());
        }
        // 25 set aside minus 20 kept means the 5 oldest ".bad" files were removed.
        QCOMPARE(QDir(runs).entryList({"*.run.bad"}, QDir::Files).size(), 20);
        QVERIFY(QFileInfo::exists(precious));
    }

    // A long-lived run whose journal grows writes what it records anew, in
    // a file of the same name that it still locks.
    void longJournalIsCompacted()
    {
        QTemporaryDir scratch;
        const QString runs = scratch.filePath("runs");
        common::RunFiles files(runs);
        const QString path = files.Path();
        const QString kept = scratch.filePath(".kept.part-1.mp4");
        QVERIFY(files.Record(kept));
        // Each path is over 200 characters. If the 4000 record and forget calls each left a line,
        // the journal would pass 800 KB, far above the 300 KB bound.
        const QString name = scratch.filePath(QString(200, 'x'));
        for (int i = 0; i < 2000; ++i) {
            QVERIFY(files.Record(name + QString::number(i)));
            files.Forget(name + QString::number(i));
        }
        // The journal is rewritten under the same name, so the path that other processes read does
        // not change.
        QCOMPARE(files.Path(), path);
        QVERIFY(QFileInfo(path).size() < 300 * 1024);
        // After the rewrite the file is still alive, so a clean-up would still leave this run
        // alone.
        QVERIFY(common::RunFileAlive(path));
        // The one record still held survives the rewrite, both in memory and on disc.
        QVERIFY(files.Recorded(kept));
        QVERIFY(testing::ReadAll(path).contains(QFile::encodeName(kept)));
        // The rewrite leaves no second or hidden file behind in the runs folder.
        QCOMPARE(QDir(runs).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // A run file planted in a user's state folder with the whole home in it
    // costs the user nothing, in either program.
    void plantedHomeRecord_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("vidconv") << "vidconv";
        QTest::newRow("dvdconv") << "dvdconv";
    }

    void plantedHomeRecord()
    {
        QFETCH(QString, program);
        // The run file goes in the private home's real runs folder, where the program's own
        // start-up clean-up will read it.
        QVERIFY(QDir().mkpath(Runs()));
        QVERIFY(QDir().mkpath(Home() + "/Videos"));
        testing::WriteAll(Home() + "/.bashrc", "mine");
        testing::WriteAll(Home() + "/Videos/holiday.mp4", "mine");
        const QString out = dir_.filePath("planted-" + program);
        QVERIFY(QDir().mkpath(out));
        const QString runFile = Runs() + "/4000200-abc.run";
        const QByteArray home = QFile::encodeName(Home());
        // The home is recorded with and without its slash, together with a user's file and a
        // user's folder.
        testing::WriteAll(runFile, "velora run 4000200 " + program.toLatin1() + "\n+d " + home +
                                       "/\n+d " + home + "\n+f " + home + "/.bashrc\n+d " + home +
                                       "/Videos\n");
        CleaningRun(program, out);
        QVERIFY(QFileInfo::exists(Home() + "/.bashrc"));
        QVERIFY(QFileInfo::exists(Home() + "/Videos/holiday.mp4"));
        QVERIFY(QFileInfo::exists(runFile + ".bad"));
        // The set-aside file is removed so that killedRun's check for an empty runs folder still
        // holds.
        QFile::remove(runFile + ".bad");
    }

    // The window's probes die with it however it ends: SIGTERM, SIGKILL.
    void windowProbesDieWithIt_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }

    void windowProbesDieWithIt()
    {
        QFETCH(int, signal);
        // A program folder whose transcoder never answers a probe.
        const QString folder = dir_.filePath("hanging-program");
        // The folder is built once and reused by the second row.
        if (!QFileInfo::exists(folder + "/vidconv")) {
            QVERIFY(QDir().mkpath(folder + "/Profiles"));
            testing::CopyFolder(testing::ProgramFolder() + "/Profiles", folder + "/Profiles");
            QVERIFY(QFile::copy(Program("vidconv"), folder + "/vidconv"));
            // The copy keeps vidconv's permissions, so it can still be run.
            QVERIFY(
                QFile::setPermissions(folder + "/vidconv", QFile::permissions(Program("vidconv"))));
            // exec makes the probe's process the sleep itself, so the process found below is the
            // one that must die.
            testing::WriteScript(folder, "wmaspi.dll", "exec sleep 600\n");
        }
        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window start with no display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        window.setProcessEnvironment(environment);
        window.setStandardInputFile(QProcess::nullDevice());
        window.setStandardOutputFile(QProcess::nullDevice());
        window.setStandardErrorFile(QProcess::nullDevice());
        window.start(folder + "/vidconv", {shortClip_});
        QVERIFY(window.waitForStarted());
        // This waits up to 120 seconds for any descendant of the window, which here can only be
        // the probe.
        const qint64 probe = testing::WaitForDescendant(window.processId(), 120000);
        QVERIFY2(probe > 0, "the window started no probe");
        ::kill(static_cast<pid_t>(window.processId()), signal);
        QVERIFY(window.waitForFinished(120000));
        // The kernel ends the probe with its parent; waits only for that.
        QElapsedTimer clock;
        clock.start();
        // A state of 0 or 'Z' counts as ended. The loop polls every 20 ms for up to a minute.
        while (testing::ProcessState(probe) != 0 && testing::ProcessState(probe) != 'Z' &&
               clock.elapsed() < 60000)
            QTest::qWait(20);
        const char state = testing::ProcessState(probe);
        // A probe that is still there is killed before the check fails, so it does not linger for
        // its 600 seconds.
        if (state != 0 && state != 'Z')
            ::kill(static_cast<pid_t>(probe), SIGKILL);
        QVERIFY2(state == 0 || state == 'Z', "the probe outlived the window");
    }

    // A real run killed with SIGKILL, and the next run of either program.
    void killedRun_data()
    {
        // Each row kills one program during a long run and then checks the next start of either
        // program.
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
        // Each row gets its own output folder, named by its data tag.
        const QString out = dir_.filePath("out-" + QString(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(out));
        // The work folder may not exist before the first DVD run, and Names() on it must still
        // list something to compare.
        QVERIFY(QDir().mkpath(WorkFolder()));

        QProcess run;
        run.setStandardInputFile(QProcess::nullDevice());
        run.setStandardOutputFile(QProcess::nullDevice());
        run.setStandardErrorFile(QProcess::nullDevice());
        run.start(Program(killed), LongRun(killed, out, onePass));
        QVERIFY(run.waitForStarted());
        const QString pid = QString::number(run.processId());
        // For example, with process id 1234 the pattern is "*.part-1234.*", and the work pattern
        // below is "temp-1234.avi*", which covers both the work file and its chapter file.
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
        // These lists are exactly what the dead run left, and the only names expected to go.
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

        // The next run's start-up clean-up is what removes the dead run's files.
        CleaningRun(next, out);

        // Exactly the dead run's files went; the new run added its output.
        QStringList outAfter = Names(out);
        // Every name present before must stay unless the dead run left it. The new run's output
        // appears only in the after lists.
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
        // The work folder is shared by every row, so the planted work file is removed.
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
        // Both channels are merged so that said holds everything the first run printed.
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(Program("vidconv"), LongRun("vidconv", out, false));
        QVERIFY(first.waitForStarted());
        const QString part = "*.part-" + QString::number(first.processId()) + ".*";
        // The next run starts only once the first one's partial output exists.
        QVERIFY(WaitFor(first, [&] { return Matching(out, part).size() == 1; }));
        const QString partial = Matching(out, part).first();

        CleaningRun(next, out);

        QVERIFY(QFileInfo::exists(out + "/" + partial));
        // The single run file left is the first run's; the second removed its own at its end.
        QCOMPARE(Names(Runs()).size(), 1);
        QVERIFY(first.waitForFinished(300000));
        const QByteArray said = first.readAll();
        QCOMPARE(first.exitCode(), 0);
        // The first run still completes after the clean-up and names its final output, "long
        // clip.mp4".
        QVERIFY2(said.contains("Complete\t" + out.toUtf8() + "/long clip.mp4"), said.constData());
        // The partial was renamed to its final name, so it no longer exists.
        QVERIFY(!QFileInfo::exists(out + "/" + partial));
        QCOMPARE(Names(Runs()), QStringList());
    }
};

// No widget is made in this process; the window in windowProbesDieWithIt runs as a separate
// process.
QTEST_GUILESS_MAIN(TestLeftovers)
#include "tst_leftovers.moc"
