#include "journal.h"

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orvant {

// The records waiting for their journal, in a table of the local SQLite file, each with the
// journal it is meant for. A record leaves the spool only after its journal has taken it;
// the journal ignores a uid it holds already, so a crash between the two steps never makes
// a second copy.
struct Journal::Spool {
    explicit Spool(QString file)
        : fileName(std::move(file)) {
        static QAtomicInt counter;
        connection = u"orvant-spool-%1"_s.arg(counter.fetchAndAddRelaxed(1));
    }
    ~Spool() {
        {
            QSqlDatabase db = QSqlDatabase::database(connection, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }

    QString fileName;
    QString connection;
    bool ready = false;

    QString errorText(const QSqlError &e) const {
        return u"локальный файл %1: %2"_s.arg(
            fileName, e.databaseText().trimmed().isEmpty() ? e.text() : e.databaseText().trimmed());
    }

    bool open(QString *error) {
        if (ready)
            return true;
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (!db.isValid()) {
            db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
            db.setDatabaseName(fileName);
            db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=10000"_s);
        }
        if (!db.isOpen() && !db.open()) {
            *error = errorText(db.lastError());
            return false;
        }
        QSqlQuery q(db);
        // As in the journal's own file: a new file's switch to WAL does not wait for busy.
        QElapsedTimer waited;
        waited.start();
        while (!q.exec(u"PRAGMA journal_mode=WAL"_s)) {
            if ((q.lastError().nativeErrorCode().toInt() & 0xff) != 5 || waited.elapsed() > 10000) {
                *error = errorText(q.lastError());
                db.close();
                return false;
            }
            QThread::msleep(20);
        }
        if (!q.exec(u"CREATE TABLE IF NOT EXISTS spool (uid TEXT PRIMARY KEY, target TEXT NOT "
                    u"NULL, record TEXT NOT NULL)"_s)) {
            *error = errorText(q.lastError());
            db.close();
            return false;
        }
        ready = true;
        return true;
    }

    bool put(const QString &target, const JournalRecord &record, QString *error) {
        if (!open(error))
            return false;
        QSqlQuery q(QSqlDatabase::database(connection, false));
        q.prepare(u"INSERT OR IGNORE INTO spool (uid, target, record) VALUES (?, ?, ?)"_s);
        q.addBindValue(record.uid);
        q.addBindValue(target);
        q.addBindValue(
            QString::fromUtf8(QJsonDocument(toJson(record)).toJson(QJsonDocument::Compact)));
        if (!q.exec()) {
            *error = errorText(q.lastError());
            ready = false;
            return false;
        }
        return true;
    }

    bool waiting(const QString &target, std::vector<JournalRecord> *out, QString *error) {
        out->clear();
        if (!QFileInfo::exists(fileName))
            return true;
        if (!open(error))
            return false;
        QSqlQuery q(QSqlDatabase::database(connection, false));
        q.prepare(u"SELECT record FROM spool WHERE target = ? ORDER BY rowid"_s);
        q.addBindValue(target);
        if (!q.exec()) {
            *error = errorText(q.lastError());
            ready = false;
            return false;
        }
        while (q.next()) {
            JournalRecord r;
            // A row that is no record cannot be delivered; it stays for a person to look at.
            if (fromJson(QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object(), &r))
                out->push_back(std::move(r));
        }
        return true;
    }

    bool drop(const QString &uid, QString *error) {
        if (!open(error))
            return false;
        QSqlQuery q(QSqlDatabase::database(connection, false));
        q.prepare(u"DELETE FROM spool WHERE uid = ?"_s);
        q.addBindValue(uid);
        if (!q.exec()) {
            *error = errorText(q.lastError());
            ready = false;
            return false;
        }
        return true;
    }

    // Any number of them in one statement, so that clearing a long table is one write.
    bool drop(const QStringList &uids, QString *error) {
        if (!open(error))
            return false;
        QSqlQuery q(QSqlDatabase::database(connection, false));
        q.prepare(u"DELETE FROM spool WHERE uid IN (SELECT value FROM json_each(?))"_s);
        q.addBindValue(QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(uids)).toJson(QJsonDocument::Compact)));
        if (!q.exec()) {
            *error = errorText(q.lastError());
            ready = false;
            return false;
        }
        return true;
    }
};

namespace {

QString targetOf(const QString &location) {
    if (isPostgresLocation(location))
        return location;
    return QDir::cleanPath(QFileInfo(location).absoluteFilePath());
}

} // namespace

Journal::Journal(QString location, QString spoolFile)
    : m_location(std::move(location))
    , m_target(targetOf(m_location))
    , m_spoolFile(std::move(spoolFile))
    , m_spool(std::make_unique<Spool>(m_spoolFile)) {}

Journal::~Journal() = default;

JournalStore *Journal::store(Status *status) {
    if (!m_store)
        m_store = openJournalStore(m_location, status);
    return m_store.get();
}

Delivery Journal::deliver() noexcept {
    Delivery d;
    try {
        std::vector<JournalRecord> waiting;
        QString error;
        if (!m_spool->waiting(m_target, &waiting, &error)) {
            d.message = error;
            return d;
        }
        if (waiting.empty())
            return d;
        Status status;
        JournalStore *s = store(&status);
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (s)
                status = s->add(waiting[i]);
            if (!s || !status) {
                m_store.reset();
                d.waiting = static_cast<int>(waiting.size() - i);
                d.message = status.message();
                break;
            }
            if (!m_spool->drop(waiting[i].uid, &error)) {
                // Delivered; the next attempt finds it in the journal and adds nothing.
                d.waiting = static_cast<int>(waiting.size() - i - 1);
                d.message = error;
                ++d.delivered;
                break;
            }
            ++d.delivered;
            for (JournalRow &row : m_session) {
                if (row.record.uid == waiting[i].uid)
                    row.delivered = true;
            }
        }
    } catch (...) {
        d.message = u"внутренняя ошибка при передаче записей"_s;
    }
    return d;
}

