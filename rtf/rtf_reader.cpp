/*
 * Reads RTF, or plain text, into a document, a raw string or a list of paragraphs. Reader::run
 * takes one token at a time and keeps a State for each open group on a stack. Control words go
 * through a table of handlers, and text goes to the buffer of the current destination. Body text
 * gathers in m_text while its character format stays the same, and flushText must hand it over
 * before anything that has to follow it. Bytes of double-byte pages wait in m_double and half a
 * surrogate pair in m_highSurrogate until they can be completed.
 */
#include "rtf/rtf_reader.h"

#include "rtf/cp1251.h"

#include "rtf/reader_core.h"
#include "rtf/reader_fields.h"
#include "rtf/rtf_codepage.h"

#include <QTextCursor>
#include <QTextDocument>

namespace orvant::rtf {

namespace reader {

namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Reads the opening "{\rtf" of bytes that looksLikeRtf; false when it is not there. Nothing
// after it can make reading fail.
bool openRtf(Tokenizer &tokens) {
    if (tokens.next().type != Token::GroupOpen)
        return false;
    // The digit of \rtf1 is the token's parameter, not part of its name, so any version number
    // passes.
    const Token header = tokens.next();
    return header.type == Token::ControlWord && header.name == "rtf";
}

// For bytes that are all white space the result is their size, which is still a valid start for an
// empty slice.
qsizetype rtfStart(const QByteArray &bytes) {
    qsizetype start = 0;
    while (start < bytes.size() && isWhiteSpace(bytes[start]))
        ++start;
    return start;
}

} // namespace

Reader::Reader(QTextDocument *document)
    : m_content(std::make_unique<DocumentSink>(document, m_formats, m_listTable, m_row)) {}

Reader::Reader(QString *rawText)
    : m_content(std::make_unique<RawTextSink>(rawText)) {}

Reader::Reader(QList<TextParagraph> *paragraphs)
    : m_content(std::make_unique<ParagraphSink>(paragraphs, m_formats, m_listTable)) {}

// Damage after the opening does not make this false: reading goes on to the end of the tokens and
// finish closes what is left. Nothing resets the members, so a Reader serves one call.
bool Reader::run(const QByteArray &bytes) {
    const qsizetype start = rtfStart(bytes);
    Tokenizer tokens(bytes.constData() + start, bytes.size() - start);
    if (!openRtf(tokens))
        return false;
    // openRtf has already consumed the first brace, so the document's own group is entered by
    // hand. groupClose knows it by the stack holding just this entry.
    m_stack.append(m_state);
    m_state.destOwner = false;

    m_content->begin();
    for (;;) {
        const Token t = tokens.next();
        // Once a sink needs a document, the rest cannot help it. Callers that can meet this test
        // needsDocument() after run and do not use the partial result.
        if (t.type == Token::End || needsDocument())
            break;
        // A character may be split between token kinds: in \'83A the lead byte is a hex token and
        // the trail byte plain text. Any other token may change font, destination or group, so the
        // bytes are decoded while the state they were read under still holds.
        if (!m_double.isEmpty() && t.type != Token::Text && t.type != Token::HexByte)
            flushDoubleByte();
        if (t.type == Token::GroupOpen) {
            groupOpen();
            continue;
        }
        if (t.type == Token::GroupClose) {
            if (!groupClose())
                break;
            continue;
        }
        // Braces are handled above even in skipped groups, as otherwise the end of the skipped
        // group would be missed.
        if (m_overflow > 0 || m_state.dest == Dest::Skip)
            continue;
        // groupClose sets the flag and a group opening leaves it alone, so the control word that
        // starts the next group can still see it. Any other token that gets here clears it.
        const bool afterShape = m_previousWasShapePicture;
        m_previousWasShapePicture = false;
        switch (t.type) {
        case Token::ControlWord:
            if (m_skip > 0 && t.name != "u") {
                --m_skip;
                break;
            }
            m_previousWasShapePicture = afterShape;
            controlWord(t);
            m_previousWasShapePicture = false;
            break;
        case Token::ControlSymbol:
            if (m_skip > 0) {
                --m_skip;
                break;
            }
            controlSymbol(t.symbol);
            break;
        case Token::HexByte:
            if (m_skip > 0) {
                --m_skip;
                break;
            }
            hexByte(t.parameter);
            break;
        case Token::Text: {
            QByteArrayView v = t.name;
            if (m_skip > 0) {
                const qsizetype n = qMin<qsizetype>(m_skip, v.size());
                m_skip -= int(n);
                v = v.sliced(n);
            }
            if (!v.isEmpty())
                text(v);
            break;
        }
        case Token::Binary:
            // Binary data counts as one character, whatever its length.
            if (m_skip > 0) {
                --m_skip;
                break;
            }
            if (m_state.dest == Dest::Pict)
                m_picture.appendBinary(t.name);
            break;
        default:
            break;
        }
        // \* marks only the word right after it, so the mark lasts for one more token.
        if (t.type != Token::ControlSymbol || t.symbol != '*')
            m_ignorable = false;
    }
    // Our own buffers have to reach the sink before it is told to finish.
    finish();
    m_content->finish();
    return true;
}

void Reader::groupOpen() {
    // Replacement characters do not reach across a brace, here or in groupClose.
    m_skip = 0;
    m_ignorable = false;
    if (m_overflow > 0 || m_stack.size() >= MaxGroupDepth) {
        // Groups beyond the limit are only counted, not saved. groupClose counts them down again,
        // so the stack matches the braces once the depth is back within the limit.
        ++m_overflow;
        return;
    }
    m_stack.append(m_state);
    // The inner group inherits the destination without owning it: closing {\f0 Arial;} inside the
    // font table must not end the table.
    m_state.destOwner = false;
    m_state.shapePicture = false;
}

bool Reader::groupClose() {
    m_skip = 0;
    m_ignorable = false;
    if (m_overflow > 0) {
        --m_overflow;
        return true;
    }
    if (m_stack.size() <= 1)
        return false; // the document's own group: whatever follows is not read
    const State closed = m_state;
    // The outer state comes back before endDestination runs, because what ends there acts on the
    // surroundings: a picture is placed by the outer destination, and \pn changes the outer
    // paragraph.
    m_state = m_stack.takeLast();
    if (closed.destOwner)
        endDestination(closed);
    if (closed.shapePicture)
        m_previousWasShapePicture = true;
    return true;
}

void Reader::endDestination(const State &closed) {
    switch (closed.dest) {
    case Dest::Pict:
        finishPicture();
        break;
    case Dest::ListText:
        // The text is only noted as pending; resolveListText deals with it when the paragraph gets
        // its first content or ends.
        m_listTextPending = true;
        break;
    case Dest::NoText:
        // \pn sets the list of the paragraph it stands in.
        m_listTable.endPn(closed.para, &m_state.para);
        break;
    case Dest::LevelText:
        m_listTable.endLevelText();
        break;
    case Dest::ListDef:
        m_listTable.endList();
        break;
    case Dest::OverrideDef:
        m_listTable.endOverride();
        break;
    case Dest::ColorTable:
        m_formats.endColorTable();
        break;
    default:
        break;
    }
}

void Reader::controlWord(const Token &t) {
    const Word *w = findWord(t.name);
    // An unknown word is passed over and its group still read, unless \* stood before it: then the
    // whole group is skipped.
    if (!w) {
        if (m_ignorable)
            setDest(Dest::Skip);
        return;
    }
    (this->*(w->handler))(w->arg, t);
}

void Reader::controlSymbol(char symbol) {
    switch (symbol) {
    case '*':
        m_ignorable = true;
        // Returns at once, as the end of this function clears the mark.
        return;
    case '\\':
    case '{':
    case '}': {
        const char c = symbol;
        // Sent on as a single byte, so an escaped brace or backslash is decoded and routed like
        // the text around it.
        text(QByteArrayView(&c, 1));
        break;
    }
    // No-break space, optional hyphen and non-breaking hyphen.
    case '~':
        emitUnicode(0x00A0);
        break;
    case '-':
        emitUnicode(0x00AD);
        break;
    case '_':
        emitUnicode(0x2011);
        break;
    case '\t':
        emitUnicode('\t');
        break;
    // A backslash before a line break means the same as \par.
    case '\n':
        paragraphEnd();
        break;
    default:
        break;
    }
    m_ignorable = false;
}

// ---------------------------------------------------------------------------------------
// Text

const Codepage &Reader::currentPage() {
    // A font's name is decoded with the page of the font being defined. Elsewhere the font of the
    // text decides, and a negative number means that none was chosen.
    const int font = m_state.dest == Dest::FontTable
                         ? m_formats.definedFont()
                         : (m_state.chr.font >= 0 ? m_state.chr.font : m_formats.defaultFont());
    return m_formats.codepage(font, m_ansiPage);
}

// Where decoded text of the current destination goes; null where it goes nowhere.
QString *Reader::sink() {
    switch (m_state.dest) {
    case Dest::Normal:
        if (m_state.chr.hidden)
            return nullptr;
        // Formats are compared only when text arrives, so format words with no text between them
        // cost no flush. Callers should append to the result at once, since the next call may hand
        // m_text over and empty it.
        if (!m_text.isEmpty() && !(m_textChr == m_state.chr))
            flushText();
        m_textChr = m_state.chr;
        return &m_text;
    case Dest::FontTable:
        return m_formats.fontNameSink();
    case Dest::FieldInst:
        return m_state.field >= 0 ? &m_fields[m_state.field].instruction : nullptr;
    case Dest::PnBefore:
        return m_listTable.pnBefore();
    case Dest::PnAfter:
        return m_listTable.pnAfter();
    case Dest::LevelText:
        return m_listTable.levelText();
    case Dest::ListText:
        // The number takes the format in force when its first character is written.
        if (m_listText.isEmpty())
            m_listTextChr = m_state.chr;
        return &m_listText;
    default:
        return nullptr;
    }
}

void Reader::text(QByteArrayView bytes) {
    switch (m_state.dest) {
    case Dest::Pict:
        m_picture.appendHex(bytes);
        return;
    case Dest::ColorTable:
        // Colour values come as control words; of the text only the semicolon that closes an entry
        // matters.
        for (char c : bytes) {
            if (c == ';')
                m_formats.endColorEntry();
        }
        return;
    case Dest::FontTable: {
        const qsizetype semicolon = bytes.indexOf(';');
        if (semicolon >= 0) {
            // The part before the semicolon goes through this function again without one, so it
            // takes the normal route. Bytes of a double-byte name are then flushed before the name
            // is closed.
            if (semicolon > 0)
                text(bytes.first(semicolon));
            flushDoubleByte();
            m_formats.endFontName();
            return;
        }
        break;
    }
    case Dest::Normal:
    case Dest::FieldInst:
    case Dest::ListText:
    case Dest::PnBefore:
    case Dest::PnAfter:
    case Dest::LevelText:
        break;
    default:
        return;
    }
    // Other text follows a high surrogate, so its low half can no longer come.
    if (m_highSurrogate)
        dropHighSurrogate();
    const Codepage &page = currentPage();
    if (page.isDoubleByte()) {
        // m_double holds bytes of one page at a time; those of another page are decoded first.
        if (m_doublePage != &page)
            flushDoubleByte();
        m_doublePage = &page;
        m_double.append(bytes.data(), bytes.size());
        return;
    }
    QString *out = sink();
    if (!out)
        return;
    if (!bytes.contains('\0')) {
        page.decode(bytes.data(), bytes.size(), out);
        return;
    }
    // No text holds a NUL.
    QByteArray kept = bytes.toByteArray();
    kept.removeIf([](char c) { return c == 0; });
    page.decode(kept.constData(), kept.size(), out);
}

void Reader::hexByte(int byte) {
    if (byte == 0)
        return; // no text holds a NUL
    if (m_highSurrogate)
        dropHighSurrogate();
    const Codepage &page = currentPage();
    if (page.isDoubleByte()) {
        // On the single-byte path sink() turns these destinations away. Here the bytes would be
        // buffered first, so they are refused by name.
        if (m_state.dest == Dest::Pict || m_state.dest == Dest::ColorTable)
            return;
        if (m_doublePage != &page)
            flushDoubleByte();
        m_doublePage = &page;
        m_double.append(char(byte));
        return;
    }
    if (QString *out = sink()) {
        QChar c = page.map(uchar(byte));
        // A line break from the table would split the paragraph, so it becomes a line separator
        // within it.
        if (c == u'\n' || c == u'\r')
            c = QChar::LineSeparator;
        out->append(c);
    }
}

void Reader::flushDoubleByte() {
    if (m_double.isEmpty())
        return;
    QString decoded;
    m_doublePage->decode(m_double.constData(), m_double.size(), &decoded);
    m_double.clear();
    // Done after decoding, because a byte in the run may be half of a character and cannot be
    // judged alone.
    for (QChar &c : decoded) {
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator)
            c = QChar::LineSeparator;
    }
    decoded.remove(QChar(0));
    if (QString *out = sink())
        out->append(decoded);
}

