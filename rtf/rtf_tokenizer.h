#pragma once

// Splits RTF bytes into tokens. Knows the syntax only (groups, control words and symbols,
// \'hh, \binN data, plain text), nothing of what the words mean. Never reads outside the
// bytes it was given; the bytes must outlive the tokenizer.

#include <QByteArrayView>
#include <QtGlobal>

namespace orvant::rtf {

// The value of a hexadecimal digit, -1 for any other character.
constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct Token {
    enum Type {
        End,
        GroupOpen,
        GroupClose,
        ControlWord,   // name, hasParameter, parameter
        ControlSymbol, // symbol: the character after the backslash
        HexByte,       // \'hh: parameter is the byte
        Text,          // a run of plain bytes without \ { } CR LF
        Binary,        // the data of \binN, cut at the end of the input
    };
    Type type = End;
    QByteArrayView name; // ControlWord: the letters; Text and Binary: the bytes
    int parameter = 0;
    bool hasParameter = false;
    char symbol = 0;
};

class Tokenizer {
public:
    Tokenizer(const char *data, qsizetype size);
    Token next();
    qsizetype position() const { return m_pos; }

private:
    Token readControl();
    const char *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

} // namespace orvant::rtf
