#pragma once

// The figures of each question of an open base, found by its text among every version of
// the base (by name) in a journal: what the editor shows beside its questions list.

#include "rtf/status.h"
#include "stats/journal_stats.h"

#include <map>
#include <optional>

namespace orvant {

class QuestionLookup {
public:
    // Reads the journal at location (a SQLite file that exists, or a postgresql:// URI)
    // for the test named baseName, all its versions joined by question text. On failure
    // the figures read before are kept and the status says why.
    Status load(const QString &location, const QString &baseName);
    void clear();

    bool isLoaded() const { return m_test.has_value(); }
    const QString &location() const { return m_location; }
    // The test's figures; null when nothing is loaded or the journal had no run of it.
    const TestStats *test() const {
        return m_test && !m_test->versions.isEmpty() ? &*m_test : nullptr;
    }
    // The figures of the question with this text; null when the journal has none.
    const QuestionStats *find(const QString &plainText) const;

private:
    QString m_location;
    std::optional<TestStats> m_test;
    std::map<QString, std::size_t> m_byKey;
};

// One line: "задан 6 раз, доля верных 0,33, различение −0,22".
QString questionFigures(const QuestionStats &q);
// The response analysis, one line per answer and one for no answer, the right one marked.
QStringList responseLines(const QuestionStats &q);

} // namespace orvant
