#pragma once

#include "journal/journal_record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace orvant {

// The figures of one run that the run statistics are made of.
struct RunFigures {
    double grade = 0;
    double percent = 0; // right × 100 ÷ N
    bool passed = false;
    qint64 elapsedSeconds = 0;
    int ballSys = 0;
    int questionCount = 0; // N
    int shown = 0;         // see shownCount()
    int right = 0;
    // False for a run that ended without an evaluation (selected only when asked for): it
    // counts among the runs, their times and the questions' figures, not in the grades,
    // percentages, pass rate or reliability.
    bool evaluated = true;
};

// The sums of one question of one version over the runs that asked it. x is the question's
// score (1 right, 0 not), y the share right of the run's other shown questions; the pair
// sums are taken over the runs that asked at least one other question.
struct ItemSums {
    int asked = 0;
    int right = 0;
    int noAnswer = 0;
    std::map<int, int> answers; // zero-based answer chosen → runs
    int pairs = 0;
    double sx = 0;
    double sy = 0;
    double syy = 0;
    double sxy = 0;
    int completeRight = 0; // right among the runs asked every question of the version

    bool operator==(const ItemSums &) const = default;
};

// Everything the statistics need of one base version (its SHA-256) among the records of a
// selection. Made by a store in SQL (JournalStore::aggregate) or from records in memory
// (aggregateRecords); both give the same sums.
struct VersionAggregate {
    QString sha256;
    QString baseName;
    // Questions in the version: the number of stored texts, else the largest N of its runs.
    int questionCount = 0;
    std::vector<RunFigures> runs;  // in start order
    std::map<int, ItemSums> items; // by zero-based place in the file
    // The runs asked every question of the version: how many, and their right counts'
    // sum and sum of squares.
    int complete = 0;
    double completeSum = 0;
    double completeSumSq = 0;
    std::vector<JournalQuestion> texts; // by place; empty when the journal has none
    QDateTime first;
    QDateTime last;
};

struct JournalAggregates {
    std::vector<VersionAggregate> versions; // by base name, then first run
};

// What a journal holds, for the filters of a window or a command.
struct JournalCatalogue {
    struct Version {
        QString baseName;
        QString sha256;
        int runs = 0;
        QDateTime first;
        QDateTime last;
    };
    std::vector<Version> versions; // by base name, then first run
    QStringList groups;            // sorted, without the empty one
    QStringList students;          // sorted
};

// The same sums from records read in full (with positions and, for the texts, the
// questions given by version).
JournalAggregates aggregateRecords(const std::vector<JournalRecord> &records,
                                   const std::map<QString, std::vector<JournalQuestion>> &texts);

} // namespace orvant
