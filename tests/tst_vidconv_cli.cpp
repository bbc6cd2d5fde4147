// The video program's command-line modes, run as a user runs them.
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// Each slot starts the built vidconv as a child process, the way a user would from a shell, and
// then checks its exit status, its printed lines and the files it leaves behind. The exit statuses
// checked are 0 when every item succeeds, 1 when any item is skipped, fails or is stopped, and 2
// for a usage error. All slots share the scratch folder dir_, and each slot uses its own names
// inside it.
class TestVidconvCli : public QObject {
    Q_OBJECT

private:
    // Holds every clip, output folder, private program copy and cache the slots make, and is
    // removed when the object is destroyed. A few clips are made once and reused across data rows:
    // five.mp4, dotted.mp4 and planted.avi.
    QTemporaryDir dir_;
    // Path of the program in the build's program folder. Several slots copy it elsewhere so that
    // it runs with a program folder of their own.
    QString Vidconv() const { return testing::ProgramFolder() + "/vidconv"; }

private slots:
    // Runs before every other slot, so every later run of the program sees the variable.
    // probingSeveral relies on this to find the cache under dir_/cache/velora/probe.
    void initTestCase()
    {
        // The probe cache of the program runs stays in the test's folder.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath("cache")));
    }

    // A probe line is the path, a tab, the length as HH:MM:SS.hh, a tab, and then the frame size
    // with its aspect ratios. For example, 320x240 with square pixels gives DAR 4:3, because
    // 320/240 reduces to 4/3.
    void probe()
    {
        // The space in the name checks that probe lines print the path as it is, without quotes.
        const QString clip = dir_.filePath("a clip.mp4");
        QVERIFY(testing::MakeClip(clip, 3, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, true, false,
                                  "320x240"));
        QByteArray output;
        // The output buffer receives both of the program's streams, because the stderr reason
        // lines are looked for in it further down.
        QCOMPARE(testing::RunProgram(Vidconv(), {"--probe", clip}, &output), 0);
        QCOMPARE(output, (clip + "\t00:00:03.00\t320x240 [SAR 1:1 DAR 4:3]\n").toUtf8());

        const QString text = dir_.filePath("notes.txt");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
        file.close();
        // Probing one good file and one file that is not media gives status 1. The bad file still
        // gets its line, with empty length and size fields (two tabs in a row). endsWith is used
        // because the good file's line comes first.
        QCOMPARE(testing::RunProgram(Vidconv(), {"--probe", clip, text}, &output), 1);
        // The reason follows the file's line.
        QVERIFY2(output.endsWith((text + "\t\t\nvidconv: " + text +
                                  ": the file cannot be read: Invalid data found when "
                                  "processing input\n")
                                     .toUtf8()),
                 output.constData());
    }

    // Several files: probed in parallel before the first conversion, said on
    // stderr; each command has its file's length, and the second run takes
    // them from the cache.
    void probingSeveral()
    {
        // The clips last 2, 3 and 4 seconds, so a 1.5 s end falls inside every one of them.
        QStringList clips;
        for (int i = 0; i < 3; ++i) {
            clips << dir_.filePath(QString("several %1.avi").arg(i));
            QVERIFY(testing::MakeClip(clips.last(), 2 + i, {"-c:v", "mpeg4", "-an"}, true, false,
                                      "160x120"));
        }
        // A dry run prints the transcoder commands without running them, so only the probing and
        // the planning are exercised.
        const QStringList arguments =
            QStringList{"--convert", "--profile", "MP4 - H.264 AAC", "--output",
                        dir_.path(), "--end",     "00:00:01.5",      "--dry-run"} +
            clips;
        // The first pass fills the probe cache and the second pass reads from it. The "probing n
        // of 3" progress lines are still expected on both passes.
        for (int run = 0; run < 2; ++run) {
            QByteArray output;
            QCOMPARE(testing::RunProgram(Vidconv(), arguments, &output), 0);
            // Only the first and the last progress counts are checked, because the parallel probes
            // can finish in any order.
            QVERIFY2(output.contains("vidconv: probing 1 of 3\n"), output.constData());
            QVERIFY2(output.contains("vidconv: probing 3 of 3\n"), output.constData());
            // The trim is kept only where the length is known.
            QCOMPARE(output.count(" -t 1.5 "), 3);
            // The check is ">= 3" rather than an exact count, because the probe slot ran earlier
            // and already put its own entries in the same cache.
            if (run == 0)
                QVERIFY(QDir(dir_.filePath("cache/velora/probe")).entryList(QDir::Files).size() >=
                        3);
        }
    }

