/*
 * Turns the journal's sums per version into the figures of a test: a summary of its runs, the
 * difficulty and discrimination of its questions, and the KR-20 reliability. computeStats() groups
 * the versions and hands each group to testOf(), which summarizes the runs, merges the questions
 * by key and sets their flags. The versions must come oldest first, with those of one test side by
 * side, since grouping and merging depend on that order. A figure that cannot be computed is NaN
 * or an empty optional, and statNumber() shows both as a dash.
 */
#include "stats/journal_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// Marks a figure without data, so that it cannot be mistaken for a real zero.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double mean(const std::vector<double> &v) {
    if (v.empty())
        return NaN;
    double s = 0;
    for (double x : v)
        s += x;
    return s / double(v.size());
}

// Sample standard deviation (n − 1).
double sampleSd(const std::vector<double> &v) {
    // One value has no spread to estimate, and n − 1 would divide by zero.
    if (v.size() < 2)
        return NaN;
    const double m = mean(v);
    double s = 0;
    for (double x : v)
        s += (x - m) * (x - m);
    return std::sqrt(s / double(v.size() - 1));
}

// The q-quantile of sorted values, interpolated between ranks (QUARTILE.INC).
double quantile(const std::vector<double> &sorted, double q) {
    if (sorted.empty())
        return NaN;
    // For 10, 20, 30, 40 and q = 0.25 the rank is 0.75, which lies between the first two values
    // and gives 17.5. At q = 1 the lower rank is already the last, so the upper one is held inside
    // the vector.
    const double at = q * double(sorted.size() - 1);
    const auto lo = std::size_t(std::floor(at));
    const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (at - double(lo)) * (sorted[hi] - sorted[lo]);
}

// Times come from every run, grades and percents only from evaluated ones, and the pass rate is
// taken over the latter: 10 runs, 8 evaluated and 6 passed give 0.75. Without an evaluated run the
// rate, means and medians are NaN.
RunSummary summarize(const std::vector<const RunFigures *> &runs) {
    RunSummary s;
    s.runs = int(runs.size());
    std::vector<double> grades, percents, times;
    int evaluated = 0;
    for (const RunFigures *r : runs) {
        times.push_back(double(r->elapsedSeconds));
        s.ballSys = std::max(s.ballSys, r->ballSys);
        // A run without an evaluation has no grade: it is a run, and takes its time.
        if (!r->evaluated)
            continue;
        ++evaluated;
        grades.push_back(r->grade);
        percents.push_back(r->percent);
        s.passed += r->passed ? 1 : 0;
    }
    s.unevaluated = s.runs - evaluated;
    s.passRate = evaluated == 0 ? NaN : double(s.passed) / double(evaluated);
    s.meanGrade = mean(grades);
    s.sdGrade = sampleSd(grades);
    s.meanPercent = mean(percents);
    s.sdPercent = sampleSd(percents);
    // quantile() needs sorted input; the means and deviations above do not depend on the order.
    std::sort(grades.begin(), grades.end());
    std::sort(percents.begin(), percents.end());
    std::sort(times.begin(), times.end());
    s.medianGrade = quantile(grades, 0.5);
    s.medianPercent = quantile(percents, 0.5);
    s.timeQ1 = quantile(times, 0.25);
    s.timeMedian = quantile(times, 0.5);
    s.timeQ3 = quantile(times, 0.75);
    // One bar for each whole grade from 0 to ballSys, so a ballSys of 5 makes six bars; without
    // runs there is a single bar.
    s.gradeBars.assign(std::size_t(s.ballSys) + 1, 0);
    for (double g : grades) {
        // Halves round up: 3.5 counts as 4 and 3.49 as 3. The clamp keeps a grade outside the
        // scale from indexing past the bars.
        const int whole = std::clamp(int(std::floor(g + 0.5)), 0, s.ballSys);
        ++s.gradeBars[std::size_t(whole)];
    }
    for (double p : percents) {
        // The small addend puts a percent that rounding left just under a ten into the right bin:
        // 69.99999999999999 goes to bin 7. A full 100 gives 10 and is clamped into the last bin,
        // which thus covers 90 to 100.
        const int bin = std::clamp(int(std::floor(p / 10.0 + 1e-9)), 0, 9);
        ++s.percentBins[std::size_t(bin)];
    }
    return s;
}

