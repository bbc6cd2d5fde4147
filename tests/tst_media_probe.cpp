/*
 * Checks how a media tool's text report is turned into a duration text, a frame-size piece and a
 * stream list, including reports where banners, tags or split output carry look-alike text. The
 * data-driven parse rows feed ParseProbeReport directly. realFiles builds real clips with
 * testing::MakeClip, runs video::MediaProbe through a TToolRunner, and measures the result against
 * a JSON probe of the same file. The remaining slots cover a text file, a missing file, a runner
 * whose tool is absent, and a tool that writes its report in timed chunks. All files live in the
 * one temporary folder the test object owns.
 */
#include "common/time_text.h"
#include "common/tool_runner.h"
#include "common/transcoder.h"
#include "test_support.h"
#include "video/media_probe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using video::ParseProbeReport;
using video::ProbeResult;

// Each private slot is one QTest function; a slot with a _data partner runs once per row of that
// partner's table.
class TestMediaProbe : public QObject {
    Q_OBJECT

private:
    // Created with the test object and shared by every slot, so the clip names in realFiles_data
    // and the file names in notMedia must not collide.
    QTemporaryDir dir_;

private slots:
    // Expected sizes begin with a space and hold the comma piece carrying the WxH value, together
    // with any bracketed aspect inside that same piece; a report without a video stream expects an
    // empty size.
    void parse_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("size");

