// Subtitles kept as tracks, several sound tracks and the disc's own sound in
// one pass, and what two passes carry of them: a disc authored with
// dvdauthor and spumux, converted by dvdconv, read back with ffprobe and
// ffmpeg.
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs one external tool in the work folder and reports success only when it finishes within
// 180000 ms (three minutes) with exit code 0. When it fails, it logs the program, its arguments
// and whatever output could be read. The optional input and output name files inside the work
// folder that stand in for standard input and standard output, which is how spumux is fed.
bool Run(const QString &program, const QStringList &arguments, const QString &work,
         const QString &input = QString(), const QString &output = QString())
{
    QProcess process;
    // Relative file names in the arguments, such as t1.mpg or en.xml, resolve against this folder.
    process.setWorkingDirectory(work);
    if (!input.isEmpty())
        process.setStandardInputFile(work + "/" + input);
    // With a stdout file the stream goes there. Otherwise stderr is merged into stdout so that the
    // warning below shows both.
    if (!output.isEmpty())
        process.setStandardOutputFile(work + "/" + output);
    else
        process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The DVD tools read VIDEO_FORMAT for their default format; setting it to PAL matches the
    // 720x576, 25 fps source made below.
    environment.insert("VIDEO_FORMAT", "PAL");
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A process that cannot start, or that times out, makes waitForFinished return false, so it
    // counts as a failure just like a nonzero exit.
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
    // Intermediate files go in a sibling folder named after the disc plus ".work", so the disc
    // folder holds only what dvdauthor writes.
    const QString work = folder + ".work";
    QDir().mkpath(work);
    const QStringList quiet{"-hide_banner", "-loglevel", "error", "-y"};
    // An opaque picture whose black spumux makes transparent (the alpha of
    // an RGBA picture would make it all invisible).
    const auto box = [&](const QString &colour, const QString &name) {
        // Makes a 300x60 black picture with a box filled from (10,10) to (290,50). The point
        // (150,30) used by SubtitleColour lies inside that box.
        return Run("ffmpeg",
                   quiet + QStringList{"-f", "lavfi", "-i", "color=c=black:s=300x60", "-vf",
                                       "drawbox=x=10:y=10:w=280:h=40:color=" + colour + ":t=fill",
                                       "-frames:v", "1", "-pix_fmt", "rgb24", name},
                   work);
    };
    // Writes a spumux description with one cue from 1 s to 5 s. It succeeds only if the file opens
    // and at least one byte is written. The QFile is closed when the lambda returns, before spumux
    // reads it.
    const auto spu = [&](const QString &image, const QString &xml) {
        QFile file(work + "/" + xml);
        return file.open(QIODevice::WriteOnly) &&
               file.write(("<subpictures><stream><spu start=\"00:00:01.00\" end=\"00:00:05.00\" "
                           "image=\"" +
                           image + "\"/></stream></subpictures>\n")
                              .toUtf8()) > 0;
    };
    // The title has audio languages en and fr, in that order, and subpictures en and fr. The
    // chapter marks "0,3" give the two chapters that everythingIntoMkv expects.
    const QByteArray xml = "<dvdauthor dest=\"" + folder.toUtf8() +
                           "\">\n<vmgm/>\n<titleset><titles><video format=\"pal\" "
                           "aspect=\"16:9\"/><audio lang=\"en\"/><audio lang=\"fr\"/>"
                           "<subpicture lang=\"en\"/><subpicture lang=\"fr\"/>\n"
                           "<pgc><vob file=\"t1ss.mpg\" chapters=\"0,3\"/></pgc>\n"
                           "</titles></titleset>\n</dvdauthor>\n";
    // Opened only late in the chain below. The comma expression closes it, flushing the XML,
    // before dvdauthor runs.
    QFile dvdXml(work + "/dvd.xml");
    // The steps are chained with &&, so the first failure stops the rest and MakeTrackDisc returns
    // false. The tone is mapped before the silence, so the English track comes first. The -t 6
    // bounds anullsrc, which would otherwise never end.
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

// The colour at (150, 30), the middle of the subtitle's box, at 2.5 s as
// "rrggbb": of subtitle track `track` drawn over black, or (track -1) of the
// picture itself, where a burned subtitle shows.
QByteArray SubtitleColour(const QString &path, int track)
{
    // With track < 0 the converted file is scaled to 720x576, so the frame size check and the byte
    // offset below hold whatever size the output has. Otherwise subtitle track `track` is overlaid
    // on a plain black 720x576 frame lasting 6 s.
    const QStringList picture = track < 0 ? QStringList{"-i", path, "-vf", "scale=720:576"}
                                          : QStringList{"-f",
                                                        "lavfi",
                                                        "-i",
                                                        "color=c=black:s=720x576:r=25:d=6",
                                                        "-i",
                                                        path,
                                                        "-filter_complex",
                                                        QString("[0:v][1:s:%1]overlay").arg(track)};
    QProcess ffmpeg;
    // Placed after the inputs, -ss seeks the output, decoding up to 2.5 s, which is inside the 1
    // to 5 s cue. One raw RGB frame is written to stdout.
    ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error"} + picture +
                               QStringList{"-ss", "2.5", "-frames:v", "1", "-f", "rawvideo",
                                           "-pix_fmt", "rgb24", "-"});
    // The wait's result is not checked on its own. A timeout or a failure shows up as a short
    // frame in the size check.
    ffmpeg.waitForFinished(60000);
    const QByteArray frame = ffmpeg.readAllStandardOutput();
    // Byte offset of pixel (150,30) in packed RGB24: (30 * 720 + 150) * 3 = 21750 * 3 = 65250.
    constexpr int at = (30 * 720 + 150) * 3;
    // A full frame is 720 * 576 * 3 = 1244160 bytes. Anything else returns an empty result, so the
    // callers' comparison of the size with 6 fails.
    if (frame.size() != 720 * 576 * 3) {
        qWarning() << ffmpeg.readAllStandardError();
        return QByteArray();
    }
    // Three bytes become six hex digits, such as "ffffff" for white.
    return frame.mid(at, 3).toHex();
}

} // namespace

