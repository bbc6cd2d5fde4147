#pragma once
// The DVD program's main window: the title/chapter tree with its audio,
// subtitle and angle choices, the busy hint panel, and the ways a DVD is
// opened (drive, folder, image, drop, command line).

#include "common/profiles.h"
#include "dvd/dvd_loader.h"
#include "dvd/task_tree.h"

#include <QMainWindow>

class QAction;
class QComboBox;
class QMenu;
class QTreeView;

namespace dvd {

class THintPanel;
class TEditDVDVolumeForm;
class TOpenDVDForm;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    static constexpr char kTitle[] = "Velora DVD to Video Converter";

    explicit TMainForm(const QString &programFolder, QWidget *parent = nullptr);
    ~TMainForm() override;

    // Each usable line opens in turn; the last one stays.
    void OpenCommandLine(const QStringList &arguments);
    // Loads a DVD folder (or its parent) or an image into the tree.
    void OpenDVDFolder(const QString &path);

    TaskTreeModel &Tree() { return tree_; }
    TDVDInformation &Information() { return info_; }
    // The Start and Trim commands are usable: a DVD has been loaded.
    bool TreeCommandsEnabled() const { return treeCommandsEnabled_; }

    QAction *tbtnOpenDVD, *tbtnOpenDir, *tbtnOpenImage;
    QTreeView *ltvTask;
    QWidget *panMain;
    THintPanel *PanHint;
    QComboBox *cmbAudio, *cmbSub, *cmbAngle;
    QComboBox *cmbProfile;
    QMenu *ppmTask;
    QAction *pmiOpenDVD, *pmiOpenDir, *pmiCheck, *pmiCheckAll, *pmiCheckTitles, *pmiCheckChapters;
    QAction *pmiUncheckAll, *pmiEditTime, *pmiVolume;
    TEditDVDVolumeForm *EditDVDVolumeForm;
    TOpenDVDForm *OpenDVDForm;

public slots:
    void tbtnOpenDVDClick();
    void tbtnOpenDirClick();
    void tbtnOpenImageClick();
    void pmiVolumeClick();
    void cmbProfileChange();
    // Refills the combo boxes for the focused node.
    void ltvTaskFocusChanged();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildWindow();

    QString programFolder_;
    TaskTreeModel tree_;
    TDVDInformation info_;
    common::ProfileRows profileRows_;
    bool treeCommandsEnabled_ = false;
};

}  // namespace dvd
