/*
 * Implements the title/chapter tree as a two-level Qt item model. Titles are owned by titles_ and
 * chapters by their title's children; each Item keeps its parent pointer and row, so index, parent
 * and TitleOf build model indexes from the internal pointer alone. Nodes are only appended
 * (AddTitleNode, AddChapterNode) or all dropped by Clear, which keeps the stored rows equal to the
 * real positions. The setters change node data in place and emit dataChanged for the rows and
 * roles a view must repaint. Only setData emits CheckToggled, so the user's clicks can be told
 * apart from the bulk check commands.
 */
#include "dvd/disc/task_tree.h"

#include "common/time_text.h"

#include <QCoreApplication>

namespace dvd {

// parent is null for a title; row is the item's position among its siblings and stays right
// because items are only appended or cleared all together.
struct TaskTreeModel::Item {
    TTaskNodeData data;
    Item *parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Item>> children;
};

// Replaces each slash and NUL with an underscore; for example "A/B" becomes "A_B".
QString SafeFileNamePart(const QString &text)
{
    QString safe = text;
    safe.replace('/', '_');
    safe.replace(QChar(0), '_');
    return safe;
}

TaskTreeModel::TaskTreeModel(QObject *parent) : QAbstractItemModel(parent)
{
}
TaskTreeModel::~TaskTreeModel() = default;

// Every index this model creates carries its Item as internal pointer; an invalid index gives
// null, which callers treat as "no node".
TaskTreeModel::Item *TaskTreeModel::ItemOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Item *>(index.internalPointer()) : nullptr;
}

// Top-level rows map to titles and rows below a title map to its chapters. A chapter as parent
// (title->parent set) gives an invalid index, so the tree never grows deeper than two levels.
QModelIndex TaskTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= kColumnCount || row < 0)
        return QModelIndex();
    if (!parent.isValid()) {
        if (row >= int(titles_.size()))
            return QModelIndex();
        return createIndex(row, column, titles_[row].get());
    }
    Item *title = ItemOf(parent);
    if (!title || title->parent || row >= int(title->children.size()))
        return QModelIndex();
    return createIndex(row, column, title->children[row].get());
}

// Titles and invalid indexes have the root as parent; a chapter's parent is its title at column 0,
// built from the title's stored row.
QModelIndex TaskTreeModel::parent(const QModelIndex &child) const
{
    Item *item = ItemOf(child);
    if (!item || !item->parent)
        return QModelIndex();
    return createIndex(item->parent->row, 0, item->parent);
}

int TaskTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(titles_.size());
    // Only column 0 of a title has children, as Qt tree views expect; chapters report none.
    if (parent.column() != 0)
        return 0;
    Item *item = ItemOf(parent);
    return item && !item->parent ? int(item->children.size()) : 0;
}

int TaskTreeModel::columnCount(const QModelIndex &) const
{
    return kColumnCount;
}

// For example, volume "MOVIE", base "T01" and extension ".mkv" give "MOVIE-T01.mkv"; with an empty
// volume name the result is "T01.mkv". Only the volume name goes through SafeFileNamePart.
QString TaskTreeModel::OutputFileName(const QModelIndex &index) const
{
    const TTaskNodeData &node = Node(index);
    const QString base = node.OutputBaseName + outputExtension_;
    return volumeName_.isEmpty() ? base : SafeFileNamePart(volumeName_) + "-" + base;
}

QVariant TaskTreeModel::data(const QModelIndex &index, int role) const
{
    Item *item = ItemOf(index);
    if (!item)
        return QVariant();
    const TTaskNodeData &node = item->data;
    if (role == Qt::CheckStateRole && index.column() == kTitle)
        return node.Checked ? Qt::Checked : Qt::Unchecked;
    // A screen reader names the check with its node: "Title 2, checked".
    if (role == Qt::AccessibleTextRole && index.column() == kTitle)
        return node.DisplayText + (node.Checked ? ", checked" : ", not checked");
    if (role == Qt::AccessibleDescriptionRole && index.column() == kTitle)
        return node.IsTitle ? QString("Checked titles are converted")
                            : QString("Checked chapters are converted");
    // IconIndex is 0 only for title nodes and 1 for chapter nodes.
    if (role == Qt::DecorationRole && index.column() == kTitle)
        return node.IconIndex == 0 ? titleIcon_ : chapterIcon_;
    // Titles show their tooltip in every column; an empty tip returns an empty QVariant, so no
    // tooltip appears.
    if (role == Qt::ToolTipRole && node.IsTitle) {
        const QString tip = TitleToolTip(node);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case kTitle:
        return node.DisplayText;
    // The brackets mark a chosen start or end that differs from the untrimmed time.
    case kStart:
        return node.TrimStartSec != node.FullStartSec ? "[ " + node.TrimStartText
                                                      : node.TrimStartText;
    case kEnd:
        return node.TrimEndSec != node.FullEndSec ? node.TrimEndText + " ]" : node.TrimEndText;
    case kOutput:
        return OutputFileName(index);
    default:
        return QString();
    }
}

