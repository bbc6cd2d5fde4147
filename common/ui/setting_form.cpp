/*
 * Builds the settings dialog and moves its values between the widgets and two kinds of store. The
 * General and Tracks tabs map one Preferences value onto widgets through ShowPreferences and back
 * through CurrentPreferences, and that value is read from or written to a section of the
 * preferences file. The Profiles tab shows the rows of the chosen profile's file in a
 * TProfilePanel, and OK writes them back. The host main window supplies the output path and
 * profile choice and is told when profiles change. The constructor loads "Main", each show takes
 * the host's output path, and OK or Cancel ends with Applied.
 */
#include "common/ui/setting_form.h"

#include "common/ini_store.h"
#include "common/program_folder.h"
#include "common/ui/profile_box.h"
#include "common/ui/profile_panel.h"
#include "common/ui/seam.h"
#include "common/ui/track_tab.h"
#include "common/ui/window_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace common {

namespace {

// Hands the new line edit and tool button back through the two out-parameters, so the caller keeps
// pointers to widgets that the returned row owns until it joins a parent layout; the stretch of 1
// gives the field all the spare width.
QHBoxLayout *FolderRow(QLineEdit **edit, QToolButton **button)
{
    auto *row = new QHBoxLayout;
    *edit = new QLineEdit;
    *button = new QToolButton;
    (*button)->setIcon(QIcon::fromTheme("folder-open"));
    (*button)->setText("...");
    (*button)->setToolTip("Select the output directory.");
    row->addWidget(*edit, 1);
    row->addWidget(*button);
    return row;
}

} // namespace