RecordOutcome Journal::record(const JournalRecord &given) noexcept {
    RecordOutcome outcome;
    try {
        JournalRecord r = given;
        if (r.uid.isEmpty())
            r.uid = newRecordUid();
        r.started = journalTime(r.started);
        r.ended = journalTime(r.ended);
        deliver();

        Status status;
        JournalStore *s = store(&status);
        if (s)
            status = s->add(r);
        JournalRow row{r, true};
        row.record.positions.clear();
        if (s && status) {
            m_session.push_back(std::move(row));
            outcome.place = RecordPlace::Journal;
            return outcome;
        }
        m_store.reset();
        QString error;
        row.delivered = false;
        if (m_spool->put(m_target, r, &error)) {
            m_session.push_back(std::move(row));
            outcome.place = RecordPlace::Spool;
            outcome.message =
                status.message() +
                u"\nРезультат сохранён в %1 и будет передан в журнал, когда тот станет доступен."_s
                    .arg(m_spoolFile);
            return outcome;
        }
        m_session.push_back(std::move(row));
        outcome.place = RecordPlace::Lost;
        outcome.message =
            status.message() + u"\nСохранить результат локально тоже не удалось: %1."_s.arg(error);
    } catch (...) {
        outcome.place = RecordPlace::Lost;
        outcome.message = u"Внутренняя ошибка журнала: результат не записан."_s;
    }
    return outcome;
}

