/*
 * Picks a few points along a DVD title and copies the packs that follow each one, starting at a
 * navigation pack, to one or more file descriptors. Pieces turns a title's layout into sectors
 * spread over its playing cells. PieceReader walks those pieces from the title set's video files,
 * pack by pack. WritePieces pumps each reader into its own descriptor, and uses non-blocking
 * writes under poll when there are several. RunReadSamples parses the command line, loads and
 * checks the disc and every requested title, then runs WritePieces in a reader child.
 */
#include "dvd/disc/title_samples.h"

#include "common/preferences.h"
#include "dvd/disc/dvd_loader.h"
#include "dvd/disc/title_reader.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <dvdread/dvd_reader.h>
#include <fcntl.h>
#include <list>
#include <memory>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace dvd {

namespace {

// Points along a title: past opening logos and black, short of the credits.
constexpr int kPoints = 4;
// How far past a point a unit's start is looked for, and the most packs a
// piece takes: a damaged disc's pieces stay small.
constexpr int kMostSearchPacks = 2048;
constexpr int kMostPiecePacks = 4096;

// A logger callback that drops every message, so that opening the disc writes nothing of its own
// to stderr.
void Silent(void *, dvd_logger_level_t, const char *, va_list)
{
}
const dvd_logger_cb kSilent = {Silent};

// Marks where a piece starts looking for a unit. The last sector bounds both the search and the
// piece, so a piece never reads into the following cell.
struct Piece {
    quint32 point = 0;
    quint32 last = 0; // the last sector of the point's cell
};

// Returns no pieces when the layout carries an error or when no played cell has sectors.
QList<Piece> Pieces(const TitleLayout &layout)
{
    QList<Piece> pieces;
    if (!layout.error.isEmpty())
        return pieces;
    // Gives the cell numbers in playing order with the first angle, as the header describes.
    const TitleTimeline timeline = WalkCells(layout.cells, layout.programMap, 1);
    QList<const CellTiming *> cells;
    for (const int number : timeline.cells) {
        // Timeline cell numbers are 1-based.
        const CellTiming &cell = layout.cells.at(number - 1);
        // Passes over cells whose range is reversed or that end at sector 0.
        if (cell.lastSector >= cell.firstSector && cell.lastSector > 0)
            cells << &cell;
    }
    if (cells.isEmpty())
        return pieces;
    // Spread by playing time; cells without times by their size.
    double total = 0;
    for (const CellTiming *cell : cells)
        total += cell->seconds;
    // Sizes in sectors stand in for times only when no played cell has a positive duration.
    const bool bySize = total <= 0;
    if (bySize) {
        for (const CellTiming *cell : cells)
            total += cell->lastSector - cell->firstSector + 1;
    }
    for (int k = 0; k < kPoints; ++k) {
        // Places each point in the middle of its share of the title. With 4 points and 100 s in
        // total, the offsets are 12.5, 37.5, 62.5 and 87.5 s.
        double at = total * (k + 0.5) / kPoints;
        for (const CellTiming *cell : cells) {
            const double span = bySize ? cell->lastSector - cell->firstSector + 1 : cell->seconds;
            // Subtracts whole cells until the offset falls inside one. The last cell takes any
            // remainder, and the clamp below holds it to that cell's end. With cells of 30 s and
            // 70 s, an offset of 37.5 leaves 7.5 in the second cell, a share of about 0.107 of its
            // sector range.
            if (at >= span && cell != cells.last()) {
                at -= span;
                continue;
            }
            // A cell with a zero span yields its first sector.
            const double share = span > 0 ? std::clamp(at / span, 0.0, 1.0) : 0.0;
            const auto sector = static_cast<quint32>(
                cell->firstSector + share * (cell->lastSector - cell->firstSector));
            pieces << Piece{sector, cell->lastSector};
            break;
        }
    }
    return pieces;
}

// One title's pieces, pack by pack, from its title set's video files.
class PieceReader {
public:
    // DVDFileSize reports the file's size in 2048-byte blocks, which FindUnit uses to keep reads
    // inside the file.
    PieceReader(dvd_file_t *file, const TitleLayout &layout)
        : file_(file), pieces_(Pieces(layout)), size_(DVDFileSize(file))
    {
    }
    // The next pack of the pieces; false once they are all read.
    bool Next(unsigned char *pack)
    {
        while (piece_ < pieces_.size()) {
            // If no unit start is found, the piece is dropped and the next one is tried.
            if (!inPiece_ && !FindUnit(pack)) {
                ++piece_;
                continue;
            }
            inPiece_ = true;
            // FindUnit leaves at_ on the navigation pack it found, so that pack is the first one
            // returned and counts as unit 1. With kSampleUnits at 2, the third navigation pack
            // ends the piece and is not returned. A failed read also ends the piece.
            if (at_ <= pieceEnd_ && DVDReadBlocks(file_, int(at_), 1, pack) == 1 &&
                !(IsNavigationPack(pack, DVD_VIDEO_LB_LEN) && ++units_ > kSampleUnits)) {
                ++at_;
                ++read_;
                return true;
            }
            // Pieces never read a pack twice.
            next_ = at_;
            inPiece_ = false;
            ++piece_;
        }
        return false;
    }
    // The count of packs returned so far; finish treats 0 as a title whose pictures cannot be
    // read.
    qint64 Read() const { return read_; }

private:
    // Moves to the first unit's start at or after the piece's point.
    bool FindUnit(unsigned char *pack)
    {
        const Piece &piece = pieces_.at(piece_);
        // Clamping to the file's last block keeps both the search and the piece from reading past
        // the end of the file.
        last_ = std::min<qint64>(piece.last, size_ - 1);
        // Starts no earlier than where the previous piece stopped, so pieces whose points fall
        // close together do not overlap.
        at_ = std::max<qint64>(piece.point, next_);
        const qint64 searchEnd = std::min(last_, at_ + kMostSearchPacks);
        for (; at_ <= searchEnd; ++at_) {
            // A read failure during the search abandons this piece.
            if (DVDReadBlocks(file_, int(at_), 1, pack) != 1)
                return false;
            if (IsNavigationPack(pack, DVD_VIDEO_LB_LEN)) {
                units_ = 0;
                // The piece ends at the cell's last sector or kMostPiecePacks packs from its
                // start, whichever comes first.
                pieceEnd_ = std::min(last_, at_ + kMostPiecePacks);
                return true;
            }
        }
        return false;
    }

