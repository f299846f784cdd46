// The station's local store and the delivery from it, against SQLite files and a private
// PostgreSQL server: another handle of the process opening the journal's files, a program
// killed right after it showed a result, a journal file deleted or replaced, a result that
// could be saved nowhere, a record the journal refuses, a slow and a silent link (a relay on
// 127.0.0.1), spellings of one server, passwords, several programs delivering one store.

#include "journal/call_deadline.h"
#include "journal/journal.h"
#include "journal/journal_location.h"
#include "tests/support/journal_fixture.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/process_run.h"
#include "tests/support/tcp_relay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <set>
#include <thread>

#include <signal.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

Run runProgram(const QString &program, const QStringList &args,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    return runProcess(p, program, args, 300000);
}

// What a fresh connection of another program would find: the records of a journal.
std::vector<JournalRecord> listed(const QString &location) {
    Status status;
    std::unique_ptr<JournalStore> store = openJournalStore(location, &status);
    std::vector<JournalRecord> records;
    if (store)
        status = store->list({}, false, &records);
    if (!status)
        qWarning("%s", qPrintable(status.message()));
    return records;
}

QByteArray fileBytes(const QString &name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A station's own folders: otbtool run with it finds the same local store.
struct Station {
    QString home;
    QProcessEnvironment env;
    QString spool() const { return home + u"/data/orvant2000/orvant/journal.sqlite"_s; }
    explicit Station(const QString &folder)
        : home(folder)
        , env(homeEnvironment(folder)) {
        QDir().mkpath(home + u"/data/orvant2000/orvant"_s);
    }
    Run tool(const QStringList &args) const {
        return runProgram(QStringLiteral(OTBTOOL), args, env);
    }
};

// Opens each file and reads a little, as a file dialog sniffing types does, then closes it.
void touchFiles(const QStringList &files) {
    for (const QString &name : files) {
        QFile f(name);
        if (f.open(QIODevice::ReadOnly)) {
            f.read(64);
            f.close();
        }
    }
}

} // namespace

class tst_JournalLocal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void otherHandlesOfTheProcess_data();
    void otherHandlesOfTheProcess();
    void otherHandlesWhileRecording();
    void killedRightAfterKeepingDeliversOnce();
    void journalFileDeletedOrReplaced_data();
    void journalFileDeletedOrReplaced();
    void savedNowhereSaidPlainly();
    void textsCleanedAndCut_data();
    void textsCleanedAndCut();
    void refusedRecordSetAside_data();
    void refusedRecordSetAside();
    void oldStoreWithNulDelivered();
    void slowAndSilentLinks_data();
    void slowAndSilentLinks();
    void silentServerTriedOncePerResult();
    void spellingsOfOneJournal_data();
    void spellingsOfOneJournal();
    void spooledUnderOneSpellingDeliveredUnderAnother();
    void passwordsNeverKeptOrShown_data();
    void passwordsNeverKeptOrShown();
    void locationsChecked_data();
    void locationsChecked();
    void deliveredButNotDropped_data();
    void deliveredButNotDropped();
    void programsDeliverOneStore_data();
    void programsDeliverOneStore();

private:
    QString freshPostgres();
    bool rawExec(const QString &database, const QStringList &statements, QString *error);
    void requirePostgres() {
        if (!m_pgReady)
            QSKIP(qPrintable(u"PostgreSQL cannot be started here: "_s + m_pgWhy));
    }
    QString file(const QString &name) {
        return m_dir.filePath(u"%1-%2"_s.arg(++m_serial).arg(name));
    }

    QTemporaryDir m_dir;
    PgCluster m_pg;
    bool m_pgReady = false;
    QString m_pgWhy;
    int m_serial = 0;
};

void tst_JournalLocal::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    m_pgReady = m_pg.start(&m_pgWhy);
    if (!m_pgReady)
        qWarning("PostgreSQL tests will be skipped: %s", qPrintable(m_pgWhy));
}

