/*
 * Pairs the sans-serif face names of Windows forms with one shared, ordered list of replacements,
 * given out per family or registered for the whole process.
 */
#include "ui/windows_fonts.h"

#include <QFont>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// Faces of Windows dialogs and forms, including the logical names rich texts may carry.
const QString SansFaces[] = {u"MS Sans Serif"_s, u"Microsoft Sans Serif"_s, u"Tahoma"_s,
                             u"MS Shell Dlg"_s, u"MS Shell Dlg 2"_s};

QStringList standIns() {
    return {u"Liberation Sans"_s, u"Arial"_s, u"DejaVu Sans"_s};
}

} // namespace

QStringList fontFamilies(const QString &family) {
    QStringList families{family};
    for (const QString &face : SansFaces) {
        // Case is ignored: "tahoma" gives tahoma, Liberation Sans, Arial, DejaVu Sans.
        if (face.compare(family, Qt::CaseInsensitive) == 0) {
            families += standIns();
            break;
        }
    }
    return families;
}

void installFontSubstitutes() {
    for (const QString &face : SansFaces) {
        // A face that already has substitutes keeps just those.
        if (QFont::substitutes(face).isEmpty())
            QFont::insertSubstitutions(face, standIns());
    }
}

} // namespace orvant
