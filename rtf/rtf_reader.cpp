#include "rtf/rtf_reader.h"

#include "rtf/cp1251.h"

#include "rtf/rtf_codepage.h"
#include "rtf/rtf_document.h"
#include "rtf/rtf_tokenizer.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QSet>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <string_view>

namespace rtf {

namespace {

const QString LoadError = QStringLiteral("Failed to Load Stream");

// Deeper groups than this are read as one skipped group: no real document comes near it.
constexpr int MaxGroupDepth = 1000;
// Cells of tables deeper than MaxTableDepth (rtf_document.h) become paragraphs of the
// innermost table kept.
constexpr int MaxColumns = 256;
constexpr int MaxTables = 5000; // later tables of a document become plain paragraphs
constexpr double MaxPictureSide = 16384.0;
constexpr int MaxLength = 31680; // twips: 22 inches, the widest page Word allows
// Distinct font families and colours of one text; later ones are shown as the nearest kept
// one. Qt's layout looks up every family in the font database, and its format hash does
// not tell colours apart, so both cost more than linear time per distinct value.
constexpr int MaxFonts = 256;
constexpr int MaxColors = 256;
// Every item added to a QTextList makes Qt revisit all items already in it: a longer list
// goes on in a new list of the same format (its numbers start again), and a text has at
// most MaxLists lists, later ones joining the last list of their style.
constexpr int MaxListItems = 500;
constexpr int MaxLists = 1000;

// Where the text of a group goes.
enum class Dest : quint8 {
    Normal,      // the document
    Skip,        // nowhere; control words are not even looked at
    FontTable,   // font names
    ColorTable,  // ';' ends a colour
    FieldInst,   // a field's instruction
    Pict,        // hex picture data
    ListText,    // a list item's number as the writer showed it
    NoText,      // control words count, text does not (\pn, list tables, \upr's ANSI part)
    PnBefore,    // \pntxtb: a bullet, or the text before a number
    PnAfter,     // \pntxta: the text after a number
    LevelText,   // \leveltext of a list level
    ListDef,     // one \list of the list table
    OverrideDef, // one \listoverride
};

// Character formatting of a group. Plain ints so that it compares and hashes as bytes.
struct CharState {
    int bold = 0;
    int italic = 0;
    int underline = 0; // QTextCharFormat::UnderlineStyle
    int strike = 0;
    int valign = 0; // 0 normal, 1 super, 2 sub
    int hidden = 0;
    int caps = 0;      // 0, 1 all caps, 2 small caps
    int fontSize = 24; // half-points
    int font = -1;     // -1: the default font
    int fg = 0;
    int bg = 0;
    int link = -1; // index into the reader's links
    bool operator==(const CharState &) const = default;
};

size_t qHash(const CharState &c, size_t seed = 0) {
    return qHashBits(&c, sizeof c, seed);
}

struct ParaState {
    int align = 0; // 0 left, 1 centre, 2 right, 3 justify
    int li = 0, ri = 0, fi = 0, sb = 0, sa = 0, sl = 0, slmult = 0;
    int intbl = 0, itap = 0;
    // Old-style lists (\pn): type 0 none, 1 bullet, 2 body, 3 continuation, 4 outline level.
    int pnType = 0, pnStyle = 0, pnLevel = 0;
    int pnBullet = 0; // the bullet's QTextListFormat::Style; 0 a disc
    int pnAffix = -1; // index of the number's prefix and suffix
    // Word lists (\lsN \ilvlN).
    int ls = 0, ilvl = 0;

