/*
 * Names and moves a run's output files so none is lost. PartialPathFor gives the hidden name a
 * tool writes under, and PromoteOutput later moves that file to its final name, by plain rename
 * when replacing, otherwise through MoveNoReplace, trying alternatives while a name exists.
 * RunOutputs keeps the names the run has produced and those items are writing, so Taken also sees
 * names no file holds yet. The Problem functions give the refusal texts shown before a tool
 * starts, and EstimatedBytes sizes what FreeSpaceProblem checks.
 */
#include "common/output_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace common {

namespace {

constexpr int kNameMaxBytes = 255;

// Absolute and cleaned, so "out/../a.mkv" given from the current folder and its absolute form
// count as one produced name.
QString Normalized(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The first bytes of a name that fit, cut between characters.
QString FitBytes(const QString &text, int bytes)
{
    // Drops one UTF-16 unit at a time until the encoded bytes fit; an empty text comes back when
    // nothing fits.
    QString fitted = text;
    while (!fitted.isEmpty() && QFile::encodeName(fitted).size() > bytes)
        fitted.chop(1);
    // A cut that removed a low surrogate leaves its high half at the end; that half goes too, so
    // no half character remains.
    if (!fitted.isEmpty() && fitted.back().isHighSurrogate())
        fitted.chop(1);
    return fitted;
}

} // namespace

QString PartialPathFor(const QString &finalPath)
{
    const QFileInfo info(finalPath);
    const QString name = info.fileName();
    // A dot at 0 (".hidden") or no dot gives no extension: the whole name is the base.
    const int dot = static_cast<int>(name.lastIndexOf('.'));
    const QString base = dot <= 0 ? name : name.left(dot);
    const QString extension = dot <= 0 ? QString() : name.mid(dot);
    const QString tail = ".part-" + QString::number(QCoreApplication::applicationPid()) + extension;
    // One byte is kept for the leading dot. For "movie.mkv" in process 1234 the tail
    // ".part-1234.mkv" has 14 bytes, leaving 240 for the base; the result is
    // ".movie.part-1234.mkv" beside the final file.
    const int room = kNameMaxBytes - 1 - static_cast<int>(QFile::encodeName(tail).size());
    return QDir(info.path()).filePath("." + FitBytes(base, room) + tail);
}

QString FittedPath(const QString &stem, const QString &tail)
{
    // Without a slash, slash is -1: the whole stem is the name and no folder part is kept.
    const int slash = static_cast<int>(stem.lastIndexOf('/'));
    const QString name = stem.mid(slash + 1);
    const int room = kNameMaxBytes - static_cast<int>(QFile::encodeName(tail).size());
    if (QFile::encodeName(name).size() <= room)
        return stem + tail;
    return stem.left(slash + 1) + FitBytes(name, room) + tail;
}

void RunOutputs::Add(const QString &path)
{
    produced_.insert(Normalized(path));
}

bool RunOutputs::Produced(const QString &path) const
{
    return produced_.contains(Normalized(path));
}

bool RunOutputs::Taken(const QString &path) const
{
    const QFileInfo info(path);
    // exists() is false for a dangling link, so isSymLink is checked too; a name is also taken
    // when produced or reserved in this run.
    return info.exists() || info.isSymLink() || Produced(path) || Reserved(path);
}

bool MoveNoReplace(const QString &from, const QString &to, QString *error, bool *exists)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (exists)
        *exists = false;
    int failure = 0;
    // RENAME_NOREPLACE makes the kernel fail with EEXIST instead of replacing the target.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    failure = errno;
    // EINVAL or ENOSYS mean the flag or call is not supported here; other errors, such as EEXIST,
    // skip the fallback.
    if (failure == EINVAL || failure == ENOSYS) {
        // A file system without the flag: a hard link fails just as surely
        // on an existing name.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return true;
        }
        failure = errno;
    }
    if (exists)
        *exists = failure == EEXIST;
    if (error)
        *error = ErrnoText(failure);
    return false;
}

