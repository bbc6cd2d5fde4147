#pragma once

namespace common {

// Asks systemd-logind to power the computer off (not interactively). Any
// failure, including no system bus or no logind, is silent.
void PowerOff();

} // namespace common

#include <QString>
#include <memory>

namespace common {

// Holds a systemd-logind "sleep" inhibitor lock (mode "block") while it
// lives, so the computer does not suspend under a running program. Without
// logind nothing happens and nothing is shown.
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

} // namespace common

namespace common {

// A desktop notification (org.freedesktop.Notifications on the session bus).
// Nothing happens when no notification service runs.
void NotifyDesktop(const QString &application, const QString &summary, const QString &body);

} // namespace common
