#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace orvant::rtf {

// Windows-1251, the code page of base files and of the RTF we write, as tables taken once
// from the platform's codec. Every byte decodes (0x98 to U+0098), so bytes round-trip.
QString decodeCp1251(QByteArrayView bytes);
// The byte that stands for c, or -1 when the code page lacks it.
int cp1251Byte(char32_t c);
// Characters the code page lacks become one '?' each (the platform's encoder gives 0x1A).
QByteArray encodeCp1251(QStringView text);

} // namespace orvant::rtf
