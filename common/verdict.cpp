/*
 * Turns the end of an external tool's run, and a read-back of its output, into a verdict with a
 * reason a person can read. ToolLog keeps the last bytes the tool printed and filters them into
 * meaningful lines, and ToolEnd records how the process ended. ReadBack opens the output
 * in-process with libavformat to count streams and measure lengths. Judge first checks the tool's
 * end through ToolFailure, then checks the output against the Expectation through
 * OutputFailureReason, and adds the log's error lines and a short cause from CauseInWords. During
 * a read, ReadBack installs a log callback that collects the library's errors for the reason.
 */
#include "common/verdict.h"

#include "common/time_text.h"
#include "common/tool_runner.h"
#include "common/transcoder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace common {

namespace {

// Lines that carry no news: progress records, the DVD library's boxed
// notice and other chatter the tools print on every run.
bool IsChatter(const QString &line)
{
    // Blank pieces count as chatter, so Lines drops the empty strings that splitting "\r\n"
    // produces.
    if (line.isEmpty())
        return true;
    if (line.startsWith("frame=") || line.startsWith("size=") || line.startsWith("Pos:"))
        return true;
    // Catches progress records that do not start the line, such as "... time=00:00:01.00
    // bitrate=...".
    if (line.contains(" time=") && line.contains("bitrate="))
        return true;
    if (line.startsWith("**") || line.startsWith("libdvdread: Encrypted DVD support") ||
        line.startsWith("Couldn't find device name"))
        return true;
    static const QRegularExpression chatter(
        "^(Press \\[q\\]|Exiting\\.\\.\\.|Conversion failed!$|Skipping frame!|"
        "\\d+ duplicate frame\\(s\\)!|"
        // the closing summaries, printed also by a tool that was interrupted
        "Flushing video frames|Writing index|Writing header|ODML:|Video stream:|Audio stream:|"
        "video:\\d+kB)");
    return chatter.match(line).hasMatch();
}

bool ReadsAsError(const QString &line)
{
    // Matched anywhere in the line and without regard to case, so "Error opening", "Unknown
    // encoder" and "Invalid argument" all count.
    static const QRegularExpression error(
        "error|fail|invalid|cannot|can't|couldn't|could not|unable|denied|no such|no space|"
        "not divisible|unknown|unrecognized|not found|no stream|signal|truncat|partial file|"
        "corrupt|too large|too long|not supported|does not|must be",
        QRegularExpression::CaseInsensitiveOption);
    return error.match(line).hasMatch();
}

// "[libx264 @ 0x5562...] width ..." -> "libx264: width ...".
QString WithoutAddress(const QString &line)
{
    // The module name may contain neither ']' nor '@'. A bracket without a hexadecimal address
    // leaves the line unchanged.
    static const QRegularExpression prefix("^\\[([^\\]@]+?) @ 0x[0-9a-fA-F]+\\]\\s*");
    const QRegularExpressionMatch match = prefix.match(line);
    if (!match.hasMatch())
        return line;
    return match.captured(1) + ": " + line.mid(match.capturedLength());
}

QString Truncated(const QString &text)
{
    constexpr int kMost = 400;
    // Example: a 500-character text becomes its first 397 characters plus "...", 400 in all.
    return text.size() <= kMost ? text : text.left(kMost - 3) + "...";
}

} // namespace

void ToolLog::Add(const QByteArray &chunk)
{
    // The cut is made by bytes, so the first kept line may be partial, or may begin inside a
    // multi-byte character.
    tail_ += chunk;
    if (tail_.size() > kKeptBytes)
        tail_.remove(0, tail_.size() - kKeptBytes);
}

QStringList ToolLog::Lines() const
{
    QStringList lines;
    static const QRegularExpression breaks("[\r\n]");
    // Both \r and \n split the text, so progress records that the tool rewrote with carriage
    // returns become separate lines and are dropped one by one.
    for (const QString &raw : QString::fromUtf8(tail_).split(breaks)) {
        const QString line = raw.trimmed();
        if (!IsChatter(line))
            lines << WithoutAddress(line);
    }
    return lines;
}

QString ToolLog::ErrorWords() const
{
    const QStringList lines = Lines();
    int last = static_cast<int>(lines.size()) - 1;
    // Scans from the newest line backwards to the last line that reads as an error.
    while (last >= 0 && !ReadsAsError(lines.at(last)))
        --last;
    if (last < 0)
        return QString();
    QStringList words{lines.at(last)};
    // The line before often names the cause that the last one only reports
    // ("width not divisible by 2" before "Error initializing output stream").
    if (last > 0 && ReadsAsError(lines.at(last - 1)))
        words.prepend(lines.at(last - 1));
    return Truncated(words.join("; "));
}

