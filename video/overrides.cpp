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

bool StoreOutputRows(ltvItemData &item, const OutputRows &rows)
{
    const ltvItemData before = item;
    // A "/" cannot be part of a Linux file name; it would send the output
    // into another folder.
    QString name = rows.newFilename;
    name.replace('/', '_');
    const int dot = static_cast<int>(name.lastIndexOf('.'));
    item.OutputName = dot < 0 ? name : name.left(dot);
    item.OutputExt = dot < 0 ? QString() : name.mid(dot);
    // No name would make a hidden ".mp4", shared by every such row.
    if (item.OutputName.trimmed().isEmpty())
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

void StoreOutputRows(TaskListModel &model, int row, const OutputRows &rows)
{
    if (row < 0 || row >= model.Count())
        return;
    ltvItemData item = model.ReadItem(row);
    StoreOutputRows(item, rows);
    for (int slot :
         {kSlotOutputName, kSlotOutputExt, kSlotClipLength, kSlotStartTime, kSlotEndTime})
        model.WriteItem(row, slot, item);
}

} // namespace video
