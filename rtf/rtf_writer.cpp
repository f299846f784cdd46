#include "rtf/rtf_writer.h"

#include "rtf/cp1251.h"

#include "rtf/rtf_document.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace rtf {

namespace {

const QString SaveError = QStringLiteral("Failed to Save Stream");

constexpr char HexDigits[] = "0123456789abcdef";

// Width of the text area that percentages and equal splits refer to: A4 less Word's margins.
constexpr int TableWidthTwips = 9638;
constexpr int DefaultCellGapTwips = 108;
// Beyond this many tables and cells in a document, or tables nested deeper than this, column
// widths come from the content's own widths instead of a layout: laying out nested tables
// costs time that doubles with each level, and a layout of a million cells a gigabyte.
constexpr int MaxLaidOutTableDepth = 2;
constexpr int MaxLaidOutCells = 5000;
constexpr int ListMarkerTwips = 360; // room for a bullet or number left of an item's text

// A transparent brush paints nothing; RTF has no alpha, so it is no colour at all.
bool visible(const QBrush &brush) {
    return brush.style() != Qt::NoBrush && brush.color().alpha() > 0;
}

// RTF parameters are signed 32-bit; lengths that come from code can be anything.
int rtfInt(qreal value) {
    if (!(value == value)) // NaN
        return 0;
    return static_cast<int>(std::lround(qBound(-2e9, value, 2e9)));
}

int twips(qreal px) {
    return rtfInt(px * TwipsPerPixel);
}

void appendNumber(QByteArray &out, const char *word, qint64 n) {
    out += word;
    out += QByteArray::number(n);
}

class Writer {
public:
    explicit Writer(const QTextDocument &document)
        : m_document(document)
        , m_defaultFont(document.defaultFont()) {}

    orvant::Status run(QByteArray *out);

private:
    struct Font {
        QString name;
        int charset;
    };

    // depth: 0 outside tables, 1 in a cell, 2 in a cell of a table inside a cell, ...
    void writeFrameContents(QTextFrame::iterator it, int depth);
    void writeTable(const QTextTable &table, int depth);
    QList<int> shownColumnWidths(const QTextTable &table);
    // Widths in pixels that content asks for without wrapping: its widest line, the tables in
    // it at the widths of their columns.
    QList<qreal> naturalColumnWidths(const QTextTable &table);
    qreal naturalWidth(QTextFrame::iterator it);
    qreal naturalBlockWidth(const QTextBlock &block);
    // Whether the document's tables are few and shallow enough to be laid out for widths.
    bool tablesLaidOut();
    void writeBlock(const QTextBlock &block, int depth);
    void writeListMarker(const QTextBlock &block, const QTextList &list);
    int listNumber(const QTextList &list);
    void writeFragmentText(QStringView text);
    void writeImage(const QTextImageFormat &format);
    void openField(const QString &href);
    void closeField();
    // Puts the format's controls in effect; true when it opened a group the caller must close.
    bool setCharFormat(int index, const QTextCharFormat &format);

    QByteArray charControls(const QTextCharFormat &format);
    QByteArray blockControls(const QTextBlockFormat &format, const QTextList *list);
    static void encodeText(QByteArray &out, QStringView text);

    int fontIndex(const QString &name, int charset = 204);
    int colorIndex(const QColor &color);
    QString familyOf(const QTextCharFormat &format) const;

