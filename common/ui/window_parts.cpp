/*
 * Helpers shared by the main windows: tool actions, progress bars, the link that opens the size
 * dialog, a timed screenshot, and window placement. PlaceWindow reads the saved place, fits it (or
 * the design size, centred) inside the screen using a guessed frame, and attaches a FrameKeeper.
 * After the first show, the FrameKeeper fits the window again with its real frame.
 * RememberWindowPlace writes the place back, changing only the keys whose text differs.
 */
#include "common/ui/window_parts.h"

#include "common/ini_store.h"
#include "common/ui/pictures.h"
#include "common/ui/size_form.h"
#include "common/ui/value_list_editor.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace common {

QAction *AddToolAction(QToolBar *toolbar, const QString &picture, const QString &hint)
{
    // The same hint is both the action's text and its tooltip.
    QAction *action = toolbar->addAction(Picture(picture), hint);
    action->setToolTip(hint);
    return action;
}

QProgressBar *MakeProgressBar()
{
    auto *bar = new QProgressBar;
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    bar->setFixedHeight(12);
    return bar;
}

void ShowBars(QProgressBar *current, QLabel *currentLabel, QProgressBar *total, QLabel *totalLabel,
              int currentValue, int totalValue)
{
    current->setValue(currentValue);
    total->setValue(totalValue);
    // Shows each value as a percentage: 37 becomes "37%".
    currentLabel->setText(QString::number(currentValue) + "%");
    totalLabel->setText(QString::number(totalValue) + "%");
}

void WatchCustomSize(TValueListEditor *video, TSizeForm *form)
{
    // The form is the context of the connection, so the connection ends when the form is
    // destroyed.
    QObject::connect(video, &TValueListEditor::StringsChange, form, [video, form](int row) {
        const int current = video->currentRow();
        // Reacts only to a change in the current row, and only when that row is "Video Size". The
        // form's own writes ("WxH", "Original Size") do not open it again.
        if (current < 0 || row != current || video->LabelAt(current) != "Video Size")
            return;
        if (video->ValueAt(current) == "Custom Size")
            form->Open(video);
    });
}

void ScheduleScreenshot(QWidget *window)
{
    const QString file = qEnvironmentVariable("VELORA_SCREENSHOT");
    // Without the variable, nothing is scheduled.
    if (file.isEmpty())
        return;
    const int delay = qEnvironmentVariableIntValue("VELORA_SCREENSHOT_DELAY_MS");
    // The variable is 0 when unset or not a number, and any value of 0 or less falls back to 1500
    // ms. After the delay the window is saved as a picture and the application quits.
    QTimer::singleShot(delay > 0 ? delay : 1500, window, [window, file] {
        window->grab().save(file);
        QCoreApplication::quit();
    });
}

} // namespace common

