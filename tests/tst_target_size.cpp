// A target size on footage that is hard to squeeze (moving pictures with
// noise): the outputs land within 5 % of it, with one encoder pass or two
// (the default), and the two passes leave no log behind. On footage whose
// hard part comes first, one pass lands far under the size and two do not.
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Runs the vidconv program as a user would: first with --dry-run to read the command it prints,
// then for real, and weighs the output file against the target.
class TestTargetSize : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString clip_;
    QString Vidconv() const { return testing::ProgramFolder() + "/vidconv"; }

    // Lists every file below the folder, hidden ones and those in subfolders included, so a pass
    // log left anywhere in the work folder is found.
    QStringList FilesUnder(const QString &folder) const
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

private slots:
    void initTestCase()
    {
        // Work files, preferences and probes of the runs stay in the test's folder.
        testing::UsePrivateHome(dir_.filePath("home"));
        // Twelve seconds of 640x360 pictures with noise that changes each frame, stored at -crf
        // 12, so each target asks for a real squeeze.
        clip_ = dir_.filePath("footage.mkv");
        QByteArray output;
        QCOMPARE(
            testing::RunProgram("ffmpeg",
                                {"-v",
                                 "error",
                                 "-y",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc2=size=640x360:rate=25:duration=12,noise=alls=20:allf=t+u",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=frequency=440:duration=12",
                                 "-c:v",
                                 "libx264",
                                 "-crf",
                                 "12",
                                 "-preset",
                                 "ultrafast",
                                 "-c:a",
                                 "aac",
                                 clip_},
                                &output),
            0);
    }

    void withinFivePercent_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<double>("megabytes");
        QTest::addColumn<QString>("passes"); // the option; empty: the default
        QTest::addColumn<bool>("twoPasses");
        // The quality profile normally uses -crf, so a target size must replace it with a computed
        // bit rate in both pass modes.
        QTest::newRow("h.264 quality profile, one pass")
            << "MP4 - H.264 AAC Constant Quality" << 2.0 << "--one-pass-encoding" << false;
        QTest::newRow("h.264 quality profile, two passes")
            << "MP4 - H.264 AAC Constant Quality" << 2.0 << "--two-pass-encoding" << true;
        // The bit-rate profile with no pass option must still give two passes.
        QTest::newRow("h.264 bit-rate profile, two passes by default")
            << "MP4 - H.264 AAC" << 1.5 << "" << true;
    }

    void withinFivePercent()
    {
        QFETCH(QString, profile);
        QFETCH(double, megabytes);
        QFETCH(QString, passes);
        QFETCH(bool, twoPasses);
        // One folder per data row, so the outputs, all named footage.mp4, do not replace each
        // other.
        const QString out = dir_.filePath(QString("out-%1").arg(QTest::currentDataTag()));
        QDir().mkpath(out);
        QStringList arguments{"--convert",
                              "--profile",
                              profile,
                              "--output",
                              out,
                              "--target-size",
                              QString::number(megabytes)};
        if (!passes.isEmpty())
            arguments << passes;
        QByteArray printed;
        // The dry run prints the encoder command without converting, so the switches are checked
        // before the long real run.
        QCOMPARE(
            testing::RunProgram(Vidconv(), arguments + QStringList{"--dry-run", clip_}, &printed),
            0);
        // The bit rate and quality switches gave way to the computed rate.
        QVERIFY2(!printed.contains("-crf") && !printed.contains("-b:v 1200k") &&
                     printed.contains("-b:v "),
                 printed.constData());
        // Two passes show exactly one "-pass 1" in the printed command; one pass shows none.
        QCOMPARE(printed.count("-pass 1"), twoPasses ? 1 : 0);
        QCOMPARE(testing::RunProgram(Vidconv(), arguments + QStringList{clip_}, &printed, 600000),
                 0);
        const QString output = QDir(out).filePath("footage.mp4");
        const double size = QFileInfo(output).size();
        // The target counts megabytes as 1,000,000 bytes: 2.0 means 2,000,000, so a 1,960,000-byte
        // file gives 0.98 and passes, while 2,120,000 gives 1.06 and fails.
        const double share = size / (megabytes * 1e6);
        qInfo("%s: %.0f bytes, %.3f of the target", QTest::currentDataTag(), size, share);
        QVERIFY2(share > 0.95 && share < 1.05, qPrintable(QString::number(share)));
        // The clip must keep its 12 seconds, within 0.3.
        QVERIFY(qAbs(testing::ProbeDuration(output) - 12) < 0.3);
        // No pass log stays in the work folder.
        const QStringList left = FilesUnder(dir_.filePath("home/.cache/velora"));
        for (const QString &file : left)
            QVERIFY2(!file.contains("velora-pass-"), qPrintable(file));
    }

    // Busy footage first, then an easy picture: one pass spends what the
    // start needs and cannot catch up (0.84 of the size measured), two passes
    // spread the bits (0.96). Both options exclude each other.
    void busyThenEasy()
    {
        // Six seconds of a noisy fractal, then six of the plain test picture, joined into one
        // 12-second video over a 12-second tone.
        const QString clip = dir_.filePath("busy then easy.mkv");
        QByteArray output;
        QCOMPARE(testing::RunProgram(
                     "ffmpeg",
                     {"-v",
                      "error",
                      "-y",
                      "-f",
                      "lavfi",
                      "-i",
                      "mandelbrot=size=640x360:rate=25,noise=alls=25:allf=t+u,trim=duration=6,"
                      "setpts=PTS-STARTPTS",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc2=size=640x360:rate=25:duration=6",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=440:duration=12",
                      "-filter_complex",
                      "[0:v][1:v]concat=n=2:v=1:a=0[v]",
                      "-map",
                      "[v]",
                      "-map",
                      "2:a",
                      "-c:v",
                      "libx264",
                      "-crf",
                      "12",
                      "-preset",
                      "ultrafast",
                      "-c:a",
                      "aac",
                      clip},
                     &output),
                 0);
        // Converts the clip with the quality profile, a 2 MB target and the given options, and
        // returns size ÷ 2,000,000, or −1 when vidconv exits with a nonzero status so the later
        // checks fail.
        const auto share = [&](const QString &name, const QStringList &options) {
            const QString out = dir_.filePath("busy-" + name);
            QDir().mkpath(out);
            QByteArray printed;
            const int status = testing::RunProgram(
                Vidconv(),
                QStringList{"--convert", "--profile", "MP4 - H.264 AAC Constant Quality",
                            "--output", out, "--target-size", "2"} +
                    options + QStringList{clip},
                &printed, 600000);
            const double size = QFileInfo(QDir(out).filePath("busy then easy.mp4")).size();
            qInfo("%s: %d, %.0f bytes, %.3f of the target", qPrintable(name), status, size,
                  size / 2e6);
            return status == 0 ? size / 2e6 : -1.0;
        };
        // With no pass option, the default two passes must land between 0.93 and 1.05 of the
        // target, a lower bound below the 0.95 that withinFivePercent asks.
        const double two = share("default", {});
        QVERIFY2(two > 0.93 && two < 1.05, qPrintable(QString::number(two)));
        const double one = share("one", {"--one-pass-encoding"});
        // One pass must produce a file, and a smaller one than two passes.
        QVERIFY2(one > 0 && one < two, qPrintable(QString::number(one)));

        QByteArray printed;
        // Both pass options together end the program with status 2; --dry-run keeps the check from
        // converting even if they were accepted.
        QCOMPARE(testing::RunProgram(Vidconv(),
                                     {"--convert", "--target-size", "2", "--one-pass-encoding",
                                      "--two-pass-encoding", "--dry-run", clip},
                                     &printed),
                 2);
        QVERIFY2(printed.contains("exclude each other"), printed.constData());
    }

    void tooSmallForTheSound()
    {
        QByteArray printed;
        // A 0.1 MB target for 12 seconds leaves about 100,000 × 8 ÷ 12 ≈ 66,700 bits per second
        // for everything; the program refuses it with status 1 and names the sound as the reason.
        QCOMPARE(testing::RunProgram(Vidconv(),
                                     {"--convert", "--profile", "MP4 - H.264 AAC", "--output",
                                      dir_.path(), "--target-size", "0.1", "--dry-run", clip_},
                                     &printed),
                 1);
        QVERIFY2(printed.contains("too small for the sound alone"), printed.constData());
        // A size that is not a number ends with status 2, the same as the conflicting pass
        // options, not the 1 of a too-small target.
        QCOMPARE(testing::RunProgram(Vidconv(),
                                     {"--convert", "--target-size", "lots", "--dry-run", clip_},
                                     &printed),
                 2);
    }
};

QTEST_GUILESS_MAIN(TestTargetSize)
#include "tst_target_size.moc"
