/*
 * Builds the three window-modal dialogs of the DVD window in code: a one-line prefix editor, a
 * pair of minute spin boxes for a length range, and a drive chooser. The first two only connect OK
 * and Cancel to accept and reject, and leave reading their widgets to the caller. The drive
 * chooser refills its combo box from FindOpticalDrives each time it is shown or Refresh is
 * pressed, and keeps each entry's mount point and label as item data. On Open it checks for a
 * VIDEO_TS folder and stores the folder and label before accepting. With no drive at all it shows
 * a folder button and an image button, which close the dialog and emit a signal instead.
 */
#include "dvd/ui/dialogs.h"

#include "common/ui/seam.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace dvd {

namespace {

// Item-data roles for each combo entry. The mount point is read back as the disc root and the
// label as the volume name, so neither has to be parsed out of the displayed text.
constexpr int kRootRole = Qt::UserRole;
constexpr int kLabelRole = Qt::UserRole + 1;

} // namespace

TEditDVDVolumeForm::TEditDVDVolumeForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Edit the DVD Volume");
    // Window-modal, so only the parent window is blocked. The main window opens it with open() and
    // reads edtDVDVolume in its accepted handler.
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("DVD Volume (Prefixsion of output files:)"));
    edtDVDVolume = new QLineEdit;
    layout->addWidget(edtDVDVolume);
    auto *buttons = new QHBoxLayout;
    btnOK = new QPushButton("&OK");
    btnCancel = new QPushButton("&Cancel");
    btnOK->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Fixed at 409 by 159 pixels, so the user cannot resize it and the layout is stretched to that
    // box.
    setFixedSize(409, 159);
}

TCheckLengthForm::TCheckLengthForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Check Titles by Length");
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    spnLeast = new QSpinBox;
    spnMost = new QSpinBox;
    // A series episode runs from about 20 to 60 minutes.
    for (QSpinBox *box : {spnLeast, spnMost})
        box->setRange(0, 999);
    // The two boxes are independent of each other, so spnLeast may end up above spnMost. The
    // caller gets both values as the user left them.
    spnLeast->setValue(20);
    spnMost->setValue(60);
    row->addWidget(new QLabel("Check titles between"));
    row->addWidget(spnLeast);
    row->addWidget(new QLabel("and"));
    row->addWidget(spnMost);
    row->addWidget(new QLabel("minutes"));
    layout->addLayout(row);
    auto *buttons = new QHBoxLayout;
    btnOK = new QPushButton("&OK");
    btnCancel = new QPushButton("&Cancel");
    btnOK->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TOpenDVDForm::TOpenDVDForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Open a DVD");
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel("DVD Disc:"));
    cmbDrive = new QComboBox;
    row->addWidget(cmbDrive, 1);
    layout->addLayout(row);
    // The same kNoDriveText is the body of the message in btnOpenClick, so the label and the
    // message read alike.
    labNoDrive = new QLabel(kNoDriveText);
    labNoDrive->setWordWrap(true);
    layout->addWidget(labNoDrive);
    auto *others = new QHBoxLayout;
    btnOpenDir = new QPushButton("Open a &Directory...");
    btnOpenImage = new QPushButton("Open an &ISO image...");
    others->addStretch(1);
    others->addWidget(btnOpenDir);
    others->addWidget(btnOpenImage);
    layout->addLayout(others);
    auto *buttons = new QHBoxLayout;
    btnRefresh = new QPushButton("&Refresh");
    btnOpen = new QPushButton("&Open");
    btnCancel = new QPushButton("&Cancel");
    // Open is the default (Enter) button while drives exist. SetDrives moves the default to
    // btnOpenDir when there are none.
    btnOpen->setDefault(true);
    buttons->addWidget(btnRefresh);
    buttons->addStretch(1);
    buttons->addWidget(btnOpen);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // Refresh queries the drives again without closing the dialog. showEvent does the same on
    // every opening.
    connect(btnRefresh, &QPushButton::clicked, this, &TOpenDVDForm::FillDriveList);
    connect(btnOpen, &QPushButton::clicked, this, &TOpenDVDForm::btnOpenClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // These close the dialog with reject, so accepted never fires and no drive is opened. The
    // signal then lets the main window run its own folder or file picker.
    connect(btnOpenDir, &QPushButton::clicked, this, [this] {
        reject();
        emit OpenFolderChosen();
    });
    connect(btnOpenImage, &QPushButton::clicked, this, [this] {
        reject();
        emit OpenImageChosen();
    });
    setMinimumWidth(360);
    // Starts from an empty list, so the no-drive widgets are in a defined state before the first
    // show fills in the real drives.
    SetDrives({});
}

