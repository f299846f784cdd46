// The results journal against a SQLite file and a real PostgreSQL server started here:
// records read back field for field, schema upgrade and refusal, the roles of a shared
// journal, many programs writing at once, the spool when the journal cannot be written,
// the table files, the location order and otbtool's journal commands.

#include "journal/journal.h"
#include "journal/journal_export.h"
#include "journal/journal_location.h"
#include "journal/journal_sql.h"
#include "tests/support/csv_table.h"
#include "tests/support/journal_fixture.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/process_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

// The first layout of the journal, as programs before the indexes wrote it.
const char *const kVersion1Sqlite[] = {
    "CREATE TABLE journal_schema (version INTEGER NOT NULL)",
    "INSERT INTO journal_schema (version) VALUES (1)",
    "CREATE TABLE results (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE, "
    "student TEXT NOT NULL, base_name TEXT NOT NULL, base_description TEXT NOT NULL, base_path "
    "TEXT NOT NULL, base_sha256 TEXT NOT NULL, started_at TEXT NOT NULL, started_utc BIGINT NOT "
    "NULL, ended_at TEXT NOT NULL, elapsed_seconds BIGINT NOT NULL, question_count INTEGER NOT "
    "NULL, answered INTEGER NOT NULL, right_count INTEGER NOT NULL, wrong_count INTEGER NOT NULL, "
    "grade DOUBLE PRECISION NOT NULL, exact_grade DOUBLE PRECISION NOT NULL, ball_sys INTEGER "
    "NOT NULL, valid_ball INTEGER NOT NULL, verdict TEXT NOT NULL, passed INTEGER NOT NULL, "
    "ending TEXT NOT NULL, host TEXT NOT NULL, os_user TEXT NOT NULL)",
    "CREATE TABLE result_positions (result_uid TEXT NOT NULL REFERENCES results (uid) ON DELETE "
    "CASCADE, position INTEGER NOT NULL, question_index INTEGER NOT NULL, answer INTEGER, "
    "is_right INTEGER NOT NULL, PRIMARY KEY (result_uid, position))",
    "INSERT INTO results (uid, student, base_name, base_description, base_path, base_sha256, "
    "started_at, started_utc, ended_at, elapsed_seconds, question_count, answered, right_count, "
    "wrong_count, grade, exact_grade, ball_sys, valid_ball, verdict, passed, ending, host, "
    "os_user) VALUES ('old-1', 'Иванов', 'Тест', '', '', '', '2023-09-01T10:00:00+03:00', "
    "1693551600000, '2023-09-01T10:10:00+03:00', 600, 10, 10, 8, 2, 4, 4, 5, 3, 'УСПЕШНО!', 1, "
    "'all', 'pc', 'u')",
    "INSERT INTO result_positions VALUES ('old-1', 0, 3, 1, 1)",
};

Run runProgram(const QString &program, const QStringList &args,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    return runProcess(p, program, args, 300000);
}

} // namespace

class tst_Journal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void recordReadBack_data();
    void recordReadBack();
    void sameUidTwiceIsOneRecord_data();
    void sameUidTwiceIsOneRecord();
    void schemaUpgrade_data();
    void schemaUpgrade();
    void newerSchemaRefused_data();
    void newerSchemaRefused();
    void stationAndTeacherRoles();
    void passwordInUriRefused();
    void manyProgramsAtOnce_data();
    void manyProgramsAtOnce();
    void serverStoppedSpoolsAndDeliversOnce();
    void unwritableJournalFileSpools_data();
    void unwritableJournalFileSpools();
    void tableFilesReadBack_data();
    void tableFilesReadBack();
    void tableFileWriteFailureKeepsOldFile();
    void locationOrder_data();
    void locationOrder();
    void otbtoolJournal();
    void listingAsTheTable_data();
    void listingAsTheTable();

private:
    // A new, empty journal of the backend ("sqlite" or "postgresql").
    QString freshLocation(const QString &backend);
    // Runs statements on the SQLite file or on the PostgreSQL database of a fresh location.
    bool rawExec(const QString &location, const QStringList &statements, QString *error,
                 const QString &user = u"postgres"_s);
    void requirePostgres() {
        if (!m_pgReady)
            QSKIP(qPrintable(u"PostgreSQL cannot be started here: "_s + m_pgWhy));
    }
    void addBackends() {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << u"sqlite"_s;
        QTest::newRow("postgresql") << u"postgresql"_s;
    }

    QTemporaryDir m_dir;
    PgCluster m_pg;
    bool m_pgReady = false;
    QString m_pgWhy;
    int m_serial = 0;
};

void tst_Journal::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY2(QSqlDatabase::isDriverAvailable(u"QSQLITE"_s), "Qt's SQLite driver is missing");
    m_pgReady = m_pg.start(&m_pgWhy);
    if (!m_pgReady)
        qWarning("PostgreSQL tests will be skipped: %s", qPrintable(m_pgWhy));
}

QString tst_Journal::freshLocation(const QString &backend) {
    const QString name = u"j%1"_s.arg(++m_serial);
    if (backend == "sqlite"_L1)
        return m_dir.filePath(name + u".sqlite"_s);
    QString error;
    const QString admin = m_pg.uri(u"postgres"_s, u"postgres"_s);
    if (!rawExec(admin, {u"CREATE DATABASE "_s + name}, &error))
        qWarning("%s", qPrintable(error));
    return m_pg.uri(u"postgres"_s, name);
}

