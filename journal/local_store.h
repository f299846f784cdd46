#pragma once

#include "journal/journal_record.h"
#include "rtf/status.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace orvant {

// A record kept on this computer for a journal: the journal's identity (see JournalAddress)
// and the location to reach it by, never with a password.
struct KeptRecord {
    JournalRecord record;
    QString target;
    QString location;
};

// A kept record the journal refused for its content: it waits for a person, not for the
// journal, and holds back nothing.
struct SetAsideRecord {
    KeptRecord kept;
    QString reason;
    QDateTime when;
};

// The station's local store: a SQLite file of the user's own (mode 0600) that holds every
// result until its journal has it. Each call opens the file, does its work in one
// transaction synced to disk and closes it again, so no lock of ours is held between calls
// for another handle of this process to drop; a write is read back through a fresh
// connection before it counts, so a file replaced or deleted meanwhile is noticed. Usable
// from any thread; nothing throws.
class LocalStore {
public:
    explicit LocalStore(QString fileName);

    const QString &fileName() const { return m_fileName; }
    // Whether the file exists at all (reading a missing store creates nothing).
    bool exists() const;

    // Keeps the record for target; a uid kept already is left as it is. With endsRun, the
    // mark of the run of the same uid goes in the same transaction: a run is on record once,
    // as its mark or as its result, never as both.
    Status put(const KeptRecord &kept, bool endsRun = false);

    // ---- The marks of runs that are on: a run's record so far, kept from its start, which
    // the next start of a program finds when the run was cut off (a crash, a power loss).
    // The record's question texts are kept once, with the mark; owner names the process.
    Status putRunMark(const KeptRecord &kept, const QString &owner);
    // What the run has answered so far (record.uid names the mark; no mark, no change).
    Status updateRunMark(const JournalRecord &record);
    Status dropRunMark(const QString &uid);
    // Turns every mark whose owner has ended (alive() false) into a record kept for its
    // journal, each in the same transaction as the mark's removal, so that however many
    // programs start at once each run is kept once. *recovered: how many this call kept.
    Status recoverRunMarks(const std::function<bool(const QString &owner)> &alive, int *recovered);
    // How many marks there are, for tests and the state of a station.
    Status runMarkCount(int *count);
    // What waits, oldest first: for target, or for every journal when target is empty.
    Status waiting(const QString &target, std::vector<KeptRecord> *out);
    // How many wait, per target.
    Status waitingCounts(std::vector<std::pair<QString, int>> *out);
    // Removes a delivered record; *removed says whether this call removed it (another
    // program delivering the same store may have been first).
    Status drop(const QString &uid, bool *removed);
    // Moves a record the journal refused into the set-aside table with the reason.
    Status setAside(const KeptRecord &kept, const QString &reason);
    Status setAsideRecords(const QString &target, std::vector<SetAsideRecord> *out);
    // Forgets these records, waiting or set aside.
    Status forget(const QStringList &uids);

private:
    template <typename F> Status withDatabase(bool create, F &&work);

    QString m_fileName;
};

// This process as the owner of run marks (the boot, the process id and its start time), and
// whether the process an owner names still runs on this computer.
QString thisProcessOwner();
bool processOwnerAlive(const QString &owner);

} // namespace orvant
