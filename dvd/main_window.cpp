/*
 * Main window for converting a DVD. A toolbar and a context menu open a DVD, a folder or an image;
 * a tree view shows titles and chapters backed by tree_; combo boxes hold the focused node's
 * audio, subtitle and angle choices and the conversion profile. Every way of opening (toolbar,
 * dialog, drop, command line) ends in OpenDVDFolder, which clears the tree, loads it through
 * LoadDVD into info_ and checks the longest node. A focus change refills the choice boxes from the
 * node's title, and a pick in a box is written back to the focused node.
 */
#include "dvd/main_window.h"

#include "common/ini_store.h"
#include "common/preferences.h"
#include "common/program_folder.h"
#include "common/ui/seam.h"
#include "dvd/dialogs.h"
#include "dvd/hint_panel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace dvd {

TMainForm::TMainForm(const QString &programFolder, QWidget *parent)
    : QMainWindow(parent), programFolder_(common::WithTrailingBackslash(programFolder))
{
    // The version shown in the title bar is read from the preferences file.
    const QString version = common::ReadVersion(common::PreferencesFilePath(programFolder_));
    QApplication::setApplicationDisplayName(kTitle);
    setWindowTitle(QString(kTitle) + " V" + version);
    BuildWindow();
    cmbProfile->addItems(common::ListProfileNames(programFolder_, false));
    const int stored = common::ReadProfileIndex(common::PreferencesFilePath(programFolder_));
    // A stored index outside the list leaves no profile selected.
    cmbProfile->setCurrentIndex(stored >= 0 && stored < cmbProfile->count() ? stored : -1);
    // Called directly because setCurrentIndex emits nothing when the index does not change, and
    // the tree must still get the profile's extension.
    cmbProfileChange();
    EditDVDVolumeForm = new TEditDVDVolumeForm(this);
    OpenDVDForm = new TOpenDVDForm(this);
    connect(OpenDVDForm, &QDialog::accepted, this, [this] {
        // The volume name is set before loading; LoadDVD replaces it only for an image that has a
        // volume label.
        info_.VolumeName = OpenDVDForm->ChosenVolumeName();
        tree_.SetVolumeName(info_.VolumeName);
        OpenDVDFolder(OpenDVDForm->ChosenFolder());
    });
    connect(EditDVDVolumeForm, &QDialog::accepted, this, [this] {
        info_.VolumeName = EditDVDVolumeForm->edtDVDVolume->text();
        tree_.SetVolumeName(info_.VolumeName);
        // RefreshAll redraws every node with the new volume name.
        tree_.RefreshAll();
    });
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildWindow()
{
    resize(800, 560);
    setAcceptDrops(true);
    QStyle *style = QApplication::style();
    auto *toolbar = addToolBar("Commands");
    toolbar->setMovable(false);
    toolbar->setIconSize(QSize(40, 40));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const auto action = [toolbar, style](QStyle::StandardPixmap pixmap, const QString &hint) {
        QAction *a = toolbar->addAction(style->standardIcon(pixmap), hint);
        a->setToolTip(hint);
        return a;
    };
    tbtnOpenDVD = action(QStyle::SP_DriveDVDIcon, "Open DVD");
    tbtnOpenDir = action(QStyle::SP_DirOpenIcon, "Open Directory");
    tbtnOpenImage = action(QStyle::SP_DriveCDIcon, "Open an ISO image");

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    setCentralWidget(central);
    panMain = new QWidget;
    auto *mainLayout = new QVBoxLayout(panMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    ltvTask = new QTreeView;
    tree_.SetIcons(style->standardIcon(QStyle::SP_DriveDVDIcon), style->standardIcon(QStyle::SP_FileIcon));
    ltvTask->setModel(&tree_);
    ltvTask->setSelectionBehavior(QAbstractItemView::SelectRows);
    ltvTask->setSelectionMode(QAbstractItemView::SingleSelection);
    ltvTask->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ltvTask->setContextMenuPolicy(Qt::CustomContextMenu);
    ltvTask->setAllColumnsShowFocus(true);
    // Initial width in pixels of each column, in column order.
    const int widths[] = {175, 80, 80, 200, 10};
    for (int i = 0; i < TaskTreeModel::kColumnCount; ++i)
        ltvTask->header()->resizeSection(i, widths[i]);
    mainLayout->addWidget(ltvTask);
    PanHint = new THintPanel(panMain);
    layout->addWidget(panMain, 1);

    auto *choices = new QHBoxLayout;
    cmbAudio = new QComboBox;
    cmbSub = new QComboBox;
    cmbAngle = new QComboBox;
    choices->addWidget(new QLabel("Audio Track:"));
    choices->addWidget(cmbAudio, 2);
    choices->addWidget(new QLabel("Sub Title:"));
    choices->addWidget(cmbSub, 1);
    choices->addWidget(new QLabel("Angle:"));
    choices->addWidget(cmbAngle, 0);
    layout->addLayout(choices);

    auto *bottom = new QHBoxLayout;
    cmbProfile = new QComboBox;
    bottom->addWidget(new QLabel("Profile:"));
    bottom->addWidget(cmbProfile, 1);
    layout->addLayout(bottom);

    ppmTask = new QMenu(this);
    pmiOpenDVD = ppmTask->addAction("Open DVD");
    pmiOpenDir = ppmTask->addAction("Open Directory");
    ppmTask->addSeparator();
    QMenu *check = ppmTask->addMenu("Check");
    pmiCheck = check->menuAction();
    pmiCheckAll = check->addAction("All Titles and Chapters");
    check->addSeparator();
    pmiCheckTitles = check->addAction("All Titles");
    pmiCheckChapters = check->addAction("All Chapters");
    pmiUncheckAll = ppmTask->addAction("Uncheck All");
    ppmTask->addSeparator();
    pmiEditTime = ppmTask->addAction("Edit Start && End Time");
    pmiEditTime->setEnabled(false);  // the trim editor comes with the conversion
    pmiVolume = ppmTask->addAction("Change DVD Volume");

    connect(tbtnOpenDVD, &QAction::triggered, this, &TMainForm::tbtnOpenDVDClick);
    connect(tbtnOpenDir, &QAction::triggered, this, &TMainForm::tbtnOpenDirClick);
    connect(tbtnOpenImage, &QAction::triggered, this, &TMainForm::tbtnOpenImageClick);
    connect(pmiOpenDVD, &QAction::triggered, this, &TMainForm::tbtnOpenDVDClick);
    connect(pmiOpenDir, &QAction::triggered, this, &TMainForm::tbtnOpenDirClick);
    connect(pmiCheckAll, &QAction::triggered, this, [this] { tree_.CheckAll(TaskTreeModel::CheckKind::Everything); });
    connect(pmiCheckTitles, &QAction::triggered, this, [this] { tree_.CheckAll(TaskTreeModel::CheckKind::Titles); });
    connect(pmiCheckChapters, &QAction::triggered, this, [this] { tree_.CheckAll(TaskTreeModel::CheckKind::Chapters); });
    connect(pmiUncheckAll, &QAction::triggered, this, [this] { tree_.UncheckAll(); });
    connect(pmiVolume, &QAction::triggered, this, &TMainForm::pmiVolumeClick);
    // Commands that need nodes are enabled or disabled each time the menu opens, depending on
    // whether the tree is empty.
    connect(ltvTask, &QTreeView::customContextMenuRequested, this, [this](const QPoint &at) {
        const bool nodes = !tree_.IsEmpty();
        pmiCheck->setEnabled(nodes);
        pmiUncheckAll->setEnabled(nodes);
        pmiVolume->setEnabled(nodes);
        ppmTask->popup(ltvTask->viewport()->mapToGlobal(at));
    });
    connect(ltvTask->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TMainForm::ltvTaskFocusChanged);
    connect(&tree_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &, const QList<int> &roles) {
                // A check box click makes its node the focused one.
                if (roles.contains(Qt::CheckStateRole) && ltvTask->underMouse())
                    ltvTask->setCurrentIndex(topLeft);
            });
    // Builds one slot per kind of choice. The picked position is stored on the current row's
    // first-column index, the index the node calls use.
    const auto choose = [this](TaskTreeModel::Choice choice) {
        return [this, choice](int position) {
            const QModelIndex current = ltvTask->currentIndex();
            if (current.isValid())
                tree_.SetChoice(current.sibling(current.row(), 0), choice, position);
        };
    };
    // activated fires only for a user's pick, so filling the boxes in ltvTaskFocusChanged writes
    // no choices back.
    connect(cmbAudio, &QComboBox::activated, this, choose(TaskTreeModel::Choice::Audio));
    connect(cmbSub, &QComboBox::activated, this, choose(TaskTreeModel::Choice::Subtitle));
    connect(cmbAngle, &QComboBox::activated, this, choose(TaskTreeModel::Choice::Angle));
    connect(cmbProfile, &QComboBox::currentIndexChanged, this, &TMainForm::cmbProfileChange);
}

void TMainForm::ltvTaskFocusChanged()
{
    const QModelIndex current = ltvTask->currentIndex();
    if (!current.isValid())
        return;
    const QModelIndex node = current.sibling(current.row(), 0);
    // The lists come from the node's title, so a chapter offers its title's tracks, subtitles and
    // angles; the selected positions are the node's own.
    const TTaskNodeData &title = tree_.Node(tree_.TitleOf(node));
    const TTaskNodeData &own = tree_.Node(node);
    // Each box is cleared before filling so the previous node's entries do not remain.
    cmbAudio->clear();
    cmbAudio->addItems(title.AudioTracks);
    cmbSub->clear();
    cmbSub->addItems(title.SubtitleNames);
    cmbAngle->clear();
    for (int angle = 1; angle <= title.AngleCount; ++angle)
        cmbAngle->addItem(QString::number(angle));
    cmbAudio->setCurrentIndex(own.AudioIndex);
    cmbSub->setCurrentIndex(own.SubtitleIndex);
    cmbAngle->setCurrentIndex(own.AngleIndex);
}

void TMainForm::OpenDVDFolder(const QString &path)
{
    // LoadDVD adds to the tree without clearing it, so the old DVD is removed here.
    tree_.Clear();
    PanHint->ShowHintPanel("Opening the DVD.   Please wait....");
    QEventLoop wait;
    // A 600 ms local event loop lets the hint panel be painted before the load. During the load,
    // events are handled only through the pump between steps.
    QTimer::singleShot(600, &wait, &QEventLoop::quit);
    wait.exec();
    const DvdLoadResult result =
        LoadDVD(path, tree_, info_, [] { QCoreApplication::processEvents(); });
    PanHint->HideHintPanel();
    if (!result.ok) {
        common::Seam::Current().ShowMessage(this, "Error", result.error);
        return;
    }
    // Runs only after a successful load. The tree commands are enabled only when the load produced
    // nodes.
    CheckLongestTitle(tree_);
    if (!tree_.IsEmpty()) {
        ltvTask->scrollTo(tree_.index(0, 0), QAbstractItemView::PositionAtCenter);
        treeCommandsEnabled_ = true;
    }
}

void TMainForm::OpenCommandLine(const QStringList &arguments)
{
    QStringList lines = arguments;
    // A first argument ending in "tmp", in any letter case, is a list file. Its lines, split on
    // "\n" with any trailing "\r" removed, replace the arguments; a list that cannot be opened
    // yields no sources.
    if (!arguments.isEmpty() && QFileInfo(arguments.first()).suffix().toLower() == "tmp") {
        lines.clear();
        QFile list(arguments.first());
        if (list.open(QIODevice::ReadOnly)) {
            for (QString line : QString::fromUtf8(list.readAll()).split('\n')) {
                if (line.endsWith('\r'))
                    line.chop(1);
                lines << line;
            }
        }
    }
    // Each source goes through OpenDVDFolder, which clears the tree first, so the tree ends
    // holding at most the last source opened.
    for (const QString &line : lines) {
        const QString source = DvdSourceFor(line);
        if (!source.isEmpty())
            OpenDVDFolder(source);
    }
}

void TMainForm::tbtnOpenDVDClick()
{
    OpenDVDForm->open();
}

void TMainForm::tbtnOpenDirClick()
{
    const QString folder = common::SelectFolder(this, "Please specify a DVD-ROM");
    // An empty answer, or a path that is not a folder, opens nothing.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        OpenDVDFolder(common::WithTrailingBackslash(folder));
}

void TMainForm::tbtnOpenImageClick()
{
    const QStringList files = common::Seam::Current().OpenFiles(
        this, "Open an ISO image", {"DVD images (*.iso *.ISO)", "All Files (*)"});
    // Only the first chosen file is opened, by its absolute path.
    if (!files.isEmpty() && QFileInfo(files.first()).isFile())
        OpenDVDFolder(QFileInfo(files.first()).absoluteFilePath());
}

void TMainForm::pmiVolumeClick()
{
    EditDVDVolumeForm->edtDVDVolume->setText(info_.VolumeName);
    EditDVDVolumeForm->open();
}

void TMainForm::cmbProfileChange()
{
    QString extension;
    // With no profile selected, or when the profile cannot be loaded, the tree keeps its previous
    // extension.
    if (cmbProfile->currentIndex() < 0
        || !common::LoadProfileRows(profileRows_, common::ProfilePath(programFolder_, cmbProfile->currentText()),
                                    &extension))
        return;
    tree_.SetOutputExtension(extension);
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    // Drops are offered only while the tree view is enabled and the data carries URLs.
    if (ltvTask->isEnabled() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    event->acceptProposedAction();
    if (!ltvTask->isEnabled() || event->mimeData()->urls().isEmpty())
        return;
    // Only the first dropped URL is used. DvdSourceFor maps a file inside a DVD folder to that
    // folder.
    const QString source = DvdSourceFor(event->mimeData()->urls().first().toLocalFile());
    if (!source.isEmpty())
        OpenDVDFolder(source);
}

}  // namespace dvd