bool tst_Journal::rawExec(const QString &location, const QStringList &statements, QString *error,
                          const QString &user) {
    const QString connection = u"raw-%1"_s.arg(++m_serial);
    bool ok = true;
    {
        QSqlDatabase db;
        if (isPostgresLocation(location)) {
            db = QSqlDatabase::addDatabase(u"QPSQL"_s, connection);
            const QString database = location.section(u'?', 0, 0).section(u'/', -1);
            db.setConnectOptions(
                u"host=%1 port=5432 user=%2 dbname=%3"_s.arg(m_pg.socketDir(), user, database));
        } else {
            db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
            db.setDatabaseName(location);
        }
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

void tst_Journal::recordReadBack_data() {
    addBackends();
}

void tst_Journal::recordReadBack() {
    QFETCH(QString, backend);
    if (backend == "postgresql"_L1)
        requirePostgres();
    const QString location = freshLocation(backend);
    Status status;
    auto store = openJournalStore(location, &status);
    QVERIFY2(store, qPrintable(status.message()));
    QCOMPARE(store->schemaVersion(), JournalSchemaVersion);

    JournalRecord first = sampleRecord(u"Петрова Анна"_s, 1);
    first.uid = newRecordUid();
    JournalRecord second = sampleRecord(u"Иванов\nПётр"_s, 0);
    second.uid = newRecordUid();
    second.grade = 2.4999999999999996;
    second.exactGrade = 2.5;
    second.passed = false;
    second.verdict = u"НЕ УСПЕШНО!"_s;
    second.ending = RunEnd::Escaped;
    // A shared journal takes only records whose positions match their count of questions.
    if (backend == "sqlite"_L1)
        second.positions.clear();
    QVERIFY2(store->add(first), qPrintable(status.message()));
    QVERIFY(store->add(second));

    std::vector<JournalRecord> read;
    QVERIFY(store->list({}, true, &read));
    QCOMPARE(read.size(), std::size_t(2));
    // Oldest start first, whatever the order of adding.
    QCOMPARE(read[0], second);
    QCOMPARE(read[1], first);
    QCOMPARE(read[1].started.offsetFromUtc(), 3 * 3600);
    QCOMPARE(read[1].positions[4].answer, -1);

    std::vector<JournalRecord> summary;
    QVERIFY(store->list({}, false, &summary));
    QVERIFY(summary[1].positions.empty());

    JournalFilter filter;
    filter.test = first.baseName;
    filter.since = QDate(2024, 3, 14);
    filter.until = QDate(2024, 3, 14);
    QVERIFY(store->list(filter, false, &summary));
    QCOMPARE(summary.size(), std::size_t(2));
    filter.since = QDate(2024, 3, 15);
    QVERIFY(store->list(filter, false, &summary));
    QVERIFY(summary.empty());

    QVERIFY(store->remove({first.uid}));
    QVERIFY(store->list({}, true, &read));
    QCOMPARE(read.size(), std::size_t(1));
    QCOMPARE(read[0].uid, second.uid);
}

void tst_Journal::sameUidTwiceIsOneRecord_data() {
    addBackends();
}

void tst_Journal::sameUidTwiceIsOneRecord() {
    QFETCH(QString, backend);
    if (backend == "postgresql"_L1)
        requirePostgres();
    Status status;
    auto store = openJournalStore(freshLocation(backend), &status);
    QVERIFY2(store, qPrintable(status.message()));
    JournalRecord r = sampleRecord(u"Сидоров"_s);
    r.uid = newRecordUid();
    QVERIFY(store->add(r));
    QVERIFY(store->add(r));
    std::vector<JournalRecord> read;
    QVERIFY(store->list({}, true, &read));
    QCOMPARE(read.size(), std::size_t(1));
    QCOMPARE(read[0].positions.size(), r.positions.size());
}

void tst_Journal::schemaUpgrade_data() {
    addBackends();
}

void tst_Journal::schemaUpgrade() {
    QFETCH(QString, backend);
    if (backend == "postgresql"_L1)
        requirePostgres();
    const QString location = freshLocation(backend);
    QStringList statements;
    for (const char *s : kVersion1Sqlite) {
        QString statement = QString::fromUtf8(s);
        if (backend == "postgresql"_L1)
            statement
                .replace(u"id INTEGER PRIMARY KEY AUTOINCREMENT"_s,
                         u"id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY"_s)
                .replace(u"passed INTEGER"_s, u"passed BOOLEAN"_s)
                .replace(u"is_right INTEGER"_s, u"is_right BOOLEAN"_s)
                .replace(u"'УСПЕШНО!', 1,"_s, u"'УСПЕШНО!', true,"_s)
                .replace(u"3, 1, 1)"_s, u"3, 1, true)"_s);
        statements << statement;
    }
    QString error;
    QVERIFY2(rawExec(location, statements, &error), qPrintable(error));

    Status status;
    auto store = openJournalStore(location, &status);
    QVERIFY2(store, qPrintable(status.message()));
    QCOMPARE(store->schemaVersion(), JournalSchemaVersion);
    std::vector<JournalRecord> read;
    QVERIFY(store->list({}, true, &read));
    QCOMPARE(read.size(), std::size_t(1));
    QCOMPARE(read[0].student, u"Иванов"_s);
    QCOMPARE(read[0].positions.size(), std::size_t(1));
    QCOMPARE(read[0].positions[0].questionIndex, 3);
    JournalRecord r = sampleRecord(u"Новый"_s);
    r.uid = newRecordUid();
    QVERIFY(store->add(r));
    store.reset();

    // Opening again finds the current version and changes nothing.
    store = openJournalStore(location, &status);
    QVERIFY2(store, qPrintable(status.message()));
    QVERIFY(store->list({}, false, &read));
    QCOMPARE(read.size(), std::size_t(2));
}

void tst_Journal::newerSchemaRefused_data() {
    addBackends();
}

void tst_Journal::newerSchemaRefused() {
    QFETCH(QString, backend);
    if (backend == "postgresql"_L1)
        requirePostgres();
    const QString location = freshLocation(backend);
    Status status;
    QVERIFY(openJournalStore(location, &status));
    QString error;
    QVERIFY2(rawExec(location, {u"UPDATE journal_schema SET version = 99"_s}, &error),
             qPrintable(error));
    QVERIFY(!openJournalStore(location, &status));
    QVERIFY2(status.message().contains(u"более новой версией программы (версия схемы 99"_s),
             qPrintable(status.message()));

    // The journal, refused, is left as it was; and record() spools rather than losing it.
    Journal journal(location, m_dir.filePath(u"spool-newer-%1.sqlite"_s.arg(backend)));
    const RecordOutcome o = journal.record(sampleRecord(u"Ученик"_s));
    QCOMPARE(o.place, RecordPlace::Spool);
    QVERIFY(o.message.contains(u"более новой версией"_s));
}

void tst_Journal::stationAndTeacherRoles() {
    requirePostgres();
    const QString admin = freshLocation(u"postgresql"_s);
    const QString database = admin.section(u'?', 0, 0).section(u'/', -1);
    const Run init =
        runProgram(QStringLiteral(OTBTOOL), {u"journal"_s, u"init"_s, admin, u"--station"_s,
                                             u"st_station"_s, u"--teacher"_s, u"st_teacher"_s});
    QVERIFY2(init.exitCode == 0, qPrintable(init.err));
    QVERIFY(init.out.contains(u"Роль st_station может только добавлять записи."_s));
    // Again: the roles are there already, and the rights are given again.
    QCOMPARE(runProgram(QStringLiteral(OTBTOOL), {u"journal"_s, u"init"_s, admin, u"--station"_s,
                                                  u"st_station"_s, u"--teacher"_s, u"st_teacher"_s})
                 .exitCode,
             0);

    const QString stationUri = m_pg.uri(u"st_station"_s, database);
    const QString teacherUri = m_pg.uri(u"st_teacher"_s, database);
    const QString spool = m_dir.filePath(u"spool-roles.sqlite"_s);
    JournalRecord r = sampleRecord(u"Ученик станции"_s);
    r.uid = newRecordUid();
    {
        Journal station(stationUri, spool);
        const RecordOutcome added = station.record(r);
        QVERIFY2(added.place == RecordPlace::Journal, qPrintable(added.message));
        // A station may not read: the table shows this session's rows only, and says so.
        const JournalRows rows = station.rows();
        QVERIFY(!rows.complete);
        QVERIFY(rows.message.contains(u"не может читать"_s));
        QCOMPARE(rows.rows.size(), std::size_t(1));
        QCOMPARE(rows.rows[0].record.uid, r.uid);
        QVERIFY(rows.rows[0].delivered);
        const Status removed = station.remove({r.uid});
        QVERIFY(!removed);
        QVERIFY2(removed.message().contains(u"только роль учителя"_s),
                 qPrintable(removed.message()));
    }
    QString error;
    for (const QString &sql :
         {u"SELECT count(*) FROM results"_s, u"SELECT count(*) FROM result_positions"_s,
          u"UPDATE results SET grade = 5"_s, u"DELETE FROM results"_s,
          u"DELETE FROM result_positions"_s, u"TRUNCATE results"_s}) {
        QVERIFY2(!rawExec(stationUri, {sql}, &error, u"st_station"_s), qPrintable(sql));
        QVERIFY2(error.contains(u"permission denied"_s), qPrintable(error));
    }
    // The teacher reads everything the station wrote and may delete it.
    Journal teacher(teacherUri, spool);
    JournalRows rows = teacher.rows();
    QVERIFY2(rows.complete, qPrintable(rows.message));
    QCOMPARE(rows.rows.size(), std::size_t(1));
    std::vector<JournalRecord> full;
    QVERIFY(teacher.records({}, &full));
    QCOMPARE(full.size(), std::size_t(1));
    QCOMPARE(full[0], r);
    QCOMPARE(full[0].positions, r.positions);
    QVERIFY(!rawExec(teacherUri, {u"UPDATE results SET grade = 5"_s}, &error, u"st_teacher"_s));
    QVERIFY(teacher.remove({r.uid}));
    QVERIFY(teacher.rows().rows.empty());
}

void tst_Journal::passwordInUriRefused() {
    Status status;
    QVERIFY(!openJournalStore(u"postgresql://station:secret@server/orvant"_s, &status));
    QVERIFY(status.message().contains(u"пароль"_s));
    QVERIFY(!status.message().contains(u"secret"_s));
}

void tst_Journal::manyProgramsAtOnce_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("programs");
    QTest::addColumn<int>("records");
    QTest::newRow("postgresql 30 x 100") << u"postgresql"_s << 30 << 100;
    QTest::newRow("sqlite 4 x 100") << u"sqlite"_s << 4 << 100;
}

void tst_Journal::manyProgramsAtOnce() {
    QFETCH(QString, backend);
    QFETCH(int, programs);
    QFETCH(int, records);
    if (backend == "postgresql"_L1)
        requirePostgres();
    const QString location = freshLocation(backend);
    std::vector<std::unique_ptr<QProcess>> running;
    for (int i = 0; i < programs; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(JOURNAL_WRITER),
                 {location, m_dir.filePath(u"spool-many-%1-%2.sqlite"_s.arg(backend).arg(i)),
                  QString::number(records), u"p%1"_s.arg(i)});
        running.push_back(std::move(p));
    }
    for (auto &p : running) {
        QVERIFY(p->waitForFinished(300000));
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        QVERIFY2(p->exitCode() == 0, qPrintable(out.left(2000)));
    }
    Status status;
    auto store = openJournalStore(location, &status);
    QVERIFY2(store, qPrintable(status.message()));
    std::vector<JournalRecord> read;
    QVERIFY(store->list({}, true, &read));
    QCOMPARE(int(read.size()), programs * records);
    QSet<QString> students;
    QSet<QString> uids;
    for (const JournalRecord &r : read) {
        students.insert(r.student);
        uids.insert(r.uid);
        QCOMPARE(r.positions.size(), std::size_t(5));
    }
    QCOMPARE(int(students.size()), programs * records);
    QCOMPARE(int(uids.size()), programs * records);
}

