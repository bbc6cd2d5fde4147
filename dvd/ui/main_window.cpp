/*
 * Assembles the DVD converter's main window around a task tree model and disc information that the
 * disc opener, track choice boxes, title marker, preview and run driver all share. Discs are
 * loaded only through the opener: from the drive dialog, the folder and image pickers, drag and
 * drop, the command line, imported jobs or a restored task list. Start checks the checked items,
 * the output folder, the profile and the work folder, then calls the driver and waits for its
 * result. The window is handed to the driver, and its ShowHint, ItemFailed, ShowProgress,
 * AskOverwrite, ItemStarted and ItemEnded pass the reports on. Per-item states, keyed by title and
 * chapter number, feed the kept task list; it is saved after each item and decided before any
 * command-line discs open.
 */
#include "dvd/ui/main_window.h"

#include "common/job_document.h"
#include "common/program_folder.h"
#include "common/time_text.h"
#include "common/ui/log_viewer.h"
#include "common/ui/maker.h"
#include "common/ui/pictures.h"
#include "common/ui/power_off_notice.h"
#include "common/ui/profile_box.h"
#include "common/ui/seam.h"
#include "common/ui/window_parts.h"
#include "dvd/convert/dvd_job.h"
#include "dvd/ui/dialogs.h"
#include "dvd/ui/disc_opener.h"
#include "dvd/ui/hint_panel.h"
#include "dvd/ui/mpv_player.h"
#include "dvd/ui/title_marker.h"
#include "dvd/ui/track_choices.h"
#include "dvd/ui/trim_form.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace dvd {

// The runners' paths are the program folder, with a trailing separator added, plus each tool's
// file name. driver_ is given references to the tree, the disc information, both runners and this
// window.
TMainForm::TMainForm(const QString &programFolder, TPreviewPanel::PlayerFactory player,
                     QWidget *parent)
    : QMainWindow(parent), programFolder_(common::WithTrailingBackslash(programFolder)),
      ripRunner_(programFolder_ + common::kEncoderFileName),
      transcodeRunner_(programFolder_ + common::kTranscoderFileName),
      driver_(tree_, info_, ripRunner_, transcodeRunner_, *this)
{
    preferencesFile_ = common::PreferencesFilePath(programFolder_, common::Program::Dvd);
    // The version shown in the title bar is read from the preferences file, so the file's path is
    // found first.
    version_ = common::ReadVersion(preferencesFile_);
    setWindowTitle(QString(kTitle) + " V" + version_);
    // BuildWindow creates shell, ltvTask, PanHint, Opener, TrackChoices and previewSplitter_,
    // which the lines below use.
    BuildWindow();
    setWindowIcon(common::Picture("dvdconv"));
    shell->ListProfiles(true);
    // A caller may supply its own player factory. Without one, the preview builds its default
    // player inside the given video widget, using the program folder.
    panPreview = new TPreviewPanel(
        *this,
        player ? player : [this](QWidget *video) { return MakeMpvPlayer(video, programFolder_); });
    // The still goes where the preview's picture goes, while nothing plays.
    imgStill = new TTitleStill(programFolder_, this);
    previewSplitter_->addWidget(panPreview);
    // FollowStill connects to panPreview, imgStill and ltvTask's selection model, so it runs only
    // after all three exist.
    FollowStill();
    // Playing during a run would take the busy panel down and read the disc
    // alongside the rip.
    shell->GateWhileRunning(panPreview);
    previewSplitter_->setStretchFactor(0, 1);
    previewSplitter_->setStretchFactor(1, 1);
    // Passes a default size of 798 by 544 together with the preferences file.
    common::PlaceWindow(this, QSize(798, 544), preferencesFile_);
    connect(ltvTask, &QTreeView::doubleClicked, panPreview, &TPreviewPanel::bbtnPlayClick);

    OpenDVDForm = new TOpenDVDForm(this);
    // The work folder is read once here. Later changes arrive through WorkFolderChosen, and a run
    // may replace it with the driver's choice.
    workFolder_ = common::WithTrailingBackslash(shell->SettingForm->CurrentPreferences().workDir);
    connect(shell, &common::TWindowShell::WorkFolderChosen, this, &TMainForm::SetWorkFolderInUse);
    // Kept subtitles take several tracks: the boxes then tick them.
    const auto followSubtitleMode = [this] {
        TrackChoices->SetListMode(shell->SettingForm->CurrentPreferences().tracks.subtitleMode ==
                                  common::TrackSettings::SubtitleMode::Track);
    };
    // Applied once now, and again each time the settings dialog closes, whether it was accepted or
    // not, since finished fires in both cases.
    followSubtitleMode();
    connect(shell->SettingForm, &QDialog::finished, this, followSubtitleMode);
    EditDVDVolumeForm = new TEditDVDVolumeForm(this);
    EditTimeForm = new TEditTimeForm(this);

    connect(OpenDVDForm, &TOpenDVDForm::OpenFolderChosen, this, &TMainForm::tbtnOpenDirClick);
    connect(OpenDVDForm, &TOpenDVDForm::OpenImageChosen, this, &TMainForm::tbtnOpenImageClick);
    // The drive dialog stores the folder and label before it accepts, so both are current when
    // this runs.
    connect(OpenDVDForm, &QDialog::accepted, this,
            [this] { Opener->Open(OpenDVDForm->ChosenFolder(), OpenDVDForm->ChosenVolumeName()); });
    connect(EditDVDVolumeForm, &QDialog::accepted, this, [this] {
        // An emptied box gives the prefix back to the discs' labels.
        Opener->SetTypedVolume(EditDVDVolumeForm->edtDVDVolume->text());
    });
    // The trim goes to column 0 of the current row, which holds the node's data, whichever column
    // was clicked. With no current item nothing is trimmed.
    connect(EditTimeForm, &QDialog::accepted, this, [this] {
        const QModelIndex current = ltvTask->currentIndex();
        if (current.isValid())
            tree_.SetTrim(current.sibling(current.row(), 0), EditTimeForm->StartText(),
                          EditTimeForm->EndText());
    });
    // Suspending under a running program would break its rip.
    inhibitor_.Acquire(kTitle, "Converting DVD titles");
    // Created last, once the tree, the opener and the track boxes that its callbacks use already
    // exist.
    KeepTaskList();
}

