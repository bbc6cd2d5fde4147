/*
 * Tracks a conversion run for a RunReport and supplies the texts that item statuses and folder
 * problems are shown with. RunTracker keeps the run state, two progress bars and a one-second
 * clock; each tick adds a second and estimates the time left from the total bar. The clock runs
 * only while a run is under way and neither held nor paused through the shared RunPause, whose
 * changes restart or stop it. Begin starts a run and End closes it; stop requests, holds and bar
 * updates come between, and bars reach the report only through ShowBars.
 */
#include "common/run.h"

#include "common/output_files.h"
#include "common/run_pause.h"
#include "common/time_text.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace common {

QString StatusText(ItemStatus status)
{
    switch (status) {
    case ItemStatus::Waiting:
        return "OK";
    case ItemStatus::Converting:
        return "Converting";
    case ItemStatus::Complete:
        return "Complete";
    case ItemStatus::Failed:
        return "Failed";
    case ItemStatus::Skipped:
        return "Skipped";
    case ItemStatus::Stopped:
        return "Stop";
    }
    return QString();
}

QString OutputFolderProblem(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return QString();
    return "The output path does not exist. Please specify another one.";
}

QString FolderRefusal(const QString &folder, const QString &role)
{
    QString problem = FolderProblem(folder, role);
    if (problem.isEmpty())
        return problem;
    // Only the first letter is raised and a full stop added; an empty problem means the folder
    // passes and is returned unchanged.
    problem[0] = problem.at(0).toUpper();
    return problem + ".";
}

RunTracker::RunTracker(RunReport &report, QObject *parent) : QObject(parent), report_(report)
{
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, &RunTracker::Tick);
    connect(&RunPause::Instance(), &RunPause::PausedChanged, this, [this] { UpdateClock(); });
}

void RunTracker::UpdateClock()
{
    // Being idle, held or paused each stops the clock, so waiting time counts neither as elapsed
    // time nor in the estimate.
    const bool ticking = state_ != RunState::Idle && !held_ && !RunPause::Instance().Paused();
    if (ticking && !clock_.isActive())
        clock_.start();
    else if (!ticking)
        clock_.stop();
}

void RunTracker::Begin()
{
    report_.ShowTimes(QString(), QString());
    currentBar_ = totalBar_ = 0;
    ShowBars();
    state_ = RunState::Converting;
    held_ = false;
    elapsedSec_ = remainingSec_ = 0;
    RunPause::Instance().Resume();
    RunPause::Instance().SetPausable(true);
    UpdateClock();
}

void RunTracker::HoldClock()
{
    if (state_ == RunState::Idle)
        return;
    held_ = true;
    UpdateClock();
}

void RunTracker::ResumeClock()
{
    if (!held_)
        return;
    held_ = false;
    UpdateClock();
}

void RunTracker::End()
{
    // Nothing stays paused past its run.
    RunPause::Instance().SetPausable(false);
    clock_.stop();
    held_ = false;
    // A run that went all the way has nothing left: the last tick's estimate
    // would otherwise stay on show.
    if (state_ == RunState::Converting && totalBar_ == 100) {
        remainingSec_ = 0;
        report_.ShowTimes(SecondsToTimeText(elapsedSec_), SecondsToTimeText(0));
    }
    state_ = RunState::Idle;
}

bool RunTracker::RequestStop()
{
    // An idle run, or one already asked to stop, gives false, so a second request changes nothing.
    if (state_ != RunState::Converting)
        return false;
    // The tools go on, so that they can take their end.
    RunPause::Instance().SetPausable(false);
    state_ = RunState::StopRequested;
    return true;
}

void RunTracker::SetCurrentBar(double percent)
{
    // A NaN or infinite percent leaves the bar as it was; other values are rounded and kept within
    // 0 to 100.
    if (std::isfinite(percent))
        currentBar_ = std::clamp(RoundEven(percent), 0, 100);
}

void RunTracker::SetTotalBar(double percent)
{
    if (std::isfinite(percent))
        totalBar_ = std::clamp(RoundEven(percent), 0, 100);
}

void RunTracker::ShowBars()
{
    report_.ShowProgress(currentBar_, totalBar_);
}

void RunTracker::Tick()
{
    ++elapsedSec_;
    // Example: 30 s elapsed at 25% gives 30 / 0.25 - 30 = 90 s left; at 0% the previous estimate
    // stays.
    if (totalBar_ != 0)
        remainingSec_ = RoundEven(elapsedSec_ / (totalBar_ / 100.0) - elapsedSec_);
    report_.ShowTimes(SecondsToTimeText(elapsedSec_), SecondsToTimeText(remainingSec_));
}

} // namespace common
