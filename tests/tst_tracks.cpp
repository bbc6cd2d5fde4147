// The track model: plans for files and the arguments they make.

#include "common/tracks.h"
#include "common/verdict.h"

#include <QtTest>

using namespace common;

// Lets TrackSettings serve as a QTest data column.
Q_DECLARE_METATYPE(common::TrackSettings)

namespace {

// Stream numbers count within each kind, so the two sound tracks are 0:a:0 (aac, eng) and 0:a:1
// (ac3, fra); only the subtitle codec varies per test.
QList<SourceStream> TwoSoundsOneSubtitle(const QString &subtitleCodec)
{
    return {{TrackKind::Video, 0, "h264", QString()},
            {TrackKind::Audio, 0, "aac", "eng"},
            {TrackKind::Audio, 1, "ac3", "fra"},
            {TrackKind::Subtitle, 0, subtitleCodec, "eng"}};
}

// metadataUntouched keeps its default, which the rows show is off: leaving metadata out then
// writes -map_metadata -1.
TrackSettings Settings(TrackSettings::Sound sound, bool subtitles, bool metadata, bool copy,
                       const QString &languages = QString())
{
    TrackSettings settings;
    settings.sound = sound;
    settings.subtitles = subtitles;
    settings.metadata = metadata;
    settings.copySound = copy;
    settings.languages = languages;
    return settings;
}

// Taken by value, so the caller's settings stay as they were.
TrackSettings Untouched(TrackSettings settings)
{
    settings.metadataUntouched = true;
    return settings;
}

} // namespace

