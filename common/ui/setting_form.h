#pragma once
// The settings dialog: the General tab holds the preferences in effect; the
// Profiles tab edits and saves output profiles.

#include "common/preferences.h"
#include "common/profiles.h"

#include <QDialog>

class QCheckBox;
class QSpinBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace common {

class TProfilePanel;
class TTrackTab;

// What the dialog needs from its main window.
class SettingHost {
public:
    virtual ~SettingHost() = default;
    virtual QString OutputPathText() const = 0;
    virtual void SetOutputPathText(const QString &text) = 0;
    virtual QString ProfileText() const = 0;
    virtual int ProfileIndex() const = 0;
    // The main window's profile combo change handler.
    virtual void ReloadProfile() = 0;
    // DVD program: the work folder in use follows the dialog's OK.
    virtual void SetWorkFolderInUse(const QString & /*text*/) {}
    // A profile was added ("Save as...") or a user's copy removed: the
    // window lists its profiles again and hands the list to the dialog.
    virtual void ProfilesChanged() {}
};

class TSettingForm : public QDialog {
    Q_OBJECT
public:
    TSettingForm(Program program, const QString &programFolder, const QString &preferencesFile,
                 const QStringList &profileNames, SettingHost *host, QWidget *parent);

    // The General tab as it now stands: the preferences in effect.
    Preferences CurrentPreferences() const;
    void LoadPreferences(const QString &section);
    bool SavePreferences(QString *error = nullptr);

    // The toolbar's "Settings": the General tab.
    void ShowGeneral();
    // The profile panel's button: the Profiles tab on the main window's profile.
    void ShowProfiles(int profileIndex);
    // The profile list anew; the profile shown stays chosen by its name.
    void SetProfileNames(const QStringList &profileNames);

    QTabWidget *pgcSetting;
    QLineEdit *edtOutputDir;
    QToolButton *sbtnBrowse;
    QLineEdit *edtWorkDir = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QComboBox *cmbConversion = nullptr;  // DVD program: two passes or one
    QComboBox *cmbDeinterlace = nullptr; // DVD program: Auto, Off, Always
    QComboBox *cmbSyn;
    QCheckBox *chkOpenDir;
    QCheckBox *chkExit;
    QCheckBox *chkTurnoff;
    QCheckBox *chkThumbnails;
    QSpinBox *edtItemsAtOnce;
    QSpinBox *edtRetries;
    QGroupBox *gpbOverWrite;
    QRadioButton *rdbAsk = nullptr;
    QRadioButton *rdbOverWrite;
    QRadioButton *rdbRename;
    QComboBox *cmbProfile;
    QPushButton *btnSaveAs;
    QPushButton *btnRestore; // "Restore shipped profile": drops the user's copy
    QCheckBox *chkTargetSize;
    QDoubleSpinBox *edtTargetSize; // MB of 1,000,000 bytes
    QCheckBox *chkTwoPass;
    TProfilePanel *panProfile = nullptr;
    TTrackTab *tabTracks;
    QPushButton *btnDefault;
    QPushButton *btnOK;
    QPushButton *btnCancel;

public slots:
    void btnOKClick();
    void btnCancelClick();
    void btnDefaultClick();
    void btnSaveAsClick();
    void btnRestoreClick();
    void cmbProfileChange();

signals:
    // OK or Cancel closed the dialog: the preferences in effect may differ.
    void Applied();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ShowPreferences(const Preferences &preferences);
    void UpdateRestore();
    // The shown rows that the target size overrides show as unused.
    void ShowTargetSize();
    // The first refusal (ProfileRefusal) that the Profiles page's rows bring
    // and the chosen profile's file does not hold itself; empty when none.
    QString TypedProfileRefusal() const;

    Program program_;
    QString programFolder_;
    QString preferencesFile_;
    SettingHost *host_;
    Preferences snapshot_;
};

} // namespace common
