/*
 * Keeps records in a local SQLite file while they wait for their journal, beside records set aside
 * and marks of runs still going on. Each operation opens the file anew through withDatabase, which
 * prepares permissions and tables, runs the caller's work and closes again. Writers put their
 * statements into writeTransaction, so a record's move between tables happens wholly or not at
 * all. A run's mark is made by putRunMark, renewed by updateRunMark and removed by put,
 * dropRunMark or recoverRunMarks; the last turns marks of ended processes into waiting records.
 */
#include "journal/local_store.h"

#include "journal/journal_location.h"
#include "journal/sql_connection.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// The low byte of an extended result code is its primary code: 778 (a failed write) & 0xff is 10,
// the I/O error. Codes not listed get the database's own text, or Qt's when that is empty.
QString reasonOf(const QSqlError &e) {
    // SQLite's primary result codes; see sqlite3.h.
    switch (e.nativeErrorCode().toInt() & 0xff) {
    case 13: // SQLITE_FULL
        return u"на диске нет места"_s;
    case 8: // SQLITE_READONLY
        return u"файл доступен только для чтения"_s;
    case 14: // SQLITE_CANTOPEN
        return u"файл не удаётся открыть (нет папки или прав на неё)"_s;
    case 26: // SQLITE_NOTADB
        return u"это не база данных SQLite"_s;
    case 10: // SQLITE_IOERR
        return u"ошибка ввода-вывода (диск полон или неисправен)"_s;
    case 5: // SQLITE_BUSY
        return u"файл занят другой программой"_s;
    default:
        break;
    }
    const QString text = e.databaseText().trimmed();
    return text.isEmpty() ? e.text().trimmed() : text;
}

// The store holds other people's results only as far as this user may read them.
void keepPrivate(const QString &file) {
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const QByteArray path = QFile::encodeName(file) + suffix;
        struct stat st {};
        // Only the owner's bits are kept, so 0644 becomes 0600. A companion file that does not
        // exist fails stat() and is passed over.
        if (::stat(path.constData(), &st) == 0 && (st.st_mode & 077) != 0)
            ::chmod(path.constData(), st.st_mode & 0700);
    }
}

QString recordText(const JournalRecord &r) {
    return QString::fromUtf8(QJsonDocument(toJson(r)).toJson(QJsonDocument::Compact));
}

// Text that is not JSON reaches fromJson() as an empty object; its answer decides whether the row
// counts as a record.
bool recordOf(const QVariant &text, JournalRecord *r) {
    return fromJson(QJsonDocument::fromJson(text.toString().toUtf8()).object(), r);
}

// Files every waiting record by its journal's identity, with a location to reach it by and
// without any password an older store kept.
bool upgradeSpool(QSqlDatabase &db, QSqlError *error) {
    QSqlQuery q(db);
    if (!q.exec(u"BEGIN IMMEDIATE"_s)) {
        *error = q.lastError();
        return false;
    }
    // Looked at again under the write lock: another program may have done it meanwhile.
    bool hasLocation = false;
    if (q.exec(u"PRAGMA table_info(spool)"_s)) {
        while (q.next())
            hasLocation = hasLocation || q.value(1).toString() == "location"_L1;
    }
    if (hasLocation)
        return q.exec(u"COMMIT"_s);
    // The rows are copied out before the first UPDATE, so the table is not changed while a SELECT
    // still steps through it. The new column belongs to the same transaction: after a rollback the
    // table has its old shape, and the next opening tries again.
    std::vector<std::pair<QString, QString>> rows;
    if (!q.exec(u"ALTER TABLE spool ADD COLUMN location TEXT NOT NULL DEFAULT ''"_s) ||
        !q.exec(u"SELECT uid, target FROM spool"_s)) {
        *error = q.lastError();
        q.exec(u"ROLLBACK"_s);
        return false;
    }
    while (q.next())
        rows.emplace_back(q.value(0).toString(), q.value(1).toString());
    QSqlQuery u(db);
    u.prepare(u"UPDATE spool SET target = ?, location = ? WHERE uid = ?"_s);
    // A target that does not parse is kept, with its password-less text in both columns, so no
    // waiting record is lost in the upgrade. Otherwise target becomes the identity that waiting()
    // selects by, and location the file's identity or the server's display form.
    for (const auto &[uid, target] : rows) {
        const QString location = locationWithoutPassword(target);
        const JournalAddress address = parseJournalLocation(location);
        const bool valid = address.kind != JournalAddress::Kind::Invalid;
        u.addBindValue(valid ? address.identity : location);
        u.addBindValue(valid ? (address.kind == JournalAddress::Kind::SQLite ? address.identity
                                                                             : address.display)
                             : location);
        u.addBindValue(uid);
        if (!u.exec()) {
            *error = u.lastError();
            q.exec(u"ROLLBACK"_s);
            return false;
        }
    }
    if (!q.exec(u"COMMIT"_s)) {
        *error = q.lastError();
        q.exec(u"ROLLBACK"_s);
        return false;
    }
    return true;
}

} // namespace

