// Runs that ended without an evaluation in the journal: each kept once and without a grade in
// a SQLite file and on a private PostgreSQL server (the stations' function takes them, the
// station role still only through it), left out of listings and figures unless asked for, an
// old journal of schema 5 upgraded, and how otbtool and the table files show them.

#include "journal/journal.h"
#include "journal/journal_export.h"
#include "journal/journal_location.h"
#include "journal/journal_schema.h"
#include "tests/support/csv_table.h"
#include "tests/support/journal_fixture.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/process_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

// A run of 5 questions that ended while the third was on screen: two answered, one right. The
// grade and verdict an evaluation would give are filled in too; they must not be kept.
JournalRecord unevaluated(RunEnd end, const QString &student = u"Кузнецов"_s) {
    JournalRecord r = sampleRecord(student, 3);
    // A fresh uid for each record: the journal tells a repeated delivery by it, so two different
    // runs sharing one would be kept as a single record.
    r.uid = newRecordUid();
    r.ending = end;
    r.answered = 2;
    r.right = 1;
    r.wrong = 1;
    // The counts above follow from these three entries: -1 marks the question that was on screen
    // without an answer, so two are answered, one of them right and one wrong.
    r.positions = {{4, 0, true}, {0, 1, false}, {3, -1, false}};
    r.grade = 3;
    r.exactGrade = 3;
    r.verdict = u"УСПЕШНО!"_s;
    r.passed = true;
    return r;
}

// The filter that asks for runs without an evaluation as well. An empty filter {} leaves them out,
// so the tests below use the two side by side.
JournalFilter everyAttempt() {
    JournalFilter f;
    f.withUnevaluated = true;
    return f;
}

Run runProgram(const QString &program, const QStringList &args,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    // Set before runProcess, because a process takes its environment when it starts. By default
    // the program inherits that of the test itself.
    p.setProcessEnvironment(env);
    return runProcess(p, program, args, 300000);
}

} // namespace

// Qt Test calls initTestCase first, and a slot ending in _data supplies the rows for the test of
// the same name. The tests share one temporary folder, one PostgreSQL server and one counter, but
// each works on a journal location of its own, so none relies on records left by another.
class tst_JournalAttempts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keptOnceWithoutGrade_data();
    void keptOnceWithoutGrade();
    void upgradeFromSchemaFive_data();
    void upgradeFromSchemaFive();
    void stationRoleOnlyThroughTheFunction();
    void tableCells();
    void otbtoolListAllAndStats();

private:
    // Gives a location where no journal exists yet: a file path for "sqlite", otherwise the URI of
    // a newly created database.
    QString freshLocation(const QString &backend);
    // Runs SQL past the journal code, to build old journals, to try what a role may do and to read
    // what is really stored.
    bool rawExec(const QString &location, const QStringList &statements, QString *error,
                 const QString &user = u"postgres"_s, QVariant *firstValue = nullptr);
    void requirePostgres() {
        if (!m_pgReady)
            QSKIP(qPrintable(u"PostgreSQL cannot be started here: "_s + m_pgWhy));
    }

    // Holds the SQLite journals and the spool files; the folder is removed together with the test
    // object.
    QTemporaryDir m_dir;
    PgCluster m_pg;
    bool m_pgReady = false;
    QString m_pgWhy;
    // Counts up for database, connection and spool names alike, so the numbers within one kind
    // have gaps: a first PostgreSQL location is a1, and the connection that creates it is already
    // raw-2.
    int m_serial = 0;
};

void tst_JournalAttempts::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_pgReady = m_pg.start(&m_pgWhy);
    // Only a warning, since the SQLite rows need no server. A failed QVERIFY here would instead
    // keep every test from running.
    if (!m_pgReady)
        qWarning("PostgreSQL tests will be skipped: %s", qPrintable(m_pgWhy));
}

QString tst_JournalAttempts::freshLocation(const QString &backend) {
    // The leading letter lets the name stand unquoted in CREATE DATABASE.
    const QString name = u"a%1"_s.arg(++m_serial);
    // Only the path is made up here; the file appears when something first opens it.
    if (backend == "sqlite"_L1)
        return m_dir.filePath(name + u".sqlite"_s);
    QString error;
    // A database cannot be created from within itself, so the statement goes through the
    // "postgres" database. A failure is logged and the location returned all the same; the caller
    // meets it on opening.
    if (!rawExec(m_pg.uri(u"postgres"_s, u"postgres"_s), {u"CREATE DATABASE "_s + name}, &error))
        qWarning("%s", qPrintable(error));
    return m_pg.uri(u"postgres"_s, name);
}