// A high surrogate left alone becomes one U+FFFD instead of going into the text unpaired.
void Reader::dropHighSurrogate() {
    m_highSurrogate = 0;
    if (QString *out = sink())
        out->append(QChar(QChar::ReplacementCharacter));
}

void Reader::emitUnicode(char32_t c) {
    if (QChar::isHighSurrogate(c)) {
        if (m_highSurrogate)
            dropHighSurrogate();
        m_highSurrogate = char16_t(c);
        return;
    }
    QString *out = nullptr;
    if (QChar::isLowSurrogate(c)) {
        if (!m_highSurrogate) {
            c = QChar::ReplacementCharacter;
        } else {
            const char16_t high = m_highSurrogate;
            m_highSurrogate = 0;
            // Both halves go in after one call of sink(), so no change of format can come between
            // them.
            if ((out = sink())) {
                out->append(QChar(high));
                out->append(QChar(char16_t(c)));
            }
            return;
        }
    } else if (m_highSurrogate) {
        dropHighSurrogate();
    }
    // Characters that would break the document's own structure.
    if (c == 0)
        return;
    // QTextDocument marks the beginning and end of frames with U+FDD0 and U+FDD1 and an inline
    // object with U+FFFC. Taken from the text, they would pass for structure that is not there.
    if (c == '\n' || c == '\r' || c == QChar::ParagraphSeparator)
        c = QChar::LineSeparator;
    else if (c == 0xFDD0 || c == 0xFDD1 || c == QChar::ObjectReplacementCharacter || c > 0x10FFFF)
        c = QChar::ReplacementCharacter;
    if (!(out = sink()))
        return;
    if (c > 0xFFFF) {
        out->append(QChar(QChar::highSurrogate(c)));
        out->append(QChar(QChar::lowSurrogate(c)));
    } else {
        out->append(QChar(char16_t(c)));
    }
}