    const QTextDocument &m_document;
    const QFont m_defaultFont;
    QByteArray m_body;
    QList<Font> m_fonts;
    QHash<std::pair<QString, int>, int> m_fontIndex; // by name and charset
    QList<QRgb> m_colors;
    QHash<QRgb, int> m_colorIndex;
    QHash<int, QByteArray> m_charCache;  // by format index in the document
    QHash<int, QByteArray> m_blockCache; // by format index, blocks outside lists
    QHash<QString, QByteArray> m_pictureCache;
    QList<QByteArray> m_lists; // \\listtable entries; list N is \\lsN and \\listidN
    QHash<const QTextList *, int> m_listNumbers;
    QByteArray m_currentControls; // character controls in effect; empty after a group opens
    QString m_fieldHref;
    QByteArray m_controlsBeforeField;
    bool m_needPar = false;
    int m_availableWidth = TableWidthTwips; // for tables: the page's or the cell's
    // A copy laid out at the page's width, for documents that no view lays out.
    std::unique_ptr<QTextDocument> m_measured;
    int m_tablesLaidOut = -1;            // tablesLaidOut(), once known
    QHash<int, QFontMetricsF> m_metrics; // by character format index
    bool m_failed = false;
};

orvant::Status Writer::run(QByteArray *out) {
    fontIndex(m_defaultFont.family().isEmpty() ? QStringLiteral("Arial") : m_defaultFont.family());
    m_body.reserve(m_document.characterCount() * 2 + 256);

    // rootFrame() makes a frame that the document then keeps; a text without tables or
    // frames has none yet, and its blocks are all there is to write.
    const QList<QTextFormat> formats = m_document.allFormats();
    if (std::any_of(formats.begin(), formats.end(),
                    [](const QTextFormat &f) { return f.isFrameFormat(); })) {
        writeFrameContents(m_document.rootFrame()->begin(), 0);
    } else {
        for (QTextBlock block = m_document.begin(); block.isValid() && !m_failed;
             block = block.next())
            writeBlock(block, 0);
    }
    if (m_failed)
        return orvant::Status::failure(SaveError);

    QByteArray head;
    head.reserve(256 + m_fonts.size() * 40 + m_colors.size() * 24);
    head += "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049\\uc1{\\fonttbl";
    for (qsizetype i = 0; i < m_fonts.size(); ++i) {
        appendNumber(head, "{\\f", i);
        appendNumber(head, "\\fnil\\fcharset", m_fonts[i].charset);
        head += ' ';
        encodeText(head, QString(m_fonts[i].name).remove(u';')); // ';' ends the name
        head += ";}";
    }
    head += "}\r\n{\\colortbl ;";
    for (QRgb rgb : std::as_const(m_colors)) {
        appendNumber(head, "\\red", qRed(rgb));
        appendNumber(head, "\\green", qGreen(rgb));
        appendNumber(head, "\\blue", qBlue(rgb));
        head += ';';
    }
    head += "}\r\n";
    if (!m_lists.isEmpty()) {
        head += "{\\*\\listtable";
        for (const QByteArray &list : std::as_const(m_lists))
            head += list;
        head += "}\r\n{\\*\\listoverridetable";
        for (qsizetype i = 1; i <= m_lists.size(); ++i) {
            appendNumber(head, "{\\listoverride\\listid", i);
            appendNumber(head, "\\listoverridecount0\\ls", i);
            head += '}';
        }
        head += "}\r\n";
    }
    head += "\\viewkind4";

    out->reserve(out->size() + head.size() + m_body.size() + 4);
    out->append(head);
    out->append(m_body);
    out->append("}\r\n");
    return {};
}

void Writer::writeFrameContents(QTextFrame::iterator it, int depth) {
    for (; !it.atEnd() && !m_failed; ++it) {
        if (QTextFrame *frame = it.currentFrame()) {
            if (auto *table = qobject_cast<QTextTable *>(frame))
                writeTable(*table, depth);
            else
                writeFrameContents(frame->begin(), depth);
        } else {
            writeBlock(it.currentBlock(), depth);
        }
    }
}

// Rows of a top-level table are \trowd...\cellx, the cells, \row. A table inside a cell is
// written as Word nests tables: \itapN paragraphs, \nestcell, and the row's definition after
// its cells in \nesttableprops, with a plain \par for readers that know no nesting.
void Writer::writeTable(const QTextTable &table, int outerDepth) {
    const int rows = table.rows();
    const int columns = table.columns();
    if (rows <= 0 || columns <= 0)
        return;
    if (outerDepth >= MaxTableDepth) {
        // deeper than readers follow: the cells' text becomes paragraphs of the cell around
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const QTextTableCell cell = table.cellAt(r, c);
                if (cell.row() == r && cell.column() == c)
                    writeFrameContents(cell.begin(), outerDepth);
            }
        return;
    }
    const int depth = outerDepth + 1;
    if (m_needPar)
        m_body += "\\par\r\n"; // ends the cell's paragraph before the nested table

    const QTextTableFormat format = table.format();
    const int available = m_availableWidth;
    int total = available;
    const QTextLength width = format.width();
    if (width.type() == QTextLength::FixedLength && width.rawValue() > 0)
        total = twips(width.rawValue());
    else if (width.type() == QTextLength::PercentageLength && width.rawValue() > 0)
        total = static_cast<int>(available * qMin(width.rawValue(), 100.0) / 100.0);

    const QList<QTextLength> constraints = format.columnWidthConstraints();
    const int gap = format.cellPadding() > 0 ? twips(format.cellPadding()) : DefaultCellGapTwips;
    QList<int> widths(columns, 0);
    QList<int> shown;
    int fixed = 0;
    int variable = 0;
    for (int c = 0; c < columns; ++c) {
        const QTextLength length = c < constraints.size() ? constraints[c] : QTextLength();
        if (length.type() == QTextLength::FixedLength) {
            widths[c] = twips(length.rawValue());
        } else if (length.type() == QTextLength::PercentageLength) {
            widths[c] = static_cast<int>(total * length.rawValue() / 100.0);
        } else {
            // A column that takes the width of its content (a pasted table, say) keeps the
            // width it is shown with; RTF knows only fixed cells, and an even share of the
            // page would make a small table page-wide.
            if (shown.isEmpty())
                shown = shownColumnWidths(table);
            if (shown[c] > 0)
                widths[c] = shown[c] + 2 * gap;
            else
                ++variable;
        }
        fixed += widths[c];
    }
    const int share = variable > 0 ? qMax(360, (total - fixed) / variable) : 0;
    QList<int> right(columns);
    int x = 0;
    for (int c = 0; c < columns; ++c) {
        x += widths[c] > 0 ? widths[c] : share;
        right[c] = x;
    }

