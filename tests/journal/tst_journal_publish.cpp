// Tests handed out through a shared journal, against a private PostgreSQL server: a teacher
// publishes a base (library and otbtool), a station lists what is open for its group now and
// reads it into memory through the base reader; the station role reaches no base that is
// unpublished, closed, not yet open or for another group, no bytes of the table and no
// result; broken or altered bytes are refused with the open base kept; a SQLite journal and
// bad publications are refused with a clear message.

#include "base/base_file.h"
#include "journal/journal.h"
#include "journal/journal_location.h"
#include "journal/journal_store.h"
#include "journal/published_bases.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/pg_session.h"
#include "tests/support/process_run.h"
#include "tests/support/publish_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

using Session = PgSession;

using publish_fixture::sampleBase;
using publish_fixture::sha;

// Keeps the order of the list, so comparing the result with a QStringList checks at once which
// bases came back, how many, and in what sequence.
QStringList names(const std::vector<PublishedBase> &list) {
    QStringList out;
    for (const PublishedBase &b : list)
        out << b.name;
    return out;
}

} // namespace

// The cases share one PostgreSQL cluster, started once in initTestCase, but each database case
// calls sharedJournal() for a database of its own. Row ids and list lengths therefore do not
// depend on which cases ran before. publicationChecked and otbtoolRefusals never call
// requirePostgres(), since the first works on a request in memory and the second on a SQLite path.
class tst_JournalPublish : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void publishedTestOpensFromMemory();
    void stationReachesOnlyWhatIsOpen_data();
    void stationReachesOnlyWhatIsOpen();
    void rolesKeepToTheirRights_data();
    void rolesKeepToTheirRights();
    void badBytesRefusedBaseKept_data();
    void badBytesRefusedBaseKept();
    void publicationChecked_data();
    void publicationChecked();
    void otbtoolPublishListUnpublish();
    void otbtoolRefusals_data();
    void otbtoolRefusals();

private:
    void requirePostgres() {
        if (!m_pgReady)
            QSKIP(qPrintable(u"PostgreSQL cannot be started here: "_s + m_pgWhy));
    }
    // A new database set up by otbtool journal init with the station pb_pc1 and the teacher
    // pb_teacher; its name.
    QString sharedJournal();
    QProcessEnvironment toolEnvironment(const QString &journal);
    // Prepares and publishes as pb_teacher. A failure is only warned about and gives back a
    // PublishedBase that was never filled in, so callers check that id > 0 before they rely on the
    // row. An empty group, from or until leaves that limit out.
    PublishedBase publish(const QString &database, const QByteArray &image, const QString &name,
                          const QString &group = {}, const QDateTime &from = {},
                          const QDateTime &until = {});

    QTemporaryDir m_dir;
    // Its path also stands in for @FILE in the otbtoolRefusals arguments.
    QString m_sample; // a base file that can be published
    PgCluster m_pg;
    bool m_pgReady = false;
    QString m_pgWhy;
    // One counter for database names and home folders alike: numbers may skip within either series
    // but never repeat. A case that takes publish3 for its database gets home4 and home5 for the
    // next two tool environments.
    int m_serial = 0;
};

void tst_JournalPublish::initTestCase() {
    // Test mode sends QStandardPaths to separate test locations, and dropping ORVANT_JOURNAL keeps
    // a journal set in the developer's shell out of this process. Both come first, before any
    // journal code runs.
    QStandardPaths::setTestModeEnabled(true);
    qunsetenv("ORVANT_JOURNAL");
    QVERIFY(m_dir.isValid());
    // The Cyrillic file name is carried into otbtool's arguments, so paths outside ASCII are
    // exercised there too.
    m_sample = m_dir.filePath(u"тест.otb"_s);
    QFile sample(m_sample);
    QVERIFY(sample.open(QIODevice::WriteOnly));
    sample.write(sampleBase(u"Тест"_s));
    sample.close();
    // A server that cannot start does not fail initTestCase; the reason is kept in m_pgWhy for the
    // cases that ask for the server.
    m_pgReady = m_pg.start(&m_pgWhy);
    if (!m_pgReady)
        qWarning("PostgreSQL tests will be skipped: %s", qPrintable(m_pgWhy));
}

