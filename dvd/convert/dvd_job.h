#pragma once
// The DVD program's side of a job (common/job_document.h): a checked title
// or chapter of a loaded disc with the run's settings as one job, and a job
// back on the tree. The item's own keys: "title" (from 1), "chapter" (from
// 1; 0 for the whole title), "angle", "audio", "subtitle" (positions from
// 0), "audioChecks", "subtitleChecks" (ticked positions), "volume" (the
// name the outputs start with), "onePass", "deinterlace" ("auto", "off",
// "always").

#include "common/job_document.h"
#include "dvd/convert/dvd_driver.h"
#include "dvd/disc/task_tree.h"

#include <QJsonObject>

namespace dvd {

// The run's part of every job of a run with these settings; workFolder as
// given (empty: the settings' Work Dir of whoever runs the job).
common::JobDocument RunJob(const QString &profileName, const DvdRunSettings &settings,
                           const QString &workFolder);

// The node's part: source and output folder as given.
common::JobDocument NodeJob(common::JobDocument job, const TaskTreeModel &tree,
                            const QModelIndex &node, const QString &givenSource,
                            const QString &givenOutputFolder, const QString &extension);

// The node's choices (title, chapter, tracks, angle), also the task list's.
QJsonObject NodeChoices(const TaskTreeModel &tree, const QModelIndex &node);
// The node that a job's item names; invalid with *why when the disc has none.
QModelIndex NodeOfChoices(const TaskTreeModel &tree, const QJsonObject &choices, QString *why);
// Puts the choices on the node; false with *why when its title does not
// offer one of them.
bool ApplyNodeChoices(TaskTreeModel &tree, const QModelIndex &node, const QJsonObject &choices,
                      QString *why);
// A trim within the node's range and longer than frameLength; false with *why.
bool ApplyTrim(TaskTreeModel &tree, const QModelIndex &node, const QString &start,
               const QString &end, double frameLength, QString *why);

// The job's settings over the preferences in effect where it runs.
void ApplyJobSettings(const common::JobDocument &job, common::Preferences *preferences);

} // namespace dvd