void tst_Journal::serverStoppedSpoolsAndDeliversOnce() {
    requirePostgres();
    const QString location = freshLocation(u"postgresql"_s);
    const QString spool = m_dir.filePath(u"spool-stopped.sqlite"_s);
    Journal journal(location, spool);
    QCOMPARE(journal.record(sampleRecord(u"До остановки"_s, 0)).place, RecordPlace::Journal);

    QVERIFY(m_pg.pause());
    const RecordOutcome o = journal.record(sampleRecord(u"Во время остановки"_s, 1));
    const bool resumed = m_pg.resume();
    QCOMPARE(o.place, RecordPlace::Spool);
    QVERIFY2(o.message.contains(spool), qPrintable(o.message));
    QVERIFY(resumed);

    // Shown, marked as not delivered, until delivered.
    {
        Journal other(location, spool);
        const Delivery d = other.deliver();
        QCOMPARE(d.delivered, 1);
        QCOMPARE(d.waiting, 0);
        QCOMPARE(other.deliver().delivered, 0);
    }
    QCOMPARE(journal.record(sampleRecord(u"После"_s, 2)).place, RecordPlace::Journal);
    const JournalRows rows = journal.rows();
    QVERIFY2(rows.complete, qPrintable(rows.message));
    QCOMPARE(rows.rows.size(), std::size_t(3));
    QCOMPARE(rows.rows[1].record.student, u"Во время остановки"_s);
    for (const JournalRow &row : rows.rows)
        QVERIFY(row.delivered);
}

