// The two countdowns, on injected clocks: labels, expiry, the per-question press of
// "Далее", clock changes, midnight, late ticks, the one evaluation per run and the expiry
// message above the other windows.

#include "tests/tester/tester_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

namespace orvant::testing {

using namespace orvant::tester;

class TestTimeLimits : public QObject {
    Q_OBJECT

    static orvant::BaseDocument timed(int questions, int minutes, int seconds, int one) {
        orvant::BaseDocument d = makeBase(questions, 3);
        d.Header.TimeAllMin = minutes;
        d.Header.TimeAllSec = seconds;
        d.Header.TimeOne = one;
        return d;
    }
    static void tick(Harness &h) {
        h.main()->timerAllTimer();
        h.main()->timerOneTimer();
    }

private slots:
    void secondsToTime_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << qint64(0) << u"0:00:00"_s;
        QTest::newRow("599") << qint64(599) << u"0:09:59"_s;
        QTest::newRow("3600") << qint64(3600) << u"1:00:00"_s;
        QTest::newRow("3661") << qint64(3661) << u"1:01:01"_s;
        QTest::newRow("15494, the longest limit") << qint64(15494) << u"4:18:14"_s;
        QTest::newRow("a day or more") << qint64(90000) << u"25:00:00"_s;
        QTest::newRow("late tick") << qint64(-1) << u"0:00:00"_s;
    }
    void secondsToTime() {
        QFETCH(qint64, seconds);
        QFETCH(QString, shown);
        QCOMPARE(SecondsToTime(seconds), shown);
    }

    void wholeSeconds() {
        QCOMPARE(TimeToSeconds(QTime(1, 2, 3, 999)), qint64(3723));
        // Each moment is cut down to its second first.
        QCOMPARE(secondsBetween(900, 1100), qint64(1));
        QCOMPARE(secondsBetween(1100, 1900), qint64(0));
        QCOMPARE(secondsBetween(-100, 0), qint64(1));
        QCOMPARE(secondsBetween(5000, 2000), qint64(-3));
        // The real clock never goes back.
        const MonoTime a = monotonicClockNow();
        QVERIFY(monotonicClockNow() >= a);
    }

    void timersRunOnlyDuringARun() {
        Harness h;
        auto *all = h.main()->findChild<QTimer *>(u"timerAll"_s);
        auto *one = h.main()->findChild<QTimer *>(u"timerOne"_s);
        QCOMPARE(all->interval(), 500);
        QCOMPARE(one->interval(), 500);
        QVERIFY(!all->isActive() && !one->isActive());
        h.open(timed(2, 1, 0, 0));
        QVERIFY(!all->isActive());
        h.accept();
        QVERIFY(all->isActive() && one->isActive());
        h.next();
        h.next();
        QVERIFY(!all->isActive() && !one->isActive());
    }

    void noLimits() {
        Harness h;
        h.open(timed(2, 0, 0, 0));
        h.accept();
        h.advance(5 * 3600);
        tick(h);
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:00"_s);
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:00"_s);
        QVERIFY(h.main()->isRunning());
        QVERIFY(h.messages.isEmpty());
    }

    void countdownLabels() {
        Harness h;
        h.advanceMs(700);
        h.open(timed(3, 1, 30, 20));
        h.accept();
        tick(h);
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:01:30"_s);
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:20"_s);
        h.advanceMs(500); // half a second later, but the next whole second
        tick(h);
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:01:29"_s);
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:19"_s);
        // "Далее" restarts the per-question countdown only.
        h.advance(9);
        h.next();
        tick(h);
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:01:20"_s);
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:20"_s);
    }

