// The results table's model over a journal of many records, in a SQLite file and on a private
// PostgreSQL server: the index comes first and cheap, a row's record only when a view asks
// for it, a page at a time (a row far down reads right); the columns sort as the grid sorted
// them; a saved table has every row; a record waiting in the station's store and a run that
// ended without an evaluation stand among the journal's in their place; "Очистить" deletes
// them all.

#include "run/journal_thread_proxy.h"
#include "run/results_table_model.h"

#include "tests/support/csv_table.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/pg_session.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

constexpr int Records = 2000;

// Record i: names numbered backwards, every third one written in small letters (a sort by
// code points would put those after all the others), grades 0–5 in turn, elapsed times
// scattered, one start a minute.
orvant::JournalRecord recordNo(int i) {
    orvant::JournalRecord r;
    r.uid = u"rec-%1"_s.arg(i, 5, 10, QChar(u'0'));
    r.student = (i % 3 == 0 ? u"ученик %1"_s : u"Ученик %1"_s).arg(Records - i, 4, 10, QChar(u'0'));
    r.baseName = u"Проверочный тест"_s;
    r.started = QDateTime(QDate(2025, 2, 3), QTime(8, 0), QTimeZone(3 * 3600)).addSecs(i * 60);
    r.elapsedSeconds = (i * 37) % 1000;
    r.ended = r.started.addSecs(r.elapsedSeconds);
    r.questionCount = 5;
    r.answered = 5;
    r.right = i % 6 == 5 ? 5 : i % 6;
    r.wrong = 5 - r.right;
    r.grade = r.exactGrade = r.right;
    r.ballSys = 5;
    r.validBall = 3;
    r.passed = r.grade >= 3;
    r.verdict = r.passed ? u"УСПЕШНО!"_s : u"НЕ УСПЕШНО!"_s;
    for (int q = 0; q < 5; ++q)
        r.positions.push_back({q, q < r.right ? 0 : 1, q < r.right});
    return r;
}

} // namespace

class TestResultsTable : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    PgCluster m_pg;
    bool m_pgReady = false;
    QString m_pgWhy;
    QString m_sqlite;
    QString m_postgres;

    // The journal of the backend, filled once.
    QString journalOf(const QString &backend) {
        if (backend == "postgresql"_L1 && !m_pgReady)
            return {};
        return backend == "sqlite"_L1 ? m_sqlite : m_postgres;
    }
    static void fill(const QString &location) {
        orvant::Status status;
        auto store = orvant::openJournalStore(location, &status);
        QVERIFY2(store, qPrintable(status.message()));
        for (int i = 0; i < Records; ++i) {
            const orvant::Status added = store->add(recordNo(i));
            QVERIFY2(added, qPrintable(added.message()));
        }
    }
    static void settle(JournalThreadProxy &proxy) {
        for (int i = 0; i < 3; ++i) {
            proxy.waitForIdle();
            QCoreApplication::processEvents();
        }
    }
    static QStringList cellsOfColumn(const ResultsTableModel &model, int c) {
        QStringList cells;
        const orvant::Status status =
            model.forEachRow([&](const orvant::JournalRow &row, bool recorded) {
                cells << ResultsTableModel::cellsOf(row, recorded).value(c);
                return true;
            });
        if (!status)
            qWarning("%s", qPrintable(status.message()));
        return cells;
    }
    void backends() {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << u"sqlite"_s;
        QTest::newRow("postgresql") << u"postgresql"_s;
    }
