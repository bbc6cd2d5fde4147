#pragma once
// Before the player opens a title of a disc itself, a child reads the start
// of that title with the same DVD library (dvdconv --read-title), capped in
// time and bytes. A disc whose files make the library crash then ends that
// child, not the window.

#include <QString>

namespace dvd {

// reader: the dvdconv program; source: the DVD folder or image. Empty when
// the title opened and its first packs came out within mostSeconds; the
// reason otherwise.
QString CheckTitleOpens(const QString &reader, const QString &source, int title,
                        int mostSeconds = 20);

} // namespace dvd
