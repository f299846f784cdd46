// "Файл → Открыть тест из журнала…" against a private PostgreSQL server: the item is in the
// menu only with a shared journal; the window lists what is open for the station's group;
// the chosen test is run from memory, its record names the publication and its version,
// and nothing of the base (nor its key) reaches the station's disk; failures are said in
// the window.

#include "tests/tester/tester_fixture.h"

#include "tests/support/publish_fixture.h"

#include "base/base_file.h"
#include "journal/journal.h"
#include "journal/published_bases.h"
#include "tester/open_published.h"
#include "tester/published_tests.h"

#include <QDirIterator>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>

namespace orvant::testing {

using namespace orvant::tester;

using publish_fixture::sampleBase;
using publish_fixture::sha;

namespace {

// A failure only prints a warning and hands back the PublishedBase without a completed
// publication, so callers check for id > 0 before they go on.
PublishedBase publish(const QString &teacher, const QByteArray &image, const QString &name,
                      const QString &group) {
    PublishRequest request;
    request.image = image;
    request.name = name;
    request.fileName = name + u".otb"_s;
    request.group = group;
    PublishedBase published;
    // preparePublication takes the request by pointer and must succeed before publishBase sends
    // that same request; when it fails, the else branch is skipped and nothing is published.
    if (const Status s = preparePublication(&request); !s)
        qWarning("prepare: %s", qPrintable(s.message()));
    else if (const Status p = publishBase(teacher, request, &published); !p)
        qWarning("publish: %s", qPrintable(p.message()));
    return published;
}

// Lists object names in menu order, so one comparison checks which items are present, where they
// stand and that nothing else is there.
QStringList fileMenu(TfrmMain *main) {
    QStringList names;
    for (QAction *a : main->menuBar()->findChild<QMenu *>(u"mnuMainFile"_s)->actions())
        names << a->objectName();
    return names;
}

// Turns the top-level items into texts such as "Физика | 9А", in the order displayed. Only the
// first two columns are read, so a change in a later column goes unnoticed here.
QStringList rows(QTreeWidget *list) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < 2; ++c)
            cells << list->topLevelItem(i)->text(c);
        out << cells.join(u" | "_s);
    }
    return out;
}

} // namespace

// All slots share one cluster and one database, which initTestCase sets up before the first test.
// Only publishedTestRunsAndIsRecorded publishes and finishes a run, and its exact list and its
// count of one record depend on that.
class TestOpenPublished : public QObject {
    Q_OBJECT

    PgCluster m_pg;
    bool m_ready = false;
    QString m_why;
    QString m_database = u"station"_s;

    void requirePostgres() {
        if (!m_ready)
            QSKIP(qPrintable(u"PostgreSQL cannot be started here: "_s + m_why));
    }
    // Station and teacher log in to the same database under different roles, so what one publishes
    // the other can list.
    QString station() const { return m_pg.uri(u"op_pc1"_s, m_database); }
    QString teacher() const { return m_pg.uri(u"op_teacher"_s, m_database); }

private slots:
    void initTestCase() {
        // The journal is set up only once the server has started; whichever step fails leaves its
        // reason in m_why.
        m_ready = m_pg.start(&m_why) && publish_fixture::sharedJournal(
                                            m_pg, m_database, u"op_pc1"_s, u"op_teacher"_s, &m_why);
        // A warning rather than a failure, because the failure cases below need no running server.
        if (!m_ready)
            qWarning("PostgreSQL tests will be skipped: %s", qPrintable(m_why));
    }