void Reader::hUnicode(int, const Token &t) {
    m_skip = 0;
    long long v = t.parameter;
    // Writers give codes above 32767 as negative 16-bit numbers: -10179 + 65536 = 55357, or D83D.
    // What is still negative after that is no character.
    if (v < 0)
        v += 65536;
    emitUnicode(v < 0 ? char32_t(QChar::ReplacementCharacter) : char32_t(v));
    m_skip = m_state.uc;
}

// ---------------------------------------------------------------------------------------
// Tables of fonts

void Reader::hFont(int, const Token &t) {
    // The same word starts a font's entry in the font table and selects a font elsewhere.
    if (m_state.dest == Dest::FontTable) {
        flushDoubleByte();
        m_formats.defineFont(t.parameter);
        return;
    }
    m_state.chr.font = t.parameter;
}

void Reader::hFontCharset(int, const Token &t) {
    // Ignored until \f has started an entry. The charset decides how the name that follows is
    // decoded, hence the flush of earlier bytes before it changes.
    if (m_state.dest == Dest::FontTable && m_formats.definedFont() >= 0) {
        flushDoubleByte();
        m_formats.setFontCharset(t.parameter);
    }
}

void Reader::hFontCodepage(int, const Token &t) {
    if (m_state.dest == Dest::FontTable && m_formats.definedFont() >= 0) {
        flushDoubleByte();
        m_formats.setFontCodepage(t.parameter);
    }
}

