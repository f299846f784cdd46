// otbtool journal stats and list against journals made here: the figures read back from
// JSON equal the library's, versions stay apart unless joined, positions never shown count
// nowhere, the filters, and the XLSX workbook read back through LibreOffice.

#include "journal/journal_store.h"
#include "stats/journal_stats.h"
#include "stats/journal_xlsx.h"
#include "tests/stats/stats_fixture.h"
#include "tests/support/csv_table.h"
#include "tests/support/process_run.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace orvant::testing {

class TestOtbtoolStats : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_journal;

    void fill(const std::vector<JournalRecord> &records) {
        Status status;
        auto store = openJournalStore(m_journal, &status);
        QVERIFY2(store, qPrintable(status.message()));
        for (const JournalRecord &r : records)
            QVERIFY(store->add(r));
    }
    QJsonArray statsJson(const QStringList &more = {}) {
        const Run run = otbtool(QStringList{u"journal"_s, u"stats"_s, u"--journal"_s, m_journal,
                                            u"--format"_s, u"json"_s} +
                                more);
        if (run.exitCode != 0)
            qWarning("%s", qPrintable(run.err));
        return QJsonDocument::fromJson(run.out.toUtf8()).array();
    }

private slots:
    void init() {
        m_journal = m_dir.filePath(u"j%1.sqlite"_s.arg(QDateTime::currentMSecsSinceEpoch()));
    }

    void jsonEqualsTheLibrary();
    void versionsApartUnlessJoined();
    void positionsNeverShownCountNowhere();
    void filters();
    void listCsvHasNumbers();
    void workbookThroughLibreOffice();
};

void TestOtbtoolStats::jsonEqualsTheLibrary() {
    fill(exampleRecords(2));
    const QJsonArray json = statsJson();
    QCOMPARE(json.size(), 1);
    const QJsonObject t = json[0].toObject();
    QCOMPARE(t.value("test"_L1).toString(), u"Физика"_s);
    QCOMPARE(t.value("versions"_L1).toArray().size(), 1);
    QCOMPARE(t.value("runs"_L1).toInt(), 12);
    QVERIFY(qAbs(t.value("grade"_L1).toObject().value("mean"_L1).toDouble() - 2.7083) < 1e-3);
    QVERIFY(qAbs(t.value("kr20"_L1).toDouble() - 40.0 / 123) < 1e-6);
    QCOMPARE(t.value("kr20Runs"_L1).toInt(), 12);
    const QJsonArray questions = t.value("questions"_L1).toArray();
    QCOMPARE(questions.size(), 4);
    const double discrimination[] = {0.1581, 0.4472, 0.4472, -0.2209};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject q = questions[i].toObject();
        QCOMPARE(q.value("place"_L1).toInt(), i + 1);
        QCOMPARE(q.value("text"_L1).toString(), u"Вопрос номер %1 о силе тяжести"_s.arg(i + 1));
        QCOMPARE(q.value("asked"_L1).toInt(), 12);
        QVERIFY(qAbs(q.value("discrimination"_L1).toDouble() - discrimination[i]) < 5e-4);
        QCOMPARE(q.value("answers"_L1).toArray().size(), 3);
    }
    const QJsonObject q4 = questions[3].toObject();
    QCOMPARE(q4.value("answers"_L1).toArray()[2].toObject().value("chosen"_L1).toInt(), 6);
    QVERIFY(q4.value("answers"_L1).toArray()[0].toObject().value("right"_L1).toBool());
    QCOMPARE(q4.value("flags"_L1).toArray().size(), 2);
}

