#pragma once
// Pieces both main windows are built from.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

class QAction;

class QLabel;
class QProgressBar;
class QToolBar;
class QWidget;

namespace common {

class TSizeForm;
class TValueListEditor;

// A toolbar button with a picture (see pictures.h) and a hint only.
QAction *AddToolAction(QToolBar *toolbar, const QString &picture, const QString &hint);

// A progress bar from 0 to 100 without text, as the progress panels show them.
QProgressBar *MakeProgressBar();
// Both bars and their percentage labels.
void ShowBars(QProgressBar *current, QLabel *currentLabel, QProgressBar *total, QLabel *totalLabel,
              int currentValue, int totalValue);

// Choosing "Custom Size" in the "Video Size" row opens the size dialog.
void WatchCustomSize(TValueListEditor *video, TSizeForm *form);

// Window placement for today's desktops (small screens, scale factors):
// a window opens at its remembered size and place, else at its design size
// centred on its screen, and always within the screen's available area.
// The place is kept in the program's preferences file, section "Window".
struct WindowPlace {
    QRect geometry; // the client area, as QWidget::geometry() gives it
    bool maximized = false;
    bool IsValid() const { return geometry.width() > 0 && geometry.height() > 0; }
};

// wanted, shrunk to fit available (less the frame) and moved inside it.
// frame: what the window manager adds around the client area.
QRect FitWithin(const QRect &wanted, const QRect &available, const QMargins &frame = QMargins());
WindowPlace ReadWindowPlace(const QString &preferencesFile);
// Writes only what changed. False with the reason when the file cannot be written.
bool WriteWindowPlace(const QString &preferencesFile, const WindowPlace &place,
                      QString *error = nullptr);
// Call before the first show. Also lowers the window's minimum size where
// the screen is smaller, and once shown moves the frame inside the screen.
void PlaceWindow(QWidget *window, const QSize &designSize, const QString &preferencesFile);
// Dialogs: the design size, or less where the screen is smaller.
void SizeWithinScreen(QWidget *dialog, const QSize &designSize);
// Call when the window closes.
bool RememberWindowPlace(const QWidget *window, const QString &preferencesFile,
                         QString *error = nullptr);

// For the help's screenshots and for reviews: with VELORA_SCREENSHOT=file.png
// the window is saved once it has settled (VELORA_SCREENSHOT_DELAY_MS, 1.5 s
// by default), then the program ends.
void ScheduleScreenshot(QWidget *window);

} // namespace common
