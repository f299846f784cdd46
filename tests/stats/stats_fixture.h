#pragma once

// The journals the statistics suites share: the worked example of 6 runs × 4 questions and
// records made as the test program makes them.

#include "journal/journal_record.h"

#include <QTimeZone>

#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace orvant::testing {

// The worked example. Four questions of three answers, right answers 0, 1, 2, 0; BallSys 5,
// ValidBall 3; every run answers all four.
//
//        Q1 Q2 Q3 Q4   R   chosen (Q1..Q4)   grade  %    time
//  run1   1  1  1  1   4   0  1  2  0        5     100   60
//  run2   1  1  1  0   3   0  1  2  2        3.75   75  120
//  run3   1  1  0  0   2   0  1  0  2        2.5    50  180
//  run4   1  0  1  0   2   0  0  2  2        2.5    50  240
//  run5   1  0  0  0   1   0  2  0  1        1.25   25  300
//  run6   0  0  0  1   1   1  –  1  0        1.25   25  600
//
// Facility: 5/6, 3/6, 3/6, 2/6.
// Discrimination, x the item, y' = R − x (the rest, in right answers; Pearson's r does not
// change with the rest's scale 1/3): r = (nΣxy' − ΣxΣy') / √((nΣx − (Σx)²)(nΣy'² − (Σy')²)).
//  Q1: y' = 3 2 1 1 0 1: Σx 5, Σy' 8, Σy'² 16, Σxy' 7 → 2/√(5·32) = 0.1581
//  Q2: y' = 3 2 1 2 1 1: Σx 3, Σy' 10, Σy'² 20, Σxy' 6 → 6/√(9·20) = 0.4472
//  Q3: y' = 3 2 2 1 1 1: the same sums → 0.4472
//  Q4: y' = 3 3 2 2 1 0: Σx 2, Σy' 11, Σy'² 27, Σxy' 3 → −4/√(8·41) = −0.2209
// Flags: Q1 and Q4 discriminate below 0.2; Q4's answer 2 (3 runs) beats the right 0 (2).
// Grades: mean 16.25/6 = 2.7083, median 2.5, SD (n − 1) 1.25·√(41/30) = 1.4613;
// percentages 25× these: mean 54.1667, median 50, SD 29.2262; pass rate 2/6.
// Bars of whole grades 0..5 (halves up): 0 2 0 2 1 1; bins of 10 %: [2] 2, [5] 2, [7] 1, [9] 1.
// Time: quartiles 135, 210, 285 (interpolated ranks 1.25, 2.5, 3.75 of 60 120 180 240 300 600).
// KR-20 needs 10 runs with every question: "—" with six. Twice the six runs keep every share
// and the population variance: Var R = 35/6 − (13/6)² = 41/36, Σpq = (5 + 9 + 9 + 8)/36 =
// 31/36, KR-20 = 4/3 · (1 − 31/41) = 40/123 = 0.3252, SEM = √(41/36) · √(83/123) = 0.8767.
struct ExampleRun {
    std::array<int, 4> chosen; // -1: no answer
    qint64 elapsed;
};
inline const std::array<ExampleRun, 6> kRuns{{
    {{0, 1, 2, 0}, 60},
    {{0, 1, 2, 2}, 120},
    {{0, 1, 0, 2}, 180},
    {{0, 0, 2, 2}, 240},
    {{0, 2, 0, 1}, 300},
    {{1, -1, 1, 0}, 600},
}};
inline const std::array<int, 4> kRight{0, 1, 2, 0};
inline const QString kSha = u"aa11"_s;

inline std::vector<JournalQuestion> exampleTexts(const QStringList &texts = {}) {
    std::vector<JournalQuestion> out;
    for (int i = 0; i < 4; ++i) {
        JournalQuestion q;
        q.index = i;
        q.text = texts.isEmpty() ? u"Вопрос номер %1 о силе тяжести"_s.arg(i + 1) : texts[i];
        q.answers = {u"первый"_s, u"второй"_s, u"третий"_s};
        q.right = kRight[std::size_t(i)];
        out.push_back(q);
    }
    return out;
}

// A record as the test program makes it: positions in run order (order maps position →
// place in the file), answered the evaluated ones.
inline JournalRecord makeRecord(int serial, const QString &sha, const std::vector<int> &chosen,
                                const std::vector<int> &rightAnswer, int answered, RunEnd ending,
                                qint64 elapsed, std::vector<int> order = {}) {
    JournalRecord r;
    r.uid = u"run-%1-%2"_s.arg(sha).arg(serial);
    r.student = u"Ученик %1"_s.arg(serial);
    r.baseName = u"Физика"_s;
    r.baseSha256 = sha;
    r.started =
        QDateTime(QDate(2025, 3, 1), QTime(9, 0), QTimeZone(3 * 3600)).addSecs(serial * 3600);
    r.ended = r.started.addSecs(elapsed);
    r.elapsedSeconds = elapsed;
    r.questionCount = int(chosen.size());
    r.answered = answered;
    r.ballSys = 5;
    r.validBall = 3;
    r.ending = ending;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const int place = order.empty() ? int(i) : order[i];
        const bool right =
            int(i) < answered && chosen[i] >= 0 && chosen[i] == rightAnswer[std::size_t(place)];
        r.positions.push_back({place, chosen[i], right});
        r.right += right ? 1 : 0;
    }
    r.wrong = answered - r.right;
    r.grade = r.questionCount ? double(r.right) * r.ballSys / r.questionCount : 0;
    r.exactGrade = r.grade;
    r.passed = r.right * r.ballSys >= r.validBall * r.questionCount;
    r.verdict = r.passed ? u"УСПЕШНО!"_s : u"НЕ УСПЕШНО!"_s;
    return r;
}

inline std::vector<JournalRecord> exampleRecords(int copies = 1) {
    std::vector<JournalRecord> out;
    for (int c = 0; c < copies; ++c) {
        for (std::size_t i = 0; i < kRuns.size(); ++i) {
            const ExampleRun &run = kRuns[i];
            out.push_back(makeRecord(int(c * 10 + i), kSha,
                                     std::vector<int>(run.chosen.begin(), run.chosen.end()),
                                     std::vector<int>(kRight.begin(), kRight.end()), 4,
                                     RunEnd::AllAnswered, run.elapsed));
            out.back().questions = exampleTexts();
        }
    }
    return out;
}

} // namespace orvant::testing