class TestTracks : public QObject {
    Q_OBJECT

private slots:
    void filePlan_data()
    {
        QTest::addColumn<TrackSettings>("settings");
        QTest::addColumn<QString>("subtitleCodec");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("extension");
        // Map arguments and track switches are joined with " | ", so a plan with neither reads " |
        // ".
        QTest::addColumn<QString>("arguments"); // maps | track switches
        QTest::addColumn<QString>("note");

        using Sound = TrackSettings::Sound;
        const QString mp4 = "-vcodec libx264 -acodec aac";
        // With tags untouched, first sound and no subtitles, the plan writes no arguments and
        // leaves stream choice to the tool.
        QTest::newRow("first, none, no copy, tags untouched: as of old")
            << Untouched(Settings(Sound::First, false, false, false)) << "subrip" << mp4 << ".mp4"
            << " | " << QString();
        // Leaving metadata out drops tags and chapters with -1.
        QTest::newRow("no metadata leaves the tags and chapters out")
            << Settings(Sound::First, false, false, false) << "subrip" << mp4 << ".mp4"
            << " | -map_metadata -1 -map_chapters -1" << QString();
        // Metadata alone maps tags and chapters from input 0 but adds no -map, since the first
        // sound needs no choosing.
        QTest::newRow("metadata alone maps nothing")
            << Settings(Sound::First, false, true, false) << "subrip" << mp4 << ".mp4"
            << " | -map_metadata 0 -map_chapters 0" << QString();
        // Each stream is mapped in source order, and MKV takes the subtitle as a copy.
        QTest::newRow("everything into MKV")
            << Settings(Sound::All, true, true, false) << "subrip" << mp4 << ".mkv"
            << "-map 0:v:0 -map 0:a:0 -map 0:a:1 -map 0:s:0 | -c:s:0 copy -map_metadata 0 "
               "-map_chapters 0"
            << QString();
        // A text subtitle is converted to mov_text for MP4 instead of being copied.
        QTest::newRow("text subtitle into MP4 as mov_text")
            << Settings(Sound::All, true, false, false) << "subrip" << mp4 << ".mp4"
            << "-map 0:v:0 -map 0:a:0 -map 0:a:1 -map 0:s:0 | -c:s:0 mov_text -map_metadata -1 "
               "-map_chapters -1"
            << QString();
        // The note numbers subtitles from 1 and names the codec of the one left out.
        QTest::newRow("bitmap subtitle left out of MP4")
            << Settings(Sound::First, true, false, false) << "dvd_subtitle" << mp4 << ".mp4"
            << "-map 0:v:0 -map 0:a:0 | -map_metadata -1 -map_chapters -1"
            << "Subtitle 1 (dvd_subtitle) is a picture subtitle that MP4 cannot hold: it is left "
               "out.";
        QTest::newRow("bitmap subtitle copied into MKV")
            << Settings(Sound::First, true, false, false) << "dvd_subtitle" << mp4 << ".mkv"
            << "-map 0:v:0 -map 0:a:0 -map 0:s:0 | -c:s:0 copy -map_metadata -1 -map_chapters -1"
            << QString();
        // AVI drops subtitles whatever their codec.
        QTest::newRow("no subtitles in AVI")
            << Settings(Sound::First, true, false, false) << "subrip"
            << "-vcodec mpeg4 -acodec libmp3lame"
            << ".avi"
            << "-map 0:v:0 -map 0:a:0 | -map_metadata -1 -map_chapters -1"
            << "Subtitle 1 is left out: AVI holds no subtitle tracks.";
        // Blanks after the comma are allowed; only fra matches, so 0:a:1 is mapped.
        QTest::newRow("sound by language")
            << Settings(Sound::Languages, false, false, false, "fra, deu") << "subrip" << mp4
            << ".mkv"
            << "-map 0:v:0 -map 0:a:1 | -map_metadata -1 -map_chapters -1" << QString();
        // With no matching language the first sound track is kept and the note says so.
        QTest::newRow("no sound of those languages: the first")
            << Settings(Sound::Languages, false, false, false, "deu") << "subrip" << mp4 << ".mkv"
            << "-map 0:v:0 -map 0:a:0 | -map_metadata -1 -map_chapters -1"
            << "No sound track in deu: the first one is kept.";
        // The ac3 track matches the profile's encoder, so it is copied; the switch index 1 is its
        // place among the output sound tracks, and the aac track is encoded.
        QTest::newRow("sound of the profile's codec copied")
            << Settings(Sound::All, false, false, true) << "subrip"
            << "-vcodec libx264 -acodec ac3"
            << ".mkv"
            << "-map 0:v:0 -map 0:a:0 -map 0:a:1 | -c:a:1 copy -map_metadata -1 -map_chapters -1"
            << QString();
        // A sound filter in the profile turns copying off, so no -c:a switch appears.
        QTest::newRow("no copy under the profile's sound filter")
            << Settings(Sound::All, false, false, true) << "subrip"
            << "-vcodec libx264 -acodec ac3 -af volume=2"
            << ".mkv"
            << "-map 0:v:0 -map 0:a:0 -map 0:a:1 | -map_metadata -1 -map_chapters -1" << QString();
        // MP3 holds one sound track: the first chosen is kept, and said;
        // subtitles go with the picture without a word.
        QTest::newRow("sound only into MP3: one sound track")
            << Settings(Sound::All, true, true, false) << "subrip"
            << "-vn -acodec libmp3lame"
            << ".mp3"
            << "-map 0:a:0 | -map_metadata 0 -map_chapters 0"
            << "MP3 holds one sound track: the first chosen (sound track 1) is kept, 1 other "
               "left out.";
        // Both sound tracks match, so WAV's one-track limit leaves one out and the note counts it.
        QTest::newRow("French first into WAV")
            << Settings(Sound::Languages, false, true, false, "fra,eng") << "subrip"
            << "-vn -acodec pcm_s16le"
            << ".wav"
            << "-map 0:a:0 | -map_metadata 0 -map_chapters 0"
            << "WAV holds one sound track: the first chosen (sound track 1) is kept, 1 other "
               "left out.";
        // One chosen track fits, so there is no note, and subtitles drop silently with -vn.
        QTest::newRow("one chosen sound into MP3: nothing to say")
            << Settings(Sound::Languages, true, true, false, "fra") << "subrip"
            << "-vn -acodec libmp3lame"
            << ".mp3"
            << "-map 0:a:1 | -map_metadata 0 -map_chapters 0" << QString();
        // FLV keeps the picture but only one sound track.
        QTest::newRow("two sounds into FLV: one")
            << Settings(Sound::All, false, true, false) << "subrip"
            << "-vcodec flv -acodec libmp3lame"
            << ".flv"
            << "-map 0:v:0 -map 0:a:0 | -map_metadata 0 -map_chapters 0"
            << "FLV holds one sound track: the first chosen (sound track 1) is kept, 1 other "
               "left out.";
        // The .mka extension with -vn keeps both sound tracks but maps no subtitle, though
        // subtitles are asked for.
        QTest::newRow("sound only into MKV: no subtitle track")
            << Settings(Sound::All, true, false, false) << "subrip"
            << "-vn -acodec libvorbis"
            << ".mka"
            << "-map 0:a:0 -map 0:a:1 | -map_metadata -1 -map_chapters -1" << QString();
    }