LocalStore::LocalStore(QString fileName)
    : m_fileName(std::move(fileName)) {}

bool LocalStore::exists() const {
    return QFileInfo::exists(m_fileName);
}

// Opens the store, runs work on it and closes it. With create false a missing file counts as
// success and work is not called, so callers give their outputs an empty value beforehand, as
// waiting() and runMarkCount() do.
template <typename F> Status LocalStore::withDatabase(bool create, F &&work) {
    auto failure = [&](const QString &reason) {
        return Status::failure(u"локальный файл %1: %2"_s.arg(m_fileName, reason));
    };
    if (!exists()) {
        if (!create)
            return Status();
        if (const Status folder = ensureJournalFolder(m_fileName); !folder)
            return Status::failure(folder.code(),
                                   u"локальный файл %1: %2"_s.arg(m_fileName, folder.message()));
        // Made here so that it is private from its first byte; SQLite gives its -wal and
        // -shm files the mode of the database.
        const int fd = ::open(QFile::encodeName(m_fileName).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // O_EXCL makes this fail when another program created the file in the meantime; that is no
        // error here, as db.open() below then opens the file that is there.
        if (fd >= 0)
            ::close(fd);
    }
    // Done before the opening for a file that came with wider rights, and again after the close
    // for companion files that appeared meanwhile.
    keepPrivate(m_fileName);
    Status result;
    {
        // The block ends the connection object before the last keepPrivate(). The query lives in
        // an inner block and is gone before the connection it uses.
        SqlConnection connection(u"QSQLITE"_s, "local");
        QSqlDatabase &db = connection.db();
        db.setDatabaseName(m_fileName);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        if (!db.open()) {
            result = failure(reasonOf(db.lastError()));
        } else {
            bool ready = true;
            // As long as the busy timeout would wait.
            if (QSqlError error; !switchToWal(db, 5000, &error)) {
                result = failure(reasonOf(error));
                ready = false;
            }
            QSqlQuery q(db);
            // Every commit on the disk before the call returns; what is removed is wiped.
            const char *setup[] = {
                "PRAGMA synchronous=FULL",
                "PRAGMA secure_delete=ON",
                "CREATE TABLE IF NOT EXISTS spool (uid TEXT PRIMARY KEY, target TEXT NOT NULL, "
                "record TEXT NOT NULL)",
                "CREATE TABLE IF NOT EXISTS spool_refused (uid TEXT PRIMARY KEY, target TEXT NOT "
                "NULL, location TEXT NOT NULL, record TEXT NOT NULL, reason TEXT NOT NULL, "
                "refused_at TEXT NOT NULL)",
                "CREATE TABLE IF NOT EXISTS spool_runs (uid TEXT PRIMARY KEY, target TEXT NOT "
                "NULL, location TEXT NOT NULL, owner TEXT NOT NULL, record TEXT NOT NULL, texts "
                "TEXT NOT NULL)",
            };
            // After the first failure ready is false and the remaining statements are skipped, so
            // result keeps the reason that came first.
            for (const char *s : setup) {
                if (ready && !q.exec(QString::fromLatin1(s))) {
                    result = failure(reasonOf(q.lastError()));
                    ready = false;
                }
            }
            if (ready) {
                // The statement above creates spool without location, so a new file goes through
                // the same upgrade as an old one. Later openings find the column and skip it.
                // Adding the column to that CREATE statement would do nothing for files that
                // already have the table.
                bool hasLocation = false;
                if (q.exec(u"PRAGMA table_info(spool)"_s)) {
                    while (q.next())
                        hasLocation = hasLocation || q.value(1).toString() == "location"_L1;
                }
                QSqlError error;
                if (!hasLocation && !upgradeSpool(db, &error)) {
                    result = failure(reasonOf(error));
                    ready = false;
                }
            }
            if (ready)
                result = work(db);
            // Ends a transaction that failed work may have left open. When writeTransaction has
            // already rolled back, this statement fails and its outcome is ignored.
            if (!result)
                q.exec(u"ROLLBACK"_s);
            // Finished before the close so that no statement is still active on the connection.
            q.finish();
            db.close();
        }
    }
    keepPrivate(m_fileName);
    return result;
}

namespace {

// Runs statements as one transaction that takes the write lock at once; the first failure
// rolls it back.
template <typename F> Status writeTransaction(QSqlDatabase &db, const QString &file, F &&body) {
    // Taking the write lock at BEGIN means waiting for other writers happens here, within the busy
    // timeout, and not halfway through body. The body must fill *error before it returns false:
    // the message is made from that copy, since by then q holds the outcome of the ROLLBACK.
    QSqlQuery q(db);
    QSqlError error;
    if (!q.exec(u"BEGIN IMMEDIATE"_s)) {
        error = q.lastError();
    } else if (!body(&error)) {
        q.exec(u"ROLLBACK"_s);
    } else if (!q.exec(u"COMMIT"_s)) {
        error = q.lastError();
        q.exec(u"ROLLBACK"_s);
    } else {
        return Status();
    }
    return Status::failure(u"локальный файл %1: %2"_s.arg(file, reasonOf(error)));
}

Status readFailure(const QString &file, const QSqlQuery &q) {
    return Status::failure(u"локальный файл %1: %2"_s.arg(file, reasonOf(q.lastError())));
}

} // namespace

// Stores a record as waiting and confirms it by reading it back. A uid already waiting keeps its
// first copy. With endsRun the run's mark goes in the same transaction, so a crash leaves either
// the mark or the waiting record, and recoverRunMarks can still make a record of the mark.
Status LocalStore::put(const KeptRecord &kept, bool endsRun) {
    const QString text = recordText(kept.record);
    // Twice at most: a store replaced between the write and the reading back gets it again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Status written = withDatabase(true, [&](QSqlDatabase &db) {
            return writeTransaction(db, m_fileName, [&](QSqlError *error) {
                QSqlQuery q(db);
                q.prepare(u"INSERT OR IGNORE INTO spool (uid, target, record, location) VALUES "
                          u"(?, ?, ?, ?)"_s);
                q.addBindValue(kept.record.uid);
                q.addBindValue(kept.target);
                q.addBindValue(text);
                q.addBindValue(kept.location);
                if (!q.exec()) {
                    *error = q.lastError();
                    return false;
                }
                if (endsRun) {
                    QSqlQuery d(db);
                    d.prepare(u"DELETE FROM spool_runs WHERE uid = ?"_s);
                    d.addBindValue(kept.record.uid);
                    if (!d.exec()) {
                        *error = d.lastError();
                        return false;
                    }
                }
                return true;
            });
        });
        if (!written)
            return written;
        bool found = false;
        // A second opening by name, so it sees the file that is at the path now. If that file was
        // deleted, the work is not run, found stays false and the next attempt creates the store
        // again.
        Status read = withDatabase(false, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            q.prepare(u"SELECT count(*) FROM spool WHERE uid = ?"_s);
            q.addBindValue(kept.record.uid);
            if (!q.exec() || !q.next())
                return readFailure(m_fileName, q);
            found = q.value(0).toInt() == 1;
            return Status();
        });
        if (!read)
            return read;
        if (found)
            return Status();
    }
    return Status::failure(
        u"локальный файл %1: записанное не читается обратно (файл заменён или удалён)"_s.arg(
            m_fileName));
}