bool tst_JournalLocal::rawExec(const QString &database, const QStringList &statements,
                               QString *error) {
    const QString connection = u"raw-%1"_s.arg(++m_serial);
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, connection);
        db.setConnectOptions(
            u"host=%1 port=5432 user=postgres dbname=%2"_s.arg(m_pg.socketDir(), database));
        if (!db.open()) {
            *error = db.lastError().text();
            ok = false;
        }
        QSqlQuery q(db);
        for (const QString &s : statements) {
            if (ok && !q.exec(s)) {
                *error = q.lastError().text();
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

QString tst_JournalLocal::freshPostgres() {
    const QString name = u"l%1"_s.arg(++m_serial);
    QString error;
    if (!rawExec(u"postgres"_s, {u"CREATE DATABASE "_s + name}, &error))
        qWarning("%s", qPrintable(error));
    return m_pg.uri(u"postgres"_s, name);
}

// SQLite's locks belong to the process: another handle of it closing the journal's files
// drops them all. Between two results nothing of ours may be open, so another program's
// reader (which checkpoints and removes the write-ahead file on close) loses nothing.
void tst_JournalLocal::otherHandlesOfTheProcess_data() {
    QTest::addColumn<QStringList>("suffixes");
    QTest::newRow("database") << QStringList{QString()};
    QTest::newRow("write-ahead log") << QStringList{u"-wal"_s};
    QTest::newRow("shared memory") << QStringList{u"-shm"_s};
    QTest::newRow("all three") << QStringList{QString(), u"-wal"_s, u"-shm"_s};
}

void tst_JournalLocal::otherHandlesOfTheProcess() {
    QFETCH(QStringList, suffixes);
    const QString location = file(u"journal.sqlite"_s);
    const QString spool = file(u"spool.sqlite"_s);
    Journal journal(location, spool);
    QStringList touched;
    for (const QString &s : suffixes)
        touched << location + s << spool + s;
    const int count = 8;
    for (int i = 0; i < count; ++i) {
        QCOMPARE(journal.record(sampleRecord(u"Ученик %1"_s.arg(i), i)).place,
                 RecordPlace::Journal);
        touchFiles(touched);
        // The teacher's listing, another process.
        const Run run = otbtool({u"journal"_s, u"list"_s, u"--journal"_s, location});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.count(u'\n'), i + 2);
    }
    QCOMPARE(listed(location).size(), std::size_t(count));
    const Run run = otbtool({u"journal"_s, u"list"_s, u"--journal"_s, location});
    QCOMPARE(run.out.count(u'\n'), count + 1);
}

// The same with the other handles on another thread of the process, at any moment.
void tst_JournalLocal::otherHandlesWhileRecording() {
    const QString location = file(u"journal.sqlite"_s);
    const QString spool = file(u"spool.sqlite"_s);
    std::atomic<bool> done{false};
    std::thread sniffer([&] {
        const QStringList files{location, location + u"-wal"_s, location + u"-shm"_s,
                                spool,    spool + u"-wal"_s,    spool + u"-shm"_s};
        while (!done)
            touchFiles(files);
    });
    const int count = 60;
    int delivered = 0;
    {
        Journal journal(location, spool);
        for (int i = 0; i < count; ++i) {
            const RecordOutcome o = journal.record(sampleRecord(u"Ученик %1"_s.arg(i), i));
            QVERIFY2(o.place != RecordPlace::Lost, qPrintable(o.message));
            delivered += o.place == RecordPlace::Journal ? 1 : 0;
            if (i % 10 == 0)
                otbtool({u"journal"_s, u"list"_s, u"--journal"_s, location});
        }
        for (int attempt = 0; attempt < 5 && journal.waitingCount() > 0; ++attempt)
            journal.deliver();
        QCOMPARE(journal.waitingCount(), 0);
    }
    done = true;
    sniffer.join();
    const Run run = otbtool({u"journal"_s, u"list"_s, u"--journal"_s, location});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.count(u'\n'), count + 1);
}

// Killed at once after the result was kept (the moment the result window opens): the
// record is in the local store, and the next delivery brings it to the journal once.
void tst_JournalLocal::killedRightAfterKeepingDeliversOnce() {
    requirePostgres();
    const QString location = freshPostgres();
    const Station station(file(u"station"_s));
    const QString spool = station.spool();
    const int count = 5;
    QProcess writer;
    writer.setProcessEnvironment(station.env);
    writer.start(QStringLiteral(JOURNAL_WRITER),
                 {location, spool, QString::number(count), u"убит"_s, u"keep"_s});
    QVERIFY(writer.waitForStarted());
    QStringList uids;
    while (uids.size() < count && writer.waitForReadyRead(30000)) {
        while (writer.canReadLine()) {
            const QString line = QString::fromUtf8(writer.readLine()).trimmed();
            QVERIFY2(line.startsWith(u"kept\t"_s), qPrintable(line));
            uids << line.section(u'\t', 1);
        }
    }
    ::kill(pid_t(writer.processId()), SIGKILL);
    writer.waitForFinished();
    QCOMPARE(uids.size(), count);

    std::vector<KeptRecord> kept;
    QVERIFY(LocalStore(spool).waiting(QString(), &kept));
    QCOMPARE(int(kept.size()), count);
    const Run first = station.tool({u"journal"_s, u"deliver"_s, u"--journal"_s, location});
    QVERIFY2(first.out.contains(u"Передано записей: %1; ждут передачи: 0."_s.arg(count)),
             qPrintable(first.out + first.err));
    const Run again = station.tool({u"journal"_s, u"deliver"_s, u"--journal"_s, location});
    QVERIFY(again.out.contains(u"Передано записей: 0; ждут передачи: 0."_s));
    const std::vector<JournalRecord> records = listed(location);
    QCOMPARE(int(records.size()), count);
    for (const JournalRecord &r : records)
        QVERIFY(uids.contains(r.uid));
}