// Correlation from sums alone, so the single values need not be kept. For x = 1, 1, 0, 0 and y =
// 0.8, 0.6, 0.4, 0.2 the sums are sx = 2, sxx = 2, sy = 2, syy = 1.2 and sxy = 1.4, giving 1.6 /
// √3.2 ≈ 0.89. When one side does not vary there is no correlation, and the result is empty.
std::optional<double> pearson(double n, double sx, double sxx, double sy, double syy, double sxy) {
    if (n < 2)
        return std::nullopt;
    const double vx = n * sxx - sx * sx;
    const double vy = n * syy - sy * sy;
    // Sums of squares of whole numbers and shares: a spread this small is rounding.
    if (vx <= 1e-9 * n * n || vy <= 1e-12 * n * n)
        return std::nullopt;
    return (n * sxy - sx * sy) / std::sqrt(vx * vy);
}

// The key of each question of a version by place; a text repeated within the version gets
// its occurrence appended, a version without texts keys by place.
std::map<int, QString> keysOf(const VersionAggregate &v) {
    std::map<int, QString> keys;
    if (!v.texts.empty()) {
        std::map<QString, int> seen;
        for (const JournalQuestion &q : v.texts) {
            QString key = questionKey(q.text);
            const int n = ++seen[key];
            // The first occurrence keeps the plain key, so it still joins with the same text in
            // other versions; the second gets the number 2.
            if (n > 1)
                key += u"\x1f%1"_s.arg(n);
            keys[q.index] = key;
        }
    }
    // Covers places that have sums but no text. The key holds the version's SHA-256, so such
    // questions are not joined across versions.
    for (const auto &[index, item] : v.items) {
        if (!keys.count(index))
            keys[index] = u"\x1e%1:%2"_s.arg(v.sha256).arg(index);
    }
    return keys;
}

// A question nobody was asked has a NaN facility and gets neither of the first two flags. With
// three known answers, the first one right, counts of 5, 7 and 0 and enough runs, the second
// answer sets FlagWrongAttracts and the third FlagDeadAnswer.
unsigned flagsOf(const QuestionStats &q) {
    unsigned f = 0;
    if (q.asked > 0 && q.facility < HardBelow)
        f |= FlagHard;
    if (q.asked > 0 && q.facility > EasyAbove)
        f |= FlagEasy;
    if (q.discrimination && *q.discrimination < DiscriminationBelow)
        f |= FlagLowDiscrimination;
    // The number of the right answer is checked against the counts before it is used as an index.
    const int rightChosen =
        q.right >= 0 && std::size_t(q.right) < q.answerCounts.size() ? q.answerCounts[q.right] : 0;
    for (std::size_t a = 0; a < q.answerCounts.size(); ++a) {
        if (int(a) == q.right)
            continue;
        if (q.answerCounts[a] > rightChosen)
            f |= FlagWrongAttracts;
        // Only answers the question is known to have can be never chosen.
        if (q.answerCounts[a] == 0 && q.asked >= DeadAnswerRuns &&
            a < std::size_t(q.answers.size()))
            f |= FlagDeadAnswer;
    }
    return f;
}