void tst_Journal::unwritableJournalFileSpools_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a database") << QByteArray("Это не журнал, а просто текст.\n").repeated(200)
                                    << false << u"не база данных SQLite"_s;
    QTest::newRow("read-only") << QByteArray() << true << u"только для чтения"_s;
}

void tst_Journal::unwritableJournalFileSpools() {
    QFETCH(QByteArray, content);
    QFETCH(bool, readOnly);
    QFETCH(QString, message);
    // A folder every user can enter, for the run as another user below.
    const QString folder = m_dir.filePath(u"unwritable-%1"_s.arg(++m_serial));
    QVERIFY(QDir().mkpath(folder + u"/spool"_s));
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(folder + u"/spool"_s).constData(), 0777);
    const QString location = folder + u"/journal.sqlite"_s;
    if (readOnly) {
        Status status;
        auto store = openJournalStore(location, &status);
        QVERIFY(store);
        JournalRecord r = sampleRecord(u"Раньше"_s);
        r.uid = newRecordUid();
        QVERIFY(store->add(r));
        store.reset();
        QFile::remove(location + u"-wal"_s);
        QFile::remove(location + u"-shm"_s);
        ::chmod(QFile::encodeName(location).constData(), 0444);
        ::chmod(QFile::encodeName(folder).constData(), 0555);
    } else {
        QFile file(location);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QByteArray before = [&] {
        QFile f(location);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // Root may write any file; the program then runs as an ordinary user.
    const QString spool = folder + u"/spool/spool.sqlite"_s;
    QStringList command{QStringLiteral(JOURNAL_WRITER), location, spool, u"1"_s, u"u"_s};
    QString program = command.takeFirst();
    if (::geteuid() == 0) {
        command = QStringList{u"-u"_s, u"nobody"_s, u"--"_s, program} + command;
        program = u"runuser"_s;
    }
    const Run run = runProgram(program, command);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.startsWith(u"spool\t"_s), qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(message), qPrintable(run.out));
    QVERIFY2(run.out.contains(location), qPrintable(run.out));

    QFile f(location);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    // The spool holds it for that journal.
    Journal journal(location, spool);
    const JournalRows rows = journal.rows();
    QVERIFY(!rows.complete || readOnly);
    const auto waiting = std::count_if(rows.rows.begin(), rows.rows.end(),
                                       [](const JournalRow &row) { return !row.delivered; });
    QCOMPARE(waiting, 1);
}

