/*
 * Turns one task-tree node, a DVD title or chapter, into a single conversion pass. OnePassItemFor
 * gathers the title, angle, chosen sound and subtitle tracks, chapter times, and the time window
 * to read. ReaderCommand builds the reader's arguments for that title and chapter range.
 * OnePassTracksFor decides whether each track is copied, encoded, burned in or mapped.
 * OnePassCommand builds the transcoder command that takes the reader's MPEG stream on standard
 * input, with an optional FFMETADATA chapter file from ChapterFileText as a second input. PartsOf
 * splits the profile's switches into the pieces both of those last two methods use.
 */
#include "dvd/convert/one_pass.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace dvd {

namespace {

// Times closer than this are the same time (the tree keeps milliseconds).
constexpr double kSameTime = 0.0005;

// Pairs a two-letter code with its three-letter code; LanguageCode3 scans kLanguageCodes in order
// and takes the first entry whose two matches.
struct LanguagePair {
    const char *two;
    const char *three;
};

// Two-letter codes a DVD may carry (including the withdrawn "in", "iw",
// "ji", "jw", "mo") and their ISO 639-2/T codes.
const LanguagePair kLanguageCodes[] = {
    {"aa", "aar"}, {"ab", "abk"}, {"af", "afr"}, {"am", "amh"}, {"ar", "ara"}, {"as", "asm"},
    {"ay", "aym"}, {"az", "aze"}, {"ba", "bak"}, {"be", "bel"}, {"bg", "bul"}, {"bh", "bih"},
    {"bi", "bis"}, {"bn", "ben"}, {"bo", "bod"}, {"br", "bre"}, {"ca", "cat"}, {"co", "cos"},
    {"cs", "ces"}, {"cy", "cym"}, {"da", "dan"}, {"de", "deu"}, {"dz", "dzo"}, {"el", "ell"},
    {"en", "eng"}, {"eo", "epo"}, {"es", "spa"}, {"et", "est"}, {"eu", "eus"}, {"fa", "fas"},
    {"fi", "fin"}, {"fj", "fij"}, {"fo", "fao"}, {"fr", "fra"}, {"fy", "fry"}, {"ga", "gle"},
    {"gd", "gla"}, {"gl", "glg"}, {"gn", "grn"}, {"gu", "guj"}, {"ha", "hau"}, {"he", "heb"},
    {"hi", "hin"}, {"hr", "hrv"}, {"hu", "hun"}, {"hy", "hye"}, {"ia", "ina"}, {"id", "ind"},
    {"ie", "ile"}, {"ik", "ipk"}, {"in", "ind"}, {"is", "isl"}, {"it", "ita"}, {"iu", "iku"},
    {"iw", "heb"}, {"ja", "jpn"}, {"ji", "yid"}, {"jw", "jav"}, {"jv", "jav"}, {"ka", "kat"},
    {"kk", "kaz"}, {"kl", "kal"}, {"km", "khm"}, {"kn", "kan"}, {"ko", "kor"}, {"ks", "kas"},
    {"ku", "kur"}, {"ky", "kir"}, {"la", "lat"}, {"ln", "lin"}, {"lo", "lao"}, {"lt", "lit"},
    {"lv", "lav"}, {"mg", "mlg"}, {"mi", "mri"}, {"mk", "mkd"}, {"ml", "mal"}, {"mn", "mon"},
    {"mo", "ron"}, {"mr", "mar"}, {"ms", "msa"}, {"mt", "mlt"}, {"my", "mya"}, {"na", "nau"},
    {"ne", "nep"}, {"nl", "nld"}, {"no", "nor"}, {"oc", "oci"}, {"om", "orm"}, {"or", "ori"},
    {"pa", "pan"}, {"pl", "pol"}, {"ps", "pus"}, {"pt", "por"}, {"qu", "que"}, {"rm", "roh"},
    {"rn", "run"}, {"ro", "ron"}, {"ru", "rus"}, {"rw", "kin"}, {"sa", "san"}, {"sd", "snd"},
    {"sg", "sag"}, {"si", "sin"}, {"sk", "slk"}, {"sl", "slv"}, {"sm", "smo"}, {"sn", "sna"},
    {"so", "som"}, {"sq", "sqi"}, {"sr", "srp"}, {"ss", "ssw"}, {"st", "sot"}, {"su", "sun"},
    {"sv", "swe"}, {"sw", "swa"}, {"ta", "tam"}, {"te", "tel"}, {"tg", "tgk"}, {"th", "tha"},
    {"ti", "tir"}, {"tk", "tuk"}, {"tl", "tgl"}, {"tn", "tsn"}, {"to", "ton"}, {"tr", "tur"},
    {"ts", "tso"}, {"tt", "tat"}, {"tw", "twi"}, {"ug", "uig"}, {"uk", "ukr"}, {"ur", "urd"},
    {"uz", "uzb"}, {"vi", "vie"}, {"vo", "vol"}, {"wo", "wol"}, {"xh", "xho"}, {"yi", "yid"},
    {"yo", "yor"}, {"za", "zha"}, {"zh", "zho"}, {"zu", "zul"},
};

// Always three decimals, matching the tree's millisecond times: 12.3456 gives "12.346", 5 gives
// "5.000".
QString Seconds3(double seconds)
{
    return QString::number(seconds, 'f', 3);
}

// FFMETADATA escapes these with a backslash.
QString MetadataText(const QString &text)
{
    // Copies the text with a backslash put before each special character, so "A=B;C" becomes
    // "A\=B\;C" and a name cannot break the FFMETADATA lines.
    QString escaped;
    for (const QChar c : text) {
        if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Only positive integers pass: "0", "-2", "" and "abc" all give false, though *value is still
// written (0 when toInt fails).
bool WholeNumber(const QString &text, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && *value > 0;
}

// Rounds to the nearest even integer: 361.6 / 2 = 180.8 rounds to 181, giving 362; lround sends
// halves away from zero, so 361 gives 180.5, then 181, then 362.
int Even(double value)
{
    return 2 * static_cast<int>(std::lround(value / 2));
}

// The profile's switches, less those the picture chain and the sound
// tracks take over.
struct ProfileParts {
    // width and height are kept as text from -s and stay empty without one; soundFilter keeps only
    // the last -af row.
    QString width, height, aspect, soundFilter;
    QStringList pictureFilters; // every -vf row of the profile, in row order
    // deinterlaces is set when any -vf row comes from the Deinterlace section; noVideo and noAudio
    // when the profile has -vn or -an.
    bool noVideo = false, noAudio = false, deinterlaces = false;
    // Every switch not taken over above, as " cmd value" pairs in row order, later handed to
    // command.Options.
    QString options;
};

// videoKbps: the target size's video rate (0: the profile's own).
ProfileParts PartsOf(const QString &profileFile, const common::ProfileRows &rows, int videoKbps = 0)
{
    ProfileParts parts;
    for (const common::ProfileSwitch &entry :
         common::EffectiveSwitches(profileFile, rows, videoKbps)) {
        // Rows with an empty command or an empty value are dropped entirely; value-less switches
        // pass this check by carrying a lone backslash instead.
        if (entry.cmd.isEmpty() || entry.value.isEmpty())
            continue;
        if (entry.cmd == "-s") {
            // "1280X720" gives width "1280" and height "720"; a value without an x leaves height
            // empty, which WholeNumber later rejects.
            const QStringList pieces = entry.value.toLower().split('x');
            parts.width = pieces.value(0);
            parts.height = pieces.value(1);
            continue;
        }
        if (entry.cmd == "-vf") {
            parts.pictureFilters << entry.value;
            parts.deinterlaces = parts.deinterlaces || entry.section == "Deinterlace";
            continue;
        }
        if (entry.cmd == "-af") {
            parts.soundFilter = entry.value;
            continue;
        }
        // -aspect is remembered for sizing but has no continue, so it also stays in options for
        // the transcoder.
        if (entry.cmd == "-aspect")
            parts.aspect = entry.value;
        parts.noVideo = parts.noVideo || entry.cmd == "-vn";
        parts.noAudio = parts.noAudio || entry.cmd == "-an";
        // A lone backslash value is written as the command alone, e.g. " -vn ".
        parts.options += " " + entry.cmd + " " + (entry.value == "\\" ? QString() : entry.value);
    }
    return parts;
}

// Picks an input stream by its id in lowercase hex: 0x80 gives "0:i:0x80".
QString StreamSpecifier(int streamId)
{
    return QString("0:i:0x%1").arg(streamId, 0, 16);
}

// The coding a sound track's stream id tells: AC3 0x80+n, DTS 0x88+n,
// LPCM 0xA0+n, MPEG audio 0xC0+n.
QString SoundCodingOf(int streamId)
{
    if (streamId >= 0x80 && streamId <= 0x87)
        return "ac3";
    if (streamId >= 0x88 && streamId <= 0x8F)
        return "dts";
    if (streamId >= 0xA0 && streamId <= 0xA7)
        return "lpcm";
    // Any id outside the three ranges, 0xC0+n among them, is taken as MPEG audio.
    return "mp2";
}

// ".mkv" gives "MKV" and "mp4" gives "MP4"; only one leading dot is removed.
QString FormatName(const QString &extension)
{
    QString name = extension.toUpper();
    return name.startsWith('.') ? name.mid(1) : name;
}

// What keeping the disc's sound does to one track, and a note when it
// cannot be kept as it is.
common::TrackTreatment KeptSound(int streamId, int position, const QString &extension,
                                 QStringList &notes)
{
    // Copy adds no note; Flac and Encode each add one naming the track, with position zero-based
    // here and shown one-based.
    const common::TrackTreatment treatment = KeptSoundTreatment(streamId, extension);
    const QString track = SoundTrackName(streamId, position);
    if (treatment == common::TrackTreatment::Flac)
        notes << track + " is kept as FLAC.";
    else if (treatment == common::TrackTreatment::Encode)
        notes << track + " is encoded with the profile's codec: " + FormatName(extension) +
                     " cannot hold it unchanged.";
    return treatment;
}

} // namespace

common::TrackTreatment KeptSoundTreatment(int streamId, const QString &extension)
{
    // LPCM is never copied: it becomes FLAC in MKV and is encoded elsewhere. Other codings are
    // copied only when HoldsSoundCodec accepts them for the extension.
    const QString coding = SoundCodingOf(streamId);
    if (coding == "lpcm") {
        // ffmpeg refuses to copy the LPCM header into MKV or MP4.
        return extension.compare(".mkv", Qt::CaseInsensitive) == 0 ? common::TrackTreatment::Flac
                                                                   : common::TrackTreatment::Encode;
    }
    return common::HoldsSoundCodec(extension, coding) ? common::TrackTreatment::Copy
                                                      : common::TrackTreatment::Encode;
}

QString SoundTrackName(int streamId, int position)
{
    // Stream 0x80 at position 0 gives "Sound track 1 (AC3)".
    return QString("Sound track %1 (%2)").arg(position + 1).arg(SoundCodingOf(streamId).toUpper());
}

bool ProfileDeinterlaces(const QString &profileFile, const common::ProfileRows &rows)
{
    // True when any -vf row of the effective switches comes from the Deinterlace section;
    // OnePassCommand uses the same flag to skip the item's own deinterlacer.
    return PartsOf(profileFile, rows).deinterlaces;
}

QString LanguageCode3(const QString &twoLetter)
{
    // Case and surrounding spaces are ignored: " EN" gives "eng", withdrawn "iw" gives "heb", and
    // an unknown or empty code gives an empty string.
    const QString code = twoLetter.trimmed().toLower();
    for (const LanguagePair &pair : kLanguageCodes) {
        if (code == QLatin1String(pair.two))
            return pair.three;
    }
    return QString();
}

QString ChapterMetadata(const QList<double> &starts, double titleLength, const QStringList &names,
                        double from, double to)
{
    // Each chapter runs from its start to the next start (the last one to titleLength), clipped to
    // from..to and shifted so from is 0, in milliseconds. Starts 0, 60, 120, length 180, from 50,
    // to 130 give 0–10000, 10000–70000 and 70000–80000.
    QString text = ";FFMETADATA1\n";
    for (int i = 0; i < starts.size(); ++i) {
        const double start = std::max(starts.at(i), from);
        const double end = std::min(i + 1 < starts.size() ? starts.at(i + 1) : titleLength, to);
        // Chapters wholly outside the window come out with end at or before start and are skipped,
        // as are those under a millisecond long.
        if (end - start < kSameTime * 2)
            continue;
        text += QString("[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\ntitle=%3\n")
                    .arg(std::llround((start - from) * 1000))
                    .arg(std::llround((end - from) * 1000))
                    .arg(MetadataText(names.value(i)));
    }
    return text;
}

bool HoldsChapters(const QString &outputExtension)
{
    // Only these four extensions get a chapter file; case is ignored.
    const QString extension = outputExtension.toLower();
    return extension == ".mp4" || extension == ".m4v" || extension == ".mov" || extension == ".mkv";
}

OnePassItem OnePassItemFor(const TaskTreeModel &tree, const QModelIndex &node,
                           const TitleLayout &layout, const common::TrackSettings &tracks)
{
    // AudioIndex is zero-based into the layout's sound lists, while SubtitleIndex is one-based
    // with 0 for none. An index out of range leaves that field at OnePassItem's default.
    const TTaskNodeData &own = tree.Node(node);
    const QModelIndex titleNode = tree.TitleOf(node);
    const TTaskNodeData &title = tree.Node(titleNode);
    OnePassItem item;
    item.titleNumber = title.Number;
    // The item's angle is one-based: AngleIndex 0 gives angle 1.
    item.angle = own.AngleIndex + 1;
    item.titleAspect = title.Aspect;
    item.isTitle = own.IsTitle;
    item.palette = layout.palette;
    if (own.AudioIndex >= 0 && own.AudioIndex < layout.audioStreamIds.size()) {
        item.audioStreamId = layout.audioStreamIds.at(own.AudioIndex);
        item.audioLanguage = LanguageCode3(layout.audioLanguages.value(own.AudioIndex));
    }
    if (own.SubtitleIndex > 0 && own.SubtitleIndex <= layout.subtitleStreamIds.size()) {
        item.subtitleStreamId = layout.subtitleStreamIds.at(own.SubtitleIndex - 1);
        item.subtitleLanguage =
            LanguageCode3(layout.subtitleLanguages.value(own.SubtitleIndex - 1));
    }
    item.subtitleMode = tracks.subtitleMode;
    item.keepSound = tracks.keepSound;
    item.pal = layout.pal;
    // AudioChecks are zero-based positions and SubtitleChecks one-based, like the indexes above;
    // invalid positions are dropped.
    if (tracks.subtitleMode == common::TrackSettings::SubtitleMode::Track) {
        // The ticked tracks, the first of each kind in the fields above.
        QList<DiscTrack> sounds, subtitles;
        for (const int position : own.AudioChecks) {
            if (position >= 0 && position < layout.audioStreamIds.size())
                sounds << DiscTrack{layout.audioStreamIds.at(position),
                                    LanguageCode3(layout.audioLanguages.value(position))};
        }
        for (const int position : own.SubtitleChecks) {
            if (position > 0 && position <= layout.subtitleStreamIds.size())
                subtitles << DiscTrack{layout.subtitleStreamIds.at(position - 1),
                                       LanguageCode3(layout.subtitleLanguages.value(position - 1))};
        }
        // With no valid ticked sound, the single AudioIndex choice stays.
        if (!sounds.isEmpty()) {
            item.audioStreamId = sounds.first().streamId;
            item.audioLanguage = sounds.first().language;
            item.moreAudio = sounds.mid(1);
        }
        // Any ticked subtitle, even one out of range, overrides SubtitleIndex; when none is valid,
        // the stream id becomes -1 and no subtitle is used.
        if (!own.SubtitleChecks.isEmpty()) {
            item.subtitleStreamId = subtitles.isEmpty() ? -1 : subtitles.first().streamId;
            item.subtitleLanguage = subtitles.isEmpty() ? QString() : subtitles.first().language;
            item.moreSubtitles = subtitles.mid(1);
        }
    }

    const TitleTimeline timeline = WalkCells(layout.cells, layout.programMap, item.angle);
    item.chapterStarts = timeline.chapterStart;
    item.titleLength = timeline.length;
    // Names come from the title's child rows in row order, so name i goes with chapter start i.
    for (int row = 0; row < tree.rowCount(titleNode); ++row)
        item.chapterNames << tree.Node(tree.index(row, 0, titleNode)).DisplayText;
    const QList<double> &starts = timeline.chapterStart;
    // A trim counts only when it moves a bound by more than half a millisecond.
    const bool startTrimmed = own.TrimStartSec > own.FullStartSec + kSameTime;
    const bool endTrimmed = own.TrimEndSec < own.FullEndSec - kSameTime;

    // A chapter reads just that chapter, and seek is the trim's offset inside it. Chapter 2 from
    // 60 to 120, trimmed to 75–100, gives window 75–100, seek 15 and duration 25.
    if (!own.IsTitle) {
        const int chapter = own.Number;
        const double chapterStart = starts.value(chapter - 1);
        const double chapterEnd = timeline.ChapterEnd(chapter);
        item.firstChapter = item.lastChapter = chapter;
        item.windowStart =
            startTrimmed ? std::clamp(own.TrimStartSec, chapterStart, chapterEnd) : chapterStart;
        item.windowEnd =
            endTrimmed ? std::clamp(own.TrimEndSec, item.windowStart, chapterEnd) : chapterEnd;
        item.seek = item.windowStart - chapterStart;
        // The read brings a little sound past the chapter's end.
        item.duration = item.windowEnd - item.windowStart;
    } else if (!startTrimmed && !endTrimmed) {
        // An untrimmed title reads whole: only windowEnd is set here, with no chapter range, seek
        // or duration.
        item.windowEnd = timeline.length;
    } else {
        // Read from the chapter that holds the start, up to the one that
        // holds the end: nothing before the trim is decoded for nothing.
        item.windowStart = startTrimmed ? own.TrimStartSec : 0;
        item.windowEnd = endTrimmed ? own.TrimEndSec : timeline.length;
        // first ends as the one-based chapter holding windowStart: starts 0, 60, 120 with a start
        // of 75 give first 2, and seek 75 - 60 = 15.
        int first = 1;
        while (first < starts.size() && starts.at(first) <= item.windowStart + kSameTime)
            ++first;
        int last = 0;
        // last is searched only for an end trim, as the first chapter from first on whose end
        // reaches windowEnd; if chapter 2 ends at 120, an end of 100 gives last 2.
        if (endTrimmed && !starts.isEmpty()) {
            last = first;
            while (last < starts.size() && timeline.ChapterEnd(last) < item.windowEnd - kSameTime)
                ++last;
        }
        // Chapter 1 with no end trim needs no chapter range: firstChapter 0 reads from the title's
        // start. lastChapter 0 means the read runs to the title's end.
        item.firstChapter = starts.isEmpty() || (first == 1 && last == 0) ? 0 : first;
        item.lastChapter = item.firstChapter > 0 ? last : 0;
        item.seek = item.windowStart - (item.firstChapter > 0 ? starts.at(first - 1) : 0);
        // Without an end trim the read runs to the end, so no duration is set.
        item.duration = endTrimmed ? item.windowEnd - item.windowStart : 0;
    }
    // Seeks under half a millisecond become 0, so OnePassCommand writes no -ss.
    if (item.seek < kSameTime)
        item.seek = 0;
    return item;
}

QString ChapterFileText(const OnePassItem &item, const QString &outputExtension)
{
    // Only whole titles get chapters, and only in containers HoldsChapters accepts.
    if (!item.isTitle || !HoldsChapters(outputExtension) || item.chapterStarts.isEmpty())
        return QString();
    // The transcoder shifts chapter marks by its -ss and cuts them at its
    // -t itself: the file holds the times of what is read.
    return ChapterMetadata(item.chapterStarts, item.titleLength, item.chapterNames,
                           item.windowStart - item.seek, item.windowEnd);
}

common::ToolCommand ReaderCommand(const OnePassItem &item, const QString &source)
{
    QString device = source;
    // A trailing slash is removed unless the source is only "/".
    if (device.endsWith('/') && device.size() > 1)
        device.chop(1);
    common::ToolCommand command;
    command.Arg("--read-title").Path(device).Arg("--title").Arg(QString::number(item.titleNumber));
    // Angle 1 and firstChapter 0 add no switch; --last-chapter is added only when it differs from
    // the first chapter.
    if (item.angle > 1)
        command.Arg("--angle").Arg(QString::number(item.angle));
    if (item.firstChapter > 0)
        command.Arg("--chapter").Arg(QString::number(item.firstChapter));
    if (item.lastChapter > 0 && item.lastChapter != item.firstChapter)
        command.Arg("--last-chapter").Arg(QString::number(item.lastChapter));
    return command;
}

OnePassTracks OnePassTracksFor(const OnePassItem &item, const QString &profileFile,
                               const common::ProfileRows &rows, const QString &extension)
{
    using Mode = common::TrackSettings::SubtitleMode;
    const ProfileParts parts = PartsOf(profileFile, rows);
    OnePassTracks result;
    common::TrackPlan &plan = result.plan;
    plan.mapped = true;
    const bool trackMode = item.subtitleMode == Mode::Track;
    // A profile with -an, or an item with no chosen sound, gets no sound tracks.
    if (!parts.noAudio && item.audioStreamId >= 0) {
        QList<DiscTrack> sounds{{item.audioStreamId, item.audioLanguage}};
        if (trackMode && !item.moreAudio.isEmpty()) {
            // A container that holds one sound track keeps only the first, with a note: three
            // extras give "3 others".
            if (common::HoldsOneSoundTrack(extension))
                plan.notes << QString("%1 holds one sound track: the first chosen is kept, %2 "
                                      "left out.")
                                  .arg(FormatName(extension),
                                       item.moreAudio.size() == 1
                                           ? QString("1 other")
                                           : QString("%1 others").arg(item.moreAudio.size()));
            else
                sounds += item.moreAudio;
        }
        // Sound starts with the first picture (the reader drops what comes
        // before it): silence fills the part of a sound frame that is lost,
        // and gaps at cell joins, so that both streams keep their length.
        const QString filter = "aresample=async=1:first_pts=0" +
                               (parts.soundFilter.isEmpty() ? QString() : "," + parts.soundFilter);
        // k is the track's position among those kept, used only for naming it in notes.
        for (int k = 0; k < sounds.size(); ++k) {
            const DiscTrack &sound = sounds.at(k);
            const common::TrackTreatment treatment =
                item.keepSound ? KeptSound(sound.streamId, k, extension, plan.notes)
                               : common::TrackTreatment::Encode;
            // Copied tracks get no filter, since filtering needs decoded sound; Flac and Encode
            // tracks get the resample chain.
            plan.tracks << common::OutputTrack{
                common::TrackKind::Audio, StreamSpecifier(sound.streamId), sound.language,
                treatment, treatment == common::TrackTreatment::Copy ? QString() : filter};
        }
    }
    // With -vn, or no subtitle chosen, the plan ends with sound only.
    if (parts.noVideo || item.subtitleStreamId < 0)
        return result;
    // Outside Track mode a chosen subtitle is always burned into the picture, never kept as a
    // track.
    if (!trackMode) {
        result.burnedSubtitleId = item.subtitleStreamId;
        return result;
    }
    const QList<DiscTrack> subtitles =
        QList<DiscTrack>{{item.subtitleStreamId, item.subtitleLanguage}} + item.moreSubtitles;
    if (!common::HoldsBitmapSubtitles(extension)) {
        // Said before the item starts, in its reason: never left out silently.
        result.burnedSubtitleId = item.subtitleStreamId;
        plan.notes << FormatName(extension) +
                          " cannot hold subtitle tracks: the subtitle is burned into the "
                          "picture." +
                          (subtitles.size() > 1 ? " The other subtitles are left out." : "");
        return result;
    }
    // Each subtitle becomes a DvdSub track, in chosen order: SubtitleIndex's or the first ticked
    // first.
    for (const DiscTrack &subtitle : subtitles)
        plan.tracks << common::OutputTrack{common::TrackKind::Subtitle,
                                           StreamSpecifier(subtitle.streamId), subtitle.language,
                                           common::TrackTreatment::DvdSub, QString()};
    // A sub-picture that shows at the end of what is read keeps its whole
    // time through "-t": its cue is cut at the output's end after the pass.
    plan.cutSec = item.duration > 0 ? item.duration : item.windowEnd - item.windowStart;
    return result;
}

common::ToolCommand OnePassCommand(const OnePassItem &item, const QString &profileFile,
                                   const common::ProfileRows &rows, const QString &chaptersFile,
                                   const QString &output, int videoKbps)
{
    const ProfileParts parts = PartsOf(profileFile, rows, videoKbps);
    const QString &width = parts.width, &height = parts.height, &aspect = parts.aspect;
    // The track plan needs the extension with its dot; an output without a suffix passes an empty
    // one.
    const QString suffix = QFileInfo(output).suffix();
    const OnePassTracks tracks =
        OnePassTracksFor(item, profileFile, rows, suffix.isEmpty() ? QString() : "." + suffix);
    // subtitle means one stream is burned in; subtitleTracks means subtitles are kept as tracks.
    // OnePassTracksFor never sets both.
    const bool subtitle = tracks.burnedSubtitleId >= 0;
    const bool subtitleTracks = tracks.plan.Count(common::TrackKind::Subtitle) > 0;

    common::ToolCommand command;
    command.Arg("-y");
    // The reader declares the subtitle streams at the start of its stream.
    if ((subtitle || subtitleTracks) && item.palette.size() == 16)
        command.Arg("-palette").Arg(item.palette.join(','));
    // The subtitle encoder needs the picture's frame to place them in.
    if (subtitleTracks)
        command.Arg("-canvas_size").Arg(item.pal ? "720x576" : "720x480");
    if (subtitle && item.subtitleMode == common::TrackSettings::SubtitleMode::Forced)
        command.Arg("-forced_subs_only").Arg("1");
    // Switches before each -i apply to that input. Input 0 is the reader's MPEG stream on standard
    // input; the chapter file, when given, is input 1, which -map_chapters 1 refers to.
    command.Arg("-f").Arg("mpeg").Arg("-i").Arg("-");
    if (!chaptersFile.isEmpty())
        command.Arg("-f").Arg("ffmetadata").Arg("-i").Path(chaptersFile);

    if (!parts.noVideo) {
        // One picture chain: the deinterlacer first (it needs the disc's
        // fields as they are), then the profile's own filters.
        QStringList pictureFilters = parts.pictureFilters;
        // The item's deinterlacer goes in front only when the profile has no deinterlacing row of
        // its own.
        if (!item.deinterlace.isEmpty() && !parts.deinterlaces)
            pictureFilters.prepend(item.deinterlace);
        const QString profileFilter = pictureFilters.join(',');
        QStringList chain;
        if (!profileFilter.isEmpty())
            chain << profileFilter;
        int w = 0, h = 0;
        // Sizing happens only when the profile's -s gives two positive numbers; otherwise the
        // picture keeps its own size.
        if (WholeNumber(width, &w) && WholeNumber(height, &h)) {
            // The profile's frame with the title's picture inside, its
            // display aspect kept: bars fill the rest.
            const QString shape = aspect.isEmpty() ? item.titleAspect : aspect;
            // Any shape other than "16:9" is taken as 4:3.
            const double factor = shape == "16:9" ? 16.0 / 9 : 4.0 / 3;
            // 720x576 at 4:3 gives a 720x540 picture padded to 720x576. 720x400 at 4:3 gives a
            // height of 540, over 400, so the picture becomes 400 high and min(720, Even(533.3)) =
            // 534 wide.
            int pictureWidth = w;
            int pictureHeight = Even(w / factor);
            if (pictureHeight > h) {
                pictureHeight = h;
                pictureWidth = std::min(w, Even(h * factor));
            }
            chain << QString("scale=%1:%2").arg(pictureWidth).arg(pictureHeight);
            // pad works on whole chroma samples and fails on an odd frame:
            // an odd size is padded to the even one above and scaled down,
            // as the two passes do, and the encoder judges the size itself.
            const int paddedWidth = w + w % 2;
            const int paddedHeight = h + h % 2;
            chain << QString("pad=%1:%2:(ow-iw)/2:(oh-ih)/2").arg(paddedWidth).arg(paddedHeight);
            if (paddedWidth != w || paddedHeight != h)
                chain << QString("scale=%1:%2").arg(w).arg(h);
            chain << "setsar=1";
        }
        // The profile's filters run on the picture before the overlay; "null" passes it through
        // when there are none. Stream 0x20 is written "[0:i:0x20]".
        if (subtitle) {
            QString graph = QString("[0:v]%1[picture];[picture][0:i:0x%2]overlay")
                                .arg(profileFilter.isEmpty() ? QString("null") : profileFilter)
                                .arg(tracks.burnedSubtitleId, 0, 16);
            // The chain's first entry is the profile filter already placed before the overlay, so
            // it is removed to avoid applying it twice; scale, pad and setsar then follow the
            // overlay.
            if (!profileFilter.isEmpty())
                chain.removeFirst();
            for (const QString &filter : chain)
                graph += "," + filter;
            command.Arg("-filter_complex").Arg(graph + "[video]").Arg("-map").Arg("[video]");
        } else {
            // Without a burned subtitle the disc's picture is mapped directly and the whole chain
            // goes in one -vf.
            command.Arg("-map").Arg("0:v");
            if (!chain.isEmpty())
                command.Arg("-vf").Arg(chain.join(','));
        }
    }
    // Maps, profile options, -ss, -t and track switches all come after the inputs, so they apply
    // to the output.
    command.Args(tracks.plan.MapArguments());
    command.Options(parts.options);
    if (item.seek > 0)
        command.Arg("-ss").Arg(Seconds3(item.seek));
    // The overlay can hold the last picture once more for subtitle events
    // that come after it, and a subtitle track can end after the picture: an
    // item with subtitles always gets its length.
    const double duration = item.duration > 0 || !(subtitle || subtitleTracks)
                                ? item.duration
                                : item.windowEnd - item.windowStart;
    if (duration > 0)
        command.Arg("-t").Arg(Seconds3(duration));
    command.Args(tracks.plan.TrackArguments());
    if (!chaptersFile.isEmpty())
        command.Arg("-map_chapters").Arg("1");
    command.Path(output);
    return command;
}

} // namespace dvd