bool TaskTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only check-state edits in the title column are taken; any value other than Qt::Checked
    // unchecks.
    if (role != Qt::CheckStateRole || index.column() != kTitle || !ItemOf(index))
        return false;
    SetChecked(index, value.toInt() == Qt::Checked);
    // Only the view calls this, for the user's click (or key) on a check box.
    emit CheckToggled(this->index(index.row(), kTitle, index.parent()));
    return true;
}

QVariant TaskTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    // Five captions, one per column; the kEmpty column has none.
    static const char *captions[] = {"Title", "Start", "End", "Output File", ""};
    return section >= 0 && section < kColumnCount ? QString(captions[section]) : QVariant();
}

Qt::ItemFlags TaskTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The check box exists only in the title column, matching what data and setData handle.
    if (index.column() == kTitle)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QModelIndex TaskTreeModel::AddTitleNode(int number, const QString &caption, const QString &aspect,
                                        const QString &startText, const QString &endText,
                                        const QString &outputBaseName,
                                        const QStringList &audioTracks,
                                        const QStringList &audioLanguages,
                                        const QStringList &subtitleNames, int angleCount)
{
    auto item = std::make_unique<Item>();
    TTaskNodeData &d = item->data;
    d.IsTitle = true;
    d.Number = number;
    d.DisplayText = caption;
    d.Aspect = aspect;
    // Full and trim values start equal, so a new node shows no brackets. FullLengthSec, end minus
    // start, is what CheckTitlesBetween compares.
    d.FullStartText = d.TrimStartText = startText;
    d.FullEndText = d.TrimEndText = endText;
    d.FullStartSec = d.TrimStartSec = common::TimeTextToSeconds(startText);
    d.FullEndSec = d.TrimEndSec = common::TimeTextToSeconds(endText);
    d.FullLengthSec = d.FullEndSec - d.FullStartSec;
    d.OutputBaseName = outputBaseName;
    d.IconIndex = 0;
    d.AudioTracks = audioTracks;
    d.AudioLanguages = audioLanguages;
    d.SubtitleNames = subtitleNames;
    d.AngleCount = angleCount;
    // The new title goes last, so its row is the old count; the insert notifications must bracket
    // the push so views stay in step.
    const int row = int(titles_.size());
    item->row = row;
    beginInsertRows(QModelIndex(), row, row);
    titles_.push_back(std::move(item));
    endInsertRows();
    return index(row, 0);
}

QModelIndex TaskTreeModel::AddChapterNode(const QModelIndex &title, int number,
                                          const QString &caption, const QString &startText,
                                          const QString &endText, const QString &outputBaseName)
{
    Item *parentItem = ItemOf(title);
    // An invalid index or a chapter is refused, keeping the tree at two levels. Chapters keep
    // IsTitle false and FullLengthSec 0.
    if (!parentItem || parentItem->parent)
        return QModelIndex();
    auto item = std::make_unique<Item>();
    TTaskNodeData &d = item->data;
    d.Number = number;
    d.DisplayText = caption;
    d.FullStartText = d.TrimStartText = startText;
    d.FullEndText = d.TrimEndText = endText;
    d.FullStartSec = d.TrimStartSec = common::TimeTextToSeconds(startText);
    d.FullEndSec = d.TrimEndSec = common::TimeTextToSeconds(endText);
    d.OutputBaseName = outputBaseName;
    d.IconIndex = 1;
    item->parent = parentItem;
    const int row = int(parentItem->children.size());
    item->row = row;
    const QModelIndex parentIndex = createIndex(parentItem->row, 0, parentItem);
    beginInsertRows(parentIndex, row, row);
    parentItem->children.push_back(std::move(item));
    endInsertRows();
    return index(row, 0, parentIndex);
}

