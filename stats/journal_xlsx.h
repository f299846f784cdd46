#pragma once

// The journal as a spreadsheet (XLSX through libxlsxwriter): sheet "Результаты" with one row
// per run, "Вопросы" with the item analysis, "Ответы" with one row per run and question,
// and "Сводка" with the figures of each test. Numbers, dates and durations are real values
// of the spreadsheet, never texts; every text stays a text (a name beginning with "=" is
// not a formula).

#include "rtf/status.h"
#include "stats/journal_stats.h"

#include <map>

namespace orvant {

struct WorkbookInput {
    std::vector<JournalRecord> records;                    // with positions, in start order
    std::vector<TestStats> stats;                          // may be empty
    std::map<QString, std::vector<JournalQuestion>> texts; // by SHA-256
};

// The sheets' names, in order.
QStringList workbookSheets();

// Writes the workbook to a file beside fileName that replaces it only once complete: on
// failure the old file is left as it was and the status says why.
Status writeJournalWorkbook(const QString &fileName, const WorkbookInput &input);

// The texts of the versions in the aggregates, by SHA-256.
std::map<QString, std::vector<JournalQuestion>> textsOf(const JournalAggregates &aggregates);

} // namespace orvant