// ---------------------------------------------------------------------------------------
// Paragraphs and cells

void Reader::flushText() {
    if (m_text.isEmpty())
        return;
    // Comes before the insertion because it moves the sink into place and may write a pending list
    // number ahead of the text.
    beginContent();
    m_content->insertText(m_text, m_textChr);
    // resize(0) keeps the memory for the next run of text, where clear() would give it up.
    m_text.resize(0);
}

// Puts the sink where the next content of the current paragraph goes.
void Reader::beginContent() {
    m_content->beginContent(tableLevel());
    resolveListText();
}

void Reader::hCell(int nested, const Token &) {
    if (m_state.dest != Dest::Normal)
        return;
    if (nested && rawTableLevel() > MaxTableDepth) {
        paragraphEnd(); // a cell too deep: its text stays, as a paragraph
        return;
    }
    flushText();
    // An empty cell has no text to flush, so the sink is moved into it here. A plain cell is at
    // level 1; a nested one is kept between 2 and MaxTableDepth, so a nested cell with no level
    // stated counts as level 2.
    m_content->enterCell(nested ? qBound(2, tableLevel(), MaxTableDepth) : 1);
    resolveListText();
    m_content->applyBlock(m_state.para);
    m_content->endCell();
}

void Reader::hRow(int nested, const Token &) {
    // NoText is accepted too, so that a row end inside a group whose text is dropped still ends
    // its row.
    if (m_state.dest != Dest::Normal && m_state.dest != Dest::NoText)
        return;
    // hCell has turned the cells of such a row into paragraphs, so there is no row to end.
    if (nested && rawTableLevel() > MaxTableDepth)
        return;
    flushText();
    m_content->endRow(nested ? qBound(2, tableLevel(), MaxTableDepth) : 1);
}

