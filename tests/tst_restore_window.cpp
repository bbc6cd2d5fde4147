// A window run killed with SIGKILL after its first item: the next start asks
// once whether to restore the list; Yes converts the rest and leaves the
// first output as it was, No starts from the command line's files alone.
// What the list keeps (names, trims, choices, the disc, the profile and the
// output folder) comes back as it was. Both programs, each killed window a
// child process (window_run_helper) under the
// offscreen platform, with the test's own home.
#include "common/item_log.h"
#include "common/task_list_file.h"
#include "common/ui/setting_form.h"
#include "common/ui/task_list_keeper.h"
#include "common/ui/track_tab.h"
#include "common/ui/window_shell.h"
#include "dvd/ui/disc_opener.h"
#include "dvd/ui/main_window.h"
#include "dvd/ui/track_choices.h"
#include "recording_seam.h"
#include "test_support.h"
#include "video/overrides.h"
#include "video/ui/main_window.h"
#include "video/ui/task_list_view.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <csignal>

namespace {

// The profile name set in the window's profile box and passed to the helper.
constexpr char kProfile[] = "AVI - MPEG-4 MP3";

// The helper binary sits next to this test binary; initTestCase checks that it can be run.
QString Helper()
{
    return QCoreApplication::applicationDirPath() + "/window_run_helper";
}

// The lines a helper printed, read as they come; stop: the line after which
// the helper is killed (empty: it runs to its end).
QStringList RunHelper(const QStringList &arguments, const QString &stop, bool *killed)
{
    QProcess helper;
    // Standard input is the null device, so the helper never waits on the test's input.
    helper.setStandardInputFile(QProcess::nullDevice());
    // Only standard output is parsed into lines; kept on its own channel, it cannot be interleaved
    // with error output.
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.start(Helper(), arguments);
    *killed = false;
    QStringList lines;
    if (!helper.waitForStarted())
        return lines;
    // Holds a partial line across reads, because a read can end mid-line.
    QByteArray pending;
    QElapsedTimer clock;
    clock.start();
    // A 400-second ceiling in all. Each wait lasts at most one second, so a helper that has ended
    // is noticed soon.
    while (clock.elapsed() < 400000) {
        const bool more = helper.waitForReadyRead(1000);
        pending += helper.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            lines << line;
            // SIGKILL cannot be caught, so the helper is stopped right after the stop line with no
            // chance to tidy its list file, as a crashed window would be.
            if (!stop.isEmpty() && line == stop) {
                ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
                helper.waitForFinished();
                *killed = true;
                return lines;
            }
        }
        // Leaves only once a wait brought nothing and the helper has ended; lines read before it
        // ended have already been split.
        if (!more && helper.state() != QProcess::Running)
            break;
    }
    // Reached on the time limit or the end of output; a helper still running is killed so it does
    // not outlive the test, and killed stays false.
    if (helper.state() == QProcess::Running) {
        helper.kill();
        helper.waitForFinished();
    }
    return lines;
}

// The prefix is escaped because "|" would otherwise be regex alternation; "ask|" must match only
// lines starting with that text.
QStringList Starting(const QStringList &lines, const QString &prefix)
{
    return lines.filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
}

// Whether the window was on screen, exposed and painted when the restore
// question came; and that it came once, however often the window shows.
class ShownWhenAsked : public QObject {
public:
    // The filter is installed on the application so paint events of the window's child widgets are
    // seen too. onAsk takes a snapshot at the moment the question is asked.
    ShownWhenAsked(QWidget *window, testing::RecordingSeam &seam) : window_(window), seam_(seam)
    {
        qApp->installEventFilter(this);
        seam.onAsk = [this] {
            visible_ = window_->isVisible();
            exposed_ = window_->windowHandle() && window_->windowHandle()->isExposed();
            // A copy of painted_ at ask time, so paints after the question do not count.
            paintedBefore_ = painted_;
        };
    }
    // The callback captures this, so it is cleared before the seam can call it on a destroyed
    // object.
    ~ShownWhenAsked() override { seam_.onAsk = nullptr; }

