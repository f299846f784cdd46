/*
 * Tests records against a filter and opens a journal from its location text. The free matches()
 * runs the member test first and then checks versions, group, students and uid, where an empty
 * field lets any record pass. Opening rejects a location that does not parse before a store object
 * is made, and returns a store only once its open() has succeeded.
 */
#include "journal/journal_store.h"

#include "journal/postgres_location.h"
#include "journal/sql_journal_store.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace orvant {

bool JournalFilter::matches(const JournalRecord &r) const {
    if (!test.isEmpty() && r.baseName != test)
        return false;
    if (!withUnevaluated && !r.evaluated())
        return false;
    if (!since.isValid() && !until.isValid())
        return true;
    // The same bounds as the store's query: the instant of the start against this
    // computer's local midnights.
    const qint64 start = r.started.toMSecsSinceEpoch();
    // Both days count: with until 5 March the bound is midnight of 6 March, so a start at 23:59:59
    // on the 5th passes and one at 00:00 on the 6th does not.
    return (!since.isValid() || start >= since.startOfDay().toMSecsSinceEpoch()) &&
           (!until.isValid() || start < until.addDays(1).startOfDay().toMSecsSinceEpoch());
}

bool matches(const JournalFilter &filter, const JournalRecord &r) {
    return filter.matches(r) &&
           (filter.versions.isEmpty() || filter.versions.contains(r.baseSha256)) &&
           (filter.group.isEmpty() || r.group == filter.group) &&
           (filter.students.isEmpty() || filter.students.contains(r.student)) &&
           (filter.uid.isEmpty() || r.uid == filter.uid);
}

std::unique_ptr<JournalStore> openJournalStore(const QString &location, Status *status) {
    if (const JournalAddress address = parseJournalLocation(location);
        address.kind == JournalAddress::Kind::Invalid) {
        *status = Status::failure(u"Журнал %1: %2."_s.arg(address.display, address.error));
        return nullptr;
    }
    const bool postgres = isPostgresLocation(location);
    QString where = location;
    // A file path is made absolute here, so a later change of the working folder cannot point the
    // store elsewhere.
    if (!postgres)
        where = QDir::cleanPath(QFileInfo(location).absoluteFilePath());
    auto store = std::make_unique<SqlJournalStore>(
        postgres ? JournalStore::Kind::PostgreSQL : JournalStore::Kind::SQLite, where);
    *status = store->open();
    if (!*status)
        return nullptr;
    return store;
}

} // namespace orvant
