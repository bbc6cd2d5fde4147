#pragma once
// video/ui: the video program's window. Uses video/ (probe, task list,
// overrides, driver), common/ and common/ui; nothing below it uses it.
//
// The video program's main window: the task list, the "Profile Detail"
// panel with the output and profile rows, and the bottom strip with the
// profile and output path or, during a run, the progress.

#include "common/preferences.h"
#include "common/tool_runner.h"
#include "common/ui/setting_form.h"
#include "video/task_list.h"
#include "video/video_driver.h"

#include <QMainWindow>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTreeView;

namespace common {
class TAboutForm;
class TProfilePanel;
class TSizeForm;
class TValueListEditor;
} // namespace common

namespace video {

// Column widths after the list's width changed by delta pixels.
QList<int> ResizedColumnWidths(const QList<int> &widths, int delta);

class TMainForm : public QMainWindow, public common::SettingHost, public VideoDriverReport {
    Q_OBJECT
public:
    static constexpr char kTitle[] = "Velora Video Converter";

    // arguments: the command line's paths (or a ".tmp" list file first).
    TMainForm(const QString &programFolder, const QStringList &arguments,
              QWidget *parent = nullptr);
    ~TMainForm() override;

    // SettingHost
    QString OutputPathText() const override;
    void SetOutputPathText(const QString &text) override;
    QString ProfileText() const override;
    int ProfileIndex() const override;
    void ReloadProfile() override { cmbProfileChange(); }

    // VideoDriverReport
    void ItemStarted(int row, const QString &fileName) override;
    void ShowProgress(int current, int total) override;
    void ShowTimes(const QString &elapsed, const QString &remaining) override;
    void ShowStartError(const QString &error) override;

    TaskListModel &Model() { return model_; }
    VideoDriver &Driver() { return driver_; }
    QString OutputExtension() const { return outputExtension_; }
    QString ProgramFolder() const { return programFolder_; }

    // Controls (named as the window's parts are named elsewhere).
    QAction *tbtnAddFile, *tbtnAddDir, *tbtnUp, *tbtnDown, *tbtnRemove, *tbtnClear;
    QAction *tbtnStart, *tbtnStop, *tbtnSetting, *tbtnAbout, *tbtnHelp;
    QAction *actQuit; // Ctrl+Q
    QTreeView *ltvTask;
    QMenu *ppmTask;
    QAction *pmiOpen, *pmiAddFiles, *pmiAddDirs, *pmiRemove, *pmiClear;
    QSplitter *panSplitter;
    QGroupBox *gpbProfile;
    common::TProfilePanel *panProfile;
    common::TValueListEditor *vleOutput;
    QStackedWidget *panBottom;
    QWidget *panBottomCenter;
    QWidget *panBottomLeft;
    QComboBox *cmbProfile;
    QPushButton *bbtnSetting;
    QLineEdit *edtOutputdir;
    QPushButton *bbtnBrowser;
    QPushButton *bbtnOpen;
    QLabel *labConvertingFile, *labElapsed, *labRemaining, *labCurProgress, *labTotalProgress;
    QProgressBar *pgbCurrent, *pgbTotal;
    QLabel *imgLogo;

    common::TSettingForm *SettingForm;
    common::TAboutForm *AboutForm;
    common::TSizeForm *SizeForm;

public slots:
    void tbtnAddFileClick();
    void tbtnAddDirClick();
    void tbtnUpClick();
    void tbtnDownClick();
    void tbtnRemoveClick();
    void tbtnClearClick();
    void tbtnStartClick();
    void tbtnStopClick();
    void tbtnHelpClick();
    void cmbProfileChange();
    void bbtnBrowserClick();
    void bbtnOpenClick();
    void OpenSelectedFile();
    // Refills the output rows from the first selected row.
    void ltvTaskClick();
    void vleOutputValidate();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildWindow();
    void AfterAdding();
    void FitColumnsToContents();
    void BalanceColumns();
    // Tells the user, in one message, which paths an add left out and why.
    void ReportSkipped(const QList<SkippedPath> &skipped);
    void SetListCommands(bool enabled);
    void SetRunning(bool running);
    void ShowOutputRows(const struct OutputRows &rows, bool fileShown);
    QList<int> SelectedRows() const;
    QList<bool> SelectionFlags() const;
    void ApplySelection(const QList<bool> &selected);
    void Completion(const VideoRunResult &result);
    ProbeResult Probe(const QString &path);

    QString programFolder_;
    QString preferencesFile_;
    QString version_;
    QString outputExtension_;
    TaskListModel model_;
    common::TToolRunner runner_;
    VideoDriver driver_;
    bool shownOnce_ = false;
    bool closeAfterRun_ = false;
    int rememberedListWidth_ = 562;
};

} // namespace video
