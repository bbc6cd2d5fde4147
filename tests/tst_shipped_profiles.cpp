// Every shipped profile, loaded as the windows load it, drives the real
// transcoder to a valid file of the promised kind.
#include "common/ini_store.h"
#include "common/profiles.h"
#include "common/tool_runner.h"
#include "common/transcoder.h"
#include "test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace common;

namespace {

struct Expected {
    QString format; // a piece of ffprobe's format_name
    QString videoCodec;
    QString audioCodec;
    QString size;
};

// Holds the first video stream's codec and WIDTHxHEIGHT size, the first audio stream's codec, and
// the container's format name and duration; an empty codec means the file has no stream of that
// kind.
struct Streams {
    QString format, videoCodec, audioCodec, size;
    double duration = -1;
};

// Reads ffprobe's JSON for the file through the test helper; the duration arrives as text and is
// turned into seconds.
Streams Read(const QString &path)
{
    const QJsonObject info = testing::Probe(path);
    Streams result;
    result.format = info.value("format").toObject().value("format_name").toString();
    result.duration = info.value("format").toObject().value("duration").toString().toDouble();
    for (const QJsonValue &value : info.value("streams").toArray()) {
        const QJsonObject stream = value.toObject();
        // Only the first stream of each kind is kept: the isEmpty guards stop a later stream from
        // overwriting it.
        if (stream.value("codec_type") == "video" && result.videoCodec.isEmpty()) {
            result.videoCodec = stream.value("codec_name").toString();
            result.size = QString("%1x%2")
                              .arg(stream.value("width").toInt())
                              .arg(stream.value("height").toInt());
        } else if (stream.value("codec_type") == "audio" && result.audioCodec.isEmpty()) {
            result.audioCodec = stream.value("codec_name").toString();
        }
    }
    return result;
}

} // namespace

class TestShippedProfiles : public QObject {
    Q_OBJECT

private:
    // Holds the source clip and every output; QTemporaryDir removes it when the test object goes.
    QTemporaryDir dir_;
    QString clip_;

