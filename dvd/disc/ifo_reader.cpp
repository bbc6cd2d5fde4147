/*
 * Parses DVD information files held in memory into the structures the loader builds its tree from:
 * the video manager's title list, and each title set's stream attributes, program chains, chapter
 * times, cells, palette and stream ids. Every field is read through Bytes, whose bounds check
 * throws IfoError, so a short or damaged file ends as an exception rather than as garbage values.
 * Counts found in a file are also held to what a DVD can hold. ReadTitleLayout needs the TVMGTitle
 * that ReadVMG gave, to know which title of its set to read and how many angles it has. Unlike the
 * other readers, it catches its own IfoError and returns it as the layout's error text.
 */
#include "dvd/disc/ifo_reader.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace dvd {

namespace {

// The one message for any read beyond the data and for any table whose head contradicts the file's
// size, so these cases cannot be told apart by their text.
const char kStreamReadError[] = "Stream read error";
// Title-set files are small; anything larger is read up to here only, and a
// field beyond it is a read error like any other.
constexpr qint64 kLargestFile = 64 * 1024 * 1024;
// What a DVD can hold at most; a larger count in a file is damage, not data.
constexpr int kMostAudioStreams = 8;
constexpr int kMostSubpictureStreams = 32;
constexpr int kMostProgramChains = 999;
constexpr int kMostTitles = 99;
constexpr int kMostTitleSets = 99;
constexpr int kMostAngles = 9;

// Big-endian reads at checked positions.
class Bytes {
public:
    // Holds a reference, not a copy: the QByteArray must outlive the Bytes reading it.
    explicit Bytes(const QByteArray &data) : data_(data) {}

    // Seeking never fails, whatever the position; only the next Take checks it, so a pointer taken
    // from a damaged file fails where it is first read.
    void Seek(quint64 position) { position_ = position; }
    void Skip(quint64 count) { position_ += count; }
    quint64 Position() const { return position_; }

    // Take throws before indexing, so [0] always lies inside the data.
    quint8 U8() { return static_cast<quint8>(Take(1)[0]); }
    quint16 U16()
    {
        const uchar *p = Take(2);
        return static_cast<quint16>(p[0] << 8 | p[1]);
    }
    quint32 U32()
    {
        const uchar *p = Take(4);
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    }
    QByteArray Raw(int count)
    {
        const uchar *p = Take(count);
        return QByteArray(reinterpret_cast<const char *>(p), count);
    }

private:
    const uchar *Take(quint64 count)
    {
        // Compares count with the room left rather than adding it to position_, so a huge count
        // cannot wrap past the check. For example, with 100 bytes and the position at 98, a 4-byte
        // read finds 4 > 2 and throws.
        if (position_ > quint64(data_.size()) || count > quint64(data_.size()) - position_)
            throw IfoError(kStreamReadError);
        const uchar *p = reinterpret_cast<const uchar *>(data_.constData()) + position_;
        position_ += count;
        return p;
    }

