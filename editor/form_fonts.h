#pragma once

#include <QFont>
#include <QStringList>

namespace editor {

// The windows' fonts at their pixel heights. Where the named Windows font is missing, a
// face of about its width follows, so the captions fit the given sizes.
inline QFont formFont(const QString &family, int pixels) {
    QFont font(family);
    font.setFamilies({family, QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixels);
    return font;
}

inline QFont msSansSerif(int pixels = 11) {
    return formFont(QStringLiteral("MS Sans Serif"), pixels);
}

} // namespace editor
