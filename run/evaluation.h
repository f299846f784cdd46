#pragma once

#include "journal/journal_record.h"
#include "journal/run_end.h"
#include "run/sys_utl.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <vector>

namespace orvant {

// The evaluation of one test run: one value, built once by TestRunModel::FinishTest and never
// changed afterwards. The result window is filled from it alone and the results journal
// records it; neither needs the base or the run it came from, which may have changed since
// (another base opened, the questions shuffled again).

using orvant::formatFixed0;
using orvant::RunEnd;

// One row of the wrong-answer list.
struct WrongAnswerRow {
    // Zero-based position in the run (after shuffling, not the place in the file); the row
    // reads position + 1.
    int position = 0;
    // The question's plain text, line breaks included.
    QString question;
    // HelpDescription and HelpSection of the question's first answer, taken at the
    // evaluation. hasTopic is false when the question had no answers: the row then opens
    // nothing, and topic and description are empty.
    QString description;
    QString topic;
    bool hasTopic = false;
    // "[%d] %s (%s)" of position + 1, question and description, line breaks kept.
    QString text;
};

struct Evaluation {
    // ---- Figures. The shown figures are worked in x87 extended precision, each stored
    // result rounded to double. The verdict is decided on whole numbers instead, so a grade
    // that equals the pass mark passes even where the stored grade falls a hair short.

    // CurrentQuest + 1 at the evaluation: 0 or less when nothing was answered.
    int answered = 0;
    int right = 0;
    int wrong = 0;
    double answeredPercent = 0;
    double rightPercent = 0;
    // Of the wrong count, like the others of theirs: unanswered questions count in none.
    double wrongPercent = 0;
    double grade = 0;
    bool passed = false;
    // The exact grade right × BallSys ÷ N: whether it is a whole number, and its hundredths,
    // rounded half up, but cut where rounding would show a failing grade as the pass mark.
    bool gradeWhole = true;
    qint64 gradeHundredths = 0;
    // The exact grade itself, as the journal records it.
    double exactGrade = 0;

    // ---- The run. Filled by evaluateRun only; evaluate leaves them at their defaults.

    // N, the questions of the run; the base's scale and pass mark.
    int count = 0;
    int ballSys = 0;
    int validBall = 0;
    QString userName;
    // BaseName, Description and HelpFileName of the base evaluated.
    QString baseName;
    QString description;
    QString helpFile;
    RunEnd ending = RunEnd::AllAnswered;
    // The time of day and the date when the run began and ended, as the program's clocks
    // read them (the date is the day of the start).
    QDate date;
    QTime startTime;
    QTime endTime;
    // The time taken on the monotonic clock, whole seconds: a clock change or midnight
    // during the run neither shortens nor lengthens it.
    qint64 elapsedSeconds = 0;
    // The wrong-answer list, in run order, and WrongQuestIndexes beside it: entry r holds,
    // in decimal, the position of row r.
    std::vector<WrongAnswerRow> rows;
    QStringList WrongQuestIndexes;
    // The file the base was read from (empty when unknown), and every position of the run
    // in run order, the unanswered ones without a choice.
    QString baseFile;
    std::vector<orvant::JournalPosition> positions;

    // ---- What the result window shows, formatted.
    struct Texts {
        QString caption;  // Результаты теста по теме: "Description"
        QString elapsed;  // "H:mm:ss"
        QString total;    // N
        QString viewed;   // "%d (%1.f%%)" of answered
        QString right;    // of right
        QString wrong;    // of wrong, with the wrong percentage
        QString bigGrade; // "%1.f" of the grade
        QString grade; // "Ваша оценка по … бальной системе равна …"
        QString exact;           // "2,50"; empty when the grade is whole
        QString verdict;         // "УСПЕШНО!" or "НЕ УСПЕШНО!"
        QString verdictSentence; // "Так как зачетный балл в тесте равен …, вы тест прошли …."
    } texts;
};

// The figures alone. marks: the run's marks; answered: CurrentQuest + 1 (0 or less: nothing
// answered). count and ballSys must be at least 1 (bases without them are refused at
// opening); otherwise only the counts are filled.
Evaluation evaluate(const std::vector<std::uint8_t> &marks, int answered, int count, int ballSys,
                    int validBall);

// What a run hands to its evaluation.
struct RunRecord {
    const orvant::BaseDocument *document = nullptr;   // not owned, must not be null
    const std::vector<std::uint8_t> *marks = nullptr; // not owned, must not be null
    // Not owned, may be null: the answer chosen at each position, and each position's place
    // in the file (the position itself when null).
    const std::vector<int> *chosen = nullptr;
    const std::vector<int> *fileOrder = nullptr;
    QString baseFile;
    int currentQuest = 0;
    QString userName;
    QDate date;
    QTime startTime;
    QTime endTime;
    MonoTime startInstant = 0;
    MonoTime endInstant = 0;
    RunEnd ending = RunEnd::AllAnswered;
};

// The whole evaluation: figures, the run's facts, rows and texts. Reads nothing past the
// end of the marks or the base.
Evaluation evaluateRun(const RunRecord &run);

// The exact grade with two decimals and a decimal comma ("2,50", "6,67", a failing 2.997
// against 3: "2,99"); empty when it is whole.
QString exactGrade(const Evaluation &evaluation);

} // namespace orvant
