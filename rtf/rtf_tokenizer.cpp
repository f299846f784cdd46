/*
 * Walks the input once with a single cursor, m_pos, and hands out one token per call of next(). A
 * backslash sends next() to readControl(), which takes the word or symbol with its parameter, its
 * delimiter and, for \bin, the raw data. Names and texts are views into the input, so nothing is
 * copied. At the end of the input next() returns an End token, and further calls return it again.
 */
#include "rtf/rtf_tokenizer.h"

#include <algorithm>
#include <limits>

namespace orvant::rtf {

namespace {

// Bytes that end a run of text.
constexpr bool isSpecial(unsigned char c) {
    return c == '\\' || c == '{' || c == '}' || c == '\r' || c == '\n' || c == 0;
}

// Filled at compile time, so the text loop in next() does one lookup per byte instead of six
// comparisons.
struct SpecialTable {
    bool special[256] = {};
    constexpr SpecialTable() {
        for (int c = 0; c < 256; ++c)
            special[c] = isSpecial(static_cast<unsigned char>(c));
    }
};
constexpr SpecialTable specialTable;

constexpr bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Control word names are at most 32 letters; longer runs are read whole but cannot match.
constexpr qsizetype MaxNameLength = 32;

} // namespace

Tokenizer::Tokenizer(const char *data, qsizetype size)
    : m_data(data)
    , m_size(size) {}

Token Tokenizer::next() {
    Token token;
    for (;;) {
        if (m_pos >= m_size)
            return token;
        const char c = m_data[m_pos];
        switch (c) {
        case '{':
            ++m_pos;
            token.type = Token::GroupOpen;
            return token;
        case '}':
            ++m_pos;
            token.type = Token::GroupClose;
            return token;
        case '\\':
            return readControl();
        case '\r':
        case '\n':
        // Line breaks and NULs are skipped but still end a text run: "ab", CR LF, "cd" gives two
        // Text tokens.
        case 0:
            ++m_pos;
            continue;
        default: {
            const qsizetype start = m_pos;
            while (m_pos < m_size &&
                   !specialTable.special[static_cast<unsigned char>(m_data[m_pos])])
                ++m_pos;
            token.type = Token::Text;
            token.name = QByteArrayView(m_data + start, m_pos - start);
            return token;
        }
        }
    }
}

Token Tokenizer::readControl() {
    Token token;
    ++m_pos; // the backslash
    if (m_pos >= m_size)
        return token; // a lone backslash at the end: nothing
    const char c = m_data[m_pos];
    if (!isLetter(c)) {
        ++m_pos;
        if (c == '\'') {
            int value = 0;
            int digits = 0;
            // Takes up to two digits: \'e9 gives 14 * 16 + 9 = 233, while \'4g gives 4 and leaves
            // the g as text.
            while (digits < 2 && m_pos < m_size) {
                const int v = hexValue(m_data[m_pos]);
                if (v < 0)
                    break;
                value = value * 16 + v;
                ++m_pos;
                ++digits;
            }
            if (digits == 0) {
                token.type = Token::ControlSymbol;
                token.symbol = '\'';
                return token;
            }
            token.type = Token::HexByte;
            token.parameter = value;
            return token;
        }
        token.type = Token::ControlSymbol;
        // A backslash before a line break is a paragraph mark.
        token.symbol = (c == '\r' || c == '\n') ? '\n' : c;
        if (c == '\r' && m_pos < m_size && m_data[m_pos] == '\n')
            ++m_pos;
        return token;
    }

    const qsizetype start = m_pos;
    while (m_pos < m_size && isLetter(m_data[m_pos]))
        ++m_pos;
    token.type = Token::ControlWord;
    const qsizetype length = m_pos - start;
    // An overlong name becomes empty, yet its parameter and delimiter are still consumed below, so
    // they do not turn up as text.
    token.name = QByteArrayView(m_data + start, length > MaxNameLength ? 0 : length);

    if (m_pos < m_size) {
        qsizetype p = m_pos;
        bool negative = false;
        // A minus sign belongs to the parameter only when a digit follows; otherwise it stays in
        // the input as text.
        if (m_data[p] == '-' && p + 1 < m_size && isDigit(m_data[p + 1])) {
            negative = true;
            ++p;
        }
        if (p < m_size && isDigit(m_data[p])) {
            long long value = 0;
            while (p < m_size && isDigit(m_data[p])) {
                // Digits past this bound are read but not added, so value cannot overflow;
                // 99999999999 is then clamped to 2147483647.
                if (value < (1LL << 40))
                    value = value * 10 + (m_data[p] - '0');
                ++p;
            }
            if (negative)
                value = -value;
            value = std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                          std::numeric_limits<int>::max());
            token.parameter = int(value);
            token.hasParameter = true;
            m_pos = p;
        }
        // One space ends the word and is swallowed; a second one is text. For \bin this must come
        // before the data is measured, or the space would count as its first byte.
        if (m_pos < m_size && m_data[m_pos] == ' ')
            ++m_pos;
    }

    if (token.name == "bin") {
        // \binN: N raw bytes follow; never more than the input holds.
        const qsizetype available = m_size - m_pos;
        const qsizetype count =
            token.parameter > 0 ? qMin<qsizetype>(token.parameter, available) : 0;
        token.type = Token::Binary;
        token.name = QByteArrayView(m_data + m_pos, count);
        m_pos += count;
    }
    return token;
}

} // namespace orvant::rtf