    bool sameLayout(const ParaState &o) const {
        return align == o.align && li == o.li && ri == o.ri && fi == o.fi && sb == o.sb &&
               sa == o.sa && sl == o.sl && slmult == o.slmult;
    }
};

struct State {
    CharState chr;
    ParaState para;
    Dest dest = Dest::Normal;
    Dest savedDest = Dest::Normal; // the destination \ud returns to
    bool destOwner = false;        // this group set dest (its end finishes the destination)
    bool shapePicture = false;     // this group is a \shppict
    int uc = 1;
    int field = -1;
};

struct Font {
    QStringList families;
    QString name;
    int charset = -1;
    int cpg = 0;
    bool nameDone = false;
    bool resolved = false; // families is final: kept, or empty when over MaxFonts
};

struct Field {
    QString instruction;
    Dest outer = Dest::Normal;
    // Index into the reader's links once the first result group has asked for it; a field
    // may carry thousands of result groups, and each must not copy the link again.
    int link = -1;
    bool linkKnown = false;
};

struct Picture {
    QByteArray data;
    int nibble = -1;
    const char *kind = nullptr;
    int metafileMode = 0;
    int picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
    int bitsPixel = 0, widthBytes = 0;
};

// The last \trowd: where the cells end, the row's left edge, gap and alignment.
// Merged cells (\clvmgf \clvmrg \clmgf \clmrg) stay separate cells: a merge would add the
// merged cells' empty paragraphs to the first one.
struct CellDefinition {
    int background = 0; // \clcbpat
};

struct RowDefinition {
    QVector<int> cellx;
    QVector<CellDefinition> cells; // one per \cellx
    CellDefinition pending;        // the cell whose \cellx has not come yet
    int left = 0;
    int gap = 0;
    int align = 0;
};

struct ListLevel {
    int nfc = -1;
    QChar bullet;
};

// The list style of a bullet character as writers put it in \pntxtb or \leveltext.
int bulletStyle(QChar c) {
    switch (c.unicode()) {
    case u'o':
    case 0x25CB:
    case 0x25E6:
    case 0xF06F:
        return QTextListFormat::ListCircle;
    case 0x00A7: // Wingdings square
    case 0xF0A7:
    case 0x25A0:
    case 0x25AA:
    case 0xF06E:
        return QTextListFormat::ListSquare;
    default:
        return QTextListFormat::ListDisc;
    }
}

struct OpenTable {
    QTextTable *table = nullptr;
    // Rows are added in batches (rowBatch); those not filled go when the table closes.
    int usedRows = 1;
    int row = 0;
    int col = 0;
    bool cellDone = false;
    bool rowDone = false;
    bool top = false;
};

// How many rows to add to a table of rows rows: a share of them, so that Qt's pass over
// the whole table after each batch adds up to linear time, and never so many cells that
// taking the unused ones away again (which Qt does in quadratic time) counts.
int rowBatch(int rows, int columns) {
    return qBound(1, rows / 4, qMax(1, 2048 / qMax(1, columns)));
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

class Reader;
using Handler = void (Reader::*)(int arg, const Token &token);

struct Word {
    std::string_view name;
    Handler handler;
    int arg;
};

// Builds the document from the tokens, straight through one cursor: text is gathered
// until its format changes and then inserted in one piece.
class Reader {
public:
    explicit Reader(QTextDocument *document)
        : m_document(document)
        , m_cursor(document) {}
    // Reads no document, only the text it would hold (see readRawText): no formats, lists
    // or pictures are built, and the cursor stays null, so nothing is inserted anywhere.
    explicit Reader(QString *rawText)
        : m_document(nullptr)
        , m_raw(rawText) {}
    bool run(const QByteArray &bytes);
    // Text-only reading met what only a document lays out (a table).
    bool needsDocument() const { return m_needsDocument; }

    // Handlers (see the table below).
    void hNone(int, const Token &) {}
    void hRtf(int, const Token &) {}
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
    void hCellX(int, const Token &t) {
        if (m_row.cellx.size() < 1024) {
            m_row.cellx.append(qBound(-MaxLength, t.parameter, MaxLength));
            m_row.cells.append(m_row.pending);
        }
        m_row.pending = CellDefinition();
    }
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
    void hDefaultFont(int, const Token &t) { m_defaultFont = t.parameter; }
    void hFontCharset(int, const Token &t);
    void hFontCodepage(int, const Token &t);
    void hColor(int arg, const Token &t);
    void hPicture(int, const Token &);
    void hPictureKind(int arg, const Token &);
    void hMetafile(int, const Token &t) {
        m_picture.kind = ImageKindWmf;
        m_picture.metafileMode = t.parameter;
    }
    void hPictureSize(int arg, const Token &t);
    void hListLevelType(int arg, const Token &t);
    void hListNumbering(int arg, const Token &) { m_state.para.pnStyle = arg; }
    void hPn(int, const Token &) {
        setDest(Dest::NoText);
        m_pnBefore.clear();
        m_pnAfter.clear();
    }
    void hPnText(int arg, const Token &) {
        if (m_state.dest == Dest::NoText)
            setDest(Dest(arg));
        else
            setDest(Dest::Skip);
    }
    void hLevelText(int, const Token &) {
        if (m_state.dest != Dest::ListDef) {
            setDest(Dest::Skip);
            return;
        }
        setDest(Dest::LevelText);
        m_levelText.clear();
    }
    void hListOverride(int, const Token &t);
    void hListLevel(int, const Token &t) { m_state.para.ilvl = qBound(0, t.parameter, 8); }
    void hListDef(int, const Token &);
    void hListDefLevel(int, const Token &);
    void hLevelFormat(int, const Token &t);
    void hListId(int, const Token &t);
    void hOverrideDef(int, const Token &);
    void hFootnoteMark(int, const Token &) {
        if (m_state.dest == Dest::Normal)
            emitText(QString::number(++m_footnotes));
    }

private:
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

    QTextCharFormat charFormat(const CharState &c);
    QColor color(int index);
    QTextList *addToList(QHash<qint64, QPointer<QTextList>> &lists, qint64 key, int style,
                         const QTextListFormat &format);
    QTextBlockFormat blockFormat(const ParaState &p, int listIndent);
    void flushText();
    void beginContent();
    void syncTables(int level);
    void enterTable();
    void leaveTable();
    void trimRows(const OpenTable &t);
    void advanceCell(OpenTable &t);
    void startCell(OpenTable &t);
    int rawTableLevel() const {
        return m_state.para.itap > 0 ? m_state.para.itap : m_state.para.intbl;
    }
    int tableLevel() const { return qMin(rawTableLevel(), MaxTableDepth); }
    void paragraphEnd();
    void applyBlock();
    int listStyle(const ParaState &p) const; // QTextListFormat::Style, 0 none, 1 unknown
    void resolveListText();
    void finishPicture();
    QString hyperlink(const QString &instruction) const;
    void finish();

    QTextDocument *m_document;
    QTextCursor m_cursor;
    QString *m_raw = nullptr; // text-only reading: where the text goes
    bool m_needsDocument = false;
    State m_state;
    QVector<State> m_stack;
    int m_overflow = 0;
    bool m_ignorable = false;
    int m_skip = 0;
    char16_t m_highSurrogate = 0;

    int m_ansiPage = 1252;
    int m_defaultFont = 0;
    QHash<int, Font> m_fonts;
    int m_fontDef = -1;
    int m_pageFont = -2;
    int m_pageAnsi = 0;
    const Codepage *m_page = nullptr;
    QVector<QColor> m_colors;
    QVector<int> m_colorMap; // index into m_colors -> index of the colour shown; -1 not yet known
    QVector<int> m_keptColors;
    QSet<QString> m_keptFamilies;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorSet = false;

    QString m_text;
    CharState m_textChr;
    QByteArray m_double;
    const Codepage *m_doublePage = nullptr;
    QHash<CharState, QTextCharFormat> m_formats;
    CharState m_lastChr;
    QTextCharFormat m_lastFormat;
    bool m_lastValid = false;
    ParaState m_blockPara;
    QTextBlockFormat m_blockFormat;
    bool m_blockValid = false;

    bool m_pendingBreak = false;
    QVector<OpenTable> m_tables;
    RowDefinition m_row;
    int m_tableCount = 0;

    // The document deletes a list whose last item leaves it.
    QHash<qint64, QPointer<QTextList>> m_lists;
    QHash<qint64, QPointer<QTextList>> m_pnLists;
    QHash<int, QPointer<QTextList>> m_lastListOfStyle;
    int m_listCount = 0;
    QHash<int, QVector<ListLevel>> m_listDefs; // \listid -> its levels
    QHash<int, int> m_overrides;               // \ls -> \listid
    int m_defListId = 0;
    QVector<ListLevel> m_defLevels;
    QString m_levelText;
    QString m_pnBefore;
    QString m_pnAfter;
    QVector<QPair<QString, QString>> m_affixes;
    int m_blockIndent = 0;
    int m_overrideLs = 0;
    int m_overrideList = 0;
    QString m_listText;
    CharState m_listTextChr;
    bool m_listTextPending = false;

    QVector<Field> m_fields;
    QStringList m_links;
    Picture m_picture;
    int m_footnotes = 0;
    bool m_previousWasShapePicture = false;
};

using Q = QTextCharFormat;
using D = Dest;

// Control words the reader knows; sorted once at start-up. Unknown words are ignored, and
// unknown ones after \* skip their whole group.
const Word words[] = {
    {"ab", &Reader::hNone, 0},
    {"annotation", &Reader::hSkip, 0},
    {"ansi", &Reader::hCharset, 1252},
    {"ansicpg", &Reader::hAnsiCodepage, 0},
    {"atnauthor", &Reader::hSkip, 0},
    {"atndate", &Reader::hSkip, 0},
    {"atnid", &Reader::hSkip, 0},
    {"atrfend", &Reader::hSkip, 0},
    {"atrfstart", &Reader::hSkip, 0},
    {"author", &Reader::hSkip, 0},
    {"b", &Reader::hBold, 0},
    {"bkmkend", &Reader::hSkip, 0},
    {"bkmkstart", &Reader::hSkip, 0},
    {"blipuid", &Reader::hSkip, 0},
    {"blue", &Reader::hColor, 2},
    {"buptim", &Reader::hSkip, 0},
    {"bullet", &Reader::hChar, 0x2022},
    {"caps", &Reader::hCaps, 1},
    {"cb", &Reader::hBackground, 0},
    {"cell", &Reader::hCell, 0},
    {"cellx", &Reader::hCellX, 0},
    {"clcbpat", &Reader::hCellBackground, 0},
    {"trgaph", &Reader::hRowGap, 0},
    {"trleft", &Reader::hRowLeft, 0},
    {"trqc", &Reader::hRowAlign, 1},
    {"trql", &Reader::hRowAlign, 0},
    {"trqr", &Reader::hRowAlign, 2},
    {"cf", &Reader::hForeground, 0},
    {"chcbpat", &Reader::hBackground, 0},
    {"chftn", &Reader::hFootnoteMark, 0},
    {"colorschememapping", &Reader::hSkip, 0},
    {"colortbl", &Reader::hDest, int(D::ColorTable)},
    {"comment", &Reader::hSkip, 0},
    {"company", &Reader::hSkip, 0},
    {"cpg", &Reader::hFontCodepage, 0},
    {"creatim", &Reader::hSkip, 0},
    {"datafield", &Reader::hSkip, 0},
    {"datastore", &Reader::hSkip, 0},
    {"defchp", &Reader::hSkip, 0},
    {"deff", &Reader::hDefaultFont, 0},
    {"defpap", &Reader::hSkip, 0},
    {"dibitmap", &Reader::hPictureKind, 3},
    {"dn", &Reader::hUpDown, 2},
    {"doccomm", &Reader::hSkip, 0},
    {"docvar", &Reader::hSkip, 0},
    {"emdash", &Reader::hChar, 0x2014},
    {"emfblip", &Reader::hPictureKind, 2},
    {"emspace", &Reader::hChar, 0x2003},
    {"endash", &Reader::hChar, 0x2013},
    {"enspace", &Reader::hChar, 0x2002},
    {"f", &Reader::hFont, 0},
    {"falt", &Reader::hSkip, 0},
    {"fcharset", &Reader::hFontCharset, 0},
    {"field", &Reader::hField, 0},
    {"filetbl", &Reader::hSkip, 0},
    {"fldinst", &Reader::hFieldInst, 0},
    {"fldrslt", &Reader::hFieldResult, 0},
    {"fname", &Reader::hSkip, 0},
    {"fonttbl", &Reader::hDest, int(D::FontTable)},
    {"footer", &Reader::hSkip, 0},
    {"footerf", &Reader::hSkip, 0},
    {"footerl", &Reader::hSkip, 0},
    {"footerr", &Reader::hSkip, 0},
    {"footnote", &Reader::hSkip, 0},
    {"fs", &Reader::hFontSize, 0},
    {"ftncn", &Reader::hSkip, 0},
    {"ftnsep", &Reader::hSkip, 0},
    {"ftnsepc", &Reader::hSkip, 0},
    {"aftncn", &Reader::hSkip, 0},
    {"aftnsep", &Reader::hSkip, 0},
    {"aftnsepc", &Reader::hSkip, 0},
    {"fi", &Reader::hFirstIndent, 0},
    {"generator", &Reader::hSkip, 0},
    {"green", &Reader::hColor, 1},
    {"header", &Reader::hSkip, 0},
    {"headerf", &Reader::hSkip, 0},
    {"headerl", &Reader::hSkip, 0},
    {"headerr", &Reader::hSkip, 0},
    {"highlight", &Reader::hBackground, 0},
    {"hlinkbase", &Reader::hSkip, 0},
    {"i", &Reader::hItalic, 0},
    {"ilvl", &Reader::hListLevel, 0},
    {"info", &Reader::hSkip, 0},
    {"intbl", &Reader::hInTable, 0},
    {"itap", &Reader::hTableLevel, 0},
    {"jpegblip", &Reader::hPictureKind, 1},
    {"keywords", &Reader::hSkip, 0},
    {"latentstyles", &Reader::hSkip, 0},
    {"ldblquote", &Reader::hChar, 0x201C},
    {"levelnfc", &Reader::hLevelFormat, 0},
    {"levelnfcn", &Reader::hLevelFormat, 0},
    {"levelnumbers", &Reader::hSkip, 0},
    {"leveltext", &Reader::hLevelText, 0},
    {"li", &Reader::hLeftIndent, 0},
    {"line", &Reader::hChar, 0x2028},
    {"list", &Reader::hListDef, 0},
    {"listid", &Reader::hListId, 0},
    {"listlevel", &Reader::hListDefLevel, 0},
    {"listname", &Reader::hSkip, 0},
    {"listoverride", &Reader::hOverrideDef, 0},
    {"listoverridetable", &Reader::hDest, int(D::NoText)},
    {"listpicture", &Reader::hSkip, 0},
    {"listtable", &Reader::hDest, int(D::NoText)},
    {"listtext", &Reader::hDest, int(D::ListText)},
    {"lquote", &Reader::hChar, 0x2018},
    {"ls", &Reader::hListOverride, 0},
    {"ltrmark", &Reader::hChar, 0x200E},
    {"mac", &Reader::hCharset, 10000},
    {"macpict", &Reader::hPictureKind, 4},
    {"manager", &Reader::hSkip, 0},
    {"mmathPr", &Reader::hSkip, 0},
    {"nestcell", &Reader::hCell, 1},
    {"nestrow", &Reader::hRow, 1},
    {"nesttableprops", &Reader::hNone, 0},
    {"nonesttables", &Reader::hSkip, 0},
    {"nonshppict", &Reader::hNonShapePicture, 0},
    {"nosupersub", &Reader::hVAlign, 0},
    {"objclass", &Reader::hSkip, 0},
    {"objdata", &Reader::hSkip, 0},
    {"objname", &Reader::hSkip, 0},
    {"operator", &Reader::hSkip, 0},
    {"page", &Reader::hPar, 0},
    {"par", &Reader::hPar, 0},
    {"pard", &Reader::hPard, 0},
    {"passwordhash", &Reader::hSkip, 0},
    {"pc", &Reader::hCharset, 437},
    {"pca", &Reader::hCharset, 850},
    {"pgdsctbl", &Reader::hSkip, 0},
    {"pich", &Reader::hPictureSize, 1},
    {"pichgoal", &Reader::hPictureSize, 3},
    {"picprop", &Reader::hSkip, 0},
    {"picscalex", &Reader::hPictureSize, 4},
    {"picscaley", &Reader::hPictureSize, 5},
    {"pict", &Reader::hPicture, 0},
    {"picw", &Reader::hPictureSize, 0},
    {"picwgoal", &Reader::hPictureSize, 2},
    {"plain", &Reader::hPlain, 0},
    {"pmmetafile", &Reader::hPictureKind, 6},
    {"pn", &Reader::hPn, 0},
    {"pncard", &Reader::hListNumbering, 1},
    {"pndec", &Reader::hListNumbering, int(QTextListFormat::ListDecimal)},
    {"pnlcltr", &Reader::hListNumbering, int(QTextListFormat::ListLowerAlpha)},
    {"pnlcrm", &Reader::hListNumbering, int(QTextListFormat::ListLowerRoman)},
    {"pnlvl", &Reader::hListLevelType, 4},
    {"pnlvlblt", &Reader::hListLevelType, 1},
    {"pnlvlbody", &Reader::hListLevelType, 2},
    {"pnlvlcont", &Reader::hListLevelType, 3},
    {"pnord", &Reader::hListNumbering, 1},
    {"pnordt", &Reader::hListNumbering, 1},
    {"pnseclvl", &Reader::hSkip, 0},
    {"pntext", &Reader::hDest, int(D::ListText)},
    {"pntxta", &Reader::hPnText, int(D::PnAfter)},
    {"pntxtb", &Reader::hPnText, int(D::PnBefore)},
    {"pnucltr", &Reader::hListNumbering, int(QTextListFormat::ListUpperAlpha)},
    {"pnucrm", &Reader::hListNumbering, int(QTextListFormat::ListUpperRoman)},
    {"pngblip", &Reader::hPictureKind, 0},
    {"printim", &Reader::hSkip, 0},
    {"protusertbl", &Reader::hSkip, 0},
    {"qc", &Reader::hAlign, 1},
    {"qd", &Reader::hAlign, 3},
    {"qj", &Reader::hAlign, 3},
    {"ql", &Reader::hAlign, 0},
    {"qmspace", &Reader::hChar, 0x2005},
    {"qr", &Reader::hAlign, 2},
    {"rdblquote", &Reader::hChar, 0x201D},
    {"red", &Reader::hColor, 0},
    {"revtbl", &Reader::hSkip, 0},
    {"revtim", &Reader::hSkip, 0},
    {"ri", &Reader::hRightIndent, 0},
    {"row", &Reader::hRow, 0},
    {"rquote", &Reader::hChar, 0x2019},
    {"rsidtbl", &Reader::hSkip, 0},
    {"rtf", &Reader::hRtf, 0},
    {"rtlmark", &Reader::hChar, 0x200F},
    {"rxe", &Reader::hSkip, 0},
    {"sa", &Reader::hSpaceAfter, 0},
    {"sb", &Reader::hSpaceBefore, 0},
    {"scaps", &Reader::hCaps, 2},
    {"sect", &Reader::hPar, 0},
    {"shpinst", &Reader::hSkip, 0},
    {"shppict", &Reader::hShapePicture, 0},
    {"sl", &Reader::hLineSpacing, 0},
    {"slmult", &Reader::hLineMultiple, 0},
    {"sp", &Reader::hSkip, 0},
    {"strike", &Reader::hStrike, 0},
    {"striked", &Reader::hStrike, 0},
    {"stylesheet", &Reader::hSkip, 0},
    {"sub", &Reader::hVAlign, 2},
    {"subject", &Reader::hSkip, 0},
    {"super", &Reader::hVAlign, 1},
    {"tab", &Reader::hChar, '\t'},
    {"tc", &Reader::hSkip, 0},
    {"template", &Reader::hSkip, 0},
    {"themedata", &Reader::hSkip, 0},
    {"title", &Reader::hSkip, 0},
    {"trowd", &Reader::hRowDefaults, 0},
    {"txe", &Reader::hSkip, 0},
    {"u", &Reader::hUnicode, 0},
    {"uc", &Reader::hUnicodeSkip, 0},
    {"ud", &Reader::hUd, 0},
    {"ul", &Reader::hUnderline, Q::SingleUnderline},
    {"uld", &Reader::hUnderline, Q::DotLine},
    {"uldash", &Reader::hUnderline, Q::DashUnderline},
    {"uldashd", &Reader::hUnderline, Q::DashDotLine},
    {"uldashdd", &Reader::hUnderline, Q::DashDotDotLine},
    {"uldb", &Reader::hUnderline, Q::SingleUnderline},
    {"ulhair", &Reader::hUnderline, Q::SingleUnderline},
    {"ulhwave", &Reader::hUnderline, Q::WaveUnderline},
    {"ulldash", &Reader::hUnderline, Q::DashUnderline},
    {"ulnone", &Reader::hUnderline, Q::NoUnderline},
    {"ulth", &Reader::hUnderline, Q::SingleUnderline},
    {"ulthd", &Reader::hUnderline, Q::DotLine},
    {"ulthdash", &Reader::hUnderline, Q::DashUnderline},
    {"ulthdashd", &Reader::hUnderline, Q::DashDotLine},
    {"ulthdashdd", &Reader::hUnderline, Q::DashDotDotLine},
    {"ulthldash", &Reader::hUnderline, Q::DashUnderline},
    {"ululdbwave", &Reader::hUnderline, Q::WaveUnderline},
    {"ulw", &Reader::hUnderline, Q::SingleUnderline},
    {"ulwave", &Reader::hUnderline, Q::WaveUnderline},
    {"up", &Reader::hUpDown, 1},
    {"upr", &Reader::hUpr, 0},
    {"userprops", &Reader::hSkip, 0},
    {"v", &Reader::hHidden, 0},
    {"wbitmap", &Reader::hPictureKind, 5},
    {"wbmbitspixel", &Reader::hPictureSize, 6},
    {"wbmwidthbytes", &Reader::hPictureSize, 7},
    {"wgrffmtfilter", &Reader::hSkip, 0},
    {"wmetafile", &Reader::hMetafile, 0},
    {"xe", &Reader::hSkip, 0},
    {"xmlnstbl", &Reader::hSkip, 0},
    {"zwbo", &Reader::hChar, 0x200B},
    {"zwj", &Reader::hChar, 0x200D},
    {"zwnj", &Reader::hChar, 0x200C},
};

const std::vector<Word> &wordTable() {
    static const std::vector<Word> table = [] {
        std::vector<Word> v(std::begin(words), std::end(words));
        std::sort(v.begin(), v.end(), [](const Word &a, const Word &b) { return a.name < b.name; });
        return v;
    }();
    return table;
}

const Word *findWord(QByteArrayView name) {
    const auto &table = wordTable();
    const std::string_view key(name.data(), size_t(name.size()));
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const Word &w, std::string_view k) { return w.name < k; });
    if (it == table.end() || it->name != key)
        return nullptr;
    return &*it;
}

// ---------------------------------------------------------------------------------------

// Reads the opening "{\rtf" of bytes that looksLikeRtf; false when it is not there. Nothing
// after it can make reading fail.
bool openRtf(Tokenizer &tokens) {
    if (tokens.next().type != Token::GroupOpen)
        return false;
    const Token header = tokens.next();
    return header.type == Token::ControlWord && header.name == "rtf";
}

qsizetype rtfStart(const QByteArray &bytes) {
    qsizetype start = 0;
    while (start < bytes.size() && isWhiteSpace(bytes[start]))
        ++start;
    return start;
}

bool Reader::run(const QByteArray &bytes) {
    const qsizetype start = rtfStart(bytes);
    Tokenizer tokens(bytes.constData() + start, bytes.size() - start);
    if (!openRtf(tokens))
        return false;
    m_stack.append(m_state);
    m_state.destOwner = false;

    m_cursor.beginEditBlock();
    for (;;) {
        const Token t = tokens.next();
        if (t.type == Token::End || m_needsDocument)
            break;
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
        if (m_overflow > 0 || m_state.dest == Dest::Skip)
            continue;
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
            if (m_skip > 0) {
                --m_skip;
                break;
            }
            if (m_state.dest == Dest::Pict)
                m_picture.data.append(t.name.data(), t.name.size());
            break;
        default:
            break;
        }
        if (t.type != Token::ControlSymbol || t.symbol != '*')
            m_ignorable = false;
    }
    finish();
    m_cursor.endEditBlock();
    return true;
}

