#include "video/overrides.h"

#include "common/time_text.h"

namespace video {

OutputRows FillOutputRows(const ltvItemData &item, const QString &outputExtension)
{
    OutputRows rows;
    rows.newFilename = item.OutputName + outputExtension;
    if (item.SourceEndSec >= 0) {
        rows.startTime = item.StartTime;
        rows.endTime = item.EndTime;
    }
    return rows;
}

bool StoreOutputRows(ltvItemData &item, const OutputRows &rows, const QString &outputExtension)
{
    const ltvItemData before = item;
    // A "/" cannot be part of a Linux file name; it would send the output
    // into another folder.
    QString name = rows.newFilename;
    name.replace('/', '_');
    // A dot belongs to the name ("holiday.2024", "Show.S01E02"): only the
    // extension the row shows is taken off, so it is not doubled.
    const bool shown = !outputExtension.isEmpty() &&
                       name.endsWith(outputExtension, Qt::CaseInsensitive) &&
                       name.size() >= outputExtension.size();
    item.OutputName = shown ? name.left(name.size() - outputExtension.size()) : name;
    item.OutputExt = shown ? outputExtension : QString();
    // An extension alone (".mkv") names no file: the input's name, as
    // before; no name would make a hidden ".mp4", shared by every such row.
    const bool extensionAlone =
        item.OutputName.startsWith('.') && item.OutputName.count('.') == 1 && !shown;
    if (item.OutputName.trimmed().isEmpty() || extensionAlone)
        item.OutputName = TaskListModel::OutputNameOf(item.InputFile);

    if (item.SourceEndSec >= 0 && item.StartTimeSec >= 0 && item.EndTimeSec >= 0) {
        double s = common::TimeTextToSeconds(rows.startTime);
        double e = common::TimeTextToSeconds(rows.endTime);
        if (s < 0)
            s = item.StartTimeSec;
        if (e < 0)
            e = item.EndTimeSec;
        if (s < 0 || s >= e || s >= item.SourceEndSec)
            s = item.StartTimeSec;
        if (e <= 0 || e <= s || e <= item.SourceStartSec)
            e = item.EndTimeSec;
        // Kept to tenths, a shorter trim would be no trim at all.
        if (common::TrimTooShort(s, e)) {
            s = item.StartTimeSec;
            e = item.EndTimeSec;
        }
        // Times left as they were keep their texts: rewriting a probed
        // 00:01:30.54 as 00:01:30.5 would make a rename trim the clip.
        if (s != item.StartTimeSec || e != item.EndTimeSec) {
            item.StartTime = common::FormatTimeText(s);
            item.EndTime = common::FormatTimeText(e);
            item.ClipLength = common::FormatTimeText(e - s);
        }
    }
    item.RecomputeNumbers();
    return item.OutputName != before.OutputName || item.OutputExt != before.OutputExt ||
           item.StartTime != before.StartTime || item.EndTime != before.EndTime ||
           item.ClipLength != before.ClipLength;
}

QString ShortTrimRefusal(const ltvItemData &item, const OutputRows &rows)
{
    const auto typedOr = [](const QString &text, double stored) {
        return text.trimmed().isEmpty() ? stored : common::TimeTextToSeconds(text);
    };
    const double s = typedOr(rows.startTime, item.StartTimeSec);
    const double e = typedOr(rows.endTime, item.EndTimeSec);
    if (s < 0 || e <= s || !common::TrimTooShort(s, e))
        return QString();
    return QString("The end time must be at least %1 s after the start time.")
        .arg(common::kShortestTrimSec);
}

void StoreOutputRows(TaskListModel &model, int row, const OutputRows &rows,
                     const QString &outputExtension)
{
    if (row < 0 || row >= model.Count())
        return;
    ltvItemData item = model.ReadItem(row);
    StoreOutputRows(item, rows, outputExtension);
    for (int slot :
         {kSlotOutputName, kSlotOutputExt, kSlotClipLength, kSlotStartTime, kSlotEndTime})
        model.WriteItem(row, slot, item);
}

} // namespace video
