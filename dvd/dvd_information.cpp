/*
 * Wraps the DVD reading library behind a pimpl that holds the reader and the video manager handle.
 * Open must succeed before TitleCount, Title, TitleSetCount or ReadTitleSetFile report anything,
 * and Close or a second Open releases both handles. Every library call runs inside a QuietStdout
 * scope with a logger that discards messages, so the library's notices reach neither stdout nor a
 * log. Title opens the title's set file on each call and closes it before returning.
 */
#include "dvd/dvd_information.h"

#include <QFile>

#include <cstdarg>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <fcntl.h>
#include <unistd.h>

namespace dvd {

namespace {

// Log callback that discards every message; it reaches DVDOpen2 through kSilentLogger.
void Silent(void *, dvd_logger_level_t, const char *, va_list)
{
}
const dvd_logger_cb kSilentLogger = {Silent};

// The library prints its own notices on stdout; our stdout may be JSON.
class QuietStdout {
public:
    QuietStdout()
    {
        // Flushed first so text already buffered goes to the real stdout, not to /dev/null.
        std::fflush(stdout);
        // When dup fails, saved_ stays negative and the destructor leaves stdout as it is.
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
        }
    }

private:
    int saved_ = -1;
};

// Decodes the library's BCD time fields. The frame byte's top two bits give the rate (3 means 30,
// anything else 25) and its low six bits hold the BCD frame count. Example: hour 0x01, minute
// 0x23, second 0x45 and frame_u 0xD5 give rate 30 and 15 frames, so 500 ms and "1:23:45.500".
QString TimeText(const dvd_time_t &time)
{
    const auto bcd = [](uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); };
    const int rate = ((time.frame_u & 0xC0) >> 6) == 3 ? 30 : 25;
    const int frames = bcd(time.frame_u & 0x3F);
    return QString("%1:%2:%3.%4")
        .arg(bcd(time.hour))
        .arg(bcd(time.minute), 2, 10, QChar('0'))
        .arg(bcd(time.second), 2, 10, QChar('0'))
        .arg(qRound(frames * 1000.0 / rate), 3, 10, QChar('0'));
}

} // namespace

struct DvdInformation::Handles {
    dvd_reader_t *reader = nullptr;
    ifo_handle_t *vmg = nullptr;
};

DvdInformation::DvdInformation() : handles_(new Handles)
{
}

DvdInformation::~DvdInformation()
{
    Close();
    delete handles_;
}

bool DvdInformation::IsOpen() const
{
    return handles_->reader != nullptr;
}

void DvdInformation::Close()
{
    if (handles_->vmg)
        ifoClose(handles_->vmg);
    if (handles_->reader)
        DVDClose(handles_->reader);
    handles_->vmg = nullptr;
    handles_->reader = nullptr;
}

bool DvdInformation::Open(const QString &path)
{
    // Releases any earlier DVD so a second Open does not leak handles.
    Close();
    QuietStdout quiet;
    handles_->reader = DVDOpen2(nullptr, &kSilentLogger, QFile::encodeName(path).constData());
    if (!handles_->reader)
        return false;
    // Title set 0 is the video manager. Without its title table the DVD counts as unreadable and
    // everything is closed again.
    handles_->vmg = ifoOpen(handles_->reader, 0);
    if (!handles_->vmg || !handles_->vmg->tt_srpt) {
        Close();
        return false;
    }
    return true;
}

int DvdInformation::TitleCount() const
{
    return handles_->vmg && handles_->vmg->tt_srpt ? handles_->vmg->tt_srpt->nr_of_srpts : 0;
}

int DvdInformation::TitleSetCount() const
{
    return handles_->vmg && handles_->vmg->vmgi_mat ? handles_->vmg->vmgi_mat->vmg_nr_of_title_sets
                                                    : 0;
}

DvdTitleEntry DvdInformation::Title(int index) const
{
    DvdTitleEntry entry;
    if (index < 0 || index >= TitleCount())
        return entry;
    const title_info_t &title = handles_->vmg->tt_srpt->title[index];
    entry.angles = title.nr_of_angles;
    // title_set_nr is 1-based; 0 leaves titleSet and programChain at -1.
    if (title.title_set_nr < 1)
        return entry;
    entry.titleSet = title.title_set_nr - 1;
    QuietStdout quiet;
    ifo_handle_t *vts = ifoOpen(handles_->reader, title.title_set_nr);
    if (!vts)
        return entry;
    // The chain used is that of the title's first chapter (ptt[0]). Every index is checked against
    // the set's own counts before use.
    if (vts->vts_ptt_srpt && title.vts_ttn >= 1 &&
        title.vts_ttn <= vts->vts_ptt_srpt->nr_of_srpts &&
        vts->vts_ptt_srpt->title[title.vts_ttn - 1].nr_of_ptts > 0) {
        const int pgcn = vts->vts_ptt_srpt->title[title.vts_ttn - 1].ptt[0].pgcn;
        if (vts->vts_pgcit && pgcn >= 1 && pgcn <= vts->vts_pgcit->nr_of_pgci_srp) {
            entry.programChain = pgcn - 1;
            if (const pgc_t *pgc = vts->vts_pgcit->pgci_srp[pgcn - 1].pgc)
                entry.playbackTime = TimeText(pgc->playback_time);
        }
    }
    ifoClose(vts);
    return entry;
}

QByteArray DvdInformation::ReadTitleSetFile(int titleSet) const
{
    if (!handles_->reader)
        return QByteArray();
    QuietStdout quiet;
    dvd_file_t *file = DVDOpenFile(handles_->reader, titleSet, DVD_READ_INFO_FILE);
    if (!file)
        return QByteArray();
    const ssize_t blocks = DVDFileSize(file);
    QByteArray data;
    // DVDFileSize counts logical blocks of DVD_VIDEO_LB_LEN bytes. A failed size, zero, or 32768
    // blocks or more gives an empty result.
    if (blocks > 0 && blocks < 32768) {
        data.resize(blocks * DVD_VIDEO_LB_LEN);
        const ssize_t got = DVDReadBytes(file, data.data(), size_t(data.size()));
        // A short read keeps only the bytes read; a failed read leaves the data empty.
        data.resize(got > 0 ? got : 0);
    }
    DVDCloseFile(file);
    return data;
}

} // namespace dvd
