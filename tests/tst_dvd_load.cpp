// Loading DVD folders and images made here with dvdauthor, checked against
// what libdvdread itself reports and against what was authored.
#include "dvd/disc/dvd_loader.h"
#include "dvd/disc/scan.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <cstdarg>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

using namespace dvd;

namespace {

// Logger callback for libdvdread that drops every message, so the library's own chatter never
// mixes into the test log.
void Silent(void *, dvd_logger_level_t, const char *, va_list)
{
}

// The library's own view: per title, its chapter (program) count and angles.
QList<QPair<int, int>> LibraryView(const QString &path)
{
    // The list stays empty when the path cannot be opened; when the video manager cannot be read,
    // the loop never runs and the list is empty as well.
    QList<QPair<int, int>> titles;
    const dvd_logger_cb logger{Silent};
    // DVDOpen2 takes the logger, so this open and all later reads stay quiet; the path is passed
    // in the file system's encoding rather than as UTF-8 text.
    dvd_reader_t *reader = DVDOpen2(nullptr, &logger, QFile::encodeName(path).constData());
    if (!reader)
        return titles;
    ifo_handle_t *vmg = ifoOpen(reader, 0);
    // Titles are taken in the order of the video manager's title table, so index i here lines up
    // with the scan's i-th title.
    for (int i = 0; vmg && i < vmg->tt_srpt->nr_of_srpts; ++i) {
        const title_info_t &title = vmg->tt_srpt->title[i];
        ifo_handle_t *vts = ifoOpen(reader, title.title_set_nr);
        // Only the title's first part decides which program chain stands for it; vts_ttn and pgcn
        // are 1-based, hence the minus ones.
        const int pgcn = vts->vts_ptt_srpt->title[title.vts_ttn - 1].ptt[0].pgcn;
        // The chapter count is the number of programs in that chain, paired with the angle count
        // that the video manager gives for the title.
        titles << qMakePair(int(vts->vts_pgcit->pgci_srp[pgcn - 1].pgc->nr_of_programs),
                            int(title.nr_of_angles));
        // Each title set is opened and closed once per title, even when several titles share a
        // set.
        ifoClose(vts);
    }
    if (vmg)
        ifoClose(vmg);
    DVDClose(reader);
    return titles;
}

// The library's reading of a title's layout, to hold our own reader's
// against: cells, chapters, track ids, languages and the palette.
TitleLayout LibraryLayout(const QString &path, int titleNumber)
{
    TitleLayout layout;
    const dvd_logger_cb logger{Silent};
    dvd_reader_t *reader = DVDOpen2(nullptr, &logger, QFile::encodeName(path).constData());
    // The manager is only opened once the reader exists; any failure up to here returns a layout
    // that carries only an error text.
    ifo_handle_t *vmg = reader ? ifoOpen(reader, 0) : nullptr;
    if (!vmg) {
        layout.error = "library: no video manager";
        return layout;
    }
    // titleNumber is 1-based and must lie between 1 and the title count, as in
    // layoutsAgreeWithLibrary, which asks for titles 1 to 3.
    const title_info_t &title = vmg->tt_srpt->title[titleNumber - 1];
    layout.angles = title.nr_of_angles;
    ifo_handle_t *vts = ifoOpen(reader, title.title_set_nr);
    const ttu_t &parts = vts->vts_ptt_srpt->title[title.vts_ttn - 1];
    const int pgcn = parts.ptt[0].pgcn;
    const pgc_t &pgc = *vts->vts_pgcit->pgci_srp[pgcn - 1].pgc;
    // One CellTiming per cell of the chain, in playback order.
    for (int c = 0; c < pgc.nr_of_cells; ++c) {
        const cell_playback_t &cell = pgc.cell_playback[c];
        CellTiming timing;
        const dvd_time_t &time = cell.playback_time;
        // Decodes one packed BCD byte, tens in the high nibble: 0x59 gives 5*10 + 9 = 59.
        const auto bcd = [](uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); };
        // The top two bits of frame_u select the rate: a value of 3 means 30000/1001 (about
        // 29.97), and anything else is taken as 25.
        const double rate = ((time.frame_u & 0xC0) >> 6) == 3 ? 30000.0 / 1001 : 25;
        // The frame count is the low six bits of frame_u, divided by the rate; for example
        // 00:00:08 with frame_u 0xC5 gives 8 + 5/29.97, about 8.167 s.
        timing.seconds = bcd(time.hour) * 3600.0 + bcd(time.minute) * 60.0 + bcd(time.second) +
                         bcd(time.frame_u & 0x3F) / rate;
        // Both flags come straight from the library's block type and block mode, so ours must read
        // the same two fields alike.
        timing.angleBlock = cell.block_type == BLOCK_TYPE_ANGLE_BLOCK;
        timing.lastInBlock = cell.block_mode == BLOCK_MODE_LAST_CELL;
        layout.cells << timing;
    }
    // A part counts as a chapter only when it lies in the same chain; each such part adds its
    // program's first cell, read from program_map at the part's 1-based program number.
    for (int p = 0; p < parts.nr_of_ptts; ++p) {
        if (parts.ptt[p].pgcn == pgcn)
            layout.programMap << pgc.program_map[parts.ptt[p].pgn - 1];
    }
    const vtsi_mat_t &attributes = *vts->vtsi_mat;
    // Only streams with bit 15 of their control word set are listed, so ids and languages stay
    // aligned with each other but not necessarily with the title set's stream numbers.
    for (int k = 0; k < attributes.nr_of_vts_audio_streams; ++k) {
        if (!(pgc.audio_control[k] & 0x8000))
            continue;
        const audio_attr_t &audio = attributes.vts_audio_attr[k];
        // The id is built from the stream's format together with bits 8 to 10 of its control word.
        layout.audioStreamIds << AudioStreamId(audio.audio_format,
                                               (pgc.audio_control[k] >> 8) & 0x07);
        // The language code is two bytes, high byte first, and becomes two Latin-1 characters such
        // as "en".
        const char code[2] = {char(audio.lang_code >> 8), char(audio.lang_code & 0xFF)};
        layout.audioLanguages << QString::fromLatin1(code, 2);
    }
    // An aspect value of 3 is what this code calls wide; it decides which field of each subtitle
    // control word gives the stream number.
    const bool wide = attributes.vts_video_attr.display_aspect_ratio == 3;
    for (int k = 0; k < attributes.nr_of_vts_subp_streams; ++k) {
        const uint32_t control = pgc.subp_control[k];
        // A stream is kept only with its top bit set; the id is 0x20 plus a 5-bit number taken
        // from bits 16-20 when wide and bits 24-28 otherwise, so a wide control of 0x80010000
        // yields 0x21.
        if (control & 0x80000000u)
            layout.subtitleStreamIds
                << 0x20 + int(wide ? (control >> 16) & 0x1F : (control >> 24) & 0x1F);
    }
    // Each palette entry of the chain becomes one PaletteColour, in order.
    for (const uint32_t entry : pgc.palette)
        layout.palette << PaletteColour(entry);
    ifoClose(vts);
    ifoClose(vmg);
    DVDClose(reader);
    return layout;
}

