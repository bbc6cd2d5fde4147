/*
 * Builds the toolbar, the profile and output-folder rows and the progress panel shared by both
 * main windows, and keeps them in step with a conversion run. Commands are registered as toolbar
 * actions with a gate, and UpdateCommands enables or disables them from running_, stopAsked_ and
 * the hasWork_ callback. An event filter on the window restores the stored profile and output
 * folder on the first Show and routes every Close through Close(), which hides the window instead
 * of closing it while a run is going. A run goes SetRunning(true), BeginItems, ItemEnded and
 * ShowProgress/ShowTimes per tick, then EndRun, which switches back to idle and quits if the
 * window was closed during the run. Hardware encoders for a profile come from this session's
 * earlier probe, a cache, or a background thread whose result is added to the rows once it
 * finishes.
 */
#include "common/ui/window_shell.h"

#include "common/desktop_session.h"
#include "common/item_log.h"
#include "common/job_document.h"
#include "common/profiles.h"
#include "common/run_pause.h"
#include "common/transcoder.h"
#include "common/ui/about_form.h"
#include "common/ui/pictures.h"
#include "common/ui/power_off_notice.h"
#include "common/ui/profile_box.h"
#include "common/ui/run_end.h"
#include "common/ui/seam.h"
#include "common/ui/size_form.h"
#include "common/ui/window_parts.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <algorithm>

namespace common {

// Keys for each command; About has none and gets an empty list. AddAction uses the list for the
// action's shortcuts and puts the first entry in its tooltip, and ShowPause reads first() of
// Pause's list, so Pause must keep at least one entry.
QList<QKeySequence> CommandShortcuts(Command command)
{
    switch (command) {
    case Command::Open:
        return {QKeySequence(Qt::CTRL | Qt::Key_O)};
    case Command::OpenFolder:
        return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)};
    case Command::Start:
        // Return and the keypad's Enter are different keys in Qt, so both are listed for Start.
        return {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)};
    case Command::Stop:
        return {QKeySequence(Qt::Key_Escape)};
    case Command::Pause:
        return {QKeySequence(Qt::CTRL | Qt::Key_P)};
    case Command::Settings:
        return {QKeySequence(Qt::CTRL | Qt::Key_Comma)};
    case Command::Help:
        return {QKeySequence(Qt::Key_F1)};
    case Command::Quit:
        return {QKeySequence(Qt::CTRL | Qt::Key_Q)};
    case Command::About:
        break;
    }
    return {};
}

// The gate UpdateCommands checks for each command: Open, OpenFolder and Settings only while idle,
// Start only when idle with work, Stop only while running, Pause while running and no Stop asked.
// About, Help and Quit get Always and are never touched, so they keep the enabled state they were
// created with.
Gate CommandGate(Command command)
{
    switch (command) {
    case Command::Open:
    case Command::OpenFolder:
    case Command::Settings:
        return Gate::Idle;
    case Command::Start:
        return Gate::Work;
    case Command::Stop:
        return Gate::Running;
    case Command::Pause:
        return Gate::Pausing;
    case Command::About:
    case Command::Help:
    case Command::Quit:
        break;
    }
    return Gate::Always;
}

