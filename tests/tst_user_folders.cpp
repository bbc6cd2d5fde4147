// A user's folders, and the files the programs keep there read back as
// planted: a FIFO, a link to a device or to another file, or a file past
// its size in an entry's place reads as no entry, at once.
#include "common/hw_encoders.h"
#include "common/run_files.h"
#include "common/still_queue.h"
#include "common/task_list_file.h"
#include "common/user_folders.h"
#include "dvd/disc/title_marks.h"
#include "test_support.h"
#include "video/probe_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts what kind names in path's place: "fifo", "zero" (a link to
// /dev/zero), "link" (a link to a copy of what was there), "large" (the
// file grown past any cap, sparse).
bool Plant(const QString &path, const QString &kind)
{
    // The POSIX calls below take the path in its local 8-bit encoding.
    const QByteArray name = QFile::encodeName(path);
    // truncate grows the file to 3 GiB (3 << 30 bytes) without writing data, so it stays sparse
    // and keeps its "{}" at the start; the file must already exist.
    if (kind == "large")
        return ::truncate(name.constData(), 3LL << 30) == 0;
    // For "link", the content is first copied to path.copy so the link points at a regular file
    // with the same bytes; a stale copy is removed first because QFile::copy will not overwrite.
    const QString copy = path + ".copy";
    QFile::remove(copy);
    if (kind == "link" && !QFile::copy(path, copy))
        return false;
    // The original must go before a FIFO or a link can take its name.
    if (!QFile::remove(path))
        return false;
    if (kind == "fifo")
        return ::mkfifo(name.constData(), 0600) == 0;
    // On Unix QFile::link makes a symbolic link, to /dev/zero for "zero" and to the copy for
    // "link".
    return QFile::link(kind == "zero" ? QString("/dev/zero") : copy, path);
}

} // namespace

