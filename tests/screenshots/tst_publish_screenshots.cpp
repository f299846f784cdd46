/*
 * Publishes four tests to one shared journal, then shows them from both sides: a station that
 * lists and opens them, and the editor that adds a fifth. initTestCase starts the server and fills
 * the journal, and the later tests depend on that data. Their order matters: stationList expects
 * three tests for class 9А, and editorPublishing adds one more for that class, which must get
 * number 5. Both sides reach the same database and differ only in the role they connect with.
 */
#include "tester/main_window.h"
#include "tester/open_published.h"
#include "tester/published_tests.h"
#include "tester/tester_app.h"

#include "tests/support/journal_isolation.h"
#include "tests/support/publish_fixture.h"
#include "tests/support/screenshot.h"

#include "editor/editor_app.h"
#include "editor/main_window.h"
#include "editor/publish.h"
#include "journal/published_bases.h"
#include "run/journal_thread_proxy.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace orvant::tester;

// Tests handed out through a shared journal, on a private PostgreSQL server: the station's
// "Файл" menu with its new item and the list of the tests open for its class, and the
// editor's publishing window after a publication. The PNGs go to build/screenshots/.
class TestPublishScreenshots : public QObject {
    Q_OBJECT

    PgCluster m_pg;
    bool m_ready = false;
    QString m_why;

    static void save(QWidget *window, const QString &name) { saveScreenshot(window, name); }

    QString uri(const QString &role) const { return m_pg.uri(role, u"shots"_s); }

    // An empty group names no class, and untilHours of 0 leaves the closing time unset. With 2 the
    // test closes 2 * 3600 = 7200 seconds from now.
    void publish(const QString &name, const QString &group, int untilHours) {
        orvant::PublishRequest request;
        request.image = publish_fixture::sampleBase(name);
        request.name = name;
        request.fileName = name + u".otb"_s;
        request.group = group;
        if (untilHours > 0)
            request.until = QDateTime::currentDateTime().addSecs(untilHours * 3600);
        // preparePublication works on the request in place, so it has to succeed before the
        // request is published.
        QVERIFY(orvant::preparePublication(&request));
        QVERIFY(orvant::publishBase(uri(u"ps_teacher"_s), request, nullptr));
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir().mkpath(screenshotDir()));
        // The journal is tried only once the server has started, so m_why tells of the step that
        // failed.
        m_ready =
            m_pg.start(&m_why) &&
            publish_fixture::sharedJournal(m_pg, u"shots"_s, u"ps_pc07"_s, u"ps_teacher"_s, &m_why);
        // A skip in initTestCase skips the whole suite, so a computer without PostgreSQL reports
        // no failure.
        if (!m_ready)
            QSKIP(qPrintable(u"PostgreSQL cannot be started here: "_s + m_why));
        // Two tests are for 9А, one names no class and one is for 10Б, so the list below can show
        // both what is let in and what is left out.
        publish(u"Механика: законы Ньютона"_s, u"9А"_s, 2);
        publish(u"Контрольная по алгебре, 1 четверть"_s, {}, 0);
        publish(u"Химия: периодическая система"_s, u"9А"_s, 24 * 7);
        publish(u"Не для этого класса"_s, u"10Б"_s, 0);
    }

    void stationList() {
        TesterApp app(nullptr, uri(u"ps_pc07"_s));
        app.journal()->setGroup(u"9А"_s);
        app.show();
        TfrmMain *main = app.frmMain();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        auto *file = main->findChild<QMenu *>(u"mnuMainFile"_s);
        file->popup(main->mapToGlobal(QPoint(10, 18)));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        QVERIFY(file->actions().contains(main->findChild<QAction *>(u"mnuOpenPublished"_s)));
        save(file, u"tester_menu_file_published.png"_s);
        file->hide();

        main->findChild<QAction *>(u"mnuOpenPublished"_s)->trigger();
        auto *window = main->findChild<TfrmOpenPublished *>(u"frmOpenPublished"_s);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The rows are counted only after the window has finished its work with the journal.
        window->tests()->waitForIdle();
        // The two tests for 9А and the one without a class; the one for 10Б is left out.
        QCOMPARE(window->findChild<QTreeWidget *>(u"lvPublished"_s)->topLevelItemCount(), 3);
        save(window, u"tester_open_published.png"_s);

        // No row is picked here, so the button opens the one the window has chosen itself,
        // expected to be the algebra test.
        window->findChild<QPushButton *>(u"btnOpenPublished"_s)->click();
        window->tests()->waitForIdle();
        QVERIFY(!window->isVisible());
        QCOMPARE(main->document().Header.BaseName.toString(),
                 u"Контрольная по алгебре, 1 четверть"_s);
    }

    void editorPublishing() {
        // The address has to be in the environment before the editor is created.
        qputenv("ORVANT_JOURNAL", uri(u"ps_teacher"_s).toUtf8());
        editor::EditorApp app;
        app.start(QStringLiteral(ORVANT_BINARY_DIR "/examples/demo.otb"));
        auto *main = app.frmMain();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QVERIFY(!app.document().Base.empty());
        auto *item = main->findChild<QAction *>(u"mnuPublish"_s);
        QVERIFY(item && item->isEnabled());
        item->trigger();
        auto *window = main->findChild<editor::TfrmPublish *>(u"frmPublish"_s);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->findChild<QLineEdit *>(u"editPublishGroup"_s)->setText(u"9А"_s);
        window->findChild<QPushButton *>(u"btnPublish"_s)->click();
        window->waitForIdle();
        const QString said = window->findChild<QLabel *>(u"lblPublishState"_s)->text();
        // Four publications came before, so this one is the fifth. On failure the label's own text
        // is printed, which tells what the editor said instead.
        QVERIFY2(said.startsWith(u"Опубликован тест №5"_s), qPrintable(said));
        save(window, u"editor_publish.png"_s);
        qunsetenv("ORVANT_JOURNAL");
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestPublishScreenshots)
#include "tst_publish_screenshots.moc"
