#pragma once
// The shape both main windows share, owned by each window and placed by it:
// the toolbar with the shared commands (their shortcuts and tips), the run-
// state gate of every action, the profile and output-folder rows, the
// progress and time rows, the settings, size and about dialogs, the answers
// the settings dialog asks for, the window's stored choices (read at the
// first show, written at close), the caption with its percentage and the
// end of a run. A window keeps only its own list or tree and panels.

#include "common/hw_encoders.h"
#include "common/preferences.h"
#include "common/run.h"
#include "common/ui/profile_panel.h"
#include "common/ui/run_end.h"
#include "common/ui/setting_form.h"

#include <QElapsedTimer>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QTimer;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QThread;
class QToolBar;

namespace common {

class TAboutForm;
class TSizeForm;

// The commands both windows have. A new shared command takes its place here,
// in CommandShortcuts (window_shell.cpp) and in CommandGate.
enum class Command { Open, OpenFolder, Start, Stop, Pause, Settings, About, Help, Quit };

// When an action may be used.
enum class Gate {
    Always,  // about, help, quit, the website
    Idle,    // no run: the open commands, settings
    Work,    // no run, and something to convert: start, the list's or tree's commands
    Running, // during a run: stop
    Pausing, // during a run until Stop is asked: pause
};

// The same keys in both windows; the first one is named in the tip.
QList<QKeySequence> CommandShortcuts(Command command);
Gate CommandGate(Command command);

// What differs between the two programs.
struct ShellSetup {
    ShellSetup(Program program, const QString &programFolder, const QString &preferencesFile,
               const QString &title, const QString &version)
        : program(program), programFolder(programFolder), preferencesFile(preferencesFile),
          title(title), version(version)
    {
    }
    Program program = Program::Video;
    QString programFolder; // with the trailing separator
    QString preferencesFile;
    QString title; // the window's caption without the version
    QString version;
    QString programName;             // in warnings on stderr
    QString desktopId;               // the desktop file's name without ".desktop"
    QString helpFile;                // in the program folder
    bool hiddenProfiles = false;     // the profile list offers the hidden ones
    bool closeWritesGeneral = false; // closing writes the General tab too
    TProfilePanel::Options profileOptions;
    // Bottom rows: the buttons' texts, and whether "Open" sits beside
    // "Browse" or under the settings button.
    QString settingButton = "&Settings";
    QString browseButton = "&Browse";
    bool openBesideBrowse = false;
    int firstOutputRow = 0; // rows above are the window's own
    int bottomHeight = 77;
    // Progress rows: the first row names the item ("Converting:") or the
    // frames ("Frames:") in a label the window owns; the times stand right
    // of the first two rows or side by side in the first.
    QString progressCaption;
    QLabel *progressLabel = nullptr;
    bool timesInFirstRow = false;
    // The end of a run.
    QString itemNoun;     // "files", "items"
    QString successText;  // the result message of a run without failures
    QString canceledText; // after Stop
};

// What a run's end needs from the window.
struct RunEndInfo {
    RunEnd end = RunEnd::Completed;
    int failed = 0;
    int count = 0;
    // The window's result of a completed run (the window still open).
    std::function<void()> complete;
    // Closed during a completed run: whether the computer is to turn off.
    std::function<bool()> turnOffChosen;
};

struct JobDocument;

class TWindowShell : public QObject, public SettingHost {
    Q_OBJECT
public:
    TWindowShell(QMainWindow *window, const ShellSetup &setup);
    ~TWindowShell() override;

    // Toolbar. nullptr in a list of actions is a separator.
    QAction *AddCommand(Command command, const QString &picture, const QString &hint);
    QAction *AddAction(const QString &picture, const QString &hint, Gate gate,
                       const QList<QKeySequence> &shortcuts = {});
    // Gates a widget of the window as Gate::Idle.
    void GateWhileRunning(QWidget *widget);
    // Whether there is something to convert (Gate::Work); checked by UpdateCommands.
    void SetHasWork(std::function<bool()> hasWork) { hasWork_ = std::move(hasWork); }
    // Whether a run is under way beyond the shell's flag (the driver's state).
    void SetBusy(std::function<bool()> busy) { busy_ = std::move(busy); }
    // Every action and gated widget as the run state and the work now allow.
    void UpdateCommands();

    // Fills the profile box: with chooseFirst the first profile loads now,
    // else none until the stored choice is read at the first show.
    void ListProfiles(bool chooseFirst);
    // The profile box's change: loads the rows and tells ProfileLoaded.
    void cmbProfileChange();
    QString OutputExtension() const { return outputExtension_; }

