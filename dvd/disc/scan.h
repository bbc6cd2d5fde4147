#pragma once
// The loaded tree as JSON, for `dvdconv --scan`.

#include "dvd/disc/dvd_loader.h"

#include <QJsonObject>

namespace dvd {

// A title's "interlace" and "firstPlay" say "unknown" where the tree does
// not know them (firstPlayKnown false: for every title).
QJsonObject ScanJson(const TaskTreeModel &tree, const TDVDInformation &info,
                     bool firstPlayKnown = true);

// The word for what is not known yet.
inline constexpr char kUnknown[] = "unknown";

// Loads SOURCE as the window does and prints the JSON; 1 with a one-line
// message on stderr when it cannot be loaded. The disc's first play and
// each title's picture kind come from the per-disc cache; sample: what the
// cache does not know is found with the program folder's reader and
// transcoder (and kept), else it says "unknown".
int RunScan(const QString &programFolder, const QString &source, bool sample = false);

} // namespace dvd
