// The IFO reader on hand-made title-set files, and on damaged ones.
#include "dvd/disc/ifo_reader.h"

#include <QTemporaryDir>
#include <QTest>

using namespace dvd;

namespace {

// Packs a two-digit number as BCD, tens in the high nibble and units in the low one, so Bcd(12) is
// 0x12; only values from 0 to 99 keep both digits.
quint8 Bcd(int value)
{
    return quint8((value / 10) << 4 | (value % 10));
}

// A playback time: BCD hours, minutes, seconds; rate bits; BCD frames.
quint32 Time(int h, int m, int s, int frames, int rateBits = 1)
{
    // Hours go in the top byte, then minutes and seconds; the rate bits sit at bits 6-7 above the
    // six-bit frame field, so Time(1, 2, 3, 12, 1) is 0x01020352. The rows below expect rate bits
    // 3 to count 30 frames per second and the other values 25.
    return quint32(Bcd(h)) << 24 | quint32(Bcd(m)) << 16 | quint32(Bcd(s)) << 8 |
           quint32(rateBits) << 6 | Bcd(frames);
}

// One program chain as Build lays it out; the defaults give one program over one 10-second cell,
// so the cell total equals the playback time.
struct Chain {
    quint32 playback = Time(0, 0, 10, 0);
    // Entry k is the first cell of program k + 1, counting cells from 1; a program ends before the
    // next entry's cell, and the last one runs to the final cell.
    QList<quint8> programMap{1};
    QList<quint32> cells{Time(0, 0, 10, 0)};
    QByteArray audio;      // one flag byte per audio stream (0x80 = available)
    QByteArray subpicture; // likewise
};

struct Ifo {
    quint16 video = 0x5C00;        // MPEG2, PAL, 16:9, 720x576
    QList<QByteArray> audio;       // 8-byte entries
    QList<QByteArray> subpictures; // 2-byte language codes
    // One default chain, so a default Ifo already builds a file that parses.
    QList<Chain> chains{Chain()};
    quint32 tableSector = 1;
    quint32 firstChainOffset = 0; // 0: straight after the search table
    int padding = 0;              // zero bytes after the last chain
};

// Builds one 8-byte audio entry: coding in bits 13-15 and language type from bit 10 of the first
// big-endian word, the two-letter code in bytes 2-3 and the extension in byte 5, other bytes zero.
// The reader reports channelsField plus one, so 5 gives 6 channels.
QByteArray AudioEntry(int coding, int languageType, const QByteArray &code, int channelsField,
                      int extension)
{
    QByteArray entry(8, 0);
    const quint16 word = quint16(coding << 13 | languageType << 10 | channelsField);
    entry[0] = char(word >> 8);
    entry[1] = char(word & 0xFF);
    entry[2] = code.at(0);
    entry[3] = code.at(1);
    entry[5] = char(extension);
    return entry;
}

// Writes big-endian and grows the array with zero bytes when the field would end past it, so
// callers can place fields anywhere without sizing the array first.
void Put16(QByteArray &data, qint64 at, quint16 value)
{
    if (data.size() < at + 2)
        data.resize(at + 2, 0);
    data[at] = char(value >> 8);
    data[at + 1] = char(value);
}

void Put32(QByteArray &data, qint64 at, quint32 value)
{
    // High half first, which makes the 32-bit field big-endian.
    Put16(data, at, quint16(value >> 16));
    Put16(data, at + 2, quint16(value));
}

void Put8(QByteArray &data, qint64 at, quint8 value)
{
    if (data.size() < at + 1)
        data.resize(at + 1, 0);
    data[at] = char(value);
}

// Lays out a title-set file: attributes in the first 0x400 bytes, the chain table at tableSector *
// 2048, and each chain straight after the one before.
QByteArray Build(const Ifo &ifo)
{
    QByteArray data(0x400, 0);
    Put16(data, 0x200, ifo.video);
    Put16(data, 0x202, quint16(ifo.audio.size()));
    for (int k = 0; k < ifo.audio.size(); ++k)
        data.replace(516 + 8 * k, 8, ifo.audio.at(k));
    Put16(data, 0x254, quint16(ifo.subpictures.size()));
    for (int k = 0; k < ifo.subpictures.size(); ++k)
        data.replace(598 + 6 * k + 2, 2, ifo.subpictures.at(k));
    Put32(data, 0xCC, ifo.tableSector);
    // Widened before multiplying, so sector numbers of 2^21 and above do not wrap in 32-bit
    // arithmetic.
    const qint64 table = qint64(ifo.tableSector) * 2048;
    Put16(data, table, quint16(ifo.chains.size()));
    // By default the first chain starts right after the 8-byte table header and one 8-byte entry
    // per chain, so one chain sits at table offset 16.
    quint32 offset =
        ifo.firstChainOffset ? ifo.firstChainOffset : quint32(8 + 8 * ifo.chains.size());
    for (int i = 0; i < ifo.chains.size(); ++i) {
        const Chain &chain = ifo.chains.at(i);
        // Entry i is 8 bytes from table + 8, with the chain offset, counted from the table start,
        // in its last four bytes.
        Put32(data, table + 12 + 8 * i, offset);
        const qint64 c = table + offset;
        // Program and cell counts are single bytes; the quint8 cast keeps only the low byte of
        // larger counts.
        Put8(data, c + 2, quint8(chain.programMap.size()));
        Put8(data, c + 3, quint8(chain.cells.size()));
        Put32(data, c + 4, chain.playback);
        for (int k = 0; k < chain.audio.size(); ++k)
            Put8(data, c + 0x0C + 2 * k, quint8(chain.audio.at(k)));
        for (int k = 0; k < chain.subpicture.size(); ++k)
            Put8(data, c + 0x1C + 4 * k, quint8(chain.subpicture.at(k)));
        const quint16 mapOffset = 0xEC;
        // The program map sits at 0xEC from the chain start and its offset is stored at 0xE6; the
        // cell table offset follows at 0xE8.
        Put16(data, c + 0xE6, mapOffset);
        for (int j = 0; j < chain.programMap.size(); ++j)
            Put8(data, c + mapOffset + j, chain.programMap.at(j));
        // Cells start at 0x100 plus the map length, which always lies past the map's last byte at
        // 0xEB plus that length, so map and cells never overlap.
        const quint16 cellOffset = quint16(0x100 + chain.programMap.size());
        Put16(data, c + 0xE8, cellOffset);
        // Each cell entry is 24 bytes with its playback time at byte 4; the rest stays zero.
        for (int k = 0; k < chain.cells.size(); ++k)
            Put32(data, c + cellOffset + 24 * k + 4, chain.cells.at(k));
        // Put32 only reaches byte 8 of the last cell entry, so the array is grown to hold the
        // whole 24-byte entry; without this the file would end 16 bytes early.
        data.resize(std::max<qint64>(data.size(), c + cellOffset + 24 * chain.cells.size()), 0);
        // The next chain follows at once: a default chain is 0x101 + 24 = 281 bytes, so it ends at
        // table offset 16 + 281 = 297 and the whole file is 2345 bytes.
        offset += quint32(cellOffset + 24 * chain.cells.size());
    }
    // Zero bytes after the last chain let a test read past the cell table without reaching the end
    // of the data.
    data.append(QByteArray(ifo.padding, 0));
    return data;
}

// Returns the IfoError message, or an empty string when the data parses; any other exception
// escapes and fails the test.
QString ErrorOf(const QByteArray &data)
{
    try {
        ReadIFO(data);
    } catch (const IfoError &error) {
        return QString::fromStdString(error.what());
    }
    return QString();
}

} // namespace

