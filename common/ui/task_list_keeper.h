#pragma once
// What both windows do to keep their task list across a crash (see
// task_list_file.h): the program's list file is taken when the window is
// made; once the window is on screen and painted (or at a Start before that),
// a list that a dead owner left with items still to convert is offered back
// once, "Restore the last task list (N items, M already converted)?", Yes
// being the default; every change is written
// (shortly after, or at once for an item's state); the window's end removes
// the file. The keeper adds the chosen profile and output folder to the
// window's own items.

#include "common/task_list_file.h"

#include <QJsonObject>
#include <QObject>

#include <functional>

class QAbstractItemModel;
class QWidget;

namespace common {

class TWindowShell;

// The question for a list of counts.items items, counts.complete of them done.
QString RestoreQuestion(const TaskListCounts &counts);

class TTaskListKeeper : public QObject {
    Q_OBJECT
public:
    // program: "vidconv" or "dvdconv". model: the window's list or tree,
    // whose every change is written. source: the window's list, its "items"
    // and what else it keeps of its own. restore: puts a list the user wants
    // back into the window (the keeper sets profile and output folder
    // afterwards).
    TTaskListKeeper(QWidget *window, TWindowShell *shell, const QString &program,
                    const QAbstractItemModel *model, std::function<QJsonObject()> source,
                    std::function<void(const QJsonObject &)> restore);

    // A window that goes before its first show leaves a dead owner's list
    // for the next start; any other ends with nothing to restore.
    ~TTaskListKeeper() override;

    // Until the question is answered, the dead owner's list stays as it is.
    void Changed();
    void SaveNow();
    TaskListFile &File() { return file_; }

    // Asks now, when the question is still to come; a run's Start calls it
    // first, so that no run begins without the answer.
    void Decide();
    bool Decided() const { return decided_; }

signals:
    // The question is answered (or there was none): the list is the window's.
    void ListDecided();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FirstShown();
    // Queued after the expose that painted the window.
    void AskOnceExposed();
    QJsonObject List() const;

    QWidget *window_;
    TWindowShell *shell_;
    TaskListFile file_;
    QJsonObject left_; // what a dead owner left, until the first show
    bool decided_ = false;
    bool asking_ = false; // the question is on the screen
    std::function<QJsonObject()> source_;
    std::function<void(const QJsonObject &)> restore_;
};

} // namespace common