void Reader::groupOpen() {
    m_skip = 0;
    m_ignorable = false;
    if (m_overflow > 0 || m_stack.size() >= MaxGroupDepth) {
        ++m_overflow;
        return;
    }
    m_stack.append(m_state);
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
        m_listTextPending = true;
        break;
    case Dest::NoText:
        // \pn sets the list of the paragraph it stands in.
        m_state.para.pnType = closed.para.pnType;
        m_state.para.pnStyle = closed.para.pnStyle;
        m_state.para.pnLevel = closed.para.pnLevel;
        {
            const QString bullet = m_pnBefore.trimmed();
            m_state.para.pnBullet = bullet.isEmpty() ? 0 : bulletStyle(bullet.front());
            m_state.para.pnAffix = -1;
            if (closed.para.pnType != 1 &&
                (!m_pnBefore.isEmpty() || m_pnAfter != QLatin1String(".")) &&
                m_affixes.size() < 1000) {
                m_affixes.append({m_pnBefore, m_pnAfter});
                m_state.para.pnAffix = int(m_affixes.size() - 1);
            }
            break;
        }
    case Dest::LevelText:
        // The level's text: its length, then the bullet or the text around the number.
        if (!m_defLevels.isEmpty() && m_levelText.size() > 1)
            m_defLevels.last().bullet = m_levelText.at(1);
        break;
    case Dest::ListDef:
        if (m_defListId != 0)
            m_listDefs.insert(m_defListId, m_defLevels);
        break;
    case Dest::OverrideDef:
        if (m_overrideLs != 0)
            m_overrides.insert(m_overrideLs, m_overrideList);
        break;
    case Dest::ColorTable:
        if (m_colorSet) {
            m_colors.append(QColor(m_red, m_green, m_blue));
            m_colorSet = false;
        }
        break;
    default:
        break;
    }
}