// The same name, two versions with the questions moved: two tests, each with its own texts;
// --join makes one whose questions are joined by text; --version picks one.
void TestOtbtoolStats::versionsApartUnlessJoined() {
    std::vector<JournalRecord> records = exampleRecords();
    const QString sha2 = u"bb22cc33"_s;
    const QStringList texts2{u"Вопрос номер 4 о силе тяжести"_s, u"Вопрос номер 3 о силе тяжести"_s,
                             u"Вопрос номер 2 о силе тяжести"_s,
                             u"Вопрос номер 1 о силе тяжести"_s};
    for (int i = 0; i < 2; ++i) {
        JournalRecord r =
            makeRecord(70 + i, sha2, {0, 2, 1, 0}, {0, 2, 1, 0}, 4, RunEnd::AllAnswered, 50);
        r.questions = exampleTexts(texts2);
        records.push_back(r);
    }
    fill(records);
    QJsonArray json = statsJson();
    QCOMPARE(json.size(), 2);
    const QJsonObject second = json[1].toObject();
    QCOMPARE(second.value("versions"_L1).toArray()[0].toString(), sha2);
    QCOMPARE(second.value("runs"_L1).toInt(), 2);
    // "Вопрос 3" of the second version is the first version's question 2.
    const QJsonObject place3 = second.value("questions"_L1).toArray()[2].toObject();
    QCOMPARE(place3.value("text"_L1).toString(), texts2[2]);
    QCOMPARE(place3.value("asked"_L1).toInt(), 2);
    QCOMPARE(place3.value("facility"_L1).toDouble(), 1.0);

    json = statsJson({u"--join"_s});
    QCOMPARE(json.size(), 1);
    const QJsonObject joined = json[0].toObject();
    QVERIFY(joined.value("joined"_L1).toBool());
    QCOMPARE(joined.value("runs"_L1).toInt(), 8);
    const QJsonObject first = joined.value("questions"_L1).toArray()[0].toObject();
    QCOMPARE(first.value("text"_L1).toString(), texts2[0]);
    QCOMPARE(first.value("asked"_L1).toInt(), 8);
    QCOMPARE(first.value("place"_L1).toInt(), 1);

    json = statsJson({u"--version"_s, u"BB22"_s});
    QCOMPARE(json.size(), 1);
    QCOMPARE(json[0].toObject().value("runs"_L1).toInt(), 2);
    const Run unknown =
        otbtool({u"journal"_s, u"stats"_s, u"--journal"_s, m_journal, u"--version"_s, u"ffff"_s});
    QCOMPARE(unknown.exitCode, 1);
    QVERIFY2(unknown.err.contains(u"нет версии теста ffff"_s), qPrintable(unknown.err));

    // TSV names the version and the question's text.
    const Run tsv = otbtool({u"journal"_s, u"stats"_s, u"--journal"_s, m_journal});
    QCOMPARE(tsv.exitCode, 0);
    QVERIFY2(
        tsv.out.contains(u"Физика\tbb22cc33\t3\tВопрос номер 2 о силе тяжести\t2\t2\t0\t1.00\t"_s),
        qPrintable(tsv.out));
}

// Runs ended by Esc, stored as older programs stored them (every position, the unshown
// without an answer): asked and unanswered count only what was on screen.
void TestOtbtoolStats::positionsNeverShownCountNowhere() {
    std::vector<JournalRecord> records;
    for (int i = 0; i < 3; ++i)
        records.push_back(
            makeRecord(i, kSha, {0, -1, -1, -1}, {0, 1, 2, 0}, 1, RunEnd::Escaped, 20));
    records[0].questions = exampleTexts();
    fill(records);
    const QJsonArray questions = statsJson()[0].toObject().value("questions"_L1).toArray();
    // The version's four questions are known by their texts; two were never shown.
    QCOMPARE(questions.size(), 4);
    const int asked[] = {3, 3, 0, 0};
    const int noAnswer[] = {0, 3, 0, 0};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(questions[i].toObject().value("asked"_L1).toInt(), asked[i]);
        QCOMPARE(questions[i].toObject().value("noAnswer"_L1).toInt(), noAnswer[i]);
    }
    QVERIFY(questions[2].toObject().value("facility"_L1).isNull());
    QCOMPARE(questions[2].toObject().value("flags"_L1).toArray().size(), 0);
}

