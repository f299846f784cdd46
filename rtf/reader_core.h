#pragma once

// The core of the RTF reader: the group stack, destinations, the dispatch of control words
// (reader_words.cpp) and the decoding of text into the sinks of its destinations. What text
// and paragraphs become goes to a ContentSink; formats, tables, lists, fields and pictures
// have parts of their own. Internal to the reader.

#include "rtf/reader_formats.h"
#include "rtf/reader_lists.h"
#include "rtf/reader_pictures.h"
#include "rtf/reader_sink.h"
#include "rtf/reader_state.h"
#include "rtf/reader_tables.h"
#include "rtf/rtf_limits.h"
#include "rtf/rtf_tokenizer.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>
#include <string_view>

class QTextDocument;

namespace orvant::rtf {
class Codepage;
}

namespace orvant::rtf::reader {

class Reader;
using Handler = void (Reader::*)(int arg, const Token &token);

struct Word {
    std::string_view name;
    Handler handler;
    int arg;
};

// The control word of this name, null for words the reader does not know.
const Word *findWord(QByteArrayView name);

// Reads tokens into a sink: text is gathered until its format changes and then given to the
// sink in one piece.
class Reader {
public:
    // Builds document.
    explicit Reader(QTextDocument *document);
    // Builds no document, only the text it would hold (see readRawText): no formats, lists
    // or pictures are made.
    explicit Reader(QString *rawText);
    // Builds no document, only its paragraphs and runs (see readParagraphs).
    explicit Reader(QList<TextParagraph> *paragraphs);
    bool run(const QByteArray &bytes);
    // Reading without a document met what only a document lays out (a table, a list).
    bool needsDocument() const { return m_content->needsDocument(); }

    // Handlers (see the table in reader_words.cpp).
    void hNone(int, const Token &) {}
    void hBold(int, const Token &t) { m_state.chr.bold = toggle(t); }
    void hItalic(int, const Token &t) { m_state.chr.italic = toggle(t); }
    void hStrike(int, const Token &t) { m_state.chr.strike = toggle(t); }
    void hHidden(int, const Token &t) { m_state.chr.hidden = toggle(t); }
    void hCaps(int arg, const Token &t) { m_state.chr.caps = toggle(t) ? arg : 0; }
    void hUnderline(int arg, const Token &t) { m_state.chr.underline = toggle(t) ? arg : 0; }
    void hVAlign(int arg, const Token &) { m_state.chr.valign = arg; }
    void hUpDown(int arg, const Token &t) {
        m_state.chr.valign = (t.hasParameter && t.parameter == 0) ? 0 : arg;
    }
    void hFontSize(int, const Token &t) {
        m_state.chr.fontSize = t.parameter > 0 ? qMin(t.parameter, 3276) : 24;
    }
    void hFont(int, const Token &t);
    void hForeground(int, const Token &t) { m_state.chr.fg = qMax(0, t.parameter); }
    void hBackground(int, const Token &t) { m_state.chr.bg = qMax(0, t.parameter); }
    void hPlain(int, const Token &) {
        const int link = m_state.chr.link;
        m_state.chr = CharState();
        m_state.chr.link = link;
    }
    void hChar(int arg, const Token &) { emitUnicode(char32_t(arg)); }
    void hPar(int, const Token &) { paragraphEnd(); }
    void hPard(int, const Token &) { m_state.para = ParaState(); }
    void hAlign(int arg, const Token &) { m_state.para.align = arg; }
    void hLeftIndent(int, const Token &t) { m_state.para.li = length(t); }
    void hRightIndent(int, const Token &t) { m_state.para.ri = length(t); }
    void hFirstIndent(int, const Token &t) { m_state.para.fi = length(t); }
    void hSpaceBefore(int, const Token &t) { m_state.para.sb = qMax(0, length(t)); }
    void hSpaceAfter(int, const Token &t) { m_state.para.sa = qMax(0, length(t)); }
    void hLineSpacing(int, const Token &t) { m_state.para.sl = length(t); }
    void hLineMultiple(int, const Token &t) { m_state.para.slmult = toggle(t); }
    void hInTable(int, const Token &) { m_state.para.intbl = 1; }
    void hTableLevel(int, const Token &t) {
        m_state.para.itap = qBound(0, t.parameter, MaxGroupDepth);
    }
    void hCell(int nested, const Token &);
    void hRow(int nested, const Token &);
    void hRowDefaults(int, const Token &) { m_row = RowDefinition(); }
    void hCellX(int, const Token &t) { m_row.addCell(t.parameter); }
    void hCellBackground(int, const Token &t) { m_row.pending.background = qMax(0, t.parameter); }
    void hRowLeft(int, const Token &t) { m_row.left = qBound(-MaxLength, t.parameter, MaxLength); }
    void hRowGap(int, const Token &t) { m_row.gap = qBound(0, t.parameter, 1440); }
    void hRowAlign(int arg, const Token &) { m_row.align = arg; }
    void hDest(int arg, const Token &) { setDest(Dest(arg)); }
    void hSkip(int, const Token &) { setDest(Dest::Skip); }
    void hField(int, const Token &);
    void hFieldInst(int, const Token &);
    void hFieldResult(int, const Token &);
    void hShapePicture(int, const Token &) { m_state.shapePicture = true; }
    void hNonShapePicture(int, const Token &) {
        if (m_previousWasShapePicture)
            setDest(Dest::Skip);
    }
    void hUpr(int, const Token &) {
        m_state.savedDest = m_state.dest;
        m_state.dest = Dest::NoText;
    }
    void hUd(int, const Token &) { m_state.dest = m_state.savedDest; }
    void hUnicode(int, const Token &t);
    void hUnicodeSkip(int, const Token &t) { m_state.uc = qBound(0, t.parameter, 16); }
    void hCharset(int arg, const Token &) { m_ansiPage = arg; }
    void hAnsiCodepage(int, const Token &t) {
        if (t.parameter > 0)
            m_ansiPage = t.parameter;
    }
    void hDefaultFont(int, const Token &t) { m_formats.setDefaultFont(t.parameter); }
    void hFontCharset(int, const Token &t);
    void hFontCodepage(int, const Token &t);
    void hColor(int arg, const Token &t) {
        if (m_state.dest == Dest::ColorTable)
            m_formats.setColorComponent(arg, t.parameter);
    }
    void hPicture(int, const Token &) {
        setDest(Dest::Pict);
        m_picture = Picture();
    }
    void hPictureKind(int arg, const Token &t) {
        if (m_state.dest == Dest::Pict)
            m_picture.setKind(arg, t.parameter);
    }
    void hMetafile(int, const Token &t) { m_picture.setMetafile(t.parameter); }
    void hPictureSize(int arg, const Token &t) {
        if (m_state.dest == Dest::Pict)
            m_picture.setSize(arg, t.parameter);
    }
    void hListLevelType(int arg, const Token &t) {
        m_state.para.pnType = arg;
        m_state.para.pnLevel = arg == 4 ? qBound(0, t.parameter - 1, 8) : 0;
    }
    void hListNumbering(int arg, const Token &) { m_state.para.pnStyle = arg; }
    void hPn(int, const Token &) {
        setDest(Dest::NoText);
        m_listTable.beginPn();
    }
    void hPnText(int arg, const Token &) {
        if (m_state.dest == Dest::NoText)
            setDest(Dest(arg));
        else
            setDest(Dest::Skip);
    }
    void hLevelText(int, const Token &);
    void hListOverride(int, const Token &t);
    void hListLevel(int, const Token &t) { m_state.para.ilvl = qBound(0, t.parameter, 8); }
    void hListDef(int, const Token &);
    void hListDefLevel(int, const Token &) {
        if (m_state.dest == Dest::ListDef)
            m_listTable.addLevel();
    }
    void hLevelFormat(int, const Token &t) {
        if (m_state.dest == Dest::ListDef)
            m_listTable.setLevelFormat(t.parameter);
    }
    void hListId(int, const Token &t);
    void hOverrideDef(int, const Token &);
    void hFootnoteMark(int, const Token &) {
        if (m_state.dest == Dest::Normal)
            emitText(QString::number(++m_footnotes));
    }

private:
    struct Field {
        QString instruction;
        Dest outer = Dest::Normal;
        // Index into the links once the first result group has asked for it; a field may
        // carry thousands of result groups, and each must not make the link again.
        int link = -1;
        bool linkKnown = false;
    };

