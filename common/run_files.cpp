#include "common/run_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <dirent.h>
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
// A journal this long is written anew with only the records in effect.
constexpr qint64 kCompactBytes = 256 * 1024;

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

Entries ReadEntries(const QByteArray &data)
{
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
    if (fd_ < 0 || !WriteAll(fd_, line))
        return false;
    struct stat status {};
    if (::fstat(fd_, &status) == 0 && status.st_size > kCompactBytes)
        Compact();
    return true;
}

void RunFiles::Compact()
{
    // The records in effect go to a new file, locked before it holds
    // anything, which then takes the run file's name: the name others know
    // this process by stays, and the old journal goes with the rename.
    const QString fresh = path_ + ".new";
    const int fd = ::open(QFile::encodeName(fresh).constData(),
                          O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    QByteArray records = Header();
    for (const QString &path : std::as_const(files_))
        records += "+f " + Encoded(path) + "\n";
    for (const QString &path : std::as_const(folders_))
        records += "+d " + Encoded(path) + "\n";
    if (Flock(fd, LOCK_EX) != 0 || !WriteAll(fd, records) ||
        ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path_).constData()) != 0) {
        ::unlink(QFile::encodeName(fresh).constData());
        ::close(fd);
        return;
    }
    ::close(fd_);
    fd_ = fd;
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
        QString name = prefix + QString::number(static_cast<qint64>(::getpid())) + "-";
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