void TestOtbtoolStats::filters() {
    std::vector<JournalRecord> records = exampleRecords();
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].group = i < 2 ? u"7А"_s : u"7Б"_s;
    fill(records);
    QCOMPARE(statsJson({u"--group"_s, u"7А"_s})[0].toObject().value("runs"_L1).toInt(), 2);
    QCOMPARE(statsJson({u"--group"_s, u"8В"_s}).size(), 0);
    // Runs start an hour apart from 09:00 on 1 March 2025 (serials 0..5): all that day.
    QCOMPARE(statsJson({u"--since"_s, u"2025-03-01"_s, u"--until"_s, u"2025-03-01"_s})[0]
                 .toObject()
                 .value("runs"_L1)
                 .toInt(),
             6);
    QCOMPARE(statsJson({u"--since"_s, u"2025-03-02"_s}).size(), 0);
    QCOMPARE(statsJson({u"--student"_s, u"Ученик 3"_s, u"--student"_s, u"Ученик 4"_s})[0]
                 .toObject()
                 .value("runs"_L1)
                 .toInt(),
             2);
    const Run list =
        otbtool({u"journal"_s, u"list"_s, u"--journal"_s, m_journal, u"--group"_s, u"7Б"_s});
    QCOMPARE(list.out.count(u'\n'), 1 + 4);
}

void TestOtbtoolStats::listCsvHasNumbers() {
    std::vector<JournalRecord> records = exampleRecords();
    records[1].group = u"7А"_s;
    fill(records);
    const Run run =
        otbtool({u"journal"_s, u"list"_s, u"--journal"_s, m_journal, u"--format"_s, u"csv"_s});
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split(u"\r\n"_s, Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 7);
    QVERIFY2(lines[0].endsWith(u";Коммент.;Оценка;Процент;Класс (группа)"_s), qPrintable(lines[0]));
    QVERIFY2(lines[2].endsWith(u";3,75;75;7А"_s), qPrintable(lines[2]));
    QVERIFY2(lines[5].endsWith(u";1,25;25;"_s), qPrintable(lines[5]));
}

