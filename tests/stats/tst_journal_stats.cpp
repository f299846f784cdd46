// The statistics of the journal: a worked example of 6 runs × 4 questions computed by hand
// (below), the same figures through SQLite's aggregates and from records in memory, runs
// ended early, versions apart and joined, and 1,000 generated runs whose true facilities,
// discriminations and reliability follow from the generator.

#include "journal/journal_store.h"
#include "stats/journal_stats.h"
#include "tests/stats/stats_fixture.h"
#include "tests/support/journal_isolation.h"
#include "tests/support/pg_cluster.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <random>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

// The figures twice: from SQLite's aggregates and from the records in memory. They must be
// the same, so tests check one and compare the other with it.
struct BothWays {
    std::vector<TestStats> sql;
    std::vector<TestStats> memory;
};

class Fixture {
public:
    Fixture() {
        Status status;
        m_store = openJournalStore(m_dir.filePath(u"journal.sqlite"_s), &status);
        QVERIFY2(m_store, qPrintable(status.message()));
    }
    JournalStore &store() { return *m_store; }
    void add(const std::vector<JournalRecord> &records) {
        for (const JournalRecord &r : records) {
            const Status status = m_store->add(r);
            QVERIFY2(status, qPrintable(status.message()));
        }
    }
    BothWays stats(const JournalFilter &filter, const StatsOptions &options,
                   const std::vector<JournalRecord> &given) {
        JournalAggregates fromSql;
        const Status status = m_store->aggregate(filter, &fromSql);
        if (!status)
            qWarning("%s", qPrintable(status.message()));
        std::map<QString, std::vector<JournalQuestion>> texts;
        std::vector<JournalRecord> selected;
        for (const JournalRecord &r : given) {
            if (!r.questions.empty())
                texts[r.baseSha256] = r.questions;
            if (matches(filter, r))
                selected.push_back(r);
        }
        return {computeStats(fromSql, options),
                computeStats(aggregateRecords(selected, texts), options)};
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<JournalStore> m_store;
};

bool near(double a, double b, double tolerance = 5e-4) {
    return std::abs(a - b) <= tolerance;
}

// Field for field, floating figures to rounding.
void compareStats(const std::vector<TestStats> &a, const std::vector<TestStats> &b) {
    QCOMPARE(a.size(), b.size());
    for (std::size_t t = 0; t < a.size(); ++t) {
        const TestStats &x = a[t], &y = b[t];
        QCOMPARE(x.versions, y.versions);
        QCOMPARE(x.summary.runs, y.summary.runs);
        QCOMPARE(x.summary.gradeBars, y.summary.gradeBars);
        QCOMPARE(x.summary.percentBins, y.summary.percentBins);
        QVERIFY(near(x.summary.meanGrade, y.summary.meanGrade, 1e-9));
        QVERIFY(near(x.summary.timeMedian, y.summary.timeMedian, 1e-9));
        QCOMPARE(x.questions.size(), y.questions.size());
        for (std::size_t q = 0; q < x.questions.size(); ++q) {
            const QuestionStats &u = x.questions[q], &v = y.questions[q];
            QCOMPARE(u.key, v.key);
            QCOMPARE(u.place, v.place);
            QCOMPARE(u.asked, v.asked);
            QCOMPARE(u.rightCount, v.rightCount);
            QCOMPARE(u.noAnswer, v.noAnswer);
            QCOMPARE(u.answerCounts, v.answerCounts);
            QCOMPARE(u.flags, v.flags);
            QCOMPARE(bool(u.discrimination), bool(v.discrimination));
            if (u.discrimination)
                QVERIFY(near(*u.discrimination, *v.discrimination, 1e-9));
        }
        QCOMPARE(x.reliability.runs, y.reliability.runs);
        QCOMPARE(x.reliability.reason, y.reliability.reason);
        QCOMPARE(bool(x.reliability.kr20), bool(y.reliability.kr20));
        if (x.reliability.kr20)
            QVERIFY(near(*x.reliability.kr20, *y.reliability.kr20, 1e-9));
    }
}

// A reproducible uniform [0, 1) from the generator's bits alone (the library's
// distributions differ between standard libraries).
double uniform(std::mt19937_64 &g) {
    return double(g() >> 11) * 0x1.0p-53;
}

} // namespace