// Widgets built only for the DVD program (work folder row, Conversion, Deinterlace, "Ask Me") stay
// nullptr in the Video program, and every later method tests them before use; LoadPreferences runs
// last because ShowPreferences needs every widget to exist.
TSettingForm::TSettingForm(Program program, const QString &programFolder,
                           const QString &preferencesFile, const QStringList &profileNames,
                           SettingHost *host, QWidget *parent)
    : QDialog(parent), program_(program), programFolder_(programFolder),
      preferencesFile_(preferencesFile), host_(host)
{
    setWindowTitle("Settings");
    setWindowModality(Qt::WindowModal);
    auto *top = new QVBoxLayout(this);
    pgcSetting = new QTabWidget;
    top->addWidget(pgcSetting, 1);

    // General
    auto *TabSheet1 = new QWidget;
    auto *general = new QVBoxLayout(TabSheet1);
    general->addWidget(new QLabel("Default Output Path:"));
    general->addLayout(FolderRow(&edtOutputDir, &sbtnBrowse));
    if (program_ == Program::Dvd) {
        general->addWidget(new QLabel("Work (temp) Directory:"));
        general->addLayout(FolderRow(&edtWorkDir, &SpeedButton1));
        general->addWidget(new QLabel("Conversion:"));
        cmbConversion = new QComboBox;
        cmbConversion->addItems({"Two passes (rip, then convert)", "One pass (direct)"});
        general->addWidget(cmbConversion);
        general->addWidget(new QLabel("Deinterlace:"));
        cmbDeinterlace = new QComboBox;
        cmbDeinterlace->addItems({"Auto", "Off", "Always"});
        // Rich text: Qt wraps it instead of one line wider than the screen.
        cmbDeinterlace->setToolTip(
            "<p>Auto makes the titles found interlaced or telecined progressive, in either "
            "conversion (two passes: the rip deinterlaces or undoes the telecine); a profile "
            "that deinterlaces itself keeps its own filter.</p>");
        general->addWidget(cmbDeinterlace);
    }
    general->addWidget(new QLabel("Synchronization Mode:"));
    cmbSyn = new QComboBox;
    cmbSyn->addItems({"Auto", "Force Mode", "Progressive Mode"});
    general->addWidget(cmbSyn);
    chkOpenDir = new QCheckBox("Open the output directory when the task is completed. ");
    chkExit = new QCheckBox("Exit the program when the task is completed.");
    chkTurnoff = new QCheckBox("Turn off the computer when the task is completed.");
    general->addWidget(chkOpenDir);
    general->addWidget(chkExit);
    general->addWidget(chkTurnoff);
    chkThumbnails = new QCheckBox("Thumbnails");
    chkThumbnails->setToolTip("Show a small picture of each file or title.");
    general->addWidget(chkThumbnails);
    // Several short files convert sooner side by side; one at a time is the default.
    auto *queue = new QHBoxLayout;
    queue->addWidget(new QLabel("Items at once:"));
    edtItemsAtOnce = new QSpinBox;
    // idealThreadCount can report less than 1 when it cannot tell, so the bound is kept at 1 or
    // more; with 8 cores the box allows 1 to 8.
    edtItemsAtOnce->setRange(1, std::max(1, QThread::idealThreadCount()));
    edtItemsAtOnce->setToolTip("<p>How many items a run converts at the same time (up to the "
                               "number of processor cores).</p>");
    queue->addWidget(edtItemsAtOnce);
    queue->addWidget(new QLabel("Retries:"));
    edtRetries = new QSpinBox;
    edtRetries->setRange(0, Preferences::kMaxRetries);
    edtRetries->setToolTip("<p>How often a failed item is tried again, with the settings it "
                           "ran with.</p>");
    queue->addWidget(edtRetries);
    queue->addStretch();
    general->addLayout(queue);
    gpbOverWrite = new QGroupBox("Output File Overwrite");
    auto *overwrite = new QVBoxLayout(gpbOverWrite);
    if (program_ == Program::Dvd) {
        rdbAsk = new QRadioButton("Ask Me");
        overwrite->addWidget(rdbAsk);
    }
    rdbOverWrite = new QRadioButton("Overwrite");
    rdbRename = new QRadioButton("Not overwrite (Rename to <Filename> + Index");
    overwrite->addWidget(rdbOverWrite);
    overwrite->addWidget(rdbRename);
    (rdbAsk ? rdbAsk : rdbOverWrite)->setChecked(true);
    general->addWidget(gpbOverWrite);
    // A size to reach instead of the profile's bit rate or quality.
    auto *size = new QHBoxLayout;
    chkTargetSize = new QCheckBox("Target size (MB):");
    edtTargetSize = new QDoubleSpinBox;
    edtTargetSize->setRange(1, 1000000);
    edtTargetSize->setDecimals(1);
    edtTargetSize->setValue(700);
    // The size field and two-pass box stay disabled until "Target size" is ticked; the two toggled
    // connections below enable them together.
    edtTargetSize->setEnabled(false);
    chkTwoPass = new QCheckBox("Two-pass encoding");
    chkTwoPass->setChecked(true);
    chkTwoPass->setEnabled(false);
    // Rich text: Qt wraps it.
    const QString passesTip =
        "<p>A target size sets each file's video bit rate. The encoder runs two passes by "
        "default: the first measures the picture, the second lands close to the size. Untick "
        "two-pass encoding for one pass: faster, but the size lands further off (often well "
        "under it).</p>";
    chkTargetSize->setToolTip(passesTip);
    edtTargetSize->setToolTip(passesTip);
    chkTwoPass->setToolTip(passesTip);
    size->addWidget(chkTargetSize);
    size->addWidget(edtTargetSize, 1);
    general->addLayout(size);
    general->addWidget(chkTwoPass);
    connect(chkTargetSize, &QCheckBox::toggled, edtTargetSize, &QWidget::setEnabled);
    connect(chkTargetSize, &QCheckBox::toggled, chkTwoPass, &QWidget::setEnabled);
    // ShowTargetSize can run before the Profiles tab exists, for example while ShowPreferences
    // ticks the box during construction; it returns early while panProfile is nullptr.
    connect(chkTargetSize, &QCheckBox::toggled, this, [this] { ShowTargetSize(); });
    connect(edtTargetSize, &QDoubleSpinBox::valueChanged, this, [this] { ShowTargetSize(); });
    // The DVD program's conversions read the disc once: one encoder pass.
    chkTwoPass->setVisible(program_ == Program::Video);
    general->addStretch(1);
    pgcSetting->addTab(TabSheet1, "     General     ");

    // Profiles
    auto *TabSheet2 = new QWidget;
    auto *profiles = new QVBoxLayout(TabSheet2);
    auto *profileRow = new QHBoxLayout;
    cmbProfile = new QComboBox;
    FillProfileBox(cmbProfile, programFolder_, profileNames);
    // Filling selects the first name, whose rows are not loaded: with that
    // selection OK would write the placeholder rows into its file.
    cmbProfile->setCurrentIndex(-1);
    btnSaveAs = new QPushButton("&Save as...");
    profileRow->addWidget(cmbProfile, 1);
    profileRow->addWidget(btnSaveAs);
    profiles->addLayout(profileRow);
    btnRestore = new QPushButton("&Restore shipped profile");
    btnRestore->setToolTip(
        "Removes your changed copy of this profile: the shipped one comes back.");
    // UpdateRestore enables it once a chosen profile has both a shipped file and a user's copy.
    btnRestore->setEnabled(false);
    profiles->addWidget(btnRestore, 0, Qt::AlignRight);
    TProfilePanel::Options options;
    options.collapsible = true;
    panProfile = new TProfilePanel(options);
    profiles->addWidget(panProfile, 1);
    pgcSetting->addTab(TabSheet2, "     Profiles     ");
    tabTracks = new TTrackTab(program_);
    pgcSetting->addTab(tabTracks, "     Tracks     ");

    auto *buttons = new QHBoxLayout;
    btnDefault = new QPushButton("&Load Default");
    btnOK = new QPushButton("&OK");
    btnCancel = new QPushButton("&Cancel");
    btnOK->setDefault(true);
    // Enter never throws the user's settings away.
    btnDefault->setAutoDefault(false);
    buttons->addWidget(btnDefault);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);
    // Its design size, unless the screen (or a scale factor) leaves less room.
    SizeWithinScreen(this, QSize(391, 498));

    connect(btnOK, &QPushButton::clicked, this, &TSettingForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TSettingForm::btnCancelClick);
    connect(btnDefault, &QPushButton::clicked, this, &TSettingForm::btnDefaultClick);
    connect(btnSaveAs, &QPushButton::clicked, this, &TSettingForm::btnSaveAsClick);
    connect(btnRestore, &QPushButton::clicked, this, &TSettingForm::btnRestoreClick);
    connect(cmbProfile, &QComboBox::currentIndexChanged, this, &TSettingForm::cmbProfileChange);
    connect(sbtnBrowse, &QToolButton::clicked, this,
            [this] { BrowseFolderInto(this, edtOutputDir); });
    // Only the DVD program has the work-folder button.
    if (SpeedButton1)
        connect(SpeedButton1, &QToolButton::clicked, this,
                [this] { BrowseFolderInto(this, edtWorkDir); });

    LoadPreferences("Main");
}

