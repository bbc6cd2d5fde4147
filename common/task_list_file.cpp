#include "common/task_list_file.h"

#include "common/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QTextStream>

namespace common {

namespace {

constexpr char kFormat[] = "velora task list";
constexpr int kVersion = 1;
// A task list is small; anything far larger is not one of ours.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

const char *const kStateNames[] = {"waiting", "running", "complete", "failed"};

} // namespace

QString TaskStateName(TaskState state)
{
    return kStateNames[static_cast<int>(state)];
}

TaskState TaskStateFromName(const QString &name)
{
    for (int i = 0; i < 4; ++i) {
        if (name == kStateNames[i])
            return static_cast<TaskState>(i);
    }
    return TaskState::Waiting;
}

TaskListCounts CountTasks(const QJsonObject &list)
{
    TaskListCounts counts;
    for (const QJsonValue &value : list.value("items").toArray()) {
        const QJsonObject item = value.toObject();
        if (!item.value("checked").toBool(true))
            continue;
        ++counts.items;
        if (TaskStateFromName(item.value("state").toString()) == TaskState::Complete)
            ++counts.complete;
    }
    return counts;
}

bool ReadTaskListFile(const QString &path, const QString &program, QJsonObject *file, QString *why)
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    // Only a regular file of a task list's size, never through a link.
    const std::optional<QByteArray> data = ReadOwnFile(path, kMaxFileBytes);
    if (!data)
        return fail(QFileInfo::exists(path) || QFileInfo(path).isSymLink()
                        ? "not a regular file of a task list's size"
                        : "no such file");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError)
        return fail("not JSON: " + error.errorString());
    const QJsonObject object = document.object();
    if (!document.isObject() || object.value("format").toString() != kFormat)
        return fail("not a task list");
    if (object.value("version").toInt() != kVersion)
        return fail("a task list of another version");
    if (object.value("program").toString() != program)
        return fail("a task list of another program");
    if (!object.value("owner").isString())
        return fail("a task list without its owner");
    if (!object.value("list").isObject() || !object.value("list")["items"].isArray())
        return fail("a task list without items");
    *file = object;
    return true;
}

TaskListFile::TaskListFile(const QString &program, const QString &folder, RunFiles *owner,
                           QObject *parent)
    : QObject(parent), program_(program), folder_(folder),
      owner_(owner ? owner : &RunFiles::OfThisProcess())
{
    timer_.setSingleShot(true);
    timer_.setInterval(kCoalesceMs);
    connect(&timer_, &QTimer::timeout, this, &TaskListFile::SaveNow);
}

TaskListFile::~TaskListFile()
{
    Discard();
}

QString TaskListFile::SlotPath(int slot) const
{
    const QString suffix = slot == 1 ? QString() : "-" + QString::number(slot);
    return QDir(folder_).filePath(program_ + "-tasks" + suffix + ".json");
}

QJsonObject TaskListFile::Claim()
{
    // The run file names this process to the others; without it nobody
    // could tell whether the list's owner lives.
    ownerPath_ = owner_->Path();
    if (ownerPath_.isEmpty() || !QDir().mkpath(folder_))
        return QJsonObject();
    for (int slot = 1; slot <= kSlots; ++slot) {
        const QString path = SlotPath(slot);
        QJsonObject file;
        const bool readable = ReadTaskListFile(path, program_, &file);
        const QString owner = file.value("owner").toString();
        // Another window (of another process, or of this one) keeps its list here.
        if (readable && (owner == ownerPath_ || RunFileAlive(owner)))
            continue;
        // A damaged or foreign file is no list: the slot is free.
        QJsonObject left = readable ? file.value("list").toObject() : QJsonObject();
        if (!CountTasks(left).Restorable())
            left = QJsonObject();
        path_ = path;
        // Taken at once, with the dead owner's list kept until the window
        // decides, so that a crash meanwhile still leaves it to restore.
        QJsonObject list = left;
        if (list.isEmpty())
            list.insert("items", QJsonArray());
        if (!Write(list)) {
            path_.clear();
            return QJsonObject();
        }
        // Two copies that started together both took this slot: the last
        // writer keeps it, the other goes on to the next.
        QJsonObject check;
        if (!ReadTaskListFile(path, program_, &check) ||
            check.value("owner").toString() != ownerPath_) {
            path_.clear();
            continue;
        }
        return left;
    }
    QTextStream(stderr) << program_ << ": " << kSlots
                        << " copies keep their task lists already; this one keeps none\n";
    return QJsonObject();
}

void TaskListFile::Changed()
{
    if (Claimed() && !timer_.isActive())
        timer_.start();
}

void TaskListFile::SaveNow()
{
    timer_.stop();
    if (Claimed() && source_)
        Write(source_());
}

void TaskListFile::Discard()
{
    timer_.stop();
    if (!Claimed())
        return;
    QFile::remove(path_);
    path_.clear();
}

void TaskListFile::Release()
{
    timer_.stop();
    path_.clear();
}

bool TaskListFile::Write(const QJsonObject &list)
{
    QJsonObject file;
    file.insert("format", kFormat);
    file.insert("version", kVersion);
    file.insert("program", program_);
    file.insert("owner", ownerPath_);
    file.insert("list", list);
    QSaveFile output(path_);
    // The list names the user's files: for the user alone, as the run files.
    const bool ok = output.open(QIODevice::WriteOnly) &&
                    output.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                    output.write(QJsonDocument(file).toJson(QJsonDocument::Compact)) >= 0 &&
                    output.commit();
    if (!ok && !warned_) {
        // Said once: the window works on, only the restore after a crash is lost.
        warned_ = true;
        QTextStream(stderr) << program_ << ": cannot keep the task list in " << path_ << ": "
                            << output.errorString() << "\n";
    }
    return ok;
}

} // namespace common
