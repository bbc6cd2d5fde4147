#pragma once
// Start pressed in a window whose run goes on from the event loop, then the
// end of that run: returns once the window has shown the end (at once when
// nothing started).

#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace testing {

template <class Window> bool StartAndWait(Window &window, int timeoutMs = 600000)
{
    QEventLoop loop;
    bool ended = false;
    QObject::connect(&window, &Window::RunEnded, &loop, [&] {
        ended = true;
        loop.quit();
    });
    window.tbtnStartClick();
    if (ended || !window.Driver().Running())
        return true;
    // Only a hang reaches this.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return ended;
}

} // namespace testing