namespace {

// The record without its question texts, and the texts apart: a mark is rewritten at every
// answer, its texts never.
QString textsOf(const JournalRecord &r) {
    // Only the questions are set, so the array has exactly the form toJson() gives it inside a
    // full record, and recoverRunMarks can put it back under the same key.
    JournalRecord only;
    only.questions = r.questions;
    return QString::fromUtf8(
        QJsonDocument(toJson(only).value("questions"_L1).toArray()).toJson(QJsonDocument::Compact));
}

QString withoutTexts(const JournalRecord &r) {
    JournalRecord bare = r;
    bare.questions.clear();
    return recordText(bare);
}

} // namespace

// Starts a run's mark, or replaces the one with the same uid, texts and owner included. The owner
// is the text that recoverRunMarks later hands to its alive callback.
Status LocalStore::putRunMark(const KeptRecord &kept, const QString &owner) {
    return withDatabase(true, [&](QSqlDatabase &db) {
        return writeTransaction(db, m_fileName, [&](QSqlError *error) {
            QSqlQuery q(db);
            q.prepare(u"INSERT OR REPLACE INTO spool_runs (uid, target, location, owner, record, "
                      u"texts) VALUES (?, ?, ?, ?, ?, ?)"_s);
            q.addBindValue(kept.record.uid);
            q.addBindValue(kept.target);
            q.addBindValue(kept.location);
            q.addBindValue(owner);
            q.addBindValue(withoutTexts(kept.record));
            q.addBindValue(textsOf(kept.record));
            if (!q.exec()) {
                *error = q.lastError();
                return false;
            }
            return true;
        });
    });
}