// Fields whose DVD-only widgets are absent keep the values of a default-constructed Preferences.
Preferences TSettingForm::CurrentPreferences() const
{
    Preferences p;
    p.outputPath = edtOutputDir->text();
    if (edtWorkDir)
        p.workDir = edtWorkDir->text();
    if (cmbConversion)
        p.onePass = cmbConversion->currentIndex() == 1;
    if (cmbDeinterlace)
        p.deinterlace = static_cast<Preferences::Deinterlace>(cmbDeinterlace->currentIndex());
    p.synMode = cmbSyn->currentIndex();
    p.autoOpenDir = chkOpenDir->isChecked();
    p.autoExit = chkExit->isChecked();
    p.autoTurnOff = chkTurnoff->isChecked();
    p.thumbnails = chkThumbnails->isChecked();
    p.itemsAtOnce = edtItemsAtOnce->value();
    p.retries = edtRetries->value();
    // rdbAsk is tested for nullptr first, because the Video program has no "Ask Me" choice.
    if (rdbAsk && rdbAsk->isChecked())
        p.SetPolicy(Preferences::Overwrite::Ask);
    else if (rdbOverWrite->isChecked())
        p.SetPolicy(Preferences::Overwrite::Overwrite);
    else
        p.SetPolicy(Preferences::Overwrite::Rename);
    // The track tab receives the default tracks and returns them with its own choices applied.
    p.tracks = tabTracks->Current(p.tracks);
    // An unticked target size is saved as 0; ShowPreferences treats 0 or less as no target size.
    p.targetSizeMB = chkTargetSize->isChecked() ? edtTargetSize->value() : 0;
    p.twoPassEncoding = chkTwoPass->isChecked();
    return p;
}

