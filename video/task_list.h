#pragma once
// The video program's task list: one row per input file, each holding an
// ltvItemData as its caption and ten texts. The numbers of a record are never
// stored; they are recomputed from its time texts whenever a row is read.

#include "video/media_probe.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

namespace video {

// The status of a waiting row whose file the probe could not read.
inline constexpr char kUnreadableStatus[] = "Unreadable";

struct ltvItemData {
    QString InputFile;
    QString LengthText;  // sub-item 0
    QString SizeText;    // 1
    QString Status;      // 2
    QString OutputName;  // 3
    QString OutputExt;   // 4
    QString SourceStart; // 5
    QString SourceEnd;   // 6
    QString ClipLength;  // 7
    QString StartTime;   // 8
    QString EndTime;     // 9

    double LengthSec = -1;
    double SourceStartSec = -1;
    double SourceEndSec = -1;
    double ClipLengthSec = -1;
    double StartTimeSec = -1;
    double EndTimeSec = -1;
    // From the probe, with the frame size (slot kSlotSize): -1 when the
    // source has no picture or did not say.
    double FrameRate = -1;
    // From the probe, with the frame size: the source's streams.
    QList<common::SourceStream> Streams;
    bool TaggedBeyondDefault = false;

    void RecomputeNumbers();
    QString &Text(int subItem);
    const QString &Text(int subItem) const;
};

// Which part of a row ReadItem and WriteItem copy: a sub-item 0 to 9, the
// caption alone, or everything.
enum ItemSlot : int {
    kSlotLength = 0,
    kSlotSize = 1,
    kSlotStatus = 2,
    kSlotOutputName = 3,
    kSlotOutputExt = 4,
    kSlotSourceStart = 5,
    kSlotSourceEnd = 6,
    kSlotClipLength = 7,
    kSlotStartTime = 8,
    kSlotEndTime = 9,
    kSlotCaption = 10,
    kSlotAll = 11,
};

using ProbeFunction = std::function<ProbeResult(const QString &path)>;

// A path that was not added, and why ("no such file or folder", "not a
// regular file", "unsupported file type", "name is not valid UTF-8").
struct SkippedPath {
    QString path;
    QString reason;
};

class TaskListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TaskListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int Count() const { return static_cast<int>(rows_.size()); }
    ltvItemData ReadItem(int row) const;
    void ReadItem(int row, int slot, ltvItemData &item) const;
    void WriteItem(int row, int slot, const ltvItemData &item);
    // Why the file failed in the last run; shown as the status column's tip.
    void SetReason(int row, const QString &reason);
    // How far the row's conversion is, 0 to 100: "Converting 42%" while it
    // runs (several rows may run at once).
    void SetProgress(int row, double percent);
    // The row's log of the last run that reached it (see item_log.h).
    void SetLog(int row, const QString &path);
    QString LogOf(int row) const;
    QString Reason(int row) const;
    // The output the file's last complete conversion made (kept with the
    // task list across a crash); empty when none.
    void SetOutput(int row, const QString &output);
    QString Output(int row) const;

    // Adds a file unless a row holds exactly this path (letter case
    // included). Returns false when it was already there.
    // Without a probe the row holds the file's name alone until ApplyProbe.
    bool AddFile(const QString &path, const ProbeFunction &probe, const QString &outputExtension);
    // Fills the length, size and times of the row holding path from a probe
    // that ended after the row was added; false when no row holds it. A
    // waiting row whose file cannot be read shows kUnreadableStatus, the
    // reason in its tip.
    bool ApplyProbe(const QString &path, const ProbeResult &result);
    // The row holding exactly this path; -1 when none.
    int RowOf(const QString &path) const;
    // Adds the files directly in the folder that match the input patterns,
    // in alphabetical order without regard to case, handling window events
    // between files when asked. Entries with an input extension that cannot
    // be used (FIFOs, names that do not decode) are returned as skipped;
    // other files of the folder were never asked for and are not.
    QList<SkippedPath> AddFolder(const QString &folder, const ProbeFunction &probe,
                                 const QString &outputExtension, bool pumpEvents);
    // Command line and drops: a folder is added as a folder, a regular file
    // only when its extension is an input extension; every other path is
    // skipped and returned with the reason.
    QList<SkippedPath> AddPaths(const QStringList &paths, const ProbeFunction &probe,
                                const QString &outputExtension, bool pumpEvents);

    // A few runs of neighbouring rows go one removal per run; rows scattered
    // over many runs go in one layout change, told before by RowsLeaving.
    void RemoveRows(QList<int> rows);
    void Clear();

    // Rows as they stand, with their places, kept before a Remove or Clear
    // so that it can be undone: everything a row holds comes back.
    struct KeptRows;
    std::shared_ptr<const KeptRows> Keep(QList<int> rows) const;
    // Puts kept rows back at their former places (or at the end, for a
    // list grown shorter since); a path the list holds again stays out.
    // Returns the rows put back, ascending.
    QList<int> PutBack(const KeptRows &kept);

    // Moves the selected rows by one; selected holds one flag per row and
    // is updated to the new selection.
    void MoveUp(QList<bool> &selected);
    void MoveDown(QList<bool> &selected);

    static const QStringList &InputExtensions();
    // "*.avi;*.mpg;...;*.asf;"
    static QString InputMask();
    // The open dialog's filter, in Qt's form (one "Description (patterns)"
    // per entry); the first entry is the default.
    static QStringList OpenDialogFilters();
    static bool HasInputExtension(const QString &path);
    // Everything from the file name's last "." on removed.
    static QString OutputNameOf(const QString &path);

signals:
    // These rows (in ascending order) are about to go in one step, without
    // rowsAboutToBeRemoved for each of them; rowsRemoved is not told either,
    // layoutChanged is.
    void RowsLeaving(const QList<int> &rows);

private:
    // Removes rows (ascending, within the list) in one layout change.
    void RemoveScattered(const QList<int> &rows);

    struct Row {
        QString caption;
        std::array<QString, 10> texts;
        QString reason; // why the last run failed the file: the status column's tip
        double frameRate = -1;
        QString log; // the item's log of the last run that reached it
        QList<common::SourceStream> streams;
        bool taggedBeyondDefault = false;
        QString output;
        int percent = -1; // of a running conversion
    };
    void SwapRows(int a, int b);
    static void TakeProbe(ltvItemData &item, const ProbeResult &result);

    QList<Row> rows_;
    // The row of each path, so that adding or filling in n files costs n
    // look-ups, not n scans; rebuilt after rows were removed or renamed.
    mutable QHash<QString, int> rowOfPath_;
    mutable bool rowIndexStale_ = false;
};

} // namespace video
