/*
 * Gives the display titles of the formats and keeps an import's category list free of repeats,
 * handing out indexes into it.
 */
#include "exchange/format.h"

using namespace Qt::StringLiterals;

namespace orvant::exchange {

QString formatTitle(Format format) {
    switch (format) {
    case Format::Gift:
        return u"GIFT"_s;
    case Format::Aiken:
        return u"Aiken"_s;
    case Format::MoodleXml:
        return u"Moodle XML"_s;
    }
    return {};
}

int addCategory(Imported &imported, const QString &name) {
    if (name.isEmpty())
        return -1;
    qsizetype index = imported.categories.indexOf(name);
    if (index < 0) {
        // The size before appending is the new entry's index: after two names, the third gets 2.
        index = imported.categories.size();
        imported.categories << name;
    }
    if (imported.category.isEmpty())
        imported.category = name;
    return int(index);
}

} // namespace orvant::exchange
