// What a school has to trust in a journal, against a private PostgreSQL server and SQLite
// files: a station sees no other session's statements, writes only whole, checked records
// through the journal's function and is named with them; a record that waited in a station's
// store is marked with its delay; date filters agree in every format whatever the time
// zone; user text with %1 stays as typed; no exported cell opens as a formula in
// LibreOffice; another program's database is never taken for a journal.

#include "journal/journal.h"
#include "journal/journal_export.h"
#include "tests/support/journal_fixture.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/pg_session.h"
#include "tests/support/process_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

using Session = PgSession;

// Callers that start otbtool against a particular journal pass toolEnvironment(); the default
// leaves the child with the test's own environment. The environment has to be set on the QProcess
// before runProcess() starts it.
Run runProgram(const QString &program, const QStringList &args,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    return runProcess(p, program, args, 300000);
}

// Builds an SQL literal by doubling the quotes: O'Neil becomes 'O''Neil'. Backslashes are left
// alone, because PostgreSQL reads them as plain characters in such a literal under its default
// standard_conforming_strings.
QString sqlText(const QString &text) {
    QString t = text;
    t.replace(u'\'', u"''"_s);
    return u'\'' + t + u'\'';
}

// A function call of the station's, with the record given as JSON text.
QString addCall(const QJsonObject &record) {
    // One arg() call puts the whole literal in and does not scan the inserted text again, so a %1
    // inside a record would stay as it is.
    return u"SELECT orvant_add_result(CAST(%1 AS jsonb))"_s.arg(
        sqlText(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact))));
}

// Fixed so that the data rows, built before any database exists, can already name the record that
// stationWritesOnlyThroughTheFunction() writes first.
const char kTargetUid[] = "00000000-0000-4000-8000-00000000aaaa";

} // namespace

// Qt Test runs initTestCase() once and then a test slot once per row of its _data function, all on
// this one object. The server and the temporary folder are therefore shared by the whole run.
// Tests keep apart by taking a new database from sharedJournal() and by numbering files with
// m_serial where a leftover from an earlier row would spoil the result.
class tst_JournalTrust : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void stationSeesNoOtherStatements_data();
    void stationSeesNoOtherStatements();
    void stationWritesOnlyThroughTheFunction_data();
    void stationWritesOnlyThroughTheFunction();
    void stationNamedInTableAndList();
    void stationAddressNoted();
    void waitInStationStoreMarked_data();
    void waitInStationStoreMarked();
    void dateFilterSameInEveryFormat_data();
    void dateFilterSameInEveryFormat();
    void userTextWithPlaceholdersKept();
    void formulaCellsReadAsText_data();
    void formulaCellsReadAsText();
    void otherProgramsDatabaseRefused_data();
    void otherProgramsDatabaseRefused();
    void uriForms_data();
    void uriForms();

private:
    void requirePostgres() {
        if (!m_pgReady)
            QSKIP(qPrintable(u"PostgreSQL cannot be started here: "_s + m_pgWhy));
    }
    // A new database set up by otbtool journal init with these station roles and tr_teacher;
    // its name.
    QString sharedJournal(const QStringList &stations);
    QProcessEnvironment toolEnvironment(const QString &journal);

    // Holds the SQLite journals, the stations' spools, the home folders and the LibreOffice
    // output; QTemporaryDir removes it with the test object.
    QTemporaryDir m_dir;
    PgCluster m_pg;
    // Set once in initTestCase() and read by requirePostgres(), with m_pgWhy as the reason shown
    // for the skip.
    bool m_pgReady = false;
    QString m_pgWhy;
    // One counter for databases, home folders and files alike, so numbers within one kind may have
    // gaps. What counts is that no number is handed out twice.
    int m_serial = 0;
};

// A server that does not start is a warning and not a failure, because the tests on SQLite files
// (date filters, placeholders, formula cells, foreign databases) can run without it. An invalid
// temporary folder does fail here, and Qt Test then runs none of the tests.
void tst_JournalTrust::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_pgReady = m_pg.start(&m_pgWhy);
    if (!m_pgReady)
        qWarning("PostgreSQL tests will be skipped: %s", qPrintable(m_pgWhy));
}

QString tst_JournalTrust::sharedJournal(const QStringList &stations) {
    // The name goes into CREATE DATABASE unquoted, so it has to stay in lower-case letters and
    // digits: trust1, trust2 and so on.
    const QString name = u"trust%1"_s.arg(++m_serial);
    // CREATE DATABASE needs a session in some existing database, hence the connection to postgres
    // and not to the new name.
    Session admin(m_pg.socketDir(), u"postgres"_s, u"postgres"_s);
    admin.exec(u"CREATE DATABASE "_s + name);
    QStringList args{u"journal"_s, u"init"_s, m_pg.uri(u"postgres"_s, name)};
    // The option is repeated for each role: tr_pc1 and tr_pc2 give --station tr_pc1 --station
    // tr_pc2.
    for (const QString &s : stations)
        args << u"--station"_s << s;
    args << u"--teacher"_s << u"tr_teacher"_s;
    const Run init = runProgram(QStringLiteral(OTBTOOL), args);
    // QVERIFY returns without a value and cannot stand in a function that returns a QString. A
    // failed init is therefore logged, the name is returned all the same, and the caller's own
    // checks have to notice.
    if (init.exitCode != 0)
        qWarning("journal init: %s", qPrintable(init.err));
    return name;
}

// The journal's location reaches otbtool through this environment: the list and stats calls below
// name no journal in their arguments. Every call takes a new home folder, so that one run does not
// meet settings or a spool left by another.
QProcessEnvironment tst_JournalTrust::toolEnvironment(const QString &journal) {
    return homeEnvironment(m_dir.filePath(u"home%1"_s.arg(++m_serial)), journal);
}

