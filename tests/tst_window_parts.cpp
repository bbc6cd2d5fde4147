// Window placement shared by both main windows: within the screen's
// available area at any scale factor, remembered between starts. Run once
// at scale 1 and once with QT_SCALE_FACTOR=2 (see CMakeLists.txt).
#include "common/ini_store.h"
#include "common/ui/profile_panel.h"
#include "common/ui/seam.h"
#include "common/ui/value_list_editor.h"
#include "common/ui/window_parts.h"
#include "dvd/main_window.h"
#include "test_support.h"
#include "video/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

class TestWindowParts : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    int counter_ = 0;

    QString NewFile() { return dir_.filePath(QString("prefs%1.ini").arg(counter_++)); }

    static QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    static bool Inside(const QRect &inner, const QRect &outer)
    {
        return outer.contains(inner.topLeft()) && outer.contains(inner.bottomRight());
    }

    // A shown main window: its frame within the screen's available area,
    // and its minimum size too.
    static void CheckWithinScreen(const QWidget &window)
    {
        const QRect frame = window.frameGeometry();
        QVERIFY2(Inside(frame, Available()), qPrintable(QString("window %1,%2 %3x%4 on %5x%6")
                                                            .arg(frame.x())
                                                            .arg(frame.y())
                                                            .arg(frame.width())
                                                            .arg(frame.height())
                                                            .arg(Available().width())
                                                            .arg(Available().height())));
        QVERIFY(window.minimumWidth() <= Available().width());
        QVERIFY(window.minimumHeight() <= Available().height());
    }

    QString MakeProgramFolder()
    {
        return testing::MakeProgramFolder(dir_.filePath(QString("program%1").arg(counter_++)));
    }

private slots:
    void fitWithin_data()
    {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("fitted");
        const QRect screen(0, 0, 1000, 500);
        QTest::newRow("fits") << QRect(100, 50, 798, 400) << screen << QMargins()
                              << QRect(100, 50, 798, 400);
        QTest::newRow("taller than the screen")
            << QRect(100, 0, 798, 1084) << screen << QMargins() << QRect(100, 0, 798, 500);
        QTest::newRow("title bar counted") << QRect(100, 0, 798, 542) << screen
                                           << QMargins(4, 30, 4, 4) << QRect(100, 30, 798, 466);
        QTest::newRow("beyond the right edge")
            << QRect(900, 100, 300, 200) << screen << QMargins() << QRect(700, 100, 300, 200);
        QTest::newRow("on a screen no longer there")
            << QRect(-2500, 1500, 400, 300) << screen << QMargins() << QRect(0, 200, 400, 300);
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
        const QString file = NewFile();
        QVERIFY(!common::ReadWindowPlace(file).IsValid());
        const QRect inside = Available().adjusted(20, 40, -20, -20);
        const QRect wanted(inside.topLeft(), inside.size() / 2);
        {
            QWidget window;
            common::PlaceWindow(&window, QSize(300, 200), file);
            window.show();
            window.setGeometry(wanted);
            QVERIFY(common::RememberWindowPlace(&window, file));
        }
        QCOMPARE(common::ReadWindowPlace(file).geometry, wanted);
        QWidget again;
        common::PlaceWindow(&again, QSize(300, 200), file);
        QCOMPARE(again.geometry(), wanted);

        // Unchanged: the file is not written again.
        const QDateTime written = QFileInfo(file).lastModified();
        QTest::qWait(20);
        QVERIFY(common::WriteWindowPlace(file, common::ReadWindowPlace(file)));
        QCOMPARE(QFileInfo(file).lastModified(), written);
    }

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
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();
        QVERIFY(!common::ReadWindowPlace(file).IsValid());
        QWidget window;
        common::PlaceWindow(&window, QSize(300, 200), file);
        QVERIFY(Inside(window.geometry(), Available()));
        QVERIFY(window.width() > 0 && window.height() > 0);
    }

    // After a pick in a narrow panel the labels are whole again.
    void groupEditorNeverScrollsSideways()
    {
        common::TValueListEditor editor;
        editor.SetRows(
            {common::ProfileRow{
                 "Video Codec", "H.264", false, true, {"H.264", "H.265 (HEVC)", "MPEG-4 Part 2"}},
             common::ProfileRow{"Frame Rate", "25", false, true, {"25", "30"}}});
        editor.FitHeight();
        editor.resize(110, editor.height());
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setFocus();
        editor.setCurrentCell(0, 1);
        editor.edit(editor.model()->index(0, 1));
        auto *combo = editor.findChild<QComboBox *>();
        QVERIFY(combo);
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        QTest::qWait(20);
        QCOMPARE(editor.ValueAt(0), QString("H.265 (HEVC)"));
        QCOMPARE(editor.horizontalScrollBar()->value(), 0);
        QCOMPARE(editor.visualItemRect(editor.item(0, 0)).left(), 0);
    }

    // File dialogs open where the user was last, else in the video folder;
    // never in the program folder.
    void dialogStartFolder()
    {
        const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        const QString fallback = QFileInfo(videos).isDir() ? videos : QDir::homePath();
        QCOMPARE(common::DialogStartFolder(), fallback);
        QVERIFY(common::DialogStartFolder() != QCoreApplication::applicationDirPath());
        const QString folder = dir_.filePath("clips");
        QDir().mkpath(folder);
        common::RememberDialogFolder(folder + "/a.avi"); // a chosen file
        QCOMPARE(common::DialogStartFolder(), folder);
        common::RememberDialogFolder(dir_.path()); // a chosen folder
        QCOMPARE(common::DialogStartFolder(), dir_.path());
        common::RememberDialogFolder(QString()); // a cancel changes nothing
        QCOMPARE(common::DialogStartFolder(), dir_.path());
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
        if (QTest::currentTestFailed())
            return;
        if (window->width() >= 798 && window->height() >= 544) {
            // At its design size nothing of the preview is cut.
            dvd::TPreviewPanel *preview = window->panPreview;
            const QList<QWidget *> parts{preview->labEnd, preview->labPreviewPlayTime,
                                         preview->TrackBar};
            for (QWidget *part : parts) {
                const QRect shown(part->mapTo(window.get(), QPoint(0, 0)), part->size());
                QVERIFY(shown.right() < window->width() - 4);
                QVERIFY(shown.bottom() < window->height());
                QVERIFY(part->width() >= part->minimumSizeHint().width());
            }
        }

        // From a size where every panel has its room (a small screen squeezes them).
        window->resize(window->size().expandedTo(window->sizeHint()));
        QTest::qWait(20);
        const int tree = window->ltvTask->width();
        const int rows = window->panProfile->width();
        const int video = window->panPreview->height();
        window->resize(window->size() + QSize(300, 200));
        QTest::qWait(50);
        QVERIFY(window->ltvTask->width() > tree);
        QVERIFY(window->panProfile->width() > rows);
        QVERIFY(window->panPreview->height() > video);

        const QRect inside = Available().adjusted(20, 40, -20, -20);
        const QRect wanted(inside.topLeft(), inside.size() * 3 / 4);
        window->setGeometry(wanted);
        QTest::qWait(20);
        const QRect kept = window->geometry();
        window->close();
        window.reset();
        dvd::TMainForm again(folder);
        if (Inside(kept, Available()))
            QCOMPARE(again.geometry(), kept);
        else // the window's minimum is more than the screen has: kept within it
            QCOMPARE(again.size(), kept.size());
    }
};

QTEST_MAIN(TestWindowParts)
#include "tst_window_parts.moc"
