#pragma once
// Asks the transcoder about one input file and takes its duration and frame
// size from the report.

#include "common/tracks.h"

#include <QList>
#include <QString>

namespace common {
class TToolRunner;
}

namespace video {

struct ProbeResult {
    QString durationText;                // e.g. "00:01:30.50", "N/A"; empty when none
    QString frameSizeText;               // e.g. " 640x480 [SAR 1:1 DAR 4:3]" (leading blank)
    QString startText;                   // "00:00:00.0"
    QString endText;                     // the duration text
    double frameRate = -1;               // pictures per second of the first video stream; -1: none
    QString error;                       // the transcoder's words when it gave no duration
    QList<common::SourceStream> streams; // in the order the report lists them
    // The file's own tags hold a creation time or a maker's name, which
    // the transcoder copies only when told to.
    bool taggedBeyondDefault = false;
};

// Runs "wmaspi.dll -i path" on the runner without handling window events and
// parses the joined report. Four empty texts when the tool cannot start.
ProbeResult MediaProbe(common::TToolRunner &runner, const QString &path);

// The parse alone: report is everything the tool printed, path the input
// path as it stands in the command.
ProbeResult ParseProbeReport(const QString &report, const QString &path);

} // namespace video