using testing::StreamsOfKind;

// MKV, H.264 at the fastest preset, AAC: made in the test's home.
const char kQuickMkv[] = "MKV - H.264 AAC quick";

// The slots run in declaration order under QTest. initTestCase builds the shared disc and the
// quick profile once, and every later test converts that same disc into its own output folder.
class TestDvdTracks : public QObject {
    Q_OBJECT

private:
    // Holds the private home, the disc and every output folder. It is removed together with the
    // test object.
    QTemporaryDir dir_;
    // Path of the authored disc folder, set in initTestCase and passed to every conversion.
    QString disc_;
    QString Dvdconv() const { return testing::ProgramFolder() + "/dvdconv"; }

    // Converts title 1 of the shared disc into `out` with --overwrite, one pass unless told
    // otherwise. The fixed options come first and the test's options follow. It returns the
    // converter's exit code and fills `output` with what it printed. The timeout is 300000 ms.
    int Convert(const QStringList &options, const QString &out, QByteArray *output,
                const QString &passes = "--one-pass")
    {
        QDir().mkpath(out);
        return testing::RunProgram(Dvdconv(),
                                   QStringList{"--convert", disc_, "--title", "1", passes,
                                               "--output", out, "--overwrite"} +
                                       options,
                                   output, 300000);
    }

private slots:
    void initTestCase()
    {
        // Without a valid temporary folder, no path below would exist.
        QVERIFY(dir_.isValid());
        testing::UsePrivateHome(dir_.filePath("home"));
        disc_ = dir_.filePath("disc");
        // Every later test depends on this disc, so a failure here stops the case.
        QVERIFY(MakeTrackDisc(disc_));
        // The tracks do not depend on the video codec: a user's MKV profile
        // that encodes quickly keeps the runs short on a busy machine.
        QByteArray profile =
            testing::ReadAll(testing::ProgramFolder() + "/Profiles/MKV - H.265 AAC.vpf");
        // Checking both strings first keeps the replacements below from silently changing nothing.
        QVERIFY(profile.contains("Value=libx265") && profile.contains("[Encoding Speed]"));
        profile.replace("Value=libx265", "Value=libx264");
        // Finds the first "Index=" after the Encoding Speed section header. The replace then
        // overwrites exactly seven characters, "Index=" plus one digit.
        const int speed = int(profile.indexOf("Index=", profile.indexOf("[Encoding Speed]")));
        profile.replace(speed, 7, "Index=2"); // ultrafast
        // The quick profile is written into the user profile folder under the private home, beside
        // the installed ones.
        const QString own = dir_.filePath("home/.local/share/velora/Profiles");
        QVERIFY(QDir().mkpath(own));
        testing::WriteAll(own + "/" + kQuickMkv + ".vpf", profile);
    }

