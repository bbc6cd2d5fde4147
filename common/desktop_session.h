#pragma once
// What the programs ask of the desktop session around a run: keep the
// computer from suspending while the DVD program runs, tell the user when
// a run ends out of sight, and turn the computer off. Each goes over D-Bus
// to logind or the notification service; where they are missing, nothing
// happens and nothing is shown.

#include <QString>

#include <memory>

namespace common {

// Asks systemd-logind to power the computer off (not interactively). Any
// failure, including no system bus or no logind, is silent.
void PowerOff();

// Holds a systemd-logind "sleep" inhibitor lock (mode "block") while it
// lives, so the computer does not suspend under a running program.
class SleepInhibitor {
public:
    SleepInhibitor();
    ~SleepInhibitor();
    bool Acquire(const QString &who, const QString &why);
    bool Held() const;

private:
    struct Lock;
    std::unique_ptr<Lock> lock_;
};

// A desktop notification (org.freedesktop.Notifications on the session bus).
void NotifyDesktop(const QString &application, const QString &summary, const QString &body);

} // namespace common
