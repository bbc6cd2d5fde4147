#pragma once
// Reading files that a user or a disc hands us: only regular files are
// opened, so that a FIFO or a device in a file's place is refused at once
// instead of blocking the program.

#include <QByteArray>
#include <QString>

namespace common {

// True when path names a regular file (after following links).
bool IsRegularFile(const QString &path);

// Reads a regular file up to limit bytes. False with the reason ("not a
// regular file", or the system's) when it cannot.
bool ReadRegularFile(const QString &path, qint64 limit, QByteArray *data, QString *error);

} // namespace common