    // Both sound tracks (the AC3 copied), both subtitles as tracks with
    // their languages and their own colours, the chapters.
    void everythingIntoMkv()
    {
        const QString out = dir_.filePath("mkv");
        QByteArray output;
        // Exit code 0 means the item converted. Audio indexes count from 0 and subtitles from 1,
        // as the two-pass lines show.
        QCOMPARE(Convert({"--profile", kQuickMkv, "--subtitle-mode", "track", "--audio", "0",
                          "--audio", "1", "--subtitle", "1", "--subtitle", "2", "--keep-sound"},
                         out, &output),
                 0);
        // value(0) yields an empty name when no file was written, which the next check turns into
        // a failure showing the converter's output.
        const QString result = QDir(out).entryList({"*.mkv"}).value(0);
        QVERIFY2(!result.isEmpty(), output.constData());
        const QString path = out + "/" + result;
        const QJsonObject probe = testing::Probe(path);
        // Entries read as codec/language. Both AC3 tracks are copied, in disc order.
        QCOMPARE(StreamsOfKind(probe, "audio"), (QStringList{"ac3/eng", "ac3/fra"}));
        QCOMPARE(StreamsOfKind(probe, "subtitle"),
                 (QStringList{"dvd_subtitle/eng", "dvd_subtitle/fra"}));
        // The source title is 6 s long, and half a second of slack is allowed.
        QVERIFY(qAbs(testing::ProbeDuration(path) - 6) < 0.5);
        QCOMPARE(testing::ProbeChapterCount(path), 2);

        // The colours come from the title's palette, not the decoder's greys.
        const QByteArray white = SubtitleColour(path, 0);
        const QByteArray red = SubtitleColour(path, 1);
        // Reads colour channel k from the hex string. For "ff2010", k = 0 gives 255, k = 1 gives
        // 32 and k = 2 gives 16.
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

    // A trim that ends while a kept subtitle shows (1 to 5 s, the trim ends
    // at 2 s): the output is kept, and every stream ends with the trim, the
    // sub-picture's cue cut there and not dropped.
    void trimEndsInsideASubtitle_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("extension");
        // Each row converts into its own folder, named by the extension, such as trim-cue.mkv.
        QTest::newRow("MKV") << kQuickMkv << ".mkv";
        QTest::newRow("MP4") << "MP4 - H.264 AAC"
                             << ".mp4";
    }
    void trimEndsInsideASubtitle()
    {
        QFETCH(QString, profile);
        QFETCH(QString, extension);
        const QString out = dir_.filePath("trim-cue" + extension);
        QByteArray output;
        // Keeps only English subtitle 1 and trims to 0 to 2 s, which ends inside the 1 to 5 s cue.
        QCOMPARE(Convert({"--profile", profile, "--subtitle-mode", "track", "--subtitle", "1",
                          "--start", "00:00:00", "--end", "00:00:02"},
                         out, &output),
                 0);
        const QString result = QDir(out).entryList({"*" + extension}).value(0);
        QVERIFY2(!result.isEmpty(), output.constData());
        const QString path = out + "/" + result;
        // The converter reports each finished item as "Complete", a tab, then the file's path.
        QVERIFY2(output.contains(("Complete\t" + path).toUtf8()), output.constData());
        // Nothing of the pass or of the cut copy is left beside it.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{result});
        QCOMPARE(StreamsOfKind(testing::Probe(path), "subtitle"),
                 (QStringList{"dvd_subtitle/eng"}));
        // Each entry gives a stream's kind, where it ends and, for subtitles, where its last cue
        // starts.
        const QList<testing::StreamEnd> ends = testing::StreamEnds(path);
        QStringList kinds;
        for (const testing::StreamEnd &stream : ends)
            kinds << stream.kind;
        // (An MP4's chapter marks are a data track of their own.)
        kinds.removeAll("data");
        // One stream of each kind, in this order.
        QCOMPARE(kinds, (QStringList{"video", "audio", "subtitle"}));
        for (const testing::StreamEnd &stream : ends) {
            const QString said = stream.kind + " ends at " + QString::number(stream.end);
            // Within a frame or so of the trim's end.
            QVERIFY2(qAbs(stream.end - 2) < 0.08, qPrintable(said));
            if (stream.kind == "subtitle")
                QVERIFY2(qAbs(stream.lastStart - 1) < 0.1,
                         qPrintable(said + ", its last cue starts at " +
                                    QString::number(stream.lastStart)));
        }
        QVERIFY2(qAbs(testing::ProbeDuration(path) - 2) < 0.08,
                 qPrintable(QString::number(testing::ProbeDuration(path))));
    }