QJsonObject Scan(const QString &source, int *exitCode = nullptr, QByteArray *output = nullptr)
{
    QByteArray out;
    // Runs the built program in its scan mode as a child process and collects its whole standard
    // output.
    const int code =
        testing::RunProgram(testing::ProgramFolder() + "/dvdconv", {"--scan", source}, &out);
    if (exitCode)
        *exitCode = code;
    if (output)
        *output = out;
    // Output that is not a JSON object gives an empty object, so later value() lookups come back
    // undefined and comparisons fail instead of crashing.
    return QJsonDocument::fromJson(out).object();
}

using testing::CopyFolder;

void Patch(const QString &path, qint64 at, const QByteArray &bytes)
{
    QFile file(path);
    // A failing QVERIFY here returns from Patch only: the failure is recorded, but the calling
    // test carries on.
    QVERIFY(file.open(QIODevice::ReadWrite));
    // ReadWrite keeps the existing content, so only the bytes at the offset are replaced; writing
    // past the end would lengthen the file.
    file.seek(at);
    file.write(bytes);
}

} // namespace

// Every test shares one authored DVD folder and an ISO image made from it; both are built once in
// initTestCase inside a temporary folder that goes away with the test object.
class TestDvdLoad : public QObject {
    Q_OBJECT

private:
    // Holds the disc, its image, the cache and each test's patched copies.
    QTemporaryDir dir_;
    QString dvd_;
    QString image_;

private slots:
    void initTestCase()
    {
        // Each title's sampled picture is kept in the cache: this test's own.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath("cache")));
        dvd_ = dir_.filePath("dvd");
        // The image's name contains a space, so every scan of the image passes a path that has
        // one.
        image_ = dir_.filePath("test dvd.iso");
        // The image is made from the folder, so the folder has to be authored first.
        QVERIFY(testing::MakeTestDvd(dvd_));
        QVERIFY(testing::MakeDvdImage(dvd_, image_));
    }