// Both commands write the same workbook; LibreOffice reads it: numbers and dates as values.
void TestOtbtoolStats::workbookThroughLibreOffice() {
    std::vector<JournalRecord> records = exampleRecords();
    records[0].student = u"=1+1"_s; // a text, never a formula
    records[0].group = u"7А"_s;
    // A run over a day long: its hours go on past 24.
    records[2].elapsedSeconds = 25 * 3600 + 61;
    fill(records);
    const QString book = m_dir.filePath(u"анализ.xlsx"_s);
    Run run = otbtool(
        {u"journal"_s, u"stats"_s, u"--journal"_s, m_journal, u"--format"_s, u"xlsx"_s, book});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(QFile::exists(book));
    QVERIFY(run.out.isEmpty());
    const QString listed = m_dir.filePath(u"list.xlsx"_s);
    run = otbtool(
        {u"journal"_s, u"list"_s, u"--journal"_s, m_journal, u"--format"_s, u"xlsx"_s, listed});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(QFile::exists(listed));
    // A folder that does not exist: a message, nothing written.
    run = otbtool({u"journal"_s, u"stats"_s, u"--journal"_s, m_journal, u"--format"_s, u"xlsx"_s,
                   m_dir.filePath(u"нет/такой.xlsx"_s)});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"нет папки"_s), qPrintable(run.err));

    const QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
    if (soffice.isEmpty())
        QSKIP("soffice (libreoffice-calc-nogui) is not installed");
    const QString outDir = m_dir.filePath(u"csv"_s);
    QVERIFY(QDir().mkpath(outDir));
    QProcess p;
    // Every sheet to its own file, raw values (not as shown), UTF-8, "," between fields.
    run = runProcess(
        p, soffice,
        {u"-env:UserInstallation=file://"_s + m_dir.filePath(u"lo-profile"_s), u"--headless"_s,
         u"--convert-to"_s,
         u"csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false,false,false,-1"_s,
         u"--outdir"_s, outDir, book},
        180000);
    QCOMPARE(run.exitCode, 0);
    auto sheet = [&](const QString &name) {
        QFile f(outDir + u"/анализ-"_s + name + u".csv"_s);
        if (!f.open(QIODevice::ReadOnly))
            return QList<QStringList>();
        return parseCsvTable(QString::fromUtf8(f.readAll()), u',', CsvRows::AnyLineEnd);
    };
    const QList<QStringList> results = sheet(u"Результаты"_s);
    QVERIFY2(results.size() == 7, qPrintable(QDir(outDir).entryList().join(u' ')));
    QCOMPARE(results[0][0], u"Имя"_s);
    QCOMPARE(results[1][0], u"=1+1"_s);
    QCOMPARE(results[1][1], u"7А"_s);
    const int grade = int(results[0].indexOf(u"Оценка"_s));
    const int percent = int(results[0].indexOf(u"Процент"_s));
    const int started = int(results[0].indexOf(u"Начало"_s));
    const int elapsed = int(results[0].indexOf(u"Затрачено"_s));
    QCOMPARE(results[2][grade], u"3.75"_s);
    QCOMPARE(results[2][percent], u"75"_s);
    // Dates and durations are values of the spreadsheet, shown in its own format (a text
    // would come back as written, "01.03.2025 09:00:00").
    QCOMPARE(results[1][started], u"03/01/2025 09:00:00"_s);
    // A duration over a day keeps its hours ("[h]:mm:ss"), not the time of day past them.
    QCOMPARE(results[3][elapsed], u"25:01:01"_s);
    // The types as LibreOffice keeps them, from its flat XML: a date, a time and a number.
    run = runProcess(p, soffice,
                     {u"-env:UserInstallation=file://"_s + m_dir.filePath(u"lo-profile"_s),
                      u"--headless"_s, u"--convert-to"_s, u"fods"_s, u"--outdir"_s, outDir, book},
                     180000);
    QCOMPARE(run.exitCode, 0);
    QFile fods(outDir + u"/анализ.fods"_s);
    QVERIFY(fods.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(fods.readAll());
    // Every run's time as a time value, in start order, then the summary's median and
    // quartiles (150, 270 and 525 s among 60 120 240 300 600 90061).
    QStringList times;
    for (const QString &cell : xml.split(u"office:time-value=\""_s).mid(1))
        times << cell.section(u'"', 0, 0);
    QCOMPARE(times, (QStringList{u"PT00H01M00S"_s, u"PT00H02M00S"_s, u"PT25H01M01S"_s,
                                 u"PT00H04M00S"_s, u"PT00H05M00S"_s, u"PT00H10M00S"_s,
                                 u"PT00H04M30S"_s, u"PT00H02M30S"_s, u"PT00H08M45S"_s}));
    QVERIFY(
        xml.contains(u"office:value-type=\"date\" office:date-value=\"2025-03-01T09:00:00\""_s));
    QVERIFY(xml.contains(u"office:value-type=\"time\" office:time-value=\"PT00H01M00S\""_s));
    QVERIFY(xml.contains(u"office:value-type=\"float\" office:value=\"3.75\""_s));
    auto asNumber = [](const QString &text) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        return ok ? v : -1.0;
    };
    const QList<QStringList> questions = sheet(u"Вопросы"_s);
    QCOMPARE(questions.size(), 5);
    const int facility = int(questions[0].indexOf(u"Доля верных"_s));
    QCOMPARE(questions[1][3], u"Вопрос номер 1 о силе тяжести"_s);
    QVERIFY(qAbs(asNumber(questions[1][facility]) - 5.0 / 6) < 1e-9);
    const QList<QStringList> answers = sheet(u"Ответы"_s);
    QCOMPARE(answers.size(), 1 + 6 * 4);
    const QList<QStringList> summary = sheet(u"Сводка"_s);
    QCOMPARE(summary.size(), 2);
    QCOMPARE(summary[1][2], u"6"_s);
}

} // namespace orvant::testing

QTEST_GUILESS_MAIN(orvant::testing::TestOtbtoolStats)
#include "tst_otbtool_stats.moc"
