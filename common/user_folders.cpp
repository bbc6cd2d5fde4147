/*
 * Computes the per-user folders from the XDG base-directory variables and opens the files kept in
 * them, refusing links, FIFOs, devices and oversized content. Each public folder function goes
 * through BaseFolder. WorkFolder prefers the cache folder and otherwise falls back to a private
 * folder in the shared temp directory; PrivateTempFolder creates that folder and then checks it
 * through a descriptor. ReadOwnFile is built on OpenOwnFile, so both refuse the same paths.
 */
#include "common/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

// $VARIABLE, or home + fallback when it is unset, empty or relative.
QString BaseFolder(const char *variable, const char *fallback)
{
    QString base = qEnvironmentVariable(variable);
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        const QString home = QDir::homePath();
        // No home (a service account): there is no per-user folder.
        if (home.isEmpty() || home == QDir::rootPath())
            return QString();
        base = home + fallback;
    }
    // cleanPath removes a trailing or doubled separator, so "/x/cfg/" gives "/x/cfg/velora" and
    // not "/x/cfg//velora".
    return QDir::cleanPath(base) + "/velora";
}

} // namespace

QString ConfigFolder()
{
    return BaseFolder("XDG_CONFIG_HOME", "/.config");
}

QString DataFolder()
{
    return BaseFolder("XDG_DATA_HOME", "/.local/share");
}

QString StateFolder()
{
    return BaseFolder("XDG_STATE_HOME", "/.local/state");
}

QString CacheFolder()
{
    return BaseFolder("XDG_CACHE_HOME", "/.cache");
}

QString CacheFolder(const QString &name)
{
    const QString cache = CacheFolder();
    return cache.isEmpty() ? QString() : cache + "/" + name;
}

QString PrivateTempFolder()
{
    const QString path =
        QDir(QDir::tempPath()).filePath("velora-work-" + QString::number(::geteuid()));
    const QByteArray name = QFile::encodeName(path);
    // EEXIST is accepted so that the folder from an earlier run can be reused; mkdir alone does
    // not show who owns it, so the checks below decide.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // The temp folder is everyone's: whatever holds the name may have been
    // put there by another user. It is ours only when we made it so.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QString();
    struct stat status {};
    // The checks go through the descriptor opened with O_NOFOLLOW: a link in the folder's place
    // fails the open, and fstat and fchmod act on the object that was actually opened, not on
    // whatever the name holds later. An owned folder with group or other bits set is tightened to
    // 0700 rather than refused.
    const bool ours = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) &&
                      status.st_uid == ::geteuid() &&
                      ((status.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ours ? path : QString();
}

QString WorkFolder()
{
    const QString cache = CacheFolder();
    // If the cache folder cannot be made, for example on a read-only home, the work falls back to
    // the temp folder.
    if (!cache.isEmpty() && QDir().mkpath(cache) && QFileInfo(cache).isDir())
        return cache;
    return PrivateTempFolder();
}

int OpenOwnFile(const QString &path, qint64 maxBytes, bool writable)
{
    if (path.isEmpty())
        return -1;
    int fd;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The loop repeats only
    // an open that a signal interrupted.
    do
        fd = ::open(QFile::encodeName(path).constData(),
                    (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maxBytes) {
        ::close(fd);
        return -1;
    }
    // Blocking mode is restored only after the regular-file check, so later reads and writes on
    // the descriptor block as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::optional<QByteArray> ReadOwnFile(const QString &path, qint64 maxBytes)
{
    const int fd = OpenOwnFile(path, maxBytes);
    if (fd < 0)
        return std::nullopt;
    QByteArray data;
    char buffer[16384];
    // Reads until end of file and retries reads that a signal interrupted; any other read error
    // discards everything read so far.
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        // A file that grew past the cap since the check is refused too.
        if (data.size() + got > maxBytes) {
            ::close(fd);
            return std::nullopt;
        }
        data.append(buffer, got);
    }
    ::close(fd);
    return data;
}

bool IsRealFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    // A folder reached through a symbolic link canonicalizes to a different path and is refused. A
    // path that does not exist has already failed isDir.
    return info.canonicalFilePath() == QDir::cleanPath(info.absoluteFilePath());
}

} // namespace common