void tst_JournalTrust::stationSeesNoOtherStatements_data() {
    QTest::addColumn<QString>("observer");
    // The harder case: PostgreSQL by default lets a role read the statements of its own other
    // sessions, so separate roles for the stations would not be enough to hide them.
    QTest::newRow("another session of the same role") << u"tr_pc1"_s;
    QTest::newRow("another station's role") << u"tr_pc2"_s;
}

// A station writes 300 records while the administrator and another station watch the
// server's list of sessions: the station's statement is there, its values never are, and
// the other station may not look at all.
void tst_JournalTrust::stationSeesNoOtherStatements() {
    QFETCH(QString, observer);
    requirePostgres();
    const QString database = sharedJournal({u"tr_pc1"_s, u"tr_pc2"_s});
    // Both observers are connected before the writer starts, so that connecting takes no time away
    // from watching it.
    Session admin(m_pg.socketDir(), u"postgres"_s, database);
    Session watcher(m_pg.socketDir(), observer, database);
    QVERIFY2(admin.open() && watcher.open(), qPrintable(admin.error() + watcher.error()));

    // The writer is a process of its own, so its statements run while this one polls. The surname
    // it is given is the marker searched for in whatever the observers manage to read.
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(JOURNAL_WRITER),
                 {m_pg.uri(u"tr_pc1"_s, database), m_dir.filePath(u"spool-watch.sqlite"_s),
                  u"300"_s, u"Секретов"_s});
    QVERIFY(writer.waitForStarted());
    QStringList seen;
    QStringList leaked;
    int refusals = 0;
    int looks = 0;
    // waitForFinished(1) gives false after about a millisecond while the writer is still running,
    // which makes it both the loop's condition and its pause.
    while (!writer.waitForFinished(1)) {
        // The administrator may read the statements of all sessions. When the observer is tr_pc1
        // too, its own queries land in this list as well; they contain neither orvant_add_result
        // nor the surname, so the checks below are not disturbed.
        seen << admin.exec(u"SELECT query FROM pg_stat_activity WHERE usename = 'tr_pc1'"_s);
        QString state;
        // The view and the functions beneath it carry separate permissions. Closing
        // pg_stat_activity alone would leave the same text readable through
        // pg_stat_get_backend_activity().
        for (const QString &sql :
             {u"SELECT query FROM pg_stat_activity"_s,
              u"SELECT pg_stat_get_backend_activity(b) FROM pg_stat_get_backend_idset() b"_s}) {
            ++looks;
            leaked << watcher.exec(sql, &state);
            // 42501 is SQLSTATE insufficient_privilege. An empty answer without this state does
            // not count as a refusal.
            if (state == "42501"_L1)
                ++refusals;
        }
    }
    QCOMPARE(writer.exitCode(), 0);
    leaked = leaked.filter(u"Секретов"_s);
    QVERIFY2(leaked.isEmpty(), qPrintable(leaked.value(0)));
    // Two looks are made per pass and all of them must be refused; after 40 passes both counters
    // have to stand at 80.
    QCOMPARE(refusals, looks);
    // Shows that the watching was real. If the writer had ended before the first look, refusals
    // and looks would both be 0 and compare equal, but this list would be empty and the test would
    // fail.
    QVERIFY2(!seen.filter(u"orvant_add_result"_s).isEmpty(), qPrintable(seen.join(u'\n')));
    // A value bound as a parameter is not part of the query column, while one pasted into the SQL
    // text would show up here.
    const QStringList values = seen.filter(u"Секретов"_s);
    QVERIFY2(values.isEmpty(), qPrintable(values.value(0)));
}