    const QByteArray &data_;
    quint64 position_ = 0;
};

// Bits a to b (1 = most significant) of a 16-bit word.
int Bits(quint16 word, int a, int b)
{
    // Shifts bit b down to the lowest place, then masks b - a + 1 bits. For example, Bits(0x4000,
    // 1, 2) shifts right by 14, which leaves 1, and the mask 3 keeps 1.
    return (word >> (16 - b)) & ((1 << (b - a + 1)) - 1);
}

QString FromTable(const QStringList &table, int index)
{
    return index >= 0 && index < table.size() ? table.at(index) : QString("???");
}

// Two BCD digits read as a decimal number, as their hexadecimal text.
int Bcd(quint8 value, const char *kind)
{
    // The hexadecimal text is built before the check so the message shows the byte as stored. For
    // example, 0x5A gives "'5A' is not a valid integer value", while 0x59 passes the check and
    // returns 59.
    const QString text = QString("%1").arg(value, 2, 16, QChar('0')).toUpper();
    if ((value >> 4) > 9 || (value & 0x0F) > 9)
        throw IfoError(QString("'%1' is not a valid %2 value").arg(text, kind).toStdString());
    return (value >> 4) * 10 + (value & 0x0F);
}

QString TimeText(qint64 hours, qint64 minutes, qint64 seconds, qint64 milliseconds)
{
    return QString("%1:%2:%3.%4")
        .arg(hours)
        .arg(minutes, 2, 10, QChar('0'))
        .arg(seconds, 2, 10, QChar('0'))
        .arg(milliseconds, 3, 10, QChar('0'));
}

QString MillisecondsText(qint64 total)
{
    // Splits a total in milliseconds into fields. For example, 3723004 gives 1:02:03.004, with
    // minutes and seconds padded to two digits and the hours left unpadded.
    return TimeText(total / 3600000, total % 3600000 / 60000, total % 60000 / 1000, total % 1000);
}

struct PlaybackTime {
    qint64 milliseconds = 0;
    QString text;
};

PlaybackTime ReadPlaybackTime(Bytes &bytes)
{
    // The four bytes are hours, minutes and seconds as BCD, then a byte whose top two bits choose
    // the frame rate and whose low six bits hold the frame count.
    const quint32 raw = bytes.U32();
    const int hours = Bcd(quint8(raw >> 24), "integer");
    const int minutes = Bcd(quint8(raw >> 16), "integer");
    const int seconds = Bcd(quint8(raw >> 8), "integer");
    const int rate = ((raw >> 6) & 0x3) == 0x3 ? 30 : 25;
    // Masking to six bits leaves a tens digit of at most 3, and Bcd still throws when the units
    // digit is above 9.
    const int frames = Bcd(quint8(raw & 0x3F), "floating point");
    // For example, 12 frames at 25 give 480 ms. At 25 frames, 25 or more frames reach 1000 ms and
    // are refused just below, as is an out-of-range hour, minute or second.
    const qint64 frameMs = static_cast<qint64>(std::nearbyint(frames * (1000.0 / rate)));
    if (hours >= 24 || minutes >= 60 || seconds >= 60 || frameMs >= 1000)
        throw IfoError("Invalid argument to time encode");
    PlaybackTime time;
    time.milliseconds = hours * 3600000LL + minutes * 60000LL + seconds * 1000LL + frameMs;
    time.text = TimeText(hours, minutes, seconds, frameMs);
    return time;
}

struct LanguageRow {
    const char *code;
    const char *name;
};

const LanguageRow kLanguages[] = {
    {"  ", "Not Specified"},
    {"aa", "Afar"},
    {"ab", "Abkhazian"},
    {"af", "Afrikaans"},
    {"am", "Amharic"},
    {"ar", "Arabic"},
    {"as", "Assamese"},
    {"ay", "Aymara"},
    {"az", "Azerbaijani"},
    {"ba", "Bashkir"},
    {"be", "Byelorussian"},
    {"bg", "Bulgarian"},
    {"bh", "Bihari"},
    {"bi", "Bislama"},
    {"bn", "Bengali; Bangla"},
    {"bo", "Tibetan"},
    {"br", "Breton"},
    {"ca", "Catalan"},
    {"co", "Corsican"},
    {"cs", "Czech(Ceske)"},
    {"cy", "Welsh"},
    {"da", "Dansk"},
    {"de", "Deutsch"},
    {"dz", "Bhutani"},
    {"el", "Greek"},
    {"en", "English"},
    {"eo", "Esperanto"},
    {"es", "Espanol"},
    {"et", "Estonian"},
    {"eu", "Basque"},
    {"fa", "Persian"},
    {"fi", "Suomi"},
    {"fj", "Fiji"},
    {"fo", "Faroese"},
    {"fr", "French"},
    {"fy", "Frisian"},
    {"ga", "Irish"},
    {"gd", "Scots Gaelic"},
    {"gl", "Galician"},
    {"gn", "Guarani"},
    {"gu", "Gujarati"},
    {"ha", "Hausa"},
    {"he", "Hebrew"},
    {"hi", "Hindi"},
    {"hr", "Hrvatski"},
    {"hu", "Magyar"},
    {"hy", "Armenian"},
    {"ia", "Interlingua"},
    {"id", "Indonesian"},
    {"ie", "Interlingue"},
    {"ik", "Inupiak"},
    {"in", "Indonesian"},
    {"is", "Islenska"},
    {"it", "Italiano"},
    {"iu", "Inuktitut"},
    {"iw", "Hebrew"},
    {"ja", "Japanese"},
    {"ji", "Yiddish"},
    {"jw", "Javanese"},
    {"ka", "Georgian"},
    {"kk", "Kazakh"},
    {"kl", "Greenlandic"},
    {"km", "Cambodian"},
    {"kn", "Kannada"},
    {"ko", "Korean"},
    {"ks", "Kashmiri"},
    {"ku", "Kurdish"},
    {"ky", "Kirghiz"},
    {"la", "Latin"},
    {"ln", "Lingala"},
    {"lo", "Laothian"},
    {"lt", "Lithuanian"},
    {"lv", "Latvian, Lettish"},
    {"mg", "Malagasy"},
    {"mi", "Maori"},
    {"mk", "Macedonian"},
    {"ml", "Malayalam"},
    {"mn", "Mongolian"},
    {"mo", "Moldavian"},
    {"mr", "Marathi"},
    {"ms", "Malay"},
    {"mt", "Maltese"},
    {"my", "Burmese"},
    {"na", "Nauru"},
    {"ne", "Nepali"},
    {"nl", "Nederlands"},
    {"no", "Norsk"},
    {"oc", "Occitan"},
    {"om", "(Afan) Oromo"},
    {"or", "Oriya"},
    {"pa", "Punjabi"},
    {"pl", "Polish"},
    {"ps", "Pashto, Pushto"},
    {"pt", "Portugues"},
    {"qu", "Quechua"},
    {"rm", "Rhaeto-Romance"},
    {"rn", "Kirundi"},
    {"ro", "Romanian"},
    {"ru", "Russian"},
    {"rw", "Kinyarwanda"},
    {"sa", "Sanskrit"},
    {"sd", "Sindhi"},
    {"sg", "Sangho"},
    {"sh", "Serbo-Croatian"},
    {"si", "Sinhalese"},
    {"sk", "Slovak"},
    {"sl", "Slovenian"},
    {"sm", "Samoan"},
    {"sn", "Shona"},
    {"so", "Somali"},
    {"sq", "Albanian"},
    {"sr", "Serbian"},
    {"ss", "Siswati"},
    {"st", "Sesotho"},
    {"su", "Sundanese"},
    {"sv", "Svenska"},
    {"sw", "Swahili"},
    {"ta", "Tamil"},
    {"te", "Telugu"},
    {"tg", "Tajik"},
    {"th", "Thai"},
    {"ti", "Tigrinya"},
    {"tk", "Turkmen"},
    {"tl", "Tagalog"},
    {"tn", "Setswana"},
    {"to", "Tonga"},
    {"tr", "Turkish"},
    {"ts", "Tsonga"},
    {"tt", "Tatar"},
    {"tw", "Twi"},
    {"ug", "Uighur"},
    {"uk", "Ukrainian"},
    {"ur", "Urdu"},
    {"uz", "Uzbek"},
    {"vi", "Vietnamese"},
    {"vo", "Volapuk"},
    {"wo", "Wolof"},
    {"xh", "Xhosa"},
    {"yi", "Yiddish"},
    {"yo", "Yoruba"},
    {"za", "Zhuang"},
    {"zh", "Chinese"},
    {"zu", "Zulu"},
};
// Keeps the row count fixed, so adding or dropping a row breaks the build until this count is
// changed too.
static_assert(sizeof(kLanguages) / sizeof(kLanguages[0]) == 143, "143 coded rows");

} // namespace