// Returns the name even when the set-up fails and only warns, so the failure shows up in the first
// step of the caller that uses the database.
QString tst_JournalPublish::sharedJournal() {
    const QString name = u"publish%1"_s.arg(++m_serial);
    QString why;
    if (!publish_fixture::sharedJournal(m_pg, name, u"pb_pc1"_s, u"pb_teacher"_s, &why))
        qWarning("journal init: %s", qPrintable(why));
    return name;
}

// Every call names a new home folder, so the teacher's and the station's runs of otbtool share no
// files under it.
QProcessEnvironment tst_JournalPublish::toolEnvironment(const QString &journal) {
    return homeEnvironment(m_dir.filePath(u"home%1"_s.arg(++m_serial)), journal);
}

PublishedBase tst_JournalPublish::publish(const QString &database, const QByteArray &image,
                                          const QString &name, const QString &group,
                                          const QDateTime &from, const QDateTime &until) {
    PublishRequest request;
    request.image = image;
    request.name = name;
    // A full path is given on purpose: preparePublication must cut it down to the bare file name,
    // which publishedTestOpensFromMemory then checks on the published row.
    request.fileName = u"/home/учитель/базы/"_s + name + u".otb"_s;
    request.group = group;
    request.from = from;
    request.until = until;
    PublishedBase published;
    // Must run before publishBase: it checks the request and also completes it in place, with the
    // sha256 of the image, the bare file name and, when the name is empty, the base's own name.
    const Status prepared = preparePublication(&request);
    if (!prepared) {
        qWarning("prepare: %s", qPrintable(prepared.message()));
        return published;
    }
    const Status status =
        publishBase(m_pg.uri(u"pb_teacher"_s, database), request, &published, nullptr);
    if (!status)
        qWarning("publish: %s", qPrintable(status.message()));
    return published;
}

// The teacher publishes; the station lists it and reads it, in memory, into the same base
// the file gives; a second publication of the name for the group replaces the first.
void tst_JournalPublish::publishedTestOpensFromMemory() {
    requirePostgres();
    const QString database = sharedJournal();
    const QByteArray image = sampleBase(u"Физика"_s, 4);
    const PublishedBase first = publish(database, image, u"Физика"_s, u"9А"_s);
    QVERIFY(first.id > 0);
    QCOMPARE(first.sha256, sha(image));
    QCOMPARE(first.fileName, u"Физика.otb"_s); // the teacher's folder stays at home
    QCOMPARE(first.publishedBy, u"pb_teacher"_s);

    const QString station = m_pg.uri(u"pb_pc1"_s, database);
    std::vector<PublishedBase> open;
    // The spaces around the group are deliberate: the base was published for the group without
    // them and must still be found, and the row must come back with the plain group.
    QVERIFY2(listOpenTests(station, u" 9А "_s, &open).ok(), "list");
    QCOMPARE(names(open), QStringList{u"Физика"_s});
    QCOMPARE(open[0].sha256, sha(image));
    QCOMPARE(open[0].size, qint64(image.size()));
    QCOMPARE(open[0].group, u"9А"_s);

    // The same bytes read directly serve as the reference, so the comparison below shows that the
    // way through the server changes nothing in the document or its header.
    BaseDocument fromFile;
    QVERIFY(loadBaseFromBytes(image, fromFile));
    BaseDocument fromJournal;
    PublishedBase opened;
    // The hash taken from the list goes along with the id, which ties the opening to the very
    // bytes the station was shown; a differing hash is refused, as badBytesRefusedBaseKept checks.
    const Status status =
        openPublishedTest(station, open[0].id, u"9А"_s, open[0].sha256, &fromJournal, &opened);
    QVERIFY2(status.ok(), qPrintable(status.message()));
    QCOMPARE(fixture::describe(fromJournal), fixture::describe(fromFile));
    QCOMPARE(fromJournal.Header.toBytes(), fromFile.Header.toBytes());
    QCOMPARE(opened.name, u"Физика"_s);
    // The source text joins the row id and the file name: id 1 gives published:1/Физика.otb.
    QCOMPARE(publishedSource(opened), u"published:%1/Физика.otb"_s.arg(first.id));

    // A new version under the same name for the same group takes the old one's place.
    PublishRequest again;
    again.image = sampleBase(u"Физика"_s, 5);
    again.name = u"Физика"_s;
    again.group = u"9А"_s;
    QVERIFY(preparePublication(&again));
    PublishedBase second;
    QList<qint64> replaced;
    QVERIFY(publishBase(m_pg.uri(u"pb_teacher"_s, database), again, &second, &replaced));
    // The ids of the rows that gave way are reported, here exactly the first one; the station's
    // list below then holds the second row alone.
    QCOMPARE(replaced, QList<qint64>{first.id});
    QVERIFY(listOpenTests(station, u"9А"_s, &open));
    QCOMPARE(open.size(), std::size_t(1));
    QCOMPARE(open[0].id, second.id);
    QCOMPARE(open[0].sha256, sha(again.image));
}

