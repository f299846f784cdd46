#pragma once

#include <QString>
#include <QStringList>

// The Windows faces that the programs' windows and the texts of bases name. Where one is
// missing (any system but Windows), a face of about its widths stands in: Liberation Sans has
// Arial's widths, close to those of "MS Sans Serif" and "Tahoma", so captions fit the fixed
// sizes their windows give them. The usual fallback (DejaVu Sans) is much wider.
namespace orvant {

// family followed by the faces that stand in for it; family alone when none do.
QStringList fontFamilies(const QString &family);

// Makes the stand-ins process-wide (QFont::insertSubstitutions), so every font that names one
// of these faces finds one, in a window or in a base's rich text. Call once at start-up,
// before the windows are created; calling it again changes nothing.
void installFontSubstitutes();

} // namespace orvant