void tst_Journal::tableFilesReadBack_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("tbl") << int(TableFormat::Tbl);
    QTest::newRow("csv") << int(TableFormat::Csv);
}

void tst_Journal::tableFilesReadBack() {
    QFETCH(int, format);
    const TableFormat f = TableFormat(format);
    JournalRecord r = sampleRecord(u"Иванов\tПётр\r\nмл."_s);
    r.verdict = u"НЕ УСПЕШНО!"_s;
    r.grade = 2.5;
    r.elapsedSeconds = 3 * 3600 + 5 * 60 + 9;
    const QStringList cells = journalCells(r);
    QCOMPARE(cells.size(), 7);
    QCOMPARE(cells[2], u"3/5/60%"_s);
    QCOMPARE(cells[3], u"09:05:07"_s);
    QCOMPARE(cells[4], u"3:05:09"_s);
    QCOMPARE(cells[5], u"14.03.2024"_s);
    QCOMPARE(cells[6], u"НЕ УСПЕШНО! (время вышло)"_s);

    const QString name = m_dir.filePath(u"table-%1.out"_s.arg(format));
    const QList<QStringList> rows{cells, journalCells(sampleRecord(u"Б"_s, 1))};
    QVERIFY(writeTable(name, journalHeadings(), rows, f));
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("\r\n"));
    // Three lines; in CSV the quoted name keeps its line break.
    QCOMPARE(bytes.count("\r\n"), f == TableFormat::Tbl ? 3 : 4);

    const QList<QStringList> read = orvant::testing::parseCsvTable(
        QString::fromUtf8(bytes), f == TableFormat::Tbl ? u'\t' : u';');
    QCOMPARE(read.size(), 3);
    QCOMPARE(read[0], journalHeadings());
    QCOMPARE(read[0][2], u"Оц./макс./%"_s);
    QStringList expected = cells;
    if (f == TableFormat::Tbl)
        expected[0] = u"Иванов Пётр мл."_s; // a tab or a line break inside a value: a space
    QCOMPARE(read[1], expected);
    QCOMPARE(read[2][1], u"Физика; \"механика\""_s);
}

void tst_Journal::tableFileWriteFailureKeepsOldFile() {
    const QString folder = m_dir.filePath(u"keep"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString name = folder + u"/results.tbl"_s;
    QVERIFY(writeTable(name, journalHeadings(), {}, TableFormat::Tbl));
    const Status missing = writeTable(m_dir.filePath(u"no/such/folder/r.tbl"_s), journalHeadings(),
                                      {}, TableFormat::Tbl);
    QVERIFY(!missing);
    QVERIFY(missing.message().startsWith(u"Не удалось создать файл"_s));
    if (::geteuid() != 0) {
        ::chmod(QFile::encodeName(folder).constData(), 0555);
        QVERIFY(!writeTable(name, journalHeadings(), {journalCells(sampleRecord(u"x"_s))},
                            TableFormat::Tbl));
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().count("\r\n"), 1);
}

void tst_Journal::locationOrder_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("expected");
    QTest::newRow("option first") << u"/a.sqlite"_s << u"/b.sqlite"_s << u"/c.sqlite"_s
                                  << u"/a.sqlite"_s;
    QTest::newRow("then the environment")
        << QString() << u"postgresql://s@h/o"_s << u"/c.sqlite"_s << u"postgresql://s@h/o"_s;
    QTest::newRow("then the settings") << QString() << u"  "_s << u"/c.sqlite"_s << u"/c.sqlite"_s;
    QTest::newRow("then the default file")
        << QString() << QString() << QString() << u"/default.sqlite"_s;
}

void tst_Journal::locationOrder() {
    QFETCH(QString, option);
    QFETCH(QString, environment);
    QFETCH(QString, settings);
    QFETCH(QString, expected);
    QCOMPARE(journalLocation(option, environment, settings, u"/default.sqlite"_s), expected);
}

