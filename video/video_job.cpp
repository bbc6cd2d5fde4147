/*
 * Turns the run's settings and one task-list row into a job document, and reads a job back into a
 * row's input, folder, name and times. RunJob fills the run-wide part once; RowJob copies that
 * part for each row and adds the row's paths, name and trim; ReadRowJob checks the output's
 * extension before resolving paths.
 */
#include "video/video_job.h"

#include "common/program_folder.h"
#include "common/transcoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace video {

common::JobDocument RunJob(const QString &programFolder, const QString &profileName,
                           const QString &profileFile, const common::ProfileRows &rows,
                           common::Preferences::Overwrite policy,
                           const common::TrackSettings &tracks, double targetSizeMB, bool twoPass,
                           const QString &workFolder)
{
    common::JobDocument job;
    job.program = "vidconv";
    job.programVersion = QCoreApplication::applicationVersion();
    job.transcoderVersion = common::TranscoderVersion(programFolder + common::kTranscoderFileName);
    common::EmbedProfile(profileName, profileFile, rows, &job.profile);
    job.overwrite = policy;
    job.tracks = tracks;
    job.targetSizeMB = targetSizeMB;
    job.twoPass = twoPass;
    job.workFolder = workFolder;
    return job;
}

// The job is taken by value, so each row gets its own copy of RunJob's result.
common::JobDocument RowJob(common::JobDocument job, const ltvItemData &item,
                           const QString &givenInput, const QString &givenOutputFolder,
                           const QString &extension)
{
    job.input = givenInput;
    // A blank or whitespace-only OutputName falls back to the name derived from the input file.
    const QString name = item.OutputName.trimmed().isEmpty()
                             ? TaskListModel::OutputNameOf(item.InputFile)
                             : item.OutputName;
    // No renaming is done here: folder "out", name "clip" and ".mp4" give "out/clip.mp4".
    job.output = QDir(givenOutputFolder).filePath(name + extension);
    job.item = QJsonObject{{"name", name}};
    // A row counts as trimmed only when the source's end is known and the start or end differs
    // from the source's.
    const bool trimmed = item.SourceEndSec >= 0 && (item.StartTimeSec != item.SourceStartSec ||
                                                    item.EndTimeSec != item.SourceEndSec);
    if (trimmed) {
        job.trimStart = item.StartTime;
        job.trimEnd = item.EndTime;
    }
    return job;
}

bool ReadRowJob(const common::JobDocument &job, const QString &extension, VideoJobRow *row,
                QString *why)
{
    const QString output = common::ResolvedJobPath(job.output);
    const QString file = QFileInfo(output).fileName();
    // A bare extension is refused as well: ".mp4" against ".mp4" has no name before it.
    if (!file.endsWith(extension, Qt::CaseInsensitive) || file.size() <= extension.size()) {
        *why = "its output \"" + job.output + "\" does not end in the profile's " + extension;
        return false;
    }
    // The row is written only after the check passes, so a refused job leaves it untouched.
    row->input = common::ResolvedJobPath(job.input);
    row->outputFolder = QFileInfo(output).absolutePath();
    row->rows.newFilename = file;
    row->rows.startTime = job.trimStart;
    row->rows.endTime = job.trimEnd;
    return true;
}

} // namespace video