void Reader::controlWord(const Token &t) {
    const Word *w = findWord(t.name);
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
        return;
    case '\\':
    case '{':
    case '}': {
        const char c = symbol;
        text(QByteArrayView(&c, 1));
        break;
    }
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
    const int font = m_state.dest == Dest::FontTable
                         ? m_fontDef
                         : (m_state.chr.font >= 0 ? m_state.chr.font : m_defaultFont);
    if (m_page && font == m_pageFont && m_ansiPage == m_pageAnsi)
        return *m_page;
    int page = 0;
    auto it = m_fonts.constFind(font);
    if (it != m_fonts.constEnd()) {
        if (it->cpg > 0)
            page = it->cpg;
        else if (it->charset >= 0)
            page = codepageForCharset(it->charset);
    }
    if (page == 0)
        page = m_ansiPage;
    m_page = &Codepage::get(page);
    m_pageFont = font;
    m_pageAnsi = m_ansiPage;
    return *m_page;
}

QString *Reader::sink() {
    switch (m_state.dest) {
    case Dest::Normal:
        if (m_state.chr.hidden)
            return nullptr;
        if (!m_text.isEmpty() && !(m_textChr == m_state.chr))
            flushText();
        m_textChr = m_state.chr;
        return &m_text;
    case Dest::FontTable: {
        if (m_fontDef < 0)
            return nullptr;
        Font &f = m_fonts[m_fontDef];
        return f.nameDone ? nullptr : &f.name;
    }
    case Dest::FieldInst:
        return m_state.field >= 0 ? &m_fields[m_state.field].instruction : nullptr;
    case Dest::PnBefore:
        return &m_pnBefore;
    case Dest::PnAfter:
        return &m_pnAfter;
    case Dest::LevelText:
        return &m_levelText;
    case Dest::ListText:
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
        for (char c : bytes) {
            const int v = hexValue(c);
            if (v < 0)
                continue;
            if (m_picture.nibble < 0) {
                m_picture.nibble = v;
            } else {
                m_picture.data.append(char(m_picture.nibble << 4 | v));
                m_picture.nibble = -1;
            }
        }
        return;
    case Dest::ColorTable:
        for (char c : bytes) {
            if (c == ';') {
                m_colors.append(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
                m_red = m_green = m_blue = 0;
                m_colorSet = false;
                m_formats.clear();
                m_lastValid = false;
            }
        }
        return;
    case Dest::FontTable: {
        const qsizetype semicolon = bytes.indexOf(';');
        if (semicolon >= 0) {
            if (semicolon > 0)
                text(bytes.first(semicolon));
            flushDoubleByte();
            if (m_fontDef >= 0)
                m_fonts[m_fontDef].nameDone = true;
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
    if (m_highSurrogate)
        dropHighSurrogate();
    const Codepage &page = currentPage();
    if (page.isDoubleByte()) {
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
    for (QChar &c : decoded) {
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator)
            c = QChar::LineSeparator;
    }
    decoded.remove(QChar(0));
    if (QString *out = sink())
        out->append(decoded);
}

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
    if (v < 0)
        v += 65536;
    emitUnicode(v < 0 ? char32_t(QChar::ReplacementCharacter) : char32_t(v));
    m_skip = m_state.uc;
}

// ---------------------------------------------------------------------------------------
// Tables of fonts and colours

void Reader::hFont(int, const Token &t) {
    if (m_state.dest == Dest::FontTable) {
        flushDoubleByte();
        m_fontDef = t.parameter;
        m_fonts[m_fontDef] = Font();
        m_pageFont = -2;
        m_formats.clear();
        m_lastValid = false;
        return;
    }
    m_state.chr.font = t.parameter;
}

void Reader::hFontCharset(int, const Token &t) {
    if (m_state.dest == Dest::FontTable && m_fontDef >= 0) {
        flushDoubleByte();
        m_fonts[m_fontDef].charset = t.parameter;
        m_pageFont = -2;
    }
}

void Reader::hFontCodepage(int, const Token &t) {
    if (m_state.dest == Dest::FontTable && m_fontDef >= 0) {
        flushDoubleByte();
        m_fonts[m_fontDef].cpg = qMax(0, t.parameter);
        m_pageFont = -2;
    }
}

void Reader::hColor(int arg, const Token &t) {
    if (m_state.dest != Dest::ColorTable)
        return;
    const int v = qBound(0, t.parameter, 255);
    (arg == 0 ? m_red : arg == 1 ? m_green : m_blue) = v;
    m_colorSet = true;
}

// ---------------------------------------------------------------------------------------
// Formats and paragraphs

QTextCharFormat Reader::charFormat(const CharState &c) {
    if (m_lastValid && c == m_lastChr)
        return m_lastFormat;
    auto it = m_formats.constFind(c);
    if (it == m_formats.constEnd()) {
        QTextCharFormat f;
        if (c.bold)
            f.setFontWeight(QFont::Bold);
        if (c.italic)
            f.setFontItalic(true);
        if (c.underline)
            f.setUnderlineStyle(QTextCharFormat::UnderlineStyle(c.underline));
        if (c.strike)
            f.setFontStrikeOut(true);
        if (c.valign)
            f.setVerticalAlignment(c.valign == 1 ? QTextCharFormat::AlignSuperScript
                                                 : QTextCharFormat::AlignSubScript);
        if (c.caps)
            f.setFontCapitalization(c.caps == 1 ? QFont::AllUppercase : QFont::SmallCaps);
        f.setFontPointSize(c.fontSize / 2.0);
        auto font = m_fonts.find(c.font >= 0 ? c.font : m_defaultFont);
        if (font != m_fonts.end()) {
            if (!font->resolved) {
                font->resolved = true;
                const QString name = font->name.trimmed();
                if (font->families.isEmpty() && !name.isEmpty()) {
                    // Past the limit a family is shown in the text's default font.
                    if (m_keptFamilies.contains(name) || m_keptFamilies.size() < MaxFonts) {
                        m_keptFamilies.insert(name);
                        font->families = QStringList(name);
                    }
                }
            }
            if (!font->families.isEmpty()) {
                f.setFontFamilies(font->families);
                // Qt hashes a list property by its length alone, so thousands of fonts would
                // share one hash bucket of the document's formats; the plain family name
                // hashes by its text.
                f.setProperty(QTextFormat::FontFamily, font->families.first());
            }
        }
        if (const QColor fg = color(c.fg); fg.isValid())
            f.setForeground(fg);
        if (const QColor bg = color(c.bg); bg.isValid())
            f.setBackground(bg);
        if (c.link >= 0 && c.link < m_links.size()) {
            f.setAnchor(true);
            f.setAnchorHref(m_links[c.link]);
        }
        it = m_formats.insert(c, f);
    }
    m_lastChr = c;
    m_lastFormat = *it;
    m_lastValid = true;
    return m_lastFormat;
}

// The colour shown for an index of the colour table: invalid for 0 (the default), for an
// index outside the table and for an entry without values.
QColor Reader::color(int index) {
    if (index <= 0 || index >= m_colors.size() || !m_colors[index].isValid())
        return {};
    if (m_colorMap.size() < m_colors.size())
        m_colorMap.resize(m_colors.size(), -1);
    int &shown = m_colorMap[index];
    if (shown < 0) {
        const QRgb wanted = m_colors[index].rgb();
        int nearest = -1;
        int distance = INT_MAX;
        for (int kept : std::as_const(m_keptColors)) {
            const QRgb have = m_colors[kept].rgb();
            const int dr = qRed(have) - qRed(wanted);
            const int dg = qGreen(have) - qGreen(wanted);
            const int db = qBlue(have) - qBlue(wanted);
            const int d = dr * dr + dg * dg + db * db;
            if (d < distance) {
                distance = d;
                nearest = kept;
            }
        }
        if (distance != 0 && m_keptColors.size() < MaxColors) {
            m_keptColors.append(index);
            nearest = index;
        }
        shown = nearest;
    }
    return m_colors[shown];
}

// listIndent: the levels of indent a list item gets from its list. Writers give an item's
// indent in \li and hang its marker with \fi; the list's own indent and the marker's room
// (360 twips) are taken off again.
QTextBlockFormat Reader::blockFormat(const ParaState &p, int listIndent) {
    if (m_blockValid && p.sameLayout(m_blockPara) && listIndent == m_blockIndent)
        return m_blockFormat;
    QTextBlockFormat f;
    static const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                               Qt::AlignJustify};
    if (p.align > 0 && p.align < 4)
        f.setAlignment(alignments[p.align]);
    double left = p.li / TwipsPerPixel;
    double first = p.fi / TwipsPerPixel;
    if (listIndent > 0) {
        left = qMax(0.0, left - listIndent * m_document->indentWidth());
        first = qMax(0.0, first + 360 / TwipsPerPixel);
    }
    if (qRound(left * TwipsPerPixel) != 0)
        f.setLeftMargin(left);
    if (p.ri)
        f.setRightMargin(p.ri / TwipsPerPixel);
    if (qRound(first * TwipsPerPixel) != 0)
        f.setTextIndent(first);
    if (p.sb)
        f.setTopMargin(p.sb / TwipsPerPixel);
    if (p.sa)
        f.setBottomMargin(p.sa / TwipsPerPixel);
    if (p.sl != 0) {
        if (p.slmult && p.sl > 0)
            f.setLineHeight(p.sl * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        else if (p.sl > 0)
            f.setLineHeight(p.sl / TwipsPerPixel, QTextBlockFormat::MinimumHeight);
        else
            f.setLineHeight(-p.sl / TwipsPerPixel, QTextBlockFormat::FixedHeight);
    }
    m_blockPara = p;
    m_blockIndent = listIndent;
    m_blockFormat = f;
    m_blockValid = true;
    return f;
}

void Reader::flushText() {
    if (m_text.isEmpty())
        return;
    beginContent();
    if (m_raw)
        m_raw->append(m_text);
    else
        m_cursor.insertText(m_text, charFormat(m_textChr));
    m_text.resize(0);
}

// Puts the cursor where the next content of the current paragraph goes.
void Reader::beginContent() {
    syncTables(tableLevel());
    if (m_pendingBreak) {
        // The new paragraph joins its list, if any, when it ends; joining the previous one's
        // list now and leaving it again would cost two more passes over that list.
        if (m_raw) {
            m_raw->append(QChar::ParagraphSeparator);
        } else {
            QTextBlockFormat format = m_cursor.blockFormat();
            format.clearProperty(QTextFormat::ObjectIndex);
            m_cursor.insertBlock(format);
        }
        m_pendingBreak = false;
    }
    resolveListText();
}

void Reader::syncTables(int level) {
    while (m_tables.size() > level)
        leaveTable();
    // A finished cell of the enclosing table hands on before a table nests in the next one.
    if (!m_tables.isEmpty())
        advanceCell(m_tables.last());
    while (m_tables.size() < level)
        enterTable();
}

void Reader::enterTable() {
    if (m_raw)
        m_needsDocument = true; // goes on as a table kept out, until the loop stops
    if (m_raw || m_tableCount >= MaxTables) {
        m_tables.append(OpenTable());
        m_pendingBreak = true;
        return;
    }
    ++m_tableCount;
    // A nested table's row definition comes after its cells: it starts with one column
    // and grows.
    const bool top = m_tables.isEmpty();
    const int columns = top ? qBound(1, int(m_row.cellx.size()), 64) : 1;
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setCellPadding(top && m_row.gap > 0 ? m_row.gap / TwipsPerPixel : 2);
    format.setCellSpacing(0);
    if (top && m_row.align == 1)
        format.setAlignment(Qt::AlignHCenter);
    else if (top && m_row.align == 2)
        format.setAlignment(Qt::AlignRight);
    if (top && m_row.cellx.size() == columns) {
        QList<QTextLength> widths;
        int left = m_row.left;
        for (int x : std::as_const(m_row.cellx)) {
            widths.append(QTextLength(QTextLength::FixedLength,
                                      qBound(1.0, (x - left) / TwipsPerPixel, MaxPictureSide)));
            left = x;
        }
        format.setColumnWidthConstraints(widths);
    }
    m_pendingBreak = false;
    OpenTable t;
    t.table = m_cursor.insertTable(1, columns, format);
    t.top = top;
    m_tables.append(t);
    startCell(m_tables.last());
}

// The row definition's look of the cell the cursor has just entered (top-level tables
// only: a nested row's definition comes after its cells).
void Reader::startCell(OpenTable &t) {
    if (!t.top)
        return;
    if (t.col >= m_row.cells.size())
        return;
    const CellDefinition &d = m_row.cells.at(t.col);
    if (const QColor background = color(d.background); background.isValid()) {
        QTextTableCell cell = t.table->cellAt(t.row, t.col);
        QTextCharFormat format = cell.format();
        format.setBackground(background);
        cell.setFormat(format);
    }
}

void Reader::trimRows(const OpenTable &t) {
    if (t.table && t.table->rows() > t.usedRows)
        t.table->removeRows(t.usedRows, t.table->rows() - t.usedRows);
}

void Reader::leaveTable() {
    const OpenTable t = m_tables.takeLast();
    if (!t.table) {
        m_pendingBreak = true;
        return;
    }
    trimRows(t);
    m_cursor.setPosition(t.table->lastPosition() + 1);
    m_pendingBreak = false;
}

void Reader::advanceCell(OpenTable &t) {
    if (!t.cellDone && !t.rowDone)
        return;
    if (!t.table) {
        t.cellDone = t.rowDone = false;
        m_pendingBreak = true;
        return;
    }
    if (t.rowDone) {
        ++t.row;
        t.col = 0;
        t.usedRows = t.row + 1;
        if (t.row >= t.table->rows())
            t.table->appendRows(rowBatch(t.row, t.table->columns()));
    } else if (t.col + 1 < MaxColumns) {
        ++t.col;
        if (t.col >= t.table->columns())
            t.table->appendColumns(1);
    } else {
        // More cells than any table has: the rest go on in the last cell.
        t.cellDone = false;
        m_cursor = t.table->cellAt(t.row, t.col).lastCursorPosition();
        m_cursor.insertBlock();
        m_pendingBreak = false;
        return;
    }
    t.cellDone = t.rowDone = false;
    m_cursor = t.table->cellAt(t.row, t.col).firstCursorPosition();
    m_pendingBreak = false;
    startCell(t);
}

void Reader::hCell(int nested, const Token &) {
    if (m_state.dest != Dest::Normal)
        return;
    if (nested && rawTableLevel() > MaxTableDepth) {
        paragraphEnd(); // a cell too deep: its text stays, as a paragraph
        return;
    }
    flushText();
    const int level = nested ? qBound(2, tableLevel(), MaxTableDepth) : 1;
    syncTables(level);
    if (m_pendingBreak) {
        m_cursor.insertBlock(); // \par right before \cell: an empty last paragraph
        m_pendingBreak = false;
    }
    resolveListText();
    applyBlock();
    m_tables.last().cellDone = true;
}

void Reader::hRow(int nested, const Token &) {
    if (m_state.dest != Dest::Normal && m_state.dest != Dest::NoText)
        return;
    if (nested && rawTableLevel() > MaxTableDepth)
        return;
    flushText();
    const int level = nested ? qBound(2, tableLevel(), MaxTableDepth) : 1;
    if (m_tables.size() < level)
        return;
    while (m_tables.size() > level)
        leaveTable();
    OpenTable &t = m_tables.last();
    t.rowDone = true;
    t.cellDone = false;
}

void Reader::paragraphEnd() {
    if (m_state.dest != Dest::Normal)
        return;
    flushText();
    beginContent();
    applyBlock();
    m_pendingBreak = true;
}

void Reader::applyBlock() {
    if (m_raw)
        return; // formats and lists only
    const int style = listStyle(m_state.para);
    const bool old = m_state.para.pnType != 0;
    const int level = old ? m_state.para.pnLevel : m_state.para.ilvl;
    m_cursor.setBlockFormat(blockFormat(m_state.para, style < 0 ? level + 1 : 0));
    if (style >= 0) {
        if (!old)
            m_pnLists.clear(); // old-style numbering ends at the first paragraph outside it
        return;
    }
    const qint64 key = old ? (qint64(style) << 8 | level) : (qint64(m_state.para.ls) << 8 | level);
    QTextListFormat format;
    format.setStyle(QTextListFormat::Style(style));
    format.setIndent(level + 1);
    if (old && m_state.para.pnAffix >= 0 && m_state.para.pnAffix < m_affixes.size()) {
        const auto &affix = m_affixes.at(m_state.para.pnAffix);
        if (!affix.first.isEmpty())
            format.setNumberPrefix(affix.first);
        format.setNumberSuffix(affix.second);
    }
    addToList(old ? m_pnLists : m_lists, key, style, format);
}

// Puts the cursor's paragraph into the list of key, or into a new one of format.
QTextList *Reader::addToList(QHash<qint64, QPointer<QTextList>> &lists, qint64 key, int style,
                             const QTextListFormat &format) {
    QTextList *list = lists.value(key);
    if (!list && m_listCount >= MaxLists)
        list = m_lastListOfStyle.value(style);
    if (list && list->count() < MaxListItems) {
        list->add(m_cursor.block());
        lists.insert(key, list);
        return list;
    }
    if (m_listCount >= MaxLists)
        return nullptr; // the paragraph stays outside any list
    ++m_listCount;
    list = m_cursor.createList(list ? list->format() : format);
    lists.insert(key, list);
    m_lastListOfStyle.insert(style, list);
    return list;
}

int Reader::listStyle(const ParaState &p) const {
    switch (p.pnType) {
    case 1:
        return p.pnBullet < 0 ? p.pnBullet : int(QTextListFormat::ListDisc);
    case 2:
    case 4:
        return p.pnStyle < 0 ? p.pnStyle : 1;
    case 3:
        return 0;
    default:
        break;
    }
    if (p.ls <= 0)
        return 0;
    auto it = m_overrides.constFind(p.ls);
    if (it == m_overrides.constEnd())
        return 1;
    auto def = m_listDefs.constFind(*it);
    if (def == m_listDefs.constEnd() || p.ilvl >= def->size())
        return 1;
    switch (def->at(p.ilvl).nfc) {
    case 0:
        return QTextListFormat::ListDecimal;
    case 1:
        return QTextListFormat::ListUpperRoman;
    case 2:
        return QTextListFormat::ListLowerRoman;
    case 3:
        return QTextListFormat::ListUpperAlpha;
    case 4:
        return QTextListFormat::ListLowerAlpha;
    case 23:
        return bulletStyle(def->at(p.ilvl).bullet);
    default:
        return 1;
    }
}

void Reader::resolveListText() {
    if (!m_listTextPending)
        return;
    m_listTextPending = false;
    QString text;
    text.swap(m_listText);
    if (listStyle(m_state.para) < 0 || text.isEmpty())
        return;
    // A list the reader cannot tell: its number stays as the writer showed it.
    if (m_raw)
        m_raw->append(text);
    else
        m_cursor.insertText(text, charFormat(m_listTextChr));
}

void Reader::hListLevelType(int arg, const Token &t) {
    m_state.para.pnType = arg;
    m_state.para.pnLevel = arg == 4 ? qBound(0, t.parameter - 1, 8) : 0;
}

void Reader::hListOverride(int, const Token &t) {
    if (m_state.dest == Dest::OverrideDef)
        m_overrideLs = t.parameter;
    else
        m_state.para.ls = t.parameter;
}

void Reader::hListDef(int, const Token &) {
    if (m_state.dest != Dest::NoText)
        return;
    setDest(Dest::ListDef);
    m_defListId = 0;
    m_defLevels.clear();
}

void Reader::hListDefLevel(int, const Token &) {
    if (m_state.dest == Dest::ListDef && m_defLevels.size() < 9)
        m_defLevels.append(ListLevel());
}

void Reader::hLevelFormat(int, const Token &t) {
    if (m_state.dest == Dest::ListDef && !m_defLevels.isEmpty())
        m_defLevels.last().nfc = t.parameter;
}

void Reader::hListId(int, const Token &t) {
    if (m_state.dest == Dest::ListDef)
        m_defListId = t.parameter;
    else if (m_state.dest == Dest::OverrideDef)
        m_overrideList = t.parameter;
}

void Reader::hOverrideDef(int, const Token &) {
    if (m_state.dest != Dest::NoText)
        return;
    setDest(Dest::OverrideDef);
    m_overrideLs = 0;
    m_overrideList = 0;
}

// ---------------------------------------------------------------------------------------
// Fields

void Reader::hField(int, const Token &) {
    if (m_fields.size() >= 100000)
        return;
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
    if (!field.linkKnown) {
        field.linkKnown = true;
        const QString href = hyperlink(field.instruction);
        if (!href.isEmpty()) {
            m_links.append(href);
            field.link = int(m_links.size() - 1);
        }
    }
    if (field.link >= 0)
        m_state.chr.link = field.link;
}

// The target of a HYPERLINK field: HYPERLINK "url" [\l "anchor"] [\o "tip"] ...
QString Reader::hyperlink(const QString &instruction) const {
    QStringView s = QStringView(instruction).trimmed();
    if (!s.startsWith(u"HYPERLINK", Qt::CaseInsensitive))
        return {};
    s = s.sliced(9);
    QString url;
    QString anchor;
    bool wantAnchor = false;
    bool skipArgument = false;
    while (!s.isEmpty()) {
        s = s.trimmed();
        if (s.isEmpty())
            break;
        QString argument;
        if (s.front() == u'\\' && s.size() > 1) {
            const QChar sw = s.at(1);
            s = s.sliced(2);
            wantAnchor = sw == u'l';
            skipArgument = sw == u'o' || sw == u't';
            continue;
        }
        if (s.front() == u'"') {
            const qsizetype end = s.indexOf(u'"', 1);
            argument = (end < 0 ? s.sliced(1) : s.sliced(1, end - 1)).toString();
            s = end < 0 ? QStringView() : s.sliced(end + 1);
        } else {
            qsizetype end = 0;
            while (end < s.size() && !s.at(end).isSpace())
                ++end;
            argument = s.first(end).toString();
            s = s.sliced(end);
        }
        if (wantAnchor)
            anchor = argument;
        else if (!skipArgument && url.isEmpty())
            url = argument;
        wantAnchor = skipArgument = false;
    }
    if (!anchor.isEmpty())
        url += u'#' + anchor;
    return url;
}

// ---------------------------------------------------------------------------------------
// Pictures

void Reader::hPicture(int, const Token &) {
    setDest(Dest::Pict);
    m_picture = Picture();
}

void Reader::hPictureKind(int arg, const Token &t) {
    static const char *const kinds[] = {ImageKindPng,       ImageKindJpeg,    ImageKindEmf,
                                        ImageKindDib,       ImageKindMacPict, ImageKindWbmp,
                                        ImageKindPmMetafile};
    if (m_state.dest != Dest::Pict)
        return;
    m_picture.kind = kinds[arg];
    if (m_picture.kind == ImageKindPmMetafile)
        m_picture.metafileMode = t.parameter;
}

void Reader::hPictureSize(int arg, const Token &t) {
    if (m_state.dest != Dest::Pict)
        return;
    const int v = t.parameter;
    switch (arg) {
    case 0:
        m_picture.picw = v;
        break;
    case 1:
        m_picture.pich = v;
        break;
    case 2:
        m_picture.goalw = v;
        break;
    case 3:
        m_picture.goalh = v;
        break;
    case 4:
        m_picture.scalex = v;
        break;
    case 5:
        m_picture.scaley = v;
        break;
    case 6:
        m_picture.bitsPixel = v;
        break;
    case 7:
        m_picture.widthBytes = v;
        break;
    }
}

void Reader::finishPicture() {
    Picture p = std::move(m_picture);
    m_picture = Picture();
    if (m_state.dest != Dest::Normal || m_state.chr.hidden)
        return;
    if (m_raw) {
        // A picture is one object character in the text, which plain text leaves out.
        flushText();
        beginContent();
        m_raw->append(QChar::ObjectReplacementCharacter);
        return;
    }
    const char *kind = p.kind ? p.kind : ImageKindWmf;
    if (!p.kind)
        p.metafileMode = 8;
    // The name says what the picture looks like: its bytes and what decoding them takes.
    // Nothing is decoded here: a text is drawn only where it is shown (showPictures).
    QByteArray content = kind;
    if (kind == ImageKindWbmp)
        content += ' ' + QByteArray::number(p.picw) + ' ' + QByteArray::number(p.pich) + ' ' +
                   QByteArray::number(p.bitsPixel) + ' ' + QByteArray::number(p.widthBytes);
    content += '\n' + p.data;
    QTextImageFormat format;
    format.setName(pictureName(content));
    format.setProperty(ImageDataProperty, p.data);
    format.setProperty(ImageKindProperty, QString::fromLatin1(kind));
    if (kind == ImageKindWmf || kind == ImageKindPmMetafile)
        format.setProperty(ImageMetafileModeProperty, p.metafileMode);
    if (kind == ImageKindWbmp) {
        format.setProperty(ImageBitmapWidthProperty, p.picw);
        format.setProperty(ImageBitmapHeightProperty, p.pich);
        format.setProperty(ImageBitsPixelProperty, p.bitsPixel);
        format.setProperty(ImageRowBytesProperty, p.widthBytes);
    }
    const QSize pixels = storedPictureSize(format);
    // Metafile extents are hundredths of a millimetre; bitmaps and QuickDraw give pixels.
    const bool himetric =
        kind == ImageKindWmf || kind == ImageKindEmf || kind == ImageKindPmMetafile;

    // Shown size: the goal size in twips, else the picture's own (pixels for bitmaps,
    // hundredths of a millimetre for metafiles).
    double w = 0;
    double h = 0;
    if (p.goalw > 0)
        w = p.goalw / TwipsPerPixel;
    else if (!pixels.isEmpty())
        w = pixels.width();
    else if (p.picw > 0)
        w = himetric ? p.picw * 96.0 / 2540.0 : p.picw;
    if (p.goalh > 0)
        h = p.goalh / TwipsPerPixel;
    else if (!pixels.isEmpty())
        h = pixels.height();
    else if (p.pich > 0)
        h = himetric ? p.pich * 96.0 / 2540.0 : p.pich;
    if (p.scalex > 0)
        w = w * p.scalex / 100.0;
    if (p.scaley > 0)
        h = h * p.scaley / 100.0;
    if (w < 1 || h < 1)
        w = h = 32;
    w = qBound(1.0, w, MaxPictureSide);
    h = qBound(1.0, h, MaxPictureSide);
    format.setWidth(w);
    format.setHeight(h);

    flushText();
    beginContent();
    const QTextCharFormat around = charFormat(m_state.chr);
    if (around.isAnchor()) {
        format.setAnchor(true);
        format.setAnchorHref(around.anchorHref());
    }
    m_cursor.insertImage(format);
}

void Reader::finish() {
    if (m_highSurrogate)
        dropHighSurrogate();
    flushDoubleByte();
    m_state.dest = Dest::Normal;
    m_state.chr.hidden = 0;
    flushText();
    if (!m_pendingBreak) {
        resolveListText();
        applyBlock();
    }
    for (const OpenTable &t : std::as_const(m_tables))
        trimRows(t);
}

} // namespace

bool looksLikeRtf(const QByteArray &bytes) {
    qsizetype i = 0;
    while (i < bytes.size() && isWhiteSpace(bytes[i]))
        ++i;
    return QByteArrayView(bytes).sliced(i).startsWith("{\\rtf");
}

bool looksLikeDamagedRtf(const QByteArray &bytes) {
    if (looksLikeRtf(bytes))
        return false;
    // Words that every RTF writer puts into its opening and no plain text begins with.
    const QByteArrayView head = QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 128));
    for (const char *word : {"\\rtf", "\\ansi", "\\fonttbl", "\\deff", "\\pard", "\\viewkind"}) {
        if (head.contains(QByteArrayView(word)))
            return true;
    }
    return false;
}

