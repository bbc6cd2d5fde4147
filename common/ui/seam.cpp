#include "common/ui/seam.h"

#include "common/desktop_session.h"
#include "common/program_folder.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace common {

namespace {
Seam *installed = nullptr;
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
    QMessageBox box(icon == Icon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
                    caption, text, QMessageBox::Ok, owner);
    box.exec();
}

bool Seam::AskYesNo(QWidget *owner, const QString &caption, const QString &text)
{
    return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString Seam::SelectFolder(QWidget *owner, const QString &title)
{
    return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
}

QStringList Seam::OpenFiles(QWidget *owner, const QString &title, const QStringList &filters)
{
    return QFileDialog::getOpenFileNames(owner, title, QString(), filters.join(";;"));
}

QString Seam::SaveFile(QWidget *owner, const QString &title, const QString &filter,
                       const QString &defaultSuffix)
{
    QFileDialog dialog(owner, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void Seam::OpenUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

void Seam::PowerOff()
{
    common::PowerOff();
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

} // namespace common