// Needs at least one version, which flush() in computeStats() ensures. The run pointers collected
// here point into the aggregates, which must outlive the call.
TestStats testOf(const std::vector<const VersionAggregate *> &versions, bool joined) {
    TestStats t;
    t.baseName = versions.front()->baseName;
    t.joined = joined;
    std::vector<const RunFigures *> runs;
    for (const VersionAggregate *v : versions) {
        t.versions << v->sha256;
        for (const RunFigures &r : v->runs)
            runs.push_back(&r);
    }
    t.summary = summarize(runs);

    struct Merged {
        QuestionStats q;
        ItemSums sums;
        int newest = -1; // index into versions of the newest version asking it
    };
    // Questions with the same key share one entry. Their sums are simply added, and the
    // correlation is computed from the totals, not averaged over versions.
    std::map<QString, Merged> merged;
    std::vector<std::map<int, QString>> keys;
    std::vector<std::set<QString>> keySets;
    for (std::size_t vi = 0; vi < versions.size(); ++vi) {
        const VersionAggregate &v = *versions[vi];
        keys.push_back(keysOf(v));
        std::set<QString> set;
        for (const auto &[index, key] : keys.back())
            set.insert(key);
        keySets.push_back(std::move(set));
        std::map<int, const JournalQuestion *> texts;
        for (const JournalQuestion &q : v.texts)
            texts[q.index] = &q;
        for (const auto &[index, key] : keys.back()) {
            Merged &m = merged[key];
            m.q.key = key;
            // The newest version (versions go oldest first) names the question.
            m.newest = int(vi);
            m.q.place = index + 1;
            m.q.sha256 = v.sha256;
            if (const auto it = texts.find(index); it != texts.end()) {
                m.q.text = it->second->text;
                m.q.answers = it->second->answers;
                m.q.right = it->second->right;
            }
            const auto item = v.items.find(index);
            // A question with a text but no sums stays in the list, with asked at 0 and a NaN
            // facility.
            if (item == v.items.end())
                continue;
            const ItemSums &s = item->second;
            m.sums.asked += s.asked;
            m.sums.right += s.right;
            m.sums.noAnswer += s.noAnswer;
            for (const auto &[answer, n] : s.answers)
                m.sums.answers[answer] += n;
            m.sums.pairs += s.pairs;
            m.sums.sx += s.sx;
            m.sums.sy += s.sy;
            m.sums.syy += s.syy;
            m.sums.sxy += s.sxy;
        }
    }

    for (auto &[key, m] : merged) {
        QuestionStats &q = m.q;
        const ItemSums &s = m.sums;
        q.asked = s.asked;
        q.rightCount = s.right;
        q.facility = s.asked > 0 ? double(s.right) / s.asked : NaN;
        q.pairs = s.pairs;
        // sx is passed as the sum of squares as well, which holds only while each x is 0 or 1,
        // where x² = x.
        q.discrimination = pearson(s.pairs, s.sx, s.sx, s.sy, s.syy, s.sxy);
        q.noAnswer = s.noAnswer;
        int size = int(q.answers.size());
        // The map is ordered, so its last key is the highest answer number seen. Four known
        // answers and a highest number of 5 give six counts, and no chosen answer is lost.
        if (!s.answers.empty())
            size = std::max(size, s.answers.rbegin()->first + 1);
        q.answerCounts.assign(std::size_t(std::max(0, size)), 0);
        for (const auto &[answer, n] : s.answers) {
            // Negative answer numbers have no place in the counts and are passed over.
            if (answer >= 0)
                q.answerCounts[std::size_t(answer)] = n;
        }
        q.flags = flagsOf(q);
        t.questions.push_back(q);
    }
    // The newest version's order, then what only older versions asked.
    std::stable_sort(t.questions.begin(), t.questions.end(), [&](const auto &a, const auto &b) {
        // A higher index is a newer version, so its questions go first, by place. The keys were
        // copied from merged, so these lookups find existing entries and do not grow the map.
        const int na = merged[a.key].newest;
        const int nb = merged[b.key].newest;
        if (na != nb)
            return na > nb;
        return a.place < b.place;
    });

    // Reliability: the runs asked every question of their version, over versions asking
    // the same questions.
    Reliability &rel = t.reliability;
    // Versions without texts cannot be compared, as their keys differ by SHA-256. A single version
    // counts as the same even without texts.
    bool same = true;
    for (std::size_t vi = 1; vi < versions.size(); ++vi)
        same = same && keySets[vi] == keySets[0] && !versions[vi]->texts.empty() &&
               !versions[0]->texts.empty();
    const int k = versions.front()->questionCount;
    rel.questions = k;
    double n = 0, sum = 0, sumSq = 0;
    std::map<QString, double> rightOf;
    for (std::size_t vi = 0; vi < versions.size(); ++vi) {
        const VersionAggregate &v = *versions[vi];
        n += v.complete;
        sum += v.completeSum;
        sumSq += v.completeSumSq;
        for (const auto &[index, item] : v.items)
            rightOf[keys[vi][index]] += item.completeRight;
    }
    rel.runs = int(n);
    // The checks go from the most general reason down, and each leaves kr20 empty with the reason
    // to show. They also protect the formula: k − 1 must not be zero, and n is a divisor.
    if (!same) {
        rel.reason = u"версии теста различаются вопросами: KR-20 считается для каждой версии "
                     u"отдельно"_s;
        rel.runs = 0;
    } else if (k < 2) {
        rel.reason = u"в тесте меньше двух вопросов"_s;
    } else if (n < ReliabilityRuns) {
        rel.reason =
            u"прохождений со всеми вопросами теста %1 (нужно не меньше %2)"_s.arg(int(n)).arg(
                ReliabilityRuns);
    } else {
        const double m = sum / n;
        // Divided by n, not n − 1, to match p(1 − p), which is the variance of a 0/1 answer over
        // the same n runs.
        const double variance = sumSq / n - m * m;
        if (variance <= 1e-12) {
            rel.reason = u"у всех прохождений одинаковое число верных ответов"_s;
        } else {
            double pq = 0;
            for (const auto &[key, right] : rightOf) {
                const double p = right / n;
                pq += p * (1 - p);
            }
            // With 5 questions, pq = 1 and a variance of 2.5 this is 5/4 · (1 − 0.4) = 0.75; the
            // error of measurement is then √2.5 · √0.25 ≈ 0.79 answers, or 15.8 percent. The value
            // is negative when pq exceeds the variance, and is kept so.
            rel.kr20 = double(k) / double(k - 1) * (1 - pq / variance);
            // The maximum keeps the root real should rounding put KR-20 a hair above 1.
            rel.sem = std::sqrt(variance) * std::sqrt(std::max(0.0, 1 - *rel.kr20));
            rel.semPercent = *rel.sem * 100.0 / k;
        }
    }
    return t;
}

} // namespace