QString ToolLog::LastWords() const
{
    const QString errors = ErrorWords();
    if (!errors.isEmpty())
        return errors;
    // With no error line, the newest remaining line stands as the tool's last words.
    const QStringList lines = Lines();
    return lines.isEmpty() ? QString() : Truncated(lines.last());
}

ToolEnd ToolEnd::From(const TToolRunner &runner, const QString &tool)
{
    ToolEnd end;
    end.tool = tool;
    end.startError = runner.StartError();
    // The runner counts as started exactly when it reports no start error.
    end.started = end.startError.isEmpty();
    end.crashed = runner.HasFinished() && !runner.ExitedNormally();
    end.exitCode = runner.ExitCode();
    end.stopped = runner.WasTerminated();
    return end;
}

namespace {

// What the demuxer says at error level during one read, for the reason.
// Per thread: a player in the same program logs through the same library.
thread_local QByteArray *readBackWords = nullptr;

void KeepReadBackWords(void *context, int level, const char *format, va_list arguments)
{
    // Outside a read, only error-level and more severe messages reach the default callback; all
    // others are dropped, in every thread.
    if (!readBackWords) {
        if (level <= AV_LOG_ERROR)
            av_log_default_callback(context, level, format, arguments);
        return;
    }
    if (level > AV_LOG_ERROR)
        return;
    char line[1024];
    // prefix set to 1 keeps the "[name @ 0x...]" prefix in the formatted line; WithoutAddress
    // strips it when ToolLog builds its lines. A message longer than the buffer is cut to fit.
    int prefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
    *readBackWords += line;
}

// A stream's own length in seconds; below 0 when it has none. Matroska
// keeps no track lengths in its header: its muxer writes each one as the
// track's "DURATION" tag, where the demuxer would give the whole file's.
double StreamLength(const AVStream *stream)
{
    if (const AVDictionaryEntry *tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0)) {
        // A tag that TimeTextToSeconds cannot read (below 0) falls through to the stream's own
        // duration.
        const double seconds = TimeTextToSeconds(QString::fromUtf8(tag->value).trimmed());
        if (seconds >= 0)
            return seconds;
    }
    if (stream->duration == AV_NOPTS_VALUE || stream->duration < 0)
        return -1;
    // The duration is counted in time_base units. Example: 180000 with a time base of 1/90000
    // gives 2 s.
    return double(stream->duration) * av_q2d(stream->time_base);
}

// Where a stream ends: Matroska's "DURATION" tag is that time already;
// other containers give a length from the stream's own start.
double StreamEnd(const AVStream *stream)
{
    const double length = StreamLength(stream);
    if (length < 0 || av_dict_get(stream->metadata, "DURATION", nullptr, 0))
        return length;
    // Example: a length of 10 s and a start_time of 2 s give an end at 12 s; a Matroska tag's
    // value is returned unchanged.
    const bool started = stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0;
    return length + (started ? double(stream->start_time) * av_q2d(stream->time_base) : 0);
}

} // namespace

double OutputReading::JudgedLength(bool video) const
{
    const double own = video ? videoSec : audioSec;
    // A stream kind without a length of its own is judged by the container's duration.
    return own >= 0 ? own : durationSec;
}

