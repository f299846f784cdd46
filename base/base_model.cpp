/*
 * Converts text to and from Windows-1251 and the base header to and from its 676-byte block.
 * Writing and reading go through matching pairs of helpers, one for counted strings and one for
 * integers, so the field order in toBytes and fromBytes must stay the same. Filler bytes are
 * carried through unchanged.
 */
#include "base/base_model.h"

#include "rtf/cp1251.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace orvant {

QString decode1251(const QByteArray &bytes) {
    return rtf::decodeCp1251(bytes);
}

QByteArray encode1251(const QString &text) {
    return rtf::encodeCp1251(text);
}

bool fits1251(const QString &text) {
    // Taken as whole code points, so a surrogate pair is looked up once and not as two halves.
    // Empty text fits.
    const auto ucs4 = text.toUcs4();
    return std::all_of(ucs4.begin(), ucs4.end(),
                       [](char32_t c) { return rtf::cp1251Byte(c) >= 0; });
}

namespace {

// Writes all Capacity + 1 bytes, whatever the length, which keeps the fields after it at fixed
// offsets.
template <int Capacity> void putString(QByteArray &out, const ShortString<Capacity> &s) {
    out.append(reinterpret_cast<const char *>(s.raw.data()), s.raw.size());
}

template <int Capacity> const char *getString(const char *p, ShortString<Capacity> &s) {
    std::memcpy(s.raw.data(), p, s.raw.size());
    // A length byte of 200 in a 128-character field becomes 128, and is written back as 128.
    if (s.raw[0] > Capacity)
        s.raw[0] = Capacity;
    return p + s.raw.size();
}

// Lowest byte first: 676 (0x2A4) goes out as A4 02 00 00.
void putInt(QByteArray &out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((u >> (8 * i)) & 0xff));
}

const char *getInt(const char *p, std::int32_t &v) {
    std::uint32_t u = 0;
    // Without the unsigned char step, a byte such as A4 could be sign-extended and set all the
    // higher bits.
    for (int i = 0; i < 4; ++i)
        u |= std::uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
    v = static_cast<std::int32_t>(u);
    return p + 4;
}

} // namespace

// Five strings of 129 bytes and 3 filler bytes make 648, six integers bring it to 672, and Shuffle
// with its filler to 676.
QByteArray TBaseHeader::toBytes() const {
    QByteArray out;
    out.reserve(Size);
    putString(out, BaseName);
    putString(out, Description);
    putString(out, CreatorName);
    putString(out, Version);
    putString(out, HelpFileName);
    out.append(reinterpret_cast<const char *>(Filler1.data()), Filler1.size());
    putInt(out, BallSys);
    putInt(out, ValidBall);
    putInt(out, TimeAllSec);
    putInt(out, TimeAllMin);
    putInt(out, TimeOne);
    putInt(out, UsedQuestsNum);
    out.append(static_cast<char>(Shuffle));
    out.append(reinterpret_cast<const char *>(Filler2.data()), Filler2.size());
    Q_ASSERT(out.size() == Size);
    return out;
}

// Does no bounds check: the caller must have made sure that Size bytes are there, as
// loadBaseFromBytes does.
TBaseHeader TBaseHeader::fromBytes(const char *data) {
    TBaseHeader h;
    const char *p = data;
    p = getString(p, h.BaseName);
    p = getString(p, h.Description);
    p = getString(p, h.CreatorName);
    p = getString(p, h.Version);
    p = getString(p, h.HelpFileName);
    std::memcpy(h.Filler1.data(), p, 3);
    p += 3;
    p = getInt(p, h.BallSys);
    p = getInt(p, h.ValidBall);
    p = getInt(p, h.TimeAllSec);
    p = getInt(p, h.TimeAllMin);
    p = getInt(p, h.TimeOne);
    p = getInt(p, h.UsedQuestsNum);
    // Kept as the raw byte, not reduced to 0 or 1, so it is written back as it was read.
    h.Shuffle = static_cast<std::uint8_t>(*p++);
    std::memcpy(h.Filler2.data(), p, 3);
    return h;
}

} // namespace orvant