void tst_JournalPublish::stationReachesOnlyWhatIsOpen_data() {
    // The kind chooses how the hidden base is made and which state the teacher should see. The
    // names must match the literals compared in the test, since an unknown kind would fall into
    // the last branch and be treated as unpublished.
    QTest::addColumn<QString>("kind");
    QTest::newRow("unpublished") << u"unpublished"_s;
    QTest::newRow("closed (expired)") << u"closed"_s;
    QTest::newRow("not yet open") << u"later"_s;
    QTest::newRow("for another group") << u"group"_s;
}

// Beside an open test, one that is not open for the station: neither the station's list nor
// its functions return it, its bytes are out of reach of any statement the station may run,
// and the teacher still sees it with its state.
void tst_JournalPublish::stationReachesOnlyWhatIsOpen() {
    QFETCH(QString, kind);
    requirePostgres();
    const QString database = sharedJournal();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The control row: it has no group, so a station of 9А sees it, and its window opened a minute
    // ago and lasts an hour, far enough from both ends that the time the test takes does not
    // matter.
    const PublishedBase visible = publish(database, sampleBase(u"Открытый"_s), u"Открытый"_s, {},
                                          now.addSecs(-60), now.addSecs(3600));
    QVERIFY(visible.id > 0);
    PublishedBase hidden;
    Session admin(m_pg.socketDir(), u"postgres"_s, database);
    QVERIFY(admin.open());
    if (kind == "later"_L1) {
        hidden = publish(database, sampleBase(u"Скрытый"_s), u"Скрытый"_s, {}, now.addSecs(3600));
    } else if (kind == "group"_L1) {
        hidden = publish(database, sampleBase(u"Скрытый"_s), u"Скрытый"_s, u"10Б"_s);
    } else {
        // Both remaining kinds start as an ordinary open publication. A closed one cannot be
        // published directly, because preparePublication refuses an end that has passed; its
        // window is moved afterwards.
        hidden =
            publish(database, sampleBase(u"Скрытый"_s), u"Скрытый"_s, {}, {}, now.addSecs(3600));
        if (kind == "closed"_L1) {
            // Moves both ends as the superuser, so that the start stays before the end: open from
            // two hours ago until one minute ago.
            admin.exec(u"UPDATE published_bases SET open_from = now() - interval '2 hours', "
                       u"open_until = now() - interval '1 minute' WHERE id = %1"_s.arg(hidden.id));
        } else {
            // The removed ids are reported back; hidden.id keeps its value in memory, so the same
            // number can be tried below after the row is gone.
            QList<qint64> removed;
            QVERIFY(unpublishBases(m_pg.uri(u"pb_teacher"_s, database), {hidden.id}, &removed));
            QCOMPARE(removed, QList<qint64>{hidden.id});
        }
    }
    QVERIFY(hidden.id > 0);

    const QString station = m_pg.uri(u"pb_pc1"_s, database);
    std::vector<PublishedBase> open;
    QVERIFY(listOpenTests(station, u"9А"_s, &open));
    QCOMPARE(names(open), QStringList{u"Открытый"_s});

    // The document is filled and its snapshot taken before the attempt, so that a refused opening
    // can be shown to leave the base already open unchanged.
    BaseDocument document;
    fixture::fillOpenBase(document);
    const QByteArray before = fixture::snapshot(document);
    // No listed hash is passed, as the station never saw this row in its list; the message must
    // say that the test is not open.
    const Status refused = openPublishedTest(station, hidden.id, u"9А"_s, {}, &document, nullptr);
    QVERIFY(!refused.ok());
    QVERIFY2(refused.message().contains(u"не открыт"_s), qPrintable(refused.message()));
    QCOMPARE(fixture::snapshot(document), before);

    // From here the client code is left out and plain SQL is sent as the station's role, which
    // shows that the server itself keeps the limits, whatever program connects.
    Session pc(m_pg.socketDir(), u"pb_pc1"_s, database);
    QVERIFY2(pc.open(), qPrintable(pc.error()));
    QString state;
    // A hidden test gives no row and no error. The same call with the visible id gives 1, which
    // proves that the 0 is not due to a wrong call.
    QCOMPARE(pc.exec(u"SELECT count(*) FROM orvant_open_test(%1, '9А')"_s.arg(hidden.id), &state),
             QStringList{u"0"_s});
    QCOMPARE(state, QString());
    QCOMPARE(pc.exec(u"SELECT count(*) FROM orvant_open_test(%1, '9А')"_s.arg(visible.id)),
             QStringList{u"1"_s});
    // SQLSTATE 42501 is PostgreSQL's insufficient_privilege: the station is refused the column
    // itself, not merely given an empty result.
    pc.exec(u"SELECT content FROM published_bases WHERE id = %1"_s.arg(hidden.id), &state);
    QCOMPARE(state, u"42501"_s);

    std::vector<PublishedBase> all;
    QVERIFY(listPublishedBases(m_pg.uri(u"pb_teacher"_s, database), &all));
    // The state speaks only of the time window, so a base for another group is Open to the
    // teacher. The unpublished kind also ends up at Open here, but that value is not used, since
    // its row is not found.
    const PublishedBase::State expected = kind == "later"_L1    ? PublishedBase::State::NotYetOpen
                                          : kind == "closed"_L1 ? PublishedBase::State::Closed
                                                                : PublishedBase::State::Open;
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](const PublishedBase &b) { return b.id == hidden.id; });
    // The row must be missing from the teacher's list exactly when it was unpublished; in the
    // other three kinds it must be there.
    QCOMPARE(it == all.end(), kind == "unpublished"_L1);
    if (it != all.end())
        QCOMPARE(int(it->state), int(expected));
}