        // Older report style: the stream is numbered "#0.0" and the duration has a single decimal,
        // which must come back exactly as written.
        QTest::newRow("classic report")
            << "Input #0, avi, from '/v/a.avi':\n  Duration: 00:01:30.5, start: 0.000000, bitrate: "
               "1205 kb/s\n    Stream #0.0: Video: mpeg4, yuv420p, 640x480 [PAR 1:1 DAR 4:3], "
               "25.00 tb(r)\n"
            << "/v/a.avi"
            << "00:01:30.5"
            << " 640x480 [PAR 1:1 DAR 4:3]";
        // Commas inside the container list and inside the pixel format's parentheses must not be
        // taken as the start of the size piece.
        QTest::newRow("pixel format with commas")
            << "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/b.mp4':\n  Duration: 00:00:05.00, "
               "start: "
               "0.000000, bitrate: 945 kb/s\n  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / "
               "0x31637661), yuv420p(tv, bt709, progressive), 640x480 [SAR 1:1 DAR 4:3], 866 kb/s, "
               "25 fps\n    Metadata:\n      handler_name    : VideoHandler\n"
            << "/v/b.mp4"
            << "00:00:05.00"
            << " 640x480 [SAR 1:1 DAR 4:3]";
        // SAR and DAR here sit in a comma piece of their own after the size, so they stay out of
        // the expected text.
        QTest::newRow("aspect as its own piece")
            << "  Duration: 00:00:02.00, start: 0.0, bitrate: 1 kb/s\n    Stream #0:0: Video: "
               "mpeg2video (Main), yuv420p(tv, top first), 720x576, SAR 16:15 DAR 4:3, 25 fps\n"
            << "/x"
            << "00:00:02.00"
            << " 720x576";
        // A duration of N/A is kept as literal text, and parse() then expects the end text to be
        // N/A as well.
        QTest::newRow("duration N/A") << "  Duration: N/A, bitrate: N/A\n    Stream #0:0: Video: "
                                         "png, rgb24(pc), 32x32, 25 tbr\n"
                                      << "/x"
                                      << "N/A"
                                      << " 32x32";
        QTest::newRow("sound only") << "  Duration: 00:00:03.03, start: 0.025057, bitrate: 128 "
                                       "kb/s\n    Stream #0:0: Audio: "
                                       "mp3, 44100 Hz, mono, fltp, 128 kb/s\n"
                                    << "/x"
                                    << "00:00:03.03"
                                    << "";
        // An error line yields neither value, yet parse() still expects the default start text for
        // this row.
        QTest::newRow("not media") << "/v/t.txt: Invalid data found when processing input\n"
                                   << "/v/t.txt"
                                   << ""
                                   << "";
        // The size piece closes the line with no trailing comma, and the audio stream line after
        // it must not be appended.
        QTest::newRow("size piece ends the line") << "  Duration: 00:00:01.00, start: 0\n    "
                                                     "Stream #0:0: Video: mpeg4, yuv420p, 640x480\n"
                                                     "    Stream #0:1: Audio: aac, 48000 Hz\n"
                                                  << "/x"
                                                  << "00:00:01.00"
                                                  << " 640x480";
        // The first Duration line comes before the Input line naming the path, and its 11:11:11.11
        // must lose to the 00:00:04.00 that follows.
        QTest::newRow("path also in the banner")
            << "  Duration: 11:11:11.11, from a banner naming /v/c.mp4\nInput #0, from "
               "'/v/c.mp4':\n"
               "  Duration: 00:00:04.00, start: 0\n  Stream #0:0: Video: h264, yuv420p, 320x240\n"
            << "/v/c.mp4"
            << "00:00:04.00"
            << " 320x240";
        // A metadata line containing "Video," appears before any Stream line; the size must come
        // from the real stream line.
        QTest::newRow("a Video word before the stream lines")
            << "  Duration: 00:00:04.00, start: 0\n    title           : Video, part 2\n"
               "  Stream #0:0: Video: h264, yuv420p, 320x240 [SAR 1:1 DAR 4:3]\n"
            << "/x"
            << "00:00:04.00"
            << " 320x240 [SAR 1:1 DAR 4:3]";
        // Tag values imitate both a Duration line and a video Stream line (9999x9999) ahead of the
        // real ones; the expected values come from the later, real lines.
        QTest::newRow("a Duration text in the tags")
            << "Input #0, mov,mp4, from '/v/d.mp4':\n  Metadata:\n"
               "    title           : Duration: 99:59:59.00, x\n"
               "    comment         : Stream #0:0: Video: h264, 9999x9999,\n"
               "  Duration: 00:00:02.00, start: 0.000000, bitrate: 40 kb/s\n"
               "  Stream #0:0[0x1](und): Video: h264, yuv444p(progressive), 160x120, 25 fps\n"
            << "/v/d.mp4"
            << "00:00:02.00"
            << " 160x120";
    }
    // For every row, the start text is fixed at 00:00:00.0 and the end text copies the duration
    // text, even when the duration is empty or N/A.
    void parse()
    {
        QFETCH(QString, report);
        QFETCH(QString, path);
        QFETCH(QString, duration);
        QFETCH(QString, size);
        const ProbeResult result = ParseProbeReport(report, path);
        QCOMPARE(result.durationText, duration);
        QCOMPARE(result.frameSizeText, size);
        QCOMPARE(result.startText, QString("00:00:00.0"));
        QCOMPARE(result.endText, duration);
    }

    // The streams the report lists, for the track choices and the row's tip;
    // a cover picture keeps its number but is no picture to convert.
    void streams()
    {
        const QString report =
            "Input #0, matroska,webm, from '/v/s.mkv':\n  Metadata:\n    creation_time   : "
            "2024-01-02T03:04:05.000000Z\n  Duration: 00:00:04.00, start: 0.000000, bitrate: "
            "90 kb/s\n  Chapters:\n    Chapter #0:0: start 0.000000, end 2.000000\n"
            "  Stream #0:0: Video: h264 (High), yuv420p(progressive), 160x120, 25 fps\n"
            "  Stream #0:1(eng): Audio: aac (LC), 48000 Hz, mono, fltp (default)\n"
            "  Stream #0:2(fre): Audio: ac3, 48000 Hz, stereo, fltp\n"
            "  Stream #0:3(und): Subtitle: subrip\n"
            "  Stream #0:4: Video: mjpeg (Baseline), yuvj420p(pc), 100x100, 90k tbn "
            "(attached pic)\n";
        const ProbeResult result = ParseProbeReport(report, "/v/s.mkv");
        QStringList texts;
        // Text() numbers streams within each kind (the second audio stream, #0:2, becomes "Audio
        // 2") and adds the language in parentheses, but omits it for "und".
        for (const common::SourceStream &stream : result.streams)
            texts << stream.Text();
        QCOMPARE(texts, (QStringList{"Video 1: h264", "Audio 1: aac (eng)", "Audio 2: ac3 (fre)",
                                     "Subtitle 1: subrip"}));
        // The full report carries container tags, so it counts as tagged beyond the default.
        QVERIFY(result.taggedBeyondDefault);
        // section("\n", 3) drops the Input line and the container Metadata block; the remainder
        // still holds the chapters, the same streams and the (default) flag, yet must not count as
        // tagged.
        QVERIFY(!ParseProbeReport(report.section("\n", 3), "/v/s.mkv").taggedBeyondDefault);
    }

    // The last four rows vary only the file name (blanks, a quote, non-ASCII letters, a leading
    // dash), so a failure there points at how the path reaches the tool.
    void realFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("encode");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("audio");

        QTest::newRow("H.264 MP4, bt709")
            << "clip.mp4"
            << QStringList{"-c:v",  "libx264",    "-pix_fmt", "yuv420p",     "-color_primaries",
                           "bt709", "-color_trc", "bt709",    "-colorspace", "bt709",
                           "-c:a",  "aac"}
            << true << true;
        QTest::newRow("MPEG-4 AVI")
            << "clip.avi" << QStringList{"-c:v", "mpeg4", "-c:a", "libmp3lame"} << true << true;
        QTest::newRow("MPEG-2 MPG")
            << "clip.mpg" << QStringList{"-c:v", "mpeg2video", "-c:a", "mp2"} << true << true;
        QTest::newRow("interlaced MPEG-2")
            << "tff.mpg" << QStringList{"-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-top", "1"}
            << true << false;
        QTest::newRow("WMV") << "clip.wmv" << QStringList{"-c:v", "wmv2", "-c:a", "wmav2"} << true
                             << true;
        QTest::newRow("MOV") << "clip.mov" << QStringList{"-c:v", "libx264", "-c:a", "aac"} << true
                             << true;
        QTest::newRow("audio only")
            << "sound.mp3" << QStringList{"-c:a", "libmp3lame"} << false << true;
        QTest::newRow("blanks in the name")
            << "my holiday clip.mp4" << QStringList{"-c:v", "libx264"} << true << false;
        QTest::newRow("double quote in the name")
            << "say \"cheese\".avi" << QStringList{"-c:v", "mpeg4"} << true << false;
        QTest::newRow("non-ASCII name")
            << "Grüße – 夏.mkv" << QStringList{"-c:v", "mpeg4"} << true << false;
        QTest::newRow("leading dash")
            << "-i.mp4" << QStringList{"-c:v", "libx264"} << true << false;
    }
    void realFiles()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, encode);
        QFETCH(bool, video);
        QFETCH(bool, audio);
        const QString path = dir_.filePath(name);
        // Each clip is 2.4 s long at 352x288; the two flags decide whether a video stream, an
        // audio stream or both are written.
        QVERIFY(testing::MakeClip(path, 2.4, encode, video, audio, "352x288"));

        common::TToolRunner runner(testing::ProgramFolder() + "/wmaspi.dll");
        const ProbeResult result = video::MediaProbe(runner, path);

        const QJsonObject info = testing::Probe(path);
        // The JSON probe gives the format duration as a string, so it is read as text and then
        // converted to a double.
        const double expected =
            info.value("format").toObject().value("duration").toString().toDouble();
        const double seconds = common::TimeTextToSeconds(result.durationText);
        // The report shows hundredths of a second. For example, a probed 2.408 reported as
        // 00:00:02.41 differs by 0.002, which stays inside the 0.011 allowance.
        QVERIFY2(qAbs(seconds - expected) < 0.011,
                 qPrintable(result.durationText + " vs " + QString::number(expected)));

        // Stays empty when the JSON probe lists no video stream; the prefix comparison then
        // compares two empty texts, and the next check is skipped.
        QString expectedSize;
        for (const QJsonValue &stream : info.value("streams").toArray()) {
            const QJsonObject s = stream.toObject();
            if (s.value("codec_type").toString() == "video") {
                expectedSize =
                    QString(" %1x%2").arg(s.value("width").toInt()).arg(s.value("height").toInt());
                break;
            }
        }
        // Only the leading " WxH" is compared, because the report may follow it with a bracketed
        // aspect.
        QCOMPARE(result.frameSizeText.left(expectedSize.size()), expectedSize);
        if (!expectedSize.isEmpty())
            QVERIFY(result.frameSizeText.size() == expectedSize.size() ||
                    result.frameSizeText.at(expectedSize.size()) == ' ');
    }

    // Both a text file and a path that does not exist must produce an empty duration, while
    // parsing still sets the default start text.
    void notMedia()
    {
        const QString path = dir_.filePath("notes.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("just some text\n");
        file.close();
        common::TToolRunner runner(testing::ProgramFolder() + "/wmaspi.dll");
        const ProbeResult result = video::MediaProbe(runner, path);
        QCOMPARE(result.durationText, QString());
        QCOMPARE(result.frameSizeText, QString());
        QCOMPARE(result.startText, QString("00:00:00.0"));

        const ProbeResult missing = video::MediaProbe(runner, dir_.filePath("none.mp4"));
        QCOMPARE(missing.durationText, QString());
    }

    // The runner points at a path inside the temporary folder where no tool is placed. Unlike the
    // parse cases, even the start and end texts stay empty, so the default start comes only from a
    // parsed report.
    void missingTool()
    {
        common::TToolRunner runner(dir_.filePath("wmaspi.dll"));
        const ProbeResult result = video::MediaProbe(runner, "/x.mp4");
        QVERIFY(result.durationText.isEmpty() && result.frameSizeText.isEmpty() &&
                result.startText.isEmpty() && result.endText.isEmpty());
    }

    void reportInManyChunks()
    {
        // A stand-in that writes its report in pieces, a multi-byte letter
        // cut between two of them.
        const QString tool = testing::WriteScript(
            dir_.path(), "pieces.sh",
            "printf \"Input #0, from '$2':\\n  Dura\"\nsleep 0.1\n"
            "printf 'tion: 00:00:09.50, start: 0\\n  Stream #0:0: Video: h264, \\303'\nsleep 0.1\n"
            "printf '\\244, 720x480 [SAR 8:9 DAR 4:3], 25 fps\\n'\n");
        common::TToolRunner runner(tool);
        // The probed path contains a non-ASCII letter, so the banner line the script prints holds
        // multi-byte text too.
        const ProbeResult result = video::MediaProbe(runner, "/v/ä.mp4");
        QCOMPARE(result.durationText, QString("00:00:09.50"));
        // The split bytes must not disturb the size piece that follows them on the same line.
        QCOMPARE(result.frameSizeText, QString(" 720x480 [SAR 8:9 DAR 4:3]"));
    }
};

// Runs the tests with no GUI application; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestMediaProbe)
#include "tst_media_probe.moc"
