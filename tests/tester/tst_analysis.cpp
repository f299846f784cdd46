// "Анализ результатов" over a journal of the worked example (tests/stats): opened from the
// menu and from the results table, the three pages with their figures and charts, the
// filters, the refresh when the journal changes, a student's run opened, the page printed
// to PDF (read back by pdftotext) and the workbook saved (read back by LibreOffice); the
// journal read on the model's thread while the window stays usable, and a newer request
// superseding an older one.

#include "stats/analysis_model.h"
#include "tester/analysis.h"
#include "tests/tester/tester_fixture.h"

#include "tests/stats/stats_fixture.h"

#include <QAbstractBarSeries>
#include <QAction>
#include <QBarSet>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace orvant::testing {

using namespace orvant::tester;

class TestAnalysis : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_journal;

    void prefill(const std::vector<JournalRecord> &records) {
        Status status;
        auto store = openJournalStore(m_journal, &status);
        QVERIFY2(store, qPrintable(status.message()));
        for (const JournalRecord &r : records)
            QVERIFY(store->add(r));
    }
    // Until what was asked of the model has been read and shown.
    static bool idle(TfrmAnalysis *w) {
        return QTest::qWaitFor([w] { return !w->model()->loading(); }, 30000);
    }
    static TfrmAnalysis *open(Harness &h) {
        h.main()->findChild<QAction *>(u"mnuAnalysis"_s)->trigger();
        TfrmAnalysis *w = h.app.frmAnalysis();
        if (!w->isVisible())
            qWarning("the analysis window is not shown");
        if (!idle(w))
            qWarning("the analysis window is still reading");
        return w;
    }
    template <typename T> static T *in(QWidget *w, const char *name) {
        T *child = w->findChild<T *>(QString::fromLatin1(name));
        if (!child)
            qWarning("no %s", name);
        return child;
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_journal = m_dir->filePath(u"journal.sqlite"_s);
        qputenv("ORVANT_JOURNAL", m_journal.toUtf8());
        std::vector<JournalRecord> records = exampleRecords();
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].group = i % 2 ? u"7Б"_s : u"7А"_s;
        prefill(records);
    }
    void cleanup() {
        qunsetenv("ORVANT_JOURNAL");
        m_dir.reset();
    }

    void pagesShowTheFigures() {
        Harness h;
        TfrmAnalysis *w = open(h);
        QVERIFY(w);
        QCOMPARE(w->pages()->count(), 3);
        QCOMPARE(w->pages()->tabText(0), u"Сводка"_s);
        QCOMPARE(w->pages()->tabText(1), u"Вопросы"_s);
        QCOMPARE(w->pages()->tabText(2), u"Ученики"_s);
        const QString figures = in<QLabel>(w, "lblFigures")->text();
        QVERIFY2(figures.contains(u"Прохождений</td><td>&nbsp;&nbsp;<b>6</b>"_s),
                 qPrintable(figures));
        QVERIFY(figures.contains(u"2,71; 2,50; 1,46"_s));
        QVERIFY(figures.contains(u"прохождений со всеми вопросами теста 6 (нужно не меньше 10)"_s));
        // Two bar charts: a bar per grade 0..5, ten bins of percentages.
        auto bars = [&](const char *name) {
            const QChart *chart = in<QChartView>(w, name)->chart();
            const auto *series = qobject_cast<const QAbstractBarSeries *>(chart->series().value(0));
            return series ? series->barSets().at(0)->count() : -1;
        };
        QCOMPARE(bars("chartGrades"), 6);
        QCOMPARE(bars("chartPercents"), 10);

        // Questions: sortable, flagged cells coloured, the selected one's text and answers.
        auto *table = in<QTableWidget>(w, "tblQuestions");
        QCOMPARE(table->rowCount(), 4);
        QCOMPARE(table->item(3, 1)->text(), u"Вопрос номер 4 о силе тяжести"_s);
        QCOMPARE(table->item(3, 3)->text(), u"0,33"_s);
        QCOMPARE(table->item(3, 4)->text(), u"-0,22"_s);
        QVERIFY(table->item(3, 4)->background().style() != Qt::NoBrush);
        QVERIFY(table->item(1, 4)->background().style() == Qt::NoBrush);
        QVERIFY(table->item(3, 5)->text().contains(u"неверный ответ выбирают чаще верного"_s));
        table->sortItems(4, Qt::AscendingOrder);
        QCOMPARE(table->item(0, 0)->text(), u"4"_s);
        table->setCurrentCell(0, 1);
        const QString text = in<QTextBrowser>(w, "txtQuestion")->toPlainText();
        QVERIFY2(text.contains(u"Вопрос номер 4 о силе тяжести"_s), qPrintable(text));
        QVERIFY(text.contains(u"первый ✓"_s));
        QVERIFY(text.contains(u"третий — выбрали 3"_s));
        const QChart *answers = in<QChartView>(w, "chartAnswers")->chart();
        QCOMPARE(answers->title(), u"Ответы на вопрос 4"_s);
        const auto *series = qobject_cast<const QAbstractBarSeries *>(answers->series().value(0));
        QVERIFY(series);
        QCOMPARE(series->barSets().size(), 2); // wrong ones and the right one apart
        QCOMPARE(series->barSets().at(1)->at(0), 2.0);
        QCOMPARE(series->barSets().at(0)->at(2), 3.0);
    }

    void filtersAndDrillDown() {
        Harness h;
        TfrmAnalysis *w = open(h);
        auto *runs = in<QTableWidget>(w, "tblRuns");
        QCOMPARE(runs->rowCount(), 6);
        auto *group = in<QComboBox>(w, "cbGroup");
        QCOMPARE(group->count(), 3);
        group->setCurrentIndex(group->findData(u"7Б"_s));
        QVERIFY(idle(w));
        QCOMPARE(runs->rowCount(), 3);
        QVERIFY(in<QLabel>(w, "lblFigures")->text().contains(u"<b>3</b>"_s));
        group->setCurrentIndex(0);
        QVERIFY(idle(w));
        // A student's name as it is typed, in any case.
        auto *student = in<QLineEdit>(w, "editStudent");
        student->setText(u"ученик 5"_s);
        QVERIFY(idle(w));
        QCOMPARE(runs->rowCount(), 1);
        QCOMPARE(runs->item(0, 0)->text(), u"Ученик 5"_s);
        QCOMPARE(runs->item(0, 1)->text(), u"7Б"_s);
        // Opening the run: every question it asked, the answer chosen and the right one.
        runs->setCurrentCell(0, 0);
        QVERIFY(idle(w));
        const QString run = in<QTextBrowser>(w, "txtRun")->toPlainText();
        QVERIFY2(run.contains(u"Вопрос номер 2 о силе тяжести"_s), qPrintable(run));
        // Question 1: chose the second answer, the first is right; question 2: no answer.
        QVERIFY(run.contains(u"2. второй"_s));
        QVERIFY(run.contains(u"1. первый"_s));
        QVERIFY(run.contains(u"нет ответа"_s));
        QVERIFY2(run.contains(u"затрачено 0:10:00"_s), qPrintable(run));
        student->setText(u"нет такого"_s);
        QVERIFY(idle(w));
        QCOMPARE(runs->rowCount(), 0);
        QVERIFY(in<QLabel>(w, "lblFigures")->text().contains(u"Нет прохождений"_s));
        student->clear();
        QVERIFY(idle(w));
        QCOMPARE(runs->rowCount(), 6);
        // A version picked alone.
        auto *version = in<QComboBox>(w, "cbVersion");
        QCOMPARE(version->count(), 2);
        version->setCurrentIndex(1);
        QVERIFY(idle(w));
        QCOMPARE(w->model()->selection().version, kSha);
        QCOMPARE(runs->rowCount(), 6);
    }

    void refreshesWhenTheJournalChanges() {
        Harness h;
        TfrmAnalysis *w = open(h);
        auto *timer = in<QTimer>(w, "timerPoll");
        QVERIFY(timer->isActive());
        QVERIFY(timer->interval() <= 5000);
        auto *runs = in<QTableWidget>(w, "tblRuns");
        QCOMPARE(runs->rowCount(), 6);
        JournalRecord another =
            makeRecord(40, kSha, {0, 1, 2, 0}, {0, 1, 2, 0}, 4, RunEnd::AllAnswered, 90);
        another.questions = exampleTexts();
        prefill({another});
        // Another station's result: seen at the next look, within 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(runs->rowCount(), 7, 7000);
        prefill({makeRecord(41, kSha, {0, 1, 2, 0}, {0, 1, 2, 0}, 4, RunEnd::AllAnswered, 90)});
        QTest::keyClick(w, Qt::Key_F5);
        QVERIFY(idle(w));
        QCOMPARE(runs->rowCount(), 8);
        w->close();
        QVERIFY(!timer->isActive());
    }

    void openedFromTheResultsTable() {
        Harness h;
        h.main()->findChild<QAction *>(u"mnuShowResults"_s)->trigger();
        auto *action = h.app.frmResults()->findChild<QAction *>(u"actAnalysis"_s);
        QVERIFY(action);
        QCOMPARE(action->shortcut(), QKeySequence(u"Ctrl+Shift+A"_s));
        action->trigger();
        QVERIFY(h.app.frmAnalysis()->isVisible());
    }

    void printsEachPageToPdf() {
        const QString pdftotext = QStandardPaths::findExecutable(u"pdftotext"_s);
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        Harness h;
        TfrmAnalysis *w = open(h);
        const QStringList expected{u"Прохождений"_s, u"Вопрос номер 1"_s, u"Ученик 3"_s};
        for (int page = 0; page < 3; ++page) {
            w->pages()->setCurrentIndex(page);
            const QString pdf = m_dir->filePath(u"page%1.pdf"_s.arg(page));
            orvant::Prompts prompts;
            prompts.runFileDialog = [&](QFileDialog &) { return pdf; };
            w->setPrompts(prompts.completed());
            in<QPushButton>(w, "btnPdf")->click();
            QProcess p;
            p.start(pdftotext, {pdf, u"-"_s});
            QVERIFY(p.waitForFinished(60000));
            const QString text = QString::fromUtf8(p.readAllStandardOutput());
            QVERIFY2(
                text.contains(u"Анализ результатов — %1: Физика"_s.arg(w->pages()->tabText(page))),
                qPrintable(text));
            QVERIFY2(text.contains(expected[page]), qPrintable(text));
        }
    }

    void savesTheWorkbook() {
        Harness h;
        TfrmAnalysis *w = open(h);
        in<QComboBox>(w, "cbGroup")->setCurrentIndex(1); // 7А: three runs
        QVERIFY(idle(w));
        const QString book = m_dir->filePath(u"анализ"_s);
        QStringList messages;
        QString chosen = book;
        orvant::Prompts prompts;
        prompts.runMessageBox = [&](QMessageBox &box) {
            messages << box.text();
            return int(QMessageBox::Ok);
        };
        prompts.runFileDialog = [&](QFileDialog &) { return chosen; };
        w->setPrompts(prompts.completed());
        in<QPushButton>(w, "btnSaveAs")->click();
        QVERIFY(idle(w));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
        QVERIFY(QFile::exists(book + u".xlsx"_s));
        const QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
        if (soffice.isEmpty())
            QSKIP("soffice (libreoffice-calc-nogui) is not installed");
        QProcess p;
        p.start(soffice,
                {u"-env:UserInstallation=file://"_s + m_dir->filePath(u"lo"_s), u"--headless"_s,
                 u"--convert-to"_s, u"csv:Text - txt - csv (StarCalc):44,34,76,1"_s, u"--outdir"_s,
                 m_dir->path(), book + u".xlsx"_s});
        QVERIFY(p.waitForFinished(180000));
        QFile csv(book + u".csv"_s);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(csv.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4); // "Результаты": the headings and the three runs of 7А
        // Texts quoted; the date, the duration and the numbers are values shown in the
        // workbook's formats, so LibreOffice writes them without quotes.
        QVERIFY2(
            lines[1].startsWith(u"\"Ученик 0\",\"7А\",\"Физика\",\"aa11\",01.03.2025 09:00:00,"_s),
            qPrintable(lines.join(u'\n')));
        QVERIFY(lines[2].contains(u",0:03:00,4,4,2,2,2.5,5,50.00,3,"_s));
        // A folder that is not there: said, nothing else happens.
        chosen = m_dir->filePath(u"нет/файла.xlsx"_s);
        in<QPushButton>(w, "btnSaveAs")->click();
        QVERIFY(idle(w));
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].contains(u"нет папки"_s));
    }

    // The journal is read on the model's thread: while a reading is held there the window
    // says so, its event loop runs and nothing is shown yet; the figures come when it ends.
    void readsTheJournalOffTheWindowThread() {
        // Before the harness: the reading thread may use them until the model goes.
        QSemaphore gate;
        std::atomic<QThread *> readOn{nullptr};
        Harness h;
        TfrmAnalysis *w = h.app.frmAnalysis();
        w->model()->setBeforeReading([&] {
            readOn = QThread::currentThread();
            gate.tryAcquire(1, 30000);
        });
        h.main()->findChild<QAction *>(u"mnuAnalysis"_s)->trigger();
        QVERIFY(w->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return readOn.load() != nullptr; }, 10000));
        QVERIFY(readOn.load() != QThread::currentThread());
        QVERIFY(w->model()->loading());
        QVERIFY(!in<QLabel>(w, "lblLoading")->isHidden());
        QVERIFY(!in<QProgressBar>(w, "barLoading")->isHidden());
        bool ticked = false;
        QTimer::singleShot(50, w, [&] { ticked = true; });
        QTRY_VERIFY(ticked); // the window's thread goes on meanwhile
        QCOMPARE(in<QTableWidget>(w, "tblRuns")->rowCount(), 0);
        gate.release(100);
        QVERIFY(idle(w));
        QCOMPARE(in<QTableWidget>(w, "tblRuns")->rowCount(), 6);
        QVERIFY(in<QLabel>(w, "lblLoading")->isHidden());
        QVERIFY(in<QProgressBar>(w, "barLoading")->isHidden());
        w->model()->setBeforeReading({});
    }

    // Filters changed while a reading is under way: what it read for the old ones is never
    // shown; F5 and the timer's looks meanwhile join into one reading after it, not a queue.
    void newerRequestSupersedesTheOlder() {
        QSemaphore gate;
        std::atomic<int> readings{0};
        Harness h;
        TfrmAnalysis *w = open(h);
        w->model()->setBeforeReading([&] {
            ++readings;
            gate.tryAcquire(1, 30000);
        });
        QStringList shownGroups; // the groups of the runs each time figures are shown
        connect(w->model(), &AnalysisModel::changed, w, [&] {
            QStringList groups;
            for (const JournalRecord &r : w->model()->runs())
                if (!groups.contains(r.group))
                    groups << r.group;
            shownGroups << groups.join(u',');
        });
        auto *group = in<QComboBox>(w, "cbGroup");
        group->setCurrentIndex(group->findData(u"7Б"_s));
        QVERIFY(QTest::qWaitFor([&] { return readings.load() == 1; }, 10000));
        // Meanwhile: another group, F5 three times, the timer looking every 10 ms.
        group->setCurrentIndex(group->findData(u"7А"_s));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(w, Qt::Key_F5);
        auto *timer = in<QTimer>(w, "timerPoll");
        timer->setInterval(10);
        QTest::qWait(100);
        timer->setInterval(TfrmAnalysis::PollInterval);
        QCOMPARE(readings.load(), 1);
        QVERIFY(shownGroups.isEmpty());
        gate.release(100);
        QVERIFY(idle(w));
        QCOMPARE(readings.load(), 2);
        QCOMPARE(shownGroups, QStringList{u"7А"_s});
        QCOMPARE(w->model()->selection().group, u"7А"_s);
        QCOMPARE(in<QTableWidget>(w, "tblRuns")->rowCount(), 3);
        QCOMPARE(group->currentData().toString(), u"7А"_s);
        w->model()->setBeforeReading({});
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestAnalysis)
#include "tst_analysis.moc"
