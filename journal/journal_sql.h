#pragma once

// The SQL the stores share between their listing and their figures; used inside journal/.

#include "journal_aggregate.h"
#include "journal_store.h"

#include <QSqlError>
#include <QVariantList>

class QSqlDatabase;

namespace orvant {

// " WHERE …" over the columns of results (unqualified), its values appended to *binds.
QString journalWhere(const JournalFilter &filter, QVariantList *binds);

// The number of positions a stored run showed, as shownCount() counts it.
QString shownSql();

bool sqlAggregate(const QSqlDatabase &db, const JournalFilter &filter, JournalAggregates *out,
                  QSqlError *error);
bool sqlCatalogue(const QSqlDatabase &db, JournalCatalogue *out, QSqlError *error);

} // namespace orvant
