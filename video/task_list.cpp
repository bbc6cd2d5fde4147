/*
 * Keeps the list of input files as a four-column table model. Each Row holds the path, ten
 * sub-item texts and per-run extras such as reason, progress, log and output. ltvItemData is the
 * record that ReadItem and WriteItem copy in and out, either by slot or whole. Files come in
 * through AddPaths, AddFolder and AddFile, which refuse unusable paths with a reason, and
 * ApplyProbe fills them in later. A hash from path to row serves RowOf; any change that moves or
 * renames rows marks it stale, and the next RowOf rebuilds it. Removal goes either one run at a
 * time or in one layout change, and Keep with PutBack brings removed rows back.
 */
#include "video/task_list.h"

#include "common/regular_file.h"
#include "common/run.h"
#include "common/time_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>

namespace video {

namespace {
// More runs than this go in one layout change (see RemoveRows).
constexpr qsizetype kMostSeparateRemovals = 16;
} // namespace

// The numbers are derived only here, from the six time texts; ReadItem calls this after each copy,
// so they always match the texts just read.
void ltvItemData::RecomputeNumbers()
{
    LengthSec = common::TimeTextToSeconds(LengthText);
    SourceStartSec = common::TimeTextToSeconds(SourceStart);
    SourceEndSec = common::TimeTextToSeconds(SourceEnd);
    ClipLengthSec = common::TimeTextToSeconds(ClipLength);
    StartTimeSec = common::TimeTextToSeconds(StartTime);
    EndTimeSec = common::TimeTextToSeconds(EndTime);
}

// subItem must lie in 0 to 9, in the order of the field comments: the array is indexed without a
// check.
QString &ltvItemData::Text(int subItem)
{
    QString *texts[] = {&LengthText,  &SizeText,  &Status,     &OutputName, &OutputExt,
                        &SourceStart, &SourceEnd, &ClipLength, &StartTime,  &EndTime};
    return *texts[subItem];
}

const QString &ltvItemData::Text(int subItem) const
{
    // Reuses the non-const lookup; nothing is written through it.
    return const_cast<ltvItemData *>(this)->Text(subItem);
}

TaskListModel::TaskListModel(QObject *parent) : QAbstractTableModel(parent)
{
}

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

int TaskListModel::columnCount(const QModelIndex &parent) const
{
    // Columns: 0 is the name, and 1 to 3 show texts[0] to texts[2], the length, size and status.
    return parent.isValid() ? 0 : 4;
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    // Only display and tooltip roles carry data; any other role gets an empty variant.
    if (!index.isValid() || index.row() >= Count() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    const Row &row = rows_.at(index.row());
    // The status tip shows the failure reason when one is set; otherwise it falls through to the
    // status text itself.
    if (index.column() == 3 && role == Qt::ToolTipRole && !row.reason.isEmpty())
        return row.reason;
    // The length and size cells tell the source's streams in their tip.
    if (role == Qt::ToolTipRole && (index.column() == 1 || index.column() == 2) &&
        !row.streams.isEmpty()) {
        // The tip's first line is the cell's own text, followed by one line per stream.
        QStringList tip{row.texts[index.column() - 1].trimmed()};
        for (const common::SourceStream &stream : row.streams)
            tip << stream.Text();
        return tip.join('\n');
    }
    // The percent is appended only while the status is the converting text; a row that has stopped
    // converting shows its plain status even if percent was left set.
    if (index.column() == 3 && role == Qt::DisplayRole && row.percent >= 0 &&
        row.texts[2] == common::StatusText(common::ItemStatus::Converting))
        return row.texts[2] + " " + QString::number(row.percent) + "%";
    // Column 1 reads texts[0], column 2 texts[1], and column 3 texts[2].
    if (index.column() > 0)
        return row.texts[index.column() - 1];
    // The name is what tells files apart; the whole path is in the tip.
    return role == Qt::ToolTipRole ? row.caption : QFileInfo(row.caption).fileName();
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    static const char *captions[] = {"Input File", "Length", "Size", "Status"};
    // Any section outside 0 to 3 gets an empty variant.
    return section >= 0 && section < 4 ? QString(captions[section]) : QVariant();
}

Qt::ItemFlags TaskListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

ltvItemData TaskListModel::ReadItem(int row) const
{
    ltvItemData item;
    ReadItem(row, kSlotAll, item);
    return item;
}

void TaskListModel::ReadItem(int row, int slot, ltvItemData &item) const
{
    // An out-of-range row leaves item untouched, numbers included.
    if (row < 0 || row >= Count())
        return;
    const Row &r = rows_.at(row);
    // kSlotSize also copies the frame rate, streams and tagged flag, since they come from the
    // probe together with the frame size.
    if (slot == kSlotCaption || slot == kSlotAll)
        item.InputFile = r.caption;
    for (int i = 0; i < 10; ++i) {
        if (slot == i || slot == kSlotAll)
            item.Text(i) = r.texts[i];
    }
    if (slot == kSlotSize || slot == kSlotAll) {
        item.FrameRate = r.frameRate;
        item.Streams = r.streams;
        item.TaggedBeyondDefault = r.taggedBeyondDefault;
    }
    // Numbers are recomputed over the whole item, including texts the caller had set before the
    // call.
    item.RecomputeNumbers();
}

void TaskListModel::SetReason(int row, const QString &reason)
{
    // An unchanged reason emits nothing.
    if (row < 0 || row >= Count() || rows_[row].reason == reason)
        return;
    rows_[row].reason = reason;
    emit dataChanged(index(row, 3), index(row, 3), {Qt::ToolTipRole});
}

void TaskListModel::SetProgress(int row, double percent)
{
    if (row < 0 || row >= Count() || !std::isfinite(percent))
        return;
    // Truncated, then clamped: 42.7 gives 42, 150 gives 100 and -3 gives 0. Because only a change
    // of the whole number emits, 42.1 followed by 42.9 repaints once.
    const int whole = std::clamp(int(percent), 0, 100);
    if (rows_[row].percent == whole)
        return;
    rows_[row].percent = whole;
    emit dataChanged(index(row, 3), index(row, 3), {Qt::DisplayRole});
}

void TaskListModel::SetLog(int row, const QString &path)
{
    // The log and output are not shown in any column, so no dataChanged is emitted.
    if (row >= 0 && row < Count())
        rows_[row].log = path;
}

QString TaskListModel::LogOf(int row) const
{
    return row >= 0 && row < Count() ? rows_.at(row).log : QString();
}

QString TaskListModel::Reason(int row) const
{
    return row >= 0 && row < Count() ? rows_.at(row).reason : QString();
}

void TaskListModel::SetOutput(int row, const QString &output)
{
    if (row >= 0 && row < Count())
        rows_[row].output = output;
}

QString TaskListModel::Output(int row) const
{
    return row >= 0 && row < Count() ? rows_.at(row).output : QString();
}

void TaskListModel::WriteItem(int row, int slot, const ltvItemData &item)
{
    if (row < 0 || row >= Count())
        return;
    Row &r = rows_[row];
    // A new caption changes the row's key, so the path index must be rebuilt.
    if ((slot == kSlotCaption || slot == kSlotAll) && r.caption != item.InputFile) {
        r.caption = item.InputFile;
        rowIndexStale_ = true;
    }
    for (int i = 0; i < 10; ++i) {
        if (slot == i || slot == kSlotAll)
            r.texts[i] = item.Text(i);
    }
    if (slot == kSlotSize || slot == kSlotAll) {
        r.frameRate = item.FrameRate;
        r.streams = item.Streams;
        r.taggedBeyondDefault = item.TaggedBeyondDefault;
    }
    // The whole row is reported changed, whatever slot was written.
    emit dataChanged(index(row, 0), index(row, 3));
}

QString TaskListModel::OutputNameOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = static_cast<int>(name.lastIndexOf('.'));
    // For example, "clip.final.mp4" gives "clip.final", and ".hidden" gives an empty name because
    // its dot is at position 0.
    return dot < 0 ? name : name.left(dot);
}

bool TaskListModel::AddFile(const QString &path, const ProbeFunction &probe,
                            const QString &outputExtension)
{
    // Exact, case-sensitive match through RowOf.
    if (RowOf(path) >= 0)
        return false;
    const int row = Count();
    beginInsertRows(QModelIndex(), row, row);
    // A bare row with frameRate and percent at -1; the texts are filled by WriteItem below.
    rows_.append(Row{path, {}, QString(), -1, QString(), {}, false, QString()});
    // While the index is stale, the next RowOf rebuilds it from rows_, which already holds this
    // row.
    if (!rowIndexStale_)
        rowOfPath_.insert(path, row);
    endInsertRows();

    // The probe runs after the row is inserted, so the view shows the file before a slow probe
    // ends.
    const ProbeResult result = probe ? probe(path) : ProbeResult();
    ltvItemData item;
    item.InputFile = path;
    item.Status = "OK";
    item.OutputName = OutputNameOf(path);
    item.OutputExt = outputExtension;
    TakeProbe(item, result);
    // Emits dataChanged so the view shows the filled-in texts.
    WriteItem(row, kSlotAll, item);
    return true;
}

void TaskListModel::TakeProbe(ltvItemData &item, const ProbeResult &result)
{
    // The duration fills both the length and the clip length, and the start and end fill both the
    // source times and the chosen times.
    item.LengthText = result.durationText;
    item.SizeText = result.frameSizeText;
    item.FrameRate = result.frameRate;
    item.Streams = result.streams;
    item.TaggedBeyondDefault = result.taggedBeyondDefault;
    item.SourceStart = result.startText;
    item.SourceEnd = result.endText;
    item.ClipLength = result.durationText;
    item.StartTime = result.startText;
    item.EndTime = result.endText;
}

int TaskListModel::RowOf(const QString &path) const
{
    // Rebuilt lazily, so many removals or renames between look-ups cost a single rebuild.
    if (rowIndexStale_) {
        rowOfPath_.clear();
        rowOfPath_.reserve(Count());
        // From the end, so that of two rows with one path the first wins.
        for (int row = Count() - 1; row >= 0; --row)
            rowOfPath_.insert(rows_.at(row).caption, row);
        rowIndexStale_ = false;
    }
    return rowOfPath_.value(path, -1);
}

bool TaskListModel::ApplyProbe(const QString &path, const ProbeResult &result)
{
    const int row = RowOf(path);
    if (row < 0)
        return false;
    // Times cannot be typed before the length is known, so the probe's
    // times replace nothing of the user's; the name and status stay.
    ltvItemData item = ReadItem(row);
    TakeProbe(item, result);
    // A file the transcoder cannot read says so at once, not at Start. A
    // tool that could not start tells nothing about the file.
    const bool unreadable = result.durationText.isEmpty() && !result.error.isEmpty();
    const QString waiting = common::StatusText(common::ItemStatus::Waiting);
    QString reason = Reason(row);
    // Only a waiting row becomes unreadable, so rows in other states keep their status. An
    // unreadable row goes back to waiting, its reason cleared, when a later probe reads the file.
    if (unreadable && item.Status == waiting) {
        item.Status = kUnreadableStatus;
        reason = "The file cannot be read: " + result.error;
    } else if (!unreadable && item.Status == kUnreadableStatus) {
        item.Status = waiting;
        reason.clear();
    }
    WriteItem(row, kSlotAll, item);
    // Set after WriteItem; it emits its own tooltip change, and only when the reason differs.
    SetReason(row, reason);
    return true;
}

const QStringList &TaskListModel::InputExtensions()
{
    // The classic eight first (the mask and the dialog list them in this
    // order), then the containers that today's cameras and downloads use.
    static const QStringList extensions{".avi", ".mpg", ".mpeg", ".mp4",  ".wmv", ".mov",
                                        ".vob", ".asf", ".mkv",  ".webm", ".ts",  ".m2ts",
                                        ".mts", ".m4v", ".ogv",  ".flv",  ".3gp", ".mxf"};
    return extensions;
}

QString TaskListModel::InputMask()
{
    QString mask;
    for (const QString &extension : InputExtensions())
        mask += "*" + extension + ";";
    return mask;
}

QStringList TaskListModel::OpenDialogFilters()
{
    QStringList patterns;
    for (const QString &extension : InputExtensions())
        patterns << "*" + extension;
    QStringList filters{"All Support Files (" + patterns.join(' ') + ")"};
    for (const QString &extension : InputExtensions())
        filters << extension.mid(1).toUpper() + " Files (*" + extension + ")";
    filters << "All Files (*)";
    return filters;
}

bool TaskListModel::HasInputExtension(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = static_cast<int>(name.lastIndexOf('.'));
    // Only the part after the last dot counts, lower-cased: "CLIP.MP4" matches, while "a.mp4.bak"
    // and a name without a dot do not.
    return dot >= 0 && InputExtensions().contains(name.mid(dot).toLower());
}

namespace {

// Why a path cannot be an input; empty when it can.
QString InputRefusal(const QString &path)
{
    // An undecodable byte became U+FFFD: the name we hold is not the file's.
    if (path.contains(QChar::ReplacementCharacter))
        return "name is not valid UTF-8";
    const QFileInfo info(path);
    // The first failing check wins; existence is tested before type, so a missing path never
    // reports "not a regular file".
    if (!info.exists())
        return "no such file or folder";
    if (!common::IsRegularFile(path))
        return "not a regular file";
    if (!TaskListModel::HasInputExtension(path))
        return "unsupported file type";
    return QString();
}

} // namespace

QList<SkippedPath> TaskListModel::AddFolder(const QString &folder, const ProbeFunction &probe,
                                            const QString &outputExtension, bool pumpEvents)
{
    QDir dir(folder);
    QStringList names;
    QList<SkippedPath> skipped;
    // An unreadable folder lists as an empty one: say why instead.
    if (DIR *listing = ::opendir(QFile::encodeName(folder).constData())) {
        ::closedir(listing);
    } else {
        // errno is read right after opendir has failed, before any other call can change it.
        skipped << SkippedPath{folder, QString("the folder cannot be read (%1)")
                                           .arg(QString::fromLocal8Bit(std::strerror(errno)))};
        return skipped;
    }
    for (const QString &name :
         dir.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Unsorted)) {
        // Names without an input extension are left out and not reported.
        if (!HasInputExtension(name))
            continue;
        const QString refusal = InputRefusal(dir.absoluteFilePath(name));
        if (refusal.isEmpty())
            names << name;
        else
            skipped << SkippedPath{dir.absoluteFilePath(name), refusal};
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int noCase = a.compare(b, Qt::CaseInsensitive);
        // Case-insensitive first, with ties broken case-sensitively so the order is total:
        // "b.mp4", "a.mp4" and "A.mp4" sort as "A.mp4", "a.mp4", "b.mp4".
        return noCase != 0 ? noCase < 0 : a < b;
    });
    for (const QString &name : names) {
        // Window events are handled before each file, so a long folder keeps the window
        // responsive.
        if (pumpEvents)
            QCoreApplication::processEvents();
        // A path already listed is skipped by AddFile and not reported.
        AddFile(dir.absoluteFilePath(name), probe, outputExtension);
    }
    return skipped;
}

