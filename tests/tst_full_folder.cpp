// Runs into a full file system: a small tmpfs as the output folder or as the
// DVD work folder. Never Complete, the reason names the lack of space, no
// partial or work file is left and an earlier output stays byte-identical.
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every file under folder, as paths relative to it.
QStringList FilesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    return files;
}

// The files a run left in a cache folder, without the caches the programs
// keep there on purpose: the video program's probe results, what the DVD
// program knows of each disc.
QStringList LeftUnder(const QString &cache)
{
    QStringList files = FilesUnder(cache);
    files.removeIf([](const QString &file) {
        return file.startsWith("velora/probe/") || file.startsWith("velora/discs/");
    });
    return files;
}

} // namespace

class TestFullFolder : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString clip_;
    QString dvd_;
    int counter_ = 0;

private slots:
    void initTestCase()
    {
        clip_ = dir_.filePath("clip.mp4");
        QVERIFY(testing::MakeClip(clip_, 20, {"-c:v", "mpeg4", "-q:v", "3", "-c:a", "aac"}));
        dvd_ = dir_.filePath("dvd");
        QVERIFY(testing::MakeTestDvd(dvd_));
    }

    void fullFolder_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("workFolderFull"); // else the output folder
        QTest::addColumn<QString>("outputName");
        const QStringList dvd{"--convert",        "DVD",        "--title", "1", "--profile",
                              "AVI - MPEG-4 MP3", "--overwrite"};
        QTest::newRow("video, output folder")
            << "vidconv"
            << QStringList{"--convert", "CLIP", "--profile", "AVI - MPEG-4 MP3", "--overwrite"}
            << false << "clip.avi";
        QTest::newRow("DVD, work folder") << "dvdconv" << dvd << true << "Title01.avi";
        QTest::newRow("DVD, output folder, two passes")
            << "dvdconv" << (QStringList(dvd) << "--two-pass") << false << "Title01.avi";
        QTest::newRow("DVD, output folder, one pass")
            << "dvdconv" << (QStringList(dvd) << "--one-pass") << false << "Title01.avi";
    }
    void fullFolder()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, workFolderFull);
        QFETCH(QString, outputName);
        const QString base = dir_.filePath(QString("case%1").arg(counter_++));
        const QString mount = base + "/mount";
        const QString seed = base + "/seed";
        const QString kept = base + "/kept";
        const QString output = workFolderFull ? base + "/out" : mount;
        const QString cache = workFolderFull ? mount : base + "/cache";
        QDir().mkpath(seed);
        QDir().mkpath(cache);
        QDir().mkpath(output);
        // The earlier result sits where the new one would go.
        const QByteArray earlier = "an earlier, good result";
        testing::WriteAll((workFolderFull ? output : seed) + "/" + outputName, earlier);

        arguments.replaceInStrings(QRegularExpression("^CLIP$"), clip_);
        arguments.replaceInStrings(QRegularExpression("^DVD$"), dvd_);
        arguments << "--output" << output;
        QByteArray printed;
        const int code = testing::RunOnTmpfs(mount, 256, workFolderFull ? QString() : seed, kept,
                                             testing::ProgramFolder() + "/" + program, arguments,
                                             &printed, "XDG_CACHE_HOME=" + cache.toUtf8());
        if (code == testing::kNoTmpfs)
            QSKIP("no tmpfs can be mounted in a namespace of our own here");
        QVERIFY2(code == 1, printed.constData());
        QVERIFY2(printed.contains(("Failed\t" + output + "/" + outputName + "\n").toUtf8()),
                 printed.constData());
        // The reason, on the line after the status.
        QVERIFY2(QRegularExpression("No space left on device|not enough free space")
                     .match(QString::fromUtf8(printed))
                     .hasMatch(),
                 printed.constData());

        const QString outputAfter = workFolderFull ? output : kept;
        QCOMPARE(FilesUnder(outputAfter), QStringList{outputName});
        QCOMPARE(testing::ReadAll(outputAfter + "/" + outputName), earlier);
        QCOMPARE(LeftUnder(workFolderFull ? kept : cache), QStringList());
    }

    // Another writer fills the folder while the tool runs (after the free
    // space was checked): the reason names the full folder first, whatever
    // the tool said last. The other writer is a wrapper around the real
    // tool that fills the folder the tool writes into, then starts it.
    void filledMeanwhile_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("workFolder"); // else the output folder
        QTest::addColumn<QString>("outputName");
        QTest::addColumn<QString>("reason"); // how the reason starts
        QTest::newRow("DVD rip, work folder") << "dvdconv"
                                              << "asapi.dll" << true << "Title01.avi"
                                              << "No space left on device in the work folder ";
        QTest::newRow("video, output folder") << "vidconv"
                                              << "wmaspi.dll" << false << "clip.avi"
                                              << "No space left on device";
    }
    void filledMeanwhile()
    {
        QFETCH(QString, program);
        QFETCH(QString, tool);
        QFETCH(bool, workFolder);
        QFETCH(QString, outputName);
        QFETCH(QString, reason);
        const QString base = dir_.filePath(QString("case%1").arg(counter_++));
        const QString mount = base + "/mount";
        const QString kept = base + "/kept";
        const QString folder = testing::MakeProgramFolder(base + "/program");
        QVERIFY(QFile::copy(testing::ProgramFolder() + "/" + program, folder + "/" + program));
        const QString real = QFileInfo(folder + "/" + tool).symLinkTarget();
        QVERIFY(QFile::remove(folder + "/" + tool));
        // The last argument is the file the tool writes (after "-o" for the encoder).
        // Only a file on the small tmpfs is filled: the transcoder also reads
        // (probes) files on the real disk, which must never be filled.
        testing::WriteScript(folder, tool,
                             "for a; do last=$a; done\n"
                             "case \"$last\" in \"" +
                                 mount.toUtf8() + "\"/*) dd if=/dev/zero of=\"" + mount.toUtf8() +
                                 "/filler\" bs=64k 2>/dev/null;; esac\n"
                                 "exec " +
                                 real.toUtf8() + " \"$@\"\n");
        const QString output = workFolder ? base + "/out" : mount;
        const QString cache = workFolder ? mount : base + "/cache";
        QDir().mkpath(output);
        QDir().mkpath(cache);
        QStringList arguments{"--convert",   "--profile", "AVI - MPEG-4 MP3",
                              "--overwrite", "--output",  output};
        if (program == "dvdconv")
            arguments << dvd_ << "--title"
                      << "1"
                      << "--two-pass";
        else
            arguments << clip_;
        QByteArray printed;
        const int code =
            testing::RunOnTmpfs(mount, 4096, QString(), kept, folder + "/" + program, arguments,
                                &printed, "XDG_CACHE_HOME=" + cache.toUtf8());
        if (code == testing::kNoTmpfs)
            QSKIP("no tmpfs can be mounted in a namespace of our own here");
        QVERIFY2(code == 1, printed.constData());
        QVERIFY2(printed.contains(("Failed\t" + output + "/" + outputName + "\n").toUtf8()),
                 printed.constData());
        const QString said =
            program + ": " + (program == "dvdconv" ? outputName : "clip.mp4") + ": " + reason;
        QVERIFY2(printed.contains(said.toUtf8()), printed.constData());
        // Nothing of ours is left beside the other writer's file.
        QCOMPARE(LeftUnder(kept).filter(QRegularExpression("^(?!(.*/)?filler$)")), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestFullFolder)
#include "tst_full_folder.moc"
