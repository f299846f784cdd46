// The evaluation of a run and the result window: extended-precision figures, "%1.f"
// rounding, the verdict at the pass mark, every label, the wrong-answer list and its help.

#include "tests/tester/tester_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextEdit>

#include <algorithm>

namespace orvant::testing {

using namespace orvant::tester;

class TestEvaluation : public QObject {
    Q_OBJECT

    // Runs a base of pattern.size() questions (or count) answering by pattern: 'R' right,
    // 'W' wrong, '-' no choice; "|" in the pattern ends the run there by the whole-test
    // expiry, "E" by Esc, the question on screen not counting.
    static void runPattern(Harness &h, const QString &pattern) {
        h.accept();
        for (const QChar c : pattern) {
            const int q = h.main()->run().CurrentQuest;
            const auto &question = h.main()->document().Base[static_cast<std::size_t>(q)];
            if (c == u'|') {
                h.advance(3600);
                h.main()->timerAllTimer();
                return;
            }
            if (c == u'E') {
                h.main()->endTestNow();
                return;
            }
            if (c == u'R')
                h.choose(question.RightAnswer);
            else if (c == u'W')
                h.choose(question.RightAnswer == 0 ? 1 : 0);
            h.next();
        }
    }

private slots:
    void formatFixed0_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("12.5") << 12.5 << u"13"_s;
        QTest::newRow("87.5") << 87.5 << u"88"_s;
        QTest::newRow("2.5") << 2.5 << u"3"_s;
        QTest::newRow("0.5") << 0.5 << u"1"_s;
        QTest::newRow("66.67") << 66.67 << u"67"_s;
        QTest::newRow("0.4") << 0.4 << u"0"_s;
        QTest::newRow("0") << 0.0 << u"0"_s;
        QTest::newRow("-0.4 never -0") << -0.4 << u"0"_s;
        QTest::newRow("-0.0") << -0.0 << u"0"_s;
        QTest::newRow("-2.5") << -2.5 << u"-3"_s;
        QTest::newRow("99.5") << 99.5 << u"100"_s;
        QTest::newRow("6.999999999999999") << 6.999999999999999 << u"7"_s;
        QTest::newRow("0.49999999999999994") << 0.49999999999999994 << u"0"_s;
        QTest::newRow("1e20") << 1e20 << u"100000000000000000000"_s;
    }
    void formatFixed0() {
        QFETCH(double, value);
        QFETCH(QString, shown);
        QCOMPARE(orvant::formatFixed0(value), shown);
    }

    // The stored grade keeps its extended-precision value; the verdict does not depend on it.
    void gradeAtThePassMark() {
        const Evaluation sevenOfNine = evaluate(std::vector<std::uint8_t>(7, 1), 9, 9, 9, 7);
        QVERIFY(sevenOfNine.grade < 7.0);
        QCOMPARE(sevenOfNine.grade, 6.999999999999999);
        QVERIFY(sevenOfNine.passed);
        const Evaluation threeOfNine = evaluate(std::vector<std::uint8_t>(3, 1), 9, 9, 3, 1);
        QCOMPARE(threeOfNine.grade, 1.0);
        QVERIFY(threeOfNine.passed);
    }

