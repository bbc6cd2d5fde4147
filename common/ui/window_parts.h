#pragma once
// Pieces both main windows are built from.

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

// For the help's screenshots and for reviews: with VELORA_SCREENSHOT=file.png
// the window is saved once it has settled (VELORA_SCREENSHOT_DELAY_MS, 1.5 s
// by default), then the program ends.
void ScheduleScreenshot(QWidget *window);

} // namespace common
