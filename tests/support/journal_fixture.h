#pragma once

#include "journal/journal_record.h"

#include <QTimeZone>

namespace orvant::testing {

// A result of a run as the test program fills it: every field set, Cyrillic text, a
// position without an answer, a start with a non-zero UTC offset.
inline orvant::JournalRecord sampleRecord(const QString &student, int seed = 0) {
    using namespace orvant;
    JournalRecord r;
    r.student = student;
    r.baseName = QStringLiteral("Физика; \"механика\"");
    r.baseDescription = QStringLiteral("Законы Ньютона\tи силы");
    r.basePath = QStringLiteral("/home/учитель/базы/физика.otb");
    r.baseSha256 =
        QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    const QDateTime start(QDate(2024, 3, 14), QTime(9, 5, 7), QTimeZone(3 * 3600));
    r.started = start.addSecs(seed * 60);
    r.ended = r.started.addSecs(754);
    r.elapsedSeconds = 754;
    r.questionCount = 5;
    r.answered = 4;
    r.right = 3;
    r.wrong = 1;
    r.grade = 3.0;
    r.exactGrade = 3.0;
    r.ballSys = 5;
    r.validBall = 3;
    r.verdict = QStringLiteral("УСПЕШНО!");
    r.passed = true;
    r.ending = RunEnd::TimeUp;
    r.host = QStringLiteral("class-07");
    r.osUser = QStringLiteral("pupil");
    r.positions = {{4, 0, true}, {0, 2, true}, {3, 1, false}, {1, 0, true}, {2, -1, false}};
    return r;
}

} // namespace orvant::testing
