#include "dvd/ui/main_window.h"

#include "common/desktop_session.h"
#include "common/ini_store.h"
#include "common/preferences.h"
#include "common/program_folder.h"
#include "common/ui/about_form.h"
#include "common/ui/maker.h"
#include "common/ui/pictures.h"
#include "common/ui/power_off_notice.h"
#include "common/ui/profile_panel.h"
#include "common/ui/run_end.h"
#include "common/ui/seam.h"
#include "common/ui/size_form.h"
#include "common/ui/value_list_editor.h"
#include "common/ui/window_parts.h"
#include "dvd/ui/dialogs.h"
#include "dvd/ui/hint_panel.h"
#include "dvd/ui/mpv_player.h"
#include "dvd/ui/trim_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace dvd {

namespace {

// libmpv drawing into the preview's video area on every platform; the
// program folder's dvdconv checks a title first. VELORA_MPV_AO chooses
// another sound output.
std::unique_ptr<DvdPlayer> MakeMpvPlayer(QWidget *video, const QString &programFolder)
{
    auto player =
        std::make_unique<MpvPlayer>(video, QString(), qEnvironmentVariable("VELORA_MPV_AO"));
    player->SetTitleReader(programFolder + "dvdconv");
    return player;
}

} // namespace

QString NotDvdFolderReason(const QString &source)
{
    const QFileInfo info(source);
    if (!info.isDir())
        return QString(); // an image, or nothing: the loader tells
    const auto holds = [](const QString &folder, const QString &name, QDir::Filters filter) {
        const QStringList entries =
            QDir(folder).entryList(filter | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &entry : entries)
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                return folder + "/" + entry;
        return QString();
    };
    const auto holdsInformation = [&holds](const QString &folder) {
        return !holds(folder, "VIDEO_TS.IFO", QDir::Files).isEmpty() ||
               !holds(folder, "VIDEO_TS.BUP", QDir::Files).isEmpty();
    };
    const QString folder = QDir::cleanPath(info.absoluteFilePath());
    if (holdsInformation(folder))
        return QString();
    const QString videoTs = holds(folder, "VIDEO_TS", QDir::Dirs);
    if (!videoTs.isEmpty() && holdsInformation(videoTs))
        return QString();
    return QString("\"%1\" is not a DVD: neither it nor a VIDEO_TS folder in it holds "
                   "VIDEO_TS.IFO or VIDEO_TS.BUP.")
        .arg(folder);
}