void Reader::paragraphEnd() {
    if (m_state.dest != Dest::Normal)
        return;
    flushText();
    // flushText does this only when there is text. An empty paragraph still needs its place and
    // its pending list text, and a second call finds nothing pending.
    beginContent();
    // Properties apply to the whole paragraph as they stand at its end, not at its first
    // character.
    m_content->applyBlock(m_state.para);
    m_content->endParagraph();
}

void Reader::resolveListText() {
    if (!m_listTextPending)
        return;
    m_listTextPending = false;
    QString text;
    // The swap leaves m_listText empty, so the next number starts afresh and records its own
    // format.
    text.swap(m_listText);
    if (m_listTable.listStyle(m_state.para) < 0 || text.isEmpty())
        return;
    // A list the reader cannot tell: its number stays as the writer showed it.
    m_content->insertText(text, m_listTextChr);
}

// ---------------------------------------------------------------------------------------
// Lists

void Reader::hLevelText(int, const Token &) {
    // Level text has meaning only inside a list definition; elsewhere its group is dropped so that
    // it does not show up in the text.
    if (m_state.dest != Dest::ListDef) {
        setDest(Dest::Skip);
        return;
    }
    setDest(Dest::LevelText);
    m_listTable.beginLevelText();
}

void Reader::hListOverride(int, const Token &t) {
    // In an override definition \ls gives the definition its number; in a paragraph it refers to
    // one.
    if (m_state.dest == Dest::OverrideDef)
        m_listTable.setOverrideLs(t.parameter);
    else
        m_state.para.ls = t.parameter;
}

