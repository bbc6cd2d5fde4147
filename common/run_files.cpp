#include "common/run_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

// A run file is a journal: a first line naming the process, then one line
// per change, "+f PATH" or "+d PATH" when a path is recorded, "- PATH" when
// it is forgotten. Lines are only ever appended (one write each), so a
// process killed at any moment leaves a file that reads back; it is cut
// back to its first line whenever nothing is recorded. Paths are
// percent-encoded, so a name with a line break stays one line.
constexpr char kRunSuffix[] = ".run";

QString Normalized(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QByteArray Encoded(const QString &path)
{
    return QFile::encodeName(path).toPercentEncoding("/");
}

QString Decoded(const QByteArray &text)
{
    return QFile::decodeName(QByteArray::fromPercentEncoding(text));
}

struct Entries {
    QSet<QString> files;
    QSet<QString> folders;
};

Entries ReadEntries(int fd)
{
    QByteArray data;
    char buffer[8192];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        data.append(buffer, got);
        offset += got;
    }
    Entries entries;
    const QList<QByteArray> lines = data.split('\n');
    // The last piece has no line end: a line still being written, or none.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line.startsWith("+f ")) {
            entries.files.insert(Decoded(line.mid(3)));
        } else if (line.startsWith("+d ")) {
            entries.folders.insert(Decoded(line.mid(3)));
        } else if (line.startsWith("- ")) {
            const QString path = Decoded(line.mid(2));
            entries.files.remove(path);
            entries.folders.remove(path);
        }
    }
    return entries;
}

bool WriteAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::write(fd, data.constData() + done, data.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

int Flock(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

QByteArray Header()
{
    QByteArray program;
    if (QCoreApplication::instance())
        program = QFile::encodeName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    return "velora run " + QByteArray::number(static_cast<qint64>(::getpid())) + " " +
           program.toPercentEncoding() + "\n";
}

bool IsRemovableFile(const QFileInfo &info)
{
    return info.isSymLink() || (info.exists() && !info.isDir());
}

} // namespace

QString RunFilesFolder()
{
    const QString state = StateFolder();
    return state.isEmpty() ? QString() : state + "/runs";
}

RunFiles::RunFiles(const QString &folder) : folder_(folder)
{
}

RunFiles::~RunFiles()
{
    if (fd_ < 0)
        return;
    // What is still recorded was this process's own and temporary.
    for (const QString &path : std::as_const(files_)) {
        if (IsRemovableFile(QFileInfo(path)))
            QFile::remove(path);
    }
    for (const QString &path : std::as_const(folders_)) {
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
    }
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
}

RunFiles &RunFiles::OfThisProcess()
{
    static RunFiles files;
    return files;
}

bool RunFiles::Open()
{
    if (fd_ >= 0)
        return true;
    if (!QDir().mkpath(folder_))
        return false;
    const QByteArray header = Header();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QString::number(static_cast<qint64>(::getpid())) + "-" +
                             QString::number(QRandomGenerator::system()->generate(), 16) +
                             kRunSuffix;
        const QString path = QDir(folder_).filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        struct stat status {};
        // Between the open and the lock, a clean-up may take the new, empty
        // file for a dead run's and remove it: then try another name.
        if (Flock(fd, LOCK_EX) != 0 || ::fstat(fd, &status) != 0 || status.st_nlink == 0 ||
            !WriteAll(fd, header)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        path_ = path;
        return true;
    }
    return false;
}

bool RunFiles::Append(const QByteArray &line)
{
    return fd_ >= 0 && WriteAll(fd_, line);
}

bool RunFiles::Record(const QString &path, Kind kind)
{
    const QMutexLocker lock(&mutex_);
    const QString normalized = Normalized(path);
    QSet<QString> &set = kind == Kind::File ? files_ : folders_;
    if (set.contains(normalized))
        return true;
    if (!Open())
        return false;
    if (!Append((kind == Kind::File ? "+f " : "+d ") + Encoded(normalized) + "\n"))
        return false;
    set.insert(normalized);
    return true;
}

void RunFiles::Forget(const QString &path)
{
    const QMutexLocker lock(&mutex_);
    const QString normalized = Normalized(path);
    if (!files_.remove(normalized) && !folders_.remove(normalized))
        return;
    if (files_.isEmpty() && folders_.isEmpty() && ::ftruncate(fd_, 0) == 0) {
        // Nothing left: the journal starts over.
        Append(Header());
        return;
    }
    Append("- " + Encoded(normalized) + "\n");
}

bool RunFiles::Recorded(const QString &path) const
{
    const QMutexLocker lock(&mutex_);
    const QString normalized = Normalized(path);
    return files_.contains(normalized) || folders_.contains(normalized);
}

bool RunFiles::RecordedFolder(const QString &path) const
{
    const QMutexLocker lock(&mutex_);
    return folders_.contains(Normalized(path));
}

QString RunFiles::Path()
{
    const QMutexLocker lock(&mutex_);
    return Open() ? path_ : QString();
}

void RemoveRecorded(const QString &path)
{
    RunFiles &files = RunFiles::OfThisProcess();
    const QFileInfo info(path);
    // A folder goes with its contents only when it was recorded as one.
    if (info.isDir() && !info.isSymLink()) {
        if (files.RecordedFolder(path))
            QDir(path).removeRecursively();
    } else if (IsRemovableFile(info)) {
        QFile::remove(path);
    }
    files.Forget(path);
}

QString MakeRecordedFolder(const QString &parent, const QString &prefix)
{
    if (parent.isEmpty() || !QFileInfo(parent).isDir())
        return QString();
    const QString letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = prefix;
        for (int i = 0; i < 6; ++i)
            name += letters.at(static_cast<int>(
                QRandomGenerator::global()->bounded(static_cast<quint32>(letters.size()))));
        const QString path = QDir(parent).filePath(name);
        if (QFileInfo::exists(path))
            continue;
        RunFiles::OfThisProcess().Record(path, RunFiles::Kind::Folder);
        // mkdir, not mkpath: a folder that appeared meanwhile is not ours.
        if (QDir(parent).mkdir(name))
            return path;
        RunFiles::OfThisProcess().Forget(path);
    }
    return QString();
}

