/*
 * Tests the profile helpers against files written into a temporary folder: splitting comma lists,
 * listing and locating profiles, loading rows into three groups, building the option line, saving,
 * and listing the effective switches. Most tests follow the same path. WriteProfile puts a fixture
 * on disk, LoadProfileRows fills a ProfileRows, FindRow picks rows whose shown value is changed,
 * and BuildProfileOptions or SaveProfileRows produce what is compared. dir_ and counter_ are
 * shared by every test so each written profile gets a fresh name. kFixture and kDefaultOptions
 * must be changed together, since the second is the option line the first gives unedited.
 */
#include "common/ini_store.h"
#include "common/profiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace common;

namespace {

// Every kind of row, and the group rules: the first section has no Sort
// (Video), "Bit Rate" has an invalid Sort (the group before), "Quality" has
// an Index outside its list, "Empty" an empty list. "Disable Audio" has no
// Sort and follows a read-only row that the save skips.
const char kFixture[] =
    "[Main]\r\nPara=11\r\nType=avi\r\n"
    "0=Video Codec\r\n1=Video Size\r\n2=Bit Rate\r\n3=Quality\r\n4=Empty\r\n"
    "5=Audio Codec\r\n6=Disable Audio\r\n7=Audio Rate\r\n8=Note\r\n9=Threads\r\n10=Fixed Empty\r\n"
    "[Video Codec]\r\ncmd=-vcodec\r\nList=0\r\nReadOnly=1\r\nCaption=MPEG-4\r\nValue=mpeg4\r\n"
    "[Video Size]\r\nSort=1\r\ncmd=-s\r\nCaption=Original Size,320x240,640x480,Custom Size,\r\n"
    "Value=,320x240,640x480,,\r\nIndex=2\r\n"
    "[Bit Rate]\r\nSort=7\r\ncmd=-b\r\nCaption=Low,High,Max,\r\nValue=800,1600,\r\nIndex=1\r\n"
    "[Quality]\r\nSort=1\r\ncmd=-q\r\nCaption=Good,Best,\r\nValue=3,1,\r\nIndex=5\r\n"
    "[Empty]\r\nSort=1\r\ncmd=-e\r\nCaption=\r\nValue=\r\n"
    "[Audio Codec]\r\nSort=2\r\ncmd=-acodec\r\nList=1\r\nReadOnly=1\r\nCaption=MP3,AAC,\r\n"
    "Value=libmp3lame,aac,\r\nIndex=0\r\n"
    "[Disable Audio]\r\ncmd=-an\r\nCaption=No,Yes,\r\nValue=,\\,\r\nIndex=0\r\n"
    "[Audio Rate]\r\ncmd=-ar\r\nCaption=44100,48000,\r\nValue=44100,48000,\r\nIndex=1\r\n"
    "[Note]\r\nSort=3\r\ncmd=\r\nList=0\r\nCaption=just text\r\n"
    "[Threads]\r\nSort=3\r\ncmd=-threads\r\nList=0\r\nReadOnly=0\r\nCaption=2\r\nValue=2\r\n"
    "[Fixed Empty]\r\nSort=3\r\ncmd=-f\r\nList=0\r\nReadOnly=1\r\nCaption=shown\r\nValue=\r\n";

// Traced from kFixture: Video Size Index=2 gives 640x480, and Bit Rate Index=1 gives 1600.
// Quality's Index=5 is outside its list, yet it still gives 3, the first value. Empty, Disable
// Audio (Index=0, empty value), Note (no cmd) and Fixed Empty (empty Value) add nothing. Every
// other part is " cmd value" in load order.
const char kDefaultOptions[] =
    " -vcodec mpeg4 -s 640x480 -b 1600 -q 3 -acodec libmp3lame -ar 48000 -threads 2";

} // namespace

