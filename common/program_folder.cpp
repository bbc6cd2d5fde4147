#include "common/program_folder.h"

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

QStringList CommandLinePaths(const QStringList &arguments)
{
    if (arguments.isEmpty() || QFileInfo(arguments.first()).suffix().toLower() != "tmp")
        return arguments;
    QFile list(arguments.first());
    if (!list.open(QIODevice::ReadOnly))
        return {};
    QStringList paths;
    for (QString line : QString::fromUtf8(list.readAll()).split('\n')) {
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