void tst_JournalTrust::stationWritesOnlyThroughTheFunction_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("state"); // the SQLSTATE expected, or empty: refused quietly

    JournalRecord r = sampleRecord(u"Сидоров"_s);
    r.uid = newRecordUid();
    // The forged records start as copies of this one and change just the fields under test.
    // QJsonObject copies by value, so good itself stays untouched.
    const QJsonObject good = toJson(r);
    QJsonObject forged;

    // The columns named here have to exist. PostgreSQL analyses a statement before it checks
    // privileges, so an unknown column would give 42703 in place of the expected 42501.
    QTest::newRow("insert a row") << u"INSERT INTO results (uid, student, base_name, "
                                     u"base_description, base_path, base_sha256, started_at, "
                                     u"started_utc, ended_at, elapsed_seconds, question_count, "
                                     u"answered, right_count, wrong_count, grade, exact_grade, "
                                     u"ball_sys, valid_ball, verdict, passed, ending, host, "
                                     u"os_user) VALUES ('x', 'Сидоров', 'Т', '', '', '', '', 0, "
                                     u"'', 0, 5, 5, 5, 0, 5, 5, 5, 3, 'УСПЕШНО!', true, 'all', "
                                     u"'', '')"_s
                                  << u"42501"_s;
    QTest::newRow("add positions to a record")
        << u"INSERT INTO result_positions VALUES ('%1', 5, 9, 0, true)"_s.arg(
               QLatin1StringView(kTargetUid))
        << u"42501"_s;
    QTest::newRow("change a grade") << u"UPDATE results SET grade = 5"_s << u"42501"_s;
    QTest::newRow("read the results") << u"SELECT student FROM results"_s << u"42501"_s;

    forged = good;
    // Positions for questions 0 to 104, all marked right. The array is used again in the last row,
    // for a uid the journal already has.
    QJsonArray many;
    for (int i = 0; i < 105; ++i)
        many.append(QJsonObject{{u"question"_s, i}, {u"answer"_s, 0}, {u"right"_s, true}});
    forged.insert(u"positions"_s, many);
    QTest::newRow("105 positions on a 5-question test") << addCall(forged) << u"22023"_s;

    forged = good;
    // The number of positions stays as it was, since the second is overwritten by a copy of the
    // first. A check of the length alone would let this record through.
    QJsonArray twice = good.value(u"positions"_s).toArray();
    twice[1] = twice[0];
    forged.insert(u"positions"_s, twice);
    forged.insert(u"right"_s, 4);
    forged.insert(u"wrong"_s, 0);
    QTest::newRow("one question on two places") << addCall(forged) << u"22023"_s;

    forged = good;
    // The totals and the grade claim full marks while the positions are left as they were, so the
    // record contradicts itself.
    forged.insert(u"right"_s, 5);
    forged.insert(u"wrong"_s, 0);
    forged.insert(u"answered"_s, 5);
    forged.insert(u"grade"_s, 5);
    QTest::newRow("5/5 over three right positions") << addCall(forged) << u"22023"_s;

    forged = good;
    forged.insert(u"ending"_s, u"won"_s);
    QTest::newRow("an ending of no run") << addCall(forged) << u"22023"_s;

    forged = good;
    forged.insert(u"started"_s, u"вчера"_s);
    // 22007 is PostgreSQL's invalid_datetime_format, where the other malformed records expect
    // 22023, invalid_parameter_value. A change in how the function reads the time can change this
    // state.
    QTest::newRow("a start that is no time") << addCall(forged) << u"22007"_s;

    forged = good;
    // The key is missing altogether, which is a different case from a student given as an empty
    // string.
    forged.remove(u"student"_s);
    QTest::newRow("no student") << addCall(forged) << u"22023"_s;

    // The target's own uid: its record stays as it was, positions and grade.
    forged = good;
    forged.insert(u"uid"_s, QLatin1StringView(kTargetUid));
    forged.insert(u"student"_s, u"Подменённый"_s);
    // No error is expected here: the function answers false, and the checks at the end of the test
    // show that the stored record kept its student and grade.
    QTest::newRow("the same uid again, other content") << addCall(forged) << QString();
    // forged is not reset to good before this row, so it still carries the target's uid and the
    // other student. The expected error shows that a known uid does not spare a record the check
    // of its positions.
    forged.insert(u"positions"_s, many);
    QTest::newRow("more positions for an existing uid") << addCall(forged) << u"22023"_s;
}

// Each row gets a new database holding one genuine record, tries one statement as the station's
// role, and then compares the tables with that record.
void tst_JournalTrust::stationWritesOnlyThroughTheFunction() {
    QFETCH(QString, statement);
    QFETCH(QString, state);
    requirePostgres();
    const QString database = sharedJournal({u"tr_pc1"_s});
    {
        // The genuine record goes in first, so that the UPDATE and the repeated uid have something
        // to hit. The block ends the Journal before the plain session starts.
        Journal station(m_pg.uri(u"tr_pc1"_s, database), m_dir.filePath(u"spool-fn.sqlite"_s));
        JournalRecord target = sampleRecord(u"Петрова"_s);
        target.uid = QLatin1StringView(kTargetUid);
        const RecordOutcome o = station.record(target);
        QVERIFY2(o.place == RecordPlace::Journal, qPrintable(o.message));
    }
    // Talks to the server as the station's role without the Journal class, so what stops a
    // statement here is the server's own rules and not the client's checks.
    Session station(m_pg.socketDir(), u"tr_pc1"_s, database);
    QVERIFY2(station.open(), qPrintable(station.error()));
    QString got;
    const QStringList answer = station.exec(statement, &got);
    // got starts out empty, and an empty expected state means that the statement must pass without
    // an SQLSTATE.
    QVERIFY2(got == state, qPrintable(u"SQLSTATE «%1»: %2"_s.arg(got, station.error())));
    // false is the function's answer for a record it did not add, here because the uid is already
    // present.
    if (state.isEmpty() && statement.contains(u"orvant_add_result"_s))
        QCOMPARE(answer, QStringList{u"false"_s});

    // Whatever was tried, the journal holds the one record as the station wrote it.
    Session admin(m_pg.socketDir(), u"postgres"_s, database);
    // One comparison covers several facts: a second row would lengthen the list, and a changed
    // student, grade or role would alter the text. The administrator has to read it, as stations
    // are refused SELECT on results.
    QCOMPARE(admin.exec(u"SELECT student || ' ' || grade || ' ' || station_role FROM results"_s),
             QStringList{u"Петрова 3 tr_pc1"_s});
    // The five positions of the genuine record; had the forged 105 been added to it, the count
    // would be larger.
    QCOMPARE(admin.exec(u"SELECT count(*) FROM result_positions"_s), QStringList{u"5"_s});
}

