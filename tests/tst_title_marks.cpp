// What a title is beyond its row, on discs made here with ffmpeg and
// dvdauthor: duplicates and play-alls from the information files, the
// title the disc plays first, and progressive, interlaced and telecined
// pictures, found by sampling and made progressive by the one pass.
#include "dvd/disc/dvd_loader.h"
#include "dvd/disc/scan.h"
#include "dvd/disc/title_marks.h"
#include "dvd/disc/title_samples.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace dvd;

namespace {

// Runs a tool in workDir with a five-minute limit and hands env to testing::RunProgram; Author
// uses it for VIDEO_FORMAT. Any non-zero result logs the tool's merged output, so a failed setup
// step shows its reason.
bool Run(const QString &program, const QStringList &args, const QString &workDir,
         const QByteArray &env = "VIDEO_FORMAT=PAL")
{
    QByteArray output;
    if (testing::RunProgram(program, args, &output, 300000, workDir, env) == 0)
        return true;
    qWarning("%s failed: %s", qPrintable(program), output.constData());
    return false;
}

// The -y lets ffmpeg overwrite existing outputs without asking, so a rerun in the same work folder
// does not stop at a prompt.
const QStringList kQuiet{"-hide_banner", "-loglevel", "error", "-y"};

// A title's stream: picture from source through filters, silent AC3 sound.
bool MakeStream(const QString &work, const QString &name, const QString &source,
                const QString &filters, const QString &target, const QStringList &flags = {})
{
    // Input 0 is the lavfi picture source and input 1 a silent 48 kHz stereo source. Mapping one
    // stream from each and cutting at 6 s bounds the endless sources; a source with a shorter
    // duration, like b.mpg's 4 s, ends sooner.
    QStringList args = kQuiet + QStringList{"-f",   "lavfi", "-i",   source,
                                            "-f",   "lavfi", "-i",   "anullsrc=r=48000:cl=stereo",
                                            "-map", "0:v",   "-map", "1:a",
                                            "-t",   "6"};
    if (!filters.isEmpty())
        args << "-vf" << filters;
    // The extra flags come before -target, and the sound settings and output name after it. Only
    // the interlaced streams pass flags, to mark their encoding as interlaced and top field first.
    args << flags << "-target" << target << "-c:a"
         << "ac3"
         << "-b:a"
         << "128k" << name;
    return Run("ffmpeg", args, work);
}

bool Author(const QString &folder, const QString &work, const QByteArray &body,
            const QByteArray &format)
{
    // dvd.xml is always written in the shared work folder, so each Author call replaces the last
    // one. The vob names in body are relative to work, where dvdauthor runs.
    QFile xml(work + "/dvd.xml");
    if (!xml.open(QIODevice::WriteOnly))
        return false;
    xml.write("<dvdauthor dest=\"" + folder.toUtf8() + "\">\n" + body + "</dvdauthor>\n");
    xml.close();
    // The format reaches dvdauthor through the VIDEO_FORMAT environment variable, besides the
    // video tags in body.
    return Run("dvdauthor", {"-x", "dvd.xml"}, work, "VIDEO_FORMAT=" + format);
}

// idet's multi-frame counts of a file's picture: combed, progressive.
QPair<int, int> Combing(const QString &file)
{
    // ffmpeg prints its filter summary to stderr, so both channels are merged into one report.
    QProcess idet;
    idet.setProcessChannelMode(QProcess::MergedChannels);
    idet.start("ffmpeg", {"-hide_banner", "-nostdin", "-i", file, "-map", "0:v:0", "-vf", "idet",
                          "-f", "null", "-"});
    idet.waitForFinished(120000);
    const QString report = QString::fromLocal8Bit(idet.readAll());
    // Only the multi-frame line is read, and its top-first and bottom-first counts are added up as
    // combed. For example, TFF 150, BFF 0, Progressive 0 gives {150, 0}.
    const QRegularExpressionMatch m =
        QRegularExpression("Multi frame detection: TFF:\\s*(\\d+)\\s*BFF:\\s*(\\d+)\\s*"
                           "Progressive:\\s*(\\d+)")
            .match(report);
    // No match (ffmpeg failed or printed no summary) gives -1 for both, which the caller checks
    // before comparing.
    if (!m.hasMatch())
        return {-1, -1};
    return {m.captured(1).toInt() + m.captured(2).toInt(), m.captured(3).toInt()};
}

} // namespace

