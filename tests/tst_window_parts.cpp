// Window placement shared by both main windows: within the screen's
// available area at any scale factor, remembered between starts. Run once
// at scale 1 and once with QT_SCALE_FACTOR=2 (see CMakeLists.txt).
#include "common/ini_store.h"
#include "common/ui/about_form.h"
#include "common/ui/profile_panel.h"
#include "common/ui/run_end.h"
#include "common/ui/seam.h"
#include "common/ui/setting_form.h"
#include "common/ui/value_list_editor.h"
#include "common/ui/window_parts.h"
#include "common/ui/window_shell.h"
#include "dvd/ui/dialogs.h"
#include "dvd/ui/main_window.h"
#include "recording_seam.h"
#include "test_support.h"
#include "video/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <memory>

// Qt Test runs these private slots in declaration order, with initTestCase before the rest. They
// share one temporary folder and one counter, so the names each case makes never collide.
class TestWindowParts : public QObject {
    Q_OBJECT

private:
    // Holds every preferences file, program folder, clip and state folder the cases make;
    // QTemporaryDir removes it with the test object.
    QTemporaryDir dir_;
    // Shared by NewFile and MakeProgramFolder, so successive names differ even across the two:
    // prefs0.ini, then program1, then prefs2.ini.
    int counter_ = 0;

    // Only builds the path; the file is not created, so a first ReadWindowPlace on it finds
    // nothing stored.
    QString NewFile() { return dir_.filePath(QString("prefs%1.ini").arg(counter_++)); }

    // In Qt's device-independent pixels, so under a scale factor of 2 the same screen reports half
    // its width and height.
    static QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // QRect's bottomRight is the last pixel inside, so a 100x50 rectangle at 0,0 counts as inside
    // a 100x50 outer one.
    static bool Inside(const QRect &inner, const QRect &outer)
    {
        return outer.contains(inner.topLeft()) && outer.contains(inner.bottomRight());
    }

    // A shown main window: its frame within the screen's available area,
    // and its minimum size too.
    static void CheckWithinScreen(const QWidget &window)
    {
        // The frame geometry includes the window manager's title bar and borders, so they must fit
        // as well.
        const QRect frame = window.frameGeometry();
        // On failure the message gives the frame's position and size and the available size, to
        // show how far it overran.
        QVERIFY2(Inside(frame, Available()), qPrintable(QString("window %1,%2 %3x%4 on %5x%6")
                                                            .arg(frame.x())
                                                            .arg(frame.y())
                                                            .arg(frame.width())
                                                            .arg(frame.height())
                                                            .arg(Available().width())
                                                            .arg(Available().height())));
        // A minimum larger than the screen would keep any placement from fitting, so both
        // dimensions are checked.
        QVERIFY(window.minimumWidth() <= Available().width());
        QVERIFY(window.minimumHeight() <= Available().height());
    }