QString LanguageName(const QByteArray &code)
{
    for (const LanguageRow &row : kLanguages) {
        if (code == QByteArray(row.code, 2))
            return row.name;
    }
    return "???";
}

TIFO ReadIFO(const QString &path)
{
    QFile file(path);
    // The error message names the path and carries Qt's reason for the failure.
    if (!file.open(QIODevice::ReadOnly))
        throw IfoError(
            QString("Cannot open file \"%1\". %2").arg(path, file.errorString()).toStdString());
    // A larger file is cut at kLargestFile; a field lying beyond that point then fails as a stream
    // read error.
    const QByteArray data = file.read(kLargestFile);
    return ReadIFO(data);
}

TIFO ReadIFO(const QByteArray &data)
{
    static const QStringList codingModes{"MPEG1", "MPEG2"};
    static const QStringList standards{"NTSC", "PAL", "???", "???"};
    static const QStringList aspects{"4:3", "???", "???", "16:9"};
    static const QStringList ntsc{"720x480", "704x480", "352x480", "352x240"};
    static const QStringList pal{"720x576", "704x576", "352x576", "352x288"};
    static const QStringList audioCodings{"AC3", "???", "MPEG1", "MPEG2", "LPCM", "???", "DTS"};
    static const QStringList extensions{"unspecified", "normal", "for visually impaired",
                                        "director's comments", "alternate director's comments"};

    TIFO ifo;
    Bytes bytes(data);

    bytes.Seek(0x200);
    const quint16 video = bytes.U16();
    TVideoStream &attributes = ifo.Vobs.VideoAttributes;
    attributes.Coding = FromTable(codingModes, Bits(video, 1, 2));
    attributes.Standard = FromTable(standards, Bits(video, 3, 4));
    attributes.Aspect = FromTable(aspects, Bits(video, 5, 6));
    // Only PAL and NTSC choose a resolution table; any other standard leaves Resolution as it was
    // default-constructed.
    if (attributes.Standard == "PAL")
        attributes.Resolution = FromTable(pal, Bits(video, 13, 14));
    else if (attributes.Standard == "NTSC")
        attributes.Resolution = FromTable(ntsc, Bits(video, 13, 14));

    bytes.Seek(0x202);
    // The stream count is checked before its loop, so a damaged count throws with its own message
    // instead of reading far past the attribute area.
    ifo.Vobs.AudioCount = bytes.U16();
    if (ifo.Vobs.AudioCount > kMostAudioStreams)
        throw IfoError(QString("%1 audio streams (a DVD holds at most %2)")
                           .arg(ifo.Vobs.AudioCount)
                           .arg(kMostAudioStreams)
                           .toStdString());
    for (int k = 0; k < ifo.Vobs.AudioCount; ++k) {
        TAudioStream stream;
        // Each stream takes 8 bytes in turn: an attribute word, the two-byte language code, a
        // skipped byte, the code extension byte and two skipped bytes.
        const quint16 word = bytes.U16();
        stream.LanguageType = static_cast<quint8>(Bits(word, 5, 6));
        stream.Coding = FromTable(audioCodings, Bits(word, 1, 3));
        stream.Channels = static_cast<quint8>(Bits(word, 14, 16) + 1);
        stream.LanguageCode = bytes.Raw(2);
        stream.LanguageName = LanguageName(stream.LanguageCode);
        bytes.Skip(1);
        stream.CodeExtension = FromTable(extensions, bytes.U8());
        bytes.Skip(2);
        ifo.Vobs.AudioStreams.append(stream);
    }

    bytes.Seek(0x254);
    // Only the low byte of the word is taken as the count.
    ifo.Vobs.SubpictureCount = static_cast<quint8>(bytes.U16() & 0xFF);
    if (ifo.Vobs.SubpictureCount > kMostSubpictureStreams)
        throw IfoError(QString("%1 subpicture streams (a DVD holds at most %2)")
                           .arg(ifo.Vobs.SubpictureCount)
                           .arg(kMostSubpictureStreams)
                           .toStdString());
    // The two skipped bytes bring the position to the first 6-byte stream entry, whose language
    // code is its first two bytes.
    bytes.Skip(2);
    for (int k = 0; k < ifo.Vobs.SubpictureCount; ++k) {
        ifo.Vobs.SubpictureLanguages.append(LanguageName(bytes.Raw(2)));
        bytes.Skip(4);
    }

    bytes.Seek(0xCC);
    // The pointer at 0xCC counts 2048-byte sectors, so it is turned into a byte offset before
    // seeking.
    const quint64 table = quint64(bytes.U32()) * 2048;
    bytes.Seek(table);
    ifo.Pgci.ProgramChainCount = bytes.U16();
    // Each chain has an 8-byte search entry after the 8-byte table head.
    if (ifo.Pgci.ProgramChainCount > kMostProgramChains ||
        table + 8 + 8 * quint64(ifo.Pgci.ProgramChainCount) > quint64(data.size()))
        throw IfoError(kStreamReadError);
    for (int i = 0; i < ifo.Pgci.ProgramChainCount; ++i) {
        // Skips the 8-byte table head and, in each 8-byte search entry, the first four bytes, to
        // reach the chain's offset from the table start.
        bytes.Seek(table + 12 + 8 * quint64(i));
        const quint64 chainStart = table + bytes.U32();
        TProgramChain chain;

        bytes.Seek(chainStart + 2);
        chain.ProgramCount = bytes.U8();
        chain.CellCount = bytes.U8();
        // An invalid time throws, so one bad chain makes the whole read fail.
        chain.PlaybackTime = ReadPlaybackTime(bytes).text;

        bytes.Seek(chainStart + 0x0C);
        for (int k = 0; k < ifo.Vobs.AudioCount; ++k) {
            // One character per audio stream in order, so two streams with only the first on give
            // "10".
            chain.AudioAvailable += (bytes.U8() & 0x80) ? '1' : '0';
            bytes.Skip(1);
        }
        bytes.Seek(chainStart + 0x1C);
        for (int k = 0; k < ifo.Vobs.SubpictureCount; ++k) {
            chain.SubpictureAvailable += (bytes.U8() & 0x80) ? '1' : '0';
            bytes.Skip(3);
        }

        bytes.Seek(chainStart + 0xE6);
        const quint16 programMap = bytes.U16();
        // The program map's offset is relative to the chain's start; it holds one cell number per
        // program.
        bytes.Seek(chainStart + programMap);
        for (int j = 0; j < chain.ProgramCount; ++j)
            chain.ProgramMap.append(bytes.U8());

        bytes.Seek(chainStart + 0xE8);
        const quint16 cells = bytes.U16();
        // Cells are read one after another from the first entry of the cell table, each program
        // taking the following entries in turn.
        bytes.Seek(chainStart + cells);
        qint64 start = 0;
        int cellsRead = 0;
        for (int j = 0; j < chain.ProgramCount; ++j) {
            const quint8 first = chain.ProgramMap.at(j);
            // A program runs from its own first cell to the cell before the next program's first
            // cell, and the last program runs to CellCount. For example, a map of 1, 3, 4 with 5
            // cells gives cells 1-2, 3 and 4-5.
            const quint8 last = j == chain.ProgramCount - 1
                                    ? chain.CellCount
                                    : static_cast<quint8>(chain.ProgramMap.at(j + 1) - 1);
            qint64 duration = 0;
            // When the range is empty or reversed, the program's duration is 0 and no cell entries
            // are consumed.
            if (last >= first) {
                for (int cell = first; cell <= last; ++cell) {
                    // A chain holds at most 255 cells. Program maps whose
                    // numbers wrap around would walk on for thousands of
                    // entries; such a table is as broken as a short file.
                    if (++cellsRead > 255)
                        throw IfoError(kStreamReadError);
                    // Each cell entry is 24 bytes: 4 skipped, the 4-byte playback time, then 16
                    // skipped.
                    bytes.Skip(4);
                    duration += ReadPlaybackTime(bytes).milliseconds;
                    bytes.Skip(16);
                }
            }
            chain.ChapterDurations.append(MillisecondsText(duration));
            chain.ChapterStarts.append(MillisecondsText(start));
            // Starts add up the durations before them, so the first chapter starts at 0:00:00.000.
            start += duration;
        }
        ifo.Pgci.ProgramChains.append(chain);
    }
    return ifo;
}

