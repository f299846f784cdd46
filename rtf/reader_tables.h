#pragma once

// Tables of the RTF reader: the row definition a text gives (\trowd ... \cellx) and the
// QTextTables made from the cells of a document. Internal to the reader.

#include <QTextCursor>
#include <QVector>

class QTextTable;

namespace orvant::rtf::reader {

class FormatTables;

// The last \trowd: where the cells end, the row's left edge, gap and alignment.
// Merged cells (\clvmgf \clvmrg \clmgf \clmrg) stay separate cells: a merge would add the
// merged cells' empty paragraphs to the first one.
struct CellDefinition {
    int background = 0; // \clcbpat
};

struct RowDefinition {
    void addCell(int cellx);

    QVector<int> cellx;
    QVector<CellDefinition> cells; // one per \cellx
    CellDefinition pending;        // the cell whose \cellx has not come yet
    int left = 0;
    int gap = 0;
    int align = 0;
};

// Opens, fills and closes the tables of a document through the reader's cursor, at most
// MaxTables of them (later ones, and any when counting is all that is asked, are kept out:
// their cells become paragraphs).
class TableBuilder {
public:
    // cursor and pendingBreak are the document's: tables move the one and settle the other
    // (true: the next content starts a new paragraph).
    TableBuilder(QTextCursor &cursor, bool &pendingBreak, const RowDefinition &row,
                 FormatTables &formats)
        : m_cursor(cursor)
        , m_pendingBreak(pendingBreak)
        , m_row(row)
        , m_formats(formats) {}

    int depth() const { return int(m_tables.size()); }
    // Leaves and enters tables until the next content is level tables deep; a finished cell
    // of the table around hands on first.
    void sync(int level);
    // The current cell's content has ended (\cell, \nestcell).
    void endCell() { m_tables.last().cellDone = true; }
    // The current row of the table level deep has ended (\row, \nestrow).
    void endRow(int level);
    // Takes away the rows added ahead and not filled; at the end of the text.
    void finish();

private:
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

    void enter();
    void leave();
    void trimRows(const OpenTable &t);
    void advanceCell(OpenTable &t);
    void startCell(OpenTable &t);

    QTextCursor &m_cursor;
    bool &m_pendingBreak;
    const RowDefinition &m_row;
    FormatTables &m_formats;
    QVector<OpenTable> m_tables;
    int m_tableCount = 0;
};

} // namespace orvant::rtf::reader
