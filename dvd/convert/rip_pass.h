#pragma once
// The rip pass: the encoder ("asapi.dll", a mencoder) reads one title or
// chapter straight from the DVD into the work file; and the drive priming
// run that spins up an optical drive before it. The encoder's command lines,
// the reading of its output and the check of its result all live here.

#include "common/profiles.h"
#include "common/tracks.h"
#include "common/transcoder.h"
#include "dvd/disc/dvd_loader.h"
#include "dvd/disc/task_tree.h"
#include "dvd/disc/title_marks.h"
#include "dvd/disc/title_reader.h"

#include <functional>

namespace common {
class TToolRunner;
class ToolLog;
struct Verdict;
} // namespace common

namespace dvd {

// The work file in a work folder (given with its trailing separator): the
// rip writes it, the transcode pass reads it, the run removes it. Its name
// holds the process id, so two runs at once never share one.
QString RipFilePath(const QString &workFolder);

// The rip settings, taken from the profile's rows once per run.
struct TMencOutputSettings {
    QString Scale; // width ":" height, e.g. 320:240
    QString ScaleWidth;
    QString ScaleHeight;
    QString OutputAspect; // e.g. "4:3"
    QString VideoBitrate; // kbit/s for the encoder
    // A constant quantizer instead of a rate (profiles that encode at a
    // quality); empty: VideoBitrate.
    QString VideoQuality;
    QString SampleRate;
};

// The quantizer of a quality-based rip: near lossless for the second pass.
inline constexpr char kRipQuality[] = "2";

TMencOutputSettings BuildRipSettings(const QString &profileFile, const common::ProfileRows &rows);

// The rip puts four rows' values into the encoder's own option texts
// (-lavcopts, -vf scale, -srate), where a ":" or "," would add options of
// the encoder's: "-s" is taken only as digits x digits, "-b" and "-b:v" only
// as a number with an optional k or M, "-ar" only as digits, "-aspect" only
// as N:N or a decimal. Why the row's value cannot go into the rip, naming
// the row; empty when it can (other switches are not the rip's).
QString RipRowRefusal(const QString &row, const QString &cmd, const QString &value);
// The first row of the profile, as the rows now stand, that the rip refuses
// (ProfileRefusal's check first); empty when the profile can be ripped with.
// BuildRipSettings leaves such values out.
QString RipRefusal(const QString &profileFile, const common::ProfileRows &rows);

// An ffmpeg bit rate ("800k", "1.5M", "800") in kbit/s as the encoder takes it.
QString KilobitsText(const QString &bitrate);

// The display aspect an item's rip gives the work file, as the encoder writes
// it ("16/9", "320/240"): the profile's frame size when it sets one (square
// pixels), else its aspect row, else the title's.
QString RipAspect(const TMencOutputSettings &settings, const QString &titleAspect);

struct RipItem {
    int titleNumber = 1;
    double start = 0; // seconds
    double end = 0;
    double titleEnd = 0; // the title's untrimmed end
    QString titleAspect;
    int audioStreamId = -1;  // the chosen sound track's packets; -1: none or unknown
    QString audioLanguage;   // its two-letter code; empty: a title without audio
    int subtitleIndex = 0;   // 0 is "None"
    bool forcedOnly = false; // only the subtitle's sub-pictures marked forced are burned
    bool copySound = false;  // the disc's sound (AC3, DTS) copied unchanged
    int angleCount = 1;
    int angleIndex = 0;
    // What makes the picture progressive; a profile that deinterlaces
    // itself leaves it at None.
    PictureFix pictureFix = PictureFix::None;
    // What the rip cannot carry of the track choices, for the item's reason.
    QStringList notes;
};

// The track choices as the two passes take them.
struct RipChoices {
    common::TrackSettings tracks; // the subtitle mode, the ticked tracks, the disc's sound
    QString extension;            // the output's (".mkv"): whether it holds the disc's sound
    bool profileSound = true;     // false: the profile writes no sound
    bool profilePicture = true;   // false: no picture, nothing is burned into it
};

// The item to rip for a node of the tree (a chapter rips from its title).
// The title's layout gives the chosen sound track's stream id. The rip
// carries one sound track and burns one subtitle: in track mode the first
// ticked of each, and notes name what is burned or left out; the disc's
// sound is copied under the one pass's rule (KeptSoundTreatment), else
// encoded with a note.
RipItem RipItemFor(const TaskTreeModel &tree, const QModelIndex &node,
                   const TitleLayout &layout = TitleLayout(),
                   const RipChoices &choices = RipChoices());

common::ToolCommand RipCommand(const RipItem &item, const TMencOutputSettings &settings,
                               const QString &dvdFolder, const QString &ripFile);

// " dvd://N -dvd-device DEVICE -o \"work/temp.avi\"".
common::ToolCommand PrimingCommand(int titleNumber, const QString &device, const QString &ripFile);

// The seconds after the first "Pos:" of a chunk; -1 when it holds none.
double ParseRipPosition(const QByteArray &chunk);

// Reads a started rip's output to its end. The encoder's first 20 chunks are
// passed over (its banner and the disc's structure); after them every chunk
// with a "Pos:" hands on that position in seconds. Once the encoder has
// printed its closing summary ("Video stream:") it gets kRipSummaryGraceMs
// to end before it is ended: past a title's last second it can hang there.
// Returns whether the summary was seen.
constexpr int kRipSummaryGraceMs = 3000;
bool FollowRip(common::TToolRunner &encoder, const std::function<void(double)> &onPosition,
               common::ToolLog *log = nullptr);

// The rip left a work file to transcode: the encoder ended by itself with
// status 0 (its closing summary is printed on SIGTERM and SIGINT too) and
// the work file reads back with the item's length, and its sound when the
// item has a sound track.
common::Verdict JudgeRip(const common::TToolRunner &encoder, const common::ToolLog &log,
                         const RipItem &item, const QString &ripFile);

// The size of an item's work file, for the free-space check before a rip.
qint64 EstimatedRipBytes(const RipItem &item, const TMencOutputSettings &settings);

} // namespace dvd
