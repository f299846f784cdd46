#pragma once

// The figures a teacher reads from the journal: of the runs, of each question (item
// analysis) and of the test's reliability, made from the sums a store computes
// (journal/journal_aggregate.h). No widgets; the analysis window, otbtool and the editor
// show what this computes.

#include "journal/journal_aggregate.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace orvant {

// Why a question deserves a look. Thresholds as the learning platforms use them.
enum QuestionFlag : unsigned {
    FlagHard = 1u << 0,              // facility below 0.2
    FlagEasy = 1u << 1,              // facility above 0.9
    FlagLowDiscrimination = 1u << 2, // discrimination below 0.2
    FlagWrongAttracts = 1u << 3,     // a wrong answer chosen more often than the right one
    FlagDeadAnswer = 1u << 4,        // a wrong answer nobody of 20 runs or more chose
};

inline constexpr double HardBelow = 0.2;
inline constexpr double EasyAbove = 0.9;
inline constexpr double DiscriminationBelow = 0.2;
inline constexpr int DeadAnswerRuns = 20;
inline constexpr int ReliabilityRuns = 10;

// Of the runs of a selection, each counting once. Figures of an empty selection are NaN;
// a standard deviation needs two runs. The median and quartiles interpolate between the
// ranks (as a spreadsheet's MEDIAN and QUARTILE.INC).
struct RunSummary {
    int runs = 0;
    // Of them, the runs that ended without an evaluation (in a selection only when asked
    // for): counted in runs and times, not in the grades, percentages and pass rate.
    int unevaluated = 0;
    int passed = 0;
    double passRate = 0; // 0..1
    double meanGrade = 0;
    double medianGrade = 0;
    double sdGrade = 0;
    double meanPercent = 0;
    double medianPercent = 0;
    double sdPercent = 0;
    int ballSys = 0;                   // the largest scale among the runs
    std::vector<int> gradeBars;        // runs per whole grade 0..ballSys (halves rounded up)
    std::array<int, 10> percentBins{}; // 0–9 %, 10–19 %, …, 90–100 %
    double timeMedian = 0;             // seconds
    double timeQ1 = 0;
    double timeQ3 = 0;
};

// One question, identified by its text: the same text in several versions of a joined
// selection is one question.
struct QuestionStats {
    QString key;  // the text as compared (see questionKey)
    QString text; // empty when the journal has no text for it
    QStringList answers;
    int right = -1; // zero-based right answer
    int place = 0;  // one-based place in the newest version asking it
    QString sha256; // that version
    int asked = 0;
    int rightCount = 0;
    double facility = 0; // share right among the runs that asked it
    // The corrected item–rest point-biserial correlation over the runs that asked it and
    // at least one other question; none when fewer than two such runs or no spread.
    std::optional<double> discrimination;
    int pairs = 0;
    int noAnswer = 0;
    std::vector<int> answerCounts; // by zero-based answer
    unsigned flags = 0;

    // "Вопрос 3: Сила тяжести…" for lists.
    QString title() const;
};

// KR-20 over the runs asked every question of the version and its standard error of
// measurement SD × √(1 − KR-20), SD the spread of their numbers right (population).
struct Reliability {
    int runs = 0;      // runs asked every question
    int questions = 0; // k
    std::optional<double> kr20;
    std::optional<double> sem;        // in right answers
    std::optional<double> semPercent; // in percentage points
    QString reason;                   // why there is no KR-20 (Russian), else empty
};

struct TestStats {
    QString baseName;
    QStringList versions; // SHA-256 of the versions in it, oldest first
    bool joined = false;
    RunSummary summary;
    std::vector<QuestionStats> questions; // by place in the newest version, then the rest
    Reliability reliability;
};

struct StatsOptions {
    // Versions of one base (by name) make one test; otherwise each version is its own.
    bool joinVersions = false;
};

std::vector<TestStats> computeStats(const JournalAggregates &aggregates,
                                    const StatsOptions &options = {});

// The text as questions are compared: white space runs as one space, no ends.
QString questionKey(const QString &text);
// The first words of a text, with "…" when cut.
QString firstWords(const QString &text, int words = 8);
// The flags as Russian words, "; "-separated.
QString flagsText(unsigned flags);
QStringList flagNames(unsigned flags);
// A figure for a table: two decimals with a comma, "—" for none or NaN.
QString statNumber(double value, int decimals = 2);
QString statNumber(const std::optional<double> &value, int decimals = 2);

} // namespace orvant