// A journal file deleted, or replaced by another, while a program writes: what it says it
// delivered is in the file at the journal's path.
void tst_JournalLocal::journalFileDeletedOrReplaced_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("deleted") << u"delete"_s;
    QTest::newRow("replaced by a new journal") << u"replace"_s;
    QTest::newRow("moved away") << u"move"_s;
}

void tst_JournalLocal::journalFileDeletedOrReplaced() {
    QFETCH(QString, how);
    const QString location = file(u"journal.sqlite"_s);
    Journal journal(location, file(u"spool.sqlite"_s));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(journal.record(sampleRecord(u"До %1"_s.arg(i), i)).place, RecordPlace::Journal);
    const QString other = file(u"other.sqlite"_s);
    if (how == "replace"_L1) {
        Journal fresh(other, file(u"spool2.sqlite"_s));
        QCOMPARE(fresh.record(sampleRecord(u"Чужой"_s)).place, RecordPlace::Journal);
    }
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString f = location + QLatin1StringView(suffix);
        if (how == "move"_L1)
            QFile::rename(f, other + QLatin1StringView(suffix));
        else
            QFile::remove(f);
    }
    if (how == "replace"_L1)
        QVERIFY(QFile::rename(other, location));
    const int after = 4;
    for (int i = 0; i < after; ++i)
        QCOMPARE(journal.record(sampleRecord(u"После %1"_s.arg(i), 10 + i)).place,
                 RecordPlace::Journal);
    const std::vector<JournalRecord> records = listed(location);
    int later = 0;
    for (const JournalRecord &r : records)
        later += r.student.startsWith(u"После"_s) ? 1 : 0;
    QCOMPARE(later, after);
    QCOMPARE(int(records.size()), after + (how == "replace"_L1 ? 1 : 0));
}

// Neither the local store nor the journal can take the result: said plainly, kept in the
// table marked so, and offered for saving as a file (which reads back).
void tst_JournalLocal::savedNowhereSaidPlainly() {
    // A folder where no file can be made, even by root: the parent is a file.
    const QString blocker = file(u"not-a-folder"_s);
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    Journal journal(blocker + u"/journal.sqlite"_s, blocker + u"/spool.sqlite"_s);
    const RecordOutcome o = journal.record(sampleRecord(u"Нигде"_s));
    QCOMPARE(o.place, RecordPlace::Lost);
    QVERIFY2(o.message.startsWith(u"Результат не сохранён ни в журнале, ни на этом компьютере"_s),
             qPrintable(o.message));
    const JournalRows rows = journal.rows();
    QCOMPARE(rows.rows.size(), std::size_t(1));
    QCOMPARE(rows.rows[0].state, JournalRow::State::Lost);
    QCOMPARE(rows.rows[0].record.student, u"Нигде"_s);

    // A journal that works but a local store that does not: the journal takes it directly.
    const QString location = file(u"journal.sqlite"_s);
    Journal direct(location, blocker + u"/spool.sqlite"_s);
    QCOMPARE(direct.record(sampleRecord(u"Прямо"_s)).place, RecordPlace::Journal);
    QCOMPARE(listed(location).size(), std::size_t(1));
}

void tst_JournalLocal::textsCleanedAndCut_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("kept");
    const QChar nul(0);
    QTest::newRow("NUL inside") << u"Физ"_s + nul + u"ика"_s << 500 << u"Физика"_s;
    QTest::newRow("only NULs") << QString(3, nul) << 500 << QString();
    QTest::newRow("at the limit") << QString(500, u'я') << 500 << QString(500, u'я');
    QTest::newRow("over the limit") << QString(501, u'я') << 500 << QString(500, u'я');
    // A character outside the BMP is never cut in half.
    QTest::newRow("surrogate pair at the cut")
        << QString(499, u'я') + QString::fromUcs4(U"\U0001F600") << 500 << QString(499, u'я');
}

// Every text a record holds is cleaned of NULs and cut to a length every journal takes; the
// PostgreSQL journal takes such a record (it refused a NUL before).
void tst_JournalLocal::textsCleanedAndCut() {
    QFETCH(QString, given);
    QFETCH(int, limit);
    QFETCH(QString, kept);
    QCOMPARE(limit, JournalLimits::baseName);
    JournalRecord r = sampleRecord(u"Ученик"_s);
    r.baseName = given;
    r.student = given + u"x"_s;
    r.verdict = given;
    const JournalRecord clean = sanitizedRecord(r);
    QCOMPARE(clean.baseName, kept);
    QVERIFY(!clean.student.contains(QChar(0)));
    QVERIFY(clean.student.size() <= JournalLimits::student);
    QVERIFY(!clean.verdict.contains(QChar(0)));
    if (!m_pgReady)
        return;
    const QString location = freshPostgres();
    Journal journal(location, file(u"spool.sqlite"_s));
    const RecordOutcome o = journal.record(r);
    QVERIFY2(o.place == RecordPlace::Journal, qPrintable(o.message));
    const std::vector<JournalRecord> records = listed(location);
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].baseName, kept);
}

