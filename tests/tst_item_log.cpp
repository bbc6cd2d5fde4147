// The log per item: its file name, what it holds (a failed item's whole
// story), its size bound and the pruning of old logs.
#include "common/item_log.h"
#include "test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

using common::FindItemLog;
using common::ItemLog;
using common::LogFileName;

namespace {

// Sets a file's modification time to when.
bool Touch(const QString &path, const QDateTime &when)
{
    struct utimbuf times;
    times.actime = times.modtime = static_cast<time_t>(when.toSecsSinceEpoch());
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

// A log's name as the programs make it, numbered.
QString LogName(int number)
{
    return common::LogFileName(QDateTime(QDate(2026, 1, 1), QTime(12, 0, 0)), "vidconv",
                               "item " + QString::number(number));
}

} // namespace

class TestItemLog : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    void initTestCase() { testing::UsePrivateHome(dir_.filePath("home")); }

    void logFolder_data()
    {
        QTest::addColumn<QString>("stateHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_STATE_HOME") << "/tmp/st"
                                        << "/tmp/st/velora/logs";
        QTest::newRow("unset") << ""
                               << "HOME/.local/state/velora/logs";
        QTest::newRow("relative: ignored") << "rel/st"
                                           << "HOME/.local/state/velora/logs";
    }
    void logFolder()
    {
        QFETCH(QString, stateHome);
        QFETCH(QString, expected);
        if (stateHome.isEmpty())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", stateHome.toUtf8());
        expected.replace("HOME", QDir::homePath());
        QCOMPARE(common::LogFolder(), expected);
        qunsetenv("XDG_STATE_HOME");
    }

