// A shared journal's location without a server: the URI as the libpq keywords a connection
// is made with, the identity records are filed under, and the names of roles.

#include "journal/postgres_location.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

// What every connection gets after the keywords of the URI, unless the URI sets its own
// connect_timeout.
const QString kTimeouts =
    u"keepalives='1' keepalives_idle='5' keepalives_interval='2' keepalives_count='3' "
    u"tcp_user_timeout='10000' options='-c statement_timeout=10000'"_s;

} // namespace

// Feeds tables of URIs and names to three functions and compares what they return with exact
// expected text. Qt Test runs each slot once per row of the _data slot that shares its name, so
// the two are tied by that name and by the column names that QFETCH looks up. The slots share no
// state, so rows can be added or reordered freely.
class tst_PostgresLocation : public QObject {
    Q_OBJECT

private slots:
    void keywords_data();
    void keywords();
    void roleNames_data();
    void roleNames();
};

void tst_PostgresLocation::keywords_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("keywords"); // before the timeouts every connection has
    // Differently written URIs for one place should give the same text here: the scheme is spelled
    // out, a loopback address becomes localhost and a missing port becomes 5432.
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("ports");

    // No port keyword is expected when the URI names none, yet the identity and the port list
    // still carry 5432.
    QTest::newRow("host and database")
        << u"postgresql://station@school.example/journal"_s
        << u"host='school.example' user='station' dbname='journal' connect_timeout='5'"_s
        << u"postgresql://station@school.example:5432/journal"_s << u"5432"_s;
    QTest::newRow("short scheme, port")
        << u"postgres://station@127.0.0.1:5433/journal"_s
        << u"host='127.0.0.1' port='5433' user='station' dbname='journal' connect_timeout='5'"_s
        << u"postgresql://station@localhost:5433/journal"_s << u"5433"_s;
    // The slashes of the folder must be percent-encoded to fit in the host part; they are decoded
    // for libpq but stay encoded in the identity.
    QTest::newRow("socket folder")
        << u"postgresql://station@%2Ftmp%2Fpg/journal"_s
        << u"host='/tmp/pg' user='station' dbname='journal' connect_timeout='5'"_s
        << u"postgresql://station@%2Ftmp%2Fpg:5432/journal"_s << u"5432"_s;
    // libpq pairs the two comma lists by position: a with 5432, b with 5433.
    QTest::newRow("two hosts, one port each")
        << u"postgresql://station@a:5432,b:5433/journal"_s
        << u"host='a,b' port='5432,5433' user='station' dbname='journal' connect_timeout='5'"_s
        << u"postgresql://station@a:5432,b:5433/journal"_s << u"5432,5433"_s;
    // The brackets belong to URI syntax, so the host keyword goes without them.
    QTest::newRow("IPv6")
        << u"postgresql://station@[::1]:5432/journal"_s
        << u"host='::1' port='5432' user='station' dbname='journal' connect_timeout='5'"_s
        << u"postgresql://station@localhost:5432/journal"_s << u"5432"_s;
    // Host and user move from the query into the identity, while sslmode and connect_timeout stay
    // out of it.
    QTest::newRow("keys in the query, own connect_timeout")
        << u"postgresql:///journal?host=db&user=station&sslmode=verify-full&connect_timeout=3"_s
        << u"host='db' user='station' dbname='journal' sslmode='verify-full' "
           u"connect_timeout='3'"_s
        << u"postgresql://station@db:5432/journal"_s << u"5432"_s;
    // A quote in a name stays inside its value: it cannot add a keyword.
    QTest::newRow("quote and backslash in the database name")
        << u"postgresql://station@db/j'%20host='x%5C"_s
        << uR"(host='db' user='station' dbname='j\' host=\'x\\' connect_timeout='5')"_s
        << u"postgresql://station@db:5432/j' host='x\\"_s << u"5432"_s;
}

void tst_PostgresLocation::keywords() {
    QFETCH(QString, uri);
    QFETCH(QString, keywords);
    QFETCH(QString, identity);
    QFETCH(QString, ports);
    QVERIFY(isPostgresLocation(uri));
    const JournalAddress a = parsePostgresLocation(uri);
    // Checked first, so that a refused URI fails with its message rather than with a mismatch
    // further down.
    QCOMPARE(a.error, QString());
    QCOMPARE(a.kind, JournalAddress::Kind::PostgreSQL);
    // Compared as one string, so the order of the keywords and the single space before the
    // timeouts matter too.
    QCOMPARE(a.conninfo, keywords + u' ' + kTimeouts);
    QCOMPARE(a.identity, identity);
    QStringList given;
    for (int p : a.ports)
        given << QString::number(p);
    QCOMPARE(given.join(u','), ports);
}

void tst_PostgresLocation::roleNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << u"station_pc9"_s << true;
    QTest::newRow("leading underscore") << u"_teacher"_s << true;
    // PostgreSQL cuts identifiers to 63 bytes by default, so this row and the next sit on either
    // side of that limit.
    QTest::newRow("63 characters") << QString(63, u'a') << true;
    QTest::newRow("64 characters") << QString(64, u'a') << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("leading digit") << u"9station"_s << false;
    // PostgreSQL folds unquoted names to lower case, so Station and station could be confused.
    QTest::newRow("capital letter") << u"Station"_s << false;
    QTest::newRow("hyphen") << u"pc-9"_s << false;
    QTest::newRow("quote") << u"a\"; DROP ROLE b; --"_s << false;
    QTest::newRow("Cyrillic") << u"учитель"_s << false;
}

void tst_PostgresLocation::roleNames() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(isValidRoleName(name), valid);
}

} // namespace orvant::testing

QTEST_GUILESS_MAIN(orvant::testing::tst_PostgresLocation)
#include "tst_postgres_location.moc"
