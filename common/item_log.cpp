/*
 * Keeps one text log per converted item in a logs folder under the state folder. Open prunes old
 * logs, then makes a file whose name cannot collide with an existing one. Command, Output and Line
 * all feed Write, which stops keeping output once kMaxBytes has gone in. Verdict writes the
 * closing lines past any cut and then closes the file. ItemLogScope ties that sequence to a C++
 * scope: it opens the log, lends it to the runners, detaches them and writes the verdict from the
 * result as it stands when the scope ends.
 */
#include "common/item_log.h"

#include "common/run_files.h"
#include "common/tool_runner.h"
#include "common/user_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace common {

namespace {

constexpr int kMaxNameLength = 80;

// An argument made only of characters in the set is written bare; any other, including an empty
// one, is wrapped in single quotes, each inner quote becoming '\'' so the line can be pasted into
// a POSIX shell, e.g. it's gives 'it'\''s'.
QString Quoted(const QString &argument)
{
    if (!argument.isEmpty() && !argument.contains(QRegularExpression("[^A-Za-z0-9_./:=,+@%-]")))
        return argument;
    QString quoted = argument;
    quoted.replace("'", "'\\''");
    return "'" + quoted + "'";
}

} // namespace

QString LogFolder()
{
    const QString state = StateFolder();
    return state.isEmpty() ? QString() : state + "/logs";
}

int PruneLogs(const QString &folder, const QDateTime &now, int maxAgeDays, int maxFiles)
{
    // Only the logs folder itself, never through a link to another folder,
    // and only the names ItemLog makes.
    if (!IsRealFolder(folder))
        return 0;
    // Date, time, program and item as LogFileName builds them, so files the user put there with
    // other names are never removed.
    static const QRegularExpression ownName(
        "\\A[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{6}_[a-z]+_.+\\.log\\z",
        QRegularExpression::DotMatchesEverythingOption);
    QFileInfoList logs;
    for (const QFileInfo &log :
         QDir(folder).entryInfoList({"*.log"}, QDir::Files | QDir::NoSymLinks, QDir::Time)) {
        if (ownName.match(log.fileName()).hasMatch())
            logs << log;
    }
    int removed = 0;
    // The QDir::Time listing is newest first, so index i is the count of newer logs. With maxFiles
    // 499 and 600 fresh logs, indices 499 to 599 go: 101 files.
    const QDateTime oldest = now.addDays(-maxAgeDays);
    for (int i = 0; i < logs.size(); ++i) {
        const QFileInfo &log = logs.at(i);
        // Sorted newest first: past the count or the age, each goes.
        if ((i >= maxFiles || log.lastModified() < oldest) && QFile::remove(log.filePath()))
            ++removed;
    }
    return removed;
}

QString LogFileName(const QDateTime &when, const QString &program, const QString &item)
{
    // Each unsafe character becomes one underscore, so "My Film: 2" gives "My_Film__2". Leading
    // dots are stripped after that replacement, then the name is cut to kMaxNameLength characters.
    QString name;
    for (const QChar c : item) {
        const bool unsafe = c.isSpace() || c.category() == QChar::Other_Control || c == '/' ||
                            c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                            c == '>' || c == '|';
        name += unsafe ? QChar('_') : c;
    }
    while (name.startsWith('.'))
        name.remove(0, 1);
    name.truncate(kMaxNameLength);
    // An item of only dots or no text still gets a name.
    if (name.isEmpty())
        name = "item";
    return when.toString("yyyy-MM-dd_HHmmss") + "_" + program + "_" + name + ".log";
}

