/*
 * Tests the command builders and the progress parser from common/transcoder.h. Each command is
 * checked two ways: as display text, where every part is led by a space and paths sit in double
 * quotes, and as an argument list, where each option, value and path is one element.
 * pathsAreAbsolute checks that relative names are resolved against the current folder. The
 * progress rows feed raw chunks of tool output to ParseProgressTime, which gives seconds, or -1
 * when no usable time is found. Each data-driven slot reads the columns that its _data function
 * declares, by name.
 */
#include "common/transcoder.h"

#include <QDir>
#include <QTest>

using namespace common;

class TestTranscoder : public QObject {
    Q_OBJECT
private slots:
    void commandTexts()
    {
        const ToolCommand probe = ProbeCommand("/media/my clip.mp4");
        // Text quotes the path, but Arguments keeps "/media/my clip.mp4" whole as one element
        // without quotes, so the space in the name never splits it.
        QCOMPARE(probe.Text(), QString(" -i \"/media/my clip.mp4\""));
        QCOMPARE(probe.Arguments(), (QStringList{"-i", "/media/my clip.mp4"}));

        // The options' leading and trailing spaces appear as they are in Text (two spaces before
        // -ss), while Arguments splits the options on whitespace into four elements.
        const ToolCommand convert = VideoConvertCommand("/in/a.avi", " -b:v 800k -s 320x240 -an ",
                                                        "00:00:05.0", "12", "/out/a.mp4");
        QCOMPARE(convert.Text(),
                 QString(" -y -i \"/in/a.avi\" -b:v 800k -s 320x240 -an  -ss 00:00:05.0 -t 12"
                         " \"/out/a.mp4\""));
        QCOMPARE(convert.Arguments(),
                 (QStringList{"-y", "-i", "/in/a.avi", "-b:v", "800k", "-s", "320x240", "-an",
                              "-ss", "00:00:05.0", "-t", "12", "/out/a.mp4"}));

        // Empty start and length leave out -ss and -t altogether, and empty options add nothing
        // between the input and the output.
        const ToolCommand whole = VideoConvertCommand("/in/a.avi", "", "", "", "/out/a.mp4");
        QCOMPARE(whole.Text(), QString(" -y -i \"/in/a.avi\" \"/out/a.mp4\""));

        const ToolCommand dvd =
            DvdTranscodeCommand("/work/temp.avi", " -c:v libx264", "/out/Title01.mp4");
        QCOMPARE(dvd.Text(),
                 QString(" -y -i \"/work/temp.avi\" -c:v libx264 \"/out/Title01.mp4\""));
        // Six elements: -y, -i, the input, -c:v, libx264 and the output.
        QCOMPARE(dvd.Arguments().size(), 6);

        // The sound's language and the title's chapter marks.
        QCOMPARE(DvdTranscodeCommand("/work/temp.avi", " -c:v libx264", "/out/Title01.mp4", "fra",
                                     "/work/chapters.txt")
                     .Text(),
                 QString(" -y -i \"/work/temp.avi\" -f ffmetadata -i \"/work/chapters.txt\""
                         " -c:v libx264 -metadata:s:a:0 language=fra -map_chapters 1"
                         " \"/out/Title01.mp4\""));
    }