void tst_JournalLocal::refusedRecordSetAside_data() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << u"sqlite"_s;
    QTest::newRow("postgresql") << u"postgresql"_s;
}

// A record the journal refuses for its content is set aside with the reason, listed by
// otbtool journal deliver, and holds back none of the records behind it.
void tst_JournalLocal::refusedRecordSetAside() {
    QFETCH(QString, backend);
    const Station station(file(u"station"_s));
    QString location;
    if (backend == "postgresql"_L1) {
        requirePostgres();
        location = freshPostgres();
    } else {
        location = file(u"journal.sqlite"_s);
    }
    // The journal made, then given a rule one record breaks: as a server whose checks the
    // record fails.
    {
        Journal made(location, file(u"spool.sqlite"_s));
        QCOMPARE(made.record(sampleRecord(u"Первый"_s)).place, RecordPlace::Journal);
    }
    if (backend == "postgresql"_L1) {
        QString error;
        QVERIFY2(rawExec(location.section(u'?', 0, 0).section(u'/', -1),
                         {u"ALTER TABLE results ADD CONSTRAINT no_poison CHECK (student <> "
                          u"'Отравленный')"_s},
                         &error),
                 qPrintable(error));
    } else {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"poison"_s);
        db.setDatabaseName(location);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(u"CREATE TRIGGER no_poison BEFORE INSERT ON results WHEN NEW.student = "
                       u"'Отравленный' BEGIN SELECT RAISE(ABORT, 'refused'); END"_s));
        q.finish();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"poison"_s);
    }
    Journal journal(location, station.spool());
    for (const QString &name : {u"Хороший 1"_s, u"Отравленный"_s, u"Хороший 2"_s})
        QVERIFY(journal.keep(sampleRecord(name)).place == RecordPlace::Spool);
    const Delivery d = journal.deliver();
    QCOMPARE(d.delivered, 2);
    QCOMPARE(d.setAside, 1);
    QCOMPARE(d.waiting, 0);
    QCOMPARE(listed(location).size(), std::size_t(3));
    const std::vector<SetAsideRecord> aside = journal.setAside();
    QCOMPARE(aside.size(), std::size_t(1));
    QCOMPARE(aside[0].kept.record.student, u"Отравленный"_s);
    QVERIFY(!aside[0].reason.isEmpty());
    // A record after it is not held back either.
    QCOMPARE(journal.record(sampleRecord(u"Хороший 3"_s)).place, RecordPlace::Journal);
    // The table shows it marked; the teacher's command lists it with the reason.
    const JournalRows rows = journal.rows();
    const auto refused = std::count_if(rows.rows.begin(), rows.rows.end(), [](const JournalRow &r) {
        return r.state == JournalRow::State::Refused && r.record.student == u"Отравленный"_s;
    });
    QCOMPARE(refused, 1);
    const Run run = station.tool({u"journal"_s, u"deliver"_s, u"--journal"_s, location});
    QVERIFY2(run.out.contains(u"Передано записей: 0; ждут передачи: 0."_s), qPrintable(run.out));
    QVERIFY2(run.out.contains(u"Отравленный"_s), qPrintable(run.out));
    QVERIFY2(run.out.contains(u"не принята журналом"_s), qPrintable(run.out));
}

// A record kept by an older program with a NUL in a text reaches the journal cleaned.
void tst_JournalLocal::oldStoreWithNulDelivered() {
    requirePostgres();
    const QString location = freshPostgres();
    const QString spool = file(u"spool.sqlite"_s);
    const JournalAddress address = parseJournalLocation(location);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"old-spool"_s);
        db.setDatabaseName(spool);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(u"CREATE TABLE spool (uid TEXT PRIMARY KEY, target TEXT NOT NULL, record "
                       u"TEXT NOT NULL)"_s));
        JournalRecord r = sampleRecord(u"Старый"_s);
        r.uid = newRecordUid();
        r.baseName = u"Тест"_s + QChar(0) + u"с нулём"_s;
        q.prepare(u"INSERT INTO spool VALUES (?, ?, ?)"_s);
        q.addBindValue(r.uid);
        q.addBindValue(location); // as the older program filed it: the location as given
        q.addBindValue(QString::fromUtf8(QJsonDocument(toJson(r)).toJson(QJsonDocument::Compact)));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"old-spool"_s);
    Journal journal(location, spool);
    const Delivery d = journal.deliver();
    QVERIFY2(d.delivered == 1, qPrintable(d.message));
    const std::vector<JournalRecord> records = listed(location);
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].baseName, u"Тестс нулём"_s);
    Q_UNUSED(address);
}