    // The verdict is exact: right × scale against pass mark × N. The exact grade is rounded
    // to hundredths, except that a failing grade is cut where rounding would reach the mark.
    void verdict_data() {
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("ballSys");
        QTest::addColumn<int>("validBall");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("exact");
        QTest::newRow("7 of 9, scale 9, mark 7: equal, passes")
            << 7 << 9 << 9 << 7 << true << QString();
        QTest::newRow("3 of 9, scale 3, mark 1: equal, passes")
            << 3 << 9 << 3 << 1 << true << QString();
        QTest::newRow("5 of 10, scale 5, mark 3: 2.5 fails")
            << 5 << 10 << 5 << 3 << false << u"2,50"_s;
        QTest::newRow("7 of 10, scale 5, mark 3: 3.5 passes")
            << 7 << 10 << 5 << 3 << true << u"3,50"_s;
        QTest::newRow("59 of 60, scale 3, mark 3: 2.95 fails")
            << 59 << 60 << 3 << 3 << false << u"2,95"_s;
        QTest::newRow("1 of 8, scale 5, mark 1: 0.625 rounds up")
            << 1 << 8 << 5 << 1 << false << u"0,63"_s;
        QTest::newRow("2 of 3, scale 10, mark 7: 6.667 rounds up")
            << 2 << 3 << 10 << 7 << false << u"6,67"_s;
        QTest::newRow("1 of 3, scale 5, mark 1: 1.667 rounds up, passes")
            << 1 << 3 << 5 << 1 << true << u"1,67"_s;
        // Rounded, these would read as the pass mark they fail against.
        QTest::newRow("599 of 600, scale 3, mark 3: 2.995 is cut")
            << 599 << 600 << 3 << 3 << false << u"2,99"_s;
        QTest::newRow("299 of 300, scale 1, mark 1: 0.9967 is cut")
            << 299 << 300 << 1 << 1 << false << u"0,99"_s;
        // Rounding up to a mark it does not fail against stays rounding.
        QTest::newRow("599 of 600, scale 3, mark 2: 2.995 rounds up")
            << 599 << 600 << 3 << 2 << true << u"3,00"_s;
        QTest::newRow("599 of 600, scale 3, mark 4: rounds up, fails")
            << 599 << 600 << 3 << 4 << false << u"3,00"_s;
        QTest::newRow("1 of 300, scale 1, mark 0: 0.0033")
            << 1 << 300 << 1 << 0 << true << u"0,00"_s;
        QTest::newRow("none right, mark 0 passes") << 0 << 4 << 5 << 0 << true << QString();
        QTest::newRow("all right, scale 10, mark 10") << 9 << 9 << 10 << 10 << true << QString();
        QTest::newRow("mark above the scale fails") << 9 << 9 << 5 << 6 << false << QString();
    }
    void verdict() {
        QFETCH(int, right);
        QFETCH(int, count);
        QFETCH(int, ballSys);
        QFETCH(int, validBall);
        std::vector<std::uint8_t> marks(static_cast<std::size_t>(count), MarkWrong);
        std::fill_n(marks.begin(), right, MarkRight);
        const Evaluation e = evaluate(marks, count, count, ballSys, validBall);
        QCOMPARE(e.right, right);
        QTEST(e.passed, "passed");
        QTEST(exactGrade(e), "exact");
    }

