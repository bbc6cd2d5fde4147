#pragma once
// video/ui: the video program's window. Uses video/ (probe, task list,
// overrides, driver), common/ and common/ui; nothing below it uses it.
//
// The video program's main window: the task list, the "Profile Detail"
// panel with the output and profile rows, and the bottom strip with the
// profile and output path or, during a run, the progress.

#include "common/preferences.h"
#include "common/tool_runner.h"
#include "common/ui/task_list_keeper.h"
#include "common/ui/window_shell.h"
#include "video/overrides.h"
#include "video/probe_queue.h"
#include "video/task_list.h"
#include "video/ui/task_list_view.h"
#include "video/ui/thumbnail_column.h"
#include "video/video_driver.h"

#include <QHash>
#include <QJsonObject>
#include <QMainWindow>

#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QSplitter;

namespace common {
class TValueListEditor;
} // namespace common

namespace video {

class TMainForm : public QMainWindow, public VideoDriverReport {
    Q_OBJECT
public:
    static constexpr char kTitle[] = "Velora Video Converter";

    // arguments: the command line's paths (or a ".tmp" list file first).
    TMainForm(const QString &programFolder, const QStringList &arguments,
              QWidget *parent = nullptr);
    ~TMainForm() override;

    // VideoDriverReport
    void ItemStarted(int row, const QString &fileName) override;
    void ItemEnded(int row, const common::ItemResult &result) override;
    // The bars and clocks are the shell's.
    void ShowProgress(int current, int total) override { shell->ShowProgress(current, total); }
    void ShowTimes(const QString &elapsed, const QString &remaining) override
    {
        shell->ShowTimes(elapsed, remaining);
    }
    void ShowStartError(const QString &error) override;
    void ItemProgress(int row, double percent) override { model_.SetProgress(row, percent); }

    TaskListModel &Model() { return model_; }
    ProbeQueue &Probes() { return probes_; }
    VideoDriver &Driver() { return driver_; }
    QString OutputExtension() const { return shell->OutputExtension(); }
    QString ProgramFolder() const { return programFolder_; }

    // The parts both windows share: toolbar, profile and output rows,
    // progress, dialogs.
    common::TWindowShell *shell;
    // Controls (named as the window's parts are named elsewhere).
    QAction *tbtnAddFile, *tbtnAddDir, *tbtnUp, *tbtnDown, *tbtnRemove, *tbtnClear;
    QAction *actUndo;       // Ctrl+Z: the last Remove or Clear
    QAction *tbtnRetry;     // "Retry Failed Items"
    QAction *tbtnStopAfter; // "Stop After Running Items"
    TTaskListView *ltvTask;
    TThumbnailColumn *thumbnails;
    QSplitter *panSplitter;
    QGroupBox *gpbProfile;
    common::TValueListEditor *vleOutput;
    QLabel *labConvertingFile;
    QLabel *imgLogo;

public slots:
    void tbtnAddFileClick();
    void tbtnAddDirClick();
    void tbtnUpClick();
    void tbtnDownClick();
    void tbtnRemoveClick();
    void tbtnClearClick();
    // Puts back the rows of the last Remove or Clear.
    void UndoRemove();
    // Starts the run and returns; RunEnded comes after its end.
    void tbtnStartClick();
    void tbtnStopClick();
    // The failed rows run again, each with the settings of the run it
    // failed in (not the profile chosen now); nothing when none failed.
    void RetryFailedClick();
    // During a run: the running items end, nothing new starts.
    void StopAfterRunningClick();
    void OpenSelectedFile();
    void ShowSelectedLog();
    // The list as job files in a folder the user picks (one per row), and
    // job files back as rows: their files, names and times.
    void ExportTaskList();
    void ImportTaskList();
    // Refills the output rows from the first selected row.
    void ltvTaskClick();
    void vleOutputValidate();

signals:
    // A run started by Start has ended and its end has been shown.
    void RunEnded();

public:
    const VideoRunResult &LastRun() const { return lastRun_; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildWindow();
    void ConnectCommands();
    void AfterAdding();
    // Tells the user, in one message, which paths an add left out and why.
    void ReportSkipped(const QList<SkippedPath> &skipped);
    void ShowOutputRows(const struct OutputRows &rows, bool fileShown);
    void Completion(const VideoRunResult &result);
    void RunFinished(const VideoRunResult &result);
    // Rows get their probes as they enter the list and lose them as they leave.
    void FollowProbes();
    // Start's wait for the probes still running; false when stopped meanwhile.
    bool WaitForProbes();
    // The task list kept across a crash, and putting it back.
    void KeepTaskList();
    QJsonObject TaskList() const;
    void RestoreTaskList(const QJsonObject &list);
    // The list's pictures, shown as the settings say.
    void FollowThumbnailSetting();
    // Says why typed times were refused; once, after the edit has ended.
    void TellTrimRefusal();

    QString programFolder_;
    QString preferencesFile_;
    QString version_;
    TaskListModel model_;
    common::TToolRunner runner_;
    VideoDriver driver_;
    ProbeQueue probes_;
    bool probeWaitStopped_ = false;
    common::TTaskListKeeper *keeper_ = nullptr;
    // A restored file's name and times, and those typed before its probe
    // was in, put back once it is (the probe sets the times of the whole
    // file, and only then can the times be checked).
    QHash<QString, OutputRows> restoredRows_;
    // The rows of the last Remove or Clear, for one undo.
    std::shared_ptr<const TaskListModel::KeptRows> removed_;
    void KeepForUndo(std::shared_ptr<const TaskListModel::KeptRows> rows);
    QString trimRefusal_; // not told yet
    VideoRunResult lastRun_;
};

} // namespace video
