/*
 * Tests TaskListModel, the list of input files to convert, together with the helpers that fill and
 * store a row's output name, start and end. Rows are added from single files, folders and
 * command-line paths through a probe function, and a probe can also arrive later through
 * ApplyProbe. Other tests move selected rows, read and write single slots of an item, and remove
 * rows while a QSignalSpy counts what a view would hear: rowsRemoved per run of neighbours, or one
 * layoutChanged and RowsLeaving for scattered rows.
 */
#include "common/program_folder.h"
#include "test_support.h"
#include "video/overrides.h"
#include "video/task_list.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace video;

namespace {

// Stands in for the probe: a 60-second 640x480 file, or nothing for names
// holding "bad".
ProbeResult FakeProbe(const QString &path)
{
    // The bad result keeps only the start text, so the row gets no length: LengthText stays empty
    // and LengthSec reads −1.
    ProbeResult result;
    if (path.contains("bad")) {
        result.startText = "00:00:00.0";
        return result;
    }
    result.durationText = "00:01:00.00";
    // The leading blank reaches the size column unchanged (addFile), while the cell's tip shows
    // 640x480 without it (streamsInTheTip).
    result.frameSizeText = " 640x480";
    result.startText = "00:00:00.0";
    // The end equals the duration, so a fresh row runs from 00:00:00.0 to 00:01:00.00.
    result.endText = result.durationText;
    return result;
}

// Gives the file names of the inputs in row order, so lists of rows compare as plain strings.
QStringList Captions(const TaskListModel &model)
{
    QStringList captions;
    for (int i = 0; i < model.Count(); ++i)
        captions << QFileInfo(model.ReadItem(i).InputFile).fileName();
    return captions;
}

void Touch(const QString &path)
{
    // Opening for writing creates an empty file; the QFile closes it when it goes out of scope.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

} // namespace

class TestTaskList : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    void addFile()
    {
        TaskListModel model;
        QVERIFY(model.AddFile("/v/Holiday.Trip.avi", FakeProbe, ".mp4"));
        // Adding a path already listed returns false and leaves the list as it was, so five calls
        // give four rows.
        QVERIFY(!model.AddFile("/v/Holiday.Trip.avi", FakeProbe, ".mp4"));
        QVERIFY(model.AddFile("/v/holiday.trip.avi", FakeProbe, ".mp4")); // case counts
        QVERIFY(model.AddFile("/v/clip", FakeProbe, ""));
        // A file the probe cannot read is still added, with status OK and no length.
        QVERIFY(model.AddFile("/v/bad.avi", FakeProbe, ".mp4"));
        QCOMPARE(model.Count(), 4);

        const ltvItemData item = model.ReadItem(0);
        QCOMPARE(item.InputFile, QString("/v/Holiday.Trip.avi"));
        // Only the last extension comes off the input name: Holiday.Trip.avi gives Holiday.Trip.
        QCOMPARE(item.OutputName, QString("Holiday.Trip"));
        QCOMPARE(item.OutputExt, QString(".mp4"));
        QCOMPARE(item.Status, QString("OK"));
        QCOMPARE(item.LengthSec, 60.0);
        QCOMPARE(item.ClipLengthSec, 60.0);
        QCOMPARE(item.StartTimeSec, 0.0);
        // Column 2 shows the frame-size text exactly as the probe gave it.
        QCOMPARE(model.data(model.index(0, 2), Qt::DisplayRole).toString(), QString(" 640x480"));
        QCOMPARE(model.ReadItem(2).OutputName, QString("clip"));
        const ltvItemData bad = model.ReadItem(3);
        QCOMPARE(bad.LengthText, QString());
        QCOMPARE(bad.LengthSec, -1.0);
        QCOMPARE(bad.Status, QString("OK"));
    }

    void readWriteRecompute()
    {
        TaskListModel model;
        model.AddFile("/v/a.avi", FakeProbe, ".mp4");
        ltvItemData item;
        // Only the start slot is written; the model turns its text into seconds, so 00:00:10.5
        // gives StartTimeSec 10.5 while EndTimeSec keeps the probe's 60.
        item.StartTime = "00:00:10.5";
        model.WriteItem(0, kSlotStartTime, item);
        ltvItemData read;
        // The slot form of ReadItem fills only the asked slot of the given item, leaving its other
        // fields as they were.
        model.ReadItem(0, kSlotStartTime, read);
        QCOMPARE(read.StartTimeSec, 10.5);
        QCOMPARE(read.InputFile, QString()); // only that slot was read
        QCOMPARE(model.ReadItem(0).StartTimeSec, 10.5);
        QCOMPARE(model.ReadItem(0).EndTimeSec, 60.0);
    }

