// The video program's command-line modes, run as a user runs them.
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>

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

    // Two runs at once into one folder under Rename: each keeps its result.
    // Without the transcoder: told once, every file fails with the reason
    // on its own line, and the run goes to its end.
    void transcoderCannotStart()
    {
        const QString folder = dir_.filePath("no-transcoder-program");
        QDir().mkpath(folder);
        testing::CopyFolder(testing::ProgramFolder() + "/Profiles", folder + "/Profiles");
        // The program folder is the executable's own: a copy, not a link.
        QVERIFY(QFile::copy(Vidconv(), folder + "/vidconv"));
        QVERIFY(QFile::setPermissions(folder + "/vidconv",
                                      QFile::permissions(folder + "/vidconv") | QFile::ExeOwner));
        const QString a = dir_.filePath("first.avi");
        const QString b = dir_.filePath("second.avi");
        QVERIFY(testing::MakeClip(a, 1, {"-c:v", "mpeg4", "-c:a", "mp2"}, true, true, "160x120"));
        QVERIFY(QFile::copy(a, b));
        const QString out = dir_.filePath("no-transcoder-out");
        QDir().mkpath(out);
        QByteArray output;
        QCOMPARE(testing::RunProgram(
                     folder + "/vidconv",
                     {"--convert", "--profile", "AVI - MPEG-4 MP3", "--output", out, a, b},
                     &output),
                 1);
        const QString text = QString::fromUtf8(output);
        QCOMPARE(text.count("vidconv: Error on CreateProcess(): "), 1);
        for (const QString name : {"first", "second"}) {
            QVERIFY2(text.contains("Failed\t" + out + "/" + name + ".avi\n"), output.constData());
            QVERIFY2(text.contains("vidconv: " + name + ".avi: wmaspi.dll could not be started: "),
                     output.constData());
        }
        QVERIFY(QDir(out).isEmpty());
    }

    void twoRunsAtOnce()
    {
        const QString clip = dir_.filePath("both.avi");
        QVERIFY(testing::MakeClip(clip, 3, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, true, true,
                                  "320x240"));
        const QString out = dir_.filePath("at-once");
        QDir().mkpath(out);
        QList<QProcess *> runs;
        for (int i = 0; i < 2; ++i) {
            auto *run = new QProcess(this);
            run->setStandardInputFile(QProcess::nullDevice());
            run->start(Vidconv(), {"--convert", "--profile", "MKV - H.265 AAC", "--output", out,
                                   "--rename", clip});
            runs << run;
        }
        QStringList written;
        for (QProcess *run : runs) {
            QVERIFY(run->waitForFinished(120000));
            const QByteArray printed = run->readAllStandardOutput();
            QVERIFY2(run->exitCode() == 0, printed.constData());
            QVERIFY2(printed.startsWith("Complete\t"), printed.constData());
            written << QString::fromUtf8(printed.mid(9).trimmed());
            delete run;
        }
        QVERIFY2(written.at(0) != written.at(1), qPrintable(written.join(", ")));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 2);
        for (const QString &path : written)
            QVERIFY(qAbs(testing::ProbeDuration(path) - 3) < 0.3);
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
        QTest::newRow("no input") << QStringList{"--convert", "--output", "/tmp"}
                                  << QByteArray("no input files");
        // A start or end that is not a time is refused, never ignored.
        for (const char *time : {"nan", "99:99:99", "-5", "-i", "1:2:3", "00:00:01,5"}) {
            QTest::newRow(qPrintable(QString("--start %1").arg(time)))
                << QStringList{"--convert", "--output", "/tmp", "--start", time, "/x.avi"}
                << QByteArray("is not a time");
            QTest::newRow(qPrintable(QString("--end %1").arg(time)))
                << QStringList{"--convert", "--output", "/tmp", "--end", time, "/x.avi"}
                << QByteArray("is not a time");
        }
        QTest::newRow("end before start")
            << QStringList{"--convert", "--output", "/tmp",     "--start",
                           "00:00:04",  "--end",    "00:00:01", "/x.avi"}
            << QByteArray("--end must come after --start");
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

    // Paths that cannot be converted: each gets a "Skipped" line with its
    // reason, the others are converted, and the run ends with status 1.
    void skippedPaths_data()
    {
        QTest::addColumn<QStringList>("inputs");  // names in the case's folder
        QTest::addColumn<QStringList>("skipped"); // "name<TAB>reason"
        QTest::addColumn<int>("converted");
        QTest::newRow("all good") << QStringList{"good.mp4", "good.mkv"} << QStringList{} << 2;
        QTest::newRow("mixed") << QStringList{"good.mp4", "typo.mp4", "good.mkv", "fifo.mp4",
                                              "notes.txt"}
                               << QStringList{"typo.mp4\tno such file or folder",
                                              "fifo.mp4\tnot a regular file",
                                              "notes.txt\tunsupported file type"}
                               << 2;
        QTest::newRow("only a FIFO")
            << QStringList{"fifo.mp4"} << QStringList{"fifo.mp4\tnot a regular file"} << 0;
        QTest::newRow("list with a missing line")
            << QStringList{"good.tmp"} << QStringList{"typo.mp4\tno such file or folder"} << 1;
        QTest::newRow("list that is a FIFO")
            << QStringList{"fifo.tmp"} << QStringList{"fifo.tmp\tnot a regular file"} << 0;
        QTest::newRow("folder with a FIFO")
            << QStringList{"folder"} << QStringList{"folder/fifo.mp4\tnot a regular file"} << 1;
    }
    void skippedPaths()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, skipped);
        QFETCH(int, converted);
        static int counter = 0;
        const QString dir = dir_.filePath(QString("skip%1").arg(counter++));
        QDir().mkpath(dir + "/folder");
        QVERIFY(testing::MakeClip(dir + "/good.mp4", 1, {"-c:v", "libx264", "-pix_fmt", "yuv420p"},
                                  true, false, "160x120"));
        QFile::copy(dir + "/good.mp4", dir + "/good.mkv");
        QFile::copy(dir + "/good.mp4", dir + "/folder/good.mp4");
        for (const char *fifo : {"fifo.mp4", "fifo.tmp", "folder/fifo.mp4"})
            QCOMPARE(::mkfifo(QFile::encodeName(dir + "/" + QString(fifo)).constData(), 0600), 0);
        QFile notes(dir + "/notes.txt");
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("hello\n");
        notes.close();
        QFile list(dir + "/good.tmp");
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write((dir + "/good.mp4\n" + dir + "/typo.mp4\n").toUtf8());
        list.close();

        QStringList args{"--convert",        "--dry-run", "--profile",
                         "MP3 - Audio Only", "--output",  dir};
        for (const QString &input : inputs)
            args << dir + "/" + input;
        QByteArray output;
        const int code = testing::RunProgram(Vidconv(), args, &output, 5000);
        QCOMPARE(code, skipped.isEmpty() ? 0 : 1);
        QStringList expected;
        for (const QString &line : skipped)
            expected << "Skipped\t" + dir + "/" + line;
        QStringList got;
        int commands = 0;
        for (const QString &line : QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith("Skipped\t"))
                got << line;
            else if (line.startsWith(" -y -i "))
                ++commands;
        }
        QCOMPARE(got, expected);
        QCOMPARE(commands, converted);
    }

    void nameNotUtf8()
    {
        // A name with bytes that are not UTF-8 is refused with a reason,
        // never passed on under another name.
        const QString dir = dir_.filePath("bytes");
        QDir().mkpath(dir);
        const QByteArray name = QFile::encodeName(dir) + "/bad\xff\xfe.mp4";
        QVERIFY(testing::MakeClip(dir + "/plain.mp4", 1, {"-c:v", "libx264", "-pix_fmt", "yuv420p"},
                                  true, false, "160x120"));
        QVERIFY(::rename(QFile::encodeName(dir + "/plain.mp4").constData(), name.constData()) == 0);
        QByteArray output;
        const int code = testing::RunProgram(
            "sh",
            {"-c",
             "exec \"$0\" --convert --dry-run --output \"$1\" \"$1\"/\"$(printf "
             "'bad\\377\\376.mp4')\"",
             Vidconv(), dir},
            &output, 5000);
        // The scratch folder's clean-up cannot name this file.
        ::unlink(name.constData());
        QCOMPARE(code, 1);
        QVERIFY2(output.contains("\tname is not valid UTF-8\n"), output.constData());
        QVERIFY2(!output.contains(" -y -i "), output.constData());
    }

    void preferencesLeftAlone()
    {
        // A run that changes no setting never rewrites the preferences, and
        // a dry run never makes them: a private program folder holds them.
        const QString program = dir_.filePath("program");
        QDir().mkpath(program + "/Profiles");
        const QDir shipped(testing::ProgramFolder() + "/Profiles");
        for (const QString &name : shipped.entryList(QDir::Files))
            QFile::copy(shipped.filePath(name), program + "/Profiles/" + name);
        QVERIFY(QFile::copy(Vidconv(), program + "/vidconv"));
        QFile::link(QFileInfo(testing::ProgramFolder() + "/wmaspi.dll").symLinkTarget(),
                    program + "/wmaspi.dll");
        const QString clip = dir_.filePath("prefs.mp4");
        QVERIFY(testing::MakeClip(clip, 1, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, true, false,
                                  "160x120"));
        const QStringList args{"--convert", "--dry-run", "--profile", "MP3 - Audio Only",
                               "--output",  dir_.path(), clip};
        QByteArray output;
        QCOMPARE(testing::RunProgram(program + "/vidconv", args, &output), 0);
        const QStringList made = QDir(program).entryList(QDir::Files);
        QCOMPARE(made, (QStringList{"vidconv", "wmaspi.dll"}));

        // A binary file in its place comes back byte for byte.
        QByteArray binary(4096, '\0');
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 7919) & 0xFF);
        QFile file(program + "/VideoPreferences.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(binary);
        file.close();
        QCOMPARE(testing::RunProgram(program + "/vidconv", args, &output), 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), binary);
    }

    void probeTags()
    {
        // A tag holding "Duration: ..." does not stand for the length.
        const QString clip = dir_.filePath("tagged.mp4");
        QVERIFY(testing::MakeClip(clip, 2,
                                  {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-metadata",
                                   "title=Duration: 99:59:59.00, x", "-metadata",
                                   "comment=Stream #0:0: Video: h264, 9999x9999,"},
                                  true, false, "160x120"));
        QByteArray output;
        QCOMPARE(testing::RunProgram(Vidconv(), {"--probe", clip}, &output, 5000), 0);
        QVERIFY2(output.startsWith((clip + "\t00:00:02.00\t160x120").toUtf8()), output.constData());

        const QString fifo = dir_.filePath("probe-fifo.mp4");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(testing::RunProgram(Vidconv(), {"--probe", fifo}, &output, 5000), 1);
        QVERIFY2(output.contains("not a regular file"), output.constData());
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
