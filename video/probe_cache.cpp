/*
 * Keeps probe results on disk as one JSON file per input path, named after the SHA-1 of the path.
 * Store writes the file's stamp (path, size, modification time, inode, device) next to the result,
 * replacing the entry in one step. Find reads the entry back with a size limit and returns a hit
 * only when every stamp field equals the current one and every result field has the expected type.
 * An empty folder or an invalid stamp turns both calls into no-ops.
 */
#include "video/probe_cache.h"

#include "common/user_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sys/stat.h>

namespace video {

namespace {

// An entry is a few hundred bytes; anything much larger is not ours.
constexpr qint64 kMaxEntryBytes = 64 * 1024;

// Used both to write an entry and as the expected values when reading one, so a hit needs
// identical strings. For example, size 5000000000 is kept as "5000000000".
QJsonObject StampObject(const QString &path, const FileStamp &stamp)
{
    // Numbers as text: a double would round 64-bit values.
    return QJsonObject{{"path", path},
                       {"size", QString::number(stamp.size)},
                       {"modifiedNs", QString::number(stamp.modifiedNs)},
                       {"inode", QString::number(stamp.inode)},
                       {"device", QString::number(stamp.device)}};
}

} // namespace

// Only regular files get a valid stamp. A missing path or a directory leaves valid false and size
// at -1, and Find and Store then do nothing.
FileStamp FileStamp::Of(const QString &path)
{
    FileStamp stamp;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return stamp;
    stamp.size = info.st_size;
    // Seconds and nanoseconds are folded into one count. For example, 1700000000 s plus 250 ns
    // gives 1700000000000000250.
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.inode = info.st_ino;
    stamp.device = info.st_dev;
    stamp.valid = true;
    return stamp;
}

ProbeCache::ProbeCache(const QString &folder) : folder_(folder)
{
}

QString ProbeCache::DefaultFolder()
{
    return common::CacheFolder("probe");
}

// The key depends only on the path text, so the same file reached through another spelling gets
// its own entry. The name is 40 hex characters followed by ".json".
QString ProbeCache::EntryPath(const QString &path) const
{
    const QByteArray key = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1);
    return QDir(folder_).filePath(QString::fromLatin1(key.toHex()) + ".json");
}

bool ProbeCache::Find(const QString &path, const FileStamp &stamp, ProbeResult &result) const
{
    if (folder_.isEmpty() || !stamp.valid)
        return false;
    // An entry is read back as planted: a FIFO or a link to a device in its
    // place is no entry, and neither is one past the size an entry has.
    const std::optional<QByteArray> data = common::ReadOwnFile(EntryPath(path), kMaxEntryBytes);
    if (!data)
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject entry = document.object();
    const QJsonObject expected = StampObject(path, stamp);
    // Extra keys in the entry are ignored. Any difference in path, size, time, inode or device is
    // a miss, so a changed file is probed again. Because the path is compared too, two paths whose
    // hashes collide cannot receive each other's result.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (entry.value(it.key()) != it.value())
            return false;
    }
    for (const char *key : {"duration", "frameSize", "error"}) {
        if (!entry.value(key).isString())
            return false;
    }
    // Entries written before streams were kept are probed again.
    if (!entry.value("frameRate").isDouble() || !entry.value("streams").isArray() ||
        !entry.value("taggedBeyondDefault").isBool())
        return false;
    ProbeResult found;
    found.durationText = entry.value("duration").toString();
    found.frameSizeText = entry.value("frameSize").toString();
    found.frameRate = entry.value("frameRate").toDouble();
    found.error = entry.value("error").toString();
    found.taggedBeyondDefault = entry.value("taggedBeyondDefault").toBool();
    for (const QJsonValue &value : entry.value("streams").toArray()) {
        const QJsonObject stream = value.toObject();
        // A missing or non-integer kind reads as -1 and rejects the whole entry, not just that
        // stream.
        const int kind = stream.value("kind").toInt(-1);
        if (kind < 0 || kind > int(common::TrackKind::Subtitle))
            return false;
        found.streams << common::SourceStream{
            common::TrackKind(kind), stream.value("number").toInt(),
            stream.value("codec").toString(), stream.value("language").toString()};
    }
    // An entry with neither a length nor the tool's words is one that Store never writes, so it is
    // treated as foreign.
    if (found.durationText.isEmpty() && found.error.isEmpty())
        return false;
    // The start and end texts are not stored. They are rebuilt the same way ParseProbeReport sets
    // them.
    found.startText = "00:00:00.0";
    found.endText = found.durationText;
    // The caller's result is only replaced on a hit; every earlier return leaves it untouched.
    result = found;
    return true;
}

void ProbeCache::Store(const QString &path, const FileStamp &stamp, const ProbeResult &result) const
{
    if (folder_.isEmpty() || !stamp.valid ||
        (result.durationText.isEmpty() && result.error.isEmpty()))
        return;
    // The folder and its parents are created on first use; if that fails, nothing is kept.
    if (!QDir().mkpath(folder_))
        return;
    QJsonObject entry = StampObject(path, stamp);
    entry.insert("duration", result.durationText);
    entry.insert("frameSize", result.frameSizeText);
    entry.insert("frameRate", result.frameRate);
    entry.insert("error", result.error);
    QJsonArray streams;
    for (const common::SourceStream &stream : result.streams)
        streams.append(QJsonObject{{"kind", int(stream.kind)},
                                   {"number", stream.number},
                                   {"codec", stream.codec},
                                   {"language", stream.language}});
    entry.insert("streams", streams);
    entry.insert("taggedBeyondDefault", result.taggedBeyondDefault);
    // Written whole or not at all: a reader never sees half an entry.
    QSaveFile file(EntryPath(path));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact));
    // If the commit fails, the temporary file is discarded and any earlier entry stays in place.
    file.commit();
}

} // namespace video