TMainForm::TMainForm(const QString &programFolder, TPreviewPanel::PlayerFactory player,
                     QWidget *parent)
    : QMainWindow(parent), programFolder_(common::WithTrailingBackslash(programFolder)),
      ripRunner_(programFolder_ + common::kEncoderFileName),
      transcodeRunner_(programFolder_ + common::kTranscoderFileName),
      driver_(tree_, info_, ripRunner_, transcodeRunner_, *this)
{
    preferencesFile_ = common::PreferencesFilePath(programFolder_, common::Program::Dvd);
    version_ = common::ReadVersion(preferencesFile_);
    setWindowTitle(QString(kTitle) + " V" + version_);
    BuildWindow();
    setWindowIcon(common::Picture("dvdconv"));
    cmbProfile->addItems(common::ListProfileNames(programFolder_, false));
    edtOutputDir->setText(programFolder_);
    panPreview = new TPreviewPanel(
        *this,
        player ? player : [this](QWidget *video) { return MakeMpvPlayer(video, programFolder_); });
    previewSplitter_->addWidget(panPreview);
    previewSplitter_->setStretchFactor(0, 1);
    previewSplitter_->setStretchFactor(1, 1);
    common::PlaceWindow(this, QSize(798, 544), preferencesFile_);
    connect(ltvTask, &QTreeView::doubleClicked, panPreview, &TPreviewPanel::bbtnPlayClick);

    OpenDVDForm = new TOpenDVDForm(this);
    SettingForm =
        new common::TSettingForm(common::Program::Dvd, programFolder_, preferencesFile_,
                                 common::ListProfileNames(programFolder_, false), this, this);
    workFolder_ = common::WithTrailingBackslash(SettingForm->CurrentPreferences().workDir);
    EditDVDVolumeForm = new TEditDVDVolumeForm(this);
    EditTimeForm = new TEditTimeForm(this);
    AboutForm = new common::TAboutForm(kTitle, version_, this);
    SizeForm = new common::TSizeForm(this);
    common::WatchCustomSize(panProfile->vleVideo, SizeForm);

    connect(OpenDVDForm, &QDialog::accepted, this, [this] {
        if (loading_)
            return;
        driveLabel_ = OpenDVDForm->ChosenVolumeName();
        OpenDVDFolder(OpenDVDForm->ChosenFolder());
        driveLabel_.clear();
    });
    connect(EditDVDVolumeForm, &QDialog::accepted, this, [this] {
        info_.VolumeName = EditDVDVolumeForm->edtDVDVolume->text();
        // An emptied box gives the prefix back to the discs' labels.
        volumeTyped_ = !info_.VolumeName.isEmpty();
        tree_.SetVolumeName(info_.VolumeName);
        tree_.RefreshAll();
    });
    connect(EditTimeForm, &QDialog::accepted, this, [this] {
        const QModelIndex current = ltvTask->currentIndex();
        if (current.isValid())
            tree_.SetTrim(current.sibling(current.row(), 0), EditTimeForm->StartText(),
                          EditTimeForm->EndText());
    });
    // Suspending under a running program would break its rip.
    inhibitor_.Acquire(kTitle, "Converting DVD titles");
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildWindow()
{
    setAcceptDrops(true);
    auto *toolbar = addToolBar("Commands");
    toolbar->setMovable(false);
    toolbar->setIconSize(QSize(40, 40));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const auto action = [toolbar](const QString &picture, const QString &hint) {
        return common::AddToolAction(toolbar, picture, hint);
    };
    tbtnOpenDVD = action("open-dvd", "Open a DVD");
    tbtnOpenDir = action("open-folder", "Open a Directory");
    tbtnOpenImage = action("open-image", "Open an ISO image");
    toolbar->addSeparator();
    tbtnStart = action("start", "Start to rip");
    tbtnStop = action("stop", "Stop ripping");
    toolbar->addSeparator();
    tbtnTrim = action("trim", "Specify the Start and End Time for ripping");
    tbtnSetting = action("settings", "Preference & Settings");
    toolbar->addSeparator();
    tbtnAbout = action("about", "About");
    tbtnHelp = action("help", "Help");
    tbtnWebsite = action("website", "Visit our website");

    panMain = new QWidget;
    auto *mainLayout = new QVBoxLayout(panMain);
    mainLayout->setContentsMargins(10, 0, 0, 0);
    ltvTask = new QTreeView;
    tree_.SetIcons(common::Picture("title"), common::Picture("chapter"));
    ltvTask->setModel(&tree_);
    ltvTask->setSelectionBehavior(QAbstractItemView::SelectRows);
    ltvTask->setSelectionMode(QAbstractItemView::SingleSelection);
    ltvTask->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ltvTask->setContextMenuPolicy(Qt::CustomContextMenu);
    ltvTask->setAllColumnsShowFocus(true);
    // The header's background is the header tile, repeated.
    common::Picture("header"); // registers the pictures' resources
    ltvTask->header()->setStyleSheet(
        "QHeaderView::section { background-image: url(:/pictures/header.svg); background-repeat: "
        "repeat-x;"
        " border: none; border-right: 1px solid #d8dde3; padding: 2px 4px; }");
    const int widths[] = {175, 80, 80, 200, 10};
    for (int i = 0; i < TaskTreeModel::kColumnCount; ++i)
        ltvTask->header()->resizeSection(i, widths[i]);
    mainLayout->addWidget(ltvTask, 1);
    PanHint = new THintPanel(panMain);

    // Bottom strip: the settings panel, or the progress panel during a run.
    panBottom = new QStackedWidget;
    panBottomCenter = new QWidget;
    auto *settings = new QGridLayout(panBottomCenter);
    settings->setContentsMargins(0, 4, 0, 0);
    cmbAudio = new QComboBox;
    cmbSub = new QComboBox;
    cmbAngle = new QComboBox;
    auto *choices = new QHBoxLayout;
    choices->addWidget(cmbAudio, 3);
    choices->addWidget(new QLabel("Sub Title:"));
    choices->addWidget(cmbSub, 2);
    choices->addWidget(new QLabel("Angle:"));
    choices->addWidget(cmbAngle, 1);
    settings->addWidget(new QLabel("Audio Track:"), 0, 0);
    settings->addLayout(choices, 0, 1, 1, 2);
    cmbProfile = new QComboBox;
    bbtnSetting = new QPushButton("&Settings");
    settings->addWidget(new QLabel("Profile:"), 1, 0);
    settings->addWidget(cmbProfile, 1, 1);
    settings->addWidget(bbtnSetting, 1, 2);
    edtOutputDir = new QLineEdit;
    bbtnBrowser = new QPushButton("&Browse");
    bbtnOpen = new QPushButton("&Open");
    auto *folder = new QHBoxLayout;
    folder->addWidget(edtOutputDir, 1);
    folder->addWidget(bbtnBrowser);
    settings->addWidget(new QLabel("Output Path:"), 2, 0);
    settings->addLayout(folder, 2, 1);
    settings->addWidget(bbtnOpen, 2, 2);
    settings->setColumnStretch(1, 1);

    panBottomLeft = new QWidget;
    auto *progress = new QGridLayout(panBottomLeft);
    labFrame = new QLabel;
    labElapsed = new QLabel;
    labRemaining = new QLabel;
    labCurProgress = new QLabel("0%");
    labTotalProgress = new QLabel("0%");
    pgbCurrent = common::MakeProgressBar();
    pgbTotal = common::MakeProgressBar();
    progress->addWidget(new QLabel("Frames:"), 0, 0);
    progress->addWidget(labFrame, 0, 1);
    progress->addWidget(new QLabel("Time Elapsed:"), 0, 2);
    progress->addWidget(labElapsed, 0, 3);
    progress->addWidget(new QLabel("Time Remaining:"), 0, 4);
    progress->addWidget(labRemaining, 0, 5);
    progress->addWidget(new QLabel("Current Progress:"), 1, 0);
    progress->addWidget(pgbCurrent, 1, 1, 1, 4);
    progress->addWidget(labCurProgress, 1, 5);
    progress->addWidget(new QLabel("Total Progress:"), 2, 0);
    progress->addWidget(pgbTotal, 2, 1, 1, 4);
    progress->addWidget(labTotalProgress, 2, 5);
    progress->setColumnStretch(1, 1);
    panBottom->addWidget(panBottomCenter);
    panBottom->addWidget(panBottomLeft);
    panBottom->setFixedHeight(109);
    mainLayout->addWidget(panBottom);

    common::TProfilePanel::Options options;
    options.collapsible = false;
    panProfile = new common::TProfilePanel(options);
    // The rows on top, the preview below them.
    previewSplitter_ = new QSplitter(Qt::Vertical);
    previewSplitter_->addWidget(panProfile);
    previewSplitter_->setChildrenCollapsible(false);
    panSplitter = new QSplitter(Qt::Horizontal);
    panSplitter->addWidget(panMain);
    panSplitter->addWidget(previewSplitter_);
    // A wider window widens the tree and, less, the rows and the preview.
    panSplitter->setStretchFactor(0, 3);
    panSplitter->setStretchFactor(1, 1);
    panSplitter->setHandleWidth(10);
    panSplitter->setChildrenCollapsible(false);
    panSplitter->setSizes({580, 200});
    // A margin on the right too, so that the preview's times do not touch the frame.
    auto *central = new QWidget;
    auto *centralLayout = new QHBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 10, 6);
    centralLayout->addWidget(panSplitter);
    setCentralWidget(central);

    ppmTask = new QMenu(this);
    pmiOpenDVD = ppmTask->addAction("Open DVD");
    pmiOpenDir = ppmTask->addAction("Open Directory");
    ppmTask->addSeparator();
    QMenu *check = ppmTask->addMenu("Check");
    pmiCheck = check->menuAction();
    pmiCheckAll = check->addAction("All Titles and Chapters");
    check->addSeparator();
    pmiCheckTitles = check->addAction("All Titles");
    pmiCheckChapters = check->addAction("All Chapters");
    pmiUncheckAll = ppmTask->addAction("Uncheck All");
    ppmTask->addSeparator();
    pmiEditTime = ppmTask->addAction("Edit Start && End Time");
    pmiVolume = ppmTask->addAction("Change DVD Volume");

    connect(tbtnOpenDVD, &QAction::triggered, this, &TMainForm::tbtnOpenDVDClick);
    connect(tbtnOpenDir, &QAction::triggered, this, &TMainForm::tbtnOpenDirClick);
    connect(tbtnOpenImage, &QAction::triggered, this, &TMainForm::tbtnOpenImageClick);
    connect(tbtnStart, &QAction::triggered, this, &TMainForm::tbtnStartClick);
    connect(tbtnStop, &QAction::triggered, this, &TMainForm::tbtnStopClick);
    connect(tbtnTrim, &QAction::triggered, this, &TMainForm::tbtnTrimClick);
    connect(tbtnSetting, &QAction::triggered, this, [this] { SettingForm->ShowGeneral(); });
    connect(tbtnAbout, &QAction::triggered, this, [this] { AboutForm->open(); });
    connect(tbtnHelp, &QAction::triggered, this, [this] {
        common::OpenOrSay(this, QUrl::fromLocalFile(programFolder_ + "discguide.html"));
    });
    connect(tbtnWebsite, &QAction::triggered, this,
            [this] { common::OpenOrSay(this, QUrl(common::maker::kWebsite)); });
    connect(pmiOpenDVD, &QAction::triggered, this, &TMainForm::tbtnOpenDVDClick);
    connect(pmiOpenDir, &QAction::triggered, this, &TMainForm::tbtnOpenDirClick);
    connect(pmiCheckAll, &QAction::triggered, this,
            [this] { tree_.CheckAll(TaskTreeModel::CheckKind::Everything); });
    connect(pmiCheckTitles, &QAction::triggered, this,
            [this] { tree_.CheckAll(TaskTreeModel::CheckKind::Titles); });
    connect(pmiCheckChapters, &QAction::triggered, this,
            [this] { tree_.CheckAll(TaskTreeModel::CheckKind::Chapters); });
    connect(pmiUncheckAll, &QAction::triggered, this, [this] { tree_.UncheckAll(); });
    connect(pmiEditTime, &QAction::triggered, this, &TMainForm::tbtnTrimClick);
    connect(pmiVolume, &QAction::triggered, this, &TMainForm::pmiVolumeClick);
    connect(ltvTask, &QTreeView::customContextMenuRequested, this, [this](const QPoint &at) {
        const bool nodes = !tree_.IsEmpty();
        pmiCheck->setEnabled(nodes);
        pmiUncheckAll->setEnabled(nodes);
        pmiVolume->setEnabled(nodes);
        ppmTask->popup(ltvTask->viewport()->mapToGlobal(at));
    });
    connect(ltvTask->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TMainForm::ltvTaskFocusChanged);
    // A check box click makes its node the focused one; the check commands
    // of the pop-up menu leave the focus where it is.
    connect(&tree_, &TaskTreeModel::CheckToggled, this,
            [this](const QModelIndex &node) { ltvTask->setCurrentIndex(node); });
    const auto choose = [this](TaskTreeModel::Choice choice) {
        return [this, choice](int position) {
            const QModelIndex current = ltvTask->currentIndex();
            if (current.isValid())
                tree_.SetChoice(current.sibling(current.row(), 0), choice, position);
        };
    };
    connect(cmbAudio, &QComboBox::activated, this, choose(TaskTreeModel::Choice::Audio));
    connect(cmbSub, &QComboBox::activated, this, choose(TaskTreeModel::Choice::Subtitle));
    connect(cmbAngle, &QComboBox::activated, this, choose(TaskTreeModel::Choice::Angle));
    connect(cmbProfile, &QComboBox::currentIndexChanged, this, &TMainForm::cmbProfileChange);
    connect(bbtnSetting, &QPushButton::clicked, this,
            [this] { SettingForm->ShowProfiles(cmbProfile->currentIndex()); });
    connect(bbtnBrowser, &QPushButton::clicked, this, &TMainForm::bbtnBrowserClick);
    connect(bbtnOpen, &QPushButton::clicked, this, &TMainForm::bbtnOpenClick);
    SetTreeCommands(false);
    tbtnStop->setEnabled(false);
}

