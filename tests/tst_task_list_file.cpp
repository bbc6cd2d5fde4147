// The task list a window keeps on disk: which file a window takes, when the
// list a dead owner left is offered back, and that a damaged or foreign file
// is no list and no crash.
#include "common/run_files.h"
#include "common/task_list_file.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds one entry as the list stores it, a state text and whether the entry is checked; entries
// are checked unless told otherwise.
QJsonObject Item(const QString &state, bool checked = true)
{
    return QJsonObject{{"state", state}, {"checked", checked}};
}

// Puts the entries under "items", the shape CountTasks reads and the shape a file keeps under
// "list".
QJsonObject ListOf(const QList<QJsonObject> &items)
{
    QJsonArray array;
    for (const QJsonObject &item : items)
        array.append(item);
    return QJsonObject{{"items", array}};
}

// Builds a whole file: format tag, version 1, program, owner run file path and list. The rows
// below change one field at a time to get a file the reader must refuse.
QByteArray FileOf(const QString &program, const QString &owner, const QJsonObject &list)
{
    return QJsonDocument(QJsonObject{{"format", "velora task list"},
                                     {"version", 1},
                                     {"program", program},
                                     {"owner", owner},
                                     {"list", list}})
        .toJson();
}

} // namespace

class TestTaskListFile : public QObject {
    Q_OBJECT

private:
    // One temporary root for every test; QTemporaryDir removes it, and all under it, when the test
    // object goes.
    QTemporaryDir dir_;
    int folders_ = 0;

