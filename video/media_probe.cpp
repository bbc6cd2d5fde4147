#include "video/media_probe.h"

#include "common/tool_runner.h"
#include "common/transcoder.h"
#include "common/verdict.h"

#include <QRegularExpression>

namespace video {

namespace {

// The frame size is the comma piece of the first video stream line that
// starts with width "x" height. Pixel formats hold commas of their own
// ("yuv420p(tv, bt709, progressive)"), so the piece's position varies.
QString FrameSizePiece(const QString &text)
{
    static const QRegularExpression lineBreak("[\r\n]");
    static const QRegularExpression size("^ [0-9]+x[0-9]+");
    for (const QString &line : text.split(lineBreak)) {
        const int video = static_cast<int>(line.indexOf("Video:"));
        if (video < 0 || !line.trimmed().startsWith("Stream #"))
            continue;
        for (const QString &piece : line.mid(video).split(',')) {
            if (size.match(piece).hasMatch())
                return piece;
        }
        return QString();
    }
    return QString();
}

// The "25 fps" (or "29.97 fps", "1k fps") piece of the first video stream line.
double FrameRateOf(const QString &text)
{
    static const QRegularExpression lineBreak("[\r\n]");
    static const QRegularExpression rate(", ([0-9]+(?:\\.[0-9]+)?)(k?) fps");
    for (const QString &line : text.split(lineBreak)) {
        if (!line.contains("Video:") || !line.trimmed().startsWith("Stream #"))
            continue;
        const QRegularExpressionMatch match = rate.match(line);
        if (!match.hasMatch())
            return -1;
        const double value =
            match.captured(1).toDouble() * (match.captured(2).isEmpty() ? 1 : 1000);
        return value > 0 ? value : -1;
    }
    return -1;
}

// Every "Stream #0:N(lang): Kind: codec" line of the input. Cover pictures
// keep their place in the numbering but are no picture to convert.
QList<common::SourceStream> StreamsOf(const QString &text)
{
    static const QRegularExpression lineBreak("[\r\n]");
    static const QRegularExpression stream(
        "^\\s*Stream #\\d+:\\d+(?:\\[0x[0-9a-fA-F]+\\])?(?:\\(([^)]*)\\))?: "
        "(Video|Audio|Subtitle): ([^ ,]+)");
    QList<common::SourceStream> streams;
    int numbers[3] = {0, 0, 0};
    for (const QString &line : text.split(lineBreak)) {
        const QRegularExpressionMatch match = stream.match(line);
        if (!match.hasMatch())
            continue;
        const QString kindName = match.captured(2);
        const common::TrackKind kind = kindName == "Video"   ? common::TrackKind::Video
                                       : kindName == "Audio" ? common::TrackKind::Audio
                                                             : common::TrackKind::Subtitle;
        const int number = numbers[int(kind)]++;
        if (kind == common::TrackKind::Video && line.contains("(attached pic)"))
            continue;
        const QString language = match.captured(1);
        streams << common::SourceStream{kind, number, match.captured(3),
                                        language == "und" ? QString() : language};
    }
    return streams;
}

} // namespace

ProbeResult ParseProbeReport(const QString &report, const QString &path)
{
    ProbeResult result;
    result.startText = "00:00:00.0";

    QString text = report;
    const int pathAt = path.isEmpty() ? -1 : static_cast<int>(text.indexOf(path));
    if (pathAt >= 0)
        text = text.mid(pathAt + path.size());

    // The input's own "  Duration: " line; a tag value (four blanks in, and
    // free text) may hold the same words.
    static const QRegularExpression durationLine("(?m)^  Duration: ([^,\r\n]*),");
    const QRegularExpressionMatch duration = durationLine.match(text);
    if (duration.hasMatch()) {
        static const QRegularExpression droppedTag(
            "(?m)^    (creation_time|company_name|product_name|product_version) *:");
        result.taggedBeyondDefault =
            droppedTag.match(text.left(duration.capturedStart())).hasMatch();
        result.durationText = duration.captured(1);
        text = text.mid(duration.capturedEnd());
    }
    result.frameSizeText = FrameSizePiece(text);
    result.frameRate = FrameRateOf(text);
    result.streams = StreamsOf(text);
    result.endText = result.durationText;
    if (result.durationText.isEmpty()) {
        // What the transcoder said about the input ("Permission denied",
        // "Invalid data found when processing input").
        common::ToolLog log;
        log.Add(report.toUtf8());
        result.error = log.LastWords();
        if (!path.isEmpty() && result.error.startsWith(path + ": "))
            result.error = result.error.mid(path.size() + 2);
    }
    return result;
}

ProbeResult MediaProbe(common::TToolRunner &runner, const QString &path)
{
    const common::ToolCommand command = common::ProbeCommand(path);
    if (!runner.Start(command.Arguments()))
        return ProbeResult();
    QByteArray report;
    QByteArray chunk;
    while (runner.ReadChunk(chunk, common::TToolRunner::Pump::None))
        report += chunk;
    runner.Terminate();
    // The report is decoded once, whole, so that no character is cut in two
    // at a chunk boundary.
    return ParseProbeReport(QString::fromUtf8(report), command.Arguments().last());
}

} // namespace video
