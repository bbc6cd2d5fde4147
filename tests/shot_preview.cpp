// Review aid (not a test): opens a DVD in the DVD program's window, plays
// its checked title in the preview and saves a screenshot of the screen.
// Usage: shot_preview PROGRAM_FOLDER DVD_FOLDER OUTPUT.png (on an X display)
#include "dvd/main_window.h"
#include "dvd/preview.h"
#include "recording_seam.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <clocale>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    std::setlocale(LC_NUMERIC, "C");
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    testing::RecordingSeam seam;  // the first-use notice
    dvd::TMainForm window(args.at(1));
    window.move(0, 0);
    window.show();
    window.OpenDVDFolder(args.at(2));
    window.panPreview->bbtnPlayClick();
    QTest::qWait(3000);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, window.frameGeometry().width(),
                                                                      window.frameGeometry().height());
    return shot.save(args.at(3)) ? 0 : 1;
}
