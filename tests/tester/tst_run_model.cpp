// The run model without windows: the state table driven by its events, the countdowns over
// an injected monotonic clock, and the Evaluation value a run ends in.

#include "run/run_model.h"

// The model and what it includes are widget-free.
#ifdef QWIDGET_H
#error "the run model includes a widget header"
#endif
// It runs under a QGuiApplication (QTEST_MAIN without Qt Widgets linked).
#ifdef QT_WIDGETS_LIB
#error "the run model's suite links Qt Widgets"
#endif

#include "tests/tester/run_fixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using Phase = TestRunModel::Phase;

namespace {

// The fixture's base with two answers a question unless told otherwise.
orvant::BaseDocument base(int questions, int answers = 2) {
    return makeBase(questions, answers);
}

// A model on clocks the test moves: the time of day and the monotonic clock go on together.
struct Clocks {
    QTime clock{10, 0, 0};
    MonoTime monotonic = 5'000'000;
    void advance(qint64 ms) {
        clock = clock.addMSecs(int(ms));
        monotonic += ms;
    }
    void attach(TestRunModel &run) {
        run.setTimeSource([this] { return clock; });
        run.setMonotonicSource([this] { return monotonic; });
        run.setDateSource([] { return QDate(2024, 3, 5); });
    }
};

int rightOf(const TestRunModel &run) {
    return run.document().Base[static_cast<std::size_t>(run.state().CurrentQuest)].RightAnswer;
}

} // namespace

