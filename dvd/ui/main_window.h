#pragma once
// dvd/ui: the DVD program's window and its own parts (tree view, trim form,
// preview with libmpv, hint panel, volume dialog). Uses dvd/convert,
// dvd/disc, common/ and common/ui; nothing below it uses it.
//
// The DVD program's main window: the title/chapter tree with its audio,
// subtitle and angle choices, the profile panel, the bottom strip with the
// profile and output path or, during a run, the progress, the busy hint
// panel, and the ways a DVD is opened (drive, folder, image, drop, command
// line).

#include "common/desktop_session.h"
#include "common/profiles.h"
#include "common/task_list_file.h"
#include "common/tool_runner.h"
#include "common/ui/task_list_keeper.h"
#include "common/ui/window_shell.h"
#include "dvd/convert/dvd_driver.h"
#include "dvd/disc/dvd_loader.h"
#include "dvd/disc/task_tree.h"
#include "dvd/ui/preview.h"
#include "dvd/ui/task_tree_view.h"
#include "dvd/ui/title_still.h"

#include <QHash>
#include <QJsonObject>
#include <QMainWindow>
#include <QPair>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QTreeView;

namespace dvd {

class THintPanel;

class TEditDVDVolumeForm;
class TEditTimeForm;
class TTrackChoices;
class TDiscOpener;
class TTitleMarker;
class TOpenDVDForm;

class TMainForm : public QMainWindow, public DvdDriverReport, public PreviewHost {
    Q_OBJECT
public:
    static constexpr char kTitle[] = "Velora DVD to Video Converter";

    // player: makes the preview's player on first use; the default is libmpv.
    explicit TMainForm(const QString &programFolder, TPreviewPanel::PlayerFactory player = {},
                       QWidget *parent = nullptr);
    ~TMainForm() override;

    // Each usable line opens in turn; the last one stays. Until the restore
    // question is answered, the lines wait for the answer.
    void OpenCommandLine(const QStringList &arguments);
    // Loads a DVD folder (or its parent) or an image into the tree; refused
    // while another load runs.
    void OpenDVDFolder(const QString &path);

    TaskTreeModel &Tree() { return tree_; }
    TDVDInformation &Information() { return info_; }
    DvdDriver &Driver() { return driver_; }
    QString WorkFolderInUse() const { return workFolder_; }
    const DvdRunResult &LastRun() const { return lastRun_; }

    // The settings dialog's OK.
    void SetWorkFolderInUse(const QString &text) { workFolder_ = text; }

    // DvdDriverReport
    void ShowHint(const QString &text) override;
    void ItemStarted(int index, const QString &name) override;
    void ItemEnded(int index, const common::ItemResult &result) override;
    void ShowProgress(int current, int total) override;
    void ShowFrames(const QString &text) override;
    void ShowTimes(const QString &elapsed, const QString &remaining) override;
    bool AskOverwrite(const QString &fileName) override;
    void ShowError(const QString &text) override;
    void ItemFailed(const QString &name, const QString &reason) override;

    // PreviewHost
    bool FocusedItem(PreviewItem *item) const override;
    int SubtitlePosition() const override;
    QString DvdFolder() const override { return info_.Folder; }
    QString PreferencesFile() const override { return preferencesFile_; }
    void ShowBusy(const QString &text) override;
    void HideBusy() override;
    void Message(const QString &caption, const QString &text) override;

    // The parts both windows share: toolbar, profile and output rows,
    // progress, dialogs.
    common::TWindowShell *shell;
    QAction *tbtnOpenDVD, *tbtnOpenDir, *tbtnOpenImage, *tbtnTrim, *tbtnWebsite;
    TTaskTreeView *ltvTask;
    QWidget *panMain;
    THintPanel *PanHint;
    QSplitter *panSplitter;
    TPreviewPanel *panPreview;
    TTitleStill *imgStill;
    TTrackChoices *TrackChoices;
    TDiscOpener *Opener = nullptr;
    TTitleMarker *TitleMarker = nullptr;     // first play and picture kinds after a load
    QComboBox *cmbAudio, *cmbSub, *cmbAngle; // TrackChoices' boxes
    QLabel *labFrame;
    TOpenDVDForm *OpenDVDForm;
    TEditDVDVolumeForm *EditDVDVolumeForm;
    TEditTimeForm *EditTimeForm;

public slots:
    void tbtnOpenDVDClick();
    void tbtnOpenDirClick();
    void tbtnOpenImageClick();
    void tbtnStartClick();
    void tbtnStopClick();
    // The checked items as job files in a folder the user picks, and job
    // files of a disc back as checked items with their choices.
    void ExportTaskList();
    void ImportTaskList();
    void tbtnTrimClick();
    void pmiVolumeClick();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildWindow();
    void Completion(const DvdRunResult &result);
    // The task list kept across a crash, and putting it back.
    void KeepTaskList();
    QJsonObject TaskList() const;
    void RestoreTaskList(const QJsonObject &list);
    // A node as the kept list names it: its title's number, and its own
    // number for a chapter (0 for the title itself).
    QPair<int, int> NodeKey(const QModelIndex &node) const;
    void SetNodeState(int index, common::TaskState state, const QString &output = QString(),
                      const QString &reason = QString());
    // The still beside the preview follows the focused node and the settings.
    void FollowStill();
    void ShowFocusedStill();

    QString programFolder_;
    QString preferencesFile_;
    QString version_;
    TaskTreeModel tree_;
    TDVDInformation info_;
    QString workFolder_;
    common::TToolRunner ripRunner_;
    common::TToolRunner transcodeRunner_;
    DvdDriver driver_;
    DvdRunResult lastRun_;
    common::SleepInhibitor inhibitor_;
    QSplitter *previewSplitter_ = nullptr;
    bool stopBeforeStart_ = false; // Stop came before the driver ran
    common::TTaskListKeeper *keeper_ = nullptr;
    // Where each node of the loaded disc stands, as far as a run took it.
    struct NodeState {
        common::TaskState state = common::TaskState::Waiting;
        QString output;
        QString reason;
    };
    QHash<QPair<int, int>, NodeState> nodeStates_;
    QList<QModelIndex> runNodes_;    // the checked nodes of the run, in its order
    bool restored_ = false;          // the disc came back with a restored list
    QStringList pendingCommandLine_; // until the restore question is answered
};

} // namespace dvd
