/*
 * Tests reading and writing the preferences INI files of the DVD and video programs, and choosing
 * default output, work and preferences folders. Every input file is made by Write under a fresh
 * name in one QTemporaryDir owned by the test object. Before each test, init points HOME at a
 * "home" folder inside that directory and clears TMPDIR and the XDG config and cache variables.
 * This makes defaults taken from the environment land in the temporary folder, and some tests then
 * change HOME or TMPDIR again. Results are checked as returned values, file contents and
 * permission bits read through Mode.
 */
#include "common/preferences.h"
#include "common/user_folders.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace common;

class TestPreferences : public QObject {
    Q_OBJECT

private:
    // Shared by every test of the object. counter_ gives each Write, and each per-row temp folder,
    // a new number, so names never collide: prefs0.ini, prefs1.ini and so on.
    QTemporaryDir dir_;
    int counter_ = 0;

    // A null QByteArray yields only a path with no file behind it, for the missing-file case. Any
    // other content, even "x", is written to disk.
    QString Write(const QByteArray &content)
    {
        const QString path = dir_.filePath(QString("prefs%1.ini").arg(counter_++));
        if (!content.isNull()) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(content);
        }
        return path;
    }

    // lstat reports a link's own mode, not its target's. Masking with 07777 keeps only permission,
    // setuid, setgid and sticky bits, so the result compares directly with 0700; a missing path
    // gives -1.
    static int Mode(const QString &path)
    {
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return -1;
        return int(status.st_mode & 07777);
    }

