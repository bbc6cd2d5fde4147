// Probes in the background: the cache kept per file state, the queue of
// parallel probes with the real transcoder, and cancelling.
#include "common/transcoder.h"
#include "test_support.h"
#include "video/probe_cache.h"
#include "video/probe_queue.h"
#include "video/task_list.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using video::FileStamp;
using video::ProbeCache;
using video::ProbeQueue;
using video::ProbeResult;

// Lets a ProbeResult ride inside a QVariant, so the spies below can record the second argument of
// Probed and read it back with value<ProbeResult>().
Q_DECLARE_METATYPE(video::ProbeResult)

class TestProbeQueue : public QObject {
    Q_OBJECT

private:
    // Holds the clip, the cache folders and the scripts of every test in this class, so they all
    // share one place that goes away with the object.
    QTemporaryDir dir_;
    // Made once in initTestCase; tests that change, remove or damage a file work on copies, so
    // this clip keeps its two seconds and its frame size for the later tests.
    QString clip_;
    QString transcoder_;

    // The fields a probe of clip_ would give, with the end equal to the length; the cache tests
    // store it and compare each field against a fresh call.
    static ProbeResult Sample()
    {
        ProbeResult result;
        result.durationText = "00:00:02.00";
        result.frameSizeText = " 320x240 [SAR 1:1 DAR 4:3]";
        result.startText = "00:00:00.0";
        result.endText = result.durationText;
        result.frameRate = 25;
        return result;
    }