void tst_JournalLocal::slowAndSilentLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("40 ms each way") << u"slow"_s << true;
    QTest::newRow("silent from the start") << u"silent"_s << false;
    QTest::newRow("silent after connecting") << u"silent later"_s << false;
}

// Through a relay on 127.0.0.1: a slow link delivers; a silent one (its bytes taken, no
// answer, TCP content) ends each call within the connect or call deadline, the record kept.
void tst_JournalLocal::slowAndSilentLinks() {
    QFETCH(QString, link);
    QFETCH(bool, delivered);
    requirePostgres();
    const QString direct = freshPostgres();
    const QString database = direct.section(u'?', 0, 0).section(u'/', -1);
    {
        Journal made(direct, file(u"spool.sqlite"_s));
        QCOMPARE(made.record(sampleRecord(u"Схема"_s)).place, RecordPlace::Journal);
    }
    TcpRelay relay((m_pg.socketDir() + u"/.s.PGSQL.5432"_s).toStdString());
    if (!relay.start())
        QSKIP("no port on 127.0.0.1 for the relay");
    const QString location =
        u"postgresql://postgres@127.0.0.1:%1/%2"_s.arg(relay.port()).arg(database);
    if (link == "slow"_L1)
        relay.setDelayMs(40);
    else if (link == "silent"_L1)
        relay.setMode(TcpRelay::Mode::Silent);
    else
        relay.setSilentAfterChunks(2);
    const QString spool = file(u"spool.sqlite"_s);
    Journal journal(location, spool);
    QElapsedTimer clock;
    clock.start();
    const RecordOutcome o = journal.record(sampleRecord(u"По сети"_s));
    const qint64 took = clock.elapsed();
    QCOMPARE(o.place, delivered ? RecordPlace::Journal : RecordPlace::Spool);
    // A bound, not a speed: without deadlines a silent link holds the call for ever.
    QVERIFY2(took < JournalCallMs + 10000, qPrintable(QString::number(took)));
    if (!delivered) {
        QCOMPARE(journal.waitingCount(), 1);
        relay.setMode(TcpRelay::Mode::Pass);
        relay.setSilentAfterChunks(0);
        relay.dropAll();
        QTest::qWait(100);
        const Delivery d = journal.deliver();
        QVERIFY2(d.delivered == 1, qPrintable(d.message));
    }
    QCOMPARE(listed(direct).size(), std::size_t(2));
}

// While records wait for a silent server, each result costs one attempt to reach it (each
// attempt holds the station for the connect timeout), however many records wait.
void tst_JournalLocal::silentServerTriedOncePerResult() {
    requirePostgres();
    const QString direct = freshPostgres();
    const QString database = direct.section(u'?', 0, 0).section(u'/', -1);
    {
        Journal made(direct, file(u"spool.sqlite"_s));
        QCOMPARE(made.record(sampleRecord(u"Схема"_s)).place, RecordPlace::Journal);
    }
    TcpRelay relay((m_pg.socketDir() + u"/.s.PGSQL.5432"_s).toStdString());
    if (!relay.start())
        QSKIP("no port on 127.0.0.1 for the relay");
    relay.setMode(TcpRelay::Mode::Silent);
    Journal journal(u"postgresql://postgres@127.0.0.1:%1/%2?connect_timeout=1"_s.arg(relay.port())
                        .arg(database),
                    file(u"spool.sqlite"_s));
    for (int i = 1; i <= 3; ++i) {
        const int before = relay.accepted();
        const RecordOutcome o = journal.record(sampleRecord(u"Ждёт %1"_s.arg(i), i));
        QCOMPARE(o.place, RecordPlace::Spool);
        QCOMPARE(relay.accepted() - before, 1);
        QCOMPARE(journal.waitingCount(), i);
    }
    relay.setMode(TcpRelay::Mode::Pass);
    relay.dropAll();
    QTest::qWait(100);
    const int before = relay.accepted();
    const Delivery d = journal.deliver();
    QVERIFY2(d.delivered == 3, qPrintable(d.message));
    QCOMPARE(relay.accepted() - before, 1);
    QCOMPARE(listed(direct).size(), std::size_t(4));
}