// Rewrites only the record column; target, location, owner and texts stay as putRunMark stored
// them. A uid without a mark changes no row and still returns success, so putRunMark has to come
// first.
Status LocalStore::updateRunMark(const JournalRecord &record) {
    return withDatabase(false, [&](QSqlDatabase &db) {
        return writeTransaction(db, m_fileName, [&](QSqlError *error) {
            QSqlQuery q(db);
            q.prepare(u"UPDATE spool_runs SET record = ? WHERE uid = ?"_s);
            q.addBindValue(withoutTexts(record));
            q.addBindValue(record.uid);
            if (!q.exec()) {
                *error = q.lastError();
                return false;
            }
            return true;
        });
    });
}

// Removes the mark without making a waiting record of it. A uid that has no mark is a success too.
Status LocalStore::dropRunMark(const QString &uid) {
    return withDatabase(false, [&](QSqlDatabase &db) {
        return writeTransaction(db, m_fileName, [&](QSqlError *error) {
            QSqlQuery q(db);
            q.prepare(u"DELETE FROM spool_runs WHERE uid = ?"_s);
            q.addBindValue(uid);
            if (!q.exec()) {
                *error = q.lastError();
                return false;
            }
            return true;
        });
    });
}

// Turns the marks whose owner is no longer alive into waiting records. The alive callback runs
// while the write lock is held, so it should be quick and must not write to this store: a second
// connection would wait for the lock until its timeout and fail.
Status LocalStore::recoverRunMarks(const std::function<bool(const QString &owner)> &alive,
                                   int *recovered) {
    *recovered = 0;
    return withDatabase(false, [&](QSqlDatabase &db) {
        int kept = 0;
        // Read and moved under the write lock: another program starting now finds the marks
        // gone, not a copy of them.
        const Status status = writeTransaction(db, m_fileName, [&](QSqlError *error) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(u"SELECT uid, target, location, owner, record, texts FROM spool_runs "
                        u"ORDER BY rowid"_s)) {
                *error = q.lastError();
                return false;
            }
            struct Mark {
                QString uid, target, location, owner, record, texts;
            };
            std::vector<Mark> marks;
            while (q.next())
                marks.push_back({q.value(0).toString(), q.value(1).toString(),
                                 q.value(2).toString(), q.value(3).toString(),
                                 q.value(4).toString(), q.value(5).toString()});
            // All marks are in memory by now, so the deletes below do not touch a table that is
            // still being read.
            q.finish();
            for (const Mark &m : marks) {
                if (alive(m.owner))
                    continue;
                // Prepared here but run last, after the record is in spool. If either statement
                // fails, the transaction takes back the marks already moved as well.
                QSqlQuery d(db);
                d.prepare(u"DELETE FROM spool_runs WHERE uid = ?"_s);
                d.addBindValue(m.uid);
                JournalRecord r;
                QJsonObject object = QJsonDocument::fromJson(m.record.toUtf8()).object();
                // Joins the two halves again: withoutTexts() had emptied the questions in the
                // record column.
                object.insert("questions"_L1, QJsonDocument::fromJson(m.texts.toUtf8()).array());
                // The uid inside the record must be the mark's own key; otherwise the record would
                // enter spool under a uid that the mark never had.
                if (fromJson(object, &r) && r.uid == m.uid) {
                    // Cut off: the last moment known is the last answer (or the start).
                    r.ending = RunEnd::Interrupted;
                    r.taken = r.ended;
                    QSqlQuery i(db);
                    i.prepare(u"INSERT OR IGNORE INTO spool (uid, target, record, location) "
                              u"VALUES (?, ?, ?, ?)"_s);
                    i.addBindValue(r.uid);
                    i.addBindValue(m.target);
                    i.addBindValue(recordText(r));
                    i.addBindValue(m.location);
                    if (!i.exec()) {
                        *error = i.lastError();
                        return false;
                    }
                    // An insert ignored because the uid was waiting already affects 0 rows and is
                    // not counted: three dead marks, one of them waiting before, give 2.
                    kept += i.numRowsAffected() == 1 ? 1 : 0;
                }
                // A mark that is no record cannot become one; it goes all the same.
                if (!d.exec()) {
                    *error = d.lastError();
                    return false;
                }
            }
            return true;
        });
        // Reported only after the commit, so a failure leaves *recovered at 0, in line with the
        // rollback.
        if (status)
            *recovered = kept;
        return status;
    });
}

