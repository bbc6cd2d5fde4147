#pragma once
// Converts every file of the task list, in list order, one pass each with
// the transcoder. The window, the command-line mode and the tests drive it
// and follow it through VideoDriverReport.

#include "common/tool_runner.h"
#include "common/transcoder.h"
#include "video/task_list.h"

#include <QObject>
#include <QTimer>

namespace video {

class VideoDriverReport {
public:
    virtual ~VideoDriverReport() = default;
    virtual void ShowConvertingFile(const QString & /*fileName*/) {}
    // Bar positions 0 to 100.
    virtual void ShowProgress(int /*current*/, int /*total*/) {}
    virtual void ShowTimes(const QString & /*elapsed*/, const QString & /*remaining*/) {}
    virtual void ItemStarted(int /*row*/, const common::ToolCommand & /*command*/) {}
};

struct VideoRunSettings {
    QString outputFolder;    // as typed; a trailing separator is added
    QString options;         // the profile's option string, built once per run
    QString outputExtension; // "." + the loaded profile's Type
    bool rename = false;     // "Not overwrite (Rename to <Filename> + Index"
};

enum class RunEnd { Completed, Stopped, StartFailed };

struct VideoRunResult {
    RunEnd end = RunEnd::Completed;
    QList<int> failedRows; // rows whose tool failed or left no output
    QStringList outputs;   // per row: the output path used, empty if not reached
    QString startError;    // why the tool could not start
};

class VideoDriver : public QObject {
    Q_OBJECT
public:
    enum State { kIdle = 0, kConverting = 1, kStopRequested = 2 };

    VideoDriver(TaskListModel &model, common::TToolRunner &runner, VideoDriverReport &report,
                QObject *parent = nullptr);

    // Runs the whole list; returns when the last item is done, the run was
    // stopped or the tool could not be started.
    VideoRunResult Run(const VideoRunSettings &settings);
    // During a run: asks the tool to end; no further tool is started.
    void Stop();
    int RunState() const { return runState_; }

    int ElapsedSec() const { return elapsedSec_; }
    int RemainingSec() const { return remainingSec_; }
    int TotalBar() const { return totalBar_; }

    // The output path of the item at position index (from 0): folder +
    // OutputName + extension, renamed when it exists and renaming is chosen
    // or when it is the input file itself. A renamed path never names an
    // existing file.
    static QString OutputPathFor(const ltvItemData &item, int index,
                                 const VideoRunSettings &settings);
    // The item's command: input, options, "-ss"/"-t" when trimmed, output.
    static common::ToolCommand ItemCommand(const ltvItemData &item, const QString &options,
                                           const QString &outputPath);

    // The clock: one tick a second while a run is on.
    void ClockTick();

private:
    void SetBars(double current, double clipLength, double done, double total);

    TaskListModel &model_;
    common::TToolRunner &runner_;
    VideoDriverReport &report_;
    QTimer clock_;
    int runState_ = kIdle;
    int elapsedSec_ = 0;
    int remainingSec_ = 0;
    int currentBar_ = 0;
    int totalBar_ = 0;
};

// True when both paths name the same existing file (links resolved).
bool SameFile(const QString &a, const QString &b);

} // namespace video
