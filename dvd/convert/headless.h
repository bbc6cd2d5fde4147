#pragma once
// The DVD program without a window: --convert and --list-profiles.

#include <QStringList>

namespace dvd {

// arguments: everything after the program name.
int RunConvert(const QString &programFolder, const QStringList &arguments);
int ListProfiles(const QString &programFolder);

} // namespace dvd
