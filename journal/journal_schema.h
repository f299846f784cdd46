#pragma once

// The journal's tables and their upgrades, step by step: version v becomes v + 1 by the
// statements of step v; a new journal runs them all. Used inside journal/ only.

#include <QString>
#include <QStringList>

namespace orvant {

// The statements from version from to from + 1 (empty past the last one), for SQLite or
// PostgreSQL. schema: PostgreSQL's quoted name of the schema the tables are in.
QStringList schemaUpgradeStep(int from, bool postgres, const QString &schema);

// Whether a SQLite journal file may hold a table of this name: ours, SQLite's own, and the
// local store's that shares the default file.
bool isOwnSqliteTable(const QString &name);

} // namespace orvant