// ------------------------------------------------------------ SettingHost

QString TMainForm::OutputPathText() const
{
    return edtOutputDir->text();
}

void TMainForm::SetOutputPathText(const QString &text)
{
    edtOutputDir->setText(text);
}

QString TMainForm::ProfileText() const
{
    return cmbProfile->currentText();
}

int TMainForm::ProfileIndex() const
{
    return cmbProfile->currentIndex();
}

// ------------------------------------------------------------ window events

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    if (cmbProfile->count() > 0) {
        const int index = common::ReadProfileIndex(preferencesFile_);
        const QSignalBlocker blocker(cmbProfile);
        cmbProfile->setCurrentIndex(index >= 0 && index < cmbProfile->count() ? index : -1);
    }
    cmbProfileChange();
    edtOutputDir->setText(common::ReadOutputPath(preferencesFile_, programFolder_));
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // From Start on, also while the busy panel opens before the driver runs.
    if (running_ || driver_.State() != common::RunState::Idle) {
        // The run goes on to its end out of sight; the program ends then.
        closeAfterRun_ = true;
        hide();
        event->ignore();
        return;
    }
    QString error;
    if (!common::WriteMainWindowPreferences(preferencesFile_, cmbProfile->currentIndex(),
                                            edtOutputDir->text(), nullptr, &error))
        qWarning("dvdconv: preferences not saved to %s: %s", qPrintable(preferencesFile_),
                 qPrintable(error));
    else
        common::RememberWindowPlace(this, preferencesFile_);
    QMainWindow::closeEvent(event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (ltvTask->isEnabled() && !loading_ && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    event->acceptProposedAction();
    if (!ltvTask->isEnabled() || loading_ || event->mimeData()->urls().isEmpty())
        return;
    const QString source = DvdSourceFor(event->mimeData()->urls().first().toLocalFile());
    if (!source.isEmpty())
        OpenDVDFolder(source);
}

// ----------------------------------------------------------------- loading

void TMainForm::SetTreeCommands(bool enabled)
{
    tbtnStart->setEnabled(enabled);
    tbtnTrim->setEnabled(enabled);
}

void TMainForm::ltvTaskFocusChanged()
{
    const QModelIndex current = ltvTask->currentIndex();
    if (!current.isValid())
        return;
    const QModelIndex node = current.sibling(current.row(), 0);
    const TTaskNodeData &title = tree_.Node(tree_.TitleOf(node));
    const TTaskNodeData &own = tree_.Node(node);
    cmbAudio->clear();
    cmbAudio->addItems(title.AudioTracks);
    cmbSub->clear();
    cmbSub->addItems(title.SubtitleNames);
    cmbAngle->clear();
    for (int angle = 1; angle <= title.AngleCount; ++angle)
        cmbAngle->addItem(QString::number(angle));
    cmbAudio->setCurrentIndex(own.AudioIndex);
    cmbSub->setCurrentIndex(own.SubtitleIndex);
    cmbAngle->setCurrentIndex(own.AngleIndex);
}

void TMainForm::OpenDVDFolder(const QString &path)
{
    // One load at a time: the load lets window events through (its wait and
    // its per-title steps), and a second disc opened then would leave the
    // titles of both in the tree.
    if (loading_)
        return;
    // A folder without the DVD's information files leaves the loaded disc
    // as it is, checks, trims and choices included.
    if (const QString refusal = NotDvdFolderReason(path); !refusal.isEmpty()) {
        common::Seam::Current().ShowMessage(this, "Error", refusal, common::Seam::Icon::Warning);
        return;
    }
    loading_ = true;
    SetOpenCommands(false);
    SetTreeCommands(false);
    Load(path);
    loading_ = false;
    SetOpenCommands(true);
}

void TMainForm::SetOpenCommands(bool enabled)
{
    for (QAction *action : {tbtnOpenDVD, tbtnOpenDir, tbtnOpenImage, pmiOpenDVD, pmiOpenDir})
        action->setEnabled(enabled);
}

void TMainForm::Load(const QString &path)
{
    panPreview->bbtnStopClick();
    tree_.Clear();
    PanHint->ShowHintPanel("Opening the DVD.   Please wait....");
    QEventLoop wait;
    QTimer::singleShot(600, &wait, &QEventLoop::quit);
    wait.exec();
    // The output names' prefix: what the user typed stays; a label of the
    // previous disc gives way to this source's (a drive's or an image's) or
    // to none, so that its outputs never carry another disc's name.
    const QString typed = info_.VolumeName;
    info_.VolumeName = driveLabel_;
    const DvdLoadResult result =
        LoadDVD(path, tree_, info_, [] { QCoreApplication::processEvents(); });
    if (volumeTyped_)
        info_.VolumeName = typed;
    tree_.SetVolumeName(info_.VolumeName);
    PanHint->HideHintPanel();
    if (!result.ok) {
        common::Seam::Current().ShowMessage(this, "Error", result.error);
        return;
    }
    CheckLongestTitle(tree_);
    if (!tree_.IsEmpty()) {
        ltvTask->scrollTo(tree_.index(0, 0), QAbstractItemView::PositionAtCenter);
        // Focus the checked title, so that its choices show at once.
        const QList<QModelIndex> checked = tree_.CheckedNodes();
        ltvTask->setCurrentIndex(checked.isEmpty() ? tree_.index(0, 0) : checked.first());
        SetTreeCommands(true);
    }
}

void TMainForm::OpenCommandLine(const QStringList &arguments)
{
    for (const QString &line : common::CommandLinePaths(arguments)) {
        const QString source = DvdSourceFor(line);
        if (!source.isEmpty())
            OpenDVDFolder(source);
    }
}

void TMainForm::tbtnOpenDVDClick()
{
    OpenDVDForm->open();
}

void TMainForm::tbtnOpenDirClick()
{
    const QString folder = common::SelectFolder(this, "Please specify a DVD-ROM");
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        OpenDVDFolder(common::WithTrailingBackslash(folder));
}

void TMainForm::tbtnOpenImageClick()
{
    const QStringList files = common::Seam::Current().OpenFiles(
        this, "Open an ISO image", {"DVD images (*.iso *.ISO)", "All Files (*)"});
    if (!files.isEmpty() && QFileInfo(files.first()).isFile())
        OpenDVDFolder(QFileInfo(files.first()).absoluteFilePath());
}

void TMainForm::pmiVolumeClick()
{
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
    if (node.FullEndSec == node.FullStartSec) {
        common::Seam::Current().ShowMessage(this, "Time can not be edited",
                                            "The Start Time is equal to the End Time.");
        return;
    }
    EditTimeForm->Prepare(node.FullStartSec, node.FullEndSec, node.TrimStartSec, node.TrimEndSec,
                          node.FullStartText, node.FullEndText);
    EditTimeForm->open();
}

void TMainForm::cmbProfileChange()
{
    common::ProfileRows rows;
    QString extension;
    if (cmbProfile->currentIndex() < 0 ||
        !common::LoadProfileRows(
            rows, common::ProfilePath(programFolder_, cmbProfile->currentText()), &extension))
        return;
    panProfile->ShowRows(rows);
    outputExtension_ = extension;
    tree_.SetOutputExtension(extension);
}

void TMainForm::bbtnBrowserClick()
{
    common::BrowseFolderInto(this, edtOutputDir);
}

void TMainForm::bbtnOpenClick()
{
    common::OpenOrSay(this, QUrl::fromLocalFile(edtOutputDir->text()));
}

// ----------------------------------------------------------------- the run

void TMainForm::ShowHint(const QString &text)
{
    hintText_ = text;
    PanHint->SetHint(failureHint_.isEmpty() ? text : text + "\n" + failureHint_);
}

void TMainForm::ItemFailed(const QString &name, const QString &reason)
{
    // One line in the panel, however long the tool's words; the whole
    // reason is the line's tip and is in the message at the end.
    constexpr int kShownChars = 120;
    QString line = name + " failed";
    if (!reason.isEmpty())
        line += ": " + QString(reason).replace('\n', ' ');
    PanHint->labHint->setToolTip(line);
    if (line.size() > kShownChars)
        line = line.left(kShownChars - 1) + QChar(0x2026);
    failureHint_ = line;
    ShowHint(hintText_);
}

void TMainForm::ShowProgress(int current, int total)
{
    common::ShowBars(pgbCurrent, labCurProgress, pgbTotal, labTotalProgress, current, total);
    if (panBottom->currentWidget() == panBottomLeft) // during a run
        setWindowTitle(QString::number(total) + "% - " + QString(kTitle) + " V" + version_);
}

void TMainForm::ShowFrames(const QString &text)
{
    labFrame->setText(text);
}

void TMainForm::ShowTimes(const QString &elapsed, const QString &remaining)
{
    labElapsed->setText(elapsed);
    labRemaining->setText(remaining);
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
    PanHint->setVisible(hintShown);
    return yes;
}

void TMainForm::ShowError(const QString &text)
{
    common::Seam::Current().ShowMessage(this, "Error", text, common::Seam::Icon::Plain);
}

void TMainForm::SetRunning(bool running)
{
    running_ = running;
    for (QAction *action : {tbtnOpenDVD, tbtnOpenDir, tbtnOpenImage, tbtnSetting})
        action->setEnabled(!running);
    SetTreeCommands(!running && !tree_.IsEmpty());
    tbtnStop->setEnabled(running);
    ltvTask->setEnabled(!running);
    panProfile->setEnabled(!running);
    // The preview sits beside the profile rows: playing during a run would
    // take the busy panel down and read the disc alongside the rip.
    panPreview->setEnabled(!running);
    panBottom->setCurrentWidget(running ? panBottomLeft : panBottomCenter);
}

void TMainForm::tbtnStartClick()
{
    if (driver_.State() != common::RunState::Idle)
        return;
    if (tree_.CheckedNodes().isEmpty()) {
        common::Seam::Current().ShowMessage(
            this, "No Title or Chapter checked",
            "Please have Titles and Chapters you want to convert checked.");
        return;
    }
    if (!common::OutputFolderAccepted(this, edtOutputDir))
        return;
    const QString profileFile = common::ProfilePath(programFolder_, cmbProfile->currentText());
    if (cmbProfile->currentIndex() < 0 || !QFileInfo(profileFile).isFile()) {
        common::Seam::Current().ShowMessage(this, "Profile",
                                            "Please select a valid output profile.");
        cmbProfile->setFocus();
        return;
    }
    // A work folder that cannot take the rip: said now, not after a rip of
    // the whole title.
    if (const QString refusal = DvdDriver::WorkFolderRefusal(workFolder_, programFolder_);
        !refusal.isEmpty()) {
        common::Seam::Current().ShowMessage(
            this, "Work folder", refusal + " Please choose another Work Dir in the settings.",
            common::Seam::Icon::Warning);
        return;
    }
    SetRunning(true);
    stopBeforeStart_ = false;
    panPreview->bbtnStopClick();
    hintText_.clear();
    failureHint_.clear();
    PanHint->labHint->setToolTip(QString());
    PanHint->ShowHintPanel("Preparing to convert. Please wait...");
    PanHint->chkTurnoff->setChecked(SettingForm->CurrentPreferences().autoTurnOff);
    PanHint->chkTurnoff->show();

    DvdRunSettings settings;
    settings.outputFolder = edtOutputDir->text();
    settings.workFolder = workFolder_;
    settings.programFolder = programFolder_;
    settings.profileFile = profileFile;
    settings.rows = panProfile->CurrentRows();
    settings.outputExtension = outputExtension_;
    settings.policy = SettingForm->CurrentPreferences().Policy();
    settings.onePass = SettingForm->CurrentPreferences().onePass;
    if (stopBeforeStart_) {
        // Stop while the busy panel opened: no tool starts.
        lastRun_ = DvdRunResult();
        lastRun_.end = common::RunEnd::Stopped;
    } else {
        lastRun_ = driver_.Run(settings);
        // A work folder that was not there gave way to the user's own for good.
        workFolder_ = driver_.WorkFolder();
    }
    setWindowTitle(QString(kTitle) + " V" + version_);
    common::NotifyRunEnd(
        this, kTitle,
        common::RunSummary(lastRun_.end, lastRun_.Failed(), int(lastRun_.items.size()), "items"),
        edtOutputDir->text());

    // Closed during the run, as against closed by the end of the run itself.
    const bool closedDuringRun = closeAfterRun_;
    if (lastRun_.end == common::RunEnd::Completed && !closeAfterRun_) {
        Completion(lastRun_);
    } else if (lastRun_.end == common::RunEnd::Stopped && !closeAfterRun_) {
        common::Seam::Current().ShowMessage(this, "Cancel", "The conversion is canceled.");
    }
    // Closed during the run: a chosen turn-off still applies, then the
    // program ends (the hidden window alone would not end it).
    const bool turnOff = closedDuringRun && lastRun_.end == common::RunEnd::Completed &&
                         PanHint->chkTurnoff->isChecked();
    SetRunning(false);
    PanHint->HideHintPanel();
    if (turnOff)
        common::TurnOffAfterRun(this, kTitle);
    if (closeAfterRun_) {
        close();
        QCoreApplication::quit();
    }
}

void TMainForm::Completion(const DvdRunResult &result)
{
    const common::Preferences preferences = SettingForm->CurrentPreferences();
    common::CompletionChoices choices;
    // The hint panel's box: it starts as the preferences say and the user
    // may change it during the run.
    choices.turnOff = PanHint->chkTurnoff->isChecked();
    choices.exit = preferences.autoExit;
    choices.openFolder = preferences.autoOpenDir;
    if (choices.turnOff) {
        // Said on the panel while the notice counts down; a cancelled or
        // refused turn-off goes on as if it had not been chosen.
        PanHint->chkTurnoff->hide();
        PanHint->SetHint("Conversion is completed. Turning off the computer...");
        PanHint->MoveToTop();
        if (common::TurnOffAfterRun(this, kTitle)) {
            close();
            return;
        }
        choices.turnOff = false;
    }
    PanHint->HideHintPanel();
    QList<common::FailedItem> failed;
    for (const DvdItemResult &item : result.items) {
        if (item.status == common::ItemStatus::Failed)
            failed << common::FailedItem{QFileInfo(item.output).fileName(), item.reason};
    }
    const QString message = common::CompletionMessage("The conversion is completed successfully.",
                                                      failed, int(result.items.size()), "items");
    if (common::CompleteRun(this, kTitle, choices, message, !failed.isEmpty(),
                            edtOutputDir->text()))
        close();
}

void TMainForm::tbtnStopClick()
{
    if (running_ && driver_.State() == common::RunState::Idle)
        stopBeforeStart_ = true;
    driver_.Stop();
}

// ----------------------------------------------------------------- preview

bool TMainForm::FocusedItem(PreviewItem *item) const
{
    const QModelIndex current = ltvTask->currentIndex();
    if (!current.isValid())
        return false;
    const QModelIndex node = current.sibling(current.row(), 0);
    const TTaskNodeData &data = tree_.Node(node);
    item->isTitle = data.IsTitle;
    item->titleNumber = tree_.Node(tree_.TitleOf(node)).Number;
    item->chapterNumber = data.IsTitle ? 0 : data.Number;
    item->fullStartText = data.FullStartText;
    item->fullEndText = data.FullEndText;
    item->fullStartSec = data.FullStartSec;
    return true;
}

int TMainForm::SubtitlePosition() const
{
    return cmbSub->currentIndex();
}

void TMainForm::ShowBusy(const QString &text)
{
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
