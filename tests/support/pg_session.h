/*
 * Opens a uniquely named QPSQL connection in the constructor, runs statements on it through exec()
 * and drops it in the destructor. The object keeps only the name, and each use looks the
 * connection up again. A failure leaves its text in error(), which a later success does not clear.
 */
#pragma once

// One connection of a test's own to a private PostgreSQL server, as one of its roles.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

namespace orvant::testing {

class PgSession {
public:
    PgSession(const QString &socketDir, const QString &user, const QString &database)
        : m_name(QStringLiteral("pg-session-%1").arg(++serial())) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        // The port is PgCluster's default, so this reaches a cluster started without
        // listenOnLoopback().
        db.setConnectOptions(
            QStringLiteral("host=%1 port=5432 user=%2 dbname=%3").arg(socketDir, user, database));
        m_open = db.open();
        if (!m_open)
            m_error = db.lastError().text();
    }
    ~PgSession() {
        {
            // The inner block destroys db before removeDatabase(), which wants no handle still in
            // use.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool open() const { return m_open; }
    const QString &error() const { return m_error; }
    // Runs the statement; the rows' first column, or the error's SQLSTATE in *state.
    QStringList exec(const QString &sql, QString *state = nullptr) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        QStringList rows;
        if (!q.exec(sql)) {
            if (state)
                *state = q.lastError().nativeErrorCode();
            m_error = q.lastError().text();
            return rows;
        }
        // Cleared on success, since an empty list alone may mean either no rows or an error.
        if (state)
            state->clear();
        while (q.next())
            rows << q.value(0).toString();
        return rows;
    }

private:
    static int &serial() {
        static int n = 0;
        return n;
    }
    QString m_name;
    bool m_open = false;
    QString m_error;
};

} // namespace orvant::testing
