// The two countdowns, on an injected clock: labels, expiry, the per-question press of
// "Далее", midnight, late ticks and the one evaluation per run.

#include "tester_fixture.h"

#include <QTextEdit>
#include <QTimer>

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

    void secondsOfTheDay() {
        QCOMPARE(TimeToSeconds(QTime(1, 2, 3, 999)), qint64(3723));
        QCOMPARE(SecondsBetween(QTime(10, 0, 0, 900), QTime(10, 0, 1, 100)), qint64(1));
        QCOMPARE(SecondsBetween(QTime(23, 59, 50), QTime(0, 0, 5)), qint64(15));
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
        h.clock = QTime(10, 0, 0, 700);
        h.open(timed(3, 1, 30, 20));
        h.accept();
        tick(h);
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:01:30"_s);
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:20"_s);
        h.clock = QTime(10, 0, 1, 200); // half a second later, but the next whole second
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

    // The per-question countdown ends the run while the whole-test message is open: the
    // whole-test expiry must not lower CurrentQuest and evaluate a second time.
    void oneEvaluationPerRun() {
        Harness h;
        h.open(timed(2, 0, 30, 10));
        h.accept();
        h.choose(rightOf(1));
        h.next();
        h.advance(30);
        h.whileMessageOpen = [&h] {
            h.choose(rightOf(2));
            h.main()->timerOneTimer(); // expires on the last question: FinishTest
            QVERIFY(!h.main()->isRunning());
        };
        h.main()->timerAllTimer();
        QCOMPARE(h.messages.size(), 1);
        QCOMPARE(h.main()->run().CurrentQuest, 1);
        QCOMPARE(h.result(u"lblQuestsViewed"_s), u"2 (100%)"_s);
        QCOMPARE(h.result(u"lblRightAnswers"_s), u"2 (100%)"_s);
    }

    // A per-question expiry that is not on the last question, while the message is open, moves
    // on; the whole-test steps then count the questions before the one on screen.
    void perQuestionPressWhileMessageOpen() {
        Harness h;
        h.open(timed(3, 0, 30, 10));
        h.accept();
        h.advance(30);
        h.whileMessageOpen = [&h] { h.main()->timerOneTimer(); };
        h.main()->timerAllTimer();
        QCOMPARE(h.main()->run().CurrentQuest, 0);
        QCOMPARE(h.result(u"lblQuestsViewed"_s), u"1 (33%)"_s);
        QCOMPARE(h.wrongRows(), QStringList{u"[1] Вопрос 1 (Тема 1)"_s});
    }

    void midnight() {
        Harness h;
        h.clock = QTime(23, 59, 30);
        h.open(timed(2, 1, 0, 0));
        h.accept();
        h.clock = QTime(0, 0, 10);
        h.main()->timerAllTimer();
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:20"_s);
        QVERIFY(h.main()->isRunning());
        h.clock = QTime(0, 0, 30);
        h.main()->timerAllTimer();
        QCOMPARE(h.messages.size(), 1);
        QCOMPARE(h.result(u"lblTimeElapsed"_s), u"0:01:00"_s);
    }

    void midnightPerQuestion() {
        Harness h;
        h.clock = QTime(23, 59, 55);
        h.open(timed(2, 0, 0, 10));
        h.accept();
        h.clock = QTime(0, 0, 4);
        h.main()->timerOneTimer();
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:01"_s);
        h.clock = QTime(0, 0, 5);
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

QTEST_MAIN(TestTimeLimits)
#include "tst_time_limits.moc"