    QByteArray rowHead = "\\trowd";
    appendNumber(rowHead, "\\trgaph", gap);
    const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignHCenter)
        rowHead += "\\trqc";
    else if (align & (Qt::AlignRight | Qt::AlignTrailing))
        rowHead += "\\trqr";
    QByteArray borders;
    if (format.border() > 0 && format.borderStyle() != QTextFrameFormat::BorderStyle_None) {
        QByteArray border;
        appendNumber(border, "\\brdrs\\brdrw", qBound(1, twips(format.border()), 75));
        borders = "\\clbrdrt" + border + "\\clbrdrl" + border + "\\clbrdrb" + border + "\\clbrdrr" +
                  border;
    }

    QByteArray definition;
    for (int r = 0; r < rows && !m_failed; ++r) {
        definition = rowHead;
        QList<QTextTableCell> cells;
        QList<bool> continued;
        QList<int> widthOf;
        for (int c = 0; c < columns;) {
            const QTextTableCell cell = table.cellAt(r, c);
            const int first = qMax(cell.column(), 0);
            const int last = qBound(c, first + cell.columnSpan() - 1, columns - 1);
            const bool cont = cell.row() != r;
            if (cont)
                definition += "\\clvmrg";
            else if (cell.rowSpan() > 1)
                definition += "\\clvmgf";
            const QBrush background = cell.format().background();
            if (visible(background))
                appendNumber(definition, "\\clcbpat", colorIndex(background.color()));
            definition += borders;
            appendNumber(definition, "\\cellx", right[last]);
            cells.append(cell);
            continued.append(cont);
            widthOf.append(right[last] - (first > 0 ? right[first - 1] : 0));
            c = last + 1;
        }
        definition += "\r\n";
        if (depth == 1)
            m_body += definition;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            m_needPar = false;
            if (continued[i]) {
                m_body += "\\pard\\intbl";
                if (depth > 1)
                    appendNumber(m_body, "\\itap", depth);
            } else {
                m_availableWidth = qMax(360, widthOf[i] - 2 * DefaultCellGapTwips);
                writeFrameContents(cells[i].begin(), depth);
                m_availableWidth = available;
            }
            m_body += depth == 1 ? "\\cell " : "\\nestcell ";
        }
        if (depth == 1) {
            m_body += "\\row\r\n";
        } else {
            m_body += "{\\*\\nesttableprops";
            m_body += definition;
            m_body += "\\nestrow}{\\nonesttables\\par}\r\n";
        }
    }
    m_needPar = false;
}

// The width in twips of the text of each column as a layout at the page's width shows it
// (the document's own layout when a view gives it a width); 0 for a column no cell of its
// own measures, such as one covered only by merged cells.
namespace {

// Counts the tables and cells in frame and the deepest nesting of tables below it, stopping
// once either is over the limits.
void countTables(QTextFrame *frame, int depth, int *cells, int *deepest) {
    for (QTextFrame *child : frame->childFrames()) {
        if (*cells > MaxLaidOutCells || *deepest > MaxLaidOutTableDepth)
            return;
        int childDepth = depth;
        if (auto *table = qobject_cast<QTextTable *>(child)) {
            *cells += 1 + table->rows() * table->columns();
            childDepth = depth + 1;
            *deepest = qMax(*deepest, childDepth);
        }
        countTables(child, childDepth, cells, deepest);
    }
}

} // namespace

bool Writer::tablesLaidOut() {
    if (m_tablesLaidOut < 0) {
        int cells = 0;
        int deepest = 0;
        countTables(m_document.rootFrame(), 0, &cells, &deepest);
        m_tablesLaidOut = cells <= MaxLaidOutCells && deepest <= MaxLaidOutTableDepth;
    }
    return m_tablesLaidOut != 0;
}

qreal Writer::naturalBlockWidth(const QTextBlock &block) {
    qreal line = 0;
    qreal widest = 0;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            line += format.toImageFormat().width();
            continue;
        }
        auto metrics = m_metrics.constFind(fragment.charFormatIndex());
        if (metrics == m_metrics.constEnd()) {
            QFont font = format.font().resolve(m_document.defaultFont());
            metrics = m_metrics.insert(fragment.charFormatIndex(), QFontMetricsF(font));
        }
        const QString text = fragment.text();
        qsizetype start = 0;
        for (;;) {
            const qsizetype end = text.indexOf(QChar::LineSeparator, start);
            line += metrics->horizontalAdvance(
                QStringView(text)
                    .mid(start, end < 0 ? text.size() - start : end - start)
                    .toString());
            if (end < 0)
                break;
            widest = qMax(widest, line);
            line = 0;
            start = end + 1;
        }
    }
    const QTextBlockFormat f = block.blockFormat();
    return qMax(widest, line) + f.leftMargin() + f.rightMargin() +
           f.indent() * m_document.indentWidth();
}

