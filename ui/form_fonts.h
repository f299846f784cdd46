#pragma once

#include "ui/windows_fonts.h"

#include <QFont>
#include <QHash>
#include <QString>

namespace orvant {

// The windows' fonts at their pixel heights. Where the named Windows font is missing, a face
// of about its width follows, so the captions fit the given sizes.
// Made once for each family, size and weight (the windows ask for the same few fonts many
// times while they are built); the GUI thread only.
inline QFont formFont(const QString &family, int pixels, bool bold = false) {
    static QHash<QString, QFont> made;
    const QString key = family + u'/' + QString::number(pixels) + (bold ? u'b' : u'n');
    if (const auto it = made.constFind(key); it != made.constEnd())
        return *it;
    QFont font(family);
    font.setFamilies(fontFamilies(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    made.insert(key, font);
    return font;
}

inline QFont msSansSerif(int pixels = 11, bool bold = false) {
    return formFont(QStringLiteral("MS Sans Serif"), pixels, bold);
}

} // namespace orvant