    // After the snapshot checks, the window is hidden and shown again, and only one "ask|" event
    // may be recorded across both showings.
    void Check() const
    {
        QVERIFY(visible_);
        QVERIFY(exposed_);
        QVERIFY(paintedBefore_);
        window_->hide();
        window_->show();
        QTest::qWait(100);
        QCOMPARE(seam_.events.filter("ask|").size(), 1);
    }

protected:
    // isWidgetType is checked before the cast, so only widgets are tested for being the window or
    // inside it. The base call passes every event on unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == window_ || window_->isAncestorOf(static_cast<QWidget *>(watched))))
            painted_ = true;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *window_;
    testing::RecordingSeam &seam_;
    bool visible_ = false;
    bool exposed_ = false;
    bool painted_ = false;
    bool paintedBefore_ = false;
};

} // namespace

class TestRestoreWindow : public QObject {
    Q_OBJECT

private:
    // Holds the private home, the program folder, the test DVD, the clips and every output folder,
    // all removed with the test object.
    QTemporaryDir dir_;
    QString program_;
    QString dvd_;
    QStringList clips_; // short, long, short, and one for the next start's command line

    // The list files and logs live here, under the private home set in initTestCase.
    QString StateFolder() const { return dir_.filePath("home/.local/state/velora"); }
    // Any program's list file; the wildcard after "tasks" also catches names with a suffix.
    QStringList TaskFiles() const
    {
        return QDir(StateFolder()).entryList({"*-tasks*.json"}, QDir::Files);
    }

private slots:
    // The wording follows the count: "item" for one, "items" for several.
    void questionWording_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("complete");
        QTest::addColumn<QString>("question");
        QTest::newRow("one") << 1 << 0
                             << "Restore the last task list (1 item, 0 already converted)?";
        QTest::newRow("several") << 3 << 1
                                 << "Restore the last task list (3 items, 1 already converted)?";
    }
    void questionWording()
    {
        QFETCH(int, items);
        QFETCH(int, complete);
        QTEST(common::RestoreQuestion(common::TaskListCounts{items, complete}), "question");
    }

    // The private home is set before any window is made, so no list or setting outside dir_ is
    // read or written.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(QFileInfo(Helper()).isExecutable());
        testing::UsePrivateHome(dir_.filePath("home"));
        program_ = testing::MakeProgramFolder(dir_.filePath("program"));
        dvd_ = dir_.filePath("dvd");
        QVERIFY(testing::MakeTestDvd(dvd_));
        const QStringList names{"a.avi", "b.mkv", "c.avi", "d.avi"};
        for (const QString &name : names) {
            const QString path = dir_.filePath(name);
            // The second file takes long enough to be killed in.
            const bool longer = name == "b.mkv";
            // The second clip is 30 seconds at 640x480; the others are 1 second at 160x120.
            QVERIFY(testing::MakeClip(path, longer ? 30 : 1,
                                      {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, true, true,
                                      longer ? "640x480" : "160x120"));
            clips_ << path;
        }
    }

    // The window's list file, as a window that died would have left it.
    void LeaveAsDead(const QString &kept)
    {
        // owner points to a run file that does not exist, so the list looks left by a window that
        // is gone. The file is named after the list's own "program" field.
        QJsonObject file = QJsonDocument::fromJson(kept.toUtf8()).object();
        file.insert("owner", dir_.filePath("home/.local/state/velora/runs/1-gone.run"));
        testing::WriteAll(StateFolder() + "/" + file.value("program").toString() + "-tasks.json",
                          QJsonDocument(file).toJson());
    }

    // The list once it holds mark (written shortly after the change).
    QString SavedList(const QString &program, const QString &mark)
    {
        // Polls every 20 ms for up to 5 s. The contents are returned even when the mark never
        // came, and the caller checks for it.
        const QString path = StateFolder() + "/" + program + "-tasks.json";
        QElapsedTimer clock;
        clock.start();
        while (!testing::ReadAll(path).contains(mark.toUtf8()) && clock.elapsed() < 5000)
            QTest::qWait(20);
        return QString::fromUtf8(testing::ReadAll(path));
    }

    void videoChoicesRestored()
    {
        testing::RecordingSeam seam;
        const QString out = dir_.filePath("out-video-choices");
        QVERIFY(QDir().mkpath(out));
        QString kept;
        video::ltvItemData before;
        {
            video::TMainForm form(program_, {clips_.at(0), clips_.at(2)});
            form.show();
            QTRY_COMPARE_WITH_TIMEOUT(form.Probes().Pending(), 0, 60000);
            form.shell->edtOutputDir->setText(out);
            form.shell->cmbProfile->setCurrentText(kProfile);
            // Row 1 gets a new name and trims. The name is kept without its extension, as the next
            // check shows.
            video::StoreOutputRows(form.Model(), 1,
                                   video::OutputRows{"renamed.avi", "00:00:00.2", "00:00:00.8"},
                                   form.shell->OutputExtension());
            before = form.Model().ReadItem(1);
            QCOMPARE(before.OutputName, QString("renamed"));
            kept = SavedList("vidconv", "renamed");
            QVERIFY(kept.contains("renamed"));
        }
        QVERIFY(TaskFiles().isEmpty());
        LeaveAsDead(kept);

        // No files on the command line, so the window holds only what the restore brings back.
        video::TMainForm form(program_, {});
        const ShownWhenAsked shown(&form, seam);
        form.show();
        QTRY_COMPARE(seam.events, QStringList{"ask|Restore"});
        shown.Check();
        // ClipLength is compared only after the restored items have been probed.
        QTRY_COMPARE_WITH_TIMEOUT(form.Probes().Pending(), 0, 60000);
        QCOMPARE(form.Model().Count(), 2);
        const video::ltvItemData after = form.Model().ReadItem(1);
        QCOMPARE(after.InputFile, before.InputFile);
        QCOMPARE(after.OutputName, before.OutputName);
        QCOMPARE(after.StartTime, before.StartTime);
        QCOMPARE(after.EndTime, before.EndTime);
        QCOMPARE(after.ClipLength, before.ClipLength);
        QCOMPARE(form.shell->edtOutputDir->text(), out);
        QCOMPARE(form.shell->cmbProfile->currentText(), QString(kProfile));
    }

    // A restored failed item shows the log its run wrote: the one the list
    // names, or for a list kept without it the newest of the item's name;
    // never a file elsewhere that a damaged list names.
    void failedItemKeepsItsLog_data()
    {
        QTest::addColumn<QString>("named"); // "own", "none", "elsewhere", "link"
        QTest::addColumn<QString>("shown"); // "own", "newest"
        QTest::newRow("named in the list") << "own"
                                           << "own";
        QTest::newRow("a list without the name") << "none"
                                                 << "newest";
        QTest::newRow("a file elsewhere") << "elsewhere"
                                          << "newest";
        QTest::newRow("a link in the logs folder") << "link"
                                                   << "newest";
    }
    void failedItemKeepsItsLog()
    {
        QFETCH(QString, named);
        QFETCH(QString, shown);
        testing::RecordingSeam seam;
        QString kept;
        {
            video::TMainForm form(program_, {clips_.at(0), clips_.at(2)});
            form.show();
            kept = SavedList("vidconv", QFileInfo(clips_.at(2)).fileName());
        }
        const QString logs = StateFolder() + "/logs";
        QVERIFY(QDir().mkpath(logs));
        const QString item = QFileInfo(clips_.at(0)).fileName();
        const QDateTime then = QDateTime::currentDateTime().addSecs(-3600);
        const QString own = logs + "/" + common::LogFileName(then, "vidconv", item);
        const QString newest = logs + "/" + common::LogFileName(then.addSecs(60), "vidconv", item);
        const QString elsewhere = dir_.filePath("elsewhere.log");
        testing::WriteAll(own, "vidconv: a.avi\n\nFailed: why\n");
        testing::WriteAll(newest, "vidconv: a.avi\n\nFailed: why\n");
        testing::WriteAll(elsewhere, "private\n");
        const QString link = logs + "/" + common::LogFileName(then.addSecs(120), "vidconv", item);
        // QFile::link does not replace an existing file, so any earlier file by that name is
        // removed first.
        QFile::remove(link);
        QVERIFY(QFile::link(elsewhere, link));
        // Another item's log is never taken for this one.
        testing::WriteAll(logs + "/" + common::LogFileName(then.addSecs(180), "vidconv", "x.avi"),
                          "x");

        QJsonObject file = QJsonDocument::fromJson(kept.toUtf8()).object();
        QJsonObject list = file.value("list").toObject();
        QJsonArray items = list.value("items").toArray();
        QJsonObject first = items.at(0).toObject();
        QCOMPARE(first.value("input").toString(), clips_.at(0));
        // The first item is turned into a failed one, its log entry dropped and then set as the
        // data row asks.
        first.insert("state", common::TaskStateName(common::TaskState::Failed));
        first.insert("reason", "why");
        first.remove("log");
        if (named == "own")
            first.insert("log", own);
        else if (named == "elsewhere")
            first.insert("log", elsewhere);
        else if (named == "link")
            first.insert("log", link);
        items.replace(0, first);
        list.insert("items", items);
        file.insert("list", list);
        LeaveAsDead(QString::fromUtf8(QJsonDocument(file).toJson()));

        video::TMainForm form(program_, {});
        form.show();
        QTRY_COMPARE(seam.events, QStringList{"ask|Restore"});
        QCOMPARE(form.Model().Count(), 2);
        QCOMPARE(form.Model().ReadItem(0).Status, QString("Failed"));
        QCOMPARE(form.Model().LogOf(0), shown == "own" ? own : newest);
        // The second item never ran, so it has no log.
        QCOMPARE(form.Model().LogOf(1), QString()); // never reached
        // System is included so the symbolic link is listed and removed as well, leaving the logs
        // folder empty for the next data row.
        for (const QString &path : QDir(logs).entryList({"*.log"}, QDir::Files | QDir::System))
            QFile::remove(logs + "/" + path);
        QFile::remove(elsewhere);
        // The probes finish before the form goes out of scope.
        QTRY_COMPARE_WITH_TIMEOUT(form.Probes().Pending(), 0, 60000);
    }

    void dvdChoicesRestored()
    {
        testing::RecordingSeam seam;
        const QString out = dir_.filePath("out-dvd-choices");
        QVERIFY(QDir().mkpath(out));
        QString kept;
        QList<dvd::TTaskNodeData> before;
        {
            dvd::TMainForm form(program_);
            form.show();
            // The test DVD opens as three titles; title 1 has at least two chapters, since its
            // second is ticked.
            form.OpenDVDFolder(dvd_);
            dvd::TaskTreeModel &tree = form.Tree();
            QCOMPARE(tree.rowCount(), 3);
            const QModelIndex title1 = tree.index(0, 0);
            const QModelIndex title2 = tree.index(1, 0);
            tree.SetChecked(title2, true);
            tree.SetChecked(tree.index(1, 0, title1), true);
            tree.SetChoice(title1, dvd::TaskTreeModel::Choice::Audio, 1);
            tree.SetChoice(title1, dvd::TaskTreeModel::Choice::Subtitle, 1);
            tree.SetTrim(title2, "00:00:01", "00:00:03");
            // The typed volume name doubles as the mark that shows the list has been written.
            form.Opener->SetTypedVolume("MYDISC");
            form.shell->edtOutputDir->setText(out);
            // The nodes are taken in AllNodes order and compared by position after the restore, so
            // both walks must give the same order.
            for (const QModelIndex &node : tree.AllNodes())
                before << tree.Node(node);
            kept = SavedList("dvdconv", "MYDISC");
            QVERIFY(kept.contains("MYDISC"));
        }
        QVERIFY(TaskFiles().isEmpty());
        LeaveAsDead(kept);

        dvd::TMainForm form(program_);
        const ShownWhenAsked shown(&form, seam);
        form.show();
        QTRY_COMPARE(seam.events, QStringList{"ask|Restore"});
        shown.Check();
        QCOMPARE(form.Information().VolumeName, QString("MYDISC"));
        QCOMPARE(form.shell->edtOutputDir->text(), out);
        const QList<QModelIndex> nodes = form.Tree().AllNodes();
        QCOMPARE(nodes.size(), before.size());
        for (int i = 0; i < nodes.size(); ++i) {
            const dvd::TTaskNodeData &node = form.Tree().Node(nodes.at(i));
            const QString name = QString("node %1").arg(i);
            QVERIFY2(node.Checked == before.at(i).Checked, qPrintable(name));
            QVERIFY2(node.TrimStartText == before.at(i).TrimStartText, qPrintable(name));
            QVERIFY2(node.TrimEndText == before.at(i).TrimEndText, qPrintable(name));
            QVERIFY2(node.AudioIndex == before.at(i).AudioIndex, qPrintable(name));
            QVERIFY2(node.SubtitleIndex == before.at(i).SubtitleIndex, qPrintable(name));
            QVERIFY2(node.AngleIndex == before.at(i).AngleIndex, qPrintable(name));
        }
        // The audio choice really is the non-default 1, so the loop above is not comparing
        // untouched defaults.
        QCOMPARE(form.Tree().Node(nodes.at(0)).AudioIndex, 1);
    }

    // The ticked sound and subtitle tracks (subtitles kept as tracks) and
    // the plain choices (burned) come back, and the boxes show them, also
    // when the restored list's first checked item was already the current one.
    void dvdTrackChoicesRestored_data()
    {
        QTest::addColumn<bool>("tracks"); // subtitles kept as tracks, else burned
        QTest::newRow("ticked tracks") << true;
        QTest::newRow("burned subtitle") << false;
    }
    void dvdTrackChoicesRestored()
    {
        QFETCH(bool, tracks);
        testing::RecordingSeam seam;
        // Each data row uses a program folder of its own, named after its flag.
        const QString program =
            testing::MakeProgramFolder(dir_.filePath(QString("program-tracks-%1").arg(tracks)));
        QString kept;
        {
            dvd::TMainForm form(program);
            form.show();
            // Index 1 keeps subtitles as tracks and index 0 burns them, as the column comment
            // says.
            form.shell->SettingForm->tabTracks->cmbSubtitleMode->setCurrentIndex(tracks ? 1 : 0);
            form.shell->SettingForm->btnOKClick();
            form.OpenDVDFolder(dvd_);
            dvd::TaskTreeModel &tree = form.Tree();
            const QModelIndex title1 = tree.index(0, 0);
            // Title 1 is made current before the restore, which covers the case of a restored
            // first checked item that was already current.
            form.ltvTask->setCurrentIndex(title1);
            tree.UncheckAll();
            tree.SetChecked(title1, true);
            // As the user picks them: through the boxes.
            if (tracks) {
                // Clicking the second entry adds track 1; track 0 was already ticked, giving {0,
                // 1}.
                form.TrackChoices->cmbAudio->showPopup();
                QAbstractItemView *list = form.TrackChoices->cmbAudio->view();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualRect(list->model()->index(1, 0)).center());
                form.TrackChoices->cmbAudio->hidePopup();
                form.TrackChoices->cmbSub->showPopup();
                list = form.TrackChoices->cmbSub->view();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualRect(list->model()->index(1, 0)).center());
                form.TrackChoices->cmbSub->hidePopup();
                QCOMPARE(tree.Node(title1).AudioChecks, (QList<int>{0, 1}));
                QCOMPARE(tree.Node(title1).SubtitleChecks, QList<int>{1});
            } else {
                form.cmbSub->setCurrentIndex(1);
                // setCurrentIndex does not emit activated, so the signal is emitted as a user's
                // pick would emit it.
                emit form.cmbSub->activated(1);
                QCOMPARE(tree.Node(title1).SubtitleIndex, 1);
            }
            // Once written: the title's own entry with the choice in it.
            const QString path = StateFolder() + "/dvdconv-tasks.json";
            // Returns the entry for title 1, chapter 0, or an empty object while the file does not
            // yet hold it, so QTRY_VERIFY keeps retrying.
            const auto titleEntry = [&path] {
                const QJsonArray items = QJsonDocument::fromJson(testing::ReadAll(path))
                                             .object()
                                             .value("list")
                                             .toObject()
                                             .value("items")
                                             .toArray();
                for (const QJsonValue &item : items) {
                    if (item.toObject().value("title").toInt() == 1 &&
                        item.toObject().value("chapter").toInt() == 0)
                        return item.toObject();
                }
                return QJsonObject();
            };
            QTRY_VERIFY(tracks ? !titleEntry().value("subtitleChecks").toArray().isEmpty()
                               : titleEntry().value("subtitle").toInt() == 1);
            kept = QString::fromUtf8(testing::ReadAll(path));
        }
        LeaveAsDead(kept);

        dvd::TMainForm form(program);
        const ShownWhenAsked shown(&form, seam);
        form.show();
        QTRY_COMPARE(seam.events, QStringList{"ask|Restore"});
        shown.Check();
        dvd::TaskTreeModel &tree = form.Tree();
        const QModelIndex title1 = tree.index(0, 0);
        // After the restore, the first checked title is the current one again, and the boxes show
        // its choices.
        QCOMPARE(form.ltvTask->currentIndex(), title1);
        QCOMPARE(tree.Node(title1).SubtitleIndex, 1);
        QCOMPARE(form.cmbSub->currentIndex(), 1);
        QVERIFY(form.cmbSub->currentText() != "None");
        if (tracks) {
            QCOMPARE(tree.Node(title1).AudioChecks, (QList<int>{0, 1}));
            QCOMPARE(tree.Node(title1).SubtitleChecks, QList<int>{1});
            QCOMPARE(tree.Node(tree.index(1, 0, title1)).AudioChecks, (QList<int>{0, 1}));
            // Both audio tracks ticked show as "2 of 2".
            QCOMPARE(form.TrackChoices->cmbAudio->ShownText(), QString("2 of 2"));
            QCOMPARE(form.TrackChoices->cmbSub->ShownText(), form.cmbSub->itemText(1));
            QCOMPARE(form.cmbSub->model()->index(1, 0).data(Qt::CheckStateRole).toInt(),
                     int(Qt::Checked));
        }
    }

    // Rows removed all over a long list (one layout change) are kept out
    // of the saved list as a removal row by row would be.
    void scatteredRemovalKept()
    {
        testing::RecordingSeam seam;
        const QString folder = dir_.filePath("scattered");
        QVERIFY(QDir().mkpath(folder));
        QStringList files;
        // Sixty empty files with zero-padded names f00 to f59, so sorted order matches numeric
        // order.
        for (int i = 0; i < 60; ++i) {
            files << QString("%1/f%2.avi").arg(folder).arg(i, 2, 10, QChar('0'));
            testing::WriteAll(files.last(), QByteArray());
        }
        video::TMainForm form(program_, files);
        form.show();
        QTRY_COMPARE(form.Model().Count(), 60);
        QItemSelection selection;
        // Every even row in one selection, so a single remove takes out 30 rows scattered across
        // the list.
        for (int row = 0; row < 60; row += 2)
            selection.select(form.Model().index(row, 0), form.Model().index(row, 0));
        form.ltvTask->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
        form.tbtnRemoveClick();
        QCOMPARE(form.Model().Count(), 30);
        const QString path = StateFolder() + "/vidconv-tasks.json";
        QStringList kept;
        QElapsedTimer clock;
        clock.start();
        // Polls up to 5 s until the saved list holds 30 inputs, since it is written a little after
        // the change.
        do {
            QTest::qWait(50);
            kept.clear();
            const QJsonArray items = QJsonDocument::fromJson(testing::ReadAll(path))
                                         .object()
                                         .value("list")
                                         .toObject()
                                         .value("items")
                                         .toArray();
            for (const QJsonValue &item : items)
                kept << item.toObject().value("input").toString();
        } while (kept.size() != 30 && clock.elapsed() < 5000);
        QStringList odd;
        for (int i = 1; i < 60; i += 2)
            odd << files.at(i);
        // The odd files must remain, in their original order.
        QCOMPARE(kept, odd);
    }

    void killedRunRestored_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("restore");
        QTest::newRow("video, restored") << "video" << true;
        QTest::newRow("video, discarded") << "video" << false;
        QTest::newRow("DVD, restored") << "dvd" << true;
    }

    void killedRunRestored()
    {
        QFETCH(QString, program);
        QFETCH(bool, restore);
        const bool video = program == "video";
        const QString out = dir_.filePath(QString("out-%1-%2").arg(program).arg(restore));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(TaskFiles().isEmpty());

        // The first run: three items, killed once the second has begun.
        bool killed = false;
        // The helper takes the program, program folder, output folder, profile, answer to the
        // restore question, then the inputs. It is killed on "started|1", once the second item has
        // begun.
        const QStringList first = RunHelper(QStringList{program, program_, out, kProfile, "yes"} +
                                                (video ? clips_.mid(0, 3) : QStringList{dvd_}),
                                            "started|1", &killed);
        QVERIFY2(killed, qPrintable(first.join('\n')));
        // The first run finds no list, so it must not ask.
        QVERIFY2(Starting(first, "ask|").isEmpty(), qPrintable(first.join('\n')));
        const QStringList firstEnded = Starting(first, "ended|");
        QCOMPARE(firstEnded.size(), 1);
        // In an "ended|" line, field 2 is the state and field 3 the output path.
        const QStringList fields = firstEnded.first().split('|');
        QCOMPARE(fields.at(2), QString("Complete"));
        const QString firstOutput = fields.at(3);
        QVERIFY(QFileInfo(firstOutput).isFile());
        const QByteArray bytes = testing::ReadAll(firstOutput);
        const QDateTime time = QFileInfo(firstOutput).lastModified();
        QCOMPARE(TaskFiles().size(), 1); // the dead window's list stays
        // Sleeps past one second so any rewrite of the first output shows in its time stamp, even
        // where times have one-second resolution.
        QTest::qSleep(1100);             // a second write would show in the time stamp

        // The next start: asked once; then the run.
        const QStringList next =
            RunHelper(QStringList{program, program_, out, kProfile, restore ? "yes" : "no"} +
                          (video ? QStringList{clips_.at(3)} : QStringList{dvd_}),
                      QString(), &killed);
        QVERIFY2(!killed && next.contains("done"), qPrintable(next.join('\n')));
        // Asked exactly once, with all three items and the one finished before the kill.
        QCOMPARE(Starting(next, "ask|"),
                 QStringList{"ask|Restore|Restore the last task list (3 items, 1 already "
                             "converted)?"});
        // The run's own end is all there is to say.
        const QStringList messages = Starting(next, "message|");
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains("completed successfully"), qPrintable(messages.first()));
        const QStringList ended = Starting(next, "ended|");
        if (video) {
            // The rest of the list, then the command line's file.
            const QStringList rows =
                restore ? QStringList{"row|" + clips_.at(1) + "|OK", "row|" + clips_.at(2) + "|OK",
                                      "row|" + clips_.at(3) + "|OK"}
                        : QStringList{"row|" + clips_.at(3) + "|OK"};
            QCOMPARE(Starting(next, "row|"), rows);
        } else {
            // The converted title is there, unchecked; the others checked.
            QCOMPARE(Starting(next, "node|"),
                     (QStringList{"node|1|0|0", "node|2|0|1", "node|3|0|1"}));
        }
        // Traced: video without restore converts only d.avi (1); video with restore converts b, c
        // and d (3); the DVD converts titles 2 and 3 (2).
        QCOMPARE(ended.size(), video && !restore ? 1 : 2 + (video ? 1 : 0));
        QStringList outputs{firstOutput};
        for (const QString &line : ended) {
            const QStringList parts = line.split('|');
            QCOMPARE(parts.at(2), QString("Complete"));
            // Each output is new: not the first run's output and not one already seen in this run.
            QVERIFY2(!outputs.contains(parts.at(3)), qPrintable(line));
            outputs << parts.at(3);
        }
        // Nothing converted twice: the first output as it was, no copy of it.
        QCOMPARE(testing::ReadAll(firstOutput), bytes);
        QCOMPARE(QFileInfo(firstOutput).lastModified(), time);
        QStringList names;
        for (const QString &path : std::as_const(outputs))
            names << QFileInfo(path).fileName();
        names.sort();
        // Hidden files are listed too, so a stray hidden file left in the folder would fail the
        // comparison.
        QStringList inFolder = QDir(out).entryList(QDir::Files | QDir::Hidden);
        inFolder.sort();
        QCOMPARE(inFolder, names);
        // An ordinary end keeps nothing to restore.
        QCOMPARE(TaskFiles(), QStringList());
    }
};

// A full application, since these tests make windows under the offscreen platform.
QTEST_MAIN(TestRestoreWindow)
#include "tst_restore_window.moc"
