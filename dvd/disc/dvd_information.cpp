/*
 * Collects the DVD information files either from a folder or out of an image. In a folder, names
 * are matched without regard to case and each read is bounded. For an image, a forked child opens
 * the image with libdvdread under an address-space cap and streams each file down a pipe as a
 * 24-byte header followed by its bytes. The parent polls the pipe with a time and size limit,
 * calling pump between polls, then reaps the child. It parses the stream into DvdFiles only when
 * the child exited with status 0. ImageVolumeLabel reads the ISO 9660 primary descriptor directly.
 */
#include "dvd/disc/dvd_information.h"

#include "common/regular_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <dvdread/dvd_reader.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dvd {

namespace {

void Silent(void *, dvd_logger_level_t, const char *, va_list)
{
}
// Discards every library message, so nothing reaches the output streams.
const dvd_logger_cb kSilentLogger = {Silent};

// A reading image child that takes longer than this is given up.
constexpr int kImageTimeoutMs = 20000;
// The child's address space; the library needs little, a crafted image may ask more.
constexpr rlim_t kImageMemory = 512ull * 1024 * 1024;

QString InformationFileName(int titleSet, bool backup)
{
    // Set 0 is VIDEO_TS; (3, true) gives "VTS_03_0.BUP".
    const QString base =
        titleSet == 0 ? QString("VIDEO_TS") : QString("VTS_%1_0").arg(titleSet, 2, 10, QChar('0'));
    return base + (backup ? ".BUP" : ".IFO");
}

bool WriteAll(int fd, const char *data, size_t size)
{
    // Write may take only part of the data, so it loops, retries on EINTR and fails on an error or
    // a zero-byte write.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// One file on the pipe: 16 bytes of name, 8 bytes of size, the bytes.
bool SendFile(int fd, const QString &name, const QByteArray &data)
{
    // The name is cut to 16 bytes and zero-padded. The size is copied in this machine's byte
    // order, which the parent reads back on the same machine.
    char head[24] = {};
    const QByteArray latin = name.toLatin1();
    std::memcpy(head, latin.constData(), std::min<size_t>(16, size_t(latin.size())));
    const quint64 size = quint64(data.size());
    std::memcpy(head + 16, &size, 8);
    return WriteAll(fd, head, sizeof head) && WriteAll(fd, data.constData(), size_t(data.size()));
}

bool ParseSentFiles(const QByteArray &stream, DvdFiles *files)
{
    qint64 at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < 24)
            return false;
        // fromLatin1 of constData stops at the first zero byte, which drops the padding.
        const QString name = QString::fromLatin1(stream.mid(at, 16).constData());
        quint64 size = 0;
        std::memcpy(&size, stream.constData() + at + 16, 8);
        at += 24;
        // A size larger than the bytes left, such as a stream cut short mid-file, fails the whole
        // parse.
        if (size > quint64(stream.size() - at))
            return false;
        files->data.insert(name, stream.mid(at, qsizetype(size)));
        at += qint64(size);
    }
    return true;
}

} // namespace

DvdFiles ReadFolderFiles(const QString &folder)
{
    static const QRegularExpression kName("^(VIDEO_TS|VTS_[0-9][0-9]_0)\\.(IFO|BUP)$",
                                          QRegularExpression::CaseInsensitiveOption);
    DvdFiles files;
    const QDir dir(folder);
    for (const QString &entry : dir.entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!kName.match(entry).hasMatch())
            continue;
        const QString name = entry.toUpper();
        // Entries come in name order, so the name that sorts first wins.
        if (files.data.contains(name))
            continue; // the same name in two letter cases: the first one counts
        QByteArray data;
        QString error;
        if (common::ReadRegularFile(dir.filePath(entry), kLargestInformationFile, &data, &error))
            files.data.insert(name, data);
        else
            files.errors.insert(name, error);
    }
    return files;
}

