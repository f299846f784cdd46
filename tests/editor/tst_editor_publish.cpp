// "Файл → Опубликовать в журнале…" against a private PostgreSQL server: the item is there
// only with a shared journal; the base as the editor holds it (unsaved changes too) reaches
// the stations; an empty base, a base the test program would refuse and a file journal are
// refused in the window with the reason, and nothing is published.

#include "tests/editor/editor_fixture.h"

#include "tests/support/publish_fixture.h"

#include "base/base_file.h"
#include "editor/publish.h"
#include "journal/published_bases.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>

namespace orvant::testing {

using namespace orvant::editor;

namespace {

// Action names in menu order, separators included, so two names next to each other here are next
// to each other in the menu.
QStringList fileMenu(EditorFixture &f) {
    QStringList names;
    for (QAction *a : f.widget<QMenu>("mnuFile")->actions())
        names << a->objectName();
    return names;
}

} // namespace

// The server and its journal are set up once for the whole run, while the environment variable is
// set anew by each test that needs it. The menu test works without a server; the publishing rows
// are skipped when there is none.
class TestEditorPublish : public QObject {
    Q_OBJECT

    PgCluster m_pg;
    // Stays false when the server or the journal cannot be set up; m_why then holds the reason
    // shown by the skipped rows.
    bool m_ready = false;
    QString m_why;
    QTemporaryDir m_dir;

    // The same database seen through different roles: ep_teacher publishes, ep_pc1 looks at the
    // result as a station does.
    QString uri(const QString &role) const { return m_pg.uri(role, u"teacher"_s); }

private slots:
    void initTestCase() {
        // A value inherited from the shell would add the menu item where the first test expects
        // none.
        qunsetenv("ORVANT_JOURNAL");
        m_ready =
            m_pg.start(&m_why) && publish_fixture::sharedJournal(m_pg, u"teacher"_s, u"ep_pc1"_s,
                                                                 u"ep_teacher"_s, &m_why);
        if (!m_ready)
            qWarning("PostgreSQL tests will be skipped: %s", qPrintable(m_why));
    }
    // Runs after each test and each data row, also when a failed check has left the test early, so
    // no journal address leaks into the next one.
    void cleanup() { qunsetenv("ORVANT_JOURNAL"); }

    // After "Экспорт…" with a shared journal; the menu of old without one.
    void menuItemOnlyWithSharedJournal() {
        {
            EditorFixture f;
            f.start();
            QVERIFY(!fileMenu(f).contains(u"mnuPublish"_s));
        }
        // Set before the second editor is made. The item is looked at but not triggered, so
        // nothing has to answer at this address.
        qputenv("ORVANT_JOURNAL", "postgresql://ep_teacher@journal.school.lan/orvant");
        EditorFixture f;
        f.start();
        const QStringList names = fileMenu(f);
        // Had both names been missing, this would compare -1 with 0 and fail, so the line also
        // proves that the item exists.
        QCOMPARE(names.indexOf(u"mnuPublish"_s), names.indexOf(u"mnuExport"_s) + 1);
        QCOMPARE(names.last(), u"mnuQuit"_s);
        QCOMPARE(f.action("mnuPublish")->text(), u"Опубликовать в журнале…"_s);
    }

    void publishing_data() {
        QTest::addColumn<QString>("base");    // "file", "edited", "empty", "no scale"
        QTest::addColumn<QString>("journal"); // "teacher", "file"
        QTest::addColumn<QString>("message"); // what the window says
        QTest::addColumn<int>("questions");   // what a station then opens; -1: nothing
        QTest::newRow("the base as saved")
            << u"file"_s << u"teacher"_s << u"Опубликован тест №"_s << 3;
        // The file holds three questions and the fourth is added in the window, so 4 shows that
        // the open base is published, not its file.
        QTest::newRow("with unsaved changes")
            << u"edited"_s << u"teacher"_s << u"Опубликован тест №"_s << 4;
        QTest::newRow("an empty base") << u"empty"_s << u"teacher"_s << u"База пуста"_s << -1;
        QTest::newRow("no grading scale")
            << u"no scale"_s << u"teacher"_s << u"Базу нельзя опубликовать"_s << -1;
        QTest::newRow("a file journal")
            << u"file"_s << u"file"_s << u"только в общем журнале PostgreSQL"_s << -1;
    }