class TestJournalStats : public QObject {
    Q_OBJECT

private slots:
    void workedExample();
    void reliabilityOfTwelve();
    void runEndedEarlyCountsWhatItShowed();
    void versionsApartUnlessJoined();
    void generatedJournal();
    void emptySelection();
    void postgresGivesTheSameSums();
};

void TestJournalStats::workedExample() {
    Fixture f;
    const std::vector<JournalRecord> records = exampleRecords();
    f.add(records);
    const BothWays both = f.stats({}, {}, records);
    compareStats(both.sql, both.memory);
    QCOMPARE(both.sql.size(), 1u);
    const TestStats &t = both.sql[0];
    QCOMPARE(t.baseName, u"Физика"_s);
    QCOMPARE(t.versions, QStringList{kSha});
    const RunSummary &s = t.summary;
    QCOMPARE(s.runs, 6);
    QCOMPARE(s.passed, 2);
    QVERIFY(near(s.passRate, 2.0 / 6));
    QVERIFY(near(s.meanGrade, 2.7083));
    QVERIFY(near(s.medianGrade, 2.5));
    QVERIFY(near(s.sdGrade, 1.4613));
    QVERIFY(near(s.meanPercent, 54.1667));
    QVERIFY(near(s.medianPercent, 50));
    QVERIFY(near(s.sdPercent, 29.2262));
    QCOMPARE(s.gradeBars, (std::vector<int>{0, 2, 0, 2, 1, 1}));
    QCOMPARE(s.percentBins, (std::array<int, 10>{0, 0, 2, 0, 0, 2, 0, 1, 0, 1}));
    QVERIFY(near(s.timeQ1, 135));
    QVERIFY(near(s.timeMedian, 210));
    QVERIFY(near(s.timeQ3, 285));

    QCOMPARE(t.questions.size(), 4u);
    const double facility[] = {5.0 / 6, 0.5, 0.5, 2.0 / 6};
    const double discrimination[] = {0.1581, 0.4472, 0.4472, -0.2209};
    const unsigned flags[] = {FlagLowDiscrimination, 0, 0,
                              FlagLowDiscrimination | FlagWrongAttracts};
    const std::vector<int> answers[] = {{5, 1, 0}, {1, 3, 1}, {2, 1, 3}, {2, 1, 3}};
    const int noAnswer[] = {0, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const QuestionStats &q = t.questions[std::size_t(i)];
        QCOMPARE(q.place, i + 1);
        QCOMPARE(q.text, u"Вопрос номер %1 о силе тяжести"_s.arg(i + 1));
        QCOMPARE(q.asked, 6);
        QVERIFY2(near(q.facility, facility[i]), qPrintable(QString::number(q.facility)));
        QVERIFY(q.discrimination);
        QVERIFY2(near(*q.discrimination, discrimination[i]),
                 qPrintable(QString::number(*q.discrimination)));
        QCOMPARE(q.answerCounts, answers[i]);
        QCOMPARE(q.noAnswer, noAnswer[i]);
        QCOMPARE(q.flags, flags[i]);
    }
    QCOMPARE(t.questions[0].title(), u"Вопрос 1: Вопрос номер 1 о силе тяжести"_s);
    QVERIFY(!t.reliability.kr20);
    QCOMPARE(t.reliability.runs, 6);
    QCOMPARE(t.reliability.reason,
             u"прохождений со всеми вопросами теста 6 (нужно не меньше 10)"_s);
}

void TestJournalStats::reliabilityOfTwelve() {
    Fixture f;
    const std::vector<JournalRecord> records = exampleRecords(2);
    f.add(records);
    const BothWays both = f.stats({}, {}, records);
    compareStats(both.sql, both.memory);
    const Reliability &r = both.sql.at(0).reliability;
    QCOMPARE(r.runs, 12);
    QCOMPARE(r.questions, 4);
    QVERIFY(r.kr20 && r.sem);
    QVERIFY2(near(*r.kr20, 40.0 / 123), qPrintable(QString::number(*r.kr20)));
    QVERIFY(near(*r.sem, 0.8767));
    QVERIFY(near(*r.semPercent, 21.918, 1e-2));
    QVERIFY(r.reason.isEmpty());
}

