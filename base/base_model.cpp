#include "base_model.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace orvant {

namespace {

// Code points of the bytes 0x80..0xFF.
constexpr char16_t kHigh1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0..0xFF: А..я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F};

// -1 when the code point has no byte.
int byte1251(char32_t c) {
    if (c < 0x80)
        return int(c);
    if (c >= 0x0410 && c <= 0x044F)
        return int(c - 0x0410 + 0xC0);
    for (int i = 0; i < 64; ++i) {
        if (kHigh1251[i] == c)
            return 0x80 + i;
    }
    return -1;
}

} // namespace

QString decode1251(const QByteArray &bytes) {
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *d++ = QChar(u < 0x80 ? char16_t(u) : kHigh1251[u - 0x80]);
    }
    return out;
}

QByteArray encode1251(const QString &text) {
    QByteArray out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const int b = byte1251(c);
        out.append(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

bool fits1251(const QString &text) {
    const auto ucs4 = text.toUcs4();
    return std::all_of(ucs4.begin(), ucs4.end(), [](char32_t c) { return byte1251(c) >= 0; });
}

namespace {

template <int Capacity> void putString(QByteArray &out, const ShortString<Capacity> &s) {
    out.append(reinterpret_cast<const char *>(s.raw.data()), s.raw.size());
}

template <int Capacity> const char *getString(const char *p, ShortString<Capacity> &s) {
    std::memcpy(s.raw.data(), p, s.raw.size());
    if (s.raw[0] > Capacity)
        s.raw[0] = Capacity;
    return p + s.raw.size();
}

void putInt(QByteArray &out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((u >> (8 * i)) & 0xff));
}

const char *getInt(const char *p, std::int32_t &v) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= std::uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
    v = static_cast<std::int32_t>(u);
    return p + 4;
}

} // namespace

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
    h.Shuffle = static_cast<std::uint8_t>(*p++);
    std::memcpy(h.Filler2.data(), p, 3);
    return h;
}

} // namespace orvant