TMainForm::~TMainForm()
{
    // Its children end before the tree they report to does.
    TitleMarker->Stop();
}

void TMainForm::BuildWindow()
{
    setAcceptDrops(true);
    common::ShellSetup setup(common::Program::Dvd, programFolder_, preferencesFile_, kTitle,
                             version_);
    setup.programName = "dvdconv";
    setup.desktopId = "org.example.velora.DvdConverter";
    setup.helpFile = "discguide.html";
    setup.profileOptions.collapsible = false;
    setup.firstOutputRow = 1; // the audio, subtitle and angle row
    setup.bottomHeight = 109;
    labFrame = new QLabel;
    setup.progressCaption = "Frames:";
    setup.progressLabel = labFrame;
    setup.timesInFirstRow = true;
    setup.itemNoun = "items";
    setup.successText = "The conversion is completed successfully.";
    setup.canceledText = "The conversion is canceled.";
    // The shell owns the toolbar, the bottom strip, the profile panel, the output folder box and
    // the settings dialog used from here on.
    shell = new common::TWindowShell(this, setup);
    // From Start on, also while the busy panel opens before the driver runs.
    shell->SetBusy([this] { return driver_.State() != common::RunState::Idle; });
    // A disc being loaded, or an empty tree, means there is no work to start. Opener is tested for
    // null because the shell may ask before Opener is created below.
    shell->SetHasWork([this] { return !(Opener && Opener->Loading()) && !tree_.IsEmpty(); });

    using common::Command;
    using common::Gate;
    tbtnOpenDVD = shell->AddCommand(Command::Open, "open-dvd", "Open a DVD");
    tbtnOpenDir = shell->AddCommand(Command::OpenFolder, "open-folder", "Open a Directory");
    tbtnOpenImage = shell->AddAction("open-image", "Open an ISO image", Gate::Idle);
    shell->toolbar->addSeparator();
    shell->AddCommand(Command::Start, "start", "Start to rip");
    shell->AddCommand(Command::Stop, "stop", "Stop ripping");
    shell->AddCommand(Command::Pause, "pause", "Pause");
    shell->toolbar->addSeparator();
    tbtnTrim = shell->AddAction("trim", "Specify the Start and End Time for ripping", Gate::Work);
    shell->AddCommand(Command::Settings, "settings", "Preference & Settings");
    shell->toolbar->addSeparator();
    shell->AddCommand(Command::About, "about", "About");
    shell->AddCommand(Command::Help, "help", "Help");
    tbtnWebsite = shell->AddAction("website", "Visit our website", Gate::Always);

    panMain = new QWidget;
    auto *mainLayout = new QVBoxLayout(panMain);
    mainLayout->setContentsMargins(10, 0, 0, 0);
    ltvTask = new TTaskTreeView(tree_);
    mainLayout->addWidget(ltvTask, 1);
    // A child of panMain but not in its layout, so it floats over the tree instead of taking space
    // beside it.
    PanHint = new THintPanel(panMain);
    // The opener switches these five toolbar and menu actions off for the length of a load.
    Opener = new TDiscOpener(this, tree_, info_, PanHint, ltvTask);
    Opener->SetOpenCommands(
        {tbtnOpenDVD, tbtnOpenDir, tbtnOpenImage, ltvTask->pmiOpenDVD, ltvTask->pmiOpenDir});
    TitleMarker = new TTitleMarker(programFolder_, tree_, this);
    // Runs before a load clears the tree. It stops the title sampling and any preview, and drops
    // the per-item run states, which are keyed by the old disc's title and chapter numbers.
    Opener->SetBeforeLoad([this] {
        TitleMarker->Stop();
        panPreview->bbtnStopClick();
        nodeStates_.clear();
    });
    // Load returns before this callback when the disc failed to load, so title sampling starts
    // only for a disc that is in the tree.
    Opener->SetAfterLoad([this] { TitleMarker->Start(info_); });
    // The shell recomputes which commands are enabled; its has-work test reads Opener->Loading.
    Opener->SetLoadingChanged([this] { shell->UpdateCommands(); });

    // Bottom strip: the settings panel, or the progress panel during a run.
    shell->outputRows->setContentsMargins(0, 4, 0, 0);
    TrackChoices = new TTrackChoices(tree_, ltvTask);
    cmbAudio = TrackChoices->cmbAudio;
    cmbSub = TrackChoices->cmbSub;
    cmbAngle = TrackChoices->cmbAngle;
    shell->outputRows->addWidget(new QLabel("Audio Track:"), 0, 0);
    // The track boxes span columns 1 and 2 of the first output row, beside the caption in column
    // 0.
    shell->outputRows->addWidget(TrackChoices, 0, 1, 1, 2);
    mainLayout->addWidget(shell->panBottom);

    // The rows on top, the preview below them.
    previewSplitter_ = new QSplitter(Qt::Vertical);
    previewSplitter_->addWidget(shell->panProfile);
    previewSplitter_->setChildrenCollapsible(false);
    panSplitter = new QSplitter(Qt::Horizontal);
    panSplitter->addWidget(panMain);
    panSplitter->addWidget(previewSplitter_);
    // A wider window widens the tree and, less, the rows and the preview.
    panSplitter->setStretchFactor(0, 3);
    panSplitter->setStretchFactor(1, 1);
    panSplitter->setHandleWidth(10);
    panSplitter->setChildrenCollapsible(false);
    // Initial widths are 580 and 200. After that, the 3:1 stretch factors share any extra width.
    panSplitter->setSizes({580, 200});
    // A margin on the right too, so that the preview's times do not touch the frame.
    auto *central = new QWidget;
    auto *centralLayout = new QHBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 10, 6);
    centralLayout->addWidget(panSplitter);
    setCentralWidget(central);

    connect(tbtnOpenDVD, &QAction::triggered, this, &TMainForm::tbtnOpenDVDClick);
    connect(tbtnOpenDir, &QAction::triggered, this, &TMainForm::tbtnOpenDirClick);
    connect(tbtnOpenImage, &QAction::triggered, this, &TMainForm::tbtnOpenImageClick);
    connect(shell->tbtnStart, &QAction::triggered, this, &TMainForm::tbtnStartClick);
    connect(shell->tbtnStop, &QAction::triggered, this, &TMainForm::tbtnStopClick);
    connect(tbtnTrim, &QAction::triggered, this, &TMainForm::tbtnTrimClick);
    connect(tbtnWebsite, &QAction::triggered, this,
            [this] { common::OpenOrSay(this, QUrl(common::maker::kWebsite)); });
    connect(ltvTask->pmiOpenDVD, &QAction::triggered, this, &TMainForm::tbtnOpenDVDClick);
    connect(ltvTask->pmiOpenDir, &QAction::triggered, this, &TMainForm::tbtnOpenDirClick);
    connect(ltvTask->pmiEditTime, &QAction::triggered, this, &TMainForm::tbtnTrimClick);
    connect(ltvTask->pmiVolume, &QAction::triggered, this, &TMainForm::pmiVolumeClick);
    connect(ltvTask->pmiShowLog, &QAction::triggered, this,
            [this] { common::ShowLog(this, ltvTask->LogOf(ltvTask->CurrentNode())); });
    connect(ltvTask->pmiExport, &QAction::triggered, this, &TMainForm::ExportTaskList);
    connect(ltvTask->pmiImport, &QAction::triggered, this, &TMainForm::ImportTaskList);
    connect(shell, &common::TWindowShell::ProfileLoaded, this,
            [this] { tree_.SetOutputExtension(shell->OutputExtension()); });
    connect(shell, &common::TWindowShell::RunningChanged, this, [this](bool running) {
        // The titles' sampling gives the run the processor, and goes on after it.
        if (running)
            TitleMarker->Hold();
        else
            TitleMarker->Resume();
        // The busy panel stays until the run's end is handled.
        if (!running)
            PanHint->HideHintPanel();
    });
    // The tree and the profile rows join the preview under the shell's running gate.
    for (QWidget *widget :
         {static_cast<QWidget *>(ltvTask), static_cast<QWidget *>(shell->panProfile)})
        shell->GateWhileRunning(widget);
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepted only when the tree is enabled, no load is running and the drag carries URLs.
    // dropEvent checks the same conditions again at drop time.
    if (ltvTask->isEnabled() && !Opener->Loading() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    // The drop is accepted even when it is ignored below, and only the first URL is used.
    event->acceptProposedAction();
    if (!ltvTask->isEnabled() || Opener->Loading() || event->mimeData()->urls().isEmpty())
        return;
    // An empty result from DvdSourceFor means the path is not a DVD source, and the drop then
    // opens nothing.
    const QString source = DvdSourceFor(event->mimeData()->urls().first().toLocalFile());
    if (!source.isEmpty())
        OpenDVDFolder(source);
}