qreal Writer::naturalWidth(QTextFrame::iterator it) {
    qreal widest = 0;
    for (; !it.atEnd(); ++it) {
        if (QTextFrame *frame = it.currentFrame()) {
            if (auto *table = qobject_cast<QTextTable *>(frame)) {
                const qreal gap = table->format().cellPadding() > 0
                                      ? table->format().cellPadding()
                                      : DefaultCellGapTwips / TwipsPerPixel;
                qreal sum = 0;
                for (const qreal w : naturalColumnWidths(*table))
                    sum += w + 2 * gap;
                widest = qMax(widest, sum);
            } else {
                widest = qMax(widest, naturalWidth(frame->begin()));
            }
        } else {
            widest = qMax(widest, naturalBlockWidth(it.currentBlock()));
        }
    }
    return widest;
}

QList<qreal> Writer::naturalColumnWidths(const QTextTable &table) {
    QList<qreal> result(table.columns(), 0);
    for (int r = 0; r < table.rows(); ++r) {
        for (int c = 0; c < table.columns(); ++c) {
            const QTextTableCell cell = table.cellAt(r, c);
            if (cell.row() != r || cell.column() != c || cell.columnSpan() != 1)
                continue;
            result[c] = qMax(result[c], naturalWidth(cell.begin()));
        }
    }
    return result;
}

QList<int> Writer::shownColumnWidths(const QTextTable &table) {
    QList<int> result(table.columns(), 0);
    if (!tablesLaidOut()) {
        // As a layout would show them: no column wider than the room the table has.
        const qreal room = m_availableWidth / TwipsPerPixel;
        const QList<qreal> natural = naturalColumnWidths(table);
        for (int c = 0; c < table.columns(); ++c)
            result[c] = natural[c] > 0 ? twips(qMin(natural[c], room)) : 0;
        return result;
    }
    const QTextTable *laid = &table;
    if (m_document.pageSize().width() <= 0) {
        if (!m_measured) {
            m_measured.reset(m_document.clone());
            m_measured->setTextWidth(TableWidthTwips / TwipsPerPixel);
        }
        // The copy holds the same text at the same positions: the table starting and ending
        // where this one does is its copy.
        laid = nullptr;
        for (QTextFrame *frame = m_measured->frameAt(table.firstPosition()); frame;
             frame = frame->parentFrame()) {
            if (frame->firstPosition() == table.firstPosition() &&
                frame->lastPosition() == table.lastPosition()) {
                laid = qobject_cast<const QTextTable *>(frame);
                break;
            }
        }
        if (!laid || laid->rows() != table.rows() || laid->columns() != table.columns())
            return result;
    }
    const QTextDocument *document = laid->document();
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    for (int c = 0; c < laid->columns(); ++c) {
        for (int r = 0; r < laid->rows(); ++r) {
            const QTextTableCell cell = laid->cellAt(r, c);
            if (cell.row() != r || cell.column() != c || cell.columnSpan() != 1)
                continue;
            // Every line of a cell is as wide as the cell's text area, less the margins of
            // its paragraph.
            const QTextBlock block = cell.firstCursorPosition().block();
            const QTextBlockFormat f = block.blockFormat();
            const qreal px = layout->blockBoundingRect(block).width() + f.leftMargin() +
                             f.rightMargin() + f.indent() * document->indentWidth();
            if (px > 0)
                result[c] = twips(px);
            break;
        }
    }
    return result;
}

// Every paragraph outside tables ends with \par, the last one too, as rich edit controls
// write it: readers take a final \par as the end of the last paragraph, not as a new one.
// Paragraphs of a cell are separated by \par and the last one ends with \cell.
void Writer::writeBlock(const QTextBlock &block, int depth) {
    if (depth > 0) {
        if (m_needPar)
            m_body += "\\par\r\n";
        m_needPar = true;
    }

    m_body += "\\pard";
    if (depth > 0)
        m_body += "\\intbl";
    if (depth > 1)
        appendNumber(m_body, "\\itap", depth);
    const QTextList *list = block.textList();
    if (list) {
        writeListMarker(block, *list);
        m_body += blockControls(block.blockFormat(), list);
        appendNumber(m_body, "\\ls", listNumber(*list));
    } else {
        const int index = block.blockFormatIndex();
        auto cached = m_blockCache.constFind(index);
        if (cached == m_blockCache.constEnd())
            cached = m_blockCache.insert(index, blockControls(block.blockFormat(), nullptr));
        m_body += *cached;
    }
    m_body += ' ';

    bool empty = true;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd() && !m_failed; ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        empty = false;
        const QTextCharFormat format = fragment.charFormat();
        const QString href = format.isAnchor() ? format.anchorHref() : QString();
        if (href != m_fieldHref) {
            closeField();
            if (!href.isEmpty())
                openField(href);
        }
        const bool picture = format.isImageFormat();
        // A picture needs no font, so its format would only switch the state back and forth.
        bool group = false;
        if (!picture || format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            group = setCharFormat(fragment.charFormatIndex(), format);
        if (picture) {
            const QTextImageFormat image = format.toImageFormat();
            for (int i = 0; i < fragment.length() && !m_failed; ++i)
                writeImage(image);
        } else {
            writeFragmentText(fragment.text());
        }
        if (group)
            m_body += '}';
    }
    closeField();
    // An empty paragraph still has a height, given by its mark's format.
    if (empty && !block.charFormat().hasProperty(QTextFormat::TextVerticalAlignment))
        setCharFormat(block.charFormatIndex(), block.charFormat());
    if (depth == 0)
        m_body += "\\par\r\n";
}

