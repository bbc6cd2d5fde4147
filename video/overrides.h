#pragma once
// Per-file output overrides: the "Output" rows "New Filename", "Start Time"
// and "End Time", filled from a task record and stored back into it.

#include "video/task_list.h"

namespace video {

struct OutputRows {
    QString newFilename;
    QString startTime;
    QString endTime;
};

// The rows for a record: its output name with the loaded profile's
// extension, and its start and end times. A file without a readable
// duration shows empty times.
OutputRows FillOutputRows(const ltvItemData &item, const QString &outputExtension);

// Stores the typed rows into the record: the name as typed, whole ("holiday.2024"
// stays so; the output gets the profile's extension after it), without the
// loaded profile's extension (outputExtension, which the row shows) when it
// ends in it; and start and end times where they leave a length of at least
// common::kShortestTrimSec, else the times stored before. A file without a
// readable duration keeps its times. Returns false when nothing changed.
bool StoreOutputRows(ltvItemData &item, const OutputRows &rows, const QString &outputExtension);

// Why the typed times are refused for being too close together, as the
// window tells it; empty when they are not (times that do not read, or an
// end before the start, are left to the store's rules).
QString ShortTrimRefusal(const ltvItemData &item, const OutputRows &rows);

// Stores the rows into a row of the list (the five sub-items the store sets).
void StoreOutputRows(TaskListModel &model, int row, const OutputRows &rows,
                     const QString &outputExtension);

} // namespace video
