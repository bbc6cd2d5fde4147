#include "video/ui/main_window.h"

#include "common/ini_store.h"
#include "common/profiles.h"
#include "common/program_folder.h"
#include "common/regular_file.h"
#include "common/transcoder.h"
#include "common/ui/about_form.h"
#include "common/ui/maker.h"
#include "common/ui/pictures.h"
#include "common/ui/power_off_notice.h"
#include "common/ui/profile_panel.h"
#include "common/ui/run_end.h"
#include "common/ui/seam.h"
#include "common/ui/size_form.h"
#include "common/ui/value_list_editor.h"
#include "common/ui/window_parts.h"
#include "video/media_probe.h"
#include "video/overrides.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace video {

namespace {

const char kNewFilename[] = "New Filename";
const char kStartTime[] = "Start Time";
const char kEndTime[] = "End Time";
const QList<int> kColumnWidths{260, 90, 80, 100};

class ClickableLabel : public QLabel {
public:
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (onClick)
            onClick();
        QLabel::mouseReleaseEvent(event);
    }
};

} // namespace

QList<int> ResizedColumnWidths(const QList<int> &widths, int delta)
{
    static const double shares[] = {0.49, 0.17, 0.15, 0.19};
    QList<int> result;
    for (int i = 0; i < widths.size(); ++i)
        result << static_cast<int>(std::nearbyint(widths.at(i) + delta * shares[i % 4]));
    return result;
}

TMainForm::TMainForm(const QString &programFolder, const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), programFolder_(common::WithTrailingBackslash(programFolder)),
      runner_(programFolder_ + common::kTranscoderFileName), driver_(model_, runner_, *this)
{
    preferencesFile_ = common::PreferencesFilePath(programFolder_, common::Program::Video);
    version_ = common::ReadVersion(preferencesFile_);
    setWindowTitle(QString(kTitle) + " V" + version_);
    BuildWindow();
    common::PlaceWindow(this, QSize(798, 542), preferencesFile_);
    setWindowIcon(common::Picture("vidconv"));

    {
        // Nothing is chosen before the stored choice is read when the window
        // shows; a stored choice that no longer exists leaves nothing loaded.
        const QSignalBlocker blocker(cmbProfile);
        cmbProfile->addItems(common::ListProfileNames(programFolder_, true));
        cmbProfile->setCurrentIndex(-1);
    }
    edtOutputdir->setText(programFolder_);

    // The command line's files come before any profile: no kept extension.
    QString listError;
    const QStringList paths = common::CommandLinePaths(arguments, &listError);
    QList<SkippedPath> skipped;
    if (!listError.isEmpty())
        skipped << SkippedPath{arguments.first(), listError};
    skipped << model_.AddPaths(
        paths, [this](const QString &path) { return Probe(path); }, QString(), false);
    ReportSkipped(skipped);
    SetListCommands(model_.Count() > 0);
    FitColumnsToContents();

    AboutForm = new common::TAboutForm(kTitle, version_, this);
    SettingForm =
        new common::TSettingForm(common::Program::Video, programFolder_, preferencesFile_,
                                 common::ListProfileNames(programFolder_, true), this, this);
    SizeForm = new common::TSizeForm(this);
    common::WatchCustomSize(panProfile->vleVideo, SizeForm);
}

TMainForm::~TMainForm() = default;

ProbeResult TMainForm::Probe(const QString &path)
{
    return MediaProbe(runner_, path);
}

