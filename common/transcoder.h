#pragma once
// The transcoder ("wmaspi.dll", an ffmpeg): its command lines, the parse of
// its progress field and the check of its result. A command is kept twice:
// as the argument vector the tool is started with, and as the text people
// read (each piece after a blank, paths in double quotes).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace common {

class TToolRunner;
class ToolLog;
struct Expectation;

inline constexpr char kTranscoderFileName[] = "wmaspi.dll";
inline constexpr char kEncoderFileName[] = "asapi.dll";

class ToolCommand {
public:
    // One plain argument: " arg".
    ToolCommand &Arg(const QString &argument);
    // A file path, made absolute so that no name reads as an option or a
    // protocol: " \"path\"".
    ToolCommand &Path(const QString &path);
    ToolCommand &Args(const QStringList &arguments);
    // A profile's option string, appended to the text as it stands and split
    // at blanks into arguments.
    ToolCommand &Options(const QString &optionString);

    const QStringList &Arguments() const { return arguments_; }
    const QString &Text() const { return text_; }

private:
    QStringList arguments_;
    QString text_;
};

// " -i \"input\"": the transcoder's report about one input.
ToolCommand ProbeCommand(const QString &input);

// " -y -i \"input\"" + maps + options + [" -ss " start] + [" -t " duration] +
// track switches + " \"output\"". An empty start or duration text leaves that
// switch out; the maps and track switches come from a track plan.
ToolCommand VideoConvertCommand(const QString &input, const QString &options,
                                const QString &startText, const QString &durationText,
                                const QString &output, const QStringList &maps = {},
                                const QStringList &trackSwitches = {});

// " -y -i \"temp.avi\"" + options + " \"output\"". A chapter file (FFMETADATA)
// adds chapter marks; a language (ISO 639-2) tags the sound. copySound: the
// work file's sound is copied ("-c:a copy" after the options, which it
// overrides); the profile's sound filter cannot run on it and is left out.
ToolCommand DvdTranscodeCommand(const QString &ripFile, const QString &options,
                                const QString &output, const QString &audioLanguage = QString(),
                                const QString &chaptersFile = QString(), bool copySound = false);

// The packet filter that ends every subtitle cue at cutSec (seconds from the
// output's start): a cue that starts before keeps its start. The transcoder
// takes it on a copied subtitle track only; an encoded one loses its last
// cue through it.
QString SubtitleCutFilter(double cutSec);

// The switches of an option string that choose the muxer and its flags
// ("-f", "-movflags"), for a later command that writes the same format.
QStringList MuxerArguments(const QString &options);

// " -y -i \"input\" -map 0 -map -0:d? -c copy -bsf:s " + SubtitleCutFilter +
// muxer switches + " \"output\"": a copy of a finished output whose subtitle
// cues end at cutSec. Data tracks are left for the muxer to write again (an
// MP4's chapter track).
ToolCommand SubtitleCutCommand(const QString &input, double cutSec, const QStringList &muxer,
                               const QString &output);

// The position in seconds of the first "time=" field in a chunk of the
// transcoder's output. The field runs to the next blank and is read as a
// number of seconds or as hh:mm:ss.cc (what ffmpeg prints). -1 when the
// chunk holds no field, or the field is cut off or unreadable ("N/A").
double ParseProgressTime(const QByteArray &chunk);

// Reads a started transcoder's output to its end. Its first two chunks (the
// banner and the stream listing) are passed over; after that every chunk
// with a "time=" field hands on the furthest position so far, in seconds.
// Every chunk also goes to log when one is given, for the failure reason.
// The same for a transcoder followed by its signals: Feed takes each chunk
// with its index and gives the furthest position so far, or -1 when the
// chunk moves nothing.
class TranscodeFollower {
public:
    double Feed(const QByteArray &chunk, int chunkIndex);

private:
    double furthest_ = 0;
};

void FollowTranscode(TToolRunner &transcoder, const std::function<void(double)> &onPosition,
                     ToolLog *log = nullptr);

// What a transcode's output must hold: the sound alone when the options
// leave the picture out ("-vn"), else the picture; lengthSec below 0 when
// the length is not known.
Expectation TranscodeExpectation(const QString &options, double lengthSec);

} // namespace common
