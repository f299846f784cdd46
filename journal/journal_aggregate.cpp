/*
 * Sums journal records into statistics for each version, a pair of base name and SHA-256, either
 * from records in memory or with SQL in the database. Both ways apply the same rules for which
 * positions count as shown and which runs are complete, so a change to one has to be made in the
 * other. The database way turns the filter into one WHERE text with its bind values, reads the
 * runs, then the question texts, then the grouped positions. That order matters, because the texts
 * settle a version's number of questions and completeness is judged against it. A separate query
 * lists the versions, groups and students to choose a filter from.
 */
#include "journal/journal_aggregate.h"

#include "journal/journal_sql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <limits>
#include <set>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

using VersionKey = std::pair<QString, QString>; // base name, SHA-256

// Sorted as the aggregates promise: by base name, then by the first run.
std::vector<VersionAggregate> sortedVersions(std::map<VersionKey, VersionAggregate> &&byKey) {
    std::vector<VersionAggregate> out;
    out.reserve(byKey.size());
    for (auto &[key, v] : byKey)
        out.push_back(std::move(v));
    // The map hands the versions over by name and hash, and the stable sort keeps that order for
    // two versions of one name with the same first run, so the result does not vary between calls.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        if (a.baseName != b.baseName)
            return a.baseName < b.baseName;
        return a.first < b.first;
    });
    return out;
}

// Adds one pair for correlating a question with the rest of its run: x is 1 or 0, y the share
// right among the other questions shown. With 7 right of 10 shown and this one right, y is 6 / 9.
// The question's own point is taken out so that it does not correlate with itself. A run showing
// fewer than two questions has no rest and would divide by zero. No sum of x * x is kept, as it
// equals sx.
void addPair(ItemSums &item, int x, int right, int shown) {
    if (shown < 2)
        return;
    const double y = double(right - x) / double(shown - 1);
    ++item.pairs;
    item.sx += x;
    item.sy += y;
    item.syy += y * y;
    item.sxy += x * y;
}

} // namespace

JournalAggregates aggregateRecords(const std::vector<JournalRecord> &records,
                                   const std::map<QString, std::vector<JournalQuestion>> &texts) {
    // Runs are grouped before anything is summed, because a version's number of questions may
    // depend on all its runs. The pointers refer into the caller's vector, so nothing is copied.
    std::map<VersionKey, std::vector<const JournalRecord *>> byVersion;
    for (const JournalRecord &r : records)
        byVersion[{r.baseName, r.baseSha256}].push_back(&r);
    std::map<VersionKey, VersionAggregate> out;
    for (const auto &[key, runs] : byVersion) {
        VersionAggregate &v = out[key];
        v.baseName = key.first;
        v.sha256 = key.second;
        // A version without a hash gets no texts, even if the map has an entry under an empty key.
        if (const auto t = texts.find(key.second); t != texts.end() && !key.second.isEmpty())
            v.texts = t->second;
        v.questionCount = int(v.texts.size());
        // Without texts the longest run sets the number of questions: runs of 18 and 20 give 20,
        // and the run of 18 is then not complete.
        if (v.texts.empty()) {
            for (const JournalRecord *r : runs)
                v.questionCount = std::max(v.questionCount, r->questionCount);
        }
        for (const JournalRecord *r : runs) {
            const int shown = shownCount(*r);
            RunFigures f;
            f.grade = r->grade;
            // The percentage is of all the run's questions, not of those shown: 6 right of 20 is
            // 30, even if the run ended after 10.
            f.percent = r->questionCount > 0 ? 100.0 * r->right / r->questionCount : 0.0;
            f.passed = r->passed;
            f.elapsedSeconds = r->elapsedSeconds;
            f.ballSys = r->ballSys;
            f.questionCount = r->questionCount;
            f.shown = shown;
            f.right = r->right;
            f.evaluated = r->evaluated();
            v.runs.push_back(f);
            if (!v.first.isValid() || r->started < v.first)
                v.first = r->started;
            if (!v.last.isValid() || r->started > v.last)
                v.last = r->started;
            // Complete runs all answered the same full set of questions, so their scores can be
            // compared and their sum and sum of squares give a variance. A run of 20 that stopped
            // at 12 is left out here but still counts in the figures of each question.
            const bool complete =
                f.evaluated && shown > 0 && shown == r->questionCount && shown == v.questionCount;
            if (complete) {
                ++v.complete;
                v.completeSum += r->right;
                v.completeSumSq += double(r->right) * r->right;
            }
            // The record may hold fewer positions than were shown, or more; the smaller number is
            // used. A negative count becomes 0 first, since as an unsigned size it would be huge.
            const std::size_t n = std::min(r->positions.size(), std::size_t(std::max(0, shown)));
            for (std::size_t i = 0; i < n; ++i) {
                const JournalPosition &p = r->positions[i];
                ItemSums &item = v.items[p.questionIndex];
                const int x = p.right ? 1 : 0;
                ++item.asked;
                item.right += x;
                // A negative answer means none was chosen; the position still counts as asked.
                if (p.answer < 0)
                    ++item.noAnswer;
                else
                    ++item.answers[p.answer];
                addPair(item, x, r->right, shown);
                if (complete)
                    item.completeRight += x;
            }
        }
    }
    return {sortedVersions(std::move(out))};
}