private slots:
    // Runs before every test function, so environment changes made by one test do not reach the
    // next.
    void init()
    {
        qunsetenv("TMPDIR");
        // The defaults are made in the user's folders: a home of our own.
        qputenv("HOME", dir_.filePath("home").toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CACHE_HOME");
    }

    void freshInstallation()
    {
        const QString home = dir_.filePath("home");
        // The file is never created, so every value comes from the defaults.
        const QString file = Write(QByteArray());
        const Preferences video = LoadPreferences(file, "Main", Program::Video, "/prog/");
        // home comes from the HOME that init set. The isDir check shows loading creates the
        // default output folder.
        QCOMPARE(video.outputPath, home + "/Videos/");
        QVERIFY(QFileInfo(video.outputPath).isDir());
        QVERIFY(video.autoOpenDir && !video.autoExit && !video.autoTurnOff);
        QCOMPARE(video.Policy(), Preferences::Overwrite::Overwrite);
        QCOMPARE(video.synMode, 0);
        QVERIFY(!QFile::exists(file)); // reading makes no file

        const Preferences dvd =
            LoadPreferences(Write(QByteArray()), "Main", Program::Dvd, "/prog/");
        QCOMPARE(dvd.outputPath, home + "/Videos/");
        // With XDG_CACHE_HOME unset by init, the work folder default sits under home's .cache.
        QCOMPARE(dvd.workDir, home + "/.cache/velora/");
        QVERIFY(QFileInfo(dvd.workDir).isDir());
        // The defaults differ by program: Overwrite for video, Ask for the DVD program.
        QCOMPARE(dvd.Policy(), Preferences::Overwrite::Ask);
        QVERIFY(!dvd.onePass); // two passes unless chosen

        // The video program's Default section opens no folder unless told.
        QVERIFY(
            !LoadPreferences(Write(QByteArray()), "Default", Program::Video, "/p/").autoOpenDir);
        QVERIFY(LoadPreferences(Write(QByteArray()), "Default", Program::Dvd, "/p/").autoOpenDir);
    }

    void overwritePolicy_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<int>("dvd");
        QTest::addColumn<int>("video");
        using O = Preferences::Overwrite;
        QTest::newRow("both 1") << QByteArray("Ask=1\r\nOverwrite=1") << int(O::Overwrite)
                                << int(O::Overwrite);
        // Both keys 0 gives Rename, and both 1 gives Overwrite, so Overwrite outranks Ask. Ask
        // alone gives Ask only for the DVD program; the video program reads it as Rename.
        QTest::newRow("both 0") << QByteArray("Ask=0\r\nOverwrite=0") << int(O::Rename)
                                << int(O::Rename);
        QTest::newRow("ask only") << QByteArray("Ask=1\r\nOverwrite=0") << int(O::Ask)
                                  << int(O::Rename);
    }
    void overwritePolicy()
    {
        QFETCH(QByteArray, keys);
        QFETCH(int, dvd);
        QFETCH(int, video);
        // Each program reads its own fresh file holding the same keys.
        QCOMPARE(int(LoadPreferences(Write("[Main]\r\n" + keys + "\r\n"), "Main", Program::Dvd, "/")
                         .Policy()),
                 dvd);
        QCOMPARE(
            int(LoadPreferences(Write("[Main]\r\n" + keys + "\r\n"), "Main", Program::Video, "/")
                    .Policy()),
            video);
    }

    void saveAndReload()
    {
        // The file already holds a [Default] section, and saving must leave that section readable.
        const QString file = Write("[Default]\r\nOutput Path=/default/\r\n");
        Preferences p;
        p.outputPath = "/out/";
        p.workDir = "/work/";
        p.synMode = 2;
        p.onePass = true;
        p.autoOpenDir = false;
        p.autoExit = true;
        p.SetPolicy(Preferences::Overwrite::Rename);
        QVERIFY(SavePreferences(file, p, Program::Dvd));
        const Preferences back = LoadPreferences(file, "Main", Program::Dvd, "/prog/");
        QCOMPARE(back.outputPath, QString("/out/"));
        QCOMPARE(back.workDir, QString("/work/"));
        QCOMPARE(back.synMode, 2);
        QVERIFY(back.onePass);
        QVERIFY(!back.autoOpenDir && back.autoExit);
        QCOMPARE(back.Policy(), Preferences::Overwrite::Rename);
        QCOMPARE(LoadPreferences(file, "Default", Program::Dvd, "/prog/").outputPath,
                 QString("/default/"));

        QString error;
        // A path below a regular file cannot be created, so the save fails and fills error.
        QVERIFY(!SavePreferences(file + "/below-a-file.ini", p, Program::Dvd, &error));
        QVERIFY(!error.isEmpty());
    }

    void mainWindowKeys()
    {
        const QString file = Write("[Main]\r\nVersion=2.1\r\nProfile=3\r\n");
        QCOMPARE(ReadVersion(file), QString("2.1"));
        QCOMPARE(ReadProfileIndex(file), 3);
        // With no Output Path key, the home Videos folder is used.
        QCOMPARE(ReadOutputPath(file, "/prog/"), dir_.filePath("home") + "/Videos/");
        Preferences general;
        general.autoExit = true;
        general.SetPolicy(Preferences::Overwrite::Rename);
        // A profile index of -1 is stored and read back as -1. general carries the other settings
        // written together with the main window keys.
        QVERIFY(WriteMainWindowPreferences(file, -1, "/videos/", &general));
        QCOMPARE(ReadProfileIndex(file), -1);
        QCOMPARE(ReadOutputPath(file, "/prog/"), QString("/videos/"));
        const Preferences back = LoadPreferences(file, "Main", Program::Video, "/prog/");
        QVERIFY(back.autoExit);
        QCOMPARE(back.Policy(), Preferences::Overwrite::Rename);
        // A missing file reads as version "2.0".
        QCOMPARE(ReadVersion(Write(QByteArray())), QString("2.0"));
    }

    // A target size runs two encoder passes unless one was chosen; the
    // earlier version's "Two Pass Encoding=0" was its default, not a choice.
    void targetSizePasses_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("twoPasses");
        QTest::newRow("nothing stored") << QByteArray() << true;
        QTest::newRow("earlier default")
            << QByteArray("Target Size=2\r\nTwo Pass Encoding=0\r\n") << true;
        QTest::newRow("earlier two passes") << QByteArray("Two Pass Encoding=1\r\n") << true;
        QTest::newRow("one pass chosen")
            << QByteArray("Target Size Passes=1\r\nTwo Pass Encoding=0\r\n") << false;
        QTest::newRow("two passes chosen") << QByteArray("Target Size Passes=2\r\n") << true;
    }
    void targetSizePasses()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, twoPasses);
        // Each row's keys go under [Main]; a null stored value leaves only the section header.
        const QString file = Write("[Main]\r\n" + stored);
        Preferences p = LoadPreferences(file, "Main", Program::Video, "/");
        QCOMPARE(p.twoPassEncoding, twoPasses);
        // Written back as read, both keys, through the dialog and the close.
        p.twoPassEncoding = !twoPasses;
        // The flipped value is saved, and the old "Two Pass Encoding" key mirrors it. In the "one
        // pass chosen" row, false is read, flipped to true, and the file then holds "Two Pass
        // Encoding=1".
        QVERIFY(SavePreferences(file, p, Program::Video));
        QCOMPARE(LoadPreferences(file, "Main", Program::Video, "/").twoPassEncoding, !twoPasses);
        QVERIFY(testing::ReadAll(file).contains(twoPasses ? "Two Pass Encoding=0"
                                                          : "Two Pass Encoding=1"));
        p.twoPassEncoding = twoPasses;
        // The close path must write the choice too; restoring the original value through it is
        // read back unchanged.
        QVERIFY(WriteMainWindowPreferences(file, 0, "/videos/", &p));
        QCOMPARE(LoadPreferences(file, "Main", Program::Video, "/").twoPassEncoding, twoPasses);
    }

    // The Tracks page: its defaults, and each program keeps its own keys,
    // through the settings dialog and through the video window's close.
    void trackSettings()
    {
        // A missing file gives the Tracks defaults.
        const Preferences fresh = LoadPreferences(Write(QByteArray()), "Main", Program::Video, "/");
        QCOMPARE(fresh.tracks.sound, TrackSettings::Sound::All);
        QVERIFY(fresh.tracks.subtitles && fresh.tracks.metadata && !fresh.tracks.copySound);
        QCOMPARE(fresh.tracks.subtitleMode, TrackSettings::SubtitleMode::Burn);
        QVERIFY(!fresh.tracks.keepSound);

        Preferences p;
        p.outputPath = "/out/";
        p.tracks.sound = TrackSettings::Sound::Languages;
        p.tracks.languages = "eng,fra";
        p.tracks.subtitles = false;
        p.tracks.metadata = false;
        p.tracks.copySound = true;
        p.tracks.subtitleMode = TrackSettings::SubtitleMode::Track;
        p.tracks.keepSound = true;
        const QString video = Write(QByteArray());
        // One Preferences, with every track field changed, is saved for each program in turn.
        QVERIFY(SavePreferences(video, p, Program::Video));
        const TrackSettings videoBack = LoadPreferences(video, "Main", Program::Video, "/").tracks;
        QCOMPARE(videoBack.sound, TrackSettings::Sound::Languages);
        QCOMPARE(videoBack.languages, QString("eng,fra"));
        QVERIFY(!videoBack.subtitles && !videoBack.metadata && videoBack.copySound);
        const QString dvd = Write(QByteArray());
        QVERIFY(SavePreferences(dvd, p, Program::Dvd));
        const TrackSettings dvdBack = LoadPreferences(dvd, "Main", Program::Dvd, "/").tracks;
        QCOMPARE(dvdBack.subtitleMode, TrackSettings::SubtitleMode::Track);
        QVERIFY(dvdBack.keepSound);
        QCOMPARE(dvdBack.sound, TrackSettings::Sound::All); // not the DVD program's to keep

        const QString closed = Write(QByteArray());
        // The close path writes the language list as well.
        QVERIFY(WriteMainWindowPreferences(closed, 0, "/videos/", &p));
        QCOMPARE(LoadPreferences(closed, "Main", Program::Video, "/").tracks.languages,
                 QString("eng,fra"));
        // A value out of range reads as the default.
        QCOMPARE(LoadPreferences(Write("[Main]\r\nSound Tracks=7\r\nSubtitle Mode=9\r\n"), "Main",
                                 Program::Video, "/")
                     .tracks.sound,
                 TrackSettings::Sound::All);
    }

    // Stored folders are used as they are; the defaults are not made then.
    void storedFoldersMakeNoDefaults()
    {
        // HOME points at a folder that does not exist yet. Since it is still missing after
        // loading, no default folder was created.
        const QString home = dir_.filePath("stored-home");
        qputenv("HOME", home.toUtf8());
        const QString file = Write("[Main]\r\nOutput Path=/media/films/\r\nWork Dir=/scratch/\r\n");
        const Preferences dvd = LoadPreferences(file, "Main", Program::Dvd, "/prog/");
        QCOMPARE(dvd.outputPath, QString("/media/films/"));
        QCOMPARE(dvd.workDir, QString("/scratch/"));
        // ReadOutputPath returns the stored value in preference to the default.
        QCOMPARE(ReadOutputPath(file, "/prog/"), QString("/media/films/"));
        QVERIFY(!QFileInfo::exists(home + "/Videos"));
        QVERIFY(!QFileInfo::exists(home + "/.cache/velora"));
    }

    // Without a usable home the output goes to the program folder, as
    // ever; the work files never do (it may be read-only, and it is shared):
    // they go to a private folder in the temp folder.
    void defaultsWithoutAUsableHome_data()
    {
        QTest::addColumn<QString>("home"); // "unset", or a path; FILE: a file
        QTest::newRow("under a file") << "FILE/home";
        QTest::newRow("missing, cannot be made") << "/nonexistent";
        QTest::newRow("unset") << "unset";
    }
    void defaultsWithoutAUsableHome()
    {
        QFETCH(QString, home);
        // Each row gets its own temp folder, so a work folder made by one row is not found by the
        // next.
        const QString temp = dir_.filePath(QString("tmp-%1").arg(counter_++));
        QVERIFY(QDir().mkpath(temp));
        qputenv("TMPDIR", QFile::encodeName(temp));
        // "x" makes a regular file. The row "FILE/home" becomes that file's path plus "/home", a
        // folder that cannot exist below a file.
        const QString file = Write("x");
        if (home == "unset")
            qunsetenv("HOME");
        else
            qputenv("HOME", QString(home).replace("FILE", file).toUtf8());
        // Root could make it, and would.
        if (home == "/nonexistent" && (QFileInfo::exists(home) || ::geteuid() == 0))
            QSKIP("/nonexistent can be made here");
        // The expected name ends in the effective uid and a slash; uid 1000 gives a name ending in
        // "-1000/".
        const QString work = temp + "/velora-work-" + QString::number(::geteuid()) + "/";
        QCOMPARE(DefaultWorkFolder("/prog/"), work);
        // The work folder must be enterable only by its owner.
        QCOMPARE(Mode(work), 0700);
        // A program folder nobody may write: the preferences are kept
        // nowhere rather than in whatever the current folder is.
        const QString prefs = PreferencesFilePath("/prog/", Program::Dvd, false);
        // The path must be empty or absolute, never relative, which would resolve against the
        // current folder.
        QVERIFY2(prefs.isEmpty() || QDir::isAbsolutePath(prefs), qPrintable(prefs));
        if (home == "unset") {
            // With HOME unset there is no path at all. Saving to that empty path must fail and
            // give error text.
            QCOMPARE(prefs, QString());
            QString error;
            QVERIFY(!SavePreferences(prefs, LoadPreferences(prefs, "Main", Program::Dvd, "/prog/"),
                                     Program::Dvd, &error));
            QVERIFY(!error.isEmpty());
        }
        if (!home.startsWith("FILE"))
            return; // the video folder's default would be made at the root
        const Preferences dvd =
            LoadPreferences(Write(QByteArray()), "Main", Program::Dvd, "/prog/");
        QCOMPARE(dvd.workDir, work);
        // The output falls back to the program folder passed in, here "/prog/".
        QCOMPARE(dvd.outputPath, QString("/prog/"));
        QCOMPARE(DefaultOutputFolder("/prog/"), QString("/prog/"));
    }

    // The temp folder is everyone's: a name there that is not a folder of
    // ours that only we can enter is not used; a loose one of ours is made
    // private.
    void privateTempFolder_data()
    {
        QTest::addColumn<QString>("planted"); // "link", "file", "other user", "loose"
        QTest::addColumn<bool>("used");
        QTest::newRow("a link to a folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("another user's folder") << "other user" << false;
        QTest::newRow("ours, open to all") << "loose" << true;
    }
    void privateTempFolder()
    {
        QFETCH(QString, planted);
        QFETCH(bool, used);
        const QString temp = dir_.filePath(QString("tmp-%1").arg(counter_++));
        // "elsewhere" is the target for the link row.
        QVERIFY(QDir().mkpath(temp + "/elsewhere"));
        qputenv("TMPDIR", QFile::encodeName(temp));
        // HOME lies below a regular file, so no home-based default exists and the temp folder is
        // the only choice.
        qputenv("HOME", QFile::encodeName(Write("x") + "/home")); // no home to be had
        const QString path = temp + "/velora-work-" + QString::number(::geteuid());
        const QByteArray name = QFile::encodeName(path);
        if (planted == "link") {
            QVERIFY(QFile::link(temp + "/elsewhere", path));
        } else if (planted == "file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            // mkdir's mode is reduced by the umask, so chmod sets 0777 explicitly to make the
            // folder truly open.
            QVERIFY(::mkdir(name.constData(), 0777) == 0);
            QVERIFY(::chmod(name.constData(), 0777) == 0);
            if (planted == "other user") {
                if (::geteuid() != 0)
                    QSKIP("only root can give a folder to another user");
                QVERIFY(::chown(name.constData(), 65534, 65534) == 0);
            }
        }
        // Only the "loose" row is accepted, and it is then tightened to 0700. A link, a file, or a
        // folder owned by someone else gives an empty string from both PrivateTempFolder and
        // DefaultWorkFolder.
        QCOMPARE(PrivateTempFolder(), used ? path : QString());
        QCOMPARE(DefaultWorkFolder("/prog/"), used ? path + "/" : QString());
        if (used)
            QCOMPARE(Mode(path), 0700);
    }

    // A preferences file someone else put in place reads as no file: the
    // defaults hold, and nothing blocks or fills the memory.
    void plantedFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a link to a good file") << "link";
        QTest::newRow("larger than any preferences file") << "huge";
        QTest::newRow("a folder") << "folder";
    }
    void plantedFiles()
    {
        QFETCH(QString, kind);
        // good holds an Output Path that must not appear in the result, even when read through the
        // link.
        const QString good = Write("[Main]\r\nOutput Path=/planted/\r\n");
        const QString path = dir_.filePath(QString("planted%1.ini").arg(counter_++));
        const QByteArray name = QFile::encodeName(path);
        if (kind == "fifo") {
            // A FIFO would block a plain open-for-read until a writer appears.
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        } else if (kind == "link") {
            QVERIFY(QFile::link(good, path));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("[Main]\r\nOutput Path=/planted/\r\n") > 0);
            // The file is resized to 64 MiB (64 << 20) and begins with a valid key, so any full
            // read of it would yield /planted/.
            QVERIFY(file.resize(qint64(64) << 20)); // sparse: no disk used
        }
        const Preferences read = LoadPreferences(path, "Main", Program::Dvd, "/prog/");
        QVERIFY(read.outputPath != "/planted/");
        // Every kind of planted file, the link to a good file included, must give the home
        // default.
        QCOMPARE(read.outputPath, dir_.filePath("home") + "/Videos/");
    }

    void fileLocation_data()
    {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QString>("name");
        QTest::newRow("dvd") << Program::Dvd << "Preferences.ini";
        QTest::newRow("video") << Program::Video << "VideoPreferences.ini";
    }

    void fileLocation()
    {
        QFETCH(Program, program);
        QFETCH(QString, name);
        // With true, the file sits directly in the given folder, under a name that differs per
        // program.
        QCOMPARE(PreferencesFilePath("/opt/velora/", program, true), "/opt/velora/" + name);
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
        const QString fallback = PreferencesFilePath("/opt/velora/", program, false);
        // With false, the file goes under XDG_CONFIG_HOME in a folder that the call creates.
        QCOMPARE(fallback, dir_.filePath("config/velora/" + name));
        QVERIFY(QDir(dir_.filePath("config/velora")).exists());
    }

    // The video program's exit must not change what the DVD program reads.
    void programsKeepTheirOwnChoices()
    {
        const QString folder = dir_.path() + "/";
        const QString dvdFile = PreferencesFilePath(folder, Program::Dvd, true);
        // Both programs use the same folder, so only the file names keep their choices apart.
        const QString videoFile = PreferencesFilePath(folder, Program::Video, true);
        QVERIFY(dvdFile != videoFile);
        Preferences video;
        video.SetPolicy(Preferences::Overwrite::Overwrite);
        video.autoTurnOff = true;
        // The video program stores Overwrite, turn-off, profile 2 and an output path. The DVD file
        // stays missing, so all four reads below must show defaults.
        QVERIFY(WriteMainWindowPreferences(videoFile, 2, "/videos/", &video));
        const Preferences dvd = LoadPreferences(dvdFile, "Main", Program::Dvd, folder);
        QCOMPARE(dvd.Policy(), Preferences::Overwrite::Ask);
        QVERIFY(!dvd.autoTurnOff);
        // A missing file reads as profile index 0.
        QCOMPARE(ReadProfileIndex(dvdFile), 0);
        QCOMPARE(ReadOutputPath(dvdFile, folder), DefaultOutputFolder(folder));
    }
};

// The test needs no widgets, so it runs under a QCoreApplication.
QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