class TestTitleMarks : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString marked_;     // 1: a.mpg, 2: b.mpg, 3: both, 4: a.mpg again; first play 2
    QString interlaced_; // PAL, one title woven from 50 pictures a second
    QString telecined_;  // NTSC, 24 pictures a second in 3:2 pulldown
    // One progressive PAL title made from a.mpg.
    QString progressive_;

    // dvdconv --scan, with --sample when sample is true.
    QJsonObject Scan(const QString &source, bool sample = true)
    {
        QByteArray output;
        const QStringList arguments =
            sample ? QStringList{"--scan", "--sample", source} : QStringList{"--scan", source};
        const int status =
            testing::RunProgram(testing::ProgramFolder() + "/dvdconv", arguments, &output);
        if (status != 0)
            qWarning("%s", output.constData());
        // The JSON is cut from the first '{', so any text printed before it is skipped. A failed
        // run only logs its output, and whatever object parses (possibly an empty one) is
        // returned, so the caller's checks on titles fail.
        return QJsonDocument::fromJson(output.mid(output.indexOf('{'))).object();
    }

private slots:
    void initTestCase()
    {
        // The interlace cache and the work files land in the test's own home.
        testing::UsePrivateHome(dir_.filePath("home"));
        // The streams and dvd.xml all go into this one folder; every disc is authored from it.
        const QString work = dir_.filePath("work");
        QDir().mkpath(work);
        // A little blur: idet reads the sharp test pattern as combed even
        // when it is progressive.
        const QString pal = "testsrc2=size=720x576:rate=25,boxblur=2";
        // a.mpg is 6 s of progressive PAL. b.mpg's source stops at 4 s, so title 2 differs in
        // length from title 1 and is not taken as its duplicate.
        QVERIFY(MakeStream(work, "a.mpg", pal, "", "pal-dvd"));
        QVERIFY(MakeStream(work, "b.mpg", "testsrc2=size=720x576:rate=25:duration=4,boxblur=2", "",
                           "pal-dvd"));
        // i.mpg takes 50 pictures a second and weaves them two by two into 25 interlaced frames,
        // top field first, encoded as interlaced.
        QVERIFY(MakeStream(work, "i.mpg", "testsrc2=size=720x576:rate=50,boxblur=2",
                           "tinterlace=interleave_top,fieldorder=tff", "pal-dvd",
                           {"-flags", "+ilme+ildct", "-top", "1"}));
        // Grain over the sharp pattern: what idet mistakes for combing.
        QVERIFY(MakeStream(work, "g.mpg", "testsrc2=size=720x576:rate=25:duration=4",
                           "noise=alls=10:allf=t+u", "pal-dvd"));
        // tc.mpg: 24000/1001 pictures a second turned by telecine into NTSC frames with 3:2
        // pulldown.
        QVERIFY(MakeStream(work, "tc.mpg", "testsrc2=size=720x480:rate=24000/1001,boxblur=2",
                           "telecine", "ntsc-dvd", {"-flags", "+ilme+ildct", "-top", "1"}));
        marked_ = dir_.filePath("marked");
        // Four titles in one title set. Titles 1 and 4 both play a.mpg, title 3 plays a then b,
        // and the first-play command jumps to title 2.
        QVERIFY(Author(marked_, work,
                       "<vmgm><fpc>jump title 2;</fpc></vmgm>\n"
                       "<titleset><titles><video format=\"pal\"/><audio lang=\"en\"/>\n"
                       "<pgc><vob file=\"a.mpg\"/></pgc>\n"
                       "<pgc><vob file=\"b.mpg\"/></pgc>\n"
                       "<pgc><vob file=\"a.mpg\"/><vob file=\"b.mpg\"/></pgc>\n"
                       "<pgc><vob file=\"a.mpg\"/></pgc>\n"
                       "</titles></titleset>\n",
                       "PAL"));
        // Authors a disc with no menu and one title from file, in the folder name under dir_. It
        // returns that folder, or an empty string when dvdauthor fails. The format goes
        // lower-cased into the video tag and unchanged into VIDEO_FORMAT.
        const auto single = [&](const QString &name, const QByteArray &file,
                                const QByteArray &format) {
            const QString folder = dir_.filePath(name);
            return Author(folder, work,
                          "<vmgm/>\n<titleset><titles><video format=\"" + format.toLower() +
                              "\"/><audio lang=\"en\"/>\n<pgc><vob file=\"" + file +
                              "\"/></pgc>\n</titles></titleset>\n",
                          format)
                       ? folder
                       : QString();
        };
        // The "menu" disc starts in a VMGM menu that plays b.mpg and then jumps to title 1.
        // firstPlay expects title 0 for it.
        QVERIFY(Author(dir_.filePath("menu"), work,
                       "<vmgm><fpc>jump menu 1;</fpc><menus><video format=\"pal\"/><pgc>"
                       "<vob file=\"b.mpg\"/><post>jump title 1;</post></pgc></menus></vmgm>\n"
                       "<titleset><titles><video format=\"pal\"/><audio lang=\"en\"/>\n"
                       "<pgc><vob file=\"a.mpg\"/></pgc>\n</titles></titleset>\n",
                       "PAL"));
        interlaced_ = single("interlaced", "i.mpg", "PAL");
        telecined_ = single("telecined", "tc.mpg", "NTSC");
        progressive_ = single("progressive", "a.mpg", "PAL");
        // The grainy disc is kept in no member; pictureKinds finds it by its folder name.
        QVERIFY(!single("grainy", "g.mpg", "PAL").isEmpty());
        QVERIFY(!interlaced_.isEmpty() && !telecined_.isEmpty() && !progressive_.isEmpty());
    }

    void idetReports_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("ntsc");
        QTest::addColumn<QString>("kind");
        const QString interlaced = "Repeated Fields: Neither:   150 Top:     0 Bottom:     0\n"
                                   "Multi frame detection: TFF:   150 BFF:     0 Progressive:     "
                                   "0 Undetermined:     0\n";
        const QString pulldown = "Repeated Fields: Neither:   108 Top:    36 Bottom:    36\n"
                                 "Multi frame detection: TFF:   176 BFF:     0 Progressive:     "
                                 "4 Undetermined:     0\n";
        const QString progressive = "Repeated Fields: Neither:   150 Top:     0 Bottom:     0\n"
                                    "Multi frame detection: TFF:     0 BFF:     0 Progressive:   "
                                    "149 Undetermined:     1\n";
        QTest::newRow("interlaced") << interlaced << false << "interlaced";
        // The same report counts as telecined only on NTSC. On PAL the repeated fields are not
        // taken as pulldown, so its combing makes it interlaced.
        QTest::newRow("pulldown on NTSC") << pulldown << true << "telecined";
        QTest::newRow("repeated fields on PAL") << pulldown << false << "interlaced";
        QTest::newRow("progressive") << progressive << true << "progressive";
        // Measured on progressive sources: the bare test pattern, and grainy
        // footage after MPEG-2.
        QTest::newRow("sharp pattern, both orders")
            << "Multi frame detection: TFF:    76 BFF:    41 Progressive:    35 Undetermined:  0\n"
            << false << "progressive";
        QTest::newRow("grain, both orders")
            << "Repeated Fields: Neither:   150 Top:     1 Bottom:     1\n"
               "Multi frame detection: TFF:    64 BFF:    35 Progressive:    53 Undetermined:  0\n"
            << true << "progressive";
        // Combing in one order decides it: BFF 140 against TFF 6 and 4 progressive is interlaced.
        QTest::newRow("bottom field first")
            << "Multi frame detection: TFF:     6 BFF:   140 Progressive:     4 Undetermined:  0\n"
            << false << "interlaced";
        // A text without the multi-frame line gives an empty kind.
        QTest::newRow("no report") << "Conversion failed!" << false << "";
    }
    void idetReports()
    {
        QFETCH(QString, report);
        QFETCH(bool, ntsc);
        QTEST(InterlaceFromIdet(report, ntsc), "kind");
    }

    // Title 4 plays title 1's cells; title 3 plays 1's and 2's one after
    // another; the disc's first play jumps to title 2. The load checks the
    // longest title that repeats no other.
    void duplicatesAndPlayAll()
    {
        TaskTreeModel tree;
        TDVDInformation info;
        QVERIFY(LoadDVD(marked_ + "/", tree, info).ok);
        QCOMPARE(tree.rowCount(), 4);
        // The marks are keyed by title number from 1; duplicateOf 0 means the title repeats no
        // other.
        const QHash<int, LayoutMarks> marks = MarksFromLayouts(info.Layouts);
        QCOMPARE(marks.value(1).duplicateOf, 0);
        QCOMPARE(marks.value(4).duplicateOf, 1);
        QVERIFY(marks.value(3).playAll);
        QVERIFY(!marks.value(1).playAll && !marks.value(2).playAll && !marks.value(4).playAll);
        // Tree rows count from 0, so row 3 is title 4 and row 2 is title 3.
        QCOMPARE(tree.Node(tree.index(3, 0)).DuplicateOf, 1);
        QVERIFY(tree.Node(tree.index(2, 0)).PlayAll);
        // The play-all runs a then b, so it outlasts title 1. Yet only row 0 may end up checked:
        // the play-all and the duplicate title 4, which is as long as title 1, are passed over.
        QVERIFY(tree.Node(tree.index(2, 0)).FullLengthSec >
                tree.Node(tree.index(0, 0)).FullLengthSec);
        CheckLongestTitle(tree);
        QCOMPARE(tree.CheckedNodes(), QList<QModelIndex>{tree.index(0, 0)});
    }

    void scanSaysSo()
    {
        const QJsonArray titles = Scan(marked_).value("titles").toArray();
        QCOMPARE(titles.size(), 4);
        QCOMPARE(titles.at(3).toObject().value("duplicateOf").toInt(), 1);
        // In the scan's JSON an original title has a null duplicateOf, not 0, and index k is title
        // k + 1.
        QVERIFY(titles.at(0).toObject().value("duplicateOf").isNull());
        QVERIFY(titles.at(2).toObject().value("playAll").toBool());
        for (int k = 0; k < 4; ++k) {
            const QJsonObject title = titles.at(k).toObject();
            // Only title 2 (k == 1) is marked as first play, from the jump in the first-play
            // command.
            QCOMPARE(title.value("firstPlay").toBool(), k == 1);
            // Every title plays only a.mpg and b.mpg, which are both progressive.
            QCOMPARE(title.value("interlace").toString(), QString("progressive"));
            QCOMPARE(title.value("checked").toBool(), k == 0);
        }
    }

    // Without --sample the scan reads no pictures and asks no child: what
    // the disc's cache does not know says "unknown"; once sampled, the
    // plain scan tells it.
    void scanWithoutSampleTellsTheCache()
    {
        // A copy of the disc in a new folder; the check below makes sure its cache file is not
        // there yet.
        const QString disc = dir_.filePath("cached");
        testing::CopyFolder(marked_ + "/VIDEO_TS", disc + "/VIDEO_TS");
        TaskTreeModel tree;
        TDVDInformation info;
        QVERIFY(LoadDVD(disc + "/", tree, info).ok);
        // The cache file is the disc's DiscKey plus .json inside InterlaceCacheFolder, which the
        // private home from initTestCase keeps inside dir_.
        const QString cache =
            QDir(InterlaceCacheFolder()).filePath(DiscKey(info.Folder, info) + ".json");
        QVERIFY(!QFile::exists(cache));
        QJsonArray titles = Scan(disc, false).value("titles").toArray();
        QCOMPARE(titles.size(), 4);
        for (const QJsonValue &title : titles) {
            QCOMPARE(title.toObject().value("interlace").toString(), QString("unknown"));
            // Without sampling, firstPlay is also the string "unknown", not a boolean, since it
            // comes from the same cache as the interlace verdicts.
            QCOMPARE(title.toObject().value("firstPlay").toString(), QString("unknown"));
        }
        QVERIFY2(!QFile::exists(cache), "the scan sampled");
        // The layouts' marks need no pictures.
        QCOMPARE(titles.at(3).toObject().value("duplicateOf").toInt(), 1);
        QVERIFY(titles.at(2).toObject().value("playAll").toBool());

        // A sampled scan writes the cache file; the plain scan after it then reads both values
        // from that file.
        Scan(disc, true);
        QVERIFY(QFile::exists(cache));
        titles = Scan(disc, false).value("titles").toArray();
        for (int k = 0; k < titles.size(); ++k) {
            QCOMPARE(titles.at(k).toObject().value("interlace").toString(), QString("progressive"));
            QCOMPARE(titles.at(k).toObject().value("firstPlay").toBool(), k == 1);
        }
    }

    // What stands in the cache file's place is read only when it is a
    // regular file of its own: a FIFO, a link or a huge file counts as
    // absent (a FIFO blocked every reader before).
    void cacheOnlyFromOwnFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to a good entry") << "link";
        QTest::newRow("oversized") << "huge";
    }
    void cacheOnlyFromOwnFiles()
    {
        QFETCH(QString, kind);
        const QString disc = dir_.filePath("planted-" + kind);
        testing::CopyFolder(progressive_ + "/VIDEO_TS", disc + "/VIDEO_TS");
        TaskTreeModel tree;
        TDVDInformation info;
        QVERIFY(LoadDVD(disc + "/", tree, info).ok);
        const QString folder = InterlaceCacheFolder();
        QVERIFY(QDir().mkpath(folder));
        const QString key = DiscKey(info.Folder, info);
        const QString cache = QDir(folder).filePath(key + ".json");
        // A well-formed entry under rule 3 that names title 1 interlaced and title 1 as first
        // play, so reading any planted file would turn "unknown" into a verdict.
        const QByteArray good = R"({"rule":3,"firstPlay":1,"interlace":{"1":"interlaced"}})";
        if (kind == "fifo") {
            // A FIFO made with mkfifo, mode 0600, in the cache file's place; opening it to read
            // would block until a writer came.
            QCOMPARE(::mkfifo(QFile::encodeName(cache).constData(), 0600), 0);
        } else if (kind == "link") {
            testing::WriteAll(dir_.filePath("elsewhere.json"), good);
            QVERIFY(QFile::link(dir_.filePath("elsewhere.json"), cache));
        } else {
            // Still valid JSON followed by 1 MiB of spaces, so it may be refused only for its
            // size.
            testing::WriteAll(cache, good + QByteArray(1024 * 1024, ' '));
        }
        // Both readers must give nothing: an empty interlace text and no first play.
        QCOMPARE(CachedInterlace(folder, key, 1), QString());
        QVERIFY(!CachedFirstPlay(folder, key).has_value());
        const QJsonArray titles = Scan(disc, false).value("titles").toArray();
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.at(0).toObject().value("interlace").toString(), QString("unknown"));
        QCOMPARE(titles.at(0).toObject().value("firstPlay").toString(), QString("unknown"));
        // The planted file is removed so that it does not reach later tests.
        QFile::remove(cache);
    }

    // The pieces of a title lie in its cells, in playing order, spread over
    // its length; the reader writes them from the starts of units.
    void samplePieces()
    {
        TitleLayout layout;
        layout.titleSet = 1;
        layout.programMap = {1};
        layout.cells = {CellTiming{10, false, false, 0, 999},
                        CellTiming{30, false, false, 5000, 8999}};
        const QList<quint32> points = SamplePoints(layout);
        QCOMPARE(points.size(), 4);
        // 40 s: at 5, 15, 25 and 35 s.
        QCOMPARE(points.at(0), quint32(499));
        QCOMPARE(points.at(1), quint32(5000 + 666));
        QCOMPARE(points.at(3), quint32(5000 + 3332));
        // A layout that could not be read gives no points.
        QVERIFY(SamplePoints(TitleLayout::Unread("no")).isEmpty());

        QProcess reader;
        reader.start(testing::ProgramFolder() + "/dvdconv",
                     {"--read-title", progressive_, "--title", "1", "--sample"});
        QVERIFY(reader.waitForFinished(300000));
        QCOMPARE(reader.exitCode(), 0);
        const QByteArray stream = reader.readAllStandardOutput();
        // The output must be whole 2048-byte DVD sectors.
        QVERIFY(stream.size() > 0 && stream.size() % 2048 == 0);
        // Far less than the whole 6 s title, each piece from a unit's start.
        QVERIFY2(stream.size() < 2048 * 1000, QByteArray::number(stream.size()).constData());
        // The first sector must be a navigation pack, so the stream starts at a unit's start.
        QVERIFY(
            IsNavigationPack(reinterpret_cast<const unsigned char *>(stream.constData()), 2048));
    }

    // Several titles in one read, each to a descriptor of its own, are the
    // pieces each title's read on its own gives.
    void samplePiecesOfSeveralTitles()
    {
        // Reads the sample pieces of one title alone to stdout; it gives an empty array on failure
        // or timeout.
        const auto alone = [this](int title) {
            QProcess reader;
            reader.start(testing::ProgramFolder() + "/dvdconv",
                         {"--read-title", marked_, "--title", QString::number(title), "--sample"});
            return reader.waitForFinished(300000) && reader.exitCode() == 0
                       ? reader.readAllStandardOutput()
                       : QByteArray();
        };
        QTemporaryDir out;
        QProcess shell;
        shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // sh gets dvdconv as $0, the disc as $1 and the output folder as $2. Each --fd follows the
        // --title it serves, and the redirections open descriptors 4 and 5 onto files named by
        // title number. The titles are listed 2 before 1, so a match proves that the routing
        // follows each title's own descriptor.
        shell.start("sh", {"-c",
                           "\"$0\" --read-title \"$1\" --sample --title 2 --fd 5 --title 1 --fd 4 "
                           "4>\"$2/1\" 5>\"$2/2\"",
                           testing::ProgramFolder() + "/dvdconv", marked_, out.path()});
        QVERIFY(shell.waitForFinished(300000));
        QCOMPARE(shell.exitCode(), 0);
        for (const int title : {1, 2}) {
            const QByteArray own = alone(title);
            QVERIFY(!own.isEmpty());
            QVERIFY(testing::ReadAll(out.filePath(QString::number(title))) == own);
        }
        // A descriptor that is not open, one title twice on stdout.
        for (const QStringList &wrong : {QStringList{"--title", "1", "--fd", "987"},
                                         QStringList{"--title", "1", "--title", "2"},
                                         QStringList{"--fd", "4", "--title", "1"}}) {
            QByteArray said;
            QCOMPARE(testing::RunProgram(testing::ProgramFolder() + "/dvdconv",
                                         QStringList{"--read-title", marked_, "--sample"} + wrong,
                                         &said),
                     2);
        }
    }

    // A title whose pictures cannot be read says "unknown"; the titles
    // sampled beside it keep their verdicts.
    void unreadableTitleLeavesTheOthers()
    {
        const QString work = dir_.filePath("work");
        const QString disc = dir_.filePath("two-sets");
        QVERIFY(Author(disc, work,
                       "<vmgm/>\n"
                       "<titleset><titles><video format=\"pal\"/><audio lang=\"en\"/>\n"
                       "<pgc><vob file=\"a.mpg\"/></pgc>\n</titles></titleset>\n"
                       "<titleset><titles><video format=\"pal\"/><audio lang=\"en\"/>\n"
                       "<pgc><vob file=\"i.mpg\"/></pgc>\n</titles></titleset>\n",
                       "PAL"));
        // The second title set's video: its size kept, not a pack in it.
        QFile video(disc + "/VIDEO_TS/VTS_02_1.VOB");
        // The file keeps its size, so offsets from the information files still fall inside it, but
        // only zeros are left to read.
        const qint64 size = video.size();
        QVERIFY(size > 0 && video.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(video.write(QByteArray(size, '\0')), size);
        video.close();
        const QJsonArray titles = Scan(disc).value("titles").toArray();
        QCOMPARE(titles.size(), 2);
        QCOMPARE(titles.at(0).toObject().value("interlace").toString(), QString("progressive"));
        // Title 2 plays i.mpg and cannot be read, so it gives unknown, while title 1 beside it is
        // still sampled.
        QCOMPARE(titles.at(1).toObject().value("interlace").toString(), QString("unknown"));
    }

    // A duplicate is never sampled: it takes its original's verdict.
    void duplicateTakesOriginalsPicture()
    {
        TaskTreeModel tree;
        TDVDInformation info;
        QVERIFY(LoadDVD(marked_ + "/", tree, info).ok);
        const QString folder = InterlaceCacheFolder();
        const QString key = DiscKey(info.Folder, info);
        // Clears any entry that earlier tests stored for marked_, so that only title 1's verdict
        // is stored.
        QFile::remove(QDir(folder).filePath(key + ".json"));
        StoreInterlace(folder, key, 1, "interlaced");
        // Title 4 duplicates title 1, so it gets title 1's stored verdict. Afterwards that verdict
        // also sits under title 4 in the cache, as the next check shows.
        QCOMPARE(TitleInterlace(testing::ProgramFolder(), info, 4, false), QString("interlaced"));
        QCOMPARE(CachedInterlace(folder, key, 4), QString("interlaced"));
        QVERIFY(QFile::remove(QDir(folder).filePath(key + ".json")));
    }

    // The title the disc plays by itself; a disc that starts in a menu
    // plays none (the menu waits for a person, whatever follows it).
    void firstPlay_data()
    {
        QTest::addColumn<QString>("disc");
        QTest::addColumn<QByteArray>("title");
        QTest::newRow("jump title 2") << "marked" << QByteArray("2");
        QTest::newRow("a menu first") << "menu" << QByteArray("0");
    }
    void firstPlay()
    {
        QFETCH(QString, disc);
        QByteArray output;
        QCOMPARE(testing::RunProgram(testing::ProgramFolder() + "/dvdconv",
                                     {"--first-play", dir_.filePath(disc)}, &output),
                 0);
        // --first-play prints the number of the title that plays first, 0 when play starts in a
        // menu.
        QTEST(output.trimmed(), "title");
        const QJsonArray titles = Scan(dir_.filePath(disc)).value("titles").toArray();
        // The scan must agree: firstPlay is set on title k + 1 only when that number was printed,
        // so no title has it on the menu disc.
        for (int k = 0; k < titles.size(); ++k)
            QCOMPARE(titles.at(k).toObject().value("firstPlay").toBool(),
                     QByteArray::number(k + 1) == output.trimmed());
    }

    void pictureKinds_data()
    {
        QTest::addColumn<QString>("disc");
        QTest::addColumn<QString>("kind");
        QTest::newRow("interlaced") << "interlaced"
                                    << "interlaced";
        QTest::newRow("telecined") << "telecined"
                                   << "telecined";
        QTest::newRow("progressive") << "progressive"
                                     << "progressive";
        QTest::newRow("grainy, sharp") << "grainy"
                                       << "progressive";
    }
    void pictureKinds()
    {
        QFETCH(QString, disc);
        const QJsonObject scan = Scan(dir_.filePath(disc));
        // QTEST compares the first title's verdict with the row's "kind" column.
        QTEST(scan.value("titles").toArray().at(0).toObject().value("interlace").toString(),
              "kind");
        // Kept per disc: the next load finds it without sampling.
        TaskTreeModel tree;
        TDVDInformation info;
        QVERIFY(LoadDVD(dir_.filePath(disc) + "/", tree, info).ok);
        QTEST(CachedInterlace(InterlaceCacheFolder(), DiscKey(info.Folder, info), 1), "kind");
        // The private home set in initTestCase puts the cache inside the test's temporary folder.
        QVERIFY(InterlaceCacheFolder().startsWith(dir_.path()));
    }

    // A verdict stored by an older reading of idet's counts is not trusted.
    void olderVerdictsSampledAgain()
    {
        QTemporaryDir folder;
        QFile old(folder.filePath("disc.json"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // An entry under rule 2 that calls title 1 interlaced.
        old.write(R"({"rule":2,"1":"interlaced","interlace":{"1":"interlaced"}})");
        old.close();
        // The rule 2 entry is refused, so title 1 has no verdict.
        QCOMPARE(CachedInterlace(folder.path(), "disc", 1), QString());
        // Storing title 2's verdict does not make title 1's old one readable; only title 2 reads
        // back.
        StoreInterlace(folder.path(), "disc", 2, "progressive");
        QCOMPARE(CachedInterlace(folder.path(), "disc", 1), QString());
        QCOMPARE(CachedInterlace(folder.path(), "disc", 2), QString("progressive"));
    }

    // Both conversions make an interlaced or telecined title progressive by
    // default (the one pass in the transcoder, the two passes in the rip);
    // Off leaves the combing in.
    void convertedWithoutCombing_data()
    {
        QTest::addColumn<QString>("disc");
        QTest::addColumn<QString>("deinterlace");
        QTest::addColumn<bool>("combed");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("passes");
        // The filter column is a substring that the dry run must print; an empty one means no
        // deinterlacing filter may appear.
        const QString one = "--one-pass";
        const QString two = "--two-pass";
        QTest::newRow("interlaced, auto") << "interlaced"
                                          << "auto" << false << "bwdif" << one;
        QTest::newRow("telecined, auto")
            << "telecined"
            << "auto" << false << "fieldmatch,yadif=deint=interlaced,decimate" << one;
        QTest::newRow("interlaced, off") << "interlaced"
                                         << "off" << true << "" << one;
        QTest::newRow("progressive, always") << "progressive"
                                             << "always" << false << "bwdif" << one;
        QTest::newRow("progressive, auto") << "progressive"
                                           << "auto" << false << "" << one;
        // For two passes the expected filter is matched with its surrounding spaces as it stands
        // in the printed command line.
        QTest::newRow("two passes, interlaced, auto") << "interlaced"
                                                      << "auto" << false << " -vf yadif " << two;
        QTest::newRow("two passes, telecined, auto")
            << "telecined"
            << "auto" << false << " -vf pullup,softskip -ofps 24000/1001 " << two;
        QTest::newRow("two passes, interlaced, off") << "interlaced"
                                                     << "off" << true << "" << two;
        QTest::newRow("two passes, progressive, auto") << "progressive"
                                                       << "auto" << false << "" << two;
    }
    void convertedWithoutCombing()
    {
        QFETCH(QString, disc);
        QFETCH(QString, deinterlace);
        QFETCH(bool, combed);
        QFETCH(QString, filter);
        QFETCH(QString, passes);
        // One output folder for each data row, named from the row's tag with each run of non-word
        // characters turned into a dash.
        const QString output = dir_.filePath(
            "out-" + QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-"));
        QDir().mkpath(output);
        const QString dvdconv = testing::ProgramFolder() + "/dvdconv";
        const QStringList args{"--convert",       dir_.filePath(disc), passes, "--profile",
                               "MP4 - H.264 AAC", "--output",          output, "--deinterlace",
                               deinterlace,       "--overwrite"};
        QByteArray said;
        // The dry run names the filter once the title's picture is known.
        QCOMPARE(testing::RunProgram(dvdconv, args + QStringList{"--dry-run"}, &said), 0);
        if (filter.isEmpty())
            QVERIFY2(!said.contains("bwdif") && !said.contains("fieldmatch") &&
                         !said.contains("yadif") && !said.contains("pullup"),
                     said.constData());
        else
            QVERIFY2(said.contains(filter.toUtf8()), said.constData());
        QCOMPARE(testing::RunProgram(dvdconv, args, &said), 0);
        const QStringList files = QDir(output).entryList({"*.mp4"});
        QCOMPARE(files.size(), 1);
        const QPair<int, int> counts = Combing(output + "/" + files.first());
        QVERIFY2(counts.first >= 0, "idet read nothing");
        // A combed row needs more combed than progressive frames. A clean row needs over ten times
        // as many progressive as combed: 140 progressive passes against 13 combed (140 > 130) but
        // fails against 14 (140 > 140 is false).
        QVERIFY2(
            combed ? counts.first > counts.second : counts.second > 10 * counts.first,
            qPrintable(QString("combed %1, progressive %2").arg(counts.first).arg(counts.second)));
    }

    // A profile whose own Deinterlace row is Yes deinterlaces in the
    // transcode, as the two passes always did: the rip adds nothing.
    void profileDeinterlacesInTwoPasses()
    {
        QFile shipped(testing::ProgramFolder() + "/Profiles/MP4 - H.264 AAC.vpf");
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QByteArray text = shipped.readAll();
        // Only the first Index=0 after the [Deinterlace] header is changed, to Index=1; 7 is the
        // length of "Index=0".
        const int section = static_cast<int>(text.indexOf("[Deinterlace]"));
        QVERIFY(section >= 0);
        const int index = static_cast<int>(text.indexOf("Index=0", section));
        QVERIFY(index > section);
        text.replace(index, 7, "Index=1");
        // Saved as a user profile in the private home's profile folder, so --profile finds it by
        // the name "Deinterlacing MP4".
        const QString folder = dir_.filePath("home/.local/share/velora/Profiles");
        QVERIFY(QDir().mkpath(folder));
        QFile own(folder + "/Deinterlacing MP4.vpf");
        QVERIFY(own.open(QIODevice::WriteOnly) && own.write(text) == text.size());
        own.close();
        QVERIFY(QDir().mkpath(dir_.filePath("own")));
        QByteArray said;
        QCOMPARE(testing::RunProgram(testing::ProgramFolder() + "/dvdconv",
                                     {"--convert", interlaced_, "--two-pass", "--profile",
                                      "Deinterlacing MP4", "--output", dir_.filePath("own"),
                                      "--deinterlace", "auto", "--dry-run"},
                                     &said),
                 0);
        // Two passes print two command lines. The first has no -vf at all, and the second has
        // yadif from the profile.
        const QList<QByteArray> lines = said.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(!lines.at(0).contains("-vf"), said.constData());
        QVERIFY2(lines.at(1).contains(" -vf yadif "), said.constData());
    }
};

QTEST_GUILESS_MAIN(TestTitleMarks)
#include "tst_title_marks.moc"
