// The DVD program's window, in a module of its own that main() loads only
// when a window is wanted: the headless modes (--scan, the title reader,
// --convert) start without Qt's GUI libraries.
#include "common/program_folder.h"
#include "common/ui/window_parts.h"
#include "dvd/ui/main_window.h"

#include <QApplication>

#include <clocale>

extern "C" __attribute__((visibility("default"))) int VeloraDvdWindow(int argc, char **argv,
                                                                      const QStringList *args)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("dvdconv");
    QApplication::setApplicationVersion("2.0");
    QApplication::setStyle("Fusion");
    // The preview's player (libmpv) needs "." as decimal point.
    std::setlocale(LC_NUMERIC, "C");
    dvd::TMainForm window(common::ProgramFolder());
    window.show();
    window.OpenCommandLine(*args);
    common::ScheduleScreenshot(&window);
    return app.exec();
}
