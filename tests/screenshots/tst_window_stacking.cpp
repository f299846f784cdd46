// What stacks above what under a real window manager (openbox, started by
// with_window_manager.sh): the time-up message above every window of the test program, the
// help viewer included, with the focus on its button; each dialog above the window it was
// opened from, though the name and result windows stay on top. Offscreen or on a bare X
// server there is no stacking to check, and the suite says so.

#include "tester/current_results.h"
#include "tester/input_name.h"
#include "tester/main_window.h"
#include "tester/results.h"
#include "tester/tester_app.h"
#include "ui/help_viewer.h"

#include "tests/support/journal_isolation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace orvant::tester;

namespace {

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

// The active window as the window manager sees it.
WId activeWindow() {
    QProcess xprop;
    xprop.start(u"xprop"_s, {u"-root"_s, u"-notype"_s, u"_NET_ACTIVE_WINDOW"_s});
    if (!xprop.waitForFinished(5000))
        return 0;
    const QString text = QString::fromLatin1(xprop.readAllStandardOutput());
    return text.section(u'#', 1).section(u',', 0, 0).trimmed().toULongLong(nullptr, 16);
}

// True when upper is stacked above every window of lower (all shown); says what it saw.
bool above(QWidget *upper, const QList<QWidget *> &lower, QString *seen) {
    const QList<WId> order = stacking();
    const qsizetype at = order.indexOf(upper->winId());
    *seen = u"stacking %1; upper %2 at %3"_s.arg(order.size()).arg(upper->winId()).arg(at);
    if (at < 0)
        return false;
    for (QWidget *w : lower) {
        const qsizetype other = order.indexOf(w->winId());
        *seen += u"; %1 at %2"_s.arg(w->objectName()).arg(other);
        if (other < 0 || other > at)
            return false;
    }
    return true;
}

orvant::BaseDocument timedBase() {
    orvant::BaseDocument d;
    d.Header.BaseName.setString(u"Стопка окон"_s);
    d.Header.Description.setString(u"Проверка"_s);
    d.Header.BallSys = 5;
    d.Header.ValidBall = 3;
    d.Header.UsedQuestsNum = 3;
    d.Header.TimeAllSec = 30;
    for (int n = 1; n <= 3; ++n) {
        orvant::TDataBase q;
        q.Quest.document()->setPlainText(u"Вопрос %1"_s.arg(n));
        for (int m = 1; m <= 2; ++m) {
            orvant::TAnswer a;
            a.Answer.document()->setPlainText(u"Ответ %1.%2"_s.arg(n).arg(m));
            q.Answers.push_back(std::move(a));
        }
        d.Base.push_back(std::move(q));
    }
    return d;
}

// Runs check once the modal window shown next is on screen and active, then closes it.
void whenModalShown(const std::function<void(QWidget *)> &check) {
    QTimer::singleShot(0, [check] {
        QWidget *modal = nullptr;
        QTest::qWaitFor([&] {
            modal = QApplication::activeModalWidget();
            return modal && modal->isVisible() && modal->windowHandle() &&
                   modal->windowHandle()->isExposed();
        });
        if (!modal)
            return;
        check(modal);
        if (modal->isVisible())
            modal->close();
    });
}

} // namespace

class TestWindowStacking : public QObject {
    Q_OBJECT

    std::unique_ptr<TesterApp> m_app;
    MonoTime m_monotonic = 36'000'000;