    // Each call gets a new numbered folder under dir_, built by the shared testing helper, and
    // returns its path.
    QString MakeProgramFolder()
    {
        return testing::MakeProgramFolder(dir_.filePath(QString("program%1").arg(counter_++)));
    }

private slots:
    // The windows' task lists and run files stay in the test's folder.
    void initTestCase()
    {
        // Every later path comes from dir_, so nothing can run if it was not created.
        QVERIFY(dir_.isValid());
        // Set here, before any slot constructs a window, so every window made later sees the
        // redirected folder.
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir_.filePath("state")));
    }

    // The same keys in both windows, each reaching its command; a command
    // that is gated off is switched on first, as a list or a run would.
    void shortcuts_data()
    {
        // One row per window and command: which window, the keys to press, the command's name for
        // the action lookup, and the ending expected on its tooltip.
        QTest::addColumn<bool>("dvdWindow");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("tipPart");
        // These names must match the keys of the action map in shortcuts(), or the lookup there
        // would find no action.
        const QList<std::pair<const char *, QKeySequence>> keys{
            {"help", QKeySequence(Qt::Key_F1)},
            {"quit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
            {"open", QKeySequence(Qt::CTRL | Qt::Key_O)},
            {"start", QKeySequence(Qt::CTRL | Qt::Key_Return)},
            {"stop", QKeySequence(Qt::Key_Escape)},
            {"settings", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        };
        // Two windows times six keys gives twelve rows.
        for (bool dvdWindow : {false, true}) {
            for (const auto &[command, key] : keys) {
                // For help the expected ending is " (F1)" in the platform's own key text; quit
                // gets an empty string, so its tooltip is not checked.
                const QString tip = command == QString("quit")
                                        ? QString()
                                        : " (" + key.toString(QKeySequence::NativeText) + ")";
                // Rows are named like "dvdconv help" or "vidconv quit".
                QTest::addRow("%s %s", dvdWindow ? "dvdconv" : "vidconv", command)
                    << dvdWindow << key << QString(command) << tip;
            }
        }
    }
    void shortcuts()
    {
        QFETCH(bool, dvdWindow);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, command);
        QFETCH(QString, tipPart);
        // The checks at the end read what this seam recorded: its events, file pickers and
        // messages.
        testing::RecordingSeam seam;
        const QString program = MakeProgramFolder();
        // Owns the window through its base type; shell, open and openDialog point into it and are
        // valid until it is destroyed.
        std::unique_ptr<QMainWindow> window;
        common::TWindowShell *shell = nullptr;
        QAction *open = nullptr;
        QWidget *openDialog = nullptr;
        // The open command differs per window: the DVD window has its own open form to check, the
        // video window a file picker.
        if (dvdWindow) {
            auto *dvd = new dvd::TMainForm(program);
            shell = dvd->shell;
            open = dvd->tbtnOpenDVD;
            openDialog = dvd->OpenDVDForm;
            window.reset(dvd);
        } else {
            auto *video = new video::TMainForm(program, {});
            shell = video->shell;
            open = video->tbtnAddFile;
            window.reset(video);
        }
        // Keys reach a window's shortcuts only once it is shown and active.
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        shell->edtOutputDir->clear(); // Start stops at the output folder
        // Holds every command name used in the data, so the lookup below never returns null.
        const QMap<QString, QAction *> actions{
            {"help", shell->tbtnHelp},
            {"quit", shell->actQuit},
            {"open", open},
            {"start", shell->tbtnStart},
            {"stop", shell->tbtnStop},
            {"settings", shell->tbtnSetting},
        };
        QAction *action = actions.value(command);
        action->setEnabled(true);
        // Skipped for quit, the only row with an empty tip.
        if (!tipPart.isEmpty())
            QVERIFY2(action->toolTip().endsWith(tipPart), qPrintable(action->toolTip()));
        // A count of exactly one shows the keys reached this action, and reached it once.
        QSignalSpy triggered(action, &QAction::triggered);
        QTest::keySequence(window.get(), keys);
        QCOMPARE(triggered.count(), 1);
        // Each command is checked by its effect: the window's own guide last opened, the window
        // hidden, the open form or picker caption, a message from start, the settings form shown.
        // Stop has no extra check.
        if (command == "help")
            QVERIFY(seam.events.last().endsWith(dvdWindow ? "discguide.html" : "clipguide.html"));
        else if (command == "quit")
            QVERIFY(!window->isVisible());
        else if (command == "open" && dvdWindow)
            QVERIFY(openDialog->isVisible());
        else if (command == "open")
            QCOMPARE(seam.filePickers, QStringList{"Add Video Files"});
        else if (command == "start")
            QVERIFY(!seam.Messages().isEmpty());
        else if (command == "settings")
            QVERIFY(shell->SettingForm->isVisible());
        window->close();
    }

    void fitWithin_data()
    {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("fitted");
        // A 1000x500 screen; in each row below, wanted is fitted to the available area, with frame
        // margins added on the outside.
        const QRect screen(0, 0, 1000, 500);
        // Already within the screen: returned unchanged.
        QTest::newRow("fits") << QRect(100, 50, 798, 400) << screen << QMargins()
                              << QRect(100, 50, 798, 400);
        // Height 1084 exceeds the screen's 500, so it is cut to 500; x, y and width are kept.
        QTest::newRow("taller than the screen")
            << QRect(100, 0, 798, 1084) << screen << QMargins() << QRect(100, 0, 798, 500);
        // With a 30 px title bar and 4 px bottom border the client height becomes 500 - 30 - 4 =
        // 466, and y moves to 30 so the title bar stays on screen.
        QTest::newRow("title bar counted") << QRect(100, 0, 798, 542) << screen
                                           << QMargins(4, 30, 4, 4) << QRect(100, 30, 798, 466);
        // Right edge 900 + 300 = 1200 passes 1000, so x moves to 700; the size is kept.
        QTest::newRow("beyond the right edge")
            << QRect(900, 100, 300, 200) << screen << QMargins() << QRect(700, 100, 300, 200);
        // A place left over from a removed screen: x clamps to 0 and y to 500 - 300 = 200.
        QTest::newRow("on a screen no longer there")
            << QRect(-2500, 1500, 400, 300) << screen << QMargins() << QRect(0, 200, 400, 300);
        // The available area may start away from 0: x 1900 is left of 1920, so it moves to 1920.
        QTest::newRow("second screen") << QRect(1900, 10, 800, 600) << QRect(1920, 0, 1280, 1024)
                                       << QMargins() << QRect(1920, 10, 800, 600);
    }

    void fitWithin()
    {
        QFETCH(QRect, wanted);
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QRect, fitted);
        QCOMPARE(common::FitWithin(wanted, available, frame), fitted);
    }

    void placeIsRemembered()
    {
        // A new file, so nothing is stored yet and the read returns an invalid place.
        const QString file = NewFile();
        QVERIFY(!common::ReadWindowPlace(file).IsValid());
        // Inset from the available area, with more room at the top for a title bar; half of that
        // size at its top-left fits at any scale factor.
        const QRect inside = Available().adjusted(20, 40, -20, -20);
        const QRect wanted(inside.topLeft(), inside.size() / 2);
        {
            QWidget window;
            // 300x200 is the size used when the file holds no place.
            common::PlaceWindow(&window, QSize(300, 200), file);
            window.show();
            // Set after show so that the geometry stored is the one finally applied to the shown
            // window.
            window.setGeometry(wanted);
            // Returns true when the place was stored.
            QVERIFY(common::RememberWindowPlace(&window, file));
        }
        // The window was destroyed at the end of the block, so this reads the place back from the
        // file alone.
        QCOMPARE(common::ReadWindowPlace(file).geometry, wanted);
        QWidget again;
        // A new window takes its geometry from the file, not from the 300x200 default.
        common::PlaceWindow(&again, QSize(300, 200), file);
        QCOMPARE(again.geometry(), wanted);

        // Unchanged: the file is not written again.
        const QDateTime written = QFileInfo(file).lastModified();
        // A pause, so a second write would show as a different modification time.
        QTest::qWait(20);
        // Writing the place just read still reports success, though the file's time shows nothing
        // was written.
        QVERIFY(common::WriteWindowPlace(file, common::ReadWindowPlace(file)));
        QCOMPARE(QFileInfo(file).lastModified(), written);
    }

    // Letters, a missing fourth number and a zero size must each be rejected rather than used.
    void brokenPlaceIgnored_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("words") << QByteArray("[Window]\r\nGeometry=a,b,c,d\r\n");
        QTest::newRow("three numbers") << QByteArray("[Window]\r\nGeometry=1,2,3\r\n");
        QTest::newRow("no size") << QByteArray("[Window]\r\nGeometry=10,10,0,0\r\n");
    }

    void brokenPlaceIgnored()
    {
        QFETCH(QByteArray, text);
        const QString file = NewFile();
        // The text is written as it stands, with CRLF line ends, in place of a stored place.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();
        QVERIFY(!common::ReadWindowPlace(file).IsValid());
        QWidget window;
        // With the stored place rejected, the window must still end up inside the screen with a
        // real size.
        common::PlaceWindow(&window, QSize(300, 200), file);
        QVERIFY(Inside(window.geometry(), Available()));
        QVERIFY(window.width() > 0 && window.height() > 0);
    }

    // After a pick in a narrow panel the labels are whole again.
    void groupEditorNeverScrollsSideways()
    {
        common::TValueListEditor editor;
        // Two rows with lists of choices; "H.265 (HEVC)" is the longest value the narrow editor
        // must show.
        editor.SetRows({common::ProfileRow{"Video Codec",
                                           "H.264",
                                           false,
                                           true,
                                           {"H.264", "H.265 (HEVC)", "MPEG-4 Part 2"},
                                           {},
                                           {}},
                        common::ProfileRow{"Frame Rate", "25", false, true, {"25", "30"}, {}, {}}});
        // The height is fitted to the rows first; then the width is forced to 110 px, less than a
        // name and a value need.
        editor.FitHeight();
        editor.resize(110, editor.height());
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // Focus and the current cell in value column 1 make the editor open there.
        editor.setFocus();
        editor.setCurrentCell(0, 1);
        editor.edit(editor.model()->index(0, 1));
        // The only combo box among the editor's children is the cell editor just opened.
        auto *combo = editor.findChild<QComboBox *>();
        QVERIFY(combo);
        // setCurrentIndex alone does not emit activated, so the signal a user's pick sends is
        // emitted by hand.
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        // Gives the queued commit, and any scroll it causes, time to run.
        QTest::qWait(20);
        QCOMPARE(editor.ValueAt(0), QString("H.265 (HEVC)"));
        // A scroll bar at 0 and the name column starting at x 0 mean the labels are not cut at the
        // left.
        QCOMPARE(editor.horizontalScrollBar()->value(), 0);
        QCOMPARE(editor.visualItemRect(editor.item(0, 0)).left(), 0);
    }

    // While a quality level is chosen the bit rate it stands in for shows as
    // unused; "Off" brings it back. The value itself is kept either way.
    void qualityLevelGreysTheBitRate()
    {
        common::ProfileRows rows;
        // A constant-quality profile from the program's Profiles folder, whose quality row stands
        // in for the bit rate.
        QVERIFY(common::LoadProfileRows(
            rows, testing::ProgramFolder() + "/Profiles/MP4 - H.264 AAC Constant Quality.vpf"));
        common::TProfilePanel panel({});
        panel.ShowRows(rows);
        common::TValueListEditor *video = panel.vleVideo;
        // FindRow gives a negative index for a missing name, hence the check below.
        const int quality = video->FindRow("Quality");
        const int rate = video->FindRow("Bit Rate");
        QVERIFY(quality >= 0 && rate >= 0);
        // With RF 22 chosen, the bit rate row is marked replaced, and its tooltip names the
        // quality row that replaces it.
        QCOMPARE(video->ValueAt(quality), QString("RF 22"));
        QVERIFY(video->IsReplacedRow(rate));
        QVERIFY(!video->IsReplacedRow(quality));
        QVERIFY(video->item(rate, 1)->toolTip().contains("Quality"));
        // Kept, to prove the bit rate text survives being replaced and restored.
        const QString shownRate = video->ValueAt(rate);
        // The "Off" choice gives the bit rate back; its row loses the mark and its tooltip.
        video->SetValueAt(quality, "Off (Bit Rate)");
        QVERIFY(!video->IsReplacedRow(rate));
        QVERIFY(video->item(rate, 1)->toolTip().isEmpty());
        // The rows read back still know the quality row's part.
        const common::ProfileRows shown = panel.CurrentRows();
        // FindRow returns null when the row is absent, hence the check on back before it is read.
        const common::ProfileRow *back = shown.FindRow(common::ProfileGroup::Video, "Quality");
        QVERIFY(back && back->replaces == QStringList{"Bit Rate"});
        // Any RF value marks the bit rate replaced again, with its text unchanged.
        video->SetValueAt(quality, "RF 18");
        QVERIFY(video->IsReplacedRow(rate));
        QCOMPARE(video->ValueAt(rate), shownRate);
    }

    // File dialogs open where the user was last, else in the video folder;
    // never in the program folder.
    void dialogStartFolder()
    {
        // The fallback is the Movies folder when it exists, otherwise the home folder.
        const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        const QString fallback = QFileInfo(videos).isDir() ? videos : QDir::homePath();
        // With no folder remembered, the fallback is returned.
        QCOMPARE(common::DialogStartFolder(), fallback);
        QVERIFY(common::DialogStartFolder() != QCoreApplication::applicationDirPath());
        const QString folder = dir_.filePath("clips");
        QDir().mkpath(folder);
        // A file path makes its containing folder remembered.
        common::RememberDialogFolder(folder + "/a.avi"); // a chosen file
        QCOMPARE(common::DialogStartFolder(), folder);
        // A folder path is remembered as it is.
        common::RememberDialogFolder(dir_.path()); // a chosen folder
        QCOMPARE(common::DialogStartFolder(), dir_.path());
        common::RememberDialogFolder(QString()); // a cancel changes nothing
        QCOMPARE(common::DialogStartFolder(), dir_.path());
        // After the folder is removed, a file inside it is remembered; the result is the fallback,
        // not the earlier dir_.path().
        QDir(folder).removeRecursively();
        common::RememberDialogFolder(folder + "/b.avi");
        QCOMPARE(common::DialogStartFolder(), fallback); // gone since
    }

    // The video window opens within the screen, whatever the scale factor.
    void videoWindowFitsTheScreen()
    {
        const QString folder = MakeProgramFolder();
        auto window = std::make_unique<video::TMainForm>(folder, QStringList());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Lets the window manager's placement and any resize settle before the frame is measured.
        QTest::qWait(50);
        CheckWithinScreen(*window);
    }

    // The DVD window: within the screen, the preview's times clear of its
    // edge, the tree, the rows and the preview sharing a larger window, and
    // its place kept for the next start.
    void dvdWindowFitsTheScreen()
    {
        const QString folder = MakeProgramFolder();
        auto window = std::make_unique<dvd::TMainForm>(folder);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(50);
        CheckWithinScreen(*window);
        // Later steps assume a window that fits, so a failed screen check ends the case here.
        if (QTest::currentTestFailed())
            return;
        // The preview is only checked when the window reaches 798x544; a smaller screen may
        // squeeze it.
        if (window->width() >= 798 && window->height() >= 544) {
            // At its design size nothing of the preview is cut.
            dvd::TPreviewPanel *preview = window->panPreview;
            const QList<QWidget *> parts{preview->labEnd, preview->labPreviewPlayTime,
                                         preview->TrackBar};
            for (QWidget *part : parts) {
                // Each part's rectangle mapped into window coordinates.
                const QRect shown(part->mapTo(window.get(), QPoint(0, 0)), part->size());
                // The right edge must stay more than 4 px inside the window, and the bottom within
                // it.
                QVERIFY(shown.right() < window->width() - 4);
                QVERIFY(shown.bottom() < window->height());
                // No narrower than its minimum size hint, so its text or handle is not cut.
                QVERIFY(part->width() >= part->minimumSizeHint().width());
            }
        }

        // From a size where every panel has its room (a small screen squeezes them).
        window->resize(window->size().expandedTo(window->sizeHint()));
        QTest::qWait(20);
        const int tree = window->ltvTask->width();
        const int rows = window->shell->panProfile->width();
        const int video = window->panPreview->height();
        // 300 px wider and 200 px taller; the tree and the rows must both widen and the preview
        // grow taller, so the extra space is shared among them.
        window->resize(window->size() + QSize(300, 200));
        QTest::qWait(50);
        QVERIFY(window->ltvTask->width() > tree);
        QVERIFY(window->shell->panProfile->width() > rows);
        QVERIFY(window->panPreview->height() > video);

        const QRect inside = Available().adjusted(20, 40, -20, -20);
        // Three quarters of the inset area, placed at its top-left.
        const QRect wanted(inside.topLeft(), inside.size() * 3 / 4);
        window->setGeometry(wanted);
        QTest::qWait(20);
        // The applied geometry, which the window's minimum size can make differ from wanted.
        const QRect kept = window->geometry();
        // Closed and destroyed before a new window is made from the same program folder, which
        // must come back where the old one was.
        window->close();
        window.reset();
        dvd::TMainForm again(folder);
        // The exact place is only expected when the kept geometry fits; otherwise only its size
        // must return.
        if (Inside(kept, Available()))
            QCOMPARE(again.geometry(), kept);
        else // the window's minimum is more than the screen has: kept within it
            QCOMPARE(again.size(), kept.size());
    }

    // The end message's caption says "Complete" only when nothing failed;
    // the texts of a run without failures stay as they were.
    void endMessageCaption_data()
    {
        // The expected seam event is the kind, the caption and the text joined by "|".
        QTest::addColumn<int>("failedCount");
        QTest::addColumn<QString>("message");
        QTest::newRow("no failure")
            << 0 << "message|Complete|The conversion is completed successfully.";
        // Two of five failed: the head line counts them, and each failure follows on its own line
        // as name and reason.
        QTest::newRow("some failed")
            << 2
            << "message|Conversion ended with failures|2 of 5 items failed to convert:\na.avi: "
               "no room\nb.avi: no room";
        QTest::newRow("all failed")
            << 5
            << "message|Conversion ended with failures|5 of 5 items failed to convert:\na.avi: "
               "no room\nb.avi: no room\nc.avi: no room\nd.avi: no room\ne.avi: no room";
    }
    void endMessageCaption()
    {
        QFETCH(int, failedCount);
        QFETCH(QString, message);
        testing::RecordingSeam seam;
        QWidget window;
        QList<common::FailedItem> failed;
        // Failures are named a.avi, b.avi and so on, each with the reason "no room".
        for (int i = 0; i < failedCount; ++i)
            failed << common::FailedItem{QString(QChar('a' + i)) + ".avi", "no room"};
        // Five items in all, named "items"; the success text is what shows when nothing failed.
        const QString text = common::CompletionMessage("The conversion is completed successfully.",
                                                       failed, 5, "items");
        // Passes failedCount > 0 as the failure flag with default choices; every row expects a
        // false result.
        QVERIFY(!common::CompleteRun(&window, "Program", common::CompletionChoices(), text,
                                     failedCount > 0, dir_.path()));
        // Exactly one event, the end message itself.
        QCOMPARE(seam.events, QStringList{message});
        // A warning icon when something failed, information otherwise.
        QCOMPARE(int(seam.icons.first()), int(failedCount > 0 ? common::Seam::Icon::Warning
                                                              : common::Seam::Icon::Information));
    }

    // A long list of failures scrolls inside a box that fits the screen,
    // OK in reach; a short message stays a plain message box.
    void longMessageScrolls_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("reasonChars");
        QTest::addColumn<bool>("scrolls");
        // Three short reasons stay a plain message box; 200 lines, or one reason of 6000
        // characters, need a scrolling list.
        QTest::newRow("a few") << 3 << 60 << false;
        QTest::newRow("two hundred items") << 200 << 80 << true;
        QTest::newRow("one very long reason") << 1 << 6000 << true;
    }
    void longMessageScrolls()
    {
        QFETCH(int, items);
        QFETCH(int, reasonChars);
        QFETCH(bool, scrolls);
        QList<common::FailedItem> failed;
        // Items are named Title1.avi onward, each with a reason made of x's of the given length.
        for (int i = 0; i < items; ++i)
            failed << common::FailedItem{QString("Title%1.avi").arg(i + 1),
                                         QString(reasonChars, QChar('x'))};
        // The total equals the count of failures, so the head line reads "N of N items".
        const QString text = common::CompletionMessage("done", failed, items, "items");
        const std::unique_ptr<QDialog> box =
            common::MakeMessageBox(nullptr, "Caption", text, common::Seam::Icon::Warning);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QTest::qWait(20);
        // Whether a list named messageList exists is what tells the scrolling box from the plain
        // one.
        auto *list = box->findChild<QPlainTextEdit *>("messageList");
        QCOMPARE(list != nullptr, scrolls);
        if (!scrolls) {
            // The plain box is a QMessageBox carrying the whole text.
            auto *plain = qobject_cast<QMessageBox *>(box.get());
            QVERIFY(plain);
            QCOMPARE(plain->text(), text);
            return;
        }
        CheckWithinScreen(*box);
        // Every line is there to read, under the first one.
        QCOMPARE(box->findChild<QLabel *>("messageHead")->text(),
                 QString("%1 of %1 items failed to convert:").arg(items));
        // The head line sits in the messageHead label; the list holds everything after the first
        // line break.
        QCOMPARE(list->toPlainText(), text.section('\n', 1));
        // A maximum above zero shows the text overflows the list, so it scrolls.
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        auto *ok = box->findChild<QPushButton *>();
        QVERIFY(ok && ok->isVisible());
        // The button's rectangle in global coordinates must lie within the available area.
        QVERIFY(Inside(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()), Available()));
    }

    // Enter closes the About box; it writes to nobody.
    void enterInAboutBox()
    {
        testing::RecordingSeam seam;
        QWidget window;
        window.show();
        // A child of a shown window; open() shows it without a nested event loop.
        common::TAboutForm about("Program", "1.0", &window);
        about.open();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // Made active so the key press goes to it.
        QApplication::setActiveWindow(&about);
        // The key goes to the focus widget when there is one, otherwise to the dialog itself.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                    : static_cast<QWidget *>(&about),
                        Qt::Key_Return);
        // No event recorded, the box hidden and its result Accepted together show Return only
        // closed it.
        QVERIFY(seam.events.isEmpty());
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    // The settings dialog's default button is OK, in both programs.
    void settingsDefaultButton_data()
    {
        // The program is stored as an int and cast back to common::Program in the test.
        QTest::addColumn<int>("program");
        QTest::newRow("dvd") << int(common::Program::Dvd);
        QTest::newRow("video") << int(common::Program::Video);
    }
    void settingsDefaultButton()
    {
        QFETCH(int, program);
        testing::RecordingSeam seam;
        const QString folder = MakeProgramFolder();
        QWidget window;
        window.show();
        // Made with a fresh preferences file and a new program folder, as a child of a shown
        // window.
        common::TSettingForm form(common::Program(program), folder, NewFile(), {}, nullptr,
                                  &window);
        // The default flag is already set at construction, before the form is shown.
        QVERIFY(form.btnOK->isDefault());
        form.ShowGeneral();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QApplication::setActiveWindow(&form);
        form.edtOutputDir->setFocus();
        // Return pressed in a line edit goes on to the dialog's default button, which must close
        // the form as accepted.
        QTest::keyClick(form.edtOutputDir, Qt::Key_Return);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }

    // With nothing on the desktop to open a file, a folder or an address,
    // the user is told so instead of nothing happening.
    void openWithoutHandler_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("opened"); // a pattern of the address
        QTest::addColumn<QString>("said");   // a pattern of the message
        // A regular expression: the pipes are escaped, and every file or folder row ends with the
        // quoted path and a full stop.
        const QString noProgram = "message\\|Cannot open\\|No program on this computer opens ";
        QTest::newRow("dvd help") << "dvd help"
                                  << ".*/discguide\\.html"
                                  << noProgram + "\".*/discguide\\.html\"\\.";
        QTest::newRow("dvd output folder") << "dvd folder"
                                           << ".*/out" << noProgram + "\".*/out\"\\.";
        QTest::newRow("video help")
            << "video help"
            << ".*/clipguide\\.html" << noProgram + "\".*/clipguide\\.html\"\\.";
        // The video window's folder address may end in a slash, so both patterns allow one.
        QTest::newRow("video output folder") << "video folder"
                                             << ".*/out/?" << noProgram + "\".*/out/?\"\\.";
        // The e-mail row expects a mailto address, and a message giving an address to write to by
        // hand.
        QTest::newRow("tech support")
            << "tech"
            << "mailto:.+@.+"
            << "message\\|Cannot open\\|No e-mail program is set up on this computer\\. Please "
               "write to .+@.+ from the e-mail program you use\\.";
        // The end of a run, with the choice to open the output folder.
        QTest::newRow("end of run") << "end"
                                    << ".*/out" << noProgram + "\".*/out\"\\.";
    }
    void openWithoutHandler()
    {
        QFETCH(QString, command);
        QFETCH(QString, opened);
        QFETCH(QString, said);
        testing::RecordingSeam seam;
        // Makes the seam report every open as failed, as if no program handled it.
        seam.openFails = true;
        const QString folder = MakeProgramFolder();
        // The output folder exists, so opening it is actually attempted.
        const QString out = dir_.filePath("out");
        QDir().mkpath(out);
        // Each window lives only in its branch; the seam, made before them, keeps the events after
        // they are gone.
        if (command.startsWith("dvd")) {
            dvd::TMainForm window(folder);
            window.shell->edtOutputDir->setText(out);
            if (command == "dvd help")
                window.shell->tbtnHelp->trigger();
            else
                window.shell->bbtnOpen->click();
        } else if (command.startsWith("video")) {
            video::TMainForm window(folder, QStringList());
            window.shell->edtOutputDir->setText(out);
            if (command == "video help")
                window.shell->tbtnHelp->trigger();
            else
                window.shell->bbtnOpen->click();
        } else if (command == "tech") {
            common::TAboutForm about("Program", "1.0", nullptr);
            about.btnTech->click();
        } else {
            QWidget window;
            common::CompletionChoices choices;
            choices.openFolder = true;
            common::CompleteRun(&window, "Program", choices, "done", false, out);
            // The end message comes first, so removing it leaves the same two events as in the
            // other rows.
            seam.events.removeFirst(); // the result message
        }
        // Exactly two events: the open attempt, then the message about it.
        QCOMPARE(seam.events.size(), 2);
        // Anchored at both ends, so the pattern must match the whole event.
        QVERIFY2(QRegularExpression("^open\\|" + opened + "$").match(seam.events.at(0)).hasMatch(),
                 qPrintable(seam.events.at(0)));
        QVERIFY2(QRegularExpression("^" + said + "$").match(seam.events.at(1)).hasMatch(),
                 qPrintable(seam.events.at(1)));
        // The message about the failed open carries a warning icon.
        QCOMPARE(int(seam.icons.last()), int(common::Seam::Icon::Warning));
    }

    // Tab goes through a window's rows and on to its next control, and
    // Shift+Tab back out of them: the rows never hold the focus in a ring.
    void tabLeavesTheRows_data()
    {
        QTest::addColumn<bool>("dvdWindow");
        QTest::addColumn<bool>("fileShown"); // the video window's output rows editable
        QTest::addColumn<bool>("forward");
        // Three setups for each direction make six rows.
        for (const bool forward : {true, false}) {
            const char *way = forward ? "Tab" : "Shift+Tab";
            QTest::addRow("video output rows, no file, %s", way) << false << false << forward;
            QTest::addRow("video output rows, a file, %s", way) << false << true << forward;
            QTest::addRow("DVD profile rows, %s", way) << true << false << forward;
        }
    }
    void tabLeavesTheRows()
    {
        QFETCH(bool, dvdWindow);
        QFETCH(bool, fileShown);
        QFETCH(bool, forward);
        testing::RecordingSeam seam;
        const QString program = MakeProgramFolder();
        std::unique_ptr<QMainWindow> window;
        common::TValueListEditor *rows = nullptr;
        if (dvdWindow) {
            auto *dvd = new dvd::TMainForm(program);
            rows = dvd->shell->panProfile->vleVideo;
            window.reset(dvd);
        } else {
            auto *video = new video::TMainForm(program, {});
            rows = video->vleOutput;
            if (fileShown) {
                const QString clip = dir_.filePath("tab.avi");
                // Made once, a one-second 160x120 MPEG-4 clip, and reused by later rows.
                if (!QFile::exists(clip))
                    QVERIFY(testing::MakeClip(clip, 1, {"-c:v", "mpeg4"}, true, false, "160x120"));
                // The seam supplies this file as the picker's answer.
                seam.filesToOpen = {clip};
                video->tbtnAddFileClick(); // one file: selected and shown
                // Waits for the file's probe, so the rows hold its values before they are checked.
                QVERIFY(video->Probes().WaitAll());
                QVERIFY(rows->ValueAt(0).startsWith("tab"));
            }
            window.reset(video);
        }
        window->show();
        // Active for real, so focus moves the way a user's would.
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        const int count = rows->rowCount();
        // At least three rows, so going through them differs from leaving at once.
        QVERIFY(count >= 3);
        rows->setFocus(Qt::OtherFocusReason);
        // Forward starts at the first row, backward at the last, both in value column 1.
        rows->setCurrentCell(forward ? 0 : count - 1, 1);
        // True while focus is on the rows or on a cell editor inside them.
        const auto inRows = [rows] {
            QWidget *focus = QApplication::focusWidget();
            return focus && (focus == rows || rows->isAncestorOf(focus));
        };
        QVERIFY(inRows());
        // One key per further row goes through them; one more leaves them.
        int presses = 0;
        QStringList path;
        // The limit of count + 1 presses ends the loop if the rows keep the focus in a ring.
        while (inRows() && presses <= count + 1) {
            path << QString::number(rows->currentRow());
            // Shift+Tab comes as Backtab from a keyboard.
            QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                            forward ? Qt::NoModifier : Qt::ShiftModifier);
            ++presses;
        }
        QVERIFY2(!inRows(), qPrintable("stayed in the rows: " + path.join(' ')));
        // With 3 rows forward: 0 to 1, 1 to 2, then out, so 3 presses and a path of "0 1 2".
        QCOMPARE(presses, count);
        QCOMPARE(path.size(), count);
        QCOMPARE(path.first(), QString::number(forward ? 0 : count - 1));
        QCOMPARE(path.last(), QString::number(forward ? count - 1 : 0));
    }

    // The list's pictures never hide the names, at any scale factor: a
    // window that fills a small screen (or one halved by a scale factor of
    // 2) still shows the better part of each name.
    void thumbnailsLeaveTheNames()
    {
        testing::RecordingSeam seam;
        // The spaces in the name let the check below measure just its first words.
        const QString clip = dir_.filePath("holiday at the sea.avi");
        if (!QFile::exists(clip))
            QVERIFY(testing::MakeClip(clip, 1, {"-c:v", "mpeg4"}, true, false, "160x120"));
        // The clip is passed at start, so the list opens with one row.
        auto window = std::make_unique<video::TMainForm>(MakeProgramFolder(), QStringList{clip});
        QVERIFY(window->thumbnails->Shown());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->Probes().WaitAll());
        // As small as the window goes, as on a small screen.
        window->resize(window->minimumSizeHint().boundedTo(Available().size()));
        QTest::qWait(50);
        video::TTaskListView *list = window->ltvTask;
        // Column 0 of the first row holds the name.
        const QModelIndex name = window->Model().index(0, 0);
        // Built as a view would build it, so the style places the text and the picture as it does
        // when painting.
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = list->visualRect(name);
        option.font = list->font();
        option.fontMetrics = list->fontMetrics();
        option.features |= QStyleOptionViewItem::HasDisplay;
        QStyledItemDelegate *delegate = window->thumbnails;
        // initStyleOption is protected: the delegate fills the option as it paints.
        struct Reader : QStyledItemDelegate {
            static void Fill(QStyledItemDelegate *d, QStyleOptionViewItem *o, const QModelIndex &i)
            {
                (d->*(&Reader::initStyleOption))(o, i);
            }
        };
        Reader::Fill(delegate, &option, name);
        const QRect text =
            list->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, list);
        const QRect picture =
            list->style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, list);
        // The name must get at least the width of "holiday at", or half the column if that is
        // smaller: in a 180 px column with a 70 px phrase, 70 px.
        const int wanted = list->fontMetrics().horizontalAdvance("holiday at");
        QVERIFY2(text.width() >= std::min(wanted, option.rect.width() / 2),
                 qPrintable(QString("name %1 px of a %2 px column, picture %3 px")
                                .arg(text.width())
                                .arg(option.rect.width())
                                .arg(picture.width())));
        QVERIFY(picture.width() > 0); // the picture is still there
    }

    // Controls that show only a picture, and the tree's check boxes, have
    // names a screen reader can say.
    void accessibleNames()
    {
        dvd::TMainForm window(MakeProgramFolder());
        // The four controls that show only a picture; a failure names the control by its tooltip.
        for (QWidget *button :
             QList<QWidget *>{window.panPreview->bbtnPlay, window.panPreview->bbtnPause,
                              window.panPreview->bbtnStop, window.panPreview->TrackBar})
            QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->toolTip()));
        dvd::TaskTreeModel &tree = window.Tree();
        // Adds one title named Title01 to the tree, giving a node to check and uncheck.
        const QModelIndex title = tree.AddTitleNode(1, "Title01", "16:9", "00:00:00", "00:10:00",
                                                    "Title01", {}, {}, {"None"}, 1);
        tree.SetChecked(title, true);
        // The read-out text joins the name and the check state, and follows each change.
        QCOMPARE(title.data(Qt::AccessibleTextRole).toString(), QString("Title01, checked"));
        tree.SetChecked(title, false);
        QCOMPARE(title.data(Qt::AccessibleTextRole).toString(), QString("Title01, not checked"));
        QVERIFY(!title.data(Qt::AccessibleDescriptionRole).toString().isEmpty());
    }
};

// QTEST_MAIN builds the application object and runs every slot; the .moc include supplies the
// meta-object for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(TestWindowParts)
#include "tst_window_parts.moc"
