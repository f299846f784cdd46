#pragma once

#include "journal/journal_record.h"
#include "rtf/status.h"

#include <QList>
#include <QSaveFile>
#include <QStringList>

#include <memory>

namespace orvant {

// The seven headings of the results table and a record's cells under them. The long listing
// (journal_listing.cpp) writes the same cells from the database's bytes: a change here goes
// there too (tst_journal's listingAsTheTable compares them byte for byte).
// A run without an evaluation shows "—" for its grade and percentage ("—/5/—") and its ending
// in the comment.
QStringList journalHeadings();
QStringList journalCells(const JournalRecord &record);
// The comment cell: the verdict and how the run ended ("без оценки (закрыта программа;
// отвечено 3 из 10)" for a run without an evaluation), then arrivalNote().
QString journalComment(const JournalRecord &record);
// What the comment adds about the record's way to the journal: the station's role and
// address as the server saw them, and a wait in the station's local store (or a station clock
// ahead of the journal's); empty for a record delivered at once into a file journal.
QString arrivalNote(const JournalRecord &record);
// The words it is made of (also written as bytes by the journal's long listing).
inline constexpr char16_t ArrivalStationWords[] = u"; станция ";
inline constexpr char16_t ArrivalLateWords[] = u"; из хранилища станции, передано через ";
inline constexpr char16_t ArrivalAheadWords[] = u"; часы станции впереди журнала на ";

// A cell a spreadsheet would take for a formula (its first character after blanks is = + -
// or @, or it begins with a tab or a carriage return) with an apostrophe put before it, so
// that it reads as text; any other cell as it is. Every table meant for spreadsheets goes
// through it.
QString spreadsheetSafe(const QString &cell);
// A cell of a tab-separated line: spreadsheetSafe, then tabs and line breaks as spaces.
QString tabCell(const QString &cell);

enum class TableFormat;

// The columns a saved table adds after those seven: for CSV the grade and the percentage
// right as numbers a spreadsheet can compute with (decimal comma, as a ";"-separated file
// is read; both empty for a run without an evaluation), then for both formats the group.
QStringList journalExtraHeadings(TableFormat format);
QStringList journalExtraCells(const JournalRecord &record, TableFormat format);
QStringList journalExtraCells(double grade, double percent, const QString &group,
                              TableFormat format);
// The percentage right of a record, 100 × right ÷ N.
double journalPercent(const JournalRecord &record);

enum class TableFormat {
    Tbl, // UTF-8 with BOM, tab-separated, CRLF; tabs and line breaks in a value become spaces
    Csv, // UTF-8 with BOM, ";"-separated, quoted as RFC 4180, CRLF
};

// One line of tableBytes (UTF-8, CRLF at its end), for a table written a row at a time.
QByteArray tableLine(const QStringList &cells, TableFormat format);
// The table's bytes: headings on the first line, then one line per row.
QByteArray tableBytes(const QStringList &headings, const QList<QStringList> &rows,
                      TableFormat format);
// The same bytes written a line at a time, for a table of any length: nothing but a line is
// held. Through QSaveFile: on failure the old file is left as it was.
class TableWriter {
public:
    TableWriter(const QString &fileName, TableFormat format);
    ~TableWriter();
    TableWriter(const TableWriter &) = delete;
    TableWriter &operator=(const TableWriter &) = delete;
    // The headings first, then each row.
    void add(const QStringList &cells);
    bool ok() const { return m_status.ok(); }
    // Renames the new file over the old one; the first failure if any, with its message.
    Status commit();

private:
    void failed(bool creating, const QString &why);

    QString m_fileName;
    TableFormat m_format;
    std::unique_ptr<QSaveFile> m_file;
    Status m_status;
};

// Writes them to fileName through QSaveFile: on failure the old file is left as it was.
Status writeTable(const QString &fileName, const QStringList &headings,
                  const QList<QStringList> &rows, TableFormat format);

} // namespace orvant