// The shell is a QObject child of the window, so it is deleted with it. BuildOutputRows and
// BuildProgressRows must run before panBottom is made, because it stacks the two panels they
// create and edtOutputDir must exist for the setText below.
TWindowShell::TWindowShell(QMainWindow *window, const ShellSetup &setup)
    : QObject(window), window_(window), setup_(setup)
{
    toolbar = window->addToolBar("Commands");
    toolbar->setMovable(false);
    toolbar->setIconSize(QSize(40, 40));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    actQuit = new QAction("Quit", window);
    actQuit->setShortcuts(CommandShortcuts(Command::Quit));
    // Added to the window rather than the toolbar, so Ctrl+Q works with no Quit button shown.
    window->addAction(actQuit);
    // close() sends a Close event, so quitting also passes through the event filter and Close().
    connect(actQuit, &QAction::triggered, window, &QWidget::close);

    panProfile = new TProfilePanel(setup.profileOptions);
    BuildOutputRows();
    BuildProgressRows();
    panBottom = new QStackedWidget;
    panBottom->addWidget(panBottomCenter);
    panBottom->addWidget(panBottomLeft);
    // The profile and output rows show while idle; SetRunning swaps in the progress panel for a
    // run.
    panBottom->setCurrentWidget(panBottomCenter);
    panBottom->setFixedHeight(setup.bottomHeight);
    edtOutputDir->setText(setup.programFolder);

    AboutForm = new TAboutForm(setup.title, setup.version, window);
    SettingForm =
        new TSettingForm(setup.program, setup.programFolder, setup.preferencesFile,
                         ListProfileNames(setup.programFolder, setup.hiddenProfiles), this, window);
    SizeForm = new TSizeForm(window);
    WatchCustomSize(panProfile->vleVideo, SizeForm);

    connect(cmbProfile, &QComboBox::currentIndexChanged, this, &TWindowShell::cmbProfileChange);
    // However the dialog closes, its target size is the one in effect.
    connect(SettingForm, &QDialog::finished, this, &TWindowShell::ShowTargetSize);
    // The settings dialog opens on its profile page at the profile currently chosen in the box.
    connect(bbtnSetting, &QPushButton::clicked, this,
            [this] { SettingForm->ShowProfiles(cmbProfile->currentIndex()); });
    connect(bbtnBrowser, &QPushButton::clicked, this,
            [this] { BrowseFolderInto(window_, edtOutputDir); });
    connect(bbtnOpen, &QPushButton::clicked, this, [this] {
        // When the text does not name an existing folder the button does nothing and says nothing.
        if (QFileInfo(edtOutputDir->text()).isDir())
            OpenOrSay(window_, QUrl::fromLocalFile(edtOutputDir->text()));
    });
    window->installEventFilter(this);
    if (!setup.desktopId.isEmpty())
        QGuiApplication::setDesktopFileName(setup.desktopId);
}