// Appends one bind value for each question mark, in the order the marks appear in the text, so a
// new condition must add both together. Values never enter the text itself. The opening condition
// is true for every row and lets each later one begin with AND.
QString journalWhere(const JournalFilter &filter, QVariantList *binds) {
    QString where = u" WHERE 1 = 1"_s;
    if (!filter.withUnevaluated)
        where += u" AND evaluated"_s;
    // Days are local days, turned into UTC milliseconds. The upper bound is the start of the day
    // after, exclusive, so the last day counts in full even when a clock change makes it 23 or 25
    // hours long.
    if (filter.since.isValid()) {
        where += u" AND started_utc >= ?"_s;
        *binds << filter.since.startOfDay().toMSecsSinceEpoch();
    }
    if (filter.until.isValid()) {
        where += u" AND started_utc < ?"_s;
        *binds << filter.until.addDays(1).startOfDay().toMSecsSinceEpoch();
    }
    if (!filter.test.isEmpty()) {
        where += u" AND base_name = ?"_s;
        *binds << filter.test;
    }
    // An empty list sets no condition, rather than one that nothing passes. Three students give
    // "student IN (?, ?, ?)" and three bind values.
    auto anyOf = [&](const char *column, const QStringList &values) {
        if (values.isEmpty())
            return;
        QStringList marks;
        for (const QString &value : values) {
            marks << u"?"_s;
            *binds << value;
        }
        where += u" AND %1 IN (%2)"_s.arg(QLatin1StringView(column), marks.join(u", "_s));
    };
    anyOf("base_sha256", filter.versions);
    anyOf("student", filter.students);
    if (!filter.group.isEmpty()) {
        where += u" AND student_group = ?"_s;
        *binds << filter.group;
    }
    if (!filter.uid.isEmpty()) {
        where += u" AND uid = ?"_s;
        *binds << filter.uid;
    }
    return where;
}

QString shownSql() {
    // As shownCount(): the evaluated positions clamped to [0, max(0, N)], and one more for a
    // run ended early while a question was on screen.
    const QString evaluated =
        u"(CASE WHEN answered < 0 THEN 0 WHEN answered > (CASE WHEN question_count > 0 THEN "
        u"question_count ELSE 0 END) THEN (CASE WHEN question_count > 0 THEN question_count "
        u"ELSE 0 END) ELSE answered END)"_s;
    // With 20 questions and 7 answered, a run that ended early gives 8 and one ending 'all' gives
    // 7; with 20 answered both give 20. CASE works in SQLite and PostgreSQL alike, whose
    // two-argument minimum and maximum have different names.
    return u"(CASE WHEN ending <> 'all' AND %1 < question_count THEN %1 + 1 ELSE %1 END)"_s.arg(
        evaluated);
}

// Returns the statement for the runs, then the one for the positions. Each contains the WHERE text
// exactly once, so the same bind values fit both. sqlAggregate() reads the columns by number, so
// their order here must match it.
QStringList aggregateSql(const QString &where) {
    const QString runs =
        u"SELECT base_name, base_sha256, grade, right_count, question_count, passed, "
        u"elapsed_seconds, ball_sys, %1, started_utc, evaluated FROM results%2 ORDER BY "
        u"started_utc, id"_s.arg(shownSql(), where);
    const QString x = u"(CASE WHEN p.is_right THEN 1 ELSE 0 END)"_s;
    // The inner SELECT works out x, y and pair for each shown position as addPair() does, and the
    // outer one sums them. Where fewer than two questions were shown, pair and y are 0 and add
    // nothing. The cast keeps the division from being done in integers. complete_n carries the
    // run's number of questions, or 0 for a run that was not completed.
    const QString items =
        u"SELECT base_name, base_sha256, question_index, answer, complete_n, count(*), "
        u"sum(x), sum(pair), sum(pair * x), sum(y), sum(y * y), sum(x * y) FROM (SELECT "
        u"r.base_name, r.base_sha256, p.question_index, p.answer, CASE WHEN r.shown = "
        u"r.question_count AND r.evaluated THEN r.question_count ELSE 0 END AS complete_n, %1 AS "
        u"x, CASE "
        u"WHEN r.shown > 1 THEN 1 ELSE 0 END AS pair, CASE WHEN r.shown > 1 THEN CAST("
        u"r.right_count - %1 AS DOUBLE PRECISION) / (r.shown - 1) ELSE 0 END AS y FROM "
        u"(SELECT uid, base_name, base_sha256, right_count, question_count, evaluated, %2 AS "
        u"shown FROM results%3) r JOIN result_positions p ON p.result_uid = r.uid WHERE "
        u"p.position < r.shown) t GROUP BY base_name, base_sha256, question_index, answer, "
        u"complete_n"_s.arg(x, shownSql(), where);
    return {runs, items};
}

