#pragma once
// The DVD program without a window: --convert (and its --export-jobs),
// --run-job and --list-profiles.

#include <QStringList>

namespace dvd {

// arguments: everything after the program name.
int RunConvert(const QString &programFolder, const QStringList &arguments);
// --run-job FILE: exactly that job (see common/job_document.h).
int RunJob(const QString &programFolder, const QStringList &arguments);
int ListProfiles(const QString &programFolder);

} // namespace dvd
