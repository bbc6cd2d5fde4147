#pragma once
// What a title is beyond its tree row: a duplicate of another title, a
// "play all" of others, the title the disc plays first, and whether its
// picture is progressive, interlaced or telecined. The first two come from
// our own reader's layouts; the disc's first play from libdvdnav in a
// child ("dvdconv --first-play"); the picture from short pieces of the
// title (the title reader's --sample) run through ffmpeg's idet filter.
// Both are kept per disc in the user's cache.

#include "dvd/disc/dvd_loader.h"

#include <QHash>
#include <QProcess>
#include <QString>

#include <functional>
#include <optional>

namespace dvd {

// The interlace words of --scan and the tooltips.
inline constexpr char kProgressive[] = "progressive";
inline constexpr char kInterlaced[] = "interlaced";
inline constexpr char kTelecined[] = "telecined";

struct LayoutMarks {
    int duplicateOf = 0; // the first title that plays the same cells
    bool playAll = false;
};

// Per title number: a title whose cells are those of an earlier title is
// its duplicate; a title whose cells are other (shorter) titles' cells one
// after another is a "play all". Titles without cells mark nothing.
QHash<int, LayoutMarks> MarksFromLayouts(const QHash<int, TitleLayout> &layouts);

// Puts the layouts' marks on the tree's title nodes.
void MarkTitles(TaskTreeModel &tree, const TDVDInformation &info);

// idet's report on a sample ("Repeated Fields: ...", "Multi frame
// detection: ..."): telecined when many fields repeat (NTSC only), else
// interlaced when most frames are combed, else progressive; empty when
// the report holds no frames.
QString InterlaceFromIdet(const QString &report, bool ntsc);

// What makes a title of that kind progressive, for either conversion:
// nothing, a deinterlacer, or inverse telecine (telecined NTSC only).
// always: a deinterlacer for any title (telecined ones get theirs).
enum class PictureFix { None, Deinterlace, InverseTelecine };
PictureFix PictureFixFor(const QString &interlace, bool ntsc, bool always);

// The transcoder's filter for that fix; empty for none.
QString DeinterlaceFilter(const QString &interlace, bool ntsc, bool always);

// What the disc is, for its caches: its source and its information files.
QString DiscKey(const QString &source, const TDVDInformation &info);

// $XDG_CACHE_HOME/velora/discs, the per-disc cache of the picture kinds
// and the first play; empty when there is no cache folder.
QString InterlaceCacheFolder();
// The cached kind of a title of that disc; empty when unknown.
QString CachedInterlace(const QString &folder, const QString &discKey, int title);
void StoreInterlace(const QString &folder, const QString &discKey, int title,
                    const QString &interlace);
// The cached first play of that disc (0: it starts in a menu); nothing
// when unknown.
std::optional<int> CachedFirstPlay(const QString &folder, const QString &discKey);
void StoreFirstPlay(const QString &folder, const QString &discKey, int title);

// Samples a title: reader (this program) reads its pieces into transcoder
// (ffmpeg) with idet; the kind, or empty when the sample gave nothing.
// Bounded in time; keepGoing (when given) is asked between waits, and false
// ends it early with nothing.
QString DetectInterlace(const QString &reader, const QString &transcoder, const QString &source,
                        int title, bool ntsc, const std::function<bool()> &keepGoing = {});

// Whether a title's picture is NTSC, as its caption says.
bool IsNtscTitle(const TTaskNodeData &title);

// The picture kinds of titles (number, NTSC) of a disc: from the cache,
// else sampled, a few titles at once, and kept; a title that plays another
// title's cells takes its original's kind without a sample of its own.
// told(title, kind) comes on the calling thread as each is known (kind
// empty when the sample said nothing). keepGoing (when given) is asked
// between waits; false ends the work and its children at once. started
// (when given) comes once, as soon as the first samplers run (at once when
// there is nothing to sample): other children started then do not hold up
// the transcoder's start, the longest part of a sample.
void SampleTitles(const QString &programFolder, const TDVDInformation &info,
                  const QList<QPair<int, bool>> &titles,
                  const std::function<void(int title, const QString &kind)> &told,
                  const std::function<bool()> &keepGoing = {},
                  const std::function<void()> &started = {});

// The kind of one title: from the cache, else detected (the program
// folder's reader and transcoder) and kept.
QString TitleInterlace(const QString &programFolder, const TDVDInformation &info, int title,
                       bool ntsc, const std::function<bool()> &keepGoing = {});

// The "--first-play SOURCE" mode: a capped child prints the number.
int RunFirstPlay(const QStringList &arguments);
// Starts reader --first-play on the disc and reads its answer (0: a menu
// first); nothing when the child could not tell or keepGoing said stop.
std::optional<int> FirstPlayTitle(const QString &reader, const QString &source,
                                  const std::function<bool()> &keepGoing = {});
// The same in two steps, so that other work runs meanwhile.
void StartFirstPlay(QProcess &child, const QString &reader, const QString &source);
std::optional<int> FinishFirstPlay(QProcess &child, const std::function<bool()> &keepGoing = {});
// The disc's first play: from the cache, else asked of the program
// folder's reader and kept.
std::optional<int> DiscFirstPlay(const QString &programFolder, const TDVDInformation &info,
                                 const std::function<bool()> &keepGoing = {});

} // namespace dvd
