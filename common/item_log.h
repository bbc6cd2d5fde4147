#pragma once
// A log per item of a run: the command lines, every line each tool printed
// and the verdict with its reason, in a text file of its own under
// $XDG_STATE_HOME/velora/logs. Old logs go: after 30 days, and past the
// newest 500. A tool that prints without end cannot fill the disk: a log
// keeps at most kMaxBytes of output and says where it was cut.

#include "common/run.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace common {

// $XDG_STATE_HOME/velora/logs (~/.local/state/velora/logs without it).
QString LogFolder();

// Removes the logs (*.log) in folder older than maxAgeDays, then all but
// the newest maxFiles. Returns how many it removed.
int PruneLogs(const QString &folder, const QDateTime &now, int maxAgeDays = 30, int maxFiles = 500);

// "2026-12-13_211502_vidconv_Name.log": a name from any item text, without
// separators, control characters or a leading dot, and not too long.
QString LogFileName(const QDateTime &when, const QString &program, const QString &item);

// The log of an item that a kept task list names: named itself when it is
// a regular file (no link) directly in folder with a name that LogFileName
// gives for program and item; else, for lists kept without the name, the
// newest such log in folder. Empty when there is none: a damaged or
// planted list cannot point the log viewer anywhere else.
QString FindItemLog(const QString &program, const QString &item, const QString &named,
                    const QString &folder = LogFolder());

class ItemLog {
public:
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

    ItemLog() = default;
    ~ItemLog() { Close(); }
    ItemLog(const ItemLog &) = delete;
    ItemLog &operator=(const ItemLog &) = delete;

    // A new log for an item in folder (made when missing; older logs are
    // pruned first). False, with no log written, when it cannot be made:
    // a log never fails a conversion.
    bool Open(const QString &program, const QString &item, const QString &folder = LogFolder());
    bool IsOpen() const { return file_.isOpen(); }
    QString Path() const { return path_; }

    // "$ tool 'argument with blanks' ..." as one line.
    void Command(const QString &tool, const QStringList &arguments);
    // A tool's output as it came.
    void Output(const QByteArray &bytes);
    void Line(const QString &text);
    // The last lines, and the file is closed.
    void Verdict(const QString &status, const QString &reason);
    void Close();

private:
    void Write(const QByteArray &bytes);

    QFile file_;
    QString path_;
    qint64 written_ = 0;
    bool cut_ = false;
};

class TToolRunner;

// An item's log for the length of its conversion: opened for the item, fed
// by the item's runners, closed with the item's verdict as the result holds
// it when the scope ends (every way out of an item ends the scope).
class ItemLogScope {
public:
    ItemLogScope(const QString &program, const QString &item, ItemResult &result,
                 std::initializer_list<TToolRunner *> runners);
    ~ItemLogScope();
    ItemLogScope(const ItemLogScope &) = delete;
    ItemLogScope &operator=(const ItemLogScope &) = delete;

private:
    ItemLog log_;
    ItemResult &result_;
    QList<TToolRunner *> runners_;
};

} // namespace common