// Runs the statements in order and stops executing at the first that fails, leaving its text in
// error. No transaction is opened here, so what earlier statements did stays done.
bool tst_JournalAttempts::rawExec(const QString &location, const QStringList &statements,
                                  QString *error, const QString &user, QVariant *firstValue) {
    // addDatabase with a name already in use would replace that connection, hence a new name for
    // each call.
    const QString connection = u"raw-%1"_s.arg(++m_serial);
    bool ok = true;
    {
        // The handle and the query live in this inner block so that both are gone before
        // removeDatabase, which otherwise warns that the connection is still in use.
        QSqlDatabase db;
        if (isPostgresLocation(location)) {
            db = QSqlDatabase::addDatabase(u"QPSQL"_s, connection);
            // Takes what lies between the last slash and the question mark: a URI ending in
            // /a3?x=y gives a3.
            const QString database = location.section(u'?', 0, 0).section(u'/', -1);
            // Only the database name comes from the URI. The role is the user argument, so a
            // caller testing a role must pass it here too, or the statements run as postgres. The
            // host is a directory, which libpq takes as the place of a Unix socket.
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
        // After a failed open, ok is already false and the loop executes nothing.
        for (const QString &s : statements) {
            if (ok && !q.exec(s)) {
                *error = q.lastError().text();
                ok = false;
            }
        }
        // Each exec drops the previous result, so this is the first column of the first row of the
        // last statement. Without a row, firstValue is left as it was.
        if (ok && firstValue && q.next())
            *firstValue = q.value(0);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

void tst_JournalAttempts::keptOnceWithoutGrade_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<RunEnd>("ending");
    for (const char *backend : {"sqlite", "postgresql"}) {
        // Two back ends with four endings each give eight rows. An ending added to RunEnd is not
        // picked up here by itself.
        for (RunEnd end : {RunEnd::Closed, RunEnd::OtherBase, RunEnd::Reset, RunEnd::Interrupted}) {
            QTest::addRow("%s, %s", backend, qPrintable(runEndKey(end)))
                << QString::fromLatin1(backend) << end;
        }
    }
}

void tst_JournalAttempts::keptOnceWithoutGrade() {
    QFETCH(QString, backend);
    QFETCH(RunEnd, ending);
    if (backend == "postgresql"_L1)
        requirePostgres();
    const QString location = freshLocation(backend);
    const JournalRecord r = unevaluated(ending);
    {
        // The block closes the journal before the store is opened on the same location, so the
        // checks below read what was stored rather than what this object holds.
        Journal journal(location, m_dir.filePath(u"spool-%1.sqlite"_s.arg(++m_serial)));
        // Delivered twice (a repeated delivery after a lost answer): one record.
        for (int i = 0; i < 2; ++i) {
            // The place matters as much as success: the record has to reach the journal itself,
            // not merely be accepted.
            const RecordOutcome o = journal.record(r);
            QVERIFY2(o.place == RecordPlace::Journal, qPrintable(o.message));
        }
        // One evaluated run beside the other makes the counts telling: 1 by default and 2 with
        // everyAttempt(). Had the repeat been kept, the second would be 3.
        QCOMPARE(journal.record(sampleRecord(u"Оценённый"_s)).place, RecordPlace::Journal);
    }
    Status status;
    auto store = openJournalStore(location, &status);
    QVERIFY2(store, qPrintable(status.message()));
    std::vector<JournalRecord> read;
    // Left out unless asked for.
    QVERIFY(store->list({}, true, &read));
    QCOMPARE(read.size(), std::size_t(1));
    QVERIFY(read[0].evaluated());
    QVERIFY(store->list(everyAttempt(), true, &read));
    QCOMPARE(read.size(), std::size_t(2));
    // Looked up by uid, so the test does not depend on the order of the listing.
    const auto it = std::find_if(read.begin(), read.end(),
                                 [&](const JournalRecord &x) { return x.uid == r.uid; });
    QVERIFY(it != read.end());
    QCOMPARE(it->ending, ending);
    QVERIFY(!it->evaluated());
    // r went in with grade 3, so 0 shows the grade was dropped on the way. A zero alone does not
    // say "no grade"; evaluated() does.
    QCOMPARE(it->grade, 0.0);
    QCOMPARE(it->exactGrade, 0.0);
    QVERIFY(it->verdict.isEmpty());
    QVERIFY(!it->passed);
    // What the student did do is kept: the counts and the order of questions come back unchanged.
    QCOMPARE(it->answered, 2);
    QCOMPARE(it->right, 1);
    QCOMPARE(it->positions, r.positions);
    // JSON has null for a missing grade, where a 0 could be taken for a real one.
    QVERIFY(toJson(*it).value("grade"_L1).isNull());

    // The figures: one run of the version by default, two when asked, the second without a
    // grade of its own in the summary.
    JournalAggregates sums;
    QVERIFY(store->aggregate({}, &sums));
    QCOMPARE(sums.versions.size(), std::size_t(1));
    QCOMPARE(sums.versions[0].runs.size(), std::size_t(1));
    QVERIFY(store->aggregate(everyAttempt(), &sums));
    // The same sums object is passed again, so 2 rather than 3 also shows that aggregate refills
    // it instead of adding to it.
    QCOMPARE(sums.versions[0].runs.size(), std::size_t(2));
    QCOMPARE(std::count_if(sums.versions[0].runs.begin(), sums.versions[0].runs.end(),
                           [](const RunFigures &f) { return !f.evaluated; }),
             1);
    // The SQL sums and those made from the records agree.
    std::vector<JournalRecord> all;
    QVERIFY(store->list(everyAttempt(), true, &all));
    const JournalAggregates fromRecords = aggregateRecords(all, {});
    // Question 4 is the first position of the unevaluated run, so it is a question that this run
    // contributes to as well.
    QCOMPARE(fromRecords.versions[0].items.at(4).asked, sums.versions[0].items.at(4).asked);
    QCOMPARE(fromRecords.versions[0].complete, sums.versions[0].complete);
}

void tst_JournalAttempts::upgradeFromSchemaFive_data() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << u"sqlite"_s;
    QTest::newRow("postgresql") << u"postgresql"_s;
}

// A journal as programs of schema 5 left it, with a record, is upgraded on opening: the old
// record counts as evaluated, and a shared journal's function, replaced whole, takes the new
// endings that the old one refused.
void tst_JournalAttempts::upgradeFromSchemaFive() {
    QFETCH(QString, backend);
    const bool postgres = backend == "postgresql"_L1;
    if (postgres)
        requirePostgres();
    const QString location = freshLocation(backend);
    QStringList statements;
    // Steps 0 to 4 build the tables of schema 5. The UPDATE below states that version, which
    // leaves the upgrade from 5 to 6 to the opening of the journal.
    for (int step = 0; step < 5; ++step)
        statements << schemaUpgradeStep(step, postgres, u"public"_s);
    statements << u"UPDATE journal_schema SET version = 5"_s;
    QString error;
    QVERIFY2(rawExec(location, statements, &error), qPrintable(error));

    JournalRecord old = sampleRecord(u"Старая запись"_s);
    old.uid = newRecordUid();
    JournalRecord closed = unevaluated(RunEnd::Closed);
    // This record goes straight to the SQL function and to store->add, not through
    // Journal::record, so the grade that unevaluated() fills in is cleared by hand.
    closed.grade = 0;
    closed.exactGrade = 0;
    closed.verdict.clear();
    closed.passed = false;
    // The text is placed inside a quoted SQL literal, so each apostrophe is doubled: it's becomes
    // it''s.
    auto json = [](const JournalRecord &r) {
        return QString::fromUtf8(QJsonDocument(toJson(r)).toJson(QJsonDocument::Compact))
            .replace(u"'"_s, u"''"_s);
    };
    if (postgres) {
        QVERIFY2(
            rawExec(location, {u"SELECT orvant_add_result('%1'::jsonb)"_s.arg(json(old))}, &error),
            qPrintable(error));
        // The function of schema 5 knows three endings only, and wants a grade.
        QVERIFY(!rawExec(location, {u"SELECT orvant_add_result('%1'::jsonb)"_s.arg(json(closed))},
                         &error));
        // The record breaks both rules of the old function, so a message about either one will do.
        QVERIFY2(error.contains(u"grade"_s) || error.contains(u"окончание"_s), qPrintable(error));
    } else {
        // The column list is that of schema 5, without evaluated; the upgrade has to supply that
        // value. The figures agree with each other: 09:05:07 to 09:17:41 is 754 seconds, and
        // started_utc is the same start in milliseconds, 06:05:07 UTC.
        QVERIFY2(rawExec(location,
                         {u"INSERT INTO results (uid, student, base_name, base_description, "
                          u"base_path, base_sha256, started_at, started_utc, ended_at, "
                          u"elapsed_seconds, question_count, answered, right_count, wrong_count, "
                          u"grade, exact_grade, ball_sys, valid_ball, verdict, passed, ending, "
                          u"host, os_user) VALUES ('%1', 'Старая запись', 'Тест', '', '', '', "
                          u"'2024-03-14T09:05:07+03:00', 1710396307000, "
                          u"'2024-03-14T09:17:41+03:00', 754, 5, 4, 3, 1, 3, 3, 5, 3, "
                          u"'УСПЕШНО!', 1, 'time', 'pc', 'u')"_s.arg(old.uid)},
                         &error),
                 qPrintable(error));
    }

    Status status;
    // Opening the store is what runs the upgrade; nothing else in this test calls it.
    auto store = openJournalStore(location, &status);
    QVERIFY2(store, qPrintable(status.message()));
    QCOMPARE(store->schemaVersion(), 6);
    // Pins the constant too, so raising the schema version fails here until this test is brought
    // up to date.
    QCOMPARE(JournalSchemaVersion, 6);
    QVERIFY2(store->add(closed), qPrintable(status.message()));
    std::vector<JournalRecord> read;
    QVERIFY(store->list({}, false, &read));
    QCOMPARE(read.size(), std::size_t(1));
    QCOMPARE(read[0].uid, old.uid);
    QVERIFY(read[0].evaluated());
    QVERIFY(store->list(everyAttempt(), false, &read));
    QCOMPARE(read.size(), std::size_t(2));
    QVariant value;
    // Asks the table directly, so the stored flag is checked and not just how the store reads it.
    // NOT works on the SQLite integer and on the PostgreSQL boolean.
    QVERIFY2(rawExec(location, {u"SELECT count(*) FROM results WHERE NOT evaluated"_s}, &error,
                     u"postgres"_s, &value),
             qPrintable(error));
    QCOMPARE(value.toInt(), 1);
    store.reset();

    // A program of schema 5 finds version 6 and refuses the journal ("обновите ORvanT 2000"),
    // keeping its results on its computer: what newerSchemaRefused shows for any newer one.
    QVERIFY2(rawExec(location, {u"SELECT max(version) FROM journal_schema"_s}, &error,
                     u"postgres"_s, &value),
             qPrintable(error));
    QCOMPARE(value.toInt(), 6);
}

void tst_JournalAttempts::stationRoleOnlyThroughTheFunction() {
    requirePostgres();
    const QString admin = freshLocation(u"postgresql"_s);
    const QString database = admin.section(u'?', 0, 0).section(u'/', -1);
    // The tool prepares the database and both roles, so the rights tested below are those a real
    // installation gets from it.
    const Run init =
        runProgram(QStringLiteral(OTBTOOL), {u"journal"_s, u"init"_s, admin, u"--station"_s,
                                             u"at_station"_s, u"--teacher"_s, u"at_teacher"_s});
    QVERIFY2(init.exitCode == 0, qPrintable(init.err));
    // The same database, reached under the station's role instead of the administrator's.
    const QString stationUri = m_pg.uri(u"at_station"_s, database);
    const QString spool = m_dir.filePath(u"spool-station.sqlite"_s);
    const JournalRecord r = unevaluated(RunEnd::Interrupted);
    {
        Journal station(stationUri, spool);
        const RecordOutcome o = station.record(r);
        QVERIFY2(o.place == RecordPlace::Journal, qPrintable(o.message));
    }
    QString error;
    // The row fills in evaluated and the other columns, so that the refusal comes from the missing
    // right to the table and not from an incomplete row. The role is named again because rawExec
    // does not take it from the URI.
    QVERIFY(!rawExec(stationUri,
                     {u"INSERT INTO results (uid, student, base_name, base_description, "
                      u"base_path, base_sha256, started_at, started_utc, ended_at, "
                      u"elapsed_seconds, question_count, answered, right_count, wrong_count, "
                      u"grade, exact_grade, ball_sys, valid_ball, verdict, passed, ending, host, "
                      u"os_user, evaluated) VALUES ('x', 'x', 'x', '', '', '', '', 0, '', 0, 1, "
                      u"0, 0, 0, 0, 0, 5, 3, '', false, 'closed', '', '', false)"_s},
                     &error, u"at_station"_s));
    // Matches the server's English wording; a server set to another message language would fail
    // this check.
    QVERIFY2(error.contains(u"permission denied"_s), qPrintable(error));
    // The function checks what it takes: no grade where one is due, an ending it does not know.
    JournalRecord noGrade = sampleRecord(u"Без оценки"_s);
    noGrade.uid = newRecordUid();
    // Changed in the JSON, not in the record, because an evaluated JournalRecord has a number for
    // its grade and cannot express a missing one.
    QJsonObject object = toJson(noGrade);
    object.insert("grade"_L1, QJsonValue::Null);
    JournalRecord unknown = unevaluated(RunEnd::Reset);
    QJsonObject unknownObject = toJson(unknown);
    unknownObject.insert("ending"_L1, u"lost"_s);
    // One object for each rule: the first has a known ending but no grade, the second an ending
    // that is not on the list. The message has to name the cause, so a failure for some unrelated
    // reason does not pass.
    for (const QJsonObject &o : {object, unknownObject}) {
        const QString text = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))
                                 .replace(u"'"_s, u"''"_s);
        QVERIFY(!rawExec(stationUri, {u"SELECT orvant_add_result('%1'::jsonb)"_s.arg(text)}, &error,
                         u"at_station"_s));
        QVERIFY2(error.contains(u"grade"_s) || error.contains(u"lost"_s), qPrintable(error));
    }
    Journal teacher(m_pg.uri(u"at_teacher"_s, database), spool);
    // The only record in this journal is the interrupted run, so the default view is empty.
    QVERIFY(teacher.rows().rows.empty());
    const JournalRows rows = teacher.rows(everyAttempt());
    QVERIFY2(rows.complete, qPrintable(rows.message));
    // One row also shows that the refused calls above left nothing behind.
    QCOMPARE(rows.rows.size(), std::size_t(1));
    QCOMPARE(rows.rows[0].record.ending, RunEnd::Interrupted);
    // The role is that of the login that delivered the record, not of the teacher reading it.
    QCOMPARE(rows.rows[0].record.arrival.role, u"at_station"_s);
}