Promotion PromoteOutput(const QString &partial, const QString &finalPath, bool replace,
                        const std::function<QString(int)> &alternative)
{
    Promotion promotion;
    if (replace) {
        // rename replaces an existing final file in one step, so the final name is never missing
        // during the swap.
        if (::rename(QFile::encodeName(partial).constData(),
                     QFile::encodeName(finalPath).constData()) == 0) {
            promotion.ok = true;
            promotion.path = finalPath;
        } else {
            promotion.error =
                "cannot rename the result to " + finalPath + " (" + ErrnoText(errno) + ")";
        }
        return promotion;
    }
    QString candidate = finalPath;
    // Up to 10000 moves in all: finalPath first, then the alternative the previous failure asked
    // for.
    for (int k = 1; k <= 10000; ++k) {
        bool exists = false;
        QString error;
        if (MoveNoReplace(partial, candidate, &error, &exists)) {
            promotion.ok = true;
            promotion.path = candidate;
            return promotion;
        }
        // Any failure other than an existing name, or no alternative to try, ends the promotion
        // with that candidate's error.
        if (!exists || !alternative) {
            promotion.error = "cannot rename the result to " + candidate + " (" + error + ")";
            return promotion;
        }
        candidate = alternative(k);
    }
    promotion.error = "no free name for " + finalPath;
    return promotion;
}

QString FolderProblem(const QString &folder, const QString &role)
{
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(folder));
    if (folder.isEmpty())
        return "no " + role + " is set";
    const QFileInfo info(folder);
    if (!info.exists()) {
        // Under a file, or simply missing.
        return "the " + role + " " + shown + " does not exist";
    }
    if (!info.isDir())
        return "the " + role + " " + shown + " is not a folder";
    // Writing needs both W_OK and X_OK: a folder must be writable and enterable to create a file
    // in it.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return "the " + role + " " + shown + " is not writable (" + ErrnoText(errno) + ")";
    return QString();
}

QString FileNameProblem(const QString &path)
{
    const qint64 bytes = QFile::encodeName(QFileInfo(path).fileName()).size();
    if (bytes <= kNameMaxBytes)
        return QString();
    return "the file name is too long (" + QString::number(bytes) + " bytes, at most " +
           QString::number(kNameMaxBytes) + ")";
}

QString FreeSpaceProblem(const QString &folder, qint64 neededBytes, const QString &role)
{
    if (neededBytes <= 0)
        return QString();
    const QStorageInfo storage(folder);
    // Without storage information no problem is reported and the tool's own error is left to tell.
    if (!storage.isValid() || !storage.isReady())
        return QString(); // nothing known: the tool will tell
    const qint64 available = storage.bytesAvailable();
    // A negative figure means the free space is unknown, which is treated as enough.
    if (available < 0 || available >= neededBytes)
        return QString();
    // Rounds up to whole MiB: 1 byte shows as 1, 1048577 bytes as 2.
    const auto mib = [](qint64 bytes) { return QString::number((bytes + 1048575) / 1048576); };
    return "not enough free space in the " + role + " " +
           QDir::toNativeSeparators(QDir::cleanPath(folder)) + ": " + mib(available) +
           " MiB free, about " + mib(neededBytes) + " MiB needed";
}

qint64 EstimatedBytes(double seconds, double kilobitsPerSecond)
{
    // Written as !(x > 0) so that NaN is rejected along with zero and negative values.
    if (!(seconds > 0) || !(kilobitsPerSecond > 0))
        return 0;
    // Bits to bytes plus 20 % and one MiB: 600 s at 1000 kbit/s is 75,000,000 bytes, times 1.2
    // gives 90,000,000, plus 1,048,576 makes 91,048,576.
    return static_cast<qint64>(seconds * kilobitsPerSecond * 1000 / 8 * 1.2) + 1048576;
}

QString RunWorkFile(const QString &folder, const QString &stem, const QString &extension)
{
    return QDir(folder).filePath(stem + "-" + QString::number(QCoreApplication::applicationPid()) +
                                 extension);
}

} // namespace common