// Counts marks of living and ended owners alike. Without a local file the count stays 0.
Status LocalStore::runMarkCount(int *count) {
    *count = 0;
    return withDatabase(false, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(u"SELECT count(*) FROM spool_runs"_s) || !q.next())
            return readFailure(m_fileName, q);
        *count = q.value(0).toInt();
        return Status();
    });
}

namespace {

// The kernel draws a new id at each boot, so a stored id that differs means that the process
// belonged to an earlier one. Trimming removes the line end, which would otherwise get into the
// owner text.
QByteArray bootId() {
    QFile f(u"/proc/sys/kernel/random/boot_id"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// Field 22 of /proc/PID/stat, the process's start in clock ticks since the boot: with the pid
// it names one process, even after its pid was given to another.
QByteArray startTimeOf(qint64 pid) {
    QFile f(u"/proc/%1/stat"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    // The name in brackets may hold blanks and brackets: the fields follow the last ")".
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    // Skipping two characters passes the ")" and the blank after it: for "812 (a) b) S 1 …" the
    // list begins with "S".
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // fields[0] is field 3 (the state); field 22 is fields[19]. A process that has ended
    // but not been waited for (a zombie) has ended all the same.
    if (fields.size() <= 19 || fields[0] == "Z" || fields[0] == "X")
        return {};
    return fields[19];
}

} // namespace

// Builds "boot-id pid start-time". None of the parts holds a blank, which processOwnerAlive relies
// on when it splits the text and expects exactly three.
QString thisProcessOwner() {
    const qint64 pid = ::getpid();
    return QString::fromLatin1(bootId() + ' ' + QByteArray::number(pid) + ' ' + startTimeOf(pid));
}

// Tells whether the process named by thisProcessOwner() still runs. Text of another form counts as
// ended, so recoverRunMarks does not leave its mark in place for ever.
bool processOwnerAlive(const QString &owner) {
    const QStringList parts = owner.split(u' ');
    if (parts.size() != 3)
        return false;
    // Another boot: every process of the one before has ended (the power went, the computer
    // was switched off).
    if (parts[0].toLatin1() != bootId())
        return false;
    bool ok = false;
    const qint64 pid = parts[1].toLongLong(&ok);
    if (!ok || pid <= 0)
        return false;
    // The pid alone is not enough, since it may have been given away: an owner stored with pid
    // 4120 and start 90500 is gone if 4120 now shows start 312000. An empty start means no such
    // process, or a zombie.
    const QByteArray start = startTimeOf(pid);
    return !start.isEmpty() && start == parts[2].toLatin1();
}

// Lists waiting records in the order they were put, for one target or, with an empty target, for
// all. The target is compared as stored, so callers must pass the same identity that put() was
// given.
Status LocalStore::waiting(const QString &target, std::vector<KeptRecord> *out) {
    out->clear();
    return withDatabase(false, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (target.isEmpty()) {
            q.prepare(u"SELECT record, target, location FROM spool ORDER BY rowid"_s);
        } else {
            q.prepare(u"SELECT record, target, location FROM spool WHERE target = ? ORDER BY "
                      u"rowid"_s);
            q.addBindValue(target);
        }
        if (!q.exec())
            return readFailure(m_fileName, q);
        while (q.next()) {
            KeptRecord k;
            // A row that is no record cannot be delivered; it stays for a person to look at.
            if (!recordOf(q.value(0), &k.record))
                continue;
            k.target = q.value(1).toString();
            k.location = q.value(2).toString();
            out->push_back(std::move(k));
        }
        return Status();
    });
}

// Targets come in the order of their oldest waiting row: rows for A, B, A give (A, 2), (B, 1).
// Rows that waiting() skips as unreadable are counted here, so a count can exceed the length of
// its list.
Status LocalStore::waitingCounts(std::vector<std::pair<QString, int>> *out) {
    out->clear();
    return withDatabase(false, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(u"SELECT target, count(*) FROM spool GROUP BY target ORDER BY min(rowid)"_s))
            return readFailure(m_fileName, q);
        while (q.next())
            out->emplace_back(q.value(0).toString(), q.value(1).toInt());
        return Status();
    });
}