void tst_JournalPublish::rolesKeepToTheirRights_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("state"); // the SQLSTATE expected; empty: allowed

    // A fully valid row: size 1 and the true hash of the single byte x. Station and teacher run
    // this same text, so the differing outcomes come from the role alone.
    const QString insert = u"INSERT INTO published_bases (name, file_name, sha256, size, content) "
                           u"VALUES ('Подложный', 'x.otb', encode(sha256('x'), 'hex'), 1, 'x')"_s;
    QTest::newRow("station reads the results")
        << u"pb_pc1"_s << u"SELECT * FROM results"_s << u"42501"_s;
    QTest::newRow("station reads the answers")
        << u"pb_pc1"_s << u"SELECT * FROM result_positions"_s << u"42501"_s;
    QTest::newRow("station reads the question texts")
        << u"pb_pc1"_s << u"SELECT * FROM base_questions"_s << u"42501"_s;
    // Asks only for the name, the least telling column: even that is closed to the station, which
    // gets its list by way of the server's functions.
    QTest::newRow("station reads the table of bases")
        << u"pb_pc1"_s << u"SELECT name FROM published_bases"_s << u"42501"_s;
    QTest::newRow("station publishes") << u"pb_pc1"_s << insert << u"42501"_s;
    QTest::newRow("station unpublishes")
        << u"pb_pc1"_s << u"DELETE FROM published_bases"_s << u"42501"_s;
    QTest::newRow("station opens a window")
        << u"pb_pc1"_s << u"UPDATE published_bases SET open_until = NULL"_s << u"42501"_s;
    QTest::newRow("teacher publishes") << u"pb_teacher"_s << insert << QString();
    // The hash and size are valid again, so what is refused is naming the publisher, which the
    // teacher's accepted INSERT leaves out.
    QTest::newRow("teacher names another publisher")
        << u"pb_teacher"_s
        << u"INSERT INTO published_bases (name, file_name, sha256, size, content, published_by) "
           u"VALUES ('П', 'x.otb', encode(sha256('x'), 'hex'), 1, 'x', 'pb_pc1')"_s
        << u"42501"_s;
    QTest::newRow("teacher changes a base's bytes")
        << u"pb_teacher"_s << u"UPDATE published_bases SET content = 'y'"_s << u"42501"_s;
    // The teacher has the right to insert, so this one gets as far as the table's own check: the
    // hash is that of y while the content is x. 23514 is check_violation, not a missing right.
    QTest::newRow("a hash the bytes do not have")
        << u"pb_teacher"_s
        << u"INSERT INTO published_bases (name, file_name, sha256, size, content) "
           u"VALUES ('Х', 'x.otb', encode(sha256('y'), 'hex'), 1, 'x')"_s
        << u"23514"_s;
}

