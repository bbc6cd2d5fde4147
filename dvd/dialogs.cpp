/*
 * Builds two small Qt dialogs: one for entering a DVD volume name, and one for choosing a mounted
 * optical drive. FindOpticalDrives lists the sr* entries under a sys block folder. It pairs each
 * resulting /dev/ device with a mount point taken from a mountinfo text, and with a label from
 * QStorageInfo. DriveEntries turns the mounted drives into "mountpoint [label]" texts.
 * TOpenDVDForm refills its combo box from those texts each time it is shown or Refresh is pressed.
 * btnOpenClick parses the chosen text back into a VIDEO_TS folder and a volume name, and accepts
 * only when that folder exists.
 */
#include "dvd/dialogs.h"

#include "common/ui/seam.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace dvd {

TEditDVDVolumeForm::TEditDVDVolumeForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Edit the DVD Volume");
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
    setFixedSize(409, 159);
}

namespace {

// Mount points in mountinfo escape blanks and a few other bytes as \ooo.
QString Unescape(const QByteArray &field)
{
    // A backslash followed by three octal digits becomes that one byte, so "\040" becomes a blank;
    // a backslash without three valid octal digits stays as it is. The bytes are decoded as UTF-8
    // only at the end, so a multi-byte character escaped byte by byte comes back whole.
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

}  // namespace

QList<OpticalDrive> FindOpticalDrives(const QString &sysBlock, const QString &mountInfoFile)
{
    QList<OpticalDrive> drives;
    QHash<QString, QString> mounts;
    QFile mountInfo(mountInfoFile);
    if (mountInfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : mountInfo.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // Optional fields come before the "-" separator, so it is searched for rather than
            // counted. In "36 35 98:0 / /mnt/dvd rw - iso9660 /dev/sr0 ro", field 4 is "/mnt/dvd",
            // dash is 6 and field 8 is "/dev/sr0". Short lines are skipped, including the empty
            // one after the final newline.
            const int dash = static_cast<int>(fields.indexOf("-"));
            if (fields.size() < 5 || dash < 0 || dash + 2 >= fields.size())
                continue;
            const QString source = Unescape(fields.at(dash + 2));
            // Only the first line for a source counts, so a disc mounted twice keeps its earlier
            // mount point.
            if (!mounts.contains(source))
                mounts.insert(source, Unescape(fields.at(4)));
        }
    }
    const QStringList names =
        QDir(sysBlock).entryList({"sr*"}, QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot,
                                 QDir::Name);
    for (const QString &name : names) {
        OpticalDrive drive;
        drive.device = "/dev/" + name;
        // A device with no mountinfo line gets an empty mount point, and no label is read for it.
        drive.mountPoint = mounts.value(drive.device);
        if (!drive.mountPoint.isEmpty())
            drive.label = QStorageInfo(drive.mountPoint).name();
        drives << drive;
    }
    return drives;
}

QString OpticalDeviceOf(const QString &folder)
{
    // canonicalFilePath is empty for a folder that does not exist, and an empty path matches no
    // mount point.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    for (const OpticalDrive &drive : FindOpticalDrives()) {
        if (drive.mountPoint.isEmpty())
            continue;
        // The added slash keeps /media/dvd from claiming /media/dvd2/x, while "/" is used
        // unchanged.
        const QString root = drive.mountPoint.endsWith('/') ? drive.mountPoint : drive.mountPoint + "/";
        if (canonical == drive.mountPoint || canonical.startsWith(root))
            return drive.device;
    }
    return QString();
}

QStringList DriveEntries(const QList<OpticalDrive> &drives, int *preselected)
{
    QStringList entries;
    *preselected = 0;
    for (const OpticalDrive &drive : drives) {
        if (drive.mountPoint.isEmpty())
            continue;  // no disc, or one whose volume cannot be read
        // With sr0 at /media/a labelled MOVIE, sr1 unmounted and sr2 at /media/b unlabelled, the
        // entries are "/media/a [MOVIE]" and "/media/b [No Disc]", and preselected is 0.
        const QString label = drive.label.isEmpty() ? "No Disc" : drive.label;
        entries << drive.mountPoint + " [" + label + "]";
        if (label != "No Disc")
            *preselected = int(entries.size()) - 1;
    }
    return entries;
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
    auto *buttons = new QHBoxLayout;
    btnRefresh = new QPushButton("&Refresh");
    btnOpen = new QPushButton("&Open");
    btnCancel = new QPushButton("&Cancel");
    btnOpen->setDefault(true);
    buttons->addWidget(btnRefresh);
    buttons->addStretch(1);
    buttons->addWidget(btnOpen);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnRefresh, &QPushButton::clicked, this, &TOpenDVDForm::FillDriveList);
    connect(btnOpen, &QPushButton::clicked, this, &TOpenDVDForm::btnOpenClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(360);
}

void TOpenDVDForm::showEvent(QShowEvent *event)
{
    // Refilling before the dialog appears makes the list follow discs inserted or mounted since
    // the last showing.
    FillDriveList();
    QDialog::showEvent(event);
}

void TOpenDVDForm::FillDriveList()
{
    int preselected = 0;
    cmbDrive->clear();
    cmbDrive->addItems(DriveEntries(FindOpticalDrives(), &preselected));
    // Index -1 leaves the combo box blank, so btnOpenClick then sees empty text.
    cmbDrive->setCurrentIndex(cmbDrive->count() > 0 ? preselected : -1);
}

void TOpenDVDForm::btnOpenClick()
{
    const QString entry = cmbDrive->currentText();
    // "/media/dvd [MOVIE]" gives the root "/media/dvd" and the folder "/media/dvd/VIDEO_TS/".
    const int bracket = static_cast<int>(entry.lastIndexOf(" ["));
    const QString root = bracket >= 0 ? entry.left(bracket) : entry;
    const QString folder = (root.endsWith('/') ? root : root + "/") + "VIDEO_TS/";
    // An empty entry would yield "/VIDEO_TS/", so it is refused before that folder could be found
    // at the root.
    if (entry.isEmpty() || !QFileInfo(folder).isDir()) {
        common::Seam::Current().ShowMessage(this, "No DVD Detected.",
                                            folder + " is not found. Please insert a DVD disc.");
        return;
    }
    chosenFolder_ = folder;
    // The text after the first '[' with the closing bracket dropped: "MOVIE" for the example
    // above.
    chosenVolume_ = entry.mid(entry.indexOf('[') + 1).chopped(1);
    accept();
}

}  // namespace dvd