    void evaluation_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("ballSys");
        QTest::addColumn<int>("validBall");
        QTest::addColumn<QString>("viewed");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("grade");
        QTest::addColumn<bool>("passed");
        // Beside the grade sentence when the grade is not whole; empty: not shown.
        QTest::addColumn<QString>("exact");
        QTest::newRow("10 of 10, 7 right, scale 5")
            << u"RRRWRRWRWR"_s << 10 << 5 << 3 << u"10 (100%)"_s << u"7 (70%)"_s << u"3 (30%)"_s
            << u"4"_s << true << u"(точная оценка 3,50)"_s;
        QTest::newRow("10 of 10, 5 right, scale 5: 2.5 shows 3 and fails against 3")
            << u"RWRWRWRWRW"_s << 10 << 5 << 3 << u"10 (100%)"_s << u"5 (50%)"_s << u"5 (50%)"_s
            << u"3"_s << false << u"(точная оценка 2,50)"_s;
        // The grade 0.625 shows as 1 and still fails against 1.
        QTest::newRow("8 of 8, 1 right: both halves go up")
            << u"RWWWWWW-"_s << 8 << 5 << 1 << u"8 (100%)"_s << u"1 (13%)"_s << u"7 (88%)"_s
            << u"1"_s << false << u"(точная оценка 0,63)"_s;
        // The stored grade is 6.999999999999999, mathematically 7: equal to the mark, passes.
        QTest::newRow("9 of 9, 7 right, scale 9: shows 7, passes against 7")
            << u"RRRRRRRWW"_s << 9 << 9 << 7 << u"9 (100%)"_s << u"7 (78%)"_s << u"2 (22%)"_s
            << u"7"_s << true << QString();
        QTest::newRow("9 of 9, 3 right, scale 3: exactly 1, passes")
            << u"RRRWWWWWW"_s << 9 << 3 << 1 << u"9 (100%)"_s << u"3 (33%)"_s << u"6 (67%)"_s
            << u"1"_s << true << QString();
        QTest::newRow("expiry on the fourth of 10 after 2 right, 1 wrong")
            << u"RRW|"_s << 10 << 5 << 3 << u"3 (30%)"_s << u"2 (20%)"_s << u"1 (10%)"_s << u"1"_s
            << false << QString();
        QTest::newRow("expiry on the first question")
            << u"|"_s << 10 << 5 << 1 << u"0 (0%)"_s << u"0 (0%)"_s << u"0 (0%)"_s << u"0"_s
            << false << QString();
        // Each share is of its own count: nothing answered is nothing wrong.
        QTest::newRow("Esc at once") << u"E"_s << 10 << 5 << 1 << u"0 (0%)"_s << u"0 (0%)"_s
                                     << u"0 (0%)"_s << u"0"_s << false << QString();
        QTest::newRow("Esc on the third of 4 after 1 right, 1 wrong")
            << u"RWE"_s << 4 << 5 << 3 << u"2 (50%)"_s << u"1 (25%)"_s << u"1 (25%)"_s << u"1"_s
            << false << u"(точная оценка 1,25)"_s;
        QTest::newRow("all right on scale 10")
            << u"RRRR"_s << 4 << 10 << 10 << u"4 (100%)"_s << u"4 (100%)"_s << u"0 (0%)"_s
            << u"10"_s << true << QString();
    }
    void evaluation() {
        QFETCH(QString, pattern);
        QFETCH(int, count);
        QFETCH(int, ballSys);
        QFETCH(int, validBall);
        Harness h;
        orvant::BaseDocument d = makeBase(count, 3, count, ballSys, validBall);
        d.Header.TimeAllMin = 30;
        h.open(std::move(d));
        runPattern(h, pattern);
        QVERIFY(h.results()->isVisible());
        QCOMPARE(h.result(u"lblQuestsTotal"_s), QString::number(count));
        QTEST(h.result(u"lblQuestsViewed"_s), "viewed");
        QTEST(h.result(u"lblRightAnswers"_s), "right");
        QTEST(h.result(u"lblWrongAnswers"_s), "wrong");
        QTEST(h.result(u"lblOcenkaBig"_s), "grade");
        QFETCH(QString, grade);
        QCOMPARE(h.result(u"lblOcenka"_s),
                 u"Ваша оценка по %1 бальной системе равна %2"_s.arg(ballSys).arg(grade));
        QFETCH(bool, passed);
        QCOMPARE(h.result(u"lblVerdict"_s),
                 u"Так как зачетный балл в тесте равен %1, вы тест прошли %2."_s.arg(validBall).arg(
                     passed ? u"УСПЕШНО!"_s : u"НЕ УСПЕШНО!"_s));
        QFETCH(QString, exact);
        QLabel *exactLabel = h.in<QLabel>(h.results(), u"lblOcenkaExact"_s);
        QCOMPARE(exactLabel->isVisibleTo(h.results()), !exact.isEmpty());
        if (!exact.isEmpty()) {
            QCOMPARE(exactLabel->text(), exact);
            // Beside the sentence, on its line, and inside the window.
            const QRect sentence = h.in<QLabel>(h.results(), u"lblOcenka"_s)->geometry();
            QCOMPARE(exactLabel->y(), sentence.y());
            QVERIFY(exactLabel->x() > sentence.right());
            QVERIFY(exactLabel->geometry().right() < h.results()->width());
        }
    }

    // The large figure holds every grade of every scale, 10 included, without cutting it.
    void bigGradeShownInFull_data() {
        QTest::addColumn<int>("ballSys");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("0 on scale 10") << 10 << u"W"_s;
        for (int scale = 2; scale <= 10; ++scale)
            QTest::addRow("%d on scale %d", scale, scale) << scale << u"R"_s;
    }
    void bigGradeShownInFull() {
        QFETCH(int, ballSys);
        QFETCH(QString, pattern);
        Harness h;
        h.open(makeBase(1, 3, 1, ballSys, 1));
        runPattern(h, pattern);
        QLabel *big = h.in<QLabel>(h.results(), u"lblOcenkaBig"_s);
        const QString shown = pattern == u"R"_s ? QString::number(ballSys) : u"0"_s;
        QCOMPARE(big->text(), shown);
        QVERIFY(big->fontMetrics().horizontalAdvance(shown) <= big->contentsRect().width());
        // It keeps the top-right place of the window's table and stays inside the window.
        QCOMPARE(big->geometry().right(), 464 + 73 - 1);
        QCOMPARE(big->y(), 16);
        QVERIFY(big->x() >= 0);
    }

    void resultWindow() {
        Harness h;
        orvant::BaseDocument d = makeBase(6, 3, 6, 5, 3);
        d.Base[1].Quest.document()->setPlainText(u"Вопрос\nв две строки"_s);
        const QString wide = u"Вопрос 5,"_s + u" много длиннее строки списка"_s.repeated(4);
        d.Base[4].Quest.document()->setPlainText(wide);
        h.open(std::move(d));
        h.in<QLineEdit>(h.app.frmInputName(), u"editInputName"_s)->setText(u"Петрова"_s);
        h.waitUntil(QTime(9, 0, 0, 800));
        h.accept();
        h.waitUntil(QTime(9, 12, 5, 100));
        runPattern(h, u"RWRRWR"_s);
        TfrmCurrentResults *w = h.results();
        QCOMPARE(w->windowTitle(), u"Результаты теста по теме: \"Арифметика\""_s);
        QCOMPARE(h.result(u"lblName"_s), u"Петрова"_s);
        QCOMPARE(h.result(u"lblTestName"_s), u"Проверочный тест"_s);
        QCOMPARE(h.result(u"lblTestDescription"_s), u"Арифметика"_s);
        // Whole seconds of each moment, as the countdowns count.
        QCOMPARE(h.result(u"lblTimeElapsed"_s), u"0:12:04"_s);
        QCOMPARE(h.wrongRows(), (QStringList{u"[2] Вопрос в две строки (Тема 2)"_s,
                                             u"[5] %1 (Тема 5)"_s.arg(wide)}));
        // Rows of 13 px, one under the other; a row wider than the list can be scrolled to
        // its end, where the topic stands, and shows its whole text as a tooltip.
        QListWidget *list = w->wrongAnswers();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(list->visualItemRect(list->item(0)).height(), 13);
        QCOMPARE(list->visualItemRect(list->item(1)).top(), 13);
        QScrollBar *sideways = list->horizontalScrollBar();
        QVERIFY(sideways->isVisible());
        sideways->setValue(sideways->maximum());
        QVERIFY(list->visualItemRect(list->item(1)).right() <= list->viewport()->width());
        QVERIFY(list->item(1)->toolTip().contains(u"(Тема 5)"_s));
        QVERIFY(list->item(1)->toolTip().contains(u"длиннее строки списка"_s));
        // The row keeps the question's line break behind its one-line look.
        QCOMPARE(w->wrongAnswers()->item(0)->data(Qt::UserRole).toString(),
                 u"[2] Вопрос\nв две строки (Тема 2)"_s);
        QCOMPARE(h.main()->run().WrongQuestIndexes, (QStringList{u"1"_s, u"4"_s}));

        // A second evaluation replaces everything.
        h.in<QLineEdit>(h.app.frmInputName(), u"editInputName"_s)->setText(u"Сидоров"_s);
        h.button(u"btnStart"_s)->click();
        runPattern(h, u"RRRRRW"_s);
        QCOMPARE(h.result(u"lblName"_s), u"Сидоров"_s);
        QCOMPARE(h.wrongRows(), QStringList{u"[6] Вопрос 6 (Тема 6)"_s});
        QCOMPARE(h.main()->run().WrongQuestIndexes, QStringList{u"5"_s});
        QCOMPARE(h.result(u"lblRightAnswers"_s), u"5 (83%)"_s);
    }

    // After shuffling the number in brackets is the position in the run.
    void rowsFollowTheRunOrder() {
        Harness h;
        orvant::BaseDocument d = makeBase(4);
        d.Header.Shuffle = 1;
        h.open(std::move(d));
        runPattern(h, u"WRRW"_s);
        const auto &base = h.main()->document().Base;
        QCOMPARE(
            h.wrongRows(),
            (QStringList{u"[1] %1 (%2)"_s.arg(base[0].Quest.plainText(),
                                              base[0].Answers[0].HelpDescription.toString()),
                         u"[4] %1 (%2)"_s.arg(base[3].Quest.plainText(),
                                              base[3].Answers[0].HelpDescription.toString())}));
    }

    void helpButtons() {
        Harness h;
        h.open(makeBase(3));
        runPattern(h, u"RWW"_s);
        QPushButton *jump = h.in<QPushButton>(h.results(), u"btnHelpJump"_s);
        QPushButton *theme = h.in<QPushButton>(h.results(), u"btnThemeHelp"_s);

        jump->click(); // no row selected: nothing
        QVERIFY(h.help.calls.isEmpty());
        QVERIFY(h.main()->helpFile().isEmpty());

        theme->click();
        QCOMPARE(h.help.calls, QStringList{u"contents:arith.hlp"_s});

        h.results()->wrongAnswers()->setCurrentRow(1);
        jump->click();
        QCOMPARE(h.help.calls.last(), u"jump:arith.hlp#topic_3"_s);
        QCOMPARE(h.main()->helpFile(), u"arith.hlp"_s);

        // "Справка по:" opens the base's file at its contents whatever the jump showed.
        h.main()->findChild<QAction *>(u"N2"_s)->trigger();
        QCOMPARE(h.help.calls.last(), u"contents:arith.hlp"_s);
        QCOMPARE(h.main()->helpFile(), u"arith.hlp"_s);

        // A base opened since: the row still opens the topic of its own question, in the
        // help file of the base it was evaluated with.
        orvant::BaseDocument small = makeBase(1);
        small.Header.HelpFileName.setString(u"other.hlp"_s);
        small.Base[0].Answers[0].HelpSection.setString(u"other_topic"_s);
        h.open(std::move(small));
        h.results()->wrongAnswers()->setCurrentRow(1);
        jump->click();
        QCOMPARE(h.help.calls.last(), u"jump:arith.hlp#topic_3"_s);
        QCOMPARE(h.main()->helpFile(), u"arith.hlp"_s);
        h.main()->findChild<QAction *>(u"N2"_s)->trigger();
        QCOMPARE(h.help.calls.last(), u"contents:other.hlp"_s);
    }

    // Each row keeps its topic: questions put in another order afterwards, as the next
    // shuffled run does, change nothing of what the rows open.
    void rowsKeepTheirTopics() {
        Harness h;
        h.open(makeBase(4));
        runPattern(h, u"WRRW"_s);
        auto &base = h.main()->document().Base;
        std::reverse(base.begin(), base.end());
        QListWidget *list = h.results()->wrongAnswers();
        QPushButton *jump = h.in<QPushButton>(h.results(), u"btnHelpJump"_s);
        list->setCurrentRow(0);
        jump->click();
        QCOMPARE(h.help.calls.last(), u"jump:arith.hlp#topic_1"_s);
        list->setCurrentRow(1);
        jump->click();
        QCOMPARE(h.help.calls.last(), u"jump:arith.hlp#topic_4"_s);
        // Nor does a change of the question's own help field after the evaluation.
        base[0].Answers[0].HelpSection.setString(u"changed"_s);
        jump->click();
        QCOMPARE(h.help.calls.last(), u"jump:arith.hlp#topic_4"_s);
    }

    void helpJumpWithoutFileOrAnswers() {
        Harness h;
        orvant::BaseDocument d = makeBase(2);
        d.Header.HelpFileName.setString(QString());
        d.Base[1].Answers[0].HelpSection.setString(QString());
        h.open(std::move(d));
        runPattern(h, u"WW"_s);
        QPushButton *jump = h.in<QPushButton>(h.results(), u"btnHelpJump"_s);
        h.results()->wrongAnswers()->setCurrentRow(0);
        jump->click(); // no application help file: no call
        QVERIFY(h.help.calls.isEmpty());
        h.in<QPushButton>(h.results(), u"btnThemeHelp"_s)->click();
        QCOMPARE(h.help.calls, QStringList{u"contents:"_s});

        // An empty topic is passed as it is; a question without answers jumps nowhere.
        orvant::BaseDocument e = makeBase(2);
        e.Base[1].Answers[0].HelpSection.setString(QString());
        e.Base[0].Answers.clear();
        h.open(std::move(e));
        runPattern(h, u"-W"_s);
        QCOMPARE(h.wrongRows(), (QStringList{u"[1] Вопрос 1 ()"_s, u"[2] Вопрос 2 (Тема 2)"_s}));
        h.results()->wrongAnswers()->setCurrentRow(1);
        jump->click();
        QCOMPARE(h.help.calls.last(), u"jump:arith.hlp#"_s);
        const int calls = h.help.calls.size();
        h.results()->wrongAnswers()->setCurrentRow(0);
        jump->click();
        QCOMPARE(h.help.calls.size(), calls);
    }

    // From the keyboard: the first Down in the list chooses the row under the focus frame,
    // the next one the row below; Esc closes the window.
    void keyboardInTheResultWindow() {
        Harness h;
        h.open(makeBase(3));
        runPattern(h, u"WRW"_s);
        TfrmCurrentResults *w = h.results();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QListWidget *list = w->wrongAnswers();
        list->setFocus(Qt::TabFocusReason);
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(list->selectedItems().isEmpty());
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->selectedItems(), QList<QListWidgetItem *>{list->item(0)});
        h.in<QPushButton>(w, u"btnHelpJump"_s)->click();
        QCOMPARE(h.help.calls.last(), u"jump:arith.hlp#topic_1"_s);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->selectedItems(), QList<QListWidgetItem *>{list->item(1)});
        QTest::keyClick(list, Qt::Key_Escape);
        QVERIFY(!w->isVisible());
    }

    void closeHidesTheWindow() {
        Harness h;
        h.open(makeBase(1));
        runPattern(h, u"R"_s);
        QVERIFY(h.results()->isVisible());
        h.in<QAbstractButton>(h.results(), u"btnClose"_s)->click();
        QVERIFY(!h.results()->isVisible());
        // A new run neither shows nor clears it.
        h.button(u"btnStart"_s)->click();
        h.accept();
        QVERIFY(!h.results()->isVisible());
        QCOMPARE(h.result(u"lblRightAnswers"_s), u"1 (100%)"_s);
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestEvaluation)
#include "tst_evaluation.moc"
