// Every attempt on record: a run that ends without an evaluation (the program closed, another
// base opened, "Сброс") is recorded once with what it answered and how it ended, and shown in
// the results table; opening another base during a run leaves no countdown of it behind; a
// run cut off (the program killed with SIGKILL) is found at the next start of the real
// program and recorded once, even when two start at once.

#include "tests/tester/tester_fixture.h"

#include "tests/support/process_run.h"

#include "base/base_file.h"
#include "journal/journal.h"

#include "stats/analysis_model.h"
#include "tester/analysis.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

namespace orvant::testing {

using namespace orvant::tester;

namespace {

void settle(TesterApp &app) {
    for (int i = 0; i < 3; ++i) {
        app.journal()->waitForIdle();
        QCoreApplication::processEvents();
    }
}

// Every record of the journal, those without an evaluation too.
std::vector<orvant::JournalRecord> everyRecord(const QString &location) {
    std::vector<orvant::JournalRecord> records;
    if (!QFileInfo::exists(location))
        return records;
    orvant::Status status;
    std::unique_ptr<orvant::JournalStore> store = orvant::openJournalStore(location, &status);
    orvant::JournalFilter every;
    every.withUnevaluated = true;
    if (store)
        status = store->list(every, true, &records);
    if (!status)
        qWarning("%s", qPrintable(status.message()));
    return records;
}

int runMarks(const QString &spool) {
    int count = -1;
    orvant::LocalStore(spool).runMarkCount(&count);
    return count;
}

orvant::BaseDocument timed(int questions, int minutes, int seconds) {
    orvant::BaseDocument d = makeBase(questions);
    d.Header.TimeAllMin = minutes;
    d.Header.TimeAllSec = seconds;
    return d;
}

} // namespace

class TestAttempts : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_journal;
    const QString m_spool = QString::fromStdString(journalIsolation.journalFile());

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_journal = m_dir->filePath(u"journal.sqlite"_s);
        qputenv("ORVANT_JOURNAL", m_journal.toUtf8());
    }
    void cleanup() {
        qunsetenv("ORVANT_JOURNAL");
        QFile::remove(m_spool);
        m_dir.reset();
    }

    // One run of three questions, the first answered right, then the ending; then the
    // program is closed, which must not record the same attempt again. Exactly one record,
    // with what was answered, and a grade only when the run was evaluated.
    void eachEndingOnRecordOnce_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<RunEnd>("ending");
        QTest::addColumn<QString>("comment");
        QTest::newRow("program closed")
            << u"close"_s << RunEnd::Closed << u"без оценки (закрыта программа; отвечено 1 из 3)"_s;
        QTest::newRow("another base opened")
            << u"open"_s << RunEnd::OtherBase
            << u"без оценки (открыта другая база; отвечено 1 из 3)"_s;
        QTest::newRow("Сброс") << u"reset"_s << RunEnd::Reset
                               << u"без оценки (сброс; отвечено 1 из 3)"_s;
        QTest::newRow("Сброс twice")
            << u"reset reset"_s << RunEnd::Reset << u"без оценки (сброс; отвечено 1 из 3)"_s;
        QTest::newRow("Esc, evaluated")
            << u"esc"_s << RunEnd::Escaped << u"НЕ УСПЕШНО! (прервано (Esc))"_s;
    }
    void eachEndingOnRecordOnce() {
        QFETCH(QString, action);
        QFETCH(RunEnd, ending);
        QFETCH(QString, comment);
        Harness h;
        QVERIFY(h.open(makeBase(3)));
        h.app.frmInputName()->findChild<QLineEdit *>(u"editInputName"_s)->setText(u"Иванов"_s);
        h.accept();
        // The run is marked in the local store from its start.
        QCOMPARE(runMarks(m_spool), 1);
        h.choose(rightOf(1));
        h.advance(12);
        h.next();
        h.advance(5);
        int resultWindows = 0;
        connect(h.main()->testRun(), &TestRunModel::finished, [&] { ++resultWindows; });
        for (const QString &step : action.split(u' ')) {
            if (step == "close"_L1)
                h.main()->close();
            else if (step == "open"_L1)
                QVERIFY(h.open(makeBase(2)));
            else if (step == "reset"_L1)
                h.button(u"btnStart"_s)->click();
            else if (step == "esc"_L1)
                h.main()->endTestNow();
        }
        QCOMPARE(resultWindows, orvant::isEvaluated(ending) ? 1 : 0);
        h.main()->close();
        settle(h.app);

        const std::vector<orvant::JournalRecord> records = everyRecord(m_journal);
        QCOMPARE(records.size(), std::size_t(1));
        const orvant::JournalRecord &r = records[0];
        QCOMPARE(r.ending, ending);
        QCOMPARE(r.student, u"Иванов"_s);
        QCOMPARE(r.questionCount, 3);
        QCOMPARE(r.answered, 1);
        QCOMPARE(r.right, 1);
        QCOMPARE(r.elapsedSeconds, 17);
        // The answered question and the one on screen.
        QCOMPARE(r.positions.size(), std::size_t(2));
        QCOMPARE(r.positions[1].answer, -1);
        QCOMPARE(r.evaluated(), orvant::isEvaluated(ending));
        if (!r.evaluated()) {
            QCOMPARE(r.grade, 0.0);
            QVERIFY(r.verdict.isEmpty());
        }
        // The mark went with the record: nothing is found at the next start.
        QCOMPARE(runMarks(m_spool), 0);
        QCOMPARE(orvant::Journal(m_journal, m_spool).recoverInterrupted(), 0);

        h.main()->findChild<QAction *>(u"mnuShowResults"_s)->trigger();
        settle(h.app);
        const QList<QStringList> rows = h.app.frmResults()->shownRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][6], comment);
    }

    // Another base opened during a run: the run is on record as ended so, both countdowns
    // stop at 0:00:00, and long past the old run's limit no "Ваше время вышло!" comes over the
    // new base, whose run then gets its own clock and its own record.
    void noPhantomTimeUpAfterAnotherBase() {
        Harness h;
        auto *all = h.main()->findChild<QTimer *>(u"timerAll"_s);
        QVERIFY(h.open(timed(3, 0, 20)));
        h.accept();
        h.next();
        h.advance(15);
        h.main()->timerAllTimer();
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:05"_s);
        QVERIFY(h.open(timed(2, 0, 30)));
        QVERIFY(!all->isActive());
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:00"_s);
        h.advance(60);
        h.main()->timerAllTimer();
        h.main()->timerOneTimer();
        QVERIFY(h.messages.isEmpty());
        QVERIFY(!h.results()->isVisible());

        h.accept();
        h.advance(10);
        h.main()->timerAllTimer();
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:20"_s);
        QVERIFY(h.messages.isEmpty());
        h.next();
        h.next();
        settle(h.app);
        const std::vector<orvant::JournalRecord> records = everyRecord(m_journal);
        QCOMPARE(records.size(), std::size_t(2));
        QCOMPARE(records[0].ending, RunEnd::OtherBase);
        QCOMPARE(records[0].questionCount, 3);
        QCOMPARE(records[0].answered, 1);
        QCOMPARE(records[1].ending, RunEnd::AllAnswered);
        QCOMPARE(records[1].questionCount, 2);
        QCOMPARE(records[1].elapsedSeconds, 10);
    }

    // The analysis window leaves runs without an evaluation out until asked; then they count
    // among the runs, not in the grades.
    void analysisCountsThemOnlyWhenAsked() {
        Harness h;
        QVERIFY(h.open(makeBase(3)));
        // A run with the first of three right; then one with the first right and "Сброс",
        // which goes on from the start and is evaluated with none right.
        h.accept();
        h.choose(rightOf(1));
        h.next();
        h.next();
        h.next();
        h.button(u"btnStart"_s)->click();
        h.accept();
        h.choose(rightOf(1));
        h.next();
        h.button(u"btnStart"_s)->click();
        h.accept();
        for (int i = 0; i < 3; ++i)
            h.next();
        settle(h.app);
        QCOMPARE(everyRecord(m_journal).size(), std::size_t(3));
        h.main()->findChild<QAction *>(u"mnuAnalysis"_s)->trigger();
        TfrmAnalysis *w = h.app.frmAnalysis();
        auto idle = [w] { return QTest::qWaitFor([w] { return !w->model()->loading(); }, 30000); };
        QVERIFY(idle());
        QVERIFY(w->model()->stats());
        QCOMPARE(w->model()->stats()->summary.runs, 2);
        QCOMPARE(w->model()->runs().size(), std::size_t(2));
        w->findChild<QCheckBox *>(u"checkUnevaluated"_s)->setChecked(true);
        QVERIFY(idle());
        const RunSummary &m = w->model()->stats()->summary;
        QCOMPARE(m.runs, 3);
        QCOMPARE(m.unevaluated, 1);
        // The two evaluated runs, 1 and 0 right of 3 on a scale of 5: the mean grade stays theirs.
        QVERIFY(qAbs(m.meanGrade - 5.0 / 6) < 1e-9);
        QCOMPARE(w->model()->runs().size(), std::size_t(3));
    }

    // Recording switched off during a run: its mark goes with it, and nothing is found later.
    void noMarkWhileNotRecording() {
        Harness h;
        QVERIFY(h.open(makeBase(2)));
        h.accept();
        QCOMPARE(runMarks(m_spool), 1);
        h.app.journal()->setRecording(false);
        h.main()->close();
        settle(h.app);
        QCOMPARE(runMarks(m_spool), 0);
        QVERIFY(everyRecord(m_journal).empty());
        h.open(makeBase(2));
        h.accept();
        QCOMPARE(runMarks(m_spool), 0);
    }

    // The test program killed (SIGKILL) after two answers of a run; the real program started
    // again, twice at once, finds the mark left behind: one record "прервано" with the two
    // answers, however many programs looked.
    void killedRunRecordedAtTheNextStart() {
        const QString home = m_dir->filePath(u"home"_s);
        QProcessEnvironment env = homeEnvironment(home, m_journal);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        const QString spool = home + u"/data/orvant2000/orvant/journal.sqlite"_s;
        const QString base = m_dir->filePath(u"пять.otb"_s);
        QVERIFY(orvant::SaveBase(base, makeBase(5)));

        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(TESTER_CHILD), {base, u"2"_s});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        while (!said.contains("running") && child.waitForReadyRead(60000))
            said += child.readAllStandardOutput();
        QVERIFY2(said.contains("running"), said.constData());
        QCOMPARE(runMarks(spool), 1);
        child.kill(); // SIGKILL: no closing, no record
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(everyRecord(m_journal).empty());
        QCOMPARE(runMarks(spool), 1);

        std::vector<std::unique_ptr<QProcess>> programs;
        for (int i = 0; i < 2; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QStringLiteral(ORVANT_PROGRAM), QStringList());
            programs.push_back(std::move(p));
        }
        for (auto &p : programs)
            QVERIFY(p->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(everyRecord(m_journal).size() == 1 && runMarks(spool) == 0, 60000);
        // Time for the other one to deliver anything it might have taken too.
        QTest::qWait(2000);
        for (auto &p : programs) {
            p->kill();
            p->waitForFinished(30000);
        }
        const std::vector<orvant::JournalRecord> records = everyRecord(m_journal);
        QCOMPARE(records.size(), std::size_t(1));
        const orvant::JournalRecord &r = records[0];
        QCOMPARE(r.ending, RunEnd::Interrupted);
        QCOMPARE(r.student, u"Прерванный Пётр"_s);
        QCOMPARE(r.questionCount, 5);
        QCOMPARE(r.answered, 2);
        QCOMPARE(r.right, 1); // answer 1 is right for question 1 only
        QCOMPARE(r.positions.size(), std::size_t(3));
        QCOMPARE(r.baseSha256, orvant::fileSha256(base));
        QVERIFY(!r.evaluated());
        std::vector<orvant::KeptRecord> waiting;
        QVERIFY(orvant::LocalStore(spool).waiting(QString(), &waiting));
        QVERIFY(waiting.empty());
        // Listed only when asked for.
        orvant::Status status;
        auto store = orvant::openJournalStore(m_journal, &status);
        std::vector<orvant::JournalRecord> listed;
        QVERIFY(store && store->list({}, false, &listed));
        QVERIFY(listed.empty());
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestAttempts)
#include "tst_attempts.moc"
