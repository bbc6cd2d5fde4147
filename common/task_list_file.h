#pragma once
// A window's task list on disk, so that a crash, a power cut or a killed
// session does not lose it. Each running window owns one file of its
// program under $XDG_STATE_HOME/velora/ ("vidconv-tasks.json", then
// "vidconv-tasks-2.json" for a second copy running at the same time, ...)
// and names its owner in it: the owner's run file (run_files.h), whose lock
// tells a live owner from a dead one. A window takes the first file that no
// live process owns; the list a dead owner left there is offered back once.
// An ordinary end removes the file: only a list whose owner died is there
// to restore.
//
// The file is a JSON object: {"format": "velora task list", "version": 1,
// "program": NAME, "owner": RUN FILE, "list": {...}}. The list is the
// window's own; both windows keep their items in list["items"], each with a
// "state" ("waiting", "running", "complete", "failed"), "output" and
// "reason", and "checked": false for an item that is not to be converted.

#include "common/run_files.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace common {

enum class TaskState { Waiting, Running, Complete, Failed };
QString TaskStateName(TaskState state);
// An unknown name reads as Waiting.
TaskState TaskStateFromName(const QString &name);

// How many items of a list are to be converted, and how many of them are done.
struct TaskListCounts {
    int items = 0;
    int complete = 0;
    // Something is left to convert.
    bool Restorable() const { return items > complete; }
};
TaskListCounts CountTasks(const QJsonObject &list);

// The whole file of a program: false with the reason when it cannot be read,
// is not JSON, or is not a task list of this program.
bool ReadTaskListFile(const QString &path, const QString &program, QJsonObject *file,
                      QString *why = nullptr);

class TaskListFile : public QObject {
    Q_OBJECT
public:
    // The copies of one program that can keep a list at the same time.
    static constexpr int kSlots = 8;
    // Changes coming this close together make one write.
    static constexpr int kCoalesceMs = 300;

    // program: "vidconv" or "dvdconv". owner: the run file that names this
    // process (RunFiles::OfThisProcess() when none is given).
    explicit TaskListFile(const QString &program, const QString &folder = StateFolder(),
                          RunFiles *owner = nullptr, QObject *parent = nullptr);
    // An ordinary end keeps nothing to restore.
    ~TaskListFile() override;

    // Takes the first file of the program that no live process owns, and
    // returns the list its dead owner left when it has items still to
    // convert (an empty object when none). The file keeps that list, now
    // with this process as owner, until the first save. Without a state
    // folder or run file the window keeps no list (false from Claimed).
    QJsonObject Claim();
    bool Claimed() const { return !path_.isEmpty(); }
    QString Path() const { return path_; }

    // What a save writes: the window's list as it stands.
    void SetSource(std::function<QJsonObject()> source) { source_ = std::move(source); }
    // The list changed: written after a short pause, once for a burst.
    void Changed();
    // Written at once (an item's state changed).
    void SaveNow();
    // The file goes, and nothing is written any more.
    void Discard();
    // The file stays as it is, and nothing is written any more.
    void Release();

private:
    bool Write(const QJsonObject &list);
    QString SlotPath(int slot) const;

    QString program_;
    QString folder_;
    RunFiles *owner_;
    QString ownerPath_;
    QString path_;
    std::function<QJsonObject()> source_;
    QTimer timer_;
    bool warned_ = false;
};

} // namespace common