// The teacher's table and otbtool journal list name the station a record came from.
void tst_JournalTrust::stationNamedInTableAndList() {
    requirePostgres();
    const QString database = sharedJournal({u"tr_pc1"_s, u"tr_pc2"_s});
    // The role is made part of the student's name, so that a row read back later tells by itself
    // which station must be named beside it.
    for (const QString &pc : {u"tr_pc1"_s, u"tr_pc2"_s}) {
        Journal station(m_pg.uri(pc, database), m_dir.filePath(u"spool-named.sqlite"_s));
        JournalRecord r = sampleRecord(u"Ученик "_s + pc);
        // Taken just now, so that no delay mark is due. The listing check below expects nothing
        // between the ending and the station's name.
        r.taken = journalTime(QDateTime::currentDateTime());
        const RecordOutcome o = station.record(r);
        QVERIFY2(o.place == RecordPlace::Journal, qPrintable(o.message));
    }
    const QString teacher = m_pg.uri(u"tr_teacher"_s, database);
    Journal journal(teacher, m_dir.filePath(u"spool-named.sqlite"_s));
    const JournalRows rows = journal.rows();
    QVERIFY2(rows.complete, qPrintable(rows.message));
    QCOMPARE(rows.rows.size(), std::size_t(2));
    for (const JournalRow &row : rows.rows) {
        // Takes what follows the first space: "Ученик tr_pc1" gives tr_pc1. This relies on role
        // names without spaces.
        const QString pc = row.record.student.section(u' ', 1);
        QCOMPARE(row.record.arrival.role, pc);
        QVERIFY(row.record.arrival.received.isValid());
        // Cell 6 is the comment column. waitInStationStoreMarked() reads the same index from the
        // printed list, so a column inserted before it shifts both tests.
        const QString comment = journalCells(row.record)[6];
        QVERIFY2(comment.endsWith(u"; станция "_s + pc), qPrintable(comment));
    }
    const Run list =
        runProgram(QStringLiteral(OTBTOOL), {u"journal"_s, u"list"_s}, toolEnvironment(teacher));
    QCOMPARE(list.exitCode, 0);
    // The line break directly after the role matters: no address follows it here, unlike in
    // stationAddressNoted().
    QVERIFY2(list.out.contains(u"(время вышло); станция tr_pc2\n"_s), qPrintable(list.out));
    const Run json =
        runProgram(QStringLiteral(OTBTOOL), {u"journal"_s, u"list"_s, u"--format"_s, u"json"_s},
                   toolEnvironment(teacher));
    QCOMPARE(json.exitCode, 0);
    const QJsonArray array = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QCOMPARE(array.size(), 2);
    // tr_pc1 is expected first, which is the order in which the loop above wrote the two records.
    QCOMPARE(array[0].toObject().value(u"stationRole"_s).toString(), u"tr_pc1"_s);
    QVERIFY(array[0].toObject().contains(u"received"_s));
}

// Over TCP the journal notes the address a record came from, whatever the record says.
void tst_JournalTrust::stationAddressNoted() {
    requirePostgres();
    // A second server for this test alone, since the address can be checked only on a TCP
    // connection; a client on a Unix socket has none.
    PgCluster tcp;
    QString why;
    // Listening has to be set up before the start. If listenOnLoopback() fails, start() is not
    // called and the skip message ends without a reason.
    if (!tcp.listenOnLoopback() || !tcp.start(&why))
        QSKIP(qPrintable(u"no PostgreSQL server on 127.0.0.1: "_s + why));
    const Run init = runProgram(QStringLiteral(OTBTOOL),
                                {u"journal"_s, u"init"_s, tcp.uri(u"postgres"_s, u"orvant"_s),
                                 u"--station"_s, u"tr_pc9"_s, u"--teacher"_s, u"tr_teacher"_s});
    QVERIFY2(init.exitCode == 0, qPrintable(init.err));
    const QString station = u"postgresql://tr_pc9@127.0.0.1:%1/orvant"_s.arg(tcp.port());
    {
        Journal journal(station, m_dir.filePath(u"spool-tcp.sqlite"_s));
        JournalRecord r = sampleRecord(u"Ученик по сети"_s);
        r.host = u"10.9.9.9"_s; // what the station claims
        const RecordOutcome o = journal.record(r);
        QVERIFY2(o.place == RecordPlace::Journal, qPrintable(o.message));
    }
    Journal teacher(u"postgresql://tr_teacher@127.0.0.1:%1/orvant"_s.arg(tcp.port()),
                    m_dir.filePath(u"spool-tcp.sqlite"_s));
    const JournalRows rows = teacher.rows();
    QVERIFY2(rows.complete, qPrintable(rows.message));
    QCOMPARE(rows.rows.size(), std::size_t(1));
    QCOMPARE(rows.rows[0].record.arrival.address, u"127.0.0.1"_s);
    QVERIFY2(journalCells(rows.rows[0].record)[6].endsWith(u"; станция tr_pc9, 127.0.0.1"_s),
             qPrintable(journalCells(rows.rows[0].record)[6]));
}

void tst_JournalTrust::waitInStationStoreMarked_data() {
    QTest::addColumn<int>("takenAgo"); // seconds before now the station took the record
    QTest::addColumn<bool>("spooled");
    QTest::addColumn<bool>("tampered");
    QTest::addColumn<QString>("mark");
    QTest::newRow("delivered at once") << 0 << false << false << QString();
    // The marks stop after the minutes, so the seconds are left open: "1:00:" fits a delay from
    // 1:00:00 to 1:00:59, which leaves the test just under a minute to deliver.
    QTest::newRow("waited an hour in the store")
        << 3600 << true << false << u"; из хранилища станции, передано через 1:00:"_s;
    QTest::newRow("changed while it waited")
        << 3600 << true << true << u"; из хранилища станции, передано через 1:00:"_s;
    // A negative value puts the taking in the future: addSecs(3600). By the time the journal gets
    // the record slightly less than an hour is left, say 0:59:58, hence 0:59 and not 1:00.
    QTest::newRow("station clock an hour ahead")
        << -3600 << false << false << u"; часы станции впереди журнала на 0:59:"_s;
}

