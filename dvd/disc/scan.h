#pragma once
// The loaded tree as JSON, for `dvdconv --scan`.

#include "dvd/disc/dvd_loader.h"

#include <QJsonObject>

namespace dvd {

QJsonObject ScanJson(const TaskTreeModel &tree, const TDVDInformation &info);

// Loads SOURCE as the window does and prints the JSON; 1 with a one-line
// message on stderr when it cannot be loaded.
int RunScan(const QString &source);

} // namespace dvd