    void folderAsAuthored()
    {
        int code = -1;
        const QJsonObject scan = Scan(dvd_, &code);
        QCOMPARE(code, 0);
        // The reported source is the VIDEO_TS folder with a trailing slash, not the path that was
        // given.
        QCOMPARE(scan.value("source").toString(), dvd_ + "/VIDEO_TS/");
        // The last title is NTSC, so the DVD ends up NTSC.
        QCOMPARE(scan.value("standard").toString(), QString("NTSC"));
        // QCOMPARE compares doubles fuzzily, so a rate computed as 30000/1001 matches 29.97 only
        // if the program rounds it.
        QCOMPARE(scan.value("frameRate").toDouble(), 29.97);
        const QJsonArray titles = scan.value("titles").toArray();
        // Three titles: the first is PAL 16:9, the last NTSC 4:3.
        QCOMPARE(titles.size(), 3);

        const QJsonObject t1 = titles.at(0).toObject();
        QCOMPARE(t1.value("caption").toString(), QString("Title01 [MPEG2 720x576 PAL 16:9]"));
        QCOMPARE(t1.value("aspect").toString(), QString("16:9"));
        QCOMPARE(t1.value("start").toString(), QString("00:00:00"));
        QCOMPARE(t1.value("end").toString(), QString("00:00:08"));
        QCOMPARE(t1.value("output").toString(), QString("Title01"));
        QVERIFY(t1.value("checked").toBool());
        const QJsonArray audio = t1.value("audio").toArray();
        QCOMPARE(audio.size(), 2);
        QCOMPARE(audio.at(0).toObject().value("track").toString(), QString("English AC3 1ch"));
        QCOMPARE(audio.at(0).toObject().value("language").toString(), QString("en"));
        QCOMPARE(audio.at(1).toObject().value("track").toString(), QString("French AC3 2ch"));
        // The subtitle list opens with a "None" choice ahead of the disc's streams, here the
        // single German one.
        QCOMPARE(t1.value("subtitles").toArray(), QJsonArray({"None", "Deutsch"}));
        const QJsonArray chapters = t1.value("chapters").toArray();
        QCOMPARE(chapters.size(), 3);
        QStringList starts;
        for (const QJsonValue &chapter : chapters)
            starts << chapter.toObject().value("start").toString();
        // Chapter starts at 0, 3 and 6 s, as authored; the last chapter ends where the title does.
        QCOMPARE(starts, (QStringList{"00:00:00", "00:00:03", "00:00:06"}));
        QCOMPARE(chapters.at(2).toObject().value("output").toString(),
                 QString("Title01-Chapter03"));
        QCOMPARE(chapters.at(2).toObject().value("end").toString(), QString("00:00:08"));

        const QJsonObject t2 = titles.at(1).toObject();
        QCOMPARE(t2.value("end").toString(), QString("00:00:04"));
        // Of the first two titles, only the 8 s one ends up checked after loading; the 4 s one
        // does not.
        QVERIFY(!t2.value("checked").toBool());

        const QJsonObject t3 = titles.at(2).toObject();
        QCOMPARE(t3.value("caption").toString(), QString("Title03 [MPEG2 720x480 NTSC 4:3]"));
        QCOMPARE(t3.value("audio").toArray().at(0).toObject().value("track").toString(),
                 QString("Espanol AC3 1ch"));
        // Title 3 has no subtitle stream, so only the None choice is offered.
        QCOMPARE(t3.value("subtitles").toArray(), QJsonArray({"None"}));
    }

