#pragma once
// Converts every file of the task list, in list order, one pass each with
// the transcoder (two for a target size), on the run queue: as many items at
// once as the settings allow. The window, the command-line mode and the
// tests drive it and follow it through VideoDriverReport and Finished.

#include "common/output_files.h"
#include "common/profiles.h"
#include "common/run.h"
#include "common/tool_runner.h"
#include "common/tracks.h"
#include "common/transcoder.h"
#include "video/task_list.h"

#include <QHash>
#include <QObject>
#include <QPointer>

namespace common {
class RunQueue;
}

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
    // "Items at once" (1 up to the cores) and "Retries": how often a failed
    // item is tried again within the run.
    int itemsAtOnce = 1;
    int retries = 0;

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
    ~VideoDriver() override;

    // Starts the run of the whole list, or of these rows, and returns at
    // once; Finished comes when the last item is done or the run was
    // stopped. An item whose tool cannot be started fails. A row of
    // rowSettings runs with its own settings instead (a retry of the
    // settings it ran with).
    void Start(const VideoRunSettings &settings, const QList<int> &rows = {},
               const QHash<int, VideoRunSettings> &rowSettings = {});
    // Start, then waits for Finished in an event loop of its own: only for
    // callers at the outermost level (the headless mode's main, tests),
    // never from a slot of a loop that already runs.
    VideoRunResult Run(const VideoRunSettings &settings);
    // During a run: asks the tools to end; no further tool is started.
    void Stop();
    // During a run: the running items go to their ends, nothing new starts.
    void StopAfterRunning();
    common::RunState State() const { return tracker_.State(); }
    bool Running() const { return running_; }
    const VideoRunResult &LastResult() const { return result_; }
    // The settings the row's last run used, for a retry; nullptr when the
    // row has not run.
    const VideoRunSettings *SettingsRanWith(int row) const;
    // Rows moved or went: what was kept per row no longer fits.
    void ForgetRows() { ranWith_.clear(); }
    // The indices of the items that run now.
    QList<int> RunningRows() const;

signals:
    void Finished(const VideoRunResult &result);

public:
    // The output path of the item at position index (from 0): folder +
    // OutputName + extension, renamed when it exists and renaming is chosen
    // or when it is the input file itself. A renamed path never names an
    // existing file. A name an earlier item of the run produced counts as
    // existing and is renamed whatever the choice, and so does a name an
    // item running at the same time writes.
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
    class Item;
    friend class Item;
    void QueueFinished();
    // The transcoder cannot be started: said once a run.
    void TellStartError(const QString &error);

    // Output folder + the item's output name, without an extension.
    static QString OutputStem(const ltvItemData &item, const VideoRunSettings &settings);
    // The renaming rule's k-th name (k from 1) for the item at position
    // index: stem + "_" + (index + 1), then + "_" + k from k = 2.
    static QString RenamedPath(const QString &stem, int index, int k, const QString &extension);

    void SetStatus(int row, common::ItemStatus status, const QString &reason = QString());

    TaskListModel &model_;
    common::TToolRunner &runner_;
    VideoDriverReport &report_;
    common::RunTracker tracker_;
    common::RunOutputs produced_;
    QPointer<common::RunQueue> queue_;
    VideoRunSettings settings_;
    QHash<int, VideoRunSettings> rowSettings_; // of this run
    QHash<int, VideoRunSettings> ranWith_;     // of the runs so far
    QHash<int, double> lengths_;
    VideoRunResult result_;
    bool running_ = false;
};

// True when both paths name the same existing file (links resolved).
bool SameFile(const QString &a, const QString &b);

} // namespace video
