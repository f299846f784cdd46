#include "run/sys_utl.h"
#include "tester/about.h"
#include "tester/current_results.h"
#include "tester/input_name.h"
#include "tester/main_window.h"
#include "tester/results.h"
#include "tester/settings.h"
#include "tester/tester_app.h"
#include "ui/help_viewer.h"

#include "tests/support/journal_isolation.h"
#include "tests/support/screenshot.h"

#include "journal/journal_location.h"
#include "run/journal_thread_proxy.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTextBrowser>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace orvant::tester;

// The test program on the demo base, as a student sees it: the name window, the main window
// during a run with the marks strip showing right and wrong answers, the result window, the
// help viewer at a topic of the base's help file and at the program's guide, and the about,
// results-table and settings windows. The PNGs go to build/screenshots/.
class TestTesterScreenshots : public QObject {
    Q_OBJECT

    std::unique_ptr<TesterApp> m_app;
    QStringList m_messages;
    // The program's clock: each answer takes a while, so the countdowns and the time taken
    // show something, with nothing waited for.
    QTime m_clock{10, 15, 0};
    MonoTime m_monotonic = 0;

    void wait(int seconds) {
        m_clock = m_clock.addSecs(seconds);
        m_monotonic += 1000 * seconds;
    }

    static void save(QWidget *window, const QString &name) { saveScreenshot(window, name); }

    TfrmMain *main() const { return m_app->frmMain(); }

    // Answers the question on screen right or wrong (no choice when wrong is asked for a
    // question with a single answer).
    void answer(bool right) {
        const orvant::TDataBase &q = main()->document().Base.at(main()->run().CurrentQuest);
        const int count = int(q.Answers.size());
        const int choice = right ? q.RightAnswer : (q.RightAnswer + 1) % count;
        main()->selectAnswer(choice);
        wait(17);
        main()->btnNextClick();
    }