namespace {

// Run files are read back with these limits: a damaged or planted file is
// not read whole, and one that is not the user's own is not obeyed.
constexpr qint64 kMaxRunFileBytes = 1024 * 1024;
// Run files set aside for a look, the newest kept.
constexpr int kMaxBadRunFiles = 20;

const QRegularExpression &RunFileName()
{
    static const QRegularExpression name("\\A([1-9][0-9]{0,9})-[0-9a-f]{1,16}\\.run\\z");
    return name;
}

// The process id in a run file's first line, "velora run PID PROGRAM";
// 0 when the line is not of that shape.
qint64 HeaderPid(const QByteArray &data)
{
    const qsizetype end = data.indexOf('\n');
    if (end < 0)
        return 0;
    static const QRegularExpression header("\\Avelora run ([1-9][0-9]{0,9}) [^ ]*\\z");
    const QRegularExpressionMatch match = header.match(QString::fromLatin1(data.left(end)));
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// Whether name is one of the temporary names that process pid makes.
bool IsOwnFileName(const QString &name, const QString &pid)
{
    // A partial output ".BASE.part-PID[.EXT]", a DVD work file and its
    // chapter file.
    const QRegularExpression shapes("\\A(\\..+\\.part-" + pid + "(\\.[^.]*)?|temp-" + pid +
                                        "\\.avi|temp-" + pid + "\\.avi\\.chapters\\.txt)\\z",
                                    QRegularExpression::DotMatchesEverythingOption);
    return shapes.match(name).hasMatch();
}

enum class OwnFolder { None, PassLogs, Disc };

// A pass log folder "velora-pass-PID-XXXXXX" or a disc stand-in
// "disc-PID-XXXXXX" (the earlier shapes without PID too).
OwnFolder OwnFolderName(const QString &name, const QString &pid)
{
    const QRegularExpression shapes("\\A(velora-pass|disc)-(" + pid + "-)?[A-Za-z0-9]{6}\\z");
    const QRegularExpressionMatch match = shapes.match(name);
    if (!match.hasMatch())
        return OwnFolder::None;
    return match.captured(1) == "disc" ? OwnFolder::Disc : OwnFolder::PassLogs;
}

// An open descriptor on path's parent folder when every folder on the way
// is a real one (no symbolic link anywhere), -1 otherwise.
int OpenRealParent(const QString &path)
{
    const QString parent = QFileInfo(path).path();
    if (!IsRealFolder(parent))
        return -1;
    return ::open(QFile::encodeName(parent).constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsOurs(const struct stat &status)
{
    return status.st_uid == ::geteuid();
}

// Removes a recorded file: a regular file or a link (unlinked, never
// followed) of the user's own. True when it is gone, or was never there.
bool RemoveOwnFile(int parent, const QByteArray &name)
{
    struct stat status {};
    if (::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // A folder where a file was recorded is not the file: left alone.
    if (S_ISDIR(status.st_mode))
        return true;
    if (!(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) || !IsOurs(status))
        return false;
    return ::unlinkat(parent, name.constData(), 0) == 0 || errno == ENOENT;
}

// The entries of an open folder, without "." and "..". False when it
// cannot be read.
bool FolderEntries(int folder, QList<QByteArray> *names)
{
    const int copy = ::dup(folder);
    if (copy < 0)
        return false;
    DIR *listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return false;
    }
    ::rewinddir(listing);
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names->append(name);
    }
    ::closedir(listing);
    return true;
}

bool HasSuffix(const QByteArray &name, const char *suffix)
{
    return name.toUpper().endsWith(suffix) && name.size() > qsizetype(std::strlen(suffix));
}

// Removes a folder of the given shape with what it holds, when it holds
// only what such a folder can: a pass log folder only regular files, a
// disc stand-in only VIDEO_TS/ with regular *.IFO and *.BUP files and
// links *.VOB. Anything else keeps the folder. True when it is gone.
bool RemoveOwnFolder(int parent, const QByteArray &name, OwnFolder shape)
{
    struct stat entry {};
    if (::fstatat(parent, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // A file or a link where a folder was recorded is not the folder.
    if (!S_ISDIR(entry.st_mode))
        return true;
    const int folder =
        ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return errno == ENOENT || errno == ENOTDIR;
    struct stat status {};
    QList<QByteArray> names;
    bool ok = ::fstat(folder, &status) == 0 && IsOurs(status) && FolderEntries(folder, &names);
    // What each entry is, checked before anything goes.
    struct Removal {
        int at;
        QByteArray name;
        int flags;
    };
    QList<Removal> removals;
    int videoTs = -1;
    for (const QByteArray &entry : std::as_const(names)) {
        if (!ok)
            break;
        struct stat entryStatus {};
        ok = ::fstatat(folder, entry.constData(), &entryStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
             IsOurs(entryStatus);
        if (!ok)
            break;
        if (shape == OwnFolder::PassLogs) {
            ok = S_ISREG(entryStatus.st_mode);
            removals.append({folder, entry, 0});
            continue;
        }
        ok = entry == "VIDEO_TS" && S_ISDIR(entryStatus.st_mode);
        if (!ok)
            break;
        videoTs =
            ::openat(folder, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        QList<QByteArray> files;
        ok = videoTs >= 0 && FolderEntries(videoTs, &files);
        for (const QByteArray &file : std::as_const(files)) {
            struct stat fileStatus {};
            ok = ok && ::fstatat(videoTs, file.constData(), &fileStatus, AT_SYMLINK_NOFOLLOW) == 0;
            if (!ok)
                break;
            const bool information =
                S_ISREG(fileStatus.st_mode) && (HasSuffix(file, ".IFO") || HasSuffix(file, ".BUP"));
            const bool video = S_ISLNK(fileStatus.st_mode) && HasSuffix(file, ".VOB");
            ok = (information || video) && IsOurs(fileStatus);
            removals.append({videoTs, file, 0});
        }
        removals.append({folder, entry, AT_REMOVEDIR});
    }
    if (ok) {
        for (const Removal &removal : std::as_const(removals)) {
            if (::unlinkat(removal.at, removal.name.constData(), removal.flags) != 0 &&
                errno != ENOENT) {
                ok = false;
                break;
            }
        }
    }
    if (videoTs >= 0)
        ::close(videoTs);
    ::close(folder);
    return ok && (::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// Whether a run file may be obeyed: a regular file of the user's own that
// no one else can write, under the size cap.
bool Trusted(const struct stat &status)
{
    return S_ISREG(status.st_mode) && IsOurs(status) &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 && status.st_size < kMaxRunFileBytes;
}

QByteArray ReadAll(int fd)
{
    QByteArray data;
    char buffer[8192];
    for (off_t offset = 0; data.size() < kMaxRunFileBytes;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        data.append(buffer, got);
        offset += got;
    }
    return data;
}

// Keeps a run file that held something no run makes, for a look, and
// the newest few such files only.
void SetAside(const QString &folder, const QString &path, const QString &why)
{
    QTextStream(stderr) << "Run file " << path << " set aside: " << why << '\n';
    ::rename(QFile::encodeName(path).constData(), QFile::encodeName(path + ".bad").constData());
    static const QRegularExpression badName("\\A[1-9][0-9]{0,9}-[0-9a-f]{1,16}\\.run\\.bad\\z");
    QFileInfoList bad;
    for (const QFileInfo &entry :
         QDir(folder).entryInfoList({"*.run.bad"}, QDir::Files | QDir::NoSymLinks, QDir::Time)) {
        if (badName.match(entry.fileName()).hasMatch())
            bad << entry;
    }
    for (qsizetype i = kMaxBadRunFiles; i < bad.size(); ++i)
        QFile::remove(bad.at(i).filePath());
}

} // namespace

QStringList RemoveLeftovers(const QString &folder)
{
    struct DeadRun {
        int fd;
        QString path;
        QString pid;
        Entries entries;
        bool valid;
    };
    QList<DeadRun> dead;
    Entries live;
    if (!IsRealFolder(folder))
        return {};
    const QStringList names = QDir(folder).entryList({QString("*") + kRunSuffix},
                                                     QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QString &name : names) {
        const QRegularExpressionMatch nameMatch = RunFileName().match(name);
        if (!nameMatch.hasMatch())
            continue;
        const QString path = QDir(folder).filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !Trusted(status)) {
            ::close(fd);
            continue;
        }
        if (Flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Its process lives (or another clean-up holds it): its paths
            // stay, also where a dead run recorded the same ones.
            const Entries entries = ReadEntries(ReadAll(fd));
            live.files.unite(entries.files);
            live.folders.unite(entries.folders);
            ::close(fd);
            continue;
        }
        if (::fstat(fd, &status) != 0 || status.st_nlink == 0 || !Trusted(status)) {
            ::close(fd); // removed meanwhile by another clean-up
            continue;
        }
        const QByteArray data = ReadAll(fd);
        const qint64 pid = HeaderPid(data);
        dead.append({fd, path, nameMatch.captured(1), ReadEntries(data),
                     pid > 0 && QString::number(pid) == nameMatch.captured(1)});
    }

    QStringList removed;
    for (const DeadRun &run : std::as_const(dead)) {
        bool kept = false;
        QStringList strange;
        if (!run.valid)
            strange << "its first line does not name the process of its file name";
        const auto take = [&](const QString &path, bool isFolder) {
            const QString name = QFileInfo(path).fileName();
            const OwnFolder shape = isFolder ? OwnFolderName(name, run.pid) : OwnFolder::None;
            if (!run.valid || !QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path ||
                (isFolder ? shape == OwnFolder::None : !IsOwnFileName(name, run.pid))) {
                strange << path;
                return;
            }
            if (isFolder ? live.folders.contains(path) : live.files.contains(path))
                return;
            const int parent = OpenRealParent(path);
            if (parent < 0) {
                strange << path;
                return;
            }
            const QByteArray encoded = QFile::encodeName(name);
            struct stat before {};
            const bool existed =
                ::fstatat(parent, encoded.constData(), &before, AT_SYMLINK_NOFOLLOW) == 0;
            const bool gone =
                isFolder ? RemoveOwnFolder(parent, encoded, shape) : RemoveOwnFile(parent, encoded);
            ::close(parent);
            if (!gone)
                kept = true;
            else if (existed && isFolder == S_ISDIR(before.st_mode))
                removed << path;
        };
        for (const QString &path : run.entries.files)
            take(path, false);
        for (const QString &path : run.entries.folders)
            take(path, true);
        if (!strange.isEmpty())
            SetAside(folder, run.path, strange.join(", "));
        // A path that could not go keeps its record for the next run.
        else if (!kept)
            ::unlink(QFile::encodeName(run.path).constData());
        ::close(run.fd);
    }
    return removed;
}

} // namespace common