// ----------------------------------------------------------------- loading

void TMainForm::OpenDVDFolder(const QString &path)
{
    Opener->Open(path);
}

void TMainForm::OpenCommandLine(const QStringList &arguments)
{
    // Until the restore question is answered, the arguments are kept. The ListDecided handler in
    // KeepTaskList replays them.
    if (!keeper_->Decided()) {
        pendingCommandLine_ = arguments;
        return;
    }
    // The disc of a restored list, named again on the command line, keeps
    // its restored checks and choices instead of loading afresh.
    const auto canonical = [](const QString &path) { return QFileInfo(path).canonicalFilePath(); };
    // Canonical paths of the restored disc: its folder, plus the parent when that folder is named
    // VIDEO_TS, so both /media/disc and /media/disc/VIDEO_TS match. A path that does not exist
    // canonicalises to empty.
    QStringList restored;
    if (restored_ && !tree_.IsEmpty()) {
        restored << canonical(info_.Folder);
        if (QDir(info_.Folder).dirName().compare("VIDEO_TS", Qt::CaseInsensitive) == 0)
            restored << canonical(info_.Folder + "/..");
    }
    // Each other source is opened in turn. Every load clears the tree first, so only the last one
    // stays loaded.
    for (const QString &line : common::CommandLinePaths(arguments)) {
        const QString source = DvdSourceFor(line);
        if (!source.isEmpty() && !restored.contains(canonical(source)))
            OpenDVDFolder(source);
    }
}

