// The DVD program's tree and window, offscreen, with a recording seam.
#include "common/ui/log_viewer.h"
#include "common/ui/power_off_notice.h"
#include "common/ui/setting_form.h"
#include "common/ui/track_tab.h"
#include "dvd/convert/dvd_driver.h"
#include "dvd/disc/task_tree.h"
#include "dvd/ui/dialogs.h"
#include "dvd/ui/hint_panel.h"
#include "dvd/ui/main_window.h"
#include "dvd/ui/title_marker.h"
#include "dvd/ui/track_choices.h"
#include "dvd/ui/trim_form.h"
#include "recording_seam.h"
#include "test_support.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <memory>
#include <unistd.h>

using namespace dvd;

namespace {

// Collects each entry's text in index order, so a test can compare a combo box's whole list with
// one QCOMPARE; an empty box gives an empty list.
QStringList Items(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Title 1 with three chapters and a trimmed start, title 2 without any.
void Fill(TaskTreeModel &tree)
{
    // Title 1 lasts ten minutes and has two audio tracks with the matching language codes "en" and
    // "fr", plus three subtitle entries of which "None" is the first. The returned index is the
    // parent that the chapter nodes below hang from.
    const QModelIndex t1 = tree.AddTitleNode(
        1, "Title01 [MPEG2 720x576 PAL 16:9]", "16:9", "00:00:00", "00:10:00", "Title01",
        {"English AC3 6ch", "French AC3 2ch"}, {"en", "fr"}, {"None", "Deutsch", "English"}, 3);
    // The chapter names are zero-padded to two digits, so c = 3 gives "Chapter03", spanning
    // "00:02:00" to "00:03:00", with the output base "Title01-Chapter03".
    for (int c = 1; c <= 3; ++c)
        tree.AddChapterNode(t1, c, QString("Chapter%1").arg(c, 2, 10, QChar('0')),
                            QString("00:0%1:00").arg(c - 1), QString("00:0%1:00").arg(c),
                            QString("Title01-Chapter%1").arg(c, 2, 10, QChar('0')));
    // Title 2 has no audio tracks, no language codes and only the "None" subtitle, so the tests
    // also meet a title with empty lists.
    tree.AddTitleNode(2, "Title02 [MPEG2 720x576 PAL 4:3]", "4:3", "00:00:00", "00:01:00",
                      "Title02", {}, {}, {"None"}, 0);
}

} // namespace

// A Qt Test suite. QTEST_MAIN runs each private slot as a test, in the order they are declared.
// All of them share one temporary folder and the test DVD that initTestCase builds there. Several
// tests create a folder only when it does not exist yet, so a later data row or test reuses what
// an earlier one made.
class TestDvdWindow : public QObject {
    Q_OBJECT

private:
    // Every file the tests create lives under this folder. QTemporaryDir removes it when the test
    // object is destroyed.
    QTemporaryDir dir_;
    // Path of the test DVD, built once in initTestCase; every test that opens a disc depends on
    // it.
    QString dvd_;

    // Builds the shared program folder on the first call and returns it as it is afterwards.
    // Windows made on it therefore share the preferences that earlier windows saved there, which
    // is why some tests put their settings back.
    QString ProgramFolder()
    {
        const QString folder = dir_.filePath("program");
        // The folder's existence decides whether it is built, so a folder left half made by an
        // earlier failure is not rebuilt.
        return QDir(folder).exists() ? folder : testing::MakeProgramFolder(folder);
    }

    // Calls act once, as soon as the window's run has an item under way:
    // however slow the machine, never before the run starts.
    static void WhenConverting(TMainForm &window, const std::function<void()> &act)
    {
        // The timer is parented to the window, so if act never runs, the timer is deleted together
        // with the window.
        auto *poll = new QTimer(&window);
        // act is captured by copy, so the caller's function object may go out of scope before the
        // timer fires.
        QObject::connect(poll, &QTimer::timeout, &window, [poll, &window, act] {
            // The hint label starts with "Converting: " only while an item is being converted (see
            // convertingHint); until then each tick returns without doing anything.
            if (!window.PanHint->labHint->text().startsWith("Converting: "))
                return;
            // The timer is stopped before act runs. act may spin the event loop, and a running
            // timer would then call act a second time.
            poll->stop();
            // deleteLater, because a QTimer must not be deleted inside its own timeout slot.
            poll->deleteLater();
            act();
        });
        // Ticks every 10 ms. The ticks are served only while something spins the event loop, here
        // the run inside tbtnStartClick.
        poll->start(10);
    }

    // A window on the test DVD with the AVI profile chosen and an empty
    // output folder of that name in its box.
    std::unique_ptr<TMainForm> WindowOnDvd(const QString &outName,
                                           const QString &programFolder = QString())
    {
        // An empty programFolder falls back to the shared folder from ProgramFolder.
        auto window =
            std::make_unique<TMainForm>(programFolder.isEmpty() ? ProgramFolder() : programFolder);
        window->show();
        window->OpenDVDFolder(dvd_);
        const QString out = dir_.filePath(outName);
        // The output folder must exist: Start refuses a missing output path (see enablingAndRun).
        QDir().mkpath(out);
        window->shell->edtOutputDir->setText(out);
        // The profile is chosen by its shown text. The items' outputs then end in ".avi", which
        // later tests expect.
        window->shell->cmbProfile->setCurrentText("AVI - MPEG-4 MP3");
        return window;
    }

    // A program folder whose encoder refuses every rip.
    QString FailingRipFolder(const QString &name)
    {
        // Starts from a complete program folder, then swaps the encoder for a shell script that
        // prints a message and exits with code 1.
        const QString folder = testing::MakeProgramFolder(dir_.filePath(name));
        // The old file is removed first, so the script takes over its name.
        QFile::remove(folder + "/asapi.dll");
        // This text reappears in the failure hint, the end message and the item's log, where
        // failureInHint and showLog look for it.
        testing::WriteScript(folder, "asapi.dll", "echo 'Invalid DVD title number'\nexit 1\n");
        return folder;
    }

private slots:
    void initTestCase()
    {
        // Caches and preferences that are kept under home go into the temporary folder;
        // enablingAndRun expects the work folder under this home's ".cache".
        testing::UsePrivateHome(dir_.filePath("home"));
        dvd_ = dir_.filePath("dvd");
        // If the DVD cannot be built, this QVERIFY fails initTestCase, and Qt Test then skips
        // every other test.
        QVERIFY(testing::MakeTestDvd(dvd_));
    }

    // Checks the tree's column texts and output names on a model filled by Fill, with no window
    // involved.
    void columnTexts()
    {
        TaskTreeModel tree;
        Fill(tree);
        tree.SetOutputExtension(".mp4");
        const QModelIndex t1 = tree.index(0, 0);
        const QModelIndex c3 = tree.index(2, 0, t1);
        // Row 2 under title 1 is its third chapter. The output column joins the chapter's output
        // base with the extension set just before.
        QCOMPARE(tree.data(c3.sibling(2, TaskTreeModel::kOutput), Qt::DisplayRole).toString(),
                 QString("Title01-Chapter03.mp4"));
        // A volume name becomes a prefix followed by "-".
        tree.SetVolumeName("MOVIE");
        QCOMPARE(tree.OutputFileName(c3), QString("MOVIE-Title01-Chapter03.mp4"));
        // A "/" in the volume name becomes "_" in the file name, while VolumeName still returns
        // the text as it was set.
        tree.SetVolumeName("A/B");
        QCOMPARE(tree.OutputFileName(t1), QString("A_B-Title01.mp4"));
        QCOMPARE(tree.VolumeName(), QString("A/B"));
        // A trimmed title shows "[ " before its start and " ]" after its end. Its chapter keeps
        // its plain start text, as the check on c3 shows.
        tree.SetTrim(t1, "00:01:00", "00:05:00");
        QCOMPARE(tree.data(t1.sibling(0, TaskTreeModel::kStart), Qt::DisplayRole).toString(),
                 QString("[ 00:01:00"));
        QCOMPARE(tree.data(t1.sibling(0, TaskTreeModel::kEnd), Qt::DisplayRole).toString(),
                 QString("00:05:00 ]"));
        QCOMPARE(tree.data(c3.sibling(2, TaskTreeModel::kStart), Qt::DisplayRole).toString(),
                 QString("00:02:00"));
        // Title 1 runs from 00:00:00 to 00:10:00, so its full length is 600 s. A chapter reports
        // 0.
        QCOMPARE(tree.Node(t1).FullLengthSec, 600.0);
        QCOMPARE(tree.Node(c3).FullLengthSec, 0.0);
        // A chapter needs a title for its parent. An invalid parent and a chapter as parent both
        // give an invalid index, so the tree stays two levels deep.
        QVERIFY(!tree.AddChapterNode(QModelIndex(), 1, "x", "00:00:00", "00:00:01", "x").isValid());
        QVERIFY(!tree.AddChapterNode(c3, 1, "x", "00:00:00", "00:00:01", "x").isValid());
    }