QList<SkippedPath> TaskListModel::AddPaths(const QStringList &paths, const ProbeFunction &probe,
                                           const QString &outputExtension, bool pumpEvents)
{
    QList<SkippedPath> skipped;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // A directory whose name did not decode goes on to InputRefusal, which reports it as not
        // valid UTF-8.
        if (info.isDir() && !path.contains(QChar::ReplacementCharacter)) {
            skipped << AddFolder(info.absoluteFilePath(), probe, outputExtension, pumpEvents);
            continue;
        }
        const QString refusal = InputRefusal(path);
        if (refusal.isEmpty())
            AddFile(info.absoluteFilePath(), probe, outputExtension);
        else
            skipped << SkippedPath{path, refusal};
    }
    return skipped;
}

void TaskListModel::RemoveRows(QList<int> rows)
{
    // Descending, without duplicates or out-of-range rows, so that removing a lower row never
    // shifts a higher one still to be removed.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [this](int row) { return row < 0 || row >= Count(); }),
               rows.end());
    // One removal per run of neighbouring rows, from the bottom up: a whole
    // selection of thousands goes in one step, not row by row. Many runs
    // (every other row of a long list) would each move the rest of the list
    // and the views' persistent indexes: they go in one step too.
    qsizetype runs = 0;
    for (qsizetype i = 0; i < rows.size(); ++i)
        runs += i == 0 || rows.at(i) != rows.at(i - 1) - 1;
    if (runs > kMostSeparateRemovals) {
        // RemoveScattered expects the rows in ascending order.
        std::reverse(rows.begin(), rows.end());
        RemoveScattered(rows);
        return;
    }
    // Each pass gathers one run downward: [9, 8, 7, 4, 2] removes 7 to 9, then 4, then 2.
    for (qsizetype i = 0; i < rows.size();) {
        const int last = rows.at(i);
        int first = last;
        while (++i < rows.size() && rows.at(i) == first - 1)
            first = rows.at(i);
        beginRemoveRows(QModelIndex(), first, last);
        rows_.remove(first, last - first + 1);
        rowIndexStale_ = true;
        endRemoveRows();
    }
}