void TaskTreeModel::Clear()
{
    // A reset is needed because every Item is freed; model indexes held elsewhere no longer point
    // at anything.
    beginResetModel();
    titles_.clear();
    endResetModel();
}

const TTaskNodeData &TaskTreeModel::Node(const QModelIndex &index) const
{
    // An invalid index reads a shared empty node, so callers need not check the index first.
    static const TTaskNodeData empty;
    Item *item = ItemOf(index);
    return item ? item->data : empty;
}

TTaskNodeData &TaskTreeModel::Node(const QModelIndex &index)
{
    // Writes through an invalid index go to a shared scratch node that is reset on each such call;
    // the tree itself is never changed.
    static TTaskNodeData scratch;
    Item *item = ItemOf(index);
    if (!item) {
        scratch = TTaskNodeData();
        return scratch;
    }
    return item->data;
}

QModelIndex TaskTreeModel::TitleOf(const QModelIndex &index) const
{
    Item *item = ItemOf(index);
    if (!item)
        return QModelIndex();
    if (item->parent)
        item = item->parent;
    return createIndex(item->row, 0, item);
}

QList<QModelIndex> TaskTreeModel::AllNodes() const
{
    // Indexes are at column 0; ScanJson, CheckedNodes, CheckAll and UncheckAll rely on this
    // title-then-chapters order.
    QList<QModelIndex> nodes;
    for (const auto &title : titles_) {
        const QModelIndex titleIndex = createIndex(title->row, 0, title.get());
        nodes << titleIndex;
        for (const auto &chapter : title->children)
            nodes << createIndex(chapter->row, 0, chapter.get());
    }
    return nodes;
}

QList<QModelIndex> TaskTreeModel::CheckedNodes() const
{
    QList<QModelIndex> nodes;
    for (const QModelIndex &node : AllNodes()) {
        if (Node(node).Checked)
            nodes << node;
    }
    return nodes;
}

void TaskTreeModel::SetChecked(const QModelIndex &index, bool checked)
{
    Item *item = ItemOf(index);
    if (!item)
        return;
    // Checking a title does not touch its chapters. The signal names column 0 of the row with the
    // two roles that data() derives from Checked.
    item->data.Checked = checked;
    const QModelIndex first = this->index(index.row(), 0, index.parent());
    emit dataChanged(first, first, {Qt::CheckStateRole, Qt::AccessibleTextRole});
}

void TaskTreeModel::SetChoice(const QModelIndex &index, Choice choice, int value)
{
    ApplyToNode(index, [choice, value](TTaskNodeData &node) {
        switch (choice) {
        case Choice::Audio:
            // One value sets both the track index and the language index.
            node.AudioIndex = node.AudioLanguageIndex = value;
            break;
        case Choice::Subtitle:
            node.SubtitleIndex = value;
            break;
        case Choice::Angle:
            node.AngleIndex = value;
            break;
        }
    });
}

void TaskTreeModel::SetChecks(const QModelIndex &index, Choice choice, const QList<int> &positions)
{
    ApplyToNode(index, [choice, positions](TTaskNodeData &node) {
        // An Angle choice changes nothing here.
        if (choice == Choice::Audio)
            node.AudioChecks = positions;
        else if (choice == Choice::Subtitle)
            node.SubtitleChecks = positions;
    });
}

void TaskTreeModel::ApplyToNode(const QModelIndex &index,
                                const std::function<void(TTaskNodeData &)> &apply)
{
    Item *item = ItemOf(index);
    if (!item)
        return;
    // A chapter changes alone; a title passes the change to each chapter, letting pending events
    // run between them. No dataChanged is sent, since data() shows none of these choices.
    apply(item->data);
    if (item->parent)
        return;
    for (const auto &chapter : item->children) {
        QCoreApplication::processEvents();
        apply(chapter->data);
    }
}

void TaskTreeModel::CheckAll(CheckKind kind)
{
    for (const QModelIndex &node : AllNodes()) {
        const bool title = Node(node).IsTitle;
        // Only ever checks; nodes outside the chosen kind keep their current state.
        if (kind == CheckKind::Everything || (kind == CheckKind::Titles && title) ||
            (kind == CheckKind::Chapters && !title))
            SetChecked(node, true);
    }
}