    void masks()
    {
        // The mask lists 18 extensions, each ending with a semicolon, in the same order as the
        // dialog filter.
        QCOMPARE(TaskListModel::InputMask(),
                 QString("*.avi;*.mpg;*.mpeg;*.mp4;*.wmv;*.mov;*.vob;*.asf;*.mkv;*.webm;*.ts;"
                         "*.m2ts;*.mts;*.m4v;*.ogv;*.flv;*.3gp;*.mxf;"));
        QCOMPARE(TaskListModel::OpenDialogFilters().first(),
                 QString("All Support Files (*.avi *.mpg *.mpeg *.mp4 *.wmv *.mov *.vob *.asf "
                         "*.mkv *.webm *.ts *.m2ts *.mts *.m4v *.ogv *.flv *.3gp *.mxf)"));
        // The second filter is the AVI one, and the last accepts every file.
        QCOMPARE(TaskListModel::OpenDialogFilters().at(1), QString("AVI Files (*.avi)"));
        QCOMPARE(TaskListModel::OpenDialogFilters().last(), QString("All Files (*)"));
        // Extensions match in any case: A.MPEG counts.
        QVERIFY(TaskListModel::HasInputExtension("/x/A.MPEG"));
        QVERIFY(!TaskListModel::HasInputExtension("/x/a.txt"));
        for (const char *name : {"a.mkv", "a.WEBM", "a.ts", "a.m2ts", "a.MTS", "a.m4v", "a.ogv",
                                 "a.flv", "a.3gp", "a.mxf"})
            QVERIFY2(TaskListModel::HasInputExtension(QString("/x/") + name), name);
        // A name that merely equals an extension, without its dot, does not count.
        QVERIFY(!TaskListModel::HasInputExtension("/x/avi"));
    }

    void folderAndPaths()
    {
        const QString folder = dir_.filePath("clips");
        QDir().mkpath(folder + "/sub");
        for (const char *name :
             {"b.avi", "A.MP4", "c.mpg", "notes.txt", "sub/d.avi", "Z.wmv", "m.mkv", "w.webm"})
            Touch(folder + "/" + name);
        TaskListModel model;
        // With false as the last argument, the subfolder's d.avi stays out; notes.txt is skipped
        // for its extension.
        model.AddFolder(folder, FakeProbe, ".mp4", false);
        // Rows come in name order without regard to case: A.MP4 comes before b.avi, and Z.wmv
        // comes last.
        QCOMPARE(Captions(model),
                 (QStringList{"A.MP4", "b.avi", "c.mpg", "m.mkv", "w.webm", "Z.wmv"}));

        // Command line and drops: folders as folders, files by extension.
        TaskListModel paths;
        const QString single = dir_.filePath("single.mov");
        Touch(single);
        const QString webm = dir_.filePath("single.webm");
        Touch(webm);
        Touch(dir_.filePath("readme.txt"));
        // Each path is tried in turn: the text file and the missing file add nothing, the sub
        // folder adds d.avi, and the rest keep their given order.
        paths.AddPaths({single, dir_.filePath("readme.txt"), dir_.filePath("missing.avi"),
                        folder + "/sub", webm},
                       FakeProbe, "", false);
        QCOMPARE(Captions(paths), (QStringList{"single.mov", "d.avi", "single.webm"}));
    }

    void tmpList()
    {
        // A .TMP argument is read as a list of paths, one per line.
        const QString list = dir_.filePath("files.TMP");
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // CR-LF and LF endings are both accepted, and blank lines add nothing.
        file.write("/a/one.avi\r\n/b/two words.mp4\n\n");
        file.close();
        // Once the list is read, the other arguments are dropped; without a list, every argument
        // comes back as given.
        QCOMPARE(common::CommandLinePaths({list, "/ignored.avi"}),
                 (QStringList{"/a/one.avi", "/b/two words.mp4"}));
        QCOMPARE(common::CommandLinePaths({"/x.avi", "/y.avi"}), (QStringList{"/x.avi", "/y.avi"}));
    }