void TaskListModel::RemoveScattered(const QList<int> &rows)
{
    // Sent while the rows are still present, so that listeners can read their paths.
    emit RowsLeaving(rows);
    emit layoutAboutToBeChanged();
    // Each old row's new place; -1 for a row that goes.
    QList<int> place(Count(), 0);
    for (const int row : rows)
        place[row] = -1;
    int kept = 0;
    for (int &row : place)
        row = row < 0 ? -1 : kept++;
    qsizetype to = 0;
    // Compacts in place while keeping the order of the kept rows.
    for (qsizetype from = 0; from < rows_.size(); ++from) {
        if (place.at(from) >= 0)
            rows_[to++] = std::move(rows_[from]);
    }
    rows_.resize(to);
    rowIndexStale_ = true;
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before) {
        // Persistent indexes on removed rows become invalid.
        const int row = place.value(old.row(), -1);
        after << (row < 0 ? QModelIndex() : index(row, old.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

struct TaskListModel::KeptRows {
    // Each kept row is a full copy, reason, log and output included, stored with the place it had.
    QList<QPair<int, Row>> rows; // ascending places
};

std::shared_ptr<const TaskListModel::KeptRows> TaskListModel::Keep(QList<int> rows) const
{
    // Sorted ascending and deduplicated; out-of-range rows are dropped below.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    auto kept = std::make_shared<KeptRows>();
    for (const int row : std::as_const(rows)) {
        if (row >= 0 && row < Count())
            kept->rows.append({row, rows_.at(row)});
    }
    return kept;
}

QList<int> TaskListModel::PutBack(const KeptRows &kept)
{
    // Paths already listed, including any added again since Keep, are never put back, and the set
    // also stops a kept duplicate from being put back twice.
    QSet<QString> listed;
    for (const Row &row : std::as_const(rows_))
        listed.insert(row.caption);
    QList<int> placed;
    QList<Row> run; // neighbours go back in one insertion
    const auto insertRun = [this, &placed, &run] {
        if (run.isEmpty())
            return;
        // The run's first place is the placed entry recorded for its first row.
        const int first = placed.at(placed.size() - run.size());
        beginInsertRows(QModelIndex(), first, first + int(run.size()) - 1);
        for (qsizetype i = 0; i < run.size(); ++i)
            rows_.insert(first + i, run.at(i));
        rowIndexStale_ = true;
        endInsertRows();
        run.clear();
    };
    // Places are taken in ascending order, so every earlier row is back before a later one is
    // inserted, and each row lands at its old index.
    for (const auto &[place, row] : kept.rows) {
        if (listed.contains(row.caption))
            continue;
        listed.insert(row.caption);
        // Clamped to the length the list will have once the pending run is inserted. With 3 rows
        // and kept places 5 and 6, the rows go to 3 and then to min(6, 4), which is 4: one run.
        const int at = std::min(place, Count() + int(run.size()));
        // A place that does not follow the previous one closes the run.
        if (!run.isEmpty() && at != placed.last() + 1)
            insertRun();
        run << row;
        placed << at;
    }
    insertRun();
    return placed;
}

void TaskListModel::Clear()
{
    beginResetModel();
    rows_.clear();
    rowOfPath_.clear();
    // The empty hash matches the empty list, so the index is current.
    rowIndexStale_ = false;
    endResetModel();
}

void TaskListModel::SwapRows(int a, int b)
{
    // a and b must be valid rows: they are not checked. A current index is patched here instead of
    // being rebuilt.
    std::swap(rows_[a], rows_[b]);
    if (!rowIndexStale_) {
        rowOfPath_[rows_.at(a).caption] = a;
        rowOfPath_[rows_.at(b).caption] = b;
    }
    // Covers every row between a and b.
    emit dataChanged(index(std::min(a, b), 0), index(std::max(a, b), 3));
}

void TaskListModel::MoveUp(QList<bool> &selected)
{
    // Scans downward, so a block of selected rows moves up one step, each row swapping with the
    // one above. With rows 2 and 3 selected, 2 swaps with 1 and then 3 swaps with 2, and the flags
    // end up on 1 and 2.
    for (int i = 1; i < Count() && i < selected.size(); ++i) {
        if (!selected[i])
            continue;
        SwapRows(i, i - 1);
        selected[i - 1] = true;
        selected[i] = false;
    }
}

void TaskListModel::MoveDown(QList<bool> &selected)
{
    // Starts one above the last row, so i + 1 stays within the list, and scans upward so that a
    // selected block moves down one step.
    for (int i = std::min(Count(), static_cast<int>(selected.size())) - 2; i >= 0; --i) {
        if (!selected[i])
            continue;
        SwapRows(i, i + 1);
        selected[i + 1] = true;
        selected[i] = false;
    }
}

} // namespace video