void TMainForm::tbtnOpenDVDClick()
{
    // open() shows the dialog window-modally and returns at once. The outcome arrives through the
    // dialog's accepted, OpenFolderChosen and OpenImageChosen signals.
    OpenDVDForm->open();
}

void TMainForm::tbtnOpenDirClick()
{
    const QString folder = common::SelectFolder(this, "Please specify a DVD-ROM");
    // A cancelled picker returns empty and nothing is opened. Otherwise a trailing separator is
    // added before the folder is loaded.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        OpenDVDFolder(common::WithTrailingBackslash(folder));
}

void TMainForm::tbtnOpenImageClick()
{
    const QStringList files = common::Seam::Current().OpenFiles(
        this, "Open an ISO image", {"DVD images (*.iso *.ISO)", "All Files (*)"});
    // Only the first selected file is opened, as an absolute path.
    if (!files.isEmpty() && QFileInfo(files.first()).isFile())
        OpenDVDFolder(QFileInfo(files.first()).absoluteFilePath());
}

void TMainForm::pmiVolumeClick()
{
    // The box starts with the current prefix, whether typed or taken from a label. Accepting an
    // empty box hands the prefix back to the discs' labels.
    EditDVDVolumeForm->edtDVDVolume->setText(info_.VolumeName);
    EditDVDVolumeForm->open();
}

void TMainForm::tbtnTrimClick()
{
    const QModelIndex current = ltvTask->currentIndex();
    if (!current.isValid()) {
        common::Seam::Current().ShowMessage(this, "No Title/Chapter selected",
                                            "Please select a Title/Chapter firstly.");
        return;
    }
    const TTaskNodeData &node = tree_.Node(current.sibling(current.row(), 0));
    // Equal full start and end times, such as a chapter of zero length, leave no range to trim.
    if (node.FullEndSec == node.FullStartSec) {
        common::Seam::Current().ShowMessage(this, "Time can not be edited",
                                            "The Start Time is equal to the End Time.");
        return;
    }
    // Passes the full range as limits and the current trim as the starting values, with the full
    // times also as text.
    EditTimeForm->Prepare(node.FullStartSec, node.FullEndSec, node.TrimStartSec, node.TrimEndSec,
                          node.FullStartText, node.FullEndText);
    EditTimeForm->open();
}

// ----------------------------------------------------------------- the run

void TMainForm::ShowHint(const QString &text)
{
    PanHint->SetRunHint(text);
}

void TMainForm::ItemFailed(const QString &name, const QString &reason)
{
    PanHint->AddFailure(name, reason);
}

void TMainForm::ShowProgress(int current, int total)
{
    shell->ShowProgress(current, total);
}

void TMainForm::ShowFrames(const QString &text)
{
    labFrame->setText(text);
}

void TMainForm::ShowTimes(const QString &elapsed, const QString &remaining)
{
    shell->ShowTimes(elapsed, remaining);
}

bool TMainForm::AskOverwrite(const QString &fileName)
{
    // The busy panel would sit under the question, half covered.
    const bool hintShown = PanHint->isVisible();
    PanHint->hide();
    const bool yes = common::Seam::Current().AskYesNo(
        this, "Output File Exists",
        "The output file " + fileName +
            " is already existent.\n\rClick \"Yes\" to overwrite it. Click \"No\" to skip this "
            "file");
    // Restores the earlier visibility, so a panel that was hidden before the question stays
    // hidden.
    PanHint->setVisible(hintShown);
    return yes;
}

void TMainForm::ShowError(const QString &text)
{
    common::Seam::Current().ShowMessage(this, "Error", text, common::Seam::Icon::Plain);
}