void TMainForm::BuildWindow()
{
    setAcceptDrops(true);

    auto *toolbar = addToolBar("Commands");
    toolbar->setMovable(false);
    toolbar->setIconSize(QSize(40, 40));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const auto action = [toolbar](const QString &picture, const QString &hint) {
        return common::AddToolAction(toolbar, picture, hint);
    };
    tbtnAddFile = action("add-file", "Add Video Files");
    tbtnAddDir = action("add-folder", "Add Directory");
    toolbar->addSeparator();
    tbtnUp = action("move-up", "Move Up");
    tbtnDown = action("move-down", "Move Down");
    tbtnRemove = action("remove", "Remove");
    tbtnClear = action("clear", "Clear");
    toolbar->addSeparator();
    tbtnStart = action("start", "Start");
    tbtnStop = action("stop", "Stop");
    toolbar->addSeparator();
    tbtnSetting = action("settings", "Settings");
    toolbar->addSeparator();
    tbtnAbout = action("about", "About");
    tbtnHelp = action("help", "Help");

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(10, 0, 10, 0);
    setCentralWidget(central);

    ltvTask = new QTreeView;
    ltvTask->setModel(&model_);
    ltvTask->setRootIsDecorated(false);
    ltvTask->setItemsExpandable(false);
    ltvTask->setUniformRowHeights(true);
    ltvTask->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ltvTask->setSelectionBehavior(QAbstractItemView::SelectRows);
    ltvTask->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ltvTask->setContextMenuPolicy(Qt::CustomContextMenu);
    // The last column takes what the proportional widths leave: no gap.
    ltvTask->header()->setStretchLastSection(true);
    // Columns always fit (see BalanceColumns): nothing to scroll sideways to.
    ltvTask->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ltvTask->header()->setStyleSheet(
        "QHeaderView::section { background-color: rgb(243, 243, 243); }");
    for (int i = 0; i < 4; ++i)
        ltvTask->header()->resizeSection(i, kColumnWidths.at(i));
    ltvTask->installEventFilter(this);
    ltvTask->viewport()->installEventFilter(this);

    ppmTask = new QMenu(this);
    pmiOpen = ppmTask->addAction("Open");
    ppmTask->addSeparator();
    pmiAddFiles = ppmTask->addAction("Add Files...");
    pmiAddDirs = ppmTask->addAction("Add Directorys...");
    ppmTask->addSeparator();
    pmiRemove = ppmTask->addAction("Remove");
    pmiClear = ppmTask->addAction("Clear");

    gpbProfile = new QGroupBox("Profile Detail");
    auto *profileLayout = new QVBoxLayout(gpbProfile);
    profileLayout->setContentsMargins(2, 2, 2, 2);
    common::TProfilePanel::Options options;
    options.outputGroup = true;
    options.collapsible = true;
    options.doubleClickCollapses = true;
    panProfile = new common::TProfilePanel(options);
    vleOutput = panProfile->vleOutput;
    vleOutput->SetRows({common::ProfileRow{kNewFilename, {}, false, false, {}},
                        common::ProfileRow{kStartTime, {}, false, false, {}},
                        common::ProfileRow{kEndTime, {}, false, false, {}}});
    vleOutput->FitHeight();
    vleOutput->setColumnWidth(0, 95);
    profileLayout->addWidget(panProfile);

    panSplitter = new QSplitter(Qt::Horizontal);
    panSplitter->addWidget(ltvTask);
    panSplitter->addWidget(gpbProfile);
    // Both grow with the window, the list the most.
    panSplitter->setStretchFactor(0, 3);
    panSplitter->setStretchFactor(1, 1);
    panSplitter->setHandleWidth(10);
    panSplitter->setChildrenCollapsible(false);
    panSplitter->setSizes({560, 200});
    layout->addWidget(panSplitter, 1);

    // Bottom strip: output panel or progress panel, logo on the right.
    auto *bottom = new QHBoxLayout;
    panBottom = new QStackedWidget;
    panBottom->setFixedHeight(77);
    panBottomCenter = new QWidget;
    auto *output = new QGridLayout(panBottomCenter);
    cmbProfile = new QComboBox;
    cmbProfile->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    bbtnSetting = new QPushButton("&Setting");
    edtOutputdir = new QLineEdit;
    bbtnBrowser = new QPushButton("&Browser");
    bbtnOpen = new QPushButton("&Open");
    output->addWidget(new QLabel("Profile:"), 0, 0);
    output->addWidget(cmbProfile, 0, 1);
    output->addWidget(bbtnSetting, 0, 2);
    output->addWidget(new QLabel("Output Path:"), 1, 0);
    output->addWidget(edtOutputdir, 1, 1);
    auto *folderButtons = new QHBoxLayout;
    folderButtons->addWidget(bbtnBrowser);
    folderButtons->addWidget(bbtnOpen);
    output->addLayout(folderButtons, 1, 2);
    output->setColumnStretch(1, 1);

    panBottomLeft = new QWidget;
    auto *progress = new QGridLayout(panBottomLeft);
    progress->setVerticalSpacing(2);
    labConvertingFile = new QLabel;
    labElapsed = new QLabel;
    labRemaining = new QLabel;
    labCurProgress = new QLabel("0%");
    labTotalProgress = new QLabel("0%");
    pgbCurrent = common::MakeProgressBar();
    pgbTotal = common::MakeProgressBar();
    progress->addWidget(new QLabel("Converting:"), 0, 0);
    progress->addWidget(labConvertingFile, 0, 1, 1, 2);
    progress->addWidget(new QLabel("Time Elapsed:"), 0, 3);
    progress->addWidget(labElapsed, 0, 4);
    progress->addWidget(new QLabel("Current Progress:"), 1, 0);
    progress->addWidget(pgbCurrent, 1, 1);
    progress->addWidget(labCurProgress, 1, 2);
    progress->addWidget(new QLabel("Time Remaining:"), 1, 3);
    progress->addWidget(labRemaining, 1, 4);
    progress->addWidget(new QLabel("Total Progress:"), 2, 0);
    progress->addWidget(pgbTotal, 2, 1);
    progress->addWidget(labTotalProgress, 2, 2);
    progress->setColumnStretch(1, 1);

    panBottom->addWidget(panBottomCenter);
    panBottom->addWidget(panBottomLeft);
    panBottom->setCurrentWidget(panBottomCenter);
    bottom->addWidget(panBottom, 1);
    auto *logo = new ClickableLabel;
    logo->setPixmap(common::PicturePixmap("logo", QSize(56, 56)));
    logo->setCursor(Qt::PointingHandCursor);
    logo->setToolTip(common::maker::kWebsite);
    logo->onClick = [this] { common::OpenOrSay(this, QUrl(common::maker::kWebsite)); };
    imgLogo = logo;
    bottom->addWidget(imgLogo);
    layout->addLayout(bottom);

    connect(tbtnAddFile, &QAction::triggered, this, &TMainForm::tbtnAddFileClick);
    connect(tbtnAddDir, &QAction::triggered, this, &TMainForm::tbtnAddDirClick);
    connect(tbtnUp, &QAction::triggered, this, &TMainForm::tbtnUpClick);
    connect(tbtnDown, &QAction::triggered, this, &TMainForm::tbtnDownClick);
    connect(tbtnRemove, &QAction::triggered, this, &TMainForm::tbtnRemoveClick);
    connect(tbtnClear, &QAction::triggered, this, &TMainForm::tbtnClearClick);
    connect(tbtnStart, &QAction::triggered, this, &TMainForm::tbtnStartClick);
    connect(tbtnStop, &QAction::triggered, this, &TMainForm::tbtnStopClick);
    connect(tbtnSetting, &QAction::triggered, this, [this] { SettingForm->ShowGeneral(); });
    connect(tbtnAbout, &QAction::triggered, this, [this] { AboutForm->open(); });
    connect(tbtnHelp, &QAction::triggered, this, &TMainForm::tbtnHelpClick);
    connect(pmiOpen, &QAction::triggered, this, &TMainForm::OpenSelectedFile);
    connect(pmiAddFiles, &QAction::triggered, this, &TMainForm::tbtnAddFileClick);
    connect(pmiAddDirs, &QAction::triggered, this, &TMainForm::tbtnAddDirClick);
    connect(pmiRemove, &QAction::triggered, this, &TMainForm::tbtnRemoveClick);
    connect(pmiClear, &QAction::triggered, this, &TMainForm::tbtnClearClick);
    connect(ltvTask, &QTreeView::customContextMenuRequested, this, [this](const QPoint &at) {
        const bool selected = !SelectedRows().isEmpty();
        pmiOpen->setEnabled(selected);
        pmiRemove->setEnabled(selected);
        pmiClear->setEnabled(model_.Count() > 0);
        ppmTask->popup(ltvTask->viewport()->mapToGlobal(at));
    });
    connect(ltvTask, &QTreeView::doubleClicked, this, &TMainForm::OpenSelectedFile);
    connect(ltvTask->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TMainForm::ltvTaskClick);
    connect(cmbProfile, &QComboBox::currentIndexChanged, this, &TMainForm::cmbProfileChange);
    connect(bbtnSetting, &QPushButton::clicked, this,
            [this] { SettingForm->ShowProfiles(cmbProfile->currentIndex()); });
    connect(bbtnBrowser, &QPushButton::clicked, this, &TMainForm::bbtnBrowserClick);
    connect(bbtnOpen, &QPushButton::clicked, this, &TMainForm::bbtnOpenClick);
    connect(vleOutput, &common::TValueListEditor::Validate, this, &TMainForm::vleOutputValidate);
    connect(vleOutput, &common::TValueListEditor::MousePressed, this, [this] {
        if (!vleOutput->ValueAt(0).isEmpty())
            return;
        QToolTip::showText(QCursor::pos(), "<b>Tip:</b><br>Please select a file in Task List.",
                           vleOutput);
        vleOutput->CommitEdit();
    });
    // Keyboard: the toolbar's commands (disabled ones do not fire).
    tbtnAddFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    tbtnAddDir->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    tbtnStart->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    tbtnStop->setShortcut(QKeySequence(Qt::Key_Escape));
    tbtnSetting->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    tbtnHelp->setShortcut(QKeySequence(Qt::Key_F1));
    for (QAction *action : {tbtnAddFile, tbtnAddDir, tbtnStart, tbtnStop, tbtnSetting, tbtnHelp})
        action->setToolTip(action->text() + " (" +
                           action->shortcut().toString(QKeySequence::NativeText) + ")");
    actQuit = new QAction("Quit", this);
    actQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    addAction(actQuit);
    connect(actQuit, &QAction::triggered, this, &QWidget::close);

    SetListCommands(false);
    ShowOutputRows(OutputRows(), false);
    tbtnStop->setEnabled(false);
}