void tst_JournalPublish::rolesKeepToTheirRights() {
    QFETCH(QString, role);
    QFETCH(QString, statement);
    QFETCH(QString, state);
    requirePostgres();
    const QString database = sharedJournal();
    Journal journal(m_pg.uri(u"pb_pc1"_s, database), m_dir.filePath(u"spool-rights.sqlite"_s));
    // Puts one genuine row in place, so the statements that read, change or delete have something
    // to act on.
    QVERIFY(publish(database, sampleBase(u"Тест"_s), u"Тест"_s).id > 0);
    Session session(m_pg.socketDir(), role, database);
    QVERIFY2(session.open(), qPrintable(session.error()));
    QString got;
    session.exec(statement, &got);
    // An empty SQLSTATE means the statement went through, so one comparison covers both the
    // allowed and the refused rows.
    QVERIFY2(got == state, qPrintable(u"SQLSTATE «%1»: %2"_s.arg(got, session.error())));
    // Checked as the superuser after every statement, including the accepted one: no row may stand
    // under the name of a role other than pb_teacher.
    Session admin(m_pg.socketDir(), u"postgres"_s, database);
    QCOMPARE(admin.exec(u"SELECT count(*) FROM published_bases WHERE published_by <> "
                        u"'pb_teacher'"_s),
             QStringList{u"0"_s});
}

void tst_JournalPublish::badBytesRefusedBaseKept_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("listedHashWrong");
    QTest::addColumn<QString>("message");
    const QByteArray good = sampleBase(u"Целый"_s);
    QTest::newRow("not a base") << QByteArray("PK\x03\x04 not a base at all") << false
                                << u"не читается"_s;
    // Seven bytes are missing from the end of an otherwise good base, so the beginning still looks
    // right and the reader has to notice the early end.
    QTest::newRow("cut short") << good.left(good.size() - 7) << false << u"не читается"_s;
    // The bytes are good and only the expected hash is wrong. The different message tells this
    // refusal apart from one by the base reader.
    QTest::newRow("other bytes than listed") << good << true << u"не таким"_s;
}

