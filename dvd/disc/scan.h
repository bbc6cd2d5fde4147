#pragma once
// The loaded tree as JSON, for `dvdconv --scan`.

#include "dvd/disc/dvd_loader.h"

#include <QJsonObject>

namespace dvd {

QJsonObject ScanJson(const TaskTreeModel &tree, const TDVDInformation &info);

// Loads SOURCE as the window does, finds the disc's first play and each
// title's picture kind with the program folder's reader and transcoder,
// and prints the JSON; 1 with a one-line message on stderr when it cannot
// be loaded.
int RunScan(const QString &programFolder, const QString &source);

} // namespace dvd
