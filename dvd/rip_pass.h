#pragma once
// The rip pass: the encoder ("asapi.dll", a mencoder) reads one title or
// chapter straight from the DVD into "temp.avi" in the work folder; and the
// drive priming run that spins up an optical drive before it.

#include "common/profiles.h"
#include "common/transcoder.h"
#include "dvd/dvd_loader.h"
#include "dvd/task_tree.h"

namespace dvd {

// The rip settings, taken from the profile's rows once per run.
struct TMencOutputSettings {
    QString Scale; // width ":" height, e.g. 320:240
    QString ScaleWidth;
    QString ScaleHeight;
    QString OutputAspect; // e.g. "4:3"
    QString VideoBitrate; // kbit/s for the encoder
    QString SampleRate;
};

TMencOutputSettings BuildRipSettings(const QString &profileFile, const common::ProfileRows &rows);

// An ffmpeg bit rate ("800k", "1.5M", "800") in kbit/s as the encoder takes it.
QString KilobitsText(const QString &bitrate);

// The display aspect an item's rip gives "temp.avi", as the encoder writes
// it ("16/9", "320/240"): the profile's frame size when it sets one (square
// pixels), else its aspect row, else the title's.
QString RipAspect(const TMencOutputSettings &settings, const QString &titleAspect);

struct RipItem {
    int titleNumber = 1;
    double start = 0; // seconds
    double end = 0;
    double titleEnd = 0; // the title's untrimmed end
    QString titleAspect;
    QString audioLanguage; // empty: a title without audio
    int subtitleIndex = 0; // 0 is "None"
    int angleCount = 1;
    int angleIndex = 0;
};

// The item to rip for a node of the tree (a chapter rips from its title).
RipItem RipItemFor(const TaskTreeModel &tree, const QModelIndex &node);

common::ToolCommand RipCommand(const RipItem &item, const TMencOutputSettings &settings,
                               const QString &dvdFolder, const QString &ripFile);

// " dvd://N -dvd-device DEVICE -o \"work/temp.avi\"".
common::ToolCommand PrimingCommand(int titleNumber, const QString &device, const QString &ripFile);

// The seconds after the first "Pos:" of a chunk; -1 when it holds none.
double ParseRipPosition(const QByteArray &chunk);

} // namespace dvd