bool TaskTreeModel::CheckFirstPlay()
{
    for (int row = 0; row < rowCount(); ++row) {
        // Checks only the first title flagged FirstPlay and leaves every other check as it is.
        if (Node(index(row, 0)).FirstPlay) {
            SetChecked(index(row, 0), true);
            return true;
        }
    }
    return false;
}

int TaskTreeModel::CheckTitlesBetween(double least, double most)
{
    int checked = 0;
    for (int row = 0; row < rowCount(); ++row) {
        const TTaskNodeData &title = Node(index(row, 0));
        // For example, with least 600 and most 7200 a 5400-second title is checked and a
        // 300-second one is skipped, as is any duplicate or play-all whatever its length. Titles
        // already checked are counted again; chapters are never touched.
        if (RepeatsOthers(title) || title.FullLengthSec < least || title.FullLengthSec > most)
            continue;
        SetChecked(index(row, 0), true);
        ++checked;
    }
    return checked;
}

void TaskTreeModel::SetInterlace(int titleNumber, const QString &interlace)
{
    for (int row = 0; row < rowCount(); ++row) {
        // Every title with that number is updated; only the tooltip role changes, because
        // Interlace appears nowhere else.
        if (Node(index(row, 0)).Number == titleNumber) {
            Node(index(row, 0)).Interlace = interlace;
            emit dataChanged(index(row, 0), index(row, kColumnCount - 1), {Qt::ToolTipRole});
        }
    }
}

void TaskTreeModel::SetFirstPlay(int titleNumber)
{
    for (int row = 0; row < rowCount(); ++row) {
        TTaskNodeData &title = Node(index(row, 0));
        // Clears the flag on every other title; a number that matches no title clears them all.
        // One signal then covers all title rows.
        title.FirstPlay = title.Number == titleNumber;
    }
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1), {Qt::ToolTipRole});
}

QString TitleToolTip(const TTaskNodeData &title)
{
    QStringList lines;
    if (title.DuplicateOf > 0)
        lines << QString("Duplicate of Title %1").arg(title.DuplicateOf, 2, 10, QChar('0'));
    if (title.PlayAll)
        lines << "Play all: the other titles one after another";
    if (title.FirstPlay)
        lines << "The disc plays this title first";
    if (!title.Interlace.isEmpty())
        lines << "Picture: " + title.Interlace;
    return lines.join('\n');
}

void TaskTreeModel::UncheckAll()
{
    for (const QModelIndex &node : AllNodes())
        SetChecked(node, false);
}

void TaskTreeModel::SetTrim(const QModelIndex &index, const QString &startText,
                            const QString &endText)
{
    Item *item = ItemOf(index);
    if (!item)
        return;
    // Texts are kept as typed and the seconds are parsed from them. The whole row is repainted,
    // since the start and end columns and their brackets may change.
    item->data.TrimStartText = startText;
    item->data.TrimEndText = endText;
    item->data.TrimStartSec = common::TimeTextToSeconds(startText);
    item->data.TrimEndSec = common::TimeTextToSeconds(endText);
    emit dataChanged(this->index(index.row(), 0, index.parent()),
                     this->index(index.row(), kColumnCount - 1, index.parent()));
}

void TaskTreeModel::SetVolumeName(const QString &volumeName)
{
    // Emits nothing; the output column shows the new name only after RefreshAll.
    volumeName_ = volumeName;
}

void TaskTreeModel::SetOutputExtension(const QString &extension)
{
    outputExtension_ = extension;
    RefreshAll();
}

void TaskTreeModel::SetIcons(const QVariant &title, const QVariant &chapter)
{
    titleIcon_ = title;
    chapterIcon_ = chapter;
}

void TaskTreeModel::RefreshAll()
{
    // One signal for each title row and another spanning its chapters, because one dataChanged
    // range must share a single parent.
    for (const auto &title : titles_) {
        const QModelIndex titleIndex = createIndex(title->row, 0, title.get());
        emit dataChanged(titleIndex, index(title->row, kColumnCount - 1));
        if (!title->children.empty())
            emit dataChanged(index(0, 0, titleIndex),
                             index(int(title->children.size()) - 1, kColumnCount - 1, titleIndex));
    }
}

} // namespace dvd
