/*
 * Renders named SVG pictures from the compiled-in resources into pixmaps of any asked size, and
 * builds icons from them at five sizes, each with a grey, faded copy for the disabled state.
 * Resource registration runs once, before the first render.
 */
#include "common/ui/pictures.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

// The resources live in a static library: they must be registered by hand.
static void RegisterPictures()
{
    // A function-local static is initialized once, even across threads, so Q_INIT_RESOURCE runs
    // only on the first call.
    static const bool registered = [] {
        Q_INIT_RESOURCE(pictures);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace common {

QPixmap PicturePixmap(const QString &name, const QSize &size)
{
    RegisterPictures();
    QSvgRenderer renderer(":/pictures/" + name + ".svg");
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // An unknown name gives an invalid renderer; the result is then a fully transparent pixmap of
    // the asked size instead of an error.
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return QPixmap::fromImage(image);
}

namespace {

QPixmap Greyed(const QPixmap &pixmap)
{
    // Converted to non-premultiplied ARGB32 first so qGray works on the true colours, not on
    // colours already scaled by alpha.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            // Alpha is cut to two fifths, e.g. 255 becomes 102, which makes the disabled picture
            // faint as well as grey.
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 2 / 5);
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace

QIcon Picture(const QString &name)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        const QPixmap pixmap = PicturePixmap(name, QSize(size, size));
        icon.addPixmap(pixmap, QIcon::Normal);
        icon.addPixmap(Greyed(pixmap), QIcon::Disabled);
    }
    return icon;
}

} // namespace common
