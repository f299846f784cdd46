/*
 * Gives a Qt SQL connection the lifetime of an object, and switches SQLite files to write-ahead
 * logging with retries while another connection holds the lock.
 */
#include "journal/sql_connection.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>

using namespace Qt::StringLiterals;

namespace orvant {

SqlConnection::SqlConnection(const QString &driver, const char *purpose) {
    // Shared by all threads, hence atomic: addDatabase under a name in use would replace that
    // connection.
    static QAtomicInt counter;
    m_name = u"orvant-%1-%2"_s.arg(QLatin1StringView(purpose),
                                   QString::number(counter.fetchAndAddRelaxed(1)));
    m_db = QSqlDatabase::addDatabase(driver, m_name);
}

SqlConnection::~SqlConnection() {
    if (m_db.isValid())
        m_db.close();
    // removeDatabase wants no handle of the connection left.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

// Example: extended code 517 is 0x205, and its low byte is 5.
bool isSqliteBusy(const QSqlError &error) {
    // SQLite's primary result code SQLITE_BUSY (sqlite3.h), extended codes included.
    return (error.nativeErrorCode().toInt() & 0xff) == 5;
}

bool switchToWal(QSqlDatabase &db, int waitMs, QSqlError *error) {
    QSqlQuery q(db);
    QElapsedTimer waited;
    waited.start();
    while (!q.exec(u"PRAGMA journal_mode=WAL"_s)) {
        // Checked after an attempt, so the switch is tried at least once even with waitMs 0.
        if (!isSqliteBusy(q.lastError()) || waited.elapsed() > waitMs) {
            *error = q.lastError();
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

} // namespace orvant