bool ReadImageFilesHere(const QByteArray &imagePath, DvdFiles *files)
{
    dvd_reader_t *reader = DVDOpen2(nullptr, &kSilentLogger, imagePath.constData());
    if (!reader)
        return false;
    // Both the .IFO and the .BUP are tried for each set from 0 to 99, and absent files are
    // skipped. Files over 8192 blocks (16 MiB / 2048), or empty ones, are stored with no bytes.
    for (int set = 0; set <= 99; ++set) {
        for (const bool backup : {false, true}) {
            dvd_file_t *file =
                DVDOpenFile(reader, set, backup ? DVD_READ_INFO_BACKUP_FILE : DVD_READ_INFO_FILE);
            if (!file)
                continue;
            const ssize_t blocks = DVDFileSize(file);
            QByteArray data;
            if (blocks > 0 && blocks <= kLargestInformationFile / DVD_VIDEO_LB_LEN) {
                data.resize(blocks * DVD_VIDEO_LB_LEN);
                const ssize_t got = DVDReadBytes(file, data.data(), size_t(data.size()));
                data.resize(got > 0 ? got : 0);
            }
            DVDCloseFile(file);
            files->data.insert(InformationFileName(set, backup), data);
        }
    }
    DVDClose(reader);
    return true;
}

bool ReadImageFiles(const QString &image, DvdFiles *files, QString *error,
                    const std::function<void()> &pump)
{
    const QString cannotRead = QString("The DVD image \"%1\" cannot be read.").arg(image);
    QByteArray probe;
    QString reason;
    // Refuse FIFOs and the like before the library opens (and waits on) them.
    if (!common::ReadRegularFile(image, 1, &probe, &reason)) {
        *error = QString("The DVD image \"%1\" cannot be read: %2.").arg(image, reason);
        return false;
    }
    const QByteArray path = QFile::encodeName(image);
    int pipeFds[2];
    // Close-on-exec keeps the pipe out of any program started by exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = cannotRead;
        return false;
    }
    // Flushing before the fork keeps unwritten buffered output from being held, and written, by
    // both processes.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        *error = cannotRead;
        return false;
    }
    if (child == 0) {
        // The library prints notices on stdout, which may be our JSON.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::close(pipeFds[0]);
        // RLIMIT_AS caps the child's address space at 512 MiB.
        const struct rlimit memory {
            kImageMemory, kImageMemory
        };
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer reserves terabytes of address space for its
        // shadow memory; its builds go without the cap.
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        DvdFiles found;
        // The non-zero codes 3 and 4 make the parent report failure; _exit skips the stdio
        // flushing and exit handlers inherited from the parent.
        if (!ReadImageFilesHere(path, &found))
            ::_exit(3);
        for (auto it = found.data.cbegin(); it != found.data.cend(); ++it) {
            if (!SendFile(pipeFds[1], it.key(), it.value()))
                ::_exit(4);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray stream;
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    // Polling 50 ms at a time checks the deadline and calls pump about every 50 ms. End of file
    // arrives once the child exits, which works only because the parent closed its write end
    // first.
    for (;;) {
        if (clock.elapsed() > kImageTimeoutMs) {
            timedOut = true;
            break;
        }
        struct pollfd wait {
            pipeFds[0], POLLIN, 0
        };
        const int ready = ::poll(&wait, 1, 50);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            char buffer[65536];
            const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            stream.append(buffer, got);
            // 100 times 16 MiB is 1600 MiB.
            if (stream.size() > 100 * kLargestInformationFile) {
                timedOut = true; // far more than any DVD holds: give up as on a hang
                break;
            }
        }
        if (pump)
            pump();
    }
    ::close(pipeFds[0]);
    if (timedOut)
        ::kill(child, SIGKILL);
    int status = 0;
    // Waiting through EINTR reaps the child, so no zombie is left.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !ParseSentFiles(stream, files)) {
        *error = cannotRead;
        return false;
    }
    return true;
}

QString ImageVolumeLabel(const QString &image)
{
    // The primary volume descriptor is sector 16; its label is 32 bytes at 40.
    QByteArray head;
    QString error;
    // Sector 16 starts at 32768, so 32840 bytes reach the label's end. A descriptor of type 1 with
    // "CD001" is the primary one, and trimmed removes the blank padding.
    if (!common::ReadRegularFile(image, 16 * 2048 + 72, &head, &error) ||
        head.size() < 16 * 2048 + 72)
        return QString();
    const QByteArray descriptor = head.mid(16 * 2048);
    if (descriptor.at(0) != 1 || descriptor.mid(1, 5) != "CD001")
        return QString();
    return QString::fromLatin1(descriptor.mid(40, 32)).trimmed();
}

} // namespace dvd
