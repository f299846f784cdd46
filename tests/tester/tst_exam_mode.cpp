// Exam mode: what a run locks and what it unlocks again, the question at closing and the
// run it records, the rule on names, and where the mode comes from (--exam, the station's
// settings, a locked station's precedence). Full screen under a real window manager is
// checked by tst_exam_screenshots.

#include "tests/support/keyboard_and_access.h"
#include "tests/tester/tester_fixture.h"

#include "journal/journal_store.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

namespace orvant::testing {

using namespace orvant::tester;

namespace {

// What exam mode makes unavailable while a run is on.
const QStringList LockedItems = {u"mnuMainOpenBase"_s,     u"mnuMainQuit"_s,
                                 u"mnuShowResults"_s,      u"mnuMainSettingsWin"_s,
                                 u"mnuMainSaveSettings"_s, u"mnuMainLoadSettings"_s,
                                 u"mnuAnalysis"_s};

std::vector<orvant::JournalRecord> journalRecords(const QString &location) {
    orvant::Status status;
    std::unique_ptr<orvant::JournalStore> store = orvant::openJournalStore(location, &status);
    std::vector<orvant::JournalRecord> records;
    if (store)
        status = store->list({}, true, &records);
    if (!status)
        qWarning("%s", qPrintable(status.message()));
    return records;
}

QString systemFile() {
    return QString::fromStdString(journalIsolation.systemSettings());
}

void writeStation(bool locked, bool exam, const QString &journal) {
    QDir().mkpath(QFileInfo(systemFile()).absolutePath());
    QSettings s(systemFile(), QSettings::IniFormat);
    s.setValue(u"station/locked"_s, locked);
    s.setValue(u"station/exam"_s, exam);
    s.setValue(u"journal/location"_s, journal);
}

} // namespace

class TestExamMode : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString journalFile() const { return m_dir.filePath(u"экзамен.sqlite"_s); }
    // The program as `orvant --exam --journal FILE` starts it.
    TesterStart examStart() const {
        return Harness::command({u"--exam"_s, u"--journal"_s, journalFile()});
    }
    static void typeName(Harness &h, const QString &name) {
        h.in<QLineEdit>(h.app.frmInputName(), u"editInputName"_s)->setText(name);
    }
    static QAction *item(Harness &h, const QString &name) {
        return h.main()->findChild<QAction *>(name);
    }
    static void activate(QWidget *window) {
        window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), window);
    }

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        QFile::remove(systemFile());
        QFile::remove(journalFile());
        // A record an earlier case left waiting in the station's local store (a run closed
        // by its end, not delivered yet on a slow machine) would be delivered into this
        // case's journal at its start.
        const QString spool = QString::fromStdString(journalIsolation.journalFile());
        for (const QString &suffix : {QString(), u"-wal"_s, u"-shm"_s})
            QFile::remove(spool + suffix);
    }
    void cleanup() { QFile::remove(systemFile()); }

    // Exam mode refuses "Неизвестный" (in any case, with spaces round it) and names without
    // a letter, by "Принять" and by the close box alike: the window stays, no run begins and
    // the message says why; a real name begins the run. Without exam mode every name does.
    void nameRule_data() {
        QTest::addColumn<bool>("exam");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("proposed name") << true << u"Неизвестный"_s << false;
        QTest::newRow("proposed name, other case") << true << u"  нЕИЗВЕСТНЫЙ "_s << false;
        QTest::newRow("empty") << true << QString() << false;
        QTest::newRow("no letter") << true << u" 12 - "_s << false;
        QTest::newRow("real name") << true << u"Иванова Мария"_s << true;
        QTest::newRow("name that contains it") << true << u"Неизвестный Пётр"_s << true;
        QTest::newRow("no exam: proposed name") << false << u"Неизвестный"_s << true;
        QTest::newRow("no exam: empty") << false << QString() << true;
    }
    void nameRule() {
        QFETCH(bool, exam);
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        for (bool closeBox : {false, true}) {
            Harness h(exam ? examStart() : TesterStart{});
            QVERIFY(h.open(makeBase(3)));
            TfrmInputName *w = h.app.frmInputName();
            QVERIFY(w->isVisible());
            typeName(h, name);
            if (closeBox)
                w->close();
            else
                h.accept();
            QCOMPARE(h.main()->isRunning(), accepted);
            QCOMPARE(w->isVisible(), !accepted);
            if (accepted) {
                QVERIFY(h.messages.isEmpty());
                QCOMPARE(h.main()->userName(), name);
                continue;
            }
            QCOMPARE(h.messages.size(), 1);
            QVERIFY2(h.messages.constFirst().contains(u"введите свои фамилию и имя"_s),
                     qPrintable(h.messages.constFirst()));
            // The same window takes the real name then.
            typeName(h, u"Иванова Мария"_s);
            h.accept();
            QVERIFY(h.main()->isRunning());
            QCOMPARE(h.main()->userName(), u"Иванова Мария"_s);
        }
    }

    // The locked items and their shortcuts are unavailable from the name's acceptance to
    // the evaluation, and available before and after; the windows they open close when the
    // run begins. Without exam mode a run locks nothing.
    void commandsLockedDuringRun_data() {
        QTest::addColumn<bool>("exam");
        QTest::newRow("exam") << true;
        QTest::newRow("no exam") << false;
    }
    void commandsLockedDuringRun() {
        QFETCH(bool, exam);
        Harness h(exam ? examStart() : TesterStart{});
        int dialogs = 0;
        h.onFileDialog([&](QFileDialog &) {
            ++dialogs;
            return QString();
        });
        auto enabled = [&] {
            QStringList on;
            for (const QString &name : LockedItems)
                if (item(h, name)->isEnabled())
                    on << name;
            return on;
        };
        h.main()->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.main()));
        QVERIFY(h.open(makeBase(3)));
        QCOMPARE(enabled(), LockedItems);
        h.main()->mnuShowResultsClick();
        h.main()->mnuMainSettingsWinClick();
        QVERIFY(h.app.frmResults()->isVisible() && h.app.frmSettings()->isVisible());

        typeName(h, u"Иванова Мария"_s);
        h.accept();
        QVERIFY(h.main()->isRunning());
        QCOMPARE(enabled(), exam ? QStringList() : LockedItems);
        QCOMPARE(h.app.frmResults()->isVisible(), !exam);
        QCOMPARE(h.app.frmSettings()->isVisible(), !exam);
        h.app.frmResults()->hide();
        h.app.frmSettings()->hide();

        // Ctrl+O and Ctrl+Q at the keyboard, and the handlers called as the menu would.
        activate(h.main());
        a11y::press(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dialogs, exam ? 0 : 1);
        h.main()->mnuShowResultsClick();
        h.main()->mnuMainSettingsWinClick();
        QCOMPARE(h.app.frmResults()->isVisible(), !exam);
        QCOMPARE(h.app.frmSettings()->isVisible(), !exam);
        if (exam) {
            activate(h.main());
            a11y::press(Qt::Key_Q, Qt::ControlModifier);
            item(h, u"mnuMainQuit"_s)->trigger();
            QVERIFY(h.main()->isVisible());
            QVERIFY(h.main()->isRunning());
            QVERIFY(h.messages.isEmpty()); // not even the question: quitting is just not there
        }

        // Esc ends the run: everything is back.
        h.main()->endTestNow();
        QVERIFY(!h.main()->isRunning());
        QCOMPARE(enabled(), LockedItems);
        activate(h.main());
        a11y::press(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dialogs, exam ? 1 : 2);
        h.main()->mnuMainSettingsWinClick();
        QVERIFY(h.app.frmSettings()->isVisible());
    }

    // The main window fills the screen from the name's acceptance to the evaluation and
    // gets its own place and size back after; without exam mode it never does.
    void fullScreenDuringRun() {
        Harness h(examStart());
        h.main()->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.main()));
        const QRect before = h.main()->geometry();
        QVERIFY(h.open(makeBase(3)));
        QVERIFY(!h.main()->isFullScreen());
        typeName(h, u"Иванова Мария"_s);
        h.accept();
        QVERIFY(h.main()->isFullScreen());
        QTRY_COMPARE(h.main()->geometry(), h.main()->screen()->geometry());
        // Taken out of it by whatever means: back at once.
        h.main()->showNormal();
        QTRY_VERIFY(h.main()->isFullScreen());
        h.main()->showMinimized();
        QTRY_VERIFY(h.main()->isFullScreen() && !h.main()->isMinimized());
        // Placed elsewhere while its state still says full screen (the window manager's
        // state and the program's apart): the window is asked into full screen afresh.
        h.main()->setGeometry(QRect(10, 10, 300, 200));
        QTRY_COMPARE_WITH_TIMEOUT(h.main()->geometry(), h.main()->screen()->geometry(), 5000);
        QVERIFY(h.main()->isFullScreen());
        h.main()->endTestNow();
        QVERIFY(!h.main()->isFullScreen());
        QTRY_COMPARE(h.main()->geometry(), before);
        // Outside a run it stays as the user leaves it.
        h.main()->showMaximized();
        QTest::qWait(50);
        QVERIFY(!h.main()->isFullScreen());
    }

    // Closing the window during an exam run asks; "Да" evaluates the run as Esc does (the
    // question on screen does not count), records it with its grade and lets the window
    // close; "Нет" leaves the window and the run going, countdowns and all.
    void closeQuestion_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Да") << true;
        QTest::newRow("Нет") << false;
    }
    void closeQuestion() {
        QFETCH(bool, yes);
        Harness h(examStart());
        QStringList buttons;
        h.prompts.runMessageBox = [&](QMessageBox &box) {
            h.messages << box.text();
            for (QAbstractButton *b : box.buttons())
                buttons << b->text();
            return int(yes ? QMessageBox::Yes : QMessageBox::No);
        };
        h.main()->setPrompts(h.prompts.completed());
        h.main()->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.main()));
        orvant::BaseDocument base = makeBase(4);
        base.Header.TimeAllMin = 10;
        QVERIFY(h.open(std::move(base)));
        typeName(h, u"Иванова Мария"_s);
        h.accept();
        // Right, wrong, then a right choice on screen that Esc would not count.
        h.choose(rightOf(1));
        h.next();
        h.choose((rightOf(2) + 1) % 3);
        h.advance(40);
        h.next();
        h.choose(rightOf(3));
        h.advance(20);

        QCOMPARE(h.main()->close(), yes);
        QCOMPARE(h.messages, QStringList{u"Завершить тест досрочно? Результат будет записан."_s});
        QCOMPARE(buttons.size(), 2);
        QVERIFY(buttons.contains(u"Да"_s) && buttons.contains(u"Нет"_s));
        if (!yes) {
            QVERIFY(h.main()->isVisible());
            QVERIFY(h.main()->isRunning());
            QVERIFY(h.main()->findChild<QTimer *>(u"timerAll"_s)->isActive());
            QVERIFY(!h.main()->testRun()->evaluation());
            // The run goes on to its end as usual.
            h.next();
            h.choose(rightOf(4));
            h.next();
            QCOMPARE(h.main()->testRun()->evaluation()->ending, RunEnd::AllAnswered);
            QCOMPARE(h.main()->testRun()->evaluation()->right, 3);
            return;
        }
        QVERIFY(!h.main()->isVisible());
        QVERIFY(!h.main()->isRunning());
        const std::optional<Evaluation> &evaluation = h.main()->testRun()->evaluation();
        QVERIFY(evaluation);
        QCOMPARE(evaluation->ending, RunEnd::Escaped);
        QCOMPARE(evaluation->answered, 2);
        QCOMPARE(evaluation->right, 1);
        h.app.journal()->waitForIdle();
        const std::vector<orvant::JournalRecord> records = journalRecords(journalFile());
        QCOMPARE(records.size(), std::size_t(1));
        const orvant::JournalRecord &r = records.front();
        QCOMPARE(r.student, u"Иванова Мария"_s);
        QCOMPARE(r.ending, RunEnd::Escaped);
        QCOMPARE(r.answered, 2);
        QCOMPARE(r.right, 1);
        // One right of four on a scale of 5.
        QCOMPARE(r.exactGrade, 1.25);
        QCOMPARE(r.elapsedSeconds, qint64(60));
    }

    // Outside a run, and without exam mode, closing asks nothing.
    void closeWithoutQuestion_data() {
        QTest::addColumn<bool>("exam");
        QTest::addColumn<bool>("running");
        QTest::newRow("exam, no run") << true << false;
        QTest::newRow("no exam, run on") << false << true;
    }
    void closeWithoutQuestion() {
        QFETCH(bool, exam);
        QFETCH(bool, running);
        Harness h(exam ? examStart() : TesterStart{});
        h.main()->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.main()));
        QVERIFY(h.open(makeBase(3)));
        if (running) {
            typeName(h, u"Иванова Мария"_s);
            h.accept();
            QVERIFY(h.main()->isRunning());
        }
        QVERIFY(h.main()->close());
        QVERIFY(h.messages.isEmpty());
        QVERIFY(!h.main()->isRunning());
    }

    // Where exam mode comes from: --exam where the station is not locked, station/exam in
    // the system-wide file with or without the lock; on a locked station its value holds,
    // and --exam against it is refused with one line.
    void whereTheModeComesFrom_data() {
        QTest::addColumn<int>("station"); // 0 no file, 1 unlocked, 2 locked
        QTest::addColumn<bool>("stationExam");
        QTest::addColumn<bool>("option");
        QTest::addColumn<bool>("exam");
        QTest::addColumn<bool>("refused");
        QTest::newRow("nothing") << 0 << false << false << false << false;
        QTest::newRow("--exam") << 0 << false << true << true << false;
        QTest::newRow("unlocked station/exam") << 1 << true << false << true << false;
        QTest::newRow("unlocked, no exam, --exam") << 1 << false << true << true << false;
        QTest::newRow("locked exam") << 2 << true << false << true << false;
        QTest::newRow("locked exam, --exam") << 2 << true << true << true << false;
        QTest::newRow("locked, no exam") << 2 << false << false << false << false;
        QTest::newRow("locked, no exam, --exam refused") << 2 << false << true << false << true;
    }
    void whereTheModeComesFrom() {
        QFETCH(int, station);
        QFETCH(bool, stationExam);
        QFETCH(bool, option);
        QFETCH(bool, exam);
        QFETCH(bool, refused);
        if (station)
            writeStation(station == 2, stationExam, journalFile());
        Harness h(Harness::command(option ? QStringList{u"--exam"_s} : QStringList()));
        h.app.start();
        QCOMPARE(h.app.testRun()->exam(), exam);
        QCOMPARE(h.app.settings()->exam(), exam);
        if (!refused) {
            QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join(u'\n')));
            return;
        }
        QCOMPARE(h.messages.size(), 1);
        QVERIFY2(h.messages.constFirst().contains(u"параметр --exam не принимается"_s),
                 qPrintable(h.messages.constFirst()));
        QVERIFY(!h.messages.constFirst().contains(u'\n'));
    }

    // A trial run records nothing, so where results are always recorded (a locked station,
    // exam mode) --trial is refused with one line and the run is recorded; elsewhere it is
    // a trial as always.
    void trialRefused_data() {
        QTest::addColumn<int>("station"); // 0 no file, 1 unlocked, 2 locked
        QTest::addColumn<bool>("stationExam");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("refused");
        QTest::newRow("plain") << 0 << false << QStringList{u"--trial"_s} << QString();
        QTest::newRow("--exam") << 0 << false << QStringList{u"--trial"_s, u"--exam"_s}
                                << u"(режим экзамена): параметр --trial не принимается"_s;
        QTest::newRow("unlocked station/exam")
            << 1 << true << QStringList{u"--trial"_s}
            << u"(режим экзамена): параметр --trial не принимается"_s;
        QTest::newRow("locked") << 2 << false << QStringList{u"--trial"_s}
                                << u"(задано администратором): параметр --trial не принимается"_s;
    }
    void trialRefused() {
        QFETCH(int, station);
        QFETCH(bool, stationExam);
        QFETCH(QStringList, arguments);
        QFETCH(QString, refused);
        if (station)
            writeStation(station == 2, stationExam, journalFile());
        Harness h(Harness::command(arguments + QStringList{u"--journal"_s, journalFile()}));
        h.app.start();
        QCOMPARE(h.app.isTrial(), refused.isEmpty());
        if (refused.isEmpty()) {
            QVERIFY(h.messages.isEmpty());
            return;
        }
        QCOMPARE(h.messages.size(), 1);
        QVERIFY2(h.messages.constLast().contains(refused), qPrintable(h.messages.constLast()));
        // The run is recorded.
        QVERIFY(h.open(makeBase(2)));
        typeName(h, u"Иванова Мария"_s);
        h.accept();
        h.next();
        h.next();
        h.app.journal()->waitForIdle();
        QCOMPARE(journalRecords(journalFile()).size(), std::size_t(1));
    }

    // Both refused on a locked station: one message box, a line for each.
    void journalAndExamRefusedTogether() {
        writeStation(true, false, journalFile());
        Harness h(
            Harness::command({u"--exam"_s, u"--journal"_s, m_dir.filePath(u"чужой.sqlite"_s)}));
        h.app.start();
        QCOMPARE(h.messages.size(), 1);
        const QStringList lines = h.messages.constFirst().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].contains(u"параметр --journal не принимается"_s));
        QVERIFY(lines[1].contains(u"параметр --exam не принимается"_s));
        QCOMPARE(h.app.journal()->location(), journalFile());
        QVERIFY(!h.app.testRun()->exam());
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestExamMode)
#include "tst_exam_mode.moc"
