#pragma once

#include "base/rich_text.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace orvant {

// A counted 8-bit string of fixed capacity in Windows-1251: raw[0] is the length byte,
// raw[1..Capacity] the character area. The raw bytes are kept as read, bytes behind the
// characters included, so a header read and written again is the same byte for byte.
template <int Capacity> struct ShortString {
    static constexpr int capacity = Capacity;
    std::array<std::uint8_t, Capacity + 1> raw{};

    int length() const { return raw[0] < Capacity ? raw[0] : Capacity; }
    // The characters as bytes (at most Capacity of them).
    QByteArray bytes() const {
        return QByteArray(reinterpret_cast<const char *>(raw.data() + 1), length());
    }
    QString toString() const;
    // Encodes text in Windows-1251 (characters it lacks become '?'), cut at the capacity.
    // The bytes behind the new characters keep their values.
    void setString(const QString &text);
    bool operator==(const ShortString &) const = default;
};

// Windows-1251 (rtf/cp1251.h): every byte decodes (0x98, unassigned, to U+0098 as
// browsers do); every code point the page lacks encodes as one '?'.
QString decode1251(const QByteArray &bytes);
QByteArray encode1251(const QString &text);
// True when every character of text has a Windows-1251 byte.
bool fits1251(const QString &text);

template <int Capacity> QString ShortString<Capacity>::toString() const {
    return decode1251(bytes());
}

template <int Capacity> void ShortString<Capacity>::setString(const QString &text) {
    const QByteArray encoded = encode1251(text).left(Capacity);
    raw[0] = static_cast<std::uint8_t>(encoded.size());
    std::copy(encoded.begin(), encoded.end(), raw.begin() + 1);
}

// The header of a base, field for field as the 676-byte header block of the file.
struct TBaseHeader {
    static constexpr int Size = 676;

    ShortString<128> BaseName;
    ShortString<128> Description;
    ShortString<128> CreatorName;
    ShortString<128> Version;
    ShortString<128> HelpFileName;
    std::array<std::uint8_t, 3> Filler1{};
    std::int32_t BallSys = 0;
    std::int32_t ValidBall = 0;
    std::int32_t TimeAllSec = 0;
    std::int32_t TimeAllMin = 0;
    std::int32_t TimeOne = 0;
    std::int32_t UsedQuestsNum = 0;
    std::uint8_t Shuffle = 0; // any nonzero value means set
    std::array<std::uint8_t, 3> Filler2{};

    bool shuffled() const { return Shuffle != 0; }

    // The 676 bytes of the header block.
    QByteArray toBytes() const;
    // Reads a header block from exactly Size bytes at data, lowering string length bytes above
    // 128 to 128.
    static TBaseHeader fromBytes(const char *data);

    bool operator==(const TBaseHeader &) const = default;
};

// One answer. Move-only through its holder.
struct TAnswer {
    RichText Answer;
    ShortString<64> HelpSection;
    ShortString<64> HelpDescription;
};

// The largest number of answers a question can take: RightAnswer is one byte.
inline constexpr int MaxAnswers = 256;

// One question: owns its holder and its answers. RightAnswer is a zero-based index into
// Answers; it may name no answer (then no choice is right).
struct TDataBase {
    RichText Quest;
    std::vector<TAnswer> Answers;
    std::uint8_t RightAnswer = 0;
};

// The open base of a program: Header and Base. Each program keeps one and hands it to its
// windows; tests make their own.
struct BaseDocument {
    TBaseHeader Header;
    std::vector<TDataBase> Base;
};

} // namespace orvant