bool RunFileAlive(const QString &runFile)
{
    const int fd = ::open(QFile::encodeName(runFile).constData(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool alive = Flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return alive;
}

QStringList RemoveLeftovers(const QString &folder)
{
    struct DeadRun {
        int fd;
        QString path;
        Entries entries;
    };
    QList<DeadRun> dead;
    Entries live;
    const QStringList names = QDir(folder).entryList({QString("*") + kRunSuffix},
                                                     QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            continue;
        }
        if (Flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Its process lives (or another clean-up holds it): its paths
            // stay, also where a dead run recorded the same ones.
            const Entries entries = ReadEntries(fd);
            live.files.unite(entries.files);
            live.folders.unite(entries.folders);
            ::close(fd);
            continue;
        }
        if (::fstat(fd, &status) != 0 || status.st_nlink == 0) {
            ::close(fd); // removed meanwhile by another clean-up
            continue;
        }
        dead.append({fd, path, ReadEntries(fd)});
    }

    QStringList removed;
    for (const DeadRun &run : std::as_const(dead)) {
        bool kept = false;
        for (const QString &path : run.entries.files) {
            const QFileInfo info(path);
            if (!info.isAbsolute() || live.files.contains(path) || !IsRemovableFile(info))
                continue;
            if (QFile::remove(path))
                removed << path;
            else
                kept = true;
        }
        for (const QString &path : run.entries.folders) {
            const QFileInfo info(path);
            // Never a whole tree that a damaged record could name.
            if (!info.isAbsolute() || live.folders.contains(path) || !info.isDir() ||
                info.isSymLink() || info.isRoot() || path == QDir::homePath())
                continue;
            if (QDir(path).removeRecursively())
                removed << path;
            else
                kept = true;
        }
        // A path that could not go keeps its record for the next run.
        if (!kept)
            ::unlink(QFile::encodeName(run.path).constData());
        ::close(run.fd);
    }
    return removed;
}

} // namespace common