class TestIfoReader : public QObject {
    Q_OBJECT

private slots:
    void attributesAndStreams()
    {
        Ifo ifo;
        ifo.audio = {AudioEntry(0, 1, "en", 5, 1), AudioEntry(6, 1, "iw", 1, 3),
                     AudioEntry(7, 0, QByteArray(2, 0), 0, 9)};
        // Two blanks mean no language is given; 'xx' is not in the language table.
        ifo.subpictures = {"de", "  ", "xx"};
        // The flag strings have one character per stream: '1' where the byte is 0x80 and '0' where
        // it is zero.
        ifo.chains.first().audio = QByteArray("\x80\x00\x80", 3);
        ifo.chains.first().subpicture = QByteArray("\x00\x80\x80", 3);
        const TIFO read = ReadIFO(Build(ifo));
        const TVideoStream &video = read.Vobs.VideoAttributes;
        QCOMPARE(video.Coding, QString("MPEG2"));
        QCOMPARE(video.Standard, QString("PAL"));
        QCOMPARE(video.Aspect, QString("16:9"));
        QCOMPARE(video.Resolution, QString("720x576"));
        QCOMPARE(read.Vobs.AudioCount, quint16(3));
        const TAudioStream &en = read.Vobs.AudioStreams.at(0);
        QCOMPARE(en.Coding, QString("AC3"));
        QCOMPARE(en.Channels, quint8(6));
        QCOMPARE(en.LanguageName, QString("English"));
        QCOMPARE(en.LanguageCode, QByteArray("en"));
        QCOMPARE(en.LanguageType, quint8(1));
        QCOMPARE(en.CodeExtension, QString("normal"));
        QCOMPARE(read.Vobs.AudioStreams.at(1).Coding, QString("DTS"));
        QCOMPARE(read.Vobs.AudioStreams.at(1).LanguageName, QString("Hebrew"));
        QCOMPARE(read.Vobs.AudioStreams.at(1).CodeExtension, QString("director's comments"));
        QCOMPARE(read.Vobs.AudioStreams.at(2).Coding, QString("???"));
        QCOMPARE(read.Vobs.AudioStreams.at(2).LanguageName, QString("???"));
        QCOMPARE(read.Vobs.AudioStreams.at(2).CodeExtension, QString("???"));
        QCOMPARE(read.Vobs.SubpictureLanguages, (QStringList{"Deutsch", "Not Specified", "???"}));
        QCOMPARE(read.Pgci.ProgramChains.first().AudioAvailable, QString("101"));
        QCOMPARE(read.Pgci.ProgramChains.first().SubpictureAvailable, QString("011"));
    }

