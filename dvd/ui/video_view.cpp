#include "dvd/ui/video_view.h"

#include "dvd/ui/mpv_api.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>

namespace dvd {

// The GL path: libmpv draws into this widget's framebuffer when Qt paints it.
class GlSurface : public QOpenGLWidget {
public:
    using QOpenGLWidget::QOpenGLWidget;
    mpv_render_context *render = nullptr;
    bool showing = false;

protected:
    void paintGL() override
    {
        const qreal scale = devicePixelRatioF();
        if (!render || !showing) {
            QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * scale),
                           int(height() * scale), 0};
        int flip = 1;
        mpv_render_param parameters[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                         {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
        Mpv().render(render, parameters);
    }
};

namespace {

void *GlFunction(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

// A QOpenGLWidget switches its whole window to GL composition, and a window
// so switched on a platform without GL crashes at its next flush (seen on
// xcb with QT_XCB_GL_INTEGRATION=none). So a bare context is tried first.
bool OpenGlWorks()
{
    if (QGuiApplication::platformName() == "offscreen" ||
        qEnvironmentVariable("VELORA_PREVIEW_RENDER") == "software")
        return false;
    QOpenGLContext context;
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return false;
    context.doneCurrent();
    return true;
}

} // namespace

TVideoView::TVideoView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(120);
    static const bool glWorks = OpenGlWorks();
    if (glWorks) {
        gl_ = new GlSurface(this);
        gl_->hide();
    }
}

TVideoView::~TVideoView()
{
    Detach();
}

bool TVideoView::Attach(mpv_handle *mpv, QString *error)
{
    Detach();
    frames_ = 0;
    // Offscreen has no GL; VELORA_PREVIEW_RENDER=software chooses it elsewhere too.
    QString glError;
    if (gl_ && AttachOpenGL(mpv, &glError))
        return true;
    if (!AttachSoftware(mpv, error))
        return false;
    if (!glError.isEmpty())
        qInfo("Preview: %s; drawing in software.", qPrintable(glError));
    return true;
}

bool TVideoView::AttachOpenGL(mpv_handle *mpv, QString *error)
{
    GlSurface *surface = gl_;
    surface->setGeometry(rect());
    // Makes the widget's context now rather than at its first paint, so that
    // a platform without GL is found here and the software path takes over.
    surface->grabFramebuffer();
    if (!surface->isValid() || !surface->context()) {
        // Hidden for good: the window keeps the composition it was made with.
        gl_ = nullptr;
        surface->hide();
        *error = "no OpenGL context";
        return false;
    }
    surface->makeCurrent();
    mpv_opengl_init_params init{GlFunction, nullptr};
    mpv_render_param parameters[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
        {MPV_RENDER_PARAM_INVALID, nullptr}};
    const int result = Mpv().render_create(&context_, mpv, parameters);
    surface->doneCurrent();
    if (result < 0) {
        context_ = nullptr;
        gl_ = nullptr;
        surface->hide();
        *error = QString("OpenGL rendering failed: ") + Mpv().error_string(result);
        return false;
    }
    gl_->render = context_;
    WatchUpdates();
    return true;
}

bool TVideoView::AttachSoftware(mpv_handle *mpv, QString *error)
{
    mpv_render_param parameters[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr}};
    const int result = Mpv().render_create(&context_, mpv, parameters);
    if (result < 0) {
        context_ = nullptr;
        *error = QString("The video player cannot draw the picture: ") + Mpv().error_string(result);
        return false;
    }
    WatchUpdates();
    return true;
}

void TVideoView::WatchUpdates()
{
    // Called on one of libmpv's threads: nothing of Qt's is touched there but
    // a queued call, which is dropped when the area is gone.
    Mpv().render_set_update_callback(
        context_,
        [](void *view) {
            QMetaObject::invokeMethod(
                static_cast<TVideoView *>(view),
                [view] { static_cast<TVideoView *>(view)->FrameReady(); }, Qt::QueuedConnection);
        },
        this);
}

void TVideoView::Detach()
{
    if (!context_)
        return;
    if (gl_)
        gl_->makeCurrent();
    Mpv().render_set_update_callback(context_, nullptr, nullptr);
    Mpv().render_free(context_);
    context_ = nullptr;
    if (gl_) {
        gl_->doneCurrent();
        // The surface stays with the area (see the header): only unused.
        gl_->render = nullptr;
    }
    Clear();
}

void TVideoView::FrameReady()
{
    if (!context_)
        return;
    // The update is acknowledged in any case, or libmpv may wait for it.
    if (!(Mpv().render_update(context_) & MPV_RENDER_UPDATE_FRAME) || !accepting_)
        return;
    showing_ = true;
    if (!problem_.isEmpty())
        ShowProblem(QString());
    ++frames_;
    if (gl_) {
        gl_->showing = true;
        FollowSurface();
        gl_->update();
    } else {
        RenderSoftware();
    }
}

void TVideoView::RenderSoftware()
{
    const qreal scale = devicePixelRatioF();
    const QSize size = (QSizeF(this->size()) * scale).toSize();
    if (size.isEmpty())
        return;
    if (image_.size() != size)
        image_ = QImage(size, QImage::Format_RGBX8888);
    int dimensions[2] = {size.width(), size.height()};
    size_t stride = size_t(image_.bytesPerLine());
    char format[] = "rgb0"; // bytes R, G, B, unused: QImage's RGBX8888
    mpv_render_param parameters[] = {{MPV_RENDER_PARAM_SW_SIZE, dimensions},
                                     {MPV_RENDER_PARAM_SW_FORMAT, format},
                                     {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                     {MPV_RENDER_PARAM_SW_POINTER, image_.bits()},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
    Mpv().render(context_, parameters);
    image_.setDevicePixelRatio(scale);
    update();
}

void TVideoView::Clear()
{
    showing_ = false;
    accepting_ = false;
    if (gl_) {
        gl_->showing = false;
        FollowSurface();
    }
    update();
}

void TVideoView::FollowSurface()
{
    gl_->setVisible(context_ && showing_ && problem_.isEmpty());
}

void TVideoView::ShowProblem(const QString &text)
{
    problem_ = text;
    if (gl_)
        FollowSurface();
    update();
}

void TVideoView::SetStill(const QImage &still)
{
    still_ = still;
    update();
}

void TVideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (showing_ && !gl_ && !image_.isNull()) {
        painter.drawImage(0, 0, image_);
    } else if (!showing_ && problem_.isEmpty() && !still_.isNull()) {
        // As large as the area allows, its shape kept, in the middle.
        const QSize size = still_.size().scaled(this->size(), Qt::KeepAspectRatio);
        QRect place(QPoint(0, 0), size);
        place.moveCenter(rect().center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(place, still_);
    }
    if (!problem_.isEmpty()) {
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                         problem_);
    }
}

void TVideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (gl_)
        gl_->setGeometry(rect());
    else if (context_ && showing_)
        RenderSoftware(); // the last frame again, at the new size
}

} // namespace dvd
