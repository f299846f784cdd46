#include "rtf/writer_core.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextTable>

namespace orvant::rtf::writer {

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

// The width in twips of the text of each column as a layout at the page's width shows it
// (the document's own layout when a view gives it a width); 0 for a column no cell of its
// own measures, such as one covered only by merged cells.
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

} // namespace orvant::rtf::writer
