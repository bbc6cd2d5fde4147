// The video program's window, offscreen, with a recording seam.
#include "common/ini_store.h"
#include "common/profiles.h"
#include "common/time_text.h"
#include "common/ui/log_viewer.h"
#include "common/ui/profile_panel.h"
#include "common/ui/setting_form.h"
#include "common/ui/size_form.h"
#include "common/ui/value_list_editor.h"
#include "recording_seam.h"
#include "test_support.h"
#include "video/ui/main_window.h"
#include "window_run.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

#include <unistd.h>

using video::TMainForm;

namespace {

// Calls act once a transcoder of this process encodes with libx265 (the run
// has reached its item, however long the start takes on a busy machine).
void WhenEncoding(QObject *context, const std::function<void()> &act)
{
    // Polls instead of waiting on a signal: the timer is parented to context, so it is destroyed
    // with the window if no encoder ever appears.
    auto *timer = new QTimer(context);
    // act is captured by copy, so the caller's std::function may go out of scope before the timer
    // fires; the slot runs in context's thread and is disconnected when context dies.
    QObject::connect(timer, &QTimer::timeout, context, [timer, act] {
        // Every living descendant of this process is checked, so a transcoder started by one of
        // the window's own children counts too. /proc/<pid>/cmdline holds the arguments separated
        // by NUL bytes, and a plain substring search finds "libx265" in any of them.
        for (const qint64 child : testing::LiveDescendants(QCoreApplication::applicationPid())) {
            if (testing::ReadAll(QString("/proc/%1/cmdline").arg(child)).contains("libx265")) {
                // The timer is stopped before act is called, and the slot returns at once, so act
                // runs at most once even when several children match in the same tick; deleteLater
                // frees the timer after this slot has returned.
                timer->stop();
                timer->deleteLater();
                act();
                return;
            }
        }
    });
    // At 50 ms the gap between the encoder starting and act running stays small next to the 20-
    // and 40-second clips that the callers encode.
    timer->start(50);
}

} // namespace

// Most slots open their own window on a fresh program folder and a new RecordingSeam, so
// preferences, profile edits and recorded events from one slot do not reach the next;
// thumbnailsInRows is the one slot that uses the shared program_.
class TestVideoWindow : public QObject {
    Q_OBJECT

private:
    // Holds every clip, program folder, cache and state directory the slots create; QTemporaryDir
    // deletes it when the test object is destroyed at exit.
    QTemporaryDir dir_;
    // Made once in initTestCase; only thumbnailsInRows uses it, opening two windows on the same
    // folder.
    QString program_;
    // The clip paths in creation order: c.avi, a.avi, b.avi. Index 0 is therefore c.avi, 1 is
    // a.avi and 2 is b.avi, and the slots index into this order.
    QStringList clips_;

    // A fresh program folder: the shipped profiles and the transcoder link.
    QString MakeProgramFolder()
    {
        // The static counter gives each call a new subfolder (program0, program1, ...), so no two
        // windows share stored preferences or edited profiles.
        static int counter = 0;
        return testing::MakeProgramFolder(dir_.filePath(QString("program%1").arg(counter++)));
    }

    // The window is shown before it is returned because later checks read visibility, focus and
    // geometry. args stand for the command-line files the window adds at start.
    std::unique_ptr<TMainForm> OpenWindow(const QString &folder, const QStringList &args = {})
    {
        auto window = std::make_unique<TMainForm>(folder, args);
        window->show();
        return window;
    }

    // Gives the rows' input file names without folders, in row order, so order checks can compare
    // short names such as "a.avi".
    static QStringList Names(TMainForm &window)
    {
        QStringList names;
        for (int i = 0; i < window.Model().Count(); ++i)
            names << QFileInfo(window.Model().ReadItem(i).InputFile).fileName();
        return names;
    }

    // One character per action, '1' for enabled and '0' for disabled, in this fixed order: Add
    // File, Add Folder, Up, Down, Remove, Clear, Start, Stop, Settings, About, Help. For example,
    // "11000000111" is an empty list (the two add actions, Settings, About and Help) and
    // "11111110111" is a filled, idle list in which only Stop is off.
    static QString Enabled(TMainForm &w)
    {
        QString state;
        for (QAction *a : {w.tbtnAddFile, w.tbtnAddDir, w.tbtnUp, w.tbtnDown, w.tbtnRemove,
                           w.tbtnClear, w.shell->tbtnStart, w.shell->tbtnStop, w.shell->tbtnSetting,
                           w.shell->tbtnAbout, w.shell->tbtnHelp})
            state += a->isEnabled() ? '1' : '0';
        return state;
    }