// Bytes put into the table behind the teacher's programs' back (the server still checks the
// hash) reach the base reader and are refused by it; bytes other than the list showed are
// refused before. The base open before stays as it was.
void tst_JournalPublish::badBytesRefusedBaseKept() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, listedHashWrong);
    QFETCH(QString, message);
    requirePostgres();
    const QString database = sharedJournal();
    {
        // A connection of its own instead of PgSession, so that arbitrary bytes can be bound as
        // parameters and not written into the SQL text. The inner block destroys db and the query
        // before removeDatabase, which Qt requires for a connection to be removed cleanly.
        const QString connection = u"publish-raw"_s;
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, connection);
        // The host is a directory, so libpq connects through a Unix socket there; the port is
        // still needed because it is part of the socket's file name.
        db.setConnectOptions(
            u"host=%1 port=5432 user=postgres dbname=%2"_s.arg(m_pg.socketDir(), database));
        QVERIFY(db.open());
        QSqlQuery insert(db);
        insert.prepare(u"INSERT INTO published_bases (name, file_name, sha256, size, content) "
                       u"VALUES ('Испорченный', 'x.otb', encode(sha256(?), 'hex'), ?, ?)"_s);
        // The same bytes are bound twice, once for the server to hash and once as the content, so
        // the table's hash check passes even for a broken base.
        insert.addBindValue(bytes);
        insert.addBindValue(qint64(bytes.size()));
        insert.addBindValue(bytes);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(u"publish-raw"_s);

    const QString station = m_pg.uri(u"pb_pc1"_s, database);
    std::vector<PublishedBase> open;
    // The row has no group and no window, so it is listed as open although its bytes may be
    // unreadable; that comes out only on opening.
    QVERIFY(listOpenTests(station, {}, &open));
    QCOMPARE(open.size(), std::size_t(1));
    BaseDocument document;
    fixture::fillOpenBase(document);
    const QByteArray before = fixture::snapshot(document);
    // For the two broken images the listed hash is the true hash of the broken bytes, so the hash
    // comparison passes and the refusal must come from the reader. Only the third row expects a
    // hash that cannot match.
    const QString expected = listedHashWrong ? sha("другие байты") : open[0].sha256;
    const Status status = openPublishedTest(station, open[0].id, {}, expected, &document, nullptr);
    QVERIFY(!status.ok());
    QVERIFY2(status.message().contains(message), qPrintable(status.message()));
    QCOMPARE(fixture::snapshot(document), before);
}

void tst_JournalPublish::publicationChecked_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("untilFromNow"); // seconds; 0: no end
    QTest::addColumn<QString>("message");  // empty: accepted

    const QByteArray good = sampleBase(u"Годный"_s);
    fixture::HeaderFields noScale;
    noScale.baseName = u"Без шкалы"_s;
    QByteArray scaleless =
        fixture::header(noScale) + fixture::question(u"В"_s, 0) + fixture::answer(u"О"_s);
    // The empty name is part of the case: the test expects it to be replaced by Годный, the name
    // held in the base.
    QTest::newRow("a good base") << good << QString() << 3600 << QString();
    QTest::newRow("empty") << QByteArray() << QString() << 0 << u"база пуста"_s;
    QTest::newRow("not a base") << QByteArray(700, 'x') << QString() << 0
                                << u"не прочитает программа тестирования"_s;
    QTest::newRow("no grading scale") << scaleless << QString() << 0 << u"BallSys"_s;
    // 129 characters, one more than the 128 that the message names.
    QTest::newRow("a name too long") << good << QString(129, u'я') << 0 << u"длиннее 128"_s;
    QTest::newRow("an end gone by") << good << QString() << -60 << u"уже прошло"_s;
}

