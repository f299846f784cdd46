#pragma once

// A PostgreSQL connection URI taken apart the way libpq reads it: one or more hosts with
// their ports (postgresql://a:5432,b:5433/db), a host that is a socket folder written
// percent-encoded (postgresql://%2Frun%2Fpostgresql/db) or in brackets for IPv6, and query
// parameters; every part percent-decoded. No connection is made.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace orvant {

struct PostgresUri {
    QString user;
    QString password; // as the URI gives it; callers refuse one
    bool hasPassword = false;
    QStringList hosts; // one entry per host of the list; an empty one is libpq's default
    QStringList ports; // as many as hosts; an empty one is the default port
    QString dbname;
    QList<QPair<QString, QString>> parameters; // in the order given
};

// False with the reason (Russian, without the password) when the text is no such URI.
bool parsePostgresUri(const QString &uri, PostgresUri *out, QString *error);

// The URI as the user may see it: the password of the user part and a password parameter
// left out, everything else as written.
QString displayPostgresUri(const QString &uri);

} // namespace orvant
