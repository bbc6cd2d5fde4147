/*
 * The video converter's main window, which builds its toolbar, task list, profile panel and bottom
 * strip through common::TWindowShell and routes each command to the task list model, the probe
 * queue or the conversion driver. Files come in from the command line, drops, file and folder
 * pickers, imported job files, undo, or a restored list. Each is probed, and restoredRows_ holds
 * the name and trim times to put back once that file's probe arrives. Start waits for pending
 * probes, builds VideoRunSettings from the profile and preferences and starts the driver, whose
 * Finished signal leads to RunFinished and then Completion. The task list keeper saves the list as
 * each item starts and ends, and restores it through RestoreTaskList.
 */
#include "video/ui/main_window.h"

#include "common/item_log.h"
#include "common/job_document.h"
#include "common/profile_check.h"
#include "common/program_folder.h"
#include "common/regular_file.h"
#include "common/ui/log_viewer.h"
#include "common/ui/maker.h"
#include "common/ui/pictures.h"
#include "common/ui/profile_box.h"
#include "common/ui/seam.h"
#include "common/ui/window_parts.h"
#include "video/overrides.h"
#include "video/video_job.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <utility>

namespace video {

namespace {

// Captions of the output rows editor. Their order in SetRows makes them rows 0, 1 and 2, the
// indices that ShowOutputRows and vleOutputValidate use.
const char kNewFilename[] = "New Filename";
const char kStartTime[] = "Start Time";
const char kEndTime[] = "End Time";

// A label that runs onClick on mouse release before the usual QLabel handling; an empty onClick
// does nothing.
class ClickableLabel : public QLabel {
public:
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (onClick)
            onClick();
        QLabel::mouseReleaseEvent(event);
    }
};

} // namespace

// runner_ and probes_ both run the transcoder found in the program folder, whose path now ends in
// a separator.
TMainForm::TMainForm(const QString &programFolder, const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), programFolder_(common::WithTrailingBackslash(programFolder)),
      runner_(programFolder_ + common::kTranscoderFileName), driver_(model_, runner_, *this),
      probes_(programFolder_ + common::kTranscoderFileName, ProbeCache())
{
    // The version shown in the title is read from the preferences file.
    preferencesFile_ = common::PreferencesFilePath(programFolder_, common::Program::Video);
    version_ = common::ReadVersion(preferencesFile_);
    setWindowTitle(QString(kTitle) + " V" + version_);
    // BuildWindow must come first: it creates shell and ltvTask, which the following setup steps
    // use.
    BuildWindow();
    FollowProbes();
    KeepTaskList();
    FollowThumbnailSetting();
    common::PlaceWindow(this, QSize(798, 542), preferencesFile_);
    setWindowIcon(common::Picture("vidconv"));
    // Nothing is chosen before the stored choice is read when the window
    // shows; a stored choice that no longer exists leaves nothing loaded.
    shell->ListProfiles(false);

    // The command line's files come before any profile: no kept extension.
    QString listError;
    // A failure to read the command line is reported against the first argument, together with any
    // paths the model refuses.
    const QStringList paths = common::CommandLinePaths(arguments, &listError);
    QList<SkippedPath> skipped;
    if (!listError.isEmpty())
        skipped << SkippedPath{arguments.first(), listError};
    skipped << model_.AddPaths(paths, ProbeFunction(), QString(), false);
    ReportSkipped(skipped);
    shell->UpdateCommands();
    // Columns are fitted once after all command line files are in.
    ltvTask->FitColumnsToContents();
}

TMainForm::~TMainForm() = default;

void TMainForm::FollowProbes()
{
    probes_.Follow(model_);
    // A kept name and kept times are applied once and then erased, whether or not the row still
    // exists.
    connect(&probes_, &ProbeQueue::Probed, this, [this](const QString &path, const ProbeResult &) {
        // A restored file gets its own name and times back over the probe's.
        if (const auto kept = restoredRows_.constFind(path); kept != restoredRows_.cend()) {
            // RowOf gives a negative row when the file left the list; nothing is stored then.
            const int row = model_.RowOf(path);
            if (row >= 0)
                StoreOutputRows(model_, row, *kept, shell->OutputExtension());
            restoredRows_.erase(kept);
        }
        // Re-showing the selected row lets its time rows be edited now that the probe has given
        // the file's length.
        const QList<int> selected = ltvTask->SelectedRows();
        // The times of the shown file can be typed now.
        if (!selected.isEmpty() && model_.ReadItem(selected.first()).InputFile == path)
            ltvTaskClick();
        // Columns are refitted only when the last pending probe is in, not after every probe.
        if (probes_.Pending() == 0)
            ltvTask->FitColumnsToContents();
    });
    connect(&probes_, &ProbeQueue::Progress, this, [this](int done, int total) {
        // The probing text shows only while the shell is running and the driver is idle, which is
        // the wait inside WaitForProbes before the driver starts.
        if (shell->Running() && driver_.State() == common::RunState::Idle)
            labConvertingFile->setText(QString("Probing %1 of %2").arg(done).arg(total));
    });
}