// Each private slot is one test case; the *_data slots supply the rows for the slot of the same
// name without the suffix.
class TestProfiles : public QObject {
    Q_OBJECT

private:
    // Holds every profile these tests write, as well as paths such as missing.vpf that are never
    // created; QTemporaryDir removes it with the object.
    QTemporaryDir dir_;
    // Bumped by each WriteProfile call and each FIFO made, so p0.vpf, p1.vpf and fifo names never
    // collide across tests or data rows.
    int counter_ = 0;

    // The QFile closes when it goes out of scope, so the bytes are on disk before the caller loads
    // the returned path.
    QString WriteProfile(const QByteArray &content)
    {
        const QString path = dir_.filePath(QString("p%1.vpf").arg(counter_++));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }
    // The whole file as raw bytes, for byte-for-byte comparisons after a save.
    static QByteArray ReadFile(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private slots:
    // The rows pin the rule: only text followed by a comma is an item, so "320x240,640x480" yields
    // just the first item and text without a comma yields none; empty items between commas stay,
    // and nothing is trimmed.
    void splitCommaList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("final comma")
            << "320x240,640x480,Custom Size," << QStringList{"320x240", "640x480", "Custom Size"};
        QTest::newRow("no final comma") << "320x240,640x480" << QStringList{"320x240"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("no comma") << "abc" << QStringList{};
        QTest::newRow("two commas in a row") << "a,,b," << QStringList{"a", "", "b"};
        QTest::newRow("items untrimmed") << " a ,b," << QStringList{" a ", "b"};
    }
    void splitCommaList()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(SplitCommaList(text), items);
    }

    // Builds a Profiles folder mixing valid, hidden, differently cased, non-profile and damaged
    // entries. Only readable profiles ending in .vpf in any case are expected, named without that
    // extension and sorted without regard to case. Hidden ones appear only when the second
    // argument is true.
    void listing()
    {
        QTemporaryDir program;
        // A folder whose name ends in .vpf, which must not be listed as a profile.
        QDir(program.path()).mkpath("Profiles/Folder.vpf");
        for (const char *name :
             {"b.vpf", "A.vpf", "c.VPF", ".hidden.vpf", "x.txt", "My.Profile.v2.vpf", "a2.vpf"}) {
            QFile file(QDir(program.path()).filePath(QString("Profiles/") + name));
            file.open(QIODevice::WriteOnly);
            file.write(kFixture);
        }
        // Damaged profiles are not offered.
        for (const QByteArray &broken : {QByteArray(),
                                         QByteArray("\x7f"
                                                    "ELF\0\0\1",
                                                    7),
                                         QByteArray("[Other]\r\nPara=1\r\n")}) {
            QFile file(
                QDir(program.path()).filePath(QString("Profiles/broken%1.vpf").arg(broken.size())));
            file.open(QIODevice::WriteOnly);
            file.write(broken);
        }
        // A FIFO with a profile name is also expected to be left out of both listings.
        QVERIFY(::mkfifo(QFile::encodeName(QDir(program.path()).filePath("Profiles/pipe.vpf")),
                         0600) == 0);
        QCOMPARE(ListProfileNames(program.path(), false),
                 (QStringList{"A", "a2", "b", "c", "My.Profile.v2"}));
        QCOMPARE(ListProfileNames(program.path(), true),
                 (QStringList{".hidden", "A", "a2", "b", "c", "My.Profile.v2"}));
        // ProfilePath returns the file as it exists, keeping the on-disk case of its extension.
        QCOMPARE(ProfilePath(program.path(), "c"), QDir(program.path()).filePath("Profiles/c.VPF"));
        QCOMPARE(ProfilePath(program.path(), "b"), QDir(program.path()).filePath("Profiles/b.vpf"));
        // An unknown name still gives the path where it would be.
        QCOMPARE(ProfilePath(program.path(), "none"),
                 QDir(program.path()).filePath("Profiles/none.vpf"));
        // A missing folder gives an empty list rather than failing.
        QCOMPARE(ListProfileNames(dir_.filePath("no such folder"), true), QStringList());
    }

