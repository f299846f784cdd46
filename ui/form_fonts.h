#pragma once

#include "windows_fonts.h"

#include <QFont>

namespace orvant {

// The windows' fonts at their pixel heights. Where the named Windows font is missing, a face
// of about its width follows, so the captions fit the given sizes.
inline QFont formFont(const QString &family, int pixels, bool bold = false) {
    QFont font(family);
    font.setFamilies(FontFamilies(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

inline QFont msSansSerif(int pixels = 11, bool bold = false) {
    return formFont(QStringLiteral("MS Sans Serif"), pixels, bold);
}

} // namespace orvant