void TMainForm::tbtnStartClick()
{
    // Start pressed again during a run does nothing.
    if (shell->Running())
        return;
    keeper_->Decide();
    if (tree_.CheckedNodes().isEmpty()) {
        common::Seam::Current().ShowMessage(
            this, "No Title or Chapter checked",
            "Please have Titles and Chapters you want to convert checked.");
        return;
    }
    if (!shell->OutputFolderAccepted())
        return;
    const QString profileFile = shell->ChosenProfileFile();
    if (profileFile.isEmpty())
        return;
    // A work folder that cannot take the rip: said now, not after a rip of
    // the whole title.
    if (const QString refusal = DvdDriver::WorkFolderRefusal(workFolder_, programFolder_);
        !refusal.isEmpty()) {
        common::Seam::Current().ShowMessage(
            this, "Work folder", refusal + " Please choose another Work Dir in the settings.",
            common::Seam::Icon::Warning);
        return;
    }
    // From here on, every path reaches EndRun below, so the running state set here is always
    // ended.
    shell->SetRunning(true);
    shell->BeginItems(int(tree_.CheckedNodes().size()));
    // Reset before the busy panel animates. tbtnStopClick sets it if Stop is pressed while the
    // panel opens, before the driver has left Idle.
    stopBeforeStart_ = false;
    // Stops any preview, so the disc has a single reader during the rip.
    panPreview->bbtnStopClick();
    PanHint->StartRun("Preparing to convert. Please wait...");
    const common::Preferences preferences = shell->SettingForm->CurrentPreferences();
    // The turn-off box starts from the preference and can be changed during the run. Completion
    // reads it at the end.
    PanHint->chkTurnoff->setChecked(preferences.autoTurnOff);
    PanHint->chkTurnoff->show();

    const DvdRunSettings settings = DvdRunSettings::From(
        preferences, shell->edtOutputDir->text(), workFolder_, programFolder_, profileFile,
        shell->panProfile->CurrentRows(), shell->OutputExtension());
    if (stopBeforeStart_) {
        // Stop while the busy panel opened: no tool starts.
        lastRun_ = DvdRunResult();
        lastRun_.end = common::RunEnd::Stopped;
    } else {
        // Kept for the run so that SetNodeState can turn an item index into a node. Once it is
        // cleared after the run, any index is ignored.
        runNodes_ = tree_.CheckedNodes();
        lastRun_ = driver_.Run(settings);
        QHash<QPersistentModelIndex, QString> logs;
        // Logs are keyed by persistent index, so they stay attached to their nodes while the model
        // changes. Items without a log are left out.
        for (const DvdItemResult &item : lastRun_.items) {
            if (!item.log.isEmpty())
                logs.insert(QPersistentModelIndex(item.node), item.log);
        }
        ltvTask->SetLogs(logs);
        runNodes_.clear();
        // A work folder that was not there gave way to the user's own for good.
        workFolder_ = driver_.WorkFolder();
    }
    common::RunEndInfo end;
    end.end = lastRun_.end;
    end.failed = lastRun_.Failed();
    end.count = int(lastRun_.items.size());
    // Completion runs later through the shell and reads lastRun_, which is a member and is still
    // valid when this function has returned.
    end.complete = [this] { Completion(lastRun_); };
    end.turnOffChosen = [this] { return PanHint->chkTurnoff->isChecked(); };
    shell->EndRun(end);
}

void TMainForm::ExportTaskList()
{
    // Nothing is exported during a run or when no item is checked.
    if (shell->Running() || tree_.CheckedNodes().isEmpty())
        return;
    const QString profileFile = shell->ChosenProfileFile();
    if (profileFile.isEmpty())
        return;
    const QString folder = common::SelectFolder(this, "Export the Task List into a folder");
    if (folder.isEmpty())
        return;
    const DvdRunSettings settings = DvdRunSettings::From(
        shell->SettingForm->CurrentPreferences(), shell->edtOutputDir->text(), workFolder_,
        programFolder_, profileFile, shell->panProfile->CurrentRows(), shell->OutputExtension());
    // The work folder stays the one of whoever runs a job.
    const common::JobDocument run =
        RunJob(common::ChosenProfileName(shell->cmbProfile), settings, QString());
    QList<common::JobDocument> jobs;
    // One job for each checked node, each built from the shared run job plus that node and the
    // disc folder.
    for (const QModelIndex &node : tree_.CheckedNodes())
        jobs << NodeJob(run, tree_, node, info_.Folder, settings.outputFolder,
                        settings.outputExtension);
    shell->WriteJobs(folder, jobs);
}

