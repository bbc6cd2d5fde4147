#include "common/ui/seam.h"

#include "common/power_off.h"
#include "common/ui/power_off_notice.h"

#include "common/desktop_session.h"
#include "common/program_folder.h"
#include "common/run.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>

namespace common {

namespace {

Seam *installed = nullptr;
QString lastFolder;

QMessageBox::Icon BoxIcon(Seam::Icon icon)
{
    switch (icon) {
    case Seam::Icon::Information:
        return QMessageBox::Information;
    case Seam::Icon::Warning:
        return QMessageBox::Warning;
    case Seam::Icon::Critical:
        return QMessageBox::Critical;
    case Seam::Icon::Plain:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString DialogStartFolder()
{
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        return lastFolder;
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir())
        return videos;
    return QDir::homePath();
}

void RememberDialogFolder(const QString &chosen)
{
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    lastFolder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

Seam &Seam::Current()
{
    static Seam real;
    return installed ? *installed : real;
}

void Seam::Install(Seam *seam)
{
    installed = seam;
}

void Seam::ShowMessage(QWidget *owner, const QString &caption, const QString &text, Icon icon)
{
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, owner);
    box.exec();
}

bool Seam::AskYesNo(QWidget *owner, const QString &caption, const QString &text)
{
    return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString Seam::SelectFolder(QWidget *owner, const QString &title)
{
    const QString folder = QFileDialog::getExistingDirectory(owner, title, DialogStartFolder(),
                                                             QFileDialog::ShowDirsOnly);
    RememberDialogFolder(folder);
    return folder;
}

QStringList Seam::OpenFiles(QWidget *owner, const QString &title, const QStringList &filters)
{
    const QStringList files =
        QFileDialog::getOpenFileNames(owner, title, DialogStartFolder(), filters.join(";;"));
    if (!files.isEmpty())
        RememberDialogFolder(files.first());
    return files;
}

QString Seam::SaveFile(QWidget *owner, const QString &title, const QString &filter,
                       const QString &defaultSuffix)
{
    QFileDialog dialog(owner, title, DialogStartFolder(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    RememberDialogFolder(dialog.selectedFiles().first());
    return dialog.selectedFiles().first();
}

void Seam::OpenUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

bool Seam::ConfirmPowerOff(QWidget *owner, const QString &caption)
{
    return CountDownToPowerOff(owner, caption);
}

bool Seam::PowerOff(QString *error)
{
    return RequestPowerOff(error);
}

QString SelectFolder(QWidget *owner, const QString &title)
{
    return Seam::Current().SelectFolder(owner, title);
}

void BrowseFolderInto(QWidget *owner, QLineEdit *box)
{
    const QString folder = SelectFolder(owner, "Select the output directory.");
    if (!folder.isEmpty())
        box->setText(WithTrailingBackslash(folder));
}

bool OutputFolderAccepted(QWidget *owner, QLineEdit *box)
{
    QString caption = "Output path does not exist";
    QString text = OutputFolderProblem(box->text());
    if (text.isEmpty()) {
        caption = "Output path";
        text = FolderRefusal(box->text(), "output folder");
        if (!text.isEmpty())
            text += " Please specify another one.";
    }
    if (text.isEmpty())
        return true;
    Seam::Current().ShowMessage(owner, caption, text, Seam::Icon::Warning);
    box->setFocus();
    return false;
}

} // namespace common
