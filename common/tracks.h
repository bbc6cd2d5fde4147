#pragma once
// The tracks of an output, for files and discs alike: which input stream
// each output track comes from, its language and what is done to it. A
// plan is turned into the transcoder's "-map" and codec arguments here
// only, and tells the verdict how many tracks the output must hold.

#include <QList>
#include <QString>
#include <QStringList>

namespace common {

struct Expectation;

enum class TrackKind { Video, Audio, Subtitle };

// What happens to a track on its way into the output.
enum class TrackTreatment {
    Encode,  // the profile's codec (or, for subtitles, the container's own)
    Copy,    // unchanged
    DvdSub,  // a bitmap subtitle decoded and encoded again ("-c:s dvdsub")
    MovText, // a text subtitle for MP4 and MOV
    Flac,    // sound that cannot be copied into the container, kept lossless
};

// One stream of a source as the transcoder's report lists it.
struct SourceStream {
    TrackKind kind = TrackKind::Video;
    int number = 0;   // among the source's streams of its kind, from 0
    QString codec;    // "aac", "subrip", "dvd_subtitle"
    QString language; // as the source tags it ("eng"); empty when untagged

    // "Audio 2: ac3 (fra)".
    QString Text() const;
    bool IsBitmapSubtitle() const;
};

struct OutputTrack {
    TrackKind kind = TrackKind::Video;
    QString input;    // the stream specifier or filter label: "0:a:1", "0:i:0x80", "[video]"
    QString language; // ISO 639-2 tag for the output; empty: none written
    TrackTreatment treatment = TrackTreatment::Encode;
    QString filter; // a sound filter for an encoded track
};

struct TrackPlan {
    // False: the transcoder picks its own tracks (one picture, one sound), as
    // every profile did before tracks could be chosen.
    bool mapped = false;
    QList<OutputTrack> tracks;
    bool copyMetadata = false; // the source's tags and chapters
    // The source's tags and chapters left out ("no" to copying them); the
    // transcoder would copy them by itself.
    bool dropMetadata = false;
    // A trimmed output's length in seconds: subtitle cues end there, so none
    // runs past the picture (copied ones through their switches, encoded
    // ones by a copy of the finished file); below 0: not trimmed.
    double cutSec = -1;
    // Why a track the user asked for is not in the output, for the item's reason.
    QStringList notes;

    int Count(TrackKind kind) const;
    // The maps in track order, and one sound filter for all encoded sound
    // when they share it. They go before the profile's options.
    QStringList MapArguments() const;
    // Each track's codec and filter switches, its language, the metadata
    // and chapter copy. They go after the profile's options: the transcoder
    // takes the last switch that names a stream, and "-c:a:1 copy" must win
    // over the profile's "-acodec aac".
    QStringList TrackArguments() const;
    QString Note() const { return notes.join(' '); }
    // The verdict checks the sound and subtitle counts of a mapped plan.
    void Expect(Expectation &expected) const;
};

// The user's track choices for files and discs (the settings' Tracks tab).
struct TrackSettings {
    enum class Sound { All, First, Languages };
    Sound sound = Sound::All;
    QString languages;     // "eng,fra": the sound tracks of those languages
    bool subtitles = true; // kept as tracks where the container holds them
    bool metadata = true;  // tags and chapters copied from the source
    // Neither copied nor left out by a switch of ours: the transcoder's own
    // copy, as the command line of old had it.
    bool metadataUntouched = false;
    bool copySound = false; // copied unchanged when it already has the profile's codec

    // The disc program's subtitle choice and its own sound.
    enum class SubtitleMode { Burn, Track, Forced };
    SubtitleMode subtitleMode = SubtitleMode::Burn;
    bool keepSound = false; // AC3 and DTS copied where the container holds them

    QStringList LanguageList() const;
};

// The codec name an encoder writes ("libmp3lame" → "mp3"); the name itself
// when it is not known here.
QString CodecOfEncoder(const QString &encoder);
// The sound encoder a profile's options choose ("-acodec X", "-c:a X");
// empty when they choose none.
QString SoundEncoderOf(const QString &options);

// What a container (its extension, ".mkv") keeps.
bool HoldsTextSubtitles(const QString &extension);
bool HoldsBitmapSubtitles(const QString &extension);
bool HoldsSoundCodec(const QString &extension, const QString &codec);
// A container that takes a single sound track (".mp3", ".wav", ".flv").
bool HoldsOneSoundTrack(const QString &extension);

// The plan for a file: the first picture, the sound and subtitle tracks the
// settings ask for, metadata. With first sound, no subtitles, no copy and no
// metadata it is unmapped: the command line of old. So is a plan that picks
// what the transcoder would pick itself (a source of one picture and one
// sound). The transcoder copies tags and chapters by itself but for the
// creation time and the maker's names: the copy is asked for when the source
// has those (taggedBeyondDefault).
TrackPlan FileTrackPlan(const QList<SourceStream> &streams, const TrackSettings &settings,
                        const QString &options, const QString &extension,
                        bool taggedBeyondDefault = true);

} // namespace common