// A run ended by Esc after one evaluated question had the second on screen; the positions
// behind it were stored, as older programs did, but never shown: they are neither asked
// nor unanswered, and the run does not enter KR-20. A run whose time ran out on the last
// question showed them all.
void TestJournalStats::runEndedEarlyCountsWhatItShowed() {
    Fixture f;
    std::vector<JournalRecord> records = exampleRecords();
    JournalRecord early =
        makeRecord(99, kSha, {0, -1, -1, -1}, {0, 1, 2, 0}, 1, RunEnd::Escaped, 30);
    records.push_back(early);
    JournalRecord timeUp =
        makeRecord(98, kSha, {0, 1, 2, -1}, {0, 1, 2, 0}, 3, RunEnd::TimeUp, 900);
    records.push_back(timeUp);
    f.add(records);
    const BothWays both = f.stats({}, {}, records);
    compareStats(both.sql, both.memory);
    const TestStats &t = both.sql.at(0);
    QCOMPARE(t.summary.runs, 8);
    const int asked[] = {8, 8, 7, 7};
    const int noAnswer[] = {0, 2, 0, 1};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(t.questions[std::size_t(i)].asked, asked[i]);
        QCOMPARE(t.questions[std::size_t(i)].noAnswer, noAnswer[i]);
    }
    // The time-up run had its last question on screen: it was asked all four.
    QCOMPARE(t.reliability.runs, 7);
}

// Two versions under one name, the second with the questions moved and one replaced:
// apart by default, joined by text on request.
void TestJournalStats::versionsApartUnlessJoined() {
    Fixture f;
    std::vector<JournalRecord> records = exampleRecords();
    const QString sha2 = u"bb22"_s;
    // Version 2: places 0..3 hold old Q4, Q3, a new question, old Q1.
    const QStringList texts2{u"Вопрос номер 4 о силе тяжести"_s,
                             u"Вопрос  номер 3 о силе\nтяжести"_s, u"Совсем новый вопрос"_s,
                             u"Вопрос номер 1 о силе тяжести"_s};
    const std::vector<int> right2{0, 2, 1, 0};
    for (int i = 0; i < 3; ++i) {
        JournalRecord r =
            makeRecord(50 + i, sha2, {0, 2, 1, 1}, right2, 4, RunEnd::AllAnswered, 100);
        r.questions = exampleTexts(texts2);
        for (std::size_t q = 0; q < 4; ++q)
            r.questions[q].right = right2[q];
        records.push_back(r);
    }
    f.add(records);

    const BothWays apart = f.stats({}, {}, records);
    compareStats(apart.sql, apart.memory);
    QCOMPARE(apart.sql.size(), 2u);
    QCOMPARE(apart.sql[0].versions, QStringList{kSha});
    QCOMPARE(apart.sql[1].versions, QStringList{sha2});
    QCOMPARE(apart.sql[1].questions.size(), 4u);
    QCOMPARE(apart.sql[1].questions[0].asked, 3);
    QCOMPARE(apart.sql[1].questions[0].text, texts2[0]);

    StatsOptions join;
    join.joinVersions = true;
    const BothWays joined = f.stats({}, join, records);
    compareStats(joined.sql, joined.memory);
    QCOMPARE(joined.sql.size(), 1u);
    const TestStats &t = joined.sql[0];
    QVERIFY(t.joined);
    QCOMPARE(t.versions, (QStringList{kSha, sha2}));
    QCOMPARE(t.summary.runs, 9);
    // The newest version's order first, then old Q2, which only the first version asked.
    QCOMPARE(t.questions.size(), 5u);
    QCOMPARE(t.questions[0].key, u"Вопрос номер 4 о силе тяжести"_s);
    QCOMPARE(t.questions[0].asked, 9);
    QCOMPARE(t.questions[0].rightCount, 2 + 3);
    QCOMPARE(t.questions[0].place, 1);
    QCOMPARE(t.questions[1].asked, 9); // spaces and breaks do not make another question
    QCOMPARE(t.questions[2].asked, 3);
    QCOMPARE(t.questions[3].asked, 9);
    QCOMPARE(t.questions[4].key, u"Вопрос номер 2 о силе тяжести"_s);
    QCOMPARE(t.questions[4].asked, 6);
    QVERIFY(!t.reliability.kr20);
    QVERIFY(t.reliability.reason.contains(u"версии теста различаются вопросами"_s));

    JournalFilter onlySecond;
    onlySecond.versions = QStringList{sha2};
    const BothWays second = f.stats(onlySecond, join, records);
    compareStats(second.sql, second.memory);
    QCOMPARE(second.sql.size(), 1u);
    QCOMPARE(second.sql[0].summary.runs, 3);
}