// On failure returns false with *error set and leaves *out as it was, since it is written only
// once every query has succeeded.
bool sqlAggregate(const QSqlDatabase &db, const JournalFilter &filter, JournalAggregates *out,
                  QSqlError *error) {
    QVariantList binds;
    const QString where = journalWhere(filter, &binds);
    auto run = [&](QSqlQuery &q, const QString &sql) {
        // Forward-only mode spares Qt from caching rows already read; it has to be set before the
        // query is prepared.
        q.setForwardOnly(true);
        if (!q.prepare(sql)) {
            *error = q.lastError();
            return false;
        }
        for (const QVariant &v : binds)
            q.addBindValue(v);
        if (!q.exec()) {
            *error = q.lastError();
            return false;
        }
        return true;
    };

    std::map<VersionKey, VersionAggregate> versions;
    // First and last start in milliseconds, beginning at the opposite extremes so that the first
    // row replaces both.
    std::map<VersionKey, std::pair<qint64, qint64>> span;
    {
        QSqlQuery q(db);
        if (!run(q, aggregateSql(where)[0]))
            return false;
        VersionKey lastKey;
        VersionAggregate *v = nullptr;
        std::pair<qint64, qint64> *times = nullptr;
        while (q.next()) {
            VersionKey key{q.value(0).toString(), q.value(1).toString()};
            // Rows come by start time, so versions may alternate; the maps are searched only when
            // the version changes. The pointers stay valid because inserting into a std::map does
            // not move its elements.
            if (!v || key != lastKey) {
                v = &versions[key];
                times = &span.try_emplace(key, std::numeric_limits<qint64>::max(),
                                          std::numeric_limits<qint64>::min())
                             .first->second;
                lastKey = std::move(key);
            }
            RunFigures f;
            f.grade = q.value(2).toDouble();
            f.right = q.value(3).toInt();
            const int n = q.value(4).toInt();
            f.questionCount = n;
            f.percent = n > 0 ? 100.0 * f.right / n : 0.0;
            f.passed = q.value(5).toBool();
            f.elapsedSeconds = q.value(6).toLongLong();
            f.ballSys = q.value(7).toInt();
            f.shown = q.value(8).toInt();
            f.evaluated = q.value(10).toBool();
            v->runs.push_back(f);
            v->questionCount = std::max(v->questionCount, n);
            const qint64 at = q.value(9).toLongLong();
            times->first = std::min(times->first, at);
            times->second = std::max(times->second, at);
        }
        // next() returns false at the end and on an error alike; without this check a broken read
        // would pass for a full result.
        if (q.lastError().isValid()) {
            *error = q.lastError();
            return false;
        }
    }
    if (versions.empty()) {
        out->versions.clear();
        return true;
    }

    // The texts of the versions selected, and with them each version's number of questions.
    {
        // A set, so a hash used under several base names is read once.
        std::set<QString> shas;
        for (const auto &[key, v] : versions) {
            if (!key.second.isEmpty())
                shas.insert(key.second);
        }
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(u"SELECT base_sha256, question_index, question, answers, right_answer FROM "
                  u"base_questions WHERE base_sha256 = ? ORDER BY question_index"_s);
        for (const QString &sha : shas) {
            q.addBindValue(sha);
            if (!q.exec()) {
                *error = q.lastError();
                return false;
            }
            std::vector<JournalQuestion> texts;
            while (q.next()) {
                JournalQuestion t;
                t.index = q.value(1).toInt();
                t.text = q.value(2).toString();
                const QJsonArray answers =
                    QJsonDocument::fromJson(q.value(3).toString().toUtf8()).array();
                for (const QJsonValue &a : answers)
                    t.answers << a.toString();
                // NULL becomes -1, because toInt() would make it 0, which is a valid index.
                t.right = q.value(4).isNull() ? -1 : q.value(4).toInt();
                texts.push_back(std::move(t));
            }
            // Every version with this hash gets the texts, whatever its base name. Where none are
            // stored, the largest count found among the runs stays.
            for (auto &[key, v] : versions) {
                if (key.second == sha && !texts.empty()) {
                    v.texts = texts;
                    v.questionCount = int(texts.size());
                }
            }
        }
    }
    // Must follow the texts: a run of 20 shown in full is not complete if the version turns out to
    // have 25 questions.
    for (auto &[key, v] : versions) {
        v.baseName = key.first;
        v.sha256 = key.second;
        const auto &[first, last] = span[key];
        v.first = QDateTime::fromMSecsSinceEpoch(first);
        v.last = QDateTime::fromMSecsSinceEpoch(last);
        for (const RunFigures &f : v.runs) {
            if (f.evaluated && f.shown > 0 && f.shown == f.questionCount &&
                f.shown == v.questionCount) {
                ++v.complete;
                v.completeSum += f.right;
                v.completeSumSq += double(f.right) * f.right;
            }
        }
    }

    // One pass over the positions shown: per question, per answer chosen (NULL: none) and
    // per whether the run asked all N of its questions (then flagged with N).
    {
        const QString sql = aggregateSql(where)[1];
        QSqlQuery q(db);
        if (!run(q, sql))
            return false;
        while (q.next()) {
            const auto it = versions.find({q.value(0).toString(), q.value(1).toString()});
            if (it == versions.end())
                continue;
            VersionAggregate &v = it->second;
            // One question comes in several rows, one for each answer and complete_n, hence the
            // additions.
            ItemSums &item = v.items[q.value(2).toInt()];
            const int count = q.value(5).toInt();
            const int right = q.value(6).toInt();
            item.asked += count;
            item.right += right;
            if (q.value(3).isNull())
                item.noAnswer += count;
            else
                item.answers[q.value(3).toInt()] += count;
            // complete_n is 0 for incomplete runs, so the second test keeps them from matching a
            // version whose number of questions is 0.
            if (q.value(4).toInt() == v.questionCount && v.questionCount > 0)
                item.completeRight += right;
            item.pairs += q.value(7).toInt();
            item.sx += q.value(8).toDouble();
            item.sy += q.value(9).toDouble();
            item.syy += q.value(10).toDouble();
            item.sxy += q.value(11).toDouble();
        }
        if (q.lastError().isValid()) {
            *error = q.lastError();
            return false;
        }
    }
    out->versions = sortedVersions(std::move(versions));
    return true;
}

