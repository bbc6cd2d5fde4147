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

// What the program's launcher icon shows of a run.
struct LauncherState {
    double progress = 0; // 0 to 1
    bool progressVisible = false;
    qint64 count = 0; // the items left
    bool countVisible = false;
    bool urgent = false; // an item failed
};

// Sends the launcher's state for the desktop file desktopId (without
// ".desktop"): the com.canonical.Unity.LauncherEntry "Update" signal on the
// session bus, which docks and panels follow where they support it.
void UpdateLauncher(const QString &desktopId, const LauncherState &state);

} // namespace common
