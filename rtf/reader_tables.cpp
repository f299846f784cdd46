#include "rtf/reader_tables.h"

#include "rtf/reader_formats.h"
#include "rtf/rtf_document.h"
#include "rtf/rtf_limits.h"

#include <QTextTable>

namespace orvant::rtf::reader {

namespace {

// How many rows to add to a table of rows rows: a share of them, so that Qt's pass over
// the whole table after each batch adds up to linear time, and never so many cells that
// taking the unused ones away again (which Qt does in quadratic time) counts.
int rowBatch(int rows, int columns) {
    return qBound(1, rows / 4, qMax(1, 2048 / qMax(1, columns)));
}

} // namespace

void RowDefinition::addCell(int x) {
    if (cellx.size() < MaxRowDefinitionCells) {
        cellx.append(qBound(-MaxLength, x, MaxLength));
        cells.append(pending);
    }
    pending = CellDefinition();
}

void TableBuilder::sync(int level) {
    while (m_tables.size() > level)
        leave();
    // A finished cell of the enclosing table hands on before a table nests in the next one.
    if (!m_tables.isEmpty())
        advanceCell(m_tables.last());
    while (m_tables.size() < level)
        enter();
}

void TableBuilder::endRow(int level) {
    if (m_tables.size() < level)
        return;
    while (m_tables.size() > level)
        leave();
    OpenTable &t = m_tables.last();
    t.rowDone = true;
    t.cellDone = false;
}

void TableBuilder::finish() {
    for (const OpenTable &t : std::as_const(m_tables))
        trimRows(t);
}

void TableBuilder::enter() {
    if (m_tableCount >= MaxTables) {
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
void TableBuilder::startCell(OpenTable &t) {
    if (!t.top)
        return;
    if (t.col >= m_row.cells.size())
        return;
    const CellDefinition &d = m_row.cells.at(t.col);
    if (const QColor background = m_formats.color(d.background); background.isValid()) {
        QTextTableCell cell = t.table->cellAt(t.row, t.col);
        QTextCharFormat format = cell.format();
        format.setBackground(background);
        cell.setFormat(format);
    }
}

void TableBuilder::trimRows(const OpenTable &t) {
    if (t.table && t.table->rows() > t.usedRows)
        t.table->removeRows(t.usedRows, t.table->rows() - t.usedRows);
}

void TableBuilder::leave() {
    const OpenTable t = m_tables.takeLast();
    if (!t.table) {
        m_pendingBreak = true;
        return;
    }
    trimRows(t);
    m_cursor.setPosition(t.table->lastPosition() + 1);
    m_pendingBreak = false;
}

void TableBuilder::advanceCell(OpenTable &t) {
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

} // namespace orvant::rtf::reader
