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

// The language table: the name of a two-character code, "???" when unknown.
QString LanguageName(const QByteArray &code);

} // namespace dvd