void tst_JournalLocal::spellingsOfOneJournal_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    const QString base = u"postgresql://station@localhost/school"_s;
    QTest::newRow("127.0.0.1") << base << u"postgresql://station@127.0.0.1/school"_s << true;
    QTest::newRow("::1") << base << u"postgresql://station@[::1]:5432/school"_s << true;
    QTest::newRow("default port") << base << u"postgresql://station@localhost:5432/school"_s
                                  << true;
    QTest::newRow("sslmode") << base << u"postgresql://station@localhost/school?sslmode=require"_s
                             << true;
    QTest::newRow("postgres://") << base << u"postgres://station@LOCALHOST/school"_s << true;
    QTest::newRow("keys in the query")
        << base << u"postgresql:///school?host=127.0.0.1&user=station&connect_timeout=3"_s << true;
    QTest::newRow("socket folder, cleaned")
        << u"postgresql://station@%2Ftmp%2Fpg/school"_s
        << u"postgresql:///school?user=station&host=/tmp//pg/"_s << true;
    QTest::newRow("other port") << base << u"postgresql://station@localhost:5433/school"_s << false;
    QTest::newRow("other database") << base << u"postgresql://station@localhost/other"_s << false;
    QTest::newRow("other role") << base << u"postgresql://teacher@localhost/school"_s << false;
    QTest::newRow("other server") << base << u"postgresql://station@server/school"_s << false;
    QTest::newRow("socket is not TCP") << base << u"postgresql://station@%2Ftmp/school"_s << false;
    QTest::newRow("file spellings")
        << u"/tmp/j/../journal.sqlite"_s << u"/tmp//journal.sqlite"_s << true;
}

void tst_JournalLocal::spellingsOfOneJournal() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    const JournalAddress x = parseJournalLocation(a);
    const JournalAddress y = parseJournalLocation(b);
    QVERIFY2(x.kind != JournalAddress::Kind::Invalid, qPrintable(x.error));
    QVERIFY2(y.kind != JournalAddress::Kind::Invalid, qPrintable(y.error));
    QCOMPARE(x.identity == y.identity, same);
}

// Kept while the server was stopped under one spelling, delivered under another; otbtool
// delivers every journal's records to their own journal and says which wait.
void tst_JournalLocal::spooledUnderOneSpellingDeliveredUnderAnother() {
    requirePostgres();
    const QString location = freshPostgres();
    const QString database = location.section(u'?', 0, 0).section(u'/', -1);
    const QString other = u"postgres://postgres@%1/%2?sslmode=disable"_s.arg(
        QString::fromLatin1(QUrl::toPercentEncoding(m_pg.socketDir())), database);
    const Station station(file(u"station"_s));
    {
        Journal made(location, file(u"spool.sqlite"_s));
        QCOMPARE(made.record(sampleRecord(u"Схема"_s)).place, RecordPlace::Journal);
    }
    QVERIFY(m_pg.pause());
    {
        Journal journal(location, station.spool());
        const RecordOutcome o = journal.record(sampleRecord(u"Ждёт"_s));
        QCOMPARE(o.place, RecordPlace::Spool);
        // And one for a journal that is never there.
        Journal gone(u"postgresql://postgres@127.0.0.1:1/none"_s, station.spool());
        QCOMPARE(gone.record(sampleRecord(u"Другой журнал"_s)).place, RecordPlace::Spool);
    }
    QVERIFY(m_pg.resume());
    Journal again(other, station.spool());
    QCOMPARE(again.waitingCount(), 1);
    const Run run = station.tool({u"journal"_s, u"deliver"_s});
    QVERIFY2(run.out.contains(u"Передано записей: 1; ждут передачи: 1."_s), qPrintable(run.out));
    QVERIFY2(run.out.contains(u"postgresql://postgres@127.0.0.1:1/none"_s), qPrintable(run.out));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(listed(location).size(), std::size_t(2));
}

void tst_JournalLocal::passwordsNeverKeptOrShown_data() {
    QTest::addColumn<QString>("location");
    QTest::newRow("in the user part") << u"postgresql://station:Sekret42@127.0.0.1:1/school"_s;
    QTest::newRow("as a query key")
        << u"postgresql://station@127.0.0.1:1/school?password=Sekret42"_s;
    QTest::newRow("hidden in a key")
        << u"postgresql://station@127.0.0.1:1/school?password%3DSekret42%20host=127.0.0.2"_s;
    QTest::newRow("postgres:// with sslmode")
        << u"postgres://station:Sekret42@127.0.0.1:1/school?sslmode=require"_s;
}

