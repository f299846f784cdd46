#pragma once

// The SQL the stores share between their listing and their figures; used inside journal/.

#include "journal/journal_aggregate.h"
#include "journal/journal_store.h"

#include <QSqlError>
#include <QVariantList>

class QSqlDatabase;

namespace orvant {

// " WHERE …" over the columns of results (unqualified), its values appended to *binds.
QString journalWhere(const JournalFilter &filter, QVariantList *binds);

// The number of positions a stored run showed, as shownCount() counts it.
QString shownSql();

// The two statements of sqlAggregate over the records of where: the runs' figures, and one
// GROUP BY pass over the shown positions (for the benchmark that runs them in sqlite3 too).
QStringList aggregateSql(const QString &where);

bool sqlAggregate(const QSqlDatabase &db, const JournalFilter &filter, JournalAggregates *out,
                  QSqlError *error);
bool sqlCatalogue(const QSqlDatabase &db, JournalCatalogue *out, QSqlError *error);

} // namespace orvant