// Two kinds of students (strong and weak, half each) and three kinds of question: eight
// that tell them apart (right with a_i and b_i), three that do not (right with c whoever
// answers: true discrimination 0), and one whose third answer nobody can choose. Given the
// kind, answers are independent, so with π = ½, d_i = a_i − b_i, p_i = (a_i + b_i)/2:
// Cov(x_i, x_j) = d_i d_j / 4, and the item–rest correlation is
// ρ_i = Σ_{j≠i} Cov(x_i, x_j) / √(p_i q_i · Var(Σ_{j≠i} x_j)).
void TestJournalStats::generatedJournal() {
    struct Item {
        double a, b;
    };
    std::vector<Item> items;
    for (int i = 0; i < 8; ++i)
        items.push_back({0.95 - 0.03 * i, 0.55 - 0.05 * i});
    for (double c : {0.5, 0.7, 0.3})
        items.push_back({c, c});
    items.push_back({0.8, 0.4}); // answers 0 (right) and 1 only
    const int k = int(items.size());
    std::vector<double> p(static_cast<std::size_t>(k)), d(static_cast<std::size_t>(k));
    for (std::size_t i = 0; i < items.size(); ++i) {
        p[i] = (items[i].a + items[i].b) / 2;
        d[i] = items[i].a - items[i].b;
    }
    auto cov = [&](std::size_t i, std::size_t j) {
        return i == j ? p[i] * (1 - p[i]) : d[i] * d[j] / 4;
    };
    std::vector<double> rho(static_cast<std::size_t>(k));
    double varTotal = 0, sumPq = 0;
    for (std::size_t i = 0; i < std::size_t(k); ++i) {
        double c = 0, v = 0;
        for (std::size_t j = 0; j < std::size_t(k); ++j) {
            varTotal += cov(i, j);
            if (j == i)
                continue;
            c += cov(i, j);
            for (std::size_t l = 0; l < std::size_t(k); ++l)
                if (l != i)
                    v += cov(j, l);
        }
        rho[i] = c / std::sqrt(p[i] * (1 - p[i]) * v);
        sumPq += p[i] * (1 - p[i]);
    }
    const double trueKr20 = double(k) / (k - 1) * (1 - sumPq / varTotal);

    std::vector<JournalQuestion> texts;
    std::vector<int> right(std::size_t(k), 0);
    for (int i = 0; i < k; ++i)
        texts.push_back(
            {i, u"Сгенерированный вопрос %1"_s.arg(i + 1), {u"a"_s, u"b"_s, u"c"_s}, 0});
    std::mt19937_64 g(20250301);
    std::vector<JournalRecord> records;
    for (int run = 0; run < 1000; ++run) {
        const bool strong = uniform(g) < 0.5;
        std::vector<int> chosen;
        for (int i = 0; i < k; ++i) {
            const Item &it = items[std::size_t(i)];
            const bool ok = uniform(g) < (strong ? it.a : it.b);
            // Wrong answers split between 1 and 2, except the last question's.
            chosen.push_back(ok ? 0 : (i == k - 1 || uniform(g) < 0.5 ? 1 : 2));
        }
        records.push_back(
            makeRecord(run, u"gen"_s, chosen, right, k, RunEnd::AllAnswered, 300 + run % 97));
        records.back().questions = texts;
    }
    Fixture f;
    f.add(records);
    const BothWays both = f.stats({}, {}, records);
    compareStats(both.sql, both.memory);
    const TestStats &t = both.sql.at(0);
    QCOMPARE(t.summary.runs, 1000);
    QCOMPARE(int(t.questions.size()), k);
    for (int i = 0; i < k; ++i) {
        const QuestionStats &q = t.questions[std::size_t(i)];
        // Three standard errors at n = 1000: 0.05 for a share, 0.1 for a correlation.
        QVERIFY2(near(q.facility, p[std::size_t(i)], 0.05),
                 qPrintable(u"%1: %2 against %3"_s.arg(i).arg(q.facility).arg(p[std::size_t(i)])));
        QVERIFY2(
            near(*q.discrimination, rho[std::size_t(i)], 0.1),
            qPrintable(
                u"%1: %2 against %3"_s.arg(i).arg(*q.discrimination).arg(rho[std::size_t(i)])));
        const bool weak = rho[std::size_t(i)] < DiscriminationBelow;
        QCOMPARE(bool(q.flags & FlagLowDiscrimination), weak);
    }
    for (int i = 8; i < 11; ++i)
        QVERIFY(t.questions[std::size_t(i)].flags & FlagLowDiscrimination);
    QVERIFY(t.questions[std::size_t(k - 1)].flags & FlagDeadAnswer);
    QVERIFY(!(t.questions[0].flags & FlagDeadAnswer));
    QVERIFY(t.questions[10].flags & FlagWrongAttracts); // right with 0.3: 1 and 2 take 0.35 each
    QCOMPARE(t.reliability.runs, 1000);
    QVERIFY2(near(*t.reliability.kr20, trueKr20, 0.05),
             qPrintable(u"%1 against %2"_s.arg(*t.reliability.kr20).arg(trueKr20)));
}