    static int toggle(const Token &t) { return !t.hasParameter || t.parameter != 0; }
    static int length(const Token &t) { return qBound(-MaxLength, t.parameter, MaxLength); }

    void groupOpen();
    bool groupClose(); // false at the end of the outermost group
    void endDestination(const State &closed);
    void controlWord(const Token &t);
    void controlSymbol(char symbol);
    void text(QByteArrayView bytes);
    void hexByte(int byte);
    void setDest(Dest d) {
        m_state.dest = d;
        m_state.destOwner = true;
    }

    const Codepage &currentPage();
    QString *sink();
    void flushDoubleByte();
    void emitUnicode(char32_t c);
    void emitText(const QString &s) {
        if (QString *out = sink())
            out->append(s);
    }
    void dropHighSurrogate();

    void flushText();
    void beginContent();
    int rawTableLevel() const {
        return m_state.para.itap > 0 ? m_state.para.itap : m_state.para.intbl;
    }
    int tableLevel() const { return qMin(rawTableLevel(), MaxTableDepth); }
    void paragraphEnd();
    void resolveListText();
    void finishPicture();
    void finish();

    // The tables a sink reads from, then the sink.
    FormatTables m_formats;
    ListTable m_listTable;
    RowDefinition m_row;
    std::unique_ptr<ContentSink> m_content;

    State m_state;
    QVector<State> m_stack;
    int m_overflow = 0;
    bool m_ignorable = false;
    int m_skip = 0;
    char16_t m_highSurrogate = 0;
    int m_ansiPage = 1252;

    QString m_text;
    CharState m_textChr;
    QByteArray m_double;
    const Codepage *m_doublePage = nullptr;

    QString m_listText;
    CharState m_listTextChr;
    bool m_listTextPending = false;

    QVector<Field> m_fields;
    Picture m_picture;
    int m_footnotes = 0;
    bool m_previousWasShapePicture = false;
};

} // namespace orvant::rtf::reader