    // The source lasts 6 s and has both video and MP3 audio, so the trims and the MP3 extraction
    // further down have material to work on.
    void convert()
    {
        const QString clip = dir_.filePath("source clip.avi");
        QVERIFY(testing::MakeClip(clip, 6, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, true, true,
                                  "320x240"));
        const QString out = dir_.filePath("out");
        QDir().mkpath(out);
        QByteArray output;
        // Every run in this slot uses --overwrite, so a rerun into out replaces the earlier
        // outputs instead of renaming them.
        const QStringList base{"--convert", "--profile", "MP4 - H.264 AAC",
                               "--output",  out,         "--overwrite"};

        // Start 00:00:01.5 and end 00:00:04 give "-ss 00:00:01.5 -t 2.5" (4 - 1.5 = 2.5): the
        // start is passed on as typed, while the length is computed.
        QCOMPARE(
            testing::RunProgram(Vidconv(),
                                base + QStringList{"--start", "00:00:01.5", "--end", "00:00:04",
                                                   "--name", "part.mp4", "--dry-run", clip},
                                &output),
            0);
        // The printed line holds the transcoder arguments only, starting with a space, with the
        // input and output paths in double quotes. --name part.mp4 is used as given, because its
        // extension already matches the profile's.
        QCOMPARE(output, (" -y -i \"" + clip +
                          "\" -c:v libx264 -b:v 1200k -c:a aac -b:a 128k -preset medium"
                          " -pix_fmt yuv420p -threads 0 -ss 00:00:01.5 -t 2.5 \"" +
                          out + "/part.mp4\"\n")
                             .toUtf8());

        // A real run from 1 s to 4 s must yield about 3 s of output, within 0.5 s.
        QCOMPARE(testing::RunProgram(
                     Vidconv(),
                     base + QStringList{"--start", "00:00:01", "--end", "00:00:04", clip}, &output),
                 0);
        // Without --name, the output takes the source's base name and the profile's extension, so
        // "source clip.avi" becomes "source clip.mp4".
        QVERIFY(output.endsWith(("Complete\t" + out + "/source clip.mp4\n").toUtf8()));
        QVERIFY(qAbs(testing::ProbeDuration(out + "/source clip.mp4") - 3) < 0.5);

        // Today's containers are inputs too, also from the command line.
        const QString webm = dir_.filePath("web clip.webm");
        // A WebM source with VP9 video and Opus audio is accepted as an input.
        QVERIFY(testing::MakeClip(webm, 1, {"-c:v", "libvpx-vp9", "-c:a", "libopus"}, true, true,
                                  "160x120"));
        // Only the start of the command is checked: it must read the quoted WebM path as its
        // input.
        QCOMPARE(testing::RunProgram(Vidconv(), base + QStringList{"--dry-run", webm}, &output), 0);
        QVERIFY2(output.startsWith((" -y -i \"" + webm + "\"").toUtf8()), output.constData());

        // Renaming never replaces: the first item's renamed name is taken.
        QCOMPARE(testing::RunProgram(Vidconv(),
                                     QStringList{"--convert", "--profile", "MP3 - Audio Only",
                                                 "--output", out, "--rename", clip, clip},
                                     &output),
                 0);
        // Each following run is checked by its final line. A name that is taken gets another _N
        // appended to the stem that exists, so "source clip_1" becomes "source clip_1_2".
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
        // A file named .avi that holds text passes the extension check and only fails once it is
        // processed.
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
        file.close();
        // The bad item comes first. Status 1 together with a final Complete line for the clip
        // shows that items run in argument order and that one failure does not stop the items
        // after it.
        QCOMPARE(testing::RunProgram(Vidconv(), base + QStringList{text, clip}, &output), 1);
        QVERIFY(output.contains(("Failed\t" + out + "/text.mp4\n").toUtf8()));
        QVERIFY(output.endsWith(("Complete\t" + out + "/source clip.mp4\n").toUtf8()));
    }

    // Two runs at once into one folder under Rename: each keeps its result.
    // Without the transcoder: told once, every file fails with the reason
    // on its own line, and the run goes to its end.
    void transcoderCannotStart()
    {
        // The private folder gets only the program and its Profiles, with no wmaspi.dll beside it,
        // so the transcoder cannot be started from there.
        const QString folder = dir_.filePath("no-transcoder-program");
        QDir().mkpath(folder);
        testing::CopyFolder(testing::ProgramFolder() + "/Profiles", folder + "/Profiles");
        // The program folder is the executable's own: a copy, not a link.
        QVERIFY(QFile::copy(Vidconv(), folder + "/vidconv"));
        // The execute bit is set explicitly, so the copy can be run whatever permissions the copy
        // left on it.
        QVERIFY(QFile::setPermissions(folder + "/vidconv",
                                      QFile::permissions(folder + "/vidconv") | QFile::ExeOwner));
        const QString a = dir_.filePath("first.avi");
        const QString b = dir_.filePath("second.avi");
        QVERIFY(testing::MakeClip(a, 1, {"-c:v", "mpeg4", "-c:a", "mp2"}, true, true, "160x120"));
        QVERIFY(QFile::copy(a, b));
        const QString out = dir_.filePath("no-transcoder-out");
        QDir().mkpath(out);
        QByteArray output;
        // This is item failure (status 1), not a usage error (status 2).
        QCOMPARE(testing::RunProgram(
                     folder + "/vidconv",
                     {"--convert", "--profile", "AVI - MPEG-4 MP3", "--output", out, a, b},
                     &output),
                 1);
        const QString text = QString::fromUtf8(output);
        // The start error is printed once for the whole run, even though there are two items.
        QCOMPARE(text.count("vidconv: Error on CreateProcess(): "), 1);
        // Each item gets its own Failed line, named with the AVI profile's .avi extension, and its
        // own reason naming wmaspi.dll.
        for (const QString name : {"first", "second"}) {
            QVERIFY2(text.contains("Failed\t" + out + "/" + name + ".avi\n"), output.constData());
            QVERIFY2(text.contains("vidconv: " + name + ".avi: wmaspi.dll could not be started: "),
                     output.constData());
        }
        // No partial output file may remain for either item.
        QVERIFY(QDir(out).isEmpty());
    }

