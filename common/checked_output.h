#pragma once
// One pass that writes one output file, from the tool's start to the file's
// final name: the tool writes the temporary name, its output is kept for the
// reason, the file is judged, and only a complete result is moved to the
// final name. Whatever ends the pass otherwise (failure, Stop, an early
// return), the temporary file goes with it.

#include "common/output_files.h"
#include "common/verdict.h"

#include <QStringList>

namespace common {

class TToolRunner;
class ToolCommand;

class CheckedOutput {
public:
    explicit CheckedOutput(const QString &finalPath);
    ~CheckedOutput();
    CheckedOutput(const CheckedOutput &) = delete;
    CheckedOutput &operator=(const CheckedOutput &) = delete;

    const QString &FinalPath() const { return finalPath_; }
    // Where the tool is to write.
    const QString &PartialPath() const { return partialPath_; }
    ToolLog &Log() { return log_; }

    // After a trimmed pass (cutSec: the trim's length): when the file's
    // subtitle cues run past the cut and past its picture, a copy of it
    // whose cues end at cutSec takes its place, written by the transcoder on
    // runner with the muxer switches of the pass (MuxerArguments). The
    // transcoder cuts only copied cues itself: an encoded track (mov_text,
    // dvdsub) keeps a cue's full length after "-t". started is told the
    // command before it runs. A failed or stopped copy removes both files.
    Verdict CutSubtitles(TToolRunner &runner, double cutSec, const QStringList &muxer,
                         const std::function<void(const ToolCommand &)> &started);
    // The verdict on what the tool left; a failed one removes the file.
    Verdict Judge(const ToolEnd &end, const Expectation &expected);
    // Gives a complete result its name (see PromoteOutput); a failure to do
    // so removes the file and says why in Promotion::error.
    Promotion Promote(bool replace, const std::function<QString(int)> &alternative);
    // Removes the temporary file (Stop, a failure).
    void Discard();

private:
    QString finalPath_;
    QString partialPath_;
    ToolLog log_;
    bool promoted_ = false;
};

} // namespace common