void TMainForm::ImportTaskList()
{
    if (shell->Running())
        return;
    const QStringList files = common::Seam::Current().OpenFiles(
        this, "Import Task List", {"Job files (*.json)", "All files (*)"});
    QStringList refused;
    QList<QPair<QString, common::JobDocument>> accepted;
    for (const QString &file : files) {
        // A job someone handed over passes the checks a local run passes.
        common::JobDocument job;
        QString why;
        // A file that fails a check is added to refused with its reason, and the import goes on
        // with the next file.
        if (!common::ReadJobFile(file, "dvdconv", &job, &why)) {
            refused << file + ": " + why;
            continue;
        }
        const common::JobProfileFile profile(job.profile);
        if (!profile.Ok()) {
            refused << file + ": " + profile.Why();
            continue;
        }
        if (const QString refusal = common::ProfileRefusal(profile.Path(), profile.Rows());
            !refusal.isEmpty()) {
            refused << file + ": " + refusal;
            continue;
        }
        // The jobs of the first job's disc; those of other discs are left out.
        const QString source = QFileInfo(common::ResolvedJobPath(job.input)).absoluteFilePath();
        // Inputs are compared as absolute paths, so a relative and an absolute path to the same
        // disc match. Symbolic links are not resolved, so a linked path counts as another disc.
        if (!accepted.isEmpty() &&
            source != QFileInfo(common::ResolvedJobPath(accepted.first().second.input))
                          .absoluteFilePath()) {
            refused << file + ": a job of another disc";
            continue;
        }
        accepted << qMakePair(file, job);
    }
    if (!accepted.isEmpty()) {
        const common::JobDocument &first = accepted.first().second;
        const QString source = common::ResolvedJobPath(first.input);
        // The disc is loaded only when it differs from the one already open. The volume stored in
        // the first job becomes the label.
        if (QFileInfo(source).absoluteFilePath() != QFileInfo(info_.Folder).absoluteFilePath())
            Opener->Open(source, first.item.value("volume").toString());
        if (tree_.IsEmpty())
            return; // the load said why
        // The import replaces the ticks: every node is unchecked, and only nodes from accepted
        // jobs are checked again below.
        tree_.UncheckAll();
        // Titles before their chapters: a title's choices go to its chapters
        // first, then a chapter's own over them.
        std::stable_sort(accepted.begin(), accepted.end(), [](const auto &a, const auto &b) {
            const auto key = [](const common::JobDocument &job) {
                // The sort is stable, so jobs with the same title and chapter keep their file
                // order, and the later file's choices are applied last.
                return qMakePair(job.item.value("title").toInt(),
                                 job.item.value("chapter").toInt());
            };
            return key(a.second) < key(b.second);
        });
    }
    for (const auto &[file, job] : std::as_const(accepted)) {
        QString why;
        const QModelIndex node = NodeOfChoices(tree_, job.item, &why);
        // A job whose node is not found, whose choices do not fit, or whose trim fails is refused
        // and stays unchecked. A trim is applied only when the job has a start time.
        if (!node.isValid() || !ApplyNodeChoices(tree_, node, job.item, &why) ||
            (!job.trimStart.isEmpty() && !ApplyTrim(tree_, node, job.trimStart, job.trimEnd,
                                                    DvdDriver::FrameLength(info_), &why))) {
            refused << file + ": " + why;
            continue;
        }
        tree_.SetChecked(node, true);
    }
    // The boxes are refreshed, so they show the imported choices of the current item.
    TrackChoices->Refresh();
    // Choices and ticks set here are not reported by the tree, so the keeper is told directly.
    keeper_->Changed();
    shell->UpdateCommands();
    if (!refused.isEmpty())
        common::Seam::Current().ShowMessage(this, "Import task list",
                                            "Some jobs were not imported:\n" + refused.join('\n'),
                                            common::Seam::Icon::Warning);
}

void TMainForm::Completion(const DvdRunResult &result)
{
    // The hint panel's box: it starts as the preferences say and the user
    // may change it during the run.
    if (PanHint->chkTurnoff->isChecked()) {
        // Said on the panel while the notice counts down; a cancelled or
        // refused turn-off goes on as if it had not been chosen.
        PanHint->chkTurnoff->hide();
        // The box is hidden first, so the panel shows only this text while the notice counts down.
        PanHint->SetHint("Conversion is completed. Turning off the computer...");
        PanHint->MoveToTop();
        // When the turn-off goes ahead, the window closes with the panel as it is. Otherwise the
        // run ends as if no turn-off had been chosen.
        if (common::TurnOffAfterRun(this, kTitle)) {
            close();
            return;
        }
    }
    PanHint->HideHintPanel();
    QList<common::FailedItem> failed, notes;
    // Failures and notes are listed by output file name. Skipped or stopped items appear in
    // neither list.
    for (const DvdItemResult &item : result.items) {
        if (item.status == common::ItemStatus::Failed)
            failed << common::FailedItem{QFileInfo(item.output).fileName(), item.reason};
        // A converted item's reason is its note: a track kept otherwise than asked.
        else if (item.status == common::ItemStatus::Complete && !item.reason.isEmpty())
            notes << common::FailedItem{QFileInfo(item.output).fileName(), item.reason};
    }
    // The total count covers every item of the run, including those in neither list.
    shell->CompleteRun(failed, int(result.items.size()), false, notes);
}

void TMainForm::tbtnStopClick()
{
    // The shell reports running while the driver is still Idle, as the busy panel opens in
    // tbtnStartClick. A Stop at that moment is remembered, so that Start does not call the driver.
    if (shell->Running() && driver_.State() == common::RunState::Idle)
        stopBeforeStart_ = true;
    driver_.Stop();
}

// ----------------------------------------------------------------- kept list