void TestJournalStats::emptySelection() {
    Fixture f;
    f.add(exampleRecords());
    JournalFilter none;
    none.group = u"11Б"_s;
    const BothWays both = f.stats(none, {}, exampleRecords());
    QVERIFY(both.sql.empty());
    QVERIFY(both.memory.empty());
}

// The same statements on a real PostgreSQL server: the figures equal those from memory.
void TestJournalStats::postgresGivesTheSameSums() {
    PgCluster pg;
    QString why;
    if (!pg.start(&why))
        QSKIP(qPrintable(u"PostgreSQL cannot be started here: "_s + why));
    Status status;
    auto store = openJournalStore(pg.uri(u"postgres"_s, u"orvant"_s), &status);
    QVERIFY2(store, qPrintable(status.message()));
    std::vector<JournalRecord> records = exampleRecords(2);
    records.push_back(makeRecord(99, kSha, {0, -1, -1, -1}, {0, 1, 2, 0}, 1, RunEnd::Escaped, 30));
    records.push_back(makeRecord(98, kSha, {0, 1, 2, -1}, {0, 1, 2, 0}, 3, RunEnd::TimeUp, 900));
    for (const JournalRecord &r : records)
        QVERIFY2(store->add(r), "added");
    JournalAggregates sums;
    status = store->aggregate({}, &sums);
    QVERIFY2(status, qPrintable(status.message()));
    std::map<QString, std::vector<JournalQuestion>> texts{{kSha, exampleTexts()}};
    const std::vector<TestStats> fromPg = computeStats(sums);
    compareStats(fromPg, computeStats(aggregateRecords(records, texts)));
    QCOMPARE(fromPg.at(0).summary.runs, 14);
    QVERIFY(fromPg.at(0).reliability.kr20);
    JournalCatalogue catalogue;
    QVERIFY(store->catalogue(&catalogue));
    QCOMPARE(catalogue.versions.size(), std::size_t(1));
}

} // namespace orvant::testing

QTEST_GUILESS_MAIN(orvant::testing::TestJournalStats)
#include "tst_journal_stats.moc"
