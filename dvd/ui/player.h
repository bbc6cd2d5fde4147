#pragma once
// What the preview needs from a DVD player: render a DVD source, play,
// pause, stop, its state, start a title or a chapter of a title, seek within
// the current title, and subtitles on or off with the stream to show.

#include <QString>

#include <functional>

class QWidget;

namespace dvd {

class DvdPlayer {
public:
    enum class State { Stopped, Playing, Paused };

    virtual ~DvdPlayer() = default;
    // A DVD folder (holding VIDEO_TS.IFO) or an image. False when it cannot be played.
    virtual bool Render(const QString &source) = 0;
    virtual void Run() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    // Stops and forgets the source.
    virtual void Clear() = 0;
    virtual State CurrentState() const = 0;
    // Titles and chapters count from 1. False, with LastError, when the
    // title cannot be played. A player that checks the title first answers
    // true at once and, when the check fails, stops and tells its stop
    // handler.
    virtual bool PlayTitle(int title) = 0;
    virtual bool PlayChapterInTitle(int title, int chapter) = 0;
    // Seconds from the start of the current title.
    virtual bool PlayAtTime(int seconds) = 0;
    virtual void SetSubpictureState(bool on) = 0;
    // Subpicture streams count from 0.
    virtual void SelectSubpictureStream(int stream) = 0;
    // Why the last operation failed, for the user.
    virtual QString LastError() const = 0;
    // Called when the player stops by itself after a title was asked for
    // (LastError says why).
    virtual void SetStopHandler(std::function<void()> /*handler*/) {}
};

} // namespace dvd
