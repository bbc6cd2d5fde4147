#include "common/program_folder.h"

#include <QCoreApplication>
#include <QDir>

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

QString WithTrailingBackslash(const QString &folder)
{
    // An empty text (a folder field cleared and saved) would make paths
    // relative to wherever we run; the program folder is the usable prefix.
    if (folder.isEmpty())
        return ProgramFolder();
    return EndWithSeparator(folder);
}

} // namespace common