void TMainForm::FollowThumbnailSetting()
{
    // The thumbnail column uses the same list view, model, probe queue and transcoder as the rest
    // of the window.
    thumbnails = new TThumbnailColumn(*ltvTask, model_, probes_,
                                      programFolder_ + common::kTranscoderFileName, this);
    // The thumbnail setting is applied once now and again each time the settings form is applied.
    const auto apply = [this] {
        thumbnails->SetShown(shell->SettingForm->CurrentPreferences().thumbnails);
    };
    apply();
    connect(shell->SettingForm, &common::TSettingForm::Applied, this, apply);
}

bool TMainForm::WaitForProbes()
{
    // The stop flag is reset on every wait, so only a Stop pressed during this wait ends it;
    // WaitAll polls it, and tbtnStopClick sets it.
    probeWaitStopped_ = false;
    if (probes_.Pending() == 0)
        return true;
    // The probing text is shown before waiting, because the Progress signal may not arrive until
    // the next probe ends.
    labConvertingFile->setText(
        QString("Probing %1 of %2").arg(probes_.Done()).arg(probes_.Total()));
    return probes_.WaitAll([this] { return probeWaitStopped_; });
}

// ------------------------------------------------------------- kept list

void TMainForm::KeepTaskList()
{
    // The keeper gets callbacks that build the list to save and restore a saved list.
    keeper_ = new common::TTaskListKeeper(
        this, shell, "vidconv", &model_, [this] { return TaskList(); },
        [this](const QJsonObject &list) { RestoreTaskList(list); });
}

QJsonObject TMainForm::TaskList() const
{
    // Each row is saved with its shown name and times, its task state, output, failure reason and
    // log.
    QJsonArray items;
    for (int row = 0; row < model_.Count(); ++row) {
        const ltvItemData item = model_.ReadItem(row);
        const OutputRows rows = FillOutputRows(item, shell->OutputExtension());
        // Any status other than Converting, Complete or Failed is saved as Waiting.
        const common::TaskState state =
            item.Status == common::StatusText(common::ItemStatus::Converting)
                ? common::TaskState::Running
            : item.Status == common::StatusText(common::ItemStatus::Complete)
                ? common::TaskState::Complete
            : item.Status == common::StatusText(common::ItemStatus::Failed)
                ? common::TaskState::Failed
                : common::TaskState::Waiting;
        items.append(QJsonObject{{"input", item.InputFile},
                                 {"newFilename", rows.newFilename},
                                 {"startTime", rows.startTime},
                                 {"endTime", rows.endTime},
                                 {"state", common::TaskStateName(state)},
                                 {"output", model_.Output(row)},
                                 {"reason", model_.Reason(row)},
                                 {"log", model_.LogOf(row)}});
    }
    // The saved document holds a single "items" array.
    return QJsonObject{{"items", items}};
}

void TMainForm::RestoreTaskList(const QJsonObject &list)
{
    // The command line's files come after the restored ones.
    QList<QPair<ltvItemData, QString>> given;
    // Rows already in the model, such as command line files, are set aside with their reasons so
    // they can be re-added after the restored rows.
    for (int row = 0; row < model_.Count(); ++row)
        given << qMakePair(model_.ReadItem(row), model_.Reason(row));
    // The list is emptied before the saved rows go in, so the saved order comes first.
    model_.Clear();
    QList<SkippedPath> skipped;
    const QString extension = shell->OutputExtension();
    for (const QJsonValue &value : list.value("items").toArray()) {
        const QJsonObject saved = value.toObject();
        const common::TaskState state = common::TaskStateFromName(saved.value("state").toString());
        // Converted already: its output stays as it is, and Start converts
        // every file of the list.
        if (state == common::TaskState::Complete)
            continue;
        const QString path = saved.value("input").toString();
        if (path.isEmpty())
            continue;
        // A saved path that is no longer a regular file is listed in the skipped report instead of
        // being probed.
        if (!common::IsRegularFile(path)) {
            skipped << SkippedPath{path, "no longer a regular file"};
            continue;
        }
        // A file the model refuses to add is passed over without a reason.
        if (!model_.AddFile(path, ProbeFunction(), extension))
            continue;
        const int row = model_.RowOf(path);
        // A failed item gets its Failed status, its saved reason and its log back, so it can be
        // retried or inspected.
        if (state == common::TaskState::Failed) {
            ltvItemData item = model_.ReadItem(row);
            item.Status = common::StatusText(common::ItemStatus::Failed);
            model_.WriteItem(row, kSlotStatus, item);
            model_.SetReason(row, saved.value("reason").toString());
            // Its log stays where the failed run wrote it.
            model_.SetLog(row,
                          common::FindItemLog(VideoDriver::kProgramName, QFileInfo(path).fileName(),
                                              saved.value("log").toString()));
        }
        // The saved name and times wait here until the file's probe arrives; FollowProbes then
        // stores them over the probe's values.
        restoredRows_.insert(path, OutputRows{saved.value("newFilename").toString(),
                                              saved.value("startTime").toString(),
                                              saved.value("endTime").toString()});
    }
    // Set-aside rows get their whole saved item written back, with its own extension, after a
    // fresh AddFile; one the model refuses to add again is dropped.
    for (const auto &[item, reason] : std::as_const(given)) {
        if (!model_.AddFile(item.InputFile, ProbeFunction(), item.OutputExt))
            continue;
        const int row = model_.RowOf(item.InputFile);
        model_.WriteItem(row, kSlotAll, item);
        model_.SetReason(row, reason);
    }
    ReportSkipped(skipped);
    ltvTask->FitColumnsToContents();
    shell->UpdateCommands();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The base handler runs first; isAccepted is then checked so only a close that really happens
    // cancels work.
    QMainWindow::closeEvent(event);
    // A window that goes away leaves no probe behind; one that stays hidden
    // for a run to end still needs them.
    if (event->isAccepted() && !shell->Running()) {
        // Pending probes and thumbnail jobs are canceled only when no run is going on.
        probes_.CancelAll();
        thumbnails->Maker().CancelAll();
    }
}

