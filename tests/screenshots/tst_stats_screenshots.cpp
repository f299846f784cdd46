// What a teacher learns from the journal, on the worked example of tests/stats: each page of
// "Анализ результатов" with its charts, the "Сводка" page printed (PDF, rendered to PNG by
// pdftoppm), and the editor with the journal's figures beside its questions. PNGs go to
// build/screenshots/.

#include "editor/about.h"
#include "editor/editor_app.h"
#include "editor/info.h"
#include "editor/journal_stats_view.h"
#include "editor/main_window.h"
#include "editor/model/editor_settings.h"
#include "editor/rich_edit.h"
#include "editor/up_down.h"
#include "stats/analysis_model.h"
#include "tester/analysis.h"
#include "tester/main_window.h"
#include "tester/tester_app.h"

#include "tests/stats/stats_fixture.h"
#include "tests/support/journal_isolation.h"
#include "tests/support/screenshot.h"

#include "base/base_file.h"
#include "journal/journal_store.h"

#include <QAction>
#include <QFileDialog>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace orvant::testing {

using namespace orvant::tester;

// Both tests use the one SQLite journal that initTestCase fills. It lies in a temporary folder
// that is deleted with this object, while the pictures stay in the screenshot folder.
class TestStatsScreenshots : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_journal;

    static void save(QWidget *window, const QString &name) { saveScreenshot(window, name); }

private slots:
    void initTestCase() {
        QDir().mkpath(screenshotDir());
        m_journal = m_dir.filePath(u"journal.sqlite"_s);
        // Set before any application is created, so that the tester finds this journal and not the
        // user's own.
        qputenv("ORVANT_JOURNAL", m_journal.toUtf8());
        Status status;
        auto store = openJournalStore(m_journal, &status);
        QVERIFY(store);
        std::vector<JournalRecord> records = exampleRecords(2);
        // Records alternate between two classes: 0, 2, 4 go to 7А and 1, 3, 5 to 7Б, so the
        // analysis has more than one group.
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].group = i % 2 ? u"7Б"_s : u"7А"_s;
        for (const JournalRecord &r : records)
            QVERIFY(store->add(r));
    }

    void analysisPages() {
        TesterApp app;
        app.show();
        app.frmMain()->findChild<QAction *>(u"mnuAnalysis"_s)->trigger();
        TfrmAnalysis *w = app.frmAnalysis();
        // The journal is read on the model's thread.
        auto idle = [w] { return QTest::qWaitFor([w] { return !w->model()->loading(); }, 30000); };
        // qWaitFor keeps the event loop running, so results from the other thread can arrive;
        // after 30 seconds it gives up and the test fails.
        QVERIFY(idle());
        // The order follows the page indexes, as names[page] is the file for that page.
        const char *names[] = {"analysis_summary.png", "analysis_questions.png",
                               "analysis_students.png"};
        for (int page = 0; page < 3; ++page) {
            // On the last two pages a row is picked as well, counted from zero: the fourth row of
            // the questions and the sixth of the runs. Either step may start new reading, hence
            // the second wait before the picture.
            w->pages()->setCurrentIndex(page);
            if (page == 1)
                w->findChild<QTableWidget *>(u"tblQuestions"_s)->setCurrentCell(3, 1);
            if (page == 2)
                w->findChild<QTableWidget *>(u"tblRuns"_s)->setCurrentCell(5, 0);
            QVERIFY(idle());
            save(w, QString::fromLatin1(names[page]));
        }
        // The printed "Сводка", as the paper shows it.
        const QString pdftoppm = QStandardPaths::findExecutable(u"pdftoppm"_s);
        // The three page pictures are already saved by now; only the printed one is missed.
        if (pdftoppm.isEmpty())
            QSKIP("pdftoppm (poppler-utils) is not installed");
        // The loop ended on the students' page, so the summary is brought back before the export.
        w->pages()->setCurrentIndex(0);
        const QString pdf = m_dir.filePath(u"summary.pdf"_s);
        orvant::Prompts prompts;
        // Gives the PDF's path in place of the file dialog, which would otherwise wait for a user.
        prompts.runFileDialog = [&](QFileDialog &) { return pdf; };
        w->setPrompts(prompts.completed());
        w->findChild<QPushButton *>(u"btnPdf"_s)->click();
        QProcess p;
        // With -singlefile pdftoppm writes one page and adds only ".png" to the given name, with
        // no page number, which is why the check below can look for exactly analysis_printed.png.
        p.start(pdftoppm, {u"-png"_s, u"-r"_s, u"80"_s, u"-singlefile"_s, pdf,
                           screenshotDir() + u"/analysis_printed"_s});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY(QFile::exists(screenshotDir() + u"/analysis_printed.png"_s));
    }

    void editorWithStatistics() {
        BaseDocument base;
        base.Header.BaseName.setString(u"Физика"_s);
        base.Header.BallSys = 5;
        base.Header.ValidBall = 3;
        base.Header.UsedQuestsNum = 4;
        // The questions are not in the order of their numbers: row 0 is number 4, and the last
        // one, "Совсем новый вопрос", has no number at all.
        for (const QString &t :
             {u"Вопрос номер 4 о силе тяжести"_s, u"Вопрос номер 1 о силе тяжести"_s,
              u"Вопрос номер 2 о силе тяжести"_s, u"Вопрос номер 3 о силе тяжести"_s,
              u"Совсем новый вопрос"_s}) {
            TDataBase q;
            q.Quest.document()->setPlainText(t);
            for (const char *a : {"первый", "второй", "третий"}) {
                TAnswer answer;
                // The literals are UTF-8 bytes, so Cyrillic text needs fromUtf8; fromLatin1 would
                // garble it.
                answer.Answer.document()->setPlainText(QString::fromUtf8(a));
                q.Answers.push_back(std::move(answer));
            }
            base.Base.push_back(std::move(q));
        }
        const QString file = m_dir.filePath(u"физика.otb"_s);
        // The base goes through a real file, so the editor opens it as it would any other.
        QVERIFY(SaveBase(file, base));
        editor::EditorApp app;
        app.start(file);
        orvant::Prompts prompts;
        // Supplies the journal's path as if it had been typed. It has to be in place before the
        // action below is triggered.
        prompts.askText = [&](QWidget *, const QString &, const QString &, const QString &) {
            return m_journal;
        };
        app.setPrompts(prompts);
        app.frmMain()->findChild<QAction *>(u"mnuJournalStats"_s)->trigger();
        auto *list = app.frmMain()->findChild<QListView *>(u"lbQuests"_s);
        // Row 0 is made current so that the picture shows the editor with question 4 chosen.
        list->setCurrentIndex(list->model()->index(0, 0));
        save(app.frmMain(), u"editor_statistics.png"_s);
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestStatsScreenshots)
#include "tst_stats_screenshots.moc"