class TestRunModelSuite : public QObject {
    Q_OBJECT

private slots:
    // Each event letter of script, then the phase: o open a base of 3 questions (time limit
    // 60 s), a accept the name, r / w answer right / wrong, s start ("Начать" / "Сброс"),
    // e Esc, t the whole-test limit runs out and its message is closed, q quit.
    void stateTable_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<Phase>>("phases");
        QTest::addColumn<int>("currentQuest");
        QTest::addColumn<bool>("evaluated");
        using P = Phase;
        QTest::newRow("a whole run")
            << u"oarwr"_s
            << QList<P>{P::WaitingForName, P::Running, P::Running, P::Running, P::Finished} << 2
            << true;
        QTest::newRow("Начать after the end asks the name again")
            << u"oarwrs"_s << QList<P>{P::WaitingForName, P::Running,  P::Running,
                                       P::Running,        P::Finished, P::WaitingForName}
            << 0 << true;
        QTest::newRow("Сброс keeps the run going")
            << u"oarsr"_s
            << QList<P>{P::WaitingForName, P::Running, P::Running, P::ResetPending, P::ResetPending}
            << 1 << false;
        // The run on the old base ends without a result; a pending expiry of it is dropped.
        QTest::newRow("opening while running drops the run")
            << u"oaro"_s << QList<P>{P::WaitingForName, P::Running, P::Running, P::WaitingForName}
            << 0 << false;
        QTest::newRow("opening after Сброс drops the run")
            << u"oarso"_s
            << QList<P>{P::WaitingForName, P::Running, P::Running, P::ResetPending,
                        P::WaitingForName}
            << 0 << false;
        QTest::newRow("the run ends before the name is taken")
            << u"oaswrr"_s << QList<P>{P::WaitingForName, P::Running,      P::ResetPending,
                                       P::ResetPending,   P::ResetPending, P::Finished}
            << 2 << true;
        QTest::newRow("then the name starts afresh")
            << u"oaswrra"_s
            << QList<P>{P::WaitingForName, P::Running,  P::ResetPending, P::ResetPending,
                        P::ResetPending,   P::Finished, P::Running}
            << 0 << true;
        QTest::newRow("Esc on the second question")
            << u"oare"_s << QList<P>{P::WaitingForName, P::Running, P::Running, P::Finished} << 0
            << true;
        QTest::newRow("Esc without a run does nothing")
            << u"oe"_s << QList<P>{P::WaitingForName, P::WaitingForName} << 0 << false;
        QTest::newRow("time up on the first question")
            << u"oat"_s << QList<P>{P::WaitingForName, P::Running, P::Finished} << -1 << true;
        QTest::newRow("time up after Сброс, then afresh")
            << u"oarsta"_s << QList<P>{P::WaitingForName, P::Running,  P::Running,
                                       P::ResetPending,   P::Finished, P::Running}
            << 0 << true;
        QTest::newRow("quitting drops the run")
            << u"oarq"_s << QList<P>{P::WaitingForName, P::Running, P::Running, P::Finished} << 1
            << false;
        QTest::newRow("no base: nothing to start")
            << u"sa"_s << QList<P>{P::NoBase, P::NoBase} << 0 << false;
    }
    void stateTable() {
        QFETCH(QString, script);
        QFETCH(QList<Phase>, phases);
        Clocks clocks;
        TestRunModel run;
        clocks.attach(run);
        QCOMPARE(run.phase(), Phase::NoBase);
        QList<Phase> seen;
        for (const QChar event : script) {
            switch (event.unicode()) {
            case u'o': {
                orvant::BaseDocument d = base(3);
                d.Header.TimeAllMin = 1;
                QVERIFY(run.openBase(std::move(d)).ok());
                break;
            }
            case u'a':
                run.acceptName(u"Иванов"_s);
                break;
            case u'r':
                run.next(rightOf(run));
                break;
            case u'w':
                run.next(-1);
                break;
            case u's':
                run.start();
                break;
            case u'e':
                run.escape();
                break;
            case u't':
                clocks.advance(61'000);
                QVERIFY(run.tickTest().expired());
                run.confirmTimeUp();
                break;
            case u'q':
                run.abandon();
                break;
            }
            seen << run.phase();
            QCOMPARE(run.isRunning(),
                     run.phase() == Phase::Running || run.phase() == Phase::ResetPending);
        }
        QCOMPARE(seen, phases);
        QTEST(run.state().CurrentQuest, "currentQuest");
        // Only a run that reached its evaluation has one; quitting leaves none.
        QTEST(run.evaluation().has_value(), "evaluated");
    }

    // A base that cannot be tested changes nothing, and the caller keeps it.
    void refusedBaseChangesNothing() {
        TestRunModel run;
        QSignalSpy phases(&run, &TestRunModel::phaseChanged);
        orvant::BaseDocument unscaled = base(2);
        unscaled.Header.BallSys = 0;
        const orvant::Status refused = run.openBase(std::move(unscaled));
        QCOMPARE(refused.code(), orvant::Status::Code::Refused);
        QVERIFY(refused.message().contains(u"бальная система"_s));
        QCOMPARE(unscaled.Base.size(), std::size_t(2));
        QCOMPARE(run.phase(), Phase::NoBase);
        QVERIFY(phases.isEmpty());

        QVERIFY(run.openBase(base(3)).ok());
        run.acceptName(u"А"_s);
        run.next(-1);
        QVERIFY(!run.openBase(orvant::BaseDocument()).ok());
        QCOMPARE(run.phase(), Phase::Running);
        QCOMPARE(run.document().Base.size(), std::size_t(3));
        QCOMPARE(run.state().Marks, (std::vector<std::uint8_t>{MarkWrong, 0, 0, 0}));
        QCOMPARE(run.state().CurrentQuest, 1);
    }

    // One rule decides what the test program refuses: the model opens exactly the bases
    // without a refusal, and the check calls exactly those an error; whatever else it finds
    // is a warning, as the test runs with it.
    void refusalIsOneRule_data() {
        QTest::addColumn<QString>("defect");
        QTest::addColumn<bool>("refused");
        QTest::newRow("none") << QString() << false;
        QTest::newRow("no questions") << u"no questions"_s << true;
        QTest::newRow("BallSys 0") << u"ballsys 0"_s << true;
        QTest::newRow("damaged RTF") << u"damaged"_s << true;
        QTest::newRow("UsedQuestsNum 0") << u"used 0"_s << false;
        QTest::newRow("UsedQuestsNum above the count") << u"used 9"_s << false;
        QTest::newRow("right answer missing") << u"no right"_s << false;
        QTest::newRow("question without answers") << u"no answers"_s << false;
        QTest::newRow("ValidBall above BallSys") << u"validball"_s << false;
    }
    void refusalIsOneRule() {
        QFETCH(QString, defect);
        QFETCH(bool, refused);
        auto make = [&] {
            orvant::BaseDocument d = base(3);
            if (defect == u"no questions"_s)
                d.Base.clear();
            else if (defect == u"ballsys 0"_s)
                d.Header.BallSys = 0;
            else if (defect == u"damaged"_s) {
                // A fresh holder, as a base read from a file has it.
                d.Base[1].Quest = orvant::RichText();
                (void)d.Base[1].Quest.load("{\\rt f1\\ansi x}");
            } else if (defect == u"used 0"_s)
                d.Header.UsedQuestsNum = 0;
            else if (defect == u"used 9"_s)
                d.Header.UsedQuestsNum = 9;
            else if (defect == u"no right"_s)
                d.Base[0].RightAnswer = 7;
            else if (defect == u"no answers"_s)
                d.Base[2].Answers.clear();
            else if (defect == u"validball"_s)
                d.Header.ValidBall = 6;
            return d;
        };
        const orvant::BaseDocument document = make();
        QCOMPARE(!orvant::refusalsOf(document).empty(), refused);
        QCOMPARE(orvant::refusalMessage(document).isEmpty(), !refused);
        bool error = false, warning = false;
        for (const orvant::BaseProblem &problem : orvant::checkBase(document))
            (problem.kind == orvant::BaseProblem::Error ? error : warning) = true;
        QCOMPARE(error, refused);
        QCOMPARE(warning, !refused && !defect.isEmpty());

        TestRunModel run;
        QCOMPARE(run.openBase(make()).ok(), !refused);
        QCOMPARE(run.phase(), refused ? Phase::NoBase : Phase::WaitingForName);
        if (!refused) // the count the run asks follows the same base
            QCOMPARE(run.count(), orvant::runCount(document));
    }

    // The countdowns start when the first question is on screen: time spent putting it there
    // (a long text) is not taken from the student.
    void clocksStartWhenShown() {
        TestRunModel run;
        Clocks clocks;
        clocks.attach(run);
        orvant::BaseDocument b = base(2);
        b.Header.TimeAllSec = 60;
        QVERIFY(run.openBase(std::move(b)).ok());
        run.startClocks(); // no run yet: nothing to start
        QVERIFY(!run.isRunning());
        connect(&run, &TestRunModel::runBegun, this, [&] {
            clocks.advance(20'000); // the window takes 20 s to show the question
            run.startClocks();
        });
        run.acceptName(u"А"_s);
        QCOMPARE(run.state().TestStartTime, QTime(10, 0, 20));
        QCOMPARE(run.state().QuestStartTime, QTime(10, 0, 20));
        QCOMPARE(run.state().TestStartInstant, MonoTime(5'020'000));
        QCOMPARE(run.state().QuestStartInstant, MonoTime(5'020'000));
    }

    // What each event emits, in order, for the windows to show.
    void signalsOfARun() {
        TestRunModel run;
        QStringList log;
        connect(&run, &TestRunModel::baseOpened, this, [&] { log << u"base"_s; });
        connect(&run, &TestRunModel::nameWanted, this, [&] { log << u"name"_s; });
        connect(&run, &TestRunModel::runBegun, this, [&] { log << u"begun"_s; });
        connect(&run, &TestRunModel::marksChanged, this, [&] { log << u"marks"_s; });
        connect(&run, &TestRunModel::questionChanged, this,
                [&](int index) { log << u"question %1"_s.arg(index); });
        connect(&run, &TestRunModel::finished, this, [&](const Evaluation &e) {
            log << u"finished %1"_s.arg(e.right);
            QCOMPARE(run.phase(), Phase::Finished); // observers see the new phase
        });
        run.openBase(base(2));
        run.acceptName(u"А"_s);
        run.next(rightOf(run));
        run.next(-1);
        QCOMPARE(log, (QStringList{u"base"_s, u"marks"_s, u"name"_s, u"begun"_s, u"marks"_s,
                                   u"question 1"_s, u"marks"_s, u"finished 1"_s}));
    }

    void countdowns() {
        Clocks clocks;
        TestRunModel run;
        clocks.attach(run);
        orvant::BaseDocument d = base(3);
        d.Header.TimeAllSec = 30;
        d.Header.TimeOne = 10;
        run.openBase(std::move(d));
        clocks.advance(700);
        run.acceptName(u"А"_s);
        QCOMPARE(run.tickTest().remaining, qint64(30));
        QCOMPARE(run.tickQuest().remaining, qint64(10));
        // Whole seconds of each moment: half a second on is the next second.
        clocks.advance(500);
        QCOMPARE(run.tickTest().remaining, qint64(29));
        QCOMPARE(run.tickQuest().remaining, qint64(9));
        // A clock change moves the time of day only.
        clocks.clock = clocks.clock.addSecs(-3600);
        QCOMPARE(run.tickTest().remaining, qint64(29));
        // The per-question countdown starts anew with each question.
        clocks.advance(9'000);
        QVERIFY(run.tickQuest().expired());
        run.next(-1);
        QCOMPARE(run.tickQuest().remaining, qint64(10));
        QCOMPARE(run.tickTest().remaining, qint64(20));

        // The whole-test expiry: pending from its tick, the per-question countdown holds
        // until the message is closed, and the time taken ends at the tick.
        clocks.advance(22'000);
        const TestRunModel::Countdown all = run.tickTest();
        QVERIFY(all.expired());
        QCOMPARE(all.remaining, qint64(-2));
        QVERIFY(!run.tickQuest().limited);
        QVERIFY(run.isRunning());
        clocks.advance(45'000);
        run.confirmTimeUp();
        QCOMPARE(run.phase(), Phase::Finished);
        QCOMPARE(run.state().CurrentQuest, 0);
        // 31.5 s after the start: the exact difference cut down, not whole seconds of each end.
        QCOMPARE(run.evaluation()->elapsedSeconds, qint64(31));
        QCOMPARE(run.evaluation()->ending, RunEnd::TimeUp);
        // A second confirmation has nothing to confirm.
        run.confirmTimeUp();
        QCOMPARE(run.state().CurrentQuest, 0);
    }

    void noLimits() {
        TestRunModel run;
        run.openBase(base(2));
        run.acceptName(u"А"_s);
        QVERIFY(!run.tickTest().limited);
        QVERIFY(!run.tickQuest().limited);
    }

    // A run begun while the expiry message was open is not the one that ran out.
    void expiryLeavesANewRunAlone() {
        Clocks clocks;
        TestRunModel run;
        clocks.attach(run);
        orvant::BaseDocument d = base(3);
        d.Header.TimeAllSec = 10;
        run.openBase(std::move(d));
        run.acceptName(u"А"_s);
        clocks.advance(10'000);
        QVERIFY(run.tickTest().expired());
        run.start();
        run.acceptName(u"Б"_s);
        run.confirmTimeUp();
        QCOMPARE(run.phase(), Phase::Running);
        QVERIFY(!run.evaluation());
        QCOMPARE(run.tickTest().remaining, qint64(10));
    }

    // How a run ends is kept in its evaluation, with the questions that count.
    void endings_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("ending");
        QTest::addColumn<int>("answered");
        QTest::newRow("last answer") << u"next"_s << int(RunEnd::AllAnswered) << 3;
        QTest::newRow("per-question expiry on the last")
            << u"one"_s << int(RunEnd::AllAnswered) << 3;
        QTest::newRow("whole-test expiry") << u"all"_s << int(RunEnd::TimeUp) << 2;
        QTest::newRow("Esc") << u"escape"_s << int(RunEnd::Escaped) << 2;
    }
    void endings() {
        QFETCH(QString, how);
        QFETCH(int, ending);
        Clocks clocks;
        TestRunModel run;
        clocks.attach(run);
        orvant::BaseDocument d = base(3);
        d.Header.TimeAllMin = 1;
        d.Header.TimeOne = 15;
        run.openBase(std::move(d));
        run.acceptName(u"А"_s);
        run.next(rightOf(run));
        run.next(rightOf(run));
        clocks.advance(20'000);
        if (how == u"next"_s) {
            run.next(rightOf(run));
        } else if (how == u"one"_s) {
            QVERIFY(run.tickQuest().expired());
            run.next(rightOf(run)); // the window presses "Далее" with the choice on screen
        } else if (how == u"all"_s) {
            clocks.advance(40'000);
            QVERIFY(run.tickTest().expired());
            run.confirmTimeUp();
        } else {
            run.escape();
        }
        QVERIFY(run.evaluation());
        QCOMPARE(int(run.evaluation()->ending), ending);
        QTEST(run.evaluation()->answered, "answered");
    }

    // The value holds everything the result window shows and the journal records, and
    // stays as it was whatever happens to the base afterwards.
    void evaluationIsComplete() {
        Clocks clocks;
        TestRunModel run;
        clocks.attach(run);
        orvant::BaseDocument d = base(4);
        d.Base[1].Quest.document()->setPlainText(u"Вопрос\nв две строки"_s);
        d.Base[3].Answers.clear();
        run.openBase(std::move(d));
        clocks.clock = QTime(9, 0, 0, 800);
        run.acceptName(u"Петрова"_s);
        run.next(rightOf(run));
        run.next(-1);
        run.next(rightOf(run));
        clocks.advance(724'300);
        run.next(0);
        const Evaluation e = *run.evaluation();

        QCOMPARE(e.userName, u"Петрова"_s);
        QCOMPARE(e.baseName, u"Проверочный тест"_s);
        QCOMPARE(e.description, u"Арифметика"_s);
        QCOMPARE(e.helpFile, u"arith.hlp"_s);
        QCOMPARE(e.count, 4);
        QCOMPARE(e.ballSys, 5);
        QCOMPARE(e.validBall, 3);
        QCOMPARE(e.ending, RunEnd::AllAnswered);
        QCOMPARE(e.date, QDate(2024, 3, 5));
        QCOMPARE(e.startTime, QTime(9, 0, 0, 800));
        QCOMPARE(e.endTime, QTime(9, 12, 5, 100));
        QCOMPARE(e.elapsedSeconds, qint64(724));
        QCOMPARE(e.answered, 4);
        QCOMPARE(e.right, 2);
        QCOMPARE(e.wrong, 2);
        QCOMPARE(e.rightPercent, 50.0);
        QCOMPARE(e.grade, 2.5);
        QVERIFY(!e.passed);
        QVERIFY(!e.gradeWhole);
        QCOMPARE(e.gradeHundredths, qint64(250));

        QCOMPARE(e.texts.caption, u"Результаты теста по теме: \"Арифметика\""_s);
        QCOMPARE(e.texts.elapsed, u"0:12:04"_s);
        QCOMPARE(e.texts.total, u"4"_s);
        QCOMPARE(e.texts.viewed, u"4 (100%)"_s);
        QCOMPARE(e.texts.right, u"2 (50%)"_s);
        QCOMPARE(e.texts.wrong, u"2 (50%)"_s);
        QCOMPARE(e.texts.bigGrade, u"3"_s);
        QCOMPARE(e.texts.grade, u"Ваша оценка по 5 бальной системе равна 3"_s);
        QCOMPARE(e.texts.exact, u"2,50"_s);
        QCOMPARE(e.texts.verdict, u"НЕ УСПЕШНО!"_s);
        QCOMPARE(e.texts.verdictSentence,
                 u"Так как зачетный балл в тесте равен 3, вы тест прошли НЕ УСПЕШНО!."_s);

        QCOMPARE(e.rows.size(), std::size_t(2));
        QCOMPARE(e.rows[0].position, 1);
        QCOMPARE(e.rows[0].text, u"[2] Вопрос\nв две строки (Тема 2)"_s);
        QCOMPARE(e.rows[0].topic, u"topic_2"_s);
        QVERIFY(e.rows[0].hasTopic);
        // A question without answers: no topic, an empty description.
        QCOMPARE(e.rows[1].text, u"[4] Вопрос 4 ()"_s);
        QVERIFY(!e.rows[1].hasTopic);
        QCOMPARE(e.WrongQuestIndexes, (QStringList{u"1"_s, u"3"_s}));
        QCOMPARE(run.state().WrongQuestIndexes, e.WrongQuestIndexes);

        // Another base and another run leave the value as it was.
        run.openBase(base(1));
        run.acceptName(u"Сидоров"_s);
        QCOMPARE(e.rows[0].topic, u"topic_2"_s);
        QCOMPARE(e.userName, u"Петрова"_s);
        QCOMPARE(run.evaluation()->userName, u"Петрова"_s); // until the next evaluation
    }

    // Shuffled runs ask in the order after ShuffleBase, and the rows follow that order.
    void shuffledOrder() {
        TestRunModel run;
        QList<quint32> script{0, 2};
        // 4n + 1 = 13 exchanges: the first swaps questions 1 and 3, the rest draw 0 twice.
        run.setShuffleDraw(
            [&script](quint32) { return script.isEmpty() ? 0u : script.takeFirst(); });
        orvant::BaseDocument d = base(3);
        d.Header.Shuffle = 1;
        run.openBase(std::move(d));
        run.acceptName(u"А"_s);
        QCOMPARE(run.document().Base[0].Quest.plainText(), u"Вопрос 3"_s);
        run.next(-1);
        run.next(rightOf(run));
        run.next(rightOf(run));
        QCOMPARE(run.evaluation()->rows.size(), std::size_t(1));
        QCOMPARE(run.evaluation()->rows[0].text, u"[1] Вопрос 3 (Тема 3)"_s);
        QCOMPARE(run.evaluation()->rows[0].topic, u"topic_3"_s);
    }

    // One shuffled order serves the questions and their places in the file, run after run,
    // and it is the order ShuffleBase gives for the same draws.
    void shuffleKeepsFilePlaces() {
        TestRunModel run;
        run.setShuffleDraw(seededDraw(7));
        orvant::BaseDocument d = base(9);
        d.Header.Shuffle = 1;
        std::vector<orvant::TDataBase> alone = base(9).Base;
        ShuffleBase(alone, 7);
        run.openBase(std::move(d));
        for (int round = 0; round < 2; ++round) {
            run.acceptName(u"А"_s);
            const auto &shuffled = run.document().Base;
            QCOMPARE(run.fileOrder().size(), shuffled.size());
            for (std::size_t i = 0; i < shuffled.size(); ++i)
                QCOMPARE(shuffled[i].Quest.plainText(), u"Вопрос %1"_s.arg(run.fileOrder()[i] + 1));
            if (round == 0) {
                for (std::size_t i = 0; i < shuffled.size(); ++i)
                    QCOMPARE(shuffled[i].Quest.plainText(), alone[i].Quest.plainText());
                QVERIFY(run.fileOrder() != std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
            }
            run.escape();
            run.start();
        }
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestRunModelSuite)
#include "tst_run_model.moc"