namespace common {

namespace {

const char kWindowSection[] = "Window";

// A guess at the title bar and borders before the window manager has framed
// the window; corrected once the window is shown.
const QMargins kFrameGuess(4, 32, 4, 4);

// The screen under the centre of a valid geometry comes first, then the window's own screen, then
// the primary screen. The result can still be null.
QScreen *ScreenFor(const QWidget *window, const QRect &geometry)
{
    if (geometry.isValid()) {
        if (QScreen *screen = QGuiApplication::screenAt(geometry.center()))
            return screen;
    }
    if (window && window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

// Keeps the frame within the screen once the window manager has framed it.
class FrameKeeper : public QObject {
public:
    explicit FrameKeeper(QWidget *window) : QObject(window), window_(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Acts on the first Show only; removing the filter keeps later shows from fitting the
        // window again.
        if (watched == window_ && event->type() == QEvent::Show) {
            window_->removeEventFilter(this);
            // Queued so that it runs after the show has been handled. Maximised or full-screen
            // windows are left alone.
            QTimer::singleShot(0, window_, [window = window_] {
                if (window->isMaximized() || window->isFullScreen())
                    return;
                const QRect frame = window->frameGeometry();
                const QRect client = window->geometry();
                // Each margin is the gap between the frame and the client area: a frame left of 96
                // with a client left of 100 gives a left margin of 4.
                const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                                       frame.right() - client.right(),
                                       frame.bottom() - client.bottom());
                QScreen *screen = ScreenFor(window, frame);
                if (!screen)
                    return;
                const QRect fitted = FitWithin(client, screen->availableGeometry(), margins);
                if (fitted != client)
                    window->setGeometry(fitted);
            });
            // The keeper's work ends here; the queued lambda captures only the window, not the
            // keeper.
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *window_;
};

} // namespace

// The room is the available area less the frame. Shrinking comes first, then moving. Right and
// bottom are clamped before left and top, so when the rectangle is as wide as the room, its left
// and top edges win.
QRect FitWithin(const QRect &wanted, const QRect &available, const QMargins &frame)
{
    const QRect room = available.marginsRemoved(frame);
    // A frame as large as the screen leaves no room, and the wanted rectangle comes back
    // unchanged.
    if (room.width() <= 0 || room.height() <= 0)
        return wanted;
    QRect result = wanted;
    result.setWidth(std::min(wanted.width(), room.width()));
    result.setHeight(std::min(wanted.height(), room.height()));
    if (result.right() > room.right())
        result.moveRight(room.right());
    if (result.bottom() > room.bottom())
        result.moveBottom(room.bottom());
    if (result.left() < room.left())
        result.moveLeft(room.left());
    if (result.top() < room.top())
        result.moveTop(room.top());
    return result;
}

WindowPlace ReadWindowPlace(const QString &preferencesFile)
{
    const PlainIniFile file(preferencesFile);
    WindowPlace place;
    const QStringList parts = file.ReadString(kWindowSection, "Geometry", QString()).split(',');
    // The value must be "x,y,w,h" with four integers; anything else leaves the geometry as
    // default.
    if (parts.size() == 4) {
        int numbers[4];
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i)
            numbers[i] = parts.at(i).trimmed().toInt(&ok);
        if (ok)
            place.geometry = QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    }
    place.maximized = file.ReadBool(kWindowSection, "Maximized", false);
    return place;
}

bool WriteWindowPlace(const QString &preferencesFile, const WindowPlace &place, QString *error)
{
    PlainIniFile file(preferencesFile);
    const QRect &g = place.geometry;
    const QString geometry =
        QString("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    const QString maximized = place.maximized ? "1" : "0";
    // A key is written only when its stored text differs. The first failed write stops and returns
    // false, with the message in error.
    if (file.ReadString(kWindowSection, "Geometry", QString()) != geometry &&
        !file.WriteString(kWindowSection, "Geometry", geometry, error))
        return false;
    if (file.ReadString(kWindowSection, "Maximized", QString()) != maximized &&
        !file.WriteString(kWindowSection, "Maximized", maximized, error))
        return false;
    return true;
}

void PlaceWindow(QWidget *window, const QSize &designSize, const QString &preferencesFile)
{
    const WindowPlace place = ReadWindowPlace(preferencesFile);
    QScreen *screen = ScreenFor(window, place.IsValid() ? place.geometry : QRect());
    // With no screen, the design size at the origin stands in for the available area.
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), designSize);
    const QRect room = available.marginsRemoved(kFrameGuess);
    // A layout's minimum must never hold the window beyond a small screen.
    const QSize minimum = window->minimumSizeHint().boundedTo(room.size());
    window->setMinimumSize(minimum);

    QRect wanted;
    if (place.IsValid()) {
        wanted = place.geometry;
    } else {
        // With no valid saved place, the design size, bounded to the room, is centred in the room.
        wanted = QRect(QPoint(0, 0), designSize.boundedTo(room.size()));
        wanted.moveCenter(room.center());
    }
    window->setGeometry(FitWithin(wanted, available, kFrameGuess));
    // The maximised state is set after the geometry, so the fitted rectangle is the one the window
    // returns to.
    if (place.maximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    // The window is the keeper's parent and owns it.
    new FrameKeeper(window);
}

void SizeWithinScreen(QWidget *dialog, const QSize &designSize)
{
    // The parent's screen is used when there is one, otherwise the dialog's own.
    QScreen *screen = ScreenFor(dialog->parentWidget() ? dialog->parentWidget() : dialog, QRect());
    if (!screen) {
        dialog->resize(designSize);
        return;
    }
    const QSize room = screen->availableGeometry().marginsRemoved(kFrameGuess).size();
    dialog->setMinimumSize(dialog->minimumSizeHint().boundedTo(room));
    dialog->resize(designSize.boundedTo(room));
}

bool RememberWindowPlace(const QWidget *window, const QString &preferencesFile, QString *error)
{
    WindowPlace place;
    place.maximized = window->isMaximized();
    // A maximised window keeps the size it had before, for when it is restored.
    place.geometry = place.maximized ? window->normalGeometry() : window->geometry();
    // An invalid place is not written, and this counts as success.
    if (!place.IsValid())
        return true;
    return WriteWindowPlace(preferencesFile, place, error);
}

} // namespace common
