// The options both --convert modes share: how each is read, what it falls
// back to, the refusals and their exit status, and the status a run ends with.

#include "common/headless.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using common::Preferences;

// Registering the two enum types lets them sit in QTest data columns and be read back with QFETCH
// and QTEST.
Q_DECLARE_METATYPE(common::Program)
Q_DECLARE_METATYPE(common::Preferences::Overwrite)

namespace {

// Describes the program under test: the DVD program is "dvdconv" and is the only one offering
// --ask-no ("video has no --ask-no" is refused as an unknown option), while only the video program
// lists hidden profiles, which is why ".Hidden" is accepted for video and refused for DVD.
common::HeadlessProgram ProgramOf(common::Program program)
{
    const bool dvd = program == common::Program::Dvd;
    common::HeadlessProgram described;
    described.name = dvd ? "dvdconv" : "vidconv";
    described.program = program;
    described.hiddenProfiles = !dvd;
    described.offersAsk = dvd;
    return described;
}

} // namespace

// Drives common::HeadlessMode directly, in process, against a private home and a program folder of
// its own, with preferences files written fresh for each row.
class TestHeadless : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any test: it builds the program folder, an "out" folder that every stored
    // preferences file points at, and a plain file named "a file" for the case where a file is
    // given instead of a folder.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        testing::UsePrivateHome(dir_.filePath("home"));
        testing::MakeProgramFolder(Folder());
        QVERIFY(QDir().mkpath(dir_.filePath("out")));
        testing::WriteAll(dir_.filePath("a file"), "x");
        // Listed before ".Hidden" exists and without hidden profiles, so names_ is the DVD
        // program's list; the video list is the same with ".Hidden" inserted at index 0, which is
        // why video indexes below are one higher. At least two names are needed because rows use
        // names_.at(1).
        names_ = common::ListProfileNames(Folder(), false);
        QVERIFY(names_.size() >= 2);
        // First in the video program's list, absent from the DVD program's.
        QVERIFY(QFile::copy(common::ProfilePath(Folder(), names_.at(0)),
                            Folder() + "/Profiles/.Hidden.vpf"));
    }

    // Each row: the program, its stored preferences, the arguments; then
    // the exit status, the message and what the options come to.
    void commonOptions_data()
    {
        QTest::addColumn<common::Program>("program");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The profile index is -1 in refused rows, where it is never read.
        QTest::addColumn<int>("profileIndex"); // in the program's own list
        QTest::addColumn<Preferences::Overwrite>("policy");
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<bool>("turnOff");

        const auto dvd = common::Program::Dvd;
        const auto video = common::Program::Video;
        // Every stored file names the existing "out" folder, so only the rows about the output
        // folder fail on it; entries use CRLF line ends under a [Main] section.
        const QByteArray output = "Output Path=" + dir_.filePath("out").toUtf8() + "\r\n";
        // Profile=0 and Profile=1 are indexes into the non-hidden list: for DVD they give index 0
        // and 1, for video they land one place later because of ".Hidden".
        const QByteArray first = "[Main]\r\nProfile=0\r\n" + output;
        const QByteArray second = "[Main]\r\nProfile=1\r\n" + output;
        const auto ask = Preferences::Overwrite::Ask;
        const auto overwrite = Preferences::Overwrite::Overwrite;
        const auto rename = Preferences::Overwrite::Rename;
        const QString exclude3 = "--ask-no, --overwrite and --rename exclude each other\n";
        const QString exclude2 = "--rename and --overwrite exclude each other\n";
        const QString noProfile = "Please select a valid output profile. (--profile)\n";
        // "Profile=0" without a name is the earlier version's first profile,
        // "AVI - MPEG-4 MP3", which comes after ".Hidden" in the video list.
        const int videoFirst = 1;

        // The stored choices when no option says otherwise.
        QTest::newRow("dvd stored")
            << dvd << second << QStringList{} << 0 << "" << 1 << ask << false << false;
        // With nothing stored about overwriting, DVD falls back to Ask and video to Overwrite.
        QTest::newRow("video stored") << video << first << QStringList{} << 0 << "" << videoFirst
                                      << overwrite << false << false;
        // Each program reads its stored policy from its own key: DVD turns "Ask=0" into Rename,
        // video turns "Overwrite=0" into Rename.
        QTest::newRow("dvd stored rename")
            << dvd << first + "Ask=0\r\n"
            << QStringList{} << 0 << "" << 0 << rename << false << false;
        QTest::newRow("video stored rename")
            << video << first + "Overwrite=0\r\n"
            << QStringList{} << 0 << "" << videoFirst << rename << false << false;
        // The first start chooses the H.264 quality profile, wherever it sorts.
        QTest::newRow("no stored profile is the quality profile")
            << dvd << "[Main]\r\n" + output << QStringList{} << 0 << ""
            << int(names_.indexOf(common::kFirstStartProfile)) << ask << false << false;

        // --profile wins over the stored choice; an unknown name is refused.
        QTest::newRow("--profile") << video << first << QStringList{"--profile", names_.at(1)} << 0
                                   << "" << 2 << overwrite << false << false;
        // The video list holds ".Hidden" at index 0, so naming it works; the stored Profile=1 is
        // overridden.
        QTest::newRow("video --profile hidden")
            << video << second << QStringList{"--profile", ".Hidden"} << 0 << "" << 0 << overwrite
            << false << false;
        // The DVD list leaves hidden profiles out, so the same name is an unknown profile, exit
        // status 2.
        QTest::newRow("dvd --profile hidden")
            << dvd << first << QStringList{"--profile", ".Hidden"} << 2
            << "unknown profile \".Hidden\" (see --list-profiles)\n"
            << -1 << ask << false << false;
        QTest::newRow("--profile unknown") << dvd << first << QStringList{"--profile", "Nope"} << 2
                                           << "unknown profile \"Nope\" (see --list-profiles)\n"
                                           << -1 << ask << false << false;
        // A value-taking option at the end of the arguments is a usage error, exit status 2.
        QTest::newRow("--profile without a value") << video << first << QStringList{"--profile"}
                                                   << 2 << "Missing value after '--profile'.\n"
                                                   << -1 << overwrite << false << false;
        // A stored choice outside the list would run the tool without options.
        for (const char *index : {"99", "-1"}) {
            // Both an index past the end and a negative index are refused with the "select a valid
            // output profile" message.
            QTest::newRow(qPrintable(QString("dvd stored profile %1").arg(index)))
                << dvd << "[Main]\r\nProfile=" + QByteArray(index) + "\r\n" + output
                << QStringList{} << 2 << noProfile << -1 << ask << false << false;
            QTest::newRow(qPrintable(QString("video stored profile %1").arg(index)))
                << video << "[Main]\r\nProfile=" + QByteArray(index) + "\r\n" + output
                << QStringList{} << 2 << noProfile << -1 << overwrite << false << false;
        }
        // A valid --profile makes the bad stored index harmless: the stored index is not checked
        // when a name is given.
        QTest::newRow("stored profile past the list, --profile given")
            << dvd << "[Main]\r\nProfile=99\r\n" + output << QStringList{"--profile", names_.at(0)}
            << 0 << "" << 0 << ask << false << false;

        // The output folder: given, stored, missing or not a folder.
        QTest::newRow("--output missing")
            << video << first << QStringList{"--output", dir_.filePath("none")} << 2
            << "The output path does not exist. Please specify another one. (" +
                   dir_.filePath("none") + ")\n"
            << -1 << overwrite << false << false;
        // A regular file given as the output folder gets the same message as a path that does not
        // exist.
        QTest::newRow("--output a file")
            << dvd << first << QStringList{"--output", dir_.filePath("a file")} << 2
            << "The output path does not exist. Please specify another one. (" +
                   dir_.filePath("a file") + ")\n"
            << -1 << ask << false << false;
        // The stored output folder is checked as strictly as one given with --output.
        QTest::newRow("stored output missing")
            << dvd << "[Main]\r\nOutput Path=" + dir_.filePath("gone").toUtf8() + "\r\n"
            << QStringList{} << 2
            << "The output path does not exist. Please specify another one. (" +
                   dir_.filePath("gone") + ")\n"
            << -1 << ask << false << false;

        // The overwrite choice: one of the program's, at most one.
        QTest::newRow("dvd --overwrite") << dvd << first << QStringList{"--overwrite"} << 0 << ""
                                         << 0 << overwrite << false << false;
        QTest::newRow("dvd --rename")
            << dvd << first << QStringList{"--rename"} << 0 << "" << 0 << rename << false << false;
        // --ask-no wins over a stored "Overwrite=1" and gives Ask.
        QTest::newRow("dvd --ask-no")
            << dvd << first + "Overwrite=1\r\n"
            << QStringList{"--ask-no"} << 0 << "" << 0 << ask << false << false;
        QTest::newRow("video --rename") << video << first << QStringList{"--rename"} << 0 << ""
                                        << videoFirst << rename << false << false;
        QTest::newRow("video --overwrite")
            << video << first + "Overwrite=0\r\n"
            << QStringList{"--overwrite"} << 0 << "" << videoFirst << overwrite << false << false;
        // The video program does not register --ask-no, because offersAsk is false for it.
        QTest::newRow("video has no --ask-no")
            << video << first << QStringList{"--ask-no"} << 2 << "Unknown option 'ask-no'.\n"
            << -1 << overwrite << false << false;
        // DVD names all three options in the refusal; video names only its two, and in a fixed
        // order whatever order they were typed in.
        QTest::newRow("dvd --rename --overwrite")
            << dvd << first << QStringList{"--rename", "--overwrite"} << 2 << exclude3 << -1 << ask
            << false << false;
        QTest::newRow("dvd --ask-no --rename")
            << dvd << first << QStringList{"--ask-no", "--rename"} << 2 << exclude3 << -1 << ask
            << false << false;
        QTest::newRow("video --rename --overwrite")
            << video << first << QStringList{"--overwrite", "--rename"} << 2 << exclude2 << -1
            << overwrite << false << false;

        QTest::newRow("--dry-run --turn-off")
            << dvd << first << QStringList{"--dry-run", "--turn-off"} << 0 << "" << 0 << ask << true
            << true;
        QTest::newRow("unknown option") << video << first << QStringList{"--frobnicate"} << 2
                                        << "Unknown option 'frobnicate'.\n"
                                        << -1 << overwrite << false << false;
    }
    // Runs each row: writes the stored preferences, parses, prepares, then compares every expected
    // value.
    void commonOptions()
    {
        QFETCH(common::Program, program);
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, args);
        const QString file = common::PreferencesFilePath(Folder(), program);
        // Removing first means each row starts from its own stored file and nothing from an
        // earlier row remains.
        QFile::remove(file);
        testing::WriteAll(file, stored);

        QString messages;
        common::HeadlessMode mode(ProgramOf(program), &messages);
        // "input" stands for the positional argument; Prepare runs only after a clean Parse, so
        // usage errors are reported before preferences and profiles are read.
        int status = mode.Parse(QStringList{"--convert", "input"} + args);
        if (status == 0)
            status = mode.Prepare(Folder());
        // Messages, status, both flags and the positional argument are compared even for refused
        // rows.
        QTEST(messages, "message");
        QTEST(status, "status");
        QTEST(mode.Options().dryRun, "dryRun");
        QTEST(mode.Options().turnOff, "turnOff");
        QCOMPARE(mode.Parser().positionalArguments(), QStringList{"input"});
        if (status != 0)
            return;
        QFETCH(int, profileIndex);
        // The list is built with hidden profiles for video, the same way profileIndex was counted
        // in the data.
        const QStringList names =
            common::ListProfileNames(Folder(), program == common::Program::Video);
        QCOMPARE(mode.ProfileName(), names.at(profileIndex));
        QCOMPARE(mode.ProfileFile(), common::ProfilePath(Folder(), names.at(profileIndex)));
        QVERIFY(!mode.OutputExtension().isEmpty());
        QCOMPARE(mode.OutputFolder(), dir_.filePath("out"));
        QTEST(mode.Policy(), "policy");
    }

    // A relative --output is taken from the working folder, as typed.
    void relativeOutput()
    {
        // The stored preferences hold a profile but no output folder, so the folder can only come
        // from --output.
        const QString file = common::PreferencesFilePath(Folder(), common::Program::Video);
        testing::WriteAll(file, "[Main]\r\nProfile=0\r\n");
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        common::HeadlessMode mode(ProgramOf(common::Program::Video));
        // -1 stands for a failed Parse, so the comparison below still fails instead of reading an
        // unprepared mode.
        const int status =
            mode.Parse({"--convert", "--output", "out", "x"}) == 0 ? mode.Prepare(Folder()) : -1;
        // The working folder is restored before the comparisons, because a failing QCOMPARE
        // returns early and would otherwise leave it changed for later tests.
        QDir::setCurrent(before);
        QCOMPARE(status, 0);
        QCOMPARE(mode.OutputFolder(), dir_.filePath("out"));
    }

    // The program's own options parse together with the common ones.
    void ownOptions()
    {
        QString messages;
        common::HeadlessMode mode(ProgramOf(common::Program::Dvd), &messages);
        // Adds "title", which takes a value, and "all-chapters", a flag, beside the common
        // options.
        mode.AddOptions({{"title", "", "N"}, {"all-chapters", ""}});
        // Options come before and after --convert and after the positional argument; all are
        // parsed, and the repeated --title keeps both values in order.
        QCOMPARE(mode.Parse({"--title", "2", "--convert", "--all-chapters", "--title", "3", "src",
                             "--overwrite"}),
                 0);
        QCOMPARE(mode.Parser().values("title"), (QStringList{"2", "3"}));
        QVERIFY(mode.Parser().isSet("all-chapters"));
        QCOMPARE(mode.Parser().positionalArguments(), QStringList{"src"});
        QVERIFY(mode.Options().overwrite == Preferences::Overwrite::Overwrite);
        QCOMPARE(messages, QString());
    }

    // --target-size takes a size in MB or 0; anything else that a number
    // parser might take (nan, inf, a sign) is a usage error in both programs.
    void targetSize_data()
    {
        QTest::addColumn<common::Program>("program");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("bytes");
        // Sizes are in MB of 1,000,000 bytes: "2.5" becomes 2,500,000 bytes; 0 means no target.
        QList<QPair<QString, double>> values{{"2.5", 2.5e6}, {"0", 0}};
        for (const char *bad : {"nan", "NaN", "-nan", "inf", "-inf", "infinity", "-1", "-0.5", "",
                                " ", "1e9", "lots", "0x10"})
            values << qMakePair(QString(bad), -1.0); // refused
        // Each value is tried in both programs, giving rows such as video "2.5" and dvd "nan".
        for (const common::Program program : {common::Program::Video, common::Program::Dvd}) {
            const QString name = program == common::Program::Dvd ? "dvd" : "video";
            for (const auto &[value, bytes] : std::as_const(values))
                QTest::newRow(qPrintable(name + " \"" + value + "\""))
                    << program << value << (bytes < 0 ? 2 : 0) << bytes;
        }
    }
    void targetSize()
    {
        QFETCH(common::Program, program);
        QFETCH(QString, value);
        QString messages;
        common::HeadlessMode mode(ProgramOf(program), &messages);
        // QTEST compares against the column, but the status is fetched again to choose the branch
        // below.
        QTEST(mode.Parse({"--convert", "--target-size", value, "input"}), "status");
        QFETCH(int, status);
        if (status != 0) {
            // Every refused value gets the same usage message, whatever was wrong with it.
            QCOMPARE(messages,
                     QString("--target-size takes a size in MB (1,000,000 bytes), 0 for none\n"));
            return;
        }
        QCOMPARE(messages, QString());
        // Compares the bytes, so "2.5" must come back as 2.5e6 exactly.
        QTEST(mode.TargetBytes(), "bytes");
    }

    // 0 only when every item completed and nothing else failed; a failed
    // item's reason is told under its name, others say nothing on stderr.
    void finishStatus_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<bool>("otherFailures");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("messages");
        QTest::newRow("all complete") << QStringList{"Complete", "Complete"} << false << 0 << "";
        // An empty run exits 0.
        QTest::newRow("none") << QStringList{} << false << 0 << "";
        // otherFailures alone gives status 1 and prints nothing, even though every item completed.
        QTest::newRow("a skipped path") << QStringList{"Complete"} << true << 1 << "";
        // Only the Failed item prints, as its name, a colon, then its reason: item 1 gives "item
        // 1: why 1".
        QTest::newRow("one failed")
            << QStringList{"Complete", "Failed"} << false << 1 << "item 1: why 1\n";
        // "Stop" and "OK" are not "Complete", so the run exits 1, yet neither prints a reason.
        QTest::newRow("stopped") << QStringList{"Complete", "Stop", "OK"} << false << 1 << "";
    }
    void finishStatus()
    {
        QFETCH(QStringList, statuses);
        QFETCH(bool, otherFailures);
        QList<common::HeadlessItem> items;
        // Each item gets its status, one shared output path, the name "item i", the reason "why i"
        // and an empty last field.
        for (int i = 0; i < statuses.size(); ++i)
            items << common::HeadlessItem{statuses.at(i), dir_.filePath("out/o.avi"),
                                          QString("item %1").arg(i), QString("why %1").arg(i),
                                          QString()};
        QString messages;
        common::HeadlessMode mode(ProgramOf(common::Program::Video), &messages);
        QCOMPARE(mode.Parse({"--convert"}), 0);
        // The run is reported as completed, so only the item statuses and otherFailures decide the
        // status.
        QTEST(mode.Finish(items, common::RunEnd::Completed, otherFailures), "status");
        QTEST(messages, "messages");
    }

private:
    // The program folder made in initTestCase, from which profiles and preferences paths are
    // built.
    QString Folder() const { return dir_.filePath("program"); }

    QTemporaryDir dir_;
    // The profile names without hidden ones, as the DVD program lists them.
    QStringList names_;
};

// Runs the tests under a core application, without a GUI.
QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