// Word and LibreOffice number from the list table (LibreOffice shows every \\pn list as
// decimal); rich edit controls and older readers take the \\pn of each paragraph.
int Writer::listNumber(const QTextList &list) {
    const auto found = m_listNumbers.constFind(&list);
    if (found != m_listNumbers.constEnd())
        return *found;
    const QTextListFormat format = list.format();
    int nfc = 0;
    QByteArray text;
    int font = -1;
    switch (format.style()) {
    case QTextListFormat::ListDecimal:
        nfc = 0;
        break;
    case QTextListFormat::ListUpperRoman:
        nfc = 1;
        break;
    case QTextListFormat::ListLowerRoman:
        nfc = 2;
        break;
    case QTextListFormat::ListUpperAlpha:
        nfc = 3;
        break;
    case QTextListFormat::ListLowerAlpha:
        nfc = 4;
        break;
    case QTextListFormat::ListCircle:
        nfc = 23;
        text = "\\'01o";
        font = fontIndex(QStringLiteral("Courier New"));
        break;
    case QTextListFormat::ListSquare:
        nfc = 23;
        text = "\\'01\\'a7";
        font = fontIndex(QStringLiteral("Wingdings"), 2);
        break;
    default:
        nfc = 23;
        text = "\\'01\\'b7";
        font = fontIndex(QStringLiteral("Symbol"), 2);
        break;
    }
    QByteArray numbers;
    if (nfc != 23) {
        // the level's text: its length, then the prefix, the number (\\'00) and the suffix
        const QString prefix = format.numberPrefix();
        const QString suffix = format.hasProperty(QTextFormat::ListNumberSuffix)
                                   ? format.numberSuffix()
                                   : QStringLiteral(".");
        const qsizetype length = qMin<qsizetype>(prefix.size() + 1 + suffix.size(), 255);
        text = "\\'" + QByteArray(1, HexDigits[length >> 4]) + HexDigits[length & 15];
        encodeText(text, prefix);
        text += "\\'00";
        encodeText(text, suffix);
        const qsizetype position = qMin<qsizetype>(prefix.size() + 1, 255);
        numbers = "\\'" + QByteArray(1, HexDigits[position >> 4]) + HexDigits[position & 15];
    }
    const int number = static_cast<int>(m_lists.size()) + 1;
    QByteArray entry = "{\\list\\listsimple{\\listlevel";
    appendNumber(entry, "\\levelnfc", nfc);
    appendNumber(entry, "\\levelnfcn", nfc);
    entry += "\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1{\\leveltext " + text +
             ";}{\\levelnumbers" + numbers + ";}";
    if (font >= 0)
        appendNumber(entry, "\\f", font);
    appendNumber(entry, "\\fi", -ListMarkerTwips);
    appendNumber(entry, "\\li", twips(qMax(1, format.indent()) * m_document.indentWidth()));
    appendNumber(entry, "}\\listid", number);
    entry += '}';
    m_lists.append(entry);
    m_listNumbers.insert(&list, number);
    return number;
}

void Writer::writeListMarker(const QTextBlock &block, const QTextList &list) {
    const QTextListFormat format = list.format();
    switch (format.style()) {
    case QTextListFormat::ListCircle:
        appendNumber(m_body, "{\\pntext\\f", fontIndex(QStringLiteral("Courier New")));
        m_body += " o\\tab}";
        appendNumber(m_body, "{\\*\\pn\\pnlvlblt\\pnf", fontIndex(QStringLiteral("Courier New")));
        m_body += "\\pnindent0{\\pntxtb o}}";
        return;
    case QTextListFormat::ListSquare:
        appendNumber(m_body, "{\\pntext\\f", fontIndex(QStringLiteral("Wingdings"), 2));
        m_body += "\\'a7\\tab}";
        appendNumber(m_body, "{\\*\\pn\\pnlvlblt\\pnf", fontIndex(QStringLiteral("Wingdings"), 2));
        m_body += "\\pnindent0{\\pntxtb\\'a7}}";
        return;
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman: {
        const int font = fontIndex(familyOf(block.charFormat()));
        appendNumber(m_body, "{\\pntext\\f", font);
        m_body += ' ';
        encodeText(m_body, list.itemText(block));
        m_body += "\\tab}";
        appendNumber(m_body, "{\\*\\pn\\pnlvlbody\\pnf", font);
        appendNumber(m_body, "\\pnindent0\\pnstart", list.itemNumber(block) + 1);
        switch (format.style()) {
        case QTextListFormat::ListLowerAlpha:
            m_body += "\\pnlcltr";
            break;
        case QTextListFormat::ListUpperAlpha:
            m_body += "\\pnucltr";
            break;
        case QTextListFormat::ListLowerRoman:
            m_body += "\\pnlcrm";
            break;
        case QTextListFormat::ListUpperRoman:
            m_body += "\\pnucrm";
            break;
        default:
            m_body += "\\pndec";
            break;
        }
        if (!format.numberPrefix().isEmpty()) {
            m_body += "{\\pntxtb ";
            encodeText(m_body, format.numberPrefix());
            m_body += '}';
        }
        m_body += "{\\pntxta ";
        encodeText(m_body, format.hasProperty(QTextFormat::ListNumberSuffix) ? format.numberSuffix()
                                                                             : QStringLiteral("."));
        m_body += "}}";
        return;
    }
    default: // ListDisc and styles RTF has no word for
        appendNumber(m_body, "{\\pntext\\f", fontIndex(QStringLiteral("Symbol"), 2));
        m_body += "\\'b7\\tab}";
        appendNumber(m_body, "{\\*\\pn\\pnlvlblt\\pnf", fontIndex(QStringLiteral("Symbol"), 2));
        m_body += "\\pnindent0{\\pntxtb\\'b7}}";
        return;
    }
}

