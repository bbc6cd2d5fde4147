#pragma once
// A seam that records what the programs would show or do on the desktop and
// answers pickers and questions with prepared replies.

#include "common/ui/seam.h"

#include <QRegularExpression>
#include <QStringList>

#include <QStringList>
#include <functional>

namespace testing {

class RecordingSeam : public common::Seam {
public:
    RecordingSeam() { Install(this); }
    ~RecordingSeam() override { Install(nullptr); }

    QStringList events;      // "message|caption|text", "open|url", "poweroff", "ask|caption"
    QStringList filesToOpen; // the next OpenFiles answer
    QString folderToSelect;  // the next SelectFolder answer
    QString fileToSave;      // the next SaveFile answer
    bool answerYes = true;
    std::function<void()> onAsk; // called while a question is asked
    bool cancelPowerOff = false;
    bool powerOffFails = false;

    QList<Icon> icons; // one per message, in order

    void ShowMessage(QWidget *, const QString &caption, const QString &text, Icon icon) override
    {
        events << "message|" + caption + "|" + text;
        icons << icon;
    }
    bool AskYesNo(QWidget *, const QString &caption, const QString &) override
    {
        events << "ask|" + caption;
        if (onAsk)
            onAsk();
        return answerYes;
    }
    QString SelectFolder(QWidget *, const QString &title) override
    {
        events << "folder|" + title;
        return folderToSelect;
    }
    QStringList filePickers; // the titles of the file pickers shown
    QStringList OpenFiles(QWidget *, const QString &title, const QStringList &) override
    {
        filePickers << title;
        return filesToOpen;
    }
    QString saveFolder; // where the last SaveFile would have opened
    QString SaveFile(QWidget *, const QString &, const QString &, const QString &,
                     const QString &startFolder) override
    {
        saveFolder = startFolder;
        return fileToSave;
    }
    bool openFails = false; // as on a desktop with no handler for anything
    bool OpenUrl(const QUrl &url) override
    {
        events << "open|" + (url.isLocalFile() ? url.toLocalFile() : url.toString());
        return !openFails;
    }
    // The notice is answered at once: the countdown runs out unless told.
    bool ConfirmPowerOff(QWidget *, const QString &) override { return !cancelPowerOff; }
    bool PowerOff(QString *error) override
    {
        events << "poweroff";
        if (!powerOffFails)
            return true;
        *error = "no logind";
        return false;
    }

    QStringList Messages() const { return events.filter(QRegularExpression("^message\\|")); }
};

} // namespace testing
