#pragma once

// The SQL the stores share between their listing and their figures; used inside journal/.

#include "journal/journal_aggregate.h"
#include "journal/journal_store.h"

#include <QDateTime>
#include <QSqlError>
#include <QVariantList>

class QSqlDatabase;

namespace orvant {

// " WHERE …" over the columns of results (unqualified), its values appended to *binds.
QString journalWhere(const JournalFilter &filter, QVariantList *binds);

// The columns of results a listing reads, in its order (for the benchmark that reads the
// same with sqlite3 and psql).
QString listedColumns();

// A start or take time as stored ("yyyy-MM-ddTHH:mm:ss+HH:MM", as the journal writes it,
// without the general ISO parser, which would take most of the time of a long listing;
// anything else goes to that parser).
QDateTime parseStoredTime(const QString &text);

// The number of positions a stored run showed, as shownCount() counts it.
QString shownSql();

// The two statements of sqlAggregate over the records of where: the runs' figures, and one
// GROUP BY pass over the shown positions (for the benchmark that runs them in sqlite3 too).
QStringList aggregateSql(const QString &where);

bool sqlAggregate(const QSqlDatabase &db, const JournalFilter &filter, JournalAggregates *out,
                  QSqlError *error);
bool sqlCatalogue(const QSqlDatabase &db, JournalCatalogue *out, QSqlError *error);

} // namespace orvant