orvant::Status check(const QByteArray &bytes) {
    if (!looksLikeRtf(bytes))
        return {};
    const qsizetype start = rtfStart(bytes);
    Tokenizer tokens(bytes.constData() + start, bytes.size() - start);
    if (!openRtf(tokens))
        return orvant::Status::failure(LoadError);
    return {};
}

namespace {

QString plainTextOf(const QByteArray &bytes) {
    QString text = decodeCp1251(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar(0xFDD0), QChar(QChar::ReplacementCharacter));
    text.replace(QChar(0xFDD1), QChar(QChar::ReplacementCharacter));
    text.remove(QChar(0));
    return text;
}

} // namespace

QString readRawText(const QByteArray &bytes) {
    if (!looksLikeRtf(bytes))
        return plainTextOf(bytes).replace(u'\n', QChar::ParagraphSeparator);
    QString raw;
    Reader reader(&raw);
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

orvant::Status read(const QByteArray &bytes, QTextDocument *document) {
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    document->clear();
    bool ok = true;
    if (looksLikeRtf(bytes)) {
        Reader reader(document);
        ok = reader.run(bytes);
    } else {
        const QString text = plainTextOf(bytes);
        if (!text.isEmpty())
            QTextCursor(document).insertText(text);
    }
    if (!ok)
        document->clear();
    document->setUndoRedoEnabled(undo);
    if (!ok)
        return orvant::Status::failure(LoadError);
    return {};
}

} // namespace rtf
