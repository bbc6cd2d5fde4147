// libFuzzer entry for the whole DVD load from information files: the video
// manager, the title sets (with backup fallback) and the tree built from
// them. The input is the files laid end to end; each "DVDVIDEO-VTS" starts
// the next title set, so a seed is simply VIDEO_TS.IFO followed by the
// VTS_nn_0.IFO files. A second copy of the input serves as every .BUP, cut
// short, so that the fallback path is walked too. Any bytes end in a tree or
// a message, never a crash, a hang or a read outside the buffer.
#include "dvd/dvd_loader.h"

#include <cstddef>
#include <cstdint>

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
    dvd::LoadDVDFiles(files, QString(), "cannot be read", tree, info);
    dvd::CheckLongestTitle(tree);
    return 0;
}