class TestUserFolders : public QObject {
    Q_OBJECT

private slots:
    void folders_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected"); // HOME stands for the home folder
        QTest::newRow("cache, unset")
            << QByteArray("XDG_CACHE_HOME") << QByteArray() << "HOME/.cache/velora";
        // The trailing slash in "/srv/c/" does not give a doubled slash.
        QTest::newRow("cache, set")
            << QByteArray("XDG_CACHE_HOME") << QByteArray("/srv/c/") << "/srv/c/velora";
        // A relative value is ignored, and the home default is used as if it were unset.
        QTest::newRow("cache, relative: ignored")
            << QByteArray("XDG_CACHE_HOME") << QByteArray("c") << "HOME/.cache/velora";
        QTest::newRow("state, unset")
            << QByteArray("XDG_STATE_HOME") << QByteArray() << "HOME/.local/state/velora";
        QTest::newRow("data, set")
            << QByteArray("XDG_DATA_HOME") << QByteArray("/srv/d") << "/srv/d/velora";
        QTest::newRow("config, unset")
            << QByteArray("XDG_CONFIG_HOME") << QByteArray() << "HOME/.config/velora";
    }

    void folders()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        // The variable is put back before QCOMPARE, because a failing compare returns from the
        // slot and would otherwise leave the environment changed for later rows.
        const QByteArray saved = qgetenv(variable);
        if (value.isEmpty())
            qunsetenv(variable);
        else
            qputenv(variable, value);
        // Picks the function that reads this variable; any other variable falls to ConfigFolder.
        const QString folder = variable == "XDG_CACHE_HOME"   ? common::CacheFolder()
                               : variable == "XDG_STATE_HOME" ? common::StateFolder()
                               : variable == "XDG_DATA_HOME"  ? common::DataFolder()
                                                              : common::ConfigFolder();
        qputenv(variable, saved);
        // "HOME" in the expected text becomes QDir::homePath().
        QCOMPARE(folder, QString(expected).replace("HOME", QDir::homePath()));
    }

    // Without a home there is no per-user folder, rather than one at the
    // root of the file system.
    void noHome()
    {
        const QByteArray home = qgetenv("HOME");
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        // A home of "/" counts as no home.
        qputenv("HOME", "/");
        qunsetenv("XDG_CACHE_HOME");
        const QString folder = common::CacheFolder();
        // The form with a subfolder name must be empty as well.
        const QString probe = common::CacheFolder("probe");
        // Restored before the compares, for the same reason as in folders().
        qputenv("HOME", home);
        qputenv("XDG_CACHE_HOME", cache);
        QCOMPARE(folder, QString());
        QCOMPARE(probe, QString());
    }

    void readOwnFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("read");
        QTest::newRow("a regular file") << "regular" << true;
        QTest::newRow("a FIFO") << "fifo" << false;
        QTest::newRow("a link to /dev/zero") << "zero" << false;
        QTest::newRow("a link to a regular file") << "link" << false;
        QTest::newRow("past the cap") << "large" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("missing") << "missing" << false;
    }

    void readOwnFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, read);
        QTemporaryDir scratch;
        const QString path = scratch.filePath("entry.json");
        // For "folder", entry.json is made as a directory.
        if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        else if (kind != "missing")
            testing::WriteAll(path, "{}");
        // Every planted kind starts from a regular file holding "{}".
        if (kind != "regular" && kind != "folder" && kind != "missing")
            QVERIFY(Plant(path, kind));
        // The cap is 1024 bytes, so the 3 GiB "large" file is past it.
        const std::optional<QByteArray> data = common::ReadOwnFile(path, 1024);
        QCOMPARE(data.has_value(), read);
        if (read)
            QCOMPARE(*data, QByteArray("{}"));
        // OpenOwnFile must give the same verdict as ReadOwnFile: a result of 0 or more only where
        // the read succeeds.
        QCOMPARE(common::OpenOwnFile(path, 1024) >= 0, read);
    }

    // Each cache and state file the programs read back: a good entry is
    // found, a planted one in its place is none.
    void plantedEntries_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("kind");
        // Five readers times four kinds give 20 rows, named like "probe, fifo".
        for (const char *reader : {"probe", "thumbnail", "interlace", "encoders", "task list"}) {
            for (const char *kind : {"fifo", "zero", "link", "large"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(reader, kind))) << reader << kind;
        }
    }

    void plantedEntries()
    {
        QFETCH(QString, reader);
        QFETCH(QString, kind);
        QTemporaryDir scratch;
        const QString folder = scratch.path();
        QString entry;
        // Holds the reader's lookup, run once on the good entry and once after the plant; each
        // lambda captures by reference locals that outlive both calls.
        std::function<bool()> found;

        const QString clip = scratch.filePath("clip.mp4");
        testing::WriteAll(clip, "not really a clip");
        // The clip's bytes are not a real clip; the probe entry below is stored by hand.
        const video::ProbeCache probes(folder);
        const common::StillCache stills(folder);
        common::HwProbeSetup setup;
        setup.transcoder = clip;
        setup.cacheFile = scratch.filePath("encoders.json");
        if (reader == "probe") {
            video::ProbeResult result;
            result.durationText = "00:00:02.00";
            result.frameRate = 25;
            // The same FileStamp::Of(clip) is used to store and to find, so the stamps match.
            probes.Store(clip, video::FileStamp::Of(clip), result);
            entry = probes.EntryPath(clip);
            found = [&] {
                video::ProbeResult read;
                return probes.Find(clip, video::FileStamp::Of(clip), read);
            };
        } else if (reader == "thumbnail") {
            // The bytes open with the PNG signature, followed by filler.
            entry = stills.StorePicture("key", QByteArray("\x89PNG\r\n\x1a\n", 8) + "picture");
            found = [&] {
                return stills.Find("key", nullptr) == common::StillCache::Entry::Picture;
            };
        } else if (reader == "interlace") {
            dvd::StoreInterlace(folder, "disc", 1, dvd::kProgressive);
            entry = folder + "/disc.json";
            // A non-empty result means the entry was found.
            found = [&] { return !dvd::CachedInterlace(folder, "disc", 1).isEmpty(); };
        } else if (reader == "encoders") {
            QJsonObject root;
            // The key comes from the same setup that CachedHwEncoders is given, and each candidate
            // is listed, so the file reads as a match.
            root.insert("key", common::HwCacheKey(setup));
            QJsonArray encoders;
            for (const QString &name : common::HwEncoderCandidates())
                encoders.append(QJsonObject{{"name", name}, {"works", false}, {"reason", "none"}});
            root.insert("encoders", encoders);
            testing::WriteAll(setup.cacheFile, QJsonDocument(root).toJson());
            entry = setup.cacheFile;
            found = [&] {
                QList<common::HwEncoder> encoders;
                return common::CachedHwEncoders(setup, &encoders);
            };
        } else {
            entry = scratch.filePath("vidconv-tasks.json");
            {
                // The owner and the task list live in their own block, so both are destroyed
                // before the file is read back.
                common::RunFiles owner(scratch.filePath("runs"));
                common::TaskListFile tasks("vidconv", folder, &owner);
                tasks.Claim();
                tasks.Release();
            }
            found = [&] {
                QJsonObject read;
                return common::ReadTaskListFile(entry, "vidconv", &read);
            };
        }
        // The reader must have left a regular file at entry; otherwise Plant would fail for an
        // unrelated reason.
        QVERIFY2(QFileInfo(entry).isFile(), qPrintable(entry));
        // The good entry is found first, so the later false comes from the plant alone.
        QVERIFY(found());
        QVERIFY(Plant(entry, kind));
        // A FIFO would hold a blocking read for ever: the test's time limit
        // tells a hang.
        QVERIFY(!found());
    }

    // The thumbnail cache's prune stamp and entries: never written or
    // removed through a link.
    void stillCacheNeverThroughLinks()
    {
        QTemporaryDir scratch;
        const QString precious = scratch.filePath("precious.txt");
        testing::WriteAll(precious, "mine");
        const QString cacheFolder = scratch.filePath("cache");
        QVERIFY(QDir().mkpath(cacheFolder));
        // The prune stamp is a link to a file outside the cache.
        QVERIFY(QFile::link(precious, cacheFolder + "/.pruned"));
        const common::StillCache cache(cacheFolder);
        // Even ten days ahead the prune is not reported due, and the linked file still holds
        // "mine", so nothing was written through the link.
        QVERIFY(!cache.PruneDue(QDateTime::currentDateTimeUtc().addDays(10)));
        QCOMPARE(testing::ReadAll(precious), QByteArray("mine"));

        // A cache folder that is a link to another folder is not pruned.
        const QString elsewhere = scratch.filePath("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        const QString old = elsewhere + "/" + QString(40, 'a') + ".png";
        testing::WriteAll(old, "old picture");
        QFile file(old);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The picture is dated 100 days back, so the direct Prune call below removes it and counts
        // 1.
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-100),
                                 QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(QFile::link(elsewhere, scratch.filePath("linked")));
        const common::StillCache linked(scratch.filePath("linked"));
        // Reached through the link, nothing is removed and the count is 0.
        QCOMPARE(linked.Prune(QDateTime::currentDateTimeUtc(), 60, 0), 0);
        QVERIFY(QFileInfo::exists(old));
        // The same folder reached directly is the cache's own.
        QCOMPARE(common::StillCache(elsewhere).Prune(QDateTime::currentDateTimeUtc(), 60, 0), 1);
    }
};

// Runs the slots under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestUserFolders)
#include "tst_user_folders.moc"