#define JOURNAL_OF(backend)                                                                        \
    const QString location = journalOf(backend);                                                   \
    if (location.isEmpty())                                                                        \
        QSKIP(qPrintable(u"PostgreSQL cannot be started here: "_s + m_pgWhy));

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Names sort as words of the language, as a Russian desktop has them.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        m_sqlite = m_dir.filePath(u"journal.sqlite"_s);
        fill(m_sqlite);
        m_pgReady = m_pg.start(&m_pgWhy);
        if (!m_pgReady) {
            qWarning("PostgreSQL rows will be skipped: %s", qPrintable(m_pgWhy));
            return;
        }
        PgSession admin(m_pg.socketDir(), u"postgres"_s, u"postgres"_s);
        QVERIFY2(admin.open(), qPrintable(admin.error()));
        QString state;
        admin.exec(u"CREATE DATABASE many"_s, &state);
        QVERIFY2(state.isEmpty(), qPrintable(admin.error()));
        m_postgres = m_pg.uri(u"postgres"_s, u"many"_s);
        fill(m_postgres);
    }

    void pagesReadAsShown_data() {
        backends();
    }
    void pagesReadAsShown() {
        QFETCH(QString, backend);
        JOURNAL_OF(backend);
        JournalThreadProxy proxy(location, m_dir.filePath(u"spool-%1.sqlite"_s.arg(backend)));
        ResultsTableModel model(&proxy);
        QSignalSpy reloaded(&model, &ResultsTableModel::reloaded);
        model.reload();
        QVERIFY(model.loading());
        settle(proxy);
        QCOMPARE(reloaded.size(), 1);
        QVERIFY2(model.complete(), qPrintable(model.message()));
        // The index only: every row counted, no record read yet.
        QCOMPARE(model.rowCount(), Records);
        QCOMPARE(model.records(), Records);
        QCOMPARE(model.pagesAsked(), 0);
        QCOMPARE(model.cachedRecords(), 0);
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), u"Оц./макс./%"_s);

        // A row far down: empty until its page comes, then the record that starts there.
        const int far = 1734;
        QCOMPARE(model.data(model.index(far, 0)).toString(), QString());
        QCOMPARE(model.pagesAsked(), 1);
        model.data(model.index(far + 1, 3)); // the same page: asked once
        QCOMPARE(model.pagesAsked(), 1);
        settle(proxy);
        const QStringList expected = orvant::journalCells(recordNo(far));
        for (int c = 0; c < 6; ++c)
            QCOMPARE(model.data(model.index(far, c)).toString(), expected[c]);
        // A server adds the station it came from.
        QVERIFY(model.data(model.index(far, 6)).toString().startsWith(expected[6]));
        QCOMPARE(model.data(model.index(far, 0), ResultsTableModel::UidRole).toString(),
                 recordNo(far).uid);
        QCOMPARE(model.cachedRecords(), ResultsTableModel::PageSize);
        // Its neighbours on the page came with it; a row elsewhere is another page.
        QCOMPARE(model.data(model.index(far / 100 * 100, 0)).toString(),
                 recordNo(far / 100 * 100).student);
        QCOMPARE(model.data(model.index(3, 0)).toString(), QString());
        QCOMPARE(model.pagesAsked(), 2);
        settle(proxy);
        QCOMPARE(model.data(model.index(3, 0)).toString(), recordNo(3).student);

        // However far the rows are walked, only so many records are kept.
        for (int row = 0; row < Records; row += ResultsTableModel::PageSize) {
            model.data(model.index(row, 0));
            settle(proxy);
        }
        QVERIFY(model.cachedRecords() <= ResultsTableModel::MaxCached);
        QCOMPARE(model.data(model.index(Records - 1, 1)).toString(), u"Проверочный тест"_s);
    }

    void sortsAsTheGridDid_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("ascending");
        for (const char *backend : {"sqlite", "postgresql"}) {
            for (const auto &[name, column, ascending] :
                 {std::tuple{"names, small letters among them", 0, true},
                  std::tuple{"names backwards", 0, false}, std::tuple{"grades", 2, true},
                  std::tuple{"elapsed backwards", 4, false}, std::tuple{"dates", 5, true}}) {
                QTest::addRow("%s, %s", backend, name)
                    << QString::fromLatin1(backend) << column << ascending;
            }
        }
    }
    // The whole column in the order shown against an order made here: the column's key,
    // equal keys in start order.
    void sortsAsTheGridDid() {
        QFETCH(QString, backend);
        QFETCH(int, column);
        QFETCH(bool, ascending);
        JOURNAL_OF(backend);
        JournalThreadProxy proxy(location, m_dir.filePath(u"spool-%1.sqlite"_s.arg(backend)));
        ResultsTableModel model(&proxy);
        model.setSort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        settle(proxy);
        QCOMPARE(model.sortColumn(), column);
        std::vector<int> order(Records);
        std::iota(order.begin(), order.end(), 0);
        auto key = [&](int i) -> double {
            const orvant::JournalRecord r = recordNo(i);
            switch (column) {
            case 0:
                return Records - i; // the number in the name, whatever the letters' case
            case 2:
                return r.grade;
            case 4:
                return double(r.elapsedSeconds);
            default:
                return double(r.started.toSecsSinceEpoch());
            }
        };
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return ascending ? key(a) < key(b) : key(b) < key(a);
        });
        QStringList expected;
        for (int i : order)
            expected << orvant::journalCells(recordNo(i)).value(column == 2 ? 0 : column);
        // Grades repeat: the names show that equal ones stay in start order.
        QCOMPARE(cellsOfColumn(model, column == 2 ? 0 : column), expected);
        // The rows shown follow: a row read through a page is the record sorted there.
        model.data(model.index(1000, 0));
        settle(proxy);
        QCOMPARE(model.data(model.index(1000, 0)).toString(), recordNo(order[1000]).student);
    }

    void savesEveryRow_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("csv");
        QTest::newRow("sqlite, tbl") << u"sqlite"_s << false;
        QTest::newRow("sqlite, csv") << u"sqlite"_s << true;
        QTest::newRow("postgresql, csv") << u"postgresql"_s << true;
    }
    // Every row in the file, in the order shown, though none was shown.
    void savesEveryRow() {
        QFETCH(QString, backend);
        QFETCH(bool, csv);
        JOURNAL_OF(backend);
        JournalThreadProxy proxy(location, m_dir.filePath(u"spool-%1.sqlite"_s.arg(backend)));
        ResultsTableModel model(&proxy);
        model.setSort(4, Qt::AscendingOrder);
        settle(proxy);
        const QString file =
            m_dir.filePath(u"saved-%1.%2"_s.arg(backend, csv ? u"csv"_s : u"tbl"_s));
        const orvant::TableFormat format =
            csv ? orvant::TableFormat::Csv : orvant::TableFormat::Tbl;
        const orvant::Status saved = model.save(file, format);
        QVERIFY2(saved, qPrintable(saved.message()));
        QCOMPARE(model.pagesAsked(), 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QString text = QString::fromUtf8(bytes.mid(3));
        QList<QStringList> rows;
        if (csv) {
            rows = parseCsvTable(text, u';');
        } else {
            QStringList lines = text.split(u"\r\n"_s);
            QCOMPARE(lines.takeLast(), QString());
            for (const QString &line : lines)
                rows << line.split(u'\t');
        }
        QCOMPARE(rows.size(), Records + 1);
        QCOMPARE(rows[0], orvant::journalHeadings() + orvant::journalExtraHeadings(format));
        const QStringList names = cellsOfColumn(model, 0);
        for (int r = 1; r <= Records; r += 333)
            QCOMPARE(rows[r][0], names[r - 1]);
        // A far row whole, with the columns the saved table adds.
        const int i =
            int(std::find(names.begin(), names.end(), recordNo(1501).student) - names.begin());
        const QStringList whole = orvant::journalCells(recordNo(1501)) +
                                  orvant::journalExtraCells(recordNo(1501), format);
        QCOMPARE(rows[i + 1].size(), whole.size());
        for (int c = 0; c < whole.size(); ++c) {
            if (c == 6) // a server adds the station it came from
                QVERIFY(rows[i + 1][c].startsWith(whole[c]));
            else
                QCOMPARE(rows[i + 1][c], whole[c]);
        }
        // A folder that is not there: said, nothing written.
        const orvant::Status failed = model.save(m_dir.filePath(u"нет/table.tbl"_s), format);
        QVERIFY(!failed);
        QVERIFY(failed.message().contains(u"нет/table.tbl"_s));
    }

    // A record kept in the station's store and not yet delivered stands among the journal's
    // rows at its start, marked; "Очистить" deletes the journal's rows and it in one go.
    void waitingRowAmongThemAndClearedWithThem() {
        QTemporaryDir dir;
        const QString location = dir.filePath(u"small.sqlite"_s);
        const QString spool = dir.filePath(u"spool.sqlite"_s);
        {
            orvant::Status status;
            auto store = orvant::openJournalStore(location, &status);
            QVERIFY(store);
            for (int i = 0; i < 300; i += 2) {
                orvant::JournalRecord r = recordNo(i);
                if (i == 154) { // the program closed in the middle: no grade
                    r.ending = orvant::RunEnd::Closed;
                    r.answered = 2;
                }
                QVERIFY(store->add(r));
            }
            orvant::Journal station(location, spool);
            QCOMPARE(station.keep(recordNo(151)).place, orvant::RecordPlace::Spool);
        }
        JournalThreadProxy proxy(location, spool);
        ResultsTableModel model(&proxy);
        model.reload();
        settle(proxy);
        QCOMPARE(model.records(), 151);
        // 0, 2, …, 150, then 151 from the store, then 152…
        QCOMPARE(model.data(model.index(76, 0)).toString(), recordNo(151).student);
        QVERIFY(
            model.data(model.index(76, 6)).toString().endsWith(u", ещё не передано в журнал"_s));
        QVERIFY(!model.data(model.index(76, 6), Qt::ToolTipRole).toString().isEmpty());
        model.data(model.index(75, 0));
        settle(proxy);
        QCOMPARE(model.data(model.index(75, 0)).toString(), recordNo(150).student);
        QCOMPARE(model.data(model.index(77, 0)).toString(), recordNo(152).student);
        QVERIFY(model.data(model.index(77, 0), Qt::ToolTipRole).isNull());
        model.data(model.index(78, 0));
        settle(proxy);
        QCOMPARE(model.data(model.index(78, 0)).toString(), recordNo(154).student);
        QCOMPARE(model.data(model.index(78, 2)).toString(), u"—/5/—"_s);
        QVERIFY2(model.data(model.index(78, 6)).toString().startsWith(u"без оценки"_s),
                 qPrintable(model.data(model.index(78, 6)).toString()));

        QSignalSpy removed(&proxy, &JournalThreadProxy::removed);
        model.removeAll();
        settle(proxy);
        QCOMPARE(removed.size(), 1);
        QVERIFY2(removed[0][0].toBool(), qPrintable(removed[0][1].toString()));
        model.reload();
        settle(proxy);
        QCOMPARE(model.records(), 0);
        QCOMPARE(model.rowCount(), 1); // the empty row
        orvant::Status status;
        auto store = orvant::openJournalStore(location, &status);
        std::vector<orvant::JournalRecord> left;
        QVERIFY(store->list({}, false, &left));
        QVERIFY(left.empty());
    }
};

} // namespace orvant::testing

QTEST_GUILESS_MAIN(orvant::testing::TestResultsTable)
#include "tst_results_table.moc"
