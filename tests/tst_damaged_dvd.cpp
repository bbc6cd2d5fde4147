// Damaged and crafted DVDs, made from a small authored DVD: every case must
// end within a few seconds and a bounded amount of memory with either a
// loaded DVD (a damaged file replaced by its backup) or a message naming the
// file, never a crash or a hang.
#include "dvd/disc/dvd_loader.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// Per case: no scan may use more private memory than this, nor hang. The
// limit in time only tells a hang from an answer; a busy machine may take
// many times longer than a quiet one and still be right.
constexpr int kTimeLimitMs = 120000;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own mappings alone pass the cap: its builds check the
// time only.
const char kMemoryLimit[] = "--data=unlimited";
#else
const char kMemoryLimit[] = "--data=209715200"; // 200 MB
#endif

struct ScanOutcome {
    int code = -1;
    QByteArray output;
    QJsonObject json;
};

ScanOutcome Scan(const QString &source)
{
    ScanOutcome outcome;
    outcome.code = testing::RunProgram(
        "prlimit", {kMemoryLimit, "--", testing::ProgramFolder() + "/dvdconv", "--scan", source},
        &outcome.output, kTimeLimitMs);
    outcome.json = QJsonDocument::fromJson(outcome.output).object();
    return outcome;
}

// dvdconv --read-title: its exit code (-1 for a crash or a hang), what it
// said on stderr and how many bytes of stream it wrote.
struct ReadOutcome {
    int code = -1;
    QByteArray errors;
    qint64 bytes = 0;
};

ReadOutcome ReadTitle(const QString &source, const QStringList &more = {})
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(testing::ProgramFolder() + "/dvdconv",
                  QStringList{"--read-title", source, "--title", "1"} + more);
    ReadOutcome outcome;
    if (!process.waitForStarted())
        return outcome;
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < kTimeLimitMs) {
        process.waitForReadyRead(100);
        outcome.bytes += process.readAllStandardOutput().size();
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.bytes += process.readAllStandardOutput().size();
    outcome.errors = process.readAllStandardError();
    outcome.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return outcome;
}

// The stand-in folders a conversion or a read made for a damaged disc.
QStringList StandIns(const QString &home)
{
    return QDir(home + "/.cache/velora").entryList({"disc-*"}, QDir::Dirs);
}

using testing::CopyFolder;
using testing::ReadAll;
using testing::WriteAll;

quint32 U32(const QByteArray &data, qint64 at)
{
    return quint32(uchar(data[at])) << 24 | quint32(uchar(data[at + 1])) << 16 |
           quint32(uchar(data[at + 2])) << 8 | uchar(data[at + 3]);
}

void Put16(QByteArray &data, qint64 at, quint16 value)
{
    data[at] = char(value >> 8);
    data[at + 1] = char(value & 0xFF);
}

// What is done to a file (and, unless asked otherwise, to its backup too).
enum class Damage { Truncate, Flip, Remove, Fifo, Count, ChainCount, TitleCount, PttCount };

QString BackupOf(const QString &file)
{
    return file.chopped(4) + ".BUP";
}

void Apply(const QString &path, Damage damage, qint64 at, int value)
{
    QByteArray data = ReadAll(path);
    switch (damage) {
    case Damage::Truncate:
        QVERIFY(QFile::resize(path, at));
        return;
    case Damage::Flip:
        for (qint64 i = at; i < at + 16 && i < data.size(); ++i)
            data[i] = char(data[i] ^ 0xFF);
        break;
    case Damage::Remove:
        QVERIFY(QFile::remove(path));
        return;
    case Damage::Fifo:
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return;
    case Damage::Count: // a 16-bit count at a fixed place of the header
        Put16(data, at, quint16(value));
        break;
    case Damage::ChainCount: // the title set's program chain table
        Put16(data, qint64(U32(data, 0xCC)) * 2048, quint16(value));
        break;
    case Damage::TitleCount: // the video manager's title table
        Put16(data, qint64(U32(data, 0xC4)) * 2048, quint16(value));
        break;
    case Damage::PttCount: // the title set's title table
        Put16(data, qint64(U32(data, 0xC8)) * 2048, quint16(value));
        break;
    }
    WriteAll(path, data);
}

} // namespace

