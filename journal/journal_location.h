#pragma once

#include <QString>

namespace orvant {

// The environment variable that names the journal.
inline constexpr char JournalEnvironmentVariable[] = "ORVANT_JOURNAL";
// The settings key of the journal location (the test program's settings; system-wide
// defaults come from the XDG system configuration folders).
inline constexpr char JournalSettingsKey[] = "journal/location";

// The journal to use: the command-line option, else the environment, else the settings,
// else the default file; the first that is not blank wins.
QString journalLocation(const QString &option, const QString &environment, const QString &settings,
                        const QString &defaultFile);

// The test program's own data folder's journal file (its AppDataLocation), whichever
// program asks.
QString defaultJournalFile();
// The location stored in the test program's settings; empty when none.
QString settingsJournalLocation();
// journalLocation with the environment, the settings and the default file of this computer.
QString resolveJournalLocation(const QString &option);

} // namespace orvant
