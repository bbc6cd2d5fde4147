#pragma once
// Where a user's own files live, and how the programs read them back.
//
// Every per-user path is computed here, after the XDG base directories:
// preferences in $XDG_CONFIG_HOME/velora (when the program folder cannot
// be written), profiles in $XDG_DATA_HOME/velora, task lists, run files
// and logs in $XDG_STATE_HOME/velora, work files and caches in
// $XDG_CACHE_HOME/velora. A relative value in one of the variables is
// ignored, as the base directory rules say.
//
// What the programs read back from these folders may have been damaged or
// planted: ReadOwnFile opens only a regular file, never through a final
// symbolic link, without blocking (a FIFO in a file's place), and within a
// size cap; anything else reads as absent.

#include <QByteArray>
#include <QString>

#include <optional>

namespace common {

// $XDG_CONFIG_HOME/velora (~/.config/velora).
QString ConfigFolder();
// $XDG_DATA_HOME/velora (~/.local/share/velora).
QString DataFolder();
// $XDG_STATE_HOME/velora (~/.local/state/velora).
QString StateFolder();
// $XDG_CACHE_HOME/velora (~/.cache/velora); empty without a home.
QString CacheFolder();
// A folder inside CacheFolder() ("probe", "thumbnails"); empty when
// there is no cache folder.
QString CacheFolder(const QString &name);

// QDir::tempPath() + "/velora-work-UID", made mode 0700 when missing: the
// work folder of a user without a cache folder. Empty unless it is a real
// folder (no link) owned by this user that nobody else can enter.
QString PrivateTempFolder();
// Where work files go: CacheFolder(), made when missing, else
// PrivateTempFolder(); empty when neither can be had.
QString WorkFolder();

// The contents of a file the programs keep, or nothing when path is not a
// regular file (a link, a FIFO, a device, a folder), cannot be read, or
// holds more than maxBytes.
std::optional<QByteArray> ReadOwnFile(const QString &path, qint64 maxBytes);

// An open descriptor (O_RDONLY or O_RDWR, close-on-exec, blocking again
// once checked) on a regular file that is no link and holds at most
// maxBytes; -1 otherwise. The caller closes it.
int OpenOwnFile(const QString &path, qint64 maxBytes, bool writable = false);

// True when path is a folder reached without any symbolic link on the way
// (its canonical path is the path itself).
bool IsRealFolder(const QString &path);

} // namespace common