QList<quint16> ReadTitleChains(const QByteArray &data)
{
    Bytes bytes(data);
    bytes.Seek(0);
    // The 12-byte signature at the very start is checked before anything else is trusted.
    if (bytes.Raw(12) != "DVDVIDEO-VTS")
        throw IfoError("not a title-set information file");
    bytes.Seek(0xC8);
    const quint64 table = quint64(bytes.U32()) * 2048;
    bytes.Seek(table);
    const quint16 count = bytes.U16();
    bytes.Skip(2);
    // The head's end field is the offset of the table's last byte, which is why the checks below
    // compare against end + 1.
    const quint64 end = table + bytes.U32(); // the table's last byte
    // The check refuses a table with no titles or too many, a table ending past the data, or a
    // list of 4-byte pointers not fitting inside the table.
    if (count < 1 || count > kMostTitles || end >= quint64(data.size()) ||
        table + 8 + 4 * quint64(count) > end + 1)
        throw IfoError(kStreamReadError);
    QList<quint16> chains;
    for (int i = 0; i < count; ++i) {
        bytes.Seek(table + 8 + 4 * quint64(i));
        const quint64 first = table + bytes.U32();
        if (first + 4 > end + 1)
            throw IfoError(kStreamReadError);
        bytes.Seek(first);
        // Each title's part list starts with its first chapter's program chain number, so the list
        // returned gives one chain per title of the set, in order.
        chains.append(bytes.U16());
    }
    return chains;
}

