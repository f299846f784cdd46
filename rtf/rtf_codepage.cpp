/*
 * Turns the bytes of RTF text into UTF-16. A charset number is mapped to a code page number, that
 * number to a codec name, and the codec either fills a 256-entry table once or decodes runs of
 * bytes directly. Pages are made on first request and stay in a per-thread cache, so a reference
 * from get holds as long as its thread runs.
 */
#include "rtf/rtf_codepage.h"

#include <QHash>

namespace orvant::rtf {

// The result is only a number. Whether it can be decoded is settled in the Codepage constructor,
// so a new case here takes effect only together with a matching name in codecName.
int codepageForCharset(int charset) {
    switch (charset) {
    case 0:
        return 1252;
    case 2:
        return 1252; // Symbol: no code page of its own
    case 77:
        return 10000;
    case 78:
        return 10001;
    case 79:
        return 10003;
    case 80:
        return 10008;
    case 81:
        return 10002;
    case 83:
        return 10005;
    case 84:
        return 10004;
    case 85:
        return 10006;
    case 86:
        return 10081;
    case 87:
        return 10021;
    case 88:
        return 10029;
    case 89:
        return 10007;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0;
    }
}

namespace {

// nullptr means that no codec is tried. A name is no promise either: the constructor still asks
// the decoder whether it is valid.
const char *codecName(int codepage) {
    switch (codepage) {
    case 437:
        return "IBM437";
    case 708:
        return "ISO-8859-6";
    case 737:
        return "ibm-737";
    case 775:
        return "IBM775";
    case 850:
        return "IBM850";
    case 852:
        return "IBM852";
    case 855:
        return "IBM855";
    case 857:
        return "IBM857";
    case 860:
        return "IBM860";
    case 861:
        return "IBM861";
    case 862:
        return "IBM862";
    case 863:
        return "IBM863";
    case 864:
        return "IBM864";
    case 865:
        return "IBM865";
    case 866:
        return "IBM866";
    case 869:
        return "IBM869";
    case 874:
        return "windows-874";
    case 932:
        return "windows-31j";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 1250:
        return "windows-1250";
    case 1251:
        return "windows-1251";
    case 1252:
        return "windows-1252";
    case 1253:
        return "windows-1253";
    case 1254:
        return "windows-1254";
    case 1255:
        return "windows-1255";
    case 1256:
        return "windows-1256";
    case 1257:
        return "windows-1257";
    case 1258:
        return "windows-1258";
    case 10000:
        return "macintosh";
    case 10001:
        return "Shift_JIS"; // Mac Japanese has no codec here; its bytes are Shift_JIS
    case 10006:
        return "x-mac-greek";
    case 10007:
        return "x-mac-cyrillic";
    case 10029:
        return "x-mac-ce";
    case 10081:
        return "x-mac-turkish";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 28591:
        return "ISO-8859-1";
    case 28592:
        return "ISO-8859-2";
    case 28595:
        return "ISO-8859-5";
    case 65001:
        return "UTF-8";
    default:
        return nullptr;
    }
}

// UTF-8 is listed although its characters take one to four bytes. What counts is that a character
// can span several bytes, so the 256-entry table cannot serve the page.
bool isDoubleBytePage(int codepage) {
    switch (codepage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1361:
    case 10001:
    case 10002:
    case 10003:
    case 10008:
    case 65001:
        return true;
    default:
        return false;
    }
}

} // namespace

Codepage::Codepage(int number) {
    const char *name = codecName(number);
    if (name)
        m_decoder = QStringDecoder(name);
    // The number itself is replaced on fallback, so that number() and the double-byte test below
    // describe the decoder in use. A request for page 9999 thus becomes a single-byte 1252 page.
    if (!name || !m_decoder.isValid()) {
        number = 1252;
        m_decoder = QStringDecoder("windows-1252");
    }
    m_number = number;
    m_doubleByte = isDoubleBytePage(number);
    for (int b = 0; b < 256; ++b) {
        // ASCII maps to itself without the decoder. In a double-byte page a lone byte from 0x80 up
        // has no meaning of its own, so map() gives U+FFFD for it.
        if (b < 0x80 || m_doubleByte) {
            m_table[b] = QChar(b < 0x80 ? b : 0xFFFD);
            continue;
        }
        const char byte = char(b);
        // Each byte is decoded alone and the state reset after it, so that an undecodable byte
        // cannot affect the next entry.
        const QString s = m_decoder.decode(QByteArrayView(&byte, 1));
        m_decoder.resetState();
        m_table[b] = s.size() == 1 ? s.at(0) : QChar(QChar::ReplacementCharacter);
    }
}

const Codepage &Codepage::get(int codepage) {
    // The reader runs on one thread at a time per document, but holders may load in any
    // thread; the cache is per thread so that no lock is needed.
    thread_local QHash<int, std::shared_ptr<Codepage>> cache;
    // The key is the requested number, not the one after a fallback. A number gives the same
    // object each time within a thread, so pages can be compared by address.
    auto it = cache.constFind(codepage);
    if (it != cache.constEnd())
        return **it;
    // The constructor is private, which rules out make_shared, and QHash copies its values, which
    // rules out unique_ptr.
    auto page = std::shared_ptr<Codepage>(new Codepage(codepage));
    cache.insert(codepage, page);
    return *page;
}

void Codepage::decode(const char *data, qsizetype size, QString *out) const {
    if (!m_doubleByte) {
        const qsizetype old = out->size();
        out->resize(old + size);
        QChar *dst = out->data() + old;
        // The cast matters where char is signed: byte 0xE0 would otherwise index the table at -32.
        for (qsizetype i = 0; i < size; ++i)
            dst[i] = m_table[static_cast<unsigned char>(data[i])];
        return;
    }
    // Every user of the page in this thread shares the one decoder. Without the resets, a lead
    // byte cut off at the end of one run would pair with the first byte of the next.
    m_decoder.resetState();
    out->append(m_decoder.decode(QByteArrayView(data, size)));
    m_decoder.resetState();
}

} // namespace orvant::rtf