    void wholeTestExpiry_data() {
        QTest::addColumn<int>("onQuestion"); // zero-based question on screen at expiry
        QTest::addColumn<int>("late");       // seconds the tick comes after the limit
        QTest::addColumn<QString>("viewed");
        QTest::newRow("on the first question") << 0 << 0 << u"0 (0%)"_s;
        QTest::newRow("on the fourth question") << 3 << 0 << u"3 (30%)"_s;
        QTest::newRow("late tick") << 2 << 7 << u"2 (20%)"_s;
    }
    void wholeTestExpiry() {
        QFETCH(int, onQuestion);
        QFETCH(int, late);
        QFETCH(QString, viewed);
        Harness h;
        h.open(timed(10, 1, 0, 0));
        h.accept();
        for (int q = 0; q < onQuestion; ++q) {
            h.choose(rightOf(q + 1));
            h.next();
        }
        h.advance(59);
        tick(h);
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:01"_s);
        QVERIFY(h.messages.isEmpty());
        h.advance(1 + late);
        // The message is open: the countdown already stopped, the run not yet evaluated.
        h.whileMessageOpen = [&h] {
            QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:00"_s);
            QVERIFY(!h.main()->findChild<QTimer *>(u"timerAll"_s)->isActive());
            QVERIFY(!h.results()->isVisible());
        };
        h.main()->timerAllTimer();
        QCOMPARE(h.messages, QStringList{u"Ваше время вышло!"_s});
        QCOMPARE(h.main()->run().CurrentQuest, onQuestion - 1);
        QVERIFY(!h.main()->isRunning());
        QVERIFY(h.results()->isVisible());
        QCOMPARE(h.result(u"lblQuestsViewed"_s), viewed);
        QCOMPARE(h.result(u"lblTimeElapsed"_s), SecondsToTime(60 + late));
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:00"_s);
        QVERIFY(h.wrongRows().isEmpty());
    }

    void perQuestionExpiry() {
        Harness h;
        h.open(timed(2, 0, 0, 15));
        h.accept();
        h.advance(14);
        h.main()->timerOneTimer();
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:01"_s);
        QCOMPARE(h.main()->run().CurrentQuest, 0);
        h.advance(1);
        h.main()->timerOneTimer(); // presses "Далее" with no choice
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:00"_s);
        QCOMPARE(h.main()->run().Marks[0], MarkWrong);
        QCOMPARE(h.main()->run().CurrentQuest, 1);
        h.main()->timerOneTimer();
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:15"_s); // a full countdown for the next one
        // With the right choice made in time, the expiry still counts it right; on the last
        // question it ends the run.
        h.choose(rightOf(2));
        h.advance(20);
        h.main()->timerOneTimer();
        QCOMPARE(h.main()->run().Marks[1], MarkRight);
        QVERIFY(!h.main()->isRunning());
        QCOMPARE(h.result(u"lblQuestsViewed"_s), u"2 (100%)"_s);
    }

    // The per-question countdown would end the run on the last question while the
    // whole-test message is open; it holds instead, and the run is evaluated once, by the
    // whole-test steps.
    void oneEvaluationPerRun() {
        Harness h;
        h.open(timed(2, 0, 30, 10));
        h.accept();
        h.choose(rightOf(1));
        h.next();
        h.advance(30);
        h.whileMessageOpen = [&h] {
            h.choose(rightOf(2));
            h.main()->timerOneTimer(); // held: the last question is not pressed on
            QVERIFY(h.main()->isRunning());
        };
        h.main()->timerAllTimer();
        QCOMPARE(h.messages.size(), 1);
        QCOMPARE(h.main()->run().CurrentQuest, 0);
        QCOMPARE(h.result(u"lblQuestsViewed"_s), u"1 (50%)"_s);
        QCOMPARE(h.result(u"lblRightAnswers"_s), u"1 (50%)"_s);
    }

