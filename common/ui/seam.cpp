/*
 * Routes the programs' dialogs, file choosers, address opening and power-off through one Seam
 * object: Current returns the object given to Install, or a default one when none is installed.
 * The free helpers keep the last chosen folder in file-level state, so every file and folder
 * dialog starts where the previous one ended. Messages longer than twelve lines or 1200 characters
 * are shown in a dialog built here, with a scrolling text box instead of a plain message box.
 */
#include "common/ui/seam.h"

#include "common/power_off.h"
#include "common/ui/power_off_notice.h"

#include "common/desktop_session.h"
#include "common/program_folder.h"
#include "common/run.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>

#include <algorithm>

namespace common {

namespace {

// Not owned; what Install was given must outlive its use, and Install(nullptr) brings back the
// default.
Seam *installed = nullptr;
// Shared by all dialogs and kept only while the program runs.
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
    // Plain and any other value get no icon.
    return QMessageBox::NoIcon;
}

} // namespace

QString DialogStartFolder()
{
    // The order is the remembered folder if it still exists, then the user's videos folder, then
    // the home folder.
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
    // A chosen file remembers its folder; a chosen folder remembers itself.
    lastFolder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

Seam &Seam::Current()
{
    // The default seam is built on first use and lives until the program ends.
    static Seam real;
    return installed ? *installed : real;
}

void Seam::Install(Seam *seam)
{
    installed = seam;
}

std::unique_ptr<QDialog> MakeMessageBox(QWidget *owner, const QString &caption, const QString &text,
                                        Seam::Icon icon)
{
    constexpr int kBoxLines = 12;
    constexpr int kBoxChars = 1200;
    // Lines are newlines plus one, e.g. 13 lines or 1201 characters switch to the built dialog.
    const int lines = int(text.count('\n')) + 1;
    if (lines <= kBoxLines && text.size() <= kBoxChars)
        return std::make_unique<QMessageBox>(BoxIcon(icon), caption, text, QMessageBox::Ok, owner);

    auto box = std::make_unique<QDialog>(owner);
    box->setWindowTitle(caption);
    auto *layout = new QGridLayout(box.get());
    if (icon != Seam::Icon::Plain) {
        const QStyle::StandardPixmap standard =
            icon == Seam::Icon::Warning    ? QStyle::SP_MessageBoxWarning
            : icon == Seam::Icon::Critical ? QStyle::SP_MessageBoxCritical
                                           : QStyle::SP_MessageBoxInformation;
        auto *picture = new QLabel;
        const int side =
            box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box.get());
        picture->setPixmap(box->style()->standardIcon(standard, nullptr, box.get()).pixmap(side));
        picture->setAlignment(Qt::AlignTop);
        layout->addWidget(picture, 0, 0, 2, 1);
    }
    const qsizetype firstBreak = text.indexOf('\n');
    // Text without a newline leaves the head empty and puts the whole text in the scrolling box.
    auto *head = new QLabel(firstBreak < 0 ? QString() : text.left(firstBreak));
    head->setObjectName("messageHead");
    head->setWordWrap(true);
    head->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(head, 0, 1);
    auto *rest = new QPlainTextEdit(firstBreak < 0 ? text : text.mid(firstBreak + 1));
    rest->setObjectName("messageList");
    rest->setReadOnly(true);
    rest->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Wide enough for a reason per line, never more than the screen takes.
    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    // With no screen known, 800 by 600 is assumed.
    const QSize room = screen ? screen->availableGeometry().size() : QSize(800, 600);
    const int lineHeight = rest->fontMetrics().lineSpacing();
    // Room for 72 average characters, but no more than half the screen: 7-pixel characters ask 504
    // pixels, cut to 400 on an 800-pixel screen.
    rest->setMinimumSize(std::min(rest->fontMetrics().averageCharWidth() * 72, room.width() / 2),
                         std::min(lineHeight * 6, room.height() / 4));
    // At most 14 lines high, and no more than half the screen's height.
    rest->setMaximumHeight(std::min(lineHeight * (kBoxLines + 2), room.height() / 2));
    layout->addWidget(rest, 1, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, box.get(), &QDialog::accept);
    layout->addWidget(buttons, 2, 0, 1, 2);
    // OK is default and focused, so Enter closes the box.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    return box;
}

void Seam::ShowMessage(QWidget *owner, const QString &caption, const QString &text, Icon icon)
{
    MakeMessageBox(owner, caption, text, icon)->exec();
}

bool Seam::AskYesNo(QWidget *owner, const QString &caption, const QString &text)
{
    return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString Seam::SelectFolder(QWidget *owner, const QString &title)
{
    // A cancelled choice gives an empty string, which RememberDialogFolder ignores.
    const QString folder = QFileDialog::getExistingDirectory(owner, title, DialogStartFolder(),
                                                             QFileDialog::ShowDirsOnly);
    RememberDialogFolder(folder);
    return folder;
}

QStringList Seam::OpenFiles(QWidget *owner, const QString &title, const QStringList &filters)
{
    const QStringList files =
        QFileDialog::getOpenFileNames(owner, title, DialogStartFolder(), filters.join(";;"));
    // The first chosen file's folder is remembered for the next dialog.
    if (!files.isEmpty())
        RememberDialogFolder(files.first());
    return files;
}

QString Seam::SaveFile(QWidget *owner, const QString &title, const QString &filter,
                       const QString &defaultSuffix, const QString &startFolder)
{
    // A given startFolder overrides the remembered one, but the chosen file is still remembered
    // afterwards.
    QFileDialog dialog(owner, title, startFolder.isEmpty() ? DialogStartFolder() : startFolder,
                       filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    RememberDialogFolder(dialog.selectedFiles().first());
    return dialog.selectedFiles().first();
}

bool Seam::OpenUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void OpenOrSay(QWidget *owner, const QUrl &url)
{
    if (Seam::Current().OpenUrl(url))
        return;
    QString text;
    // The warning is picked by the address's kind; for mailto the path is the mail address itself.
    if (url.isLocalFile())
        text = "No program on this computer opens \"" + url.toLocalFile() + "\".";
    else if (url.scheme() == "mailto")
        text = "No e-mail program is set up on this computer. Please write to " + url.path() +
               " from the e-mail program you use.";
    else
        text = "No web browser is set up on this computer. The address is " + url.toString() + ".";
    Seam::Current().ShowMessage(owner, "Cannot open", text, Seam::Icon::Warning);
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
    // Cancelling leaves the box's text as it was.
    if (!folder.isEmpty())
        box->setText(WithTrailingBackslash(folder));
}

bool OutputFolderAccepted(QWidget *owner, QLineEdit *box)
{
    // OutputFolderProblem is asked first; FolderRefusal is asked only when it finds nothing, and
    // true comes only when both are empty.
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
    // Focus goes back to the box so the user can correct the path at once.
    box->setFocus();
    return false;
}

} // namespace common
