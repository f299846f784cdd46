#pragma once

// The journal store over Qt SQL, for SQLite files and PostgreSQL databases alike; made by
// openJournalStore. Its opening and schema steps are in journal_schema.cpp. Used inside
// journal/ only.

#include "journal/journal_store.h"
#include "journal/sql_connection.h"

#include <QSet>
#include <QSqlError>
#include <QVariantList>

#include <memory>

namespace orvant {

class SqlJournalStore final : public JournalStore {
public:
    // location: an absolute file name or a postgresql:// URI, checked already.
    SqlJournalStore(Kind kind, QString location);
    ~SqlJournalStore() override;

    // Connects (a file: creates it and its folder where allowed), then creates or upgrades
    // the schema.
    Status open();

    Kind kind() const override { return m_kind; }
    QString displayName() const override;
    int schemaVersion() const override { return m_version; }
    int socket() const override;
    pg_conn *serverConnection() const override;

    Status add(const JournalRecord &record) override;
    Status list(const JournalFilter &filter, bool withPositions,
                std::vector<JournalRecord> *records) override;
    Status forEach(const JournalFilter &filter, bool withPositions,
                   const std::function<bool(JournalRecord &&)> &visit) override;
    Status forEachListed(const JournalFilter &filter,
                         const std::function<bool(const ListedFields &)> &visit) override;
    Status remove(const QStringList &uids) override;
    Status remove(const QStringList &uids, const std::vector<qint64> &rows,
                  QStringList *removed) override;
    Status listRows(const JournalFilter &filter,
                    std::vector<std::pair<qint64, qint64>> *rows) override;
    Status recordsByRows(const std::vector<qint64> &rows,
                         std::vector<JournalRecord> *records) override;
    Status presentUids(const QStringList &uids, QSet<QString> *present) override;
    Status aggregate(const JournalFilter &filter, JournalAggregates *out) override;
    Status catalogue(JournalCatalogue *out) override;

private:
    QSqlDatabase db() const { return m_connection ? m_connection->db() : QSqlDatabase(); }
    bool postgres() const { return m_kind == Kind::PostgreSQL; }
    // "uid IN (…)" and "id IN (…)" over one bound JSON array.
    QString uidsIn() const;
    QString rowsIn() const;

    // A driver error as a sentence for the user, and the kind of failure it is (Denied,
    // Rejected or Failed).
    QString explain(const QSqlError &error) const;
    Status::Code codeOf(const QSqlError &error) const;
    Status fail(const QString &what, const QSqlError &error);

    // forEachListed from a file and from a server, on the connection's own handle (the
    // listing's statement in sql, with ? for the values).
    Status listedFromFile(const QString &sql, const QVariantList &binds,
                          const std::function<bool(const ListedFields &)> &visit);
    Status listedFromServer(const QString &sql, const QVariantList &binds,
                            const std::function<bool(const ListedFields &)> &visit);

    bool begin(QSqlError *error);
    bool commit(QSqlError *error);
    void rollback();
    // Reads the stored version into *version (0: no schema yet).
    bool readVersion(int *version, QSqlError *error);
    Status ensureSchema();
    // A SQLite file without our schema that holds tables of another program is not ours to
    // add tables to.
    Status refuseForeignFile();

    Kind m_kind;
    QString m_location;
    QString m_display; // never a password
    std::unique_ptr<SqlConnection> m_connection;
    QString m_schema; // PostgreSQL: the quoted name of the schema of our tables
    int m_version = 0;
    // The versions whose texts this connection has stored already.
    QSet<QString> m_textsStored;
};

} // namespace orvant