    // The selection is cleared first so that it ends up exactly the given rows; the Rows flag
    // selects each whole row, the unit the toolbar actions move and remove.
    static void Select(TMainForm &w, const QList<int> &rows)
    {
        w.ltvTask->selectionModel()->clearSelection();
        for (int row : rows)
            w.ltvTask->selectionModel()->select(
                w.Model().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

private slots:
    // Runs once before every other slot. The variables must be set before the first window is
    // created so that no window's cache or state files land outside dir_.
    void initTestCase()
    {
        // The windows' probe cache, task lists and run files stay in the test's folder.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath("cache")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir_.filePath("state")));
        program_ = MakeProgramFolder();
        // Each clip lasts 2 seconds at 320x240, with MPEG-4 video and MP3 audio. A failed QVERIFY
        // here fails initTestCase, and Qt Test then skips every other slot.
        for (const char *name : {"c.avi", "a.avi", "b.avi"}) {
            clips_ << dir_.filePath(name);
            QVERIFY(testing::MakeClip(clips_.last(), 2, {"-c:v", "mpeg4", "-c:a", "libmp3lame"},
                                      true, true, "320x240"));
        }
    }

    void enablingAndAdding()
    {
        // The seam records messages and events and supplies the dialogs' answers. It is declared
        // before the window, so it is destroyed after it.
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        QCOMPARE(w->windowTitle(), QString("Velora Video Converter V2.0"));
        // Empty list: only adding, Settings, About and Help are usable.
        QCOMPARE(Enabled(*w), QString("11000000111"));
        // An idle window shows the centre page of the bottom stack; during a run it shows the left
        // page, as runWithCompletion checks.
        QVERIFY(w->shell->panBottom->currentWidget() == w->shell->panBottomCenter);

        // The files come in the order the dialog returns them: that order
        // is the conversion order.
        seam.filesToOpen = {clips_.at(1), clips_.at(2), clips_.at(0)};
        // The seam returns a.avi, b.avi, c.avi, and the rows keep that order without any sorting.
        w->tbtnAddFileClick();
        // Lengths such as LengthSec are filled only after the probes end, so WaitAll must come
        // before they are read.
        QVERIFY(w->Probes().WaitAll()); // the rows come at once, their lengths soon after
        QCOMPARE(Names(*w), (QStringList{"a.avi", "b.avi", "c.avi"}));
        // Three idle rows: everything except Stop is enabled.
        QCOMPARE(Enabled(*w), QString("11111110111"));
        // A 2-second clip probes at about 2 s; the 0.1 s tolerance absorbs container rounding.
        QVERIFY(qAbs(w->Model().ReadItem(0).LengthSec - 2) < 0.1);
        // The first start's profile: the H.264 quality profile.
        QCOMPARE(w->Model().ReadItem(0).OutputExt, QString(".mp4"));

        // The path is already in the list, so adding it again leaves three rows.
        seam.filesToOpen = {clips_.at(1)};
        w->tbtnAddFileClick();
        QCOMPARE(w->Model().Count(), 3); // already there

        // Rows 1 and 2 (b and c) move up together: [a,b,c] becomes [b,c,a]. The selection follows
        // the moved rows, so the next Down moves them back.
        Select(*w, {1, 2});
        w->tbtnUpClick();
        QCOMPARE(Names(*w), (QStringList{"b.avi", "c.avi", "a.avi"}));
        w->tbtnDownClick();
        QCOMPARE(Names(*w), (QStringList{"a.avi", "b.avi", "c.avi"}));
        // The selection still covers b and c at rows 1 and 2. c is already last, and the result
        // shows b moving down past it: [a,c,b].
        w->tbtnDownClick();
        QCOMPARE(Names(*w), (QStringList{"a.avi", "c.avi", "b.avi"})); // b and c: c stays
        // c and b are now selected at rows 1 and 2; Up followed by Down gives the same order back.
        Select(*w, {1, 2});
        w->tbtnUpClick();
        w->tbtnDownClick();
        QCOMPARE(Names(*w), (QStringList{"a.avi", "c.avi", "b.avi"}));
        // Moving b alone up from row 2 restores [a,b,c] for the removal below.
        Select(*w, {2});
        w->tbtnUpClick();

        Select(*w, {0});
        // With row 0 selected, the output editor shows a.avi's output name with the ".mp4"
        // extension of the first start's profile.
        QCOMPARE(w->vleOutput->ValueAt(0), QString("a.mp4"));
        // Removing the shown row empties the output editor's name cell.
        w->tbtnRemoveClick();
        QCOMPARE(w->vleOutput->ValueAt(0), QString());
        QCOMPARE(Names(*w), (QStringList{"b.avi", "c.avi"}));
        // Backspace on the list clears every row, not only the selection, and returns the actions
        // to the empty-list state.
        QTest::keyClick(w->ltvTask, Qt::Key_Backspace);
        QCOMPARE(w->Model().Count(), 0);
        QCOMPARE(Enabled(*w), QString("11000000111"));
    }

    void commandLineAndFolder()
    {
        testing::RecordingSeam seam;
        // Writes a list naming c.avi and a path that does not exist, one per line.
        const QString list = dir_.filePath("list.Tmp");
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((clips_.at(0) + "\n" + dir_.filePath("missing.avi") + "\n").toUtf8());
        file.close();
        // The arguments are the list file, then a.avi.
        auto w = OpenWindow(MakeProgramFolder(), {list, clips_.at(1)});
        // Only c.avi arrives: the missing path is dropped, and a.avi, given after the list, does
        // not become a row.
        QCOMPARE(Names(*w), QStringList{"c.avi"});
        QCOMPARE(w->Model().ReadItem(0).OutputExt, QString()); // before any profile
        // One idle row enables everything except Stop.
        QCOMPARE(Enabled(*w), QString("11111110111"));

        // The folder dialog answers with dir_ itself, which holds the three clips and the list
        // file.
        seam.folderToSelect = dir_.path();
        w->tbtnAddDirClick();
        // a.avi and b.avi are appended after c.avi, c.avi is not added a second time, and list.Tmp
        // does not become a row.
        QCOMPARE(Names(*w), (QStringList{"c.avi", "a.avi", "b.avi"}));
    }

    void outputRows()
    {
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        seam.filesToOpen = {clips_.at(0)};
        w->tbtnAddFileClick(); // one file: selected and shown
        QVERIFY(w->Probes().WaitAll());
        // A single added file is selected and shown at once, so the output editor already holds
        // its values.
        QCOMPARE(w->vleOutput->ValueAt(0), QString("c.mp4")); // the first start's profile
        // Rows 1 and 2 of the output editor are the trim start and end; an untrimmed start reads
        // as zero with one decimal.
        QCOMPARE(w->vleOutput->ValueAt(1), QString("00:00:00.0"));
        QCOMPARE(w->vleOutput->ValueAt(2), w->Model().ReadItem(0).EndTime);
        // The end starts with "00:00:02.0" because the clip lasts 2 s; only the prefix is
        // compared, since the probe's value may carry more digits.
        QVERIFY(w->vleOutput->ValueAt(2).startsWith("00:00:02.0"));
        w->vleOutput->SetValueAt(0, "holiday.mp4");
        w->vleOutput->SetValueAt(1, "00:00:00.5");
        // The typed cells reach the model through vleOutputValidate; ReadItem is called only after
        // it.
        w->vleOutputValidate();
        const video::ltvItemData item = w->Model().ReadItem(0);
        // The typed name is split: "holiday" becomes OutputName and ".mp4" becomes OutputExt.
        QCOMPARE(item.OutputName, QString("holiday"));
        QCOMPARE(item.OutputExt, QString(".mp4"));
        QCOMPARE(item.StartTime, QString("00:00:00.5"));
        // ClipLength is end minus start: 2.0 − 0.5 = 1.5 s.
        QCOMPARE(item.ClipLength, QString("00:00:01.5"));
        // Another profile: the shown name takes its extension.
        w->shell->cmbProfile->setCurrentText("WebM - VP9 Opus");
        // The new profile rewrites only the extension; the typed base name stays.
        QCOMPARE(w->vleOutput->ValueAt(0), QString("holiday.webm"));
    }

    // Times typed while the file's probe still runs wait for it, and are
    // then taken by the same rules as times typed after it.
    void timesTypedBeforeTheProbe_data()
    {
        // start and end are the typed texts; the kept columns hold what the model and the editor
        // show after the probe.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("keptStart");
        QTest::addColumn<QString>("keptEnd"); // "END": the probe's end, rewritten
        QTest::addColumn<QString>("clipLength");
        // Start only: the end becomes the probe's end, and the length is 2.0 − 0.5 = 1.5 s.
        QTest::newRow("start") << "00:00:00.5"
                               << ""
                               << "00:00:00.5"
                               << "END"
                               << "00:00:01.5";
        // End only: the start becomes "00:00:00", without a decimal, and the length is 1.5 − 0 =
        // 1.5 s.
        QTest::newRow("end") << ""
                             << "00:00:01.5"
                             << "00:00:00"
                             << "00:00:01.5"
                             << "00:00:01.5";
        // Both typed: the length is 1 − 0.5 = 0.5 s.
        QTest::newRow("both") << "00:00:00.5"
                              << "00:00:01"
                              << "00:00:00.5"
                              << "00:00:01"
                              << "00:00:00.5";
        // Past the end of the file: the store's rule keeps the probe's
        // times as they were.
        QTest::newRow("start past the end") << "00:00:09"
                                            << ""
                                            << "00:00:00.0"
                                            << ""
                                            << "";
    }
    // In the last row an empty keptEnd or clipLength stands for the probe's own SourceEnd or
    // LengthText, which the slot fills in after the probe.
    void timesTypedBeforeTheProbe()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        testing::RecordingSeam seam;
        // A clip of its own: no probe of it is cached, so it is still running.
        const QString clip = dir_.filePath(QString("typed %1.avi").arg(QTest::currentDataTag()));
        // The data tag is part of the file name, so each row makes a new, silent 160x120 clip with
        // no cached probe.
        QVERIFY(testing::MakeClip(clip, 2, {"-c:v", "mpeg4", "-an"}, true, false, "160x120"));
        auto w = OpenWindow(MakeProgramFolder());
        seam.filesToOpen = {clip};
        w->tbtnAddFileClick(); // one file: selected and shown
        // A negative SourceEndSec shows that the probe has not ended yet, which is the state the
        // typing needs.
        QVERIFY(w->Model().ReadItem(0).SourceEndSec < 0);
        // While the length is unknown the start cell is empty rather than 00:00:00.0.
        QCOMPARE(w->vleOutput->ValueAt(1), QString());
        w->vleOutput->SetValueAt(1, start);
        w->vleOutput->SetValueAt(2, end);
        w->vleOutputValidate();
        // Shown as typed while waiting.
        w->ltvTaskClick();
        QCOMPARE(w->vleOutput->ValueAt(1), start);
        QCOMPARE(w->vleOutput->ValueAt(2), end);
        QVERIFY(w->Probes().WaitAll());
        const video::ltvItemData item = w->Model().ReadItem(0);
        // Once probed, the clip reads about 2 s.
        QVERIFY(qAbs(item.LengthSec - 2) < 0.1);
        QFETCH(QString, keptStart);
        QFETCH(QString, keptEnd);
        QFETCH(QString, clipLength);
        // "END" becomes the probe end formatted by FormatTimeText; an empty value becomes the
        // row's own SourceEnd and LengthText.
        if (keptEnd == "END")
            keptEnd = common::FormatTimeText(item.SourceEndSec);
        else if (keptEnd.isEmpty())
            keptEnd = item.SourceEnd;
        if (clipLength.isEmpty())
            clipLength = item.LengthText;
        QCOMPARE(item.StartTime, keptStart);
        QCOMPARE(item.EndTime, keptEnd);
        QCOMPARE(item.ClipLength, clipLength);
        QCOMPARE(w->vleOutput->ValueAt(1), keptStart);
        QCOMPARE(w->vleOutput->ValueAt(2), keptEnd);
        // No row shows a message, including the start past the end, whose typed times are simply
        // not kept.
        QCOMPARE(seam.Messages(), QStringList());
    }

    // A trim under a tenth of a second is refused with a message; the
    // times before it stay, also when Start commits the edit.
    void shortTrimRefused_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("refused");
        // 0.55 − 0.5 = 0.05 s, which is under the 0.1 s minimum.
        QTest::newRow("0.05 s") << "00:00:00.5"
                                << "00:00:00.55" << true;
        // 1.099 − 1 = 0.099 s, still under the minimum.
        QTest::newRow("0.099 s") << "00:00:01"
                                 << "00:00:01.099" << true;
        // With no start typed, the start is 0, so the end lies 0.05 s after it.
        QTest::newRow("end only, 0.05 s after the start") << ""
                                                          << "00:00:00.05" << true;
        // 0.3 − 0.2 = 0.1 s exactly: the limit itself is accepted.
        QTest::newRow("a tenth") << "00:00:00.2"
                                 << "00:00:00.3" << false;
        QTest::newRow("end before start: the old times, as before") << "00:00:01.5"
                                                                    << "00:00:01" << false;
    }
    void shortTrimRefused()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, refused);
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        seam.filesToOpen = {clips_.at(0)};
        w->tbtnAddFileClick();
        QVERIFY(w->Probes().WaitAll());
        // Read after the probe, so before holds the probed times that a refusal must keep.
        const video::ltvItemData before = w->Model().ReadItem(0);
        w->vleOutput->SetValueAt(1, start);
        w->vleOutput->SetValueAt(2, end);
        w->vleOutputValidate();
        const QString message =
            "message|Error|The end time must be at least 0.1 s after the start time.";
        // For accepted rows only the absence of a message is checked.
        if (!refused) {
            QCOMPARE(seam.Messages(), QStringList());
            return;
        }
        // QTRY_COMPARE keeps processing events while it polls, so a message shown after
        // vleOutputValidate returns is still caught.
        QTRY_COMPARE(seam.Messages(), QStringList{message});
        const video::ltvItemData after = w->Model().ReadItem(0);
        // The refusal leaves both model times and both editor cells at their earlier values.
        QCOMPARE(after.StartTime, before.StartTime);
        QCOMPARE(after.EndTime, before.EndTime);
        QCOMPARE(w->vleOutput->ValueAt(1), before.StartTime);
        QCOMPARE(w->vleOutput->ValueAt(2), before.EndTime);
        // Typed again and Start pressed at once: told, and nothing runs.
        w->vleOutput->SetValueAt(1, start);
        w->vleOutput->SetValueAt(2, end);
        w->vleOutputValidate();
        // The edit is still pending when Start is pressed; it is refused again, which records the
        // second copy of the message.
        QVERIFY(testing::StartAndWait(*w));
        QCOMPARE(seam.Messages(), (QStringList{message, message}));
        // "OK" means the row was never converted.
        QCOMPARE(w->Model().ReadItem(0).Status, QString("OK"));
        // qWait(0) lets queued events run; a count that stays at 2 shows that no later duplicate
        // arrives.
        QTest::qWait(0);
        QCOMPARE(seam.Messages().size(), 2); // told once
    }

    // A file the transcoder cannot read shows so as soon as its probe ends,
    // with the reason in the status's tip; readable files stay "OK".
    void unreadableShownAtOnce()
    {
        testing::RecordingSeam seam;
        const QString notMedia = dir_.filePath("notes.avi");
        // A text file with a video file's suffix, which the probe cannot parse.
        testing::WriteAll(notMedia, "not a video\n");
        auto w = OpenWindow(MakeProgramFolder());
        seam.filesToOpen = {clips_.at(0), notMedia};
        w->tbtnAddFileClick();
        QVERIFY(w->Probes().WaitAll());
        const QAbstractItemModel &model = w->Model();
        // Column 3 is the status column.
        QCOMPARE(model.data(model.index(0, 3)).toString(), QString("OK"));
        QCOMPARE(model.data(model.index(1, 3)).toString(), QString("Unreadable"));
        // The tooltip gives a fixed prefix followed by the transcoder's own error text.
        QCOMPARE(model.data(model.index(1, 3), Qt::ToolTipRole).toString(),
                 QString("The file cannot be read: Invalid data found when processing input"));
    }

    void customSize()
    {
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        common::TValueListEditor *video = w->shell->panProfile->vleVideo;
        // FindRow returns a negative index when no row has the label.
        const int row = video->FindRow("Video Size");
        QVERIFY(row >= 0);
        // The cell is made current and then set to "Custom Size", which opens the size form.
        video->setCurrentCell(row, 1);
        video->SetValueAt(row, "Custom Size");
        QVERIFY(w->shell->SizeForm->isVisible());
        // Both fields are invalid; the width is checked first, so its message comes first.
        w->shell->SizeForm->edtWidth->setText("wide");
        w->shell->SizeForm->edtHeight->setText("x");
        w->shell->SizeForm->btnOKClick();
        QCOMPARE(
            seam.Messages().last(),
            QString("message|Incorrect Width|Please specify a proper width for output videos."));
        // With a valid width, the height is now the field refused.
        w->shell->SizeForm->edtWidth->setText("640");
        w->shell->SizeForm->btnOKClick();
        QCOMPARE(
            seam.Messages().last(),
            QString("message|Incorrect Height|Please specify a proper height for output videos."));
        w->shell->SizeForm->edtHeight->setText("480");
        // Both fields valid: the form closes and the row shows the size as "640x480".
        w->shell->SizeForm->btnOKClick();
        QVERIFY(!w->shell->SizeForm->isVisible());
        QCOMPARE(video->ValueAt(row), QString("640x480"));
        QString options;
        // The option string is built from the profile file and the panel's current rows, so the
        // custom size must appear as the " -s 640x480" option.
        common::BuildProfileOptions(
            common::ProfilePath(w->ProgramFolder(), w->shell->cmbProfile->currentText()),
            w->shell->panProfile->CurrentRows(), options);
        QVERIFY(options.contains(" -s 640x480"));

        // Choosing Custom Size again reopens the form with its previous texts.
        video->SetValueAt(row, "Custom Size");
        QCOMPARE(w->shell->SizeForm->edtWidth->text(), QString("640")); // texts kept
        // Cancel sets the row to Original Size, not back to the previous 640x480.
        w->shell->SizeForm->btnCancel->click();
        QCOMPARE(video->ValueAt(row), QString("Original Size"));
    }

    void settingsDialog()
    {
        testing::RecordingSeam seam;
        // The folder is kept because a second window reopens it after the first one is destroyed.
        const QString folder = MakeProgramFolder();
        {
            // The inner scope destroys the first window before the ini and profile files are read
            // back.
            auto w = OpenWindow(folder);
            // Cancel keeps the changes in effect, and closing stores them.
            w->shell->SettingForm->ShowGeneral();
            // Auto exit is turned on and rename replaces overwrite, then the dialog is cancelled.
            w->shell->SettingForm->chkExit->setChecked(true);
            w->shell->SettingForm->rdbRename->setChecked(true);
            w->shell->SettingForm->btnCancelClick();
            QVERIFY(w->shell->SettingForm->CurrentPreferences().autoExit);

            // The profile tab on the window's profile; OK saves it and the
            // window shows the saved rows.
            w->shell->cmbProfile->setCurrentText("MP4 - H.264 AAC");
            // The dialog is given the window's profile index, so it opens on the same profile.
            w->shell->SettingForm->ShowProfiles(w->shell->cmbProfile->currentIndex());
            QCOMPARE(w->shell->SettingForm->cmbProfile->currentText(), QString("MP4 - H.264 AAC"));
            common::TValueListEditor *rate = w->shell->SettingForm->panProfile->vleVideo;
            // The bit rate is changed in the dialog's own panel and the output folder in its
            // field; after OK both appear in the window.
            rate->SetValue("Bit Rate", "500 kbps");
            w->shell->SettingForm->edtOutputDir->setText("/tmp/");
            w->shell->SettingForm->btnOKClick();
            QCOMPARE(w->shell->panProfile->vleVideo->Value("Bit Rate"), QString("500 kbps"));
            QCOMPARE(w->shell->edtOutputDir->text(), QString("/tmp/"));
            w->close();
        }
        // Preferences live in VideoPreferences.ini in the program folder, with flags stored as "1"
        // or "0".
        common::TNewInifile prefs(folder + "/VideoPreferences.ini");
        QCOMPARE(prefs.ReadString("Main", "Auto Exit", ""), QString("1"));
        // Overwrite "0" records the rename choice made before Cancel.
        QCOMPARE(prefs.ReadString("Main", "Overwrite", ""), QString("0"));
        QCOMPARE(prefs.ReadString("Main", "Output Path", ""), QString("/tmp/"));
        common::ProfileRows rows;
        // The edited profile file itself now holds the new bit rate.
        QVERIFY(common::LoadProfileRows(rows, folder + "/Profiles/MP4 - H.264 AAC.vpf"));
        QCOMPARE(rows.FindRow(common::ProfileGroup::Video, "Bit Rate")->value, QString("500 kbps"));

        // The next start shows the stored choices.
        auto again = OpenWindow(folder);
        // The second window brings back the stored profile and the auto-exit choice.
        QCOMPARE(again->shell->cmbProfile->currentText(), QString("MP4 - H.264 AAC"));
        QVERIFY(again->shell->SettingForm->chkExit->isChecked());
    }

    // Flattens each group's rows, group by group, into "label=value" texts, so two row sets
    // compare as lists.
    static QStringList RowTexts(const common::ProfileRows &rows)
    {
        QStringList texts;
        for (const QList<common::ProfileRow> &group : rows.groups)
            for (const common::ProfileRow &row : group)
                texts << row.label + "=" + row.value;
        return texts;
    }

    // Every profile's rows as "name|label=value" lines.
    static QStringList ProfileValues(const QString &folder)
    {
        QStringList values;
        // QDir sorts by name by default, so two calls give the same order when nothing has
        // changed.
        const QDir profiles(folder + "/Profiles");
        for (const QString &name : profiles.entryList({"*.vpf"}, QDir::Files)) {
            common::ProfileRows rows;
            // A file that fails to load adds an "unreadable" line, so a damaged profile also
            // changes the result.
            if (!common::LoadProfileRows(rows, profiles.filePath(name)))
                values << name + "|unreadable";
            for (const QString &line : RowTexts(rows))
                values << name + "|" + line;
        }
        return values;
    }

    // OK with nothing changed must not write placeholder rows into a profile.
    void settingsOkKeepsProfiles_data()
    {
        QTest::addColumn<bool>("fromProfilePanel");
        QTest::newRow("toolbar") << false;
        QTest::newRow("profile panel") << true;
    }

    void settingsOkKeepsProfiles()
    {
        // The two ways into the dialog: the General page, as the toolbar opens it, or the Profiles
        // page, as the profile panel opens it.
        QFETCH(bool, fromProfilePanel);
        testing::RecordingSeam seam;
        const QString folder = MakeProgramFolder();
        // Snapshot of every profile file's rows, taken before the window exists.
        const QStringList before = ProfileValues(folder);
        auto w = OpenWindow(folder);
        // Until a Profiles page is shown, the dialog's own profile box has no selection.
        QCOMPARE(w->shell->SettingForm->cmbProfile->currentIndex(), -1); // nothing chosen yet
        if (fromProfilePanel) {
            w->shell->SettingForm->ShowProfiles(w->shell->cmbProfile->currentIndex());
            // The page shows the chosen profile's real rows.
            QCOMPARE(w->shell->SettingForm->cmbProfile->currentText(),
                     w->shell->cmbProfile->currentText());
            QCOMPARE(w->shell->SettingForm->panProfile->vleVideo->Value("Bit Rate"),
                     w->shell->panProfile->vleVideo->Value("Bit Rate"));
            QVERIFY(!w->shell->SettingForm->panProfile->vleVideo->Value("Bit Rate").isEmpty());
        } else {
            w->shell->SettingForm->ShowGeneral();
        }
        w->shell->SettingForm->btnOKClick();
        // OK must leave every profile file's rows exactly as they were in the snapshot.
        QCOMPARE(ProfileValues(folder), before);

        // reject closes the dialog, which OK may have left open.
        w->shell->SettingForm->reject();
    }

    // "Save as..." without a chosen profile (none in the window either) writes nothing.
    void saveAsWithoutProfile()
    {
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        // Index -1 clears the window's profile, so the dialog has none to save.
        w->shell->cmbProfile->setCurrentIndex(-1);
        w->shell->SettingForm->ShowGeneral();
        QCOMPARE(w->shell->SettingForm->cmbProfile->currentIndex(), -1);
        // The save dialog answers with this path.
        seam.fileToSave = dir_.filePath("copy.vpf");
        w->shell->SettingForm->btnSaveAsClick();
        QVERIFY(!QFile::exists(seam.fileToSave));
        w->shell->SettingForm->reject();
    }

    // The toolbar's Settings opens on the General tab; its Profiles tab shows
    // the window's profile with its rows until another is chosen there.
    void toolbarSettingsShowTheProfile()
    {
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        // form refers to the settings dialog that belongs to the window's shell.
        auto *form = w->shell->SettingForm;
        w->shell->cmbProfile->setCurrentText("MP4 - H.264 AAC");
        // Triggering the toolbar action opens the dialog the way a click would.
        w->shell->tbtnSetting->trigger();
        QVERIFY(form->isVisible());
        // Page 0 of the tab control is General.
        QCOMPARE(form->pgcSetting->currentIndex(), 0);
        QCOMPARE(form->cmbProfile->currentText(), QString("MP4 - H.264 AAC"));
        QCOMPARE(form->panProfile->vleVideo->Value("Bit Rate"),
                 w->shell->panProfile->vleVideo->Value("Bit Rate"));
        QVERIFY(!form->panProfile->vleVideo->Value("Bit Rate").isEmpty());
        // reject closes the dialog without saving.
        form->reject();
        // A profile chosen in the dialog stays its choice.
        form->cmbProfile->setCurrentText("WebM - VP9 Opus");
        w->shell->tbtnSetting->trigger();
        QCOMPARE(form->cmbProfile->currentText(), QString("WebM - VP9 Opus"));
        form->reject();
    }

    // "Save as..." keeps the edited rows in view: under the new profile when
    // it is listed, under the source otherwise; the source file is untouched.
    void saveAsKeepsTheEdit_data()
    {
        QTest::addColumn<bool>("amongProfiles");
        QTest::newRow("user's profiles") << true;
        QTest::newRow("elsewhere") << false;
    }
    void saveAsKeepsTheEdit()
    {
        QFETCH(bool, amongProfiles);
        testing::RecordingSeam seam;
        // The scope guard restores XDG_DATA_HOME on every exit, including the early return of a
        // failed QCOMPARE, so the changed user profile folder stays within this slot.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        const auto restoreHome = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
        // Each data row gets its own data home, so the "Edited" profile from the first row does
        // not exist in the second.
        qputenv("XDG_DATA_HOME",
                QFile::encodeName(dir_.filePath(QString("save-as-data-%1").arg(amongProfiles))));
        const QString folder = MakeProgramFolder();
        auto w = OpenWindow(folder);
        auto *form = w->shell->SettingForm;
        const QString source = "MP4 - H.264 AAC";
        w->shell->cmbProfile->setCurrentText(source);
        form->ShowProfiles(w->shell->cmbProfile->currentIndex());
        // The source profile's raw bytes, compared at the end to show that Save as wrote somewhere
        // else.
        const QByteArray sourceBefore = testing::ReadAll(common::ProfilePath(folder, source));
        common::TValueListEditor *rows = form->panProfile->vleVideo;
        const int rate = rows->FindRow("Bit Rate");
        const QStringList rates = rows->PickList(rate);
        QVERIFY(rates.size() > 1);
        // Picks a pick-list value that differs from the current one: the last value, or the first
        // when the last is already current.
        const QString edit = rates.last() == rows->ValueAt(rate) ? rates.first() : rates.last();
        rows->SetValueAt(rate, edit);
        // The user profile folder must exist before a save path inside it is used.
        QDir().mkpath(common::UserProfileFolder());
        // Saved inside the user's profile folder the profile is listed; saved anywhere else it is
        // not.
        seam.fileToSave = amongProfiles ? QDir(common::UserProfileFolder()).filePath("Edited.vpf")
                                        : dir_.filePath("edited-elsewhere.vpf");
        form->btnSaveAsClick();
        QCOMPARE(form->panProfile->vleVideo->Value("Bit Rate"), edit);
        // When the profile is listed, the dialog switches to "Edited"; otherwise it stays on the
        // source while still showing the edit.
        QCOMPARE(form->cmbProfile->currentText(), amongProfiles ? QString("Edited") : source);
        common::ProfileRows saved;
        QVERIFY(common::LoadProfileRows(saved, seam.fileToSave));
        QCOMPARE(saved.FindRow(common::ProfileGroup::Video, "Bit Rate")->value, edit);
        QCOMPARE(testing::ReadAll(common::ProfilePath(folder, source)), sourceBefore);
        QCOMPARE(w->shell->cmbProfile->currentText(), source); // the window's choice stays
        form->reject();
    }

    // "Save as..." starts in the user's profile folder and the profile joins
    // both lists at once; "Restore shipped profile" drops the user's copy.
    void userProfilesInTheSettings()
    {
        testing::RecordingSeam seam;
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        // Here the data home is changed without a guard and put back on the slot's last line.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath("user-profiles-data")));
        const QString folder = MakeProgramFolder();
        auto w = OpenWindow(folder);
        auto *form = w->shell->SettingForm;
        const QString chosen = "MP4 - H.264 AAC";
        w->shell->cmbProfile->setCurrentIndex(w->shell->cmbProfile->findText(chosen));
        form->ShowProfiles(w->shell->cmbProfile->currentIndex());
        // Restore is off while the chosen profile has no copy of the user's.
        QVERIFY(!form->btnRestore->isEnabled());
        seam.fileToSave = QDir(common::UserProfileFolder()).filePath("Mine.vpf");
        form->btnSaveAsClick();
        // saveFolder records the folder the save dialog was opened in.
        QCOMPARE(seam.saveFolder, common::UserProfileFolder());
        QVERIFY(QFileInfo(seam.fileToSave).isFile());
        QVERIFY(w->shell->cmbProfile->findText("Mine") >= 0);
        QVERIFY(form->cmbProfile->findText("Mine") >= 0);
        // The window's choice stays where it was; the dialog goes on with the saved profile.
        QCOMPARE(w->shell->cmbProfile->currentText(), chosen);
        QCOMPARE(form->cmbProfile->currentText(), QString("Mine"));
        form->cmbProfile->setCurrentText(chosen);
        // ListProfileNames called with false also returns the user's saved profile.
        QVERIFY(common::ListProfileNames(folder, false).contains("Mine")); // the DVD program's

        // A copy of the user's standing in for a shipped profile can be restored.
        QVERIFY(QFile::copy(common::ProfilePath(folder, "WMV - Windows Media Video"),
                            QDir(common::UserProfileFolder()).filePath(chosen + ".vpf")));
        // ProfilesChanged makes both boxes read the profile lists again after the file was copied
        // outside the window.
        w->shell->ProfilesChanged();
        QVERIFY(form->btnRestore->isEnabled());
        // Shown as the user's own in both boxes; the name stays bare.
        QCOMPARE(w->shell->cmbProfile->currentText(), chosen + " (yours)");
        QCOMPARE(form->cmbProfile->currentText(), chosen + " (yours)");
        // ProfileText returns the name without the " (yours)" suffix shown in the boxes.
        QCOMPARE(w->shell->ProfileText(), chosen);
        QCOMPARE(w->shell->cmbProfile->itemText(w->shell->cmbProfile->findText("Mine")),
                 QString("Mine"));
        // The seam answers yes to the restore confirmation.
        seam.answerYes = true;
        form->btnRestoreClick();
        QCOMPARE(w->shell->cmbProfile->currentText(), chosen);
        QCOMPARE(form->cmbProfile->currentText(), chosen);
        // The user's copy is deleted, so ProfilePath points back to the shipped file under
        // Profiles.
        QVERIFY(!QFileInfo::exists(QDir(common::UserProfileFolder()).filePath(chosen + ".vpf")));
        QCOMPARE(common::ProfilePath(folder, chosen),
                 QDir(folder).filePath("Profiles/" + chosen + ".vpf"));
        QVERIFY(!form->btnRestore->isEnabled());
        // The extension now comes from the shipped MP4 profile.
        QCOMPARE(w->shell->OutputExtension(), QString(".mp4"));
        form->reject();
        qputenv("XDG_DATA_HOME", dataHome);
    }

    // A value that would add an option the profile may not have is refused
    // on OK, naming its row; the file keeps what it held.
    void settingsRefuseAPlantedValue()
    {
        testing::RecordingSeam seam;
        const QString folder = MakeProgramFolder();
        const QStringList before = ProfileValues(folder);
        auto w = OpenWindow(folder);
        auto *form = w->shell->SettingForm;
        w->shell->cmbProfile->setCurrentText("MP4 - H.264 AAC");
        form->ShowProfiles(w->shell->cmbProfile->currentIndex());
        // The Threads value carries an extra option and a file path after the number.
        form->panProfile->vleAdvanced->SetValue("Threads",
                                                "0 -attach " + dir_.filePath("secret.txt"));
        form->btnOKClick();
        // The message names the row and the option that is not allowed.
        QCOMPARE(seam.Messages(),
                 QStringList{"message|Settings|The profile row \"Threads\" adds an option that is "
                             "not allowed: -attach"});
        // The dialog stays open and no profile file has changed.
        QVERIFY(form->isVisible());
        QCOMPARE(ProfileValues(folder), before);
        // Put right, it is saved.
        form->panProfile->vleAdvanced->SetValue("Threads", "2");
        form->btnOKClick();
        QVERIFY(!form->isVisible());
        QVERIFY(ProfileValues(folder) != before);
    }

    // A row of the window's own that would add an output fails the items
    // with the row named; no file is written anywhere.
    void plantedRowFailsTheRun()
    {
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        const QString out = dir_.filePath("planted-out");
        QDir().mkpath(out);
        w->shell->edtOutputDir->setText(out);
        // Open Dir is off, so only the failure message is recorded.
        w->shell->SettingForm->chkOpenDir->setChecked(false);
        w->shell->cmbProfile->setCurrentText("MP4 - H.264 AAC");
        const QString second = dir_.filePath("second.mp4");
        // The window's own Advanced row, set without the dialog, adds an overwrite flag and a
        // second output file.
        w->shell->panProfile->vleAdvanced->SetValue("Threads", "0 -y " + second);
        seam.filesToOpen = {clips_.at(0)};
        w->tbtnAddFileClick();
        QVERIFY(testing::StartAndWait(*w));
        // One message, naming the file and the row.
        QCOMPARE(seam.Messages().size(), 1);
        QVERIFY2(seam.Messages().first().contains(
                     QFileInfo(clips_.at(0)).fileName() +
                     ": The profile row \"Threads\" adds an option that is not allowed: -y"),
                 qPrintable(seam.Messages().first()));
        QCOMPARE(w->Model().ReadItem(0).Status, QString("Failed"));
        // Neither the extra output nor any file in the output folder exists, hidden files
        // included.
        QVERIFY(!QFileInfo::exists(second));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void keyboard_data()
    {
        // keys are pressed on the window; event is a regular expression matched against what
        // happened.
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("event"); // a pattern
        // Ctrl+O adds the seam's file, which the slot reduces to "added".
        QTest::newRow("add files") << QKeySequence("Ctrl+O") << "added";
        QTest::newRow("add folder")
            << QKeySequence("Ctrl+Shift+O") << "folder\\|Add a directory to the Task List";
        // F1 opens a help page whose path ends in clipguide.html.
        QTest::newRow("help") << QKeySequence("F1") << "open\\|.*/clipguide.html";
        QTest::newRow("settings") << QKeySequence("Ctrl+,") << "settings shown";
        // With a file listed and a missing output folder, Start reports the missing folder.
        QTest::newRow("start") << QKeySequence("Ctrl+Return")
                               << "message\\|Output path does not exist\\|";
        QTest::newRow("quit") << QKeySequence("Ctrl+Q") << "closed";
    }

    void keyboard()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, event);
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        // The window must be active for its shortcuts to fire.
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        seam.filesToOpen = {clips_.at(0)};
        // Only the Start row adds a file beforehand; in the other rows a listed file means that
        // the key added it.
        if (event.startsWith("message"))
            w->tbtnAddFileClick(); // Start needs a file
        // A missing output folder makes Start stop with a message instead of running.
        w->shell->edtOutputDir->setText(dir_.filePath("no such folder"));
        w->ltvTask->setFocus();
        QTest::keySequence(w.get(), keys);
        // The recorded events are joined first, then replaced by a plainer sign when one applies:
        // one row for an add, a visible settings dialog, or a hidden window.
        QString happened = seam.events.join("\n");
        if (w->Model().Count() == 1 && !event.startsWith("message"))
            happened = "added";
        if (w->shell->SettingForm->isVisible())
            happened = "settings shown";
        if (!w->isVisible())
            happened = "closed";
        QVERIFY2(QRegularExpression(event).match(happened).hasMatch(), qPrintable(happened));
        if (event.startsWith("message"))
            QCOMPARE(seam.icons.last(), common::Seam::Icon::Warning); // a failure, not news
        // reject closes the dialog in case the settings row opened it.
        w->shell->SettingForm->reject();
    }

    // Escape stops a run, as Stop does.
    void escapeStops()
    {
        testing::RecordingSeam seam;
        const QString longClip = dir_.filePath("escape.mpg");
        // A 20-second 640x480 clip, converted with the H.265 profile chosen below.
        QVERIFY(testing::MakeClip(longClip, 20, {"-c:v", "mpeg2video", "-c:a", "mp2"}, true, true,
                                  "640x480"));
        auto w = OpenWindow(MakeProgramFolder());
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->shell->edtOutputDir->setText(dir_.path());
        // The H.265 profile makes the encoder run libx265, which WhenEncoding looks for.
        w->shell->cmbProfile->setCurrentText("MKV - H.265 AAC");
        seam.filesToOpen = {longClip};
        w->tbtnAddFileClick();
        QTest::keyClick(w.get(), Qt::Key_Escape); // idle: nothing happens
        // Escape is pressed only once libx265 is seen, so it stops a conversion in progress.
        WhenEncoding(w.get(), [&] { QTest::keyClick(w.get(), Qt::Key_Escape); });
        QVERIFY(testing::StartAndWait(*w));
        // The cancel message and the "Stop" status match what the Stop button gives.
        QCOMPARE(seam.Messages(), QStringList{"message|Cancel|The Coversion is canceled."});
        QCOMPARE(w->Model().ReadItem(0).Status, QString("Stop"));
    }

    // Columns fill the list, "Size" shows whole, the name column shows the
    // file name with the full path as its tip.
    void columnsFit()
    {
        testing::RecordingSeam seam;
        const QString wide = dir_.filePath("wide clip.mp4");
        // 640x360 H.264 gives a 16:9 display aspect ratio.
        QVERIFY(testing::MakeClip(wide, 1, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, true, false,
                                  "640x360"));
        auto w = OpenWindow(MakeProgramFolder());
        seam.filesToOpen = {wide};
        w->tbtnAddFileClick();
        QVERIFY(w->Probes().WaitAll());
        // A short wait lets the header resize after the probe fills the row.
        QTest::qWait(20);
        const QModelIndex name = w->Model().index(0, 0);
        QCOMPARE(name.data(Qt::DisplayRole).toString(), QString("wide clip.mp4"));
        QCOMPARE(name.data(Qt::ToolTipRole).toString(), wide);
        QHeaderView *header = w->ltvTask->header();
        // Column 2 shows the size with its aspect ratio, and its section is wider than that text
        // in the list's font.
        QVERIFY(w->Model().index(0, 2).data().toString().contains("DAR 16:9"));
        QVERIFY(header->sectionSize(2) > w->ltvTask->fontMetrics().horizontalAdvance(
                                             w->Model().index(0, 2).data().toString()));
        const int profileWidth = w->gpbProfile->width();
        // Widening the window by 200 pixels must also widen the profile group and the columns.
        w->resize(w->width() + 200, w->height());
        QTest::qWait(50);
        QVERIFY(w->gpbProfile->width() > profileWidth); // the panel grows too
        int total = 0;
        // The four columns' widths must add up to the viewport width exactly.
        for (int i = 0; i < 4; ++i)
            total += header->sectionSize(i);
        QCOMPARE(total, w->ltvTask->viewport()->width()); // no gap
    }

    // A stored profile that no longer exists: nothing chosen, nothing loaded.
    void storedProfileGone()
    {
        testing::RecordingSeam seam;
        const QString folder = MakeProgramFolder();
        QFile prefs(folder + "/VideoPreferences.ini");
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        // The stored profile index 99 matches no profile.
        prefs.write("[Main]\r\nProfile=99\r\n");
        prefs.close();
        auto w = OpenWindow(folder);
        // With no profile chosen there is no extension, and the panel holds the placeholder rows.
        QCOMPARE(w->shell->cmbProfile->currentIndex(), -1);
        QCOMPARE(w->OutputExtension(), QString());
        QCOMPARE(RowTexts(w->shell->panProfile->CurrentRows()),
                 RowTexts(common::PlaceholderProfileRows()));

        // Start says so; the transcoder never runs without options.
        const QString out = dir_.filePath("gone-out");
        QDir().mkpath(out);
        w->shell->edtOutputDir->setText(out);
        seam.filesToOpen = {clips_.at(0)};
        w->tbtnAddFileClick();
        QVERIFY(testing::StartAndWait(*w));
        // Start refuses with this message; the row stays "OK" and the output folder stays empty.
        QCOMPARE(seam.Messages(),
                 QStringList{"message|Profile|Please select a valid output profile."});
        QCOMPARE(w->Model().ReadItem(0).Status, QString("OK"));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void startChecks_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message"); // a pattern
        // A relative name joined to dir_, so it names a folder that does not exist.
        QTest::newRow("missing") << "no such folder"
                                 << "message\\|Output path does not exist\\|The output path does "
                                    "not exist\\. Please specify another one\\.";
        // A folder that no one may write, root included.
        QTest::newRow("not writable")
            << "/proc/1"
            << "message\\|Output path\\|The output folder /proc/1 is not writable "
               "\\((Permission denied|Operation not permitted)\\)\\. Please specify another one\\.";
    }
    void startChecks()
    {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        w->shell->edtOutputDir->setText(QDir(dir_.path()).filePath(folder));
        seam.filesToOpen = {clips_.at(0)};
        w->tbtnAddFileClick();
        QVERIFY(testing::StartAndWait(*w));
        QCOMPARE(seam.Messages().size(), 1);
        // The pattern is anchored at both ends, so the whole message must match.
        QVERIFY2(QRegularExpression("^" + message + "$").match(seam.Messages().first()).hasMatch(),
                 qPrintable(seam.Messages().first()));
        // "OK" means that no conversion ran.
        QCOMPARE(w->Model().ReadItem(0).Status, QString("OK"));
    }

    void runWithCompletion()
    {
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        const QString out = dir_.filePath("window-out");
        QDir().mkpath(out);
        w->shell->edtOutputDir->setText(out);
        // The AVI profile writes outputs such as a.avi into the output folder.
        w->shell->cmbProfile->setCurrentText("AVI - MPEG-4 MP3");
        seam.filesToOpen = clips_;
        w->tbtnAddFileClick();
        QVERIFY(w->Probes().WaitAll());
        // During the run only Stop, About and Help are usable.
        QString during;
        QString title;
        // Fires 200 ms into the run, while StartAndWait is still waiting, and records the state at
        // that moment.
        QTimer::singleShot(200, w.get(), [&] {
            during = Enabled(*w);
            title = w->windowTitle();
            QVERIFY(w->shell->panBottom->currentWidget() == w->shell->panBottomLeft);
        });
        QVERIFY(testing::StartAndWait(*w));
        // During the run only Stop, About and Help are usable: "00000001011".
        QCOMPARE(during, QString("00000001011"));
        QVERIFY2(
            QRegularExpression("^[0-9]+% - Velora Video Converter V2.0$").match(title).hasMatch(),
            qPrintable(title));
        QCOMPARE(w->windowTitle(), QString("Velora Video Converter V2.0"));
        QCOMPARE(Enabled(*w), QString("11111110111"));
        QVERIFY(w->shell->panBottom->currentWidget() == w->shell->panBottomCenter);
        // The completion message comes first, then the output folder is opened.
        QCOMPARE(seam.events,
                 (QStringList{"message|Complete|The coversion is completed successfully.",
                              "open|" + out}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(w->Model().ReadItem(i).Status, QString("Complete"));
        // Total progress reaches 100.
        QCOMPARE(w->shell->pgbTotal->value(), 100);
        // a.avi's output keeps its base name with the AVI extension.
        QVERIFY(QFile::exists(out + "/a.avi"));
    }

    void completionChoices_data()
    {
        QTest::addColumn<bool>("turnOff");
        QTest::addColumn<bool>("exit");
        QTest::addColumn<bool>("openDir");
        QTest::addColumn<QString>("events");
        QTest::addColumn<bool>("closed");
        // All three on: the power-off request is the only event, and the window closes.
        QTest::newRow("all three") << true << true << true << "poweroff" << true;
        // Exit and open on: no events are recorded, and the window closes.
        QTest::newRow("exit and open") << false << true << true << "" << true;
        // All off: only the completion message, and the window stays open.
        QTest::newRow("nothing") << false << false << false
                                 << "message|Complete|The coversion is completed successfully."
                                 << false;
    }
    void completionChoices()
    {
        QFETCH(bool, turnOff);
        QFETCH(bool, exit);
        QFETCH(bool, openDir);
        QFETCH(QString, events);
        QFETCH(bool, closed);
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        w->shell->edtOutputDir->setText(dir_.path() + "/");
        w->shell->SettingForm->chkTurnoff->setChecked(turnOff);
        w->shell->SettingForm->chkExit->setChecked(exit);
        w->shell->SettingForm->chkOpenDir->setChecked(openDir);
        // Overwrite is chosen because several slots write into dir_ itself.
        w->shell->SettingForm->rdbOverWrite->setChecked(true);
        seam.filesToOpen = {clips_.at(0)};
        w->tbtnAddFileClick();
        QVERIFY(testing::StartAndWait(*w));
        QCOMPARE(seam.events.join(";"), events);
        QCOMPARE(!w->isVisible(), closed);
    }

    // Turning off that is cancelled on the notice, or refused: nothing
    // closes, a refusal is told, and the usual end follows a cancel.
    void turnOffNotDone_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("events");
        // Cancelled: no power-off event, only the usual completion message.
        QTest::newRow("cancelled")
            << true << "message|Complete|The coversion is completed successfully.";
        // Refused: the request, the error with its reason, then the completion message.
        QTest::newRow("refused") << false
                                 << "poweroff;message|Error|The computer could not be turned "
                                    "off: no logind;message|Complete|The coversion is completed "
                                    "successfully.";
    }
    void turnOffNotDone()
    {
        QFETCH(bool, cancel);
        QFETCH(QString, events);
        testing::RecordingSeam seam;
        // cancelPowerOff decides whether the power-off notice is cancelled; powerOffFails makes
        // the request fail.
        seam.cancelPowerOff = cancel;
        seam.powerOffFails = true;
        auto w = OpenWindow(MakeProgramFolder());
        w->shell->edtOutputDir->setText(dir_.path() + "/");
        w->shell->SettingForm->chkTurnoff->setChecked(true);
        w->shell->SettingForm->chkExit->setChecked(false);
        w->shell->SettingForm->chkOpenDir->setChecked(false);
        w->shell->SettingForm->rdbOverWrite->setChecked(true);
        seam.filesToOpen = {clips_.at(0)};
        w->tbtnAddFileClick();
        QVERIFY(testing::StartAndWait(*w));
        QCOMPARE(seam.events.join(";"), events);
        QVERIFY(w->isVisible());
    }

    // The transcoder cannot be started (its link gone after the files were
    // added): said once, every file fails with the reason, the run ends with
    // the result message.
    void transcoderCannotStart()
    {
        testing::RecordingSeam seam;
        const QString folder = MakeProgramFolder();
        // The window opens while wmaspi.dll still exists; the file is removed only after the files
        // are added.
        auto w = OpenWindow(folder);
        const QString out = dir_.filePath("no-transcoder-out");
        QDir().mkpath(out);
        w->shell->edtOutputDir->setText(out);
        w->shell->SettingForm->chkOpenDir->setChecked(false);
        seam.filesToOpen = {clips_.at(0), clips_.at(1)};
        w->tbtnAddFileClick();
        QCOMPARE(w->Model().Count(), 2);
        // Without wmaspi.dll no item can be started.
        QVERIFY(QFile::remove(folder + "/wmaspi.dll"));
        QVERIFY(testing::StartAndWait(*w));
        const QStringList messages = seam.Messages();
        // Two messages: the start error once, then the summary.
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.first(), QString("message|Error|Error on CreateProcess()"));
        // The summary lists each failed file in row order with its reason, then the folder holding
        // the logs.
        QVERIFY2(QRegularExpression("^message\\|Conversion ended with failures\\|2 of 2 files "
                                    "failed to convert:\nc\\.avi: wmaspi\\.dll could not be "
                                    "started: [^\n]+\na\\.avi: wmaspi\\.dll could not be "
                                    "started: [^\n]+\n\nEach item's log is in [^\n]+/velora/"
                                    "logs \\(\"Show Log\" in its pop-up menu\\)\\.$")
                     .match(messages.last())
                     .hasMatch(),
                 qPrintable(messages.last()));
        for (int row = 0; row < 2; ++row)
            QCOMPARE(w->Model().ReadItem(row).Status, QString("Failed"));
        // Start is usable again after the run.
        QVERIFY(w->shell->tbtnStart->isEnabled());
        QVERIFY(QDir(out).isEmpty());
    }

    void failedItemMessage()
    {
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        const QString out = dir_.filePath("fail-out");
        QDir().mkpath(out);
        w->shell->edtOutputDir->setText(out);
        w->shell->SettingForm->chkOpenDir->setChecked(false);
        const QString broken = dir_.filePath("broken.mpg");
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Seven bytes of text saved as an .mpg file.
        file.write("garbage");
        file.close();
        seam.filesToOpen = {clips_.at(0), broken};
        w->tbtnAddFileClick();
        QVERIFY(testing::StartAndWait(*w));
        // The reason follows the name: what the transcoder said about it.
        QCOMPARE(seam.Messages().size(), 1);
        const QString message = seam.Messages().first();
        // The cause first, in plain words, then the transcoder's own.
        QVERIFY2(message.startsWith("message|Conversion ended with failures|1 of 2 files failed to "
                                    "convert:\nbroken.mpg: " +
                                    broken +
                                    " is not a video or sound file that can be read. wmaspi.dll "
                                    "ended with exit code 1: "),
                 qPrintable(message));
        // The failed file's line, then where the logs are.
        QVERIFY2(message.section("\n\n", 0, 0).endsWith("Invalid data found when processing input"),
                 qPrintable(message));
        QVERIFY2(message.section("\n\n", 1).startsWith("Each item's log is in "),
                 qPrintable(message));
        // No output exists for broken.mpg.
        QVERIFY(!QFile::exists(out + "/broken.mp4"));
        // Exactly one file is in the output folder: c.avi's output.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Retry Failed Items runs a failed row again with the settings of the
    // run it failed in, whatever profile is chosen meanwhile.
    void retryWithOwnSettings()
    {
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        const QString out = dir_.filePath("retry-out");
        QDir().mkpath(out);
        w->shell->edtOutputDir->setText(out);
        w->shell->SettingForm->chkOpenDir->setChecked(false);
        w->shell->cmbProfile->setCurrentText("AVI - MPEG-4 MP3");
        const QString source = dir_.filePath("retried.avi");
        // A copy, so it can be renamed away without touching the shared clip.
        QVERIFY(QFile::copy(clips_.at(0), source));
        seam.filesToOpen = {source};
        w->tbtnAddFileClick();
        w->Probes().WaitAll();
        // Gone when the run comes: the row fails.
        QVERIFY(QFile::rename(source, source + ".away"));
        QVERIFY(testing::StartAndWait(*w));
        QCOMPARE(w->Model().ReadItem(0).Status, QString("Failed"));
        QVERIFY(QFile::rename(source + ".away", source));
        // The MP4 profile chosen now must not affect the retry.
        w->shell->cmbProfile->setCurrentText("MP4 - H.264 AAC");
        // The spy is created before the trigger, so the RunEnded signal cannot be missed.
        QSignalSpy ended(w.get(), &video::TMainForm::RunEnded);
        w->tbtnRetry->trigger();
        QVERIFY(ended.wait(120000));
        QCOMPARE(w->Model().ReadItem(0).Status, QString("Complete"));
        // The single output is retried.avi, so the retry used the failed run's AVI profile, not
        // MP4.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"retried.avi"});
    }

    // A failed row's log: a double click on its "Failed" (or Show Log in
    // the pop-up menu) opens it read-only; Open Folder opens the logs' folder.
    void showLog()
    {
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        const QString out = dir_.filePath("log-out");
        QDir().mkpath(out);
        w->shell->edtOutputDir->setText(out);
        w->shell->SettingForm->chkOpenDir->setChecked(false);
        const QString broken = dir_.filePath("unreadable.mpg");
        testing::WriteAll(broken, "garbage");
        seam.filesToOpen = {broken};
        w->tbtnAddFileClick();
        // A row has no log before any run.
        QVERIFY(w->Model().LogOf(0).isEmpty());
        QVERIFY(testing::StartAndWait(*w));
        const QString log = w->Model().LogOf(0);
        QVERIFY2(QFileInfo(log).isFile(), qPrintable(log));
        // The failure message names the folder that holds the log.
        QVERIFY(seam.Messages().first().contains(QFileInfo(log).absolutePath()));
        Select(*w, {0});
        // Column 3 is the status cell; a double click on it opens the log viewer.
        emit w->ltvTask->doubleClicked(w->Model().index(0, 3));
        auto *viewer = w->findChild<common::TLogViewer *>();
        QVERIFY(viewer && viewer->isVisible());
        QCOMPARE(viewer->Path(), log);
        // The viewer is read-only, and the log contains a "Failed: " line.
        QVERIFY(viewer->memLog->isReadOnly());
        QVERIFY2(viewer->memLog->toPlainText().contains("\nFailed: "),
                 qPrintable(viewer->memLog->toPlainText()));
        seam.events.clear();
        viewer->bbtnOpenFolder->click();
        QCOMPARE(seam.events, QStringList{"open|" + QFileInfo(log).absolutePath()});
        viewer->close();
        // QTRY_VERIFY waits until no viewer child of the window remains.
        QTRY_VERIFY(!w->findChild<common::TLogViewer *>());
        // The menu's command shows the same log; a double click elsewhere
        // still opens the file.
        w->ltvTask->pmiShowLog->trigger();
        QVERIFY(w->findChild<common::TLogViewer *>());
        seam.events.clear();
        // A double click on column 0 opens the source file through the seam instead.
        emit w->ltvTask->doubleClicked(w->Model().index(0, 0));
        QCOMPARE(seam.events, QStringList{"open|" + broken});
    }

    void stopAndClose()
    {
        testing::RecordingSeam seam;
        const QString longClip = dir_.filePath("long.mpg");
        // A 40-second clip converted with H.265 gives a run that is still going when it is
        // stopped.
        QVERIFY(testing::MakeClip(longClip, 40, {"-c:v", "mpeg2video", "-c:a", "mp2"}, true, true,
                                  "640x480"));
        const QString folder = MakeProgramFolder();
        auto w = OpenWindow(folder);
        w->shell->edtOutputDir->setText(dir_.path());
        w->shell->cmbProfile->setCurrentText("MKV - H.265 AAC");
        seam.filesToOpen = {longClip};
        w->tbtnAddFileClick();
        // Stop is pressed once libx265 is running.
        WhenEncoding(w.get(), [&] { w->tbtnStopClick(); });
        QVERIFY(testing::StartAndWait(*w));
        QCOMPARE(seam.Messages(), QStringList{"message|Cancel|The Coversion is canceled."});
        QCOMPARE(w->Model().ReadItem(0).Status, QString("Stop"));
        QCOMPARE(Enabled(*w), QString("11111110111"));

        // Closing during a run: the run ends, then the window closes.
        seam.events.clear();
        // 500 ms into the run the window is closed and hides at once; Stop, 300 ms later, ends the
        // run.
        QTimer::singleShot(500, w.get(), [&] {
            w->close();
            QVERIFY(!w->isVisible());
            QTimer::singleShot(300, w.get(), [&] { w->tbtnStopClick(); });
        });
        QVERIFY(testing::StartAndWait(*w));
        // The window stays hidden, the preferences file exists, and the cancel shows no message.
        QVERIFY(!w->isVisible());
        QVERIFY(QFile::exists(folder + "/VideoPreferences.ini"));
        QCOMPARE(seam.Messages(), QStringList());
    }

private:
    // A program folder whose transcoder is a script: body gets "-i" and the
    // path, as the probe calls it.
    QString FakeToolFolder(const QByteArray &body)
    {
        // The linked tool is removed and a script of the same name is written in its place, so
        // every probe runs body.
        const QString folder = MakeProgramFolder();
        QFile::remove(folder + "/wmaspi.dll");
        testing::WriteScript(folder, "wmaspi.dll", body);
        return folder;
    }

    static QByteArray FakeReport()
    {
        // The script prints a report in the transcoder's format with a 2-second duration and a
        // 320x240 MPEG-4 stream; "$2", the path after "-i", fills the %s.
        return "printf \"Input #0, avi, from '%s':\\n  Duration: 00:00:02.00, start: 0.0, "
               "bitrate: 1 kb/s\\n    Stream #0:0: Video: mpeg4, yuv420p, 320x240, 25 fps\\n\" "
               "\"$2\"\n";
    }

    // Copies of a clip in a folder of their own (hard links: a thousand cost
    // nothing).
    QStringList Copies(const QString &name, int count)
    {
        const QString folder = dir_.filePath(name);
        QDir().mkpath(folder);
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            // Four-digit zero-padded names, clip0000 to clip0999, so their order by name matches
            // the order of creation.
            paths << QDir(folder).filePath(QString("clip%1.avi").arg(i, 4, 10, QChar('0')));
            // Existing links are kept, so another call on the same folder reuses them.
            if (!QFile::exists(paths.last()))
                [&] {
                    QCOMPARE(::link(QFile::encodeName(clips_.at(0)).constData(),
                                    QFile::encodeName(paths.last()).constData()),
                             0);
                }();
        }
        return paths;
    }

    static int Filled(TMainForm &w)
    {
        int filled = 0;
        for (int row = 0; row < w.Model().Count(); ++row)
            filled += w.Model().ReadItem(row).LengthSec >= 0 ? 1 : 0;
        return filled;
    }

