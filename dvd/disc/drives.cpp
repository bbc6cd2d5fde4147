/*
 * Finds the Linux optical drives, their mount points and their disc labels, and formats them for a
 * drive list. The sr* entries under the sys block folder give the devices, and the mount points
 * come from the first mountinfo line naming each device as its source. OpticalDeviceOf walks the
 * mounted drives to find the one whose mount point contains a folder. DriveEntries builds
 * "mountpoint [label]" texts and can hand back, in the same order, the drive behind each entry.
 */
#include "dvd/disc/drives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>

namespace dvd {

namespace {

// Mount points in mountinfo escape blanks and a few other bytes as \ooo.
QString Unescape(const QByteArray &field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QString::fromUtf8(out);
}

} // namespace

QList<OpticalDrive> FindOpticalDrives(const QString &sysBlock, const QString &mountInfoFile)
{
    QList<OpticalDrive> drives;
    QHash<QString, QString> mounts;
    QFile mountInfo(mountInfoFile);
    if (mountInfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : mountInfo.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            const int dash = static_cast<int>(fields.indexOf("-"));
            if (fields.size() < 5 || dash < 0 || dash + 2 >= fields.size())
                continue;
            // The mount source is two fields after the "-" separator; the mount point is always
            // field 4.
            const QString source = Unescape(fields.at(dash + 2));
            if (!mounts.contains(source))
                mounts.insert(source, Unescape(fields.at(4)));
        }
    }
    const QStringList names = QDir(sysBlock).entryList(
        {"sr*"}, QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        OpticalDrive drive;
        drive.device = "/dev/" + name;
        drive.mountPoint = mounts.value(drive.device);
        if (!drive.mountPoint.isEmpty())
            drive.label = QStorageInfo(drive.mountPoint).name();
        drives << drive;
    }
    return drives;
}

QString OpticalDeviceOf(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    for (const OpticalDrive &drive : FindOpticalDrives()) {
        if (drive.mountPoint.isEmpty())
            continue;
        const QString root =
            drive.mountPoint.endsWith('/') ? drive.mountPoint : drive.mountPoint + "/";
        // The trailing slash on root stops /media/dvd from matching /media/dvd2.
        if (canonical == drive.mountPoint || canonical.startsWith(root))
            return drive.device;
    }
    return QString();
}

QStringList DriveEntries(const QList<OpticalDrive> &drives, int *preselected,
                         QList<OpticalDrive> *listed)
{
    QStringList entries;
    *preselected = 0;
    for (const OpticalDrive &drive : drives) {
        if (drive.mountPoint.isEmpty())
            continue; // no disc, or one whose volume cannot be read
        const QString label = drive.label.isEmpty() ? "No Disc" : drive.label;
        entries << drive.mountPoint + " [" + label + "]";
        // listed receives only the drives that got an entry, so entry i and listed[i] describe the
        // same drive.
        if (listed)
            *listed << drive;
        if (label != "No Disc")
            *preselected = int(entries.size()) - 1;
    }
    return entries;
}

} // namespace dvd
