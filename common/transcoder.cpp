/*
 * Builds the transcoder's command lines as ToolCommand values and reads its progress reports. Each
 * ToolCommand grows an argument vector and a readable text in step. The builders chain Arg, Path,
 * Args and Options in the order the transcoder reads them: input switches before "-i", maps and
 * options after the input, track switches after the profile's options, and the output last.
 * ParseProgressTime reads the "time=" field. FollowTranscode (blocking on a TToolRunner) and
 * TranscodeFollower (fed chunk by chunk) both skip the first two chunks and report only the
 * furthest position.
 */
#include "common/transcoder.h"

#include "common/hw_encoders.h"
#include "common/time_text.h"
#include "common/tool_runner.h"
#include "common/verdict.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace common {

ToolCommand &ToolCommand::Arg(const QString &argument)
{
    arguments_.append(argument);
    text_ += " " + argument;
    return *this;
}

ToolCommand &ToolCommand::Args(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        Arg(argument);
    return *this;
}

// A relative path is resolved against the current directory. The argument itself is passed
// unquoted; only the text gets quotes.
ToolCommand &ToolCommand::Path(const QString &path)
{
    const QFileInfo info(path);
    const QString absolute = info.isAbsolute() ? path : info.absoluteFilePath();
    arguments_.append(absolute);
    // The text is one line whatever the name holds (a dry run prints a
    // command per line): control characters read as C escapes.
    QString shown;
    for (const QChar c : absolute) {
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QString("\\%1").arg(c.unicode(), 3, 8, QChar('0'));
        else
            shown += c;
    }
    text_ += " \"" + shown + "\"";
    return *this;
}

ToolCommand &ToolCommand::Options(const QString &optionString)
{
    arguments_.append(optionString.split(' ', Qt::SkipEmptyParts));
    // No blank is added here, so the string must start with its own blank; DvdTranscodeCommand
    // puts one before the string it rebuilds for this reason.
    text_ += optionString;
    return *this;
}

ToolCommand ProbeCommand(const QString &input)
{
    return ToolCommand().Arg("-i").Path(input);
}

ToolCommand VideoConvertCommand(const QString &input, const QString &options,
                                const QString &startText, const QString &durationText,
                                const QString &output, const QStringList &maps,
                                const QStringList &trackSwitches)
{
    ToolCommand command;
    // Input switches go before "-i" so that they apply to the input. The maps go after the input
    // and before the profile's options.
    command.Arg("-y")
        .Args(HwInputArgs(options))
        .Arg("-i")
        .Path(input)
        .Args(maps)
        .Options(HwOptions(options));
    if (!startText.isEmpty())
        command.Arg("-ss").Arg(startText);
    if (!durationText.isEmpty())
        command.Arg("-t").Arg(durationText);
    return command.Args(trackSwitches).Path(output);
}

QString SubtitleCutFilter(double cutSec)
{
    // Commas are escaped so the filter's arguments are not split at them. Each cue lasts min(its
    // duration, cut − its start), at least 0. For example, a 2 s cue starting at 59.5 s with a cut
    // at 60 s keeps 0.5 s.
    return "setts=duration=max(0\\,min(DURATION\\," + MillisecondsText(cutSec) + "/TB-PTS))";
}

QStringList MuxerArguments(const QString &options)
{
    QString format, flags;
    const QStringList pieces = options.split(' ', Qt::SkipEmptyParts);
    // The last "-f" and the last "-movflags" win; a switch that is the final piece has no value
    // and is ignored.
    for (int i = 0; i + 1 < pieces.size(); ++i) {
        if (pieces.at(i) == "-f")
            format = pieces.at(i + 1);
        else if (pieces.at(i) == "-movflags")
            flags = pieces.at(i + 1);
    }
    QStringList arguments;
    if (!format.isEmpty())
        arguments << "-f" << format;
    if (!flags.isEmpty())
        arguments << "-movflags" << flags;
    return arguments;
}

