#pragma once
// The preview's video area. libmpv's render API draws the picture into it:
// with OpenGL where the platform gives this window a GL context, and in
// software (an image that the area paints) where it does not (offscreen, no
// GPU, a GL context that fails). No window of its own is handed to the
// player, so it works alike on xcb, wayland and offscreen. libmpv keeps the
// picture's display aspect; the area is black around it. A player that
// cannot start writes why here. While no title plays, the area shows the
// focused item's still.
//
// Where OpenGL works, the GL surface is made with the area, before its
// window is first shown: a GL widget added to a window already on screen
// makes the toolkit re-create that whole window (black for seconds on X11, a
// jump on Wayland).

#include <QImage>
#include <QPointer>
#include <QWidget>

struct mpv_handle;
struct mpv_render_context;

namespace dvd {

class GlSurface;

class TVideoView : public QWidget {
    Q_OBJECT
public:
    explicit TVideoView(QWidget *parent = nullptr);
    ~TVideoView() override;

    // Gives the player its render context; false with the reason when
    // neither OpenGL nor software drawing can be set up. The player must
    // use vo=libmpv and call Detach before it is destroyed.
    bool Attach(mpv_handle *mpv, QString *error);
    void Detach();
    bool Attached() const { return context_ != nullptr; }
    bool UsesOpenGL() const { return gl_ != nullptr; }

    // Black, and frames still on their way are dropped, until AcceptFrames.
    void Clear();
    // A title starts: its frames are shown.
    void AcceptFrames() { accepting_ = true; }
    // Written over the area until the next frame; empty removes it.
    void ShowProblem(const QString &text);
    QString Problem() const { return problem_; }
    // The picture shown while no title plays (null: black).
    void SetStill(const QImage &still);
    QImage Still() const { return still_; }
    // Whether frames of a title are on show (not black, the still or a problem).
    bool ShowingFrames() const { return showing_; }
    // How many frames have been drawn since Attach (for the tests' waits).
    int FramesShown() const { return frames_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool AttachOpenGL(mpv_handle *mpv, QString *error);
    bool AttachSoftware(mpv_handle *mpv, QString *error);
    void WatchUpdates();
    void FrameReady();
    void RenderSoftware();
    // The GL surface covers the area only while it has frames to show.
    void FollowSurface();

    mpv_render_context *context_ = nullptr;
    GlSurface *gl_ = nullptr;
    QImage image_;
    QImage still_;
    bool showing_ = false;
    bool accepting_ = false;
    int frames_ = 0;
    QString problem_;
};

} // namespace dvd
