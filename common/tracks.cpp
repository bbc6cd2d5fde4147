/*
 * Turns a source's probed streams and the user's track settings into a TrackPlan, and a plan into
 * transcoder switches. FileTrackPlan sorts the streams by kind, keeps the first picture, picks
 * sound tracks by the sound setting, copies a sound track only when the profile's encoder already
 * writes its codec, and adds the subtitles the container can hold. Every track it drops leaves a
 * note. MapArguments, TrackArguments and Expect then read the finished plan: the maps, the
 * per-track switches and the counts the verdict checks. A plan that picks what the transcoder
 * would pick by itself is turned back into an unmapped one.
 */
#include "common/tracks.h"

#include "common/transcoder.h"
#include "common/verdict.h"

#include <QRegularExpression>

namespace common {

namespace {

// The letter of a stream specifier ("a" in "-c:a:1"); the return after the switch is reached only
// by a value outside the enum.
QString KindLetter(TrackKind kind)
{
    switch (kind) {
    case TrackKind::Video:
        return "v";
    case TrackKind::Audio:
        return "a";
    case TrackKind::Subtitle:
        return "s";
    }
    return "v";
}

// Every container test below goes through this, so ".MKV", "mkv" and ".mkv" all compare as ".mkv".
QString Lower(const QString &extension)
{
    QString lower = extension.toLower();
    if (!lower.startsWith('.'))
        lower.prepend('.');
    return lower;
}

bool IsMatroska(const QString &extension)
{
    const QString lower = Lower(extension);
    return lower == ".mkv" || lower == ".mka";
}

// The filter all sound tracks share when every one is encoded with it: it
// is then written once, "-af", as it always was. Empty otherwise.
QString SharedSoundFilter(const QList<OutputTrack> &tracks)
{
    QStringList filters;
    for (const OutputTrack &track : tracks) {
        if (track.kind != TrackKind::Audio)
            continue;
        // One sound track that is copied or made FLAC makes a single "-af" impossible, so each
        // encoded or FLAC track gets its own "-filter:" switch in TrackArguments instead.
        if (track.treatment != TrackTreatment::Encode)
            return QString();
        filters << track.filter;
    }
    // Equal filters collapse into one: {"volume=2", "volume=2"} gives "volume=2". Two different
    // filters give none, and so does a plan without sound tracks (an empty list).
    filters.removeDuplicates();
    return filters.size() == 1 ? filters.first() : QString();
}

} // namespace

QString SourceStream::Text() const
{
    // Indexed by int(kind), so the order must match TrackKind; the number is shown counting from
    // 1.
    static const char *const names[] = {"Video", "Audio", "Subtitle"};
    QString text = QString("%1 %2: %3").arg(names[int(kind)]).arg(number + 1).arg(codec);
    if (!language.isEmpty())
        text += " (" + language + ")";
    return text;
}

bool SourceStream::IsBitmapSubtitle() const
{
    // Matched against the codec name as the probe reports it, so both spellings of a codec are
    // listed.
    static const QStringList bitmaps{
        "dvd_subtitle", "dvdsub", "hdmv_pgs_subtitle", "pgssub", "dvb_subtitle", "dvbsub", "xsub"};
    return kind == TrackKind::Subtitle && bitmaps.contains(codec);
}

int TrackPlan::Count(TrackKind kind) const
{
    int count = 0;
    for (const OutputTrack &track : tracks)
        count += track.kind == kind ? 1 : 0;
    return count;
}

QStringList TrackPlan::MapArguments() const
{
    QStringList arguments;
    // An unmapped plan writes no maps, and no shared sound filter either.
    if (!mapped)
        return arguments;
    for (const OutputTrack &track : tracks)
        arguments << "-map" << track.input;
    // Uses the same test as TrackArguments, so a sound filter is written either once here or per
    // track there, never in both places.
    const QString shared = SharedSoundFilter(tracks);
    if (!shared.isEmpty())
        arguments << "-af" << shared;
    return arguments;
}

QStringList TrackPlan::TrackArguments() const
{
    QStringList codecs, filters, languages, cuts;
    // An unmapped plan gets only the metadata switches below.
    if (mapped) {
        const bool oneFilter = !SharedSoundFilter(tracks).isEmpty();
        // The count for each kind numbers the output tracks of that kind, so a specifier names an
        // output stream. For the tracks video, audio, audio, subtitle this gives "v:0", "a:0",
        // "a:1" and "s:0".
        int numbers[3] = {0, 0, 0};
        for (const OutputTrack &track : tracks) {
            const QString spec =
                KindLetter(track.kind) + ":" + QString::number(numbers[int(track.kind)]++);
            switch (track.treatment) {
            // No codec switch is written, so the profile's options choose the encoder.
            case TrackTreatment::Encode:
                break;
            case TrackTreatment::Copy:
                codecs << "-c:" + spec << "copy";
                break;
            case TrackTreatment::DvdSub:
                codecs << "-c:" + spec << "dvdsub";
                break;
            case TrackTreatment::MovText:
                codecs << "-c:" + spec << "mov_text";
                break;
            case TrackTreatment::Flac:
                codecs << "-c:" + spec << "flac";
                break;
            }
            // Only sound that is decoded (encoded or made FLAC) can be filtered. A copied track
            // never gets a filter switch.
            const bool filtered = track.treatment == TrackTreatment::Encode ||
                                  track.treatment == TrackTreatment::Flac;
            if (track.kind == TrackKind::Audio && !oneFilter && filtered && !track.filter.isEmpty())
                filters << "-filter:" + spec << track.filter;
            // Picture tracks never get a language tag, even when the plan holds one.
            if (!track.language.isEmpty() && track.kind != TrackKind::Video)
                languages << "-metadata:s:" + spec << "language=" + track.language;
            // "-t" keeps a cue that starts before the end whole: its end is
            // moved to the output's. The transcoder takes a packet filter
            // only on a copied subtitle track; an encoded one is cut after
            // (CheckedOutput::CutSubtitles).
            if (track.kind == TrackKind::Subtitle && track.treatment == TrackTreatment::Copy &&
                cutSec > 0)
                cuts << "-bsf:" + spec << SubtitleCutFilter(cutSec);
        }
    }
    // Codecs, then filters, then languages, then cuts. copyMetadata wins when both flags are set.
    // With neither set, no switch is written and the transcoder's own copy applies.
    QStringList arguments = codecs + filters + languages + cuts;
    if (copyMetadata)
        arguments << "-map_metadata"
                  << "0"
                  << "-map_chapters"
                  << "0";
    else if (dropMetadata)
        arguments << "-map_metadata"
                  << "-1"
                  << "-map_chapters"
                  << "-1";
    return arguments;
}

void TrackPlan::Expect(Expectation &expected) const
{
    // An unmapped plan leaves the expected counts as they were.
    if (!mapped)
        return;
    expected.audioTracks = Count(TrackKind::Audio);
    expected.subtitleTracks = Count(TrackKind::Subtitle);
}

QStringList TrackSettings::LanguageList() const
{
    QStringList list;
    // Splits at any run of commas, semicolons and blanks, so "ENG, fra;;deu" gives "eng", "fra"
    // and "deu".
    for (const QString &piece : languages.split(QRegularExpression("[,; ]+"), Qt::SkipEmptyParts))
        list << piece.trimmed().toLower();
    return list;
}

QString CodecOfEncoder(const QString &encoder)
{
    // A fixed list; an encoder missing from it is returned unchanged, which works for encoders
    // named after their codec ("aac", "flac").
    static const QList<QPair<QString, QString>> names{
        {"libmp3lame", "mp3"}, {"libshine", "mp3"},   {"libvorbis", "vorbis"}, {"libopus", "opus"},
        {"libfdk_aac", "aac"}, {"libtwolame", "mp2"}, {"mp2fixed", "mp2"},     {"ac3_fixed", "ac3"},
        {"libx264", "h264"},   {"libx265", "hevc"},   {"libvpx-vp9", "vp9"},   {"libsvtav1", "av1"},
        {"libxvid", "mpeg4"},  {"libaom-av1", "av1"},
    };
    for (const auto &name : names) {
        if (encoder == name.first)
            return name.second;
    }
    return encoder;
}

QString SoundEncoderOf(const QString &options)
{
    // Each matching switch overwrites the last, so the last one wins. In "-c:a aac -b:a 128k
    // -acodec libopus" that is "libopus". A switch that is the final piece has no value and is
    // ignored.
    const QStringList pieces = options.split(' ', Qt::SkipEmptyParts);
    QString encoder;
    for (int i = 0; i + 1 < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        if (piece == "-acodec" || piece == "-c:a" || piece == "-codec:a")
            encoder = pieces.at(i + 1);
    }
    return encoder;
}

bool HoldsTextSubtitles(const QString &extension)
{
    static const QStringList holders{".mkv", ".mka", ".mp4", ".m4v", ".mov"};
    return holders.contains(Lower(extension));
}

bool HoldsBitmapSubtitles(const QString &extension)
{
    // MP4 keeps them as "mp4s" tracks, which few players show.
    static const QStringList holders{".mkv", ".mka", ".mp4", ".m4v"};
    return holders.contains(Lower(extension));
}

bool HoldsOneSoundTrack(const QString &extension)
{
    // Sound files of one stream, and FLV (one picture, one sound).
    static const QStringList single{".mp3",  ".mp2",  ".wav", ".aac", ".adts", ".ac3",
                                    ".eac3", ".flac", ".amr", ".flv", ".dts"};
    return single.contains(Lower(extension));
}

bool HoldsSoundCodec(const QString &extension, const QString &codec)
{
    const QString lower = Lower(extension);
    // Matroska is taken to hold every sound codec. An extension not listed below keeps an empty
    // list and holds none.
    if (IsMatroska(lower))
        return true;
    QStringList held;
    if (lower == ".mp4" || lower == ".m4v" || lower == ".m4a" || lower == ".mov")
        held = {"aac", "mp3", "ac3", "eac3", "alac", "flac", "opus"};
    else if (lower == ".avi")
        held = {"mp3", "mp2", "ac3", "pcm_s16le"};
    else if (lower == ".webm")
        held = {"vorbis", "opus"};
    else if (lower == ".ogg" || lower == ".ogv")
        held = {"vorbis", "opus", "flac"};
    else if (lower == ".mpg" || lower == ".mpeg" || lower == ".vob")
        held = {"mp2", "mp3", "ac3"};
    else if (lower == ".flv")
        held = {"mp3", "aac"};
    return held.contains(codec);
}

TrackPlan FileTrackPlan(const QList<SourceStream> &streams, const TrackSettings &settings,
                        const QString &options, const QString &extension, bool taggedBeyondDefault)
{
    TrackPlan plan;
    // The source's tags are copied only when the settings ask for them and the source has more
    // than the default tags. They are dropped only when the settings neither copy them nor leave
    // them untouched.
    plan.copyMetadata = settings.metadata && taggedBeyondDefault;
    plan.dropMetadata = !settings.metadata && !settings.metadataUntouched;
    // With the first sound track, no subtitles and no copy, the plan stays unmapped; only its
    // metadata flags apply then.
    const bool choosing =
        settings.sound != TrackSettings::Sound::First || settings.subtitles || settings.copySound;
    // Unprobed sources keep the transcoder's own choice.
    if (!choosing || streams.isEmpty())
        return plan;
    plan.mapped = true;
    const QStringList pieces = options.split(' ', Qt::SkipEmptyParts);
    // Switches are found only as whole pieces of the option string.
    const bool noVideo = pieces.contains("-vn");
    const bool noAudio = pieces.contains("-an");
    const bool noSubtitles = pieces.contains("-sn");

    // Any stream that is neither picture nor sound is counted as a subtitle.
    QList<SourceStream> videos, sounds, subtitles;
    for (const SourceStream &stream : streams) {
        if (stream.kind == TrackKind::Video)
            videos << stream;
        else if (stream.kind == TrackKind::Audio)
            sounds << stream;
        else
            subtitles << stream;
    }
    // Only the first picture is kept. Its number counts among the source's picture streams, as the
    // "0:v:N" specifier needs.
    if (!noVideo && !videos.isEmpty())
        plan.tracks << OutputTrack{TrackKind::Video,
                                   "0:v:" + QString::number(videos.first().number), QString(),
                                   TrackTreatment::Encode, QString()};

    QList<SourceStream> chosen;
    if (!noAudio && !sounds.isEmpty()) {
        if (settings.sound == TrackSettings::Sound::All) {
            chosen = sounds;
        } else if (settings.sound == TrackSettings::Sound::Languages) {
            // An untagged track can never match, because the list holds no empty entries. When no
            // track matches, the first track is kept and a note says why.
            const QStringList wanted = settings.LanguageList();
            for (const SourceStream &sound : sounds) {
                if (wanted.contains(sound.language.toLower()))
                    chosen << sound;
            }
            if (chosen.isEmpty()) {
                plan.notes << QString("No sound track in %1: the first one is kept.")
                                  .arg(wanted.join(','));
                chosen << sounds.first();
            }
        } else {
            chosen << sounds.first();
        }
    }
    // With three tracks chosen for ".mp3", the note reads "MP3 holds one sound track: the first
    // chosen (sound track N) is kept, 2 others left out.", and only that first track stays.
    if (chosen.size() > 1 && HoldsOneSoundTrack(extension)) {
        plan.notes << QString("%1 holds one sound track: the first chosen (sound track %2) is "
                              "kept, %3 left out.")
                          .arg(Lower(extension).mid(1).toUpper())
                          .arg(chosen.first().number + 1)
                          .arg(chosen.size() == 2 ? QString("1 other")
                                                  : QString("%1 others").arg(chosen.size() - 1));
        chosen = {chosen.first()};
    }
    // With no sound encoder in the options, this is empty, so no track is copied.
    const QString profileCodec = CodecOfEncoder(SoundEncoderOf(options));
    // A profile's own sound filter cannot run on a copied track.
    const bool filtered = pieces.contains("-af") || pieces.contains("-filter:a");
    for (const SourceStream &sound : chosen) {
        // For example, an "aac" source track with "-c:a libfdk_aac" into ".mp4" is copied, unless
        // copying is off or the profile filters its sound.
        const bool copy = settings.copySound && !filtered && !profileCodec.isEmpty() &&
                          sound.codec == profileCodec && HoldsSoundCodec(extension, sound.codec);
        plan.tracks << OutputTrack{TrackKind::Audio, "0:a:" + QString::number(sound.number),
                                   QString(), copy ? TrackTreatment::Copy : TrackTreatment::Encode,
                                   QString()};
    }

    // Subtitles go with the picture: a sound-only output leaves them out
    // without a word.
    if (settings.subtitles && !noSubtitles && !noVideo) {
        const bool matroska = IsMatroska(extension);
        for (const SourceStream &subtitle : subtitles) {
            const QString input = "0:s:" + QString::number(subtitle.number);
            if (subtitle.IsBitmapSubtitle()) {
                // Picture subtitles are copied into Matroska only. Any other container drops them
                // with a note, and the text checks below are skipped.
                if (matroska)
                    plan.tracks << OutputTrack{TrackKind::Subtitle, input, QString(),
                                               TrackTreatment::Copy, QString()};
                else
                    plan.notes << QString("Subtitle %1 (%2) is a picture subtitle that %3 "
                                          "cannot hold: it is left out.")
                                      .arg(subtitle.number + 1)
                                      .arg(subtitle.codec, Lower(extension).mid(1).toUpper());
                continue;
            }
            if (!HoldsTextSubtitles(extension)) {
                plan.notes << QString("Subtitle %1 is left out: %2 holds no subtitle tracks.")
                                  .arg(subtitle.number + 1)
                                  .arg(Lower(extension).mid(1).toUpper());
                continue;
            }
            // Matroska takes the common text formats as they are and the
            // others as its own; MP4 and MOV only as mov_text.
            static const QStringList matroskaText{"subrip", "ass", "ssa", "webvtt"};
            // For Matroska, common text formats are copied and other text formats are encoded to
            // its default. For MP4 and MOV, every text subtitle becomes mov_text.
            const TrackTreatment treatment = !matroska ? TrackTreatment::MovText
                                             : matroskaText.contains(subtitle.codec)
                                                 ? TrackTreatment::Copy
                                                 : TrackTreatment::Encode;
            plan.tracks << OutputTrack{TrackKind::Subtitle, input, QString(), treatment, QString()};
        }
    }
    // Holds only when the source has at most one picture and one sound track and no subtitles, and
    // every planned track is encoded.
    bool ownPick = videos.size() <= 1 && sounds.size() <= 1 && subtitles.isEmpty();
    for (const OutputTrack &track : plan.tracks)
        ownPick = ownPick && track.treatment == TrackTreatment::Encode;
    // When the planned tracks are just the one picture and one sound track the transcoder picks by
    // itself, the maps are dropped. For example, a source of one picture and one sound track with
    // "Sound::All" gives 2 == 1 + 1 and becomes unmapped. Notes and metadata flags stay.
    if (ownPick && plan.tracks.size() ==
                       int(!noVideo && !videos.isEmpty()) + int(!noAudio && !sounds.isEmpty())) {
        plan.mapped = false;
        plan.tracks.clear();
    }
    return plan;
}

} // namespace common
