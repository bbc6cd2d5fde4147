#pragma once
// What a run leaves behind when it is killed. Each process that makes
// temporary files (partial outputs, work files, work folders) records them
// in a run file of its own under $XDG_STATE_HOME/velora/runs/, and holds an
// flock on that file while it lives; the kernel frees the lock when the
// process dies, however it dies. A later run removes what the runs with a
// free lock recorded, and nothing else. The lock also tells whether the
// process that owns a run file still lives.
//
// Recording a temporary file takes one line each way:
//     common::RunFiles::OfThisProcess().Record(path);  // before it is made
//     common::RemoveRecorded(path);                     // removes and forgets it
// a folder is recorded with Record(path, common::RunFiles::Kind::Folder) and
// goes with its contents; a file renamed to its final name is forgotten with
// Forget(path).

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include "common/user_folders.h"

namespace common {

// StateFolder()/runs; empty without a home.
QString RunFilesFolder();

class RunFiles {
public:
    enum class Kind { File, Folder };

    // The run file is made, and locked, on first use.
    explicit RunFiles(const QString &folder = RunFilesFolder());
    // A process that ends normally leaves no run file.
    ~RunFiles();
    RunFiles(const RunFiles &) = delete;
    RunFiles &operator=(const RunFiles &) = delete;

    // The run file of this process, removed when the process ends normally.
    static RunFiles &OfThisProcess();

    // Records a file or folder this run is about to make. False when the
    // run file cannot be written: the run goes on, only the clean-up after
    // a crash is lost.
    bool Record(const QString &path, Kind kind = Kind::File);
    // The path was removed or took its final name.
    void Forget(const QString &path);
    bool Recorded(const QString &path) const;
    bool RecordedFolder(const QString &path) const;
    // The run file itself, made when missing: what names this run to
    // others (see RunFileAlive). Empty when it cannot be made.
    QString Path();

private:
    bool Open();
    bool Append(const QByteArray &line);
    void Compact();

    mutable QMutex mutex_;
    QString folder_;
    QString path_;
    int fd_ = -1;
    QSet<QString> files_;
    QSet<QString> folders_;
};

// Removes the file at path, or the folder with its contents when it was
// recorded as a folder, and forgets it in this process's run file.
void RemoveRecorded(const QString &path);

// A new folder "PREFIXPID-" + 6 random characters in parent, recorded
// before it is made (for work files such as an encoder's pass logs); empty
// when none can be made. Only the shapes the clean-up knows are removed
// after a crash: "velora-pass-" and "disc-".
QString MakeRecordedFolder(const QString &parent, const QString &prefix);

// Whether the process that owns runFile still lives (it holds the lock).
// A missing file has no live owner.
bool RunFileAlive(const QString &runFile);

// Removes the files and folders recorded by dead runs (their lock is free)
// in folder, then their run files. A path that a live run records too is
// left alone, and so is anything no dead run recorded. A record is obeyed
// only for the names the programs make, with the dead process's id, in a
// real folder (no link on the way): partial outputs ".BASE.part-PID[.EXT]",
// work files "temp-PID.avi" and "temp-PID.avi.chapters.txt", folders
// "velora-pass-PID-XXXXXX" and "disc-PID-XXXXXX" that hold only what such
// a folder holds. A run file that records anything else is set aside as
// NAME.run.bad; one that is not the user's own, is writable by others or
// is 1 MB or more is ignored. Returns the paths removed.
QStringList RemoveLeftovers(const QString &folder = RunFilesFolder());

} // namespace common
