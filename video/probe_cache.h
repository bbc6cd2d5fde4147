#pragma once
// Probe results kept per file, so a folder added again fills in at once. An
// entry holds the path, size, inode and modification time it was made for;
// a file that changed since, or an entry that does not read back whole, is
// never used.

#include "video/media_probe.h"

#include <QString>

namespace video {

// What tells one state of a file from another.
struct FileStamp {
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool valid = false;
    static FileStamp Of(const QString &path);
};

class ProbeCache {
public:
    // folder empty: nothing is kept or found.
    explicit ProbeCache(const QString &folder = DefaultFolder());
    // $XDG_CACHE_HOME/velora/probe; empty when there is no cache folder.
    static QString DefaultFolder();
    QString Folder() const { return folder_; }

    bool Find(const QString &path, const FileStamp &stamp, ProbeResult &result) const;
    // Keeps a result the tool gave (a length or its words); a tool that did
    // not start says nothing about the file and is not kept.
    void Store(const QString &path, const FileStamp &stamp, const ProbeResult &result) const;
    // The entry's file for a path.
    QString EntryPath(const QString &path) const;

private:
    QString folder_;
};

} // namespace video