    // Time is up on question 4 of 6 and the message stays open long past the per-question
    // limit: no question behind the one on screen is counted.
    void perQuestionCountdownHoldsWhileMessageOpen() {
        Harness h;
        h.open(timed(6, 0, 40, 10));
        h.accept();
        for (int n = 1; n <= 3; ++n) {
            h.advance(5);
            h.choose(rightOf(n));
            h.next();
        }
        h.advance(25);
        auto *one = h.main()->findChild<QTimer *>(u"timerOne"_s);
        bool heldWhileOpen = false;
        h.whileMessageOpen = [&] {
            heldWhileOpen = !one->isActive();
            for (int i = 0; i < 6; ++i) {
                h.advance(10);
                h.main()->timerOneTimer(); // a tick already queued does nothing either
            }
            QCOMPARE(h.main()->run().CurrentQuest, 3);
        };
        h.main()->timerAllTimer();
        QVERIFY(heldWhileOpen);
        QCOMPARE(h.messages.size(), 1);
        QCOMPARE(h.main()->run().CurrentQuest, 2);
        QCOMPARE(h.main()->run().Marks, (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 0, 0}));
        QCOMPARE(h.result(u"lblQuestsViewed"_s), u"3 (50%)"_s);
        QCOMPARE(h.result(u"lblRightAnswers"_s), u"3 (50%)"_s);
        QVERIFY(h.wrongRows().isEmpty());
        QVERIFY(!one->isActive());
    }

    // The time taken ends when the time is up, however long the message stays open.
    void timeTakenEndsAtTheExpiry() {
        Harness h;
        h.open(timed(3, 1, 0, 0));
        h.accept();
        h.advance(62); // a late tick
        h.whileMessageOpen = [&h] { h.advance(45); };
        h.main()->timerAllTimer();
        QCOMPARE(h.messages.size(), 1);
        QCOMPARE(h.result(u"lblTimeElapsed"_s), u"0:01:02"_s);
    }

    // Setting the clock of the day back or forth (summer time ends, a network correction)
    // neither ends nor lengthens a run: both countdowns and the time taken go by the
    // monotonic clock.
    void clockChange_data() {
        QTest::addColumn<int>("shift"); // seconds the clock of the day is set by
        QTest::newRow("back an hour") << -3600;
        QTest::newRow("back ten seconds") << -10;
        QTest::newRow("forward an hour") << 3600;
        QTest::newRow("forward past midnight") << 15 * 3600;
        QTest::newRow("back past midnight") << -11 * 3600;
    }
    void clockChange() {
        QFETCH(int, shift);
        Harness h;
        h.open(timed(3, 1, 0, 20));
        h.accept();
        h.advance(5);
        h.setClock(h.clock.addSecs(shift));
        tick(h);
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:55"_s);
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:15"_s);
        QVERIFY(h.main()->isRunning());
        QVERIFY(h.messages.isEmpty());
        QCOMPARE(h.main()->run().CurrentQuest, 0);
        h.advance(14);
        tick(h);
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:01"_s);
        QCOMPARE(h.main()->run().CurrentQuest, 0);
        h.advance(1);
        tick(h); // the per-question limit, on time
        QCOMPARE(h.main()->run().CurrentQuest, 1);
        h.advance(39);
        tick(h);
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:01"_s);
        QVERIFY(h.messages.isEmpty());
        h.advance(1);
        h.main()->timerAllTimer(); // the whole-test limit, on time
        QCOMPARE(h.messages, QStringList{u"Ваше время вышло!"_s});
        QCOMPARE(h.result(u"lblTimeElapsed"_s), u"0:01:00"_s);
    }

    // A run across midnight counts on as any other: the monotonic clock has no midnight.
    void midnight() {
        Harness h;
        h.waitUntil(QTime(23, 59, 30));
        h.open(timed(2, 1, 0, 0));
        h.accept();
        h.waitUntil(QTime(0, 0, 10));
        h.main()->timerAllTimer();
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:20"_s);
        QVERIFY(h.main()->isRunning());
        h.waitUntil(QTime(0, 0, 30));
        h.main()->timerAllTimer();
        QCOMPARE(h.messages.size(), 1);
        QCOMPARE(h.result(u"lblTimeElapsed"_s), u"0:01:00"_s);
    }

    void midnightPerQuestion() {
        Harness h;
        h.waitUntil(QTime(23, 59, 55));
        h.open(timed(2, 0, 0, 10));
        h.accept();
        h.waitUntil(QTime(0, 0, 4));
        h.main()->timerOneTimer();
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:01"_s);
        h.waitUntil(QTime(0, 0, 5));
        h.main()->timerOneTimer();
        QCOMPARE(h.main()->run().CurrentQuest, 1);
    }

    void limitOfADayShowsHoursBeyond23() {
        Harness h;
        h.open(timed(2, 1500, 0, 0)); // 25 hours, more than the editor offers
        h.accept();
        h.main()->timerAllTimer();
        QCOMPARE(h.text(u"lblTimeAll"_s), u"25:00:00"_s);
    }

    // "Сброс", then the whole-test expiry with the name window still open: CurrentQuest
    // becomes -1 and the next run must start at the first question.
    void expiryAfterReset() {
        Harness h;
        h.open(timed(3, 0, 20, 0));
        h.accept();
        h.next();
        h.button(u"btnStart"_s)->click();
        QVERIFY(h.app.frmInputName()->isVisible());
        h.advance(20);
        h.main()->timerAllTimer();
        QCOMPARE(h.main()->run().CurrentQuest, -1);
        QVERIFY(h.results()->isVisible());
        QCOMPARE(h.result(u"lblQuestsViewed"_s), u"0 (0%)"_s);
        QCOMPARE(h.button(u"btnStart"_s)->text(), u"Начать"_s);

        h.accept();
        QVERIFY(h.main()->isRunning());
        QCOMPARE(h.main()->run().CurrentQuest, 0);
        QCOMPARE(h.text(u"lblCurrentQuest"_s), u"1"_s);
        QCOMPARE(h.in<QTextEdit>(h.main(), u"richQuest"_s)->toPlainText(), u"Вопрос 1"_s);
        h.next();
        h.next();
        h.next();
        QCOMPARE(h.result(u"lblQuestsViewed"_s), u"3 (100%)"_s);
    }

    // A countdown without a limit never writes its label: a run on a base without limits shows
    // "0:00:00", not what the countdowns of the run before showed.
    void labelsOfANewRunStartAtZero() {
        Harness h;
        h.open(timed(3, 1, 0, 20));
        h.accept();
        h.advance(7);
        tick(h);
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:53"_s);
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:13"_s);
        QVERIFY(h.open(timed(2, 0, 0, 0))); // while running: the old run ends
        tick(h);
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:00"_s);
        h.accept();
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:00"_s);
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:00"_s);
        h.advance(3);
        tick(h);
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:00"_s);
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:00"_s);
    }

    // The expiry message is the real message box: above the windows that stay on top (the
    // name window and the result window here), modal, of the main window, with the focus on
    // its button. (Its stacking under a window manager: tst_window_stacking.)
    void timeUpMessageAboveEveryWindow() {
        Harness h;
        h.realMessageBoxes();
        h.main()->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.main()));
        h.open(timed(3, 0, 30, 0));
        h.accept();
        h.next();
        h.button(u"btnStart"_s)->click(); // the name window on screen, on top
        h.results()->show();              // a result window on top too
        QVERIFY(QTest::qWaitForWindowExposed(h.results()));
        h.advance(30);

        QMessageBox *box = nullptr;
        bool onTop = false, modal = false, onMain = false, active = false, focusOnOk = false;
        QString text, accessibleName;
        QTimer::singleShot(0, h.main(), [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
                    box = b;
            }
            if (!box) {
                if (QWidget *modalWindow = QApplication::activeModalWidget())
                    modalWindow->close();
                return;
            }
            text = box->text();
            // Blank on screen as the program has it, named to a screen reader.
            accessibleName = QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name);
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            modal = box->windowModality() == Qt::ApplicationModal;
            // The main window's box, transient for the window of the program it came over (a
            // window manager keeps it above that one): here the result window.
            onMain = box->parentWidget() == h.main() && box->windowHandle() &&
                     (box->windowHandle()->transientParent() == h.main()->windowHandle() ||
                      box->windowHandle()->transientParent() == h.results()->windowHandle());
            active = QTest::qWaitFor([box] { return QApplication::activeWindow() == box; });
            QAbstractButton *ok = box->button(QMessageBox::Ok);
            focusOnOk = ok && QApplication::focusWidget() == ok;
            if (ok)
                QTest::keyClick(ok, Qt::Key_Space); // the student's key closes it
            if (box->isVisible())
                box->done(QMessageBox::Ok);
        });
        h.main()->timerAllTimer();
        QVERIFY(box);
        QCOMPARE(text, u"Ваше время вышло!"_s);
        QCOMPARE(accessibleName, u"Ваше время вышло!"_s);
        QVERIFY(onTop);
        QVERIFY(modal);
        QVERIFY(onMain);
        QVERIFY(active);
        QVERIFY(focusOnOk);
        QVERIFY(!h.main()->isRunning());
        QCOMPARE(h.result(u"lblQuestsViewed"_s), u"0 (0%)"_s);
    }

    // Another base opened during a run ends that run without a result: neither of its
    // countdowns may fire over the new name window, end the new test or record it under the
    // old student's name.
    void openingABaseDropsTheRun_data() {
        QTest::addColumn<int>("minutes"); // the new base's limits
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("one");
        QTest::newRow("new base without limits") << 0 << 0 << 0;
        QTest::newRow("new base with both limits") << 0 << 20 << 5;
    }
    void openingABaseDropsTheRun() {
        QFETCH(int, minutes);
        QFETCH(int, seconds);
        QFETCH(int, one);
        Harness h;
        auto *all = h.main()->findChild<QTimer *>(u"timerAll"_s);
        auto *perQuestion = h.main()->findChild<QTimer *>(u"timerOne"_s);
        int evaluations = 0;
        connect(h.main()->testRun(), &TestRunModel::finished, [&] { ++evaluations; });
        h.open(timed(3, 0, 20, 5));
        h.app.frmInputName()->findChild<QLineEdit *>(u"editInputName"_s)->setText(u"Иванов"_s);
        h.accept();
        h.next();
        h.advance(4);
        tick(h);
        QVERIFY(h.open(timed(3, minutes, seconds, one)));
        QVERIFY(!all->isActive());
        QVERIFY(!perQuestion->isActive());
        QVERIFY(!h.main()->isRunning());
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:00"_s);
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:00"_s);
        QVERIFY(!h.button(u"btnNext"_s)->isEnabled());
        QCOMPARE(h.button(u"btnStart"_s)->text(), u"Начать"_s);
        QVERIFY(h.in<QTextEdit>(h.main(), u"richQuest"_s)->toPlainText().isEmpty());
        // Well past both of the old run's limits, the name window still open.
        h.advance(60);
        tick(h);
        QVERIFY(h.messages.isEmpty());
        QCOMPARE(evaluations, 0);
        QVERIFY(!h.results()->isVisible());

        h.app.frmInputName()->findChild<QLineEdit *>(u"editInputName"_s)->setText(u"Петров"_s);
        h.accept();
        QCOMPARE(h.main()->run().CurrentQuest, 0);
        tick(h);
        QVERIFY(h.messages.isEmpty());
        QVERIFY(h.main()->isRunning());
        h.next();
        h.next();
        h.next();
        QCOMPARE(evaluations, 1);
        QCOMPARE(h.main()->testRun()->evaluation()->userName, u"Петров"_s);
        QCOMPARE(h.main()->testRun()->evaluation()->ending, RunEnd::AllAnswered);
        QCOMPARE(h.result(u"lblQuestsViewed"_s), u"3 (100%)"_s);
    }

    // Reset pending: the countdowns run on against the old start times.
    void resetDoesNotRestartTheCountdowns() {
        Harness h;
        h.open(timed(3, 1, 0, 0));
        h.accept();
        h.advance(40);
        h.button(u"btnStart"_s)->click();
        h.main()->timerAllTimer();
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:20"_s);
        h.accept(); // takes new start times
        h.main()->timerAllTimer();
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:01:00"_s);
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestTimeLimits)
#include "tst_time_limits.moc"
