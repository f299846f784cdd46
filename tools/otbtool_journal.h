#pragma once

#include <QStringList>

namespace orvant::tools {

// otbtool journal ...: lists, figures, delivery and the set-up of a shared journal.
// Returns the exit code (0 success, 1 failure, 2 wrong call).
int runJournal(const QStringList &args);
// The lines of the usage text that describe these commands.
extern const char kJournalUsage[];

// otbtool journal publish|unpublish|published: tests handed out through a shared journal.
int runPublishCommand(const QString &command, const QStringList &args);
extern const char kPublishUsage[];

} // namespace orvant::tools