OutputReading ReadBack(const QString &path)
{
    OutputReading reading;
    const QFileInfo file(path);
    reading.exists = file.isFile();
    reading.size = reading.exists ? file.size() : 0;
    // An empty file is not opened; OutputFailureReason reports it from size alone.
    if (!reading.exists || reading.size == 0)
        return reading;

    // Read in the program: starting a prober per item cost as much as a
    // short item's conversion. Only our own output is opened, through the
    // file protocol alone.
    QByteArray words;
    // The collecting pointer is set before the open and cleared before either outcome is handled,
    // so only this read's messages are caught.
    readBackWords = &words;
    av_log_set_callback(KeepReadBackWords);
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *context = nullptr;
    int status = avformat_open_input(
        &context, QFile::encodeName(file.absoluteFilePath()).constData(), nullptr, &options);
    av_dict_free(&options);
    if (status >= 0)
        status = avformat_find_stream_info(context, nullptr);
    readBackWords = nullptr;
    // status holds the first failure, either from opening the file or from reading the stream
    // information.
    if (status < 0) {
        avformat_close_input(&context);
        ToolLog log;
        log.Add(words);
        // The collected messages go through ToolLog, so the same filtering and error-line choice
        // apply; av_strerror's text is used only when nothing usable was logged.
        reading.error = log.LastWords();
        if (reading.error.isEmpty()) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(status, text, sizeof text);
            reading.error = QString::fromUtf8(text);
        }
        return reading;
    }
    reading.readable = true;
    double longestStream = -1;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        // A cover picture is no picture stream of the media.
        const bool video =
            type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
        // hasVideo counts a cover picture too, while videoSec does not take its length.
        reading.hasVideo = reading.hasVideo || type == AVMEDIA_TYPE_VIDEO;
        reading.hasAudio = reading.hasAudio || type == AVMEDIA_TYPE_AUDIO;
        reading.audioStreams += type == AVMEDIA_TYPE_AUDIO ? 1 : 0;
        reading.subtitleStreams += type == AVMEDIA_TYPE_SUBTITLE ? 1 : 0;
        const double length = StreamLength(stream);
        // The longest stream of any kind is used only when the container gives no duration.
        longestStream = std::max(longestStream, length);
        if (video)
            reading.videoSec = std::max(reading.videoSec, length);
        else if (type == AVMEDIA_TYPE_AUDIO)
            reading.audioSec = std::max(reading.audioSec, length);
        else if (type == AVMEDIA_TYPE_SUBTITLE)
            reading.subtitleEndSec = std::max(reading.subtitleEndSec, StreamEnd(stream));
    }
    // The container's duration is in AV_TIME_BASE units (microseconds). Example: 5000000 gives 5
    // s.
    reading.durationSec = context->duration != AV_NOPTS_VALUE && context->duration >= 0
                              ? double(context->duration) / AV_TIME_BASE
                              : longestStream;
    avformat_close_input(&context);
    return reading;
}

bool LengthMatches(double actualSec, double expectedSec)
{
    // The tolerance is 3 % of the expected length, but never less than 1 s. Example: 60 s expected
    // allows 58.2 to 61.8 s; 10 s expected allows 9 to 11 s.
    return std::abs(actualSec - expectedSec) <= std::max(1.0, 0.03 * expectedSec);
}

QString SecondsText(double seconds)
{
    return TenthsText(seconds) + " s";
}

QString StartFailureReason(const TToolRunner &runner, const QString &tool)
{
    return ToolFailureReason(ToolEnd::From(runner, tool), ToolLog());
}

QString WithCause(const QString &cause, const QString &detail)
{
    if (cause.isEmpty())
        return detail;
    if (detail.isEmpty())
        return cause;
    // Example: "Disk full." and "x" give "Disk full. x"; without the final period, ". " is
    // inserted between them.
    return cause + (cause.endsWith('.') ? " " : ". ") + detail;
}

QString CauseInWords(const ToolLog &log)
{
    // The later a line, the closer to the end it caused.
    const QStringList lines = log.Lines();
    // The newest line is tried first, and the first line that matches any pattern gives the cause.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->contains("No space left on device", Qt::CaseInsensitive) ||
            line->contains("Disk quota exceeded", Qt::CaseInsensitive))
            return "No space left on device";
        if (line->contains("Read-only file system", Qt::CaseInsensitive))
            return "The disk is read-only";
        static const QRegularExpression odd(
            "(width|height) not divisible by 2 \\((\\d+)x(\\d+)\\)");
        // Example: "height not divisible by 2 (1280x721)" gives "The frame height 721 is odd: this
        // encoder needs an even height".
        if (const QRegularExpressionMatch match = odd.match(*line); match.hasMatch()) {
            const bool width = match.captured(1) == "width";
            return QString("The frame %1 %2 is odd: this encoder needs an even %1")
                .arg(match.captured(1), match.captured(width ? 2 : 3));
        }
        // ffmpeg names the file before the error: "PATH: Permission denied".
        static const QRegularExpression fileError(
            "^(/.+): (Permission denied|No such file or directory|Invalid data found when "
            "processing input|Is a directory)$");
        // Only an absolute path, one starting with '/', matches here, and the whole line must be
        // just the path and one of the four errors.
        if (const QRegularExpressionMatch match = fileError.match(*line); match.hasMatch()) {
            const QString file = match.captured(1);
            const QString error = match.captured(2);
            if (error == "Permission denied")
                return "Permission denied: " + file + " cannot be opened";
            if (error == "No such file or directory")
                return file + " does not exist";
            if (error == "Is a directory")
                return file + " is a folder";
            return file + " is not a video or sound file that can be read";
        }
        // A bare "Permission denied" is tried on a line only after the file form has failed on it,
        // so a named file gives the fuller cause.
        if (line->contains("Permission denied"))
            return "Permission denied";
    }
    return QString();
}