    // MP4 keeps a subtitle as an mp4s track, and the AC3 copied.
    void mp4KeepsMp4s()
    {
        const QString out = dir_.filePath("mp4");
        QByteArray output;
        // Only subtitle 1 is asked, together with the disc's own sound.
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
        // --subtitle-mode track is asked, but the AVI profile makes the converter burn the
        // subtitle instead, and the run still exits with 0.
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

    // Two passes carry one sound track, the disc's own where the format
    // holds it, and one burned subtitle; what they cannot carry is in the
    // item's reason.
    void twoPasses_data()
    {
        // (MP3 keeps no language tag.)
        QTest::addColumn<QString>("profile");
        // Columns: profile name, extra options, expected audio streams, whether the white box
        // shows, and lines the output must contain.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("sounds");
        QTest::addColumn<bool>("burned"); // the English white box in the picture
        QTest::addColumn<QStringList>("said");
        const QString mkv = kQuickMkv;
        // Subtitle 1 with the default mode burns the English box. The sound is encoded as AAC and
        // keeps its English tag.
        QTest::newRow("burned") << mkv << QStringList{"--subtitle", "1"} << QStringList{"aac/eng"}
                                << true << QStringList();
        // The disc marks no sub-picture forced: nothing shows.
        QTest::newRow("forced only")
            << mkv << QStringList{"--subtitle-mode", "forced", "--subtitle", "1"}
            << QStringList{"aac/eng"} << false << QStringList();
        // Asks two sound tracks and two subtitles. Only audio 0 (English) is kept, subtitle 1 is
        // burned and the rest is named in two notes.
        QTest::newRow("tracks asked")
            << mkv << QStringList{"--subtitle-mode", "track", "--audio",    "0", "--audio", "1",
                                  "--subtitle",      "1",     "--subtitle", "2"}
            << QStringList{"aac/eng"} << true
            << QStringList{"Two passes carry one sound track: sound track 2 (fra) is left out.",
                           "Two passes cannot keep subtitle tracks: subtitle 1 (eng) is burned "
                           "into the picture and subtitle 2 (fra) is left out; choose one pass "
                           "to keep them as tracks."};
        // Only audio 1 (French) is asked, and it is carried encoded. No subtitle is asked, so none
        // is burned.
        QTest::newRow("the first ticked sound")
            << mkv << QStringList{"--subtitle-mode", "track", "--audio", "1"}
            << QStringList{"aac/fra"} << false << QStringList();
        // Without a subtitle option nothing is burned. The disc's AC3 is copied into MKV.
        QTest::newRow("AC3 kept in MKV") << mkv << QStringList{"--keep-sound"}
                                         << QStringList{"ac3/eng"} << false << QStringList();
        QTest::newRow("AC3 kept in MP4")
            << "MP4 - H.264 AAC" << QStringList{"--keep-sound", "--subtitle", "1"}
            << QStringList{"ac3/eng"} << true << QStringList();
        // "mp3/" means an MP3 stream with an empty language.
        QTest::newRow("MP3 cannot hold AC3")
            << "MP3 - Audio Only" << QStringList{"--keep-sound"} << QStringList{"mp3/"} << false
            << QStringList{"Sound track 1 (AC3) is encoded with the profile's codec: MP3 cannot "
                           "hold it unchanged."};
    }
    void twoPasses()
    {
        QFETCH(QString, profile);
        QFETCH(QStringList, options);
        QFETCH(QStringList, sounds);
        QFETCH(bool, burned);
        QFETCH(QStringList, said);
        const QString out = dir_.filePath(
            "two-" + QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-"));
        QByteArray output;
        // The profile is appended after the row's options, and the run uses two passes.
        QCOMPARE(Convert(options + QStringList{"--profile", profile}, out, &output, "--two-pass"),
                 0);
        for (const QString &part : said)
            QVERIFY2(output.contains(part.toUtf8()), output.constData());
        // Rows that expect no note must print neither kind of note, neither about two passes nor
        // about re-encoding.
        if (said.isEmpty())
            QVERIFY2(!output.contains("Two passes") && !output.contains("encoded with"),
                     output.constData());
        // Any file is taken, since the extension depends on the profile.
        const QString result = QDir(out).entryList(QDir::Files).value(0);
        QVERIFY2(!result.isEmpty(), output.constData());
        const QString path = out + "/" + result;
        const QJsonObject probe = testing::Probe(path);
        QCOMPARE(StreamsOfKind(probe, "audio"), sounds);
        // Two passes never leave a subtitle track in any row, burned or not.
        QCOMPARE(StreamsOfKind(probe, "subtitle"), QStringList());
        QVERIFY2(qAbs(testing::ProbeDuration(path) - 6) < 0.5,
                 qPrintable(QString::number(testing::ProbeDuration(path))));
        // The audio-only MP3 has no picture to sample.
        if (StreamsOfKind(probe, "video").isEmpty())
            return;
        // The box is white over the pattern's red: green tells it.
        const QByteArray colour = SubtitleColour(path, -1);
        QCOMPARE(colour.size(), 6);
        // Green is the second pair of hex digits. It is high over the white box and low over the
        // red pattern.
        const int green = colour.mid(2, 2).toInt(nullptr, 16);
        // The thresholds 120 and 80 leave a margin for encoding losses on either side.
        QVERIFY2(burned ? green > 120 : green < 80, colour.constData());
    }

    // A profile someone hands the user, whose codec row adds a second
    // output: every item fails with the row named, in one pass and in two
    // (the transcode pass), and no file is written anywhere.
    void plantedProfileRow_data()
    {
        QTest::addColumn<QString>("passes");
        QTest::newRow("one pass") << "--one-pass";
        QTest::newRow("two passes") << "--two-pass";
    }

    void plantedProfileRow()
    {
        QFETCH(QString, passes);
        // Each row gets its own folder, such as elsewhere--one-pass, where the planted option
        // would write second.mp4.
        const QString elsewhere = dir_.filePath("elsewhere" + passes);
        QDir().mkpath(elsewhere);
        QString profile = QString::fromUtf8(
            testing::ReadAll(testing::ProgramFolder() + "/Profiles/MP4 - H.264 AAC.vpf"));
        // Matches the codec row with its line ending, either LF or CR LF. The replacement puts
        // that ending back through \1.
        const QRegularExpression codec("\nValue=libx264(\r?\n)");
        QVERIFY(profile.contains(codec));
        // Appends "-y" and a second output path to the codec value, which is the option the
        // converter must refuse.
        profile.replace(codec, "\nValue=libx264 -y " + elsewhere + "/second.mp4\\1");
        const QString profiles = dir_.filePath("home/.local/share/velora/Profiles");
        QDir().mkpath(profiles);
        testing::WriteAll(profiles + "/Handed Over.vpf", profile.toUtf8());
        const QString out = dir_.filePath("planted" + passes);
        QByteArray output;
        // Exit code 1 reports a failed item. Usage errors give 2 instead, as in usage().
        QCOMPARE(Convert({"--profile", "Handed Over"}, out, &output, passes), 1);
        // The failure must be the first thing printed, with no completed item before it.
        QVERIFY2(output.startsWith("Failed\t"), output.constData());
        QVERIFY2(output.contains("The profile row \"Video Codec\" adds an option that is not "
                                 "allowed: -y\n"),
                 output.constData());
        // Neither the planted path nor the output folder may hold any file, hidden ones included.
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
        // The dry run shows no command line, only why.
        QCOMPARE(Convert({"--profile", "Handed Over", "--dry-run"}, out, &output, passes), 1);
        // The whole output is compared, so any command line shown would make this fail.
        QCOMPARE(output, QByteArray("dvdconv: The profile row \"Video Codec\" adds an option that "
                                    "is not allowed: -y\n"));
    }

    // The dry run of two passes: the old lines when nothing is asked.
    void twoPassLines_data()
    {
        // Columns: options, fragments the dry run must show, and fragments it must not show.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("nothing asked")
            << QStringList{"--subtitle", "1"}
            << QStringList{" -oac mp3lame -lameopts vbr=2:q=5 -channels 2 -ac a52, -aid 128 -sid 0 "
                           "-o "}
            << QStringList{"-oac copy", "-c:a copy", "-forcedsubsonly", "-ofps"};
        // With --keep-sound the audio is copied, once through "-oac copy" and once through
        // ffmpeg's "-c:a copy".
        QTest::newRow("disc's sound")
            << QStringList{"--keep-sound"}
            << QStringList{" -oac copy -ac a52, -aid 128 -o ", " -c:a copy -metadata:s:a:0 "}
            << QStringList{"mp3lame"};
        // Subtitle 2 becomes -sid 1, and the forced mode adds -forcedsubsonly.
        QTest::newRow("forced only") << QStringList{"--subtitle-mode", "forced", "--subtitle", "2"}
                                     << QStringList{" -sid 1 -forcedsubsonly -o "} << QStringList();
        // Audio 1 gives -aid 129 (0x81). Subtitle 2 is named first, so it is the one shown as -sid
        // 1. No subtitle encoder or vobsub output appears.
        QTest::newRow("tracks asked")
            << QStringList{"--subtitle-mode", "track", "--audio",    "1",
                           "--subtitle",      "2",     "--subtitle", "1"}
            << QStringList{" -aid 129 -sid 1 -o "} << QStringList{"-vobsubout", "dvdsub"};
    }
    void twoPassLines()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, absent);
        QByteArray output;
        // The output folder is shared by all rows, which is harmless because a dry run writes
        // nothing.
        QCOMPARE(Convert(options + QStringList{"--profile", "MKV - H.265 AAC", "--dry-run"},
                         dir_.filePath("dry2"), &output, "--two-pass"),
                 0);
        for (const QString &part : shown)
            QVERIFY2(output.contains(part.toUtf8()), output.constData());
        for (const QString &part : absent)
            QVERIFY2(!output.contains(part.toUtf8()), output.constData());
    }

