#pragma once
// Optical drives on Linux: /sys/block/sr*, their mount points and labels.

#include <QList>
#include <QString>
#include <QStringList>

namespace dvd {

struct OpticalDrive {
    QString device;     // e.g. /dev/sr0
    QString mountPoint; // empty when nothing is mounted
    QString label;
};

// The optical drives (/sys/block/sr*) with their mount points from a
// mountinfo text and their labels.
QList<OpticalDrive> FindOpticalDrives(const QString &sysBlock = "/sys/block",
                                      const QString &mountInfoFile = "/proc/self/mountinfo");
// The device of the optical drive a folder lies on; empty when none.
QString OpticalDeviceOf(const QString &folder);
// Entries for the drive list: mount point, " [", label or "No Disc", "]" for
// each drive with a mounted disc; *preselected is the last one with a label.
// *listed, when given, gets the drive of each entry.
QStringList DriveEntries(const QList<OpticalDrive> &drives, int *preselected,
                         QList<OpticalDrive> *listed = nullptr);

} // namespace dvd
