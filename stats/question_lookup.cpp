/*
 * Loads one test's figures from a journal, its versions joined, and answers lookups by question
 * text from memory. Loading fills the figures and a key index that points into them; both change
 * together, so a found index fits the figures. The formatting functions need just the figures of
 * one question.
 */
#include "stats/question_lookup.h"

#include "journal/journal_store.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace orvant {

Status QuestionLookup::load(const QString &location, const QString &baseName) {
    // A file that is not there is not made here: the teacher named a wrong one.
    if (!isPostgresLocation(location) && !QFileInfo(location).isFile())
        return Status::failure(u"Журнал %1 не найден."_s.arg(location));
    Status status;
    std::unique_ptr<JournalStore> store = openJournalStore(location, &status);
    if (!store)
        return status;
    JournalFilter filter;
    filter.test = baseName;
    JournalAggregates sums;
    if (status = store->aggregate(filter, &sums); !status)
        return status;
    StatsOptions options;
    options.joinVersions = true;
    std::vector<TestStats> stats = computeStats(sums, options);
    // Members change from here on, after the last step that can fail. No runs leave an empty
    // TestStats, so isLoaded() is true while test() is null.
    m_location = location;
    m_test = stats.empty() ? TestStats{} : std::move(stats.front());
    m_byKey.clear();
    // Indices are kept, not pointers; on equal keys the first question wins.
    for (std::size_t i = 0; i < m_test->questions.size(); ++i)
        m_byKey.emplace(m_test->questions[i].key, i);
    return Status();
}

void QuestionLookup::clear() {
    m_test.reset();
    m_byKey.clear();
}

// The pointer is into the loaded figures and ends with the next load() or clear().
const QuestionStats *QuestionLookup::find(const QString &plainText) const {
    if (!m_test)
        return nullptr;
    const auto it = m_byKey.find(questionKey(plainText));
    return it == m_byKey.end() ? nullptr : &m_test->questions[it->second];
}

QString questionFigures(const QuestionStats &q) {
    if (q.asked == 0)
        return u"ещё не задавался"_s;
    return u"задан %1 раз, доля верных %2, различение %3"_s.arg(q.asked).arg(
        statNumber(q.facility), statNumber(q.discrimination));
}

QStringList responseLines(const QuestionStats &q) {
    QStringList lines;
    for (std::size_t a = 0; a < q.answerCounts.size(); ++a) {
        // Two of six runs choosing an answer give 2 / 6, shown as 0,33; no runs give 0.
        const double share = q.asked ? double(q.answerCounts[a]) / q.asked : 0;
        lines << u"%1%2. %3 — %4 (%5)"_s.arg(int(a) == q.right ? u"✓ "_s : u"   "_s)
                     .arg(a + 1)
                     .arg(firstWords(q.answers.value(int(a)), 6))
                     .arg(q.answerCounts[a])
                     .arg(statNumber(share));
    }
    lines << u"   без ответа — %1"_s.arg(q.noAnswer);
    return lines;
}

} // namespace orvant
