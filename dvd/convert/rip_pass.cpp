/*
 * Carries out the rip pass of a two-pass DVD conversion. BuildRipSettings reads the profile's
 * switches once into TMencOutputSettings, leaving out any value that RipRowRefusal rejects.
 * RipItemFor turns a tree node and its title's layout into a RipItem, with notes on what one sound
 * track and one burned subtitle cannot carry. RipCommand joins the settings and the item into the
 * encoder's arguments, reading from the disc into the work file named by RipFilePath. FollowRip
 * then reads the running encoder's output, and JudgeRip checks its end and the work file it left.
 */
#include "dvd/convert/rip_pass.h"

#include "dvd/convert/one_pass.h"

#include "common/output_files.h"
#include "common/run_pause.h"
#include "common/tool_runner.h"
#include "common/verdict.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace dvd {

namespace {

// Three decimals for -ss and -endpos, e.g. 12.5 gives "12.500".
QString Seconds3(double seconds)
{
    return QString::number(seconds, 'f', 3);
}

// Writes to value only when the text parses and a pointer is given, so a caller's variable keeps
// its old value on failure.
bool IsWholeNumber(const QString &text, int *value = nullptr)
{
    bool ok = false;
    const int parsed = text.toInt(&ok);
    if (ok && value)
        *value = parsed;
    return ok;
}

} // namespace

QString RipFilePath(const QString &workFolder)
{
    return common::RunWorkFile(workFolder, "temp", ".avi");
}