void TMainForm::KeepTaskList()
{
    // The keeper gets the shell, the program name, the tree, and callbacks that build and restore
    // the list.
    keeper_ = new common::TTaskListKeeper(
        this, shell, "dvdconv", &tree_, [this] { return TaskList(); },
        [this](const QJsonObject &list) { RestoreTaskList(list); });
    // The choices and ticks are stored without a word from the tree.
    connect(TrackChoices, &TTrackChoices::ChoicesChanged, keeper_,
            &common::TTaskListKeeper::Changed);
    // The command line's discs wait for the restore question's answer.
    connect(keeper_, &common::TTaskListKeeper::ListDecided, this, [this] {
        // std::exchange empties pendingCommandLine_ before OpenCommandLine runs, so the arguments
        // are replayed only once.
        if (!pendingCommandLine_.isEmpty())
            OpenCommandLine(std::exchange(pendingCommandLine_, QStringList()));
    });
}

QPair<int, int> TMainForm::NodeKey(const QModelIndex &node) const
{
    const TTaskNodeData &data = tree_.Node(node);
    // The key is (title number, 0) for a title and (title number, chapter number) for a chapter;
    // for example, chapter 3 of title 2 gives (2, 3). Disc numbers are used instead of model
    // indexes, so a key still matches after the same disc is loaded again.
    return qMakePair(tree_.Node(tree_.TitleOf(node)).Number, data.IsTitle ? 0 : data.Number);
}

namespace {

// The positions of a kept list from first to below count, in order, each once.
QList<int> PositionsFrom(const QJsonValue &value, int first, int count)
{
    QList<int> positions;
    for (const QJsonValue &entry : value.toArray()) {
        // A non-integer entry reads as -1, below any first, and is dropped.
        const int position = entry.toInt(-1);
        if (position >= first && position < count && !positions.contains(position))
            positions << position;
    }
    // Sorted ascending. For example, [3, 1, 3, 9] with first 1 and count 4 gives [1, 3]: the
    // second 3 is a duplicate and 9 is out of range.
    std::sort(positions.begin(), positions.end());
    return positions;
}

} // namespace

QJsonObject TMainForm::TaskList() const
{
    QJsonArray items;
    // During a load the tree is incomplete, so no items are written, and the source is then left
    // empty as well.
    if (!Opener->Loading()) {
        for (const QModelIndex &node : tree_.AllNodes()) {
            const TTaskNodeData &data = tree_.Node(node);
            const QPair<int, int> key = NodeKey(node);
            // value() gives a default NodeState for a node that has not taken part in a run.
            const NodeState state = nodeStates_.value(key);
            // The choices under the keys a job keeps them, and where the item stands.
            QJsonObject item = NodeChoices(tree_, node);
            item.insert("checked", data.Checked);
            item.insert("trimStart", data.TrimStartText);
            item.insert("trimEnd", data.TrimEndText);
            item.insert("state", common::TaskStateName(state.state));
            item.insert("output", state.output);
            item.insert("reason", state.reason);
            items.append(item);
        }
    }
    // The source is written only with items, so an empty source tells RestoreTaskList that there
    // is nothing to reopen.
    return QJsonObject{{"source", items.isEmpty() ? QString() : info_.Folder},
                       {"volume", info_.VolumeName},
                       {"volumeTyped", Opener->VolumeTyped()},
                       {"items", items}};
}

void TMainForm::RestoreTaskList(const QJsonObject &list)
{
    const QString source = list.value("source").toString();
    if (source.isEmpty())
        return;
    const QString volume = list.value("volume").toString();
    const bool typed = list.value("volumeTyped").toBool();
    // A typed prefix is not passed as the label. It is set again after the load through
    // SetTypedVolume, which also restores VolumeTyped.
    Opener->Open(source, typed ? QString() : volume);
    if (tree_.IsEmpty())
        return; // the disc is gone: the load said why
    // Lets OpenCommandLine leave this disc loaded when the command line names it again.
    restored_ = true;
    if (typed)
        Opener->SetTypedVolume(volume);
    QHash<QPair<int, int>, QJsonObject> saved;
    for (const QJsonValue &value : list.value("items").toArray()) {
        const QJsonObject item = value.toObject();
        // Items are keyed by their saved title and chapter fields and matched against NodeKey
        // below. A later item with the same key replaces an earlier one.
        saved.insert(qMakePair(item.value("title").toInt(), item.value("chapter").toInt()), item);
    }
    tree_.UncheckAll();
    // Titles come before their chapters: a title's choices go to its
    // chapters first, then a chapter's own choices over them.
    for (const QModelIndex &node : tree_.AllNodes()) {
        const QPair<int, int> key = NodeKey(node);
        const auto found = saved.constFind(key);
        if (found == saved.cend())
            continue;
        const QJsonObject &item = *found;
        const common::TaskState state = common::TaskStateFromName(item.value("state").toString());
        NodeState &kept = nodeStates_[key];
        // The running item starts again from its beginning; a converted one
        // keeps its output and is not converted again.
        kept.state = state == common::TaskState::Running ? common::TaskState::Waiting : state;
        kept.output = item.value("output").toString();
        kept.reason = item.value("reason").toString();
        // A completed item is left unchecked, so the next run does not convert it again.
        tree_.SetChecked(node,
                         item.value("checked").toBool() && state != common::TaskState::Complete);
        const QString start = item.value("trimStart").toString();
        const QString end = item.value("trimEnd").toString();
        // The trim is restored only when both ends were saved.
        if (!start.isEmpty() && !end.isEmpty())
            tree_.SetTrim(node, start, end);
        // Choices within what the title offers; a damaged file's are left out.
        const TTaskNodeData &title = tree_.Node(tree_.TitleOf(node));
        const auto choose = [&](TaskTreeModel::Choice choice, const char *name, int count) {
            const int value = item.value(name).toInt(-1);
            // Values out of range are dropped. For example, with 3 audio tracks only 0 to 2 apply,
            // while 3, or a missing value read as -1, is ignored.
            if (value >= 0 && value < count)
                tree_.SetChoice(node, choice, value);
        };
        choose(TaskTreeModel::Choice::Audio, "audio", int(title.AudioTracks.size()));
        choose(TaskTreeModel::Choice::Subtitle, "subtitle", int(title.SubtitleNames.size()));
        choose(TaskTreeModel::Choice::Angle, "angle", title.AngleCount);
        // The ticked tracks, where kept subtitles take several.
        tree_.SetChecks(node, TaskTreeModel::Choice::Audio,
                        PositionsFrom(item.value("audioChecks"), 0, int(title.AudioTracks.size())));
        // Subtitle checks are taken from position 1 upward, and audio checks from position 0.
        tree_.SetChecks(
            node, TaskTreeModel::Choice::Subtitle,
            PositionsFrom(item.value("subtitleChecks"), 1, int(title.SubtitleNames.size())));
    }
    const QList<QModelIndex> checked = tree_.CheckedNodes();
    // Selects the first checked node, or the first row when nothing is checked.
    ltvTask->setCurrentIndex(checked.isEmpty() ? tree_.index(0, 0) : checked.first());
    // The boxes show the restored choices also when the current item stayed.
    TrackChoices->Refresh();
}

