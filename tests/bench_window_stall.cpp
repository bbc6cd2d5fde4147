// Benchmark (not a test): converts a clip in the video program's window and
// prints the longest pause of the window's event loop during the run.
#include "recording_seam.h"
#include "video/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        QTextStream(stderr)
            << "usage: bench_window_stall PROGRAM_FOLDER CLIP OUTPUT_FOLDER [PROFILE]\n";
        return 2;
    }
    testing::RecordingSeam seam;
    video::TMainForm window(args.at(1), {});
    window.show();
    window.edtOutputdir->setText(args.at(3));
    if (args.size() > 4)
        window.cmbProfile->setCurrentText(args.at(4));
    seam.filesToOpen = {args.at(2)};
    window.tbtnAddFileClick();
    window.tbtnStartClick();
    QTextStream(stdout) << "longest event-loop stall during the run: " << window.LongestStallMs()
                        << " ms (target: at most 50 ms); status: "
                        << window.Model().ReadItem(0).Status << "\n";
    return 0;
}