void TOpenDVDForm::showEvent(QShowEvent *event)
{
    // Drives are queried before the dialog is painted, so each opening shows the discs inserted
    // now, not those of the previous opening.
    FillDriveList();
    QDialog::showEvent(event);
}

void TOpenDVDForm::FillDriveList()
{
    SetDrives(FindOpticalDrives());
}

void TOpenDVDForm::SetDrives(const QList<OpticalDrive> &drives)
{
    // DriveEntries returns the texts and fills preselected and listed. The loop below pairs
    // listed[i] with combo item i, so the texts and listed must come back in the same order.
    int preselected = 0;
    QList<OpticalDrive> listed;
    cmbDrive->clear();
    cmbDrive->addItems(DriveEntries(drives, &preselected, &listed));
    // The root and label stay apart from the entry's text: either may hold " [".
    for (int i = 0; i < listed.size(); ++i) {
        cmbDrive->setItemData(i, listed.at(i).mountPoint, kRootRole);
        // A disc without a label gives no prefix ("No Disc" is the entry's text only).
        cmbDrive->setItemData(i, listed.at(i).label, kLabelRole);
    }
    // An empty combo gets index -1. Its currentText is then empty, and btnOpenClick reports that
    // no DVD was detected.
    cmbDrive->setCurrentIndex(cmbDrive->count() > 0 ? preselected : -1);
    // No drive at all: no disc can be inserted, so the dialog says so and
    // offers a folder or an image instead of a drive list that stays empty.
    const bool noDrive = drives.isEmpty();
    labNoDrive->setVisible(noDrive);
    btnOpenDir->setVisible(noDrive);
    btnOpenImage->setVisible(noDrive);
    cmbDrive->setEnabled(!noDrive);
    // Only one button may be default: the two lines below make Open a Directory the default when
    // there is no drive, and Open the default otherwise, clearing the other button.
    btnOpen->setEnabled(!noDrive);
    (noDrive ? btnOpenDir : btnOpen)->setDefault(true);
    (noDrive ? btnOpen : btnOpenDir)->setDefault(false);
}

void TOpenDVDForm::btnOpenClick()
{
    // Empty when the combo has no entries or no current item.
    const QString entry = cmbDrive->currentText();
    // btnOpenClick is a public slot and can run without the button being clicked, so it checks the
    // disabled state itself.
    if (!btnOpen->isEnabled()) {
        common::Seam::Current().ShowMessage(this, "No Optical Drive", kNoDriveText);
        return;
    }
    if (entry.isEmpty()) {
        // Drives, but none holds a disc that can be read: there is no
        // folder to name ("/VIDEO_TS/" would be one of this computer's).
        common::Seam::Current().ShowMessage(this, "No DVD Detected.",
                                            "No DVD is found in the optical drive. Please "
                                            "insert a DVD disc.");
        return;
    }
    const QString root = cmbDrive->currentData(kRootRole).toString();
    // Appends VIDEO_TS/ to the mount point, adding a slash only when one is missing. For example,
    // /media/disc gives /media/disc/VIDEO_TS/, and / gives /VIDEO_TS/.
    const QString folder = (root.endsWith('/') ? root : root + "/") + "VIDEO_TS/";
    // The list may have been filled before the disc was taken out, so the folder is checked again
    // here. The message names the exact path that was tried.
    if (!QFileInfo(folder).isDir()) {
        common::Seam::Current().ShowMessage(this, "No DVD Detected.",
                                            folder + " is not found. Please insert a DVD disc.");
        return;
    }
    // Stored before accept(), because the main window's accepted handler reads ChosenFolder and
    // ChosenVolumeName at once. A rejected dialog leaves the previous values in place.
    chosenFolder_ = folder;
    chosenVolume_ = cmbDrive->currentData(kLabelRole).toString();
    accept();
}

} // namespace dvd
