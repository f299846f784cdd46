#pragma once

#include "base/rich_text.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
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

// The answers of one question: a std::vector<TAnswer> in all it offers here, except that the
// answers of a question read from a file stay the records of the file image until they are
// first asked for (anything but their number): opening a large base then builds one holder
// per question rather than one per text. The records were checked when the file was read, so
// reading them later cannot fail. Not for use from two threads at once, like the rest of a
// base, even where both only read.
class AnswerList {
public:
    using value_type = TAnswer;
    using size_type = std::size_t;
    using iterator = std::vector<TAnswer>::iterator;
    using const_iterator = std::vector<TAnswer>::const_iterator;

    AnswerList() = default;
    AnswerList(AnswerList &&other) noexcept;
    AnswerList &operator=(AnswerList &&other) noexcept;
    AnswerList(const AnswerList &) = delete;
    AnswerList &operator=(const AnswerList &) = delete;

    size_type size() const { return m_pending > 0 ? size_type(m_pending) : m_items.size(); }
    bool empty() const { return size() == 0; }
    // Whether the answers are still the file's records, not yet read into holders.
    bool isPending() const { return m_pending > 0; }

    TAnswer &operator[](size_type i) { return items()[i]; }
    const TAnswer &operator[](size_type i) const { return items()[i]; }
    TAnswer &at(size_type i) { return items().at(i); }
    const TAnswer &at(size_type i) const { return items().at(i); }
    TAnswer &front() { return items().front(); }
    const TAnswer &front() const { return items().front(); }
    TAnswer &back() { return items().back(); }
    const TAnswer &back() const { return items().back(); }
    iterator begin() { return items().begin(); }
    iterator end() { return items().end(); }
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    template <typename... Args> TAnswer &emplace_back(Args &&...args) {
        return items().emplace_back(std::forward<Args>(args)...);
    }
    void push_back(TAnswer &&answer) { items().push_back(std::move(answer)); }
    iterator insert(const_iterator at, TAnswer &&answer) {
        return items().insert(at, std::move(answer));
    }
    iterator erase(const_iterator at) { return items().erase(at); }
    void reserve(size_type n) { items().reserve(n); }
    void clear();

    // The answers as the vector that holds them (read now if they were pending).
    std::vector<TAnswer> &items();
    const std::vector<TAnswer> &items() const;

    // For the file reader: the answers are the next count answer records of image from at on,
    // already checked (unknown records between them are passed over as the reader does).
    void setPending(const QByteArray &image, qsizetype at, int count);
    // For the file writer: the image and place of pending records; null when none pend.
    const QByteArray *pendingImage(qsizetype *at) const {
        *at = m_at;
        return m_pending > 0 ? &m_image : nullptr;
    }

private:
    void readPending() const;

    mutable std::vector<TAnswer> m_items;
    // The image and place of the pending records; m_pending > 0 while they are pending.
    mutable QByteArray m_image;
    mutable qsizetype m_at = 0;
    mutable int m_pending = 0;
};

// The largest number of answers a question can take: RightAnswer is one byte.
inline constexpr int MaxAnswers = 256;

// One question: owns its holder and its answers. RightAnswer is a zero-based index into
// Answers; it may name no answer (then no choice is right).
struct TDataBase {
    RichText Quest;
    AnswerList Answers;
    std::uint8_t RightAnswer = 0;
};

// The open base of a program: Header and Base. Each program keeps one and hands it to its
// windows; tests make their own.
struct BaseDocument {
    TBaseHeader Header;
    std::vector<TDataBase> Base;
};

} // namespace orvant
