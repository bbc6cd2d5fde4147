// The DVD program's title/chapter tree without a DVD: check commands,
// choices copied from a title to its chapters, trimmed times and output names.
#include "common/time_text.h"
#include "dvd/disc/task_tree.h"

#include <QSignalSpy>
#include <QTest>

using namespace dvd;

namespace {

// Two titles: 1 with chapters 1 and 2, 2 with chapter 1.
void Fill(TaskTreeModel &tree)
{
    // Title 1 lasts 60 seconds and its two chapters split it at 30; title 2 lasts 20.
    // checkByLength counts on these lengths.
    const QModelIndex one =
        tree.AddTitleNode(1, "Title 1", "16:9", "00:00:00", "00:01:00", "Title01",
                          {"English", "Deutsch"}, {"en", "de"}, {"None", "English"}, 2);
    tree.AddChapterNode(one, 1, "Chapter 1", "00:00:00", "00:00:30", "Title01-Chapter01");
    tree.AddChapterNode(one, 2, "Chapter 2", "00:00:30", "00:01:00", "Title01-Chapter02");
    const QModelIndex two = tree.AddTitleNode(2, "Title 2", "4:3", "00:00:00", "00:00:20",
                                              "Title02", {"English"}, {"en"}, {"None"}, 1);
    tree.AddChapterNode(two, 1, "Chapter 1", "00:00:00", "00:00:20", "Title02-Chapter01");
}

// Output base names of the checked nodes, in the order CheckedNodes gives them.
QStringList CheckedNames(const TaskTreeModel &tree)
{
    QStringList names;
    for (const QModelIndex &node : tree.CheckedNodes())
        names << tree.Node(node).OutputBaseName;
    return names;
}

} // namespace

class TestTaskTree : public QObject {
    Q_OBJECT

private slots:
    void checkCommands_data()
    {
        // The kind is carried as an int and cast back to CheckKind in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("checked");
        QTest::newRow("everything")
            << int(TaskTreeModel::CheckKind::Everything)
            << QStringList{"Title01", "Title01-Chapter01", "Title01-Chapter02", "Title02",
                           "Title02-Chapter01"};
        QTest::newRow("titles") << int(TaskTreeModel::CheckKind::Titles)
                                << QStringList{"Title01", "Title02"};
        QTest::newRow("chapters") << int(TaskTreeModel::CheckKind::Chapters)
                                  << QStringList{"Title01-Chapter01", "Title01-Chapter02",
                                                 "Title02-Chapter01"};
    }
    void checkCommands()
    {
        QFETCH(int, kind);
        TaskTreeModel tree;
        Fill(tree);
        // Counts CheckToggled while CheckAll runs.
        QSignalSpy toggled(&tree, &TaskTreeModel::CheckToggled);
        tree.CheckAll(TaskTreeModel::CheckKind(kind));
        // Tree order: a title, its chapters, the next title.
        QTEST(CheckedNames(tree), "checked");
        QCOMPARE(toggled.count(), 0); // only the user's click says so
        // UncheckAll clears titles and chapters alike, whichever kind was checked.
        tree.UncheckAll();
        QVERIFY(tree.CheckedNodes().isEmpty());
    }

    // "Check titles between … and … minutes" ticks the titles of that
    // length, duplicates and play-alls left out; the first play is checked
    // once known.
    void checkByLength_data()
    {
        QTest::addColumn<double>("least");
        QTest::addColumn<double>("most");
        QTest::addColumn<QStringList>("checked");
        QTest::newRow("both") << 0.0 << 60.0 << QStringList{"Title01", "Title02"};
        // Title 2 lasts exactly 20 and is taken; title 3 also lasts 20 but is a duplicate and
        // stays unchecked.
        QTest::newRow("ends included") << 20.0 << 20.0 << QStringList{"Title02"};
        // Title 4 lasts 80 and falls in this range, but as a play-all it is skipped, leaving title
        // 1 alone.
        QTest::newRow("longer only") << 21.0 << 600.0 << QStringList{"Title01"};
        QTest::newRow("none") << 61.0 << 600.0 << QStringList();
    }
    void checkByLength()
    {
        QFETCH(double, least);
        QFETCH(double, most);
        TaskTreeModel tree;
        Fill(tree);
        // Same length as title 2 and marked a duplicate of it.
        const QModelIndex copy = tree.AddTitleNode(3, "Title 3", "4:3", "00:00:00", "00:00:20",
                                                   "Title03", {"English"}, {"en"}, {"None"}, 1);
        tree.Node(copy).DuplicateOf = 2;
        // Eighty seconds long and marked as a play-all.
        const QModelIndex all = tree.AddTitleNode(4, "Title 4", "4:3", "00:00:00", "00:01:20",
                                                  "Title04", {"English"}, {"en"}, {"None"}, 1);
        tree.Node(all).PlayAll = true;
        QFETCH(QStringList, checked);
        // CheckTitlesBetween returns how many titles it checked.
        QCOMPARE(tree.CheckTitlesBetween(least, most), int(checked.size()));
        QCOMPARE(CheckedNames(tree), checked);
    }

