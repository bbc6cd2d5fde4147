#pragma once
// Reading one title of a DVD (folder or image) as the disc plays it: the
// title's cells in program-chain order, the chosen angle, from a chapter's
// start to a chapter's end, written out as one MPEG program stream. Also
// what the title set tells about the title: its cell timeline, the stream
// ids of its audio and subtitle tracks and the subtitle palette.

#include "dvd/disc/ifo_reader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

namespace dvd {

struct TitleTimeline {
    QList<int> cells;           // the cells played (1-based), in order
    QList<double> chapterStart; // seconds from the title's start, per chapter
    double length = 0;

    double ChapterEnd(int chapter) const; // 1-based; the title's length for the last
};

// Walks a program chain's cells: an angle block plays only the chosen
// angle's cell (angle counts from 1; a block with fewer cells plays its
// first). programMap holds the first cell (1-based) of each chapter.
TitleTimeline WalkCells(const QList<CellTiming> &cells, const QList<int> &programMap, int angle);

// Trims the sound of a read to its pictures. Sound packets are stored up to
// half a second away from the pictures that play with them: a read that
// starts inside a title (a chapter) begins with sound from before its first
// picture, and the sound of its last pictures lies in the packs after its
// end. The first is blanked (a transcoder would hold the first picture for
// that long); the second is fetched from the packs that follow, with their
// pictures and everything else blanked. Works on whole 2048-byte packs; a
// blanked packet becomes a padding packet of the same size.
class SoundEdges {
public:
    // A pack of the read itself.
    void Lead(unsigned char *pack, int size);
    // The presentation time of the read's first picture; -1 before it.
    long long FirstPicture() const { return firstPicture_; }
    // A pack after the read's end; false once every sound stream has
    // reached the end of the pictures (the pack is then blanked).
    bool Tail(unsigned char *pack, int size);

private:
    long long firstPicture_ = -1; // in 90 kHz ticks
    long long lastPicture_ = -1;
    QList<int> started_;  // sound streams whose packets are kept
    QList<int> finished_; // sound streams past the last picture
};

// A pack that declares a subtitle stream with an empty picture at pts: a
// stream reader finds the stream at the start of a read even when its first
// real picture comes minutes later. packHeader: the 14 bytes of a pack header
// to copy.
QByteArray SubtitleAnnouncement(const unsigned char *packHeader, long long pts, int streamId);

// How far a read in a child has come, in memory the child shares with the
// program that watches it.
struct ReadProgress {
    std::atomic<long long> events{0}; // navigation events, or packs read by cells
    std::atomic<long long> bytes{0};  // stream written
};

struct ReadTitleRequest {
    QString source;
    int title = 1;
    int angle = 1;                // counts from 1
    int firstChapter = 0;         // 0: the whole title
    int lastChapter = 0;          // 0: to the title's end
    QList<int> subtitleStreamIds; // announced at the start of the read
    // The most events the read may take (0: no limit): navigation that loops
    // on a damaged disc ends the read with an error instead of for ever.
    qint64 mostEvents = 0;
    // Counted while the read goes on; may be null.
    ReadProgress *progress = nullptr;
    // The title as our own reader found it, for a read by its cells.
    int titleSet = 0;
    QList<CellTiming> cells;
    QList<int> programMap;
};

// The events a read of a title of this length needs at most: every pack of
// the highest bit rate a DVD allows, with room for cell times that are off.
qint64 MostEventsFor(double seconds);

// Writes the title's stream to the file descriptor. False with the reason
// when the DVD, the title, the chapter or the angle cannot be read. A reader
// that closes the other end of a pipe early ends the read without error.
bool ReadTitleStream(const ReadTitleRequest &request, int fd, QString *error);

// Writes the title's stream from its cells as the title set's information
// gives them (the chosen angle's cells in program-chain order, from the first
// chapter's first cell to the last chapter's last), with no navigation: for
// a disc whose navigation commands go nowhere or loop. Cells of camera angles
// are interleaved with the other angles' pictures and are refused.
bool ReadTitleByCells(const ReadTitleRequest &request, int fd, QString *error);

// The title the disc plays first: its First Play program chain followed
// by libdvdnav, nothing rendered. 0 when it lands in a menu or cannot be
// followed. The library runs here: call it in a reader child (it caps
// that child's processor time).
int FirstPlayTitleHere(const QString &source);

// Runs work in a forked child with an address-space cap, its stdout given
// as out (the libraries' own notices go to stderr): damaged information
// files can end that child, never this process. 0 when work succeeded; 1
// with the reason on stderr otherwise. childOnly: descriptors the work
// writes besides out; this process closes its own copies once the child
// runs, so that their readers see the end when the child closes them.
int RunInReaderChild(const std::function<bool(int out, QString *error)> &work,
                     const QList<int> &childOnly = {});

// How a watched reading child ended.
enum class ReaderEnd {
    Succeeded, // work returned true
    SaidWhy,   // work returned false and wrote its reason on stderr
    Died,      // a signal or a memory checker ended it; why holds the reason
    Looped,    // no progress while it kept the processor busy: ended; why holds the reason
};

// RunInReaderChild that watches progress (when not null): a child that
// counts no event while it spends this much processor time is caught in a
// loop inside the library and is ended. Time it spends waiting (for a
// drive, for a reader of its stream, stopped by a pause) does not count.
ReaderEnd RunWatchedReaderChild(const std::function<bool(int out, QString *error)> &work,
                                const ReadProgress *progress, QString *why,
                                double mostBusySeconds = 1.0, const QList<int> &childOnly = {});

// The "--read-title" mode of the program: arguments after the program
// name. The stream goes to stdout, messages to stderr.
int RunReadTitle(const QStringList &arguments);

// Writes all of data to fd, again after a signal; false when it cannot, with
// *closed set when the reader went away (EPIPE).
bool WriteAllTo(int fd, const uint8_t *data, size_t size, bool *closed);

} // namespace dvd
