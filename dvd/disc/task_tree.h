#pragma once
// The DVD program's title/chapter tree: one title node per DVD title, its
// chapters as children. Each node carries its check box, untrimmed and
// chosen times, output name and audio, subtitle and angle choices.

#include <QAbstractItemModel>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace dvd {

struct TTaskNodeData {
    bool IsTitle = false;
    int Number = 0;
    QString DisplayText;
    QString Aspect; // titles only
    double FullStartSec = 0;
    double FullEndSec = 0;
    double FullLengthSec = 0; // titles only
    QString FullStartText;
    QString FullEndText;
    double TrimStartSec = 0;
    double TrimEndSec = 0;
    QString TrimStartText;
    QString TrimEndText;
    QString OutputBaseName;
    int IconIndex = 0;
    QStringList AudioTracks;    // titles only
    QStringList AudioLanguages; // titles only
    QStringList SubtitleNames;  // titles only; "None" first
    int AudioIndex = 0;
    int AudioLanguageIndex = 0;
    int SubtitleIndex = 0;
    // With subtitles kept as tracks: the ticked sound tracks and subtitles
    // (positions as above; empty: the one chosen above).
    QList<int> AudioChecks;
    QList<int> SubtitleChecks;
    int AngleCount = 0; // titles only
    int AngleIndex = 0;
    bool Checked = false;
    // Titles only: what else is known of the title (see title_marks.h).
    QString Interlace; // "progressive", "interlaced", "telecined"; empty until known
    int DuplicateOf = 0;
    bool PlayAll = false;
    bool FirstPlay = false;
};

// A title's tooltip: what is known of it beyond its row; empty for none.
QString TitleToolTip(const TTaskNodeData &title);
// A title that repeats others' pictures: a duplicate or a play-all.
inline bool RepeatsOthers(const TTaskNodeData &title)
{
    return title.DuplicateOf > 0 || title.PlayAll;
}

// A name part of an output file: "/" and NUL cannot be in a Linux file name.
QString SafeFileNamePart(const QString &text);

class TaskTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { kTitle = 0, kStart, kEnd, kOutput, kEmpty, kColumnCount };
    enum class Choice { Audio, Subtitle, Angle };
    enum class CheckKind { Everything, Titles, Chapters };

    explicit TaskTreeModel(QObject *parent = nullptr);
    ~TaskTreeModel() override;

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QModelIndex AddTitleNode(int number, const QString &caption, const QString &aspect,
                             const QString &startText, const QString &endText,
                             const QString &outputBaseName, const QStringList &audioTracks,
                             const QStringList &audioLanguages, const QStringList &subtitleNames,
                             int angleCount);
    // Does nothing (returns an invalid index) without a title node.
    QModelIndex AddChapterNode(const QModelIndex &title, int number, const QString &caption,
                               const QString &startText, const QString &endText,
                               const QString &outputBaseName);
    void Clear();
    bool IsEmpty() const { return titles_.empty(); }

    const TTaskNodeData &Node(const QModelIndex &index) const;
    TTaskNodeData &Node(const QModelIndex &index);
    // The title node itself, or a chapter's title.
    QModelIndex TitleOf(const QModelIndex &index) const;
    // Every node in tree order: a title, its chapters, the next title.
    QList<QModelIndex> AllNodes() const;
    QList<QModelIndex> CheckedNodes() const;

    void SetChecked(const QModelIndex &index, bool checked);
    // A choice on a title is copied to its chapters; on a chapter it stays there.
    void SetChoice(const QModelIndex &index, Choice choice, int value);
    // The ticked sound tracks or subtitles (track mode), copied as above.
    void SetChecks(const QModelIndex &index, Choice choice, const QList<int> &positions);
    void CheckAll(CheckKind kind);
    void UncheckAll();
    // The title the disc plays first; false when it is not known.
    bool CheckFirstPlay();
    // Every title from least to most seconds long (both included), save
    // duplicates and play-alls; how many were checked.
    int CheckTitlesBetween(double least, double most);
    // The interlace kind of a title became known: its tooltip changes.
    void SetInterlace(int titleNumber, const QString &interlace);
    void SetFirstPlay(int titleNumber);
    // Sets the chosen times from texts (the trim editor keeps texts as typed).
    void SetTrim(const QModelIndex &index, const QString &startText, const QString &endText);

    void SetVolumeName(const QString &volumeName);
    QString VolumeName() const { return volumeName_; }
    void SetOutputExtension(const QString &extension);
    // VolumeName + "-" + OutputBaseName + extension, or without the prefix.
    QString OutputFileName(const QModelIndex &index) const;
    // The pictures (QIcon) of the two kinds of rows; held as values so that
    // the model needs no GUI library.
    void SetIcons(const QVariant &title, const QVariant &chapter);
    // Repaints every row (after changes of the output name's parts).
    void RefreshAll();

signals:
    // The user toggled this node's check box; the check commands do not say so.
    void CheckToggled(const QModelIndex &index);

private:
    struct Item;
    Item *ItemOf(const QModelIndex &index) const;
    // On the node, and on a title's chapters.
    void ApplyToNode(const QModelIndex &index, const std::function<void(TTaskNodeData &)> &apply);

    std::vector<std::unique_ptr<Item>> titles_;
    QString volumeName_;
    QString outputExtension_;
    QVariant titleIcon_;
    QVariant chapterIcon_;
};

} // namespace dvd