void TMainForm::BuildWindow()
{
    // Drops are accepted by the window as a whole; dragEnterEvent and dropEvent still refuse them
    // while the list is disabled.
    setAcceptDrops(true);
    common::ShellSetup setup(common::Program::Video, programFolder_, preferencesFile_, kTitle,
                             version_);
    setup.programName = "vidconv";
    setup.desktopId = "org.example.velora.VideoConverter";
    setup.helpFile = "clipguide.html";
    setup.hiddenProfiles = true;
    setup.closeWritesGeneral = true;
    setup.profileOptions.outputGroup = true;
    setup.profileOptions.collapsible = true;
    setup.profileOptions.doubleClickCollapses = true;
    setup.settingButton = "&Setting";
    setup.browseButton = "&Browser";
    setup.openBesideBrowse = true;
    setup.bottomHeight = 77;
    // The progress label is created before the shell, so the shell can take it as its progress
    // label.
    labConvertingFile = new QLabel;
    setup.progressCaption = "Converting:";
    setup.progressLabel = labConvertingFile;
    setup.itemNoun = "files";
    setup.successText = "The coversion is completed successfully.";
    setup.canceledText = "The Coversion is canceled.";
    shell = new common::TWindowShell(this, setup);
    shell->cmbProfile->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The shell asks these callbacks whether the list has work and whether the driver is busy.
    shell->SetHasWork([this] { return model_.Count() > 0; });
    shell->SetBusy([this] { return driver_.State() != common::RunState::Idle; });

    using common::Command;
    using common::Gate;
    tbtnAddFile = shell->AddCommand(Command::Open, "add-file", "Add Video Files");
    tbtnAddDir = shell->AddCommand(Command::OpenFolder, "add-folder", "Add Directory");
    shell->toolbar->addSeparator();
    tbtnUp = shell->AddAction("move-up", "Move Up", Gate::Work);
    tbtnDown = shell->AddAction("move-down", "Move Down", Gate::Work);
    tbtnRemove = shell->AddAction("remove", "Remove", Gate::Work);
    tbtnClear = shell->AddAction("clear", "Clear", Gate::Work);
    // Not on the toolbar: the key and the list's pop-up menu.
    actUndo = new QAction("Undo", this);
    actUndo->setShortcuts(QKeySequence::Undo);
    actUndo->setEnabled(false);
    addAction(actUndo);
    shell->toolbar->addSeparator();
    shell->AddCommand(Command::Start, "start", "Start");
    shell->AddCommand(Command::Stop, "stop", "Stop");
    shell->AddCommand(Command::Pause, "pause", "Pause");
    tbtnStopAfter = shell->AddAction("stop", "Stop After Running Items", Gate::Running);
    tbtnRetry = shell->AddAction("start", "Retry Failed Items", Gate::Work);
    shell->toolbar->addSeparator();
    shell->AddCommand(Command::Settings, "settings", "Settings");
    shell->toolbar->addSeparator();
    shell->AddCommand(Command::About, "about", "About");
    shell->AddCommand(Command::Help, "help", "Help");

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    // Side margins only; the shell's toolbar and bottom strip set the vertical spacing.
    layout->setContentsMargins(10, 0, 10, 0);
    setCentralWidget(central);
    ltvTask = new TTaskListView(model_);

    gpbProfile = new QGroupBox("Profile Detail");
    auto *profileLayout = new QVBoxLayout(gpbProfile);
    profileLayout->setContentsMargins(2, 2, 2, 2);
    vleOutput = shell->panProfile->vleOutput;
    // Three editable output rows, starting empty.
    vleOutput->SetRows({common::ProfileRow{kNewFilename, {}, false, false, {}, {}, {}},
                        common::ProfileRow{kStartTime, {}, false, false, {}, {}, {}},
                        common::ProfileRow{kEndTime, {}, false, false, {}, {}, {}}});
    // The editor's height is fitted to its three rows, and the caption column gets a fixed width.
    vleOutput->FitHeight();
    vleOutput->setColumnWidth(0, 95);
    profileLayout->addWidget(shell->panProfile);

    panSplitter = new QSplitter(Qt::Horizontal);
    panSplitter->addWidget(ltvTask);
    panSplitter->addWidget(gpbProfile);
    // Both grow with the window, the list the most.
    panSplitter->setStretchFactor(0, 3);
    panSplitter->setStretchFactor(1, 1);
    panSplitter->setHandleWidth(10);
    panSplitter->setChildrenCollapsible(false);
    panSplitter->setSizes({560, 200});
    layout->addWidget(panSplitter, 1);
    // The list, the splitter handle and the profile group are handed to the shell to be disabled
    // while a run is going on.
    for (QWidget *widget :
         {static_cast<QWidget *>(ltvTask), static_cast<QWidget *>(panSplitter->handle(1)),
          static_cast<QWidget *>(gpbProfile)})
        shell->GateWhileRunning(widget);

    // Bottom strip: output panel or progress panel, logo on the right.
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(shell->panBottom, 1);
    // The logo opens the maker's website when clicked; the tooltip shows the same address.
    auto *logo = new ClickableLabel;
    logo->setPixmap(common::PicturePixmap("logo", QSize(56, 56)));
    logo->setCursor(Qt::PointingHandCursor);
    logo->setToolTip(common::maker::kWebsite);
    logo->onClick = [this] { common::OpenOrSay(this, QUrl(common::maker::kWebsite)); };
    imgLogo = logo;
    bottom->addWidget(imgLogo);
    layout->addLayout(bottom);
    // Commands are connected only after all widgets they name exist.
    ConnectCommands();
    // The output rows start empty and read-only until a file is selected.
    ShowOutputRows(OutputRows(), false);
}