private slots:
    // A thousand files: the rows are there when the window is, and the
    // window handles its events while their probes run.
    void manyFilesStayLive()
    {
        testing::RecordingSeam seam;
        const QStringList paths = Copies("many", 1000);
        // All thousand paths reach the window as command-line files, with the fake script as its
        // tool.
        auto w = OpenWindow(FakeToolFolder(FakeReport()), paths);
        // The rows exist as soon as the window does, before any probe has ended.
        QCOMPARE(w->Model().Count(), 1000);
        QCOMPARE(w->Model().index(999, 0).data().toString(), QString("clip0999.avi"));
        // Right after opening, probes are still pending and not every row is filled.
        QVERIFY(w->Probes().Pending() > 0);
        QVERIFY(Filled(*w) < 1000);
        int ticks = 0;
        int ticksWhileProbing = 0;
        QTimer ticker;
        // The ticker counts 5 ms ticks; a tick counted while probes are pending shows that the
        // event loop ran during probing.
        connect(&ticker, &QTimer::timeout, [&] {
            ++ticks;
            if (w->Probes().Pending() > 0)
                ++ticksWhileProbing;
        });
        ticker.start(5);
        QVERIFY(w->Probes().WaitAll());
        QCOMPARE(Filled(*w), 1000);
        QVERIFY2(ticksWhileProbing > 0, qPrintable(QString::number(ticks)));
        // SizeText comes from the fake report, with a leading space.
        QCOMPARE(w->Model().ReadItem(500).SizeText, QString(" 320x240"));

        // Opened again: every length from the cache, with no tool at all.
        const QString noTool = MakeProgramFolder();
        QFile::remove(noTool + "/wmaspi.dll");
        auto again = OpenWindow(noTool, paths);
        QVERIFY(again->Probes().WaitAll());
        QCOMPARE(Filled(*again), 1000);
    }

    // Rows that leave the list take their probes with them: remove, clear,
    // close.
    void removingWhileProbing()
    {
        testing::RecordingSeam seam;
        const QStringList paths = Copies("removed", 6);
        // The fake tool sleeps for 600 s, so no probe ends during this slot.
        auto w = OpenWindow(FakeToolFolder("exec sleep 600\n"), paths);
        QCOMPARE(w->Probes().Pending(), 6);
        // The running probe processes are capped at DefaultParallel, so six rows start min(6,
        // DefaultParallel) of them.
        QTRY_COMPARE(w->Probes().findChildren<QProcess *>().size(),
                     qMin(6, video::ProbeQueue::DefaultParallel()));
        Select(*w, {0, 5});
        // Removing rows 0 and 5 leaves four rows and four pending probes.
        w->tbtnRemoveClick();
        QCOMPARE(w->Model().Count(), 4);
        QCOMPARE(w->Probes().Pending(), 4);
        Select(*w, {1});
        // Delete removes only the selected row, unlike Backspace, which clears the list.
        QTest::keyClick(w->ltvTask, Qt::Key_Delete);
        QCOMPARE(w->Probes().Pending(), 3);
        w->tbtnClearClick();
        QCOMPARE(w->Probes().Pending(), 0);

        // The seam has no folder set, so adding a folder adds nothing.
        w->tbtnAddDirClick(); // nothing chosen
        seam.filesToOpen = paths.mid(0, 2);
        w->tbtnAddFileClick();
        QCOMPARE(w->Probes().Pending(), 2);
        // Closing the window drops the pending probes and leaves no process running.
        w->close();
        QCOMPARE(w->Probes().Pending(), 0);
        for (QProcess *process : w->Probes().findChildren<QProcess *>())
            QCOMPARE(process->state(), QProcess::NotRunning);
    }

    // Start waits for the probes and says so; Stop then ends the run
    // before any conversion.
    void startWaitsForProbes()
    {
        testing::RecordingSeam seam;
        const QStringList paths = Copies("waited", 3);
        // The probes never end, so Start waits for them.
        auto w = OpenWindow(FakeToolFolder("exec sleep 600\n"), paths);
        w->shell->edtOutputDir->setText(dir_.path());
        QString said;
        // 200 ms in, the status label is read and then Stop is pressed.
        QTimer::singleShot(200, w.get(), [&] {
            said = w->labConvertingFile->text();
            w->tbtnStopClick();
        });
        QVERIFY(testing::StartAndWait(*w));
        // "Probing 0 of 3": none of the three probes has finished.
        QCOMPARE(said, QString("Probing 0 of 3"));
        QCOMPARE(seam.Messages(), QStringList{"message|Cancel|The Coversion is canceled."});
        for (int row = 0; row < 3; ++row)
            QCOMPARE(w->Model().ReadItem(row).Status, QString("OK"));
        QCOMPARE(Enabled(*w), QString("11111110111"));
    }

    void columnWidths()
    {
        // The widths change in proportion and add up to the new total: 260+90+80+100 = 530, so
        // +100 gives 630 = 309+107+95+119 and −50 gives 480 = 236+82+72+90.
        QCOMPARE(video::ResizedColumnWidths({260, 90, 80, 100}, 100),
                 (QList<int>{309, 107, 95, 119}));
        QCOMPARE(video::ResizedColumnWidths({260, 90, 80, 100}, -50),
                 (QList<int>{236, 82, 72, 90}));
    }

    // Each row shows its file's picture once the transcoder made it; a file
    // that gives none shows the placeholder; opened again, the pictures come
    // from the cache without a transcoder.
    void thumbnailsInRows()
    {
        testing::RecordingSeam seam;
        const QString broken = dir_.filePath("thumbs/broken.avi");
        QDir().mkpath(dir_.filePath("thumbs"));
        testing::WriteAll(broken, "not a video\n");
        // Files of their own: the other tests' windows made pictures of the clips.
        QStringList fresh;
        for (const QString &clip : clips_) {
            fresh << dir_.filePath("thumbs/" + QFileInfo(clip).fileName());
            // Copies at new paths have no cached picture, so the first window must make them.
            QVERIFY(QFile::copy(clip, fresh.last()));
        }
        const QStringList paths = fresh + QStringList{broken};
        using State = video::TThumbnailColumn::State;
        // Returns a row's thumbnail state, looked up by the row's path.
        const auto shownFor = [](TMainForm &w, const QString &path) {
            return w.thumbnails->StateOf(path);
        };
        {
            // Both windows open the shared program_ with the same four paths.
            auto w = OpenWindow(program_, paths);
            QVERIFY(w->thumbnails->Shown());
            // The broken file gets the placeholder within 10 s; each good clip gets its picture
            // within 30 s.
            QTRY_COMPARE_WITH_TIMEOUT(shownFor(*w, broken), State::Placeholder, 10000);
            for (const QString &clip : fresh)
                QTRY_COMPARE_WITH_TIMEOUT(shownFor(*w, clip), State::Picture, 30000);
            // As many children were started as there are good clips.
            QCOMPARE(w->thumbnails->Maker().Queue().ChildrenStarted(), fresh.size());
            // Rows are tall enough for the picture, and it is drawn.
            QVERIFY(w->ltvTask->visualRect(w->Model().index(0, 0)).height() >=
                    video::kThumbnailHeight);
            const QImage shot = w->ltvTask->viewport()->grab().toImage();
            const QRect first = w->ltvTask->visualRect(w->Model().index(0, 0));
            QSet<QRgb> colors;
            // Samples the first row's middle line across the thumbnail's width; more than four
            // colours shows that a picture was painted, not a flat fill.
            for (int x = first.left(); x < first.left() + video::kThumbnailWidth; ++x)
                colors.insert(shot.pixel(x, first.center().y()));
            QVERIFY2(colors.size() > 4, qPrintable(QString::number(colors.size())));
        }
        auto again = OpenWindow(program_, paths);
        for (const QString &path : paths)
            QTRY_VERIFY(shownFor(*again, path) != State::None);
        QCOMPARE(shownFor(*again, broken), State::Placeholder);
        QCOMPARE(again->thumbnails->Maker().Queue().ChildrenStarted(), 0);
    }

    // The setting off: no picture is made and rows keep the text height;
    // turned on in the dialog, the pictures come.
    void thumbnailsOff()
    {
        testing::RecordingSeam seam;
        const QString folder = MakeProgramFolder();
        // Thumbnails=0 is stored before the window opens.
        testing::WriteAll(folder + "/VideoPreferences.ini", "[Main]\nThumbnails=0\n");
        const QString clip = dir_.filePath("thumbs/off.avi");
        QDir().mkpath(dir_.filePath("thumbs"));
        QVERIFY(QFile::copy(clips_.at(0), clip));
        auto w = OpenWindow(folder, {clip});
        QVERIFY(!w->shell->SettingForm->chkThumbnails->isChecked());
        QVERIFY(!w->thumbnails->Shown());
        QVERIFY(w->Probes().WaitAll());
        // The 300 ms wait gives any picture work time to start, so a zero count means none did.
        QTest::qWait(300);
        QCOMPARE(w->thumbnails->StateOf(clip), video::TThumbnailColumn::State::None);
        QCOMPARE(w->thumbnails->Maker().Queue().ChildrenStarted(), 0);
        // Rows keep the text height, below kThumbnailHeight.
        QVERIFY(w->ltvTask->visualRect(w->Model().index(0, 0)).height() < video::kThumbnailHeight);

        w->shell->SettingForm->ShowGeneral();
        w->shell->SettingForm->chkThumbnails->setChecked(true);
        // OK with the box checked turns pictures on at once, and the rows grow.
        w->shell->SettingForm->btnOKClick();
        QTRY_COMPARE_WITH_TIMEOUT(w->thumbnails->StateOf(clip),
                                  video::TThumbnailColumn::State::Picture, 30000);
        QTRY_VERIFY(w->ltvTask->visualRect(w->Model().index(0, 0)).height() >=
                    video::kThumbnailHeight);
        w->close();
        // On close the setting is stored as "1".
        QCOMPARE(common::TNewInifile(folder + "/VideoPreferences.ini")
                     .ReadString("Main", "Thumbnails", ""),
                 QString("1"));
    }

    // A target size computes the bit rate: the quality and rate rows it
    // overrides show as unused, with a tip naming the size; without it the
    // quality level stands in for the bit rate again.
    void targetSizeGreysTheRateRows()
    {
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        // A constant-quality profile whose Quality row reads "RF 22".
        w->shell->cmbProfile->setCurrentText("MP4 - H.264 AAC Constant Quality");
        common::TValueListEditor *video = w->shell->panProfile->vleVideo;
        const int quality = video->FindRow("Quality");
        const int rate = video->FindRow("Bit Rate");
        QVERIFY(quality >= 0 && rate >= 0);
        QCOMPARE(video->ValueAt(quality), QString("RF 22"));
        QVERIFY(!video->IsReplacedRow(quality));

        auto *form = w->shell->SettingForm;
        form->ShowGeneral();
        form->chkTargetSize->setChecked(true);
        // A 25 MB target size.
        form->edtTargetSize->setValue(25);
        // The dialog's own rows show it at once.
        common::TValueListEditor *shown = form->panProfile->vleVideo;
        QCOMPARE(form->cmbProfile->currentText(), w->shell->cmbProfile->currentText());
        // The dialog's own panel greys Quality as soon as the box is checked.
        QVERIFY(shown->IsReplacedRow(shown->FindRow("Quality")));
        form->btnOKClick();
        // After OK both rows in the window are replaced, with a tip naming the 25 MB size.
        for (const int row : {quality, rate}) {
            QVERIFY2(video->IsReplacedRow(row), qPrintable(video->LabelAt(row)));
            QVERIFY2(video->item(row, 1)->toolTip().contains("target size (25 MB)"),
                     qPrintable(video->item(row, 1)->toolTip()));
        }
        QCOMPARE(video->ValueAt(quality), QString("RF 22")); // kept for a run without it
        // Another profile with a plain bit rate: that row is overridden too.
        w->shell->cmbProfile->setCurrentText("MP4 - H.264 AAC");
        // The plain bit-rate profile's Bit Rate row is replaced too.
        QVERIFY(video->IsReplacedRow(video->FindRow("Bit Rate")));

        form->ShowGeneral();
        form->chkTargetSize->setChecked(false);
        form->btnOKClick();
        // With the box unchecked, Bit Rate is live again.
        QVERIFY(!video->IsReplacedRow(video->FindRow("Bit Rate")));
        w->shell->cmbProfile->setCurrentText("MP4 - H.264 AAC Constant Quality");
        // Back on the quality profile, Quality is live and Bit Rate is replaced by the quality
        // level, as its tip says.
        QVERIFY(!video->IsReplacedRow(quality));
        QVERIFY(video->IsReplacedRow(rate));
        QVERIFY(video->item(rate, 1)->toolTip().contains("Quality level"));
    }

    // Export writes one job file per row; import brings the rows back, in
    // another window, with their names and times; a damaged job file is
    // told in the message and adds nothing.
    void exportAndImport()
    {
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        seam.filesToOpen = {clips_.at(0), clips_.at(1)};
        w->tbtnAddFileClick();
        QVERIFY(w->Probes().WaitAll());
        Select(*w, {0});
        // ltvTaskClick shows row 0 in the output editor before it is edited.
        w->ltvTaskClick();
        w->vleOutput->SetValueAt(0, "holiday.mp4");
        w->vleOutput->SetValueAt(1, "00:00:00.5");
        w->vleOutputValidate();
        const QString jobs = dir_.filePath("exported jobs");
        QVERIFY(QDir().mkpath(jobs));
        seam.folderToSelect = jobs;
        // The folder dialog answers with jobs; each row's file is named after its output name.
        w->ExportTaskList();
        QCOMPARE(QDir(jobs).entryList({"*.job.json"}, QDir::Files, QDir::Name),
                 QStringList({"a.mp4.job.json", "holiday.mp4.job.json"}));
        // A truncated JSON file.
        testing::WriteAll(jobs + "/damaged.json", "{\"format\": ");

        auto other = OpenWindow(MakeProgramFolder());
        seam.filesToOpen = {jobs + "/holiday.mp4.job.json", jobs + "/a.mp4.job.json",
                            jobs + "/damaged.json"};
        // Imported in the order holiday, then a: the rows become c.avi, a.avi, and the damaged
        // file adds nothing.
        other->ImportTaskList();
        QVERIFY(other->Probes().WaitAll());
        QCOMPARE(Names(*other), QStringList({"c.avi", "a.avi"}));
        const video::ltvItemData item = other->Model().ReadItem(0);
        QCOMPARE(item.OutputName, QString("holiday"));
        QCOMPARE(item.StartTime, QString("00:00:00.5"));
        // The untouched row starts at 00:00:00.0.
        QCOMPARE(other->Model().ReadItem(1).StartTime, QString("00:00:00.0"));
        const QStringList messages = seam.Messages();
        QCOMPARE(messages.size(), 1);
        // The single message names the damaged file and says it "is not JSON".
        QVERIFY2(messages.first().contains("damaged.json: is not JSON"),
                 qPrintable(messages.first()));
    }

    // Ctrl+Z puts back what the last Remove or Clear took, at its place and
    // with its typed name and times; Backspace still clears.
    void undoRemoveAndClear()
    {
        testing::RecordingSeam seam;
        auto w = OpenWindow(MakeProgramFolder());
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        seam.filesToOpen = {clips_.at(1), clips_.at(2), clips_.at(0)};
        w->tbtnAddFileClick();
        QVERIFY(w->Probes().WaitAll());
        QCOMPARE(Names(*w), (QStringList{"a.avi", "b.avi", "c.avi"}));
        // Row 1 is b.avi; its name and start are typed.
        Select(*w, {1});
        w->vleOutput->SetValueAt(0, "typed.mp4");
        w->vleOutput->SetValueAt(1, "00:00:00.5");
        w->vleOutputValidate();
        const video::ltvItemData typed = w->Model().ReadItem(1);
        QCOMPARE(typed.StartTime, QString("00:00:00.5"));
        // Undo is off until something is removed.
        QVERIFY(!w->actUndo->isEnabled());

        QTest::keyClick(w->ltvTask, Qt::Key_Delete);
        QCOMPARE(Names(*w), (QStringList{"a.avi", "c.avi"}));
        QVERIFY(w->actUndo->isEnabled());
        // Undo puts b back at row 1, selected; only one step is kept, so Undo is off again.
        QTest::keySequence(w.get(), QKeySequence::Undo);
        QCOMPARE(Names(*w), (QStringList{"a.avi", "b.avi", "c.avi"}));
        QCOMPARE(w->ltvTask->SelectedRows(), QList<int>{1});
        QVERIFY(!w->actUndo->isEnabled()); // one level
        // Probed again, the row keeps what was typed.
        QVERIFY(w->Probes().WaitAll());
        // The restored row is probed again; QTRY waits until its typed start is back.
        QTRY_COMPARE(w->Model().ReadItem(1).StartTime, typed.StartTime);
        QCOMPARE(w->Model().ReadItem(1).OutputName, QString("typed"));
        QCOMPARE(w->Model().ReadItem(1).LengthText, typed.LengthText);

        // Backspace clears every row.
        QTest::keyClick(w->ltvTask, Qt::Key_Backspace);
        QCOMPARE(w->Model().Count(), 0);
        QCOMPARE(Enabled(*w), QString("11000000111"));
        // A file added since stays where it is; the cleared ones come back around it.
        seam.filesToOpen = {clips_.at(0)};
        // c.avi is added after the clear; Undo then brings a and b back around it, in their old
        // order.
        w->tbtnAddFileClick();
        QTest::keySequence(w.get(), QKeySequence::Undo);
        QCOMPARE(Names(*w), (QStringList{"a.avi", "b.avi", "c.avi"}));
        QCOMPARE(Enabled(*w), QString("11111110111"));
        QVERIFY(w->Probes().WaitAll());
        // RowOf finds b's row by its path.
        QTRY_COMPARE(w->Model().ReadItem(w->Model().RowOf(typed.InputFile)).StartTime,
                     typed.StartTime);
    }
};

// QTEST_MAIN creates the QApplication that the widgets need and runs every private slot in
// declaration order.
QTEST_MAIN(TestVideoWindow)
#include "tst_video_window.moc"
