#pragma once
// The video program without a window: --probe, --convert, --list-profiles.

#include <QStringList>

namespace video {

int RunProbe(const QString &programFolder, const QStringList &paths);
// arguments: everything after the program name.
int RunConvert(const QString &programFolder, const QStringList &arguments);
int ListProfiles(const QString &programFolder);

} // namespace video