ToolCommand SubtitleCutCommand(const QString &input, double cutSec, const QStringList &muxer,
                               const QString &output)
{
    ToolCommand command;
    command.Arg("-y").Arg("-i").Path(input);
    // "-map 0" takes every stream. "-map -0:d?" removes the data streams again, and the "?" makes
    // that step no error when there are none.
    command.Args({"-map", "0", "-map", "-0:d?", "-c", "copy", "-bsf:s", SubtitleCutFilter(cutSec)});
    return command.Args(muxer).Path(output);
}

ToolCommand DvdTranscodeCommand(const QString &ripFile, const QString &options,
                                const QString &output, const QString &audioLanguage,
                                const QString &chaptersFile, bool copySound)
{
    ToolCommand command;
    command.Arg("-y").Args(HwInputArgs(options)).Arg("-i").Path(ripFile);
    if (!chaptersFile.isEmpty())
        command.Arg("-f").Arg("ffmetadata").Arg("-i").Path(chaptersFile);
    if (copySound) {
        // ffmpeg refuses a sound filter on a copied stream.
        QStringList pieces = HwOptions(options).split(' ', Qt::SkipEmptyParts);
        // A matching switch is removed together with its value, and i does not move then, so a
        // second filter right after it goes too.
        for (int i = 0; i + 1 < pieces.size();) {
            if (pieces.at(i) == "-af" || pieces.at(i) == "-filter:a")
                pieces.remove(i, 2);
            else
                ++i;
        }
        if (!pieces.isEmpty())
            command.Options(" " + pieces.join(' '));
        // Put after the options so that it overrides any sound codec the options name.
        command.Arg("-c:a").Arg("copy");
    } else {
        command.Options(HwOptions(options));
    }
    if (!audioLanguage.isEmpty())
        command.Arg("-metadata:s:a:0").Arg("language=" + audioLanguage);
    if (!chaptersFile.isEmpty())
        command.Arg("-map_chapters").Arg("1");
    return command.Path(output);
}

double ParseProgressTime(const QByteArray &chunk)
{
    static const QByteArray marker = "time=";
    // Only the first "time=" field in the chunk is read.
    const int at = static_cast<int>(chunk.indexOf(marker));
    if (at < 0)
        return -1;
    const int start = at + static_cast<int>(marker.size());
    int end = start;
    while (end < chunk.size() && !QChar::isSpace(static_cast<uchar>(chunk.at(end))))
        ++end;
    // A field that runs to the end of the chunk may go on in the next one, so it is not read.
    if (end == chunk.size())
        return -1; // cut off by the chunk's end: the rest comes later
    const QString field = QString::fromLatin1(chunk.mid(start, end - start));
    bool ok = false;
    // Plain seconds are tried first, and hh:mm:ss text is read after that; a negative, infinite or
    // NaN number gives -1.
    const double seconds = field.toDouble(&ok);
    if (ok)
        return std::isfinite(seconds) && seconds >= 0 ? seconds : -1;
    return TimeTextToSeconds(field);
}

double TranscodeFollower::Feed(const QByteArray &chunk, int chunkIndex)
{
    // The first two chunks (indexes 0 and 1) are skipped.
    if (chunkIndex < 2)
        return -1;
    const double position = ParseProgressTime(chunk);
    if (position < 0)
        return -1;
    // The reported position never goes back, even when a later chunk reports an earlier time.
    furthest_ = std::max(furthest_, position);
    return furthest_;
}

void FollowTranscode(TToolRunner &transcoder, const std::function<void(double)> &onPosition,
                     ToolLog *log)
{
    double furthest = 0;
    QByteArray chunk;
    while (transcoder.ReadChunk(chunk)) {
        // Every chunk is logged, including the two that are skipped for progress.
        if (log)
            log->Add(chunk);
        if (transcoder.ChunkIndex() < 2)
            continue;
        const double position = ParseProgressTime(chunk);
        if (position < 0)
            continue;
        furthest = std::max(furthest, position);
        onPosition(furthest);
    }
}

Expectation TranscodeExpectation(const QString &options, double lengthSec)
{
    Expectation expected;
    expected.video = !options.split(' ', Qt::SkipEmptyParts).contains("-vn");
    // Sound is required only when the picture is left out.
    expected.audio = !expected.video;
    expected.lengthSec = lengthSec;
    return expected;
}

} // namespace common