// A URI with a password is refused, and its record is kept without it, under the journal it
// names, in a file only the user may read; no message shows it.
void tst_JournalLocal::passwordsNeverKeptOrShown() {
    QFETCH(QString, location);
    const Station station(file(u"station"_s));
    Journal journal(location, station.spool());
    const RecordOutcome o = journal.record(sampleRecord(u"Ученик"_s));
    QCOMPARE(o.place, RecordPlace::Spool);
    QVERIFY2(o.message.contains(u"пароль"_s), qPrintable(o.message));
    QVERIFY(!o.message.contains(u"Sekret42"_s));
    QVERIFY(!journal.displayName().contains(u"Sekret42"_s));
    QVERIFY(!journal.rows().message.contains(u"Sekret42"_s));
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString f = station.spool() + QLatin1StringView(suffix);
        if (!QFile::exists(f))
            continue;
        QVERIFY2(!fileBytes(f).contains("Sekret42"), suffix);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(f).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }
    std::vector<KeptRecord> kept;
    QVERIFY(LocalStore(station.spool()).waiting(QString(), &kept));
    QCOMPARE(kept.size(), std::size_t(1));
    QCOMPARE(kept[0].target,
             parseJournalLocation(u"postgresql://station@127.0.0.1:1/school"_s).identity);
    const Run run = station.tool({u"journal"_s, u"deliver"_s, u"--journal"_s, location});
    QVERIFY(!(run.out + run.err).contains(u"Sekret42"_s));
}

void tst_JournalLocal::locationsChecked_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::addColumn<QString>("notInConninfo");
    QTest::newRow("plain") << u"postgresql://s@h/db?sslmode=verify-full"_s << QString()
                           << QString();
    QTest::newRow("a key carrying a host")
        << u"postgresql://s@h/db?application_name%3Dx%20host=127.0.0.2=1"_s
        << u"неверный параметр"_s << QString();
    QTest::newRow("value carrying a host")
        << u"postgresql://s@h/db?sslmode=require%20host=127.0.0.2"_s
        << u"недопустимое значение параметра sslmode"_s << QString();
    QTest::newRow("options") << u"postgresql://s@h/db?options=-csearch_path%3Devil"_s
                             << u"параметр options"_s << QString();
    QTest::newRow("service") << u"postgresql://s@h/db?service=other"_s << u"параметр service"_s
                             << QString();
    QTest::newRow("port not a number")
        << u"postgresql://s@h:54x/db"_s << u"неверный порт «54x»"_s << QString();
    QTest::newRow("connect_timeout too long")
        << u"postgresql://s@h/db?connect_timeout=600"_s << u"connect_timeout"_s << QString();
    QTest::newRow("quote in the database name")
        << u"postgresql://s@h/db'%20host='x"_s << QString() << u"host='x'"_s;
    QTest::newRow("keyword string")
        << u"host=127.0.0.1 dbname=school"_s << u"строку параметров PostgreSQL"_s << QString();
    QTest::newRow("another scheme")
        << u"mysql://s@h/db"_s << u"неизвестный вид адреса"_s << QString();
    QTest::newRow("sqlite: URI") << u"file:journal.sqlite"_s << u"неизвестный вид адреса"_s
                                 << QString();
    QTest::newRow("socket folder")
        << u"postgresql://s@%2Fvar%2Frun%2Fpostgresql/db"_s << QString() << QString();
    QTest::newRow("several hosts")
        << u"postgresql://s@a:5432,b:5433/db"_s << QString() << QString();
}

// Only known query keys with checked values reach the connection; what is no file name is
// never taken for one (and no file of that name is made).
void tst_JournalLocal::locationsChecked() {
    QFETCH(QString, location);
    QFETCH(QString, error);
    QFETCH(QString, notInConninfo);
    const JournalAddress a = parseJournalLocation(location);
    if (error.isEmpty()) {
        QVERIFY2(a.kind != JournalAddress::Kind::Invalid, qPrintable(a.error));
        if (a.kind == JournalAddress::Kind::PostgreSQL) {
            QVERIFY(a.conninfo.contains(u"connect_timeout='5'"_s));
            QVERIFY(a.conninfo.contains(u"statement_timeout=10000"_s));
            QVERIFY(a.conninfo.contains(u"keepalives='1'"_s));
        }
        if (!notInConninfo.isEmpty())
            QVERIFY2(!a.conninfo.contains(notInConninfo), qPrintable(a.conninfo));
        return;
    }
    QCOMPARE(a.kind, JournalAddress::Kind::Invalid);
    QVERIFY2(a.error.contains(error), qPrintable(a.error));
    QVERIFY(!a.error.contains(u"127.0.0.2"_s));
    // Nothing made in the current folder under that name.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    Status status;
    QVERIFY(!openJournalStore(location, &status));
    Journal journal(location, file(u"spool.sqlite"_s));
    journal.record(sampleRecord(u"Ученик"_s));
    QVERIFY(!QFile::exists(m_dir.filePath(location)));
    QDir::setCurrent(before);
}

// Three programs delivering one local store at once: each counts only what it delivered.
void tst_JournalLocal::deliveredButNotDropped_data() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