// What the results table, its .tbl and CSV files show of a run without an evaluation.
void tst_JournalAttempts::tableCells() {
    // Nothing is stored in this test, so sanitizedRecord is called directly; unevaluated() has
    // filled in a grade and a verdict that must not reach the cells.
    const JournalRecord r = sanitizedRecord(unevaluated(RunEnd::Closed));
    const QStringList cells = journalCells(r);
    // The evaluated run below reads 3/5/60%. Here a dash stands for the first and last parts, and
    // the 5 stays.
    QCOMPARE(cells[2], u"—/5/—"_s);
    QCOMPARE(cells[6], u"без оценки (закрыта программа; отвечено 2 из 5)"_s);
    const QStringList csv = journalExtraCells(r, TableFormat::Csv);
    // Empty fields in CSV, not dashes, so that the columns of numbers hold no text.
    QCOMPARE(csv, (QStringList{QString(), QString(), QString()}));
    // The extra headings and the extra cells are appended alike; both need the same format, or
    // columns and headings would no longer match.
    const QByteArray tbl =
        tableBytes(journalHeadings() + journalExtraHeadings(TableFormat::Tbl),
                   {cells + journalExtraCells(r, TableFormat::Tbl)}, TableFormat::Tbl);
    // The three bytes are the dash in UTF-8. The tabs on both sides make sure the whole cell is
    // matched.
    QVERIFY(tbl.contains("\t\xe2\x80\x94/5/\xe2\x80\x94\t"));
    // An evaluated run reads as before.
    const JournalRecord graded = sampleRecord(u"Оценённый"_s);
    QCOMPARE(journalCells(graded)[2], u"3/5/60%"_s);
    QCOMPARE(journalCells(graded)[6], u"УСПЕШНО! (время вышло)"_s);
    QCOMPARE(journalExtraCells(graded, TableFormat::Csv)[0], u"3"_s);
}

