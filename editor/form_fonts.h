#pragma once

#include "windows_fonts.h"

#include <QFont>

namespace editor {

// The windows' fonts at their pixel heights. Where the named Windows font is missing, a
// face of about its width follows (shared with the test program), so the captions fit the
// given sizes.
inline QFont formFont(const QString &family, int pixels) {
    QFont font(family);
    font.setFamilies(orvant::FontFamilies(family));
    font.setPixelSize(pixels);
    return font;
}

inline QFont msSansSerif(int pixels = 11) {
    return formFont(QStringLiteral("MS Sans Serif"), pixels);
}

} // namespace editor