// The journal marks a record that reached it long after the station took it, by its own
// clock: a record changed in the station's store on the way cannot hide that it waited.
void tst_JournalTrust::waitInStationStoreMarked() {
    QFETCH(int, takenAgo);
    QFETCH(bool, spooled);
    QFETCH(bool, tampered);
    QFETCH(QString, mark);
    requirePostgres();
    const QString database = sharedJournal({u"tr_pc1"_s});
    // A spool of its own for the row, so that no record left by an earlier one is delivered along
    // with this one and upsets the count of 1.
    const QString spool = m_dir.filePath(u"spool-late-%1.sqlite"_s.arg(++m_serial));
    JournalRecord r = sampleRecord(u"Опоздавший"_s);
    r.uid = newRecordUid();
    r.taken = journalTime(QDateTime::currentDateTime().addSecs(-takenAgo));
    {
        Journal station(m_pg.uri(u"tr_pc1"_s, database), spool);
        // With the server paused record() cannot reach the journal and puts the result in the
        // spool. The pause has to last until the store has been altered and to end before
        // deliver().
        if (spooled)
            QVERIFY(m_pg.pause());
        const RecordOutcome o = station.record(r);
        if (spooled) {
            QCOMPARE(o.place, RecordPlace::Spool);
            if (tampered) {
                // A second, named connection to the same SQLite file, opened while the Journal
                // still exists, as another program on the station could do.
                QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"tamper"_s);
                db.setDatabaseName(spool);
                QVERIFY(db.open());
                QSqlQuery q(db);
                // Needs no WHERE, as this spool holds a single record. Just the grade in the
                // stored JSON becomes 5; the time of taking is not touched.
                QVERIFY2(q.exec(u"UPDATE spool SET record = json_set(record, '$.grade', 5)"_s),
                         qPrintable(q.lastError().text()));
                q.finish();
                db.close();
                // QSqlDatabase handles share the connection, and removeDatabase() warns that it is
                // still in use if one remains, so the handle is emptied first.
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(u"tamper"_s);
            }
            QVERIFY(m_pg.resume());
            const Delivery d = station.deliver();
            QCOMPARE(d.delivered, 1);
        } else {
            QCOMPARE(o.place, RecordPlace::Journal);
        }
    }
    const QString teacher = m_pg.uri(u"tr_teacher"_s, database);
    const Run list =
        runProgram(QStringLiteral(OTBTOOL), {u"journal"_s, u"list"_s}, toolEnvironment(teacher));
    QCOMPARE(list.exitCode, 0);
    const QStringList lines = list.out.split(u'\n', Qt::SkipEmptyParts);
    // The headings and the one record.
    QCOMPARE(lines.size(), 2);
    const QStringList cells = lines[1].split(u'\t');
    // The altered grade does arrive, as 5/5/60% in place of 3/5/60%, with the percentage
    // unchanged. What this row proves is that the delay is still marked beside it.
    QCOMPARE(cells[2], tampered ? u"5/5/60%"_s : u"3/5/60%"_s);
    if (mark.isEmpty()) {
        // A record delivered at once must carry neither the store mark nor the clock mark.
        QVERIFY2(!cells[6].contains(u"хранилища"_s) && !cells[6].contains(u"часы"_s),
                 qPrintable(cells[6]));
    } else {
        QVERIFY2(cells[6].contains(mark), qPrintable(cells[6]));
    }
}

void tst_JournalTrust::dateFilterSameInEveryFormat_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("lister in UTC") << QByteArray("UTC");
    QTest::newRow("lister ahead of the stations") << QByteArray("Asia/Vladivostok");
    QTest::newRow("lister behind the stations") << QByteArray("America/New_York");
}

// Stations in Moscow and Samara take tests around midnight; a teacher elsewhere lists one
// day: every format gives the records that started on that day of the teacher's clock.
void tst_JournalTrust::dateFilterSameInEveryFormat() {
    QFETCH(QByteArray, zone);
    const QTimeZone lister(zone);
    QVERIFY(lister.isValid());
    const QString location = m_dir.filePath(u"zones-%1.sqlite"_s.arg(++m_serial));
    const QString spool = m_dir.filePath(u"zones-spool-%1.sqlite"_s.arg(m_serial));
    const QDate day(2024, 3, 14);
    int expected = 0;
    {
        Journal journal(location, spool);
        // Fixed offsets from UTC in seconds, three and four hours, so the stations' times do not
        // depend on zone rules.
        const int offsets[] = {3 * 3600, 4 * 3600};
        int n = 0;
        for (int offset : offsets) {
            // Hours counted from 00:30 of the 14th by the station's clock. At offset +3, hour 0 is
            // 21:30 UTC on the 13th, outside the day for a lister in UTC. Hour -1, still the 13th
            // at the station, is 06:30 on the 14th in Vladivostok and counts there.
            for (int hour : {-15, -10, -1, 0, 1, 9, 14, 20, 23, 30, 38}) {
                JournalRecord r = sampleRecord(u"Ученик %1"_s.arg(++n));
                r.started = QDateTime(day, QTime(0, 30), QTimeZone(offset)).addSecs(hour * 3600);
                r.ended = r.started.addSecs(600);
                QCOMPARE(journal.record(r).place, RecordPlace::Journal);
                // The expected number is worked out here with QTimeZone, apart from the tool's
                // filter. It comes to 8 of the records in UTC and 10 in each of the other two
                // zones.
                if (r.started.toTimeZone(lister).date() == day)
                    ++expected;
            }
        }
    }
    // There are 22 records, 2 offsets by 11 hours. Were all or none expected, a filter that does
    // nothing or drops everything could still pass.
    QVERIFY(expected > 0 && expected < 22);
    QProcessEnvironment env = toolEnvironment(location);
    // Makes the teacher's zone the local time of the otbtool process, which is what the dates
    // given to --since and --until are read in.
    env.insert(u"TZ"_s, QString::fromLatin1(zone));
    // The same date at both ends asks for one whole day, so the test fails if either end is
    // treated as exclusive.
    const QStringList filter{u"--since"_s, u"2024-03-14"_s, u"--until"_s, u"2024-03-14"_s};
    auto run = [&](const QStringList &args) {
        const Run r =
            runProgram(QStringLiteral(OTBTOOL), QStringList{u"journal"_s} + args + filter, env);
        if (r.exitCode != 0)
            qWarning("%s", qPrintable(r.err));
        return r.out;
    };
    // One line is taken off for the headings, here and in the CSV count; the JSON array has no
    // such line.
    QCOMPARE(run({u"list"_s}).split(u'\n', Qt::SkipEmptyParts).size() - 1, expected);
    QCOMPARE(run({u"list"_s, u"--format"_s, u"csv"_s}).count(u"\r\n"_s) - 1, expected);
    QCOMPARE(
        QJsonDocument::fromJson(run({u"list"_s, u"--format"_s, u"json"_s}).toUtf8()).array().size(),
        expected);
    const QString stats = run({u"stats"_s});
    // Test, version, runs, …
    const QStringList first = stats.split(u'\n').value(1).split(u'\t');
    QCOMPARE(first.value(2).toInt(), expected);
}