// A k suffix keeps the number and an M multiplies it by 1000 (both in either case): "800k" gives
// "800" and "1.5M" gives "1500". Text with no suffix is returned trimmed and unchecked, and a
// suffixed text that does not parse is returned unchanged, untrimmed.
QString KilobitsText(const QString &bitrate)
{
    QString text = bitrate.trimmed();
    double factor = 1;
    if (text.endsWith('k', Qt::CaseInsensitive)) {
        text.chop(1);
    } else if (text.endsWith('M', Qt::CaseInsensitive)) {
        text.chop(1);
        factor = 1000;
    } else {
        return text; // a plain number stays as it is
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Rounds to whole kilobits, e.g. "1.5k" gives "2".
    return ok ? QString::number(qRound64(value * factor)) : bitrate;
}

// Walks the effective switches in order, so a later row of the same switch overwrites an earlier
// one. Refused values never reach the settings.
TMencOutputSettings BuildRipSettings(const QString &profileFile, const common::ProfileRows &rows)
{
    TMencOutputSettings settings;
    for (const common::ProfileSwitch &entry : common::EffectiveSwitches(profileFile, rows)) {
        if (!RipRowRefusal(entry.section, entry.cmd, entry.value).isEmpty())
            continue;
        if (entry.cmd == "-s") {
            QString scale = entry.value;
            // "640x480" becomes "640:480", with ScaleWidth "640" and ScaleHeight "480". An empty
            // value passes the refusal check, so it is guarded below.
            scale.replace(QChar('x'), QChar(':'), Qt::CaseInsensitive);
            settings.Scale = scale;
            if (!scale.isEmpty()) {
                const int colon = static_cast<int>(scale.indexOf(':'));
                settings.ScaleWidth = colon < 0 ? scale : scale.left(colon);
                settings.ScaleHeight = colon < 0 ? QString() : scale.mid(colon + 1);
            }
        } else if (entry.cmd == "-aspect") {
            settings.OutputAspect = entry.value;
        }
        if (entry.cmd == "-b" || entry.cmd == "-b:v")
            settings.VideoBitrate = KilobitsText(entry.value);
        else if (entry.cmd == "-ar")
            settings.SampleRate = entry.value;
    }
    // A profile that encodes at a quality (its Quality row chosen) names no
    // rate: the work file keeps the picture at a high quality of its own
    // rather than at a rate that would starve the second pass.
    if (settings.VideoBitrate.isEmpty() && !common::ReplacedRowLabels(rows).isEmpty())
        settings.VideoQuality = kRipQuality;
    else if (settings.VideoBitrate.isEmpty())
        settings.VideoBitrate = "800";
    return settings;
}

QString RipRowRefusal(const QString &row, const QString &cmd, const QString &value)
{
    // The patterns are compiled once and shared by every call.
    static const QRegularExpression size("^[0-9]+[xX][0-9]+$");
    // A decimal rate needs its k or M to come out whole ("1.5M").
    static const QRegularExpression rate("^([0-9]+|[0-9]+(\\.[0-9]+)?[kKM])$");
    static const QRegularExpression digits("^[0-9]+$");
    static const QRegularExpression aspect("^([0-9]+:[0-9]+|[0-9]+(\\.[0-9]+)?)$");
    // Only these four switches have a form. Any other switch, and any empty value, is never
    // refused. For example, "-s 640:480" and "-b 1.5" are refused, while "-s 640x480" and "-b
    // 1.5M" pass.
    const QRegularExpression *form = cmd == "-s"                    ? &size
                                     : cmd == "-b" || cmd == "-b:v" ? &rate
                                     : cmd == "-ar"                 ? &digits
                                     : cmd == "-aspect"             ? &aspect
                                                                    : nullptr;
    if (!form || value.isEmpty() || form->match(value).hasMatch())
        return QString();
    return "The profile row \"" + row + "\" gives a value the rip cannot take: " + cmd + " " +
           value;
}

// The profile's general check comes first. After it, the first refused row in the order of the
// effective switches names the refusal.
QString RipRefusal(const QString &profileFile, const common::ProfileRows &rows)
{
    const QString refusal = common::ProfileRefusal(profileFile, rows);
    if (!refusal.isEmpty())
        return refusal;
    for (const common::ProfileSwitch &entry : common::EffectiveSwitches(profileFile, rows)) {
        const QString rip = RipRowRefusal(entry.section, entry.cmd, entry.value);
        if (!rip.isEmpty())
            return rip;
    }
    return QString();
}

// A frame size of "320" by "240" gives "320/240". Without one, the profile's aspect row is used,
// and if that is empty, the title's aspect. "2:1" gives "2/1", while a decimal such as "1.85", or
// any text without whole numbers on both sides of a colon, falls back to "4/3".
QString RipAspect(const TMencOutputSettings &settings, const QString &titleAspect)
{
    int width = 0;
    int height = 0;
    if (IsWholeNumber(settings.ScaleWidth, &width) &&
        IsWholeNumber(settings.ScaleHeight, &height) && width > 0 && height > 0)
        return QString("%1/%2").arg(width).arg(height);
    const QString aspect = settings.OutputAspect.isEmpty() ? titleAspect : settings.OutputAspect;
    if (aspect == "16:9")
        return "16/9";
    const int colon = static_cast<int>(aspect.indexOf(':'));
    if (colon > 0 && IsWholeNumber(aspect.left(colon)) && IsWholeNumber(aspect.mid(colon + 1)))
        return aspect.left(colon) + "/" + aspect.mid(colon + 1);
    return "4/3";
}

RipItem RipItemFor(const TaskTreeModel &tree, const QModelIndex &node, const TitleLayout &layout,
                   const RipChoices &choices)
{
    using Mode = common::TrackSettings::SubtitleMode;
    // The node itself gives the trim and the track choices. Its title node gives the number, the
    // full length, the aspect, the languages and the angles.
    const TTaskNodeData &own = tree.Node(node);
    const TTaskNodeData &title = tree.Node(tree.TitleOf(node));
    RipItem item;
    item.titleNumber = title.Number;
    item.start = own.TrimStartSec;
    item.end = own.TrimEndSec;
    item.titleEnd = title.FullEndSec;
    item.titleAspect = title.Aspect;
    // An index outside the title's languages gives an empty language, which JudgeRip takes as a
    // rip without sound.
    item.audioLanguage = title.AudioLanguages.value(own.AudioLanguageIndex);
    // -1 when the node's sound index is outside the layout.
    item.audioStreamId = layout.audioStreamIds.value(own.AudioIndex, -1);
    item.subtitleIndex = own.SubtitleIndex;
    // Forced-only burning applies only in Forced mode and only when a subtitle is chosen.
    item.forcedOnly = choices.tracks.subtitleMode == Mode::Forced && item.subtitleIndex != 0;
    item.angleCount = title.AngleCount;
    item.angleIndex = own.AngleIndex;
    if (choices.tracks.subtitleMode == Mode::Track) {
        // One sound track and one burned subtitle: the first ticked of each.
        const auto named = [](const QString &kind, int number, const QString &language) {
            const QString code = LanguageCode3(language);
            return kind + " " + QString::number(number) +
                   (code.isEmpty() ? QString() : " (" + code + ")");
        };
        QList<int> sounds, subtitles;
        // Sound ticks count from 0 into the stream ids. Subtitle ticks count from 1, since 0 is
        // "None", hence the different bounds: with two subtitle streams, ticks 1 and 2 pass.
        for (const int position : own.AudioChecks) {
            if (position >= 0 && position < layout.audioStreamIds.size())
                sounds << position;
        }
        for (const int position : own.SubtitleChecks) {
            if (position > 0 && position <= layout.subtitleStreamIds.size())
                subtitles << position;
        }
        if (!sounds.isEmpty()) {
            item.audioStreamId = layout.audioStreamIds.at(sounds.first());
            item.audioLanguage = layout.audioLanguages.value(sounds.first());
        }
        // Ticks that are all out of range burn no subtitle. With no ticks at all, the node's own
        // subtitle choice stays.
        if (!own.SubtitleChecks.isEmpty())
            item.subtitleIndex = subtitles.isEmpty() ? 0 : subtitles.first();
        QStringList leftOut;
        // The sound tracks after the first are named from 1, e.g. position 2 becomes "sound track
        // 3".
        for (int k = 1; k < sounds.size(); ++k)
            leftOut << named("sound track", sounds.at(k) + 1,
                             layout.audioLanguages.value(sounds.at(k)));
        if (!leftOut.isEmpty())
            item.notes << "Two passes carry one sound track: " + leftOut.join(", ") +
                              (leftOut.size() > 1 ? " are" : " is") + " left out.";
        leftOut.clear();
        for (int k = 1; k < subtitles.size(); ++k)
            leftOut << named("subtitle", subtitles.at(k),
                             layout.subtitleLanguages.value(subtitles.at(k) - 1));
        // The subtitle note is written only when a subtitle is burned and the profile writes a
        // picture. Left-out subtitles are named only inside this note.
        if (item.subtitleIndex != 0 && choices.profilePicture)
            item.notes << "Two passes cannot keep subtitle tracks: " +
                              named("subtitle", item.subtitleIndex,
                                    layout.subtitleLanguages.value(item.subtitleIndex - 1)) +
                              " is burned into the picture" +
                              (leftOut.isEmpty()
                                   ? QString()
                                   : " and " + leftOut.join(", ") +
                                         (leftOut.size() > 1 ? " are" : " is") + " left out") +
                              "; choose one pass to keep them as tracks.";
    }
    // The disc's sound is treated only when it is kept, when the profile writes sound and when the
    // track's stream id is known.
    if (choices.tracks.keepSound && choices.profileSound && item.audioStreamId >= 0) {
        const common::TrackTreatment treatment =
            KeptSoundTreatment(item.audioStreamId, choices.extension);
        item.copySound = treatment == common::TrackTreatment::Copy;
        // ".mkv" becomes "MKV" for the note.
        QString format = choices.extension.toUpper();
        if (format.startsWith('.'))
            format.remove(0, 1);
        // The work file cannot carry it as the one pass keeps it (FLAC).
        if (treatment == common::TrackTreatment::Flac)
            item.notes << SoundTrackName(item.audioStreamId, 0) +
                              " is encoded with the profile's codec: two passes cannot keep it; "
                              "choose one pass to keep it as FLAC.";
        else if (!item.copySound)
            item.notes << SoundTrackName(item.audioStreamId, 0) +
                              " is encoded with the profile's codec: " + format +
                              " cannot hold it unchanged.";
    }
    return item;
}

common::ToolCommand RipCommand(const RipItem &item, const TMencOutputSettings &settings,
                               const QString &dvdFolder, const QString &ripFile)
{
    common::ToolCommand command;
    command.Arg("dvd://" + QString::number(item.titleNumber));
    // Angle options are given only for a title with several angles. The item's angle counts from 0
    // and the encoder's from 1.
    if (item.angleCount > 1)
        command.Arg("-dvdangle").Arg(QString::number(item.angleIndex + 1));
    // One trailing slash is dropped, but a lone "/" stays as it is.
    QString device = dvdFolder;
    if (device.endsWith('/') && device.size() > 1)
        device.chop(1);
    command.Arg("-dvd-device").Path(device);
    // The start is always given. -endpos is a length: a start of 60 and an end of 180 give
    // "120.000". With a title end of 600, an end of 599.5 gives no -endpos.
    command.Arg("-ss").Arg(Seconds3(item.start));
    // The encoder can hang after writing its file when -endpos stops it
    // within the title's last second; up to the end it needs no -endpos.
    if (item.end < item.titleEnd - 1.0)
        command.Arg("-endpos").Arg(Seconds3(item.end - item.start));
    // The result is, for example, "vcodec=mpeg4:vbitrate=800:mbd=2:aspect=4/3", or "vqscale=2" in
    // place of the rate for a quality-based profile.
    command.Arg("-ovc")
        .Arg("lavc")
        .Arg("-lavcopts")
        .Arg("vcodec=mpeg4:" +
             (settings.VideoQuality.isEmpty() ? "vbitrate=" + settings.VideoBitrate
                                              : "vqscale=" + settings.VideoQuality) +
             ":mbd=2:aspect=" + RipAspect(settings, item.titleAspect));
    // Uncopied sound becomes stereo MP3, at the profile's sample rate when it names one.
    if (item.copySound) {
        command.Arg("-oac").Arg("copy");
    } else {
        command.Arg("-oac")
            .Arg("mp3lame")
            .Arg("-lameopts")
            .Arg("vbr=2:q=5")
            .Arg("-channels")
            .Arg("2");
        if (!settings.SampleRate.isEmpty())
            command.Arg("-srate").Arg(settings.SampleRate);
    }
    // The default AC3 decoder drops the sound at a title's start on many
    // discs ("exponent out of range"); liba52 decodes it whole. The comma
    // lets other decoders serve other sound formats.
    command.Arg("-ac").Arg("a52,");
    // The track itself: a language names the first of its tracks only.
    if (item.audioStreamId >= 0)
        command.Arg("-aid").Arg(QString::number(item.audioStreamId));
    // One picture chain: the deinterlacer needs the disc's fields as they
    // are, before any scaling.
    QStringList filters;
    if (item.pictureFix == PictureFix::Deinterlace)
        filters << "yadif";
    else if (item.pictureFix == PictureFix::InverseTelecine)
        filters << "pullup,softskip"; // softskip: the frames pullup drops are never encoded
    // The picture is scaled to the profile's width at the height its aspect needs, then padded to
    // the profile's frame. For Scale "640:480" with a "16:9" aspect, 640/1.7778 rounds to 360,
    // giving "scale=640:360,expand=640:480". A profile aspect other than 4:3 or 16:9 falls back to
    // the title's aspect.
    int width = 0;
    if (!settings.Scale.isEmpty() && IsWholeNumber(settings.ScaleWidth, &width)) {
        const double factor = settings.OutputAspect == "4:3"    ? 1.3333
                              : settings.OutputAspect == "16:9" ? 1.7778
                              : item.titleAspect == "16:9"      ? 1.7778
                                                                : 1.3333;
        const long long height = static_cast<long long>(std::nearbyint(width / factor));
        filters << QString("scale=%1:%2,expand=%3")
                       .arg(settings.ScaleWidth)
                       .arg(height)
                       .arg(settings.Scale);
    }
    // The picture fix, when there is one, comes before the scaling in the one chain, e.g.
    // "yadif,scale=640:360,expand=640:480".
    if (!filters.isEmpty())
        command.Arg("-vf").Arg(filters.join(','));
    // Inverse telecine output is set to film rate.
    if (item.pictureFix == PictureFix::InverseTelecine)
        command.Arg("-ofps").Arg("24000/1001");
    // Subtitles count from 1 here and from 0 for the encoder, so subtitle 2 gives "-sid 1".
    if (item.subtitleIndex != 0)
        command.Arg("-sid").Arg(QString::number(item.subtitleIndex - 1));
    if (item.subtitleIndex != 0 && item.forcedOnly)
        command.Arg("-forcedsubsonly");
    command.Arg("-o").Path(ripFile);
    return command;
}

// The priming run gives only the title, the device and the output, with none of the rip's
// position, codec or track options.
common::ToolCommand PrimingCommand(int titleNumber, const QString &device, const QString &ripFile)
{
    return common::ToolCommand()
        .Arg("dvd://" + QString::number(titleNumber))
        .Arg("-dvd-device")
        .Arg(device)
        .Arg("-o")
        .Path(ripFile);
}

// "Pos:  12.3s  300f" gives 12.3. The text between "Pos:" and the next 's' is trimmed and parsed.
// Text that does not parse, a value that is not finite and a negative value all give -1.
double ParseRipPosition(const QByteArray &chunk)
{
    const int at = static_cast<int>(chunk.indexOf("Pos:"));
    if (at < 0)
        return -1;
    const int s = static_cast<int>(chunk.indexOf('s', at + 4));
    if (s < 0)
        return -1;
    bool ok = false;
    const double seconds =
        QString::fromLatin1(chunk.mid(at + 4, s - at - 4)).trimmed().toDouble(&ok);
    return ok && std::isfinite(seconds) && seconds >= 0 ? seconds : -1;
}

bool FollowRip(common::TToolRunner &encoder, const std::function<void(double)> &onPosition,
               common::ToolLog *log)
{
    bool summarySeen = false;
    // A pause of the run is no time that the encoder hangs.
    common::PausingTimer watchdog;
    // The timer is started only after the summary, so it can end only an encoder that has printed
    // one. The connection ends with the local timer.
    QObject::connect(&watchdog, &common::PausingTimer::timeout, &encoder,
                     [&encoder] { encoder.Terminate(); });
    QByteArray chunk;
    // The loop runs until the runner has no more output. Every chunk reaches the log, including
    // the 20 passed over below.
    while (encoder.ReadChunk(chunk)) {
        if (log)
            log->Add(chunk);
        // Only the first summary starts the grace time; later ones do not restart it.
        if (!summarySeen && chunk.contains("Video stream:")) {
            summarySeen = true;
            watchdog.Start(kRipSummaryGraceMs);
        }
        if (encoder.ChunkIndex() < 20)
            continue;
        const double position = ParseRipPosition(chunk);
        if (position >= 0)
            onPosition(position);
    }
    return summarySeen;
}

// A failed end is reported as a tool failure before the work file is read. Otherwise the file must
// show the trimmed length, e.g. 120 seconds for 60 to 180, and sound only when the item has a
// sound language.
common::Verdict JudgeRip(const common::TToolRunner &encoder, const common::ToolLog &log,
                         const RipItem &item, const QString &ripFile)
{
    const common::ToolEnd end = common::ToolEnd::From(encoder, common::kEncoderFileName);
    if (!end.Succeeded())
        return common::ToolFailure(end, log);
    common::Expectation expected;
    expected.audio = !item.audioLanguage.isEmpty();
    expected.lengthSec = item.end - item.start;
    return common::Judge(end, log, common::ReadBack(ripFile), expected);
}

// The rate is the profile's video rate, or 9800 for a quality rip, plus the sound's ceiling. For
// example, 800 plus 192 gives 992 kbit/s over the item's length, or 800 plus 1536 when the sound
// is copied.
qint64 EstimatedRipBytes(const RipItem &item, const TMencOutputSettings &settings)
{
    constexpr double kSoundKilobits = 192;      // the mp3 rate ceiling of the rip's sound
    constexpr double kDiscSoundKilobits = 1536; // the DVD's ceiling (DTS), for a copy
    // A quality-based rip stays under the disc's own video ceiling.
    constexpr double kQualityKilobits = 9800;
    const double video =
        settings.VideoQuality.isEmpty() ? settings.VideoBitrate.toDouble() : kQualityKilobits;
    return common::EstimatedBytes(item.end - item.start,
                                  video + (item.copySound ? kDiscSoundKilobits : kSoundKilobits));
}

} // namespace dvd
