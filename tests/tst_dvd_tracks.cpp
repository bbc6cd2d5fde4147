// Subtitles kept as tracks, several sound tracks and the disc's own sound in
// one pass: a disc authored with dvdauthor and spumux, converted by dvdconv,
// read back with ffprobe and ffmpeg.
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool Run(const QString &program, const QStringList &arguments, const QString &work,
         const QString &input = QString(), const QString &output = QString())
{
    QProcess process;
    process.setWorkingDirectory(work);
    if (!input.isEmpty())
        process.setStandardInputFile(work + "/" + input);
    if (!output.isEmpty())
        process.setStandardOutputFile(work + "/" + output);
    else
        process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VIDEO_FORMAT", "PAL");
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(180000) || process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAll();
        return false;
    }
    return true;
}

// One PAL title of 6 s: two AC3 tracks (English tone, French silence) and
// two subtitles, an English white box from 1 to 5 s and a French red one.
bool MakeTrackDisc(const QString &folder)
{
    const QString work = folder + ".work";
    QDir().mkpath(work);
    const QStringList quiet{"-hide_banner", "-loglevel", "error", "-y"};
    // An opaque picture whose black spumux makes transparent (the alpha of
    // an RGBA picture would make it all invisible).
    const auto box = [&](const QString &colour, const QString &name) {
        return Run("ffmpeg",
                   quiet + QStringList{"-f", "lavfi", "-i", "color=c=black:s=300x60", "-vf",
                                       "drawbox=x=10:y=10:w=280:h=40:color=" + colour + ":t=fill",
                                       "-frames:v", "1", "-pix_fmt", "rgb24", name},
                   work);
    };
    const auto spu = [&](const QString &image, const QString &xml) {
        QFile file(work + "/" + xml);
        return file.open(QIODevice::WriteOnly) &&
               file.write(("<subpictures><stream><spu start=\"00:00:01.00\" end=\"00:00:05.00\" "
                           "image=\"" +
                           image + "\"/></stream></subpictures>\n")
                              .toUtf8()) > 0;
    };
    const QByteArray xml = "<dvdauthor dest=\"" + folder.toUtf8() +
                           "\">\n<vmgm/>\n<titleset><titles><video format=\"pal\" "
                           "aspect=\"16:9\"/><audio lang=\"en\"/><audio lang=\"fr\"/>"
                           "<subpicture lang=\"en\"/><subpicture lang=\"fr\"/>\n"
                           "<pgc><vob file=\"t1ss.mpg\" chapters=\"0,3\"/></pgc>\n"
                           "</titles></titleset>\n</dvdauthor>\n";
    QFile dvdXml(work + "/dvd.xml");
    return Run("ffmpeg",
               quiet +
                   QStringList{
                       "-f",      "lavfi",   "-i",      "testsrc=size=720x576:rate=25:duration=6",
                       "-f",      "lavfi",   "-i",      "sine=frequency=440:duration=6",
                       "-f",      "lavfi",   "-i",      "anullsrc=r=48000:cl=stereo",
                       "-t",      "6",       "-map",    "0:v",
                       "-map",    "1:a",     "-map",    "2:a",
                       "-target", "pal-dvd", "-aspect", "16:9",
                       "-c:a",    "ac3",     "-b:a",    "192k",
                       "t1.mpg"},
               work) &&
           box("white", "en.png") && box("red", "fr.png") && spu("en.png", "en.xml") &&
           spu("fr.png", "fr.xml") &&
           Run("spumux", {"-s", "0", "en.xml"}, work, "t1.mpg", "t1s.mpg") &&
           Run("spumux", {"-s", "1", "fr.xml"}, work, "t1s.mpg", "t1ss.mpg") &&
           dvdXml.open(QIODevice::WriteOnly) && dvdXml.write(xml) == xml.size() &&
           (dvdXml.close(), Run("dvdauthor", {"-x", "dvd.xml"}, work));
}

