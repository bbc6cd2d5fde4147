#pragma once
// What the programs ask of the desktop session around a run: keep the
// computer from suspending while the DVD program runs and tell the user when
// a run ends out of sight. Each goes over D-Bus to logind or the
// notification service; where they are missing, nothing happens and nothing
// is shown. Turning the computer off, whose failure is told, is in
// power_off.h.

#include <QString>

#include <memory>

namespace common {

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
