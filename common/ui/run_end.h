#pragma once
// What a main window does when a run ends, the same in both programs: the
// desktop notification when the run ended out of sight, and the completion
// actions the preferences choose (turn off, exit, the result message, open
// the output folder).

#include "common/run.h"
#include "common/ui/seam.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace common {

// "The conversion is complete.", "2 of 5 files failed to convert." or "The
// conversion was stopped."; noun names the items ("files", "items").
QString RunSummary(RunEnd end, int failed, int count, const QString &noun);

// Tells the desktop how a run ended when the window is not the active one.
void NotifyRunEnd(QWidget *window, const QString &application, const QString &summary,
                  const QString &outputFolder);

struct FailedItem {
    QString name;
    QString reason; // empty when not known
};

// The result message: successText, or "N of M <noun> failed to convert:"
// with one failed item per line ("name: reason", or the name alone); then
// the notes of converted items ("name: note"), under "Notes:".
QString CompletionMessage(const QString &successText, const QList<FailedItem> &failed, int count,
                          const QString &noun, const QList<FailedItem> &notes = {});

struct CompletionChoices {
    bool turnOff = false;
    bool exit = false;
    bool openFolder = false;
};

// The result message's caption after a run in which items failed.
constexpr char kFailedRunCaption[] = "Conversion ended with failures";

// After a completed run: turns the computer off (after the cancellable
// notice) or ends the program when chosen (true: the window is to close
// now), else shows the result message (a warning when anything failed) and
// opens the output folder when chosen. A cancelled or refused turn-off goes
// on as if it had not been chosen.
bool CompleteRun(QWidget *window, const QString &caption, const CompletionChoices &choices,
                 const QString &message, bool anyFailed, const QString &outputFolder);

} // namespace common
