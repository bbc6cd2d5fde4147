#include "common/program_folder.h"

#include "common/regular_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace common {

namespace {

QString EndWithSeparator(const QString &folder)
{
    const QChar separator = QDir::separator();
    return folder.endsWith(separator) ? folder : folder + separator;
}

} // namespace

QString ProgramFolder()
{
    const QString folder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return EndWithSeparator(folder);
}

QString ProgramFile(const QString &fileName)
{
    return ProgramFolder() + fileName;
}

QStringList CommandLinePaths(const QStringList &arguments, QString *listError)
{
    if (arguments.isEmpty() || QFileInfo(arguments.first()).suffix().toLower() != "tmp")
        return arguments;
    // A list is a few lines; a FIFO in its place must not hold the program.
    constexpr qint64 kLargestList = 16 * 1024 * 1024;
    QByteArray data;
    QString error;
    if (!ReadRegularFile(arguments.first(), kLargestList, &data, &error)) {
        if (listError)
            *listError = error;
        return {};
    }
    QStringList paths;
    for (QString line : QString::fromUtf8(data).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            paths << line;
    }
    return paths;
}

QString WithTrailingBackslash(const QString &folder)
{
    // An empty text (a folder field cleared and saved) would make paths
    // relative to wherever we run; the program folder is the usable prefix.
    if (folder.isEmpty())
        return ProgramFolder();
    return EndWithSeparator(folder);
}

} // namespace common