    // From Start to the end of a run, and while the driver runs.
    bool Running() const;
    // Start's checks: the output folder (told when refused), and the chosen
    // profile's file (empty, told, when there is none).
    bool OutputFolderAccepted();
    QString ChosenProfileFile();
    // "Export task list...": the jobs, written into folder; those that could
    // not be written are told in one message.
    void WriteJobs(const QString &folder, const QList<JobDocument> &jobs);
    // Switches commands, gated widgets and the bottom strip; tells RunningChanged.
    void SetRunning(bool running);
    void ShowProgress(int current, int total);
    void ShowTimes(const QString &elapsed, const QString &remaining);
    // The launcher's count during a run: the run's items, then each one's
    // end as the report tells it (a failure makes the launcher urgent).
    void BeginItems(int count);
    void ItemEnded(ItemStatus status);
    // After the driver's Run: caption, notification, the result or the
    // cancel message, the turn-off and close of a window closed meanwhile.
    void EndRun(const RunEndInfo &info);
    // The result message and the completion actions of the preferences;
    // turnOff: the turn-off as the window now chooses it.
    void CompleteRun(const QList<FailedItem> &failed, int count, bool turnOff,
                     const QList<FailedItem> &notes = {});
    QString Caption() const;

    // SettingHost
    QString OutputPathText() const override;
    void SetOutputPathText(const QString &text) override;
    QString ProfileText() const override;
    int ProfileIndex() const override;
    void ReloadProfile() override { cmbProfileChange(); }
    void ProfilesChanged() override;
    void SetWorkFolderInUse(const QString &text) override { emit WorkFolderChosen(text); }

    QToolBar *toolbar;
    QAction *tbtnStart = nullptr, *tbtnStop = nullptr, *tbtnPause = nullptr;
    QAction *tbtnSetting = nullptr;
    QAction *tbtnAbout = nullptr, *tbtnHelp = nullptr;
    QAction *actQuit; // Ctrl+Q
    TProfilePanel *panProfile;
    QStackedWidget *panBottom;
    QWidget *panBottomCenter; // the profile and output-folder rows
    QGridLayout *outputRows;
    QWidget *panBottomLeft; // the progress and time rows
    QComboBox *cmbProfile;
    QPushButton *bbtnSetting;
    QLineEdit *edtOutputDir;
    QPushButton *bbtnBrowser;
    QPushButton *bbtnOpen;
    QLabel *labElapsed, *labRemaining, *labCurProgress, *labTotalProgress;
    QProgressBar *pgbCurrent, *pgbTotal;
    TSettingForm *SettingForm;
    TAboutForm *AboutForm;
    TSizeForm *SizeForm;

signals:
    void ProfileLoaded();
    void RunningChanged(bool running);
    void WorkFolderChosen(const QString &folder);
    // The stored choices are in the rows: what the window restores goes over them.
    void FirstShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The longest event-loop stall of a run, with VELORA_STALL_LOG set.
    void FollowStalls(bool running);
    QTimer *stallMeter_ = nullptr;
    QElapsedTimer stallClock_;
    qint64 longestStallMs_ = 0;
    void BuildOutputRows();
    // The rows a target size of the settings overrides show as unused.
    void ShowTargetSize();
    void BuildProgressRows();
    // The pause button, the caption and the time rows as the pause now is.
    void ShowPause(bool paused);
    // The launcher as the run now stands; nothing shown without a run.
    void UpdateLauncher();
    void FirstShow();
    // Adds the working hardware encoders to the profile's video codec row;
    // when they are not known yet, finds them on a thread of their own and
    // adds them to the shown rows when it ends.
    void OfferHwEncoders(ProfileRows &rows, const QString &profileFile);
    // False: the close waits for the run's end.
    bool Close();

    QMainWindow *window_;
    ShellSetup setup_;
    QString outputExtension_;
    QThread *encoderProbe_ = nullptr;
    std::shared_ptr<QList<HwEncoder>> hwEncoders_; // set once detection has run
    QList<QPair<QAction *, Gate>> gated_;
    QList<QWidget *> idleWidgets_;
    std::function<bool()> hasWork_;
    std::function<bool()> busy_;
    bool running_ = false;
    bool stopAsked_ = false; // this run's Stop; nothing can pause from then on
    bool shownOnce_ = false;
    bool closeAfterRun_ = false;
    int totalPercent_ = 0;
    int runItems_ = 0;
    int endedItems_ = 0;
    bool anyFailed_ = false;
};

} // namespace common