    // Converts the clip with the profile's rows after the given edits.
    bool Convert(const QString &name, const QStringList &edits, QString *output, QString *text)
    {
        // Each edit reads "group|caption|value", the group being a ProfileGroup number, so
        // "0|Video Size|400x300" sets that row's value to 400x300. A profile that does not load, a
        // missing row, a tool that will not start or one that fails all give false. Output and
        // text are set before the tool runs, so a caller can print the command on failure.
        const QString profile = ProfilePath(testing::ProgramFolder(), name);
        ProfileRows rows;
        QString extension;
        if (!LoadProfileRows(rows, profile, &extension))
            return false;
        for (const QString &edit : edits) {
            const QStringList parts = edit.split('|');
            ProfileRow *row = rows.FindRow(ProfileGroup(parts[0].toInt()), parts[1]);
            if (!row)
                return false;
            row->value = parts[2];
        }
        QString options;
        BuildProfileOptions(profile, rows, options);
        *output = dir_.filePath(name + QString::number(edits.size()) + extension);
        // The output name joins the profile name, the edit count and the extension the profile
        // load returned, so two runs of one profile with different edits, as in
        // rowChoicesReachTheTool, do not share a file.
        const ToolCommand command = VideoConvertCommand(clip_, options, "", "", *output);
        *text = command.Text();
        TToolRunner runner(testing::ProgramFolder() + "/" + kTranscoderFileName);
        if (!runner.Start(command.Arguments()))
            return false;
        QByteArray chunk, last;
        // Drains the tool's output to the end, keeping only the last chunk so a failure prints the
        // tool's final words.
        while (runner.ReadChunk(chunk))
            last = chunk;
        if (!runner.Succeeded())
            qWarning("%s", last.constData());
        return runner.Succeeded();
    }

private slots:
    void initTestCase()
    {
        // The blank in the file name makes every conversion carry a path with a space; converts
        // expects outputs of about 2 seconds and, unless a profile fixes the size, 640x480.
        clip_ = dir_.filePath("source clip.mp4");
        QVERIFY(
            testing::MakeClip(clip_, 2, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}));
    }

    void wellFormed()
    {
        const QStringList names = ListProfileNames(testing::ProgramFolder(), true);
        // At least ten profiles must ship; the converts table names fourteen.
        QVERIFY(names.size() >= 10);
        for (const QString &name : names) {
            PlainIniFile profile(ProfilePath(testing::ProgramFolder(), name));
            // The Main section's Para key gives how many row sections the profile has, and their
            // names sit under the keys "0" to count − 1, so Para 3 means keys 0, 1 and 2.
            const int count = profile.ReadInteger("Main", "Para", 0);
            QVERIFY2(count > 0, qPrintable(name));
            for (int i = 0; i < count; ++i) {
                const QString section = profile.ReadString("Main", QString::number(i), "");
                QVERIFY2(!section.isEmpty(), qPrintable(name));
                // The row captions are the profile's own words: spelled right.
                QVERIFY2(section.compare("Volumn", Qt::CaseInsensitive) != 0,
                         qPrintable(name + ": " + section));
                // Only list rows carry Caption and Value lists; a section without a List key
                // counts as one.
                if (!profile.ReadBool(section, "List", true))
                    continue;
                const QStringList captions =
                    SplitCommaList(profile.ReadString(section, "Caption", ""));
                const QStringList values = SplitCommaList(profile.ReadString(section, "Value", ""));
                // Every caption needs a value at the same position; extra values are allowed.
                QVERIFY2(!captions.isEmpty() && values.size() >= captions.size(),
                         qPrintable(name + ": " + section));
                if (section == "Video Size")
                    QVERIFY2(captions.contains("Original Size") && captions.contains("Custom Size"),
                             qPrintable(name));
            }
        }
    }

    void converts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("videoCodec");
        QTest::addColumn<QString>("audioCodec");
        QTest::addColumn<QString>("size");
        // An empty size means the picture keeps the clip's size; only the DVD and phone rows fix
        // one.
        QTest::newRow("mp4") << "MP4 - H.264 AAC"
                             << "mp4"
                             << "h264"
                             << "aac"
                             << "";
        QTest::newRow("mkv") << "MKV - H.265 AAC"
                             << "matroska"
                             << "hevc"
                             << "aac"
                             << "";
        QTest::newRow("webm") << "WebM - VP9 Opus"
                              << "webm"
                              << "vp9"
                              << "opus"
                              << "";
        QTest::newRow("avi") << "AVI - MPEG-4 MP3"
                             << "avi"
                             << "mpeg4"
                             << "mp3"
                             << "";
        QTest::newRow("dvd") << "MPEG-2 - DVD Player"
                             << "mpeg"
                             << "mpeg2video"
                             << "ac3"
                             << "720x576";
        QTest::newRow("wmv") << "WMV - Windows Media Video"
                             << "asf"
                             << "wmv2"
                             << "wmav2"
                             << "";
        QTest::newRow("mov") << "MOV - QuickTime H.264"
                             << "mov"
                             << "h264"
                             << "aac"
                             << "";
        QTest::newRow("phone") << "Phone - 3GP H.264"
                               << "3gp"
                               << "h264"
                               << "aac"
                               << "320x240";
        // An empty video codec means the output must have no video stream at all.
        QTest::newRow("mp3") << "MP3 - Audio Only"
                             << "mp3"
                             << ""
                             << "mp3"
                             << "";
        QTest::newRow("m4a") << "M4A - AAC Audio Only"
                             << "mp4"
                             << ""
                             << "aac"
                             << "";
        QTest::newRow("mp4 quality") << "MP4 - H.264 AAC Constant Quality"
                                     << "mp4"
                                     << "h264"
                                     << "aac"
                                     << "";
        QTest::newRow("mkv h.265 quality") << "MKV - H.265 AAC Constant Quality"
                                           << "matroska"
                                           << "hevc"
                                           << "aac"
                                           << "";
        QTest::newRow("webm quality") << "WebM - VP9 Opus Constant Quality"
                                      << "webm"
                                      << "vp9"
                                      << "opus"
                                      << "";
        QTest::newRow("mkv av1 quality") << "MKV - AV1 Opus Constant Quality"
                                         << "matroska"
                                         << "av1"
                                         << "opus"
                                         << "";
    }

    // The quality profiles' defaults: the quality switch, no bit rate.
    void qualityRows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("switches");
        // Each switch string is padded with blanks, so "-crf 22" cannot match inside "-crf 220" or
        // a longer option name.
        QTest::newRow("h.264") << "MP4 - H.264 AAC Constant Quality"
                               << " -c:v libx264 -crf 22 ";
        QTest::newRow("h.265") << "MKV - H.265 AAC Constant Quality"
                               << " -c:v libx265 -crf 24 ";
        QTest::newRow("vp9") << "WebM - VP9 Opus Constant Quality"
                             << " -c:v libvpx-vp9 -crf 32 -b:v 0 ";
        QTest::newRow("av1") << "MKV - AV1 Opus Constant Quality"
                             << " -c:v libsvtav1 -crf 35 ";
    }

    void qualityRows()
    {
        QFETCH(QString, name);
        QFETCH(QString, switches);
        const QString profile = ProfilePath(testing::ProgramFolder(), name);
        ProfileRows rows;
        QVERIFY(LoadProfileRows(rows, profile));
        QString options;
        BuildProfileOptions(profile, rows, options);
        QVERIFY2(options.contains(switches), qPrintable(options));
        // A bit rate may appear only as the "-b:v 0" that the VP9 row carries alongside its -crf.
        QVERIFY2(!options.contains("-b:v ") || options.contains("-b:v 0"), qPrintable(options));
        // Its "Off" gives the bit rate back.
        rows.FindRow(ProfileGroup::Video, "Quality")->value = "Off (Bit Rate)";
        // Cleared before rebuilding, so the checks below look at the build with Quality off alone.
        options.clear();
        BuildProfileOptions(profile, rows, options);
        QVERIFY2(!options.contains("-crf") && options.contains(" -b:v "), qPrintable(options));
        if (name.contains("AV1")) {
            // Takes the word after the first "-preset ": for "-preset 12 -b:v 2M" it gives 12;
            // without a preset it gives 0 and the check fails.
            const int preset = options.section("-preset ", 1).section(' ', 0, 0).toInt();
            QVERIFY2(preset >= 10, qPrintable(options));
        }
    }
    void converts()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(QString, videoCodec);
        QFETCH(QString, audioCodec);
        QFETCH(QString, size);
        QString output, text;
        QVERIFY2(Convert(name, {}, &output, &text), qPrintable(text));
        const Streams streams = Read(output);
        // ffprobe's format_name can list several names separated by commas, so the row's format
        // need only appear in it.
        QVERIFY2(streams.format.contains(format), qPrintable(streams.format));
        QCOMPARE(streams.videoCodec, videoCodec);
        QCOMPARE(streams.audioCodec, audioCodec);
        // Video profiles without a fixed size must keep the clip's 640x480; audio-only rows skip
        // the size.
        if (!size.isEmpty())
            QCOMPARE(streams.size, size);
        else if (!videoCodec.isEmpty())
            QCOMPARE(streams.size, QString("640x480"));
        // Durations within 0.2 seconds of the clip's 2 pass, e.g. 1.95 or 2.1.
        QVERIFY2(qAbs(streams.duration - 2) < 0.2, qPrintable(QString::number(streams.duration)));
    }

    void rowChoicesReachTheTool()
    {
        QString output, text;
        // Rows are picked by group number and caption; every edit must find its row, or Convert
        // returns false before the tool runs.
        QVERIFY2(Convert("MP4 - H.264 AAC",
                         {"0|Video Size|400x300", "1|Disable Audio|Yes", "2|Deinterlace|Yes",
                          "2|Bit Exact Algorithms|Yes", "0|Aspect|16:9"},
                         &output, &text),
                 qPrintable(text));
        // The command text shows each choice reached the tool: the custom size, no audio, and the
        // yadif filter for Deinterlace.
        QVERIFY(text.contains(" -s 400x300") && text.contains(" -an ") &&
                text.contains(" -vf yadif"));
        Streams streams = Read(output);
        QCOMPARE(streams.size, QString("400x300"));
        // An empty audio codec shows that the Disable Audio choice left no audio stream.
        QCOMPARE(streams.audioCodec, QString());

        QVERIFY2(Convert("MP3 - Audio Only",
                         {"1|Volume|50%", "1|Sample Rate|22050", "1|Channels|Mono"}, &output,
                         &text),
                 qPrintable(text));
        // The 50% volume choice becomes a factor of 0.5.
        QVERIFY(text.contains(" -af volume=0.5"));
        const QJsonObject info = testing::Probe(output);
        // An audio-only output has its audio as the first stream, so the sample rate and channel
        // count are read there.
        const QJsonObject audio = info.value("streams").toArray().first().toObject();
        QCOMPARE(audio.value("sample_rate").toString(), QString("22050"));
        QCOMPARE(audio.value("channels").toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestShippedProfiles)
#include "tst_shipped_profiles.moc"