    // The disc's sound copied through the transcode: "-c:a copy" after the
    // profile's codec, whose sound filter cannot run on a copy.
    void dvdTranscodeCopiesSound_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("text");
        // "-c:a copy" comes after every profile option, so it follows the profile's "-c:a aac".
        QTest::newRow("codec and rate") << " -c:v libx264 -c:a aac -b:a 128k -ar 44100"
                                        << " -y -i \"/w/temp.avi\" -c:v libx264 -c:a aac -b:a "
                                           "128k -ar 44100 -c:a copy \"/o/t.mkv\"";
        // Only the -af option and its value drop out; the other options keep their order.
        QTest::newRow("sound filter left out")
            << " -c:v libx264 -af volume=1.5 -c:a aac"
            << " -y -i \"/w/temp.avi\" -c:v libx264 -c:a aac -c:a copy \"/o/t.mkv\"";
        QTest::newRow("no options") << ""
                                    << " -y -i \"/w/temp.avi\" -c:a copy \"/o/t.mkv\"";
    }
    void dvdTranscodeCopiesSound()
    {
        QFETCH(QString, options);
        QFETCH(QString, text);
        const ToolCommand command =
            DvdTranscodeCommand("/w/temp.avi", options, "/o/t.mkv", QString(), QString(), true);
        QCOMPARE(command.Text(), text);
        // mid keeps the last three arguments, so the copy must sit right before the output path
        // whatever the options were.
        QCOMPARE(command.Arguments().mid(command.Arguments().size() - 3),
                 (QStringList{"-c:a", "copy", "/o/t.mkv"}));
    }

    // The copy that cuts a finished output's subtitle cues: every stream
    // copied but the data tracks, in the pass's own format.
    void subtitleCut_data()
    {
        QTest::addColumn<QString>("options"); // the pass's
        QTest::addColumn<double>("cut");
        QTest::addColumn<QString>("text");
        // The cut time is written as it reads (2.0 as "2", 12.5 as "12.5"), and the commas in the
        // setts expression are escaped so the filter options are not split there; the expression
        // ends each subtitle cue at the cut, never below zero.
        QTest::newRow("plain")
            << " -c:v libx264 -c:a aac" << 2.0
            << " -y -i \"/o/.a.part-1.mp4\" -map 0 -map -0:d? -c copy -bsf:s "
               "setts=duration=max(0\\,min(DURATION\\,2/TB-PTS)) \"/o/.a.cut.part-1.mp4\"";
        // Only the muxer's part of the pass's options (-f mp4, -movflags +faststart) comes
        // through, after the bitstream filter; the codec option is dropped, since -c copy copies
        // every stream.
        QTest::newRow("muxer and its flags")
            << " -f mp4 -c:v libx264 -movflags +faststart" << 12.5
            << " -y -i \"/o/.a.part-1.mp4\" -map 0 -map -0:d? -c copy -bsf:s "
               "setts=duration=max(0\\,min(DURATION\\,12.5/TB-PTS)) -f mp4 -movflags "
               "+faststart \"/o/.a.cut.part-1.mp4\"";
    }
    void subtitleCut()
    {
        QFETCH(QString, options);
        QFETCH(double, cut);
        QFETCH(QString, text);
        // MuxerArguments reduces the pass's options before SubtitleCutCommand sees them.
        QCOMPARE(SubtitleCutCommand("/o/.a.part-1.mp4", cut, MuxerArguments(options),
                                    "/o/.a.cut.part-1.mp4")
                     .Text(),
                 text);
    }

    void pathsAreAbsolute()
    {
        // A relative name that looks like an option or a protocol reaches the
        // tool as a path in the current folder.
        for (const QString &name :
             {QString("-x.mp4"), QString("http:foo.mp4"), QString("a b.mp4")}) {
            const ToolCommand command = ProbeCommand(name);
            const QString path = command.Arguments().last();
            // A path starting with '/' can no longer read as an option ("-x.mp4") or a protocol
            // ("http:foo.mp4").
            QVERIFY(path.startsWith('/'));
            QCOMPARE(path, QDir::current().absoluteFilePath(name));
            QCOMPARE(command.Text(), " -i \"" + path + "\"");
        }
    }

    void progress_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<double>("seconds");
        // The first time= field is read as HH:MM:SS.cc, so 00:00:07.89 gives 7.89 seconds.
        QTest::newRow("ffmpeg 5.1 record")
            << QByteArray("frame=  197 fps=194 q=28.0 size=     512kB time=00:00:07.89 bitrate= "
                          "531.4kbits/s speed=7.77x    \r")
            << 7.89;
        // A plain number of seconds is taken as it stands.
        QTest::newRow("seconds") << QByteArray("size= 12kB time=12.34 bitrate=") << 12.34;
        QTest::newRow("first field only")
            << QByteArray("time=00:00:01.00 x\rtime=00:00:02.00 y\r") << 1.0;
        // -1.0 stands for no time found.
        QTest::newRow("N/A skipped") << QByteArray("size=N/A time=N/A bitrate=N/A\r") << -1.0;
        QTest::newRow("negative start") << QByteArray("time=-00:00:00.04 bitrate=") << -1.0;
        // A field cut off by the end of the chunk gives -1 rather than a partial value.
        QTest::newRow("cut by the chunk end") << QByteArray("size= 1kB time=00:00:0") << -1.0;
        QTest::newRow("no field") << QByteArray("Stream mapping:\n") << -1.0;
        // A line end closes the field like a carriage return does; 00:01:00.00 is 60 seconds.
        QTest::newRow("last record ends in a line end")
            << QByteArray("Lsize= 100kB time=00:01:00.00\n") << 60.0;
    }
    void progress()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(double, seconds);
        // QCOMPARE compares doubles fuzzily, so 7.89 matches despite rounding.
        QCOMPARE(ParseProgressTime(chunk), seconds);
    }
};

// Runs the slots under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestTranscoder)
#include "tst_transcoder.moc"
