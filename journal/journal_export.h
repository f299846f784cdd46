#pragma once

#include "journal_record.h"
#include "status.h"

#include <QList>
#include <QStringList>

namespace orvant {

// The seven headings of the results table and a record's cells under them.
QStringList journalHeadings();
QStringList journalCells(const JournalRecord &record);

enum class TableFormat {
    Tbl, // UTF-8 with BOM, tab-separated, CRLF; tabs and line breaks in a value become spaces
    Csv, // UTF-8 with BOM, ";"-separated, quoted as RFC 4180, CRLF
};

// The table's bytes: headings on the first line, then one line per row.
QByteArray tableBytes(const QStringList &headings, const QList<QStringList> &rows,
                      TableFormat format);
// Writes them to fileName through QSaveFile: on failure the old file is left as it was.
Status writeTable(const QString &fileName, const QStringList &headings,
                  const QList<QStringList> &rows, TableFormat format);

} // namespace orvant