void tst_Journal::otbtoolJournal() {
    // Never the user's own folders: the default file and settings live in the test folder.
    const QString home = m_dir.filePath(u"home"_s);
    const QString location = m_dir.filePath(u"tool.sqlite"_s);
    QProcessEnvironment env = homeEnvironment(home, location);
    {
        Journal journal(location, home + u"/spool.sqlite"_s);
        JournalRecord a = sampleRecord(u"Анна"_s, 0);
        JournalRecord b = sampleRecord(u"Борис"_s, 1);
        b.passed = false;
        b.grade = 2;
        b.positions[0].right = false;
        b.positions[1].right = false;
        b.positions[0].answer = 3;
        JournalRecord c = sampleRecord(u"Вера"_s, 2);
        c.baseName = u"Химия"_s;
        c.started = QDateTime(QDate(2024, 4, 1), QTime(8, 0), QTimeZone(3 * 3600));
        for (const JournalRecord &r : {a, b, c})
            QCOMPARE(journal.record(r).place, RecordPlace::Journal);
    }
    const QString tool = QStringLiteral(OTBTOOL);
    Run run = runProgram(tool, {u"journal"_s, u"list"_s}, env);
    QCOMPARE(run.exitCode, 0);
    QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], journalHeadings().join(u'\t'));
    QVERIFY(lines[1].startsWith(u"Анна\t"_s));

    run = runProgram(
        tool, {u"journal"_s, u"list"_s, u"--since"_s, u"2024-04-01"_s, u"--format"_s, u"csv"_s},
        env);
    QCOMPARE(run.exitCode, 0);
    const QList<QStringList> csv = orvant::testing::parseCsvTable(run.out, u';');
    QCOMPARE(csv.size(), 2);
    QCOMPARE(csv[1][0], u"Вера"_s);

    run = runProgram(tool,
                     {u"journal"_s, u"list"_s, u"--test"_s, u"Химия"_s, u"--format"_s, u"json"_s,
                      u"--journal"_s, location},
                     env);
    QCOMPARE(run.exitCode, 0);
    const QJsonArray json = QJsonDocument::fromJson(run.out.toUtf8()).array();
    QCOMPARE(json.size(), 1);
    JournalRecord back;
    QVERIFY(fromJson(json[0].toObject(), &back));
    QCOMPARE(back.student, u"Вера"_s);
    QCOMPARE(back.positions.size(), std::size_t(5));

    run = runProgram(tool, {u"journal"_s, u"stats"_s}, env);
    QCOMPARE(run.exitCode, 0);
    // Per test version: name, version, runs, mean grade, …, passed (%).
    const QStringList tests = run.out.section(u"\n\n"_s, 0, 0).split(u'\n');
    QCOMPARE(tests.size(), 3);
    const QStringList physics = tests[1].split(u'\t');
    QCOMPARE(physics.mid(0, 4),
             (QStringList{u"Физика; \"механика\""_s, u"9f86d081884c"_s, u"2"_s, u"2.50"_s}));
    QCOMPARE(physics[9], u"50.00"_s);
    const QStringList chemistry = tests[2].split(u'\t');
    QCOMPARE(chemistry.mid(0, 4), (QStringList{u"Химия"_s, u"9f86d081884c"_s, u"1"_s, u"3.00"_s}));
    QCOMPARE(chemistry[9], u"100.00"_s);
    // Hardest first: question 4 of the file (index 3) is missed by both runs of the test.
    const QString questions = run.out.section(u"\n\n"_s, 1, 1);
    const QStringList rows = questions.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(rows.size() > 2, qPrintable(run.out));
    QVERIFY2(rows[1].startsWith(u"Физика; \"механика\"\t9f86d081884c\t4\t"_s), qPrintable(run.out));
    QCOMPARE(rows[1].split(u'\t').mid(4, 3), (QStringList{u"2"_s, u"0"_s, u"0"_s}));

    run = runProgram(tool, {u"journal"_s, u"deliver"_s}, env);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains(u"Передано записей: 0; ждут передачи: 0."_s));

    for (const QStringList &wrong :
         {QStringList{u"journal"_s}, QStringList{u"journal"_s, u"frob"_s},
          QStringList{u"journal"_s, u"list"_s, u"--since"_s, u"14.03.2024"_s},
          QStringList{u"journal"_s, u"list"_s, u"--format"_s, u"xls"_s},
          QStringList{u"journal"_s, u"list"_s, u"--format"_s, u"xlsx"_s},
          QStringList{u"journal"_s, u"stats"_s, u"--version"_s, u"xyz"_s},
          QStringList{u"journal"_s, u"list"_s, u"--join"_s}, QStringList{u"journal"_s, u"init"_s},
          QStringList{u"journal"_s, u"stats"_s, u"x"_s}}) {
        run = runProgram(tool, wrong, env);
        QVERIFY2(run.exitCode == 2, qPrintable(wrong.join(u' ')));
        QVERIFY(!run.err.isEmpty());
    }
    run = runProgram(tool, {u"journal"_s, u"init"_s, location}, env);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains(u"адресом PostgreSQL"_s));

    // A journal that cannot be read: a clear message and exit code 1.
    QFile junk(m_dir.filePath(u"junk.sqlite"_s));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    run = runProgram(tool, {u"journal"_s, u"stats"_s, u"--journal"_s, junk.fileName()}, env);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"не база данных SQLite"_s), qPrintable(run.err));

    // A location that is refused or cannot be read lists nothing: a heading alone on stdout
    // would read as an empty journal.
    for (const QString &refused :
         {u"postgresql://station:secret@127.0.0.1:1/orvant"_s, junk.fileName()}) {
        for (const QString &format : {u"tsv"_s, u"csv"_s, u"json"_s}) {
            run = runProgram(
                tool, {u"journal"_s, u"list"_s, u"--journal"_s, refused, u"--format"_s, format},
                env);
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.out.isEmpty(), qPrintable(refused + u": "_s + run.out));
            QVERIFY(!run.err.isEmpty());
        }
    }
}

