#include "journal_location.h"

#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace orvant {

QString journalLocation(const QString &option, const QString &environment, const QString &settings,
                        const QString &defaultFile) {
    for (const QString *candidate : {&option, &environment, &settings}) {
        if (!candidate->trimmed().isEmpty())
            return candidate->trimmed();
    }
    return defaultFile;
}

QString defaultJournalFile() {
    // AppDataLocation of the test program, spelled out so that otbtool finds the same file.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           u"/orvant2000/orvant/journal.sqlite"_s;
}

QString settingsJournalLocation() {
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, u"orvant2000"_s,
                             u"orvant"_s);
    return settings.value(QLatin1StringView(JournalSettingsKey)).toString();
}

QString resolveJournalLocation(const QString &option) {
    return journalLocation(option, qEnvironmentVariable(JournalEnvironmentVariable),
                           settingsJournalLocation(), defaultJournalFile());
}

} // namespace orvant