QString QuestionStats::title() const {
    const QString words = text.isEmpty() ? u"(текст неизвестен)"_s : firstWords(text);
    return u"Вопрос %1: %2"_s.arg(place).arg(words);
}

// A group is closed when the base name changes, or before each version when versions are not
// joined. Versions A, A, B give two results joined and three otherwise. The joined mark is set
// only for a group of more than one version.
std::vector<TestStats> computeStats(const JournalAggregates &aggregates,
                                    const StatsOptions &options) {
    std::vector<TestStats> out;
    std::vector<const VersionAggregate *> group;
    auto flush = [&] {
        if (!group.empty())
            out.push_back(testOf(group, options.joinVersions && group.size() > 1));
        group.clear();
    };
    for (const VersionAggregate &v : aggregates.versions) {
        if (!options.joinVersions || (!group.empty() && group.front()->baseName != v.baseName))
            flush();
        group.push_back(&v);
    }
    flush();
    return out;
}

// Differences in spacing and line breaks do not separate two questions; a difference in case or
// punctuation does.
QString questionKey(const QString &text) {
    return text.simplified();
}

// The ellipsis appears only when something was cut: two words of "a b c" give "a b…", while "a b"
// stays whole.
QString firstWords(const QString &text, int words) {
    const QStringList all = text.simplified().split(u' ', Qt::SkipEmptyParts);
    if (all.size() <= words)
        return all.join(u' ');
    return all.mid(0, words).join(u' ') + u"…"_s;
}

// The names follow the order of these checks, whatever order the flags were set in.
QStringList flagNames(unsigned flags) {
    QStringList names;
    if (flags & FlagHard)
        names << u"слишком трудный"_s;
    if (flags & FlagEasy)
        names << u"слишком лёгкий"_s;
    if (flags & FlagLowDiscrimination)
        names << u"слабо различает"_s;
    if (flags & FlagWrongAttracts)
        names << u"неверный ответ выбирают чаще верного"_s;
    if (flags & FlagDeadAnswer)
        names << u"неверный ответ никто не выбрал"_s;
    return names;
}

QString flagsText(unsigned flags) {
    return flagNames(flags).join(u"; "_s);
}

// QString::number() writes a decimal point whatever the locale, so it is replaced by a comma:
// 0.756 with two decimals becomes 0,76.
QString statNumber(double value, int decimals) {
    if (std::isnan(value))
        return u"—"_s;
    return QString::number(value, 'f', decimals).replace(u'.', u',');
}

// A value that is present goes through the other overload, so a NaN inside the optional is shown
// as a dash too.
QString statNumber(const std::optional<double> &value, int decimals) {
    return value ? statNumber(*value, decimals) : u"—"_s;
}

} // namespace orvant