    void videoTables_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("coding");
        QTest::addColumn<QString>("standard");
        QTest::addColumn<QString>("aspect");
        QTest::addColumn<QString>("resolution");
        // The top two bits give the coding, the next two the standard and the next two the aspect:
        // 0x4000 is coding 1 with standard 0, and 0x000C picks 352x240.
        QTest::newRow("NTSC 4:3 352x240") << 0x4000 + 0x000C << "MPEG2"
                                          << "NTSC"
                                          << "4:3"
                                          << "352x240";
        QTest::newRow("PAL 704x576") << 0x5000 + 0x0004 << "MPEG2"
                                     << "PAL"
                                     << "4:3"
                                     << "704x576";
        QTest::newRow("MPEG1, aspect 1") << 0x0400 << "MPEG1"
                                         << "NTSC"
                                         << "???"
                                         << "720x480";
        // Standard 2 has no name, and with it the resolution is left empty.
        QTest::newRow("standard ???: no resolution") << 0x2000 << "MPEG1"
                                                     << "???"
                                                     << "4:3"
                                                     << "";
        QTest::newRow("coding 3") << 0xC000 << "???"
                                  << "NTSC"
                                  << "4:3"
                                  << "720x480";
    }
    void videoTables()
    {
        QFETCH(int, word);
        Ifo ifo;
        ifo.video = quint16(word);
        const TVideoStream video = ReadIFO(Build(ifo)).Vobs.VideoAttributes;
        QTEST(video.Coding, "coding");
        QTEST(video.Standard, "standard");
        QTEST(video.Aspect, "aspect");
        QTEST(video.Resolution, "resolution");
    }

    void playbackTimes_data()
    {
        QTest::addColumn<quint32>("time");
        QTest::addColumn<QString>("text");
        // 12 frames at 25 per second add 0.48 s; 15 frames at 30 per second add 0.5 s.
        QTest::newRow("PAL 12 frames") << Time(1, 2, 3, 12, 1) << "1:02:03.480";
        QTest::newRow("NTSC 15 frames") << Time(0, 0, 1, 15, 3) << "0:00:01.500";
        QTest::newRow("rate bits 00 as 25") << Time(0, 0, 1, 15, 0) << "0:00:01.600";
        QTest::newRow("rate bits 10 as 25") << Time(0, 0, 1, 15, 2) << "0:00:01.600";
        // One frame at 30 per second is 0.0333 s, shown to the millisecond as 033.
        QTest::newRow("NTSC 1 frame rounds") << Time(0, 0, 0, 1, 3) << "0:00:00.033";
    }
    void playbackTimes()
    {
        QFETCH(quint32, time);
        QFETCH(QString, text);
        Ifo ifo;
        ifo.chains.first().playback = time;
        // The single cell matches the chain time, so the one chapter spans the whole chain and
        // starts at zero.
        ifo.chains.first().cells = {time};
        const TProgramChain chain = ReadIFO(Build(ifo)).Pgci.ProgramChains.first();
        QCOMPARE(chain.PlaybackTime, text);
        QCOMPARE(chain.ChapterDurations.first(), text);
        QCOMPARE(chain.ChapterStarts.first(), QString("0:00:00.000"));
    }

    void cellWalk()
    {
        Ifo ifo;
        Chain one; // one program: the sum of all its cells
        one.programMap = {1};
        // 2 s + 3 s + 60.48 s (12 frames at 25 per second) make 65.48 s, shown as 0:01:05.480.
        one.cells = {Time(0, 0, 2, 0), Time(0, 0, 3, 0), Time(0, 1, 0, 12)};
        Chain walk; // program 2 starts at an earlier cell than program 1 ends
        walk.programMap = {1, 3, 2, 4};
        walk.cells = {Time(0, 0, 1, 0), Time(0, 0, 2, 0), Time(0, 0, 4, 0), Time(0, 0, 8, 0),
                      Time(0, 0, 16, 0)};
        ifo.chains = {one, walk};
        ifo.padding = 64; // program 4 reads one entry past the table
        const TIFO read = ReadIFO(Build(ifo));
        QCOMPARE(read.Pgci.ProgramChainCount, quint16(2));
        const TProgramChain &first = read.Pgci.ProgramChains.at(0);
        QCOMPARE(first.ChapterDurations, QStringList{"0:01:05.480"});
        QCOMPARE(first.ChapterStarts, QStringList{"0:00:00.000"});
        const TProgramChain &second = read.Pgci.ProgramChains.at(1);
        QCOMPARE(second.ProgramMap, (QList<quint8>{1, 3, 2, 4}));
        // Program 1: cells 1-2 (1 s + 2 s). Program 2: cells 3..1 -> none.
        // Program 3: cells 2-3, read from the next unread entries (4 s + 8 s).
        // Program 4: cells 4-5, the next entries (16 s, then zeros past the table).
        QCOMPARE(second.ChapterDurations,
                 (QStringList{"0:00:03.000", "0:00:00.000", "0:00:12.000", "0:00:16.000"}));
        // Starts are running sums of the durations before them: 0, 3, 3 + 0 and 3 + 0 + 12 = 15.
        QCOMPARE(second.ChapterStarts,
                 (QStringList{"0:00:00.000", "0:00:03.000", "0:00:03.000", "0:00:15.000"}));
    }

    void farOffsets()
    {
        Ifo ifo;
        ifo.tableSector = 40;           // 80 KiB
        // 0x10010 is 65552, more than 16 bits hold, so this chain is found only through the full
        // 32-bit offset.
        ifo.firstChainOffset = 0x10010; // a chain more than 64 KiB into the table
        ifo.chains.first().cells = {Time(0, 0, 7, 0)};
        ifo.chains.first().playback = Time(0, 0, 7, 0);
        const TIFO read = ReadIFO(Build(ifo));
        QCOMPARE(read.Pgci.ProgramChains.first().PlaybackTime, QString("0:00:07.000"));
    }

    void languageTable()
    {
        QCOMPARE(LanguageName("  "), QString("Not Specified"));
        QCOMPARE(LanguageName("he"), QString("Hebrew"));
        QCOMPARE(LanguageName("iw"), QString("Hebrew"));
        QCOMPARE(LanguageName("zu"), QString("Zulu"));
        QCOMPARE(LanguageName("EN"), QString("???"));
        QCOMPARE(LanguageName(QByteArray(2, 0)), QString("???"));
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");
        const QByteArray good = Build(Ifo());
        QTest::newRow("empty") << QByteArray() << "Stream read error";
        // 0x201 bytes end one byte into the two-byte video word at 0x200.
        QTest::newRow("ends in the attributes") << good.left(0x201) << "Stream read error";
        // Cuts the table at 2048 before the chain offset field at 2048 + 12.
        QTest::newRow("ends in the chain table") << good.left(2048 + 10) << "Stream read error";
        // The last 16 bytes of a cell entry are never read.
        QTest::newRow("ends in the cells") << good.left(good.size() - 20) << "Stream read error";
        QByteArray hugeCount = good;
        // 65535 entries of 8 bytes would run far past the file, so this message shows the limit is
        // checked before any entry is read; otherwise the row would give the read error.
        Put16(hugeCount, 0x202, 0xFFFF);
        QTest::newRow("huge audio count")
            << hugeCount << "65535 audio streams (a DVD holds at most 8)";
        QByteArray nineAudio = good;
        Put16(nineAudio, 0x202, 9);
        QTest::newRow("9 audio streams") << nineAudio << "9 audio streams (a DVD holds at most 8)";
        QByteArray manySubpictures = good;
        Put16(manySubpictures, 0x254, 33);
        QTest::newRow("33 subpicture streams")
            << manySubpictures << "33 subpicture streams (a DVD holds at most 32)";
        QByteArray farTable = good;
        Put32(farTable, 0xCC, 0xFFFFFFFF);
        QTest::newRow("table past the end") << farTable << "Stream read error";
        QByteArray farChain = good;
        // The first chain's offset field is at 2048 + 12.
        Put32(farChain, 2048 + 12, 0xFFFFFF00);
        QTest::newRow("chain past the end") << farChain << "Stream read error";
        QByteArray manyChains = good;
        // 65535 chain entries of 8 bytes need over 512 KiB of table, far beyond the 2345-byte
        // file.
        Put16(manyChains, 2048, 0xFFFF);
        QTest::newRow("huge chain count") << manyChains << "Stream read error";
        Ifo wrapping; // map 1,0,1,0: each even program runs from cell 1 to 255
        wrapping.chains.first().programMap = {1, 0, 1, 0};
        wrapping.chains.first().cells = QList<quint32>(255, Time(0, 0, 1, 0));
        // 600 zero entries follow the 255 real cells, and the read error still comes, so the
        // wrapped cell ranges read past all of them.
        wrapping.padding = 24 * 600;
        QTest::newRow("wrapping program map") << Build(wrapping) << "Stream read error";

        Ifo badHours;
        // Hours byte 0x1A: its low nibble is not a decimal digit.
        badHours.chains.first().playback = 0x1A000000;
        QTest::newRow("hours nibble above 9")
            << Build(badHours) << "'1A' is not a valid integer value";
        Ifo badFrames;
        // The rate bits stay set, so the frame byte is 0x4F, yet the message quotes 0F: the rate
        // bits are masked off before the frame digits are checked.
        badFrames.chains.first().playback = Time(0, 0, 1, 0) | 0x0F;
        QTest::newRow("frames nibble above 9")
            << Build(badFrames) << "'0F' is not a valid floating point value";
        Ifo day;
        // 24 is valid BCD, so this fails only at encoding the time, not at reading the digits.
        day.chains.first().playback = Time(24, 0, 0, 0);
        QTest::newRow("24 hours") << Build(day) << "Invalid argument to time encode";
        Ifo minutes;
        // A bad cell time fails as well, not only the chain's own playback time.
        minutes.chains.first().cells = {Time(0, 60, 0, 0)};
        QTest::newRow("60 minutes in a cell")
            << Build(minutes) << "Invalid argument to time encode";
    }
    void errors()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        QCOMPARE(ErrorOf(data), message);
    }

    void files()
    {
        QTemporaryDir dir;
        try {
            // A missing file gives an IfoError naming the file rather than some other exception.
            ReadIFO(dir.filePath("VTS_09_0.IFO"));
            QFAIL("no error for a missing file");
        } catch (const IfoError &error) {
            QVERIFY(QString(error.what()).contains("VTS_09_0.IFO"));
        }
        QFile file(dir.filePath("VTS_01_0.IFO"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Build(Ifo()));
        file.close();
        // The same bytes read through a file path give the one default chain.
        QCOMPARE(ReadIFO(dir.filePath("VTS_01_0.IFO")).Pgci.ProgramChainCount, quint16(1));
    }

    void truncatedEverywhere()
    {
        // Every prefix of a good file ends in the read error, never a crash.
        Ifo ifo;
        ifo.audio = {AudioEntry(0, 1, "en", 1, 0)};
        ifo.subpictures = {"fr"};
        ifo.chains.first().audio = QByteArray("\x80", 1);
        ifo.chains.first().subpicture = QByteArray("\x80", 1);
        const QByteArray good = Build(ifo);
        // The whole file parses, so each failure below comes from the cut alone.
        QVERIFY(ErrorOf(good).isEmpty());
        // Steps of 7 keep the loop short; stopping 16 bytes before the end leaves out the tail of
        // the last cell entry, which the reader never reads.
        for (int size = 0; size < good.size() - 16; size += 7)
            QCOMPARE(ErrorOf(good.left(size)), QString("Stream read error"));
    }
};

QTEST_GUILESS_MAIN(TestIfoReader)
#include "tst_ifo_reader.moc"
