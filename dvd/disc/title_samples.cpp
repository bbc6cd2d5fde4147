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
#include <unistd.h>

namespace dvd {

namespace {

// Points along a title: past opening logos and black, short of the credits.
constexpr int kPoints = 4;
// How far past a point a unit's start is looked for, and the most packs a
// piece takes: a damaged disc's pieces stay small.
constexpr int kMostSearchPacks = 2048;
constexpr int kMostPiecePacks = 4096;

void Silent(void *, dvd_logger_level_t, const char *, va_list)
{
}
const dvd_logger_cb kSilent = {Silent};

struct Piece {
    quint32 point = 0;
    quint32 last = 0; // the last sector of the point's cell
};

QList<Piece> Pieces(const TitleLayout &layout)
{
    QList<Piece> pieces;
    if (!layout.error.isEmpty())
        return pieces;
    const TitleTimeline timeline = WalkCells(layout.cells, layout.programMap, 1);
    QList<const CellTiming *> cells;
    for (const int number : timeline.cells) {
        const CellTiming &cell = layout.cells.at(number - 1);
        if (cell.lastSector >= cell.firstSector && cell.lastSector > 0)
            cells << &cell;
    }
    if (cells.isEmpty())
        return pieces;
    // Spread by playing time; cells without times by their size.
    double total = 0;
    for (const CellTiming *cell : cells)
        total += cell->seconds;
    const bool bySize = total <= 0;
    if (bySize) {
        for (const CellTiming *cell : cells)
            total += cell->lastSector - cell->firstSector + 1;
    }
    for (int k = 0; k < kPoints; ++k) {
        double at = total * (k + 0.5) / kPoints;
        for (const CellTiming *cell : cells) {
            const double span = bySize ? cell->lastSector - cell->firstSector + 1 : cell->seconds;
            if (at >= span && cell != cells.last()) {
                at -= span;
                continue;
            }
            const double share = span > 0 ? std::clamp(at / span, 0.0, 1.0) : 0.0;
            const auto sector = static_cast<quint32>(
                cell->firstSector + share * (cell->lastSector - cell->firstSector));
            pieces << Piece{sector, cell->lastSector};
            break;
        }
    }
    return pieces;
}

// Writes the title's pieces to out; false with the reason when the title's
// video cannot be read at all.
bool WritePieces(const QString &source, const TitleLayout &layout, int out, QString *error)
{
    dvd_reader_t *reader =
        DVDOpen2(nullptr, &kSilent, QFile::encodeName(QDir::cleanPath(source)).constData());
    if (!reader) {
        *error = "The DVD in \"" + source + "\" cannot be read.";
        return false;
    }
    dvd_file_t *file = DVDOpenFile(reader, layout.titleSet, DVD_READ_TITLE_VOBS);
    if (!file) {
        DVDClose(reader);
        *error =
            "The video files of title set " + QString::number(layout.titleSet) + " cannot be read.";
        return false;
    }
    const qint64 size = DVDFileSize(file);
    unsigned char pack[DVD_VIDEO_LB_LEN];
    qint64 next = 0; // pieces never read a pack twice
    qint64 written = 0;
    bool closed = false;
    for (const Piece &piece : Pieces(layout)) {
        const qint64 last = std::min<qint64>(piece.last, size - 1);
        qint64 at = std::max<qint64>(piece.point, next);
        // The first unit's start at or after the point.
        const qint64 searchEnd = std::min(last, at + kMostSearchPacks);
        bool found = false;
        for (; at <= searchEnd; ++at) {
            if (DVDReadBlocks(file, int(at), 1, pack) != 1)
                break;
            if (IsNavigationPack(pack, DVD_VIDEO_LB_LEN)) {
                found = true;
                break;
            }
        }
        if (!found)
            continue;
        int units = 0;
        const qint64 pieceEnd = std::min(last, at + kMostPiecePacks);
        for (; at <= pieceEnd; ++at) {
            if (DVDReadBlocks(file, int(at), 1, pack) != 1)
                break;
            if (IsNavigationPack(pack, DVD_VIDEO_LB_LEN) && ++units > kSampleUnits)
                break;
            if (!WriteAllTo(out, pack, sizeof pack, &closed))
                break;
            ++written;
        }
        next = at;
        if (closed)
            break;
    }
    DVDCloseFile(file);
    DVDClose(reader);
    // The other end had enough: that is no failure.
    if (closed)
        return true;
    if (written == 0) {
        *error = "The pictures of the title cannot be read.";
        return false;
    }
    return true;
}

} // namespace

QList<quint32> SamplePoints(const TitleLayout &layout)
{
    QList<quint32> points;
    for (const Piece &piece : Pieces(layout))
        points << piece.point;
    return points;
}

bool IsNavigationPack(const unsigned char *pack, int size)
{
    if (size < 14 || pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA)
        return false;
    const int at = 14 + (pack[13] & 0x07);
    if (at + 4 > size || pack[at] != 0 || pack[at + 1] != 0 || pack[at + 2] != 1 ||
        pack[at + 3] != 0xBB)
        return false;
    // The system header, then the presentation control packet (private
    // stream 2, first byte 0).
    const int pci = at + 6 + (pack[at + 4] << 8 | pack[at + 5]);
    return pci + 7 <= size && pack[pci] == 0 && pack[pci + 1] == 0 && pack[pci + 2] == 1 &&
           pack[pci + 3] == 0xBF && pack[pci + 6] == 0;
}

int RunReadSamples(const QStringList &arguments)
{
    QTextStream err(stderr);
    QString sourceArgument;
    int title = 0;
    bool ok = arguments.size() == 5 && arguments.first() == "--read-title";
    for (int i = 2; ok && i < arguments.size(); ++i) {
        if (arguments.at(i) == "--sample")
            continue;
        ok = arguments.at(i) == "--title" && i + 1 < arguments.size();
        if (ok)
            title = arguments.at(++i).toInt(&ok);
        ok = ok && title >= 1;
    }
    if (ok)
        sourceArgument = arguments.at(1);
    if (!ok || title < 1) {
        err << "Usage: dvdconv --read-title SOURCE --title N --sample\n";
        return 2;
    }
    if (::fcntl(STDOUT_FILENO, F_GETFL) < 0) {
        err << "dvdconv: --read-title writes to standard output, which is closed\n";
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN); // a closed pipe shows as EPIPE

    TaskTreeModel tree;
    TDVDInformation info;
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
    if (!info.Layouts.contains(title)) {
        err << "dvdconv: The DVD has no title " << title << ".\n";
        return 1;
    }
    const TitleLayout layout = info.Layouts.value(title);
    if (!layout.error.isEmpty()) {
        err << "dvdconv: " << layout.error << '\n';
        return 1;
    }
    if (const QString problem = DiscFilesProblem(info); !problem.isEmpty()) {
        err << "dvdconv: " << problem << '\n';
        return 1;
    }
    const LibrarySource library(info, common::DefaultWorkFolder(QDir::tempPath()));
    const QString path = library.Path();
    err.flush();
    return RunInReaderChild([&path, &layout](int out, QString *error) {
        return WritePieces(path, layout, out, error);
    });
}

} // namespace dvd
