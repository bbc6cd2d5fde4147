#pragma once
// The one verdict on an item's work, for every pass of both programs: an
// item is complete only when its tool ended by itself with status 0 and the
// file it wrote reads back with the streams and the length asked for.
// Anything else fails, and the failure keeps a reason a person can act on:
// what the tool said last (never its progress records) or what we found.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace common {

class TToolRunner;

// The last part of a tool's merged output, fed chunk by chunk while it runs.
class ToolLog {
public:
    static constexpr int kKeptBytes = 16384;

    void Add(const QByteArray &chunk);
    void Clear() { tail_.clear(); }

    // The kept lines that say something: no progress records (ffmpeg's
    // "frame=" and "size=", mencoder's "Pos:"), banners or blank lines;
    // "[libx264 @ 0x55...] text" reads "libx264: text".
    QStringList Lines() const;
    // The last run of lines that read as errors (at most two, joined by
    // "; "); empty when the tool said nothing of the kind.
    QString ErrorWords() const;
    // ErrorWords, or else the last line that says something.
    QString LastWords() const;

private:
    QByteArray tail_;
};

// How a tool's run ended.
struct ToolEnd {
    QString tool; // the name reasons use, e.g. "wmaspi.dll"
    bool started = true;
    QString startError;
    bool crashed = false; // ended by a signal it did not catch
    int exitCode = 0;     // the signal number when crashed
    bool stopped = false; // ended on the user's Stop

    static ToolEnd From(const TToolRunner &runner, const QString &tool);
    bool Succeeded() const { return started && !crashed && !stopped && exitCode == 0; }
};

// What an item's output must hold.
struct Expectation {
    bool video = true;
    bool audio = false;
    double lengthSec = -1; // below 0: not known, not checked
    // The sound and subtitle tracks asked for; below 0: not checked.
    int audioTracks = -1;
    int subtitleTracks = -1;
};

// An output file as it reads back.
struct OutputReading {
    bool exists = false;
    qint64 size = 0;
    bool readable = false;
    bool hasVideo = false;
    bool hasAudio = false;
    int audioStreams = 0;
    int subtitleStreams = 0;
    double durationSec = -1; // below 0: no readable length
    // The longest picture and the longest sound stream (below 0: none, or no
    // length of their own). A subtitle cue or a cover may run past them.
    double videoSec = -1;
    double audioSec = -1;
    // Where the last subtitle cue ends, in seconds from the output's start
    // (below 0: no subtitle stream, or none with a length).
    double subtitleEndSec = -1;
    QString error; // the demuxer's words when it could not read the file

    // The length an output is judged by: its picture's, or its sound's for
    // an output without a picture; the container's when the streams give
    // none.
    double JudgedLength(bool video) const;
};

// Reads a file back in the program (libavformat, the file protocol only):
// its streams and length. A file that is missing or empty is not opened.
OutputReading ReadBack(const QString &path);

// Within max(1 s, 3 %) of the expected length.
bool LengthMatches(double actualSec, double expectedSec);
// "8.6 s", "20 s".
QString SecondsText(double seconds);

// A failure's reason shows its cause first, in the user's words, then what
// the tool said: "cause. detail"; the detail alone when no cause is known.
QString WithCause(const QString &cause, const QString &detail);

struct Verdict {
    bool complete = false;
    QString reason; // empty when complete: WithCause(cause, detail)
    QString cause;  // in the user's words; may be empty
    QString detail; // the tool's end and last words, or what the output lacks

    static Verdict Complete() { return {true, QString(), QString(), QString()}; }
    static Verdict Failed(const QString &detail, const QString &cause = QString())
    {
        return {false, WithCause(cause, detail), cause, detail};
    }
};

// The cause that a tool's words name, in the user's words ("No space left
// on device", "The frame width 321 is odd: this encoder needs an even
// width"); empty when they name none that is known here.
QString CauseInWords(const ToolLog &log);
// A file system with (almost) no room left under folder: "No space left on
// device in the work folder /x". Asked after a failure whose tool may not
// have said so itself.
QString FullFolderCause(const QString &folder, const QString &role);

// Why a tool that did not succeed failed, its cause first; empty when it
// succeeded.
QString ToolFailureReason(const ToolEnd &end, const ToolLog &log);
// The same as a verdict, with the cause and the detail apart.
Verdict ToolFailure(const ToolEnd &end, const ToolLog &log);
// The reason for a runner whose Start failed: "wmaspi.dll could not be
// started: …".
QString StartFailureReason(const TToolRunner &runner, const QString &tool);
// What is wrong with an output; empty when it holds what is expected.
QString OutputFailureReason(const OutputReading &reading, const Expectation &expected);
// The verdict for one pass: the tool's end first, then the output.
Verdict Judge(const ToolEnd &end, const ToolLog &log, const OutputReading &reading,
              const Expectation &expected);

} // namespace common