    // Beside "Открыть базу" with a shared journal, and gone again with a file.
    void menuItemOnlyWithSharedJournal() {
        Harness h;
        const QStringList parts{u"mnuMainOpenBase"_s, u"N5"_s, u"mnuMainQuit"_s};
        QCOMPARE(fileMenu(h.main()), parts);
        h.app.journal()->setLocation(station());
        // The item is brought up to date by this explicit call after each change of location, here
        // and when going back to the file.
        h.main()->updatePublishedItem();
        QCOMPARE(fileMenu(h.main()), (QStringList{u"mnuMainOpenBase"_s, u"mnuOpenPublished"_s,
                                                  u"N5"_s, u"mnuMainQuit"_s}));
        QCOMPARE(h.main()->findChild<QAction *>(u"mnuOpenPublished"_s)->text(),
                 u"Открыть тест из журнала…"_s);
        h.app.journal()->setLocation(QString::fromStdString(journalIsolation.journalFile()));
        h.main()->updatePublishedItem();
        QCOMPARE(fileMenu(h.main()), parts);
    }

    // The station of 9А sees the tests for 9А and for all; the one chosen runs from memory,
    // its result names the publication and the version, and the station's folders hold no
    // byte of the base nor a text of its questions.
    void publishedTestRunsAndIsRecorded() {
        requirePostgres();
        // The image is kept because the expected document, the recorded hash and the disk markers
        // are all derived from these same bytes.
        const QByteArray physics = sampleBase(u"Физика"_s, 3);
        const PublishedBase mine = publish(teacher(), physics, u"Физика"_s, u"9А"_s);
        QVERIFY(mine.id > 0);
        QVERIFY(publish(teacher(), sampleBase(u"Алгебра"_s), u"Алгебра"_s, {}).id > 0);
        QVERIFY(publish(teacher(), sampleBase(u"Химия"_s), u"Химия"_s, u"10Б"_s).id > 0);

        Harness h;
        h.app.journal()->setLocation(station());
        h.app.journal()->setGroup(u"9А"_s);
        h.main()->updatePublishedItem();
        h.main()->findChild<QAction *>(u"mnuOpenPublished"_s)->trigger();
        auto *window = h.main()->findChild<TfrmOpenPublished *>(u"frmOpenPublished"_s);
        QVERIFY(window && window->isVisible());
        // The list is filled asynchronously; reading the rows before the work is idle would race
        // with the answer.
        window->tests()->waitForIdle();
        auto *list = window->findChild<QTreeWidget *>(u"lvPublished"_s);
        // Алгебра was published second yet stands first, so the order is not that of publication.
        // Its empty group reads "все", and Химия, meant for 10Б, must be absent.
        QCOMPARE(rows(list), (QStringList{u"Алгебра | все"_s, u"Физика | 9А"_s}));
        QVERIFY2(window->findChild<QLabel *>(u"lblPublishedWhere"_s)
                     ->text()
                     .contains(u"для класса «9А»"_s),
                 "where");

        // Index 1 is Физика only because the comparison above has fixed the order.
        list->setCurrentItem(list->topLevelItem(1));
        window->findChild<QPushButton *>(u"btnOpenPublished"_s)->click();
        window->tests()->waitForIdle();
        // The window closes once the test is opened; if it is still visible, its state label is
        // printed as the reason.
        QVERIFY2(!window->isVisible(),
                 qPrintable(window->findChild<QLabel *>(u"lblPublishedState"_s)->text()));
        BaseDocument expected;
        QVERIFY(loadBaseFromBytes(physics, expected));
        QCOMPARE(fixture::describe(h.main()->document()), fixture::describe(expected));
        QVERIFY(h.app.frmInputName()->isVisible());

        h.accept();
        h.choose(1);
        h.next();
        h.main()->endTestNow();
        // The record is written in the background, so it must be finished before the journal is
        // read below.
        h.app.journal()->waitForIdle();

        Journal journal(teacher(), QString::fromStdString(journalIsolation.journalFile()));
        JournalRows read = journal.rows();
        QCOMPARE(read.rows.size(), std::size_t(1));
        const JournalRecord &r = read.rows[0].record;
        // The reading Journal is given the local file as well as the server, so the count alone
        // would not show that the record was delivered.
        QVERIFY(read.rows[0].delivered);
        // With publication id 7 this would be "published:7/Физика.otb"; the file name is the one
        // publish() made from the test's name.
        QCOMPARE(r.basePath, u"published:%1/Физика.otb"_s.arg(mine.id));
        QCOMPARE(r.baseSha256, sha(physics));
        QCOMPARE(r.group, u"9А"_s);
        // The figures name the questions: the texts came with the publication.
        {
            // The braces end the life of db and q before removeDatabase below, which Qt requires
            // to find no connection or query still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, u"texts"_s);
            // The host is a socket folder, which libpq takes as a local socket, and the user is
            // postgres, so the check does not depend on the rights of the two roles.
            db.setConnectOptions(u"host=%1 port=%2 user=postgres dbname=%3"_s.arg(
                m_pg.socketDir(), QString::number(m_pg.port()), m_database));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(u"SELECT question FROM base_questions WHERE base_sha256 = '%1' ORDER "
                           u"BY question_index"_s.arg(sha(physics))));
            QStringList texts;
            while (q.next())
                texts << q.value(0).toString();
            // value(1) is the second row by question_index; with too few rows it gives an empty
            // string, and the comparison fails instead of reading out of range.
            QCOMPARE(texts.value(1), u"Вопрос 2 теста «Физика»"_s);
            db.close();
        }
        QSqlDatabase::removeDatabase(u"texts"_s);