QByteArray Writer::blockControls(const QTextBlockFormat &format, const QTextList *list) {
    QByteArray out;
    const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignJustify)
        out += "\\qj";
    else if (align & Qt::AlignHCenter)
        out += "\\qc";
    else if (align &
             (Qt::AlignRight |
              (format.layoutDirection() == Qt::RightToLeft ? Qt::AlignLeading : Qt::AlignTrailing)))
        out += "\\qr";

    const qreal indentWidth = m_document.indentWidth();
    qreal left = format.leftMargin() + format.indent() * indentWidth;
    qreal first = format.textIndent();
    if (list) {
        // The marker hangs left of the text, as rich edit controls lay out bullets.
        left += qMax(1, list->format().indent()) * indentWidth;
        first -= ListMarkerTwips / TwipsPerPixel;
    }
    if (const int li = twips(left))
        appendNumber(out, "\\li", li);
    if (const int ri = twips(format.rightMargin()))
        appendNumber(out, "\\ri", ri);
    if (const int fi = twips(first))
        appendNumber(out, "\\fi", fi);
    if (const int sb = twips(format.topMargin()))
        appendNumber(out, "\\sb", sb);
    if (const int sa = twips(format.bottomMargin()))
        appendNumber(out, "\\sa", sa);

    const qreal height = format.lineHeight();
    switch (format.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        if (height > 0 && rtfInt(height) != 100) {
            appendNumber(out, "\\sl", rtfInt(height * 2.4));
            out += "\\slmult1";
        }
        break;
    case QTextBlockFormat::FixedHeight:
        if (const int sl = twips(height); sl > 0) {
            appendNumber(out, "\\sl-", sl);
            out += "\\slmult0";
        }
        break;
    case QTextBlockFormat::MinimumHeight:
        if (const int sl = twips(height); sl > 0) {
            appendNumber(out, "\\sl", sl);
            out += "\\slmult0";
        }
        break;
    default: // single, and a distance added between lines, which RTF cannot say
        break;
    }
    if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        out += "\\pagebb";
    return out;
}

QString Writer::familyOf(const QTextCharFormat &format) const {
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty())
        return families.first();
    const QString family = format.stringProperty(QTextFormat::FontFamily);
    if (!family.isEmpty())
        return family;
    return m_defaultFont.family().isEmpty() ? QStringLiteral("Arial") : m_defaultFont.family();
}

