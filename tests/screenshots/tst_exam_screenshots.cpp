// A locked classroom computer in exam mode, on the demo base: the settings window with the
// administrator's values read-only, and the main window during a run, filling the screen.
// Under a real window manager (openbox, from with_window_manager.sh) the suite also checks
// that the window stays full screen when the window manager is asked, as a keyboard binding
// or a taskbar would ask it, to take it out of full screen or to minimise it, and that the
// close question and the name window come above it. The PNGs go to build/screenshots/.

#include "tester/input_name.h"
#include "tester/main_window.h"
#include "tester/settings.h"
#include "tester/tester_app.h"
#include "ui/help_viewer.h"
#include "ui/help_window.h"

#include "tests/support/journal_isolation.h"
#include "tests/support/screenshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace orvant::tester;

namespace {

bool underWindowManager() {
    return !qEnvironmentVariable("ORVANT_WINDOW_MANAGER").isEmpty() &&
           QGuiApplication::platformName() == u"xcb"_s;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// A request to the window manager about window, as a pager or a keyboard binding sends it
// (EWMH: a client message to the root window).
void askWindowManager(QWidget *window, const char *type, std::array<quint32, 3> data) {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY(x11);
    xcb_connection_t *c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = atom(c, type);
    for (int i = 0; i < 3; ++i)
        event.data.data32[i] = data[std::size_t(i)];
    event.data.data32[3] = 2; // from a pager: the user asked
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

// The client windows from bottom to top, as the window manager stacks them.
QList<WId> stacking() {
    QProcess xprop;
    xprop.start(u"xprop"_s, {u"-root"_s, u"-notype"_s, u"_NET_CLIENT_LIST_STACKING"_s});
    if (!xprop.waitForFinished(5000))
        return {};
    const QString text = QString::fromLatin1(xprop.readAllStandardOutput());
    QList<WId> ids;
    for (const QString &part : text.section(u'#', 1).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const WId id = part.trimmed().toULongLong(&ok, 16);
        if (ok)
            ids << id;
    }
    return ids;
}

bool stackedAbove(QWidget *upper, QWidget *lower) {
    const QList<WId> order = stacking();
    const qsizetype u = order.indexOf(upper->winId());
    const qsizetype l = order.indexOf(lower->winId());
    return u >= 0 && l >= 0 && u > l;
}

// Runs check once the modal window shown next is on screen, then clicks its button text.
void whenModalShown(const std::function<void(QWidget *)> &check, const QString &button) {
    QTimer::singleShot(0, [check, button] {
        QWidget *modal = nullptr;
        (void)QTest::qWaitFor([&] {
            modal = QApplication::activeModalWidget();
            return modal && modal->isVisible() && modal->windowHandle() &&
                   modal->windowHandle()->isExposed();
        });
        if (!modal)
            return;
        check(modal);
        for (QAbstractButton *b : modal->findChildren<QAbstractButton *>()) {
            if (b->text() == button) {
                b->click();
                return;
            }
        }
        modal->close();
    });
}

} // namespace

class TestExamScreenshots : public QObject {
    Q_OBJECT

    std::unique_ptr<TesterApp> m_app;
    QTime m_clock{9, 0, 0};
    MonoTime m_monotonic = 0;

    TfrmMain *main() const { return m_app->frmMain(); }
    QRect screenArea() const { return main()->screen()->geometry(); }

    void wait(int seconds) {
        m_clock = m_clock.addSecs(seconds);
        m_monotonic += 1000 * seconds;
    }
    void answer(bool right) {
        const orvant::TDataBase &q = main()->document().Base.at(main()->run().CurrentQuest);
        main()->selectAnswer(right ? q.RightAnswer : (q.RightAnswer + 1) % int(q.Answers.size()));
        wait(21);
        main()->btnNextClick();
    }
    bool fillsTheScreen() const {
        // The client area: the frame extents Qt knows may lag behind the window manager's
        // taking the decorations away.
        return main()->isFullScreen() && !main()->isMinimized() && main()->isVisible() &&
               main()->geometry() == screenArea();
    }
    QString shownState() const {
        const QRect f = main()->geometry();
        return u"state %1, visible %2, client %3,%4 %5x%6"_s.arg(int(main()->windowState()))
            .arg(main()->isVisible())
            .arg(f.x())
            .arg(f.y())
            .arg(f.width())
            .arg(f.height());
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir().mkpath(screenshotDir()));
        // The administrator's lock, in exam mode, before the program reads it.
        const QString system = QString::fromStdString(journalIsolation.systemSettings());
        QVERIFY(QDir().mkpath(QFileInfo(system).absolutePath()));
        {
            QSettings s(system, QSettings::IniFormat);
            s.setValue(u"station/locked"_s, true);
            s.setValue(u"station/exam"_s, true);
            s.setValue(u"journal/location"_s,
                       QString::fromStdString(journalIsolation.root + "/data/класс-9А.sqlite"));
            s.setValue(u"journal/saveOnExit"_s, true);
            s.setValue(u"journal/group"_s, u"9А"_s);
        }
        m_app = std::make_unique<TesterApp>();
        QVERIFY(m_app->testRun()->exam());
        main()->setTimeSource([this] { return m_clock; });
        main()->setMonotonicSource([this] { return m_monotonic; });
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(main()));
    }

    void lockedSettingsWindow() {
        main()->mnuMainSettingsWinClick();
        TfrmSettings *w = m_app->frmSettings();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        auto *locked = w->findChild<QLabel *>(u"lblStationLocked"_s);
        QVERIFY(locked && locked->isVisible());
        QCOMPARE(locked->text(), u"Задано администратором компьютера"_s);
        QVERIFY(!w->findChild<QCheckBox *>(u"checkSaveOnExit"_s)->isEnabled());
        QVERIFY(w->findChild<QLineEdit *>(u"editJournal"_s)->isReadOnly());
        QVERIFY(w->findChild<QLineEdit *>(u"editGroup"_s)->isReadOnly());
        saveScreenshot(w, u"tester_settings_locked.png"_s);
    }