// ---------------------------------------------------------------- SettingHost

QString TMainForm::OutputPathText() const
{
    return edtOutputdir->text();
}

void TMainForm::SetOutputPathText(const QString &text)
{
    edtOutputdir->setText(text);
}

QString TMainForm::ProfileText() const
{
    return cmbProfile->currentText();
}

int TMainForm::ProfileIndex() const
{
    return cmbProfile->currentIndex();
}

// ------------------------------------------------------------- window events

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    edtOutputdir->setText(common::ReadOutputPath(preferencesFile_, programFolder_));
    if (cmbProfile->count() > 0) {
        const int index = common::ReadProfileIndex(preferencesFile_);
        const QSignalBlocker blocker(cmbProfile);
        cmbProfile->setCurrentIndex(index >= 0 && index < cmbProfile->count() ? index : -1);
    }
    cmbProfileChange();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (driver_.State() != common::RunState::Idle) {
        // The run goes on to its end out of sight; the program ends then.
        closeAfterRun_ = true;
        hide();
        event->ignore();
        return;
    }
    const common::Preferences general = SettingForm->CurrentPreferences();
    QString error;
    if (!common::WriteMainWindowPreferences(preferencesFile_, cmbProfile->currentIndex(),
                                            edtOutputdir->text(), &general, &error))
        qWarning("vidconv: preferences not saved to %s: %s", qPrintable(preferencesFile_),
                 qPrintable(error));
    else
        common::RememberWindowPlace(this, preferencesFile_);
    QMainWindow::closeEvent(event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (ltvTask->isEnabled() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    if (!ltvTask->isEnabled())
        return;
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    ReportSkipped(model_.AddPaths(
        paths, [this](const QString &path) { return Probe(path); }, outputExtension_, true));
    FitColumnsToContents();
    if (model_.Count() > 0)
        SetListCommands(true);
    event->acceptProposedAction();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ltvTask && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete) {
            tbtnRemoveClick();
            return true;
        }
        if (key == Qt::Key_Backspace) {
            tbtnClearClick();
            return true;
        }
    }
    if (watched == ltvTask && event->type() == QEvent::Resize) {
        const int width = static_cast<QResizeEvent *>(event)->size().width();
        const int delta = width - rememberedListWidth_;
        if (delta != 0) {
            QList<int> widths;
            for (int i = 0; i < 4; ++i)
                widths << ltvTask->header()->sectionSize(i);
            widths = ResizedColumnWidths(widths, delta);
            // The last column stretches over what is left.
            for (int i = 0; i < 3; ++i)
                ltvTask->header()->resizeSection(i, std::max(20, widths.at(i)));
            rememberedListWidth_ = width;
            // The viewport takes its new width only after this event.
            QTimer::singleShot(0, this, &TMainForm::BalanceColumns);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ------------------------------------------------------------------ commands

void TMainForm::SetListCommands(bool enabled)
{
    for (QAction *action : {tbtnUp, tbtnDown, tbtnRemove, tbtnClear, tbtnStart})
        action->setEnabled(enabled);
}

void TMainForm::SetRunning(bool running)
{
    for (QAction *action : {tbtnAddFile, tbtnAddDir, tbtnSetting})
        action->setEnabled(!running);
    SetListCommands(!running && model_.Count() > 0);
    tbtnStop->setEnabled(running);
    ltvTask->setEnabled(!running);
    panSplitter->handle(1)->setEnabled(!running);
    gpbProfile->setEnabled(!running);
    if (running)
        labConvertingFile->clear();
    panBottom->setCurrentWidget(running ? panBottomLeft : panBottomCenter);
}

void TMainForm::FitColumnsToContents()
{
    // "Length" and "Size" show whole ("640x360 [SAR 1:1 DAR 16:9]").
    for (int column : {1, 2}) {
        const int before = ltvTask->header()->sectionSize(column);
        ltvTask->resizeColumnToContents(column);
        if (ltvTask->header()->sectionSize(column) < before)
            ltvTask->header()->resizeSection(column, before);
    }
    BalanceColumns();
}

void TMainForm::BalanceColumns()
{
    // The name column gives way so that no column runs past the list (the
    // name's tip shows the whole path).
    QHeaderView *header = ltvTask->header();
    const int statusRoom = std::max(header->sectionSizeHint(3),
                                    ltvTask->fontMetrics().horizontalAdvance("Converting") + 16);
    const int room =
        ltvTask->viewport()->width() - header->sectionSize(1) - header->sectionSize(2) - statusRoom;
    if (header->sectionSize(0) > room)
        header->resizeSection(0, std::max(80, room));
}

void TMainForm::AfterAdding()
{
    FitColumnsToContents();
    ltvTask->setFocus();
    if (model_.Count() > 0)
        SetListCommands(true);
}

void TMainForm::tbtnAddFileClick()
{
    const QStringList files = common::Seam::Current().OpenFiles(this, "Add Video Files",
                                                                TaskListModel::OpenDialogFilters());
    QList<SkippedPath> skipped;
    for (const QString &path : files) {
        // The picker may offer any file; one that is not a regular file
        // (a FIFO) would hold the probe for ever.
        if (!common::IsRegularFile(path))
            skipped << SkippedPath{path, "not a regular file"};
        else
            model_.AddFile(
                path, [this](const QString &p) { return Probe(p); }, outputExtension_);
    }
    ReportSkipped(skipped);
    if (model_.Count() == 1) {
        ltvTask->selectionModel()->select(model_.index(0, 0), QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
        ltvTaskClick();
    }
    AfterAdding();
}

void TMainForm::tbtnAddDirClick()
{
    const QString folder = common::SelectFolder(this, "Add a directory to the Task List");
    if (!folder.isEmpty())
        ReportSkipped(model_.AddFolder(
            folder, [this](const QString &path) { return Probe(path); }, outputExtension_, true));
    AfterAdding();
}

void TMainForm::ReportSkipped(const QList<SkippedPath> &skipped)
{
    if (skipped.isEmpty())
        return;
    // One message per add, however many paths: the first few with reasons.
    constexpr int kListed = 10;
    QString text = skipped.size() == 1 ? QString("1 path was not added:")
                                       : QString("%1 paths were not added:").arg(skipped.size());
    for (int i = 0; i < skipped.size() && i < kListed; ++i)
        text += "\n" + skipped.at(i).path + ": " + skipped.at(i).reason;
    if (skipped.size() > kListed)
        text += QString("\n... and %1 more").arg(skipped.size() - kListed);
    common::Seam::Current().ShowMessage(this, "Skipped", text);
}

QList<int> TMainForm::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : ltvTask->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<bool> TMainForm::SelectionFlags() const
{
    QList<bool> flags(model_.Count(), false);
    for (int row : SelectedRows())
        flags[row] = true;
    return flags;
}

void TMainForm::ApplySelection(const QList<bool> &selected)
{
    QItemSelection selection;
    for (int i = 0; i < selected.size(); ++i) {
        if (selected.at(i))
            selection.select(model_.index(i, 0), model_.index(i, 3));
    }
    ltvTask->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TMainForm::tbtnUpClick()
{
    QList<bool> selected = SelectionFlags();
    if (!selected.contains(true))
        return;
    model_.MoveUp(selected);
    ApplySelection(selected);
}

void TMainForm::tbtnDownClick()
{
    QList<bool> selected = SelectionFlags();
    if (!selected.contains(true))
        return;
    model_.MoveDown(selected);
    ApplySelection(selected);
}

void TMainForm::tbtnRemoveClick()
{
    model_.RemoveRows(SelectedRows());
    ShowOutputRows(OutputRows(), false);
    if (model_.Count() == 0)
        SetListCommands(false);
}

void TMainForm::tbtnClearClick()
{
    model_.Clear();
    ShowOutputRows(OutputRows(), false);
    SetListCommands(false);
}

void TMainForm::OpenSelectedFile()
{
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    common::OpenOrSay(this, QUrl::fromLocalFile(model_.ReadItem(rows.first()).InputFile));
}

void TMainForm::tbtnHelpClick()
{
    common::OpenOrSay(this, QUrl::fromLocalFile(programFolder_ + "clipguide.html"));
}

void TMainForm::bbtnBrowserClick()
{
    common::BrowseFolderInto(this, edtOutputdir);
}

void TMainForm::bbtnOpenClick()
{
    if (QFileInfo(edtOutputdir->text()).isDir())
        common::OpenOrSay(this, QUrl::fromLocalFile(edtOutputdir->text()));
}

void TMainForm::cmbProfileChange()
{
    if (cmbProfile->currentIndex() < 0)
        return;
    common::ProfileRows rows;
    QString extension;
    if (!common::LoadProfileRows(
            rows, common::ProfilePath(programFolder_, cmbProfile->currentText()), &extension))
        return;
    outputExtension_ = extension;
    panProfile->ShowRows(rows);
    ltvTaskClick(); // the shown file name carries the new extension
}

// ------------------------------------------------------------- output rows

void TMainForm::ShowOutputRows(const OutputRows &rows, bool fileShown)
{
    const QSignalBlocker blocker(vleOutput);
    vleOutput->SetValueAt(0, rows.newFilename);
    vleOutput->SetValueAt(1, rows.startTime);
    vleOutput->SetValueAt(2, rows.endTime);
    vleOutput->setEditTriggers(fileShown ? QAbstractItemView::AllEditTriggers
                                         : QAbstractItemView::NoEditTriggers);
}

void TMainForm::ltvTaskClick()
{
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) {
        ShowOutputRows(OutputRows(), false);
        return;
    }
    const ltvItemData item = model_.ReadItem(rows.first());
    ShowOutputRows(FillOutputRows(item, outputExtension_), true);
}

void TMainForm::vleOutputValidate()
{
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    OutputRows typed;
    typed.newFilename = vleOutput->ValueAt(0);
    typed.startTime = vleOutput->ValueAt(1);
    typed.endTime = vleOutput->ValueAt(2);
    StoreOutputRows(model_, rows.first(), typed);
}

// ------------------------------------------------------------------- the run

void TMainForm::ItemStarted(int, const QString &fileName)
{
    labConvertingFile->setText(fileName);
}

void TMainForm::ShowProgress(int current, int total)
{
    common::ShowBars(pgbCurrent, labCurProgress, pgbTotal, labTotalProgress, current, total);
    if (panBottom->currentWidget() == panBottomLeft) // during a run
        setWindowTitle(QString::number(total) + "% - " + QString(kTitle) + " V" + version_);
}

void TMainForm::ShowTimes(const QString &elapsed, const QString &remaining)
{
    labElapsed->setText(elapsed);
    labRemaining->setText(remaining);
}

void TMainForm::ShowStartError(const QString &)
{
    common::Seam::Current().ShowMessage(this, "Error", "Error on CreateProcess()",
                                        common::Seam::Icon::Critical);
}

void TMainForm::tbtnStartClick()
{
    if (driver_.State() != common::RunState::Idle)
        return;
    ltvTask->setFocus();
    vleOutput->CommitEdit();
    if (!common::OutputFolderAccepted(this, edtOutputdir) || model_.Count() == 0)
        return;
    // No profile chosen (none stored, or a stored one past the list): the
    // transcoder would run with no options and the outputs get no extension.
    const QString profileFile = common::ProfilePath(programFolder_, cmbProfile->currentText());
    if (cmbProfile->currentIndex() < 0 || !QFileInfo(profileFile).isFile()) {
        common::Seam::Current().ShowMessage(this, "Profile",
                                            "Please select a valid output profile.");
        cmbProfile->setFocus();
        return;
    }
    SetRunning(true);
    VideoRunSettings settings;
    settings.outputFolder = edtOutputdir->text();
    common::BuildProfileOptions(profileFile, panProfile->CurrentRows(), settings.options);
    settings.outputExtension = outputExtension_;
    settings.rename =
        SettingForm->CurrentPreferences().Policy() == common::Preferences::Overwrite::Rename;

    const VideoRunResult result = driver_.Run(settings);
    setWindowTitle(QString(kTitle) + " V" + version_);

    const QList<int> failedRows = result.FailedRows();
    common::NotifyRunEnd(
        this, kTitle,
        common::RunSummary(result.end, int(failedRows.size()), model_.Count(), "files"),
        edtOutputdir->text());
    if (closeAfterRun_) {
        // Closed during the run: a chosen turn-off still applies, then the
        // program ends (the hidden window alone would not end it).
        SetRunning(false);
        if (result.end == common::RunEnd::Completed &&
            SettingForm->CurrentPreferences().autoTurnOff)
            common::TurnOffAfterRun(this, kTitle);
        close();
        QCoreApplication::quit();
        return;
    }
    switch (result.end) {
    case common::RunEnd::Stopped:
        common::Seam::Current().ShowMessage(this, "Cancel", "The Coversion is canceled.");
        break;
    case common::RunEnd::Completed:
        Completion(result);
        break;
    }
    SetRunning(false);
}

void TMainForm::Completion(const VideoRunResult &result)
{
    const common::Preferences preferences = SettingForm->CurrentPreferences();
    common::CompletionChoices choices;
    choices.turnOff = preferences.autoTurnOff;
    choices.exit = preferences.autoExit;
    choices.openFolder = preferences.autoOpenDir;
    QList<common::FailedItem> failed;
    for (int row : result.FailedRows())
        failed << common::FailedItem{QFileInfo(model_.ReadItem(row).InputFile).fileName(),
                                     result.items.value(row).reason};
    const QString message = common::CompletionMessage("The coversion is completed successfully.",
                                                      failed, model_.Count(), "files");
    if (common::CompleteRun(this, kTitle, choices, message, !failed.isEmpty(),
                            edtOutputdir->text()))
        close();
}

void TMainForm::tbtnStopClick()
{
    driver_.Stop();
}

} // namespace video
