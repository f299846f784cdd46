#pragma once

// Long listings of the results table (otbtool journal list): each journal row written from
// the database's row into bytes, with no record object and no QString per field, byte for
// byte as journalCells() and journalExtraCells() are written by tabCell or a CSV cell.

#include "journal/journal_record.h"

#include <QByteArray>
#include <QStringList>

#include <string>
#include <string_view>

namespace orvant {

// The fields of one row of results that the table's cells are made of, as the database gives
// them. Texts are UTF-8, valid until the next row; needsText() says which of them could not be
// given as bytes, to be read as texts by the fallback.
struct ListedFields {
    std::string_view uid;
    std::string_view student;
    std::string_view baseName;
    std::string_view startedAt; // as stored: "yyyy-MM-ddTHH:mm:ss+HH:MM"
    std::string_view verdict;
    std::string_view ending; // the stored key: all, time or esc
    std::string_view group;
    std::string_view takenAt; // empty with hasTaken false when the record has none
    std::string_view role;
    std::string_view address;
    qint64 elapsedSeconds = 0;
    int questionCount = 0;
    int right = 0;
    int ballSys = 0;
    double grade = 0;
    bool hasTaken = false;
    bool hasReceived = false;
    qint64 receivedUtc = 0; // ms since the epoch
    int answered = 0;
    // When set, the row's texts and figures are in record instead (a row whose bytes are not
    // plain UTF-8 text: read as Qt's driver reads it, so that the cells are the same).
    const JournalRecord *record = nullptr;
};

// The columns of results the listing reads, in the order of ListedFields (also for the
// benchmark, which reads the same columns with sqlite3 and psql).
QString listingColumns();

// tsv: the seven cells through tabCell, tabs between, LF at the end, the headings as they are;
// csv: the seven and journalExtraCells(…, Csv) as CSV cells, ";" between, CRLF at the end.
enum class ListingFormat { Tsv, Csv };

QByteArray listingHeading(ListingFormat format);
// Appends the row's line to *out.
void appendListedLine(const ListedFields &row, ListingFormat format, std::string *out);
// The same line of a record (a row not read from the journal: waiting in the spool, set aside).
void appendListedLine(const JournalRecord &record, ListingFormat format, std::string *out);

// The instant a stored start or take time ("yyyy-MM-ddTHH:mm:ss+HH:MM", or what the ISO
// parser reads) stands for, in ms since the epoch; false for an invalid time.
bool storedInstant(std::string_view text, qint64 *msecs);

} // namespace orvant