TVMG ReadVMG(const QByteArray &data)
{
    Bytes bytes(data);
    if (bytes.Raw(12) != "DVDVIDEO-VMG")
        throw IfoError("not a video manager information file");
    TVMG vmg;
    bytes.Seek(0x3E);
    vmg.TitleSetCount = bytes.U16();
    // A count outside 1 to 99 throws with the count in the message rather than the generic read
    // error.
    if (vmg.TitleSetCount < 1 || vmg.TitleSetCount > kMostTitleSets)
        throw IfoError(QString("%1 title sets (a DVD holds 1 to %2)")
                           .arg(vmg.TitleSetCount)
                           .arg(kMostTitleSets)
                           .toStdString());
    bytes.Seek(0xC4);
    const quint64 table = quint64(bytes.U32()) * 2048;
    // A zero pointer would place the title table over the file's header, so it is refused.
    if (table == 0)
        throw IfoError(kStreamReadError);
    bytes.Seek(table);
    const quint16 count = bytes.U16();
    bytes.Skip(2);
    const quint64 end = table + bytes.U32();
    // Unlike the title-set tables, a count of zero passes this check, and the result then holds no
    // titles.
    if (count > kMostTitles || end >= quint64(data.size()) ||
        table + 8 + 12 * quint64(count) > end + 1)
        throw IfoError(kStreamReadError);
    for (int i = 0; i < count; ++i) {
        TVMGTitle title;
        // Each 12-byte entry, read in turn right after the 8-byte head: one skipped byte, angles,
        // chapter count, two skipped bytes, title set number, title number within the set, and
        // four skipped bytes.
        bytes.Skip(1);
        title.Angles = bytes.U8();
        title.ChapterCount = bytes.U16();
        bytes.Skip(2);
        title.TitleSet = bytes.U8();
        title.TitleSetTitle = bytes.U8();
        bytes.Skip(4);
        // The title set number is checked against this file's own title set count, so later
        // lookups by title set stay within range.
        if (title.Angles < 1 || title.Angles > kMostAngles || title.TitleSet < 1 ||
            title.TitleSet > vmg.TitleSetCount || title.TitleSetTitle < 1)
            throw IfoError(QString("title %1 is damaged").arg(i + 1).toStdString());
        vmg.Titles.append(title);
    }
    return vmg;
}