void TMainForm::ConnectCommands()
{
    connect(&driver_, &VideoDriver::Finished, this, &TMainForm::RunFinished);
    connect(tbtnRetry, &QAction::triggered, this, &TMainForm::RetryFailedClick);
    connect(ltvTask->pmiRetry, &QAction::triggered, this, &TMainForm::RetryFailedClick);
    connect(tbtnStopAfter, &QAction::triggered, this, &TMainForm::StopAfterRunningClick);
    // Kept per row: rows that move or go take it with them no more.
    const auto forget = [this] {
        if (!driver_.Running())
            driver_.ForgetRows();
    };
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(&model_, &QAbstractItemModel::rowsInserted, this, forget);
    connect(&model_, &QAbstractItemModel::rowsMoved, this, forget);
    connect(&model_, &QAbstractItemModel::modelReset, this, forget);
    connect(tbtnAddFile, &QAction::triggered, this, &TMainForm::tbtnAddFileClick);
    connect(tbtnAddDir, &QAction::triggered, this, &TMainForm::tbtnAddDirClick);
    connect(tbtnUp, &QAction::triggered, this, &TMainForm::tbtnUpClick);
    connect(tbtnDown, &QAction::triggered, this, &TMainForm::tbtnDownClick);
    connect(tbtnRemove, &QAction::triggered, this, &TMainForm::tbtnRemoveClick);
    connect(tbtnClear, &QAction::triggered, this, &TMainForm::tbtnClearClick);
    connect(shell->tbtnStart, &QAction::triggered, this, &TMainForm::tbtnStartClick);
    connect(shell->tbtnStop, &QAction::triggered, this, &TMainForm::tbtnStopClick);
    connect(ltvTask->pmiOpen, &QAction::triggered, this, &TMainForm::OpenSelectedFile);
    connect(ltvTask->pmiAddFiles, &QAction::triggered, this, &TMainForm::tbtnAddFileClick);
    connect(ltvTask->pmiAddDirs, &QAction::triggered, this, &TMainForm::tbtnAddDirClick);
    connect(ltvTask->pmiRemove, &QAction::triggered, this, &TMainForm::tbtnRemoveClick);
    connect(ltvTask->pmiClear, &QAction::triggered, this, &TMainForm::tbtnClearClick);
    // Undo is placed in the list's pop-up menu just before Show Log, followed by a separator.
    ltvTask->ppmTask->insertAction(ltvTask->pmiShowLog, actUndo);
    ltvTask->ppmTask->insertSeparator(ltvTask->pmiShowLog);
    connect(actUndo, &QAction::triggered, this, &TMainForm::UndoRemove);
    // Delete removes the selected rows; Backspace clears the whole list.
    connect(ltvTask, &TTaskListView::DeletePressed, this, &TMainForm::tbtnRemoveClick);
    connect(ltvTask, &TTaskListView::BackspacePressed, this, &TMainForm::tbtnClearClick);
    connect(ltvTask, &TTaskListView::OpenRequested, this, &TMainForm::OpenSelectedFile);
    connect(ltvTask, &TTaskListView::ShowLogRequested, this, &TMainForm::ShowSelectedLog);
    connect(ltvTask->pmiShowLog, &QAction::triggered, this, &TMainForm::ShowSelectedLog);
    connect(ltvTask->pmiExport, &QAction::triggered, this, &TMainForm::ExportTaskList);
    connect(ltvTask->pmiImport, &QAction::triggered, this, &TMainForm::ImportTaskList);
    // A change of selection shows the first selected row's name and times.
    connect(ltvTask->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TMainForm::ltvTaskClick);
    // The shown file name carries the new extension.
    connect(shell, &common::TWindowShell::ProfileLoaded, this, &TMainForm::ltvTaskClick);
    // Starting a run clears the last probing or file text; undo is allowed only while no run is
    // going on.
    connect(shell, &common::TWindowShell::RunningChanged, this, [this](bool running) {
        if (running)
            labConvertingFile->clear();
        actUndo->setEnabled(removed_ && !running);
    });
    connect(vleOutput, &common::TValueListEditor::Validate, this, &TMainForm::vleOutputValidate);
    // A click on the editor with no file name shown means no row is selected: a tip appears and
    // the edit is ended.
    connect(vleOutput, &common::TValueListEditor::MousePressed, this, [this] {
        if (!vleOutput->ValueAt(0).isEmpty())
            return;
        QToolTip::showText(QCursor::pos(), "<b>Tip:</b><br>Please select a file in Task List.",
                           vleOutput);
        vleOutput->CommitEdit();
    });
}

