#pragma once

#include "rtf/status.h"

#include <QString>

#include <vector>

namespace orvant {

// The environment variable that names the journal.
inline constexpr char JournalEnvironmentVariable[] = "ORVANT_JOURNAL";
// The settings key of the journal location (the test program's settings; system-wide
// defaults come from the XDG system configuration folders).
inline constexpr char JournalSettingsKey[] = "journal/location";

// The journal to use: the command-line option, else the environment, else the settings,
// else the default file; the first that is not blank wins. A relative file name from the
// settings is taken in the default file's folder, never in the current one.
QString journalLocation(const QString &option, const QString &environment, const QString &settings,
                        const QString &defaultFile);

// The test program's own data folder's journal file (its AppDataLocation), whichever
// program asks.
QString defaultJournalFile();
// The location stored in the test program's settings; empty when none.
QString settingsJournalLocation();
// journalLocation with the environment, the settings and the default file of this computer.
QString resolveJournalLocation(const QString &option);

// A journal location taken apart and checked. Nothing in it ever holds a password.
struct JournalAddress {
    enum class Kind { SQLite, PostgreSQL, Invalid };
    Kind kind = Kind::Invalid;
    // The same journal, however spelt, has the same identity: the spool files records by it.
    // PostgreSQL: postgresql://user@host:port/dbname with the loopback names as "localhost",
    // the defaults filled in and the connection options left out; SQLite: the absolute path.
    QString identity;
    // As people see it: the URI without password and with only the options we accept.
    QString display;
    // PostgreSQL: the libpq keyword string to connect with, timeouts included, and the
    // ports it connects to.
    QString conninfo;
    std::vector<int> ports;
    // Invalid: why, as a Russian sentence without the location's secrets.
    QString error;
};

// Parses a location as given (no settings lookup). A file name is made absolute against
// the current folder; only postgresql:// and postgres:// URIs with known query keys and
// checked values are accepted; a libpq keyword string or another scheme is refused rather
// than taken for a file name.
JournalAddress parseJournalLocation(const QString &location);

// A location given relative to directory (a command line's folder): a file name made
// absolute against it; a URI, a libpq keyword string or anything else that is no file name
// as given, for parseJournalLocation to take or refuse.
QString journalLocationIn(const QString &location, const QString &directory);

// The location with any password taken out of it (an older local store kept them).
QString locationWithoutPassword(QString location);

// The folders the kit may create for a journal file: the data folders of its programs.
// Creates the parent folder of file when it lies below one of them (mode 0700); elsewhere
// a missing folder is an error (CannotCreate, the message a clause saying why).
Status ensureJournalFolder(const QString &file);

} // namespace orvant