// The uid is the table's key, so one row at most is affected. A uid that is not waiting, or a
// missing file, is a success with *removed false.
Status LocalStore::drop(const QString &uid, bool *removed) {
    *removed = false;
    return withDatabase(false, [&](QSqlDatabase &db) {
        return writeTransaction(db, m_fileName, [&](QSqlError *error) {
            QSqlQuery q(db);
            q.prepare(u"DELETE FROM spool WHERE uid = ?"_s);
            q.addBindValue(uid);
            if (!q.exec()) {
                *error = q.lastError();
                return false;
            }
            *removed = q.numRowsAffected() == 1;
            return true;
        });
    });
}

// Moves a record from the waiting table to the refused one in one transaction, so it is no longer
// listed by waiting() but its content is kept. A record refused again replaces its earlier row,
// with the new reason and time.
Status LocalStore::setAside(const KeptRecord &kept, const QString &reason) {
    return withDatabase(true, [&](QSqlDatabase &db) {
        return writeTransaction(db, m_fileName, [&](QSqlError *error) {
            QSqlQuery q(db);
            q.prepare(u"INSERT OR REPLACE INTO spool_refused (uid, target, location, record, "
                      u"reason, refused_at) VALUES (?, ?, ?, ?, ?, ?)"_s);
            q.addBindValue(kept.record.uid);
            q.addBindValue(kept.target);
            q.addBindValue(kept.location);
            q.addBindValue(recordText(kept.record));
            q.addBindValue(reason);
            // A plain local time would be written without its offset. With a fixed offset the text
            // ends in something like "+03:00", and setAsideRecords reads back the same instant
            // even after the computer's time zone has changed.
            q.addBindValue(QDateTime::currentDateTime()
                               .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                               .toString(Qt::ISODate));
            QSqlQuery d(db);
            d.prepare(u"DELETE FROM spool WHERE uid = ?"_s);
            d.addBindValue(kept.record.uid);
            if (!q.exec()) {
                *error = q.lastError();
                return false;
            }
            if (!d.exec()) {
                *error = d.lastError();
                return false;
            }
            return true;
        });
    });
}

Status LocalStore::setAsideRecords(const QString &target, std::vector<SetAsideRecord> *out) {
    out->clear();
    return withDatabase(false, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        const QString select = u"SELECT record, target, location, reason, refused_at FROM "
                               u"spool_refused"_s;
        if (target.isEmpty()) {
            q.prepare(select + u" ORDER BY rowid"_s);
        } else {
            q.prepare(select + u" WHERE target = ? ORDER BY rowid"_s);
            q.addBindValue(target);
        }
        if (!q.exec())
            return readFailure(m_fileName, q);
        while (q.next()) {
            SetAsideRecord s;
            // A row that does not parse is left out of the list but stays in the table.
            if (!recordOf(q.value(0), &s.kept.record))
                continue;
            s.kept.target = q.value(1).toString();
            s.kept.location = q.value(2).toString();
            s.reason = q.value(3).toString();
            s.when = QDateTime::fromString(q.value(4).toString(), Qt::ISODate);
            out->push_back(std::move(s));
        }
        return Status();
    });
}

// Removes the uids from the waiting and the refused records in one transaction, whichever table
// holds them. Run marks are not touched, so a run still going on keeps its own.
Status LocalStore::forget(const QStringList &uids) {
    if (uids.isEmpty())
        return Status();
    // Any number of them in one statement per table, so that clearing a long table is one
    // write.
    const QString list = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(uids)).toJson(QJsonDocument::Compact));
    return withDatabase(false, [&](QSqlDatabase &db) {
        return writeTransaction(db, m_fileName, [&](QSqlError *error) {
            // The uids travel as one bound JSON array, such as ["a","b"], which json_each() turns
            // into rows, so SQLite's limit on bound parameters does not matter. A table name
            // cannot be bound; it is put into the text from this fixed pair.
            for (const char *table : {"spool", "spool_refused"}) {
                QSqlQuery q(db);
                q.prepare(u"DELETE FROM %1 WHERE uid IN (SELECT value FROM json_each(?))"_s.arg(
                    QLatin1StringView(table)));
                q.addBindValue(list);
                if (!q.exec()) {
                    *error = q.lastError();
                    return false;
                }
            }
            return true;
        });
    });
}

} // namespace orvant