    // Both processes are started before either is waited on, so they compete for the same output
    // name under --rename.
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
            // Standard input comes from the null device, so neither child reads from the test's
            // input.
            run->setStandardInputFile(QProcess::nullDevice());
            run->start(Vidconv(), {"--convert", "--profile", "MKV - H.265 AAC", "--output", out,
                                   "--rename", clip});
            runs << run;
        }
        QStringList written;
        for (QProcess *run : runs) {
            // Each run gets up to 120 s to finish.
            QVERIFY(run->waitForFinished(120000));
            const QByteArray printed = run->readAllStandardOutput();
            QVERIFY2(run->exitCode() == 0, printed.constData());
            QVERIFY2(printed.startsWith("Complete\t"), printed.constData());
            // mid(9) drops "Complete\t", which is 9 characters (the 8 letters plus the tab), and
            // leaves the written path.
            written << QString::fromUtf8(printed.mid(9).trimmed());
            delete run;
        }
        // The two runs must report different names, so neither run replaced the other's result.
        QVERIFY2(written.at(0) != written.at(1), qPrintable(written.join(", ")));
        // Exactly two files, hidden ones included, means no temporary or partial file was left in
        // the folder.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 2);
        // Each result must be the whole 3 s source, within 0.3 s.
        for (const QString &path : written)
            QVERIFY(qAbs(testing::ProbeDuration(path) - 3) < 0.3);
    }

    // Each row gives the arguments and a fragment the single output line must contain.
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
        // --convert with an output folder but no input paths.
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
        // An end earlier than the start is refused for the whole run, before any item is looked
        // at.
        QTest::newRow("end before start")
            << QStringList{"--convert", "--output", "/tmp",     "--start",
                           "00:00:04",  "--end",    "00:00:01", "/x.avi"}
            << QByteArray("--end must come after --start");
        // The times rows keep tenths: a shorter trim would be refused per
        // item for an end that does not come after its start.
        QTest::newRow("a trim of 0.05 s")
            << QStringList{"--convert", "--output", "/tmp",        "--start",
                           "00:00:01",  "--end",    "00:00:01.05", "/x.avi"}
            << QByteArray("vidconv: --end must be at least 0.1 s after --start\n");
        // A trim of 0.099 s is still under the 0.1 s floor, so the limit is checked on the exact
        // value and not on a rounded one.
        QTest::newRow("a trim of 0.099 s")
            << QStringList{"--convert", "--output", "/tmp",         "--start",
                           "00:00:01",  "--end",    "00:00:01.099", "/x.avi"}
            << QByteArray("vidconv: --end must be at least 0.1 s after --start\n");
        // With no --start, the end is measured from 0, so an end at 0.05 s is too close to the
        // file's start.
        QTest::newRow("an end 0.05 s in")
            << QStringList{"--convert", "--output", "/tmp", "--end", "00:00:00.05", "/x.avi"}
            << QByteArray("vidconv: --end must be at least 0.1 s after the file's start\n");
        // This row gives no --output at all, yet the expected message is the one about the two
        // policies.
        QTest::newRow("both policies")
            << QStringList{"--convert", "--rename", "--overwrite", "/x.avi"}
            << QByteArray("exclude");
    }
    // Every row must give status 2 and exactly one newline, so a usage error prints its message
    // alone, with no extra usage text.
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
        // Of five inputs, three are refused: a missing path, a FIFO and a .txt file. The two good
        // files are still converted.
        QTest::newRow("mixed") << QStringList{"good.mp4", "typo.mp4", "good.mkv", "fifo.mp4",
                                              "notes.txt"}
                               << QStringList{"typo.mp4\tno such file or folder",
                                              "fifo.mp4\tnot a regular file",
                                              "notes.txt\tunsupported file type"}
                               << 2;
        QTest::newRow("only a FIFO")
            << QStringList{"fifo.mp4"} << QStringList{"fifo.mp4\tnot a regular file"} << 0;
        // good.tmp is read as a list of paths, one per line, holding good.mp4 and the missing
        // typo.mp4. The list's good entry converts, and the missing one is skipped under its own
        // name.
        QTest::newRow("list with a missing line")
            << QStringList{"good.tmp"} << QStringList{"typo.mp4\tno such file or folder"} << 1;
        // A list that is itself a FIFO is refused as not a regular file, so it is never read.
        QTest::newRow("list that is a FIFO")
            << QStringList{"fifo.tmp"} << QStringList{"fifo.tmp\tnot a regular file"} << 0;
        // A folder given as input is expanded. Its FIFO is skipped with the path shown inside the
        // folder, and its good.mp4 is converted.
        QTest::newRow("folder with a FIFO")
            << QStringList{"folder"} << QStringList{"folder/fifo.mp4\tnot a regular file"} << 1;
    }
    // The same fixture is built for every row; each row picks some of its files as inputs.
    void skippedPaths()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, skipped);
        QFETCH(int, converted);
        // The static counter gives each row its own folder (skip0, skip1, …), so files from
        // earlier rows never mix in.
        static int counter = 0;
        const QString dir = dir_.filePath(QString("skip%1").arg(counter++));
        QDir().mkpath(dir + "/folder");
        QVERIFY(testing::MakeClip(dir + "/good.mp4", 1, {"-c:v", "libx264", "-pix_fmt", "yuv420p"},
                                  true, false, "160x120"));
        QFile::copy(dir + "/good.mp4", dir + "/good.mkv");
        QFile::copy(dir + "/good.mp4", dir + "/folder/good.mp4");
        // All three FIFOs are made for every row. mkfifo returns 0 on success, and 0600 lets only
        // the owner open them.
        for (const char *fifo : {"fifo.mp4", "fifo.tmp", "folder/fifo.mp4"})
            QCOMPARE(::mkfifo(QFile::encodeName(dir + "/" + QString(fifo)).constData(), 0600), 0);
        QFile notes(dir + "/notes.txt");
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("hello\n");
        notes.close();
        // good.tmp is the list file: one absolute path per line, one that exists and one that does
        // not.
        QFile list(dir + "/good.tmp");
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write((dir + "/good.mp4\n" + dir + "/typo.mp4\n").toUtf8());
        list.close();

        QStringList args{"--convert",        "--dry-run", "--profile",
                         "MP3 - Audio Only", "--output",  dir};
        for (const QString &input : inputs)
            args << dir + "/" + input;
        QByteArray output;
        // The 5000 ms limit matters here: opening a FIFO for reading waits for a writer, so a run
        // that tried to read one would hang past it.
        const int code = testing::RunProgram(Vidconv(), args, &output, 5000);
        // The status is 0 only when no path was skipped. A single skip makes it 1, even when other
        // items convert.
        QCOMPARE(code, skipped.isEmpty() ? 0 : 1);
        QStringList expected;
        for (const QString &line : skipped)
            expected << "Skipped\t" + dir + "/" + line;
        QStringList got;
        int commands = 0;
        // Skipped lines are collected in the order printed, and command lines are only counted, so
        // both checks ignore any other output.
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
        // The name is built as raw bytes, because a QString cannot carry bytes that are not UTF-8.
        const QByteArray name = QFile::encodeName(dir) + "/bad\xff\xfe.mp4";
        QVERIFY(testing::MakeClip(dir + "/plain.mp4", 1, {"-c:v", "libx264", "-pix_fmt", "yuv420p"},
                                  true, false, "160x120"));
        // POSIX rename is used so the bytes reach the file system unchanged.
        QVERIFY(::rename(QFile::encodeName(dir + "/plain.mp4").constData(), name.constData()) == 0);
        QByteArray output;
        // sh passes the argument on as raw bytes: $0 is the program and $1 is the folder. The
        // printf octal escapes give the same two bytes as the name built above.
        const int code = testing::RunProgram(
            "sh",
            {"-c",
             "exec \"$0\" --convert --dry-run --output \"$1\" \"$1\"/\"$(printf "
             "'bad\\377\\376.mp4')\"",
             Vidconv(), dir},
            &output, 5000);
        // The scratch folder's clean-up cannot name this file.
        ::unlink(name.constData());
        // The refusal is an item result (status 1), not a usage error.
        QCOMPARE(code, 1);
        QVERIFY2(output.contains("\tname is not valid UTF-8\n"), output.constData());
        // No command may be printed, so the file is not handed on under any other spelling.
        QVERIFY2(!output.contains(" -y -i "), output.constData());
    }

    void preferencesLeftAlone()
    {
        // A run that changes no setting never rewrites the preferences, and
        // a dry run never makes them: a private program folder holds them.
        const QString program = dir_.filePath("program");
        // Only the shipped profile files are copied. The private folder starts with no preferences
        // file.
        QDir().mkpath(program + "/Profiles");
        const QDir shipped(testing::ProgramFolder() + "/Profiles");
        for (const QString &name : shipped.entryList(QDir::Files))
            QFile::copy(shipped.filePath(name), program + "/Profiles/" + name);
        QVERIFY(QFile::copy(Vidconv(), program + "/vidconv"));
        // The build folder's wmaspi.dll is a symlink. The private folder links to the same target
        // instead of copying it.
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
        // entryList sorts by name, so exactly these two entries mean the dry run created no
        // VideoPreferences.ini.
        QCOMPARE(made, (QStringList{"vidconv", "wmaspi.dll"}));

        // A binary file in its place comes back byte for byte.
        QByteArray binary(4096, '\0');
        // The buffer is filled with a varied byte pattern, so any rewrite of the file, even one
        // that kept some text, would change the bytes compared below.
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 7919) & 0xFF);
        QFile file(program + "/VideoPreferences.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(binary);
        file.close();
        // The same dry run is repeated with the file present. It must leave the file byte for byte
        // as written.
        QCOMPARE(testing::RunProgram(program + "/vidconv", args, &output), 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), binary);
    }

    void probeTags()
    {
        // A tag holding "Duration: ..." does not stand for the length.
        const QString clip = dir_.filePath("tagged.mp4");
        // The title and comment tags are written in the form of the transcoder's own report lines,
        // to see whether the probe confuses tag text with the real values.
        QVERIFY(testing::MakeClip(clip, 2,
                                  {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-metadata",
                                   "title=Duration: 99:59:59.00, x", "-metadata",
                                   "comment=Stream #0:0: Video: h264, 9999x9999,"},
                                  true, false, "160x120"));
        QByteArray output;
        QCOMPARE(testing::RunProgram(Vidconv(), {"--probe", clip}, &output, 5000), 0);
        // The length must be the real 2.00 s and the size the real 160x120, not the values held in
        // the tags.
        QVERIFY2(output.startsWith((clip + "\t00:00:02.00\t160x120").toUtf8()), output.constData());

        const QString fifo = dir_.filePath("probe-fifo.mp4");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Probing a FIFO gives status 1 with a reason. The 5000 ms limit would catch a run that
        // blocked opening it.
        QCOMPARE(testing::RunProgram(Vidconv(), {"--probe", fifo}, &output, 5000), 1);
        QVERIFY2(output.contains("not a regular file"), output.constData());
    }

    // What a trim asks for decides the verdict: an end past the source's
    // end gives the rest of the file (kept, Complete); a trim under a tenth
    // is a usage error, and a start past the end is refused before the
    // transcoder runs, with that cause; neither becomes "-t 0".
    void trimVerdict_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        // "Complete", the item's reason on stderr, or "usage: " and the
        // usage error's message
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("seconds"); // of the output when Complete
        const QString tooShort = "usage: --end must be at least 0.1 s after --start";
        // Start 2 s with an end past the source gives the remaining 5 - 2 = 3 s.
        QTest::newRow("end past the source's end") << "00:00:02"
                                                   << "00:02:00"
                                                   << "Complete" << 3.0;
        // With no start and an end past the source, the whole 5 s is kept.
        QTest::newRow("end past the end, no start") << ""
                                                    << "00:01:00"
                                                    << "Complete" << 5.0;
        // 4.9 s to 5 s is a trim of exactly 0.1 s, the smallest one allowed, and it ends at the
        // source's end.
        QTest::newRow("a tenth before the end") << "00:00:04.9"
                                                << "00:00:05"
                                                << "Complete" << 0.1;
        // 4.99 s to 5 s is a 0.01 s trim, so it is refused as a usage error.
        QTest::newRow("a hundredth before the end") << "00:00:04.99"
                                                    << "00:00:05" << tooShort << 0.0;
        // The same 0.01 s trim away from the end is refused too, so the rule depends on the trim's
        // length and not on its position.
        QTest::newRow("a hundredth at the source's start") << "00:00:02.99"
                                                           << "00:00:03" << tooShort << 0.0;
        // A trim of one microsecond is refused by the same rule.
        QTest::newRow("microseconds") << "00:00:00.000001"
                                      << "00:00:00.000002" << tooShort << 0.0;
        // Start 10 s on a 5 s source is an item failure. The reason gives both the typed start and
        // the probed length.
        QTest::newRow("start past the end")
            << "00:00:10"
            << "00:00:20"
            << "The start time (00:00:10) is after the end of the file (00:00:05.00)." << 0.0;
        // The start alone is enough to refuse the item, even when no end is given.
        QTest::newRow("start past the end, no end")
            << "00:00:10"
            << ""
            << "The start time (00:00:10) is after the end of the file (00:00:05.00)." << 0.0;
    }
    // The 5 s clip is made on the first row only and reused by later rows.
    void trimVerdict()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, status);
        QFETCH(double, seconds);
        const QString clip = dir_.filePath("five.mp4");
        if (!QFile::exists(clip))
            QVERIFY(testing::MakeClip(clip, 5, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, true,
                                      false, "160x120"));
        // Each row writes into a folder named after its data tag, so one row's leftovers cannot
        // satisfy another row's empty-folder check.
        const QString out = dir_.filePath(QString("trim-") + QTest::currentDataTag());
        QDir().mkpath(out);
        QStringList args{"--convert", "--profile", "MP4 - H.264 AAC",
                         "--output",  out,         "--overwrite"};
        if (!start.isEmpty())
            args << "--start" << start;
        if (!end.isEmpty())
            args << "--end" << end;
        QByteArray output;
        // Usage rows must give status 2 and the exact message on both the dry run and the real
        // run. mid(7) strips "usage: ", which is 7 characters.
        if (status.startsWith("usage: ")) {
            for (const QStringList &more : {QStringList{"--dry-run", clip}, QStringList{clip}}) {
                QCOMPARE(testing::RunProgram(Vidconv(), args + more, &output), 2);
                QCOMPARE(output, ("vidconv: " + status.mid(7) + "\n").toUtf8());
            }
            // A refused usage must leave the row's folder empty.
            QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
            return;
        }
        const bool complete = status == "Complete";
        // The dry run must already reach the verdict the real run gives: 0 for Complete, 1 for a
        // refused item.
        QCOMPARE(testing::RunProgram(Vidconv(), args + QStringList{"--dry-run", clip}, &output),
                 complete ? 0 : 1);
        // No case may produce "-t 0". A command is printed only for rows that complete, so a start
        // past the end is refused before any command exists.
        QVERIFY2(!output.contains(" -t 0 ") && output.contains(" -y -i ") == complete,
                 output.constData());
        // The real run repeats the arguments without --dry-run and must give the same status.
        QCOMPARE(testing::RunProgram(Vidconv(), args + QStringList{clip}, &output),
                 complete ? 0 : 1);
        if (complete) {
            QVERIFY2(output.endsWith(("Complete\t" + out + "/five.mp4\n").toUtf8()),
                     output.constData());
            // The output's probed length must be within 0.3 s of the row's expected seconds. For
            // the 0.1 s row, that means under 0.4 s.
            QVERIFY(qAbs(testing::ProbeDuration(out + "/five.mp4") - seconds) < 0.3);
        } else {
            QVERIFY2(output.contains(("Failed\t" + out + "/five.mp4\n").toUtf8()),
                     output.constData());
            // The reason is prefixed by the source's file name alone, not its full path.
            QVERIFY2(output.contains(("vidconv: five.mp4: " + status + "\n").toUtf8()),
                     output.constData());
            // A failed item must leave no file, hidden ones included.
            QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
    }

    // A stored profile past the list and no --profile: refused as a usage
    // error, never a transcoder run without options.
    // A typed name is kept whole, dots and all, and gets the profile's
    // extension; the profile's own extension typed is not doubled.
    void dottedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("a year") << "holiday.2024"
                                << "holiday.2024.mp4";
        QTest::newRow("an episode") << "Show.S01E02"
                                    << "Show.S01E02.mp4";
        QTest::newRow("the profile's extension") << "Show.S01E02.mp4"
                                                 << "Show.S01E02.mp4";
        // The profile's extension typed in capitals is recognised and written in the profile's
        // lower case: "Holiday.MP4" becomes "Holiday.mp4".
        QTest::newRow("the profile's extension in capitals") << "Holiday.MP4"
                                                             << "Holiday.mp4";
        // An extension other than the profile's counts as part of the name, so ".mp4" is still
        // appended after "part.mkv".
        QTest::newRow("another extension is part of the name") << "part.mkv"
                                                               << "part.mkv.mp4";
    }
    // The clip and the output folder are shared by all rows. Dry runs write nothing, so the rows
    // cannot collide.
    void dottedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        const QString clip = dir_.filePath("dotted.mp4");
        if (!QFile::exists(clip))
            QVERIFY(testing::MakeClip(clip, 1, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, true,
                                      false, "160x120"));
        const QString out = dir_.filePath("dotted");
        QDir().mkpath(out);
        QByteArray output;
        QCOMPARE(testing::RunProgram(Vidconv(),
                                     {"--convert", "--profile", "MP4 - H.264 AAC", "--output", out,
                                      "--name", name, "--dry-run", clip},
                                     &output),
                 0);
        // Only the last quoted path of the command, which is the output, is checked.
        QVERIFY2(output.endsWith(("\"" + out + "/" + file + "\"\n").toUtf8()), output.constData());
    }

    void storedProfileOutOfRange()
    {
        const QString program = dir_.filePath("program-99");
        testing::MakeProgramFolder(program);
        QVERIFY(QFile::copy(Vidconv(), program + "/vidconv"));
        // The stored index 99 is written with CRLF line ends in a [Main] section.
        testing::WriteAll(program + "/VideoPreferences.ini", "[Main]\r\nProfile=99\r\n");
        const QString clip = dir_.filePath("profile99.mp4");
        QVERIFY(testing::MakeClip(clip, 1, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, true, false,
                                  "160x120"));
        // The dry run and the real run must both give status 2 with exactly this single line.
        for (const QStringList &mode : {QStringList{"--dry-run"}, QStringList{}}) {
            QByteArray output;
            QCOMPARE(testing::RunProgram(program + "/vidconv",
                                         QStringList{"--convert", "--output", dir_.path()} + mode +
                                             QStringList{clip},
                                         &output),
                     2);
            QCOMPARE(output,
                     QByteArray("vidconv: Please select a valid output profile. (--profile)\n"));
        }
        // The output that would be named after the clip, without its extension, must not exist in
        // the output folder.
        QVERIFY(!QFile::exists(dir_.filePath("profile99")));
    }

    // A preferences file of the earlier version holds the place of its
    // profile in that version's list only: "Profile=5" was MP4 - H.264 AAC,
    // whatever sorts in front of it today.
    void earlierStoredProfile()
    {
        const QString program = dir_.filePath("program-earlier");
        testing::MakeProgramFolder(program);
        QVERIFY(QFile::copy(Vidconv(), program + "/vidconv"));
        // No --profile is passed, so the stored index 5 alone chooses the profile.
        testing::WriteAll(program + "/VideoPreferences.ini", "[Main]\r\nProfile=5\r\n");
        const QString clip = dir_.filePath("earlier.mp4");
        QVERIFY(testing::MakeClip(clip, 1, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, true, false,
                                  "160x120"));
        const QString out = dir_.filePath("out-earlier");
        QDir().mkpath(out);
        QByteArray output;
        QCOMPARE(testing::RunProgram(program + "/vidconv",
                                     {"--convert", "--output", out, "--dry-run", clip}, &output),
                 0);
        // The options must be those of MP4 - H.264 AAC, the same ones the convert slot prints, and
        // the output must get .mp4. The command must contain no "-crf".
        QVERIFY2(output.contains(" -c:v libx264 -b:v 1200k -c:a aac") &&
                     output.endsWith("/out-earlier/earlier.mp4\"\n") && !output.contains("-crf"),
                 output.constData());
    }

    // Names with a line break, a carriage return or a tab stay on one line
    // of the per-file output, quoted with C escapes; plain names as they are.
    void controlCharactersQuoted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "plain name.mp4"
                               << "plain name.mp4";
        QTest::newRow("newline") << "two\nlines.mp4"
                                 << "\"two\\nlines.mp4\"";
        QTest::newRow("carriage return") << "cr\rname.mp4"
                                         << "\"cr\\rname.mp4\"";
        QTest::newRow("tab") << "tab\tname.mp4"
                             << "\"tab\\tname.mp4\"";
        // This name holds a quote, a backslash and a newline. The quote is shown escaped, the
        // backslash doubled and the newline as \n, all inside quotes.
        QTest::newRow("quote and backslash with a newline") << "q\"b\\\n.mp4"
                                                            << "\"q\\\"b\\\\\\n.mp4\"";
    }
    // Each row gets its own folder, named from the data tag with spaces turned to dashes, and the
    // clip is made directly under the row's name.
    void controlCharactersQuoted()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        const QString folder =
            dir_.filePath("names-" + QString(QTest::currentDataTag()).replace(' ', '-'));
        QDir().mkpath(folder + "/out");
        const QString clip = folder + "/" + name;
        QVERIFY(testing::MakeClip(clip, 1,
                                  {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, true,
                                  true, "160x120"));
        // QProcess is used directly, so standard output can be read apart from standard error.
        QProcess probe;
        probe.start(Vidconv(), {"--probe", clip});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        QString stdoutText = QString::fromUtf8(probe.readAllStandardOutput());
        // A single newline shows that any line break in the name was written as an escape.
        QCOMPARE(stdoutText.count('\n'), 1);
        // When the name is quoted, the quote opens before the folder, so the whole path sits
        // inside one pair of quotes. The opening quote of shown is therefore moved in front of the
        // folder.
        QVERIFY2(stdoutText.startsWith((shown.startsWith('"') ? "\"" + folder + "/" + shown.mid(1)
                                                              : folder + "/" + shown) +
                                       "\t00:00:01"),
                 qPrintable(stdoutText));

        QProcess convert;
        convert.start(Vidconv(), {"--convert", "--profile", "MP3 - Audio Only", "--output",
                                  folder + "/out", clip});
        QVERIFY(convert.waitForFinished(60000));
        QCOMPARE(convert.exitCode(), 0);
        stdoutText = QString::fromUtf8(convert.readAllStandardOutput());
        // The output name is the shown form with .mp4 replaced by the MP3 profile's .mp3, with the
        // escapes kept.
        const QString outName = QString(shown).replace(".mp4", ".mp3");
        const QString expected = outName.startsWith('"') ? "\"" + folder + "/out/" + outName.mid(1)
                                                         : folder + "/out/" + outName;
        // Standard output must hold exactly the one Complete line, with the whole output path
        // quoted the same way.
        QCOMPARE(stdoutText, "Complete\t" + expected + "\n");
    }

    // Reasons that name the cause: a file or folder that the user may not
    // read, and a name that is not UTF-8. Run as nobody when run as root
    // (root reads everything).
    void unreadableInputs()
    {
        const QString folder = dir_.filePath("unreadable");
        QDir().mkpath(folder + "/locked");
        // The scratch folder and this folder are opened to other users, so nobody can pass through
        // them when the runs are made as root.
        QVERIFY(::chmod(QFile::encodeName(dir_.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        const QString clip = folder + "/secret.mp4";
        QVERIFY(testing::MakeClip(clip, 1, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, true, false,
                                  "160x120"));
        QVERIFY(QFile::copy(clip, folder + "/locked/inside.mp4"));
        // Mode 0 removes every permission, so only root could still read the clip and the locked
        // folder.
        QVERIFY(::chmod(QFile::encodeName(clip).constData(), 0) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder + "/locked").constData(), 0) == 0);
        // Run by root, the user is nobody, who may not reach the build's
        // program folder (a checkout in a private folder): a copy of the
        // program beside the test's files serves.
        QString program = Vidconv();
        if (::geteuid() == 0) {
            const QString copy = testing::MakeProgramFolder(dir_.filePath("nobody program"));
            QVERIFY(QFile::copy(Vidconv(), copy + "/vidconv"));
            program = copy + "/vidconv";
        }
        // When not running as root, the program is run as the test's own user. As root, setpriv
        // runs it as uid and gid 65534 with no extra groups. The working folder and HOME are /tmp,
        // a place that user can reach.
        const auto asUser = [&program](const QStringList &args, QByteArray *output) {
            if (::geteuid() != 0)
                return testing::RunProgram(program, args, output, 30000);
            return testing::RunProgram(
                "setpriv",
                QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", program} +
                    args,
                output, 30000, "/tmp", "HOME=/tmp");
        };
        QByteArray output;
        // An unreadable file still gets its probe line with empty fields, then the exact reason,
        // with status 1.
        QCOMPARE(asUser({"--probe", clip}, &output), 1);
        QCOMPARE(output, (clip + "\t\t\nvidconv: " + clip +
                          ": the file cannot be read: Permission denied\n")
                             .toUtf8());
        // The unreadable folder cannot be expanded, so it gives one Skipped line with the cause
        // and no command. Its mode is restored afterwards, so the scratch folder can be removed.
        QCOMPARE(asUser({"--convert", "--dry-run", "--profile", "MP3 - Audio Only", "--output",
                         "/tmp", folder + "/locked"},
                        &output),
                 1);
        QCOMPARE(output,
                 ("Skipped\t" + folder + "/locked\tthe folder cannot be read (Permission denied)\n")
                     .toUtf8());
        ::chmod(QFile::encodeName(folder + "/locked").constData(), 0755);

        // Bytes that are not UTF-8 in the name: said so, not "no such file".
        const QString bytes = folder + "/bytes";
        QDir().mkpath(bytes);
        // The clip is made readable again, so it can be copied below.
        QVERIFY(::chmod(QFile::encodeName(clip).constData(), 0644) == 0);
        const QByteArray name = QFile::encodeName(bytes) + "/bad\xff.mp4";
        QVERIFY(QFile::copy(clip, bytes + "/plain.mp4"));
        QVERIFY(::rename(QFile::encodeName(bytes + "/plain.mp4").constData(), name.constData()) ==
                0);
        // This probe runs as the test's own user. sh passes the name on as raw bytes, the same
        // bytes as built above.
        const int code = testing::RunProgram(
            "sh",
            {"-c", "exec \"$0\" --probe \"$1\"/\"$(printf 'bad\\377.mp4')\"", Vidconv(), bytes},
            &output, 30000);
        ::unlink(name.constData());
        // The file is unlinked first, because its name cannot be spelled as a QString for the
        // scratch folder's removal.
        QCOMPARE(code, 1);
        QVERIFY2(output.endsWith(": name is not valid UTF-8\n"), output.constData());
    }

    void interruptStops()
    {
        const QString clip = dir_.filePath("long.mpg");
        // A 40 s 640x480 MPEG-2 source keeps the H.265 transcoder busy long enough to be
        // interrupted in the middle of its work.
        QVERIFY(testing::MakeClip(clip, 40, {"-c:v", "mpeg2video", "-c:a", "mp2"}, true, true,
                                  "640x480"));
        const QString out = dir_.filePath("interrupt");
        QDir().mkpath(out);
        QProcess process;
        process.start(Vidconv(), {"--convert", "--profile", "MKV - H.265 AAC", "--output", out,
                                  "--overwrite", clip});
        QVERIFY(process.waitForStarted());
        // Interrupted while its transcoder writes into the folder, however
        // long the start takes on a busy machine.
        const auto converting = [&process, &out] {
            for (const qint64 child : testing::LiveDescendants(process.processId()))
                if (testing::ReadAll(QString("/proc/%1/cmdline").arg(child)).contains(out.toUtf8()))
                    return true;
            return false;
        };
        // The lambda is polled for up to 120 s, and SIGINT is sent to vidconv itself only after it
        // returns true.
        QTRY_VERIFY_WITH_TIMEOUT(converting(), 120000);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(120000));
        // Status 1, with standard output beginning with "Stop\t", is the verdict for an
        // interrupted item.
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(process.readAllStandardOutput().startsWith("Stop\t"));
        QByteArray ps;
        // Lists every process's arguments and keeps those naming the output folder, dropping grep
        // itself. "|| true" keeps a run with no match from failing.
        testing::RunProgram(
            "sh", {"-c", "ps -eo args | grep -F \"" + out + "\" | grep -v grep || true"}, &ps);
        // Empty output means no transcoder was left running after vidconv exited.
        QCOMPARE(ps, QByteArray());
    }

    void listProfiles()
    {
        QByteArray output;
        QCOMPARE(testing::RunProgram(Vidconv(), {"--list-profiles"}, &output), 0);
        // The shipped profiles are listed one per line, sorted by name.
        QVERIFY(output.startsWith("AVI - MPEG-4 MP3\nM4A - AAC Audio Only\n"));

        // The user's own copy of a shipped profile is marked; the others are not.
        const QString data = dir_.filePath("list-data");
        // The user's profiles are read from velora/Profiles under XDG_DATA_HOME, which is set only
        // for the run below.
        QDir().mkpath(data + "/velora/Profiles");
        // A file with the same name as a shipped profile counts as the user's copy of it, whatever
        // its content.
        QVERIFY(QFile::copy(testing::ProgramFolder() + "/Profiles/MP3 - Audio Only.vpf",
                            data + "/velora/Profiles/M4A - AAC Audio Only.vpf"));
        QVERIFY(QFile::copy(testing::ProgramFolder() + "/Profiles/MP3 - Audio Only.vpf",
                            data + "/velora/Profiles/Mine.vpf"));
        // The arguments after the timeout are the working folder, left empty here, and one
        // environment assignment.
        QCOMPARE(testing::RunProgram(Vidconv(), {"--list-profiles"}, &output, 120000, QString(),
                                     "XDG_DATA_HOME=" + data.toUtf8()),
                 0);
        // The user's copy takes the shipped profile's place in the sort order, with a tab and
        // "yours" after its name.
        QVERIFY2(output.startsWith("AVI - MPEG-4 MP3\nM4A - AAC Audio Only\tyours\n"),
                 output.constData());
        QVERIFY2(output.contains("\nMine\n"), output.constData());
        // Exactly one tab in the whole listing means only that one entry is marked.
        QCOMPARE(output.count('\t'), 1);
    }

    // A profile someone hands the user, with a row that adds options: the
    // item fails with the row named before the transcoder starts, and no
    // file is written, there or anywhere.
    void plantedProfileRow_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("value"); // the row's value in the profile
        QTest::addColumn<QString>("said");
        const QString elsewhere = dir_.filePath("elsewhere");
        QTest::newRow("a second output")
            << "Video Codec"
            << "libx265 -y " + elsewhere + "/second.mkv"
            << "The profile row \"Video Codec\" adds an option that is not allowed: -y";
        QTest::newRow("a private file attached")
            << "Threads"
            << "0 -attach " + elsewhere + "/secret.txt"
            << "The profile row \"Threads\" adds an option that is not allowed: -attach";
        QTest::newRow("a library loaded")
            << "Volume"
            << "ladspa=file=" + elsewhere + "/lib.so:p=x"
            << "The profile row \"Volume\" adds a filter that is not allowed: ladspa";
    }

    // Builds a user profile from the shipped MKV one with one planted row, then checks both runs
    // of it.
    void plantedProfileRow()
    {
        QFETCH(QString, section);
        QFETCH(QString, value);
        QFETCH(QString, said);
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '-');
        const QString elsewhere = dir_.filePath("elsewhere");
        QDir().mkpath(elsewhere);
        // The file that -attach would pick up is written first, so the check below would show if
        // anything new appeared next to it.
        testing::WriteAll(elsewhere + "/secret.txt", "private");
        const QString clip = dir_.filePath("planted.avi");
        if (!QFileInfo::exists(clip))
            QVERIFY(testing::MakeClip(clip, 1, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, true, true,
                                      "160x120"));
        // The shipped MKV profile with the row's value (a fixed row's Value,
        // a text row's Caption, a choice row's shown Value list item).
        QString profile = QString::fromUtf8(
            testing::ReadAll(testing::ProgramFolder() + "/Profiles/MKV - H.265 AAC.vpf"));
        // Finds the section's header. The section runs up to the next line that starts with "[",
        // or to the end of the text.
        const qsizetype at = profile.indexOf("[" + section + "]");
        QVERIFY(at >= 0);
        qsizetype end = profile.indexOf("\n[", at);
        if (end < 0)
            end = profile.size();
        QString part = profile.mid(at, end - at);
        // Every Caption and Value line is replaced by the planted value with a trailing comma. The
        // patterns stop before CR and LF, so the line ends stay intact.
        part.replace(QRegularExpression("\nCaption=[^\r\n]*"), "\nCaption=" + value + ",");
        part.replace(QRegularExpression("\nValue=[^\r\n]*"), "\nValue=" + value + ",");
        // Index=0 makes the planted first list item the one chosen.
        part.replace(QRegularExpression("\nIndex=[^\r\n]*"), "\nIndex=0");
        // Every "value," occurrence in the section loses its comma here, so only the Volume
        // section keeps the list form.
        if (section != "Volume")
            part.replace(value + ",", value); // List=0 rows take the text whole
        // The edited section is spliced back into the profile at the same place.
        profile.replace(at, end - at, part);
        const QString data = dir_.filePath("planted-data-" + tag);
        QDir().mkpath(data + "/velora/Profiles");
        // The planted profile is saved as a user profile named "Handed Over".
        testing::WriteAll(data + "/velora/Profiles/Handed Over.vpf", profile.toUtf8());
        const QString out = dir_.filePath("planted-out-" + tag);
        QDir().mkpath(out);
        const QByteArray env = "XDG_DATA_HOME=" + data.toUtf8();
        const QStringList base{"--convert", "--profile", "Handed Over", "--output", out};

        QByteArray output;
        // The dry run must already refuse the item, with status 1 and the row named in the reason.
        QCOMPARE(testing::RunProgram(Vidconv(), base + QStringList{"--dry-run", clip}, &output,
                                     120000, QString(), env),
                 1);
        QVERIFY2(output.contains(("vidconv: planted.avi: " + said + "\n").toUtf8()),
                 output.constData());
        // The real run gives the same reason, and its first printed line is the Failed line.
        QCOMPARE(testing::RunProgram(Vidconv(), base + QStringList{clip}, &output, 120000,
                                     QString(), env),
                 1);
        QVERIFY2(output.startsWith("Failed\t"), output.constData());
        QVERIFY2(output.contains(("vidconv: planted.avi: " + said + "\n").toUtf8()),
                 output.constData());
        // The elsewhere folder must still hold only secret.txt, so no second output was written
        // there.
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files), QStringList{"secret.txt"});
        // The output folder must stay empty, hidden files included.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void usage()
    {
        QByteArray output;
        // --help must mention --probe, and --version must print the version text.
        QCOMPARE(testing::RunProgram(Vidconv(), {"--help"}, &output), 0);
        QVERIFY(output.contains("--probe"));
        QCOMPARE(testing::RunProgram(Vidconv(), {"--version"}, &output), 0);
        QVERIFY(output.contains("2.0"));
        // --probe with no file is a usage error, status 2.
        QCOMPARE(testing::RunProgram(Vidconv(), {"--probe"}, &output), 2);
        // For an unknown option, only a status other than 0 is required.
        QVERIFY(testing::RunProgram(Vidconv(), {"--no-such-option"}, &output) != 0);
    }
};

// Creates a QCoreApplication with no GUI and runs the slots in declaration order. The moc file is
// included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestVidconvCli)
#include "tst_vidconv_cli.moc"