    // Date, program and name; whatever the item's name holds, one safe file.
    void fileName_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Title01.mp4"
                               << "2026-12-13_211502_vidconv_Title01.mp4.log";
        QTest::newRow("blanks and separators")
            << "my clip/part:1?.avi"
            << "2026-12-13_211502_vidconv_my_clip_part_1_.avi.log";
        QTest::newRow("leading dots") << "..hidden"
                                      << "2026-12-13_211502_vidconv_hidden.log";
        QTest::newRow("control characters") << "a\nb\tc\x01"
                                            << "2026-12-13_211502_vidconv_a_b_c_.log";
        QTest::newRow("empty") << ""
                               << "2026-12-13_211502_vidconv_item.log";
        QTest::newRow("non-ASCII kept") << "Été 東京.mkv"
                                        << "2026-12-13_211502_vidconv_Été_東京.mkv.log";
        QTest::newRow("long, cut")
            << QString(300, 'x') << "2026-12-13_211502_vidconv_" + QString(80, 'x') + ".log";
    }
    void fileName()
    {
        QFETCH(QString, item);
        QFETCH(QString, expected);
        const QDateTime when(QDate(2026, 12, 13), QTime(21, 15, 2));
        QCOMPARE(common::LogFileName(when, "vidconv", item), expected);
    }

    // Older than the age go, then all past the newest count.
    void prune_data()
    {
        QTest::addColumn<QList<int>>("ageDays"); // one file each, named by its position
        QTest::addColumn<int>("maxAgeDays");
        QTest::addColumn<int>("maxFiles");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("all young, few")
            << QList<int>{0, 1, 2} << 30 << 500 << QStringList{"0.log", "1.log", "2.log"};
        QTest::newRow("past the age")
            << QList<int>{0, 29, 31, 90} << 30 << 500 << QStringList{"0.log", "1.log"};
        QTest::newRow("past the count: the newest stay")
            << QList<int>{5, 1, 3, 2, 4} << 30 << 3 << QStringList{"1.log", "2.log", "3.log"};
        QTest::newRow("age and count")
            << QList<int>{40, 1, 2, 3} << 30 << 2 << QStringList{"1.log", "2.log"};
        QTest::newRow("nothing kept") << QList<int>{1, 2} << 30 << 0 << QStringList{};
    }
    void prune()
    {
        QFETCH(QList<int>, ageDays);
        QFETCH(int, maxAgeDays);
        QFETCH(int, maxFiles);
        QFETCH(QStringList, kept);
        QTemporaryDir folder;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < ageDays.size(); ++i) {
            const QString path = folder.filePath(LogName(i));
            testing::WriteAll(path, "log");
            QVERIFY(Touch(path, now.addDays(-ageDays.at(i)).addSecs(-i)));
        }
        // Not logs of the programs' making: never pruned, however old.
        const QStringList foreign{"notes.txt", "important.log", "2026-01-01_120000_vidconv.log",
                                  "2026-01-01_1200_vidconv_x.log"};
        for (const QString &name : foreign) {
            testing::WriteAll(folder.filePath(name), "mine");
            QVERIFY(Touch(folder.filePath(name), now.addDays(-400)));
        }
        QCOMPARE(common::PruneLogs(folder.path(), now, maxAgeDays, maxFiles),
                 int(ageDays.size() - kept.size()));
        QStringList expected;
        for (const QString &name : kept)
            expected << LogName(name.chopped(4).toInt());
        QStringList left;
        for (const QString &name : QDir(folder.path()).entryList(QDir::Files, QDir::Name)) {
            if (!foreign.contains(name))
                left << name;
        }
        expected.sort();
        QCOMPARE(left, expected);
        for (const QString &name : foreign)
            QVERIFY2(QFile::exists(folder.filePath(name)), qPrintable(name));
    }

    // A logs folder that is a link to another folder is not pruned: the
    // other folder is not the programs' own.
    void pruneNeverThroughALink()
    {
        QTemporaryDir scratch;
        const QString elsewhere = scratch.filePath("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        const QDateTime now = QDateTime::currentDateTime();
        for (const QString &name : {LogName(1), QString("important.log")}) {
            testing::WriteAll(elsewhere + "/" + name, "kept");
            QVERIFY(Touch(elsewhere + "/" + name, now.addDays(-60)));
        }
        const QString logs = scratch.filePath("logs");
        QVERIFY(QFile::link(elsewhere, logs));
        QCOMPARE(common::PruneLogs(logs, now, 30, 0), 0);
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files).size(), 2);
        // Nor a folder reached through a linked parent.
        QVERIFY(QFile::link(scratch.path(), scratch.filePath("up")));
        QCOMPARE(common::PruneLogs(scratch.filePath("up/elsewhere"), now, 30, 0), 0);
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files).size(), 2);
    }

    // Opening a log prunes the folder to 500 files including the new one.
    void openKeepsAtMost500()
    {
        QTemporaryDir folder;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 505; ++i) {
            const QString path = folder.filePath(LogName(i));
            testing::WriteAll(path, "");
            QVERIFY(Touch(path, now.addSecs(-1000 + i)));
        }
        ItemLog log;
        QVERIFY(log.Open("dvdconv", "Title01.avi", folder.path()));
        QCOMPARE(QDir(folder.path()).entryList({"*.log"}, QDir::Files).size(), 500);
        QVERIFY(QFile::exists(log.Path()));
        QVERIFY(!QFile::exists(folder.filePath(LogName(0))));
        QVERIFY(QFile::exists(folder.filePath(LogName(504))));
    }

    // A tool that prints without end fills no disk: the log stops at its
    // cap, says so, and still ends with the verdict.
    void sizeIsBounded()
    {
        QTemporaryDir folder;
        ItemLog log;
        QVERIFY(log.Open("vidconv", "endless.avi", folder.path()));
        log.Command("/p/wmaspi.dll", {"-i", "my file.avi", "it's"});
        const QByteArray line(1000, 'x');
        for (int i = 0; i < 6000; ++i) // 6 MB offered
            log.Output(line + "\n");
        const QString path = log.Path();
        log.Verdict("Failed", "wmaspi.dll ended with exit code 1");
        const QByteArray text = testing::ReadAll(path);
        QVERIFY(text.size() <= ItemLog::kMaxBytes + 1024);
        QVERIFY(text.startsWith("vidconv: endless.avi ("));
        QVERIFY(text.contains("\n$ /p/wmaspi.dll -i 'my file.avi' 'it'\\''s'\n"));
        QVERIFY(text.contains("\n… cut"));
        QVERIFY(text.endsWith("\nFailed: wmaspi.dll ended with exit code 1\n"));
    }

    // Two items of one name in one second each get a log.
    void sameNameTwice()
    {
        QTemporaryDir folder;
        ItemLog first, second;
        QVERIFY(first.Open("vidconv", "a.avi", folder.path()));
        QVERIFY(second.Open("vidconv", "a.avi", folder.path()));
        QVERIFY(first.Path() != second.Path());
    }

    // An item's log found again: the one named when it is one of the item's
    // logs in the folder, else the newest of them; of two in one second the
    // later one ("-2").
    void findItemLog()
    {
        QTemporaryDir folder;
        const QString logs = folder.filePath("logs");
        QVERIFY(QDir().mkpath(logs));
        const QDateTime then(QDate(2026, 3, 1), QTime(10, 0, 0));
        const auto at = [&](const QDateTime &when, const QString &program, const QString &item) {
            const QString path = logs + "/" + LogFileName(when, program, item);
            testing::WriteAll(path, "x");
            return path;
        };
        const QString older = at(then, "vidconv", "my clip.avi");
        const QString newer = at(then.addSecs(5), "vidconv", "my clip.avi");
        const QString again = QString(newer).replace(".log", "-2.log");
        testing::WriteAll(again, "x");
        at(then.addSecs(9), "dvdconv", "my clip.avi");     // another program's
        at(then.addSecs(9), "vidconv", "my clip.avi.mkv"); // another item's
        testing::WriteAll(logs + "/my clip.avi.log", "x"); // no log's name
        QCOMPARE(FindItemLog("vidconv", "my clip.avi", older, logs), older);
        QCOMPARE(FindItemLog("vidconv", "my clip.avi", QString(), logs), again);
        QCOMPARE(FindItemLog("vidconv", "my clip.avi", logs + "/../logs/x.log", logs), again);
        QCOMPARE(FindItemLog("vidconv", "other.avi", QString(), logs), QString());
        // Through a linked folder: nothing.
        QVERIFY(QFile::link(logs, folder.filePath("linked")));
        QCOMPARE(FindItemLog("vidconv", "my clip.avi", QString(), folder.filePath("linked")),
                 QString());
        QCOMPARE(FindItemLog("vidconv", "my clip.avi", QString(), QString()), QString());
    }

    // A folder that cannot be made: no log, and nothing else fails.
    void folderRefused()
    {
        QTemporaryDir folder;
        testing::WriteAll(folder.filePath("file"), "x");
        ItemLog log;
        QVERIFY(!log.Open("vidconv", "a.avi", folder.filePath("file/logs")));
        QVERIFY(log.Path().isEmpty());
        log.Output("nothing");
        log.Verdict("Failed", "x");
    }

    // A failed item of the command-line mode: "log: PATH" after its reason,
    // and the log holds the command, all the tool said, its end and the
    // verdict; a complete item's log is there too.
    void failedItemLogged()
    {
        const QString good = dir_.filePath("good.avi");
        QVERIFY(testing::MakeClip(good, 1, {"-c:v", "mpeg4", "-an"}, true, false, "160x120"));
        const QString broken = dir_.filePath("broken.mpg");
        testing::WriteAll(broken, "garbage");
        const QString out = dir_.filePath("out");
        QDir().mkpath(out);
        const QString state = dir_.filePath("state");
        QByteArray output;
        QCOMPARE(testing::RunProgram(
                     testing::ProgramFolder() + "/vidconv",
                     {"--convert", "--profile", "AVI - MPEG-4 MP3", "--output", out, good, broken},
                     &output, 120000, QString(), "XDG_STATE_HOME=" + state.toUtf8()),
                 1);
        const QRegularExpression logLine(
            "\nvidconv: broken\\.mpg: [^\n]+\nvidconv: log: ([^\n]+)\n");
        const QRegularExpressionMatch match = logLine.match(QString::fromUtf8(output));
        QVERIFY2(match.hasMatch(), output.constData());
        const QString path = match.captured(1);
        QVERIFY2(path.startsWith(state + "/velora/logs/") &&
                     path.endsWith("_vidconv_broken.mpg.log"),
                 qPrintable(path));
        const QString text = QString::fromUtf8(testing::ReadAll(path));
        QVERIFY2(QRegularExpression("\n\\$ \\S+/wmaspi\\.dll .*-i \\S+/broken\\.mpg ")
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
        QVERIFY2(text.contains("Invalid data found when processing input"), qPrintable(text));
        QVERIFY2(text.contains("\n-- exit status 1\n"), qPrintable(text));
        QVERIFY2(QRegularExpression("\nFailed: [^\n]*is not a video or sound file that can be read")
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
        const QStringList logs = QDir(state + "/velora/logs").entryList({"*.log"}, QDir::Files);
        QCOMPARE(logs.size(), 2);
        const QString goodLog =
            state + "/velora/logs/" + logs.filter("_vidconv_good.avi.log").value(0);
        QVERIFY(testing::ReadAll(goodLog).endsWith("\nComplete\n"));
    }
};

QTEST_GUILESS_MAIN(TestItemLog)
#include "tst_item_log.moc"
