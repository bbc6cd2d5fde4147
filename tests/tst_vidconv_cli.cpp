// The video program's command-line modes, run as a user runs them.
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <QTemporaryDir>
#include <QTest>
#include <csignal>

class TestVidconvCli : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString Vidconv() const { return testing::ProgramFolder() + "/vidconv"; }

private slots:
    void probe()
    {
        const QString clip = dir_.filePath("a clip.mp4");
        QVERIFY(testing::MakeClip(clip, 3, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, true, false,
                                  "320x240"));
        QByteArray output;
        QCOMPARE(testing::RunProgram(Vidconv(), {"--probe", clip}, &output), 0);
        QCOMPARE(output, (clip + "\t00:00:03.00\t320x240 [SAR 1:1 DAR 4:3]\n").toUtf8());

        const QString text = dir_.filePath("notes.txt");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
        file.close();
        QCOMPARE(testing::RunProgram(Vidconv(), {"--probe", clip, text}, &output), 1);
        QVERIFY(output.endsWith((text + "\t\t\n").toUtf8()));
    }

    void convert()
    {
        const QString clip = dir_.filePath("source clip.avi");
        QVERIFY(testing::MakeClip(clip, 6, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, true, true,
                                  "320x240"));
        const QString out = dir_.filePath("out");
        QDir().mkpath(out);
        QByteArray output;
        const QStringList base{"--convert", "--profile", "MP4 - H.264 AAC",
                               "--output",  out,         "--overwrite"};

        QCOMPARE(
            testing::RunProgram(Vidconv(),
                                base + QStringList{"--start", "00:00:01.5", "--end", "00:00:04",
                                                   "--name", "part.mkv", "--dry-run", clip},
                                &output),
            0);
        QCOMPARE(output, (" -y -i \"" + clip +
                          "\" -c:v libx264 -b:v 1200k -c:a aac -b:a 128k -preset medium"
                          " -pix_fmt yuv420p -threads 0 -ss 00:00:01.5 -t 2.5 \"" +
                          out + "/part.mp4\"\n")
                             .toUtf8());

        QCOMPARE(testing::RunProgram(
                     Vidconv(),
                     base + QStringList{"--start", "00:00:01", "--end", "00:00:04", clip}, &output),
                 0);
        QVERIFY(output.endsWith(("Complete\t" + out + "/source clip.mp4\n").toUtf8()));
        QVERIFY(qAbs(testing::ProbeDuration(out + "/source clip.mp4") - 3) < 0.5);

        // Today's containers are inputs too, also from the command line.
        const QString webm = dir_.filePath("web clip.webm");
        QVERIFY(testing::MakeClip(webm, 1, {"-c:v", "libvpx-vp9", "-c:a", "libopus"}, true, true,
                                  "160x120"));
        QCOMPARE(testing::RunProgram(Vidconv(), base + QStringList{"--dry-run", webm}, &output), 0);
        QVERIFY2(output.startsWith((" -y -i \"" + webm + "\"").toUtf8()), output.constData());

        // Renaming never replaces: the first item's renamed name is taken.
        QCOMPARE(testing::RunProgram(Vidconv(),
                                     QStringList{"--convert", "--profile", "MP3 - Audio Only",
                                                 "--output", out, "--rename", clip, clip},
                                     &output),
                 0);
        QCOMPARE(testing::RunProgram(Vidconv(),
                                     QStringList{"--convert", "--profile", "MP3 - Audio Only",
                                                 "--output", out, "--rename", clip},
                                     &output),
                 0);
        QVERIFY(output.endsWith(("Complete\t" + out + "/source clip_1.mp3\n").toUtf8()));
        QCOMPARE(testing::RunProgram(Vidconv(),
                                     QStringList{"--convert", "--profile", "MP3 - Audio Only",
                                                 "--output", out, "--rename", clip},
                                     &output),
                 0);
        QVERIFY(output.endsWith(("Complete\t" + out + "/source clip_1_2.mp3\n").toUtf8()));

        // A file that is not media fails the run.
        const QString text = dir_.filePath("text.avi");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
        file.close();
        QCOMPARE(testing::RunProgram(Vidconv(), base + QStringList{text, clip}, &output), 1);
        QVERIFY(output.contains(("Failed\t" + out + "/text.mp4\n").toUtf8()));
        QVERIFY(output.endsWith(("Complete\t" + out + "/source clip.mp4\n").toUtf8()));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("unknown profile")
            << QStringList{"--convert", "--profile", "Nope", "--output", "/tmp", "/x.avi"}
            << QByteArray("unknown profile");
        QTest::newRow("missing folder")
            << QStringList{"--convert", "--output", "/no/such/folder", "/x.avi"}
            << QByteArray("The output path does not exist");
        QTest::newRow("no input") << QStringList{"--convert", "--output", "/tmp",
                                                 "/no/such/file.avi"}
                                  << QByteArray("no input files");
        QTest::newRow("both policies")
            << QStringList{"--convert", "--rename", "--overwrite", "/x.avi"}
            << QByteArray("exclude");
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        QByteArray output;
        QCOMPARE(testing::RunProgram(Vidconv(), args, &output), 2);
        QVERIFY2(output.contains(message), output.constData());
        QCOMPARE(output.count('\n'), 1);
    }

    void interruptStops()
    {
        const QString clip = dir_.filePath("long.mpg");
        QVERIFY(testing::MakeClip(clip, 40, {"-c:v", "mpeg2video", "-c:a", "mp2"}, true, true,
                                  "640x480"));
        const QString out = dir_.filePath("interrupt");
        QDir().mkpath(out);
        QProcess process;
        process.start(Vidconv(), {"--convert", "--profile", "MKV - H.265 AAC", "--output", out,
                                  "--overwrite", clip});
        QVERIFY(process.waitForStarted());
        QTest::qWait(2000);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(process.readAllStandardOutput().startsWith("Stop\t"));
        QByteArray ps;
        testing::RunProgram(
            "sh", {"-c", "ps -eo args | grep -F \"" + out + "\" | grep -v grep || true"}, &ps);
        QCOMPARE(ps, QByteArray());
    }

    void listProfiles()
    {
        QByteArray output;
        QCOMPARE(testing::RunProgram(Vidconv(), {"--list-profiles"}, &output), 0);
        QVERIFY(output.startsWith("AVI - MPEG-4 MP3\nM4A - AAC Audio Only\n"));
    }

    void usage()
    {
        QByteArray output;
        QCOMPARE(testing::RunProgram(Vidconv(), {"--help"}, &output), 0);
        QVERIFY(output.contains("--probe"));
        QCOMPARE(testing::RunProgram(Vidconv(), {"--version"}, &output), 0);
        QVERIFY(output.contains("2.0"));
        QCOMPARE(testing::RunProgram(Vidconv(), {"--probe"}, &output), 2);
        QVERIFY(testing::RunProgram(Vidconv(), {"--no-such-option"}, &output) != 0);
    }
};

QTEST_GUILESS_MAIN(TestVidconvCli)
#include "tst_vidconv_cli.moc"