    void agreesWithLibrary()
    {
        // The library reads only the folder; both sources are held against this one view, so the
        // image has to agree with the folder as well.
        const QList<QPair<int, int>> library = LibraryView(dvd_ + "/VIDEO_TS");
        for (const QString &source : {dvd_, image_}) {
            const QJsonArray titles = Scan(source).value("titles").toArray();
            QCOMPARE(titles.size(), library.size());
            for (int i = 0; i < titles.size(); ++i) {
                QCOMPARE(titles.at(i).toObject().value("chapters").toArray().size(),
                         library.at(i).first);
                QCOMPARE(titles.at(i).toObject().value("angles").toInt(), library.at(i).second);
            }
        }
    }

    // The load's own reading of every title's layout is the library's.
    void layoutsAgreeWithLibrary()
    {
        for (const QString &source : {dvd_, image_}) {
            TaskTreeModel tree;
            TDVDInformation info;
            // The folder is passed with a trailing slash and the image as it is; the load must
            // succeed for both.
            QVERIFY(LoadDVD(source == dvd_ ? dvd_ + "/" : source, tree, info).ok);
            // Layouts holds one entry per title, keyed from 1.
            QCOMPARE(info.Layouts.size(), 3);
            for (int title = 1; title <= 3; ++title) {
                // The reference always comes from the folder, whichever source was loaded.
                const TitleLayout library = LibraryLayout(dvd_ + "/VIDEO_TS", title);
                const TitleLayout ours = info.Layouts.value(title);
                QVERIFY2(ours.error.isEmpty(), qPrintable(ours.error));
                QCOMPARE(ours.angles, library.angles);
                QCOMPARE(ours.cells.size(), library.cells.size());
                for (int c = 0; c < ours.cells.size(); ++c) {
                    // Cell lengths are compared fuzzily by QCOMPARE, so tiny rounding differences
                    // in the last digits still pass.
                    QCOMPARE(ours.cells.at(c).seconds, library.cells.at(c).seconds);
                    QCOMPARE(ours.cells.at(c).angleBlock, library.cells.at(c).angleBlock);
                    QCOMPARE(ours.cells.at(c).lastInBlock, library.cells.at(c).lastInBlock);
                }
                QCOMPARE(ours.programMap, library.programMap);
                QCOMPARE(ours.audioStreamIds, library.audioStreamIds);
                QCOMPARE(ours.audioLanguages, library.audioLanguages);
                QCOMPARE(ours.subtitleStreamIds, library.subtitleStreamIds);
                QCOMPARE(ours.palette, library.palette);
            }
            // An intact disc leaves Replaced empty.
            QVERIFY(info.Replaced.isEmpty());
        }
    }

    void imageLoadsTheSame()
    {
        const QJsonObject folder = Scan(dvd_);
        const QJsonObject image = Scan(image_);
        // An image keeps its own file path as its source, unlike a folder, which is turned into
        // its VIDEO_TS path.
        QCOMPARE(image.value("source").toString(), image_);
        // The whole titles arrays are compared, so every caption, time, track and chapter must
        // match.
        QCOMPARE(image.value("titles"), folder.value("titles"));
        QCOMPARE(image.value("standard"), folder.value("standard"));
        // An image brings its volume label; a folder has none of its own.
        QCOMPARE(image.value("volume").toString(), QString("TESTDVD"));
        QCOMPARE(folder.value("volume").toString(), QString());
    }