    void moves_data()
    {
        QTest::addColumn<QString>("selection"); // one flag per row A, B, C
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("after");
        // In this row B and C each step over A: ABC becomes BCA, and the flags follow the moved
        // rows to 110.
        QTest::newRow("B and C up") << "011" << true << "BCA"
                                    << "110";
        QTest::newRow("B and C down") << "011" << false << "ACB"
                                      << "001";
        QTest::newRow("A and B up") << "110" << true << "BAC"
                                    << "100";
        QTest::newRow("A down") << "100" << false << "BAC"
                                << "010";
        // The last row cannot go lower, so order and flags stay.
        QTest::newRow("C down stays") << "001" << false << "ABC"
                                      << "001";
        QTest::newRow("nothing") << "000" << true << "ABC"
                                 << "000";
    }
    void moves()
    {
        QFETCH(QString, selection);
        QFETCH(bool, up);
        QFETCH(QString, order);
        QFETCH(QString, after);
        TaskListModel model;
        for (const char *name : {"/A.avi", "/B.avi", "/C.avi"})
            model.AddFile(name, FakeProbe, ".mp4");
        ltvItemData item = model.ReadItem(1);
        item.StartTime = "00:00:05";
        model.WriteItem(1, kSlotStartTime, item); // records move whole
        QList<bool> flags;
        // Builds one flag per row from the selection string, e.g. "011" gives false, true, true;
        // MoveUp and MoveDown rewrite the list in place.
        for (QChar c : selection)
            flags << (c == '1');
        if (up)
            model.MoveUp(flags);
        else
            model.MoveDown(flags);
        QString got;
        for (int i = 0; i < 3; ++i) {
            got += QFileInfo(model.ReadItem(i).InputFile).baseName();
            // Wherever B ends up, its start time must have moved with it.
            if (model.ReadItem(i).InputFile == "/B.avi")
                QCOMPARE(model.ReadItem(i).StartTime, QString("00:00:05"));
        }
        QCOMPARE(got, order);
        QString flagsAfter;
        for (bool flag : flags)
            flagsAfter += flag ? '1' : '0';
        QCOMPARE(flagsAfter, after);
    }

    // Rows go in runs of neighbours; what the view hears matches what went.
    void removeRows_data()
    {
        QTest::addColumn<QList<int>>("remove");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("removals");
        // {3, 1, 1} removes B and D; the repeated 1 counts once, and the two rows are not
        // neighbours, so there are two rowsRemoved signals.
        QTest::newRow("apart, one twice")
            << QList<int>{3, 1, 1} << QStringList{"A", "C", "E", "F"} << 2;
        // Rows 2, 3 and 4 form one run however they are listed, so one signal removes C, D and E.
        QTest::newRow("a run in any order")
            << QList<int>{2, 4, 3} << QStringList{"A", "B", "F"} << 1;
        QTest::newRow("two runs") << QList<int>{0, 1, 4, 5} << QStringList{"C", "D"} << 2;
        QTest::newRow("everything") << QList<int>{5, 0, 1, 2, 3, 4} << QStringList{} << 1;
        // Indexes below 0 or past the last row are skipped, and with nothing to remove no signal
        // is sent.
        QTest::newRow("outside the list")
            << QList<int>{-1, 6, 9} << QStringList{"A", "B", "C", "D", "E", "F"} << 0;
    }

    void removeRows()
    {
        QFETCH(QList<int>, remove);
        QFETCH(QStringList, left);
        QFETCH(int, removals);
        TaskListModel model;
        for (const char *name : {"/A.avi", "/B.avi", "/C.avi", "/D.avi", "/E.avi", "/F.avi"})
            model.AddFile(name, FakeProbe, ".mp4");
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.RemoveRows(remove);
        QStringList captions;
        for (const QString &caption : Captions(model))
            captions << caption.chopped(4);
        QCOMPARE(captions, left);
        QCOMPARE(removed.count(), removals);
        // A file removed can be added again; one left cannot.
        QCOMPARE(model.AddFile("/A.avi", FakeProbe, ".mp4"), !left.contains("A"));
        model.Clear();
        QCOMPARE(model.Count(), 0);
    }

