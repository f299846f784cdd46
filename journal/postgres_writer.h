#pragma once

// A station's writes to a shared PostgreSQL journal straight through libpq: one connection
// made with the checked keywords of the location, the statement that adds a record
// prepared once on it, and each record sent in one round trip (the first one together
// with the preparation). Qt's driver would spend six round trips of its own on every
// connection before the first record. Used by Journal's delivery; inside journal/ only.

#include "journal/journal_location.h"
#include "journal/journal_record.h"
#include "rtf/status.h"

#include <QSet>
#include <QString>

struct pg_conn;

namespace orvant {

class PostgresWriter {
public:
    // address: a PostgreSQL journal's (Kind::PostgreSQL). Connects at once; ok() tells.
    explicit PostgresWriter(const JournalAddress &address);
    ~PostgresWriter();
    PostgresWriter(const PostgresWriter &) = delete;
    PostgresWriter &operator=(const PostgresWriter &) = delete;

    // Why the connection failed (a Russian sentence); empty when connected.
    const Status &connected() const { return m_connected; }

    enum class Outcome {
        Added,   // in the journal (now or already, by its uid)
        Failed,  // not added: the status says why (Rejected: its content; Denied: rights)
        Foreign, // not added: the journal's schema is not this program's version (or there
                 // is none yet); the full store creates, upgrades or refuses it
    };
    Outcome add(const JournalRecord &record, Status *status);
    // The connection's socket, for CallDeadline; -1 when there is none.
    int socket() const;

private:
    JournalAddress m_address;
    pg_conn *m_conn = nullptr;
    Status m_connected;
    bool m_prepared = false;
    // The versions whose question texts this connection has sent already.
    QSet<QString> m_textsSent;
};

} // namespace orvant
