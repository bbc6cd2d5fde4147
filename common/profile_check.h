#pragma once
// Profiles are data: a profile someone hands the user may hold anything, and
// its rows go onto the transcoder's command line. Each row (its switch and
// effective value) is read here as the transcoder's own parser would read
// its words, and only known options, muxers and filters that name, read or
// write no file and load no library are let through. The program's own
// arguments never pass through here, so nothing has to tell them apart.

#include <QString>
#include <QStringList>

namespace common {

// Why the row may not add its words to a command line, naming the row
// ("The profile row "Video Codec" adds an option that is not allowed: -y");
// empty when it may. value is the effective value ("\" stands for the
// switch alone); a row with an empty switch or value adds nothing and passes.
QString ProfileRowRefusal(const QString &row, const QString &cmd, const QString &value);

// The filter names of a filter graph text ("yadif,scale=640:-2") as the
// transcoder reads them: quotes ('...') and backslash escapes, "," between
// filters, ";" between chains, [labels] around them, an "@name" of an
// instance. False with *problem when the text cannot be read that way.
// *readFromFile (when given) gets the first filter with an option that the
// transcoder would read from a file (an option name, or a value, that starts
// with "/" where later versions take it so); empty when there is none.
bool FilterGraphNames(const QString &graph, QStringList *names, QString *problem = nullptr,
                      QString *readFromFile = nullptr);

// The allow-lists (also listed in the README).
// Options that take exactly one value.
const QStringList &AllowedValueOptions();
// Options that stand alone.
const QStringList &AllowedLoneOptions();
// Muxers for "-f": each writes the one output file.
const QStringList &AllowedMuxers();
// Filters for "-vf" and "-af" (and their "-filter:v", "-filter:a" forms).
const QStringList &AllowedFilters();

} // namespace common