namespace {

// A cell's playback time; a field that is not BCD counts as what its digits
// give, as players take it.
double CellSeconds(quint32 raw)
{
    // Unlike Bcd, this never throws: a nibble above 9 simply counts as its value, so 0x0A reads as
    // 10.
    const auto bcd = [](quint32 value) {
        return int((value >> 4) & 0x0F) * 10 + int(value & 0x0F);
    };
    // The NTSC rate here is the exact 30000/1001, where ReadPlaybackTime uses 30.
    const double rate = ((raw >> 6) & 0x3) == 0x3 ? 30000.0 / 1001 : 25;
    return bcd(raw >> 24) * 3600.0 + bcd(raw >> 16) * 60.0 + bcd(raw >> 8) + bcd(raw & 0x3F) / rate;
}

// A table of a title-set file: its first byte and the end given in its head.
struct Table {
    quint64 start = 0;
    quint64 end = 0; // its last byte
    quint16 count = 0;
};

Table ReadTable(Bytes &bytes, quint64 pointer, int most, qsizetype size)
{
    bytes.Seek(pointer);
    Table table;
    table.start = quint64(bytes.U32()) * 2048;
    bytes.Seek(table.start);
    table.count = bytes.U16();
    bytes.Skip(2);
    table.end = table.start + bytes.U32();
    // The check refuses a zero pointer, an empty or oversized count, or an end past the data; the
    // caller still has to check each entry's own offset.
    if (table.start == 0 || table.count < 1 || table.count > most || table.end >= quint64(size))
        throw IfoError(kStreamReadError);
    return table;
}

} // namespace

int AudioStreamId(int audioFormat, int number)
{
    // The cases follow the audioCodings table above: AC3 gives 0x80, both MPEG codings give 0xC0,
    // LPCM gives 0xA0 and DTS gives 0x88, each plus the stream number. For example, AC3 stream 1
    // gives 0x81. Any other format gives -1.
    switch (audioFormat) {
    case 0:
        return 0x80 + number;
    case 2:
    case 3:
        return 0xC0 + number;
    case 4:
        return 0xA0 + number;
    case 6:
        return 0x88 + number;
    default:
        return -1;
    }
}