    // Starts from the placeholder rows to show that a successful load replaces them. The extension
    // comes from Type=avi with a dot added.
    void loadRows()
    {
        ProfileRows rows = PlaceholderProfileRows();
        QString extension;
        QVERIFY(LoadProfileRows(rows, WriteProfile(kFixture), &extension));
        QCOMPARE(extension, QString(".avi"));

        // Renders a group as "label=value" strings, in row order, for whole-group comparisons.
        const auto labels = [&rows](ProfileGroup group) {
            QStringList result;
            for (const ProfileRow &row : rows.Group(group))
                result << row.label + "=" + row.value;
            return result;
        };
        // Group rules traced: Video Codec has no Sort and, as first section, lands in Video; Bit
        // Rate's Sort=7 keeps the previous group; Quality's out-of-range Index shows the first
        // caption. Disable Audio, without Sort, follows Audio Codec's Sort=2; Sort=3 gives
        // Advanced.
        QCOMPARE(labels(ProfileGroup::Video),
                 (QStringList{"Video Codec=MPEG-4", "Video Size=640x480", "Bit Rate=High",
                              "Quality=Good", "Empty="}));
        QCOMPARE(labels(ProfileGroup::Audio),
                 (QStringList{"Audio Codec=MP3", "Disable Audio=No", "Audio Rate=48000"}));
        QCOMPARE(labels(ProfileGroup::Advanced),
                 (QStringList{"Note=just text", "Threads=2", "Fixed Empty=shown"}));

        // FindRow ignores case in the label. List=0 with ReadOnly=1 makes a fixed row; Video Size
        // has neither key and still counts as a read-only pick list.
        const ProfileRow *codec = rows.FindRow(ProfileGroup::Video, "VIDEO CODEC");
        QVERIFY(codec && codec->IsFixed() && !codec->pickList);
        const ProfileRow *size = rows.FindRow(ProfileGroup::Video, "video size");
        QVERIFY(size && size->pickList && size->readOnly && !size->IsFixed());
        // Items come from the Caption list by the SplitCommaList rule, so the trailing comma adds
        // no empty item.
        QCOMPARE(size->pickItems,
                 (QStringList{"Original Size", "320x240", "640x480", "Custom Size"}));
        // List=0 with ReadOnly=0 is a free text row.
        const ProfileRow *threads = rows.FindRow(ProfileGroup::Advanced, "Threads");
        QVERIFY(threads && !threads->readOnly && !threads->pickList);
    }

    // A failed load must leave both the rows and the extension exactly as they were, here the six
    // placeholder Audio rows.
    void loadMissingOrEmpty()
    {
        ProfileRows rows = PlaceholderProfileRows();
        QString extension = ".keep";
        QVERIFY(!LoadProfileRows(rows, dir_.filePath("missing.vpf"), &extension));
        QCOMPARE(extension, QString(".keep"));
        QCOMPARE(rows.Group(ProfileGroup::Audio).size(), 6);
        QCOMPARE(rows.Group(ProfileGroup::Audio).at(4).label, QString("Volumn"));

        // A profile without parameter sections would give a bare command
        // line: it is refused like a missing one.
        QVERIFY(!LoadProfileRows(rows, WriteProfile("[Main]\r\n"), &extension));
        QCOMPARE(extension, QString(".keep"));
        QCOMPARE(rows.Group(ProfileGroup::Audio).size(), 6);
        QString options;
        // Options from a file without sections: nothing is appended.
        BuildProfileOptions(WriteProfile("[Main]\r\n"), rows, options);
        QCOMPARE(options, QString());
    }