// What a station could not take is never published: the base reader's verdict, otbtool
// check's errors, a name the list cannot hold, a window that has closed. The name defaults
// to the base's own.
void tst_JournalPublish::publicationChecked() {
    QFETCH(QByteArray, image);
    QFETCH(QString, name);
    QFETCH(int, untilFromNow);
    QFETCH(QString, message);
    PublishRequest request;
    request.image = image;
    request.name = name;
    request.fileName = u"/tmp/годный.otb"_s;
    // 0 leaves until an invalid QDateTime, which means no end; 3600 gives an end an hour ahead and
    // -60 one a minute past.
    if (untilFromNow != 0)
        request.until = QDateTime::currentDateTimeUtc().addSecs(untilFromNow);
    const Status status = preparePublication(&request);
    if (message.isEmpty()) {
        QVERIFY2(status.ok(), qPrintable(status.message()));
        QCOMPARE(request.name, u"Годный"_s);
        QCOMPARE(request.fileName, u"годный.otb"_s);
        QCOMPARE(request.sha256, sha(image));
    } else {
        QVERIFY(!status.ok());
        QVERIFY2(status.message().contains(message), qPrintable(status.message()));
    }
}

// The teacher's commands from a terminal, and what a station sees with --open.
void tst_JournalPublish::otbtoolPublishListUnpublish() {
    requirePostgres();
    const QString database = sharedJournal();
    const QString file = m_dir.filePath(u"химия.otb"_s);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(sampleBase(u"Химия"_s));
    }
    const QProcessEnvironment teacher = toolEnvironment(m_pg.uri(u"pb_teacher"_s, database));
    // Each call is a new process with otbtool's journal command put in front. No --journal is
    // passed, so the environment alone decides which journal and role are used.
    auto tool = [](const QProcessEnvironment &env, const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        return runProcess(p, QStringLiteral(OTBTOOL), QStringList{u"journal"_s} + args);
    };
    const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
    // A bare date for --until takes in that whole day: run on the 10th with the 11th as the end,
    // the tool reports the 12th at 00:00. That is why the expected text adds two days while the
    // argument adds one.
    Run run = tool(teacher, {u"publish"_s, file, u"--group"_s, u"9А"_s, u"--until"_s, tomorrow});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.startsWith(u"Опубликован тест №1 «Химия» (химия.otb, "_s) &&
                 run.out.contains(u"для класса «9А», до %1 00:00."_s.arg(
                     QDate::currentDate().addDays(2).toString(Qt::ISODate))),
             qPrintable(run.out));
    // Another name, so this stands beside the first publication and does not replace it. Its start
    // is a day ahead, which makes it the one not yet open in the lists below.
    run = tool(teacher, {u"publish"_s, file, u"--name"_s, u"Химия, пробный"_s, u"--from"_s,
                         QDateTime::currentDateTime().addDays(1).toString(u"yyyy-MM-dd HH:mm"_s)});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));

    run = tool(teacher, {u"published"_s, u"--format"_s, u"json"_s});
    QCOMPARE(run.exitCode, 0);
    const QJsonArray all = QJsonDocument::fromJson(run.out.toUtf8()).array();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0][u"state"_s].toString(), u"open"_s);
    QCOMPARE(all[1][u"state"_s].toString(), u"later"_s);
    QCOMPARE(all[0][u"publishedBy"_s].toString(), u"pb_teacher"_s);
    run = tool(teacher, {u"published"_s});
    QCOMPARE(run.out.section(u'\n', 0, 0),
             u"№\tНазвание\tФайл\tКласс\tС\tДо\tСостояние\tSHA-256\tРазмер\tОпубликован\tКем"_s);
    // №1 holds because the database is new. The empty field after 9А is the start, as no --from
    // was given for this publication.
    QVERIFY2(run.out.section(u'\n', 1, 1).startsWith(u"1\tХимия\tхимия.otb\t9А\t\t"_s),
             qPrintable(run.out));
    QVERIFY(run.out.section(u'\n', 2, 2).contains(u"\tещё не открыт\t"_s));

    const QProcessEnvironment station = toolEnvironment(m_pg.uri(u"pb_pc1"_s, database));
    run = tool(station, {u"published"_s, u"--open"_s, u"--group"_s, u"9А"_s});
    QCOMPARE(run.exitCode, 0);
    // Two line ends are the heading and one row: the second publication is left out because its
    // start is still to come.
    QCOMPARE(run.out.count(u'\n'), 2);
    QVERIFY(run.out.section(u'\n', 1, 1).startsWith(u"1\tХимия\t"_s));
    // Without --open the full list is asked for, which the station has no right to; the tool must
    // say so in words and exit with 1.
    run = tool(station, {u"published"_s});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"нет прав"_s), qPrintable(run.err));
    run = tool(station, {u"unpublish"_s, u"1"_s});
    QCOMPARE(run.exitCode, 1);

    // One number exists and one does not. The removal of №1 stands and is reported on the standard
    // output, while №7 is named among the errors and makes the exit code 1. It also shows that the
    // station's attempt just before removed nothing.
    run = tool(teacher, {u"unpublish"_s, u"1"_s, u"7"_s});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, u"Сняты с публикации: №1.\n"_s);
    QVERIFY2(run.err.contains(u"нет публикаций №7"_s), qPrintable(run.err));
    run = tool(station, {u"published"_s, u"--open"_s, u"--group"_s, u"9А"_s});
    // Only the heading is left for the station: №1 is gone and №2 is not open yet.
    QCOMPARE(run.out.count(u'\n'), 1);
}

