/*
 * Turns a run's end into texts and actions: a one-line summary, a desktop notice when the window
 * is not active, and a full result message listing failures and notes. CompleteRun then applies
 * the chosen completion actions in a fixed order: turn-off, exit, message, output folder.
 */
#include "common/ui/run_end.h"

#include "common/desktop_session.h"
#include "common/ui/power_off_notice.h"
#include "common/ui/seam.h"

#include <QUrl>
#include <QWidget>

namespace common {

namespace {

QString FailedCount(int failed, int count, const QString &noun)
{
    return QString("%1 of %2 %3 failed to convert").arg(failed).arg(count).arg(noun);
}

} // namespace

QString RunSummary(RunEnd end, int failed, int count, const QString &noun)
{
    // Any end other than Completed reads as stopped, whatever the counts.
    if (end != RunEnd::Completed)
        return "The conversion was stopped.";
    if (failed == 0)
        return "The conversion is complete.";
    // e.g. failed 2, count 5, noun "files" gives "2 of 5 files failed to convert."
    return FailedCount(failed, count, noun) + ".";
}

void NotifyRunEnd(QWidget *window, const QString &application, const QString &summary,
                  const QString &outputFolder)
{
    // A window that is active gets no desktop notice.
    if (!window->isActiveWindow())
        NotifyDesktop(application, summary, outputFolder);
}

QString CompletionMessage(const QString &successText, const QList<FailedItem> &failed, int count,
                          const QString &noun, const QList<FailedItem> &notes)
{
    QString text = successText;
    // Any failure replaces successText entirely with the failure list.
    if (!failed.isEmpty()) {
        text = FailedCount(int(failed.size()), count, noun) + ":";
        for (const FailedItem &item : failed)
            text += "\n" + (item.reason.isEmpty() ? item.name : item.name + ": " + item.reason);
    }
    // What was converted otherwise than asked is said with the result, not
    // only in the log.
    if (!notes.isEmpty()) {
        text += "\n\nNotes:";
        for (const FailedItem &item : notes)
            text += "\n" + item.name + ": " + item.reason;
    }
    return text;
}

bool CompleteRun(QWidget *window, const QString &caption, const CompletionChoices &choices,
                 const QString &message, bool anyFailed, const QString &outputFolder)
{
    // A cancelled or failed turn-off returns false here and falls through to the exit choice.
    if (choices.turnOff && TurnOffAfterRun(window, caption))
        return true;
    // Choosing exit skips both the message and the output folder.
    if (choices.exit)
        return true;
    // A run with failures is not called complete, not even in the caption.
    Seam::Current().ShowMessage(window, anyFailed ? kFailedRunCaption : "Complete", message,
                                anyFailed ? Seam::Icon::Warning : Seam::Icon::Information);
    // The folder opens only after the message box is closed, since ShowMessage waits for it.
    if (choices.openFolder)
        OpenOrSay(window, QUrl::fromLocalFile(outputFolder));
    return false;
}

} // namespace common