// ------------------------------------------------------------- window events

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    // Only URL drops are offered, and only while the list is enabled.
    if (ltvTask->isEnabled() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    if (!ltvTask->isEnabled())
        return;
    QStringList paths;
    // Non-local URLs are ignored.
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    ReportSkipped(model_.AddPaths(paths, ProbeFunction(), shell->OutputExtension(), true));
    ltvTask->FitColumnsToContents();
    shell->UpdateCommands();
    event->acceptProposedAction();
}

// Shared ending of the add commands: fit columns, focus the list, refresh the commands.
void TMainForm::AfterAdding()
{
    ltvTask->FitColumnsToContents();
    ltvTask->setFocus();
    shell->UpdateCommands();
}

void TMainForm::tbtnAddFileClick()
{
    const QStringList files = common::Seam::Current().OpenFiles(this, "Add Video Files",
                                                                TaskListModel::OpenDialogFilters());
    QList<SkippedPath> skipped;
    // Each picked file is checked on its own, so one bad pick does not stop the others.
    for (const QString &path : files) {
        // The picker may offer any file; one that is not a regular file
        // (a FIFO) would hold the probe for ever.
        if (!common::IsRegularFile(path))
            skipped << SkippedPath{path, "not a regular file"};
        else
            model_.AddFile(path, ProbeFunction(), shell->OutputExtension());
    }
    ReportSkipped(skipped);
    // When the list holds exactly one row after adding, that row is selected and shown so its rows
    // can be edited at once.
    if (model_.Count() == 1) {
        ltvTask->selectionModel()->select(model_.index(0, 0), QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
        ltvTaskClick();
    }
    AfterAdding();
}

void TMainForm::tbtnAddDirClick()
{
    // An empty folder means the picker was canceled; the list is refreshed anyway.
    const QString folder = common::SelectFolder(this, "Add a directory to the Task List");
    if (!folder.isEmpty())
        ReportSkipped(model_.AddFolder(folder, ProbeFunction(), shell->OutputExtension(), true));
    AfterAdding();
}

void TMainForm::ReportSkipped(const QList<SkippedPath> &skipped)
{
    if (skipped.isEmpty())
        return;
    // One message per add, however many paths: the first few with reasons.
    constexpr int kListed = 10;
    // For example, 13 skipped paths give a heading, the first 10 with reasons, and "... and 3
    // more".
    QString text = skipped.size() == 1 ? QString("1 path was not added:")
                                       : QString("%1 paths were not added:").arg(skipped.size());
    for (int i = 0; i < skipped.size() && i < kListed; ++i)
        text += "\n" + skipped.at(i).path + ": " + skipped.at(i).reason;
    if (skipped.size() > kListed)
        text += QString("\n... and %1 more").arg(skipped.size() - kListed);
    common::Seam::Current().ShowMessage(this, "Skipped", text);
}

void TMainForm::ExportTaskList()
{
    // Nothing is exported while running or when the list is empty.
    if (shell->Running() || model_.Count() == 0)
        return;
    // A pending edit is committed first, so the exported rows hold what was typed.
    vleOutput->CommitEdit();
    const QString profileFile = shell->ChosenProfileFile();
    if (profileFile.isEmpty())
        return;
    const QString folder = common::SelectFolder(this, "Export the Task List into a folder");
    if (folder.isEmpty())
        return;
    const common::Preferences preferences = shell->SettingForm->CurrentPreferences();
    // One run job is built from the chosen profile, its rows and the current preferences; each row
    // then gets a job of its own from it.
    const common::JobDocument run =
        RunJob(programFolder_, common::ChosenProfileName(shell->cmbProfile), profileFile,
               shell->panProfile->CurrentRows(), preferences.Policy(), preferences.tracks,
               preferences.targetSizeMB, preferences.twoPassEncoding, QString());
    QList<common::JobDocument> jobs;
    for (int row = 0; row < model_.Count(); ++row) {
        const ltvItemData item = model_.ReadItem(row);
        jobs << RowJob(run, item, item.InputFile, shell->edtOutputDir->text(), OutputExtension());
    }
    shell->WriteJobs(folder, jobs);
}

void TMainForm::ImportTaskList()
{
    if (shell->Running())
        return;
    const QStringList files = common::Seam::Current().OpenFiles(
        this, "Import Task List", {"Job files (*.json)", "All files (*)"});
    QList<SkippedPath> skipped;
    const QString extension = OutputExtension();
    // Each file goes through the checks in order, and the first failure records its reason and
    // skips the rest for that file.
    for (const QString &file : files) {
        // A job someone handed over passes the checks a local run passes.
        common::JobDocument job;
        QString why;
        if (!common::ReadJobFile(file, "vidconv", &job, &why)) {
            skipped << SkippedPath{file, why};
            continue;
        }
        const common::JobProfileFile profile(job.profile);
        VideoJobRow row;
        if (!profile.Ok()) {
            skipped << SkippedPath{file, profile.Why()};
        } else if (const QString refusal = common::ProfileRefusal(profile.Path(), profile.Rows());
                   !refusal.isEmpty()) {
            skipped << SkippedPath{file, refusal};
        } else if (!ReadRowJob(job, profile.Extension(), &row, &why)) {
            skipped << SkippedPath{file, why};
        } else if (const QString problem = common::OutputFolderProblem(row.outputFolder);
                   !problem.isEmpty()) {
            skipped << SkippedPath{file, problem};
        } else if (!common::IsRegularFile(row.input)) {
            // The refused input path is reported, not the job file.
            skipped << SkippedPath{row.input, "not a regular file"};
        } else if (model_.AddFile(row.input, ProbeFunction(), extension)) {
            // The job's name with this list's extension; its times once the
            // probe is in.
            OutputRows rows = row.rows;
            // The job's own extension is cut off by length and this list's is appended: "clip.mkv"
            // with ".mkv" and ".mp4" gives "clip.mp4".
            rows.newFilename.chop(profile.Extension().size());
            rows.newFilename += extension;
            // The times wait for the probe, as for a restored list.
            restoredRows_.insert(row.input, rows);
        }
    }
    ReportSkipped(skipped);
    AfterAdding();
}

void TMainForm::tbtnUpClick()
{
    ltvTask->MoveSelected(true);
}

void TMainForm::tbtnDownClick()
{
    ltvTask->MoveSelected(false);
}

void TMainForm::tbtnRemoveClick()
{
    const QList<int> rows = ltvTask->SelectedRows();
    // The rows are kept before they go, so undo can put them back; an empty selection leaves the
    // earlier kept rows in place.
    if (!rows.isEmpty())
        KeepForUndo(model_.Keep(rows));
    model_.RemoveRows(rows);
    // The output rows are emptied, because the shown row may be gone.
    ShowOutputRows(OutputRows(), false);
    shell->UpdateCommands();
}

void TMainForm::tbtnClearClick()
{
    // Every row is kept before clearing, so Clear can be undone like Remove.
    if (model_.Count() > 0) {
        QList<int> rows;
        for (int row = 0; row < model_.Count(); ++row)
            rows << row;
        KeepForUndo(model_.Keep(rows));
    }
    model_.Clear();
    ShowOutputRows(OutputRows(), false);
    shell->UpdateCommands();
}

void TMainForm::KeepForUndo(std::shared_ptr<const TaskListModel::KeptRows> rows)
{
    // Only the last removal is kept: a new one replaces it, and null ends undo.
    removed_ = std::move(rows);
    actUndo->setEnabled(removed_ && !shell->Running());
}

void TMainForm::UndoRemove()
{
    // Undo is refused while running; the action's enabled state alone does not guard against a
    // shortcut that fires late.
    if (!removed_ || shell->Running())
        return;
    // PutBack gives the rows where the kept items landed, and undo is spent at once.
    const QList<int> placed = model_.PutBack(*removed_);
    KeepForUndo(nullptr);
    // Back in the list, each row is probed again; its own name and times
    // then go back over the probe's, as for a restored list.
    QItemSelection selection;
    for (const int row : placed) {
        const ltvItemData item = model_.ReadItem(row);
        // Each row's own name and times are kept for its probe to restore, using the row's own
        // extension.
        restoredRows_.insert(item.InputFile, FillOutputRows(item, item.OutputExt));
        // The selection spans every column of each row put back.
        selection.select(model_.index(row, 0), model_.index(row, model_.columnCount() - 1));
    }
    ltvTask->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    ltvTask->FitColumnsToContents();
    shell->UpdateCommands();
}

void TMainForm::OpenSelectedFile()
{
    const QList<int> rows = ltvTask->SelectedRows();
    if (rows.isEmpty())
        return;
    common::OpenOrSay(this, QUrl::fromLocalFile(model_.ReadItem(rows.first()).InputFile));
}

void TMainForm::ShowSelectedLog()
{
    const QList<int> rows = ltvTask->SelectedRows();
    if (!rows.isEmpty())
        common::ShowLog(this, model_.LogOf(rows.first()));
}

// ------------------------------------------------------------- output rows

void TMainForm::ShowOutputRows(const OutputRows &rows, bool fileShown)
{
    // Signals are blocked so filling the editor does not fire Validate and store these values
    // back.
    const QSignalBlocker blocker(vleOutput);
    vleOutput->SetValueAt(0, rows.newFilename);
    vleOutput->SetValueAt(1, rows.startTime);
    vleOutput->SetValueAt(2, rows.endTime);
    // Editing is allowed only when a file is shown.
    vleOutput->setEditTriggers(fileShown ? QAbstractItemView::AllEditTriggers
                                         : QAbstractItemView::NoEditTriggers);
}

void TMainForm::ltvTaskClick()
{
    const QList<int> rows = ltvTask->SelectedRows();
    if (rows.isEmpty()) {
        ShowOutputRows(OutputRows(), false);
        return;
    }
    const ltvItemData item = model_.ReadItem(rows.first());
    // The first selected row is shown, with the shell's current extension in its name.
    OutputRows shown = FillOutputRows(item, shell->OutputExtension());
    // Times waiting for the probe are shown as they were typed.
    if (const auto kept = restoredRows_.constFind(item.InputFile);
        kept != restoredRows_.cend() && item.SourceEndSec < 0) {
        shown.startTime = kept->startTime;
        shown.endTime = kept->endTime;
    }
    ShowOutputRows(shown, true);
}

void TMainForm::vleOutputValidate()
{
    const QList<int> rows = ltvTask->SelectedRows();
    if (rows.isEmpty())
        return;
    OutputRows typed;
    typed.newFilename = vleOutput->ValueAt(0);
    typed.startTime = vleOutput->ValueAt(1);
    typed.endTime = vleOutput->ValueAt(2);
    // The refusal is judged against the item as it was, before the typed values are stored.
    const QString refusal = ShortTrimRefusal(model_.ReadItem(rows.first()), typed);
    StoreOutputRows(model_, rows.first(), typed, shell->OutputExtension());
    const ltvItemData item = model_.ReadItem(rows.first());
    if (!refusal.isEmpty()) {
        // The rows show the times kept instead. A box opened while the
        // editor commits would take its focus and commit it again.
        restoredRows_.remove(item.InputFile);
        ltvTaskClick();
        trimRefusal_ = refusal;
        QTimer::singleShot(0, this, &TMainForm::TellTrimRefusal);
        return;
    }
    // Before the probe is in, times cannot be checked against the file:
    // they wait for it instead of being dropped.
    if (item.SourceEndSec < 0 &&
        (!typed.startTime.trimmed().isEmpty() || !typed.endTime.trimmed().isEmpty()))
        restoredRows_.insert(item.InputFile, typed);
}

void TMainForm::TellTrimRefusal()
{
    if (trimRefusal_.isEmpty())
        return;
    // The refusal is cleared before the box shows, so the timer and Start together show it only
    // once.
    const QString refusal = std::exchange(trimRefusal_, QString());
    common::Seam::Current().ShowMessage(this, "Error", refusal, common::Seam::Icon::Warning);
}

// ------------------------------------------------------------------- the run

void TMainForm::ItemStarted(int, const QString &fileName)
{
    labConvertingFile->setText(fileName);
    // The list is saved as each item starts and ends, so a crash loses little.
    keeper_->SaveNow();
}

void TMainForm::ItemEnded(int row, const common::ItemResult &result)
{
    // Only a complete item keeps an output path; any other result clears it.
    model_.SetOutput(row,
                     result.status == common::ItemStatus::Complete ? result.output : QString());
    keeper_->SaveNow();
    shell->ItemEnded(result.status);
}

void TMainForm::ShowStartError(const QString &)
{
    common::Seam::Current().ShowMessage(this, "Error", "Error on CreateProcess()",
                                        common::Seam::Icon::Critical);
}

void TMainForm::tbtnStartClick()
{
    if (shell->Running())
        return;
    keeper_->Decide();
    ltvTask->setFocus();
    // Committing here may refuse typed times and set trimRefusal_, which is why the refusal is
    // checked right after.
    vleOutput->CommitEdit();
    // Times just refused: the user sees why before anything runs.
    if (!trimRefusal_.isEmpty()) {
        TellTrimRefusal();
        return;
    }
    if (!shell->OutputFolderAccepted() || model_.Count() == 0)
        return;
    const QString profileFile = shell->ChosenProfileFile();
    if (profileFile.isEmpty())
        return;
    // Running is set before the probe wait, so the Progress handler shows the probing count and
    // the list is gated meanwhile.
    shell->SetRunning(true);
    shell->BeginItems(model_.Count());
    VideoRunSettings settings;
    settings.outputFolder = shell->edtOutputDir->text();
    settings.UseProfile(profileFile, shell->panProfile->CurrentRows());
    settings.outputExtension = shell->OutputExtension();
    const common::Preferences preferences = shell->SettingForm->CurrentPreferences();
    settings.rename = preferences.Policy() == common::Preferences::Overwrite::Rename;
    settings.tracks = preferences.tracks;
    // Target size is given in decimal megabytes and passed as bytes: 700 MB becomes 7e8.
    settings.UseTargetSize(preferences.targetSizeMB * 1e6, preferences.twoPassEncoding, profileFile,
                           shell->panProfile->CurrentRows(), ProgramFolder());

    settings.itemsAtOnce = preferences.itemsAtOnce;
    settings.retries = preferences.retries;
    // Stopped while the last probes ran: a canceled run, nothing converted.
    if (!WaitForProbes()) {
        VideoRunResult canceled;
        canceled.end = common::RunEnd::Stopped;
        RunFinished(canceled);
        return;
    }
    // The run goes on from the event loop; its end comes as Finished.
    driver_.Start(settings);
}

void TMainForm::RunFinished(const VideoRunResult &result)
{
    // The result is stored so the completion callback, which may run later, reads this run's rows
    // and reasons.
    lastRun_ = result;
    common::RunEndInfo end;
    end.end = result.end;
    // Failed rows are counted from the result, and the whole list is given as the item count.
    end.failed = int(result.FailedRows().size());
    end.count = model_.Count();
    end.complete = [this] { Completion(lastRun_); };
    end.turnOffChosen = [this] { return shell->SettingForm->CurrentPreferences().autoTurnOff; };
    shell->EndRun(end);
    emit RunEnded();
}

void TMainForm::Completion(const VideoRunResult &result)
{
    QList<common::FailedItem> failed;
    // Each failed row is reported by file name with its reason from the run.
    for (int row : result.FailedRows())
        failed << common::FailedItem{QFileInfo(model_.ReadItem(row).InputFile).fileName(),
                                     result.items.value(row).reason};
    shell->CompleteRun(failed, model_.Count(),
                       shell->SettingForm->CurrentPreferences().autoTurnOff);
}

void TMainForm::RetryFailedClick()
{
    if (shell->Running())
        return;
    QList<int> rows;
    QHash<int, VideoRunSettings> ranWith;
    // Only failed rows that the driver still holds settings for are retried; a row added or moved
    // since then has none.
    for (int row = 0; row < model_.Count(); ++row) {
        const VideoRunSettings *settings = driver_.SettingsRanWith(row);
        if (settings &&
            model_.ReadItem(row).Status == common::StatusText(common::ItemStatus::Failed)) {
            rows << row;
            ranWith.insert(row, *settings);
        }
    }
    if (rows.isEmpty())
        return;
    shell->SetRunning(true);
    shell->BeginItems(int(rows.size()));
    // Items at once and retries are the run's, as now.
    VideoRunSettings run = ranWith.value(rows.first());
    const common::Preferences preferences = shell->SettingForm->CurrentPreferences();
    run.itemsAtOnce = preferences.itemsAtOnce;
    run.retries = preferences.retries;
    for (VideoRunSettings &settings : ranWith) {
        settings.itemsAtOnce = run.itemsAtOnce;
        settings.retries = run.retries;
    }
    driver_.Start(run, rows, ranWith);
}

void TMainForm::StopAfterRunningClick()
{
    driver_.StopAfterRunning();
}

void TMainForm::tbtnStopClick()
{
    // The flag ends a probe wait still under way, and the driver is stopped as well.
    probeWaitStopped_ = true;
    driver_.Stop();
}

} // namespace video
