#pragma once
// What a title is beyond its tree row: a duplicate of another title, a
// "play all" of others, the title the disc plays first, and whether its
// picture is progressive, interlaced or telecined. The first two come from
// our own reader's layouts; the disc's first play from libdvdnav in a
// child ("dvdconv --first-play"); the picture from a few seconds of the
// title read by the title reader into ffmpeg's idet filter, kept per disc
// in the user's cache.

#include "dvd/disc/dvd_loader.h"

#include <QHash>
#include <QString>

#include <functional>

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

// $XDG_CACHE_HOME/velora/interlace; empty when there is no cache folder.
QString InterlaceCacheFolder();
// The cached kind of a title of that disc; empty when unknown.
QString CachedInterlace(const QString &folder, const QString &discKey, int title);
void StoreInterlace(const QString &folder, const QString &discKey, int title,
                    const QString &interlace);

// Samples a title: reader (this program) reads it into transcoder (ffmpeg)
// with idet; the kind, or empty when the sample gave nothing. Bounded in
// time; keepGoing (when given) is asked between waits, and false ends it
// early with nothing. chapter: where the sample
// starts (0: the title's start).
QString DetectInterlace(const QString &reader, const QString &transcoder, const QString &source,
                        int title, int chapter, bool ntsc,
                        const std::function<bool()> &keepGoing = {});

// The chapter a sample starts at: the middle of a title with several, so
// that opening logos and black do not decide.
int SampleChapter(const TitleLayout &layout);

// Whether a title's picture is NTSC, as its caption says.
bool IsNtscTitle(const TTaskNodeData &title);

// The kind of a title: from the cache, else detected (the program folder's
// reader and transcoder) and kept.
QString TitleInterlace(const QString &programFolder, const TDVDInformation &info, int title,
                       bool ntsc, const std::function<bool()> &keepGoing = {});

// The "--first-play SOURCE" mode: a capped child prints the number.
int RunFirstPlay(const QStringList &arguments);
// Starts reader --first-play on the disc and reads its answer; 0 for none.
int FirstPlayTitle(const QString &reader, const QString &source,
                   const std::function<bool()> &keepGoing = {});

} // namespace dvd
