/*
 * Converts between Windows-1251 bytes and Unicode through two lookup tables, built together on
 * first use and only read afterwards. Encoding looks up each code point by way of cp1251Byte().
 */
#include "rtf/cp1251.h"

#include <QList>
#include <QStringDecoder>

#include <array>

namespace orvant::rtf {

namespace {

struct Tables {
    // Highest code point the page has is U+2122 (the trade mark sign).
    static constexpr char32_t Reach = 0x2123;
    std::array<char16_t, 256> toUnicode{};
    // Signed and wider than a byte, to hold 0 to 255 as well as -1 for no byte.
    std::array<qint16, Reach> fromUnicode;

    Tables() {
        fromUnicode.fill(-1);
        QByteArray all(256, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i)
            all[i] = static_cast<char>(i);
        QStringDecoder decoder("windows-1251");
        const QString decoded = decoder.decode(all);
        for (int i = 0; i < 256; ++i) {
            // Should the decoder give fewer than 256 characters, the remaining bytes map to their
            // own number.
            const char16_t u = i < decoded.size() ? decoded[i].unicode() : char16_t(i);
            toUnicode[i] = u;
            if (u < Reach)
                fromUnicode[u] = static_cast<qint16>(i);
        }
    }
};

const Tables &tables() {
    static const Tables t;
    return t;
}

} // namespace

QString decodeCp1251(QByteArrayView bytes) {
    const Tables &t = tables();
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (const char b : bytes)
        *d++ = QChar(t.toUnicode[static_cast<unsigned char>(b)]);
    return out;
}

int cp1251Byte(char32_t c) {
    return c < Tables::Reach ? tables().fromUnicode[c] : -1;
}

QByteArray encodeCp1251(QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    // Going through UCS-4 makes a surrogate pair one character: U+1F600 lies beyond Reach, gets -1
    // and becomes a single '?', not two.
    for (const char32_t c : text.toUcs4()) {
        const int b = cp1251Byte(c);
        out.append(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

} // namespace orvant::rtf
