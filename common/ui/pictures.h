#pragma once
// The programs' pictures: SVG sources in the resources, rendered by Qt at
// the sizes asked for, with a greyed variant for disabled buttons.

#include <QIcon>
#include <QPixmap>

namespace common {

// name: the SVG file's name without ".svg", e.g. "start", "title".
QIcon Picture(const QString &name);
QPixmap PicturePixmap(const QString &name, const QSize &size);

} // namespace common