    HelpViewerWindow *viewer() const {
        auto *help = dynamic_cast<HelpViewerService *>(main()->help());
        return help ? help->window() : nullptr;
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir().mkpath(screenshotDir()));
        m_app = std::make_unique<TesterApp>();
        orvant::Prompts prompts;
        prompts.runMessageBox = [this](QMessageBox &box) {
            m_messages << box.text();
            return int(QMessageBox::Ok);
        };
        main()->setPrompts(prompts.completed());
        main()->setTimeSource([this] { return m_clock; });
        main()->setMonotonicSource([this] { return m_monotonic; });
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(main()));
        m_app->openBase(QStringLiteral(ORVANT_BINARY_DIR "/examples/demo.otb"));
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
        QVERIFY(m_app->frmInputName()->isVisible());
    }

    void nameWindow() {
        auto *name = m_app->frmInputName()->findChild<QLineEdit *>(u"editInputName"_s);
        QVERIFY(name);
        name->setText(u"Иванова Мария"_s);
        save(m_app->frmInputName(), u"tester_input_name.png"_s);
        m_app->frmInputName()->btnOkClick();
        QVERIFY(!m_app->frmInputName()->isVisible());
        QVERIFY(main()->isRunning());
        // The main window takes the focus back, so the keys of the hint act at once (here
        // on a bare X server, no window manager hands it back).
        QVERIFY(QTest::qWaitForWindowActive(main()));
    }

    void mainWindowDuringRun() {
        // Right, wrong, right, right: the strip shows lime, red, lime, lime, then yellow.
        for (bool right : {true, false, true, true})
            answer(right);
        QCOMPARE(main()->run().CurrentQuest, 4);
        const std::vector<std::uint8_t> &marks = main()->run().Marks;
        QCOMPARE(marks[0], MarkRight);
        QCOMPARE(marks[1], MarkWrong);
        QCOMPARE(marks[4], MarkNone);
        // A choice on screen, so the radio group shows one, and a countdown tick.
        main()->selectAnswer(0);
        wait(23);
        main()->timerAllTimer();
        main()->timerOneTimer();
        auto *timeAll = main()->findChild<QLabel *>(u"lblTimeAll"_s);
        auto *timeOne = main()->findChild<QLabel *>(u"lblTimeOne"_s);
        QVERIFY(timeAll && timeOne);
        QCOMPARE(timeAll->text(), u"0:08:29"_s);
        QCOMPARE(timeOne->text(), u"0:00:37"_s);
        save(main(), u"tester_main_running.png"_s);
    }

    void resultWindow() {
        const int count = orvant::runCount(main()->document());
        while (main()->isRunning() && main()->run().CurrentQuest < count) {
            const int position = main()->run().CurrentQuest;
            answer(position % 3 != 1);
        }
        QVERIFY(!main()->isRunning());
        TfrmCurrentResults *results = m_app->frmCurrentResults();
        QVERIFY(results->isVisible());
        QVERIFY(results->wrongAnswers()->count() > 0);
        save(main(), u"tester_main_finished.png"_s);
        save(results, u"tester_results.png"_s);
    }

    void helpTopicFromResults() {
        TfrmCurrentResults *results = m_app->frmCurrentResults();
        results->wrongAnswers()->setCurrentRow(0);
        results->btnHelpJumpClick();
        HelpViewerWindow *window = viewer();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->currentMessage(), QString());
        QVERIFY(window->currentPath().endsWith(u"/demo-help.html"_s));
        QVERIFY(!window->currentAnchor().isEmpty());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(window->browser()->textCursor().position() > 0);
        save(window, u"tester_help_topic.png"_s);
    }

    void programGuide() {
        main()->mnuMainHelpClick();
        HelpViewerWindow *window = viewer();
        QVERIFY(window);
        QCOMPARE(window->currentMessage(), QString());
        QVERIFY(window->currentPath().endsWith(u"/orvant 2000.html"_s));
        save(window, u"tester_help_guide.png"_s);
        // Closed, it hands the focus back to the window it was asked from.
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->close();
        QVERIFY(QTest::qWaitForWindowActive(m_app->frmCurrentResults()));
    }

    // The help menu with the item named after the open base.
    void helpMenu() {
        auto *menu = main()->findChild<QMenu *>(u"mnuMainHelpMnu"_s);
        QVERIFY(menu);
        menu->popup(main()->mapToGlobal(QPoint(100, 18)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        save(menu, u"tester_menu_help.png"_s);
        menu->hide();
    }

    // The three windows of the menu, as the menu shows them: the table with the run above
    // and a class's earlier ones, and its printed page.
    void auxiliaryWindows() {
        main()->mnuMainAboutClick();
        save(m_app->frmAbout(), u"tester_about.png"_s);
        {
            orvant::Journal journal(m_app->journal()->location(), orvant::defaultJournalFile());
            const QStringList names = {u"Петров Антон"_s, u"Сидорова Анна"_s, u"Кузнецов Илья"_s,
                                       u"Смирнова Ольга"_s};
            for (int i = 0; i < names.size(); ++i) {
                orvant::JournalRecord r;
                r.student = names[i];
                r.baseName = main()->document().Header.BaseName.toString();
                r.baseDescription = main()->document().Header.Description.toString();
                r.started = QDateTime(QDate::currentDate().addDays(-1), QTime(9, 10 * i, 0));
                r.elapsedSeconds = 300 + 97 * i;
                r.ended = r.started.addSecs(r.elapsedSeconds);
                r.questionCount = 10;
                r.answered = 10 - i % 2;
                r.right = 9 - 2 * i;
                r.wrong = r.answered - r.right;
                r.ballSys = 5;
                r.validBall = 3;
                r.grade = r.exactGrade = r.right * 0.5;
                r.passed = r.grade >= 3;
                r.verdict = r.passed ? u"УСПЕШНО!"_s : u"НЕ УСПЕШНО!"_s;
                r.ending = i == 3 ? orvant::RunEnd::TimeUp : orvant::RunEnd::AllAnswered;
                const orvant::RecordOutcome o = journal.record(r);
                QVERIFY2(o.place == orvant::RecordPlace::Journal, qPrintable(o.message));
            }
        }
        m_app->journal()->waitForIdle();
        main()->mnuShowResultsClick();
        for (int i = 0; i < 3; ++i) {
            m_app->journal()->waitForIdle();
            QCoreApplication::processEvents();
        }
        TfrmResults *table = m_app->frmResults();
        QCOMPARE(table->shownRows().size(), 5);
        save(table, u"tester_results_table.png"_s);
        printedPage(table);
        main()->mnuMainSettingsWinClick();
        save(m_app->frmSettings(), u"tester_settings.png"_s);
    }

    // "Печать" to a PDF file, its first page as a PNG (pdftoppm, when there).
    void printedPage(TfrmResults *table) {
        const QString pdf = screenshotDir() + u"/tester_results_printed.pdf"_s;
        orvant::Prompts prompts;
        prompts.runPrintDialog = [&](QPrintDialog &dialog) {
            dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog.printer()->setOutputFileName(pdf);
            return true;
        };
        table->setPrompts(prompts.completed());
        table->Button1Click();
        QVERIFY(QFileInfo(pdf).size() > 0);
        const QString pdftoppm = QStandardPaths::findExecutable(u"pdftoppm"_s);
        if (pdftoppm.isEmpty()) {
            qWarning("pdftoppm (poppler-utils) is missing: no PNG of the printed page");
            return;
        }
        QProcess p;
        p.start(pdftoppm, {u"-png"_s, u"-r"_s, u"80"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s,
                           u"-singlefile"_s, pdf, screenshotDir() + u"/tester_results_printed"_s});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QFileInfo::exists(screenshotDir() + u"/tester_results_printed.png"_s));
    }

    void cleanupTestCase() { m_app.reset(); }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestTesterScreenshots)
#include "tst_tester_screenshots.moc"