// Covers the whole journal without a filter, unevaluated runs included. The lists are gathered in
// a local object, so a failure in any of the three queries leaves *out untouched.
bool sqlCatalogue(const QSqlDatabase &db, JournalCatalogue *out, QSqlError *error) {
    JournalCatalogue c;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(u"SELECT base_name, base_sha256, count(*), min(started_utc), max(started_utc) "
                u"FROM results GROUP BY base_name, base_sha256"_s)) {
        *error = q.lastError();
        return false;
    }
    while (q.next()) {
        JournalCatalogue::Version v;
        v.baseName = q.value(0).toString();
        v.sha256 = q.value(1).toString();
        v.runs = q.value(2).toInt();
        v.first = QDateTime::fromMSecsSinceEpoch(q.value(3).toLongLong());
        v.last = QDateTime::fromMSecsSinceEpoch(q.value(4).toLongLong());
        c.versions.push_back(std::move(v));
    }
    // The same order as sortedVersions(), as GROUP BY promises none.
    std::stable_sort(c.versions.begin(), c.versions.end(), [](const auto &a, const auto &b) {
        if (a.baseName != b.baseName)
            return a.baseName < b.baseName;
        return a.first < b.first;
    });
    if (!q.exec(
            u"SELECT DISTINCT student_group FROM results WHERE student_group <> '' ORDER BY 1"_s)) {
        *error = q.lastError();
        return false;
    }
    while (q.next())
        c.groups << q.value(0).toString();
    if (!q.exec(u"SELECT DISTINCT student FROM results ORDER BY 1"_s)) {
        *error = q.lastError();
        return false;
    }
    while (q.next())
        c.students << q.value(0).toString();
    *out = std::move(c);
    return true;
}

} // namespace orvant
