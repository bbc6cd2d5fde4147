#pragma once
// What both programs' command-line modes share: progress on stderr and
// Ctrl+C acting as Stop.

#include <QObject>
#include <QString>

#include <functional>

namespace common {

// A bar redrawn in place on a terminal; otherwise a line per change of the
// whole total percentage.
class ConsoleProgress {
public:
    ConsoleProgress();
    void SetName(const QString &name);
    void Show(int current, int total);
    // Ends the bar's line on a terminal.
    void Finish();

private:
    bool terminal_;
    QString name_;
    int lastTotal_ = -1;
    int lastCurrent_ = -1;
};

// The command-line modes' check of the output folder before a run: empty
// when the run may write there, else the message for stderr.
QString ConsoleOutputFolderProblem(const QString &folder);

// A file name as the one-line-per-file output prints it: as it stands, or,
// when it holds a line break, a tab or another control character (or starts
// with a double quote), in double quotes with C-style escapes, so that each
// file stays on one line and the quoted form reads back unambiguously.
QString LineSafeName(const QString &name);

// While it lives, SIGINT, SIGTERM and SIGHUP call stop on the event loop's thread
// (the runners keep that loop turning during a run).
class StopOnInterrupt {
public:
    StopOnInterrupt(QObject *context, std::function<void()> stop);
    ~StopOnInterrupt();
    StopOnInterrupt(const StopOnInterrupt &) = delete;
    StopOnInterrupt &operator=(const StopOnInterrupt &) = delete;

private:
    QObject *notifier_ = nullptr;
};

// While it lives, Ctrl+Z (SIGTSTP) pauses the run (RunPause: its tools and
// its clock) and then stops this program; SIGCONT (fg, bg) resumes the run.
class PauseOnSuspend {
public:
    explicit PauseOnSuspend(QObject *context);
    ~PauseOnSuspend();
    PauseOnSuspend(const PauseOnSuspend &) = delete;
    PauseOnSuspend &operator=(const PauseOnSuspend &) = delete;

private:
    QObject *notifier_ = nullptr;
};

// While it lives, SIGUSR1 lets the run's running items end and starts no
// more (stop after the running items).
class StopAfterOnSignal {
public:
    StopAfterOnSignal(QObject *context, std::function<void()> stopAfter);
    ~StopAfterOnSignal();
    StopAfterOnSignal(const StopAfterOnSignal &) = delete;
    StopAfterOnSignal &operator=(const StopAfterOnSignal &) = delete;

private:
    QObject *notifier_ = nullptr;
};

} // namespace common
