// The test program and its results journal: what a finished run records, a journal that
// cannot be written, the results table (rows, sorting, following the journal, "Печать",
// "Сохр. как", "Очистить"), the settings window's two commands and where the journal is.

#include "tests/tester/tester_fixture.h"

#include "tests/support/csv_table.h"

#include "base/base_file.h"
#include "journal/journal_location.h"
#include "run/journal_thread_proxy.h"
#include "tester/tester_options.h"
#include "ui/app_start.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkInformation>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <QAbstractFileIconProvider>

#include "ui/name_icons.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvant::testing {

using namespace orvant::tester;

namespace {

// Lets the journal's thread finish what it was given, and the table what that set off.
void settle(TesterApp &app) {
    for (int i = 0; i < 3; ++i) {
        app.journal()->waitForIdle();
        QCoreApplication::processEvents();
    }
}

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

orvant::JournalRecord stored(const QString &student, int grade, int minute, qint64 elapsed) {
    orvant::JournalRecord r;
    r.student = student;
    r.baseName = u"Проверочный тест"_s;
    r.baseDescription = u"Арифметика"_s;
    r.started = QDateTime(QDate(2024, 3, 14), QTime(9, minute, 0), QTimeZone(3 * 3600));
    r.ended = r.started.addSecs(elapsed);
    r.elapsedSeconds = elapsed;
    r.questionCount = 5;
    r.answered = 5;
    r.right = grade;
    r.wrong = 5 - grade;
    r.grade = grade;
    r.exactGrade = grade;
    r.ballSys = 5;
    r.validBall = 3;
    r.passed = grade >= 3;
    r.verdict = r.passed ? u"УСПЕШНО!"_s : u"НЕ УСПЕШНО!"_s;
    r.positions = {{0, 0, true}};
    return r;
}

} // namespace