    void firstPlayAndTooltip()
    {
        TaskTreeModel tree;
        Fill(tree);
        // While no first play is known, CheckFirstPlay returns false and checks nothing.
        QVERIFY(!tree.CheckFirstPlay());
        QVERIFY(tree.CheckedNodes().isEmpty());
        // Row 1 is title 2; a title with no marks has no tooltip.
        QVERIFY(!tree.data(tree.index(1, 0), Qt::ToolTipRole).isValid());
        QSignalSpy changed(&tree, &QAbstractItemModel::dataChanged);
        tree.SetFirstPlay(2);
        tree.SetInterlace(2, "telecined");
        // At least one dataChanged per setter; the model may send more.
        QVERIFY(changed.count() >= 2);
        QVERIFY(tree.CheckFirstPlay());
        // Only the first-play title is checked, none of its chapters.
        QCOMPARE(CheckedNames(tree), QStringList{"Title02"});
        // The marks are joined by a newline, the first-play line before the picture line.
        QCOMPARE(tree.data(tree.index(1, 0), Qt::ToolTipRole).toString(),
                 QString("The disc plays this title first\nPicture: telecined"));
        // Marking title 1 as a duplicate of title 2 puts a line naming title 2 with a two-digit
        // number in its tooltip.
        tree.Node(tree.index(0, 0)).DuplicateOf = 2;
        QCOMPARE(tree.data(tree.index(0, 0), Qt::ToolTipRole).toString(),
                 QString("Duplicate of Title 02"));
        // Chapters carry no marks of their own.
        QVERIFY(!tree.data(tree.index(0, 0, tree.index(1, 0)), Qt::ToolTipRole).isValid());
    }

