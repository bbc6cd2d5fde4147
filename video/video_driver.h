#pragma once
// Converts every file of the task list, in list order, one pass each with
// the transcoder. The window, the command-line mode and the tests drive it
// and follow it through VideoDriverReport.

#include "common/output_files.h"
#include "common/profiles.h"
#include "common/run.h"
#include "common/tool_runner.h"
#include "common/tracks.h"
#include "common/transcoder.h"
#include "video/task_list.h"

#include <QObject>

namespace video {

// ItemStarted names an item by its input file's name.
class VideoDriverReport : public common::RunReport {
public:
    // The transcoder cannot be started (told once a run): its items fail
    // with that reason and the run goes on to its end.
    virtual void ShowStartError(const QString & /*error*/) {}
};

struct VideoRunSettings {
    QString outputFolder;    // as typed; a trailing separator is added
    QString options;         // the profile's option string, built once per run
    QString outputExtension; // "." + the loaded profile's Type
    bool rename = false;     // "Not overwrite (Rename to <Filename> + Index"
    // Which tracks, subtitles and tags go through. The defaults of a new
    // value are the command line of old: the transcoder's own pick.
    common::TrackSettings tracks = OldTracks();

    static common::TrackSettings OldTracks();
    // The option string and the refusal from the profile's rows as they stand.
    void UseProfile(const QString &profileFile, const common::ProfileRows &rows);
    // Target size: each item's video bit rate comes from its length, the
    // sound's rate and these bytes, appended to rateFreeOptions (the
    // profile's options without its rate and quality rows). 0 = off.
    double targetBytes = 0;
    common::RateFreeOptions rateFree{};
    // With a target size: the encoder's two passes, the pass log in a
    // folder of its own in passLogFolder (made, recorded, removed after).
    bool twoPass = false;
    QString passLogFolder{};
    // Why the profile's rows may not run (ProfileRefusal); every item fails
    // with it before any tool starts.
    QString profileRefusal{};

    // Target size (bytes, 0 = off) from the profile's rows; the pass logs
    // go to the user's work folder.
    void UseTargetSize(double bytes, bool twoPasses, const QString &profileFile,
                       const common::ProfileRows &rows, const QString &programFolder);
};

struct VideoRunResult {
    common::RunEnd end = common::RunEnd::Completed;
    QList<common::ItemResult> items; // one per row
    QString startError;              // why the tool could not start, when it could not
    // Rows whose tool failed or left no output.
    QList<int> FailedRows() const;
};

class VideoDriver : public QObject {
    Q_OBJECT
public:
    // Names the program in the items' logs.
    static constexpr char kProgramName[] = "vidconv";

    VideoDriver(TaskListModel &model, common::TToolRunner &runner, VideoDriverReport &report,
                QObject *parent = nullptr);

    // Runs the whole list; returns when the last item is done or the run was
    // stopped. An item whose tool cannot be started fails.
    VideoRunResult Run(const VideoRunSettings &settings);
    // During a run: asks the tool to end; no further tool is started.
    void Stop();
    common::RunState State() const { return tracker_.State(); }

    // The output path of the item at position index (from 0): folder +
    // OutputName + extension, renamed when it exists and renaming is chosen
    // or when it is the input file itself. A renamed path never names an
    // existing file. A name an earlier item of the run produced counts as
    // existing and is renamed whatever the choice.
    static QString OutputPathFor(const ltvItemData &item, int index,
                                 const VideoRunSettings &settings,
                                 const common::RunOutputs *produced = nullptr);
    // The options of an item: the profile's, or for a target size the
    // rate-free ones with the item's own "-b:v"; empty with *problem when
    // the item's length is unknown.
    static QString ItemOptions(const ltvItemData &item, const VideoRunSettings &settings,
                               QString *problem = nullptr);
    // The encoder's two passes for a target size, their log in passFolder.
    // The first writes no sound into the null device through the output's
    // own muxer, so that it counts the frames as the second pass does (a
    // null muxer may time them otherwise); where that muxer is not known,
    // into a file in passFolder.
    static common::ToolCommand FirstPassCommand(const ltvItemData &item, const QString &options,
                                                const QString &extension,
                                                const QString &passFolder);
    static QString SecondPassOptions(const QString &options, const QString &passFolder);
    // The item's command: input, the plan's maps, options, "-ss"/"-t" when
    // trimmed, the plan's track switches, output.
    static common::ToolCommand ItemCommand(const ltvItemData &item, const QString &options,
                                           const QString &outputPath,
                                           const common::TrackPlan &plan = common::TrackPlan());
    // The item's tracks under the run's settings.
    static common::TrackPlan PlanFor(const ltvItemData &item, const VideoRunSettings &settings);

    // Where the item's output ends when it is trimmed: its length in
    // seconds ("-t"); below 0 when it runs to the source's end.
    static double CutSec(const ltvItemData &item);
    // The length the item's output must have: the trim, cut at the end of
    // the source (an end time past it is accepted); below 0 when unknown.
    static double ExpectedLength(const ltvItemData &item);
    // Why the item's trim cannot give an output, in the user's words; empty
    // when it can. Said before any tool runs.
    static QString TrimRefusal(const ltvItemData &item);

private:
    // Output folder + the item's output name, without an extension.
    static QString OutputStem(const ltvItemData &item, const VideoRunSettings &settings);
    // The renaming rule's k-th name (k from 1) for the item at position
    // index: stem + "_" + (index + 1), then + "_" + k from k = 2.
    static QString RenamedPath(const QString &stem, int index, int k, const QString &extension);

    // The bars for a position of current seconds into an item of clipLength
    // seconds, after done of all the run's total seconds.
    void ShowPosition(double current, double clipLength, double done, double total);
    void SetStatus(int row, common::ItemStatus status, const QString &reason = QString());
    VideoRunResult Finish(VideoRunResult &result, common::RunEnd end);
    // The first of two passes into the null muxer; false when it could not
    // run to a good end (*reason set, unless stopped).
    bool RunFirstPass(const common::ToolCommand &command,
                      const std::function<void(double)> &onPosition, QString *reason);

    TaskListModel &model_;
    common::TToolRunner &runner_;
    VideoDriverReport &report_;
    common::RunTracker tracker_;
    common::RunOutputs produced_;
};

// True when both paths name the same existing file (links resolved).
bool SameFile(const QString &a, const QString &b);

} // namespace video
