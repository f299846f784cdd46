#pragma once

// Windows code pages as RTF names them (\ansicpgN, \cpgN, \fcharsetN), decoded with the
// ICU codecs Qt offers. Used by the reader only.

#include <QChar>
#include <QString>
#include <QStringDecoder>

#include <memory>

namespace orvant::rtf {

// The code page a font's \fcharsetN selects; 0 for "the document's own" (\fcharset1 and
// unknown values).
int codepageForCharset(int charset);

// Decodes the bytes of one code page. Single-byte pages go through a 256-entry table built
// once; double-byte pages (932, 936, 949, 950, ...) through the codec, a run at a time, so
// that lead and trail bytes meet.
class Codepage {
public:
    // Unknown or unsupported pages fall back to 1252.
    static const Codepage &get(int codepage);

    int number() const { return m_number; }
    bool isDoubleByte() const { return m_doubleByte; }
    QChar map(unsigned char byte) const { return m_table[byte]; }
    // Appends the decoding of a complete run of bytes to out.
    void decode(const char *data, qsizetype size, QString *out) const;

private:
    explicit Codepage(int number);
    int m_number = 1252;
    bool m_doubleByte = false;
    QChar m_table[256];
    mutable QStringDecoder m_decoder;
};

} // namespace orvant::rtf