    void userClickSaysSo()
    {
        TaskTreeModel tree;
        Fill(tree);
        QSignalSpy toggled(&tree, &TaskTreeModel::CheckToggled);
        // Second chapter of title 1.
        const QModelIndex chapter = tree.index(1, 0, tree.index(0, 0));
        // A check state set through setData is the user's click, and it raises CheckToggled once.
        QVERIFY(tree.setData(chapter, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(CheckedNames(tree), QStringList{"Title01-Chapter02"});
        // Only the first column holds a check box; setting a check state on the output column is
        // refused.
        QVERIFY(!tree.setData(chapter.siblingAtColumn(TaskTreeModel::kOutput), Qt::Unchecked,
                              Qt::CheckStateRole));
    }

    void choices_data()
    {
        QTest::addColumn<bool>("onTitle");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QList<int>>("values"); // title, chapter 1, chapter 2
        // Set on a title, the value goes to the title and both its chapters (1, 1, 1); set on a
        // chapter, only that chapter changes (0, 1, 0).
        const int audio = int(TaskTreeModel::Choice::Audio);
        const int subtitle = int(TaskTreeModel::Choice::Subtitle);
        const int angle = int(TaskTreeModel::Choice::Angle);
        QTest::newRow("audio on the title") << true << audio << QList<int>{1, 1, 1};
        QTest::newRow("subtitle on the title") << true << subtitle << QList<int>{1, 1, 1};
        QTest::newRow("angle on the title") << true << angle << QList<int>{1, 1, 1};
        QTest::newRow("audio on a chapter") << false << audio << QList<int>{0, 1, 0};
        QTest::newRow("angle on a chapter") << false << angle << QList<int>{0, 1, 0};
    }
    void choices()
    {
        QFETCH(bool, onTitle);
        QFETCH(int, choice);
        QFETCH(QList<int>, values);
        TaskTreeModel tree;
        Fill(tree);
        const QModelIndex title = tree.index(0, 0);
        // Sets the chosen kind to 1 on title 1 or on its first chapter.
        tree.SetChoice(onTitle ? title : tree.index(0, 0, title), TaskTreeModel::Choice(choice), 1);
        QList<int> seen;
        for (const QModelIndex &node : {title, tree.index(0, 0, title), tree.index(1, 0, title)}) {
            const TTaskNodeData &data = tree.Node(node);
            switch (TaskTreeModel::Choice(choice)) {
            case TaskTreeModel::Choice::Audio:
                // Setting the audio track sets the audio language index to the same value.
                QCOMPARE(data.AudioLanguageIndex, data.AudioIndex);
                seen << data.AudioIndex;
                break;
            case TaskTreeModel::Choice::Subtitle:
                seen << data.SubtitleIndex;
                break;
            case TaskTreeModel::Choice::Angle:
                seen << data.AngleIndex;
                break;
            }
        }
        QCOMPARE(seen, values);
        // The other title keeps its own choices.
        QCOMPARE(tree.Node(tree.index(0, 0, tree.index(1, 0))).AudioIndex, 0);
    }

    void columns_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("volume");
        QTest::addColumn<QStringList>("shown"); // start, end, output columns
        // Untrimmed times show plain; with no volume name the output is the base name and
        // extension alone.
        QTest::newRow("untrimmed") << "00:00:00"
                                   << "00:01:00"
                                   << "" << QStringList{"00:00:00", "00:01:00", "Title01.mp4"};
        // A moved start shows "[ " before it and a moved end " ]" after it; the volume name leads
        // the output name, joined by a hyphen.
        QTest::newRow("trimmed") << "00:00:05"
                                 << "00:00:50"
                                 << "MOVIE"
                                 << QStringList{"[ 00:00:05", "00:00:50 ]", "MOVIE-Title01.mp4"};
        // Only the end is moved, so only the end is marked; the slash in the volume name becomes
        // an underscore in the output name.
        QTest::newRow("end trimmed, volume with a slash")
            << "00:00:00"
            << "00:00:50"
            << "A/B" << QStringList{"00:00:00", "00:00:50 ]", "A_B-Title01.mp4"};
    }
    void columns()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, volume);
        TaskTreeModel tree;
        Fill(tree);
        tree.SetVolumeName(volume);
        tree.SetOutputExtension(".mp4");
        const QModelIndex title = tree.index(0, 0);
        // SetTrim takes time texts and keeps the start as seconds, parsed as TimeTextToSeconds
        // does.
        tree.SetTrim(title, start, end);
        QCOMPARE(tree.Node(title).TrimStartSec, common::TimeTextToSeconds(start));
        // Display text of one column of title 1's row.
        const auto shown = [&](int column) {
            return tree.data(title.siblingAtColumn(column), Qt::DisplayRole).toString();
        };
        QTEST((QStringList{shown(TaskTreeModel::kStart), shown(TaskTreeModel::kEnd),
                           shown(TaskTreeModel::kOutput)}),
              "shown");
        QCOMPARE(tree.Node(title).FullEndSec, 60.0); // the untrimmed times stay
    }

    void titleOf()
    {
        TaskTreeModel tree;
        Fill(tree);
        const QModelIndex two = tree.index(1, 0);
        // TitleOf gives a chapter's parent title and a title itself; an invalid index gives an
        // invalid one.
        QCOMPARE(tree.TitleOf(tree.index(0, 0, two)), two);
        QCOMPARE(tree.TitleOf(two), two);
        QVERIFY(!tree.TitleOf(QModelIndex()).isValid());
        // A chapter cannot hold chapters.
        QVERIFY(!tree.AddChapterNode(tree.index(0, 0, two), 1, "x", "00:00:00", "00:00:01", "x")
                     .isValid());
    }
};

// The model tests show no widgets, so a core application is enough.
QTEST_GUILESS_MAIN(TestTaskTree)
#include "tst_task_tree.moc"