    TfrmMain *main() const { return m_app->frmMain(); }
    QWidget *viewer() const {
        auto *help = dynamic_cast<HelpViewerService *>(main()->help());
        return help ? help->window() : nullptr;
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariable("ORVANT_WINDOW_MANAGER").isEmpty() ||
            QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("stacking needs a window manager on X (run through with_window_manager.sh "
                  "with openbox installed)");
        m_app = std::make_unique<TesterApp>();
        main()->setMonotonicSource([this] { return m_monotonic; });
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(main()));
    }

    // F1 or "Справка по:" open and active: the expiry message still comes above it, and
    // above the name and result windows, active and with the focus on its button.
    void timeUpAboveTheHelpViewer() {
        QVERIFY(main()->openDocument(timedBase()));
        m_app->frmInputName()->btnOkClick();
        QVERIFY(main()->isRunning());
        m_app->frmCurrentResults()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app->frmCurrentResults()));
        main()->mnuMainHelpClick();
        QWidget *help = viewer();
        QVERIFY(help);
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QVERIFY(QTest::qWaitFor([help] { return activeWindow() == help->winId(); }));
        m_monotonic += 31'000;

        bool checked = false, onTop = false, active = false, focusOnOk = false;
        QString seen, title;
        whenModalShown([&](QWidget *box) {
            checked = true;
            title = box->windowTitle();
            onTop = QTest::qWaitFor([&] {
                return above(box, {help, m_app->frmCurrentResults(), main()}, &seen);
            });
            active = QTest::qWaitFor([box] { return activeWindow() == box->winId(); });
            auto *message = qobject_cast<QMessageBox *>(box);
            QAbstractButton *ok = message ? message->button(QMessageBox::Ok) : nullptr;
            focusOnOk = ok && QApplication::focusWidget() == ok;
            if (ok)
                QTest::keyClick(ok, Qt::Key_Space);
        });
        main()->timerAllTimer();
        QVERIFY(checked);
        QVERIFY2(onTop, qPrintable(seen));
        QVERIFY(active);
        QVERIFY(focusOnOk);
        QVERIFY(!main()->isRunning());
        help->close();
    }

    // "Открыть базу" while the name and the result windows stay on top: the file dialog comes
    // above both, so its list can be seen and used.
    void openDialogAboveTheStayOnTopWindows() {
        QVERIFY(main()->openDocument(timedBase()));
        QVERIFY(QTest::qWaitForWindowExposed(m_app->frmInputName()));
        m_app->frmCurrentResults()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app->frmCurrentResults()));
        bool checked = false, onTop = false;
        QString seen;
        whenModalShown([&](QWidget *dialog) {
            checked = qobject_cast<QFileDialog *>(dialog) != nullptr;
            onTop = QTest::qWaitFor([&] {
                return above(dialog, {m_app->frmInputName(), m_app->frmCurrentResults(), main()},
                             &seen);
            });
        });
        main()->mnuMainOpenBaseClick();
        QVERIFY(checked);
        QVERIFY2(onTop, qPrintable(seen));
    }

    // The error box of an opening that failed, likewise.
    void errorBoxAboveTheStayOnTopWindows() {
        QVERIFY(m_app->frmInputName()->isVisible());
        QVERIFY(m_app->frmCurrentResults()->isVisible());
        bool checked = false, onTop = false;
        QString seen;
        whenModalShown([&](QWidget *box) {
            checked = qobject_cast<QMessageBox *>(box) != nullptr;
            onTop = QTest::qWaitFor([&] {
                return above(box, {m_app->frmInputName(), m_app->frmCurrentResults(), main()},
                             &seen);
            });
        });
        m_app->openBase(u"/nonexistent/нет такой базы.otb"_s);
        QVERIFY(checked);
        QVERIFY2(onTop, qPrintable(seen));
    }

    // From the results table (a window of its own): its dialogs above it and above the
    // result window that stays on top.
    void resultsTableDialogsAboveTheirWindow() {
        TfrmResults *table = m_app->frmResults();
        main()->mnuShowResultsClick();
        QVERIFY(QTest::qWaitForWindowExposed(table));
        bool checked = false, onTop = false;
        QString seen;
        orvant::Prompts prompts;
        prompts.runFileDialog = [&](QFileDialog &dialog) {
            whenModalShown([&](QWidget *shown) {
                checked = shown == &dialog;
                onTop = QTest::qWaitFor([&] {
                    return above(shown, {table, m_app->frmCurrentResults()}, &seen);
                });
            });
            dialog.exec();
            return QString(); // closed: nothing is saved
        };
        table->setPrompts(prompts.completed());
        table->Button3Click();
        QVERIFY(checked);
        QVERIFY2(onTop, qPrintable(seen));
    }

    void cleanupTestCase() { m_app.reset(); }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestWindowStacking)
#include "tst_window_stacking.moc"