Q_DECLARE_METATYPE(Damage)

class TestDamagedDvd : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString dvd_;
    QString home_;
    int cases_ = 0;

    QString Copy()
    {
        const QString copy = dir_.filePath(QString("case%1/VIDEO_TS").arg(++cases_));
        CopyFolder(dvd_ + "/VIDEO_TS", copy);
        return copy;
    }

    void AddRow(const char *tag, const QString &file, Damage damage, qint64 at, int value,
                bool backupToo, int code, const QString &message)
    {
        QTest::newRow(tag) << file << damage << at << value << backupToo << code << message;
    }

private slots:
    void initTestCase()
    {
        home_ = dir_.filePath("home");
        testing::UsePrivateHome(home_);
        dvd_ = dir_.filePath("dvd");
        QVERIFY(testing::MakeTestDvd(dvd_));
    }

    void damaged_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("backupToo");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message"); // on the error line; empty: the DVD loads

        // Each truncation length class of the video manager: inside the
        // header, the header alone, inside the title table, after it but
        // inside its sector (2048 to 4095 crashed the library).
        const QString vmg = "VIDEO_TS.IFO";
        const qint64 titleTableEnd = 2048 + 8 + 3 * 12;
        for (const qint64 length : {0, 11, 0x40, 0xC6, 2047, 2048, 2060, 3000, 4095}) {
            const QByteArray tag = "VIDEO_TS.IFO cut to " + QByteArray::number(length);
            AddRow(tag + ", backup good", vmg, Damage::Truncate, length, 0, false, 0, QString());
            AddRow(tag + " and its backup", vmg, Damage::Truncate, length, 0, true,
                   length < titleTableEnd ? 1 : 0, "VIDEO_TS.IFO: Stream read error; ");
        }
        AddRow("VIDEO_TS.IFO cut after the title table", vmg, Damage::Truncate, 4096, 0, true, 0,
               QString());
        // Each class of a title set: header, stream attributes, title table,
        // program chain table, after it.
        const QString vts = "VTS_01_0.IFO";
        for (const qint64 length : {0, 11, 0x100, 0x204, 0x300, 2047, 2048, 3000, 4096, 4200}) {
            const QByteArray tag = "VTS_01_0.IFO cut to " + QByteArray::number(length);
            AddRow(tag + ", backup good", vts, Damage::Truncate, length, 0, false, 0, QString());
            AddRow(tag + " and its backup", vts, Damage::Truncate, length, 0, true, 1,
                   "VTS_01_0.IFO: Stream read error; ");
        }
        AddRow("VTS_01_0.IFO cut after the chain table", vts, Damage::Truncate, 6144, 0, true, 0,
               QString());

        // Flipped bytes where the load reads.
        AddRow("VIDEO_TS.IFO flipped name", vmg, Damage::Flip, 0, 0, false, 0, QString());
        AddRow("VIDEO_TS.IFO and backup flipped name", vmg, Damage::Flip, 0, 0, true, 1,
               "VIDEO_TS.BUP: not a video manager information file");
        AddRow("VIDEO_TS.IFO flipped title set count", vmg, Damage::Flip, 0x3E, 0, false, 0,
               QString());
        AddRow("VIDEO_TS.IFO and backup flipped title set count", vmg, Damage::Flip, 0x30, 0, true,
               1, "title sets (a DVD holds 1 to 99)");
        AddRow("VIDEO_TS.IFO and backup flipped titles", vmg, Damage::Flip, 2048 + 8, 0, true, 1,
               "title 1 is damaged");
        AddRow("VTS_01_0.IFO and backup flipped attributes", vts, Damage::Flip, 0x200, 0, true, 1,
               "audio streams (a DVD holds at most 8)");
        AddRow("VTS_01_0.IFO flipped chain table", vts, Damage::Flip, 4096, 0, false, 0, QString());
        AddRow("VTS_01_0.IFO and backup flipped chain table", vts, Damage::Flip, 4096, 0, true, 1,
               "VTS_01_0.BUP: Stream read error");

        // Missing files and files that are not regular files.
        AddRow("VIDEO_TS.IFO missing", vmg, Damage::Remove, 0, 0, false, 0, QString());
        AddRow("VTS_01_0.IFO missing", vts, Damage::Remove, 0, 0, false, 0, QString());
        AddRow("VIDEO_TS.IFO and backup missing", vmg, Damage::Remove, 0, 0, true, 1,
               "cannot be read");
        AddRow("VTS_02_0.IFO and backup missing", "VTS_02_0.IFO", Damage::Remove, 0, 0, true, 1,
               "VTS_02_0.IFO: missing; ");
        AddRow("VIDEO_TS.IFO a FIFO", vmg, Damage::Fifo, 0, 0, false, 0, QString());
        AddRow("VIDEO_TS.IFO a FIFO, backup missing", vmg, Damage::Fifo, 0, 0, true, 1,
               "VIDEO_TS.IFO: not a regular file");
        AddRow("VTS_01_0.IFO a FIFO", vts, Damage::Fifo, 0, 0, false, 0, QString());
        AddRow("VTS_01_0.IFO and backup FIFOs", vts, Damage::Fifo, 0, 0, true, 1,
               "VTS_01_0.BUP: not a regular file");

        // Crafted counts: each is refused at once, whatever it asks for.
        AddRow("20000 audio streams", vts, Damage::Count, 0x202, 20000, true, 1,
               "20000 audio streams (a DVD holds at most 8)");
        AddRow("65535 audio streams", vts, Damage::Count, 0x202, 65535, true, 1,
               "65535 audio streams");
        AddRow("255 subpicture streams", vts, Damage::Count, 0x254, 255, true, 1,
               "255 subpicture streams (a DVD holds at most 32)");
        AddRow("65535 program chains", vts, Damage::ChainCount, 0, 65535, true, 1,
               "VTS_01_0.BUP: Stream read error");
        AddRow("1000 program chains", vts, Damage::ChainCount, 0, 1000, true, 1,
               "VTS_01_0.BUP: Stream read error");
        AddRow("65535 titles", vmg, Damage::TitleCount, 0, 65535, true, 1,
               "VIDEO_TS.BUP: Stream read error");
        AddRow("65535 titles in a title set", vts, Damage::PttCount, 0, 65535, true, 1,
               "VTS_01_0.BUP: Stream read error");
        AddRow("65535 title sets", vmg, Damage::Count, 0x3E, 65535, true, 1,
               "65535 title sets (a DVD holds 1 to 99)");
        AddRow("one title set for three titles", vmg, Damage::Count, 0x3E, 1, true, 1,
               "title 3 is damaged");
    }
    void damaged()
    {
        QFETCH(QString, file);
        QFETCH(Damage, damage);
        QFETCH(qint64, at);
        QFETCH(int, value);
        QFETCH(bool, backupToo);
        QFETCH(int, code);
        QFETCH(QString, message);
        const QString copy = Copy();
        Apply(copy + "/" + file, damage, at, value);
        if (backupToo)
            Apply(copy + "/" + BackupOf(file), damage, at, value);

        const ScanOutcome outcome = Scan(copy);
        QVERIFY2(outcome.code == code, outcome.output.constData());
        if (code == 0) {
            const QJsonArray titles = outcome.json.value("titles").toArray();
            QCOMPARE(titles.size(), 3);
            // Titles keep their own title sets whatever file was used.
            QCOMPARE(titles.at(0).toObject().value("caption").toString(),
                     QString("Title01 [MPEG2 720x576 PAL 16:9]"));
            QCOMPARE(titles.at(2).toObject().value("caption").toString(),
                     QString("Title03 [MPEG2 720x480 NTSC 4:3]"));
            QCOMPARE(titles.at(0).toObject().value("chapters").toArray().size(), 3);
            ConversionPathsHold(copy, !backupToo);
        } else {
            QVERIFY2(outcome.output.startsWith("dvdconv: "), outcome.output.constData());
            QVERIFY2(outcome.output.contains(message.toUtf8()), outcome.output.constData());
            QCOMPARE(outcome.output.count('\n'), 1);
        }
    }

    // Whatever loads, every conversion path takes without a crash: the dry
    // runs print their lines, and the title reader streams the chapter or
    // fails with its reason. With a whole backup for each damaged file the
    // reader reads through the backups, as the load did.
    void ConversionPathsHold(const QString &copy, bool wholeBackups)
    {
        for (const char *mode : {"--one-pass", "--two-pass"}) {
            QByteArray output;
            const int code = testing::RunProgram(
                testing::ProgramFolder() + "/dvdconv",
                {"--convert", copy, "--title", "1", "--dry-run", mode, "--output", dir_.path()},
                &output, kTimeLimitMs);
            QVERIFY2(code == 0, output.constData());
        }
        const ReadOutcome read = ReadTitle(copy, {"--chapter", "2"});
        if (wholeBackups) {
            QVERIFY2(read.code == 0, read.errors.constData());
            QVERIFY(read.bytes > 100 * 2048);
        } else {
            QVERIFY2(read.code == 0 || read.code == 1, read.errors.constData());
            // The library may say its own last words before ours.
            if (read.code == 1)
                QVERIFY2(read.errors.contains("dvdconv: "), read.errors.constData());
        }
        QCOMPARE(StandIns(home_), QStringList());
    }

    // Real conversions of damaged discs in both modes: through the backups
    // they complete; where no whole file is left, or a video file is a FIFO,
    // the item fails with its reason, and nothing is left behind.
    void convertDamaged_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("failure"); // a pattern of the reason; empty: Complete
        struct Case {
            const char *damage;
            const char *onePass; // the failure in one pass
            const char *twoPasses;
        };
        const QList<Case> damages{
            {"VIDEO_TS.IFO cut to 3000", "", ""},
            {"VIDEO_TS.IFO missing", "", ""},
            {"backups only", "", ""},
            {"VTS_01_0.IFO cut to 4000", "", ""},
            // The library fails on the video manager; one pass reads the
            // title by its cells, which need none of it.
            {"VIDEO_TS.IFO and its backup cut to 3000", "",
             "The DVD library failed on this disc|asapi.dll was killed by signal"},
            {"VTS_01_1.VOB a FIFO", "VTS_01_1.VOB is not a regular file",
             "VTS_01_1.VOB is not a regular file"},
        };
        for (const Case &damage : damages) {
            QTest::addRow("%s, --one-pass", damage.damage)
                << damage.damage << "--one-pass" << damage.onePass;
            QTest::addRow("%s, --two-pass", damage.damage)
                << damage.damage << "--two-pass" << damage.twoPasses;
        }
    }
    void convertDamaged()
    {
        QFETCH(QString, damage);
        QFETCH(QString, mode);
        QFETCH(QString, failure);
        const QString copy = Copy();
        const QString vmg = copy + "/VIDEO_TS.IFO";
        if (damage == "VIDEO_TS.IFO cut to 3000") {
            Apply(vmg, Damage::Truncate, 3000, 0);
        } else if (damage == "VIDEO_TS.IFO missing") {
            Apply(vmg, Damage::Remove, 0, 0);
        } else if (damage == "backups only") {
            for (const QString &name : QDir(copy).entryList({"*.IFO"}))
                QVERIFY(QFile::remove(copy + "/" + name));
        } else if (damage == "VTS_01_0.IFO cut to 4000") {
            Apply(copy + "/VTS_01_0.IFO", Damage::Truncate, 4000, 0);
        } else if (damage == "VIDEO_TS.IFO and its backup cut to 3000") {
            Apply(vmg, Damage::Truncate, 3000, 0);
            Apply(copy + "/VIDEO_TS.BUP", Damage::Truncate, 3000, 0);
        } else if (damage == "VTS_01_1.VOB a FIFO") {
            Apply(copy + "/VTS_01_1.VOB", Damage::Fifo, 0, 0);
        }
        const QString out = dir_.filePath(QString("out%1").arg(cases_));
        QVERIFY(QDir().mkpath(out));
        QByteArray output;
        const int code = testing::RunProgram(testing::ProgramFolder() + "/dvdconv",
                                             {"--convert", copy, "--chapter", "1:2", mode,
                                              "--profile", "AVI - MPEG-4 MP3", "--output", out},
                                             &output, 120000);
        if (failure.isEmpty()) {
            QVERIFY2(code == 0, output.constData());
            const QString file = out + "/Title01-Chapter02.avi";
            QVERIFY2(output.contains("Complete\t" + file.toUtf8()), output.constData());
            QVERIFY2(qAbs(testing::ProbeDuration(file) - 3) < 0.7, output.constData());
        } else {
            QVERIFY2(code == 1, output.constData());
            QVERIFY2(output.contains("Failed\t"), output.constData());
            QVERIFY2(QString::fromUtf8(output).contains(QRegularExpression(failure)),
                     output.constData());
            QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
        QCOMPARE(StandIns(home_), QStringList());
        QCOMPARE(QDir(home_ + "/.cache/velora").entryList({"temp-*"}, QDir::Files), QStringList());
        // The stand-in's links went with it, never the disc's own files.
        QVERIFY(QFileInfo::exists(copy + "/VTS_01_1.VOB"));
    }

    // A run killed while it reads a damaged disc leaves its stand-in folder
    // to the next run, which removes it and leaves the disc as it was.
    void killedRunsStandIn()
    {
        const QString copy = Copy();
        QVERIFY(QFile::remove(copy + "/VIDEO_TS.IFO"));
        const QStringList before = QDir(copy).entryList(QDir::Files);
        QProcess run;
        run.setStandardInputFile(QProcess::nullDevice());
        run.setStandardOutputFile(QProcess::nullDevice());
        run.setStandardErrorFile(QProcess::nullDevice());
        run.start(testing::ProgramFolder() + "/dvdconv",
                  {"--convert", copy, "--title", "1", "--two-pass", "--profile", "MKV - H.265 AAC",
                   "--output", dir_.path(), "--rename"});
        QVERIFY(run.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        while (StandIns(home_).isEmpty() && clock.elapsed() < kTimeLimitMs &&
               run.state() == QProcess::Running)
            QTest::qWait(20);
        ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
        run.waitForFinished();
        QCOMPARE(StandIns(home_).size(), 1);

        QByteArray output;
        QCOMPARE(
            testing::RunProgram(testing::ProgramFolder() + "/dvdconv",
                                {"--convert", dvd_, "--chapter", "2:1", "--one-pass", "--profile",
                                 "AVI - MPEG-4 MP3", "--output", dir_.path(), "--rename"},
                                &output),
            0);
        QCOMPARE(StandIns(home_), QStringList());
        QCOMPARE(QDir(copy).entryList(QDir::Files), before);
    }

    // The test disc authored again with other navigation commands: the
    // video manager's part (its first play and menus), and the commands
    // after title 1's pictures.
    QString AuthorNavigation(const QString &vmgm, const QString &titlePost)
    {
        // The authoring files (the shared disc of the suite comes without
        // them): made once here.
        const QString authored = dir_.filePath("authored");
        const QString work = authored + ".work";
        if (!QFileInfo::exists(work + "/dvd.xml") && !testing::MakeTestDvdHere(authored))
            return QString();
        const QString disc = dir_.filePath(QString("navigation%1").arg(++cases_));
        QString xml = QString::fromUtf8(ReadAll(work + "/dvd.xml"));
        xml.replace(QRegularExpression("dest=\"[^\"]*\""), "dest=\"" + disc + "\"");
        xml.replace("<vmgm/>", vmgm);
        if (!titlePost.isEmpty())
            xml.replace("chapters=\"0,3,6\"/></pgc>",
                        "chapters=\"0,3,6\"/><post>" + titlePost + "</post></pgc>");
        const QString file = QString("navigation%1.xml").arg(cases_);
        WriteAll(work + "/" + file, xml.toUtf8());
        QByteArray output;
        if (testing::RunProgram("dvdauthor", {"-x", file}, &output, 120000, work,
                                "VIDEO_FORMAT=PAL") != 0) {
            qWarning("dvdauthor: %s", output.constData());
            return QString();
        }
        return disc;
    }

    // Discs whose navigation goes nowhere (the library stops, or trips over
    // its own assertion) or loops: each read and each one-pass conversion
    // takes the title as its cells lie, once, within a bounded time.
    void navigationGoesNowhere_data()
    {
        QTest::addColumn<QString>("vmgm");
        QTest::addColumn<QString>("titlePost");
        QTest::newRow("first play loops")
            << "<vmgm><fpc>g1 = 0; again: g1 = g1 + 1; goto again;</fpc></vmgm>" << QString();
        QTest::newRow("first play jumps to first play")
            << "<vmgm><fpc>jump vmgm fpc;</fpc></vmgm>" << QString();
        QTest::newRow("first play jumps to title 99")
            << "<vmgm><fpc>jump title 99;</fpc></vmgm>" << QString();
        QTest::newRow("menu that jumps to itself")
            << "<vmgm><fpc>jump menu 1;</fpc><menus><video format=\"pal\"/><pgc>"
               "<pre>jump vmgm menu 1;</pre><vob file=\"t2.mpg\"/></pgc></menus></vmgm>"
            << QString();
        QTest::newRow("title starts over at its end") << "<vmgm><fpc>jump title 1;</fpc></vmgm>"
                                                      << "jump chapter 1;";
    }
    void navigationGoesNowhere()
    {
        QFETCH(QString, vmgm);
        QFETCH(QString, titlePost);
        const QString disc = AuthorNavigation(vmgm, titlePost);
        QVERIFY(!disc.isEmpty());
        // The title once: as much as the intact disc gives of it.
        const ReadOutcome intact = ReadTitle(dvd_);
        QCOMPARE(intact.code, 0);
        const ReadOutcome whole = ReadTitle(disc);
        QVERIFY2(whole.code == 0, whole.errors.constData());
        QVERIFY2(qAbs(whole.bytes - intact.bytes) < intact.bytes / 20,
                 qPrintable(QString("%1 bytes of %2").arg(whole.bytes).arg(intact.bytes)));
        const ReadOutcome chapter = ReadTitle(disc, {"--chapter", "2"});
        QVERIFY2(chapter.code == 0, chapter.errors.constData());
        QVERIFY(chapter.bytes > 100 * 2048 && chapter.bytes < intact.bytes * 2 / 3);
        // Asked which title the disc plays first, it answers (or gives up).
        QByteArray firstPlay;
        const int answered = testing::RunProgram(testing::ProgramFolder() + "/dvdconv",
                                                 {"--first-play", disc}, &firstPlay, 120000);
        QVERIFY2(answered == 0 || answered == 1, firstPlay.constData());

        const QString out = dir_.filePath(QString("out%1").arg(cases_));
        QVERIFY(QDir().mkpath(out));
        QByteArray output;
        const int code = testing::RunProgram(testing::ProgramFolder() + "/dvdconv",
                                             {"--convert", disc, "--chapter", "1:2", "--one-pass",
                                              "--profile", "AVI - MPEG-4 MP3", "--output", out},
                                             &output, 120000);
        QVERIFY2(code == 0, output.constData());
        const QString file = out + "/Title01-Chapter02.avi";
        QVERIFY2(output.contains("Complete\t" + file.toUtf8()), output.constData());
        QVERIFY2(qAbs(testing::ProbeDuration(file) - 3) < 0.7, output.constData());
    }

    // Where neither the navigation nor the cells give a stream, the read
    // fails with the reason, and so does the item: never an empty success.
    void noStreamAtAll()
    {
        const QString disc = AuthorNavigation(
            "<vmgm><fpc>g1 = 0; again: g1 = g1 + 1; goto again;</fpc></vmgm>", QString());
        QVERIFY(!disc.isEmpty());
        // Title 1's first cell ends far past the title set's video files.
        for (const char *name : {"/VIDEO_TS/VTS_01_0.IFO", "/VIDEO_TS/VTS_01_0.BUP"}) {
            QByteArray data = ReadAll(disc + name);
            const qint64 table = qint64(U32(data, 0xCC)) * 2048;
            const qint64 chain = table + U32(data, table + 8 + 4);
            const qint64 cells =
                chain + ((uchar(data[chain + 0xE8]) << 8) | uchar(data[chain + 0xE9]));
            for (int k = 0; k < 4; ++k)
                data[cells + 20 + k] = char(k == 0 ? 0x0F : 0xFF);
            WriteAll(disc + name, data);
        }
        const ReadOutcome read = ReadTitle(disc);
        QCOMPARE(read.code, 1);
        QCOMPARE(read.bytes, 0);
        QVERIFY2(read.errors.contains("lies outside its video files"), read.errors.constData());

        const QString out = dir_.filePath(QString("out%1").arg(cases_));
        QVERIFY(QDir().mkpath(out));
        QByteArray output;
        const int code = testing::RunProgram(testing::ProgramFolder() + "/dvdconv",
                                             {"--convert", disc, "--title", "1", "--one-pass",
                                              "--profile", "AVI - MPEG-4 MP3", "--output", out},
                                             &output, 120000);
        QVERIFY2(code == 1, output.constData());
        QVERIFY2(output.contains("Failed\t"), output.constData());
        QVERIFY2(output.contains("lies outside its video files"), output.constData());
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void lowerCaseNames()
    {
        const QString root = dir_.filePath("lower");
        CopyFolder(dvd_ + "/VIDEO_TS", root + "/video_ts");
        for (const QString &name : QDir(root + "/video_ts").entryList(QDir::Files))
            QFile::rename(root + "/video_ts/" + name, root + "/video_ts/" + name.toLower());
        for (const QString &source : {root, root + "/video_ts", root + "/video_ts/video_ts.ifo"}) {
            const ScanOutcome outcome = Scan(source);
            QVERIFY2(outcome.code == 0, outcome.output.constData());
            QCOMPARE(outcome.json.value("source").toString(), root + "/video_ts/");
            QCOMPARE(outcome.json.value("titles").toArray().size(), 3);
        }
    }

    void fifoAsImage()
    {
        const QString fifo = dir_.filePath("pipe.iso");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const ScanOutcome outcome = Scan(fifo);
        QCOMPARE(outcome.code, 1);
        QVERIFY2(outcome.output.contains("not a regular file"), outcome.output.constData());
    }

    void garbageImage_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("zeros") << QByteArray(1 << 20, '\0');
        QTest::newRow("text") << QByteArray("not a DVD\n").repeated(1000);
    }
    void garbageImage()
    {
        QFETCH(QByteArray, content);
        const QString image = dir_.filePath(QString("garbage-%1.iso").arg(++cases_));
        WriteAll(image, content);
        const ScanOutcome outcome = Scan(image);
        QCOMPARE(outcome.code, 1);
        QVERIFY2(outcome.output.contains("cannot be read"), outcome.output.constData());
    }
};

QTEST_GUILESS_MAIN(TestDamagedDvd)
#include "tst_damaged_dvd.moc"