    // Rows scattered over many runs go in one layout change: the rows left
    // keep their order, persistent indexes follow them (or go with their
    // row), and listeners hear of the rows once, before they go.
    void removeScattered_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("step"); // every step-th row goes, from the first
        // Every other of 40 removes 20 rows in 20 separate runs, which the model takes in one
        // layout change.
        QTest::newRow("every other of 40") << 40 << 2;
        QTest::newRow("every third of 100") << 100 << 3;
    }
    void removeScattered()
    {
        QFETCH(int, count);
        QFETCH(int, step);
        TaskListModel model;
        QStringList names;
        for (int i = 0; i < count; ++i) {
            // Zero-padded names: row 7 is /v/007.avi.
            names << QString("/v/%1.avi").arg(i, 3, 10, QChar('0'));
            model.AddFile(names.last(), FakeProbe, ".mp4");
        }
        QList<int> remove;
        QStringList left;
        for (int i = 0; i < count; ++i) {
            if (i % step == 0)
                remove << i;
            else
                left << names.at(i);
        }
        // The last kept row: for 40 rows by 2 that is row 39, which must end at row 19, the new
        // last.
        const int lastKept = static_cast<int>(names.indexOf(left.last()));
        const QPersistentModelIndex kept(model.index(lastKept, 2));
        // Row step is always removed, since step % step is 0: row 2 for the first data row, row 3
        // for the second.
        const QPersistentModelIndex gone(model.index(step, 1));
        QVERIFY(kept.isValid() && gone.isValid());
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy leaving(&model, &TaskListModel::RowsLeaving);
        std::reverse(remove.begin(), remove.end()); // any order
        model.RemoveRows(remove);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(layout.count(), 1);
        QCOMPARE(leaving.count(), 1);
        std::sort(remove.begin(), remove.end());
        // RowsLeaving's first argument holds the removed rows sorted ascending, whatever order
        // RemoveRows got.
        QCOMPARE(leaving.first().first().value<QList<int>>(), remove);
        QCOMPARE(model.Count(), int(left.size()));
        for (int row = 0; row < model.Count(); ++row)
            QCOMPARE(model.ReadItem(row).InputFile, left.at(row));
        // For 100 rows by 3, row 99 goes, so the last kept is row 98, which lands at row 65 of the
        // 66 left.
        QVERIFY(!gone.isValid());
        QCOMPARE(kept.row(), model.Count() - 1);
        QCOMPARE(kept.column(), 2);
        // A removed file can come back; one left cannot.
        QVERIFY(model.AddFile(names.at(0), FakeProbe, ".mp4"));
        QVERIFY(!model.AddFile(left.first(), FakeProbe, ".mp4"));
        // The re-added first name is appended, so the former last row is now second to last.
        QCOMPARE(model.RowOf(left.last()), model.Count() - 2);
    }

    void overrides_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("outputName");
        QTest::addColumn<QString>("outputExt");
        QTest::addColumn<QString>("startTime");
        QTest::addColumn<QString>("endTime");
        QTest::addColumn<QString>("clipLength");
        // A 60-second file: start 00:00:00.0, end 00:01:00.00 before the store.
        QTest::newRow("10 to 40") << "clip.mp4"
                                  << "00:00:10"
                                  << "00:00:40"
                                  << "clip"
                                  << ".mp4"
                                  << "00:00:10"
                                  << "00:00:40"
                                  << "00:00:30";
        // A start without colons does not read and falls back to the source's start, 00:00:00.0.
        QTest::newRow("start without colons") << "clip.mp4"
                                              << "10"
                                              << "00:01:00.00"
                                              << "clip"
                                              << ".mp4"
                                              << "00:00:00.0"
                                              << "00:01:00.00"
                                              << "00:01:00.00";
        // Four colon parts do not read either; the start becomes 00:00:00 and the clip runs from 0
        // to 40.
        QTest::newRow("four parts do not read") << "clip.mp4"
                                                << "00:00:10:00"
                                                << "00:00:40"
                                                << "clip"
                                                << ".mp4"
                                                << "00:00:00"
                                                << "00:00:40"
                                                << "00:00:40";
        // A start at the source's 60 seconds is refused, while the end may pass the source:
        // 00:02:00 stays and the clip is two minutes.
        QTest::newRow("start at the source's end") << "clip.mp4"
                                                   << "00:01:00"
                                                   << "00:02:00"
                                                   << "clip"
                                                   << ".mp4"
                                                   << "00:00:00"
                                                   << "00:02:00"
                                                   << "00:02:00";
        // A start after the end typed with it is refused, so the clip runs from 0 to 40.
        QTest::newRow("start after the typed end") << "clip.mp4"
                                                   << "00:00:50"
                                                   << "00:00:40"
                                                   << "clip"
                                                   << ".mp4"
                                                   << "00:00:00"
                                                   << "00:00:40"
                                                   << "00:00:40";
        // An end of zero is refused and the source's end stays, while the start text stays as
        // given.
        QTest::newRow("end zero refused") << "clip.mp4"
                                          << "00:00:00.0"
                                          << "00:00:00"
                                          << "clip"
                                          << ".mp4"
                                          << "00:00:00.0"
                                          << "00:01:00.00"
                                          << "00:01:00.00";
        // 10.96 rounds to 11.0 at one decimal and is written 00:00:11; the end is rewritten
        // 00:01:00, and the clip is 60 − 11 = 49 seconds.
        QTest::newRow("tenths kept, one digit") << "clip.mp4"
                                                << "00:00:10.96"
                                                << "00:01:00.00"
                                                << "clip"
                                                << ".mp4"
                                                << "00:00:11"
                                                << "00:01:00"
                                                << "00:00:49";
        // A dot is part of the name: only the profile's extension is taken off.
        QTest::newRow("another extension is part of the name") << "holiday.avi"
                                                               << "00:00:00.0"
                                                               << "00:01:00.00"
                                                               << "holiday.avi"
                                                               << ""
                                                               << "00:00:00.0"
                                                               << "00:01:00.00"
                                                               << "00:01:00.00";
        // A suffix that is not the profile's extension stays in the name, so holiday.2024 is kept
        // whole and gets no extension.
        QTest::newRow("dotted name kept whole") << "holiday.2024"
                                                << ""
                                                << ""
                                                << "holiday.2024"
                                                << ""
                                                << "00:00:00.0"
                                                << "00:01:00.00"
                                                << "00:01:00.00";
        QTest::newRow("dotted name with the profile's extension") << "Show.S01E02.mp4"
                                                                  << ""
                                                                  << ""
                                                                  << "Show.S01E02"
                                                                  << ".mp4"
                                                                  << "00:00:00.0"
                                                                  << "00:01:00.00"
                                                                  << "00:01:00.00";
        // The profile's extension is matched in any case and stored as the profile writes it,
        // .mp4.
        QTest::newRow("profile's extension in capitals") << "Holiday.MP4"
                                                         << ""
                                                         << ""
                                                         << "Holiday"
                                                         << ".mp4"
                                                         << "00:00:00.0"
                                                         << "00:01:00.00"
                                                         << "00:01:00.00";
        QTest::newRow("no extension") << "holiday"
                                      << ""
                                      << ""
                                      << "holiday"
                                      << ""
                                      << "00:00:00.0"
                                      << "00:01:00.00"
                                      << "00:01:00.00";
        // No name would make a hidden ".mp4" that two rows share.
        QTest::newRow("empty name is the input's") << ""
                                                   << ""
                                                   << ""
                                                   << "clip"
                                                   << ""
                                                   << "00:00:00.0"
                                                   << "00:01:00.00"
                                                   << "00:01:00.00";
        // An extension with no name before it is treated like no name: the input's clip comes
        // back.
        QTest::newRow("extension alone") << ".mkv"
                                         << ""
                                         << ""
                                         << "clip"
                                         << ""
                                         << "00:00:00.0"
                                         << "00:01:00.00"
                                         << "00:01:00.00";
        // Each slash becomes an underscore, so ../up/x.mp4 becomes .._up_x and the output stays in
        // its folder.
        QTest::newRow("slash stays in the folder") << "../up/x.mp4"
                                                   << ""
                                                   << ""
                                                   << ".._up_x"
                                                   << ".mp4"
                                                   << "00:00:00.0"
                                                   << "00:01:00.00"
                                                   << "00:01:00.00";
    }
    void overrides()
    {
        QFETCH(QString, name);
        QFETCH(QString, start);
        QFETCH(QString, end);
        TaskListModel model;
        model.AddFile("/v/clip.mp4", FakeProbe, ".mp4");
        // OutputRows takes the typed name, start and end in that order; the last argument is the
        // profile's extension that names may carry.
        StoreOutputRows(model, 0, OutputRows{name, start, end}, ".mp4");
        const ltvItemData item = model.ReadItem(0);
        QTEST(item.OutputName, "outputName");
        QTEST(item.OutputExt, "outputExt");
        QTEST(item.StartTime, "startTime");
        QTEST(item.EndTime, "endTime");
        QTEST(item.ClipLength, "clipLength");
        QCOMPARE(item.LengthText, QString("00:01:00.00")); // the source never changes
    }

    void overridesWithoutDuration()
    {
        TaskListModel model;
        model.AddFile("/v/bad.avi", FakeProbe, ".mp4");
        // With no duration, the start and end rows show empty, while the name row joins the output
        // name and the profile's extension.
        const OutputRows shown = FillOutputRows(model.ReadItem(0), ".mp4");
        QCOMPARE(shown.newFilename, QString("bad.mp4"));
        QCOMPARE(shown.startTime, QString());
        QCOMPARE(shown.endTime, QString());
        // Storing without a duration takes the new name but no times: the start keeps the probe's
        // text and the clip length stays empty.
        StoreOutputRows(model, 0, OutputRows{"renamed.mp4", "00:00:05", "00:00:10"}, ".mp4");
        const ltvItemData item = model.ReadItem(0);
        QCOMPARE(item.OutputName, QString("renamed"));
        QCOMPARE(item.StartTime, QString("00:00:00.0"));
        QCOMPARE(item.ClipLength, QString());
    }

    void fill()
    {
        TaskListModel model;
        model.AddFile("/v/clip.avi", FakeProbe, "");
        // The extension passed here completes the shown name, even though the row was added with
        // none: clip plus .webm.
        const OutputRows rows = FillOutputRows(model.ReadItem(0), ".webm");
        QCOMPARE(rows.newFilename, QString("clip.webm"));
        QCOMPARE(rows.startTime, QString("00:00:00.0"));
        QCOMPARE(rows.endTime, QString("00:01:00.00"));
    }

    // A probe that ends after the row was added fills in the same texts as
    // one given to AddFile; the name typed meanwhile stays.
    void probeLater()
    {
        TaskListModel now;
        now.AddFile("/v/clip.avi", FakeProbe, ".mp4");
        TaskListModel later;
        // An empty ProbeFunction adds the row without probing: there is no length text, and column
        // 0 shows the file name.
        QVERIFY(later.AddFile("/v/clip.avi", video::ProbeFunction(), ".mp4"));
        QCOMPARE(later.ReadItem(0).LengthText, QString());
        QCOMPARE(later.data(later.index(0, 0), Qt::DisplayRole).toString(), QString("clip.avi"));
        ltvItemData named = later.ReadItem(0);
        named.OutputName = "renamed";
        // The name is changed before the probe comes, to show that ApplyProbe leaves it alone.
        later.WriteItem(0, video::kSlotOutputName, named);
        QVERIFY(later.ApplyProbe("/v/clip.avi", FakeProbe("/v/clip.avi")));
        // ApplyProbe finds the row by input path; a path not in the list returns false.
        QVERIFY(!later.ApplyProbe("/v/other.avi", FakeProbe("/v/other.avi")));
        const ltvItemData expected = now.ReadItem(0);
        const ltvItemData got = later.ReadItem(0);
        // Every slot text 0 through 9, except the output name, must match the row that was probed
        // at once.
        for (int slot = 0; slot < 10; ++slot) {
            if (slot != video::kSlotOutputName)
                QCOMPARE(got.Text(slot), expected.Text(slot));
        }
        QCOMPARE(got.OutputName, QString("renamed"));
        QCOMPARE(got.LengthSec, 60.0);
        QCOMPARE(later.RowOf("/v/clip.avi"), 0);
        QCOMPARE(later.RowOf("/v/other.avi"), -1);
    }

    // The probe's streams reach the item and the length and size cells' tip.
    void streamsInTheTip()
    {
        TaskListModel model;
        // A probe giving one video and two audio streams, with language tags on the audio.
        model.AddFile(
            "/v/two sounds.mkv",
            [](const QString &path) {
                ProbeResult result = FakeProbe(path);
                result.streams = {{common::TrackKind::Video, 0, "h264", QString()},
                                  {common::TrackKind::Audio, 0, "aac", "eng"},
                                  {common::TrackKind::Audio, 1, "ac3", "fra"}};
                result.taggedBeyondDefault = true;
                return result;
            },
            ".mkv");
        const ltvItemData item = model.ReadItem(0);
        QCOMPARE(item.Streams.size(), 3);
        QVERIFY(item.TaggedBeyondDefault);
        // The size tip drops the size's leading blank and adds one line per stream, numbered from
        // 1 within its kind, with the language in brackets when it has one.
        QCOMPARE(model.data(model.index(0, 2), Qt::ToolTipRole).toString(),
                 QString("640x480\nVideo 1: h264\nAudio 1: aac (eng)\nAudio 2: ac3 (fra)"));
        // The name cell's tip is the full input path.
        QCOMPARE(model.data(model.index(0, 0), Qt::ToolTipRole).toString(),
                 QString("/v/two sounds.mkv"));
    }
};

QTEST_GUILESS_MAIN(TestTaskList)
#include "tst_task_list.moc"
