#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include "Plintor/StringView.h"

namespace Kavro {

// The freedesktop icon name that stands for one of our icon names ("save" -> "document-save"),
// or an empty string.
QString FreedesktopIconName(StringView name);

// Our own pictogram for one of our icon names ("save", "settings", "3d_printer", ...), painted in
// `accent` and a dark outline; a null icon for names it has no drawing for.
QIcon DrawnPictogram(StringView name, const QColor& accent);

}  // namespace Kavro