    void sameDvdWhateverIsNamed()
    {
        const QString expected = dvd_ + "/VIDEO_TS/";
        // The disc root with and without a slash, its VIDEO_TS folder and its VIDEO_TS.IFO file
        // all have to name the same disc.
        for (const QString &source :
             {dvd_, dvd_ + "/", dvd_ + "/VIDEO_TS", dvd_ + "/VIDEO_TS/VIDEO_TS.IFO"})
            QCOMPARE(Scan(source).value("source").toString(), expected);
    }

    void patchedAngles()
    {
        // Working on a copy leaves the shared disc intact for the other tests.
        const QString copy = dir_.filePath("angles/VIDEO_TS");
        CopyFolder(dvd_ + "/VIDEO_TS", copy);
        // The title table's sector is at 0xC4; its entries start 8 bytes in,
        // 12 bytes each, the angle count second.
        QFile vmg(copy + "/VIDEO_TS.IFO");
        QVERIFY(vmg.open(QIODevice::ReadOnly));
        // Reading 0xC8 bytes covers the four bytes at 0xC4 to 0xC7.
        const QByteArray head = vmg.read(0xC8);
        vmg.close();
        // Assembled big-endian: the bytes 00 00 00 01 give sector 1.
        const quint32 sector = quint32(uchar(head[0xC4])) << 24 | quint32(uchar(head[0xC5])) << 16 |
                               quint32(uchar(head[0xC6])) << 8 | uchar(head[0xC7]);
        // With 2048-byte sectors, a table at sector 1 puts the patch at 2048 + 8 + 1 = 2057; only
        // the first title's entry is changed, to 3 angles.
        Patch(copy + "/VIDEO_TS.IFO", qint64(sector) * 2048 + 8 + 1, QByteArray(1, 3));
        // With the backup gone, there is no unpatched copy left to read instead.
        QFile::remove(copy + "/VIDEO_TS.BUP");
        const QJsonArray titles = Scan(copy).value("titles").toArray();
        QCOMPARE(titles.at(0).toObject().value("angles").toInt(), 3);
        // The second title's entry is untouched, so it keeps its one angle.
        QCOMPARE(titles.at(1).toObject().value("angles").toInt(), 1);
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("truncateTo");
        QTest::addColumn<qint64>("patchAt");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // A -1 in truncateTo or patchAt turns that step off; this row cuts the first title set's
        // IFO down to 300 bytes.
        QTest::newRow("truncated") << "VTS_01_0.IFO" << qint64(300) << qint64(-1) << QByteArray()
                                   << "VTS_01_0.IFO: Stream read error";
        // Overwrites the big-endian sector number at 0xCC with 0x7FFFFFFF, which points a table
        // far past the end of the file.
        QTest::newRow("table sector far away")
            << "VTS_02_0.IFO" << qint64(-1) << qint64(0xCC) << QByteArray("\x7f\xff\xff\xff", 4)
            << "VTS_02_0.IFO: Stream read error";
    }
    void damagedFiles()
    {
        QFETCH(QString, file);
        QFETCH(qint64, truncateTo);
        QFETCH(qint64, patchAt);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // The data tag gives each row a copy in its own folder.
        const QString copy =
            dir_.filePath(QString("damaged-%1/VIDEO_TS").arg(QTest::currentDataTag()));
        CopyFolder(dvd_ + "/VIDEO_TS", copy);
        // The same damage in the backup, which would stand in otherwise.
        for (const QString &name : {file, file.chopped(4) + ".BUP"}) {
            // For VTS_01_0.IFO, the loop also damages VTS_01_0.BUP, which is the same name with
            // its four-character extension swapped.
            if (truncateTo >= 0)
                QFile::resize(copy + "/" + name, truncateTo);
            if (patchAt >= 0)
                Patch(copy + "/" + name, patchAt, bytes);
        }
        int code = 0;
        QByteArray output;
        Scan(copy, &code, &output);
        // A damaged file fails the scan with exit code 1.
        QCOMPARE(code, 1);
        QVERIFY2(output.contains(message.toUtf8()), output.constData());
        // The error is exactly one line of output, with nothing else printed.
        QCOMPARE(output.count('\n'), 1);
    }