// A name with %1 and %2 is printed as it was typed by every output built from it.
void tst_JournalTrust::userTextWithPlaceholdersKept() {
    const QString location = m_dir.filePath(u"percent.sqlite"_s);
    // Chained arg() calls would spoil such a name: "%1 %2" given "Тест %1" and then "x" turns into
    // "Тест x %2", because the second call fills the lowest marker it finds, the one the user
    // typed.
    const QString name = u"Тест %1 и %2%3"_s;
    const QString student = u"Ученик %2 %1"_s;
    {
        Journal journal(location, m_dir.filePath(u"percent-spool.sqlite"_s));
        JournalRecord r = sampleRecord(student);
        r.baseName = name;
        QCOMPARE(journal.record(r).place, RecordPlace::Journal);
    }
    const QProcessEnvironment env = toolEnvironment(location);
    const Run stats = runProgram(QStringLiteral(OTBTOOL), {u"journal"_s, u"stats"_s}, env);
    QCOMPARE(stats.exitCode, 0);
    // The test's line (name, version, runs, mean grade) and its question 4's (asked once).
    QVERIFY2(stats.out.contains(u"\n"_s + name + u"\t9f86d081884c\t1\t3.00\t"_s),
             qPrintable(stats.out));
    QVERIFY2(
        stats.out.contains(u"\n"_s + name + u"\t9f86d081884c\t4\t(текст неизвестен)\t1\t0\t0\t"_s),
        qPrintable(stats.out));
    const Run list = runProgram(QStringLiteral(OTBTOOL), {u"journal"_s, u"list"_s}, env);
    QVERIFY2(list.out.contains(student + u'\t' + name + u'\t'), qPrintable(list.out));
}

void tst_JournalTrust::formulaCellsReadAsText_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("tbl") << int(TableFormat::Tbl);
    QTest::newRow("csv") << int(TableFormat::Csv);
    // Not a TableFormat value: a negative number selects the workbook branch of the test.
    QTest::newRow("xlsx workbook of otbtool") << -1;
}