JournalRows Journal::rows(const JournalFilter &filter) noexcept {
    JournalRows result;
    try {
        Status status;
        std::vector<JournalRecord> records;
        JournalStore *s = store(&status);
        if (s)
            status = s->list(filter, false, &records);
        const bool denied = s && !status && s->denied();
        if (s && status) {
            for (JournalRecord &r : records)
                result.rows.push_back({std::move(r), true});
        } else {
            if (!denied)
                m_store.reset();
            result.complete = false;
            result.message =
                denied ? u"Роль журнала не может читать записи: показаны только результаты "
                         u"этого сеанса."_s
                       : status.message() + u"\nПоказаны только результаты этого сеанса."_s;
            for (const JournalRow &row : m_session) {
                if (row.delivered)
                    result.rows.push_back(row);
            }
        }
        std::vector<JournalRecord> waiting;
        QString error;
        // The journal lists in order already; only rows from elsewhere need sorting in.
        bool sorted = result.complete;
        if (m_spool->waiting(m_target, &waiting, &error)) {
            for (JournalRecord &r : waiting) {
                const bool shown =
                    std::any_of(result.rows.begin(), result.rows.end(),
                                [&](const JournalRow &row) { return row.record.uid == r.uid; });
                if (shown)
                    continue;
                r.positions.clear();
                result.rows.push_back({std::move(r), false});
                sorted = false;
            }
        }
        if (!sorted)
            std::stable_sort(result.rows.begin(), result.rows.end(),
                             [](const JournalRow &a, const JournalRow &b) {
                                 return a.record.started < b.record.started;
                             });
        std::erase_if(result.rows,
                      [&](const JournalRow &row) { return !matches(filter, row.record); });
    } catch (...) {
        result.complete = false;
        result.message = u"Внутренняя ошибка журнала."_s;
    }
    return result;
}

Status Journal::records(const JournalFilter &filter, std::vector<JournalRecord> *out) noexcept {
    try {
        Status status;
        JournalStore *s = store(&status);
        if (!s)
            return status;
        status = s->list(filter, true, out);
        if (!status && !s->denied())
            m_store.reset();
        return status;
    } catch (...) {
        return Status::failure(u"Внутренняя ошибка журнала."_s);
    }
}

Status Journal::forEachRecord(const JournalFilter &filter,
                              const std::function<bool(JournalRecord &&)> &visit) noexcept {
    try {
        Status status;
        JournalStore *s = store(&status);
        if (!s)
            return status;
        status = s->forEach(filter, true, visit);
        if (!status && !s->denied())
            m_store.reset();
        return status;
    } catch (...) {
        return Status::failure(u"Внутренняя ошибка журнала."_s);
    }
}

std::vector<JournalRecord> Journal::waiting(const JournalFilter &filter) noexcept {
    std::vector<JournalRecord> out;
    try {
        QString error;
        if (m_spool->waiting(m_target, &out, &error))
            std::erase_if(out, [&](const JournalRecord &r) { return !matches(filter, r); });
        std::stable_sort(
            out.begin(), out.end(),
            [](const JournalRecord &a, const JournalRecord &b) { return a.started < b.started; });
    } catch (...) {
        out.clear();
    }
    return out;
}

Status Journal::aggregate(const JournalFilter &filter, JournalAggregates *out) noexcept {
    try {
        Status status;
        JournalStore *s = store(&status);
        if (!s)
            return status;
        status = s->aggregate(filter, out);
        if (!status && !s->denied())
            m_store.reset();
        return status;
    } catch (...) {
        return Status::failure(u"Внутренняя ошибка журнала."_s);
    }
}

Status Journal::catalogue(JournalCatalogue *out) noexcept {
    try {
        Status status;
        JournalStore *s = store(&status);
        if (!s)
            return status;
        status = s->catalogue(out);
        if (!status && !s->denied())
            m_store.reset();
        return status;
    } catch (...) {
        return Status::failure(u"Внутренняя ошибка журнала."_s);
    }
}

Status Journal::remove(const QStringList &uids) noexcept {
    try {
        Status status;
        JournalStore *s = store(&status);
        if (!s)
            return status;
        status = s->remove(uids);
        if (!status) {
            if (s->denied())
                return Status::failure(
                    u"Удалять записи журнала может только роль учителя; ничего не удалено."_s);
            m_store.reset();
            return status;
        }
        QString error;
        if (QFileInfo::exists(m_spoolFile))
            m_spool->drop(uids, &error);
        const QSet<QString> removed(uids.begin(), uids.end());
        std::erase_if(m_session,
                      [&](const JournalRow &row) { return removed.contains(row.record.uid); });
        return Status();
    } catch (...) {
        return Status::failure(u"Внутренняя ошибка журнала."_s);
    }
}

} // namespace orvant
