#pragma once
// Where a run's files go, so that no run ever loses a file: a tool writes
// under a temporary name beside the final one, and only a verified result
// takes the final name; a name that must not replace anything is taken with
// a rename that cannot replace. Also the checks made before a tool starts
// and the run's own work file.

#include <QSet>
#include <QString>

#include <functional>

namespace common {

// ".name.part-PID.ext" beside finalPath: the same extension, so the tool
// picks the same muxer; hidden, and named after this process so two runs
// never share it. The name part is shortened when the whole would pass the
// file system's 255-byte limit.
QString PartialPathFor(const QString &finalPath);

// stem + tail, where stem is a folder and the start of a file name and
// tail its end (an extension, "_2.mkv"): the name part of stem is cut,
// between characters, so that the file name holds at most 255 bytes.
QString FittedPath(const QString &stem, const QString &tail);

// The final names a run has produced. A later item of the same run whose
// name is taken never replaces an earlier one, whatever the overwrite
// choice: that choice is about files that existed before the run.
class RunOutputs {
public:
    void Add(const QString &path);
    bool Produced(const QString &path) const;
    // On disk (a dangling link counts), produced in this run, or reserved.
    bool Taken(const QString &path) const;
    // A name an item of the run is writing: no other item takes it while
    // it runs; released when that item ends.
    void Reserve(const QString &path) { reserved_.insert(path); }
    void Release(const QString &path) { reserved_.remove(path); }
    bool Reserved(const QString &path) const { return reserved_.contains(path); }
    void Clear()
    {
        produced_.clear();
        reserved_.clear();
    }

private:
    QSet<QString> produced_;
    QSet<QString> reserved_;
};

// Moves from to to only when to does not exist, atomically (renameat2 with
// RENAME_NOREPLACE, or link and unlink where the file system lacks it).
// False with errno's text in *error; "exists" reads as EEXIST.
bool MoveNoReplace(const QString &from, const QString &to, QString *error = nullptr,
                   bool *exists = nullptr);

struct Promotion {
    bool ok = false;
    QString path;  // the name the result took
    QString error; // why it could not take one
};

// Gives a verified result (partial) its final name. With replace it is
// renamed over whatever holds that name. Without, it never replaces: when
// finalPath is taken (or taken meanwhile by another program), the
// candidates alternative(1), alternative(2), ... are tried in turn.
Promotion PromoteOutput(const QString &partial, const QString &finalPath, bool replace,
                        const std::function<QString(int)> &alternative);

// Checks made before a tool starts. Each gives an empty text when all is
// well, else the reason, e.g. "the output folder /x is not writable
// (Permission denied)". role is "output folder" or "work folder".
QString FolderProblem(const QString &folder, const QString &role);
// A name over the file system's limit of 255 bytes.
QString FileNameProblem(const QString &path);
// Less free space than needed (bytes) in the folder's file system.
QString FreeSpaceProblem(const QString &folder, qint64 neededBytes, const QString &role);
// The size of seconds of media at that rate, with a margin for the
// container and rate swings.
qint64 EstimatedBytes(double seconds, double kilobitsPerSecond);

// A work file of this process in the folder: folder + stem + "-PID" + extension.
QString RunWorkFile(const QString &folder, const QString &stem, const QString &extension);

} // namespace common