QString FindItemLog(const QString &program, const QString &item, const QString &named,
                    const QString &folder)
{
    if (folder.isEmpty() || !IsRealFolder(folder))
        return QString();
    // LogFileName without its date, which is what tells two logs apart.
    const QString tail = LogFileName(QDateTime(), program, item).chopped(4);
    const QRegularExpression shape("^(\\d{4}-\\d{2}-\\d{2}_\\d{6})" +
                                   QRegularExpression::escape(tail) + "(?:-(\\d{1,6}))?\\.log$");
    const auto isLog = [&](const QFileInfo &file) {
        return shape.match(file.fileName()).hasMatch() && file.isFile() && !file.isSymLink();
    };
    const QDir logs(folder);
    if (!named.isEmpty()) {
        const QFileInfo file(named);
        // The named file must sit directly in folder, compared after cleaning both paths. The path
        // returned is rebuilt from folder and the file name alone.
        if (QDir::cleanPath(file.absolutePath()) == QDir::cleanPath(logs.absolutePath()) &&
            isLog(file))
            return logs.filePath(file.fileName());
    }
    // The newest: by the date in the name, then by the number after it.
    QString newest;
    QPair<QString, int> newestKey;
    for (const QFileInfo &file : logs.entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        const QRegularExpressionMatch match = shape.match(file.fileName());
        if (!match.hasMatch() || !isLog(file))
            continue;
        // The date text has a fixed width, so comparing it as a string orders by time. A missing
        // number reads as 0, so "…-2.log" beats the unnumbered log of the same second.
        const QPair<QString, int> key(match.captured(1), match.captured(2).toInt());
        if (newest.isEmpty() || newestKey < key) {
            newest = file.filePath();
            newestKey = key;
        }
    }
    return newest;
}

bool ItemLog::Open(const QString &program, const QString &item, const QString &folder)
{
    // Reopening closes the previous file first, so one ItemLog writes only one file at a time.
    Close();
    if (!QDir().mkpath(folder))
        return false;
    const QDateTime now = QDateTime::currentDateTime();
    // The newest 500 include the one made now.
    PruneLogs(folder, now, 30, 499);
    const QString name = LogFileName(now, program, item);
    QString path = QDir(folder).filePath(name);
    // Two items of one name within a second each get their own file.
    for (int k = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++k)
        path = QDir(folder).filePath(name.chopped(4) + "-" + QString::number(k) + ".log");
    file_.setFileName(path);
    // NewOnly fails if the path appeared after the loop above, so an existing file is never
    // written over.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text))
        return false;
    path_ = path;
    written_ = 0;
    cut_ = false;
    Line(program + ": " + item + " (" + now.toString(Qt::ISODate) + ")");
    return true;
}

void ItemLog::Write(const QByteArray &bytes)
{
    if (!file_.isOpen() || cut_)
        return;
    // Only the part that still fits is written, then the notice, and every later Write is dropped
    // until Verdict.
    if (written_ + bytes.size() > kMaxBytes) {
        file_.write(bytes.left(std::max<qint64>(0, kMaxBytes - written_)));
        file_.write("\n… cut: the rest of the tool's output is not kept here\n");
        cut_ = true;
        file_.flush();
        return;
    }
    written_ += file_.write(bytes);
    // Each write is flushed so the log holds what the tool printed even if the program dies
    // mid-item.
    file_.flush();
}

void ItemLog::Command(const QString &tool, const QStringList &arguments)
{
    QStringList words{Quoted(tool)};
    for (const QString &argument : arguments)
        words << Quoted(argument);
    Line("$ " + words.join(' '));
}

void ItemLog::Output(const QByteArray &bytes)
{
    Write(bytes);
}

void ItemLog::Line(const QString &text)
{
    Write(text.toUtf8() + "\n");
}

void ItemLog::Verdict(const QString &status, const QString &reason)
{
    if (!file_.isOpen())
        return;
    // The verdict is written past a cut too: it is what the log is read for.
    cut_ = false;
    // Resetting the count lets the verdict fit even when the output budget is spent.
    written_ = 0;
    Write("\n" + status.toUtf8() + (reason.isEmpty() ? QByteArray() : ": " + reason.toUtf8()) +
          "\n");
    Close();
}

void ItemLog::Close()
{
    if (file_.isOpen())
        file_.close();
}

ItemLogScope::ItemLogScope(const QString &program, const QString &item, ItemResult &result,
                           std::initializer_list<TToolRunner *> runners)
    : result_(result), runners_(runners)
{
    // When the log cannot be opened, the runners get no log and result.log stays as it was; the
    // destructor's Verdict then does nothing.
    if (!log_.Open(program, item))
        return;
    result_.log = log_.Path();
    for (TToolRunner *runner : runners_)
        runner->SetLog(&log_);
}

ItemLogScope::~ItemLogScope()
{
    // Runners are detached before the verdict closes the file, so nothing is written into the log
    // after its last line.
    for (TToolRunner *runner : runners_)
        runner->SetLog(nullptr);
    log_.Verdict(StatusText(result_.status), result_.reason);
}

} // namespace common