    void examWindowDuringRun() {
        m_app->openBase(QStringLiteral(ORVANT_BINARY_DIR "/examples/demo.otb"));
        TfrmInputName *name = m_app->frmInputName();
        QVERIFY(name->isVisible());
        name->findChild<QLineEdit *>(u"editInputName"_s)->setText(u"Петрова Анна"_s);
        name->btnOkClick();
        QVERIFY(main()->isRunning());
        // The settings window it opened before is gone with the run.
        QVERIFY(!m_app->frmSettings()->isVisible());
        QTRY_VERIFY2_WITH_TIMEOUT(fillsTheScreen(), qPrintable(shownState()), 20000);
        for (bool right : {true, true, false})
            answer(right);
        main()->selectAnswer(1);
        wait(9);
        main()->timerAllTimer();
        main()->timerOneTimer();
        saveScreenshot(main(), u"tester_exam_running.png"_s);
    }

    // The menus during the run: what exam mode locks is greyed out.
    void lockedMenus() {
        for (const QString &name : {u"mnuMainFile"_s, u"mnuMainSettings"_s}) {
            auto *menu = main()->findChild<QMenu *>(name);
            QVERIFY(menu);
            for (QAction *action : menu->actions()) {
                if (!action->isSeparator() && action->objectName() != u"mnuOpenPublished"_s)
                    QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
            }
        }
        auto *menu = main()->findChild<QMenu *>(u"mnuMainSettings"_s);
        menu->popup(main()->mapToGlobal(QPoint(60, 18)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        saveScreenshot(menu, u"tester_exam_menu.png"_s);
        menu->hide();
        QVERIFY(main()->isRunning());
    }

    // The window manager asked to take the window out of full screen, then to minimise it:
    // the window is back filling the screen each time.
    void staysFullScreen() {
        if (!underWindowManager())
            QSKIP("needs a window manager on X (with_window_manager.sh with openbox)");
        QVERIFY2(fillsTheScreen(), qPrintable(shownState()));
        // _NET_WM_STATE with 0: remove the state named.
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11);
        askWindowManager(main(), "_NET_WM_STATE",
                         {0, atom(x11->connection(), "_NET_WM_STATE_FULLSCREEN"), 0});
        // The window manager acts, the program answers: give it time, then it must be back.
        QTest::qWait(500);
        QTRY_VERIFY2_WITH_TIMEOUT(fillsTheScreen(), qPrintable(shownState()), 20000);
        // WM_CHANGE_STATE with IconicState (3): minimise.
        askWindowManager(main(), "WM_CHANGE_STATE", {3, 0, 0});
        QTest::qWait(500);
        QTRY_VERIFY2_WITH_TIMEOUT(fillsTheScreen(), qPrintable(shownState()), 20000);
        QVERIFY(main()->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == main(), 20000);
    }

    // "Сброс" shows the name window above the full-screen window; the guide and the close
    // question come above it too, and "Нет" lets the run go on.
    void dialogsAboveTheFullScreenWindow() {
        if (!underWindowManager())
            QSKIP("needs a window manager on X (with_window_manager.sh with openbox)");
        main()->btnStartClick();
        TfrmInputName *name = m_app->frmInputName();
        QVERIFY(QTest::qWaitForWindowExposed(name));
        QTRY_VERIFY_WITH_TIMEOUT(stackedAbove(name, main()), 20000);
        name->btnOkClick();
        QVERIFY(main()->isRunning());
        QTRY_VERIFY2_WITH_TIMEOUT(fillsTheScreen(), qPrintable(shownState()), 20000);

        // The program's guide (F1), which exam mode leaves available, opens above it too.
        main()->mnuMainHelpClick();
        auto *help = dynamic_cast<HelpViewerService *>(main()->help());
        QVERIFY(help && help->window());
        QVERIFY(QTest::qWaitForWindowExposed(help->window()));
        QTRY_VERIFY_WITH_TIMEOUT(stackedAbove(help->window(), main()), 20000);
        help->window()->close();
        QTRY_VERIFY2_WITH_TIMEOUT(fillsTheScreen(), qPrintable(shownState()), 20000);

        bool seen = false;
        QString stackingSeen;
        whenModalShown(
            [&](QWidget *box) {
                seen = box->objectName() == u"msgFinishEarly"_s;
                (void)QTest::qWaitFor([&] { return stackedAbove(box, main()); }, 20000);
                stackingSeen = stackedAbove(box, main()) ? u"above"_s : u"below"_s;
                saveScreenshot(box, u"tester_exam_finish_early.png"_s);
            },
            u"Нет"_s);
        QVERIFY(!main()->close());
        QVERIFY(seen);
        QCOMPARE(stackingSeen, u"above"_s);
        QVERIFY(main()->isRunning());
        QTRY_VERIFY2_WITH_TIMEOUT(fillsTheScreen(), qPrintable(shownState()), 20000);
    }

    // "Да" ends the run with a result and the program.
    void closingRecordsTheRun() {
        if (!main()->isRunning())
            QSKIP("the run ended before");
        whenModalShown([](QWidget *) {}, u"Да"_s);
        QVERIFY(main()->close());
        QVERIFY(!main()->isRunning());
        QVERIFY(m_app->testRun()->evaluation());
        QCOMPARE(m_app->testRun()->evaluation()->ending, RunEnd::Escaped);
    }

    void cleanupTestCase() { m_app.reset(); }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestExamScreenshots)
#include "tst_exam_screenshots.moc"
