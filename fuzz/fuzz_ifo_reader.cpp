// libFuzzer entry for the whole path a loaded DVD takes: the video manager,
// the title sets (with backup fallback), the tree and every title's layout
// built from them, the items both conversions make of each node, and, when
// VELORA_FUZZ_DISC names a small DVD's VIDEO_TS folder, the title reader
// ("--read-title") on a copy of that disc whose information files are the
// input. The input is the files laid end to end; each "DVDVIDEO-VTS" starts
// the next title set, so a seed is simply VIDEO_TS.IFO followed by the
// VTS_nn_0.IFO files. A second copy of the input serves as every .BUP, its
// last byte changed, so that the fallback path is walked too. Any bytes end
// in a tree, a read or a message, never a crash, a hang or a read outside the
// buffer in this process (the DVD library's own faults stay in the reader's
// child, which the reader reports).
#include "dvd/convert/one_pass.h"
#include "dvd/convert/rip_pass.h"
#include "dvd/disc/dvd_loader.h"
#include "dvd/disc/title_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

namespace {

// A copy of the small disc: links to its video files, the information files
// rewritten for each input.
QString DiscCopy()
{
    static QTemporaryDir copy;
    static bool made = false;
    const char *disc = std::getenv("VELORA_FUZZ_DISC");
    if (!disc || !copy.isValid())
        return QString();
    if (!made) {
        made = true;
        const QDir source(QFile::decodeName(disc));
        QDir().mkpath(copy.filePath("VIDEO_TS"));
        for (const QString &name : source.entryList({"*.VOB"}, QDir::Files))
            QFile::link(source.absoluteFilePath(name), copy.filePath("VIDEO_TS/" + name));
    }
    return copy.filePath("VIDEO_TS");
}

// The reader's child runs the DVD library, whose faults on damaged files are
// what the child is there for: it ends as the system ends it, not as a
// finding of this fuzzer (no crash file, no report of ours).
void QuietChild()
{
    __sanitizer_set_death_callback(nullptr);
    for (const int fault : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        std::signal(fault, SIG_DFL);
}

void ReadFirstTitle(const dvd::DvdFiles &files)
{
    const QString folder = DiscCopy();
    if (folder.isEmpty())
        return;
    static const bool registered = ::pthread_atfork(nullptr, nullptr, QuietChild) == 0;
    (void)registered;
    for (const QString &name : QDir(folder).entryList({"*.IFO", "*.BUP"}, QDir::Files))
        QFile::remove(folder + "/" + name);
    for (auto it = files.data.cbegin(); it != files.data.cend(); ++it) {
        QFile file(folder + "/" + it.key());
        if (file.open(QIODevice::WriteOnly))
            file.write(it.value());
    }
    // The stream goes nowhere; the reader's words too.
    const int null = ::open("/dev/null", O_WRONLY);
    const int out = ::dup(STDOUT_FILENO);
    const int err = ::dup(STDERR_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    dvd::RunReadTitle({"--read-title", folder, "--title", "1", "--chapter", "1"});
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::close(out);
    ::close(err);
    ::close(null);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    dvd::DvdFiles files;
    QList<QByteArray> parts;
    qsizetype at = 0;
    for (;;) {
        const qsizetype next = bytes.indexOf("DVDVIDEO-VTS", at + 1);
        parts.append(bytes.mid(at, next < 0 ? -1 : next - at));
        if (next < 0 || parts.size() > 99)
            break;
        at = next;
    }
    for (int i = 0; i < parts.size(); ++i) {
        const QString base =
            i == 0 ? QString("VIDEO_TS") : QString("VTS_%1_0").arg(i, 2, 10, QChar('0'));
        files.data.insert(base + ".IFO", parts.at(i));
        // The backup: the same file with its last byte changed, so that a
        // damaged .IFO is often followed by a nearly good .BUP.
        QByteArray backup = parts.at(i);
        if (!backup.isEmpty())
            backup[backup.size() - 1] = char(backup.back() ^ 0x5A);
        files.data.insert(base + ".BUP", backup);
    }
    dvd::TaskTreeModel tree;
    dvd::TDVDInformation info;
    if (!dvd::LoadDVDFiles(files, QString(), "cannot be read", tree, info).ok)
        return 0;
    dvd::CheckLongestTitle(tree);
    // What both conversions make of every node, with every angle.
    for (const QModelIndex &node : tree.AllNodes()) {
        const dvd::TitleLayout layout = info.Layouts.value(tree.Node(tree.TitleOf(node)).Number);
        for (int angle = 1; angle <= layout.angles; ++angle)
            dvd::WalkCells(layout.cells, layout.programMap, angle);
        const dvd::OnePassItem item = dvd::OnePassItemFor(tree, node, layout);
        dvd::ChapterFileText(item, ".mkv");
        dvd::RipItemFor(tree, node, layout);
    }
    ReadFirstTitle(files);
    return 0;
}
