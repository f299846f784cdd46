#pragma once

// A PostgreSQL journal's location: the URI taken apart as libpq reads it (one or more hosts
// with their ports, socket folders as %2F… hosts, [IPv6], query keys from a fixed list with
// checked values) into the keyword string a connection uses, and the names of roles.
// Nothing here connects.

#include "journal/journal_location.h"

#include <QString>

namespace orvant {

// Whether a location names a PostgreSQL database (a libpq URI) rather than a SQLite file.
bool isPostgresLocation(const QString &location);

// location must start with postgresql:// or postgres://. Kind::PostgreSQL with the identity,
// the display form (no password), the libpq keywords with the timeouts every connection has
// and the ports; Kind::Invalid with the reason otherwise.
JournalAddress parsePostgresLocation(const QString &location);

// A role name initSharedJournal may create and name in its statements unquoted: lower-case
// Latin letters, digits and _, not starting with a digit, at most 63 characters.
bool isValidRoleName(const QString &name);

} // namespace orvant