    // Checks, bulk check commands and track choices on a model filled by Fill.
    void checksAndChoices()
    {
        TaskTreeModel tree;
        Fill(tree);
        const QModelIndex t1 = tree.index(0, 0);
        // Checking a title through CheckStateRole checks only that node.
        tree.setData(t1, Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(tree.CheckedNodes(), QList<QModelIndex>{t1}); // chapters stay unchecked
        // Chapters adds title 1's three chapters to the already checked title: 1 + 3 = 4. Title 2
        // has no chapters to add.
        tree.CheckAll(TaskTreeModel::CheckKind::Chapters);
        QCOMPARE(tree.CheckedNodes().size(), 4);
        tree.UncheckAll();
        // After UncheckAll, Titles checks both titles and no chapter.
        tree.CheckAll(TaskTreeModel::CheckKind::Titles);
        QCOMPARE(tree.CheckedNodes(), (QList<QModelIndex>{t1, tree.index(1, 0)}));
        tree.CheckAll(TaskTreeModel::CheckKind::Everything);
        QCOMPARE(tree.CheckedNodes(), tree.AllNodes());

        // A subtitle choice made on a title is copied to each of its chapters.
        tree.SetChoice(t1, TaskTreeModel::Choice::Subtitle, 2);
        for (int c = 0; c < 3; ++c)
            QCOMPARE(tree.Node(tree.index(c, 0, t1)).SubtitleIndex, 2);
        // A choice made on a chapter changes that chapter only: its audio index and its audio
        // language index both become 1, while its sibling and its title keep 0.
        tree.SetChoice(tree.index(1, 0, t1), TaskTreeModel::Choice::Audio, 1);
        QCOMPARE(tree.Node(tree.index(1, 0, t1)).AudioIndex, 1);
        QCOMPARE(tree.Node(tree.index(1, 0, t1)).AudioLanguageIndex, 1);
        QCOMPARE(tree.Node(tree.index(0, 0, t1)).AudioIndex, 0);
        QCOMPARE(tree.Node(t1).AudioIndex, 0);
    }

    // Opens the test DVD through the window's folder command and checks the tree, the track boxes,
    // the volume name dialog and the command line.
    void windowOpensFolder()
    {
        // The seam stands in for the window's dialogs: it records each message and event, and it
        // answers the folder picker with folderToSelect.
        testing::RecordingSeam seam;
        TMainForm window(ProgramFolder());
        window.show();
        QCOMPARE(window.windowTitle(), QString("Velora DVD to Video Converter V2.0"));
        seam.folderToSelect = dvd_;
        // The folder comes from the seam, so no real dialog opens.
        window.tbtnOpenDirClick();
        QVERIFY(!window.PanHint->isVisible());
        QVERIFY(window.shell->tbtnStart->isEnabled());
        TaskTreeModel &tree = window.Tree();
        // The test DVD holds three titles, and after a load only the first one is checked.
        QCOMPARE(tree.rowCount(), 3);
        QCOMPARE(tree.CheckedNodes(), QList<QModelIndex>{tree.index(0, 0)});
        // The folder is stored as the disc's VIDEO_TS subfolder with a trailing slash.
        QCOMPARE(window.Information().Folder, dvd_ + "/VIDEO_TS/");
        // The first start's profile: the H.264 quality profile.
        QCOMPARE(tree.OutputFileName(tree.index(0, 0)), QString("Title01.mp4"));

        // Focusing a chapter shows its title's lists and its own choices.
        const QModelIndex t1 = tree.index(0, 0);
        // The chapter's own subtitle choice is set before the chapter is focused, so the box must
        // show 1 and not the title's 0.
        tree.SetChoice(tree.index(1, 0, t1), TaskTreeModel::Choice::Subtitle, 1);
        window.ltvTask->setCurrentIndex(tree.index(1, 0, t1));
        // The lists shown are those of the test DVD's title 1, not those of Fill.
        QCOMPARE(Items(window.cmbAudio), (QStringList{"English AC3 1ch", "French AC3 2ch"}));
        QCOMPARE(Items(window.cmbSub), (QStringList{"None", "Deutsch"}));
        QCOMPARE(Items(window.cmbAngle), QStringList{"1"});
        QCOMPARE(window.cmbSub->currentIndex(), 1);
        // A choice on the title goes to its chapters.
        window.ltvTask->setCurrentIndex(t1);
        QCOMPARE(window.cmbSub->currentIndex(), 0);
        // setCurrentIndex alone does not emit activated, so the signal is emitted by hand, as a
        // user's pick would emit it. Its handler copies the choice to the chapters.
        window.cmbAudio->setCurrentIndex(1);
        emit window.cmbAudio->activated(1);
        for (int c = 0; c < 3; ++c)
            QCOMPARE(tree.Node(tree.index(c, 0, t1)).AudioIndex, 1);

        // The volume name dialog.
        window.pmiVolumeClick();
        // The loaded disc carries no volume name, so the dialog opens empty.
        QCOMPARE(window.EditDVDVolumeForm->edtDVDVolume->text(), QString());
        window.EditDVDVolumeForm->edtDVDVolume->setText("MOVIE");
        window.EditDVDVolumeForm->btnOK->click();
        QCOMPARE(tree.OutputFileName(tree.index(1, 0, t1)), QString("MOVIE-Title01-Chapter02.mp4"));
        window.pmiVolumeClick();
        QCOMPARE(window.EditDVDVolumeForm->edtDVDVolume->text(), QString("MOVIE"));
        window.EditDVDVolumeForm->edtDVDVolume->setText("OTHER");
        // Cancel drops the typed "OTHER", and the name set with OK stays.
        window.EditDVDVolumeForm->btnCancel->click();
        QCOMPARE(window.Information().VolumeName, QString("MOVIE"));

        // The command line: a file stands for its folder; a second DVD replaces the first.
        window.OpenCommandLine({dvd_ + "/VIDEO_TS/VIDEO_TS.IFO", dir_.filePath("missing")});
        QCOMPARE(tree.rowCount(), 3);
        // Reopening the same folder keeps the name that the user typed.
        QCOMPARE(window.Information().VolumeName, QString("MOVIE"));
        // QVERIFY2 prints the recorded messages if any were shown.
        QVERIFY2(seam.Messages().isEmpty(), qPrintable(seam.Messages().join("; ")));
    }

    // Subtitles kept as tracks: the sound and subtitle boxes tick several
    // tracks, which the one pass then takes; the burn modes tick none.
    void trackListsTickSeveral()
    {
        testing::RecordingSeam seam;
        TMainForm window(ProgramFolder());
        window.show();
        seam.folderToSelect = dvd_;
        window.tbtnOpenDirClick();
        TaskTreeModel &tree = window.Tree();
        const QModelIndex t1 = tree.index(0, 0);
        window.ltvTask->setCurrentIndex(t1);
        // The track boxes start in single-choice mode, in which no row carries a check state.
        QVERIFY(!window.TrackChoices->ListMode());
        // A row counts as checkable when it carries any CheckStateRole data at all.
        const auto checkable = [](QComboBox *box, int row) {
            return box->model()->index(row, 0).data(Qt::CheckStateRole).isValid();
        };
        QVERIFY(!checkable(window.cmbAudio, 0));

        // Subtitle mode 1 switches the boxes into list mode.
        window.shell->SettingForm->tabTracks->cmbSubtitleMode->setCurrentIndex(1);
        // The window reacts to the dialog's finished signal, so emitting it stands in for closing
        // the settings with OK.
        emit window.shell->SettingForm->finished(QDialog::Accepted);
        QVERIFY(window.TrackChoices->ListMode());
        // The box's own choice shows ticked; ticking the French track adds it.
        QCOMPARE(window.cmbAudio->model()->index(0, 0).data(Qt::CheckStateRole).toInt(),
                 int(Qt::Checked));
        // In list mode, activated toggles a row's tick and does not replace the choice: audio
        // becomes {0, 1}, and the subtitle ticks {1}.
        emit window.cmbAudio->activated(1);
        emit window.cmbSub->activated(1);
        QCOMPARE(tree.Node(t1).AudioChecks, (QList<int>{0, 1}));
        QCOMPARE(tree.Node(t1).SubtitleChecks, QList<int>{1});
        // Ticks set on the title reach its chapters, here the third one.
        QCOMPARE(tree.Node(tree.index(2, 0, t1)).AudioChecks, (QList<int>{0, 1}));
        QCOMPARE(tree.Node(t1).SubtitleIndex, 1);
        // Unticking both sound tracks leaves the last one ticked.
        emit window.cmbAudio->activated(0);
        QCOMPARE(tree.Node(t1).AudioChecks, QList<int>{1});
        QCOMPARE(tree.Node(t1).AudioIndex, 1);
        // Unticking the last ticked track is refused: the list stays {1}, the row stays ticked and
        // the tooltip says why.
        emit window.cmbAudio->activated(1);
        QCOMPARE(tree.Node(t1).AudioChecks, QList<int>{1});
        QCOMPARE(window.cmbAudio->model()->index(1, 0).data(Qt::CheckStateRole).toInt(),
                 int(Qt::Checked));
        QVERIFY(window.cmbAudio->toolTip().contains("One sound track at least stays ticked"));
        // Ticking track 0 again gives {0, 1} in index order, not in the order of the clicks.
        emit window.cmbAudio->activated(0);
        QCOMPARE(tree.Node(t1).AudioChecks, (QList<int>{0, 1}));
        // "None" clears the subtitles.
        emit window.cmbSub->activated(0);
        QVERIFY(tree.Node(t1).SubtitleChecks.isEmpty());
        QCOMPARE(tree.Node(t1).SubtitleIndex, 0);

        // Back to mode 0, which also leaves that setting in its first state for the later tests on
        // this program folder.
        window.shell->SettingForm->tabTracks->cmbSubtitleMode->setCurrentIndex(0);
        emit window.shell->SettingForm->finished(QDialog::Accepted);
        QVERIFY(!window.TrackChoices->ListMode());
        QVERIFY(!checkable(window.cmbAudio, 1));
    }
    // The check lists stay open while entries are ticked (by a click or by
    // Space), and the closed box tells how many are ticked.
    void trackListsStayOpen()
    {
        testing::RecordingSeam seam;
        TMainForm window(ProgramFolder());
        window.show();
        // The folder is opened directly, without the folder picker.
        window.OpenDVDFolder(dvd_);
        TaskTreeModel &tree = window.Tree();
        const QModelIndex t1 = tree.index(0, 0);
        window.ltvTask->setCurrentIndex(t1);
        window.shell->SettingForm->tabTracks->cmbSubtitleMode->setCurrentIndex(1);
        emit window.shell->SettingForm->finished(QDialog::Accepted);
        TTrackBox *box = window.TrackChoices->cmbAudio;
        // With a single track ticked, the closed box shows that track's own text.
        QCOMPARE(box->ShownText(), box->itemText(0));
        box->showPopup();
        QAbstractItemView *list = box->view();
        // The popup shows asynchronously, hence QTRY.
        QTRY_VERIFY(list->isVisible());
        // A real click on row 1 inside the list. Unlike a plain combo box, the list stays open
        // after it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(1, 0)).center());
        QVERIFY(list->isVisible());
        QCOMPARE(tree.Node(t1).AudioChecks, (QList<int>{0, 1}));
        // With several ticks, the closed box shows a count: 2 ticked of 2 tracks.
        QCOMPARE(box->ShownText(), QString("2 of 2"));
        list->setCurrentIndex(list->model()->index(0, 0));
        // Space on the current row toggles it like a click does: track 0 is unticked and {1}
        // remains.
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(list->isVisible());
        QCOMPARE(tree.Node(t1).AudioChecks, QList<int>{1});
        QCOMPARE(box->ShownText(), box->itemText(1));
        box->hidePopup();
        // The subtitle list: "None" chooses and closes; a subtitle ticks.
        TTrackBox *subtitles = window.TrackChoices->cmbSub;
        subtitles->showPopup();
        QTRY_VERIFY(subtitles->view()->isVisible());
        // Clicking subtitle row 1 ticks it, and the list stays open.
        QTest::mouseClick(subtitles->view()->viewport(), Qt::LeftButton, {},
                          subtitles->view()->visualRect(subtitles->model()->index(1, 0)).center());
        QVERIFY(subtitles->view()->isVisible());
        QCOMPARE(tree.Node(t1).SubtitleChecks, QList<int>{1});
        QCOMPARE(subtitles->ShownText(), subtitles->itemText(1));
        // Clicking row 0, "None", clears every subtitle tick and closes the list; the closing may
        // come later, hence QTRY.
        QTest::mouseClick(subtitles->view()->viewport(), Qt::LeftButton, {},
                          subtitles->view()->visualRect(subtitles->model()->index(0, 0)).center());
        QTRY_VERIFY(!subtitles->view()->isVisible());
        QVERIFY(tree.Node(t1).SubtitleChecks.isEmpty());
        QCOMPARE(subtitles->ShownText(), QString("None"));
    }

    // What an item was converted with otherwise than asked (a subtitle kept
    // as a track, burned into an AVI) is said in the end message.
    void notesInEndMessage()
    {
        testing::RecordingSeam seam;
        // One pass reads the title with the program beside the tools.
        const QString program = testing::MakeProgramFolder(dir_.filePath("notes-program"));
        QVERIFY(QFile::link(testing::ProgramFolder() + "/dvdconv", program + "/dvdconv"));
        auto window = WindowOnDvd("notes-out", program);
        // Subtitle mode 1 and conversion index 1 are applied through OK, so the run uses them.
        window->shell->SettingForm->tabTracks->cmbSubtitleMode->setCurrentIndex(1);
        window->shell->SettingForm->cmbConversion->setCurrentIndex(1);
        window->shell->SettingForm->btnOKClick();
        // The settings go back for the tests that follow, whatever happens here.
        const auto back = qScopeGuard([&window] {
            window->shell->SettingForm->tabTracks->cmbSubtitleMode->setCurrentIndex(0);
            window->shell->SettingForm->cmbConversion->setCurrentIndex(0);
            window->shell->SettingForm->btnOKClick();
        });
        TaskTreeModel &tree = window->Tree();
        tree.UncheckAll();
        // The first chapter of title 1 is the only checked item.
        const QModelIndex chapter = tree.index(0, 0, tree.index(0, 0)); // 3 s
        tree.SetChecked(chapter, true);
        // The item asks for subtitle 1, chosen and ticked, so the AVI run has a subtitle track to
        // deal with.
        tree.SetChoice(chapter, TaskTreeModel::Choice::Subtitle, 1);
        tree.SetChecks(chapter, TaskTreeModel::Choice::Subtitle, {1});
        // tbtnStartClick returns only when the run has ended, so the messages below are complete.
        window->tbtnStartClick();
        const QStringList messages = seam.Messages();
        // Exactly one message: the success text followed by a Notes section.
        QVERIFY2(messages.size() == 1 &&
                     messages.first().startsWith("message|Complete|The conversion is completed "
                                                 "successfully.\n\nNotes:\n"),
                 qPrintable(messages.join("; ")));
        QVERIFY2(messages.first().contains(
                     "AVI cannot hold subtitle tracks: the subtitle is burned into the picture."),
                 qPrintable(messages.first()));
    }

    // Checks which entries of the tree's menu are enabled before and after a load.
    void popupEnabling()
    {
        testing::RecordingSeam seam;
        TMainForm window(ProgramFolder());
        window.show();
        // Emitting the signal opens the menu and updates its entries without a real right click.
        // With an empty tree, the check and volume entries are off, while the open entries and
        // Edit Time stay on.
        emit window.ltvTask->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(!window.ltvTask->pmiCheck->isEnabled());
        QVERIFY(!window.ltvTask->pmiUncheckAll->isEnabled());
        QVERIFY(!window.ltvTask->pmiVolume->isEnabled());
        QVERIFY(window.ltvTask->pmiOpenDVD->isEnabled() && window.ltvTask->pmiOpenDir->isEnabled());
        QVERIFY(window.ltvTask->pmiEditTime->isEnabled());
        // The menu is closed before its action is triggered, so no open popup remains during the
        // next steps.
        window.ltvTask->ppmTask->close();
        // Edit Time with nothing selected is refused with a message instead of opening the editor.
        window.ltvTask->pmiEditTime->trigger();
        QCOMPARE(seam.Messages(),
                 QStringList{
                     "message|No Title/Chapter selected|Please select a Title/Chapter firstly."});
        window.OpenDVDFolder(dvd_);
        emit window.ltvTask->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(window.ltvTask->pmiCheck->isEnabled() && window.ltvTask->pmiVolume->isEnabled());
        window.ltvTask->ppmTask->close();
        // Check Chapters keeps the already checked first title and checks every chapter, so the
        // test DVD has five chapters in all: 1 + 5 nodes.
        window.ltvTask->pmiCheckChapters->trigger();
        QCOMPARE(window.Tree().CheckedNodes().size(), 1 + 5);
    }

    // The load does not wait for the titles' pictures: they are sampled
    // off the window's thread and fill the tooltips in as they come. The
    // menu checks the titles of a length range.
    void titlesMarkedAfterLoad()
    {
        testing::RecordingSeam seam;
        // A program folder with the reader (this program) beside the tools.
        const QString folder = dir_.filePath("marking-program");
        // The folder and its link are made once. Creating the link again would fail because it
        // already exists.
        if (!QDir(folder).exists()) {
            testing::MakeProgramFolder(folder);
            QVERIFY(QFile::link(testing::ProgramFolder() + "/dvdconv", folder + "/dvdconv"));
        }
        TMainForm window(folder);
        window.show();
        window.OpenDVDFolder(dvd_);
        QCOMPARE(window.Tree().rowCount(), 3);
        // OpenDVDFolder has returned while the marker still runs: the load does not wait for
        // sampling, and title 1's Interlace is still empty.
        QVERIFY(window.TitleMarker->Running());
        QVERIFY(window.Tree().Node(window.Tree().index(0, 0)).Interlace.isEmpty());
        // Up to two minutes for sampling all three titles.
        QTRY_VERIFY_WITH_TIMEOUT(!window.TitleMarker->Running(), 120000);
        for (int row = 0; row < 3; ++row) {
            const QString tip =
                window.Tree().data(window.Tree().index(row, 0), Qt::ToolTipRole).toString();
            // A sampled title's tooltip gains its picture kind; on the test DVD every title is
            // progressive.
            QVERIFY2(tip.contains("Picture: progressive"), qPrintable(tip));
        }
        window.Tree().UncheckAll();
        // The length range entry opens a form. With the range 0 to 1, all three titles fall inside
        // and are checked, and the chapters are not.
        window.ltvTask->pmiCheckBetween->trigger();
        QVERIFY(window.ltvTask->CheckLengthForm->isVisible());
        window.ltvTask->CheckLengthForm->spnLeast->setValue(0);
        window.ltvTask->CheckLengthForm->spnMost->setValue(1);
        window.ltvTask->CheckLengthForm->btnOK->click();
        QCOMPARE(window.Tree().CheckedNodes(),
                 (QList<QModelIndex>{window.Tree().index(0, 0), window.Tree().index(1, 0),
                                     window.Tree().index(2, 0)}));
        QVERIFY(seam.Messages().isEmpty());
    }

    // A run holds the titles' sampling: no sampling child (idet or the
    // first play's reader) runs beside the conversion's tools; after the run the titles still
    // unknown are sampled.
    void noSamplingDuringRun()
    {
        testing::RecordingSeam seam;
        // A cache of its own: every title is sampled afresh.
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        // Points the cache at an empty folder, so no title has a sample yet and each one must be
        // sampled.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath("sampling-cache")));
        // The guard restores the variable even when a QVERIFY leaves the test early.
        const auto restoreCache = qScopeGuard([cache] { qputenv("XDG_CACHE_HOME", cache); });
        const QString folder = dir_.filePath("sampling-program");
        if (!QDir(folder).exists()) {
            testing::MakeProgramFolder(folder);
            QVERIFY(QFile::link(testing::ProgramFolder() + "/dvdconv", folder + "/dvdconv"));
        }
        const std::unique_ptr<TMainForm> window = WindowOnDvd("sampling-out", folder);
        QVERIFY(window->TitleMarker->Running());
        // The folder opening after the run is turned off, so it adds no event.
        window->shell->SettingForm->chkOpenDir->setChecked(false);
        // With Auto the run samples its own title when the marker has not
        // reached it yet (a slow machine); Off leaves only the marker's.
        window->shell->SettingForm->cmbDeinterlace->setCurrentText("Off");
        // Restores Auto for the later tests, whatever happens here.
        const auto autoAgain = qScopeGuard(
            [&window] { window->shell->SettingForm->cmbDeinterlace->setCurrentText("Auto"); });
        window->Tree().UncheckAll();
        // Only title 3 is converted.
        window->Tree().SetChecked(window->Tree().index(2, 0), true);
        // Lists the test process's live descendants whose command line holds "idet" or
        // "--first-play". /proc/<pid>/cmdline separates its arguments with NUL bytes, which are
        // turned into spaces before the search.
        const auto samplers = [] {
            QStringList found;
            for (const qint64 pid : testing::LiveDescendants(::getpid())) {
                const QByteArray line =
                    testing::ReadAll(QString("/proc/%1/cmdline").arg(pid)).replace('\0', ' ');
                // The sample's reader feeds idet and ends with it.
                if (line.contains("idet") || line.contains("--first-play"))
                    found << QString::fromLocal8Bit(line);
            }
            return found;
        };
        QStringList seen;
        int looks = 0;
        QTimer poll;
        // Looks for samplers only while the shell reports a running conversion. looks counts these
        // looks.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!window->shell->Running())
                return;
            ++looks;
            seen << samplers();
        });
        // 20 ms polls, served while tbtnStartClick spins the event loop.
        poll.start(20);
        window->tbtnStartClick();
        poll.stop();
        // At least one look during the run, so an empty list of samplers means something.
        QVERIFY(looks > 0);
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join('\n')));
        // value(0) gives a default item rather than failing when the run produced no items.
        QCOMPARE(common::StatusText(window->LastRun().items.value(0).status), QString("Complete"));
        // After the run: the rest of the titles.
        QTRY_VERIFY_WITH_TIMEOUT(!window->TitleMarker->Running(), 120000);
        // Once the run is over, the marker is no longer held, and every title ends up sampled.
        QVERIFY(!window->TitleMarker->Held());
        for (int row = 0; row < 3; ++row)
            QCOMPARE(window->Tree().Node(window->Tree().index(row, 0)).Interlace,
                     QString("progressive"));
    }

    // The pop-up menu's check commands change the checks only: the focused
    // node, its choices in the combo boxes and the expansion stay.
    void checkCommandsKeepFocus_data()
    {
        // Each row names one of the menu's four check commands.
        QTest::addColumn<QString>("command");
        QTest::newRow("all") << "all";
        QTest::newRow("titles") << "titles";
        QTest::newRow("chapters") << "chapters";
        QTest::newRow("uncheck") << "uncheck";
    }
    void checkCommandsKeepFocus()
    {
        QFETCH(QString, command);
        testing::RecordingSeam seam;
        TMainForm window(ProgramFolder());
        window.show();
        window.OpenDVDFolder(dvd_);
        TaskTreeModel &tree = window.Tree();
        const QModelIndex t1 = tree.index(0, 0);
        const QModelIndex t3 = tree.index(2, 0);
        // Title 1 unchecked and its second chapter checked: a mixed state that shows which nodes a
        // command leaves alone.
        tree.SetChecked(t1, false);
        tree.SetChecked(tree.index(1, 0, t1), true); // other nodes keep their state
        window.ltvTask->setCurrentIndex(t3);
        QString checks;
        // Builds the expected check string from each node's state before the command. "all" sets
        // every node. "titles" sets the titles and keeps the chapters' earlier state, and
        // "chapters" does the reverse. "uncheck" clears everything. Example: a chapter that was
        // checked stays '1' under "titles".
        for (const QModelIndex &node : tree.AllNodes()) {
            const bool title = tree.Node(node).IsTitle;
            const bool before = tree.Node(node).Checked;
            checks += command == "all" || (command == "titles" && (title || before)) ||
                              (command == "chapters" && (!title || before))
                          ? '1'
                          : '0';
        }
        const QStringList t3Audio = tree.Node(t3).AudioTracks;
        QCOMPARE(Items(window.cmbAudio), t3Audio);
        // The pointer is over the tree when a menu entry above it is chosen.
        window.ltvTask->setAttribute(Qt::WA_UnderMouse);
        QAction *action = command == "all"        ? window.ltvTask->pmiCheckAll
                          : command == "titles"   ? window.ltvTask->pmiCheckTitles
                          : command == "chapters" ? window.ltvTask->pmiCheckChapters
                                                  : window.ltvTask->pmiUncheckAll;
        action->trigger();
        QString state;
        for (const QModelIndex &node : tree.AllNodes())
            state += tree.Node(node).Checked ? '1' : '0';
        QCOMPARE(state, checks);
        // siblingAtColumn(0) ignores which column the current index is in.
        QCOMPARE(window.ltvTask->currentIndex().siblingAtColumn(0), t3);
        QCOMPARE(Items(window.cmbAudio), t3Audio);
        // Title 1 was never expanded, and the command must not expand it.
        QVERIFY(!window.ltvTask->isExpanded(t1));

        // A click on a node's own check box focuses that node.
        const QModelIndex chapter = tree.index(2, 0, t1);
        // Toggles the chapter's check the way its check box does. The chapter becomes current, and
        // the audio box shows its title's tracks.
        tree.setData(chapter, tree.Node(chapter).Checked ? Qt::Unchecked : Qt::Checked,
                     Qt::CheckStateRole);
        QCOMPARE(window.ltvTask->currentIndex().siblingAtColumn(0), chapter);
        QCOMPARE(Items(window.cmbAudio), tree.Node(t1).AudioTracks);
    }

    // A second DVD opened while a load runs (its wait lets the window's
    // events through) is refused: the tree holds the first DVD's titles only.
    void secondOpenDuringLoad_data()
    {
        // One row opens the second DVD through the window, the other drags and drops it.
        QTest::addColumn<bool>("drop");
        QTest::newRow("open") << false;
        QTest::newRow("drop") << true;
    }
    void secondOpenDuringLoad()
    {
        QFETCH(bool, drop);
        testing::RecordingSeam seam;
        const QString other = dir_.filePath("other");
        // The copy is made once, for the first data row.
        if (!QDir(other).exists())
            testing::CopyFolder(dvd_ + "/VIDEO_TS", other + "/VIDEO_TS");
        TMainForm window(ProgramFolder());
        window.show();
        bool openEnabled = true;
        bool dragAccepted = true;
        // Fires 100 ms into the first load, which lets events through while it waits. It records
        // whether any open control is enabled, then tries to open the other DVD.
        QTimer::singleShot(100, &window, [&] {
            openEnabled = window.tbtnOpenDVD->isEnabled() || window.tbtnOpenDir->isEnabled() ||
                          window.tbtnOpenImage->isEnabled() ||
                          window.ltvTask->pmiOpenDir->isEnabled();
            if (!drop) {
                window.OpenDVDFolder(other);
                return;
            }
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(other)});
            // A drag enter followed by a drop, sent to the window directly.
            QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            // Starts refused, so that isAccepted afterwards shows only the window's own answer.
            enter.setAccepted(false);
            QCoreApplication::sendEvent(&window, &enter);
            dragAccepted = enter.isAccepted();
            // The drop is sent even when the enter was refused, so a drop on its own must also be
            // refused.
            QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton,
                               Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &dropped);
        });
        window.OpenDVDFolder(dvd_);
        // The tree and folder are those of the first DVD.
        QCOMPARE(window.Tree().rowCount(), 3);
        QCOMPARE(window.Information().Folder, dvd_ + "/VIDEO_TS/");
        QVERIFY(!openEnabled);
        if (drop)
            QVERIFY(!dragAccepted);
        // Once the load is over, the open and Start controls are enabled again.
        QVERIFY(window.tbtnOpenDVD->isEnabled() && window.shell->tbtnStart->isEnabled());
        // Once the load is over, the other DVD opens.
        window.OpenDVDFolder(other);
        QCOMPARE(window.Tree().rowCount(), 3);
        QCOMPARE(window.Information().Folder, other + "/VIDEO_TS/");
        QVERIFY2(seam.Messages().isEmpty(), qPrintable(seam.Messages().join("; ")));
    }

    // The hint names the file as it is written: "/" cannot be in a file name.
    void convertingHint_data()
    {
        QTest::addColumn<QString>("volume");
        QTest::addColumn<QString>("hint");
        // Without a volume name, the hint shows the bare file name.
        QTest::newRow("no volume") << ""
                                   << "Converting: Title01.avi";
        QTest::newRow("volume") << "MOVIE"
                                << "Converting: MOVIE-Title01.avi";
        // The "/" becomes "_", as it does in the written file name.
        QTest::newRow("slash") << "Mon Film/été"
                               << "Converting: Mon Film_été-Title01.avi";
        // In this case the prefix is cut to its first 15 characters, "A Very Long_Vol", followed
        // by "...".
        QTest::newRow("long") << "A Very Long/Volume Name"
                              << "Converting: A Very Long_Vol...-Title01.avi";
    }
    void convertingHint()
    {
        QFETCH(QString, volume);
        QFETCH(QString, hint);
        QCOMPARE(DvdDriver::ConvertingHint(volume, "Title01.avi"), hint);
    }

    void damagedDvdShowsError()
    {
        testing::RecordingSeam seam;
        // Works on a copy, so the shared test DVD stays whole.
        const QString copy = dir_.filePath("broken/VIDEO_TS");
        testing::CopyFolder(dvd_ + "/VIDEO_TS", copy);
        // Both the information file of title set 2 and its backup are cut to 100 bytes, so neither
        // can stand in for the other.
        QFile::resize(copy + "/VTS_02_0.IFO", 100);
        QFile::resize(copy + "/VTS_02_0.BUP", 100);
        TMainForm window(ProgramFolder());
        window.show();
        window.OpenDVDFolder(copy + "/");
        // One message, which names the unreadable file. No hint panel remains, and Start stays
        // disabled.
        QCOMPARE(seam.Messages().size(), 1);
        QVERIFY(seam.Messages().first().contains("VTS_02_0.IFO: Stream read error"));
        QVERIFY(!window.PanHint->isVisible());
        QVERIFY(!window.shell->tbtnStart->isEnabled());
    }

    void damagedFileReplacedByBackup()
    {
        testing::RecordingSeam seam;
        const QString copy = dir_.filePath("backup/VIDEO_TS");
        testing::CopyFolder(dvd_ + "/VIDEO_TS", copy);
        // Cut inside the title table: the library itself fails on this file.
        QFile::resize(copy + "/VIDEO_TS.IFO", 2060);
        TMainForm window(ProgramFolder());
        window.show();
        window.OpenDVDFolder(copy + "/");
        QVERIFY2(seam.Messages().isEmpty(), qPrintable(seam.Messages().join("; ")));
        QCOMPARE(window.Tree().rowCount(), 3);
        QVERIFY(window.shell->tbtnStart->isEnabled());
    }

    // "&Open" without a disc to open says why, and never names a folder of
    // this computer ("/VIDEO_TS/") as the missing disc.
    void openDvdDialogWithoutDisc_data()
    {
        // Each drive is given as device, mount point and label. An empty mount point means a drive
        // without a disc.
        QTest::addColumn<QString>("drives"); // none, empty (no disc), mounted (no VIDEO_TS)
        QTest::addColumn<QString>("message");
        QTest::newRow("no optical drive")
            << "none"
            << "message|No Optical Drive|No optical drive is found. Please open a DVD folder or "
               "an ISO image.";
        QTest::newRow("a drive without a disc")
            << "empty"
            << "message|No DVD Detected.|No DVD is found in the optical drive. Please insert a "
               "DVD disc.";
        // ROOT is replaced by the test's real folder before the comparison.
        QTest::newRow("a disc without VIDEO_TS")
            << "mounted"
            << "message|No DVD Detected.|ROOT/VIDEO_TS/ is not found. Please insert a DVD disc.";
    }
    void openDvdDialogWithoutDisc()
    {
        QFETCH(QString, drives);
        QFETCH(QString, message);
        testing::RecordingSeam seam;
        const QString root = dir_.filePath("data disc");
        QDir().mkpath(root);
        // The form is never shown, so the checks use isVisibleTo instead of isVisible.
        TOpenDVDForm form(nullptr);
        if (drives == "none")
            form.SetDrives({});
        else if (drives == "empty")
            form.SetDrives({{"/dev/sr0", "", ""}});
        else
            form.SetDrives({{"/dev/sr0", root, "DATA"}});
        // Open is clicked directly, even in the "none" row where the button is disabled, to see
        // what it says.
        form.btnOpenClick();
        QCOMPARE(seam.Messages(), QStringList{QString(message).replace("ROOT", root)});
        // A refused open chooses no folder.
        QVERIFY(form.ChosenFolder().isEmpty());
        // Without a drive the dialog says so itself and offers a folder or an image.
        QCOMPARE(form.labNoDrive->isVisibleTo(&form), drives == "none");
        QCOMPARE(form.btnOpenDir->isVisibleTo(&form), drives == "none");
        QCOMPARE(form.btnOpenImage->isVisibleTo(&form), drives == "none");
        QCOMPARE(form.btnOpen->isEnabled(), drives != "none");
    }

    // "Open a DVD" on a computer without an optical drive: the dialog's
    // other ways lead to the folder picker and the image picker, and load
    // what they give.
    void openDvdWithoutDrive_data()
    {
        QTest::addColumn<bool>("image");
        QTest::newRow("folder") << false;
        QTest::newRow("image") << true;
    }
    void openDvdWithoutDrive()
    {
        QFETCH(bool, image);
        testing::RecordingSeam seam;
        TMainForm window(ProgramFolder());
        window.show();
        // Opens the dialog, then replaces its drive list with an empty one, so the result does not
        // depend on this machine's drives.
        window.tbtnOpenDVDClick();
        QVERIFY(window.OpenDVDForm->isVisible());
        window.OpenDVDForm->SetDrives({}); // whatever drives this machine has
        if (image) {
            const QString iso = dir_.filePath("nodrive.iso");
            if (!QFile::exists(iso))
                QVERIFY(testing::MakeDvdImage(dvd_, iso));
            // The seam answers the file picker with the image, and filePickers records the
            // picker's caption.
            seam.filesToOpen = {iso};
            window.OpenDVDForm->btnOpenImage->click();
            QCOMPARE(seam.filePickers, QStringList{"Open an ISO image"});
        } else {
            seam.folderToSelect = dvd_;
            window.OpenDVDForm->btnOpenDir->click();
            // Only the folder picker's event is compared; its caption is recorded after "folder|".
            QCOMPARE(seam.events.filter("folder|"), QStringList{"folder|Please specify a DVD-ROM"});
        }
        // Either way out closes the dialog and loads the three titles.
        QVERIFY(!window.OpenDVDForm->isVisible());
        QVERIFY2(seam.Messages().isEmpty(), qPrintable(seam.Messages().join("; ")));
        QCOMPARE(window.Tree().rowCount(), 3);
    }

    // Ctrl+Z puts back the checks that the pop-up menu's last check
    // command changed; a new disc leaves nothing to undo.
    void undoChecks()
    {
        testing::RecordingSeam seam;
        TMainForm window(ProgramFolder());
        window.show();
        // The window must be active for the Undo shortcut to reach it.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.OpenDVDFolder(dvd_);
        TaskTreeModel &tree = window.Tree();
        const QModelIndex chapter = tree.index(1, 0, tree.index(0, 0));
        // The first title, checked by the load, and this chapter: two checked nodes.
        tree.SetChecked(chapter, true);
        const QList<QModelIndex> before = tree.CheckedNodes();
        QCOMPARE(before.size(), 2);
        // Nothing to undo before any check command.
        QVERIFY(!window.ltvTask->pmiUndo->isEnabled());
        window.ltvTask->pmiUncheckAll->trigger();
        QVERIFY(tree.CheckedNodes().isEmpty());
        window.ltvTask->setFocus();
        QTest::keySequence(&window, QKeySequence::Undo);
        QCOMPARE(tree.CheckedNodes(), before);
        // One level only: after one undo, the entry is disabled again.
        QVERIFY(!window.ltvTask->pmiUndo->isEnabled()); // one level
        window.ltvTask->pmiCheckAll->trigger();
        QVERIFY(tree.CheckedNodes().size() > 2);
        // The menu entry undoes like the shortcut does.
        window.ltvTask->pmiUndo->trigger();
        QCOMPARE(tree.CheckedNodes(), before);
        window.ltvTask->pmiUncheckAll->trigger();
        // A new load clears what could have been undone.
        window.OpenDVDFolder(dvd_);
        QVERIFY(!window.ltvTask->pmiUndo->isEnabled());
    }

    void openDvdDialogLabelWithBracket()
    {
        testing::RecordingSeam seam;
        const QString root = dir_.filePath("drive [x]");
        QVERIFY(QDir().mkpath(root + "/VIDEO_TS"));
        TOpenDVDForm form(nullptr);
        // Both the folder and the label hold brackets. The entry shows "folder [label]".
        form.SetDrives({{"/dev/sr0", root, "MY [2] DISC"}});
        QCOMPARE(form.cmbDrive->currentText(), root + " [MY [2] DISC]");
        form.btnOpenClick();
        QVERIFY2(seam.Messages().isEmpty(), qPrintable(seam.Messages().join("; ")));
        // The chosen folder is the drive's VIDEO_TS, and the label comes back whole, "[2]"
        // included.
        QCOMPARE(form.ChosenFolder(), root + "/VIDEO_TS/");
        QCOMPARE(form.ChosenVolumeName(), QString("MY [2] DISC"));
    }

    // A disc without a volume label gives the output names no prefix.
    void openDvdDialogWithoutLabel()
    {
        testing::RecordingSeam seam;
        const QString root = dir_.filePath("unlabelled drive");
        QVERIFY(QDir().mkpath(root + "/VIDEO_TS"));
        TOpenDVDForm form(nullptr);
        form.SetDrives({{"/dev/sr0", root, ""}});
        // A mounted drive with an empty label is shown as "[No Disc]", and the name chosen from it
        // is empty.
        QCOMPARE(form.cmbDrive->currentText(), root + " [No Disc]");
        form.btnOpenClick();
        QVERIFY2(seam.Messages().isEmpty(), qPrintable(seam.Messages().join("; ")));
        QCOMPARE(form.ChosenVolumeName(), QString());
    }

    void driveEntries()
    {
        int preselected = -1;
        // The drive with no mount point is left out of the entries, and the preselected entry is
        // the first one.
        const QStringList entries = DriveEntries({{"/dev/sr0", "/media/cdrom0", "MOVIE"},
                                                  {"/dev/sr1", "", ""},
                                                  {"/dev/sr2", "/media/cd 2", ""}},
                                                 &preselected);
        QCOMPARE(entries, (QStringList{"/media/cdrom0 [MOVIE]", "/media/cd 2 [No Disc]"}));
        QCOMPARE(preselected, 0);

        // Drives from a sysfs-like folder and a mountinfo text.
        QDir().mkpath(dir_.filePath("sys/sr0"));
        QDir().mkpath(dir_.filePath("sys/sda"));
        QFile info(dir_.filePath("mountinfo"));
        QVERIFY(info.open(QIODevice::WriteOnly));
        // In mountinfo a space in a path is written as "\040"; the mount point found is "/media/my
        // disc".
        info.write("36 25 11:0 / /media/my\\040disc ro,nosuid - iso9660 /dev/sr0 ro\n"
                   "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
        info.close();
        const QList<OpticalDrive> drives =
            FindOpticalDrives(dir_.filePath("sys"), dir_.filePath("mountinfo"));
        QCOMPARE(drives.size(), 1);
        QCOMPARE(drives.first().device, QString("/dev/sr0"));
        QCOMPARE(drives.first().mountPoint, QString("/media/my disc"));
    }

    void enablingAndRun()
    {
        testing::RecordingSeam seam;
        TMainForm window(ProgramFolder());
        window.show();
        // One character per control, in this order: open DVD, open folder, Start, Stop, Trim,
        // settings, About, Help, website.
        const auto enabled = [&window] {
            QString state;
            for (QAction *a : {window.tbtnOpenDVD, window.tbtnOpenDir, window.shell->tbtnStart,
                               window.shell->tbtnStop, window.tbtnTrim, window.shell->tbtnSetting,
                               window.shell->tbtnAbout, window.shell->tbtnHelp, window.tbtnWebsite})
                state += a->isEnabled() ? '1' : '0';
            return state;
        };
        // Before a load only Start, Stop and Trim are disabled.
        QCOMPARE(enabled(), QString("110001111"));
        window.OpenDVDFolder(dvd_);
        // A load enables Start and Trim, and Stop stays disabled.
        QCOMPARE(enabled(), QString("111011111"));

        // The checks of Start, in order.
        window.Tree().UncheckAll();
        window.tbtnStartClick();
        window.Tree().SetChecked(window.Tree().index(2, 0), true); // title 3, 5 s
        window.shell->edtOutputDir->setText(dir_.filePath("missing"));
        window.tbtnStartClick();
        const QString out = dir_.filePath("window-out");
        QDir().mkpath(out);
        window.shell->edtOutputDir->setText(out);
        window.shell->cmbProfile->setCurrentIndex(-1);
        window.tbtnStartClick();
        QCOMPARE(seam.Messages(),
                 (QStringList{"message|No Title or Chapter checked|Please have Titles and Chapters "
                              "you want to convert checked.",
                              "message|Output path does not exist|The output path does not exist. "
                              "Please specify another one.",
                              "message|Profile|Please select a valid output profile."}));
        // Clears the recorded events, so the comparison below sees only what the run adds.
        seam.events.clear();

        window.shell->cmbProfile->setCurrentText("AVI - MPEG-4 MP3");
        // A work folder that does not exist, applied through OK.
        window.shell->SettingForm->edtWorkDir->setText(dir_.filePath("no such work folder"));
        window.shell->SettingForm->btnOKClick();
        window.shell->edtOutputDir->setText(out);
        QString during;
        bool progressShown = false;
        bool previewUsable = true;
        bool hintKept = false;
        // Runs once, while the first item converts.
        WhenConverting(window, [&] {
            during = enabled();
            progressShown =
                window.shell->panBottom->currentWidget() == window.shell->panBottomLeft &&
                window.PanHint->isVisible() && window.PanHint->chkTurnoff->isVisible();
            TPreviewPanel *preview = window.panPreview;
            previewUsable = preview->bbtnPlay->isEnabled() || preview->bbtnPause->isEnabled() ||
                            preview->bbtnStop->isEnabled() || preview->TrackBar->isEnabled();
            // Play during the run would take the busy panel down.
            preview->bbtnPlay->click();
            hintKept = window.PanHint->isVisible() && window.PanHint->chkTurnoff->isVisible();
        });
        window.tbtnStartClick();
        // During the run only Stop, About, Help and the website are enabled.
        QCOMPARE(during, QString("000100111"));
        QVERIFY(progressShown);
        QVERIFY(!previewUsable);
        QVERIFY(hintKept);
        // Play is enabled again after the run.
        QVERIFY(window.panPreview->bbtnPlay->isEnabled());
        QCOMPARE(enabled(), QString("111011111"));
        QVERIFY(window.shell->panBottom->currentWidget() == window.shell->panBottomCenter);
        QVERIFY(!window.PanHint->isVisible());
        // The run ends with the success message and then with the opening of the output folder.
        QCOMPARE(seam.events,
                 (QStringList{"message|Complete|The conversion is completed successfully.",
                              "open|" + out}));
        QVERIFY(QFile::exists(out + "/Title03.avi"));
        // The work folder that did not exist gave way to the user's own,
        // not to the program folder, which an installed program cannot write.
        QCOMPARE(window.WorkFolderInUse(), dir_.filePath("home") + "/.cache/velora/");
        // The total progress bar ends at 100.
        QCOMPARE(window.shell->pgbTotal->value(), 100);
    }

    void refusedFolders_data()
    {
        QTest::addColumn<bool>("outputRefused"); // else the work folder
        // The message is a regular expression, and ".+" takes the system's reason.
        QTest::addColumn<QString>("message");    // a pattern
        // /proc/1: a folder that no one may write, root included.
        QTest::newRow("output folder")
            << true
            << "message\\|Output path\\|The output folder /proc/1 is not writable \\(.+\\)\\. "
               "Please specify another one\\.";
        QTest::newRow("work folder")
            << false
            << "message\\|Work folder\\|The work folder /proc/1 is not writable \\(.+\\)\\. "
               "Please choose another Work Dir in the settings\\.";
    }
    void refusedFolders()
    {
        QFETCH(bool, outputRefused);
        QFETCH(QString, message);
        testing::RecordingSeam seam;
        const auto opened = WindowOnDvd("refused-out");
        TMainForm &window = *opened;
        // Remembered before the output folder is changed, so the end can check that this folder
        // stays empty.
        const QString out = window.shell->edtOutputDir->text();
        if (outputRefused)
            window.shell->edtOutputDir->setText("/proc/1");
        // Whichever folder is not being refused is given a writable path.
        window.SetWorkFolderInUse(outputRefused ? dir_.path() : "/proc/1");
        window.tbtnStartClick();
        // Said before anything ran.
        QCOMPARE(seam.Messages().size(), 1);
        // Anchored with ^ and $, so the whole message must match.
        QVERIFY2(QRegularExpression("^" + message + "$").match(seam.Messages().first()).hasMatch(),
                 qPrintable(seam.Messages().first()));
        // No item ran, no panel was shown and the output folder is empty.
        QVERIFY(window.LastRun().items.isEmpty());
        QVERIFY(!window.PanHint->isVisible());
        QVERIFY(QDir(out).isEmpty());
    }

    // "Ask Me" with an output that exists: the question stands alone, No
    // skips the item and leaves the file as it was.
    void askWhenOutputExists()
    {
        testing::RecordingSeam seam;
        // The seam answers No to every question.
        seam.answerYes = false;
        const auto opened =
            WindowOnDvd("ask-out", testing::MakeProgramFolder(dir_.filePath("ask-program")));
        TMainForm &window = *opened;
        const QString out = window.shell->edtOutputDir->text();
        const QString existing = out + "/Title01.avi";
        testing::WriteAll(existing, "keep me");
        window.shell->SettingForm->rdbAsk->setChecked(true);
        window.shell->SettingForm->btnOKClick(); // sets the box from the dialog's output folder
        // The box gets this test's output folder back after OK set it.
        window.shell->edtOutputDir->setText(out);
        bool panelShown = true;
        // Records whether the hint panel was visible while the question was asked.
        seam.onAsk = [&] { panelShown = window.PanHint->isVisible(); };
        window.tbtnStartClick();
        QVERIFY(seam.events.contains("ask|Output File Exists"));
        QVERIFY(!panelShown);
        // No skips the item and leaves the file as it was.
        QCOMPARE(common::StatusText(window.LastRun().items.first().status), QString("Skipped"));
        QCOMPARE(testing::ReadAll(existing), QByteArray("keep me"));
    }

    // While a run goes on, the hint says which item failed and why.
    void failureInHint()
    {
        testing::RecordingSeam seam;
        const auto opened = WindowOnDvd("failing-out", FailingRipFolder("failing-program"));
        TMainForm &window = *opened;
        const QString out = window.shell->edtOutputDir->text();
        // The load already checked title 1, so two items run and both fail.
        window.Tree().SetChecked(window.Tree().index(2, 0), true); // and title 1
        window.tbtnStartClick();
        QCOMPARE(window.LastRun().Failed(), 2);
        // The last hint of the run names the last failure under the item.
        const QString hint = window.PanHint->labHint->text();
        // Two lines: the item being converted, then its failure with the stage, the exit code and
        // the tool's message.
        QVERIFY2(QRegularExpression("^Converting: Title03\\.avi\nTitle03\\.avi failed: rip: "
                                    "asapi\\.dll ended with exit code 1: Invalid DVD title "
                                    "number$")
                     .match(hint)
                     .hasMatch(),
                 qPrintable(hint));
        // The tooltip holds the failure text as well.
        QVERIFY(window.PanHint->labHint->toolTip().startsWith("Title03.avi failed: rip: "));
        // The message at the end lists both.
        QCOMPARE(seam.Messages().size(), 1);
        // The end message lists both failures, and no output is left behind.
        QVERIFY2(seam.Messages().first().contains("Title01.avi: rip: ") &&
                     seam.Messages().first().contains("Title03.avi: rip: "),
                 qPrintable(seam.Messages().first()));
        QVERIFY(QDir(out).isEmpty());
    }

    // A row of the window's own that would add an output: the run fails its
    // items with the row named, before any tool starts.
    void plantedRowFailsTheRun()
    {
        testing::RecordingSeam seam;
        const auto opened = WindowOnDvd("planted-out");
        TMainForm &window = *opened;
        const QString out = window.shell->edtOutputDir->text();
        const QString second = dir_.filePath("planted-second.avi");
        // The advanced profile row "Threads" gets an extra "-y" option with a second output path;
        // the run refuses the option.
        window.shell->panProfile->vleAdvanced->SetValue("Threads", "0 -y " + second);
        window.tbtnStartClick();
        // At least one item fails, and the first item's reason names the row and the option.
        QVERIFY(window.LastRun().Failed() >= 1);
        QCOMPARE(window.LastRun().items.first().reason,
                 QString("The profile row \"Threads\" adds an option that is not allowed: -y"));
        QCOMPARE(seam.Messages().size(), 1);
        QVERIFY2(seam.Messages().first().contains(
                     ".avi: The profile row \"Threads\" adds an option that is not allowed: -y"),
                 qPrintable(seam.Messages().first()));
        // The second path was never written, so no tool ran with that row.
        QVERIFY(!QFileInfo::exists(second));
        QVERIFY(QDir(out).isEmpty());
    }

    // Export writes one job file per checked item; import, in another
    // window, opens the job's disc and checks those items again with their
    // choices and trims; a damaged job file is told and changes nothing.
    void exportAndImport()
    {
        testing::RecordingSeam seam;
        auto window = WindowOnDvd("out-jobs");
        TaskTreeModel &tree = window->Tree();
        const QModelIndex t1 = tree.index(0, 0);
        const QModelIndex c2 = tree.index(1, 0, t1);
        tree.UncheckAll();
        tree.SetChecked(t1, true);
        tree.SetChecked(c2, true);
        // Title 1 is trimmed to 1 to 5 s, and its second chapter gets audio track 1.
        tree.SetTrim(t1, "00:00:01", "00:00:05");
        tree.SetChoice(c2, TaskTreeModel::Choice::Audio, 1);
        const QString jobs = dir_.filePath("dvd jobs");
        QVERIFY(QDir().mkpath(jobs));
        seam.folderToSelect = jobs;
        // The export goes into the folder that the seam's picker returns: one job file for each of
        // the two checked items.
        window->ExportTaskList();
        QCOMPARE(QDir(jobs).entryList({"*.job.json"}, QDir::Files, QDir::Name).size(), 2);
        // A JSON file with only a format and a schema, which the import reports as damaged.
        testing::WriteAll(jobs + "/planted.json", "{\"format\": \"velora job\", \"schema\": 1}");

        TMainForm other(ProgramFolder());
        other.show();
        // Every file in the folder, the planted one included, in name order.
        seam.filesToOpen.clear();
        for (const QString &name : QDir(jobs).entryList(QDir::Files, QDir::Name))
            seam.filesToOpen << QDir(jobs).filePath(name);
        other.ImportTaskList();
        TaskTreeModel &imported = other.Tree();
        // The import opened the job's disc in the new window.
        QVERIFY(!imported.IsEmpty());
        const QModelIndex i1 = imported.index(0, 0);
        const QModelIndex i2 = imported.index(1, 0, i1);
        // The two exported items come back checked, with their trim and audio choice.
        QCOMPARE(imported.CheckedNodes(), (QList<QModelIndex>{i1, i2}));
        QCOMPARE(imported.Node(i1).TrimStartText, QString("00:00:01"));
        QCOMPARE(imported.Node(i1).TrimEndText, QString("00:00:05"));
        QCOMPARE(imported.Node(i2).AudioIndex, 1);
        const QStringList messages = seam.Messages();
        // One message, which names only the planted file.
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains("planted.json: is damaged"),
                 qPrintable(messages.first()));
    }

    // After a run, each item's log is one Show Log away in the tree's menu.
    void showLog()
    {
        testing::RecordingSeam seam;
        const auto opened = WindowOnDvd("log-out", FailingRipFolder("log-program"));
        TMainForm &window = *opened;
        const QModelIndex title1 = window.Tree().index(0, 0);
        window.ltvTask->setCurrentIndex(title1);
        // No log exists before a run.
        QVERIFY(window.ltvTask->LogOf(title1).isEmpty());
        window.tbtnStartClick();
        // Only title 1 is checked after the load, so one item fails.
        QCOMPARE(window.LastRun().Failed(), 1);
        const QString log = window.ltvTask->LogOf(title1);
        // The menu's log for the title is the log path stored in the run's result.
        QCOMPARE(log, window.LastRun().items.first().log);
        const QString text = QString::fromUtf8(testing::ReadAll(log));
        QVERIFY2(text.contains("asapi.dll dvd://1 ") && text.contains("Invalid DVD title number") &&
                     text.contains("\nFailed: rip: "),
                 qPrintable(text));
        // Title 2 did not run, so it has no log.
        QVERIFY(window.ltvTask->LogOf(window.Tree().index(1, 0)).isEmpty());
        window.ltvTask->setCurrentIndex(title1);
        window.ltvTask->pmiShowLog->trigger();
        // The viewer is looked up as a child of the window.
        auto *viewer = window.findChild<common::TLogViewer *>();
        QVERIFY(viewer && viewer->isVisible());
        QCOMPARE(viewer->Path(), log);
        viewer->close();
    }

    // Stop at once after Start, while the busy panel opens: nothing runs.
    void stopWhilePreparing()
    {
        testing::RecordingSeam seam;
        const auto opened = WindowOnDvd("stop-early-out");
        TMainForm &window = *opened;
        const QString work = dir_.filePath("stop-early-work") + "/";
        QDir().mkpath(work);
        // A known work folder, so the test can see that the cancelled run left it unchanged.
        window.SetWorkFolderInUse(work);
        // A zero delay fires once Start lets events through, before any tool starts.
        QTimer::singleShot(0, &window, [&window] { window.tbtnStopClick(); });
        window.tbtnStartClick();
        QCOMPARE(seam.Messages(), QStringList{"message|Cancel|The conversion is canceled."});
        QCOMPARE(window.WorkFolderInUse(), work); // the run that never began changed nothing
        QVERIFY(QDir(window.shell->edtOutputDir->text()).isEmpty());
        QVERIFY(window.shell->tbtnStart->isEnabled());
        QVERIFY(!window.PanHint->isVisible());
    }

    void closeDuringRun_data()
    {
        QTest::addColumn<bool>("turnOff");
        // Each row closes the window either while the busy panel opens or during the first item.
        QTest::addColumn<bool>("whilePreparing"); // else during the first item
        QTest::newRow("plain close") << false << false;
        QTest::newRow("turn-off chosen") << true << false;
        // While the busy panel opens, before the first tool starts.
        QTest::newRow("close while preparing") << false << true;
    }
    void closeDuringRun()
    {
        QFETCH(bool, turnOff);
        QFETCH(bool, whilePreparing);
        testing::RecordingSeam seam;
        const auto opened = WindowOnDvd("close-out");
        TMainForm &window = *opened;
        // Title 2 added to title 1: two items.
        window.Tree().SetChecked(window.Tree().index(1, 0), true);
        // Sets the turn-off box as the row asks, then closes the window. The window hides at once
        // while the run goes on.
        const auto closeIt = [&window, turnOff] {
            window.PanHint->chkTurnoff->setChecked(turnOff);
            window.close();
            QVERIFY(!window.isVisible());
        };
        // A zero-delay shot closes during preparation; WhenConverting closes once an item is under
        // way.
        if (whilePreparing)
            QTimer::singleShot(0, &window, closeIt);
        else
            WhenConverting(window, closeIt);
        window.tbtnStartClick();
        // Both items were converted, no message was shown, nothing is left behind.
        QVERIFY(!window.isVisible());
        // Closing did not stop the run: both items completed.
        QCOMPARE(window.LastRun().items.size(), 2);
        for (const DvdItemResult &item : window.LastRun().items)
            QCOMPARE(common::StatusText(item.status), QString("Complete"));
        QVERIFY2(seam.Messages().isEmpty(), qPrintable(seam.Messages().join("; ")));
        // The turn-off chosen before the close is still carried out.
        QCOMPARE(seam.events.contains("poweroff"), turnOff);
        // No temporary file is left in the work folder.
        QVERIFY(!QFile::exists(window.WorkFolderInUse() + "temp.avi"));
        // The preferences file exists in the shared program folder after the close.
        QVERIFY(QFile::exists(ProgramFolder() + "/Preferences.ini"));
    }

    void trimEditor()
    {
        testing::RecordingSeam seam;
        TMainForm window(ProgramFolder());
        window.show();
        window.OpenDVDFolder(dvd_);
        QCOMPARE(window.cmbSub->count(), 2); // the checked title is focused after a load
        // With no current node, the trim button is refused with a message.
        window.ltvTask->setCurrentIndex(QModelIndex());
        window.tbtnTrimClick();
        QCOMPARE(seam.Messages(),
                 QStringList{
                     "message|No Title/Chapter selected|Please select a Title/Chapter firstly."});

        TaskTreeModel &tree = window.Tree();
        const QModelIndex chapter = tree.index(1, 0, tree.index(0, 0)); // 00:00:03 - 00:00:06
        window.ltvTask->setCurrentIndex(chapter);
        window.tbtnTrimClick();
        TEditTimeForm *form = window.EditTimeForm;
        QVERIFY(form->isVisible());
        // The slider spans the chapter's own seconds, 3 to 6. The length shown is 6 - 3 = 3 s.
        QCOMPARE(form->tkbTime->Min(), 3);
        QCOMPARE(form->tkbTime->Max(), 6);
        QCOMPARE(form->labStartTime->text(), QString("00:00:03"));
        QCOMPARE(form->edtEndTime->text(), QString("00:00:06"));
        QCOMPARE(form->labLength->text(), QString("Length:00:00:03"));

        // Sets the text, then calls the key-up handler that typing would call.
        const auto typeStart = [form](const QString &text) {
            form->edtStartTime->setText(text);
            form->edtStartTimeKeyUp();
        };
        const auto typeEnd = [form](const QString &text) {
            form->edtEndTime->setText(text);
            form->edtEndTimeKeyUp();
        };
        // "1:00" is refused as a start time.
        typeStart("1:00");
        QCOMPARE(form->labLength->text(), QString("Invalid Start Time."));
        // A start equal to the end, 6 s, is refused too.
        typeStart("00:00:06");
        QCOMPARE(form->labLength->text(), QString("Invalid Start Time."));
        // An end equal to the start, 3 s, is refused; this message has no final period.
        typeEnd("00:00:03");
        QCOMPARE(form->labLength->text(), QString("Invalid End Time"));
        // "0:0:4" is read as 4 s without padding. The slider moves to 4, and the length becomes 6
        // - 4 = 2 s.
        typeStart("0:0:4");
        QCOMPARE(form->tkbTime->MinPosition(), 4);
        QCOMPARE(form->edtStartTime->text(), QString("0:0:4")); // kept as typed
        QCOMPARE(form->labLength->text(), QString("Length:00:00:02"));
        typeEnd("nonsense"); // an unreadable end keeps the slider's value
        form->btnOK->click();
        // The start text is stored as typed, its seconds as 4.0. The end stays "00:00:06".
        QCOMPARE(tree.Node(chapter).TrimStartText, QString("0:0:4"));
        QCOMPARE(tree.Node(chapter).TrimStartSec, 4.0);
        QCOMPARE(tree.Node(chapter).TrimEndText, QString("00:00:06"));
        // The chapter's Start column marks the trimmed start with "[ ".
        QCOMPARE(tree.data(chapter.sibling(1, TaskTreeModel::kStart), Qt::DisplayRole).toString(),
                 QString("[ 0:0:4"));

        // Reopening shows the trimmed range; the step buttons widen it only.
        window.tbtnTrimClick();
        QCOMPARE(form->tkbTime->MinPosition(), 4);
        // The start moves from 4 to 3 on the first step and stays at 3, the chapter's start, on
        // the second. The end stays at 6, and the start text is padded again.
        form->sbtnStartTime->click();
        form->sbtnStartTime->click();
        QCOMPARE(form->tkbTime->MinPosition(), 3);
        form->sbtnEndTime->click();
        QCOMPARE(form->tkbTime->MaxPosition(), 6);
        QCOMPARE(form->edtStartTime->text(), QString("00:00:03"));
        // Cancel leaves the stored trim at 4 s.
        form->btnCancel->click();
        QCOMPARE(tree.Node(chapter).TrimStartSec, 4.0);
    }

    void settingsCancelRestores()
    {
        testing::RecordingSeam seam;
        TMainForm window(ProgramFolder());
        window.show();
        common::TSettingForm *form = window.shell->SettingForm;
        // The form opens on its general page, and the preferences are saved before any change.
        form->ShowGeneral();
        const common::Preferences before = form->CurrentPreferences();
        form->chkExit->setChecked(!before.autoExit);
        form->rdbRename->setChecked(true);
        form->edtWorkDir->setText("/elsewhere/");
        // Cancel restores all three changed settings.
        form->btnCancelClick();
        QCOMPARE(form->CurrentPreferences().autoExit, before.autoExit);
        QCOMPARE(form->CurrentPreferences().Policy(), before.Policy());
        QCOMPARE(form->CurrentPreferences().workDir, before.workDir);
        // Closing with the title bar keeps the changes in effect.
        form->ShowGeneral();
        form->chkExit->setChecked(!before.autoExit);
        // reject() stands for a close with the title bar, which keeps the change in effect.
        form->reject();
        QCOMPARE(form->CurrentPreferences().autoExit, !before.autoExit);
    }

    // A chosen turn-off is said on the panel while its notice counts down;
    // cancelled, the run ends as if it had not been chosen.
    void turnOffSaidOnPanel_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("carried out") << false;
        QTest::newRow("cancelled") << true;
    }
    void turnOffSaidOnPanel()
    {
        QFETCH(bool, cancelled);
        // A seam that runs onNotice when the turn-off is asked for, then answers as the base seam
        // does; cancelPowerOff decides that answer.
        class NoticeSeam : public testing::RecordingSeam {
        public:
            std::function<void()> onNotice;
            bool ConfirmPowerOff(QWidget *owner, const QString &caption) override
            {
                if (onNotice)
                    onNotice();
                return RecordingSeam::ConfirmPowerOff(owner, caption);
            }
        } seam;
        seam.cancelPowerOff = cancelled;
        // Each row has its own output folder, so the second row does not meet the first row's
        // output file.
        const auto opened = WindowOnDvd(QString("turn-off-out%1").arg(cancelled));
        TMainForm &window = *opened;
        window.Tree().UncheckAll();
        window.Tree().SetChecked(window.Tree().index(1, 0), true); // title 2, 4 s
        // Ticks the turn-off box once the item is under way.
        WhenConverting(window, [&window] { window.PanHint->chkTurnoff->setChecked(true); });
        bool panelShown = false;
        bool boxShown = true;
        QString said;
        seam.onNotice = [&] {
            // The notice opens over the window's middle: the panel stays clear of it.
            const common::PowerOffNotice notice(&window, "caption");
            const QRect panel(window.PanHint->mapTo(&window, QPoint(0, 0)), window.PanHint->size());
            const QRect middle(0, (window.height() - notice.sizeHint().height()) / 2,
                               window.width(), notice.sizeHint().height());
            // The panel is shown, has a height and does not overlap that band.
            panelShown = window.PanHint->isVisible() && window.PanHint->height() > 0 &&
                         !panel.intersects(middle);
            // While the notice counts down, the turn-off box is hidden, and the hint says that the
            // computer is turning off.
            boxShown = window.PanHint->chkTurnoff->isVisible();
            said = window.PanHint->labHint->text();
        };
        window.tbtnStartClick();
        QVERIFY(panelShown);
        QVERIFY(!boxShown);
        QCOMPARE(said, QString("Conversion is completed. Turning off the computer..."));
        // The turn-off is carried out only when it is not cancelled.
        QCOMPARE(seam.events.count("poweroff"), cancelled ? 0 : 1);
        // A cancelled turn-off ends with the usual success message; a carried out one ends with no
        // message.
        QCOMPARE(seam.Messages(),
                 cancelled
                     ? QStringList{"message|Complete|The conversion is completed successfully."}
                     : QStringList());
        QVERIFY(!window.PanHint->isVisible());
    }

    // The prefix of the output names: a disc's label gives way to the next
    // source's label or to none; what the user typed stays.
    void volumePrefix_data()
    {
        // "image:LABEL" opens an image with that label, "folder" opens the test DVD's folder, and
        // "type:TEXT" types a name in the volume dialog.
        QTest::addColumn<QStringList>("steps"); // "image:LABEL", "folder", "type:TEXT"
        QTest::addColumn<QString>("prefix");
        QTest::newRow("label, then another image")
            << QStringList{"image:DISC_A", "image:DISC_B"} << "DISC_B";
        QTest::newRow("label, then a folder") << QStringList{"image:DISC_A", "folder"} << "";
        QTest::newRow("typed, then an image")
            << QStringList{"image:DISC_A", "type:Holiday", "image:DISC_B"} << "Holiday";
        QTest::newRow("typed, then a folder")
            << QStringList{"type:Holiday", "folder", "folder"} << "Holiday";
        QTest::newRow("typed and emptied, then an image")
            << QStringList{"type:Holiday", "type:", "image:DISC_B"} << "DISC_B";
    }
    void volumePrefix()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, prefix);
        testing::RecordingSeam seam;
        TMainForm window(ProgramFolder());
        window.show();
        window.shell->cmbProfile->setCurrentText("AVI - MPEG-4 MP3");
        window.OpenDVDFolder(dvd_);
        for (const QString &step : steps) {
            // The text after the first ":"; "type:" gives an empty name.
            const QString value = step.section(':', 1);
            if (step.startsWith("image:")) {
                const QString image = dir_.filePath(value + ".iso");
                // Each image is made once with its label and reused by later rows.
                if (!QFile::exists(image))
                    QVERIFY(testing::MakeDvdImage(dvd_, image, value));
                window.OpenDVDFolder(image);
            } else if (step == "folder") {
                window.OpenDVDFolder(dvd_);
            } else {
                window.pmiVolumeClick();
                window.EditDVDVolumeForm->edtDVDVolume->setText(value);
                // accept() applies the typed name as OK does.
                window.EditDVDVolumeForm->accept();
            }
        }
        QVERIFY2(seam.Messages().isEmpty(), qPrintable(seam.Messages().join("; ")));
        QCOMPARE(window.Tree().VolumeName(), prefix);
        // The first title's output name carries the prefix, or none at all when it is empty.
        QCOMPARE(window.Tree().OutputFileName(window.Tree().index(0, 0)),
                 prefix.isEmpty() ? QString("Title01.avi") : prefix + "-Title01.avi");
    }

    // A folder that is not a DVD is refused before anything of the loaded
    // disc is cleared; a DVD in any letter case opens.
    void notDvdKeepsLoadedDisc_data()
    {
        // Paths relative to the opened folder. A "*" entry copies the test DVD's files, and any
        // other entry is a one-byte file.
        QTest::addColumn<QStringList>("files"); // what the opened folder holds
        QTest::addColumn<bool>("isDvd");
        QTest::newRow("empty folder") << QStringList() << false;
        QTest::newRow("other files") << QStringList{"notes.txt", "clip.vob"} << false;
        QTest::newRow("empty VIDEO_TS") << QStringList{"VIDEO_TS/readme"} << false;
        QTest::newRow("information file deeper down")
            << QStringList{"VIDEO_TS/extra/VIDEO_TS.IFO"} << false;
        QTest::newRow("lower-case DVD") << QStringList{"video_ts/*"} << true;
        QTest::newRow("backup only, in the folder") << QStringList{"*.BUP"} << true;
    }
    void notDvdKeepsLoadedDisc()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, isDvd);
        testing::RecordingSeam seam;
        // One folder for each data row, named after its tag.
        const QString folder = dir_.filePath(QString("not-dvd%1").arg(QTest::currentDataTag()));
        QDir().mkpath(folder);
        for (const QString &file : files) {
            // The part before the last "/": "VIDEO_TS/readme" gives "VIDEO_TS", and "notes.txt"
            // gives "".
            const QString sub = file.section('/', 0, -2);
            const QString target = sub.isEmpty() ? folder : folder + "/" + sub;
            QDir().mkpath(target);
            if (file.contains('*')) {
                // The test DVD's information and video files, all or only the backups.
                const QStringList names = QDir(dvd_ + "/VIDEO_TS").entryList(QDir::Files);
                for (const QString &name : names)
                    if (file.endsWith("/*") || name.endsWith(".BUP") || name.endsWith(".VOB"))
                        QVERIFY(
                            QFile::copy(dvd_ + "/VIDEO_TS/" + name,
                                        target + "/" + (sub.isEmpty() ? name : name.toLower())));
            } else {
                testing::WriteAll(folder + "/" + file, "x");
            }
        }
        TMainForm window(ProgramFolder());
        window.show();
        window.OpenDVDFolder(dvd_);
        TaskTreeModel &tree = window.Tree();
        // A check, a trim and the loaded folder, which must all survive a refused open.
        tree.SetChecked(tree.index(1, 0), true);
        tree.SetTrim(tree.index(0, 0), "00:00:01", "00:00:05");
        const QString loaded = window.Information().Folder;
        window.OpenDVDFolder(folder);
        if (isDvd) {
            QVERIFY2(seam.Messages().isEmpty(), qPrintable(seam.Messages().join("; ")));
            QCOMPARE(tree.rowCount(), 3);
            // An opened DVD brings its own checks, so title 2 is unchecked again.
            QVERIFY(!tree.Node(tree.index(1, 0)).Checked); // the new disc's own checks
            return;
        }
        // The message names the absolute, cleaned path of the refused folder.
        QCOMPARE(seam.Messages(),
                 QStringList{"message|Error|\"" +
                             QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) +
                             "\" is not a DVD: neither it nor a VIDEO_TS folder in it holds "
                             "VIDEO_TS.IFO or VIDEO_TS.BUP."});
        // After a refusal, the tree, the check, the trim, the folder and Start are as they were.
        QCOMPARE(tree.rowCount(), 3);
        QVERIFY(tree.Node(tree.index(1, 0)).Checked);
        QCOMPARE(tree.Node(tree.index(0, 0)).TrimStartSec, 1.0);
        QCOMPARE(window.Information().Folder, loaded);
        QVERIFY(window.shell->tbtnStart->isEnabled());
    }

    // Time Elapsed stands still while the Overwrite question waits.
    void overwriteQuestionHoldsClock()
    {
        testing::RecordingSeam seam;
        seam.answerYes = false;
        const auto opened =
            WindowOnDvd("clock-out", testing::MakeProgramFolder(dir_.filePath("clock-program")));
        TMainForm &window = *opened;
        const QString out = window.shell->edtOutputDir->text();
        // The output exists, and the seam answers No to the question.
        testing::WriteAll(out + "/Title01.avi", "keep me");
        window.shell->SettingForm->rdbAsk->setChecked(true);
        window.shell->SettingForm->btnOKClick();
        window.shell->edtOutputDir->setText(out);
        QString before;
        QString after;
        // Waits 2.6 s inside the question. qWait processes events, so a running clock would change
        // the label.
        seam.onAsk = [&] {
            before = window.shell->labElapsed->text();
            QTest::qWait(2600);
            after = window.shell->labElapsed->text();
        };
        window.tbtnStartClick();
        QVERIFY(seam.events.contains("ask|Output File Exists"));
        QCOMPARE(after, before);
    }

    // The transcoder cannot be started: said once, every item fails with
    // the reason, and the run ends with the result message.
    void transcoderCannotStart()
    {
        testing::RecordingSeam seam;
        const QString folder = testing::MakeProgramFolder(dir_.filePath("no-transcoder-program"));
        // The transcoder is removed from the program folder, so every item fails to start it.
        QVERIFY(QFile::remove(folder + "/wmaspi.dll"));
        const auto opened = WindowOnDvd("no-transcoder-out", folder);
        TMainForm &window = *opened;
        window.Tree().UncheckAll();
        window.Tree().SetChecked(window.Tree().index(1, 0), true);
        window.Tree().SetChecked(window.Tree().index(2, 0), true);
        window.tbtnStartClick();
        // The run still counts as completed, with both items failed.
        QCOMPARE(int(window.LastRun().end), int(common::RunEnd::Completed));
        QCOMPARE(window.LastRun().Failed(), 2);
        const QStringList messages = seam.Messages();
        // Two messages: a plain "Error", then a summary with each item's reason and the folder of
        // the logs.
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.first(), QString("message|Error|Error"));
        QVERIFY2(QRegularExpression("^message\\|Conversion ended with failures\\|2 of 2 items "
                                    "failed to convert:\nTitle02\\.avi: wmaspi\\.dll could not "
                                    "be started: [^\n]+\nTitle03\\.avi: wmaspi\\.dll could not "
                                    "be started: [^\n]+\n\nEach item's log is in [^\n]+/velora/"
                                    "logs \\(\"Show Log\" in its pop-up menu\\)\\.$")
                     .match(messages.last())
                     .hasMatch(),
                 qPrintable(messages.last()));
        QVERIFY(!window.PanHint->isVisible());
        QVERIFY(window.shell->tbtnStart->isEnabled());
        QVERIFY(QDir(window.shell->edtOutputDir->text()).isEmpty());
    }

    void hintPanel()
    {
        // A bare shown widget to own the panel.
        QWidget owner;
        owner.resize(600, 400);
        owner.show();
        THintPanel panel(&owner);
        panel.ShowHintPanel("Opening the DVD.   Please wait....");
        QVERIFY(panel.isVisible());
        // Shown, the panel takes its fixed height.
        QCOMPARE(panel.height(), THintPanel::kHeight);
        panel.chkTurnoff->show();
        // Showing the panel again hides the turn-off box.
        panel.ShowHintPanel("Again");
        QVERIFY(!panel.chkTurnoff->isVisible());
        panel.HideHintPanel();
        QVERIFY(!panel.isVisible());
        // Hidden, the panel's height drops to 0.
        QCOMPARE(panel.height(), 0);
    }

    // The focused title's or chapter's still, read through the reader into
    // the transcoder; the same item on the same disc again comes from the
    // cache. The setting off hides it and reads nothing.
    void stillOfFocusedItem()
    {
        testing::RecordingSeam seam;
        // Colours across the middle of the preview's video area, where the
        // still is shown while nothing plays.
        const auto stillColors = [](const TMainForm &window) {
            const QImage image = window.panPreview->VideoWindow->grab().toImage();
            QSet<QRgb> colors;
            for (int x = 0; x < image.width(); x += 2)
                colors.insert(image.pixel(x, image.height() / 2));
            return colors.size();
        };
        // Earlier windows on this disc may have made its stills already.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
             "/velora/thumbnails")
            .removeRecursively();
        // A program folder with the reader in it, as an installed one has.
        const QString program = testing::MakeProgramFolder(dir_.filePath("still-program"));
        // Links the test build's reader into the program folder.
        QVERIFY(QFile::link(testing::ProgramFolder() + "/dvdconv", program + "/dvdconv"));
        QString titleKey;
        {
            TMainForm window(program);
            window.show();
            window.OpenDVDFolder(dvd_);
            QVERIFY(window.imgStill->Shown());
            QVERIFY(window.panPreview->VideoWindow->isVisible());
            QVERIFY(window.panPreview->VideoWindow->width() > 100);
            // After the load, the first title is focused and its still is requested.
            QCOMPARE(window.ltvTask->currentIndex(), window.Tree().index(0, 0));
            QTRY_VERIFY_WITH_TIMEOUT(window.imgStill->HasPicture(), 30000);
            QVERIFY(stillColors(window) > 2);
            // One child process read the first title's still. A title's key ends with "chapter 0".
            QCOMPARE(window.imgStill->Queue().ChildrenStarted(), 1);
            titleKey = window.imgStill->Key();
            QVERIFY(titleKey.endsWith("title 1 chapter 0"));

            const QModelIndex chapter = window.Tree().index(1, 0, window.Tree().index(0, 0));
            // Focusing a chapter asks for a still of its own, read by a second child.
            window.ltvTask->setCurrentIndex(chapter);
            QVERIFY(window.imgStill->Key().endsWith("title 1 chapter 2"));
            QTRY_VERIFY_WITH_TIMEOUT(window.imgStill->HasPicture(), 30000);
            QCOMPARE(window.imgStill->Queue().ChildrenStarted(), 2);
        }
        TMainForm again(program);
        again.show();
        again.OpenDVDFolder(dvd_);
        QTRY_VERIFY(again.imgStill->HasPicture());
        QCOMPARE(again.imgStill->Key(), titleKey);
        // The same title on the same disc comes from the cache, and no child starts.
        QCOMPARE(again.imgStill->Queue().ChildrenStarted(), 0);

        // Turning stills off hides them, clears the key, leaves the area black and queues nothing
        // for a new focus.
        again.shell->SettingForm->ShowGeneral();
        again.shell->SettingForm->chkThumbnails->setChecked(false);
        again.shell->SettingForm->btnOKClick();
        QVERIFY(!again.imgStill->Shown());
        QVERIFY(again.imgStill->Key().isEmpty());
        QCOMPARE(stillColors(again), 1); // black
        again.ltvTask->setCurrentIndex(again.Tree().index(1, 0));
        QCOMPARE(again.imgStill->Queue().Pending(), 0);
        QCOMPARE(again.imgStill->Queue().ChildrenStarted(), 0);
        again.shell->SettingForm->ShowGeneral();
        // Turning them back on shows the still of the now focused title 2.
        again.shell->SettingForm->chkThumbnails->setChecked(true);
        again.shell->SettingForm->btnOKClick();
        QVERIFY(again.imgStill->Shown());
        QTRY_VERIFY(again.imgStill->HasPicture());
        QVERIFY(stillColors(again) > 2);
        QCOMPARE(again.imgStill->Key(),
                 QString(titleKey).replace("title 1 chapter 0", "title 2 chapter 0"));
    }

    // Without the reader beside the window the still is the placeholder,
    // soon, and nothing is kept of it: the disc is not to blame.
    void stillWithoutReader()
    {
        testing::RecordingSeam seam;
        // The shared program folder has no reader, so no still can be read.
        TMainForm window(ProgramFolder());
        window.show();
        window.OpenDVDFolder(dvd_);
        // Title 3: no other test showed its still.
        window.ltvTask->setCurrentIndex(window.Tree().index(2, 0));
        QVERIFY(window.imgStill->Key().endsWith("title 3 chapter 0"));
        // One request is queued and done within 10 s.
        QCOMPARE(window.imgStill->Queue().Pending(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(window.imgStill->Queue().Pending(), 0, 10000);
        // A placeholder pixmap is shown, which HasPicture does not count as a picture.
        QVERIFY(!window.imgStill->pixmap().isNull());
        QVERIFY(!window.imgStill->HasPicture());
        // No ".none" file is kept in the cache for this title.
        QCOMPARE(
            QDir(dir_.filePath("home/.cache/velora/thumbnails")).entryList({"*.none"}, QDir::Files),
            QStringList());
    }
};

// Creates the application object and runs every test slot. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestDvdWindow)
#include "tst_dvd_window.moc"
