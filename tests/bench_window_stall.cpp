// Benchmark (not a test): converts a clip in the video program's window and
// prints the longest pause of the window's event loop during the run.
#include "recording_seam.h"
#include "video/ui/main_window.h"
#include "window_run.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        QTextStream(stderr)
            << "usage: bench_window_stall PROGRAM_FOLDER CLIP OUTPUT_FOLDER [PROFILE [CLIP...]]\n";
        return 2;
    }
    testing::RecordingSeam seam;
    video::TMainForm window(args.at(1), {});
    window.show();
    window.shell->edtOutputDir->setText(args.at(3));
    if (args.size() > 4)
        window.shell->cmbProfile->setCurrentText(args.at(4));
    // More clips after the profile: a run of several items (see the
    // settings' Items at once).
    seam.filesToOpen = QStringList{args.at(2)} + args.mid(5);
    window.tbtnAddFileClick();

    // A 10 ms timer that comes late by the time the event loop stayed away.
    // The run goes on from the event loop, so the timer fires during it.
    qint64 longestStallMs = 0;
    QElapsedTimer clock;
    QTimer meter;
    meter.setInterval(10);
    QObject::connect(&meter, &QTimer::timeout,
                     [&] { longestStallMs = std::max(longestStallMs, clock.restart() - 10); });
    clock.start();
    meter.start();
    testing::StartAndWait(window);
    meter.stop();
    QTextStream(stdout) << "longest event-loop stall during the run: " << longestStallMs
                        << " ms (target: at most 50 ms); status: "
                        << window.Model().ReadItem(0).Status << "\n";
    return 0;
}