QByteArray Writer::charControls(const QTextCharFormat &format) {
    QByteArray out = "\\plain";
    appendNumber(out, "\\f", fontIndex(familyOf(format)));

    qreal points = 12;
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        points = format.fontPointSize();
    else if (format.hasProperty(QTextFormat::FontPixelSize) &&
             format.intProperty(QTextFormat::FontPixelSize) > 0)
        points = format.intProperty(QTextFormat::FontPixelSize) * 0.75;
    else if (m_defaultFont.pointSizeF() > 0)
        points = m_defaultFont.pointSizeF();
    else if (m_defaultFont.pixelSize() > 0)
        points = m_defaultFont.pixelSize() * 0.75;
    if (!format.hasProperty(QTextFormat::FontPointSize) &&
        !format.hasProperty(QTextFormat::FontPixelSize) &&
        format.hasProperty(QTextFormat::FontSizeAdjustment)) {
        // HTML's <small>, <big> and font size=N, scaled as Qt draws them
        static constexpr qreal scale[] = {0.7, 0.8, 1.0, 1.2, 1.5, 2.0, 2.4};
        points *= scale[qBound(0, format.intProperty(QTextFormat::FontSizeAdjustment) + 2, 6)];
    }
    appendNumber(out, "\\fs", qBound(1, rtfInt(points * 2), 3276));

    const int weight =
        format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() : m_defaultFont.weight();
    if (weight >= QFont::DemiBold)
        out += "\\b";
    if (format.hasProperty(QTextFormat::FontItalic) ? format.fontItalic() : m_defaultFont.italic())
        out += "\\i";

    QTextCharFormat::UnderlineStyle underline = QTextCharFormat::NoUnderline;
    if (format.hasProperty(QTextFormat::TextUnderlineStyle))
        underline = format.underlineStyle();
    else if (format.hasProperty(QTextFormat::FontUnderline)
                 ? format.boolProperty(QTextFormat::FontUnderline)
                 : m_defaultFont.underline())
        underline = QTextCharFormat::SingleUnderline;
    switch (underline) {
    case QTextCharFormat::NoUnderline:
        break;
    case QTextCharFormat::DashUnderline:
        out += "\\uldash";
        break;
    case QTextCharFormat::DotLine:
        out += "\\uld";
        break;
    case QTextCharFormat::DashDotLine:
        out += "\\uldashd";
        break;
    case QTextCharFormat::DashDotDotLine:
        out += "\\uldashdd";
        break;
    case QTextCharFormat::WaveUnderline:
    case QTextCharFormat::SpellCheckUnderline:
        out += "\\ulwave";
        break;
    default:
        out += "\\ul";
        break;
    }

    if (format.hasProperty(QTextFormat::FontStrikeOut) ? format.fontStrikeOut()
                                                       : m_defaultFont.strikeOut())
        out += "\\strike";
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        out += "\\super";
    else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
        out += "\\sub";

    const QFont::Capitalization caps = format.hasProperty(QTextFormat::FontCapitalization)
                                           ? format.fontCapitalization()
                                           : m_defaultFont.capitalization();
    if (caps == QFont::AllUppercase)
        out += "\\caps";
    else if (caps == QFont::SmallCaps)
        out += "\\scaps";

    const QBrush foreground = format.foreground();
    if (visible(foreground))
        appendNumber(out, "\\cf", colorIndex(foreground.color()));
    // Word shows only \chcbpat, WordPad reads \cb; \highlight would be cut to 16 colours.
    const QBrush background = format.background();
    if (visible(background)) {
        const int color = colorIndex(background.color());
        appendNumber(out, "\\chshdng0\\chcbpat", color);
        appendNumber(out, "\\cb", color);
    }
    out += ' ';
    return out;
}

bool Writer::setCharFormat(int index, const QTextCharFormat &format) {
    auto cached = m_charCache.constFind(index);
    if (cached == m_charCache.constEnd())
        cached = m_charCache.insert(index, charControls(format));
    // LibreOffice holds \super text back until \nosupersub or the end of a group, and drops
    // the paragraph breaks in between; a group per raised run keeps it in place.
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript) {
        m_body += '{';
        m_body += *cached;
        return true;
    }
    if (*cached != m_currentControls) {
        m_currentControls = *cached;
        m_body += m_currentControls;
    }
    return false;
}

void Writer::writeFragmentText(QStringView text) {
    encodeText(m_body, text);
}

void Writer::encodeText(QByteArray &out, QStringView text) {
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\' || c == '{' || c == '}')
                out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c == QChar::LineSeparator || c == '\n' || c == '\r' ||
                   c == QChar::ParagraphSeparator) {
            out += "\\line ";
        } else if (c < 0x20 || c == 0x7F || c == QChar::ObjectReplacementCharacter || c == 0xFDD0 ||
                   c == 0xFDD1) {
            // control characters and stray object or frame marks have nothing to show
        } else if (const int byte = cp1251Byte(c); byte > 0) {
            const char hex[4] = {'\\', '\'', HexDigits[byte >> 4], HexDigits[byte & 15]};
            out.append(hex, 4);
        } else {
            appendNumber(out, "\\u", static_cast<qint16>(c));
            out += '?';
        }
    }
}

void Writer::openField(const QString &href) {
    QString url = href;
    url.replace(u'"', QStringLiteral("%22"));
    m_body += "{\\field{\\*\\fldinst{HYPERLINK \"";
    writeFragmentText(url);
    m_body += "\"}}{\\fldrslt{";
    m_fieldHref = href;
    m_controlsBeforeField = m_currentControls;
    m_currentControls.clear();
}

void Writer::closeField() {
    if (m_fieldHref.isEmpty())
        return;
    m_body += "}}}";
    m_fieldHref.clear();
    m_currentControls = m_controlsBeforeField;
}

