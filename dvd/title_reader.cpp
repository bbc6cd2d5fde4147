/*
 * Reads a DVD title in two ways: its layout (cell timings, chapter starts, audio and subtitle
 * stream ids, palette) through libdvdread, and its raw 2048-byte program-stream blocks through
 * libdvdnav, written to a file descriptor. RunReadTitle parses the "--read-title" arguments, takes
 * the subtitle stream ids from ReadTitleLayout, then calls ReadTitleStream with the real stdout
 * while library notices are sent to stderr. During streaming every block passes through
 * SoundEdges: Lead blanks sound that begins before the first picture, and once reading has passed
 * the requested last chapter, Tail keeps only the remaining sound of streams already started. When
 * the first picture's PTS becomes known, one empty subpicture pack per subtitle stream is written
 * after that block. WalkCells turns cell timings and a program map into a timeline for a chosen
 * angle.
 */
#include "dvd/title_reader.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <fcntl.h>
#include <unistd.h>

namespace dvd {

namespace {

// Logger callbacks that drop every message; they are handed to DVDOpen2 and dvdnav_open2.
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
    // The flush comes first so text already buffered reaches the real stdout; dup keeps a handle
    // to it before dup2 points descriptor 1 at stderr.
    StdoutToStderr()
    {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    // Flushing again sends whatever was buffered during the redirect to stderr before descriptor 1
    // is restored; if dup failed, saved_ stays -1 and stdout is left on stderr.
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
    int saved_ = -1;
};

// Fields are BCD, so bcd(0x59) is 59. The top two bits of frame_u select the rate: 3 gives
// 30000/1001, anything else 25. Example: hour 0x01, minute 0x30, second 0x15, frame_u 0xD5 gives
// 3600 + 1800 + 15 + 15/29.97, about 5415.5 seconds.
double Seconds(const dvd_time_t &time)
{
    const auto bcd = [](uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); };
    const double rate = ((time.frame_u & 0xC0) >> 6) == 3 ? 30000.0 / 1001 : 25;
    return bcd(time.hour) * 3600.0 + bcd(time.minute) * 60.0 + bcd(time.second) +
           bcd(time.frame_u & 0x3F) / rate;
}

// The palette holds 0x00YYCrCb entries; the subtitle decoder takes RGB.
QString PaletteColour(uint32_t entry)
{
    // Studio-range YCrCb to RGB; each channel is rounded, clamped to 0..255 and written as two
    // lowercase hex digits, so entry 0x00108080 gives "000000".
    const double y = (entry >> 16) & 0xFF;
    const double cr = (entry >> 8) & 0xFF;
    const double cb = entry & 0xFF;
    const auto channel = [](double value) {
        return std::clamp(static_cast<int>(std::lround(value)), 0, 255);
    };
    const double luma = 1.164 * (y - 16);
    return QString("%1%2%3")
        .arg(channel(luma + 1.596 * (cr - 128)), 2, 16, QChar('0'))
        .arg(channel(luma - 0.813 * (cr - 128) - 0.391 * (cb - 128)), 2, 16, QChar('0'))
        .arg(channel(luma + 2.018 * (cb - 128)), 2, 16, QChar('0'));
}

// Strips trailing slashes but keeps a lone "/"; "/media/dvd//" becomes "/media/dvd".
QString LibraryPath(const QString &source)
{
    QString path = source;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// Loops because write may take only part of the buffer, and retries on EINTR. *closed is set only
// on failure, true for EPIPE, so callers must start it at false.
bool WriteAll(int fd, const uint8_t *data, size_t size, bool *closed)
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

// Half a PAL frame in 90 kHz ticks.
constexpr long long kHalfFrame = 1800;

// Joins the 33-bit PTS spread over five header bytes, dropping the marker bits.
long long Pts(const unsigned char *p)
{
    return (static_cast<long long>(p[0] & 0x0E) << 29) | (p[1] << 22) | ((p[2] & 0xFE) << 14) |
           (p[3] << 7) | (p[4] >> 1);
}

// The packets of a pack, with what the sound edges need to know of each.
struct Packet {
    // Offsets count from the start of the pack.
    int at = 0;  // the packet's start code
    int end = 0; // one past its last byte
    int id = 0;
    long long pts = -1;
    int sound = -1; // the sound stream: its stream id, or its substream id + 0x100
};

// Returns an empty list unless the block starts with an MPEG-2 pack header; the low three bits of
// byte 13 give the stuffing length. Packets are walked while a start-code prefix follows, and a
// packet whose length runs past size ends the walk. PTS is read only when the PES header fits in
// the packet and its PTS flag is set. MPEG audio ids 0xC0-0xDF are sound as they are; private
// stream 1 counts when its first payload byte is 0x80-0xAF, marked with 0x100 so it cannot collide
// with a stream id.
QList<Packet> Packets(const unsigned char *pack, int size)
{
    QList<Packet> packets;
    // MPEG-2 pack header: 14 bytes and its stuffing.
    if (size < 14 || pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA ||
        (pack[4] & 0xC0) != 0x40)
        return packets;
    int at = 14 + (pack[13] & 0x07);
    while (at + 6 <= size && pack[at] == 0 && pack[at + 1] == 0 && pack[at + 2] == 1) {
        Packet packet;
        packet.at = at;
        packet.id = pack[at + 3];
        packet.end = at + 6 + (pack[at + 4] << 8 | pack[at + 5]);
        if (packet.end > size)
            break;
        const bool hasHeader = packet.id == 0xBD || (packet.id >= 0xC0 && packet.id <= 0xEF);
        const int headerEnd =
            hasHeader && at + 9 <= packet.end ? at + 9 + pack[at + 8] : packet.end;
        if (hasHeader && headerEnd <= packet.end && (pack[at + 7] & 0x80) && at + 14 <= headerEnd)
            packet.pts = Pts(pack + at + 9);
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

// Turns the packet into a padding packet: its id becomes 0xBE and its payload 0xFF, keeping its
// length so the pack size and later offsets are unchanged.
void Blank(unsigned char *pack, const Packet &packet)
{
    pack[packet.at + 3] = 0xBE;
    std::fill(pack + packet.at + 6, pack + packet.end, 0xFF);
}

bool IsPicture(const Packet &packet)
{
    return packet.id >= 0xE0 && packet.id <= 0xEF;
}

} // namespace

// Picture packets set the first picture PTS once and raise the latest one. A sound stream starts
// at its first packet whose PTS is no earlier than half a frame before the first picture; packets
// before that, or without a PTS, are blanked. Example: first picture at 90000, sound at 88500
// starts the stream (limit 88200), sound at 88000 is blanked.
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

// Every packet is blanked, pictures included, except sound of a started, unfinished stream whose
// PTS is below the end. A stream finishes at its first packet at or past the end, and that packet
// is blanked too. Packets without a PTS count as below the end. The result is true while pictures
// have been seen and some started stream is still open, telling the caller to keep reading.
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

// The new pack reuses the current block's 14-byte pack header. Its private stream 1 packet carries
// the PTS of the first picture and substream streamId. The PES length 18 is 3 header bytes, 5 PTS
// bytes, the substream byte and the 9-byte unit; with 38 bytes used, the padding packet takes 2048
// - 38 - 6 = 2004 bytes. The 0x21 in the first PTS byte carries the PTS-only prefix and a marker
// bit.
QByteArray SubtitleAnnouncement(const unsigned char *packHeader, long long pts, int streamId)
{
    QByteArray pack(DVD_VIDEO_LB_LEN, char(0xFF));
    std::copy(packHeader, packHeader + 14, pack.begin());
    pack[13] = char(0xF8); // no stuffing
    // A subpicture unit with one control sequence and no display command.
    const unsigned char unit[] = {0x00, 0x09, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0xFF};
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

// Chapters are 1-based, so chapterStart.at(chapter) is where the next chapter starts; the last
// chapter and any chapter out of range end at the title's length.
double TitleTimeline::ChapterEnd(int chapter) const
{
    return chapter >= 1 && chapter < chapterStart.size() ? chapterStart.at(chapter) : length;
}

// Plain cells are taken one by one. An angle block runs to the cell flagged lastInBlock or to the
// list's end, and only its angle-th cell (the first if angle is out of range) adds time. Example:
// cells of 10 s, a three-cell block of 20 s each, then 5 s, with angle 2: cells [1,3,5], length
// 35, before [0,10,10,10,30], and program map [1,5] gives chapter starts [0,30].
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
    for (const int first : programMap)
        timeline.chapterStart << (first >= 1 && first <= before.size() ? before.at(first - 1)
                                                                       : time);
    return timeline;
}

// Turns the IFO audio format code and stream number into the stream id in the program stream;
// format 0 with number 1 gives 0x81. Other formats give -1.
int AudioStreamId(int audioFormat, int number)
{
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

// Any failure returns the layout with error set and whatever was filled so far; fail closes what
// is open and returns a copy.
TitleLayout ReadTitleLayout(const QString &source, int titleNumber)
{
    TitleLayout layout;
    const StdoutToStderr quiet;
    dvd_reader_t *reader =
        DVDOpen2(nullptr, &kSilentRead, QFile::encodeName(LibraryPath(source)).constData());
    if (!reader) {
        layout.error = "The DVD in \"" + source + "\" cannot be read.";
        return layout;
    }
    ifo_handle_t *vmg = ifoOpen(reader, 0);
    ifo_handle_t *vts = nullptr;
    const auto fail = [&](const QString &error) {
        layout.error = error;
        if (vts)
            ifoClose(vts);
        if (vmg)
            ifoClose(vmg);
        DVDClose(reader);
        return layout;
    };
    if (!vmg || !vmg->tt_srpt)
        return fail("The DVD in \"" + source + "\" cannot be read.");
    if (titleNumber < 1 || titleNumber > vmg->tt_srpt->nr_of_srpts)
        return fail("The DVD has no title " + QString::number(titleNumber) + ".");
    const title_info_t &title = vmg->tt_srpt->title[titleNumber - 1];
    // The angle count is never below 1.
    layout.angles = std::max<int>(1, title.nr_of_angles);
    vts = ifoOpen(reader, title.title_set_nr);
    if (!vts || !vts->vts_ptt_srpt || !vts->vts_pgcit || !vts->vtsi_mat || title.vts_ttn < 1 ||
        title.vts_ttn > vts->vts_ptt_srpt->nr_of_srpts)
        return fail("The title set of title " + QString::number(titleNumber) + " cannot be read.");
    const ttu_t &parts = vts->vts_ptt_srpt->title[title.vts_ttn - 1];
    if (parts.nr_of_ptts < 1)
        return fail("Title " + QString::number(titleNumber) + " has no chapters.");
    // The chain of the title's first part is the one whose cells, programs, stream controls and
    // palette are read.
    const int pgcn = parts.ptt[0].pgcn;
    if (pgcn < 1 || pgcn > vts->vts_pgcit->nr_of_pgci_srp ||
        !vts->vts_pgcit->pgci_srp[pgcn - 1].pgc)
        return fail("The program chain of title " + QString::number(titleNumber) +
                    " cannot be read.");
    const pgc_t &pgc = *vts->vts_pgcit->pgci_srp[pgcn - 1].pgc;

    for (int c = 0; c < pgc.nr_of_cells && pgc.cell_playback; ++c) {
        const cell_playback_t &cell = pgc.cell_playback[c];
        CellTiming timing;
        timing.seconds = Seconds(cell.playback_time);
        timing.angleBlock = cell.block_type == BLOCK_TYPE_ANGLE_BLOCK;
        timing.lastInBlock = cell.block_mode == BLOCK_MODE_LAST_CELL;
        layout.cells << timing;
    }
    // Chapters are the title's parts; a part names a program of the chain.
    for (int p = 0; p < parts.nr_of_ptts; ++p) {
        const int pgn = parts.ptt[p].pgn;
        // Parts in another chain or naming a program out of range are skipped, so programMap can
        // hold fewer entries than the title has chapters.
        if (parts.ptt[p].pgcn == pgcn && pgn >= 1 && pgn <= pgc.nr_of_programs && pgc.program_map)
            layout.programMap << pgc.program_map[pgn - 1];
    }

    const vtsi_mat_t &attributes = *vts->vtsi_mat;
    // At most 8 audio streams are examined, and only those with bit 15 of their control word set.
    // The language is the two bytes of lang_code, high byte first.
    for (int k = 0; k < std::min<int>(attributes.nr_of_vts_audio_streams, 8); ++k) {
        if (!(pgc.audio_control[k] & 0x8000))
            continue;
        const audio_attr_t &audio = attributes.vts_audio_attr[k];
        const int number = (pgc.audio_control[k] >> 8) & 0x07;
        layout.audioStreamIds << AudioStreamId(audio.audio_format, number);
        const char code[2] = {char(audio.lang_code >> 8), char(audio.lang_code & 0xFF)};
        layout.audioLanguages << QString::fromLatin1(code, 2);
    }
    // With display_aspect_ratio 3 the subpicture number comes from bits 16-20 of the control word,
    // otherwise from bits 24-28; number 2 gives stream id 0x22. At most 32 streams are examined.
    const bool wide = attributes.vts_video_attr.display_aspect_ratio == 3;
    for (int k = 0; k < std::min<int>(attributes.nr_of_vts_subp_streams, 32); ++k) {
        const uint32_t control = pgc.subp_control[k];
        if (!(control & 0x80000000u))
            continue;
        const int number = wide ? (control >> 16) & 0x1F : (control >> 24) & 0x1F;
        layout.subtitleStreamIds << 0x20 + number;
    }
    for (const uint32_t entry : pgc.palette)
        layout.palette << PaletteColour(entry);

    // Handles close in reverse order of opening.
    ifoClose(vts);
    ifoClose(vmg);
    DVDClose(reader);
    return layout;
}

// A successful end is a stop event, leaving the title, a closed pipe, or the tail search
// finishing. On failure the message gets libdvdnav's error text appended when there is any.
bool ReadTitleStream(const ReadTitleRequest &request, int fd, QString *error)
{
    dvdnav_t *nav = nullptr;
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
        // nav is cleared so fail neither closes it nor asks it for error text.
        nav = nullptr;
        return fail("The DVD in \"" + request.source + "\" cannot be read.");
    }
    dvdnav_set_PGC_positioning_flag(nav, 1);
    int32_t titles = 0;
    if (dvdnav_get_number_of_titles(nav, &titles) != DVDNAV_STATUS_OK || request.title < 1 ||
        request.title > titles)
        return fail("The DVD has no title " + QString::number(request.title) + ".");
    // A first chapter starts play at that part; otherwise the whole title plays from its start.
    const dvdnav_status_t started = request.firstChapter > 0
                                        ? dvdnav_part_play(nav, request.title, request.firstChapter)
                                        : dvdnav_title_play(nav, request.title);
    if (started != DVDNAV_STATUS_OK)
        return fail(request.firstChapter > 0
                        ? QString("Title %1 has no chapter %2.")
                              .arg(request.title)
                              .arg(request.firstChapter)
                        : "Title " + QString::number(request.title) + " cannot be played.");
    // The angle is changed only above 1, as 1 is where play starts.
    if (request.angle > 1 && dvdnav_angle_change(nav, request.angle) != DVDNAV_STATUS_OK)
        return fail(QString("Title %1 has no angle %2.").arg(request.title).arg(request.angle));

    SoundEdges sound;
    bool tail = false; // past the read's end, fetching the rest of its sound
    // The sound of a read's last pictures lies within half a second after
    // its end; a title's end or this many packs end the search.
    int tailPacks = 1024;
    uint8_t block[DVD_VIDEO_LB_LEN];
    for (;;) {
        int32_t event = 0;
        int32_t length = 0;
        if (dvdnav_get_next_block(nav, block, &event, &length) != DVDNAV_STATUS_OK)
            return fail("The DVD cannot be read.");
        switch (event) {
        case DVDNAV_BLOCK_OK:
        case DVDNAV_NAV_PACKET: {
            // In the tail the block goes through Tail instead of Lead; when Tail reports nothing
            // more to keep, the read ends without writing this block.
            if (tail && (--tailPacks < 0 || !sound.Tail(block, length))) {
                dvdnav_close(nav);
                return true;
            }
            // Checked before Lead so the announcement packs are written once, right after the
            // block holding the first picture.
            const bool pictureKnown = sound.FirstPicture() >= 0;
            if (!tail)
                sound.Lead(block, length);
            bool closed = false;
            bool written = WriteAll(fd, block, static_cast<size_t>(length), &closed);
            if (written && !pictureKnown && sound.FirstPicture() >= 0) {
                for (const int id : request.subtitleStreamIds) {
                    const QByteArray pack = SubtitleAnnouncement(block, sound.FirstPicture(), id);
                    // Once a write fails, later packs are not attempted.
                    written =
                        written && WriteAll(fd, reinterpret_cast<const uint8_t *>(pack.constData()),
                                            static_cast<size_t>(pack.size()), &closed);
                }
            }
            if (!written) {
                dvdnav_close(nav);
                // Cleared so fail does not close nav twice; a closed pipe counts as success, since
                // the reader chose to stop.
                nav = nullptr;
                return closed || fail("The stream cannot be written.");
            }
            break;
        }
        case DVDNAV_STILL_FRAME:
            // Still frames and waits are skipped so reading never stalls on playback timing.
            dvdnav_still_skip(nav);
            break;
        case DVDNAV_WAIT:
            dvdnav_wait_skip(nav);
            break;
        case DVDNAV_CELL_CHANGE: {
            int32_t title = 0;
            int32_t part = 0;
            // Play leaving the requested title ends the read.
            const bool inTitle =
                dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK &&
                title == request.title;
            if (!inTitle) {
                dvdnav_close(nav);
                return true;
            }
            // The tail begins once play passes lastChapter; with no last chapter it never begins
            // and reading runs to the title's end.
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

// Options follow the source in name-value pairs; an unknown name, a missing value, a non-integer
// or a value below 1 prints usage and returns 2. Example: "--chapter 3" alone reads chapters 3 to
// 3, "--last-chapter 4" alone reads 1 to 4.
int RunReadTitle(const QStringList &arguments)
{
    QTextStream err(stderr);
    ReadTitleRequest request;
    bool ok = arguments.size() >= 2 && arguments.first() == "--read-title";
    if (ok)
        request.source = arguments.at(1);
    bool titleSet = false;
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
    if (request.lastChapter > 0 && request.firstChapter == 0)
        request.firstChapter = 1;
    if (request.lastChapter > 0 && request.lastChapter < request.firstChapter) {
        err << "dvdconv: --last-chapter comes before --chapter\n";
        return 2;
    }
    // With SIGPIPE ignored, a reader closing the pipe makes write fail with EPIPE instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN); // a closed pipe shows as EPIPE
    // A layout error leaves the list empty, so no announcement packs are written; ReadTitleLayout
    // silences stdout on its own.
    request.subtitleStreamIds = ReadTitleLayout(request.source, request.title).subtitleStreamIds;
    // The stream goes to the saved real stdout while library notices go to stderr.
    const StdoutToStderr quiet;
    QString error;
    if (!ReadTitleStream(request, quiet.Saved(), &error)) {
        err << "dvdconv: " << error << '\n';
        return 1;
    }
    return 0;
}

} // namespace dvd
