#include "dvd/convert/one_pass.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace dvd {

namespace {

// Times closer than this are the same time (the tree keeps milliseconds).
constexpr double kSameTime = 0.0005;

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

QString Seconds3(double seconds)
{
    return QString::number(seconds, 'f', 3);
}

// FFMETADATA escapes these with a backslash.
QString MetadataText(const QString &text)
{
    QString escaped;
    for (const QChar c : text) {
        if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

bool WholeNumber(const QString &text, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && *value > 0;
}

int Even(double value)
{
    return 2 * static_cast<int>(std::lround(value / 2));
}

} // namespace

QString LanguageCode3(const QString &twoLetter)
{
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
    QString text = ";FFMETADATA1\n";
    for (int i = 0; i < starts.size(); ++i) {
        const double start = std::max(starts.at(i), from);
        const double end = std::min(i + 1 < starts.size() ? starts.at(i + 1) : titleLength, to);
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
    const QString extension = outputExtension.toLower();
    return extension == ".mp4" || extension == ".m4v" || extension == ".mov" || extension == ".mkv";
}

OnePassItem OnePassItemFor(const TaskTreeModel &tree, const QModelIndex &node,
                           const TitleLayout &layout)
{
    const TTaskNodeData &own = tree.Node(node);
    const QModelIndex titleNode = tree.TitleOf(node);
    const TTaskNodeData &title = tree.Node(titleNode);
    OnePassItem item;
    item.titleNumber = title.Number;
    item.angle = own.AngleIndex + 1;
    item.titleAspect = title.Aspect;
    item.isTitle = own.IsTitle;
    item.palette = layout.palette;
    if (own.AudioIndex >= 0 && own.AudioIndex < layout.audioStreamIds.size()) {
        item.audioStreamId = layout.audioStreamIds.at(own.AudioIndex);
        item.audioLanguage = LanguageCode3(layout.audioLanguages.value(own.AudioIndex));
    }
    if (own.SubtitleIndex > 0 && own.SubtitleIndex <= layout.subtitleStreamIds.size())
        item.subtitleStreamId = layout.subtitleStreamIds.at(own.SubtitleIndex - 1);

    const TitleTimeline timeline = WalkCells(layout.cells, layout.programMap, item.angle);
    item.chapterStarts = timeline.chapterStart;
    item.titleLength = timeline.length;
    for (int row = 0; row < tree.rowCount(titleNode); ++row)
        item.chapterNames << tree.Node(tree.index(row, 0, titleNode)).DisplayText;
    const QList<double> &starts = timeline.chapterStart;
    const bool startTrimmed = own.TrimStartSec > own.FullStartSec + kSameTime;
    const bool endTrimmed = own.TrimEndSec < own.FullEndSec - kSameTime;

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
        item.windowEnd = timeline.length;
    } else {
        // Read from the chapter that holds the start, up to the one that
        // holds the end: nothing before the trim is decoded for nothing.
        item.windowStart = startTrimmed ? own.TrimStartSec : 0;
        item.windowEnd = endTrimmed ? own.TrimEndSec : timeline.length;
        int first = 1;
        while (first < starts.size() && starts.at(first) <= item.windowStart + kSameTime)
            ++first;
        int last = 0;
        if (endTrimmed && !starts.isEmpty()) {
            last = first;
            while (last < starts.size() && timeline.ChapterEnd(last) < item.windowEnd - kSameTime)
                ++last;
        }
        item.firstChapter = starts.isEmpty() || (first == 1 && last == 0) ? 0 : first;
        item.lastChapter = item.firstChapter > 0 ? last : 0;
        item.seek = item.windowStart - (item.firstChapter > 0 ? starts.at(first - 1) : 0);
        item.duration = endTrimmed ? item.windowEnd - item.windowStart : 0;
    }
    if (item.seek < kSameTime)
        item.seek = 0;
    return item;
}

QString ChapterFileText(const OnePassItem &item, const QString &outputExtension)
{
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
    if (device.endsWith('/') && device.size() > 1)
        device.chop(1);
    common::ToolCommand command;
    command.Arg("--read-title").Path(device).Arg("--title").Arg(QString::number(item.titleNumber));
    if (item.angle > 1)
        command.Arg("--angle").Arg(QString::number(item.angle));
    if (item.firstChapter > 0)
        command.Arg("--chapter").Arg(QString::number(item.firstChapter));
    if (item.lastChapter > 0 && item.lastChapter != item.firstChapter)
        command.Arg("--last-chapter").Arg(QString::number(item.lastChapter));
    return command;
}

common::ToolCommand OnePassCommand(const OnePassItem &item, const QString &profileFile,
                                   const common::ProfileRows &rows, const QString &chaptersFile,
                                   const QString &output, int videoKbps)
{
    // The profile's switches, less those the picture chain takes over.
    QString width, height, aspect, profileFilter, soundFilter;
    bool noVideo = false, noAudio = false;
    QString options;
    for (const common::ProfileSwitch &entry :
         common::EffectiveSwitches(profileFile, rows, videoKbps)) {
        if (entry.cmd.isEmpty() || entry.value.isEmpty())
            continue;
        if (entry.cmd == "-s") {
            const QStringList parts = entry.value.toLower().split('x');
            width = parts.value(0);
            height = parts.value(1);
            continue;
        }
        if (entry.cmd == "-vf") {
            profileFilter = entry.value;
            continue;
        }
        if (entry.cmd == "-af") {
            soundFilter = entry.value;
            continue;
        }
        if (entry.cmd == "-aspect")
            aspect = entry.value;
        noVideo = noVideo || entry.cmd == "-vn";
        noAudio = noAudio || entry.cmd == "-an";
        options += " " + entry.cmd + " " + (entry.value == "\\" ? QString() : entry.value);
    }

    common::ToolCommand command;
    command.Arg("-y");
    const bool subtitle = !noVideo && item.subtitleStreamId >= 0;
    // The reader declares the subtitle streams at the start of its stream.
    if (subtitle && item.palette.size() == 16)
        command.Arg("-palette").Arg(item.palette.join(','));
    command.Arg("-f").Arg("mpeg").Arg("-i").Arg("-");
    if (!chaptersFile.isEmpty())
        command.Arg("-f").Arg("ffmetadata").Arg("-i").Path(chaptersFile);

    if (!noVideo) {
        QStringList chain;
        if (!profileFilter.isEmpty())
            chain << profileFilter;
        int w = 0, h = 0;
        if (WholeNumber(width, &w) && WholeNumber(height, &h)) {
            // The profile's frame with the title's picture inside, its
            // display aspect kept: bars fill the rest.
            const QString shape = aspect.isEmpty() ? item.titleAspect : aspect;
            const double factor = shape == "16:9" ? 16.0 / 9 : 4.0 / 3;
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
        if (subtitle) {
            QString graph = QString("[0:v]%1[picture];[picture][0:i:0x%2]overlay")
                                .arg(profileFilter.isEmpty() ? QString("null") : profileFilter)
                                .arg(item.subtitleStreamId, 0, 16);
            if (!profileFilter.isEmpty())
                chain.removeFirst();
            for (const QString &filter : chain)
                graph += "," + filter;
            command.Arg("-filter_complex").Arg(graph + "[video]").Arg("-map").Arg("[video]");
        } else {
            command.Arg("-map").Arg("0:v");
            if (!chain.isEmpty())
                command.Arg("-vf").Arg(chain.join(','));
        }
    }
    if (!noAudio && item.audioStreamId >= 0) {
        // Sound starts with the first picture (the reader drops what comes
        // before it): silence fills the part of a sound frame that is lost,
        // and gaps at cell joins, so that both streams keep their length.
        command.Arg("-map")
            .Arg(QString("0:i:0x%1").arg(item.audioStreamId, 0, 16))
            .Arg("-af")
            .Arg("aresample=async=1:first_pts=0" +
                 (soundFilter.isEmpty() ? QString() : "," + soundFilter));
    }
    command.Options(options);
    if (item.seek > 0)
        command.Arg("-ss").Arg(Seconds3(item.seek));
    // The overlay can hold the last picture once more for subtitle events
    // that come after it: a burned subtitle always gets the item's length.
    const double duration =
        item.duration > 0 || !subtitle ? item.duration : item.windowEnd - item.windowStart;
    if (duration > 0)
        command.Arg("-t").Arg(Seconds3(duration));
    if (!noAudio && item.audioStreamId >= 0 && !item.audioLanguage.isEmpty())
        command.Arg("-metadata:s:a:0").Arg("language=" + item.audioLanguage);
    if (!chaptersFile.isEmpty())
        command.Arg("-map_chapters").Arg("1");
    command.Path(output);
    return command;
}

} // namespace dvd
