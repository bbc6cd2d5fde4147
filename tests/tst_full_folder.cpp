// Runs into a full file system: a small tmpfs as the output folder or as the
// DVD work folder. Never Complete, the reason names the lack of space, no
// partial or work file is left and an earlier output stays byte-identical.
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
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
        QCOMPARE(FilesUnder(workFolderFull ? kept : cache), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestFullFolder)
#include "tst_full_folder.moc"
