/*
 * Reads one DVD title as an MPEG program stream into a file descriptor, in a forked child with a
 * capped address space, and finds which title a disc plays first. RunReadTitle checks the request
 * against the loaded layout and then tries ReadTitleStream, which follows the disc's navigation
 * through libdvdnav. Only when that writes no byte does it try ReadTitleByCells, which reads the
 * title set's sectors in the cell order WalkCells gives. Both readers pass each pack through
 * SoundEdges, which blanks sound that starts before the first picture and, past the read's end,
 * keeps only sound still owed to the read's pictures. RunWatchedReaderChild shares progress
 * counters through anonymous shared memory and kills a child that burns processor time without new
 * events.
 */
#include "dvd/disc/title_reader.h"

#include "common/preferences.h"
#include "dvd/disc/dvd_loader.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace dvd {

namespace {

// These discard the log messages of libdvdread and libdvdnav; they reach the open calls through
// the two callback structs below.
void SilentRead(void *, dvd_logger_level_t, const char *, va_list)
{
}
void SilentNav(void *, dvdnav_logger_level_t, const char *, va_list)
{
}
const dvd_logger_cb kSilentRead = {SilentRead};
const dvdnav_logger_cb kSilentNav = {SilentNav};

// The libraries print notices on stdout, which may be the stream itself or
// JSON; they go to stderr while a disc is open.
class StdoutToStderr {
public:
    // Flushes first so that text already buffered for the real stdout does not land on stderr,
    // then keeps a duplicate of stdout and points descriptor 1 at stderr.
    StdoutToStderr()
    {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    // Flushes what the libraries wrote while stdout was redirected, then puts the saved descriptor
    // back; if dup failed, stdout stays on stderr.
    ~StdoutToStderr()
    {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
        }
    }
    StdoutToStderr(const StdoutToStderr &) = delete;
    StdoutToStderr &operator=(const StdoutToStderr &) = delete;
    // The real stdout while stdout is redirected.
    int Saved() const { return saved_; }

private:
    // -1 when dup failed; Saved then gives -1, and the work's writes to it fail.
    int saved_ = -1;
};

// Strips every trailing slash, not just one, but keeps a lone "/".
QString LibraryPath(const QString &source)
{
    QString path = source;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// The reading child's address space: the libraries need little; damaged
// tables may make them ask for more.
constexpr rlim_t kReaderMemory = 1024ull * 1024 * 1024;

// Half a PAL frame in 90 kHz ticks.
constexpr long long kHalfFrame = 1800;

// Joins the 33-bit MPEG timestamp from five PES header bytes and drops the marker bits. The top
// three bits come from p[0], so that shift is done on a long long.
long long Pts(const unsigned char *p)
{
    return (static_cast<long long>(p[0] & 0x0E) << 29) | (p[1] << 22) | ((p[2] & 0xFE) << 14) |
           (p[3] << 7) | (p[4] >> 1);
}

// The packets of a pack, with what the sound edges need to know of each.
struct Packet {
    // Offsets into the 2048-byte pack.
    int at = 0;  // the packet's start code
    int end = 0; // one past its last byte
    // The PES stream id: 0xE0–0xEF pictures, 0xC0–0xDF MPEG sound, 0xBD private stream 1, 0xBE
    // padding.
    int id = 0;
    // -1 when the packet carries no PTS.
    long long pts = -1;
    // -1 for any packet that is not sound. The added 0x100 keeps substream ids apart from stream
    // ids in started_ and finished_.
    int sound = -1; // the sound stream: its stream id, or its substream id + 0x100
};

// Gives no packet for a pack that does not open with an MPEG-2 pack header. It stops at the first
// packet whose start code is missing or whose length runs past size, so a damaged pack gives only
// its leading whole packets.
QList<Packet> Packets(const unsigned char *pack, int size)
{
    QList<Packet> packets;
    // MPEG-2 pack header: 14 bytes and its stuffing.
    if (size < 14 || pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA ||
        (pack[4] & 0xC0) != 0x40)
        return packets;
    // The low three bits of byte 13 count the stuffing bytes after the 14-byte header; with 0xF8
    // there are none.
    int at = 14 + (pack[13] & 0x07);
    while (at + 6 <= size && pack[at] == 0 && pack[at + 1] == 0 && pack[at + 2] == 1) {
        Packet packet;
        packet.at = at;
        packet.id = pack[at + 3];
        // The PES length counts the bytes after the packet's own 6-byte head.
        packet.end = at + 6 + (pack[at + 4] << 8 | pack[at + 5]);
        if (packet.end > size)
            break;
        const bool hasHeader = packet.id == 0xBD || (packet.id >= 0xC0 && packet.id <= 0xEF);
        // Byte at+8 is the PES header data length, so the payload starts at at + 9 plus that
        // value. A packet too short to hold it uses its end instead.
        const int headerEnd =
            hasHeader && at + 9 <= packet.end ? at + 9 + pack[at + 8] : packet.end;
        // Bit 0x80 of byte at+7 flags a PTS, which needs five header bytes after at + 9.
        if (hasHeader && headerEnd <= packet.end && (pack[at + 7] & 0x80) && at + 14 <= headerEnd)
            packet.pts = Pts(pack + at + 9);
        // In private stream 1, the payload's first byte is the substream id; 0x80–0xAF are sound
        // substreams.
        if (packet.id >= 0xC0 && packet.id <= 0xDF)
            packet.sound = packet.id;
        else if (packet.id == 0xBD && headerEnd < packet.end && pack[headerEnd] >= 0x80 &&
                 pack[headerEnd] <= 0xAF)
            packet.sound = pack[headerEnd] | 0x100;
        packets << packet;
        at = packet.end;
    }
    return packets;
}

// Turns the packet into a padding packet (0xBE) of the same length filled with 0xFF. The pack
// keeps its size and layout, while the demuxer ignores the content.
void Blank(unsigned char *pack, const Packet &packet)
{
    pack[packet.at + 3] = 0xBE;
    std::fill(pack + packet.at + 6, pack + packet.end, 0xFF);
}

// Counts video stream ids only.
bool IsPicture(const Packet &packet)
{
    return packet.id >= 0xE0 && packet.id <= 0xEF;
}

} // namespace

// Records the first and the latest picture PTS. A sound stream starts with its first packet timed
// no earlier than half a frame before the first picture; its packets before that, and any sound
// before a picture, are blanked. Example: with the first picture at 100000 ticks, sound at 98500
// starts its stream (98500 ≥ 98200), while sound at 98000 is blanked. Once a stream has started,
// Lead never blanks it.
void SoundEdges::Lead(unsigned char *pack, int size)
{
    for (const Packet &packet : Packets(pack, size)) {
        if (IsPicture(packet) && packet.pts >= 0) {
            if (firstPicture_ < 0)
                firstPicture_ = packet.pts;
            lastPicture_ = std::max(lastPicture_, packet.pts);
        } else if (packet.sound >= 0 && !started_.contains(packet.sound)) {
            if (firstPicture_ >= 0 && packet.pts >= firstPicture_ - kHalfFrame)
                started_ << packet.sound;
            else
                Blank(pack, packet);
        }
    }
}

// Past the read's end every packet is blanked except sound of a started, unfinished stream timed
// before end. The first such packet at or after end finishes its stream and is blanked too.
// Returns true while some started stream is unfinished; returns false once all have finished or
// when no picture was seen, which ends the tail.
bool SoundEdges::Tail(unsigned char *pack, int size)
{
    // The last picture plays for a frame; a sound packet that starts within
    // half a frame of that end adds nothing.
    const long long end = lastPicture_ + kHalfFrame;
    for (const Packet &packet : Packets(pack, size)) {
        if (packet.sound >= 0 && started_.contains(packet.sound) &&
            !finished_.contains(packet.sound)) {
            if (packet.pts >= end)
                finished_ << packet.sound;
            else
                continue; // sound of the read's own pictures
        }
        Blank(pack, packet);
    }
    return lastPicture_ >= 0 && finished_.size() < started_.size();
}

// Builds one full pack from three parts. First comes the given pack's 14-byte header, then a
// private stream 1 packet for substream streamId timed at pts, then a padding packet for the rest.
// The PES part is 15 bytes and the unit 9, so at reaches 38 and padding is 2048 - 38 - 6 = 2004.
QByteArray SubtitleAnnouncement(const unsigned char *packHeader, long long pts, int streamId)
{
    QByteArray pack(DVD_VIDEO_LB_LEN, char(0xFF));
    std::copy(packHeader, packHeader + 14, pack.begin());
    pack[13] = char(0xF8); // no stuffing
    // A subpicture unit with one control sequence and no display command.
    const unsigned char unit[] = {0x00, 0x09, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0xFF};
    // The length byte counts 3 fixed header bytes, 5 PTS bytes, the substream id and the unit: 18.
    // The PTS is spread over five bytes with a marker bit set in three of them, the inverse of
    // Pts.
    const unsigned char pes[] = {0x00,
                                 0x00,
                                 0x01,
                                 0xBD,
                                 0x00,
                                 static_cast<unsigned char>(3 + 5 + 1 + sizeof(unit)),
                                 0x81,
                                 0x80,
                                 0x05,
                                 static_cast<unsigned char>(0x21 | ((pts >> 29) & 0x0E)),
                                 static_cast<unsigned char>(pts >> 22),
                                 static_cast<unsigned char>(((pts >> 14) & 0xFE) | 1),
                                 static_cast<unsigned char>(pts >> 7),
                                 static_cast<unsigned char>(((pts << 1) & 0xFE) | 1),
                                 static_cast<unsigned char>(streamId)};
    int at = 14;
    std::copy(pes, pes + sizeof(pes), pack.begin() + at);
    at += sizeof(pes);
    std::copy(unit, unit + sizeof(unit), pack.begin() + at);
    at += sizeof(unit);
    // The rest of the pack is one padding packet.
    const int padding = DVD_VIDEO_LB_LEN - at - 6;
    const unsigned char head[] = {0x00,
                                  0x00,
                                  0x01,
                                  0xBE,
                                  static_cast<unsigned char>(padding >> 8),
                                  static_cast<unsigned char>(padding & 0xFF)};
    std::copy(head, head + sizeof(head), pack.begin() + at);
    return pack;
}

// chapterStart holds each chapter's start, so chapter n ends where chapter n + 1 starts, at index
// n. Example: with starts {0, 300, 620} and length 900, chapter 1 ends at 300. Chapter 3 and any
// chapter out of range end at 900.
double TitleTimeline::ChapterEnd(int chapter) const
{
    return chapter >= 1 && chapter < chapterStart.size() ? chapterStart.at(chapter) : length;
}

// Each cell outside an angle block plays in turn. An angle block plays one cell: the angle'th, or
// its first when angle is 0 or past the block. Example: cell 1 of 10 s, cells 2–4 an angle block
// of 20 s each with cell 4 last in it, cell 5 of 5 s, angle 2. That gives cells {1, 3, 5}, starts
// {0, 10, 10, 10, 30} and length 35.
TitleTimeline WalkCells(const QList<CellTiming> &cells, const QList<int> &programMap, int angle)
{
    TitleTimeline timeline;
    QList<double> before; // the time at which each cell would start
    double time = 0;
    for (int i = 0; i < cells.size();) {
        before << time;
        if (!cells.at(i).angleBlock) {
            timeline.cells << i + 1;
            time += cells.at(i).seconds;
            ++i;
            continue;
        }
        int last = i;
        // Stops at the block's last cell, or at the title's last cell when no cell says it ends
        // the block.
        while (last < cells.size() - 1 && cells.at(last).angleBlock && !cells.at(last).lastInBlock)
            ++last;
        const int chosen = angle >= 1 && i + angle - 1 <= last ? i + angle - 1 : i;
        for (int k = i + 1; k <= last; ++k)
            before << time; // every cell of the block starts where the block does
        timeline.cells << chosen + 1;
        time += cells.at(chosen).seconds;
        i = last + 1;
    }
    timeline.length = time;
    // programMap holds each chapter's first cell, 1-based; a number outside the cells makes the
    // chapter start at the title's end.
    for (const int first : programMap)
        timeline.chapterStart << (first >= 1 && first <= before.size() ? before.at(first - 1)
                                                                       : time);
    return timeline;
}

// Plays the title, or plays from firstChapter, through libdvdnav and writes each data block to fd.
// The read ends when the navigation leaves the title, returns to a cell it already played, or
// stops, or when it has passed lastChapter and the trailing sound is done. It also returns true
// when the reader of fd closes the pipe. progress counts events for the parent's watchdog and
// bytes for RunReadTitle's fallback.
bool ReadTitleStream(const ReadTitleRequest &request, int fd, QString *error)
{
    dvdnav_t *nav = nullptr;
    // Appends libdvdnav's own error text when a handle exists, then closes it; nav is set to null
    // wherever the handle is already gone or was never opened.
    const auto fail = [&](const QString &text) {
        const QString detail = nav ? QString::fromLocal8Bit(dvdnav_err_to_string(nav)) : QString();
        if (error)
            *error = detail.isEmpty() ? text : text + " (" + detail + ")";
        if (nav)
            dvdnav_close(nav);
        return false;
    };
    if (dvdnav_open2(&nav, nullptr, &kSilentNav,
                     QFile::encodeName(LibraryPath(request.source)).constData()) !=
        DVDNAV_STATUS_OK) {
        nav = nullptr;
        return fail("The DVD in \"" + request.source + "\" cannot be read.");
    }
    dvdnav_set_PGC_positioning_flag(nav, 1);
    int32_t titles = 0;
    if (dvdnav_get_number_of_titles(nav, &titles) != DVDNAV_STATUS_OK || request.title < 1 ||
        request.title > titles)
        return fail("The DVD has no title " + QString::number(request.title) + ".");
    const dvdnav_status_t started = request.firstChapter > 0
                                        ? dvdnav_part_play(nav, request.title, request.firstChapter)
                                        : dvdnav_title_play(nav, request.title);
    if (started != DVDNAV_STATUS_OK)
        return fail(request.firstChapter > 0
                        ? QString("Title %1 has no chapter %2.")
                              .arg(request.title)
                              .arg(request.firstChapter)
                        : "Title " + QString::number(request.title) + " cannot be played.");
    // Angle 1 is where play starts, so only higher angles are asked for.
    if (request.angle > 1 && dvdnav_angle_change(nav, request.angle) != DVDNAV_STATUS_OK)
        return fail(QString("Title %1 has no angle %2.").arg(request.title).arg(request.angle));

    SoundEdges sound;
    bool tail = false; // past the read's end, fetching the rest of its sound
    // The sound of a read's last pictures lies within half a second after
    // its end; a title's end or this many packs end the search.
    int tailPacks = 1024;
    QList<int> played; // the chain's cells, as the navigation reached them
    uint8_t block[DVD_VIDEO_LB_LEN];
    for (qint64 events = 0;; ++events) {
        if (request.progress)
            request.progress->events.store(events, std::memory_order_relaxed);
        // Past mostEvents the title is taken as endless and the read fails.
        if (request.mostEvents > 0 && events > request.mostEvents)
            return fail("The title does not end where the DVD's information says; the disc's "
                        "navigation data may be damaged.");
        int32_t event = 0;
        int32_t length = 0;
        if (dvdnav_get_next_block(nav, block, &event, &length) != DVDNAV_STATUS_OK)
            return fail("The DVD cannot be read.");
        switch (event) {
        case DVDNAV_BLOCK_OK:
        case DVDNAV_NAV_PACKET: {
            // In the tail the read ends after 1024 more blocks, or as soon as Tail says no sound
            // is owed; the block that ends it is not written.
            if (tail && (--tailPacks < 0 || !sound.Tail(block, length))) {
                dvdnav_close(nav);
                return true;
            }
            // pictureKnown is taken before Lead, so the announcements go out right after the pack
            // that carries the first picture, whose pack header they copy.
            const bool pictureKnown = sound.FirstPicture() >= 0;
            if (!tail)
                sound.Lead(block, length);
            bool closed = false;
            bool written = WriteAllTo(fd, block, static_cast<size_t>(length), &closed);
            if (written && !pictureKnown && sound.FirstPicture() >= 0) {
                for (const int id : request.subtitleStreamIds) {
                    const QByteArray pack = SubtitleAnnouncement(block, sound.FirstPicture(), id);
                    written = written &&
                              WriteAllTo(fd, reinterpret_cast<const uint8_t *>(pack.constData()),
                                         static_cast<size_t>(pack.size()), &closed);
                }
            }
            if (!written) {
                dvdnav_close(nav);
                nav = nullptr;
                // A closed pipe means the consumer has what it wants, so the read counts as a
                // success.
                return closed || fail("The stream cannot be written.");
            }
            if (request.progress)
                request.progress->bytes.fetch_add(length, std::memory_order_relaxed);
            break;
        }
        // Stills and waits inside the title are skipped, so they do not stall the read.
        case DVDNAV_STILL_FRAME:
            dvdnav_still_skip(nav);
            break;
        case DVDNAV_WAIT:
            dvdnav_wait_skip(nav);
            break;
        case DVDNAV_CELL_CHANGE: {
            int32_t title = 0;
            int32_t part = 0;
            const bool inTitle =
                dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK &&
                title == request.title;
            // Leaving the title for a menu or another title ends the read successfully.
            if (!inTitle) {
                dvdnav_close(nav);
                return true;
            }
            // A chain whose commands take it back to a cell it played loops:
            // the title has been read once.
            const int cell = reinterpret_cast<const dvdnav_cell_change_event_t *>(block)->cellN;
            if (played.contains(cell)) {
                dvdnav_close(nav);
                return true;
            }
            played << cell;
            // Once the navigation reaches a part beyond lastChapter, the read stays in the tail
            // for good.
            tail = tail || (request.lastChapter > 0 && part > request.lastChapter);
            break;
        }
        case DVDNAV_STOP:
            dvdnav_close(nav);
            return true;
        default:
            break;
        }
    }
}

// Reads the title's cells straight from the title set's video files, in WalkCells order and
// limited to the chapters asked for. It uses the same sound edges and subtitle announcements as
// the navigated read. A range that holds any angle cell is refused before the disc is opened.
bool ReadTitleByCells(const ReadTitleRequest &request, int fd, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QString title = QString::number(request.title);
    // The cells in the order they play (1-based numbers of the chain), and
    // the part of them that the chapters asked for: [first, end).
    const QList<int> order = WalkCells(request.cells, request.programMap, request.angle).cells;
    // Gives the first position in order whose cell number is at least cell, or order.size() when
    // there is none. Example: order {1, 3, 5} and programMap {1, 3, 5}. --chapter 2 gives position
    // 1, and --last-chapter 2 ends at programMap[2] = 5, position 2, so only cell 3 is read.
    const auto positionFrom = [&order](int cell) {
        int position = 0;
        while (position < order.size() && order.at(position) < cell)
            ++position;
        return position;
    };
    // value() gives 0 for a chapter past the map, and 0 maps to position 0.
    const int first = request.firstChapter > 0
                          ? positionFrom(request.programMap.value(request.firstChapter - 1))
                          : 0;
    // When the last chapter is the title's last, or when none is asked for, the read runs to the
    // end of the order.
    const int end = request.lastChapter > 0 && request.lastChapter < request.programMap.size()
                        ? positionFrom(request.programMap.at(request.lastChapter))
                        : int(order.size());
    // titleSet below 1 means no title set is known; first >= end means the chapters asked for hold
    // no cell.
    if (request.titleSet < 1 || first >= end)
        return fail("Title " + title + " has no cells to read.");
    const auto angleCell = [&request, &order](int position) {
        return request.cells.at(order.at(position) - 1).angleBlock;
    };
    for (int k = first; k < end; ++k) {
        if (angleCell(k))
            return fail("Title " + title +
                        " has camera angles, whose pictures only the disc's navigation can "
                        "tell apart.");
    }

    dvd_reader_t *dvd =
        DVDOpen2(nullptr, &kSilentRead, QFile::encodeName(LibraryPath(request.source)).constData());
    if (!dvd)
        return fail("The DVD in \"" + request.source + "\" cannot be read.");
    dvd_file_t *file = DVDOpenFile(dvd, request.titleSet, DVD_READ_TITLE_VOBS);
    if (!file) {
        DVDClose(dvd);
        return fail("The video files of title " + title + " cannot be read.");
    }
    const ssize_t fileBlocks = DVDFileSize(file);
    const auto close = [&] {
        DVDCloseFile(file);
        DVDClose(dvd);
    };

    SoundEdges sound;
    int tailPacks = 1024; // as the navigated read: half a second after the end is plenty
    constexpr int kChunk = 64;
    std::vector<unsigned char> buffer(size_t(kChunk) * DVD_VIDEO_LB_LEN);
    enum class Step { Go, Done, Failed };
    QString why;
    const auto readCell = [&](int position, bool tail) {
        const CellTiming &cell = request.cells.at(order.at(position) - 1);
        // Checks by block count that the cell lies inside the video files; DVDFileSize is negative
        // on failure.
        if (cell.lastSector < cell.firstSector || fileBlocks < 0 ||
            qint64(cell.lastSector) >= qint64(fileBlocks)) {
            why = QString("Cell %1 of title %2 lies outside its video files.")
                      .arg(order.at(position))
                      .arg(title);
            return Step::Failed;
        }
        // Reads up to 64 sectors per call, with a shorter last chunk. Example: sectors 100–230 are
        // read as 64, 64 and 3.
        for (qint64 sector = cell.firstSector; sector <= cell.lastSector; sector += kChunk) {
            const int count = int(std::min<qint64>(kChunk, cell.lastSector - sector + 1));
            if (DVDReadBlocks(file, int(sector), size_t(count), buffer.data()) != count) {
                why = "The DVD cannot be read.";
                return Step::Failed;
            }
            for (int k = 0; k < count; ++k) {
                unsigned char *pack = buffer.data() + size_t(k) * DVD_VIDEO_LB_LEN;
                // Here events counts packs, so the watchdog sees progress on each one.
                if (request.progress)
                    request.progress->events.fetch_add(1, std::memory_order_relaxed);
                if (tail && (--tailPacks < 0 || !sound.Tail(pack, DVD_VIDEO_LB_LEN)))
                    return Step::Done;
                const bool pictureKnown = sound.FirstPicture() >= 0;
                if (!tail)
                    sound.Lead(pack, DVD_VIDEO_LB_LEN);
                bool closed = false;
                bool written = WriteAllTo(fd, pack, DVD_VIDEO_LB_LEN, &closed);
                if (written && !pictureKnown && sound.FirstPicture() >= 0) {
                    for (const int id : request.subtitleStreamIds) {
                        const QByteArray announcement =
                            SubtitleAnnouncement(pack, sound.FirstPicture(), id);
                        written =
                            written &&
                            WriteAllTo(fd, reinterpret_cast<const uint8_t *>(announcement.data()),
                                       size_t(announcement.size()), &closed);
                    }
                }
                if (!written) {
                    // A reader that has enough ends the read; no error.
                    why = closed ? QString() : QString("The stream cannot be written.");
                    return closed ? Step::Done : Step::Failed;
                }
                if (request.progress)
                    request.progress->bytes.fetch_add(DVD_VIDEO_LB_LEN, std::memory_order_relaxed);
            }
        }
        return Step::Go;
    };
    // Any step other than Go ends the read: Done counts as success, and Failed reports why.
    for (int k = first; k < end; ++k) {
        const Step step = readCell(k, false);
        if (step != Step::Go) {
            close();
            return step == Step::Done || fail(why);
        }
    }
    // The sound of the last pictures, from the cells that follow.
    for (int k = end; k < order.size() && !angleCell(k); ++k) {
        // Tail cells stop at the first angle cell. A failure there only ends the tail, because the
        // title itself has already been written.
        const Step step = readCell(k, true);
        if (step != Step::Go)
            break;
    }
    close();
    return true;
}

// Follows the disc from its start through libdvdnav and gives the first title whose domain it
// reaches. It gives 0 for a menu, a stop, a failed open or read, or 200000 events without a title.
int FirstPlayTitleHere(const QString &source)
{
    // Commands that jump from chain to chain without an end loop inside the
    // library, where no count of ours reaches: processor time ends them. A
    // first play that is followed needs a few milliseconds of it.
    const struct rlimit busy {
        // At the soft limit of 3 s of processor time the kernel sends SIGXCPU, and at the hard
        // limit of 4 s it kills the process; either way the child ends as failed.
        3, 4
    };
    ::setrlimit(RLIMIT_CPU, &busy);
    // No core file is written when a limit or a crash ends the child.
    const struct rlimit noCore {
        0, 0
    };
    ::setrlimit(RLIMIT_CORE, &noCore);
    dvdnav_t *nav = nullptr;
    if (dvdnav_open2(&nav, nullptr, &kSilentNav,
                     QFile::encodeName(LibraryPath(source)).constData()) != DVDNAV_STATUS_OK)
        return 0;
    // A first play that runs through a few cells of pictures before it
    // jumps is followed; one that never reaches a title gives up.
    constexpr int kMostEvents = 200000;
    int found = 0;
    uint8_t block[DVD_VIDEO_LB_LEN];
    for (int events = 0; events < kMostEvents; ++events) {
        int32_t event = 0;
        int32_t length = 0;
        if (dvdnav_get_next_block(nav, block, &event, &length) != DVDNAV_STATUS_OK)
            break;
        if (event == DVDNAV_STOP)
            break;
        if (event == DVDNAV_WAIT) {
            dvdnav_wait_skip(nav);
            continue;
        }
        // A menu waits for a person: the disc plays no title by itself.
        if (dvdnav_is_domain_vmgm(nav) || dvdnav_is_domain_vtsm(nav))
            break;
        // Menus were checked above, so only stills outside menus reach this point; they are
        // skipped and the search goes on.
        if (event == DVDNAV_STILL_FRAME) {
            dvdnav_still_skip(nav);
            continue;
        }
        int32_t title = 0;
        int32_t part = 0;
        // The first block in a title domain with a known title number gives the answer.
        if (dvdnav_is_domain_vts(nav) &&
            dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK && title > 0) {
            found = title;
            break;
        }
    }
    dvdnav_close(nav);
    return found;
}

// Allows half again the title's length plus a minute, at 700 packs a second, doubled. Example:
// 3600 s gives (5400 + 60) * 700 * 2 = 7,644,000 events. A negative length counts as 0 and gives
// 84,000.
qint64 MostEventsFor(double seconds)
{
    // 10.08 Mbit/s at most: 615 packs a second.
    constexpr double kPacksPerSecond = 700;
    return static_cast<qint64>((std::max(0.0, seconds) * 1.5 + 60) * kPacksPerSecond * 2);
}

namespace {

// The reading child's exit code when it has told why the read failed.
constexpr int kChildSaidWhy = 3;

} // namespace

namespace {

// The processor time a process has used, in clock ticks; -1 when it is gone.
long long CpuTicks(pid_t pid)
{
    // Gives -1 when the process is gone or its stat file cannot be read.
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold spaces or ')', so the fields are split after the
    // last ')'.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    // From the state on: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // After ") " the state is field 0, so utime and stime (fields 14 and 15 of the line) sit at 11
    // and 12.
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

} // namespace

// Forks, runs work in the child with the real stdout as its output, and maps how the child ended
// to a ReaderEnd; why is set for Died and Looped. Without progress it simply waits. With progress,
// a child whose event count stays the same while it uses more than mostBusySeconds of processor
// time is killed as Looped.
ReaderEnd RunWatchedReaderChild(const std::function<bool(int out, QString *error)> &work,
                                const ReadProgress *progress, QString *why, double mostBusySeconds,
                                const QList<int> &childOnly)
{
    // Flushing before fork keeps buffered text from being written by both processes.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) {
        *why = "The title reader cannot be started.";
        return ReaderEnd::Died;
    }
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the program
#if !defined(__SANITIZE_ADDRESS__)
        // Caps the address space at 1 GiB. The cap is skipped under AddressSanitizer, whose shadow
        // memory reserves far more address space.
        const struct rlimit memory {
            kReaderMemory, kReaderMemory
        };
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        const StdoutToStderr quiet;
        QString error;
        // The child leaves through _exit, which skips the atexit handlers and static destructors
        // inherited from the parent. Exit code 3 tells the parent the error text is already on
        // stderr.
        if (!work(quiet.Saved(), &error)) {
            const QByteArray text = ("dvdconv: " + error + "\n").toLocal8Bit();
            (void)!::write(STDERR_FILENO, text.constData(), size_t(text.size()));
            ::_exit(kChildSaidWhy);
        }
        ::_exit(0);
    }
    // The parent closes the descriptors only the child is to hold, such as a pipe's write end, so
    // the far side sees end of file when the child ends.
    for (const int fd : childOnly)
        ::close(fd);
    int status = 0;
    if (!progress) {
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        // Woken when the child ends, and a few times a second to look at
        // its progress.
        const int ended = int(::syscall(SYS_pidfd_open, child, 0));
        const long long mostBusyTicks =
            static_cast<long long>(mostBusySeconds * double(::sysconf(_SC_CLK_TCK)));
        long long lastEvents = -1;
        long long busyAtLastEvent = 0;
        for (;;) {
            const pid_t done = ::waitpid(child, &status, WNOHANG);
            if (done == child || (done < 0 && errno != EINTR))
                break;
            if (ended >= 0) {
                pollfd wait{ended, POLLIN, 0};
                ::poll(&wait, 1, 250);
            } else {
                ::usleep(100000);
            }
            const long long events = progress->events.load(std::memory_order_relaxed);
            const long long busy = CpuTicks(child);
            // A new event, or processor time that cannot be read, restarts the busy count from the
            // current ticks. Example: at 100 ticks a second and mostBusySeconds 1, a child stuck
            // at one event count is killed once it has used just over 100 more ticks.
            if (events != lastEvents || busy < 0) {
                lastEvents = events;
                busyAtLastEvent = busy;
            } else if (busy - busyAtLastEvent > mostBusyTicks) {
                ::kill(child, SIGKILL);
                while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
                }
                if (ended >= 0)
                    ::close(ended);
                *why = "The disc's navigation runs in a loop that reaches no picture.";
                return ReaderEnd::Looped;
            }
        }
        if (ended >= 0)
            ::close(ended);
    }
    // Code 0 means success and code 3 means the child said why on stderr. Anything else, a signal
    // or another code, counts as a library failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return ReaderEnd::Succeeded;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kChildSaidWhy)
        return ReaderEnd::SaidWhy;
    // Killed by a signal, or ended by a memory checker's report.
    const QString how = WIFSIGNALED(status) ? QString::fromLocal8Bit(::strsignal(WTERMSIG(status)))
                                            : QString("exit code %1").arg(WEXITSTATUS(status));
    *why =
        "The DVD library failed on this disc (" + how + "); its information files may be damaged.";
    return ReaderEnd::Died;
}