// The journal took the record, but its row in the local store could not be removed: it
// stays waiting, the next delivery finds it in the journal and adds nothing, and it counts
// as delivered once, by the delivery that removed it.
void tst_JournalLocal::deliveredButNotDropped() {
    QFETCH(bool, postgres);
    if (postgres)
        requirePostgres();
    const QString location = postgres ? freshPostgres() : file(u"journal.sqlite"_s);
    const QString spool = file(u"spool.sqlite"_s);
    Journal journal(location, spool);
    const RecordOutcome kept = journal.keep(sampleRecord(u"Один раз"_s));
    QCOMPARE(kept.place, RecordPlace::Spool);
    auto onSpool = [&](const QString &statement) {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"spool-edit"_s);
        db.setDatabaseName(spool);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
        q.finish();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"spool-edit"_s);
    };
    onSpool(u"CREATE TRIGGER keep_rows BEFORE DELETE ON spool BEGIN SELECT RAISE(ABORT, "
            u"'the disk refuses'); END"_s);

    const Delivery first = journal.deliver();
    QCOMPARE(first.delivered, 0);
    QCOMPARE(first.waiting, 1);
    QVERIFY2(first.message.contains(u"the disk refuses"_s), qPrintable(first.message));
    std::vector<JournalRecord> inJournal = listed(location);
    QCOMPARE(inJournal.size(), std::size_t(1));
    QCOMPARE(inJournal[0].uid, kept.uid);
    // A second attempt while the row still cannot go: nothing more in the journal.
    QCOMPARE(journal.deliver().delivered, 0);
    QCOMPARE(listed(location).size(), std::size_t(1));

    onSpool(u"DROP TRIGGER keep_rows"_s);
    const Delivery second = journal.deliver();
    QVERIFY2(second.delivered == 1, qPrintable(second.message));
    QCOMPARE(second.waiting, 0);
    QCOMPARE(journal.deliver().delivered, 0);
    inJournal = listed(location);
    QCOMPARE(inJournal.size(), std::size_t(1));
    QCOMPARE(inJournal[0].uid, kept.uid);
    QCOMPARE(inJournal[0].positions.size(), std::size_t(0)); // listed without positions
    const JournalRows rows = journal.rows();
    QCOMPARE(rows.rows.size(), std::size_t(1));
    QCOMPARE(rows.rows[0].state, JournalRow::State::Delivered);
}

void tst_JournalLocal::programsDeliverOneStore_data() {
    QTest::addColumn<int>("programs");
    QTest::addColumn<bool>("postgres");
    QTest::newRow("three programs, PostgreSQL") << 3 << true;
    QTest::newRow("two programs, PostgreSQL") << 2 << true;
    QTest::newRow("two programs, SQLite") << 2 << false;
}

// Programs delivering one local store at once: each record reaches the journal once, each
// counts for exactly one program, and nothing stays waiting.
void tst_JournalLocal::programsDeliverOneStore() {
    QFETCH(int, programs);
    QFETCH(bool, postgres);
    if (postgres)
        requirePostgres();
    const QString location = postgres ? freshPostgres() : file(u"journal.sqlite"_s);
    const Station station(file(u"station"_s));
    {
        Journal made(location, file(u"spool.sqlite"_s));
        QCOMPARE(made.record(sampleRecord(u"Схема"_s)).place, RecordPlace::Journal);
    }
    const int count = 100;
    {
        Journal journal(location, station.spool());
        for (int i = 0; i < count; ++i)
            QCOMPARE(journal.keep(sampleRecord(u"Ученик %1"_s.arg(i), i)).place,
                     RecordPlace::Spool);
    }
    std::vector<std::unique_ptr<QProcess>> tools;
    for (int i = 0; i < programs; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(station.env);
        p->start(QStringLiteral(OTBTOOL), {u"journal"_s, u"deliver"_s, u"--journal"_s, location});
        tools.push_back(std::move(p));
    }
    int claimed = 0;
    for (auto &p : tools) {
        QVERIFY(p->waitForFinished(120000));
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        static const QRegularExpression re(u"Передано записей: (\\d+)"_s);
        const QRegularExpressionMatch m = re.match(out);
        QVERIFY2(m.hasMatch(), qPrintable(out));
        claimed += m.captured(1).toInt();
    }
    QCOMPARE(claimed, count);
    const std::vector<JournalRecord> records = listed(location);
    QCOMPARE(int(records.size()), count + 1);
    std::set<QString> uids;
    for (const JournalRecord &r : records)
        uids.insert(r.uid);
    QCOMPARE(int(uids.size()), count + 1);
    QCOMPARE(Journal(location, station.spool()).waitingCount(), 0);
}

} // namespace orvant::testing

QTEST_GUILESS_MAIN(orvant::testing::tst_JournalLocal)
#include "tst_journal_local.moc"