    // A fresh state folder with its own run files, one per test row.
    QString NewFolder()
    {
        // Pre-increment, so the first folder is state1 and no two tests or rows share one.
        const QString folder = dir_.filePath("state" + QString::number(++folders_));
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    // Every later test writes under dir_, so a root that could not be made stops the run here.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void countTasks_data()
    {
        QTest::addColumn<QStringList>("states"); // "-" before a name: not checked
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("complete");
        QTest::addColumn<bool>("restorable");
        // Restorable holds when a checked entry is not complete. In "mixed" only "complete" counts
        // as done, so 1 of 4, and running, failed and waiting leave three to convert.
        QTest::newRow("empty") << QStringList() << 0 << 0 << false;
        QTest::newRow("one waiting") << QStringList{"waiting"} << 1 << 0 << true;
        QTest::newRow("all complete") << QStringList{"complete", "complete"} << 2 << 2 << false;
        QTest::newRow("mixed") << QStringList{"complete", "running", "failed", "waiting"} << 4 << 1
                               << true;
        QTest::newRow("unchecked do not count")
            << QStringList{"complete", "-waiting", "-complete"} << 1 << 1 << false;
        QTest::newRow("unknown state waits") << QStringList{"paused?"} << 1 << 0 << true;
    }

    void countTasks()
    {
        QFETCH(QStringList, states);
        QFETCH(int, items);
        QFETCH(int, complete);
        QFETCH(bool, restorable);
        QList<QJsonObject> list;
        for (const QString &state : states)
            list << Item(state.startsWith('-') ? state.mid(1) : state, !state.startsWith('-'));
        const common::TaskListCounts counts = common::CountTasks(ListOf(list));
        QCOMPARE(counts.items, items);
        QCOMPARE(counts.complete, complete);
        QCOMPARE(counts.Restorable(), restorable);
    }

    // Whatever lies in the file, the window takes it as a free place and
    // offers nothing back.
    void damagedOrForeignIgnored_data()
    {
        QTest::addColumn<QByteArray>("content");
        const QJsonObject list = ListOf({Item("waiting")});
        QTest::newRow("empty file") << QByteArray();
        // The first 40 bytes end inside the object, so the text is not complete JSON.
        QTest::newRow("cut short") << FileOf("vidconv", "/nowhere/1.run", list).left(40);
        QTest::newRow("not JSON") << QByteArray("\x01\x02garbage\xff\xfe", 12);
        QTest::newRow("an array") << QByteArray("[1, 2, 3]");
        QTest::newRow("a number") << QByteArray("42");
        // Empty owner here, so only the format tag makes it foreign.
        QTest::newRow("other format")
            << FileOf("vidconv", "", list).replace("velora task list", "something else");
        QTest::newRow("other program") << FileOf("dvdconv", "/nowhere/1.run", list);
        // QJsonDocument's indented output writes a space after the colon, which is what this
        // replace looks for.
        QTest::newRow("other version") << FileOf("vidconv", "/nowhere/1.run", list)
                                              .replace("\"version\": 1", "\"version\": 99");
        QTest::newRow("no items") << FileOf("vidconv", "/nowhere/1.run", QJsonObject{});
        QTest::newRow("items not a list")
            << FileOf("vidconv", "/nowhere/1.run", QJsonObject{{"items", "many"}});
        // Written by hand because FileOf always puts an object under "list".
        QTest::newRow("list not an object")
            << QByteArray(R"({"format":"velora task list","version":1,"program":"vidconv",)"
                          R"("owner":"","list":[1]})");
        // The empty owner text becomes an object; every other field is as a good file has it.
        QTest::newRow("owner not a text")
            << FileOf("vidconv", "", list).replace("\"owner\": \"\"", "\"owner\": {\"a\": 1}");
    }

    void damagedOrForeignIgnored()
    {
        QFETCH(QByteArray, content);
        const QString folder = NewFolder();
        // The first name a window tries, where the bad content is placed.
        const QString path = folder + "/vidconv-tasks.json";
        testing::WriteAll(path, content);
        common::RunFiles owner(folder + "/runs");
        common::TaskListFile file("vidconv", folder, &owner);
        // Claim returns the list left to restore, empty for none, yet the window still holds this
        // first name: an unreadable file counts as free.
        QVERIFY(file.Claim().isEmpty());
        QVERIFY(file.Claimed());
        QCOMPARE(file.Path(), path);
        // SetSource gives the function that builds the list at save time; SaveNow writes it over
        // the bad content.
        file.SetSource([] { return ListOf({Item("waiting")}); });
        file.SaveNow();
        QJsonObject read;
        // ReadTaskListFile is true only for a file it accepts, and puts the whole file object in
        // read; the owner is now this run file.
        QVERIFY(common::ReadTaskListFile(path, "vidconv", &read));
        QCOMPARE(read.value("owner").toString(), owner.Path());
    }

    void deadOwnerOffered_data()
    {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<bool>("offered");
        QTest::newRow("one left") << QStringList{"complete", "running", "waiting"} << true;
        // Failed counts as not converted, so it is offered.
        QTest::newRow("failed is left") << QStringList{"complete", "failed"} << true;
        QTest::newRow("all converted") << QStringList{"complete", "complete"} << false;
        QTest::newRow("nothing") << QStringList() << false;
    }

    // The owner's run file is gone, or there without its lock: the list is
    // offered when something is left to convert, and kept until a save.
    void deadOwnerOffered()
    {
        QFETCH(QStringList, states);
        QFETCH(bool, offered);
        // Each row runs twice, once per way the owner can be dead.
        for (const bool runFileLeft : {false, true}) {
            const QString folder = NewFolder();
            const QString dead = folder + "/runs/4242-dead.run";
            QVERIFY(QDir().mkpath(folder + "/runs"));
            if (runFileLeft)
                testing::WriteAll(dead, "velora run 4242 vidconv\n");
            QList<QJsonObject> items;
            for (const QString &state : states)
                items << Item(state);
            const QString path = folder + "/vidconv-tasks.json";
            testing::WriteAll(path, FileOf("vidconv", dead, ListOf(items)));

            common::RunFiles owner(folder + "/runs");
            common::TaskListFile file("vidconv", folder, &owner);
            // Claim takes the dead owner's file under the first name and hands back its list only
            // when there is something to restore.
            const QJsonObject left = file.Claim();
            QCOMPARE(file.Path(), path);
            QCOMPARE(!left.isEmpty(), offered);
            if (offered)
                QCOMPARE(left.value("items").toArray().size(), states.size());
            // Taken at once, the list still in it: a crash now keeps it.
            QJsonObject read;
            QVERIFY(common::ReadTaskListFile(path, "vidconv", &read));
            QCOMPARE(read.value("owner").toString(), owner.Path());
            // An offered list stays in the file until the next save; a list with nothing left is
            // not kept, so the file holds no items.
            QCOMPARE(read.value("list").toObject().value("items").toArray().size(),
                     offered ? states.size() : 0);
        }
    }

    // A live owner keeps its file, whether another process or another
    // window of this one: the next window takes the next file.
    void liveOwnerKeepsItsList()
    {
        const QString folder = NewFolder();
        // A second RunFiles in the same runs folder stands for a live owner for the whole test.
        common::RunFiles other(folder + "/runs");
        const QByteArray theirs = FileOf("vidconv", other.Path(), ListOf({Item("running")}));
        testing::WriteAll(folder + "/vidconv-tasks.json", theirs);

        common::RunFiles owner(folder + "/runs");
        common::TaskListFile first("vidconv", folder, &owner);
        QVERIFY(first.Claim().isEmpty());
        // The first name is held by a live owner, so this window takes -2.
        QCOMPARE(first.Path(), folder + "/vidconv-tasks-2.json");
        common::TaskListFile second("vidconv", folder, &owner);
        QVERIFY(second.Claim().isEmpty());
        // Same owner as first, yet -3: a file this process's other window holds is live too.
        QCOMPARE(second.Path(), folder + "/vidconv-tasks-3.json");
        // The other program's list is a file of its own.
        common::TaskListFile dvd("dvdconv", folder, &owner);
        QVERIFY(dvd.Claim().isEmpty());
        QCOMPARE(dvd.Path(), folder + "/dvdconv-tasks.json");
        // The live owner's file is left byte for byte.
        QCOMPARE(testing::ReadAll(folder + "/vidconv-tasks.json"), theirs);
    }

    void noFreeFileKeepsNoList()
    {
        const QString folder = NewFolder();
        common::RunFiles owner(folder + "/runs");
        // Held by pointer in the list so each claimed file stays alive, and so claimed, until the
        // test ends.
        QList<std::shared_ptr<common::TaskListFile>> files;
        // kSlots windows take every name there is for one program.
        for (int i = 0; i < common::TaskListFile::kSlots; ++i) {
            files << std::make_shared<common::TaskListFile>("vidconv", folder, &owner);
            files.last()->Claim();
            QVERIFY(files.last()->Claimed());
        }
        common::TaskListFile extra("vidconv", folder, &owner);
        QVERIFY(extra.Claim().isEmpty());
        // With all names taken the window holds no file, and Claimed says so.
        QVERIFY(!extra.Claimed());
        extra.SaveNow(); // nothing to write to, and no harm
    }

    // An ordinary end leaves nothing to restore; a window that let go of
    // its file leaves it as it was.
    void endsRemoveOrRelease()
    {
        const QString folder = NewFolder();
        common::RunFiles owner(folder + "/runs");
        QString path;
        {
            // Claim writes the file at once, so it exists before any save.
            common::TaskListFile file("vidconv", folder, &owner);
            file.Claim();
            path = file.Path();
            QVERIFY(QFileInfo::exists(path));
        }
        // A window that ends without Release removes its file.
        QVERIFY(!QFileInfo::exists(path));
        {
            common::TaskListFile file("vidconv", folder, &owner);
            // The first name is free again, so this window takes the same path.
            file.Claim();
            file.Release();
        }
        // After Release the destructor leaves the file on disk.
        QVERIFY(QFileInfo::exists(path));
    }

    // A burst of changes makes one write; SaveNow writes at once.
    void changesCoalesce()
    {
        const QString folder = NewFolder();
        common::RunFiles owner(folder + "/runs");
        common::TaskListFile file("vidconv", folder, &owner);
        file.Claim();
        int built = 0;
        file.SetSource([&built] {
            ++built;
            return ListOf({Item("waiting")});
        });
        // Changed only schedules a save; 5000 calls in a row build nothing at once.
        for (int i = 0; i < 5000; ++i)
            file.Changed();
        QCOMPARE(built, 0);
        // Within five seconds the scheduled save builds the list once.
        QTRY_COMPARE_WITH_TIMEOUT(built, 1, 5000);
        // Two coalesce periods with no second build show only one save was queued.
        QTest::qWait(2 * common::TaskListFile::kCoalesceMs);
        QCOMPARE(built, 1);
        file.SaveNow();
        // SaveNow builds and writes at once, with nothing pending.
        QCOMPARE(built, 2);
    }

    void unwritableFolderKeepsNoList()
    {
        const QString folder = NewFolder();
        // A plain file where a folder of the state path must be, so that folder cannot be made.
        testing::WriteAll(folder + "/blocked", "a file where the state folder would be");
        common::RunFiles owner(folder + "/runs");
        common::TaskListFile file("vidconv", folder + "/blocked/velora", &owner);
        QVERIFY(file.Claim().isEmpty());
        // Without a folder no file is claimed and Claim offers nothing.
        QVERIFY(!file.Claimed());
    }
};

QTEST_MAIN(TestTaskListFile)
#include "tst_task_list_file.moc"