void TSettingForm::ShowPreferences(const Preferences &p)
{
    edtOutputDir->setText(p.outputPath);
    if (edtWorkDir)
        edtWorkDir->setText(p.workDir);
    if (cmbConversion)
        cmbConversion->setCurrentIndex(p.onePass ? 1 : 0);
    if (cmbDeinterlace)
        cmbDeinterlace->setCurrentIndex(static_cast<int>(p.deinterlace));
    cmbSyn->setCurrentIndex(p.synMode);
    chkOpenDir->setChecked(p.autoOpenDir);
    chkExit->setChecked(p.autoExit);
    chkTurnoff->setChecked(p.autoTurnOff);
    chkThumbnails->setChecked(p.thumbnails);
    edtItemsAtOnce->setValue(p.itemsAtOnce);
    edtRetries->setValue(p.retries);
    switch (p.Policy()) {
    case Preferences::Overwrite::Ask:
        (rdbAsk ? rdbAsk : rdbRename)->setChecked(true);
        break;
    case Preferences::Overwrite::Overwrite:
        rdbOverWrite->setChecked(true);
        break;
    case Preferences::Overwrite::Rename:
        rdbRename->setChecked(true);
        break;
    }
    tabTracks->Show(p.tracks);
    // Setting the check emits toggled, which enables or disables the size field and two-pass box
    // and refreshes the panel's marking.
    chkTargetSize->setChecked(p.targetSizeMB > 0);
    // With no target size the field keeps its last value (700 at first), ready for when the box is
    // ticked again.
    if (p.targetSizeMB > 0)
        edtTargetSize->setValue(p.targetSizeMB);
    chkTwoPass->setChecked(p.twoPassEncoding);
}

// Called with "Main" from the constructor and with "Default" from "Load Default"; only the widgets
// change, and nothing is written until OK.
void TSettingForm::LoadPreferences(const QString &section)
{
    ShowPreferences(common::LoadPreferences(preferencesFile_, section, program_, programFolder_));
}

bool TSettingForm::SavePreferences(QString *error)
{
    return common::SavePreferences(preferencesFile_, CurrentPreferences(), program_, error);
}

// The signal blocker stops setCurrentIndex from triggering cmbProfileChange, so the explicit call
// loads the rows once. The host's index is applied only when it lies inside the box's range.
void TSettingForm::ShowGeneral()
{
    pgcSetting->setCurrentIndex(0);
    // The Profiles tab keeps the profile last chosen in it; before any, it
    // shows the main window's, never an empty page.
    if (cmbProfile->currentIndex() < 0 && host_ && host_->ProfileIndex() >= 0 &&
        host_->ProfileIndex() < cmbProfile->count()) {
        {
            const QSignalBlocker blocker(cmbProfile);
            cmbProfile->setCurrentIndex(host_->ProfileIndex());
        }
        cmbProfileChange();
    }
    // open() shows the window-modal dialog and returns at once; OK and Cancel finish the work in
    // their slots.
    open();
}

void TSettingForm::ShowProfiles(int profileIndex)
{
    // Opens on the Profiles tab and loads the given profile, whatever was chosen before.
    pgcSetting->setCurrentIndex(1);
    {
        const QSignalBlocker blocker(cmbProfile);
        cmbProfile->setCurrentIndex(profileIndex);
    }
    cmbProfileChange();
    open();
}

void TSettingForm::SetProfileNames(const QStringList &profileNames)
{
    // The choice is kept by name, not by index, because the new list can insert or drop entries
    // before it. A name no longer listed finds -1, which leaves no selection, and then
    // cmbProfileChange returns before it replaces the panel's rows.
    const QString shown = ChosenProfileName(cmbProfile);
    {
        const QSignalBlocker blocker(cmbProfile);
        FillProfileBox(cmbProfile, programFolder_, profileNames);
        cmbProfile->setCurrentIndex(static_cast<int>(profileNames.indexOf(shown)));
    }
    cmbProfileChange();
}

void TSettingForm::UpdateRestore()
{
    // Restore is offered only while a profile is chosen and its name has both a shipped file and a
    // user's copy.
    btnRestore->setEnabled(cmbProfile->currentIndex() >= 0 &&
                           HasShippedAndUserProfile(programFolder_, ChosenProfileName(cmbProfile)));
}