void Reader::hListDef(int, const Token &) {
    if (m_state.dest != Dest::NoText)
        return;
    setDest(Dest::ListDef);
    m_listTable.beginList();
}

void Reader::hListId(int, const Token &t) {
    // The same word names a list inside its definition and points to one from an override.
    if (m_state.dest == Dest::ListDef)
        m_listTable.setListId(t.parameter);
    else if (m_state.dest == Dest::OverrideDef)
        m_listTable.setOverrideList(t.parameter);
}

void Reader::hOverrideDef(int, const Token &) {
    if (m_state.dest != Dest::NoText)
        return;
    setDest(Dest::OverrideDef);
    m_listTable.beginOverride();
}

// ---------------------------------------------------------------------------------------
// Fields

void Reader::hField(int, const Token &) {
    if (m_fields.size() >= MaxFields)
        return;
    // Remembers the destination around the field, where its result will go. The index is part of
    // the group's state, so a nested field gives way to the outer one when its group closes.
    m_fields.append(Field{QString(), m_state.dest});
    m_state.field = int(m_fields.size() - 1);
}

void Reader::hFieldInst(int, const Token &) {
    setDest(m_state.field >= 0 ? Dest::FieldInst : Dest::Skip);
}

void Reader::hFieldResult(int, const Token &) {
    if (m_state.field < 0)
        return;
    Field &field = m_fields[m_state.field];
    m_state.dest = field.outer;
    // The instruction is parsed once, at the first result, so it has to stand before the result to
    // have effect. Later results of the field reuse the link.
    if (!field.linkKnown) {
        field.linkKnown = true;
        const QString href = hyperlinkTarget(field.instruction);
        if (!href.isEmpty())
            field.link = m_formats.addLink(href);
    }
    if (field.link >= 0)
        m_state.chr.link = field.link;
}

// ---------------------------------------------------------------------------------------
// Pictures and the end

void Reader::finishPicture() {
    // Taken out before the test below, so that a dropped picture leaves no bytes behind for the
    // next one.
    Picture p = std::move(m_picture);
    m_picture = Picture();
    // groupClose has already restored the outer state, so this asks where the picture stood, not
    // what is inside it.
    if (m_state.dest != Dest::Normal || m_state.chr.hidden)
        return;
    flushText();
    beginContent();
    m_content->insertPicture(std::move(p), m_state.chr);
}

void Reader::finish() {
    if (m_highSurrogate)
        dropHighSurrogate();
    // Leftovers go to the destination that was open at the end, so this comes before the switch to
    // Normal.
    flushDoubleByte();
    m_state.dest = Dest::Normal;
    m_state.chr.hidden = 0;
    flushText();
    // The last paragraph often has no \par after it, so its format is applied here, unless the
    // sink still has a break pending.
    if (!m_content->breakPending()) {
        resolveListText();
        m_content->applyBlock(m_state.para);
    }
}

} // namespace reader

namespace {

const QString LoadError = QStringLiteral("Failed to Load Stream");

QString plainTextOf(const QByteArray &bytes) {
    QString text = decodeCp1251(bytes);
    // The pair goes first: replacing \r alone at the start would turn one Windows line end into
    // two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar(0xFDD0), QChar(QChar::ReplacementCharacter));
    text.replace(QChar(0xFDD1), QChar(QChar::ReplacementCharacter));
    text.remove(QChar(0));
    return text;
}

} // namespace

bool looksLikeRtf(const QByteArray &bytes) {
    // Only these five characters are compared, so "{\rtfx" passes as well; check and openRtf tell
    // the two apart.
    return QByteArrayView(bytes).sliced(reader::rtfStart(bytes)).startsWith("{\\rtf");
}

