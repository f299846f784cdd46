#pragma once

// What every connection of the journal's stores shares: a Qt SQL connection of its own
// under a name no other one has, taken down whole when it goes, and SQLite's switch to
// write-ahead logging. Used inside journal/ only.

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace orvant {

// A connection added under a fresh name ("orvant-<purpose>-N") for driver (QSQLITE, QPSQL);
// closed and removed when this goes. Queries on it must be gone before that. Not copied;
// used by the thread that made it.
class SqlConnection {
public:
    SqlConnection(const QString &driver, const char *purpose);
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    QSqlDatabase &db() { return m_db; }
    const QSqlDatabase &db() const { return m_db; }
    const QString &name() const { return m_name; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// Whether SQLite answered "busy" (another connection holds the lock).
bool isSqliteBusy(const QSqlError &error);

// Switches an open SQLite connection to write-ahead logging. Readers then never wait for a
// writer and a crash never leaves half a transaction. The switch of a new file does not
// wait for a program creating it meanwhile, so a busy answer is tried again for up to
// waitMs. False with *error on failure.
bool switchToWal(QSqlDatabase &db, int waitMs, QSqlError *error);

} // namespace orvant
