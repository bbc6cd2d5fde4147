// Thumbnails: a frame of a real clip made by the transcoder and kept in the
// cache, the placeholder for sources that give none (never a hang), and the
// queue ending what it started.
#include "common/still_queue.h"
#include "common/transcoder.h"
#include "test_support.h"
#include "video/probe_queue.h"
#include "video/thumbnails.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

using common::StillCache;
using video::ProbeResult;
using video::ThumbnailMaker;

Q_DECLARE_METATYPE(video::ProbeResult)

namespace {

// A PNG's width and height from its header.
QSize PngSize(const QString &file)
{
    const QByteArray data = testing::ReadAll(file);
    if (data.size() < 24 || !data.startsWith("\x89PNG"))
        return QSize();
    const auto number = [&data](int at) {
        return (quint8(data[at]) << 24) | (quint8(data[at + 1]) << 16) |
               (quint8(data[at + 2]) << 8) | quint8(data[at + 3]);
    };
    return QSize(int(number(16)), int(number(20)));
}

} // namespace

class TestThumbnails : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString transcoder_;
    QString clip_;

    QString Folder(const QString &name)
    {
        const QString path = dir_.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

    // The file's probe, as the window's queue gives it.
    ProbeResult Probed(const QString &path)
    {
        video::ProbeQueue probes(transcoder_, video::ProbeCache(QString()));
        ProbeResult result;
        QObject::connect(&probes, &video::ProbeQueue::Probed,
                         [&result](const QString &, const ProbeResult &r) { result = r; });
        probes.Add(path);
        probes.WaitAll();
        return result;
    }

    // Waits for the maker's one result; false when none came in time.
    static bool WaitReady(ThumbnailMaker &maker, QString *picture, int mostMs = 30000)
    {
        QSignalSpy ready(&maker, &ThumbnailMaker::Ready);
        if (ready.isEmpty() && !ready.wait(mostMs))
            return false;
        *picture = ready.first().at(1).toString();
        return true;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<video::ProbeResult>();
        transcoder_ = testing::ProgramFolder() + "/" + common::kTranscoderFileName;
        clip_ = dir_.filePath("clip.avi");
        QVERIFY(
            testing::MakeClip(clip_, 2, {"-c:v", "mpeg4", "-c:a", "mp2"}, true, true, "320x240"));
    }

    // A real clip gets its picture, fitted in the box with its shape kept;
    // asked again, the cache answers and no transcoder starts.
    void pictureMadeOnceThenCached()
    {
        const StillCache cache(Folder("cache-clip"));
        const ProbeResult probe = Probed(clip_);
        QVERIFY2(probe.durationText.startsWith("00:00:02."), qPrintable(probe.durationText));
        QString picture;
        {
            ThumbnailMaker maker(transcoder_, cache);
            maker.Add(clip_, probe);
            QVERIFY(WaitReady(maker, &picture));
            QCOMPARE(maker.Queue().ChildrenStarted(), 1);
        }
        QVERIFY2(!picture.isEmpty(), "no picture");
        QVERIFY(picture.startsWith(cache.Folder() + "/"));
        QCOMPARE(PngSize(picture), QSize(48, 36)); // 4:3 in a 64x36 box

        ThumbnailMaker again(transcoder_, cache);
        again.Add(clip_, probe);
        QString second;
        QVERIFY(WaitReady(again, &second));
        QCOMPARE(second, picture);
        QCOMPARE(again.Queue().ChildrenStarted(), 0);

        // A file that changed is a new key: its picture is made again.
        const QString moving = dir_.filePath("moving.avi");
        QVERIFY(QFile::copy(clip_, moving));
        ThumbnailMaker before(transcoder_, cache);
        before.Add(moving, probe);
        QVERIFY(WaitReady(before, &second));
        QVERIFY(QFile::remove(moving));
        QVERIFY(testing::MakeClip(moving, 2, {"-c:v", "mpeg4"}, true, false, "160x90"));
        ThumbnailMaker changed(transcoder_, cache);
        changed.Add(moving, Probed(moving));
        QString third;
        QVERIFY(WaitReady(changed, &third));
        QCOMPARE(changed.Queue().ChildrenStarted(), 1);
        QVERIFY(!third.isEmpty() && third != second);
        QCOMPARE(PngSize(third), QSize(64, 36));
    }

    // The cache is pruned: entries unused for 60 days go, then the least
    // recently used beyond the cap; a cache hit counts as a use; files not
    // of the cache stay.
    void pruned_data()
    {
        QTest::addColumn<qint64>("mostBytes");
        QTest::addColumn<QStringList>("left");
        // a: 100 days old, b: 30 days, c: 2 days, d: 1 day (1,000 bytes each);
        // e: 90 days old but found in the cache just now; n: no picture, 61 days.
        QTest::newRow("no cap reached") << qint64(1 << 20) << QStringList{"b", "c", "d", "e"};
        QTest::newRow("cap: the oldest used go") << qint64(3000) << QStringList{"c", "d", "e"};
        QTest::newRow("cap: one entry") << qint64(1000) << QStringList{"e"};
    }
    void pruned()
    {
        QFETCH(qint64, mostBytes);
        QFETCH(QStringList, left);
        const QString folder = Folder(QString("cache-prune-%1").arg(mostBytes));
        const StillCache cache(folder);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(992, 'x');
        const QList<std::pair<QString, int>> ages{
            {"a", 100}, {"b", 30}, {"c", 2}, {"d", 1}, {"e", 90}};
        QHash<QString, QString> files;
        for (const auto &[key, days] : ages) {
            files.insert(key, cache.StorePicture(key, png));
            QFile file(files.value(key));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(now.addDays(-days), QFileDevice::FileModificationTime));
        }
        cache.StoreNoPicture("n");
        QFile none(folder + "/" + QCryptographicHash::hash("n", QCryptographicHash::Sha1).toHex() +
                   ".none");
        QVERIFY(none.open(QIODevice::ReadWrite));
        QVERIFY(none.setFileTime(now.addDays(-61), QFileDevice::FileModificationTime));
        none.close();
        testing::WriteAll(folder + "/notes.txt", "not an entry");
        QFile notes(folder + "/notes.txt");
        QVERIFY(notes.open(QIODevice::ReadWrite));
        QVERIFY(notes.setFileTime(now.addDays(-400), QFileDevice::FileModificationTime));
        notes.close();
        QString found;
        QCOMPARE(cache.Find("e", &found), StillCache::Entry::Picture);

        cache.Prune(now, 60, mostBytes);
        QStringList kept;
        for (const auto &[key, days] : ages) {
            if (QFile::exists(files.value(key)))
                kept << key;
        }
        QCOMPARE(kept, left);
        QVERIFY(!none.exists());
        QVERIFY(QFile::exists(folder + "/notes.txt"));
    }

    // A prune is due once a day; the queue does it off its thread.
    void pruneOnceADay()
    {
        const QString folder = Folder("cache-prune-daily");
        const StillCache cache(folder);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(cache.PruneDue(now));
        QVERIFY(!cache.PruneDue(now));
        QVERIFY(cache.PruneDue(now.addDays(2)));
        QFile stamp(folder + "/.pruned");
        QVERIFY(stamp.open(QIODevice::ReadWrite));
        QVERIFY(stamp.setFileTime(now.addDays(-2), QFileDevice::FileModificationTime));
        stamp.close();
        const QString old = cache.StorePicture("old", QByteArray("\x89PNG\r\n\x1a\n", 8));
        QFile file(old);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(now.addDays(-70), QFileDevice::FileModificationTime));
        file.close();
        {
            common::StillQueue queue(cache);
            QTRY_VERIFY(!QFile::exists(old));
        }
        QVERIFY(!cache.PruneDue(now));
    }

    // Sources that give no picture get the placeholder soon; those that
    // failed for what they are are not asked again, a tool that could not
    // finish in time is.
    void placeholder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("children");
        QTest::addColumn<bool>("keptAsNone");
        // The tool's time limit: short only where the tool never ends, so a
        // tool that is merely slow on a busy machine still finishes.
        QTest::addColumn<int>("limitMs");
        QTest::newRow("not a video") << "text" << 0 << false << 120000;
        QTest::newRow("sound alone") << "sound" << 1 << true << 120000;
        QTest::newRow("tool never ends") << "hanging" << 1 << false << 1000;
        QTest::newRow("tool cannot start") << "missing" << 1 << false << 120000;
    }

    void placeholder()
    {
        QFETCH(QString, kind);
        QFETCH(int, children);
        QFETCH(bool, keptAsNone);
        QFETCH(int, limitMs);
        const QString folder = Folder("placeholder-" + kind);
        QString path = folder + "/source.avi";
        QString tool = transcoder_;
        ProbeResult probe;
        if (kind == "text") {
            testing::WriteAll(path, "hello\n");
            probe = Probed(path);
            QVERIFY(!probe.error.isEmpty());
        } else if (kind == "sound") {
            path = folder + "/source.mkv";
            QVERIFY(testing::MakeClip(path, 1, {"-c:a", "libvorbis"}, false, true));
            probe = Probed(path);
            QVERIFY(probe.error.isEmpty());
        } else {
            QVERIFY(QFile::copy(clip_, path));
            probe = Probed(path);
            tool = kind == "hanging" ? testing::WriteScript(folder, "tool", "exec sleep 600\n")
                                     : folder + "/no-such-tool";
        }
        const StillCache cache(folder + "/cache");
        ThumbnailMaker maker(tool, cache);
        maker.Queue().SetTimeLimit(limitMs);
        maker.Add(path, probe);
        QString picture = "unset";
        QVERIFY(WaitReady(maker, &picture, 2 * limitMs + 60000));
        QCOMPARE(picture, QString());
        QCOMPARE(maker.Queue().ChildrenStarted(), children);
        QCOMPARE(maker.Queue().Pending(), 0);
        QCOMPARE(QDir(cache.Folder()).entryList({"*.none"}, QDir::Files).size(),
                 keptAsNone ? 1 : 0);
        for (const QProcess *child : maker.Queue().findChildren<QProcess *>())
            QCOMPARE(child->state(), QProcess::NotRunning);
    }

    // Removing a file ends its picture's child; nothing is told of it.
    void cancelEndsChild()
    {
        const QString folder = Folder("cancel");
        const QString tool = testing::WriteScript(folder, "tool", "exec sleep 600\n");
        ThumbnailMaker maker(tool, StillCache(folder + "/cache"));
        QSignalSpy ready(&maker, &ThumbnailMaker::Ready);
        ProbeResult probe;
        probe.durationText = "00:00:02.00";
        maker.Add(clip_, probe);
        QTRY_COMPARE(maker.Queue().ChildrenStarted(), 1);
        QProcess *child = maker.Queue().findChildren<QProcess *>().value(0);
        QVERIFY(child);
        QTRY_COMPARE(child->state(), QProcess::Running);
        maker.Cancel(clip_);
        QCOMPARE(maker.Queue().Pending(), 0);
        QTest::qWait(100);
        QCOMPARE(ready.size(), 0);

        // Turned off: what waits is dropped, nothing new starts.
        maker.SetEnabled(false);
        maker.Add(clip_, probe);
        QCOMPARE(maker.Queue().Pending(), 0);
    }

    // The frame's place: a tenth into the file; unknown length, the start.
    void seekTenthIn_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<QString>("seek");
        QTest::newRow("two seconds") << 2.0 << "0.200";
        QTest::newRow("an hour") << 3600.0 << "360.000";
        QTest::newRow("unknown") << -1.0 << "";
    }

    void seekTenthIn()
    {
        QFETCH(double, length);
        QFETCH(QString, seek);
        const QStringList arguments = video::ThumbnailArguments("/a/b.avi", length);
        const int at = int(arguments.indexOf("-ss"));
        QCOMPARE(at >= 0 ? arguments.value(at + 1) : QString(), seek);
        QVERIFY(arguments.indexOf("-i") > at);
        QCOMPARE(arguments.value(arguments.indexOf("-i") + 1), QString("/a/b.avi"));
        QCOMPARE(arguments.last(), QString("-"));
    }
};

QTEST_GUILESS_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