// Names that a spreadsheet would run as formulas are written so that LibreOffice, reading
// the file back, holds them as text, with an apostrophe in front.
void tst_JournalTrust::formulaCellsReadAsText() {
    QFETCH(int, format);
    const QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
    if (soffice.isEmpty())
        QSKIP("LibreOffice is not installed (package libreoffice-calc-nogui)");
    // max() keeps -1 out of the enumeration. For the workbook f is not used, since that branch
    // returns earlier.
    const TableFormat f = TableFormat(std::max(format, 0));
    // The four signs that can begin a formula, then an equals sign hidden behind a tab, a carriage
    // return and spaces. The plain surname at the end is the counter-case, which must come through
    // unchanged.
    const QStringList names{
        u"=HYPERLINK(\"http://example.invalid/\";\"click\")"_s,
        u"+1+2"_s,
        u"-3+4"_s,
        u"@SUM(1;2)"_s,
        u"\t=1+1"_s,
        u"\r=2+2"_s,
        u"  =3+3"_s,
        u"Иванов"_s,
    };
    QList<QStringList> rows;
    for (const QString &n : names) {
        JournalRecord r = sampleRecord(n);
        r.baseName = n + u" (тест)"_s;
        rows << journalCells(r);
    }
    // A folder per row, as each of them converts to a file named results.fods; -1 gives calc-0.
    const QString folder = m_dir.filePath(u"calc-%1"_s.arg(format + 1));
    QVERIFY(QDir().mkpath(folder));
    if (format < 0) {
        // The workbook types its cells: a name is a text cell, whatever it begins with.
        const QString location = folder + u"/journal.sqlite"_s;
        {
            Journal journal(location, folder + u"/spool.sqlite"_s);
            for (const QString &n : names) {
                JournalRecord r = sampleRecord(n);
                r.baseName = n + u" (тест)"_s;
                QCOMPARE(journal.record(r).place, RecordPlace::Journal);
            }
        }
        const Run list = runProgram(
            QStringLiteral(OTBTOOL),
            {u"journal"_s, u"list"_s, u"--format"_s, u"xlsx"_s, folder + u"/results.xlsx"_s},
            toolEnvironment(location));
        QVERIFY2(list.exitCode == 0, qPrintable(list.err));
        QProcess p;
        // A profile of its own keeps the conversion away from the user's settings and from a
        // LibreOffice that is already running on the usual profile.
        const Run run = runProcess(p, soffice,
                                   {u"-env:UserInstallation=file://"_s + folder + u"/profile"_s,
                                    u"--headless"_s, u"--convert-to"_s, u"fods"_s, u"--outdir"_s,
                                    folder, folder + u"/results.xlsx"_s},
                                   300000);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QFile fods(folder + u"/results.fods"_s);
        QVERIFY2(fods.open(QIODevice::ReadOnly), qPrintable(run.out + run.err));
        const QString xml = QString::fromUtf8(fods.readAll());
        // In the flat XML format a formula is an attribute of its cell, so its absence from the
        // whole document means that no cell was read as one.
        QVERIFY2(!xml.contains(u"table:formula"_s),
                 qPrintable(xml.section(u"table:formula"_s, 1).left(200)));
        // The name stands in the cell exactly as typed, equals sign first and no apostrophe added,
        // in contrast to the text formats below.
        QVERIFY(xml.contains(u"<text:p>=HYPERLINK(&quot;http://example.invalid/&quot;"_s));
        return;
    }
    // LibreOffice opens a .tbl only when told it is text; both go through its text import.
    const QString file = folder + (f == TableFormat::Tbl ? u"/results.tbl"_s : u"/results.csv"_s);
    QVERIFY(writeTable(file, journalHeadings(), rows, f));
    // The import filter takes separators as character codes: 9 is the tab and 59 the semicolon. In
    // the options below, 34 is the quote character, 76 selects UTF-8 and 1 starts at the first
    // line.
    const QString separator = f == TableFormat::Tbl ? u"9"_s : u"59"_s;
    QProcess p;
    const Run run =
        runProcess(p, soffice,
                   {u"-env:UserInstallation=file://"_s + folder + u"/profile"_s, u"--headless"_s,
                    u"--convert-to"_s, u"fods"_s,
                    u"--infilter=Text - txt - csv (StarCalc):%1,34,76,1"_s.arg(separator),
                    u"--outdir"_s, folder, file},
                   300000);
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QFile fods(folder + u"/results.fods"_s);
    QVERIFY2(fods.open(QIODevice::ReadOnly), qPrintable(run.out + run.err));
    const QString xml = QString::fromUtf8(fods.readAll());
    QVERIFY2(!xml.contains(u"table:formula"_s),
             qPrintable(xml.section(u"table:formula"_s, 1).left(200)));
    // The first two cells of each row: the student and the test.
    static const QRegularExpression rowRe(u"<table:table-row[^>]*>(.*?)</table:table-row>"_s,
                                          QRegularExpression::DotMatchesEverythingOption);
    // The [^/] before the closing bracket leaves out self-closing empty cells. Without it such a
    // cell would match as an opening tag and swallow the content of the next one.
    static const QRegularExpression cellRe(
        u"<table:table-cell([^>]*[^/])>(.*?)</table:table-cell>"_s,
        QRegularExpression::DotMatchesEverythingOption);
    QStringList read;
    auto it = rowRe.globalMatch(xml);
    it.next(); // the headings
    while (it.hasNext()) {
        const QString row = it.next().captured(1);
        auto cells = cellRe.globalMatch(row);
        for (int c = 0; c < 2 && cells.hasNext(); ++c) {
            const auto cell = cells.next();
            // Checked besides the missing formulas, because a text such as "+1+2" could also be
            // turned into a number or a date on import.
            QVERIFY2(cell.captured(1).contains(u"office:value-type=\"string\""_s),
                     qPrintable(cell.captured(0)));
            QString text = cell.captured(2);
            text.replace(u"&apos;"_s, u"'"_s).replace(u"&quot;"_s, u"\""_s);
            // Tabs, runs of spaces and line breaks are elements of their own.
            text.replace(QRegularExpression(u"<[^>]+>"_s), u" "_s);
            read << text.trimmed();
        }
    }
    // Eight names with two cells each make 16. The indexing below relies on it: read[2 * i] is the
    // student and read[2 * i + 1] the test.
    QCOMPARE(read.size(), 2 * names.size());
    // Both sides are brought to one form, since the import turns tabs and line breaks into
    // elements that were replaced by spaces above. An apostrophe, a tab and "=1+1" are compared as
    // "' =1+1".
    auto expected = [&](const QString &value) {
        QString text = f == TableFormat::Tbl ? tabCell(value) : spreadsheetSafe(value);
        return text.replace(u'\r', u' ').replace(u'\t', u' ').simplified();
    };
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        // The apostrophe is checked on its own because the expected text comes from the project's
        // own tabCell() and spreadsheetSafe(): if these stopped adding it, the comparison with
        // them alone could still succeed.
        if (name == u"Иванов"_s)
            QCOMPARE(read[2 * i], name);
        else
            QVERIFY2(read[2 * i].startsWith(u'\''), qPrintable(read[2 * i]));
        QCOMPARE(read[2 * i].simplified(), expected(name));
        QCOMPARE(read[2 * i + 1].simplified(), expected(name + u" (тест)"_s));
    }
}

void tst_JournalTrust::otherProgramsDatabaseRefused_data() {
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("refused");
    QTest::newRow("another program's tables")
        << QStringList{u"CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)"_s,
                       u"INSERT INTO customers (name) VALUES ('ООО Ромашка')"_s}
        << true;
    QTest::newRow("another program's view")
        << QStringList{u"CREATE VIEW answer AS SELECT 42"_s} << true;
    QTest::newRow("the local store of results only")
        << QStringList{u"CREATE TABLE spool (uid TEXT PRIMARY KEY, target TEXT NOT NULL, "
                       u"record TEXT NOT NULL)"_s}
        << false;
    QTest::newRow("an empty file") << QStringList{} << false;
    // The first entry is a marker and not SQL: the test creates a journal in the file, drops the
    // entry and runs the rest.
    QTest::newRow("our journal with a table added")
        << QStringList{u"journal"_s, u"CREATE TABLE notes (text TEXT)"_s} << false;
}