void tst_JournalAttempts::otbtoolListAllAndStats() {
    const QString home = m_dir.filePath(u"home"_s);
    const QString location = m_dir.filePath(u"tool.sqlite"_s);
    // The tool is given no location in the calls below, so it has to find the journal through this
    // environment.
    const QProcessEnvironment env = homeEnvironment(home, location);
    {
        Journal journal(location, home + u"/spool.sqlite"_s);
        JournalRecord a = sampleRecord(u"Анна"_s, 0);
        JournalRecord b = sampleRecord(u"Борис"_s, 1);
        // With Анна's 3 this makes the mean (3 + 1) / 2 = 2, and with passed cleared one run of
        // two has passed. The stats checks at the end rest on both.
        b.grade = 1;
        b.passed = false;
        for (const JournalRecord &r : {a, b, unevaluated(RunEnd::Reset, u"Вера"_s)})
            QCOMPARE(journal.record(r).place, RecordPlace::Journal);
    }
    const QString tool = QStringLiteral(OTBTOOL);
    struct Case {
        QStringList args;
        int rows;
    };
    for (const Case &c : {Case{{}, 2}, Case{{u"--all"_s}, 3}}) {
        Run run = runProgram(tool, QStringList{u"journal"_s, u"list"_s} + c.args, env);
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        // One line more than the runs, for the headings; the JSON below has none.
        QCOMPARE(lines.size(), c.rows + 1);
        run = runProgram(
            tool, QStringList{u"journal"_s, u"list"_s, u"--format"_s, u"json"_s} + c.args, env);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(run.out.toUtf8()).array().size(), c.rows);
    }
    Run run = runProgram(tool, {u"journal"_s, u"list"_s, u"--all"_s}, env);
    // The text output separates cells by tabs, in the order of journalCells, so indexes 2 and 6
    // are those checked in tableCells.
    const QStringList vera = run.out.split(u'\n', Qt::SkipEmptyParts).last().split(u'\t');
    QCOMPARE(vera[0], u"Вера"_s);
    QCOMPARE(vera[2], u"—/5/—"_s);
    QCOMPARE(vera[6], u"без оценки (сброс; отвечено 2 из 5)"_s);

    run = runProgram(tool, {u"journal"_s, u"list"_s, u"--all"_s, u"--format"_s, u"csv"_s}, env);
    const QList<QStringList> csv = orvant::testing::parseCsvTable(run.out, u';');
    // The headings and three runs; row 0 is the headings, so Анна is row 1 and Вера row 3.
    QCOMPARE(csv.size(), 4);
    QCOMPARE(csv[3][0], u"Вера"_s);
    // journalCells fills columns 0 to 6, and the extra cells begin at 7.
    QCOMPARE(csv[3][7], QString()); // "Оценка"
    QCOMPARE(csv[3][8], QString()); // "Процент"
    QCOMPARE(csv[1][7], u"3"_s);

    run = runProgram(tool, {u"journal"_s, u"list"_s, u"--all"_s, u"--format"_s, u"json"_s}, env);
    const QJsonArray json = QJsonDocument::fromJson(run.out.toUtf8()).array();
    QCOMPARE(json[2].toObject().value("student"_L1).toString(), u"Вера"_s);
    // A missing key would give an undefined value, for which isNull is false, so this also proves
    // that the key is written.
    QVERIFY(json[2].toObject().value("grade"_L1).isNull());
    QCOMPARE(json[2].toObject().value("ending"_L1).toString(), u"reset"_s);
    QCOMPARE(json[0].toObject().value("grade"_L1).toDouble(), 3.0);
    JournalRecord back;
    // The exported object can be read back although its grade is null.
    QVERIFY(fromJson(json[2].toObject(), &back));
    QCOMPARE(back.ending, RunEnd::Reset);

    // stats: two runs, mean grade 2; with --all three runs, the grades as before.
    for (const Case &c : {Case{{}, 2}, Case{{u"--all"_s}, 3}}) {
        run = runProgram(tool, QStringList{u"journal"_s, u"stats"_s} + c.args, env);
        QCOMPARE(run.exitCode, 0);
        const QStringList test = run.out.section(u"\n\n"_s, 0, 0).split(u'\n')[1].split(u'\t');
        QCOMPARE(test[2], QString::number(c.rows));
        // Still 2.00 with --all: counting Вера with a grade of 0 would give 4 / 3 = 1.33.
        QCOMPARE(test[3], u"2.00"_s);
        // One of two evaluated runs passed. Taken over all three runs it would be 33.33.
        QCOMPARE(test[9], u"50.00"_s);
        run = runProgram(
            tool, QStringList{u"journal"_s, u"stats"_s, u"--format"_s, u"json"_s} + c.args, env);
        const QJsonObject summary = QJsonDocument::fromJson(run.out.toUtf8()).array()[0].toObject();
        // Two of the runs are evaluated, so this expects 0 without --all and 1 with it.
        QCOMPARE(summary.value("unevaluatedRuns"_L1).toInt(), c.rows - 2);
    }
}

} // namespace orvant::testing

// The guiless form creates a QCoreApplication, so the tests need no display. The .moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(orvant::testing::tst_JournalAttempts)
#include "tst_journal_attempts.moc"