void TSettingForm::showEvent(QShowEvent *event)
{
    // The host's output path wins over the stored one each time the dialog appears, so the field
    // matches the main window.
    if (host_)
        edtOutputDir->setText(host_->OutputPathText());
    // In the DVD program the snapshot is taken after the host's path is applied, so Cancel returns
    // the dialog to exactly what the user saw on opening.
    if (program_ == Program::Dvd)
        snapshot_ = CurrentPreferences();
    QDialog::showEvent(event);
}

void TSettingForm::cmbProfileChange()
{
    UpdateRestore();
    const QString file = ProfilePath(programFolder_, ChosenProfileName(cmbProfile));
    // With no choice, or a name without a file, the panel keeps its previous rows; the Restore
    // button is updated either way.
    if (cmbProfile->currentIndex() < 0 || !QFileInfo(file).isFile())
        return;
    ProfileRows rows;
    TNewInifile store(file);
    LoadProfileRows(rows, store);
    // The store is closed before the rows are shown.
    store.Close();
    panProfile->ShowRows(rows);
    ShowTargetSize();
}

void TSettingForm::ShowTargetSize()
{
    // Built before the Profiles tab: nothing to mark yet.
    if (!panProfile)
        return;
    const QString file = ProfilePath(programFolder_, ChosenProfileName(cmbProfile));
    // The panel gets 0 when no target size is set and an empty file name when no profile is
    // chosen.
    panProfile->SetTargetSize(chkTargetSize->isChecked() ? edtTargetSize->value() : 0,
                              cmbProfile->currentIndex() < 0 ? QString() : file);
}

QString TSettingForm::TypedProfileRefusal() const
{
    // With no profile chosen, nothing can be refused.
    if (cmbProfile->currentIndex() < 0)
        return QString();
    const QString file = ProfilePath(programFolder_, ChosenProfileName(cmbProfile));
    QStringList refusals = ProfileRefusals(file, panProfile->CurrentRows());
    // What the file itself holds is not saved by OK (the runs refuse it):
    // only a value the rows bring is.
    ProfileRows stored;
    // Example: the typed rows bring refusals A and B, and the stored file alone brings A; A is
    // removed once and B is returned. When the stored rows cannot be loaded, every refusal counts.
    // removeOne drops one matching occurrence for each stored refusal.
    if (!refusals.isEmpty() && LoadProfileRows(stored, file)) {
        for (const QString &refusal : ProfileRefusals(file, stored))
            refusals.removeOne(refusal);
    }
    return refusals.value(0);
}

void TSettingForm::btnOKClick()
{
    // A value that would add an option, a file or a filter the profile may
    // not have is never saved: the dialog stays open for it to be put right.
    if (const QString refusal = TypedProfileRefusal(); !refusal.isEmpty()) {
        Seam::Current().ShowMessage(this, "Settings", refusal, Seam::Icon::Warning);
        return;
    }
    if (host_) {
        host_->SetOutputPathText(edtOutputDir->text());
        if (program_ == Program::Dvd && edtWorkDir)
            host_->SetWorkFolderInUse(edtWorkDir->text());
    }
    QString error;
    // A failed preferences save is only reported; the profile is still saved and the dialog still
    // closes.
    if (!SavePreferences(&error))
        Seam::Current().ShowMessage(this, "Settings",
                                    "The preferences could not be saved to \"" + preferencesFile_ +
                                        "\": " + error,
                                    Seam::Icon::Warning);
    const QString name = ChosenProfileName(cmbProfile);
    // Profile rows are written back only when a profile is chosen and its file exists, which
    // matches the guard in cmbProfileChange.
    if (cmbProfile->currentIndex() >= 0 && QFileInfo(ProfilePath(programFolder_, name)).isFile()) {
        QString file;
        if (!SaveProfileChange(programFolder_, name, panProfile->CurrentRows(), &file, &error))
            Seam::Current().ShowMessage(
                this, "Settings", "The profile could not be saved to \"" + file + "\": " + error,
                Seam::Icon::Warning);
        else if (HasShippedAndUserProfile(programFolder_, name) && host_)
            host_->ProfilesChanged(); // "Restore shipped profile" now applies
    }
    // The main window reloads only when its own profile is the one just edited, so its settings
    // pick up the saved rows.
    if (host_ && host_->ProfileText() == ChosenProfileName(cmbProfile))
        host_->ReloadProfile();
    // accept() runs before Applied is emitted, so a receiver sees the dialog already closed.
    accept();
    emit Applied();
}

