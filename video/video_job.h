#pragma once
// The video program's side of a job (common/job_document.h): a row of the
// task list with the run's settings as one job, and a job back as the row's
// input, output folder, name and times. The item's own keys: "name", the
// output's name as typed (without the profile's extension).

#include "common/job_document.h"
#include "video/overrides.h"
#include "video/task_list.h"

namespace video {

// The run's part of every job: profile, policy, tracks, target size, work
// folder, versions. Each row adds its own part with RowJob.
common::JobDocument RunJob(const QString &programFolder, const QString &profileName,
                           const QString &profileFile, const common::ProfileRows &rows,
                           common::Preferences::Overwrite policy,
                           const common::TrackSettings &tracks, double targetSizeMB, bool twoPass,
                           const QString &workFolder);

// The row's part: input as given, the output in the folder as given (its
// name as the run would make it, before any renaming), the trim when the
// row is trimmed.
common::JobDocument RowJob(common::JobDocument job, const ltvItemData &item,
                           const QString &givenInput, const QString &givenOutputFolder,
                           const QString &extension);

// A job read back for a row: paths resolved against the current folder.
struct VideoJobRow {
    QString input;        // the file
    QString outputFolder; // where the output goes
    OutputRows rows;      // name (with the extension), start and end as typed
};
// False with *why when the output does not end in the profile's extension.
bool ReadRowJob(const common::JobDocument &job, const QString &extension, VideoJobRow *row,
                QString *why);

} // namespace video