    void badChainTime()
    {
        // A BCD digit above 9 in the first chain's playback time.
        const QString copy = dir_.filePath("bcd/VIDEO_TS");
        CopyFolder(dvd_ + "/VIDEO_TS", copy);
        QFile file(copy + "/VTS_01_0.IFO");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        file.close();
        // Reads a big-endian 32-bit value at a byte offset in the loaded file.
        const auto u32 = [&data](qint64 at) {
            return quint32(uchar(data[at])) << 24 | quint32(uchar(data[at + 1])) << 16 |
                   quint32(uchar(data[at + 2])) << 8 | uchar(data[at + 3]);
        };
        // The sector number at 0xCC, times 2048, gives the table's byte offset.
        const qint64 table = qint64(u32(0xCC)) * 2048;
        // The word 12 bytes into the table is an offset from the table's start: a table at 2048
        // with an offset of 16 puts the chain at 2064 and the patched byte at 2068.
        const qint64 chain = table + u32(table + 12);
        // Both nibbles of 0xAA are 10; the bcd lambda in LibraryLayout would read this byte as
        // 110. The backup is patched the same way, so it cannot stand in.
        Patch(copy + "/VTS_01_0.IFO", chain + 4, QByteArray(1, char(0xAA)));
        Patch(copy + "/VTS_01_0.BUP", chain + 4, QByteArray(1, char(0xAA)));
        int code = 0;
        QByteArray output;
        Scan(copy, &code, &output);
        QCOMPARE(code, 1);
        // The error quotes the bad byte in hex.
        QVERIFY2(output.contains("'AA' is not a valid integer value"), output.constData());
    }

    void notADvd()
    {
        int code = 0;
        QByteArray output;
        // The temporary folder's root holds the DVD folder, the image and the cache, but is not
        // itself a disc.
        Scan(dir_.path(), &code, &output);
        QCOMPARE(code, 1);
        QVERIFY(output.contains("cannot be read"));
        // A path that does not exist fails with the same exit code; its message is not checked.
        Scan(dir_.filePath("nothing here"), &code, &output);
        QCOMPARE(code, 1);
    }

    void longestTitleTie()
    {
        TaskTreeModel tree;
        tree.AddTitleNode(1, "Title01", "4:3", "00:00:00", "00:00:05", "Title01", {}, {}, {"None"},
                          1);
        const QModelIndex second = tree.AddTitleNode(2, "Title02", "4:3", "00:00:00", "00:00:09",
                                                     "Title02", {}, {}, {"None"}, 1);
        tree.AddChapterNode(second, 1, "Chapter01", "00:00:00", "00:00:09", "Title02-Chapter01");
        // Title 3 ends at 00:00:09 just like title 2, so the longest length is a tie.
        tree.AddTitleNode(3, "Title03", "4:3", "00:00:00", "00:00:09", "Title03", {}, {}, {"None"},
                          1);
        CheckLongestTitle(tree);
        // Only the earlier of the tied titles is checked, and only the title node itself, not its
        // chapter.
        QCOMPARE(tree.CheckedNodes(), QList<QModelIndex>{second});
        TaskTreeModel empty;
        // An empty tree is accepted and leaves nothing checked.
        CheckLongestTitle(empty);
        QVERIFY(empty.CheckedNodes().isEmpty());
    }
};

// Runs the tests under a QCoreApplication; the moc include is needed because the Q_OBJECT class is
// defined in this .cpp.
QTEST_GUILESS_MAIN(TestDvdLoad)
#include "tst_dvd_load.moc"