// Waits without the watchdog, so mostBusySeconds has no effect here. Any failure gives 1 and, when
// a reason is known, a line on stderr.
int RunInReaderChild(const std::function<bool(int out, QString *error)> &work,
                     const QList<int> &childOnly)
{
    QString why;
    const ReaderEnd end = RunWatchedReaderChild(work, nullptr, &why, 1.0, childOnly);
    if (!why.isEmpty())
        QTextStream(stderr) << "dvdconv: " << why << '\n';
    return end == ReaderEnd::Succeeded ? 0 : 1;
}

// Parses the command line and checks the title, chapters and angle against the loaded layout. It
// then reads through the navigation and, only when that wrote no byte, by cells. Exit codes: 0 for
// success, 2 for a bad command line, 1 for any other failure.
int RunReadTitle(const QStringList &arguments)
{
    QTextStream err(stderr);
    ReadTitleRequest request;
    bool ok = arguments.size() >= 2 && arguments.first() == "--read-title";
    if (ok)
        request.source = arguments.at(1);
    bool titleSet = false;
    // Options come as name and value pairs. An unknown name, a missing value, a non-number or a
    // value below 1 rejects the whole line.
    for (int i = 2; ok && i < arguments.size(); i += 2) {
        const QString &name = arguments.at(i);
        int *target = name == "--title"          ? &request.title
                      : name == "--angle"        ? &request.angle
                      : name == "--chapter"      ? &request.firstChapter
                      : name == "--last-chapter" ? &request.lastChapter
                                                 : nullptr;
        ok = target && i + 1 < arguments.size();
        if (ok)
            *target = arguments.at(i + 1).toInt(&ok);
        ok = ok && *target >= 1;
        titleSet = titleSet || name == "--title";
    }
    if (!ok || !titleSet) {
        err << "Usage: dvdconv --read-title SOURCE --title N [--angle K] [--chapter C]"
               " [--last-chapter L]\n";
        return 2;
    }
    // --chapter alone reads that chapter; with --last-chapter a run of them.
    if (request.firstChapter > 0 && request.lastChapter == 0)
        request.lastChapter = request.firstChapter;
    // So --chapter 3 alone reads chapter 3, and --last-chapter 4 alone reads chapters 1 to 4.
    if (request.lastChapter > 0 && request.firstChapter == 0)
        request.firstChapter = 1;
    if (request.lastChapter > 0 && request.lastChapter < request.firstChapter) {
        err << "dvdconv: --last-chapter comes before --chapter\n";
        return 2;
    }
    // With stdout closed the first file opened would take its place and the
    // stream would land wherever that is.
    if (::fcntl(STDOUT_FILENO, F_GETFL) < 0) {
        err << "dvdconv: --read-title writes to standard output, which is closed\n";
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN); // a closed pipe shows as EPIPE

    // The disc as our own reader sees it: titles, chapters and the tracks.
    TaskTreeModel tree;
    TDVDInformation info;
    const QString source = DvdSourceFor(request.source);
    if (source.isEmpty()) {
        err << "dvdconv: " << request.source << ": " << DvdSourceRefusal(request.source) << '\n';
        return 1;
    }
    const DvdLoadResult loaded = LoadDVD(source, tree, info);
    if (!loaded.ok) {
        err << "dvdconv: " << loaded.error << '\n';
        return 1;
    }
    if (!info.Layouts.contains(request.title)) {
        err << "dvdconv: The DVD has no title " << request.title << ".\n";
        return 1;
    }
    const TitleLayout layout = info.Layouts.value(request.title);
    if (!layout.error.isEmpty()) {
        err << "dvdconv: " << layout.error << '\n';
        return 1;
    }
    const int chapters = static_cast<int>(layout.programMap.size());
    if (request.firstChapter > chapters) {
        err << QString("dvdconv: Title %1 has no chapter %2.\n")
                   .arg(request.title)
                   .arg(request.firstChapter);
        return 1;
    }
    if (request.lastChapter > chapters) {
        err << QString("dvdconv: --last-chapter %1: title %2 has %3 chapters\n")
                   .arg(request.lastChapter)
                   .arg(request.title)
                   .arg(chapters);
        return 2;
    }
    if (request.angle > layout.angles) {
        err << QString("dvdconv: Title %1 has no angle %2.\n")
                   .arg(request.title)
                   .arg(request.angle);
        return 1;
    }
    const QString problem = DiscFilesProblem(info);
    if (!problem.isEmpty()) {
        err << "dvdconv: " << problem << '\n';
        return 1;
    }
    request.subtitleStreamIds = layout.subtitleStreamIds;
    // The event budget comes from the length of the cells the chosen angle plays, not from the
    // chapters asked for.
    request.mostEvents =
        MostEventsFor(WalkCells(layout.cells, layout.programMap, request.angle).length);
    request.titleSet = layout.titleSet;
    request.cells = layout.cells;
    request.programMap = layout.programMap;
    // The user's work folder takes the stand-in, as a conversion's would.
    const LibrarySource library(info, common::DefaultWorkFolder(QDir::tempPath()));
    request.source = library.Path();
    err.flush();

    // The children count in memory shared with this process: what they wrote
    // tells whether the navigation gave anything at all.
    void *shared = ::mmap(nullptr, sizeof(ReadProgress), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        err << "dvdconv: the title reader cannot be started\n";
        return 1;
    }
    // Built with placement new in the shared page, so after fork both processes see the same
    // atomics and the parent reads what the child counted.
    ReadProgress *progress = new (shared) ReadProgress;
    request.progress = progress;
    QString why;
    const ReaderEnd navigated = RunWatchedReaderChild(
        [&request](int out, QString *error) { return ReadTitleStream(request, out, error); },
        progress, &why);
    // Once any byte is written the stream has begun, and a cell read would write the title again
    // after it. So the navigated result stands, failure included.
    if (progress->bytes.load() > 0) {
        ::munmap(shared, sizeof(ReadProgress));
        if (!why.isEmpty())
            err << "dvdconv: " << why << '\n';
        return navigated == ReaderEnd::Succeeded ? 0 : 1;
    }
    // The navigation gave nothing of the title (its commands stop, jump
    // nowhere or loop, or the library gave up on them): the cells the
    // title set lists are read as they lie.
    if (!why.isEmpty())
        err << "dvdconv: " << why << '\n';
    err << "dvdconv: "
        << QString("The disc's navigation gives nothing of title %1; it is read by its cells.")
               .arg(request.title)
        << '\n';
    err.flush();
    // The counters are reset so that the second child's events and bytes are judged on their own.
    progress->events = 0;
    progress->bytes = 0;
    why.clear();
    const ReaderEnd read = RunWatchedReaderChild(
        [&request](int out, QString *error) { return ReadTitleByCells(request, out, error); },
        progress, &why);
    const bool gave = progress->bytes.load() > 0;
    ::munmap(shared, sizeof(ReadProgress));
    // Success with no byte written is still a failure: neither way found a picture of the title.
    if (read == ReaderEnd::Succeeded && gave)
        return 0;
    if (read == ReaderEnd::Succeeded)
        why = QString("Title %1 gives no stream to convert: neither the disc's navigation nor "
                      "its cells hold a picture of it.")
                  .arg(request.title);
    if (!why.isEmpty())
        err << "dvdconv: " << why << '\n';
    return 1;
}

// Writes until all of size is out, going on after partial writes and EINTR. closed is dereferenced
// on failure, so it must point to a bool. It is set true only for EPIPE, which with SIGPIPE
// ignored shows that the reader closed the pipe.
bool WriteAllTo(int fd, const uint8_t *data, size_t size, bool *closed)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *closed = errno == EPIPE;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace dvd