    // Writes a sample base, opens and perhaps edits it, publishes through the window, then asks
    // the server as a station would. The refused rows take that last step too, to show that
    // nothing arrived.
    void publishing() {
        QFETCH(QString, base);
        QFETCH(QString, journal);
        QFETCH(QString, message);
        QFETCH(int, questions);
        if (!m_ready)
            QSKIP(qPrintable(u"PostgreSQL cannot be started here: "_s + m_why));
        qputenv("ORVANT_JOURNAL", uri(u"ep_teacher"_s).toUtf8());
        // The server lives through all rows and keeps what earlier ones published, so the row's
        // tag in the name lets the search below find this row's base alone.
        const QString name = u"Тест %1"_s.arg(QTest::currentDataTag());
        QByteArray image = publish_fixture::sampleBase(name, 3);
        if (base == "no scale"_L1)
            image[648] = 0; // BallSys: after five strings of 129 bytes and three of padding
        const QString file = m_dir.filePath(u"%1.otb"_s.arg(QTest::currentDataTag()));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(image);
        }
        EditorFixture f;
        // The empty row gives no file and creates a base without questions instead.
        f.start(base == "empty"_L1 ? QString() : file);
        if (base == "empty"_L1)
            f.newBase();
        if (base == "edited"_L1) {
            f.addQuestion(u"Добавленный вопрос"_s);
            f.addAnswer(u"Единственный ответ"_s);
            QVERIFY(f.app.frmMain()->isChanged());
        }
        f.action("mnuPublish")->trigger();
        auto *window = f.app.frmMain()->findChild<TfrmPublish *>(u"frmPublish"_s);
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->findChild<QLineEdit *>(u"editPublishJournal"_s)->text(),
                 uri(u"ep_teacher"_s));
        // Compared as two truth values: the note must mention unsaved changes in the edited row
        // and must not in the others.
        QCOMPARE(
            window->findChild<QLabel *>(u"lblPublishNote"_s)->text().contains(u"не сохранёнными"_s),
            base == "edited"_L1);
        // Typed over the address that the window took from the environment. The check below still
        // asks the server, which must not have received the base.
        if (journal == "file"_L1)
            window->findChild<QLineEdit *>(u"editPublishJournal"_s)
                ->setText(m_dir.filePath(u"local.sqlite"_s));
        window->findChild<QLineEdit *>(u"editPublishGroup"_s)->setText(u"9А"_s);
        window->findChild<QCheckBox *>(u"checkPublishUntil"_s)->setChecked(true);
        window->findChild<QPushButton *>(u"btnPublish"_s)->click();
        // The outcome label is read after the work has ended; read earlier, it could still show an
        // intermediate state.
        window->waitForIdle();
        const QString said = window->findChild<QLabel *>(u"lblPublishState"_s)->text();
        QVERIFY2(said.contains(message), qPrintable(said));

        std::vector<PublishedBase> open;
        // Asked with the group entered in the window. The call must succeed in the refused rows as
        // well: a missing test is not a failed listing.
        QVERIFY(listOpenTests(uri(u"ep_pc1"_s), u"9А"_s, &open));
        const auto it = std::find_if(open.begin(), open.end(),
                                     [&](const PublishedBase &b) { return b.name == name; });
        QCOMPARE(it != open.end(), questions >= 0);
        if (questions < 0)
            return;
        QVERIFY(it->until.isValid());
        BaseDocument opened;
        QVERIFY(openPublishedTest(uri(u"ep_pc1"_s), it->id, u"9А"_s, it->sha256, &opened, nullptr));
        QCOMPARE(int(opened.Base.size()), questions);
        // Just the unedited row has a file to compare with: its published hash must be that of the
        // very bytes written above.
        if (base == "file"_L1)
            QCOMPARE(it->sha256, publish_fixture::sha(image));
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestEditorPublish)
#include "tst_editor_publish.moc"
