/*
 * Turns the marks of a run into figures, a verdict and finished texts. evaluateRun reads the run
 * through the pointers of a RunRecord, lets evaluate do the arithmetic, then adds the run's facts,
 * the wrong-answer rows, the journal positions and last the texts, which are built from fields set
 * before them. The displayed percentages and grade are floating point, while the verdict and the
 * exact grade come from integers.
 */
#include "run/evaluation.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace orvant {

Evaluation evaluate(const std::vector<std::uint8_t> &marks, int answered, int count, int ballSys,
                    int validBall) {
    Evaluation e;
    e.answered = answered;
    // Both limits are needed: marks may be shorter than answered, and with answered at 0 or less
    // the loop does not run.
    for (int i = 0; i < answered && i < static_cast<int>(marks.size()); ++i) {
        if (marks[static_cast<std::size_t>(i)] == MarkRight)
            ++e.right;
    }
    // Whatever was answered and not marked right counts as wrong, positions past the end of marks
    // included.
    e.wrong = answered - e.right;
    if (count < 1 || ballSys < 1)
        return e; // refused at opening; nothing sensible to divide by
    // Each quotient is computed afresh in extended precision at each use, never stored.
    using X = long double;
    e.answeredPercent = static_cast<double>(X(100) / X(count) * X(answered));
    e.rightPercent = static_cast<double>(X(100) / X(count) * X(e.right));
    e.wrongPercent = static_cast<double>(X(100) / X(count) * X(e.wrong));
    // One point of the scale is worth 100 / ballSys percent: 3 right of 6 on a scale of 5 is 50
    // percent over 20, a grade of 2.5.
    e.grade = static_cast<double>(X(e.rightPercent) / (X(100) / X(ballSys)));
    // grade >= ValidBall exactly when right × BallSys >= ValidBall × N; in 64-bit integers
    // neither side can overflow or round.
    const qint64 scaled = qint64(e.right) * ballSys;
    e.passed = scaled >= qint64(validBall) * count;
    e.exactGrade = double(scaled) / count;
    e.gradeWhole = scaled % count == 0;
    // Adding count before dividing by twice count rounds half up: 2 right of 3 on a scale of 10
    // gives (4000 + 3) / 6 = 667, that is 6.67.
    e.gradeHundredths = (scaled * 200 + count) / (2 * qint64(count));
    // With 999 right of 1000 on a scale of 3 and a pass mark of 3, rounding gives 300 for a failed
    // run; the cut gives 299700 / 1000 = 299.
    if (!e.passed && e.gradeHundredths >= qint64(validBall) * 100)
        e.gradeHundredths = scaled * 100 / count;
    return e;
}

QString exactGrade(const Evaluation &evaluation) {
    if (evaluation.gradeWhole)
        return {};
    // Never negative: right answers are counted, not subtracted.
    const qint64 hundredths = evaluation.gradeHundredths;
    // The remainder is padded to two digits, so 205 reads "2,05" and not "2,5".
    return u"%1,%2"_s.arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

Evaluation evaluateRun(const RunRecord &run) {
    const orvant::BaseDocument &document = *run.document;
    const std::vector<std::uint8_t> &marks = *run.marks;
    const orvant::TBaseHeader &h = document.Header;
    const int count = orvant::runCount(document);
    const int answered = run.currentQuest + 1;
    Evaluation e = evaluate(marks, answered, count, h.BallSys, h.ValidBall);
    e.count = count;
    e.ballSys = h.BallSys;
    e.validBall = h.ValidBall;
    e.userName = run.userName;
    e.baseName = h.BaseName.toString();
    e.description = h.Description.toString();
    e.helpFile = h.HelpFileName.toString();
    e.ending = run.ending;
    e.date = run.date;
    e.startTime = run.startTime;
    e.endTime = run.endTime;
    e.elapsedSeconds = elapsedSeconds(run.startInstant, run.endInstant);

    const int positions = std::min(answered, static_cast<int>(marks.size()));
    for (int i = 0; i < positions && static_cast<std::size_t>(i) < document.Base.size(); ++i) {
        // Only MarkWrong makes a row, while e.wrong counts all that is not right, so there can be
        // fewer rows than wrong answers.
        if (marks[static_cast<std::size_t>(i)] != MarkWrong)
            continue;
        const orvant::TDataBase &question = document.Base[static_cast<std::size_t>(i)];
        WrongAnswerRow row;
        row.position = i;
        row.question = question.Quest.plainText();
        if (!question.Answers.empty()) {
            row.description = question.Answers[0].HelpDescription.toString();
            row.topic = question.Answers[0].HelpSection.toString();
            row.hasTopic = true;
        }
        // Question and description go in by one arg call, so a "%3" inside the question's own text
        // is not taken for a place marker.
        row.text = u"[%1] %2 (%3)"_s.arg(i + 1).arg(row.question, row.description);
        e.rows.push_back(std::move(row));
        e.WrongQuestIndexes.append(QString::number(i));
    }

    e.baseFile = run.baseFile;
    for (int i = 0; i < count; ++i) {
        const auto p = static_cast<std::size_t>(i);
        orvant::JournalPosition position;
        position.questionIndex =
            run.fileOrder && p < run.fileOrder->size() ? (*run.fileOrder)[p] : i;
        // Positions not yet answered are still added, with the defaults of JournalPosition, so the
        // list has count entries.
        if (i < answered && p < marks.size()) {
            position.right = marks[p] == MarkRight;
            if (run.chosen && p < run.chosen->size())
                position.answer = (*run.chosen)[p];
        }
        e.positions.push_back(position);
    }

    Evaluation::Texts &t = e.texts;
    t.caption = u"Результаты теста по теме: \""_s + e.description + u"\""_s;
    t.elapsed = SecondsToTime(e.elapsedSeconds);
    t.total = QString::number(count);
    auto share = [](int n, double percent) {
        return u"%1 (%2%)"_s.arg(n).arg(formatFixed0(percent));
    };
    t.viewed = share(e.answered, e.answeredPercent);
    t.right = share(e.right, e.rightPercent);
    t.wrong = share(e.wrong, e.wrongPercent);
    t.bigGrade = formatFixed0(e.grade);
    t.grade = u"Ваша оценка по %1 бальной системе равна %2"_s.arg(h.BallSys).arg(t.bigGrade);
    t.exact = exactGrade(e);
    t.verdict = e.passed ? u"УСПЕШНО!"_s : u"НЕ УСПЕШНО!"_s;
    t.verdictSentence =
        u"Так как зачетный балл в тесте равен %1, вы тест прошли %2."_s.arg(h.ValidBall)
            .arg(t.verdict);
    return e;
}

} // namespace orvant