    void filePlan()
    {
        QFETCH(TrackSettings, settings);
        QFETCH(QString, subtitleCodec);
        QFETCH(QString, options);
        QFETCH(QString, extension);
        QFETCH(QString, arguments);
        QFETCH(QString, note);
        // Planning needs only the probed streams, the settings, the profile's options and the
        // output extension.
        const TrackPlan plan =
            FileTrackPlan(TwoSoundsOneSubtitle(subtitleCodec), settings, options, extension);
        QCOMPARE(plan.MapArguments().join(' ') + " | " + plan.TrackArguments().join(' '),
                 arguments);
        QCOMPARE(plan.Note(), note);
    }

    // A trimmed output's copied subtitle cues end with it; the transcoder
    // takes no packet filter on an encoded subtitle track.
    void subtitleCuesEndWithATrim_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<double>("cut");
        QTest::addColumn<QString>("switches");
        // Each copied cue's duration becomes max(0, min(DURATION, 3/TB - PTS)) in time-base units:
        // a cue at 2.5 s lasting 1 s is cut to 0.5 s, and one starting after 3 s gets 0; the
        // commas are escaped for the filter syntax.
        QTest::newRow("copied into MKV")
            << ".mkv" << 3.0
            << "-c:s:0 copy -bsf:s:0 setts=duration=max(0\\,min(DURATION\\,3/TB-PTS))";
        QTest::newRow("a fraction") << ".mkv" << 2.5
                                    << "-c:s:0 copy -bsf:s:0 "
                                       "setts=duration=max(0\\,min(DURATION\\,2.5/TB-PTS))";
        // A cut of -1 means no trim, so no filter is added.
        QTest::newRow("not trimmed") << ".mkv" << -1.0 << "-c:s:0 copy";
        // The mov_text conversion gets no filter even under a trim.
        QTest::newRow("mov_text in MP4") << ".mp4" << 3.0 << "-c:s:0 mov_text";
    }
    void subtitleCuesEndWithATrim()
    {
        QFETCH(QString, extension);
        QFETCH(double, cut);
        QFETCH(QString, switches);
        TrackPlan plan = FileTrackPlan(TwoSoundsOneSubtitle("subrip"),
                                       Settings(TrackSettings::Sound::First, true, false, false),
                                       "-vcodec libx264 -acodec aac", extension);
        // cutSec is set after planning; TrackArguments reads it when building the switches.
        plan.cutSec = cut;
        QCOMPARE(plan.TrackArguments().join(' '), switches + " -map_metadata -1 -map_chapters -1");
    }

    void unprobedSourceKeepsTheToolsChoice()
    {
        // With no probed streams the plan stays unmapped and writes no -map.
        const TrackPlan plan = FileTrackPlan({}, TrackSettings(), "-acodec aac", ".mkv");
        QVERIFY(!plan.mapped);
        QVERIFY(plan.MapArguments().isEmpty());
        Expectation expected;
        plan.Expect(expected);
        // The expected sound-track count is left at -1 instead of a number.
        QCOMPARE(expected.audioTracks, -1);
    }

    // Disc tracks: a filter per encoded sound track once one is copied,
    // languages on each, codecs after the profile's.
    void discTrackArguments()
    {
        // A hand-built plan; mapped must be set, and each track carries kind, map specifier,
        // language, treatment and filter.
        TrackPlan plan;
        plan.mapped = true;
        plan.tracks = {
            {TrackKind::Video, "[video]", QString(), TrackTreatment::Encode, QString()},
            {TrackKind::Audio, "0:i:0x80", "eng", TrackTreatment::Copy, "aresample"},
            {TrackKind::Audio, "0:i:0xa0", "fra", TrackTreatment::Flac, "aresample"},
            {TrackKind::Subtitle, "0:i:0x20", "eng", TrackTreatment::DvdSub, QString()},
        };
        // Specifiers are passed as given and in list order, including a filter-graph label such as
        // "[video]".
        QCOMPARE(plan.MapArguments().join(' '),
                 QString("-map [video] -map 0:i:0x80 -map 0:i:0xa0 -map 0:i:0x20"));
        // Switch indexes count within each kind in output order; the encoded video gets no codec
        // switch, the filter goes per sound track because one track is copied, and each track with
        // a language gets one.
        QCOMPARE(plan.TrackArguments().join(' '),
                 QString("-c:a:0 copy -c:a:1 flac -c:s:0 dvdsub -filter:a:1 aresample "
                         "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fra "
                         "-metadata:s:s:0 language=eng"));
        Expectation expected;
        plan.Expect(expected);
        // Expect counts the planned tracks per kind.
        QCOMPARE(expected.audioTracks, 2);
        QCOMPARE(expected.subtitleTracks, 1);
    }

    void oneSharedFilterReadsAsOfOld()
    {
        TrackPlan plan;
        plan.mapped = true;
        plan.tracks = {
            {TrackKind::Audio, "0:i:0x81", "fra", TrackTreatment::Encode, "aresample"},
        };
        // A lone encoded sound track puts its filter as a plain -af beside the maps rather than a
        // per-track switch.
        QCOMPARE(plan.MapArguments().join(' '), QString("-map 0:i:0x81 -af aresample"));
        QCOMPARE(plan.TrackArguments().join(' '), QString("-metadata:s:a:0 language=fra"));
    }

    void containers_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<bool>("bitmaps");
        QTest::newRow("MKV takes DTS") << ".mkv"
                                       << "dts" << true << true;
        QTest::newRow("MP4 takes AC3") << ".mp4"
                                       << "ac3" << true << true;
        // The extension is matched regardless of case.
        QTest::newRow("MP4 refuses DTS here") << ".MP4"
                                              << "dts" << false << true;
        QTest::newRow("AVI takes MP3") << ".avi"
                                       << "mp3" << true << false;
        QTest::newRow("WebM refuses AAC") << ".webm"
                                          << "aac" << false << false;
    }

    void containers()
    {
        QFETCH(QString, extension);
        QFETCH(QString, codec);
        QFETCH(bool, sound);
        QFETCH(bool, bitmaps);
        QCOMPARE(HoldsSoundCodec(extension, codec), sound);
        QCOMPARE(HoldsBitmapSubtitles(extension), bitmaps);
    }

    void soundEncoder_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("codec");
        // The encoder name is turned into its codec: libmp3lame gives mp3.
        QTest::newRow("-acodec") << "-vcodec mpeg4 -acodec libmp3lame -ab 128k"
                                 << "mp3";
        // When the sound codec is given twice, the later one wins.
        QTest::newRow("-c:a, the last wins") << "-c:a aac -c:a libopus"
                                             << "opus";
        // Options without a sound encoder give an empty codec.
        QTest::newRow("none") << "-vcodec libx264"
                              << "";
    }

    void soundEncoder()
    {
        QFETCH(QString, options);
        QFETCH(QString, codec);
        QCOMPARE(CodecOfEncoder(SoundEncoderOf(options)), codec);
    }
};

QTEST_GUILESS_MAIN(TestTracks)
#include "tst_tracks.moc"
