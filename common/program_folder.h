#pragma once
// Where a program finds its own files: the program folder (the executable's
// folder, holding the tools, profiles and help), the paths its command line
// names, and the folder texts the programs show with a trailing separator.

#include <QString>
#include <QStringList>

namespace common {

// The executable's folder, with a trailing separator: Preferences.ini,
// Profiles/, the tools and the help lie in it.
QString ProgramFolder();

// A file in the program folder, e.g. the tools "wmaspi.dll" and "asapi.dll".
QString ProgramFile(const QString &fileName);

// The paths a program's command line names: the lines of a ".tmp" list file
// given first (any letter case), or else the arguments themselves. A list
// that cannot be read (missing, a FIFO, ...) gives no paths and, when asked,
// the reason in *listError.
QStringList CommandLinePaths(const QStringList &arguments, QString *listError = nullptr);

// Appends the native separator when the folder text does not end in one.
QString WithTrailingBackslash(const QString &folder);

} // namespace common