QString FullFolderCause(const QString &folder, const QString &role)
{
    // Less than this is full for any write a tool makes.
    constexpr qint64 kNoRoom = 1024 * 1024;
    const QStorageInfo storage(folder);
    // Nothing is said when the storage cannot be read, when its free space is unknown, or when at
    // least 1 MiB is free.
    if (!storage.isValid() || storage.bytesAvailable() < 0 || storage.bytesAvailable() >= kNoRoom)
        return QString();
    return "No space left on device in the " + role + " " + QDir::toNativeSeparators(folder);
}

Verdict ToolFailure(const ToolEnd &end, const ToolLog &log)
{
    // The checks go in order: success, a failed start, a Stop, and only then the exit code with
    // the log's last words.
    if (end.Succeeded())
        return Verdict::Complete();
    if (!end.started)
        return Verdict::Failed(end.tool + " could not be started: " + end.startError);
    if (end.stopped)
        return Verdict::Failed("stopped");
    QString detail = end.crashed
                         ? end.tool + " was killed by signal " + QString::number(end.exitCode)
                         : end.tool + " ended with exit code " + QString::number(end.exitCode);
    // Example detail: "ffmpeg ended with exit code 1: libx264: width not divisible by 2".
    const QString words = log.LastWords();
    if (!words.isEmpty())
        detail += ": " + words;
    return Verdict::Failed(detail, CauseInWords(log));
}

QString ToolFailureReason(const ToolEnd &end, const ToolLog &log)
{
    return ToolFailure(end, log).reason;
}

QString OutputFailureReason(const OutputReading &reading, const Expectation &expected)
{
    // The checks go in order and the first failure found is the reason, so a missing stream is
    // reported before a wrong track count or length.
    if (!reading.exists)
        return "no output file was written";
    if (reading.size == 0)
        return "the output file is empty";
    if (!reading.readable)
        return "the output file cannot be read: " + reading.error;
    if (expected.video && !reading.hasVideo)
        return "the output has no video stream";
    if (expected.audio && !reading.hasAudio)
        return "the output has no audio stream";
    const auto tracks = [](int count, const QString &kind) {
        return QString("%1 %2 track%3").arg(count).arg(kind, count == 1 ? "" : "s");
    };
    // An expected count below 0 means no count was asked for, and it is not checked.
    if (expected.audioTracks >= 0 && reading.audioStreams != expected.audioTracks)
        return "the output has " + tracks(reading.audioStreams, "sound") + ", " +
               QString::number(expected.audioTracks) + " asked for";
    if (expected.subtitleTracks >= 0 && reading.subtitleStreams != expected.subtitleTracks)
        return "the output has " + tracks(reading.subtitleStreams, "subtitle") + ", " +
               QString::number(expected.subtitleTracks) + " asked for";
    if (expected.lengthSec >= 0) {
        // By the picture (or the sound of a sound-only output): a subtitle
        // cue that runs past a trim's end makes the container longer.
        const double length = reading.JudgedLength(expected.video && reading.hasVideo);
        if (length < 0)
            return "the output has no readable length";
        // Example: 50 s read against 60 s expected gives "output too short: " followed by both
        // lengths in SecondsText form.
        if (!LengthMatches(length, expected.lengthSec)) {
            const QString which = length < expected.lengthSec ? "short" : "long";
            return "output too " + which + ": " + SecondsText(length) + " of " +
                   SecondsText(expected.lengthSec);
        }
    }
    return QString();
}

Verdict Judge(const ToolEnd &end, const ToolLog &log, const OutputReading &reading,
              const Expectation &expected)
{
    // A failed tool is judged by its end alone; its output is not examined.
    if (!end.Succeeded())
        return ToolFailure(end, log);
    QString reason = OutputFailureReason(reading, expected);
    if (reason.isEmpty())
        return Verdict::Complete();
    // A tool can exit 0 after a failed write ("No space left on device"):
    // its own words then tell the cause.
    const QString words = log.ErrorWords();
    // Only lines that read as errors are added here, not the last chatter-free line, so a clean
    // log leaves the output reason as it is.
    if (!words.isEmpty())
        reason += " (" + end.tool + ": " + words + ")";
    return Verdict::Failed(reason, CauseInWords(log));
}

} // namespace common
