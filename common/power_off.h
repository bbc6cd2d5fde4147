#pragma once
// Turning the computer off at the end of a run, with a chance to change
// one's mind: a 60-second notice first (a window in the programs, a line on
// stderr in the command-line modes), then the request to logind, whose
// failure is reported instead of swallowed.

#include <QString>

namespace common {

inline constexpr int kPowerOffDelaySec = 60;

// "The computer will be turned off in 60 seconds."
QString PowerOffNoticeText(int seconds);

// Asks systemd-logind to power off (not interactively). False, with the
// reason in *error, when there is no system bus, no logind, or it refuses.
bool RequestPowerOff(QString *error = nullptr);

// The command-line modes' notice: one line on stderr, then a wait of
// seconds that Ctrl+C (or SIGTERM) cancels. True when the wait ran out.
bool WaitOutPowerOffNotice(int seconds = kPowerOffDelaySec);

// The command-line modes' turn-off after a run: the notice and its wait,
// then the request; a refused request is told on stderr ("The computer could
// not be turned off: ..."). True when the computer is being turned off.
bool TurnOffFromConsole(int seconds = kPowerOffDelaySec);

} // namespace common