        QStringList found;
        // One slice of the raw image, then one question's text in three encodings. The image must
        // be longer than 676 bytes: an empty slice would match every file.
        const QList<QByteArray> markers{
            physics.mid(676, 64), encode1251(u"Вопрос 2 теста «Физика»"_s),
            u"Вопрос 2 теста «Физика»"_s.toUtf8(), u"Вопрос 2 теста «Физика»"_s.toUtf8().toHex()};
        // The search runs while the harness is still alive, so it sees the files as they are with
        // the program running.
        QDirIterator files(QString::fromStdString(journalIsolation.root), QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            // Matches are collected rather than failing at the first, so the message names each
            // file concerned, once per marker found in it.
            for (const QByteArray &marker : markers)
                if (bytes.contains(marker))
                    found << f.fileName();
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u", "_s)));
    }

    void failureSaidInWindow_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("message");
        // The socket folder does not exist, so connecting fails without any server being needed.
        QTest::newRow("no server there")
            << u"postgresql:///station?host=/nonexistent&user=op_pc1"_s << u"Не удалось"_s;
        QTest::newRow("a file") << QString::fromStdString(journalIsolation.journalFile())
                                << u"только в общем журнале PostgreSQL"_s;
    }

    // The list stays empty, "Открыть" off, and the reason is in the window.
    void failureSaidInWindow() {
        QFETCH(QString, location);
        QFETCH(QString, message);
        Harness h;
        h.app.journal()->setLocation(location);
        // The window is fetched directly, not through the menu, because with a file as the journal
        // the menu has no such item.
        auto *window = h.main()->findChild<TfrmOpenPublished *>(u"frmOpenPublished"_s);
        QVERIFY(window);
        window->showAndRefresh();
        // Without this wait the list could be empty merely because the attempt had not ended yet.
        window->tests()->waitForIdle();
        QCOMPARE(window->findChild<QTreeWidget *>(u"lvPublished"_s)->topLevelItemCount(), 0);
        QVERIFY(!window->findChild<QPushButton *>(u"btnOpenPublished"_s)->isEnabled());
        const QString said = window->findChild<QLabel *>(u"lblPublishedState"_s)->text();
        QVERIFY2(said.contains(message), qPrintable(said));
        // A failed listing must also leave the main window without a loaded test.
        QVERIFY(h.main()->document().Base.empty());
    }
};

} // namespace orvant::testing

// The moc include that follows is needed because the Q_OBJECT class is defined in this source
// file, not in a header.
QTEST_MAIN(orvant::testing::TestOpenPublished)
#include "tst_open_published.moc"