class TestResultsJournal : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_journal;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Some records in the journal before the program starts.
    void prefill(const std::vector<orvant::JournalRecord> &records) {
        orvant::Journal journal(m_journal, path(u"prefill-spool.sqlite"_s));
        for (const orvant::JournalRecord &r : records)
            QCOMPARE(journal.record(r).place, orvant::RecordPlace::Journal);
    }

    static QTableView *grid(Harness &h) {
        return h.in<QTableView>(h.app.frmResults(), u"stringgridResults"_s);
    }
    static QStringList column(Harness &h, int c) {
        QStringList cells;
        for (const QStringList &row : h.app.frmResults()->shownRows())
            cells << row[c];
        return cells;
    }
    static void showTable(Harness &h) {
        h.main()->findChild<QAction *>(u"mnuShowResults"_s)->trigger();
        settle(h.app);
    }
    // One run of makeBase(questions): answers chosen in turn, -1 for none.
    static void run(Harness &h, const QList<int> &answers) {
        if (h.main()->testRun()->phase() == TestRunModel::Phase::Finished)
            h.button(u"btnStart"_s)->click();
        h.accept();
        for (int a : answers) {
            if (a >= 0)
                h.choose(a);
            h.advance(7);
            h.next();
        }
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_journal = path(u"journal.sqlite"_s);
        qputenv("ORVANT_JOURNAL", m_journal.toUtf8());
    }
    void cleanup() {
        qunsetenv("ORVANT_JOURNAL");
        QFile::remove(QString::fromStdString(journalIsolation.userSettings()));
        QFile::remove(QString::fromStdString(journalIsolation.systemSettings()));
        QFile::remove(QString::fromStdString(journalIsolation.journalFile()));
        m_dir.reset();
    }

    // Every field of a finished, shuffled run, down to the place in the file of the question
    // at each position and the answer chosen there.
    void finishedRunIsRecordedFieldForField() {
        orvant::BaseDocument base = makeBase(4, 3, 0, 5, 3);
        base.Header.Shuffle = 1;
        const QString file = path(u"арифметика.otb"_s);
        QVERIFY(orvant::SaveBase(file, base));
        Harness h;
        h.main()->testRun()->setDateSource([] { return QDate(2024, 9, 2); });
        quint32 seed = 1;
        h.main()->testRun()->setShuffleDraw([&seed](quint32 n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        });
        QVERIFY(h.main()->openBase(file));
        h.app.frmInputName()->findChild<QLineEdit *>()->setText(u"Иванова Мария"_s);
        h.accept();
        // The question at each position, as the run put them.
        QList<int> inFile;
        for (const orvant::TDataBase &q : h.main()->document().Base)
            inFile << q.Quest.plainText().section(u' ', 1).toInt() - 1;
        QVERIFY(inFile != QList<int>({0, 1, 2, 3})); // the draws do shuffle
        // Right, wrong, none, then Esc on the last: it does not count.
        h.choose(rightOf(inFile[0] + 1));
        h.advance(10);
        h.next();
        h.choose((rightOf(inFile[1] + 1) + 1) % 3);
        h.advance(20);
        h.next();
        h.advance(30);
        h.next();
        h.advance(5);
        h.main()->endTestNow();
        QVERIFY(h.results()->isVisible());
        settle(h.app);

        const std::vector<orvant::JournalRecord> records = journalRecords(m_journal);
        QCOMPARE(records.size(), std::size_t(1));
        const orvant::JournalRecord &r = records[0];
        QVERIFY(!r.uid.isEmpty());
        QCOMPARE(r.student, h.main()->userName());
        QCOMPARE(r.baseName, u"Проверочный тест"_s);
        QCOMPARE(r.baseDescription, u"Арифметика"_s);
        QCOMPARE(r.basePath, QFileInfo(file).absoluteFilePath());
        QCOMPARE(r.baseSha256, orvant::fileSha256(file));
        QCOMPARE(r.baseSha256.size(), 64);
        QCOMPARE(r.started.date(), QDate(2024, 9, 2));
        QCOMPARE(r.started.time(), QTime(10, 0, 0));
        QCOMPARE(r.started.offsetFromUtc(),
                 QDateTime(QDate(2024, 9, 2), QTime(10, 0)).offsetFromUtc());
        QCOMPARE(r.ended.time(), QTime(10, 1, 5));
        QCOMPARE(r.elapsedSeconds, 65);
        QCOMPARE(r.questionCount, 4);
        QCOMPARE(r.answered, 3);
        QCOMPARE(r.right, 1);
        QCOMPARE(r.wrong, 2);
        QCOMPARE(r.grade, 1.25);
        QCOMPARE(r.exactGrade, 1.25);
        QCOMPARE(r.ballSys, 5);
        QCOMPARE(r.validBall, 3);
        QCOMPARE(r.verdict, u"НЕ УСПЕШНО!"_s);
        QVERIFY(!r.passed);
        QCOMPARE(r.ending, orvant::RunEnd::Escaped);
        QCOMPARE(r.host, orvant::hostName());
        QCOMPARE(r.osUser, orvant::osUserName());
        QCOMPARE(r.positions.size(), std::size_t(4));
        const int chosen[] = {rightOf(inFile[0] + 1), (rightOf(inFile[1] + 1) + 1) % 3, -1, -1};
        const bool right[] = {true, false, false, false};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(r.positions[i].questionIndex, inFile[i]);
            QCOMPARE(r.positions[i].answer, chosen[i]);
            QCOMPARE(r.positions[i].right, right[i]);
        }
    }

    // A run ended by Esc on its second question: the journal gets the evaluated position
    // and the one on screen, not the three never shown; the station's group from the
    // settings window; and the texts of every question of the version.
    void earlyEndKeepsShownPositionsGroupAndTexts() {
        const QString file = path(u"пять.otb"_s);
        QVERIFY(orvant::SaveBase(file, makeBase(5, 3, 0, 5, 3)));
        Harness h;
        auto *group = h.app.frmSettings()->findChild<QLineEdit *>(u"editGroup"_s);
        QVERIFY(group);
        group->setText(u"  9А "_s);
        emit group->editingFinished();
        QVERIFY(h.main()->openBase(file));
        h.accept();
        h.choose(0);
        h.advance(10);
        h.next();
        h.advance(5);
        h.main()->endTestNow();
        settle(h.app);

        const std::vector<orvant::JournalRecord> records = journalRecords(m_journal);
        QCOMPARE(records.size(), std::size_t(1));
        const orvant::JournalRecord &r = records[0];
        QCOMPARE(r.ending, orvant::RunEnd::Escaped);
        QCOMPARE(r.answered, 1);
        QCOMPARE(r.positions.size(), std::size_t(2));
        QCOMPARE(r.positions[1].answer, -1);
        QCOMPARE(r.group, u"9А"_s);

        orvant::Status status;
        auto store = orvant::openJournalStore(m_journal, &status);
        QVERIFY(store);
        orvant::JournalAggregates sums;
        QVERIFY(store->aggregate({}, &sums));
        QCOMPARE(sums.versions.size(), std::size_t(1));
        const orvant::VersionAggregate &v = sums.versions[0];
        QCOMPARE(v.texts.size(), std::size_t(5));
        QCOMPARE(v.texts[2].text, h.main()->document().Base[2].Quest.plainText());
        QCOMPARE(v.texts[2].answers.size(), 3);
        QCOMPARE(v.texts[2].right, int(h.main()->document().Base[2].RightAnswer));
        QCOMPARE(v.items.size(), std::size_t(2)); // the never shown are not asked
    }

    // A journal file that is no database: the result window comes all the same, the status
    // bar says what happened, the table marks the row, and the record reaches the journal
    // exactly once when the journal can be written again (here: at the next start).
    // A trial run from the editor shows its result but records nothing anywhere.
    void trialRunRecordsNothing() {
        {
            Harness h;
            h.app.setTrial(true);
            QVERIFY(h.main()->windowTitle().contains(u"Пробный запуск"_s));
            h.open(makeBase(2));
            run(h, {0, 0});
            QVERIFY(h.results()->isVisible());
            settle(h.app);
        }
        QVERIFY(journalRecords(m_journal).empty());
        QVERIFY(!QFile::exists(QString::fromStdString(journalIsolation.journalFile())) ||
                journalRecords(QString::fromStdString(journalIsolation.journalFile())).empty());
        // The same run, not on trial, is recorded.
        Harness h;
        QVERIFY(!h.main()->windowTitle().contains(u"Пробный"_s));
        h.open(makeBase(2));
        run(h, {0, 0});
        settle(h.app);
        QCOMPARE(journalRecords(m_journal).size(), std::size_t(1));
    }

    void unwritableJournalSpoolsAndDeliversOnce() {
        QFile bad(m_journal);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(4096, 'x'));
        bad.close();
        {
            Harness h;
            QList<orvant::RecordOutcome> outcomes;
            connect(h.app.journal(), &JournalThreadProxy::recorded, this,
                    [&](const orvant::RecordOutcome &o) { outcomes << o; });
            h.open(makeBase(2));
            run(h, {0, 0});
            QVERIFY(h.results()->isVisible());
            settle(h.app);
            QCOMPARE(outcomes.size(), 1);
            QCOMPARE(outcomes[0].place, orvant::RecordPlace::Spool);
            QVERIFY(!outcomes[0].message.isEmpty());
            QVERIFY(h.main()->statusBar()->currentMessage().contains(u"недоступен"_s));
            QVERIFY(h.results()->isVisible());
            showTable(h);
            QCOMPARE(h.app.frmResults()->shownRows().size(), 1);
            QVERIFY(column(h, 6).constFirst().contains(u"ещё не передано"_s));
        }
        QVERIFY(QFile::remove(m_journal));
        for (int start = 0; start < 2; ++start) {
            Harness h;
            settle(h.app);
            QCOMPARE(journalRecords(m_journal).size(), std::size_t(1));
        }
        Harness h;
        showTable(h);
        QCOMPARE(h.app.frmResults()->shownRows().size(), 1);
        QVERIFY(!column(h, 6).constFirst().contains(u"передано"_s));
    }

    // Oldest first; a heading sorts by its column, again the other way; a run finished while
    // the window is open appears in it.
    void tableShowsSortsAndFollows() {
        prefill({stored(u"Борис"_s, 2, 30, 95), stored(u"Анна"_s, 5, 10, 600),
                 stored(u"Вера"_s, 3, 20, 3700)});
        Harness h;
        TfrmResults *w = h.app.frmResults();
        QVERIFY(!w->dialogsMade());
        showTable(h);
        QCOMPARE(column(h, 0), QStringList({u"Анна"_s, u"Вера"_s, u"Борис"_s}));
        QCOMPARE(
            w->shownRows().constFirst(),
            QStringList({u"Анна"_s, u"Проверочный тест"_s, u"5/5/100%"_s, u"09:10:00"_s,
                         u"0:10:00"_s, u"14.03.2024"_s, u"УСПЕШНО! (все вопросы пройдены)"_s}));
        QVERIFY(w->note().isEmpty());

        QHeaderView *header = grid(h)->horizontalHeader();
        auto click = [&](int c) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(c) + 5, 5));
            settle(h.app); // the journal's thread puts the rows in order
        };
        click(2);
        QCOMPARE(column(h, 2), QStringList({u"2/5/40%"_s, u"3/5/60%"_s, u"5/5/100%"_s}));
        click(2);
        QCOMPARE(column(h, 2), QStringList({u"5/5/100%"_s, u"3/5/60%"_s, u"2/5/40%"_s}));
        click(4); // h:mm:ss as times, not as texts
        QCOMPARE(column(h, 4), QStringList({u"0:01:35"_s, u"0:10:00"_s, u"1:01:40"_s}));
        click(0);
        QCOMPARE(column(h, 0), QStringList({u"Анна"_s, u"Борис"_s, u"Вера"_s}));

        h.open(makeBase(1));
        h.app.frmInputName()->findChild<QLineEdit *>()->setText(u"Глеб"_s);
        run(h, {0});
        settle(h.app);
        QCOMPARE(column(h, 0), QStringList({u"Анна"_s, u"Борис"_s, u"Вера"_s, u"Глеб"_s}));
    }

    // Results another station writes into a shared journal appear while the table is open
    // (it reloads on a timer) and when it is shown again; a reload keeps the row the teacher
    // is on.
    void tableReloadsWhatOtherStationsWrite() {
        prefill({stored(u"Анна"_s, 5, 10, 600)});
        Harness h;
        TfrmResults *w = h.app.frmResults();
        QCOMPARE(w->reloadInterval(), TfrmResults::DefaultReloadMs);
        auto *timer = w->findChild<QTimer *>(u"timerReload"_s);
        QVERIFY(timer);
        QVERIFY(!timer->isActive());
        showTable(h);
        QVERIFY(timer->isActive());
        QCOMPARE(column(h, 0), QStringList({u"Анна"_s}));
        grid(h)->setCurrentIndex(grid(h)->model()->index(0, 1));

        auto otherStation = [this](const QString &student, int minute) {
            orvant::Journal journal(m_journal, path(u"other-station-spool.sqlite"_s));
            QCOMPARE(journal.record(stored(student, 4, minute, 100)).place,
                     orvant::RecordPlace::Journal);
        };
        otherStation(u"Борис"_s, 20);
        settle(h.app);
        QCOMPARE(column(h, 0), QStringList({u"Анна"_s})); // not before the timer
        w->setReloadInterval(20);
        QTRY_COMPARE(column(h, 0), QStringList({u"Анна"_s, u"Борис"_s}));
        QCOMPARE(grid(h)->currentIndex().row(), 0);
        QCOMPARE(grid(h)->currentIndex().column(), 1);

        w->setReloadInterval(TfrmResults::DefaultReloadMs);
        w->btnOkClick();
        QVERIFY(!timer->isActive());
        otherStation(u"Вера"_s, 30);
        showTable(h);
        QCOMPARE(column(h, 0), QStringList({u"Анна"_s, u"Борис"_s, u"Вера"_s}));
    }

    void saveAsTableFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("csv");
        QTest::newRow("tbl") << u"results.tbl"_s << false;
        QTest::newRow("csv") << u"results.csv"_s << true;
        QTest::newRow("csv by filter") << u"results"_s << true;
    }
    // Through SaveDialog1, read back as a spreadsheet would: headings, then each row.
    void saveAsTableFile() {
        QFETCH(QString, name);
        QFETCH(bool, csv);
        orvant::JournalRecord awkward = stored(u"Петров; \"Петя\"\tмл."_s, 4, 15, 61);
        awkward.group = u"7Б"_s;
        prefill({stored(u"Анна"_s, 5, 10, 600), awkward});
        Harness h;
        TfrmResults *w = h.app.frmResults();
        showTable(h);
        const QString file = path(name);
        orvant::Prompts prompts;
        prompts.runFileDialog = [&](QFileDialog &dialog) {
            if (csv) {
                // As the user's choice in the dialog does.
                dialog.selectNameFilter(dialog.nameFilters().at(1));
                emit dialog.filterSelected(dialog.nameFilters().at(1));
            }
            dialog.selectFile(file);
            return dialog.selectedFiles().value(0);
        };
        w->setPrompts(prompts.completed());
        h.in<QPushButton>(w, u"Button3"_s)->click();
        const QString written = name.contains(u'.') ? file : file + u".csv"_s;
        QFile f(written);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(written));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QString text = QString::fromUtf8(bytes.mid(3));
        QList<QStringList> rows;
        if (csv) {
            QVERIFY(text.endsWith(u"\r\n"_s));
            rows = orvant::testing::parseCsvTable(text, u';');
        } else {
            QStringList lines = text.split(u"\r\n"_s);
            QCOMPARE(lines.takeLast(), QString());
            for (const QString &line : lines)
                rows << line.split(u'\t');
        }
        QCOMPARE(rows.size(), 3);
        // The seven columns of the table, then the numbers (CSV) and the group.
        QCOMPARE(rows[0].mid(0, 7), orvant::journalHeadings());
        const QStringList extra = csv ? QStringList{u"Оценка"_s, u"Процент"_s, u"Класс (группа)"_s}
                                      : QStringList{u"Класс (группа)"_s};
        QCOMPARE(rows[0].mid(7), extra);
        QCOMPARE(rows[1][0], u"Анна"_s);
        QCOMPARE(rows[2][0], csv ? awkward.student : u"Петров; \"Петя\" мл."_s);
        QCOMPARE(rows[2][2], u"4/5/80%"_s);
        const QStringList numbers =
            csv ? QStringList{u"4"_s, u"80"_s, u"7Б"_s} : QStringList{u"7Б"_s};
        QCOMPARE(rows[2].mid(7), numbers);
    }

    void clearAsksFirst() {
        prefill({stored(u"Анна"_s, 5, 10, 600), stored(u"Борис"_s, 2, 30, 95)});
        Harness h;
        TfrmResults *w = h.app.frmResults();
        showTable(h);
        QStringList asked;
        bool answer = false;
        QStringList messages;
        orvant::Prompts prompts;
        prompts.runMessageBox = [&](QMessageBox &box) {
            if (box.standardButtons().testFlag(QMessageBox::Yes)) {
                asked << box.text();
                return int(answer ? QMessageBox::Yes : QMessageBox::No);
            }
            messages << box.text();
            return int(QMessageBox::Ok);
        };
        w->setPrompts(prompts.completed());
        h.in<QPushButton>(w, u"Button2"_s)->click(); // "Нет"
        settle(h.app);
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].contains(u"(2)"_s));
        QCOMPARE(journalRecords(m_journal).size(), std::size_t(2));
        QCOMPARE(w->shownRows().size(), 2);
        answer = true; // "Да"
        h.in<QPushButton>(w, u"Button2"_s)->click();
        settle(h.app);
        QCOMPARE(journalRecords(m_journal).size(), std::size_t(0));
        QCOMPARE(w->shownRows().size(), 0);
        QCOMPARE(grid(h)->model()->rowCount(), 1); // the empty row of a table without records
        QVERIFY(messages.isEmpty());
        // Nothing shown, nothing asked.
        h.in<QPushButton>(w, u"Button2"_s)->click();
        QCOMPARE(asked.size(), 2);
    }

    // Printed to a PDF file: the title, the rows on pages, the page numbers.
    void printsToPdf() {
        const QString pdftotext = QStandardPaths::findExecutable(u"pdftotext"_s);
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        std::vector<orvant::JournalRecord> records;
        for (int i = 0; i < 90; ++i)
            records.push_back(stored(u"Ученик %1"_s.arg(i + 1, 3, 10, QChar(u'0')), i % 6, 0, i));
        prefill(records);
        Harness h;
        TfrmResults *w = h.app.frmResults();
        showTable(h);
        const QString pdf = path(u"table.pdf"_s);
        orvant::Prompts prompts;
        prompts.runPrintDialog = [&](QPrintDialog &dialog) {
            dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog.printer()->setOutputFileName(pdf);
            return true;
        };
        w->setPrompts(prompts.completed());
        h.in<QPushButton>(w, u"Button1"_s)->click();
        QVERIFY(QFileInfo(pdf).size() > 0);
        QProcess p;
        p.start(pdftotext, {u"-layout"_s, pdf, u"-"_s});
        QVERIFY(p.waitForFinished(60000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY(text.contains(u"Таблица результатов"_s));
        QVERIFY(text.contains(u"Дата печати"_s));
        for (const QString &heading : orvant::journalHeadings())
            QVERIFY2(text.contains(heading), qPrintable(heading));
        for (int i = 1; i <= 90; ++i)
            QVERIFY2(text.contains(u"Ученик %1"_s.arg(i, 3, 10, QChar(u'0'))), qPrintable(text));
        QVERIFY(text.contains(u"Страница 1 из "_s));
        QVERIFY(text.contains(u"Страница 2 из "_s)); // 90 rows do not fit one page
    }

    // Long texts wrap in their cells instead of being cut: every cell's text is on the page
    // whole (read in drawing order, line breaks aside), a word longer than its cell too.
    void printWrapsLongTexts_data() {
        QTest::addColumn<QString>("student");
        QTest::addColumn<QString>("role");
        QTest::newRow("long comment") << u"Анна"_s << u"кабинет информатики номер три"_s;
        QTest::newRow("long name")
            << u"Александра Константиновна Преображенская-Оболенская"_s << QString();
        QTest::newRow("one long word")
            << u"Ученица"_s << u"станция_без_пробелов_в_названии_кабинета_информатики"_s;
    }
    void printWrapsLongTexts() {
        QFETCH(QString, student);
        QFETCH(QString, role);
        const QString pdftotext = QStandardPaths::findExecutable(u"pdftotext"_s);
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        orvant::JournalRecord r = stored(student, 2, 0, 3700);
        r.baseName = u"Проверочный тест по арифметике за первое полугодие"_s;
        r.arrival.role = role;
        prefill({r, stored(u"Борис"_s, 5, 1, 60)});
        Harness h;
        TfrmResults *w = h.app.frmResults();
        showTable(h);
        const QString pdf = path(u"wrapped.pdf"_s);
        orvant::Prompts prompts;
        prompts.runPrintDialog = [&](QPrintDialog &dialog) {
            dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog.printer()->setOutputFileName(pdf);
            dialog.printer()->setPageOrientation(QPageLayout::Portrait);
            return true;
        };
        w->setPrompts(prompts.completed());
        h.in<QPushButton>(w, u"Button1"_s)->click();
        QProcess p;
        p.start(pdftotext, {u"-raw"_s, pdf, u"-"_s});
        QVERIFY(p.waitForFinished(60000));
        QString text = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY(!text.contains(u'…'));
        text.remove(QRegularExpression(u"\\s+"_s));
        const QList<QStringList> shown = w->shownRows();
        QVERIFY(!shown.isEmpty());
        for (const QStringList &row : shown)
            for (QString cell : row)
                QVERIFY2(text.contains(cell.remove(QRegularExpression(u"\\s+"_s))),
                         qPrintable(cell));
        QVERIFY(text.contains(QString(student).remove(u' ')));
    }

    // checkSaveOnExit cleared: the run is shown in the table and said to be unrecorded, and
    // the journal stays as it was.
    void uncheckedResultsAreNotRecorded() {
        Harness h;
        h.in<QCheckBox>(h.app.frmSettings(), u"checkSaveOnExit"_s)->click();
        QVERIFY(!h.app.journal()->recording());
        h.open(makeBase(1));
        run(h, {0});
        QVERIFY(h.results()->isVisible());
        showTable(h);
        QCOMPARE(h.app.frmResults()->shownRows().size(), 1);
        QVERIFY(column(h, 6).constFirst().contains(u"не записано"_s));
        QVERIFY(h.app.frmResults()->note().contains(u"не записываются"_s));
        QVERIFY(!QFileInfo::exists(m_journal) || journalRecords(m_journal).empty());
        // Checked again, the next run is recorded at once.
        h.in<QCheckBox>(h.app.frmSettings(), u"checkSaveOnExit"_s)->click();
        run(h, {0});
        settle(h.app);
        QCOMPARE(journalRecords(m_journal).size(), std::size_t(1));
        QCOMPARE(h.app.frmResults()->shownRows().size(), 2);
    }

    // "Сохранить настройки" writes the check box and the journal to the user's file, the
    // next start reads them; without a user's file the system-wide one sets the journal.
    void settingsSavedAndLoaded() {
        qunsetenv("ORVANT_JOURNAL");
        const QString chosen = path(u"класс.sqlite"_s);
        {
            Harness h;
            QAction *save = h.main()->findChild<QAction *>(u"mnuMainSaveSettings"_s);
            QVERIFY(save->isEnabled());
            h.in<QCheckBox>(h.app.frmSettings(), u"checkSaveOnExit"_s)->setChecked(false);
            auto *edit = h.in<QLineEdit>(h.app.frmSettings(), u"editJournal"_s);
            edit->setText(chosen);
            save->trigger();
            QCOMPARE(h.app.journal()->location(), chosen);
        }
        const QString userFile = QString::fromStdString(journalIsolation.userSettings());
        QVERIFY(QFileInfo::exists(userFile));
        {
            QSettings s(userFile, QSettings::IniFormat);
            QCOMPARE(s.value(u"journal/location"_s).toString(), chosen);
            QCOMPARE(s.value(u"journal/saveOnExit"_s).toBool(), false);
        }
        {
            Harness h;
            QVERIFY(!h.in<QCheckBox>(h.app.frmSettings(), u"checkSaveOnExit"_s)->isChecked());
            QVERIFY(!h.app.journal()->recording());
            QCOMPARE(h.app.journal()->location(), chosen);
            // Changed in the window, "Загрузить настройки" brings the saved ones back.
            h.in<QCheckBox>(h.app.frmSettings(), u"checkSaveOnExit"_s)->setChecked(true);
            h.main()->findChild<QAction *>(u"mnuMainLoadSettings"_s)->trigger();
            QVERIFY(!h.in<QCheckBox>(h.app.frmSettings(), u"checkSaveOnExit"_s)->isChecked());
        }
        QVERIFY(QFile::remove(userFile));
        const QString classroom = u"postgresql://orvant_station@school/orvant"_s;
        const QString systemFile = QString::fromStdString(journalIsolation.systemSettings());
        QDir().mkpath(QFileInfo(systemFile).absolutePath());
        {
            QSettings s(systemFile, QSettings::IniFormat);
            s.setValue(u"journal/location"_s, classroom);
        }
        Harness h;
        QCOMPARE(h.app.journal()->location(), classroom);
        QVERIFY(h.app.journal()->recording());
    }

    void journalOption_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("journal");
        QTest::newRow("file") << QStringList{u"--journal"_s, u"j.sqlite"_s} << -1
                              << u"/work/класс/j.sqlite"_s;
        QTest::newRow("equals") << QStringList{u"--journal=/tmp/a.sqlite"_s, u"b.otb"_s} << -1
                                << u"/tmp/a.sqlite"_s;
        QTest::newRow("uri") << QStringList{u"-journal"_s, u"postgresql://st@srv/orvant"_s} << -1
                             << u"postgresql://st@srv/orvant"_s;
        // No file names: left for the journal to take or refuse, never made a file here.
        QTest::newRow("another scheme")
            << QStringList{u"--journal"_s, u"mysql://srv/db"_s} << -1 << u"mysql://srv/db"_s;
        QTest::newRow("libpq keywords") << QStringList{u"--journal"_s, u"host=srv dbname=orvant"_s}
                                        << -1 << u"host=srv dbname=orvant"_s;
        QTest::newRow("empty") << QStringList{u"--journal"_s, u" "_s} << orvant::ExitUsage
                               << QString();
        QTest::newRow("missing value")
            << QStringList{u"--journal"_s} << orvant::ExitUsage << QString();
    }
    void journalOption() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, journal);
        TesterOptions options;
        const orvant::StartCommand c =
            orvant::parseStartCommand(orvant::Program::Tester, QStringList{u"orvant"_s} + arguments,
                                      u"/work/класс"_s, testerProgramOptions(&options));
        QCOMPARE(c.exit, exitCode >= 0);
        if (exitCode >= 0) {
            QCOMPARE(c.exitCode, exitCode);
            QVERIFY(!c.err.isEmpty());
        }
        QCOMPARE(options.journal, journal);
        // The editor has no journal.
        QCOMPARE(orvant::parseStartCommand(orvant::Program::Editor,
                                           {u"orvant_db_cr_utl"_s, u"--journal"_s, u"x"_s}, u"/"_s)
                     .exitCode,
                 orvant::ExitUsage);
    }

    // --journal, then ORVANT_JOURNAL, then the settings, then the default file.
    void journalLocationOrder() {
        const QString option = path(u"option.sqlite"_s);
        const QString environment = path(u"environment.sqlite"_s);
        const QString setting = path(u"setting.sqlite"_s);
        {
            QSettings s(QString::fromStdString(journalIsolation.userSettings()),
                        QSettings::IniFormat);
            s.setValue(u"journal/location"_s, setting);
        }
        qputenv("ORVANT_JOURNAL", environment.toUtf8());
        FakeHelp help;
        QCOMPARE(TesterApp(&help, option).journal()->location(), option);
        QCOMPARE(TesterApp(&help).journal()->location(), environment);
        qunsetenv("ORVANT_JOURNAL");
        QCOMPARE(TesterApp(&help).journal()->location(), setting);
        QFile::remove(QString::fromStdString(journalIsolation.userSettings()));
        TesterApp plain(&help);
        QCOMPARE(plain.journal()->location(), orvant::defaultJournalFile());
        QCOMPARE(plain.journal()->location(),
                 QString::fromStdString(journalIsolation.journalFile()));
        // The window says which and why.
        TesterApp given(&help, option);
        QVERIFY(given.frmSettings()
                    ->findChild<QLabel *>(u"lblJournalInUse"_s)
                    ->text()
                    .contains(u"--journal"_s));
    }

    // The result is on this computer's disk (in the local store, or already delivered)
    // before its window is shown: a program killed at that moment loses nothing.
    void resultKeptBeforeItsWindowShows() {
        Harness h;
        h.open(makeBase(2));
        bool shown = false;
        bool keptWhenShown = false;
        const QString spool = QString::fromStdString(journalIsolation.journalFile());
        struct ShowWatch : QObject {
            std::function<void()> onShow;
            bool eventFilter(QObject *, QEvent *e) override {
                if (e->type() == QEvent::Show && onShow)
                    onShow();
                return false;
            }
        } watch;
        watch.onShow = [&] {
            shown = true;
            std::vector<orvant::KeptRecord> kept;
            orvant::LocalStore(spool).waiting(QString(), &kept);
            keptWhenShown = !kept.empty() || !journalRecords(m_journal).empty();
        };
        h.results()->installEventFilter(&watch);
        run(h, {0, 0});
        QVERIFY(shown);
        QVERIFY(keptWhenShown);
        settle(h.app);
        QCOMPARE(journalRecords(m_journal).size(), std::size_t(1));
    }

    // Closing the program while a delivery waits for a server that does not answer takes at
    // most the close wait: the result is in the local store, delivered at a later start.
    void closingNeverWaitsForASilentServer() {
        // A server that takes connections and never says a word.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(listener >= 0 &&
                ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                ::listen(listener, 16) == 0);
        socklen_t length = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &length);
        qputenv("ORVANT_JOURNAL",
                u"postgresql://station@127.0.0.1:%1/school"_s.arg(ntohs(a.sin_port)).toUtf8());
        QElapsedTimer clock;
        {
            auto h = std::make_unique<Harness>();
            h->open(makeBase(2));
            run(*h, {0, 0});
            QVERIFY(h->results()->isVisible());
            // The journal's thread is in the middle of connecting now.
            QTest::qWait(300);
            clock.start();
            h.reset();
        }
        const qint64 took = clock.elapsed();
        ::close(listener);
        // A bound, not a speed: before, closing waited for the connection's timeout or,
        // on a link that went silent later, for ever.
        QVERIFY2(took < JournalThreadProxy::closeWaitMs + 1000, qPrintable(QString::number(took)));
        std::vector<orvant::KeptRecord> kept;
        QVERIFY(orvant::LocalStore(QString::fromStdString(journalIsolation.journalFile()))
                    .waiting(QString(), &kept));
        QCOMPARE(kept.size(), std::size_t(1));
    }

    // While results wait, the program delivers them by itself once the journal is back;
    // the status bar's short message (with its full stops) then goes, and the line always
    // there says where results go.
    void waitingResultsDeliveredByThemselves() {
        QFile bad(m_journal);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(4096, 'x'));
        bad.close();
        Harness h;
        h.app.journal()->setRetryInterval(100);
        h.open(makeBase(2));
        run(h, {0, 0});
        settle(h.app);
        QStatusBar *bar = h.main()->statusBar();
        const QString message = bar->currentMessage();
        QVERIFY2(message.contains(u"недоступен. Результат сохранён"_s), qPrintable(message));
        // Within the window's width as it opens (601 px), with room for the size grip.
        QVERIFY2(bar->fontMetrics().horizontalAdvance(message) < 601 - 24,
                 qPrintable(u"%1 px"_s.arg(bar->fontMetrics().horizontalAdvance(message))));
        QVERIFY(bar->toolTip().contains(u"не база данных"_s));
        auto *state = h.in<QLabel>(bar, u"lblJournalState"_s);
        QVERIFY(state->text().contains(u"ждут передачи"_s));
        QCOMPARE(h.app.journal()->waiting(), 1);
        QVERIFY(QFile::remove(m_journal));
        QTRY_COMPARE_WITH_TIMEOUT(journalRecords(m_journal).size(), std::size_t(1), 10000);
        QTRY_COMPARE(bar->currentMessage(), QString());
        QTRY_VERIFY(state->text().contains(u"записываются в журнал"_s));
        QVERIFY(state->text().contains(m_journal) || state->toolTip().contains(m_journal));
        // Delivered once: a later attempt adds nothing.
        h.app.journal()->deliver();
        settle(h.app);
        QCOMPARE(journalRecords(m_journal).size(), std::size_t(1));
    }

    void retriedWhenTheNetworkReturns_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("delivers");
        QTest::newRow("online") << u"Online"_s << true;
        QTest::newRow("the local network only") << u"Local"_s << true;
        QTest::newRow("still disconnected") << u"Disconnected"_s << false;
        QTest::newRow("told by the system's backend") << u"backend"_s << true;
    }
    // While a result waits, a network that comes back is tried at once, not at the next
    // minute; a network still away is not.
    void retriedWhenTheNetworkReturns() {
        QFETCH(QString, how);
        QFETCH(bool, delivers);
        QFile bad(m_journal);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(4096, 'x'));
        bad.close();
        Harness h;
        JournalThreadProxy *journal = h.app.journal();
        // The minute's retry never comes within the test.
        journal->setRetryInterval(3600 * 1000);
        h.open(makeBase(2));
        run(h, {0, 0});
        settle(h.app);
        QCOMPARE(journal->waiting(), 1);
        QVERIFY(QFile::remove(m_journal));
        if (how == "backend"_L1) {
            if (!QNetworkInformation::instance())
                QSKIP("no QNetworkInformation backend loads here");
            emit QNetworkInformation::instance()->reachabilityChanged(
                QNetworkInformation::Reachability::Online);
        } else {
            journal->networkChanged(how == "Online"_L1 ? QNetworkInformation::Reachability::Online
                                    : how == "Local"_L1
                                        ? QNetworkInformation::Reachability::Local
                                        : QNetworkInformation::Reachability::Disconnected);
        }
        journal->waitForIdle();
        settle(h.app);
        QCOMPARE(journalRecords(m_journal).size(), std::size_t(delivers ? 1 : 0));
        QCOMPARE(journal->waiting(), delivers ? 0 : 1);
    }

    // Neither the local store nor the journal can take the result: the status bar says so
    // plainly, the table keeps the row marked, and "Сохранить результат в файл…" writes it.
    void resultSavedNowhereStaysInTheTable() {
        // The local store's file is a folder, the journal's folder a file.
        QVERIFY(QDir().mkpath(QString::fromStdString(journalIsolation.journalFile())));
        const QString blocker = path(u"not-a-folder"_s);
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        qputenv("ORVANT_JOURNAL", (blocker + u"/journal.sqlite"_s).toUtf8());
        {
            Harness h;
            QSignalSpy outcomes(h.app.journal(), &JournalThreadProxy::recorded);
            h.open(makeBase(2));
            run(h, {0, 0});
            QVERIFY(h.results()->isVisible());
            settle(h.app);
            QCOMPARE(outcomes.size(), 1);
            QCOMPARE(outcomes[0][0].value<orvant::RecordOutcome>().place,
                     orvant::RecordPlace::Lost);
            QVERIFY2(h.main()->statusBar()->currentMessage().startsWith(
                         u"Результат не сохранён ни в журнале, ни на этом компьютере."_s),
                     qPrintable(h.main()->statusBar()->currentMessage()));
            QCOMPARE(h.app.journal()->lost().size(), std::size_t(1));
            showTable(h);
            TfrmResults *w = h.app.frmResults();
            QCOMPARE(w->shownRows().size(), 1);
            QVERIFY(column(h, 6).constFirst().contains(u"НЕ СОХРАНЁН"_s));
            // It stays marked through the table's own reloads.
            w->refresh();
            h.app.journal()->waitForIdle();
            settle(h.app);
            QCOMPARE(w->shownRows().size(), 1);
            QVERIFY(column(h, 6).constFirst().contains(u"НЕ СОХРАНЁН"_s));
            auto *save = h.in<QPushButton>(w, u"btnSaveLost"_s);
            QVERIFY(save->isVisible());
            QVERIFY(w->note().contains(u"Сохранить результат в файл"_s));
            const QString file = path(u"result.json"_s);
            QStringList said;
            orvant::Prompts prompts;
            prompts.runFileDialog = [&](QFileDialog &dialog) {
                dialog.selectFile(file);
                return dialog.selectedFiles().value(0);
            };
            prompts.runMessageBox = [&](QMessageBox &box) {
                said << box.text();
                return int(QMessageBox::Ok);
            };
            w->setPrompts(prompts.completed());
            save->click();
            QCOMPARE(said.size(), 1);
            QVERIFY(said[0].contains(file));
            QFile saved(file);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            const QJsonArray array = QJsonDocument::fromJson(saved.readAll()).array();
            QCOMPARE(array.size(), 1);
            orvant::JournalRecord back;
            QVERIFY(orvant::fromJson(array[0].toObject(), &back));
            QCOMPARE(back.student, h.main()->userName());
            QCOMPARE(back.positions.size(), std::size_t(2));
        }
        QDir(QString::fromStdString(journalIsolation.journalFile())).removeRecursively();
    }

    void stateSaysWhereResultsGo_data() {
        QTest::addColumn<bool>("saveOnExit");
        QTest::addColumn<QString>("says");
        QTest::newRow("recorded") << true << u"Результаты записываются в журнал"_s;
        QTest::newRow("saveOnExit=false in the student's settings")
            << false << u"Результаты не записываются"_s;
    }
    // Whatever the settings, the status bar and the results table say where results go and
    // whether they are recorded.
    void stateSaysWhereResultsGo() {
        QFETCH(bool, saveOnExit);
        QFETCH(QString, says);
        {
            QSettings s(QString::fromStdString(journalIsolation.userSettings()),
                        QSettings::IniFormat);
            s.setValue(u"journal/saveOnExit"_s, saveOnExit);
        }
        Harness h;
        auto *state = h.in<QLabel>(h.main()->statusBar(), u"lblJournalState"_s);
        QVERIFY2(state->text().startsWith(says), qPrintable(state->text()));
        if (saveOnExit)
            QVERIFY(state->text().contains(m_journal));
        showTable(h);
        QVERIFY2(h.app.frmResults()->whereText().startsWith(says),
                 qPrintable(h.app.frmResults()->whereText()));
    }

    // The file dialogs take a file's type from its name: Qt's own way opens a file whose name
    // does not settle it (a journal's -wal and -shm), which drops this process's SQLite
    // locks on it.
    void fileDialogsOpenNoFileForItsType() {
        const QString file = path(u"journal.sqlite-shm"_s);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(32768, '\x01'));
        f.close();
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(file).constData(), IN_OPEN) >= 0);
        auto opened = [&] {
            char buffer[4096];
            return ::read(watch, buffer, sizeof buffer) > 0;
        };
        QAbstractFileIconProvider qt;
        qt.type(QFileInfo(file));
        const bool qtOpens = opened();
        orvant::nameOnlyIconProvider()->icon(QFileInfo(file));
        orvant::nameOnlyIconProvider()->type(QFileInfo(file));
        QVERIFY(!opened());
        ::close(watch);
        if (!qtOpens)
            qWarning("Qt's own provider did not open the file here either");
        Harness h;
        QCOMPARE(h.main()->openDialog()->iconProvider(), orvant::nameOnlyIconProvider());
        QCOMPARE(h.app.frmResults()->saveDialog()->iconProvider(), orvant::nameOnlyIconProvider());
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestResultsJournal)
#include "tst_results_journal.moc"
