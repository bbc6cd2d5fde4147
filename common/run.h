#pragma once
// What both conversion drivers share: the run's state, its clock (elapsed
// and remaining time), its two progress bars, how a run and an item end,
// and the report that every front end of a run (window, headless mode,
// tests) implements.

#include "common/transcoder.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace common {

enum class RunState { Idle, Converting, StopRequested };

// A tool that cannot be started fails its items; the run still completes.
enum class RunEnd { Completed, Stopped };

// Where an item of a run stands.
enum class ItemStatus { Waiting, Converting, Complete, Failed, Skipped, Stopped };

// The status as the lists and the headless modes show it: "OK" (not reached
// yet), "Converting", "Complete", "Failed", "Skipped", "Stop".
QString StatusText(ItemStatus status);

// How one pass of one tool over one item ended. A Stop is the run's state,
// not the pass's: the driver checks it after every pass.
enum class PassEnd { Done, Failed, StartFailed };

// Why a run cannot start with this output folder, or empty when it can:
// "The output path does not exist. Please specify another one."
QString OutputFolderProblem(const QString &folder);
// Why a run could not write into a folder that exists, as a sentence for a
// message, or empty when it can: "The work folder /x is not writable
// (Permission denied)."
QString FolderRefusal(const QString &folder, const QString &role);

// One item's result.
struct ItemResult {
    QString output; // the output path used; empty when the item was not reached
    ItemStatus status = ItemStatus::Waiting;
    QString reason; // why the item failed, when that is known
    QString log;    // the item's log file (see item_log.h); empty without one
};

// A front end follows a run through this. Every call comes on the thread
// that runs the driver, from its event loop.
class RunReport {
public:
    virtual ~RunReport() = default;
    // An item's conversion begins; name is the file name that front ends show for it.
    virtual void ItemStarted(int /*index*/, const QString & /*name*/) {}
    // An item ended (complete, failed, skipped or stopped), once for every
    // item that started and for one a Stop kept from starting: its result,
    // which the task list keeps and the window's launcher counts.
    virtual void ItemEnded(int /*index*/, const ItemResult & /*result*/) {}
    // A tool was started with this command; tool is its file name.
    virtual void CommandStarted(const ToolCommand & /*command*/, const QString & /*tool*/) {}
    // Bar positions 0 to 100.
    virtual void ShowProgress(int /*current*/, int /*total*/) {}
    virtual void ShowTimes(const QString & /*elapsed*/, const QString & /*remaining*/) {}
    // A running item's own progress, 0 to 100: at least once a second for
    // every item that runs, several items at once each with its own.
    virtual void ItemProgress(int /*index*/, double /*percent*/) {}
};

// A driver's run state, clock and bars. The clock ticks once a second
// between Begin and End and estimates the remaining time from the total bar.
// The run may pause (RunPause) from Begin until a Stop or End; the clock
// stands still meanwhile, so the elapsed time leaves the pause out.
class RunTracker : public QObject {
    Q_OBJECT
public:
    explicit RunTracker(RunReport &report, QObject *parent = nullptr);

    // Converting, times cleared, bars at 0 and shown, clock running.
    void Begin();
    // Clock stopped, Idle.
    void End();
    // Converting becomes StopRequested; false when no run is on.
    bool RequestStop();

    RunState State() const { return state_; }
    bool StopRequested() const { return state_ == RunState::StopRequested; }

    // A percentage; rounded, kept within 0 to 100, ignored when not finite.
    void SetCurrentBar(double percent);
    void SetTotalBar(double percent);
    int CurrentBar() const { return currentBar_; }
    int TotalBar() const { return totalBar_; }
    // Hands both bars to the report.
    void ShowBars();

    int ElapsedSec() const { return elapsedSec_; }
    int RemainingSec() const { return remainingSec_; }
    void Tick();
    // While a question or a message waits for the user, the clock stands
    // still: the wait is not conversion time.
    void HoldClock();
    void ResumeClock();

private:
    // Ticking while a run is on and neither held nor paused.
    void UpdateClock();

    RunReport &report_;
    QTimer clock_;
    RunState state_ = RunState::Idle;
    bool held_ = false;
    int elapsedSec_ = 0;
    int remainingSec_ = 0;
    int currentBar_ = 0;
    int totalBar_ = 0;
};

} // namespace common
