#pragma once

// The server side of a shared PostgreSQL journal: the one function through which stations
// write, and the statements that keep one station from seeing another's work. Used by the
// store's schema steps and by initSharedJournal; nothing here opens a connection.

#include <QSqlError>
#include <QString>
#include <QStringList>

class QSqlDatabase;

namespace orvant {

// The name stations call: orvant_add_result(record jsonb) → boolean, true when the record
// was added, false when its uid was there already (and nothing was changed).
inline constexpr char AddResultFunction[] = "orvant_add_result";

// Creates (or replaces) the function in the schema given (a quoted identifier), running as
// its owner with a fixed search path, and takes EXECUTE on it from PUBLIC: the function of
// today (schema step 6, which takes runs without an evaluation), and the one schema step 3
// made, kept as it was so that the steps of an old journal's upgrade stay what they were.
QStringList addResultFunctionStatements(const QString &schema);
QStringList firstAddResultFunctionStatements(const QString &schema);

// The statements that take from every role but the owner the views and functions showing
// what other sessions run, in the current database.
QStringList hideActivityStatements();

// Calls the function on the connection of db (Qt's PostgreSQL driver) with the record's JSON
// as a bound parameter, so its values never appear in any query text the server shows.
// *added tells whether it was new. Returns false and sets *error (with the SQLSTATE as its
// native code) on failure.
bool callAddResult(const QSqlDatabase &db, const QByteArray &recordJson, bool *added,
                   QSqlError *error);

} // namespace orvant