bool looksLikeDamagedRtf(const QByteArray &bytes) {
    if (looksLikeRtf(bytes))
        return false;
    // Words that every RTF writer puts into its opening and no plain text begins with.
    const QByteArrayView head = QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 128));
    // The words are sought in the first 128 bytes only, so a plain text that mentions one further
    // on is not taken for damaged RTF.
    for (const char *word : {"\\rtf", "\\ansi", "\\fonttbl", "\\deff", "\\pard", "\\viewkind"}) {
        if (head.contains(QByteArrayView(word)))
            return true;
    }
    return false;
}

// Succeeds for plain text too, as read accepts it; only RTF whose opening word is not exactly
// "rtf" fails.
orvant::Status check(const QByteArray &bytes) {
    const qsizetype start = reader::rtfStart(bytes);
    const QByteArrayView opening = QByteArrayView(bytes).sliced(start);
    if (!opening.startsWith("{\\rtf"))
        return {};
    // The common case without the tokenizer: it reads "\rtf" as the word "rtf" exactly when
    // no letter follows (a large base has hundreds of thousands of texts to check).
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // In "{\rtf1" the byte at index 5 is a digit, so the text passes here. "{\rtfx" goes on to the
    // tokenizer, which reads another word.
    if (opening.size() == 5 || !isLetter(opening[5]))
        return {};
    Tokenizer tokens(bytes.constData() + start, bytes.size() - start);
    if (!reader::openRtf(tokens))
        return orvant::Status::failure(LoadError);
    return {};
}

QString readRawText(const QByteArray &bytes) {
    // toRawText parts blocks with U+2029, so plain text is given the same separator.
    if (!looksLikeRtf(bytes))
        return plainTextOf(bytes).replace(u'\n', QChar::ParagraphSeparator);
    QString raw;
    reader::Reader reader(&raw);
    if (!reader.run(bytes))
        return {};
    if (!reader.needsDocument())
        return raw;
    // Tables: where their cells begin and end is what Qt's layout of them decides.
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    (void)read(bytes, &document);
    return document.toRawText();
}

bool readParagraphs(const QByteArray &bytes, QList<TextParagraph> *paragraphs) {
    // Cleared first, but a false result may still leave paragraphs read before a table was met, so
    // the list counts only when this returns true.
    paragraphs->clear();
    if (!looksLikeRtf(bytes))
        return false;
    reader::Reader reader(paragraphs);
    return reader.run(bytes) && !reader.needsDocument();
}

QList<TextParagraph> plainParagraphs(const QByteArray &bytes) {
    // As QTextCursor::insertText splits the text into blocks.
    const QString text = plainTextOf(bytes);
    QList<TextParagraph> paragraphs;
    qsizetype start = 0;
    for (;;) {
        // A break at the end leaves an empty last paragraph: "a\n" gives two, and an empty text
        // gives one without runs.
        const qsizetype end = text.indexOf(u'\n', start);
        TextParagraph &p = paragraphs.emplace_back();
        const QStringView line =
            QStringView(text).sliced(start, (end < 0 ? text.size() : end) - start);
        if (!line.isEmpty())
            p.runs.append({line.toString(), QTextCharFormat()});
        if (end < 0)
            break;
        start = end + 1;
    }
    return paragraphs;
}

orvant::Status read(const QByteArray &bytes, QTextDocument *document) {
    // Undo is off while the document is filled, which spares recording each step, and the caller's
    // setting is restored on success and failure alike.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    document->clear();
    bool ok = true;
    if (looksLikeRtf(bytes)) {
        reader::Reader reader(document);
        ok = reader.run(bytes);
    } else {
        const QString text = plainTextOf(bytes);
        if (!text.isEmpty())
            QTextCursor(document).insertText(text);
    }
    // A failed read leaves the document empty, without its former content.
    if (!ok)
        document->clear();
    document->setUndoRedoEnabled(undo);
    if (!ok)
        return orvant::Status::failure(LoadError);
    return {};
}

} // namespace orvant::rtf