// Lays out two rows starting at setup_.firstOutputRow, e.g. 2 puts Profile in row 2 and Output
// Path in row 3. With openBesideBrowse both buttons share column 2; otherwise Browse sits with the
// path in column 1 and Open stands alone in column 2. Column 1 takes the spare width.
void TWindowShell::BuildOutputRows()
{
    panBottomCenter = new QWidget;
    outputRows = new QGridLayout(panBottomCenter);
    const int row = setup_.firstOutputRow;
    cmbProfile = new QComboBox;
    bbtnSetting = new QPushButton(setup_.settingButton);
    edtOutputDir = new QLineEdit;
    bbtnBrowser = new QPushButton(setup_.browseButton);
    bbtnOpen = new QPushButton("&Open");
    outputRows->addWidget(new QLabel("Profile:"), row, 0);
    outputRows->addWidget(cmbProfile, row, 1);
    outputRows->addWidget(bbtnSetting, row, 2);
    outputRows->addWidget(new QLabel("Output Path:"), row + 1, 0);
    if (setup_.openBesideBrowse) {
        outputRows->addWidget(edtOutputDir, row + 1, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(bbtnBrowser);
        buttons->addWidget(bbtnOpen);
        outputRows->addLayout(buttons, row + 1, 2);
    } else {
        auto *folder = new QHBoxLayout;
        folder->addWidget(edtOutputDir, 1);
        folder->addWidget(bbtnBrowser);
        outputRows->addLayout(folder, row + 1, 1);
        outputRows->addWidget(bbtnOpen, row + 1, 2);
    }
    outputRows->setColumnStretch(1, 1);
}

// Two layouts of the same labels and bars. With timesInFirstRow both times sit in row 0 and each
// bar spans columns 1 to 4 with its percentage in column 5; otherwise Time Remaining moves to row
// 1 beside the current bar and the rows are packed closer.
void TWindowShell::BuildProgressRows()
{
    panBottomLeft = new QWidget;
    auto *progress = new QGridLayout(panBottomLeft);
    labElapsed = new QLabel;
    labRemaining = new QLabel;
    labCurProgress = new QLabel("0%");
    labTotalProgress = new QLabel("0%");
    pgbCurrent = MakeProgressBar();
    pgbTotal = MakeProgressBar();
    progress->addWidget(new QLabel(setup_.progressCaption), 0, 0);
    if (setup_.timesInFirstRow) {
        // setup_.progressLabel is a widget supplied by the setup; adding it here places it in this
        // panel.
        progress->addWidget(setup_.progressLabel, 0, 1);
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
    } else {
        progress->setVerticalSpacing(2);
        progress->addWidget(setup_.progressLabel, 0, 1, 1, 2);
        progress->addWidget(new QLabel("Time Elapsed:"), 0, 3);
        progress->addWidget(labElapsed, 0, 4);
        progress->addWidget(new QLabel("Current Progress:"), 1, 0);
        progress->addWidget(pgbCurrent, 1, 1);
        progress->addWidget(labCurProgress, 1, 2);
        progress->addWidget(new QLabel("Time Remaining:"), 1, 3);
        progress->addWidget(labRemaining, 1, 4);
        progress->addWidget(new QLabel("Total Progress:"), 2, 0);
        progress->addWidget(pgbTotal, 2, 1);
        progress->addWidget(labTotalProgress, 2, 2);
    }
    progress->setColumnStretch(1, 1);
}

// ------------------------------------------------------------------ commands

QAction *TWindowShell::AddCommand(Command command, const QString &picture, const QString &hint)
{
    // AddAction registers the gate and shortcuts first; only then are the command's own handlers
    // wired. Open, OpenFolder and Quit get no handler here, so the returned action is for the
    // caller to connect.
    QAction *action = AddAction(picture, hint, CommandGate(command), CommandShortcuts(command));
    switch (command) {
    case Command::Start:
        tbtnStart = action;
        break;
    case Command::Stop:
        tbtnStop = action;
        // Connected before the window's handler: Pause is off before the run hears of the Stop.
        connect(action, &QAction::triggered, this, [this] {
            stopAsked_ = true;
            // With stopAsked_ set, the Pausing gate turns Pause off at once.
            UpdateCommands();
        });
        break;
    case Command::Pause:
        tbtnPause = action;
        // The icon and tooltip follow PausedChanged through ShowPause rather than this click, so a
        // pause set by any other caller of RunPause shows too.
        connect(action, &QAction::triggered, this, [] { RunPause::Instance().Toggle(); });
        connect(&RunPause::Instance(), &RunPause::PausedChanged, this, &TWindowShell::ShowPause);
        break;
    case Command::Settings:
        tbtnSetting = action;
        connect(action, &QAction::triggered, this, [this] { SettingForm->ShowGeneral(); });
        break;
    case Command::About:
        tbtnAbout = action;
        connect(action, &QAction::triggered, this, [this] { AboutForm->open(); });
        break;
    case Command::Help:
        tbtnHelp = action;
        connect(action, &QAction::triggered, this, [this] {
            // The path is programFolder and helpFile joined with no separator added, so one of
            // them must supply it.
            OpenOrSay(window_, QUrl::fromLocalFile(setup_.programFolder + setup_.helpFile));
        });
        break;
    case Command::Open:
    case Command::OpenFolder:
    case Command::Quit:
        break;
    }
    return action;
}

QAction *TWindowShell::AddAction(const QString &picture, const QString &hint, Gate gate,
                                 const QList<QKeySequence> &shortcuts)
{
    // With shortcuts the tooltip becomes e.g. "Open (Ctrl+O)", using only the first key sequence.
    QAction *action = AddToolAction(toolbar, picture, hint);
    if (!shortcuts.isEmpty()) {
        // Disabled actions do not fire, so a key obeys the same gate as the button.
        action->setShortcuts(shortcuts);
        action->setToolTip(hint + " (" + shortcuts.first().toString(QKeySequence::NativeText) +
                           ")");
    }
    // Registered and then updated at once, so a new action starts with the enabled state its gate
    // gives for the current run state.
    gated_.append({action, gate});
    UpdateCommands();
    return action;
}

void TWindowShell::GateWhileRunning(QWidget *widget)
{
    idleWidgets_ << widget;
    // The first state uses Running(), which also asks busy_, while later updates in UpdateCommands
    // follow running_ alone.
    widget->setEnabled(!Running());
}

void TWindowShell::UpdateCommands()
{
    const bool running = running_;
    // Without a hasWork_ callback Start stays disabled.
    const bool work = !running && hasWork_ && hasWork_();
    for (const auto &[action, gate] : gated_) {
        switch (gate) {
        case Gate::Always:
            break;
        case Gate::Idle:
            action->setEnabled(!running);
            break;
        case Gate::Work:
            action->setEnabled(work);
            break;
        case Gate::Running:
            action->setEnabled(running);
            break;
        case Gate::Pausing:
            action->setEnabled(running && !stopAsked_);
            break;
        }
    }
    for (QWidget *widget : idleWidgets_)
        widget->setEnabled(!running);
}

// ------------------------------------------------------------------ profiles

void TWindowShell::ListProfiles(bool chooseFirst)
{
    {
        // Signals are blocked while the box is refilled and cleared, so no profile is loaded for
        // those passing states. Choosing the first entry afterwards happens with signals live, so
        // it loads that profile exactly once; with chooseFirst false nothing is chosen or loaded.
        const QSignalBlocker blocker(cmbProfile);
        FillProfileBox(cmbProfile, setup_.programFolder,
                       ListProfileNames(setup_.programFolder, setup_.hiddenProfiles));
        cmbProfile->setCurrentIndex(-1);
    }
    if (chooseFirst && cmbProfile->count() > 0)
        cmbProfile->setCurrentIndex(0);
}

// Keeps the chosen profile by name across a refill: if it moves, e.g. B from index 1 to 0, it
// stays chosen; if it is gone, indexOf gives -1 and nothing is chosen. Signals stay blocked, so
// the rows shown are not reloaded either way.
void TWindowShell::ProfilesChanged()
{
    const QStringList names = ListProfileNames(setup_.programFolder, setup_.hiddenProfiles);
    const QString chosen = ChosenProfileName(cmbProfile);
    {
        const QSignalBlocker blocker(cmbProfile);
        FillProfileBox(cmbProfile, setup_.programFolder, names);
        cmbProfile->setCurrentIndex(static_cast<int>(names.indexOf(chosen)));
    }
    SettingForm->SetProfileNames(names);
}

void TWindowShell::ShowTargetSize()
{
    // With no profile chosen the panel gets an empty file name with the target size.
    const QString file = cmbProfile->currentIndex() < 0
                             ? QString()
                             : ProfilePath(setup_.programFolder, ChosenProfileName(cmbProfile));
    panProfile->SetTargetSize(SettingForm->CurrentPreferences().targetSizeMB, file);
}

void TWindowShell::cmbProfileChange()
{
    ProfileRows rows;
    QString extension;
    // On no choice or a failed load, the rows shown, outputExtension_ and the target size stay as
    // before and ProfileLoaded is not emitted.
    if (cmbProfile->currentIndex() < 0 ||
        !LoadProfileRows(rows, ProfilePath(setup_.programFolder, ChosenProfileName(cmbProfile)),
                         &extension))
        return;
    outputExtension_ = extension;
    const QString file = ProfilePath(setup_.programFolder, ChosenProfileName(cmbProfile));
    // Adds hardware codec choices to rows before they are shown, if they are already known.
    OfferHwEncoders(rows, file);
    panProfile->ShowRows(rows);
    ShowTargetSize();
    emit ProfileLoaded();
}

TWindowShell::~TWindowShell()
{
    // The test encodes take seconds at most; the thread must not outlive us.
    if (encoderProbe_) {
        // Waits for the probe so its thread never runs on after the shell and its shared result
        // are gone.
        encoderProbe_->wait();
        delete encoderProbe_;
    }
}

// Hardware encoders are looked up only for a fixed codec that HwCanStandIn accepts. The list comes
// from hwEncoders_ of an earlier probe this session, then from CachedHwEncoders, and only when
// both fail from a low-priority thread; meanwhile the rows show without hardware choices.
void TWindowShell::OfferHwEncoders(ProfileRows &rows, const QString &profileFile)
{
    const QString codec = FixedVideoCodec(profileFile);
    if (!HwCanStandIn(codec))
        return;
    HwProbeSetup probe;
    probe.transcoder = setup_.programFolder + kTranscoderFileName;
    QList<HwEncoder> known;
    if (hwEncoders_) {
        known = *hwEncoders_;
    } else if (!CachedHwEncoders(probe, &known)) {
        if (encoderProbe_)
            return; // its end offers them
        auto found = std::make_shared<QList<HwEncoder>>();
        // The thread writes only into the shared list it captured, not into the shell's members.
        encoderProbe_ = QThread::create([probe, found] { *found = HwEncoders(probe); });
        connect(encoderProbe_, &QThread::finished, this, [this, found] {
            // The finished handler re-reads the chosen profile and adds choices to the rows
            // currently shown, since the user may have switched profiles during the probe.
            encoderProbe_->deleteLater();
            encoderProbe_ = nullptr;
            hwEncoders_ = found;
            if (cmbProfile->currentIndex() < 0)
                return;
            const QString file = ProfilePath(setup_.programFolder, ChosenProfileName(cmbProfile));
            ProfileRows shown = panProfile->CurrentRows();
            if (AddVideoCodecChoices(shown, file,
                                     HwChoicesFor(FixedVideoCodec(file), *hwEncoders_)))
                panProfile->ShowRows(shown);
        });
        encoderProbe_->start(QThread::LowPriority);
        return;
    }
    AddVideoCodecChoices(rows, profileFile, HwChoicesFor(codec, known));
}

QString TWindowShell::OutputPathText() const
{
    return edtOutputDir->text();
}

void TWindowShell::SetOutputPathText(const QString &text)
{
    edtOutputDir->setText(text);
}

QString TWindowShell::ProfileText() const
{
    return ChosenProfileName(cmbProfile);
}

int TWindowShell::ProfileIndex() const
{
    return cmbProfile->currentIndex();
}

// ------------------------------------------------------------- window events

bool TWindowShell::eventFilter(QObject *watched, QEvent *event)
{
    // The Show branch runs only once. A Close that Close() refuses is ignored and consumed, so the
    // window stays open.
    if (watched == window_ && event->type() == QEvent::Show && !shownOnce_) {
        shownOnce_ = true;
        FirstShow();
    } else if (watched == window_ && event->type() == QEvent::Close && !Close()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// A stored index outside the box gives -1, no profile. It is set with signals blocked and
// cmbProfileChange is then called directly, so the stored profile is loaded exactly once even when
// the index does not change. The stored output path replaces the program folder set in the
// constructor.
void TWindowShell::FirstShow()
{
    if (cmbProfile->count() > 0) {
        const QStringList names = ProfileNamesOf(cmbProfile);
        const int index = StoredProfileIndex(setup_.preferencesFile, names);
        const QSignalBlocker blocker(cmbProfile);
        cmbProfile->setCurrentIndex(index >= 0 && index < cmbProfile->count() ? index : -1);
    }
    cmbProfileChange();
    edtOutputDir->setText(ReadOutputPath(setup_.preferencesFile, setup_.programFolder));
    emit FirstShown();
}

bool TWindowShell::Close()
{
    // A paused run is stopped through the Stop action, so its handlers run as for a click; EndRun
    // then sees closeAfterRun_ and closes and quits.
    if (Running() && RunPause::Instance().Paused() && tbtnStop) {
        // A paused run would never end out of sight: closing it ends it,
        // its tools go on to take their end, then the program ends.
        closeAfterRun_ = true;
        window_->hide();
        tbtnStop->trigger();
        return false;
    }
    if (Running()) {
        // The run goes on to its end out of sight; the program ends then.
        closeAfterRun_ = true;
        window_->hide();
        // E.g. 5 items begun and 2 ended gives "Still converting 3 items"; the floor of 1 keeps
        // the text from reading 0 items when no count has been given.
        const int left = std::max(1, runItems_ - endedItems_);
        NotifyDesktop(setup_.title,
                      QString("Still converting %1 %2; the program ends when they are done")
                          .arg(left)
                          .arg(left == 1 ? QString("item") : QString("items")),
                      QString());
        return false;
    }
    // Idle close: preferences are written and the close goes ahead; the window place is remembered
    // only when the preferences were written.
    const Preferences general = SettingForm->CurrentPreferences();
    QString error;
    if (!WriteMainWindowPreferences(setup_.preferencesFile, cmbProfile->currentIndex(),
                                    ChosenProfileName(cmbProfile), edtOutputDir->text(),
                                    setup_.closeWritesGeneral ? &general : nullptr, &error))
        qWarning("%s: preferences not saved to %s: %s", qPrintable(setup_.programName),
                 qPrintable(setup_.preferencesFile), qPrintable(error));
    else
        RememberWindowPlace(window_, setup_.preferencesFile);
    return true;
}

// ------------------------------------------------------------------- the run

bool TWindowShell::Running() const
{
    // Busy also counts work the setup reports through busy_, besides a run begun with SetRunning.
    return running_ || (busy_ && busy_());
}

bool TWindowShell::OutputFolderAccepted()
{
    return common::OutputFolderAccepted(window_, edtOutputDir);
}

void TWindowShell::WriteJobs(const QString &folder, const QList<JobDocument> &jobs)
{
    const JobFilesWritten files = WriteJobFiles(folder, jobs);
    if (!files.failed.isEmpty())
        Seam::Current().ShowMessage(window_, "Export task list",
                                    "Some jobs could not be written:\n" + files.failed.join('\n'),
                                    Seam::Icon::Warning);
}

// Callers get an empty string, after a message and focus on the box, when no profile is chosen or
// its file is missing.
QString TWindowShell::ChosenProfileFile()
{
    // No profile chosen (none stored, or a stored one past the list): the
    // transcoder would run with no options and the outputs get no extension.
    const QString file = ProfilePath(setup_.programFolder, ChosenProfileName(cmbProfile));
    if (cmbProfile->currentIndex() >= 0 && QFileInfo(file).isFile())
        return file;
    Seam::Current().ShowMessage(window_, "Profile", "Please select a valid output profile.");
    cmbProfile->setFocus();
    return QString();
}

void TWindowShell::BeginItems(int count)
{
    // SetRunning(true) zeroes these counters, so BeginItems has to follow it, or the count is
    // lost.
    runItems_ = count;
    endedItems_ = 0;
    anyFailed_ = false;
    UpdateLauncher();
}

void TWindowShell::ItemEnded(ItemStatus status)
{
    ++endedItems_;
    // One failure keeps the launcher marked urgent for the rest of the run.
    anyFailed_ = anyFailed_ || status == ItemStatus::Failed;
    UpdateLauncher();
}

// Nothing is sent without a desktop id. While running, e.g. 40% total with 5 items and 2 ended
// gives progress 0.4 and a count of 3; when idle a default LauncherState is sent, clearing the
// launcher.
void TWindowShell::UpdateLauncher()
{
    if (setup_.desktopId.isEmpty())
        return;
    LauncherState state;
    if (running_) {
        state.progress = totalPercent_ / 100.0;
        state.progressVisible = true;
        state.count = std::max(0, runItems_ - endedItems_);
        state.countVisible = runItems_ > 0;
        state.urgent = anyFailed_;
    }
    common::UpdateLauncher(setup_.desktopId, state);
}

void TWindowShell::SetRunning(bool running)
{
    // stopAsked_ is reset at both start and end, so the Pause gate is clear for the next run.
    stopAsked_ = false;
    if (running) {
        totalPercent_ = 0;
        runItems_ = endedItems_ = 0;
        anyFailed_ = false;
    }
    running_ = running;
    // Before UpdateCommands, so the gates and the launcher already see the new running_.
    FollowStalls(running);
    UpdateLauncher();
    UpdateCommands();
    panBottom->setCurrentWidget(running ? panBottomLeft : panBottomCenter);
    emit RunningChanged(running);
}

void TWindowShell::FollowStalls(bool running)
{
    // With VELORA_STALL_LOG set, a 10 ms timer measures how long the event
    // loop stayed away during a run; the longest gap goes to stderr at its end.
    if (qEnvironmentVariableIsEmpty("VELORA_STALL_LOG"))
        return;
    if (!stallMeter_) {
        stallMeter_ = new QTimer(this);
        stallMeter_->setInterval(10);
        connect(stallMeter_, &QTimer::timeout, this, [this] {
            // restart() gives the time since the previous tick; less the 10 ms interval that is
            // the stall, e.g. a tick 250 ms late records 240 ms.
            longestStallMs_ = std::max(longestStallMs_, stallClock_.restart() - 10);
        });
    }
    if (running) {
        longestStallMs_ = 0;
        stallClock_.start();
        stallMeter_->start();
    } else if (stallMeter_->isActive()) {
        stallMeter_->stop();
        QTextStream(stderr) << setup_.programName
                            << ": longest event-loop stall during the run: " << longestStallMs_
                            << " ms\n";
    }
}

QString TWindowShell::Caption() const
{
    return setup_.title + " V" + setup_.version;
}

void TWindowShell::ShowProgress(int current, int total)
{
    ShowBars(pgbCurrent, labCurProgress, pgbTotal, labTotalProgress, current, total);
    // Compared before storing, so the launcher is updated only when the total percentage changes,
    // not on every tick.
    const bool moved = total != totalPercent_;
    totalPercent_ = total;
    if (running_ && moved)
        UpdateLauncher();
    if (running_)
        window_->setWindowTitle((RunPause::Instance().Paused() ? "Paused - " : "") +
                                QString::number(total) + "% - " + Caption());
}

void TWindowShell::ShowPause(bool paused)
{
    if (tbtnPause) {
        const QString hint = paused ? "Resume" : "Pause";
        tbtnPause->setIcon(Picture(paused ? "resume" : "pause"));
        tbtnPause->setText(hint);
        tbtnPause->setToolTip(
            hint + " (" +
            CommandShortcuts(Command::Pause).first().toString(QKeySequence::NativeText) + ")");
    }
    if (!running_)
        return;
    // Redraws with the current values only to add or drop "Paused - " in the title.
    ShowProgress(pgbCurrent->value(), totalPercent_);
    // No estimate while nothing moves; the next tick after Resume gives one.
    if (paused)
        labRemaining->setText("Paused");
}

void TWindowShell::ShowTimes(const QString &elapsed, const QString &remaining)
{
    labElapsed->setText(elapsed);
    // While paused the remaining time keeps showing "Paused" instead of the estimates passed in.
    labRemaining->setText(RunPause::Instance().Paused() ? QString("Paused") : remaining);
}

void TWindowShell::EndRun(const RunEndInfo &info)
{
    // The completion dialog or cancel message appears only when the window was not closed during
    // the run.
    window_->setWindowTitle(Caption());
    NotifyRunEnd(window_, setup_.title,
                 RunSummary(info.end, info.failed, info.count, setup_.itemNoun),
                 edtOutputDir->text());
    // Closed during the run, as against closed by the end of the run itself.
    const bool closedDuringRun = closeAfterRun_;
    if (!closedDuringRun) {
        if (info.end == RunEnd::Completed)
            info.complete();
        else
            Seam::Current().ShowMessage(window_, "Cancel", setup_.canceledText);
    }
    // Closed during the run: a chosen turn-off still applies, then the
    // program ends (the hidden window alone would not end it).
    const bool turnOff = closedDuringRun && info.end == RunEnd::Completed && info.turnOffChosen();
    // Switching to idle first means running_ is already off when the close below reaches Close().
    SetRunning(false);
    if (turnOff)
        TurnOffAfterRun(window_, setup_.title);
    if (closeAfterRun_) {
        window_->close();
        QCoreApplication::quit();
    }
}

void TWindowShell::CompleteRun(const QList<FailedItem> &failed, int count, bool turnOff,
                               const QList<FailedItem> &notes)
{
    // Exit and open-folder choices come from the preferences in effect at the run's end, not at
    // its start.
    const Preferences preferences = SettingForm->CurrentPreferences();
    CompletionChoices choices;
    choices.turnOff = turnOff;
    choices.exit = preferences.autoExit;
    choices.openFolder = preferences.autoOpenDir;
    QString message = CompletionMessage(setup_.successText, failed, count, setup_.itemNoun, notes);
    if (!failed.isEmpty())
        message +=
            "\n\nEach item's log is in " + LogFolder() + " (\"Show Log\" in its pop-up menu).";
    // The window is closed only when common::CompleteRun returns true, and that close goes through
    // Close() like any other.
    if (common::CompleteRun(window_, setup_.title, choices, message, !failed.isEmpty(),
                            edtOutputDir->text()))
        window_->close();
}

} // namespace common
