#include "common/verdict.h"

#include "common/program_folder.h"
#include "common/time_text.h"
#include "common/tool_runner.h"
#include "common/transcoder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <cmath>

namespace common {

namespace {

constexpr int kProberTimeoutMs = 30000;

// Lines that carry no news: progress records, the DVD library's boxed
// notice and other chatter the tools print on every run.
bool IsChatter(const QString &line)
{
    if (line.isEmpty())
        return true;
    if (line.startsWith("frame=") || line.startsWith("size=") || line.startsWith("Pos:"))
        return true;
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
    static const QRegularExpression prefix("^\\[([^\\]@]+?) @ 0x[0-9a-fA-F]+\\]\\s*");
    const QRegularExpressionMatch match = prefix.match(line);
    if (!match.hasMatch())
        return line;
    return match.captured(1) + ": " + line.mid(match.capturedLength());
}

QString Truncated(const QString &text)
{
    constexpr int kMost = 400;
    return text.size() <= kMost ? text : text.left(kMost - 3) + "...";
}

} // namespace

void ToolLog::Add(const QByteArray &chunk)
{
    tail_ += chunk;
    if (tail_.size() > kKeptBytes)
        tail_.remove(0, tail_.size() - kKeptBytes);
}

QStringList ToolLog::Lines() const
{
    QStringList lines;
    static const QRegularExpression breaks("[\r\n]");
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
    const QStringList lines = Lines();
    return lines.isEmpty() ? QString() : Truncated(lines.last());
}

ToolEnd ToolEnd::From(const TToolRunner &runner, const QString &tool)
{
    ToolEnd end;
    end.tool = tool;
    end.startError = runner.StartError();
    end.started = end.startError.isEmpty();
    end.crashed = runner.HasFinished() && !runner.ExitedNormally();
    end.exitCode = runner.ExitCode();
    end.stopped = runner.WasTerminated();
    return end;
}

QString ProberPath()
{
    // The prober comes with the transcoder; the link in the program folder
    // tells where that one lives.
    const QString transcoder = QFileInfo(ProgramFile(kTranscoderFileName)).canonicalFilePath();
    if (!transcoder.isEmpty()) {
        const QFileInfo beside(QFileInfo(transcoder).dir().filePath("ffprobe"));
        if (beside.isExecutable())
            return beside.filePath();
    }
    return QStandardPaths::findExecutable("ffprobe");
}

OutputReading ParseReadBack(const QByteArray &json)
{
    OutputReading reading;
    const QJsonObject report = QJsonDocument::fromJson(json).object();
    if (report.isEmpty())
        return reading;
    reading.readable = true;
    double longestStream = -1;
    for (const QJsonValue &value : report.value("streams").toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value("codec_type").toString();
        reading.hasVideo = reading.hasVideo || type == "video";
        reading.hasAudio = reading.hasAudio || type == "audio";
        bool ok = false;
        const double length = stream.value("duration").toString().toDouble(&ok);
        if (ok && std::isfinite(length))
            longestStream = std::max(longestStream, length);
    }
    bool ok = false;
    const double length =
        report.value("format").toObject().value("duration").toString().toDouble(&ok);
    reading.durationSec = ok && std::isfinite(length) && length >= 0 ? length : longestStream;
    return reading;
}

OutputReading ReadBack(const QString &path)
{
    OutputReading reading;
    const QFileInfo file(path);
    reading.exists = file.isFile();
    reading.size = reading.exists ? file.size() : 0;
    if (!reading.exists || reading.size == 0)
        return reading;

    const QString prober = ProberPath();
    if (prober.isEmpty()) {
        reading.error = "ffprobe was not found";
        return reading;
    }
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(prober,
                  {"-v", "error", "-show_entries", "format=duration:stream=codec_type,duration",
                   "-of", "json", "--", file.absoluteFilePath()});
    if (!process.waitForFinished(kProberTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        reading.error = "ffprobe did not answer";
        return reading;
    }
    const QByteArray report = process.readAllStandardOutput();
    const QString said = QString::fromUtf8(process.readAllStandardError()).trimmed();
    const OutputReading parsed = ParseReadBack(report);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        !parsed.readable) {
        ToolLog log;
        log.Add(said.toUtf8());
        reading.error = log.LastWords();
        if (reading.error.isEmpty())
            reading.error = "ffprobe could not read it";
        return reading;
    }
    reading.readable = true;
    reading.hasVideo = parsed.hasVideo;
    reading.hasAudio = parsed.hasAudio;
    reading.durationSec = parsed.durationSec;
    return reading;
}

bool LengthMatches(double actualSec, double expectedSec)
{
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
    return cause + (cause.endsWith('.') ? " " : ". ") + detail;
}

QString CauseInWords(const ToolLog &log)
{
    // The later a line, the closer to the end it caused.
    const QStringList lines = log.Lines();
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->contains("No space left on device", Qt::CaseInsensitive) ||
            line->contains("Disk quota exceeded", Qt::CaseInsensitive))
            return "No space left on device";
        if (line->contains("Read-only file system", Qt::CaseInsensitive))
            return "The disk is read-only";
        static const QRegularExpression odd(
            "(width|height) not divisible by 2 \\((\\d+)x(\\d+)\\)");
        if (const QRegularExpressionMatch match = odd.match(*line); match.hasMatch()) {
            const bool width = match.captured(1) == "width";
            return QString("The frame %1 %2 is odd: this encoder needs an even %1")
                .arg(match.captured(1), match.captured(width ? 2 : 3));
        }
        // ffmpeg names the file before the error: "PATH: Permission denied".
        static const QRegularExpression fileError(
            "^(/.+): (Permission denied|No such file or directory|Invalid data found when "
            "processing input|Is a directory)$");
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
    if (!storage.isValid() || storage.bytesAvailable() < 0 || storage.bytesAvailable() >= kNoRoom)
        return QString();
    return "No space left on device in the " + role + " " + QDir::toNativeSeparators(folder);
}

Verdict ToolFailure(const ToolEnd &end, const ToolLog &log)
{
    if (end.Succeeded())
        return Verdict::Complete();
    if (!end.started)
        return Verdict::Failed(end.tool + " could not be started: " + end.startError);
    if (end.stopped)
        return Verdict::Failed("stopped");
    QString detail = end.crashed
                         ? end.tool + " was killed by signal " + QString::number(end.exitCode)
                         : end.tool + " ended with exit code " + QString::number(end.exitCode);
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
    if (expected.lengthSec >= 0) {
        if (reading.durationSec < 0)
            return "the output has no readable length";
        if (!LengthMatches(reading.durationSec, expected.lengthSec)) {
            const QString which = reading.durationSec < expected.lengthSec ? "short" : "long";
            return "output too " + which + ": " + SecondsText(reading.durationSec) + " of " +
                   SecondsText(expected.lengthSec);
        }
    }
    return QString();
}

Verdict Judge(const ToolEnd &end, const ToolLog &log, const OutputReading &reading,
              const Expectation &expected)
{
    if (!end.Succeeded())
        return ToolFailure(end, log);
    QString reason = OutputFailureReason(reading, expected);
    if (reason.isEmpty())
        return Verdict::Complete();
    // A tool can exit 0 after a failed write ("No space left on device"):
    // its own words then tell the cause.
    const QString words = log.ErrorWords();
    if (!words.isEmpty())
        reason += " (" + end.tool + ": " + words + ")";
    return Verdict::Failed(reason, CauseInWords(log));
}

} // namespace common
