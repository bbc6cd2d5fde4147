#pragma once
// Everything that would wait for a person or act on the desktop goes through
// this seam: message boxes, questions, file and folder pickers, opening
// files and addresses, powering off. Tests install a recording seam.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QDialog;
class QLineEdit;
class QWidget;

namespace common {

class Seam {
public:
    // Failures show Warning (the user can put it right) or Critical (the
    // program could not do its work); Information is for news.
    enum class Icon { Information, Plain, Warning, Critical };

    virtual ~Seam() = default;
    virtual void ShowMessage(QWidget *owner, const QString &caption, const QString &text,
                             Icon icon = Icon::Information);
    virtual bool AskYesNo(QWidget *owner, const QString &caption, const QString &text);
    // Empty when the user cancels.
    virtual QString SelectFolder(QWidget *owner, const QString &title);
    virtual QStringList OpenFiles(QWidget *owner, const QString &title, const QStringList &filters);
    // startFolder: where the dialog opens (else DialogStartFolder()).
    virtual QString SaveFile(QWidget *owner, const QString &title, const QString &filter,
                             const QString &defaultSuffix, const QString &startFolder = QString());
    // False when no program on the desktop took the address.
    virtual bool OpenUrl(const QUrl &url);
    // The notice before turning off: true when its countdown ran out.
    virtual bool ConfirmPowerOff(QWidget *owner, const QString &caption);
    // False with the reason when the request failed.
    virtual bool PowerOff(QString *error);

    static Seam &Current();
    // Installs a seam (tests); nullptr puts the real one back.
    static void Install(Seam *seam);
};

// The box ShowMessage shows: a message box; a text too long for one (a long
// list of failed items) keeps its first line on top and the rest in a
// scrolling field, so that the box fits the screen and OK stays in reach.
std::unique_ptr<QDialog> MakeMessageBox(QWidget *owner, const QString &caption, const QString &text,
                                        Seam::Icon icon);

// Opens a file, folder or address through the seam; when nothing on the
// desktop opens it, says so in a message instead of doing nothing at all.
void OpenOrSay(QWidget *owner, const QUrl &url);

// Where file and folder dialogs open: the folder used last in this run,
// else the user's video folder (else the home folder), never the program
// folder.
QString DialogStartFolder();
// A file or folder the user chose: its folder is where the next dialog opens.
void RememberDialogFolder(const QString &chosen);

// The folder picker of the settings dialog and the main windows: the chosen
// folder, or an empty text.
QString SelectFolder(QWidget *owner, const QString &title);

// "Select the output directory.": a picked folder goes into the box with a
// trailing separator; a cancel changes nothing.
void BrowseFolderInto(QWidget *owner, QLineEdit *box);
// Start's check of the output folder in the box: a folder that is missing or
// cannot be written is told in a warning and the box takes the focus.
bool OutputFolderAccepted(QWidget *owner, QLineEdit *box);

} // namespace common