// A journal pointed at another program's database adds nothing to it: the file is left
// byte for byte, the message names the tables, and the result waits in the spool.
void tst_JournalTrust::otherProgramsDatabaseRefused() {
    QFETCH(QStringList, statements);
    QFETCH(bool, refused);
    const QString location = m_dir.filePath(u"foreign-%1.sqlite"_s.arg(++m_serial));
    {
        // Leaves a file of zero bytes, which SQLite takes for an empty database. The row without
        // statements thus tests a file that exists, not a missing one.
        QFile empty(location);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    if (statements.value(0) == "journal"_L1) {
        Status status;
        QVERIFY(openJournalStore(location, &status));
        statements.removeFirst();
    }
    {
        // The block lets the query and the handle go out of scope before removeDatabase() is
        // called below.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"foreign"_s);
        db.setDatabaseName(location);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString &s : statements)
            QVERIFY2(q.exec(s), qPrintable(q.lastError().text()));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"foreign"_s);
    QFile file(location);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The reference copy is read after the foreign connection has closed and before the journal
    // code first opens the file, so any later difference comes from that code.
    const QByteArray before = file.readAll();
    file.close();

    Status status;
    auto store = openJournalStore(location, &status);
    QCOMPARE(!store, refused);
    if (!refused) {
        JournalRecord r = sampleRecord(u"Ученик"_s);
        r.uid = newRecordUid();
        // Opening alone could succeed without usable tables; adding a record shows that an
        // accepted file works as a journal.
        QVERIFY(store->add(r));
        return;
    }
    QVERIFY2(status.message().contains(u"база данных другой программы"_s),
             qPrintable(status.message()));
    // The row with customers has two statements and the row with the view has one, so the count
    // tells which name to expect. A further refused row would need this choice extended.
    QVERIFY2(status.message().contains(statements.size() > 1 ? u"customers"_s : u"answer"_s),
             qPrintable(status.message()));
    // The same location once more, now through Journal: the refusal must cost no result, and the
    // second attempt must not write to the file either.
    Journal journal(location, m_dir.filePath(u"foreign-spool-%1.sqlite"_s.arg(m_serial)));
    const RecordOutcome o = journal.record(sampleRecord(u"Ученик"_s));
    QCOMPARE(o.place, RecordPlace::Spool);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void tst_JournalTrust::uriForms_data() {
    QTest::addColumn<QString>("uri");     // @S: the server's socket folder, @D: a database
    QTest::addColumn<QString>("refusal"); // empty: the record reaches the journal
    QTest::newRow("socket folder as the host")
        << u"postgresql://%2F@S:5432/@D?user=postgres"_s << QString();
    QTest::newRow("socket folder, short scheme")
        << u"postgres://postgres@%2F@S/@D?port=5432"_s << QString();
    // libpq tries the hosts in the order given, so the record has to arrive through the second
    // one.
    QTest::newRow("two hosts, the first down")
        << u"postgresql://postgres@%2Fnonexistent:5432,%2F@S:5432/@D"_s << QString();
    QTest::newRow("socket folder as a parameter")
        << u"postgresql:///@D?host=@S&port=5432&user=postgres"_s << QString();
    // A well-formed address that fails in connecting and not in parsing, hence the other message;
    // connect_timeout keeps the wait short.
    QTest::newRow("IPv6 loopback, nothing listening")
        << u"postgresql://postgres@[::1]:1/@D?connect_timeout=2"_s << u"Не удалось открыть"_s;
    QTest::newRow("port out of range")
        << u"postgresql://postgres@%2F@S:99999/@D"_s << u"неверный порт «99999»"_s;
    QTest::newRow("unclosed IPv6") << u"postgresql://[::1/@D"_s << u"нет закрывающей скобки"_s;
    QTest::newRow("password in the user part")
        << u"postgresql://postgres:s3cret@%2F@S:5432/@D"_s << u"пароль"_s;
    QTest::newRow("password as a parameter")
        << u"postgresql://%2F@S:5432/@D?user=postgres&password=s3cret"_s << u"пароль"_s;
}

// The URI forms of libpq a school's README gives are accepted as libpq reads them, and a
// wrong one is refused in Russian, never with a password in the message.
void tst_JournalTrust::uriForms() {
    QFETCH(QString, uri);
    QFETCH(QString, refusal);
    requirePostgres();
    const QString database = sharedJournal({u"tr_pc1"_s});
    QString socket = m_pg.socketDir();
    uri.replace(u"@D"_s, database);
    // Here the folder is the host part of the URI, where a slash would end it, so the whole path
    // is percent-encoded: /tmp/pg becomes %2Ftmp%2Fpg. This has to come before the plain @S below,
    // which would otherwise put the raw path after the %2F.
    if (uri.contains(u"%2F@S"_s))
        uri.replace(u"%2F@S"_s, QString::fromLatin1(QUrl::toPercentEncoding(socket)));
    uri.replace(u"@S"_s, socket);
    Journal journal(uri, m_dir.filePath(u"spool-uri-%1.sqlite"_s.arg(++m_serial)));
    const RecordOutcome o = journal.record(sampleRecord(u"Ученик"_s));
    if (refusal.isEmpty()) {
        QVERIFY2(o.place == RecordPlace::Journal, qPrintable(o.message));
        // Counts the rows on the server itself, so the outcome reported by record() is not taken
        // on its word.
        Session admin(m_pg.socketDir(), u"postgres"_s, database);
        QCOMPARE(admin.exec(u"SELECT count(*) FROM results"_s), QStringList{u"1"_s});
        return;
    }
    // Even with an address that cannot be used the result is kept in the station's spool.
    QCOMPARE(o.place, RecordPlace::Spool);
    QVERIFY2(o.message.contains(refusal), qPrintable(o.message));
    // Checked for every refused form, though just two of them contain the password.
    QVERIFY2(!o.message.contains(u"s3cret"_s), qPrintable(o.message));
    // An English "Invalid" here would mean that a library's own error text had reached the user.
    QVERIFY2(!o.message.contains(u"Invalid"_s), qPrintable(o.message));
}

} // namespace orvant::testing

// A QCoreApplication is enough for these tests, so they run without a display.
QTEST_GUILESS_MAIN(orvant::testing::tst_JournalTrust)
#include "tst_journal_trust.moc"
