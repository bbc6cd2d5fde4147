#pragma once
// The one-pass conversion of a DVD item: the program reads the title itself
// ("dvdconv --read-title", see title_reader.h) and its stream goes straight
// into the transcoder's standard input, which picks the chosen sound track
// by its stream id, burns the chosen subtitle with the title's palette,
// applies the profile and the trim, and writes the title's chapter marks.

#include "common/profiles.h"
#include "common/tracks.h"
#include "common/transcoder.h"
#include "dvd/disc/task_tree.h"
#include "dvd/disc/title_reader.h"

namespace dvd {

// The three-letter (ISO 639-2/T) code of a two-letter language code as a
// DVD stores it; empty when unknown or not given.
QString LanguageCode3(const QString &twoLetter);

// An FFMETADATA file with one chapter per entry of starts (seconds from the
// title's start) that overlaps [from, to], times shifted by -from and
// clipped to the window. names: one per chapter.
QString ChapterMetadata(const QList<double> &starts, double titleLength, const QStringList &names,
                        double from, double to);

// Containers that keep chapter marks.
bool HoldsChapters(const QString &outputExtension);

// A sound or subtitle track of the disc: its packets' stream id and its
// three-letter language (empty when unknown).
struct DiscTrack {
    int streamId = -1;
    QString language;
};

struct OnePassItem {
    int titleNumber = 1;
    int angle = 1;          // counts from 1
    int firstChapter = 0;   // read from this chapter's start; 0: the whole title
    int lastChapter = 0;    // read to this chapter's end; 0: to the title's end
    double seek = 0;        // seconds into what is read
    double duration = 0;    // seconds; 0: to the end of what is read
    double windowStart = 0; // where the output starts, in seconds of the title
    double windowEnd = 0;
    int audioStreamId = -1; // -1: no sound
    QString audioLanguage;  // three letters, empty when unknown
    int subtitleStreamId = -1;
    QString subtitleLanguage;
    // With subtitles kept as tracks, the further ticked ones.
    QList<DiscTrack> moreAudio;
    QList<DiscTrack> moreSubtitles;
    common::TrackSettings::SubtitleMode subtitleMode = common::TrackSettings::SubtitleMode::Burn;
    bool keepSound = false; // AC3 and DTS copied where the container holds them
    bool pal = true;        // the subtitle canvas: 720x576, else 720x480
    QStringList palette;
    QString titleAspect;         // "4:3" or "16:9"
    QList<double> chapterStarts; // the whole title's, for the chapter marks
    double titleLength = 0;
    QStringList chapterNames;
    bool isTitle = false;
    // The filter that makes the title's picture progressive; empty for none.
    // A profile that deinterlaces itself keeps its own filter instead.
    QString deinterlace;
};

// The item for a node of the tree: what to read, where to cut and which
// tracks to take. Trims are times of the title; a chapter node reads its
// chapter, a trimmed title only the chapters the trim touches. The track
// settings give the subtitle mode (track mode takes the ticked tracks) and
// the disc's sound.
OnePassItem OnePassItemFor(const TaskTreeModel &tree, const QModelIndex &node,
                           const TitleLayout &layout,
                           const common::TrackSettings &tracks = common::TrackSettings());

// Keeping the disc's sound, one rule for both conversions: AC3 and DTS are
// copied where the container of that extension holds them; LPCM, which
// ffmpeg cannot copy into MKV or MP4, becomes FLAC in MKV; the rest is
// encoded with the profile's codec.
common::TrackTreatment KeptSoundTreatment(int streamId, const QString &extension);
// "Sound track 1 (AC3)": the k-th chosen track (from 0) with its coding.
QString SoundTrackName(int streamId, int position);

// Whether the profile's own Deinterlace row filters the picture: then no
// deinterlacer of ours is added.
bool ProfileDeinterlaces(const QString &profileFile, const common::ProfileRows &rows);

// The item's sound and subtitle tracks in an output of that extension:
// the plan, and the subtitle burned into the picture (-1: none). A plan with
// subtitle tracks has the output's length as its cutSec.
struct OnePassTracks {
    common::TrackPlan plan;
    int burnedSubtitleId = -1;
};
OnePassTracks OnePassTracksFor(const OnePassItem &item, const QString &profileFile,
                               const common::ProfileRows &rows, const QString &extension);

// The chapter file of an item: a title (whole or trimmed) whose output
// keeps chapter marks gets its chapters inside the trim; empty otherwise.
QString ChapterFileText(const OnePassItem &item, const QString &outputExtension);

// The reader's arguments (after the program): "--read-title SOURCE --title N ...".
common::ToolCommand ReaderCommand(const OnePassItem &item, const QString &source);

// The transcoder's arguments: the stream from stdin, and the chapter file
// when chaptersFile is not empty; videoKbps above 0 for a target size.
common::ToolCommand OnePassCommand(const OnePassItem &item, const QString &profileFile,
                                   const common::ProfileRows &rows, const QString &chaptersFile,
                                   const QString &output, int videoKbps = 0);

} // namespace dvd
