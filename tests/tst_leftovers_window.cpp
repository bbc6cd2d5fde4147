// Both windows clear what a killed run left behind when they start a run,
// offscreen, with a recording seam.
#include "common/run.h"
#include "common/run_files.h"
#include "dvd/ui/main_window.h"
#include "recording_seam.h"
#include "test_support.h"
#include "video/ui/main_window.h"
#include "window_run.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Each data row kills a vidconv run mid-write, then starts a conversion from one window. It checks
// that the dead run's partial file is gone and that a file sharing only its suffix remains.
class TestLeftoversWindow : public QObject {
    Q_OBJECT

private:
    // Holds the private home, the DVD folder, both clips, and each row's output and program
    // folders.
    QTemporaryDir dir_;
    QString dvd_;
    QString longClip_;
    QString shortClip_;

    // Lies under the private home set in initTestCase, so only this test's run files are seen
    // here.
    QString Runs() const { return dir_.filePath("home/.local/state/velora/runs"); }

    // A vidconv run into out, killed with SIGKILL while ffmpeg writes; the
    // name of the partial output it left.
    QString KilledVideoRun(const QString &out)
    {
        QProcess run;
        run.setStandardInputFile(QProcess::nullDevice());
        run.setStandardOutputFile(QProcess::nullDevice());
        run.setStandardErrorFile(QProcess::nullDevice());
        run.start(testing::ProgramFolder() + "/vidconv",
                  {"--convert", "--profile", "MP4 - H.264 AAC", "--output", out, longClip_});
        if (!run.waitForStarted())
            return QString();
        // The glob carries the child's pid. For example, pid 4321 gives "*.part-4321.*", so only
        // this run's partial output matches.
        const QString part = "*.part-" + QString::number(run.processId()) + ".*";
        QStringList found;
        QElapsedTimer clock;
        clock.start();
        // Polls every 5 ms until the partial file shows up, the process exits, or 60 s pass.
        // SIGKILL then stops vidconv with no chance to clean up after itself.
        while (found.isEmpty() && run.state() == QProcess::Running && clock.elapsed() < 60000) {
            QTest::qSleep(5);
            // QDir::Hidden lets a name that starts with a dot match too.
            found = QDir(out).entryList({part}, QDir::Files | QDir::Hidden);
        }
        ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
        run.waitForFinished();
        // An empty result means no partial file appeared in time, and the caller's QVERIFY fails.
        return found.isEmpty() ? QString() : found.first();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        testing::UsePrivateHome(dir_.filePath("home"));
        dvd_ = dir_.filePath("dvd");
        QVERIFY(testing::MakeTestDvd(dvd_));
        longClip_ = dir_.filePath("long.mkv");
        // The 40-second clip keeps vidconv writing long enough to be caught. The 1-second clip
        // keeps the window's own run short.
        QVERIFY(testing::MakeClip(longClip_, 40, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, true,
                                  true, "640x480"));
        shortClip_ = dir_.filePath("short.avi");
        QVERIFY(testing::MakeClip(shortClip_, 1, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, true,
                                  true, "160x120"));
    }

    void startClearsLeftovers_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("video window") << "video";
        QTest::newRow("DVD window") << "dvd";
    }

    void startClearsLeftovers()
    {
        QFETCH(QString, window);
        const QString out = dir_.filePath("out-" + window);
        QVERIFY(QDir().mkpath(out));
        const QString dead = KilledVideoRun(out);
        QVERIFY(!dead.isEmpty());
        QVERIFY(QFileInfo::exists(out + "/" + dead));
        // Keeps the dead file's ".part-<pid>.<ext>" tail under another name. For example,
        // "long.part-4321.mp4" becomes ".other.part-4321.mp4". The window's run must leave it in
        // place.
        const QString lookAlike = out + "/.other" + dead.mid(dead.indexOf(".part-"));
        testing::WriteAll(lookAlike, "mine");

        testing::RecordingSeam seam;
        const QString program = testing::MakeProgramFolder(dir_.filePath("program-" + window));
        QString status;
        // Each form lives only inside its branch, so its status is copied out before the form goes
        // away.
        if (window == "video") {
            video::TMainForm form(program, {shortClip_});
            form.show();
            form.shell->edtOutputDir->setText(out);
            form.shell->cmbProfile->setCurrentText("AVI - MPEG-4 MP3");
            QVERIFY(testing::StartAndWait(form));
            status = form.Model().ReadItem(0).Status;
        } else {
            dvd::TMainForm form(program);
            form.show();
            // The DVD window gets its title list from an opened folder before a profile and output
            // are set.
            form.OpenDVDFolder(dvd_);
            form.shell->edtOutputDir->setText(out);
            form.shell->cmbProfile->setCurrentText("AVI - MPEG-4 MP3");
            form.tbtnStartClick();
            QCOMPARE(form.LastRun().items.size(), 1);
            status = common::StatusText(form.LastRun().items.first().status);
        }
        QCOMPARE(status, QString("Complete"));
        QVERIFY2(!QFileInfo::exists(out + "/" + dead), qPrintable(dead + " was left"));
        QVERIFY(QFileInfo::exists(lookAlike));
        // The dead run's file went; this process's own run file lives on.
        for (const QString &name : QDir(Runs()).entryList(QDir::Files))
            QVERIFY2(common::RunFileAlive(Runs() + "/" + name), qPrintable(name));
    }
};

QTEST_MAIN(TestLeftoversWindow)
#include "tst_leftovers_window.moc"