    dvd_file_t *file_;
    QList<Piece> pieces_;
    qint64 size_;
    // piece_ indexes pieces_. at_ is the next sector to read. next_ is the earliest sector the
    // next search may use. units_ counts navigation packs in the current piece.
    qsizetype piece_ = 0;
    bool inPiece_ = false;
    qint64 at_ = 0;
    qint64 last_ = 0;
    qint64 pieceEnd_ = 0;
    qint64 next_ = 0;
    int units_ = 0;
    qint64 read_ = 0;
};

// Where a title's pieces go.
struct SampleOutput {
    int title = 0;
    // Standard output until a --fd option replaces it.
    int fd = STDOUT_FILENO;
};

// One title's way from the disc to its descriptor.
struct SampleStream {
    SampleOutput output;
    dvd_file_t *file = nullptr;
    std::unique_ptr<PieceReader> reader;
    QByteArray pending; // read, not written yet
    // The bytes of pending already written. Pending is refilled only once sent reaches its size.
    qsizetype sent = 0;
    QString error;
    // False once the stream is finished, failed or closed; the poll loop skips closed streams.
    bool open = true;
};

// Packs read ahead for one descriptor: less than a pipe holds.
constexpr int kPacksAhead = 16;

// Writes the titles' pieces, each to its descriptor. With several, every
// descriptor is written as its reader takes (a reader that reads its
// inputs in an order of its own never waits on another). False with the
// reasons when a title's video cannot be read at all; the others are
// written all the same.
bool WritePieces(const QString &source, const QHash<int, TitleLayout> &layouts,
                 const QList<SampleOutput> &outputs, QString *error)
{
    // QDir::cleanPath normalises the source path before it is encoded for the disc library.
    dvd_reader_t *disc =
        DVDOpen2(nullptr, &kSilent, QFile::encodeName(QDir::cleanPath(source)).constData());
    if (!disc) {
        *error = "The DVD in \"" + source + "\" cannot be read.";
        return false;
    }
    std::list<SampleStream> streams;
    for (const SampleOutput &output : outputs) {
        SampleStream &stream = streams.emplace_back();
        stream.output = output;
        const TitleLayout layout = layouts.value(output.title);
        stream.file = DVDOpenFile(disc, layout.titleSet, DVD_READ_TITLE_VOBS);
        // A title set that cannot be opened closes that output's descriptor at once. It is never
        // polled, and its error is reported at the end.
        if (!stream.file) {
            stream.error = "The video files of title set " + QString::number(layout.titleSet) +
                           " cannot be read.";
            stream.open = false;
            ::close(output.fd);
            continue;
        }
        stream.reader = std::make_unique<PieceReader>(stream.file, layout);
        // Only with several outputs does a full descriptor return EAGAIN instead of blocking the
        // whole loop.
        if (outputs.size() > 1)
            ::fcntl(output.fd, F_SETFL, ::fcntl(output.fd, F_GETFL) | O_NONBLOCK);
    }
    // One buffer serves every stream, because pump copies each pack into the stream's pending
    // bytes before the next read.
    unsigned char pack[DVD_VIDEO_LB_LEN];
    const auto finish = [&](SampleStream &stream) {
        stream.open = false;
        // A stream that ended without returning a single pack, and without an earlier error, is
        // reported as unreadable.
        if (stream.error.isEmpty() && stream.reader->Read() == 0)
            stream.error = "The pictures of the title cannot be read.";
        // A single output's descriptor is left open here.
        if (outputs.size() > 1)
            ::close(stream.output.fd);
    };
    // Fills the stream's pending packs and writes what its descriptor takes;
    // false once the stream is done.
    const auto pump = [&](SampleStream &stream) {
        for (;;) {
            if (stream.sent == stream.pending.size()) {
                stream.pending.clear();
                stream.sent = 0;
                // Reads at most kPacksAhead packs, which is 16 × 2048 = 32768 bytes, before
                // writing.
                for (int k = 0; k < kPacksAhead && stream.reader->Next(pack); ++k)
                    stream.pending.append(reinterpret_cast<const char *>(pack), sizeof pack);
                // An empty refill means the reader has no packs left, so the stream is finished.
                if (stream.pending.isEmpty()) {
                    finish(stream);
                    return false;
                }
            }
            const ssize_t written =
                ::write(stream.output.fd, stream.pending.constData() + stream.sent,
                        size_t(stream.pending.size() - stream.sent));
            // A partial write only advances sent; the loop writes the rest.
            if (written > 0) {
                stream.sent += written;
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            // The descriptor is full, so the stream waits for the next poll.
            if (written < 0 && errno == EAGAIN)
                return true;
            // The other end had enough: that is no failure.
            if (written < 0 && errno != EPIPE)
                stream.error = "The stream cannot be written.";
            // A write of zero bytes, or any other error, ends the stream.
            stream.open = false;
            if (outputs.size() > 1)
                ::close(stream.output.fd);
            return false;
        }
    };
    // Polls only the open streams and stops when none remain. A timeout of -1 waits without limit.
    for (;;) {
        std::vector<pollfd> waits;
        std::vector<SampleStream *> waiting;
        for (SampleStream &stream : streams) {
            if (!stream.open)
                continue;
            waits.push_back(pollfd{stream.output.fd, POLLOUT, 0});
            waiting.push_back(&stream);
        }
        if (waits.empty())
            break;
        // A poll failure other than EINTR ends every stream where it stands.
        if (::poll(waits.data(), nfds_t(waits.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (size_t k = 0; k < waits.size(); ++k) {
            // Any event, including an error or a hang-up, calls pump, whose write then reports the
            // condition.
            if (waits[k].revents != 0)
                pump(*waiting[k]);
        }
    }
    QStringList errors;
    // With several outputs, each error names its title.
    for (SampleStream &stream : streams) {
        if (stream.file)
            DVDCloseFile(stream.file);
        if (!stream.error.isEmpty())
            errors << (outputs.size() > 1
                           ? "Title " + QString::number(stream.output.title) + ": " + stream.error
                           : stream.error);
    }
    DVDClose(disc);
    *error = errors.join("\ndvdconv: ");
    return errors.isEmpty();
}

} // namespace

// The same points that WritePieces reads from, for showing or checking without reading the disc.
QList<quint32> SamplePoints(const TitleLayout &layout)
{
    QList<quint32> points;
    for (const Piece &piece : Pieces(layout))
        points << piece.point;
    return points;
}

bool IsNavigationPack(const unsigned char *pack, int size)
{
    // Checks for a pack header start code of 00 00 01 BA.
    if (size < 14 || pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA)
        return false;
    // The MPEG-2 pack header is 14 bytes plus a stuffing length held in the low 3 bits of byte 13.
    // With no stuffing, the system header starts at byte 14.
    const int at = 14 + (pack[13] & 0x07);
    if (at + 4 > size || pack[at] != 0 || pack[at + 1] != 0 || pack[at + 2] != 1 ||
        pack[at + 3] != 0xBB)
        return false;
    // The system header, then the presentation control packet (private
    // stream 2, first byte 0).
    const int pci = at + 6 + (pack[at + 4] << 8 | pack[at + 5]);
    // pci + 6 is the first payload byte after the 2-byte packet length.
    return pci + 7 <= size && pack[pci] == 0 && pack[pci + 1] == 0 && pack[pci + 2] == 1 &&
           pack[pci + 3] == 0xBF && pack[pci + 6] == 0;
}

int RunReadSamples(const QStringList &arguments)
{
    QTextStream err(stderr);
    // --read-title SOURCE, then --sample and one or more "--title N [--fd F]".
    QList<SampleOutput> outputs;
    // Argument 1 is the source, so option parsing starts at index 2 and needs at least five
    // arguments.
    bool ok = arguments.size() >= 5 && arguments.first() == "--read-title";
    for (int i = 2; ok && i < arguments.size(); ++i) {
        const QString &name = arguments.at(i);
        if (name == "--sample")
            continue;
        // --fd is accepted only after a --title, and every option except --sample needs a value
        // after it.
        ok = (name == "--title" || (name == "--fd" && !outputs.isEmpty())) &&
             i + 1 < arguments.size();
        // toInt clears ok for a value that is not a number.
        const int value = ok ? arguments.at(++i).toInt(&ok) : 0;
        if (ok && name == "--title") {
            ok = value >= 1;
            outputs << SampleOutput{value, STDOUT_FILENO};
        } else if (ok) {
            // A descriptor must be above stderr, and each title takes at most one --fd. For
            // example, "--title 3 --fd 5 --title 4" gives title 3 on descriptor 5 and title 4 on
            // standard output.
            ok = value > STDERR_FILENO && outputs.last().fd == STDOUT_FILENO;
            outputs.last().fd = value;
        }
    }
    // Only one title may keep standard output.
    const auto toStdout =
        std::count_if(outputs.cbegin(), outputs.cend(),
                      [](const SampleOutput &o) { return o.fd == STDOUT_FILENO; });
    if (!ok || outputs.isEmpty() || toStdout > 1 || !arguments.contains("--sample")) {
        err << "Usage: dvdconv --read-title SOURCE --sample --title N [--fd F] [--title M [--fd "
               "G]]...\n";
        return 2;
    }
    for (const SampleOutput &output : std::as_const(outputs)) {
        // F_GETFL fails on a descriptor that is not open, which is caught before any disc work
        // starts.
        if (::fcntl(output.fd, F_GETFL) < 0) {
            err << "dvdconv: --read-title writes to "
                << (output.fd == STDOUT_FILENO ? QString("standard output")
                                               : "descriptor " + QString::number(output.fd))
                << ", which is closed\n";
            return 2;
        }
    }
    const QString sourceArgument = arguments.at(1);
    std::signal(SIGPIPE, SIG_IGN); // a closed pipe shows as EPIPE

    TaskTreeModel tree;
    TDVDInformation info;
    // An empty source means the argument was refused; DvdSourceRefusal supplies the reason.
    const QString source = DvdSourceFor(sourceArgument);
    if (source.isEmpty()) {
        err << "dvdconv: " << sourceArgument << ": " << DvdSourceRefusal(sourceArgument) << '\n';
        return 1;
    }
    const DvdLoadResult loaded = LoadDVD(source, tree, info);
    if (!loaded.ok) {
        err << "dvdconv: " << loaded.error << '\n';
        return 1;
    }
    for (const SampleOutput &output : std::as_const(outputs)) {
        // Every requested title must exist and load without error before anything is written.
        if (!info.Layouts.contains(output.title)) {
            err << "dvdconv: The DVD has no title " << output.title << ".\n";
            return 1;
        }
        const TitleLayout &layout = info.Layouts[output.title];
        if (!layout.error.isEmpty()) {
            err << "dvdconv: " << layout.error << '\n';
            return 1;
        }
    }
    if (const QString problem = DiscFilesProblem(info); !problem.isEmpty()) {
        err << "dvdconv: " << problem << '\n';
        return 1;
    }
    const LibrarySource library(info, common::DefaultWorkFolder(QDir::tempPath()));
    const QString path = library.Path();
    // Flushes before the child starts, so no buffered message is written twice or out of order.
    err.flush();
    QList<int> descriptors;
    for (const SampleOutput &output : std::as_const(outputs)) {
        if (output.fd != STDOUT_FILENO)
            descriptors << output.fd;
    }
    return RunInReaderChild(
        [&path, &info, &outputs](int out, QString *error) {
            // The output that kept standard output writes to the child's out descriptor; the
            // others keep their own descriptors.
            QList<SampleOutput> to = outputs;
            for (SampleOutput &output : to) {
                if (output.fd == STDOUT_FILENO)
                    output.fd = out;
            }
            return WritePieces(path, info.Layouts, to, error);
        },
        descriptors);
}

} // namespace dvd
