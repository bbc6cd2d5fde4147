#pragma once
// The video program without a window: --probe, --convert (and its
// --export-jobs), --run-job, --list-profiles.

#include <QStringList>

namespace video {

int RunProbe(const QString &programFolder, const QStringList &paths);
// arguments: everything after the program name.
int RunConvert(const QString &programFolder, const QStringList &arguments);
// --run-job FILE: exactly that job (see common/job_document.h).
int RunJob(const QString &programFolder, const QStringList &arguments);
int ListProfiles(const QString &programFolder);

} // namespace video