    void usage_data()
    {
        // Each row is a bad combination of options, paired with the message it must produce.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("said");
        // Burning allows one subtitle, so a second one is a usage error.
        QTest::newRow("two subtitles burned")
            << QStringList{"--subtitle", "1", "--subtitle", "2"}
            << "more than one --audio or --subtitle needs --subtitle-mode track";
        QTest::newRow("two sound tracks burned")
            << QStringList{"--subtitle-mode", "forced", "--audio", "0", "--audio", "1"}
            << "more than one --audio or --subtitle needs --subtitle-mode track";
        // Only burn, track and forced are accepted.
        QTest::newRow("unknown mode") << QStringList{"--subtitle-mode", "soft"}
                                      << "--subtitle-mode takes burn, track or forced";
        // The disc has two subtitles, so subtitle 3 is out of range even though subtitle 1 is
        // valid.
        QTest::newRow("no such subtitle")
            << QStringList{"--subtitle-mode", "track", "--subtitle", "1", "--subtitle", "3"}
            << "has no subtitle 3";
    }

    void usage()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, said);
        QByteArray output;
        // Exit code 2 marks a usage error. --dry-run keeps a run from converting if a check is
        // missed.
        QCOMPARE(Convert(options + QStringList{"--dry-run"}, dir_.filePath("usage"), &output), 2);
        QVERIFY2(output.contains(said.toUtf8()), output.constData());
    }

    // The dry run shows the tracks: the palette and canvas for the subtitle
    // encoder, forced sub-pictures for the forced mode.
    void commandLines_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("shown");
        // Asks both sound tracks copied and both subtitles kept as tracks.
        QTest::newRow("tracks") << QStringList{"--subtitle-mode", "track", "--subtitle",  "1",
                                               "--subtitle",      "2",     "--audio",     "0",
                                               "--audio",         "1",     "--keep-sound"}
                                << QStringList{
                                       " -canvas_size 720x576 -f mpeg -i - ",
                                       " -map 0:i:0x80 -map 0:i:0x81 -map 0:i:0x20 -map 0:i:0x21 ",
                                       " -c:a:0 copy -c:a:1 copy -c:s:0 dvdsub -c:s:1 dvdsub ",
                                       " -metadata:s:s:1 language=fra "};
        // Forced mode with subtitle 2 overlays stream 0x21 and tells the decoder to keep forced
        // sub-pictures only.
        QTest::newRow("forced only")
            << QStringList{"--subtitle-mode", "forced", "--subtitle", "2"}
            << QStringList{" -forced_subs_only 1 -f mpeg -i - ", "[0:i:0x21]overlay"};
    }

    void commandLines()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, shown);
        QByteArray output;
        // The same dry run as in the two-pass test, but in the default one-pass mode, with its own
        // folder.
        QCOMPARE(Convert(options + QStringList{"--profile", "MKV - H.265 AAC", "--dry-run"},
                         dir_.filePath("dry"), &output),
                 0);
        for (const QString &part : shown)
            QVERIFY2(output.contains(part.toUtf8()), output.constData());
    }
};

// Builds main without a GUI application and runs every slot of TestDvdTracks, each data row in
// turn.
QTEST_GUILESS_MAIN(TestDvdTracks)
#include "tst_dvd_tracks.moc"