    // The reason strings are compared exactly. An empty file fails the [Main] check, not the text
    // check. Para=3 without any numbered section names counts as having no sections.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << "no [Main] section with a Para count";
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\0\0",
                                              8)
                                << "not a text file";
        QTest::newRow("no main") << QByteArray("[Video]\r\ncmd=-s\r\n")
                                 << "no [Main] section with a Para count";
        QTest::newRow("no sections")
            << QByteArray("[Main]\r\nPara=0\r\n") << "no parameter sections";
        QTest::newRow("nothing named")
            << QByteArray("[Main]\r\nPara=3\r\n") << "no parameter sections";
    }
    // Besides each data row's file, every run also checks a new FIFO, which must be refused with
    // its own reason.
    void refused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QString got;
        QVERIFY(!CheckProfile(WriteProfile(content), &got));
        QCOMPARE(got, reason);
        // counter_ keeps the FIFO name new for each data row, since mkfifo fails on an existing
        // path.
        const QString fifo = dir_.filePath(QString("fifo%1.vpf").arg(counter_++));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QVERIFY(!CheckProfile(fifo, &got));
        QCOMPARE(got, QString("not a regular file"));
    }

    void hugeParaCount()
    {
        // Para far beyond the sections [Main] names: the loops stop at the
        // last named section instead of running on.
        QByteArray content = kFixture;
        // "Para=11" becomes "Para=2000000000" followed by "Old=11", so the real count survives
        // only as an unrelated key.
        content.replace(QByteArray("Para="), QByteArray("Para=2000000000\r\nOld="));
        const QString path = WriteProfile(content);
        // Default-constructed rows this time, loaded without asking for the extension.
        ProfileRows rows;
        QVERIFY(LoadProfileRows(rows, path));
        ProfileRows expected;
        QVERIFY(LoadProfileRows(expected, WriteProfile(kFixture)));
        // Index 0, 1 and 2 are the Video, Audio and Advanced groups, the same numbers the edit
        // strings below use.
        for (int g = 0; g < 3; ++g)
            QCOMPARE(rows.groups[g].size(), expected.groups[g].size());
        QString options;
        BuildProfileOptions(path, rows, options);
        QCOMPARE(options, QString(kDefaultOptions));
        // Saving must also succeed with the oversized count.
        QVERIFY(SaveProfileRows(path, rows));
    }

    void options_data()
    {
        // The group is the ProfileGroup number, and the value replaces what the row shows.
        QTest::addColumn<QStringList>("edits"); // group|label|shown value
        QTest::addColumn<QString>("expected");
        QTest::newRow("as loaded") << QStringList{} << QString(kDefaultOptions);
        QTest::newRow("typed custom size used as it stands")
            << QStringList{"0|Video Size|720x400"}
            << QString(kDefaultOptions).replace("640x480", "720x400");
        QTest::newRow("item in another case gives its value")
            << QStringList{"0|Video Size|320X240"}
            << QString(kDefaultOptions).replace("640x480", "320x240");
        QTest::newRow("item with an empty value gives nothing")
            << QStringList{"0|Video Size|Original Size"}
            << QString(kDefaultOptions).replace(" -s 640x480", "");
        // Bit Rate lists three captions but only two values, so "Max" has no value and the caption
        // itself is used.
        QTest::newRow("caption without a value item")
            << QStringList{"0|Bit Rate|Max"} << QString(kDefaultOptions).replace("1600", "Max");
        // The value "\" puts the switch on the line with nothing after it, hence the two spaces
        // before -ar.
        QTest::newRow("backslash leaves the switch alone")
            << QStringList{"1|Disable Audio|Yes"}
            << QString(kDefaultOptions).replace(" -ar 48000", " -an  -ar 48000");
        QTest::newRow("cleared text row gives nothing")
            << QStringList{"2|Threads|"} << QString(kDefaultOptions).replace(" -threads 2", "");
        QTest::newRow("fixed row uses the file's value, not the shown one")
            << QStringList{"0|Video Codec|typed"} << QString(kDefaultOptions);
        QTest::newRow("row without switch gives nothing")
            << QStringList{"2|Note|-oops"} << QString(kDefaultOptions);
    }
    // Each edit is applied to the loaded rows before building, as a user's change in the dialog
    // would be.
    void options()
    {
        QFETCH(QStringList, edits);
        QFETCH(QString, expected);
        const QString path = WriteProfile(kFixture);
        ProfileRows rows;
        QVERIFY(LoadProfileRows(rows, path));
        for (const QString &edit : edits) {
            const QStringList parts = edit.split('|');
            ProfileRow *row = rows.FindRow(ProfileGroup(parts[0].toInt()), parts[1]);
            QVERIFY(row);
            row->value = parts[2];
        }
        QString options;
        BuildProfileOptions(path, rows, options);
        QCOMPARE(options, expected);
        // Appended to, never cleared.
        BuildProfileOptions(path, rows, options);
        QCOMPARE(options, expected + expected);
    }

    // Traced: B is a text row without Value, so its caption 800 is used; AB is fixed and uses its
    // Value 128, not the caption x; AN's chosen value "\" leaves " -an ". The text already in the
    // string is kept in front.
    void optionsExample()
    {
        const QString path = WriteProfile(
            "[Main]\r\nPara=3\r\n0=B\r\n1=AB\r\n2=AN\r\n"
            "[B]\r\nSort=1\r\ncmd=-b\r\nList=0\r\nCaption=800\r\n"
            "[AB]\r\nSort=2\r\ncmd=-ab\r\nList=0\r\nReadOnly=1\r\nCaption=x\r\nValue=128\r\n"
            "[AN]\r\nSort=2\r\ncmd=-an\r\nCaption=Yes,\r\nValue=\\,\r\n");
        ProfileRows rows;
        QVERIFY(LoadProfileRows(rows, path));
        QString options = "kept";
        BuildProfileOptions(path, rows, options);
        QCOMPARE(options, QString("kept -b 800 -ab 128 -an "));
        options.clear();
        // A missing file appends nothing, whatever the rows hold.
        BuildProfileOptions(dir_.filePath("missing.vpf"), rows, options);
        QCOMPARE(options, QString());
    }

    // Loads through an explicit TNewInifile reader, and closing that reader must succeed before
    // the same file is saved over.
    void saveRoundTrip()
    {
        const QString path = WriteProfile(kFixture);
        ProfileRows rows;
        TNewInifile reader(path);
        LoadProfileRows(rows, reader);
        QVERIFY(reader.Close());

        // Typed in another case, the value is saved as its list position, so the reload shows the
        // list's own "320x240".
        rows.FindRow(ProfileGroup::Video, "Video Size")->value = "320X240";
        rows.FindRow(ProfileGroup::Video, "Quality")->value = "Best";
        rows.FindRow(ProfileGroup::Advanced, "Threads")->value = "4";
        rows.FindRow(ProfileGroup::Audio, "Audio Codec")->value = "AAC"; // read-only choice
        rows.FindRow(ProfileGroup::Advanced, "Fixed Empty")->value = "changed";
        rows.FindRow(ProfileGroup::Audio, "Disable Audio")->value = "Yes";
        QVERIFY(SaveProfileRows(path, rows));

        ProfileRows again;
        QVERIFY(LoadProfileRows(again, path));
        QCOMPARE(again.FindRow(ProfileGroup::Video, "Video Size")->value, QString("320x240"));
        QCOMPARE(again.FindRow(ProfileGroup::Video, "Quality")->value, QString("Best"));
        QCOMPARE(again.FindRow(ProfileGroup::Advanced, "Threads")->value, QString("4"));
        // The read-only pick list and the fixed row keep their file values, whatever was shown at
        // save time.
        QCOMPARE(again.FindRow(ProfileGroup::Audio, "Audio Codec")->value, QString("MP3"));
        QCOMPARE(again.FindRow(ProfileGroup::Advanced, "Fixed Empty")->value, QString("shown"));
        // Sections without Sort are written from where they were loaded.
        QCOMPARE(again.FindRow(ProfileGroup::Audio, "Audio Rate")->value, QString("48000"));
        QCOMPARE(again.FindRow(ProfileGroup::Audio, "Disable Audio")->value, QString("Yes"));
        QString options;
        BuildProfileOptions(path, again, options);
        QCOMPARE(options, QString(" -vcodec mpeg4 -s 320x240 -b 1600 -q 1 -acodec libmp3lame"
                                  " -an  -ar 48000 -threads 4"));
    }

    // Between load and save the fixed row's Value is changed in the file; the save must keep that
    // hand edit, since it writes only rows it may change.
    void saveKeepsHandEdits()
    {
        const QString path = WriteProfile(kFixture);
        ProfileRows rows;
        QVERIFY(LoadProfileRows(rows, path));
        // The fixed row is changed in the file by hand after loading.
        QByteArray content = ReadFile(path);
        content.replace("Value=mpeg4", "Value=xvid");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // A typed size is not in the list: its index is -1, shown as the first item.
        rows.FindRow(ProfileGroup::Video, "Video Size")->value = "720x400";
        QVERIFY(SaveProfileRows(path, rows));
        QVERIFY(ReadFile(path).contains("Value=xvid"));
        ProfileRows again;
        QVERIFY(LoadProfileRows(again, path));
        // The index -1 saved for the typed size loads as the first caption.
        QCOMPARE(again.FindRow(ProfileGroup::Video, "Video Size")->value, QString("Original Size"));
    }

    // Saving the rows as they were loaded must not touch the file: the
    // settings dialog's OK does that, also in a folder the user cannot write.
    void saveUnchangedLeavesFile_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("edit"); // "group|label|value", or empty
        // Data rows are every .vpf shipped with the sources, saved unchanged. One more row changes
        // Bit Rate in the first shipped profile to prove that a real change does rewrite the file.
        const QDir shipped(QString(VELORA_SOURCE_DIR) + "/profiles");
        const QStringList names = shipped.entryList({"*.vpf"}, QDir::Files);
        QVERIFY(!names.isEmpty());
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << shipped.filePath(name) << QString();
        QTest::newRow("edited row") << shipped.filePath(names.first()) << "0|Bit Rate|Auto";
    }

    void saveUnchangedLeavesFile()
    {
        QFETCH(QString, source);
        QFETCH(QString, edit);
        const QString path = WriteProfile(ReadFile(source));
        // A fixed time in the past; any rewrite, even with the same bytes, would replace it with
        // the current time.
        const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        ProfileRows rows;
        QVERIFY(LoadProfileRows(rows, path));
        if (!edit.isEmpty()) {
            const QStringList parts = edit.split('|');
            ProfileRow *row = rows.FindRow(ProfileGroup(parts[0].toInt()), parts[1]);
            QVERIFY(row);
            row->value = parts[2];
        }
        QVERIFY(SaveProfileRows(path, rows));
        const bool untouched = QFileInfo(path).lastModified() == old;
        // The time must be unchanged exactly when there was no edit, and the bytes must also equal
        // the source then.
        QCOMPARE(untouched, edit.isEmpty());
        if (edit.isEmpty())
            QCOMPARE(ReadFile(path), ReadFile(source));
    }

    void saveThatCannotWrite()
    {
        // A regular file used as a folder, so the save path beneath it cannot be created; the save
        // must fail with a message.
        const QString blocker = WriteProfile("x");
        ProfileRows rows;
        QString error;
        QVERIFY(!SaveProfileRows(blocker + "/p.vpf", rows, &error));
        QVERIFY(!error.isEmpty());
    }

    // Unlike the option line, this lists every row in load order, including those that add
    // nothing: "-e=", "-an=" for the empty choice, "-f=" for the fixed empty value, and Note with
    // an empty switch and its caption.
    void ripRowsBySwitch()
    {
        const QString path = WriteProfile(kFixture);
        ProfileRows rows;
        QVERIFY(LoadProfileRows(rows, path));
        QStringList seen;
        for (const ProfileSwitch &entry : EffectiveSwitches(path, rows))
            seen << entry.cmd + "=" + entry.value;
        QCOMPARE(seen, (QStringList{"-vcodec=mpeg4", "-s=640x480", "-b=1600", "-q=3",
                                    "-e=", "-acodec=libmp3lame", "-an=", "-ar=48000", "=just text",
                                    "-threads=2", "-f="}));
    }
};

// No GUI application is needed; the profile code runs under a core application.
QTEST_GUILESS_MAIN(TestProfiles)
#include "tst_profiles.moc"
