#pragma once
// Pausing a run: one switch per program (a program runs one conversion at a
// time). While it is on, the run's tools and their whole pipelines are
// stopped (SIGSTOP), the run's clock and watchdogs stand still; off again,
// all of them go on (SIGCONT). A run allows it from its start until Stop is
// asked or the run ends, both of which end a pause first, so that a stopped
// tool can take its SIGTERM and no tool is left stopped behind a run.

#include <QList>
#include <QObject>
#include <QTimer>

#include <sys/types.h>

namespace common {

class RunPause : public QObject {
    Q_OBJECT
public:
    static RunPause &Instance();

    // The run's tracker opens the switch at Begin and closes it (resuming
    // first) on a Stop and at the end.
    void SetPausable(bool pausable);
    bool Pausable() const { return pausable_; }

    bool Paused() const { return paused_; }
    // False when no run may pause now, or nothing changed.
    bool Pause();
    bool Resume();
    bool Toggle() { return paused_ ? Resume() : Pause(); }

signals:
    void PausedChanged(bool paused);

private:
    RunPause() = default;
    bool pausable_ = false;
    bool paused_ = false;
};

// A process and everything it started (from /proc), the process first.
QList<pid_t> ProcessTree(pid_t root);
// Sends signal to every process of the tree.
void SignalTree(pid_t root, int signal);

// A single-shot watchdog that stands still while the run is paused: the
// time left when the pause began is the time left when it ends.
class PausingTimer : public QObject {
    Q_OBJECT
public:
    explicit PausingTimer(QObject *parent = nullptr);
    void Start(int ms);
    void Stop();
    bool Active() const { return timer_.isActive() || leftMs_ >= 0; }

signals:
    void timeout();

private:
    QTimer timer_;
    int leftMs_ = -1; // while paused: what was left
};

} // namespace common