void Writer::writeImage(const QTextImageFormat &format) {
    const QByteArray original = format.property(ImageDataProperty).toByteArray();
    const QString kind = format.property(ImageKindProperty).toString();
    const auto is = [&](const char *k) { return kind == QLatin1String(k); };
    // Pictures read from RTF go back as they came, drawn or not, so nothing is lost.
    const bool keep =
        format.hasProperty(ImageDataProperty) &&
        (is(ImageKindPng) || is(ImageKindJpeg) || is(ImageKindWmf) || is(ImageKindEmf) ||
         is(ImageKindPmMetafile) || is(ImageKindMacPict) || is(ImageKindDib) || is(ImageKindWbmp));
    // Their picw and pich are extents, not pixels.
    const bool metafile =
        is(ImageKindWmf) || is(ImageKindEmf) || is(ImageKindPmMetafile) || is(ImageKindMacPict);

    QSize pixels;
    if (keep && !metafile)
        pixels = storedPictureSize(format);
    QImage image;
    if (!keep) {
        image = resourceImage(m_document, format.name());
        pixels = image.size();
    }

    const QByteArray *bytes = &original;
    QByteArray encoded;
    if (!keep) {
        const QString key = format.name();
        auto cached = m_pictureCache.constFind(key);
        if (cached == m_pictureCache.constEnd()) {
            if (image.isNull()) {
                m_failed = true;
                return;
            }
            QBuffer buffer(&encoded);
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "PNG") || encoded.isEmpty()) {
                m_failed = true;
                return;
            }
            cached = m_pictureCache.insert(key, encoded);
        }
        bytes = &*cached;
    }

    // Qt keeps the aspect ratio when only one side is given.
    qreal width = format.hasProperty(QTextFormat::ImageWidth) ? format.width() : 0;
    qreal height = format.hasProperty(QTextFormat::ImageHeight) ? format.height() : 0;
    if (width <= 0 && height <= 0) {
        width = pixels.width();
        height = pixels.height();
    } else if (width <= 0 && pixels.height() > 0) {
        width = height * pixels.width() / pixels.height();
    } else if (height <= 0 && pixels.width() > 0) {
        height = width * pixels.height() / pixels.width();
    }
    // A picture whose own size is not known gives its shown one.
    if (pixels.isEmpty() || metafile)
        pixels = QSize(qRound(width), qRound(height));

    m_body += "{\\pict";
    if (!keep || is(ImageKindPng))
        m_body += "\\pngblip";
    else if (is(ImageKindJpeg))
        m_body += "\\jpegblip";
    else if (is(ImageKindEmf))
        m_body += "\\emfblip";
    else if (is(ImageKindMacPict))
        m_body += "\\macpict";
    else if (is(ImageKindDib))
        m_body += "\\dibitmap0";
    else if (is(ImageKindWbmp))
        m_body += "\\wbitmap0";
    else
        appendNumber(m_body, is(ImageKindPmMetafile) ? "\\pmmetafile" : "\\wmetafile",
                     format.hasProperty(ImageMetafileModeProperty)
                         ? format.intProperty(ImageMetafileModeProperty)
                         : 8);
    if (keep && is(ImageKindWbmp)) {
        // The rows are only read right with the shape they came with.
        appendNumber(m_body, "\\picw", format.intProperty(ImageBitmapWidthProperty));
        appendNumber(m_body, "\\pich", format.intProperty(ImageBitmapHeightProperty));
        appendNumber(m_body, "\\wbmbitspixel", format.intProperty(ImageBitsPixelProperty));
        appendNumber(m_body, "\\wbmwidthbytes", format.intProperty(ImageRowBytesProperty));
    } else if (keep && metafile && !is(ImageKindMacPict)) {
        // metafile extents are in hundredths of a millimetre
        appendNumber(m_body, "\\picw", rtfInt(width * 2540 / 96));
        appendNumber(m_body, "\\pich", rtfInt(height * 2540 / 96));
    } else {
        appendNumber(m_body, "\\picw", pixels.width());
        appendNumber(m_body, "\\pich", pixels.height());
    }
    if (width > 0 && height > 0) {
        appendNumber(m_body, "\\picwgoal", twips(width));
        appendNumber(m_body, "\\pichgoal", twips(height));
    }
    m_body += "\r\n";

    const qsizetype start = m_body.size();
    const qsizetype lines = (bytes->size() + 63) / 64;
    m_body.resize(start + bytes->size() * 2 + lines * 2);
    char *p = m_body.data() + start;
    const auto *src = reinterpret_cast<const unsigned char *>(bytes->constData());
    for (qsizetype i = 0; i < bytes->size(); ++i) {
        *p++ = HexDigits[src[i] >> 4];
        *p++ = HexDigits[src[i] & 15];
        if (i % 64 == 63 || i == bytes->size() - 1) {
            *p++ = '\r';
            *p++ = '\n';
        }
    }
    m_body += '}';
}

int Writer::fontIndex(const QString &name, int charset) {
    // The symbol fonts of list markers stay apart from text set in a font of the same name.
    const auto found = m_fontIndex.constFind({name, charset});
    if (found != m_fontIndex.constEnd())
        return *found;
    const int index = static_cast<int>(m_fonts.size());
    m_fonts.append({name, charset});
    m_fontIndex.insert({name, charset}, index);
    return index;
}

int Writer::colorIndex(const QColor &color) {
    const QRgb rgb = color.rgb() | 0xff000000u;
    const auto found = m_colorIndex.constFind(rgb);
    if (found != m_colorIndex.constEnd())
        return *found;
    m_colors.append(rgb);
    const int index = static_cast<int>(m_colors.size()); // entry 0 is "auto"
    m_colorIndex.insert(rgb, index);
    return index;
}

} // namespace

orvant::Status write(const QTextDocument &document, QByteArray *out) {
    if (!out)
        return orvant::Status::failure(SaveError);
    return Writer(document).run(out);
}

} // namespace rtf