    // Empties the named folder before handing it out, so a cache starts with no entries even when
    // data rows reuse one name, as every row of damagedEntryIsIgnored does with "cache-damaged".
    QString Folder(const QString &name)
    {
        const QString path = dir_.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

    // A stand-in transcoder that never ends by itself.
    QString HangingTool()
    {
        // With exec the shell becomes the sleep, so ending the process the queue started ends the
        // sleep too and leaves nothing running.
        return testing::WriteScript(dir_.path(), "hanging-tool", "exec sleep 600\n");
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy can only record arguments of registered types, so this must run before any
        // spy on Probed.
        qRegisterMetaType<video::ProbeResult>();
        clip_ = dir_.filePath("clip.avi");
        // The 2 and the "320x240" here are why later checks expect durations starting "00:00:02.0"
        // and frame sizes starting " 320x240".
        QVERIFY(
            testing::MakeClip(clip_, 2, {"-c:v", "mpeg4", "-c:a", "mp2"}, true, true, "320x240"));
        transcoder_ = testing::ProgramFolder() + "/" + common::kTranscoderFileName;
    }

    // Starts from an empty folder, so the first Find must miss; after one Store, every text field
    // and the rate come back as given.
    void cacheKeepsWhatItWasGiven()
    {
        const ProbeCache cache(Folder("cache-kept"));
        const FileStamp stamp = FileStamp::Of(clip_);
        QVERIFY(stamp.valid);
        ProbeResult found;
        QVERIFY(!cache.Find(clip_, stamp, found));
        cache.Store(clip_, stamp, Sample());
        QVERIFY(cache.Find(clip_, stamp, found));
        QCOMPARE(found.durationText, Sample().durationText);
        QCOMPARE(found.frameSizeText, Sample().frameSizeText);
        QCOMPARE(found.startText, Sample().startText);
        QCOMPARE(found.endText, Sample().endText);
        QCOMPARE(found.frameRate, 25.0);
        // Another path of the same state is another entry.
        QVERIFY(!cache.Find(clip_ + "x", stamp, found));
        // A tool that did not start says nothing to keep.
        const QString other = dir_.filePath("other.avi");
        // A second file keeps the entry for clip_ from being overwritten by the empty result.
        QVERIFY(QFile::copy(clip_, other));
        cache.Store(other, FileStamp::Of(other), ProbeResult());
        QVERIFY(!cache.Find(other, FileStamp::Of(other), found));
    }

    void changedFileIsProbedAgain()
    {
        const ProbeCache cache(Folder("cache-changed"));
        const QString path = dir_.filePath("changing.avi");
        // QFile::copy will not replace an existing file, so a copy left by an earlier run is
        // removed first.
        QFile::remove(path);
        QVERIFY(QFile::copy(clip_, path));
        cache.Store(path, FileStamp::Of(path), Sample());
        ProbeResult found;
        QVERIFY(cache.Find(path, FileStamp::Of(path), found));
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        // Four more bytes change the file's size, so its new stamp no longer matches the stored
        // one and Find misses.
        file.write("more");
        file.close();
        QVERIFY(!cache.Find(path, FileStamp::Of(path), found));
    }

    void missingFileIsNotFound()
    {
        const ProbeCache cache(Folder("cache-missing"));
        const QString path = dir_.filePath("gone.avi");
        QVERIFY(QFile::copy(clip_, path));
        const FileStamp stamp = FileStamp::Of(path);
        cache.Store(path, stamp, Sample());
        QVERIFY(QFile::remove(path));
        ProbeResult found;
        // A removed file gives an invalid stamp, and Find with it misses even though an entry for
        // that path was stored.
        QVERIFY(!FileStamp::Of(path).valid);
        QVERIFY(!cache.Find(path, FileStamp::Of(path), found));
    }

    void damagedEntryIsIgnored_data()
    {
        // Each row swaps the first occurrence of "from" for "to" in the stored entry: broken JSON,
        // cut text, a size that no longer matches, another path, wrong value types, an empty
        // length and an array at the top.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("not JSON") << QByteArray("{") << QByteArray("garbage");
        QTest::newRow("cut short") << QByteArray("\"error\"") << QByteArray("\"err");
        QTest::newRow("size changed") << QByteArray("\"size\":\"") << QByteArray("\"size\":\"9");
        QTest::newRow("other path") << QByteArray("clip.avi") << QByteArray("clip.avj");
        QTest::newRow("length not text")
            << QByteArray("\"duration\":\"00:00:02.00\"") << QByteArray("\"duration\":2");
        QTest::newRow("rate not a number")
            << QByteArray("\"frameRate\":25") << QByteArray("\"frameRate\":\"25\"");
        QTest::newRow("nothing said")
            << QByteArray("\"duration\":\"00:00:02.00\"") << QByteArray("\"duration\":\"\"");
        QTest::newRow("an array") << QByteArray("{") << QByteArray("[{");
    }

    void damagedEntryIsIgnored()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        const ProbeCache cache(Folder("cache-damaged"));
        const FileStamp stamp = FileStamp::Of(clip_);
        cache.Store(clip_, stamp, Sample());
        QFile entry(cache.EntryPath(clip_));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QByteArray text = entry.readAll();
        entry.close();
        // On failure prints the whole entry, so a change in how entries are written shows which
        // "from" is gone.
        QVERIFY2(text.contains(from), text.constData());
        // Only the first match is replaced, since indexOf gives its position and replace works on
        // that span alone.
        text.replace(text.indexOf(from), from.size(), to);
        testing::WriteAll(entry.fileName(), text);
        ProbeResult found;
        QVERIFY(!cache.Find(clip_, stamp, found));
        // A good result replaces the damaged entry.
        cache.Store(clip_, stamp, Sample());
        QVERIFY(cache.Find(clip_, stamp, found));
    }

    void probesInParallel()
    {
        QStringList paths;
        for (int i = 0; i < 6; ++i) {
            paths << dir_.filePath(QString("many%1.avi").arg(i));
            QFile::remove(paths.last());
            QVERIFY(QFile::copy(clip_, paths.last()));
        }
        const QString cacheFolder = Folder("cache-queue");
        // The same folder serves the second queue below, which must find all six entries here.
        ProbeQueue queue(transcoder_, ProbeCache(cacheFolder));
        queue.SetParallel(3);
        QSignalSpy probed(&queue, &ProbeQueue::Probed);
        for (const QString &path : paths)
            queue.Add(path);
        // Nothing is told within Add.
        QCOMPARE(probed.count(), 0);
        // All six count as pending right after the adds, though only three may run at once.
        QCOMPARE(queue.Pending(), 6);
        QVERIFY(queue.WaitAll());
        QCOMPARE(probed.count(), 6);
        QCOMPARE(queue.Done(), 6);
        QCOMPARE(queue.Total(), 6);
        QStringList told;
        // Probes end in any order, so the paths are collected and sorted before comparing; the
        // names many0 to many5 already sort in the order built.
        for (const QList<QVariant> &signal : probed) {
            told << signal.at(0).toString();
            const auto result = signal.at(1).value<ProbeResult>();
            QVERIFY2(result.durationText.startsWith("00:00:02.0"), qPrintable(result.durationText));
            QVERIFY2(result.frameSizeText.startsWith(" 320x240"), qPrintable(result.frameSizeText));
        }
        told.sort();
        QCOMPARE(told, paths);
        // One cache file per probed clip.
        QCOMPARE(QDir(cacheFolder).entryList(QDir::Files).size(), 6);

        // Again: from the cache, with no tool at all.
        ProbeQueue again("/nonexistent/tool", ProbeCache(cacheFolder));
        QSignalSpy probedAgain(&again, &ProbeQueue::Probed);
        for (const QString &path : paths)
            again.Add(path);
        QVERIFY(again.WaitAll());
        QCOMPARE(probedAgain.count(), 6);
        QVERIFY(probedAgain.at(0).at(1).value<ProbeResult>().durationText.startsWith("00:00:02.0"));
        // An empty start error shows the missing tool was never started: every answer came from
        // the cache.
        QVERIFY(again.StartError().isEmpty());
    }