void tst_JournalPublish::otbtoolRefusals_data() {
    QTest::addColumn<QStringList>("args");
    // 2 is for a command line that is wrong in itself, 1 for a well-formed command that cannot be
    // carried out.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // @FILE and @SQLITE are placeholders that the test replaces with paths in its temporary
    // folder.
    const QString file = u"@FILE"_s;
    QTest::newRow("no file") << QStringList{u"publish"_s} << 2 << u"нужен один файл базы"_s;
    QTest::newRow("a time that is none")
        << QStringList{u"publish"_s, file, u"--from"_s, u"завтра"_s} << 2 << u"неверное время"_s;
    // The form of the date is right but February has no 30th day, so it must be refused, not
    // carried over into March.
    QTest::newRow("a day that is none")
        << QStringList{u"publish"_s, file, u"--until"_s, u"2025-02-30"_s} << 2
        << u"неверное время"_s;
    QTest::newRow("unpublish nothing") << QStringList{u"unpublish"_s} << 2 << u"--closed"_s;
    QTest::newRow("unpublish a word")
        << QStringList{u"unpublish"_s, u"все"_s} << 2 << u"неверный номер"_s;
    QTest::newRow("group without --open")
        << QStringList{u"published"_s, u"--group"_s, u"9А"_s} << 2 << u"только вместе с --open"_s;
    QTest::newRow("a SQLite journal")
        << QStringList{u"publish"_s, file, u"--journal"_s, u"@SQLITE"_s} << 1
        << u"только в общем журнале PostgreSQL"_s;
    QTest::newRow("a SQLite journal's list")
        << QStringList{u"published"_s, u"--journal"_s, u"@SQLITE"_s} << 1
        << u"только в общем журнале PostgreSQL"_s;
    // The environment names a SQLite journal here too, yet the complaint is about the file: a
    // missing file is reported even where the journal would be refused.
    QTest::newRow("a missing file")
        << QStringList{u"publish"_s, u"/нет/такого.otb"_s} << 1 << u"файл не найден"_s;
}

void tst_JournalPublish::otbtoolRefusals() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const QString sqlite = m_dir.filePath(u"local.sqlite"_s);
    args.replaceInStrings(u"@SQLITE"_s, sqlite);
    args.replaceInStrings(u"@FILE"_s, m_sample);
    QProcess p;
    // The SQLite path is also the journal in the environment, so the rows without --journal never
    // reach for a PostgreSQL server.
    p.setProcessEnvironment(toolEnvironment(sqlite));
    const Run run = runProcess(p, QStringLiteral(OTBTOOL), QStringList{u"journal"_s} + args);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // A refused command leaves the standard output empty, so a script reading it cannot mistake a
    // complaint for a list.
    QCOMPARE(run.out, QString());
}

} // namespace orvant::testing

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the code moc generates
// for it has to be included at the end, after the definition.
QTEST_MAIN(orvant::testing::tst_JournalPublish)
#include "tst_journal_publish.moc"