// The colour at (150, 30), the middle of the subtitle's box, of subtitle
// track `track` drawn over black at 2.5 s, as "rrggbb".
QByteArray SubtitleColour(const QString &path, int track)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner",
                            "-loglevel",
                            "error",
                            "-f",
                            "lavfi",
                            "-i",
                            "color=c=black:s=720x576:r=25:d=6",
                            "-i",
                            path,
                            "-filter_complex",
                            QString("[0:v][1:s:%1]overlay").arg(track),
                            "-ss",
                            "2.5",
                            "-frames:v",
                            "1",
                            "-f",
                            "rawvideo",
                            "-pix_fmt",
                            "rgb24",
                            "-"});
    ffmpeg.waitForFinished(60000);
    const QByteArray frame = ffmpeg.readAllStandardOutput();
    constexpr int at = (30 * 720 + 150) * 3;
    if (frame.size() != 720 * 576 * 3) {
        qWarning() << ffmpeg.readAllStandardError();
        return QByteArray();
    }
    return frame.mid(at, 3).toHex();
}

} // namespace

using testing::StreamsOfKind;

class TestDvdTracks : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString disc_;
    QString Dvdconv() const { return testing::ProgramFolder() + "/dvdconv"; }

    int Convert(const QStringList &options, const QString &out, QByteArray *output)
    {
        QDir().mkpath(out);
        return testing::RunProgram(Dvdconv(),
                                   QStringList{"--convert", disc_, "--title", "1", "--one-pass",
                                               "--output", out, "--overwrite"} +
                                       options,
                                   output, 300000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        testing::UsePrivateHome(dir_.filePath("home"));
        disc_ = dir_.filePath("disc");
        QVERIFY(MakeTrackDisc(disc_));
    }

    // Both sound tracks (the AC3 copied), both subtitles as tracks with
    // their languages and their own colours, the chapters.
    void everythingIntoMkv()
    {
        const QString out = dir_.filePath("mkv");
        QByteArray output;
        QCOMPARE(
            Convert({"--profile", "MKV - H.265 AAC", "--subtitle-mode", "track", "--audio", "0",
                     "--audio", "1", "--subtitle", "1", "--subtitle", "2", "--keep-sound"},
                    out, &output),
            0);
        const QString result = QDir(out).entryList({"*.mkv"}).value(0);
        QVERIFY2(!result.isEmpty(), output.constData());
        const QString path = out + "/" + result;
        const QJsonObject probe = testing::Probe(path);
        QCOMPARE(StreamsOfKind(probe, "audio"), (QStringList{"ac3/eng", "ac3/fra"}));
        QCOMPARE(StreamsOfKind(probe, "subtitle"),
                 (QStringList{"dvd_subtitle/eng", "dvd_subtitle/fra"}));
        QVERIFY(qAbs(testing::ProbeDuration(path) - 6) < 0.5);
        QCOMPARE(testing::ProbeChapterCount(path), 2);

        // The colours come from the title's palette, not the decoder's greys.
        const QByteArray white = SubtitleColour(path, 0);
        const QByteArray red = SubtitleColour(path, 1);
        const auto channel = [](const QByteArray &colour, int k) {
            return colour.mid(2 * k, 2).toInt(nullptr, 16);
        };
        QCOMPARE(white.size(), 6);
        QCOMPARE(red.size(), 6);
        QVERIFY2(channel(white, 0) > 200 && channel(white, 1) > 200 && channel(white, 2) > 200,
                 white.constData());
        QVERIFY2(channel(red, 0) > 180 && channel(red, 1) < 80 && channel(red, 2) < 80,
                 red.constData());
    }

    // MP4 keeps a subtitle as an mp4s track, and the AC3 copied.
    void mp4KeepsMp4s()
    {
        const QString out = dir_.filePath("mp4");
        QByteArray output;
        QCOMPARE(Convert({"--profile", "MP4 - H.264 AAC", "--subtitle-mode", "track", "--subtitle",
                          "1", "--keep-sound"},
                         out, &output),
                 0);
        const QString result = QDir(out).entryList({"*.mp4"}).value(0);
        QVERIFY2(!result.isEmpty(), output.constData());
        const QJsonObject probe = testing::Probe(out + "/" + result);
        QCOMPARE(StreamsOfKind(probe, "audio"), (QStringList{"ac3/eng"}));
        QCOMPARE(StreamsOfKind(probe, "subtitle"), (QStringList{"dvd_subtitle/eng"}));
    }

    // A format without subtitle tracks: burned, and the item says so
    // before it starts.
    void aviBurnsWithANote()
    {
        const QString out = dir_.filePath("avi");
        QByteArray output;
        QCOMPARE(Convert({"--profile", "AVI - MPEG-4 MP3", "--subtitle-mode", "track", "--subtitle",
                          "1", "--keep-sound"},
                         out, &output),
                 0);
        QVERIFY2(output.contains("AVI cannot hold subtitle tracks: the subtitle is burned into "
                                 "the picture."),
                 output.constData());
        const QString result = QDir(out).entryList({"*.avi"}).value(0);
        QVERIFY2(!result.isEmpty(), output.constData());
        const QJsonObject probe = testing::Probe(out + "/" + result);
        QCOMPARE(StreamsOfKind(probe, "subtitle"), QStringList());
        // AVI holds AC3: the disc's sound is copied.
        const QStringList sounds = StreamsOfKind(probe, "audio");
        QCOMPARE(sounds.size(), 1);
        QVERIFY2(sounds.first().startsWith("ac3/"), qPrintable(sounds.join(' ')));
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("said");
        QTest::newRow("two subtitles burned")
            << QStringList{"--subtitle", "1", "--subtitle", "2"}
            << "more than one --audio or --subtitle needs --subtitle-mode track";
        QTest::newRow("two sound tracks burned")
            << QStringList{"--subtitle-mode", "forced", "--audio", "0", "--audio", "1"}
            << "more than one --audio or --subtitle needs --subtitle-mode track";
        QTest::newRow("unknown mode") << QStringList{"--subtitle-mode", "soft"}
                                      << "--subtitle-mode takes burn, track or forced";
        QTest::newRow("no such subtitle")
            << QStringList{"--subtitle-mode", "track", "--subtitle", "1", "--subtitle", "3"}
            << "has no subtitle 3";
    }

    void usage()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, said);
        QByteArray output;
        QCOMPARE(Convert(options + QStringList{"--dry-run"}, dir_.filePath("usage"), &output), 2);
        QVERIFY2(output.contains(said.toUtf8()), output.constData());
    }

    // The dry run shows the tracks: the palette and canvas for the subtitle
    // encoder, forced sub-pictures for the forced mode.
    void commandLines_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("tracks") << QStringList{"--subtitle-mode", "track", "--subtitle",  "1",
                                               "--subtitle",      "2",     "--audio",     "0",
                                               "--audio",         "1",     "--keep-sound"}
                                << QStringList{
                                       " -canvas_size 720x576 -f mpeg -i - ",
                                       " -map 0:i:0x80 -map 0:i:0x81 -map 0:i:0x20 -map 0:i:0x21 ",
                                       " -c:a:0 copy -c:a:1 copy -c:s:0 dvdsub -c:s:1 dvdsub ",
                                       " -metadata:s:s:1 language=fra "};
        QTest::newRow("forced only")
            << QStringList{"--subtitle-mode", "forced", "--subtitle", "2"}
            << QStringList{" -forced_subs_only 1 -f mpeg -i - ", "[0:i:0x21]overlay"};
    }

    void commandLines()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, shown);
        QByteArray output;
        QCOMPARE(Convert(options + QStringList{"--profile", "MKV - H.265 AAC", "--dry-run"},
                         dir_.filePath("dry"), &output),
                 0);
        for (const QString &part : shown)
            QVERIFY2(output.contains(part.toUtf8()), output.constData());
    }
};

QTEST_GUILESS_MAIN(TestDvdTracks)
#include "tst_dvd_tracks.moc"