void TSettingForm::btnCancelClick()
{
    // In the DVD program the snapshot from showEvent replaces any edits. Applied is emitted on
    // Cancel as well as on OK.
    reject();
    if (program_ == Program::Dvd)
        ShowPreferences(snapshot_);
    emit Applied();
}

void TSettingForm::btnDefaultClick()
{
    if (Seam::Current().AskYesNo(this, "Load Default",
                                 "Are you sure to load the default preferences?"))
        LoadPreferences("Default");
}

// The user's profile folder is created first so the save dialog can open in it.
void TSettingForm::btnSaveAsClick()
{
    // The user's profile folder, where a saved profile joins both programs' lists.
    const QString userFolder = UserProfileFolder();
    if (!userFolder.isEmpty())
        QDir().mkpath(userFolder);
    const QString target =
        Seam::Current().SaveFile(this, "Save as", "Profiles (*.vpf)", "vpf", userFolder);
    // A cancelled save dialog ends here with nothing written.
    if (target.isEmpty())
        return;
    const QString source = ProfilePath(programFolder_, ChosenProfileName(cmbProfile));
    // Without a chosen profile whose file exists there is nothing to copy; the file the user named
    // stays untouched.
    if (cmbProfile->currentIndex() < 0 || !QFileInfo(source).isFile())
        return;
    // Saving onto the profile itself must not remove it before the copy.
    if (QFileInfo(target).canonicalFilePath() != QFileInfo(source).canonicalFilePath()) {
        // QFile::copy does not overwrite, so an existing target is removed first. The copy brings
        // the source's whole file, and SaveProfileRows then writes the edited rows into it.
        QFile::remove(target);
        QFile::copy(source, target);
    }
    const ProfileRows edited = panProfile->CurrentRows();
    QString error;
    if (!SaveProfileRows(target, edited, &error)) {
        Seam::Current().ShowMessage(
            this, "Settings", "The profile could not be saved to \"" + target + "\": " + error,
            Seam::Icon::Warning);
        return;
    }
    // The host lists its profiles again, and may hand the new list back through SetProfileNames.
    if (host_)
        host_->ProfilesChanged(); // a profile saved among the user's is listed at once
    // The page goes on with the saved profile, so the rows just saved stay
    // in view (listing the profiles again reloads the source's stored rows);
    // a file saved outside the profile folders keeps the source chosen.
    const int saved = FindProfile(cmbProfile, QFileInfo(target).completeBaseName());
    if (saved >= 0 && QFileInfo(ProfilePath(programFolder_, ProfileNameAt(cmbProfile, saved)))
                              .canonicalFilePath() == QFileInfo(target).canonicalFilePath()) {
        const QSignalBlocker blocker(cmbProfile);
        cmbProfile->setCurrentIndex(saved);
    }
    UpdateRestore();
    panProfile->ShowRows(edited);
    ShowTargetSize();
}

void TSettingForm::btnRestoreClick()
{
    const QString name = ChosenProfileName(cmbProfile);
    // The check is repeated here before asking; declining the question changes nothing.
    if (!HasShippedAndUserProfile(programFolder_, name) ||
        !Seam::Current().AskYesNo(this, "Restore shipped profile",
                                  "Remove your changes to the profile \"" + name + "\"?"))
        return;
    QString error;
    if (!RestoreShippedProfile(programFolder_, name, &error))
        Seam::Current().ShowMessage(this, "Settings", "The profile could not be restored: " + error,
                                    Seam::Icon::Warning);
    // The rows are reloaded even when restoring failed, so the panel shows whatever file is now in
    // place.
    cmbProfileChange();
    if (host_) {
        host_->ProfilesChanged();
        // The main window reloads only when the restored profile is its current one.
        if (host_->ProfileText() == name)
            host_->ReloadProfile();
    }
}

} // namespace common