QString PaletteColour(quint32 entry)
{
    // The entry's byte order is Y, Cr, Cb below a top byte that is not used.
    const double y = (entry >> 16) & 0xFF;
    const double cr = (entry >> 8) & 0xFF;
    const double cb = entry & 0xFF;
    const auto channel = [](double value) {
        return std::clamp(static_cast<int>(std::lround(value)), 0, 255);
    };
    // Converts studio-range YCrCb to RGB and clamps each channel to 0-255, giving six lowercase
    // hex digits. For example, Y 16 with Cr and Cb 128 gives "000000", and Y 235 gives luma 254.9,
    // so "ffffff".
    const double luma = 1.164 * (y - 16);
    return QString("%1%2%3")
        .arg(channel(luma + 1.596 * (cr - 128)), 2, 16, QChar('0'))
        .arg(channel(luma - 0.813 * (cr - 128) - 0.391 * (cb - 128)), 2, 16, QChar('0'))
        .arg(channel(luma + 2.018 * (cb - 128)), 2, 16, QChar('0'));
}

TitleLayout ReadTitleLayout(const QByteArray &data, const TVMGTitle &title, int titleNumber)
{
    TitleLayout layout;
    // The angle count is kept even on failure, and a damaged value of 0 still counts as one angle.
    layout.angles = std::max<int>(1, title.Angles);
    layout.titleSet = title.TitleSet;
    const QString number = QString::number(titleNumber);
    // Which table failed decides the words; each read below is checked.
    QString failure = "The title set of title " + number + " cannot be read.";
    try {
        Bytes bytes(data);
        if (bytes.Raw(12) != "DVDVIDEO-VTS")
            throw IfoError(kStreamReadError);
        bytes.Seek(0x200);
        const quint16 video = bytes.U16();
        const bool wide = Bits(video, 5, 6) == 3;
        layout.pal = Bits(video, 3, 4) == 1;
        // Unlike ReadIFO, an oversized count is capped here instead of refused, so a damaged count
        // still reads the first eight streams.
        const int audioCount = std::min<int>(bytes.U16(), kMostAudioStreams);
        QList<int> audioFormats;
        QStringList audioLanguages;
        for (int k = 0; k < audioCount; ++k) {
            bytes.Seek(0x204 + 8 * k);
            audioFormats << Bits(bytes.U16(), 1, 3);
            audioLanguages << QString::fromLatin1(bytes.Raw(2));
        }
        bytes.Seek(0x254);
        const int subpictureCount = std::min<int>(bytes.U16(), kMostSubpictureStreams);
        QStringList subpictureLanguages;
        for (int k = 0; k < subpictureCount; ++k) {
            bytes.Seek(0x256 + 6 * k + 2);
            subpictureLanguages << QString::fromLatin1(bytes.Raw(2));
        }

        // The title's parts (chapters): each names a program chain and a
        // program of it.
        const Table parts = ReadTable(bytes, 0xC8, kMostTitles, data.size());
        if (title.TitleSetTitle > parts.count)
            throw IfoError(kStreamReadError);
        bytes.Seek(parts.start + 8 + 4 * quint64(title.TitleSetTitle - 1));
        const quint64 first = parts.start + bytes.U32();
        quint64 last = parts.end + 1;
        // The next title's pointer follows at once, so it is read only when there is a next title;
        // the last title's parts run to the table's end.
        if (title.TitleSetTitle < parts.count)
            last = parts.start + bytes.U32();
        if (first > last || last > parts.end + 1)
            throw IfoError(kStreamReadError);
        QList<QPair<int, int>> chapters; // program chain, program
        // Each part is 4 bytes: chain number, then program number. At most 999 are taken, and a
        // trailing piece shorter than 4 bytes is dropped.
        for (quint64 at = first; at + 4 <= last && chapters.size() < 999; at += 4) {
            bytes.Seek(at);
            const int chain = bytes.U16();
            chapters << qMakePair(chain, int(bytes.U16()));
        }
        // A title with no parts changes the message before throwing, so the catch below reports
        // that there are no chapters.
        if (chapters.isEmpty()) {
            failure = "Title " + number + " has no chapters.";
            throw IfoError(kStreamReadError);
        }

        failure = "The program chain of title " + number + " cannot be read.";
        const Table chains = ReadTable(bytes, 0xCC, kMostProgramChains, data.size());
        // Only the first chapter's program chain is read; parts naming other chains are dropped
        // from programMap below.
        const int chain = chapters.first().first;
        if (chain < 1 || chain > chains.count)
            throw IfoError(kStreamReadError);
        // The +4 skips the entry's category field to reach its offset.
        bytes.Seek(chains.start + 8 + 8 * quint64(chain - 1) + 4);
        const quint64 pgc = chains.start + bytes.U32();
        bytes.Seek(pgc + 2);
        const int programCount = bytes.U8();
        const int cellCount = bytes.U8();
        bytes.Seek(pgc + 0x0C);
        QList<quint16> audioControl;
        // All 8 audio and 32 subpicture control words are read whatever the stream counts are, so
        // these fixed ranges must lie inside the data.
        for (int k = 0; k < 8; ++k)
            audioControl << bytes.U16();
        QList<quint32> subpictureControl;
        for (int k = 0; k < 32; ++k)
            subpictureControl << bytes.U32();
        bytes.Seek(pgc + 0xA4);
        for (int k = 0; k < 16; ++k)
            layout.palette << PaletteColour(bytes.U32());
        bytes.Seek(pgc + 0xE6);
        const quint16 programMapOffset = bytes.U16();
        // The cell table offset follows the program map offset directly, at 0xE8.
        const quint16 cellOffset = bytes.U16();

        QList<int> programMap;
        if (programCount > 0 && programMapOffset != 0) {
            bytes.Seek(pgc + programMapOffset);
            for (int p = 0; p < programCount; ++p)
                programMap << bytes.U8();
        }
        if (cellCount > 0 && cellOffset != 0) {
            for (int c = 0; c < cellCount; ++c) {
                // Each cell entry is 24 bytes. Its flags byte gives the angle-block kind in bits
                // 4-5 and the block position in the top two bits; a top value of 3 marks the last
                // cell of a block.
                bytes.Seek(pgc + cellOffset + 24 * quint64(c));
                const quint8 flags = bytes.U8();
                bytes.Skip(3);
                CellTiming timing;
                timing.seconds = CellSeconds(bytes.U32());
                timing.firstSector = bytes.U32();
                bytes.Skip(8); // the first interleaved unit's end, the last unit's start
                timing.lastSector = bytes.U32();
                timing.angleBlock = ((flags >> 4) & 0x3) == 1;
                timing.lastInBlock = (flags >> 6) == 3;
                layout.cells << timing;
            }
        }
        for (const auto &part : chapters) {
            // Each program number is turned into that program's first cell number. A part whose
            // program lies outside the map is skipped, so programMap can be shorter than the
            // chapter list.
            if (part.first == chain && part.second >= 1 && part.second <= programMap.size())
                layout.programMap << programMap.at(part.second - 1);
        }

        for (int k = 0; k < audioCount; ++k) {
            // Only streams whose control word has the top bit set are listed, with the stream
            // number in bits 8-10 of that word.
            if (!(audioControl.at(k) & 0x8000))
                continue;
            layout.audioStreamIds << AudioStreamId(audioFormats.at(k),
                                                   (audioControl.at(k) >> 8) & 0x07);
            layout.audioLanguages << audioLanguages.at(k);
        }
        for (int k = 0; k < subpictureCount; ++k) {
            const quint32 control = subpictureControl.at(k);
            if (!(control & 0x80000000u))
                continue;
            // A 16:9 title takes the stream number from bits 16-20, others from bits 24-28. For
            // example, control 0x81000000 on a 4:3 title gives stream 1, so id 0x21.
            const int stream = wide ? (control >> 16) & 0x1F : (control >> 24) & 0x1F;
            layout.subtitleStreamIds << 0x20 + stream;
            layout.subtitleLanguages << subpictureLanguages.at(k);
        }
    } catch (const IfoError &) {
        // A fresh layout is returned so that no cells, streams or palette read before the failure
        // leak out; only the angle count and the message remain.
        TitleLayout failed;
        failed.angles = layout.angles;
        failed.error = failure;
        return failed;
    }
    return layout;
}

bool IsWholeInformationFile(const QByteArray &data)
{
    // The last sector of the information file itself, in its header.
    if (data.size() < 0x20)
        return false;
    // Bytes 0x1C-0x1F hold, big-endian, the number of the file's last 2048-byte sector.
    const quint64 lastSector = quint32(uchar(data.at(0x1C))) << 24 |
                               quint32(uchar(data.at(0x1D))) << 16 |
                               quint32(uchar(data.at(0x1E))) << 8 | quint32(uchar(data.at(0x1F)));
    // For example, a last sector of 15 needs at least 16 × 2048 = 32768 bytes; anything shorter is
    // taken as cut short.
    return (lastSector + 1) * 2048 <= quint64(data.size());
}

} // namespace dvd