void TMainForm::SetNodeState(int index, common::TaskState state, const QString &output,
                             const QString &reason)
{
    // An index outside the run's nodes is ignored, and that includes every report after runNodes_
    // is cleared.
    if (index < 0 || index >= runNodes_.size())
        return;
    nodeStates_.insert(NodeKey(runNodes_.at(index)), NodeState{state, output, reason});
    // Saved straight away, so the stored list follows each item's state during the run.
    keeper_->SaveNow();
}

void TMainForm::ItemStarted(int index, const QString &)
{
    SetNodeState(index, common::TaskState::Running);
}

void TMainForm::ItemEnded(int index, const common::ItemResult &result)
{
    switch (result.status) {
    case common::ItemStatus::Complete:
        SetNodeState(index, common::TaskState::Complete, result.output);
        break;
    case common::ItemStatus::Failed:
        SetNodeState(index, common::TaskState::Failed, QString(), result.reason);
        break;
    default:
        // Skipped or stopped: it waits for the next run.
        SetNodeState(index, common::TaskState::Waiting);
        break;
    }
    // The shell counts the item's status after its state has been stored.
    shell->ItemEnded(result.status);
}

// ----------------------------------------------------------------- preview

void TMainForm::FollowStill()
{
    const auto apply = [this] {
        // The still is shown or hidden as the thumbnails preference says, then drawn again for the
        // focused item.
        imgStill->SetShown(shell->SettingForm->CurrentPreferences().thumbnails);
        ShowFocusedStill();
    };
    apply();
    connect(shell->SettingForm, &common::TSettingForm::Applied, this, apply);
    connect(ltvTask->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TMainForm::ShowFocusedStill);
    // A model reset, as when a load clears the tree, removes the old disc's still.
    connect(&tree_, &QAbstractItemModel::modelReset, imgStill, &TTitleStill::Clear);
    connect(imgStill, &TTitleStill::StillChanged, this, [this] {
        // Without a picture, an empty QImage goes to the video window.
        panPreview->VideoWindow->SetStill(imgStill->HasPicture() ? imgStill->pixmap().toImage()
                                                                 : QImage());
    });
}

void TMainForm::ShowFocusedStill()
{
    PreviewItem item;
    // A run reads the disc itself: no second reader beside it.
    if (shell->Running() || info_.Folder.isEmpty() || !ltvTask->FocusedItem(&item))
        return;
    // The length is the full end, converted from its text to seconds, minus the full start.
    const double length = common::TimeTextToSeconds(item.fullEndText) - item.fullStartSec;
    imgStill->ShowItem(info_, item, length);
}

bool TMainForm::FocusedItem(PreviewItem *item) const
{
    return ltvTask->FocusedItem(item);
}

int TMainForm::SubtitlePosition() const
{
    return cmbSub->currentIndex();
}

void TMainForm::ShowBusy(const QString &text)
{
    // Other busy work outside a run uses the same panel and animation as a disc load.
    PanHint->ShowHintPanel(text);
}

void TMainForm::HideBusy()
{
    PanHint->HideHintPanel();
}

void TMainForm::Message(const QString &caption, const QString &text)
{
    common::Seam::Current().ShowMessage(this, caption, text);
}

} // namespace dvd
