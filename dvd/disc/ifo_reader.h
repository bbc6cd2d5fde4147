#pragma once
// Reads a DVD title-set information file ("VTS_*_0.IFO"): the title set's
// video attributes, audio and subpicture streams, and every program chain
// with its chapters (programs), their starts and durations. Every read is
// checked against the end of the data: a file that ends early, a count or
// offset that points past its end, is a "Stream read error".

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace dvd {

struct TVideoStream {
    QString Aspect;
    QString Standard;
    QString Coding;
    QString Resolution;
};

struct TAudioStream {
    quint8 LanguageType = 0;
    QString LanguageName;
    QByteArray LanguageCode; // the two bytes as stored
    QString Coding;
    quint8 Channels = 0;
    QString CodeExtension;
};

struct TVTS_VOBS {
    quint16 AudioCount = 0;
    quint8 SubpictureCount = 0;
    TVideoStream VideoAttributes;
    QList<TAudioStream> AudioStreams;
    QStringList SubpictureLanguages;
};

struct TProgramChain {
    quint8 ProgramCount = 0;
    quint8 CellCount = 0;
    QString PlaybackTime;         // "h:mm:ss.zzz"
    QList<quint8> ProgramMap;     // first cell (1-based) of each program
    QStringList ChapterDurations; // "h:mm:ss.zzz"
    QStringList ChapterStarts;    // from the start of the chain
    QString AudioAvailable;       // '1' or '0' per audio stream
    QString SubpictureAvailable;  // '1' or '0' per subpicture stream
};

struct TVTS_PGCI {
    quint16 ProgramChainCount = 0;
    QList<TProgramChain> ProgramChains;
};

struct TIFO {
    TVTS_VOBS Vobs;
    TVTS_PGCI Pgci;
};

// One title of the video manager's title table.
struct TVMGTitle {
    quint8 Angles = 1;
    quint16 ChapterCount = 0;
    quint8 TitleSet = 0;      // 1-based number of the title set
    quint8 TitleSetTitle = 0; // 1-based title within that set
};

// The video manager ("VIDEO_TS.IFO"): how many title sets, and the titles.
struct TVMG {
    quint16 TitleSetCount = 0;
    QList<TVMGTitle> Titles;
};

// A read that cannot go on; what() is the message shown to the user.
class IfoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

TIFO ReadIFO(const QString &path);
TIFO ReadIFO(const QByteArray &data);
// The video manager's title table. Every count and offset is checked against
// the DVD's limits and the bytes present; anything else is an IfoError.
TVMG ReadVMG(const QByteArray &data);
// Of a title-set file: for each of its titles (1-based numbers as the video
// manager names them), the 1-based program chain its first chapter plays.
QList<quint16> ReadTitleChains(const QByteArray &data);

// One cell of a program chain, as far as the timeline needs it.
struct CellTiming {
    double seconds = 0;
    bool angleBlock = false; // one of the alternative cells of an angle block
    bool lastInBlock = false;
    // Where the cell lies in its title set's video files: two titles that
    // play the same cells play the same pictures.
    quint32 firstSector = 0;
    quint32 lastSector = 0;
};

// What the title set's information says about one title.
struct TitleLayout {
    QString error; // empty when the title was read
    QList<CellTiming> cells;
    QList<int> programMap;
    int angles = 1;
    int titleSet = 0; // 1-based, as the video manager names it
    // One entry per track the title offers, in the order the tree lists them.
    QList<int> audioStreamIds;     // 0x80 + n for AC3, ...
    QStringList audioLanguages;    // two-letter codes as stored
    QList<int> subtitleStreamIds;  // 0x20 + n
    QStringList subtitleLanguages; // two-letter codes as stored, one per subtitle stream
    bool pal = true;               // 720x576 pictures; NTSC: 720x480
    QStringList palette;           // 16 colours as "rrggbb"

    // A title that cannot be read, and why.
    static TitleLayout Unread(const QString &why)
    {
        TitleLayout layout;
        layout.error = why;
        return layout;
    }
};

// The id of a sound track's packets in the program stream: audio_format is
// the title set's coding (0 AC3, 2/3 MPEG audio, 4 LPCM, 6 DTS), number the
// track's stream number. -1 for a coding a DVD cannot hold.
int AudioStreamId(int audioFormat, int number);

// The layout of a title from its title set's information file (the title
// set's title number as the video manager gives it); angles from the video
// manager. A table that cannot be read leaves the reason in error, naming
// titleNumber, the title's number on the disc.
TitleLayout ReadTitleLayout(const QByteArray &titleSetData, const TVMGTitle &title,
                            int titleNumber);

// A palette entry (0x00YYCrCb) as "rrggbb".
QString PaletteColour(quint32 entry);

// Whether an information file holds every sector its header says it has. A
// file cut short may still have the tables our reader needs, but not those
// the DVD library reads.
bool IsWholeInformationFile(const QByteArray &data);

// The language table: the name of a two-character code, "???" when unknown.
QString LanguageName(const QByteArray &code);

} // namespace dvd