void tst_Journal::listingAsTheTable_data() {
    addBackends();
}

// otbtool journal list writes each journal row from the database's fields: byte for byte the
// table's cells (journalCells and the CSV's extra cells, through tabCell or the CSV's
// quoting) of the rows the results table shows, records waiting in the spool sorted in.
// Cells to quote, to neutralise and to flatten, odd figures and times, stored values only
// Qt's reading makes sense of, a late and an early arrival.
void tst_Journal::listingAsTheTable() {
    QFETCH(QString, backend);
    const bool postgres = backend == "postgresql"_L1;
    if (postgres)
        requirePostgres();
    const QString location = freshLocation(backend);
    const QString home = m_dir.filePath(u"listing-home-"_s + backend);
    const QProcessEnvironment env = homeEnvironment(home, location);
    const QString spool = home + u"/data/orvant2000/orvant/journal.sqlite"_s;
    QVERIFY(QDir().mkpath(QFileInfo(spool).path()));
    const QDateTime now = journalTime(QDateTime::currentDateTime());
    std::vector<JournalRecord> records;
    auto add = [&](JournalRecord r) {
        r.uid = newRecordUid();
        // Positions that agree with the counts, as the server checks them.
        r.answered = std::min(r.answered, r.questionCount);
        r.right = std::min(r.right, r.answered);
        r.wrong = r.answered - r.right;
        r.positions.clear();
        for (int i = 0; i < r.questionCount; ++i)
            r.positions.push_back({i, i < r.answered ? i % 3 : -1, i < r.right});
        records.push_back(r);
        return r;
    };
    add(sampleRecord(u"Анна"_s, 0));
    JournalRecord r = sampleRecord(u"=HYPERLINK(\"http://example.invalid\";\"x\")"_s, 1);
    r.group = u"+7А; \"Б\""_s;
    r.grade = 2.4999999999999996;
    r.verdict = u"НЕ УСПЕШНО!"_s;
    r.ending = RunEnd::Escaped;
    r.taken = now.addSecs(-3 * 3600 - 61); // waited in a station's store
    add(r);
    r = sampleRecord(u"Борис\tи\r\nВера\rГлеб\n"_s, 2);
    r.grade = -1.5;
    r.right = 2;
    r.questionCount = 3;
    r.elapsedSeconds = 25 * 3600 + 61;
    r.ending = RunEnd::AllAnswered;
    r.taken = now.addSecs(3600); // a station's clock ahead
    add(r);
    r = sampleRecord(u"  -3"_s, 3);
    r.started = QDateTime(QDate(2024, 3, 14), QTime(23, 59, 59), QTimeZone(-5 * 3600));
    r.grade = 0.125;
    r.right = 0;
    r.taken = now.addSecs(-30); // in time: no note
    add(r);
    r = sampleRecord(u"\t@Дина"_s, 4);
    r.started = QDateTime(QDate(2024, 12, 31), QTime(0, 0, 1), QTimeZone(5 * 3600 + 45 * 60));
    r.grade = 1e16;
    r.questionCount = 0;
    const JournalRecord twice = add(r);
    r = sampleRecord(u"Ева\nЖанна"_s, 5);
    r.started = QDateTime(QDate(2024, 3, 14), QTime(9, 30), QTimeZone::utc());
    add(r);
    // Runs without an evaluation: listed with --all only, their cells composed otherwise.
    r = sampleRecord(u"Фёдор"_s, 6);
    r.ending = RunEnd::Reset;
    r.answered = 2;
    r.right = 1;
    r.taken = now.addSecs(-3 * 3600 - 61);
    add(r);
    r = sampleRecord(u"=Георгий"_s, 7);
    r.ending = RunEnd::Interrupted;
    r.answered = 0;
    r.right = 0;
    add(r);
    {
        Status status;
        auto store = openJournalStore(location, &status);
        QVERIFY2(store, qPrintable(status.message()));
        for (const JournalRecord &record : records) {
            const Status added = store->add(record);
            QVERIFY2(added, qPrintable(record.student + u": "_s + added.message()));
        }
    }
    // Rows only a reading as Qt's driver makes sense of: an hour 24, times with Z and a
    // negative offset, an unknown ending, texts in numeric columns, a text not UTF-8.
    const QString raw =
        u"INSERT INTO results (uid, student, base_name, base_description, base_path, "
        u"base_sha256, started_at, started_utc, ended_at, elapsed_seconds, question_count, "
        u"answered, right_count, wrong_count, grade, exact_grade, ball_sys, valid_ball, verdict, "
        u"passed, ending, host, os_user, student_group, station_role, client_addr, "
        u"received_utc, taken_at) VALUES "_s;
    const QString no = postgres ? u"false"_s : u"0"_s;
    // Each with its instant as the ISO parser reads its start (what the programs store).
    auto instant = [](const char *started) {
        return QString::number(parseStoredTime(QLatin1StringView(started)).toMSecsSinceEpoch());
    };
    QStringList statements{
        raw + u"('raw-1', 'Сырой', 'Тест', '', '', '', '2024-03-14T24:00:00+03:00', "
              u"%2, '', 60, 4, 4, 3, 1, 3.75, 3.75, 5, 3, 'УСПЕШНО!', %1, 'later', "
              u"'pc', 'u', '', 'pc\t7', '10.0.0.7', 1710450300123, '2024-03-14T20:59:00Z')"_s.arg(
                  no, instant("2024-03-14T24:00:00+03:00")),
        raw + u"('raw-2', 'Олег', 'Тест', '', '', '', '2024-03-14T16:00:00-05:00', "
              u"%2, '', -4, 3, 3, 1, 2, 1.6666666666666667, 1.67, 5, 3, 'x', %1, "
              u"'time', 'pc', 'u', '7В', '', '', 1710450100000, '2024-03-14T21:00:00+00:00')"_s.arg(
                  no, instant("2024-03-14T16:00:00-05:00")),
    };
    if (!postgres)
        statements << raw +
                          u"('raw-3', CAST(x'41C3' AS TEXT), 'Тест', '', '', '', "
                          u"'2024-03-14T09:00:00+03:00', "_s +
                          instant("2024-03-14T09:00:00+03:00") +
                          u", '', '75x', 4, 4, 3, 1, "
                          u"'abc', 0, 5, 3, '', 0, 'all', 'pc', 'u', '', '', '', NULL, NULL)"_s;
    QString error;
    QVERIFY2(rawExec(location, statements, &error), qPrintable(error));
    // Waiting in the spool: one before every journal row, one among them, and one the journal
    // has too (listed once, as the journal's).
    {
        Journal journal(location, spool);
        JournalRecord first = sampleRecord(u"Ранний"_s, 0);
        first.started = first.started.addDays(-1);
        JournalRecord among = sampleRecord(u"Борис\tи\r\nВера\rГлеб\n"_s, 3);
        among.started = among.started.addSecs(-1);
        for (const JournalRecord &k : {first, among, twice}) {
            const RecordOutcome kept = journal.keep(k);
            QVERIFY2(kept.place == RecordPlace::Spool, qPrintable(kept.message));
        }
    }
    QVERIFY(QFile::exists(spool));

    const QString tool = QStringLiteral(OTBTOOL);
    for (const QStringList &filter :
         {QStringList(), QStringList{u"--student"_s, u"Борис\tи\r\nВера\rГлеб\n"_s},
          QStringList{u"--since"_s, u"2024-03-15"_s}, QStringList{u"--all"_s}}) {
        JournalFilter f;
        f.withUnevaluated = filter.contains(u"--all"_s);
        if (!filter.isEmpty() && filter[0] == "--student"_L1)
            f.students << filter[1];
        if (!filter.isEmpty() && filter[0] == "--since"_L1)
            f.since = QDate(2024, 3, 15);
        Journal journal(location, spool);
        const JournalRows rows = journal.rows(f);
        QVERIFY2(rows.complete, qPrintable(rows.message));
        QVERIFY(!rows.rows.empty());
        QList<QStringList> tsv, csv;
        for (const JournalRow &row : rows.rows) {
            tsv << journalCells(row.record);
            csv << journalCells(row.record) + journalExtraCells(row.record, TableFormat::Csv);
        }
        QByteArray tsvBytes = (journalHeadings().join(u'\t') + u'\n').toUtf8();
        for (const QStringList &cells : tsv) {
            QStringList line;
            for (const QString &c : cells)
                line << tabCell(c);
            tsvBytes += (line.join(u'\t') + u'\n').toUtf8();
        }
        const QByteArray csvBytes =
            tableBytes(journalHeadings() + journalExtraHeadings(TableFormat::Csv), csv,
                       TableFormat::Csv)
                .mid(3);
        for (const auto &[format, expected] :
             {std::pair{u"tsv"_s, tsvBytes}, std::pair{u"csv"_s, csvBytes}}) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(tool, QStringList{u"journal"_s, u"list"_s, u"--format"_s, format} + filter);
            QVERIFY(p.waitForFinished(120000));
            QCOMPARE(p.exitCode(), 0);
            const QByteArray out = p.readAllStandardOutput();
            if (out != expected) {
                const QList<QByteArray> a = out.split('\n'), b = expected.split('\n');
                for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i)
                    QCOMPARE(a.value(i), b.value(i));
            }
            QCOMPARE(out.size(), expected.size());
        }
        if (f.withUnevaluated) {
            QCOMPARE(int(rows.rows.size()), 8 + int(statements.size()) + 2);
            QVERIFY(tsvBytes.contains("\t—/5/—\t"));
            QVERIFY(tsvBytes.contains("'=Георгий\t"));
        }
        if (filter.isEmpty()) {
            // Every kind of row is there: 6 evaluated, the raw ones, the two only waiting.
            QCOMPARE(int(rows.rows.size()), 6 + int(statements.size()) + 2);
            QVERIFY(tsvBytes.contains("\n'=HYPERLINK("));
            QVERIFY(csvBytes.contains(";\"'+7А; \"\"Б\"\"\"\r\n"));
            QVERIFY(tsvBytes.contains("Борис и Вера Глеб \t"));
        }
    }
}

} // namespace orvant::testing

QTEST_GUILESS_MAIN(orvant::testing::tst_Journal)
#include "tst_journal.moc"
