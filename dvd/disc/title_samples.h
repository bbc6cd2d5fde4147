#pragma once
// Short pieces of a title, read in one go for the picture check: a second
// or so at a few points along the title, each from the start of a video
// object unit (where a picture can be decoded from), written one after
// another as one MPEG program stream. Reading the sectors straight from the
// title set's video files needs no navigation: a title of any length costs
// the same few hundred packs.

#include "dvd/disc/ifo_reader.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace dvd {

// Where to look: sectors of the title set's video files, one per point,
// spread over the title's cells as played with the first angle (cells
// without sectors are passed over). Empty for a title without cells.
QList<quint32> SamplePoints(const TitleLayout &layout);

// The packs a piece reads, from the first unit that starts at or after its
// point: this many units (about half a second each).
inline constexpr int kSampleUnits = 2;

// Whether a 2048-byte pack starts a video object unit (a navigation pack:
// pack header, system header, then the presentation control packet).
bool IsNavigationPack(const unsigned char *pack, int size);

// The "--read-title SOURCE --title N --sample" mode: the title's pieces on
// stdout, messages on stderr, as --read-title does for the whole title.
int RunReadSamples(const QStringList &arguments);

} // namespace dvd
