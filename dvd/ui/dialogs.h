#pragma once
// The DVD program's small dialogs: the volume name, "Open a DVD" and the
// length range of the titles to check.

#include "dvd/disc/drives.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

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

// "Check titles between … and … minutes": the episodes of a series disc.
class TCheckLengthForm : public QDialog {
    Q_OBJECT
public:
    explicit TCheckLengthForm(QWidget *parent);
    QSpinBox *spnLeast;
    QSpinBox *spnMost;
    QPushButton *btnOK;
    QPushButton *btnCancel;
};

// "Open a DVD": the optical drives.
class TOpenDVDForm : public QDialog {
    Q_OBJECT
public:
    explicit TOpenDVDForm(QWidget *parent);

    void FillDriveList();
    void SetDrives(const QList<OpticalDrive> &drives);
    // The chosen drive's VIDEO_TS folder and its volume name.
    QString ChosenFolder() const { return chosenFolder_; }
    QString ChosenVolumeName() const { return chosenVolume_; }

    QComboBox *cmbDrive;
    QPushButton *btnRefresh;
    QPushButton *btnOpen;
    QPushButton *btnCancel;
    // Without an optical drive: the reason, and the other ways to a DVD.
    QLabel *labNoDrive;
    QPushButton *btnOpenDir;
    QPushButton *btnOpenImage;

    static constexpr char kNoDriveText[] =
        "No optical drive is found. Please open a DVD folder or an ISO image.";

public slots:
    void btnOpenClick();

signals:
    // The dialog closed for "Open a Directory" or "Open an ISO image".
    void OpenFolderChosen();
    void OpenImageChosen();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString chosenFolder_;
    QString chosenVolume_;
};

} // namespace dvd