    void brokenFileAndMissingTool()
    {
        const QString broken = dir_.filePath("broken.avi");
        // 4096 bytes of 'x' are no video, so the tool runs but reports an error and no length.
        testing::WriteAll(broken, QByteArray(4096, 'x'));
        ProbeQueue queue(transcoder_, ProbeCache(Folder("cache-broken")));
        QSignalSpy probed(&queue, &ProbeQueue::Probed);
        queue.Add(broken);
        QVERIFY(queue.WaitAll());
        QCOMPARE(probed.count(), 1);
        const auto result = probed.at(0).at(1).value<ProbeResult>();
        QVERIFY(result.durationText.isEmpty());
        QVERIFY(!result.error.isEmpty());

        ProbeQueue noTool(dir_.filePath("no-such-tool"), ProbeCache(QString()));
        QSignalSpy told(&noTool, &ProbeQueue::Probed);
        noTool.Add(clip_);
        // Even a tool that cannot start ends the wait with one Probed per file, an empty length
        // and a start error kept by the queue.
        QVERIFY(noTool.WaitAll());
        QCOMPARE(told.count(), 1);
        QVERIFY(told.at(0).at(1).value<ProbeResult>().durationText.isEmpty());
        QVERIFY(!noTool.StartError().isEmpty());
    }

    void cancelEndsTheProbe()
    {
        ProbeQueue queue(HangingTool(), ProbeCache(QString()));
        queue.SetParallel(2);
        QSignalSpy probed(&queue, &ProbeQueue::Probed);
        const QStringList paths{clip_, clip_ + ".1", clip_ + ".2"};
        for (const QString &path : paths)
            queue.Add(path);
        // Polls until the queue owns two processes, matching SetParallel(2), and the third path
        // waits.
        QTRY_COMPARE(queue.findChildren<QProcess *>().size(), 2);
        QTRY_VERIFY(queue.findChildren<QProcess *>().first()->state() == QProcess::Running);
        queue.Cancel(paths.at(0)); // running
        queue.Cancel(paths.at(2)); // waiting, then running
        // Only paths.at(1) is left once the other two are cancelled.
        QCOMPARE(queue.Pending(), 1);
        queue.CancelAll();
        QCOMPARE(queue.Pending(), 0);
        QVERIFY(queue.WaitAll());
        // Gives a killed process time to report; no Probed may come from a cancelled probe.
        QTest::qWait(50);
        QCOMPARE(probed.count(), 0);
        for (QProcess *process : queue.findChildren<QProcess *>())
            QCOMPARE(process->state(), QProcess::NotRunning);
    }

    void stopEndsTheWait()
    {
        ProbeQueue queue(HangingTool(), ProbeCache(QString()));
        queue.Add(clip_);
        bool stop = false;
        QTimer::singleShot(100, [&stop] { stop = true; });
        // The hanging tool would hold WaitAll for ten minutes; the timer can only set stop if
        // WaitAll keeps events running, and then it returns false with the probe still pending.
        QVERIFY(!queue.WaitAll([&stop] { return stop; }));
        QCOMPARE(queue.Pending(), 1);
    }
};

QTEST_GUILESS_MAIN(TestProbeQueue)
#include "tst_probe_queue.moc"
