#pragma once
// The DVD program's small dialogs: the volume name and "Open a DVD".

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace dvd {

// "Edit the DVD Volume": the prefix of output file names.
class TEditDVDVolumeForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditDVDVolumeForm(QWidget *parent);
    QLineEdit *edtDVDVolume;
    QPushButton *btnOK;
    QPushButton *btnCancel;
};

struct OpticalDrive {
    QString device;      // e.g. /dev/sr0
    QString mountPoint;  // empty when nothing is mounted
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
QStringList DriveEntries(const QList<OpticalDrive> &drives, int *preselected);

// "Open a DVD": the optical drives.
class TOpenDVDForm : public QDialog {
    Q_OBJECT
public:
    explicit TOpenDVDForm(QWidget *parent);

    void FillDriveList();
    // The chosen drive's VIDEO_TS folder and its volume name.
    QString ChosenFolder() const { return chosenFolder_; }
    QString ChosenVolumeName() const { return chosenVolume_; }

    QComboBox *cmbDrive;
    QPushButton *btnRefresh;
    QPushButton *btnOpen;
    QPushButton *btnCancel;

public slots:
    void btnOpenClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString chosenFolder_;
    QString chosenVolume_;
};

}  // namespace dvd
