#pragma once

#include "base_model.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <functional>
#include <vector>

// The state of a test run and the routines of the run that need no window. ShowQuest,
// PaintMarks and FinishTest work on the main window and are members of TfrmMain, defined in
// sys_utl.cpp beside the state they read.

// Marks of a run: one entry per position, plus a last one that stays 0.
inline constexpr std::uint8_t MarkNone = 0;
inline constexpr std::uint8_t MarkRight = 1;
inline constexpr std::uint8_t MarkWrong = 255;

// A moment on a monotonic clock, in milliseconds from an origin of the clock's own: only
// differences of two moments mean anything. A change of the time of day does not move it.
using MonoTime = qint64;

struct RunState {
    std::vector<std::uint8_t> Marks;
    int CurrentQuest = 0;
    // The clock of the day when the run began and when the question on screen was put up.
    QTime TestStartTime;
    QTime QuestStartTime;
    // The same moments on the monotonic clock; every time limit and the time taken are
    // counted from these, so setting the clock back or forth neither ends nor stretches a run.
    MonoTime TestStartInstant = 0;
    MonoTime QuestStartInstant = 0;
    // Row r of the wrong-answer list shows Base[WrongQuestIndexes[r].toInt()].
    QStringList WrongQuestIndexes;
};

// Read the time of day and the monotonic clock; tests replace them with clocks of their own.
using TimeSource = std::function<QTime()>;
using MonotonicSource = std::function<MonoTime()>;
// The system's steady clock.
MonoTime MonotonicNow();

// Number of questions one run asks: UsedQuestsNum when it lies in 1..number of questions,
// otherwise all questions.
int RunCount(const orvant::BaseDocument &document);

// Why a base cannot be tested, as a message for the user; empty when it can.
QString BaseRefusal(const orvant::BaseDocument &document);

// Whole seconds since midnight.
qint64 TimeToSeconds(const QTime &time);
// Whole seconds from start to now on the monotonic clock, each moment first cut down to its
// whole second: a limit of L seconds runs out L - 1 to L seconds after its start. The
// countdowns' difference.
qint64 SecondsBetween(MonoTime start, MonoTime now);
// The time taken from start to end on the monotonic clock: the exact difference cut down to
// whole seconds, as a time of day is shown.
qint64 ElapsedSeconds(MonoTime start, MonoTime end);
// The text a countdown shows for r remaining seconds: "H:mm:ss", hours not cut at 23;
// 0:00:00 for r <= 0.
QString SecondsToTime(qint64 seconds);

// Returns an integer uniformly distributed over 0..n - 1 (n >= 1).
using UniformDraw = std::function<quint32(quint32 n)>;

// Puts the questions in random order: 4n + 1 exchanges of two independently drawn questions
// of all n, from a fresh seed taken from the clock (or the seed given, or the draws given).
void ShuffleBase(std::vector<orvant::TDataBase> &base);
void ShuffleBase(std::vector<orvant::TDataBase> &base, quint64 seed);
void ShuffleBase(std::vector<orvant::TDataBase> &base, const UniformDraw &draw);

// The figures of one evaluation. The shown figures are worked in x87 extended precision,
// each stored result rounded to double. The verdict is decided on whole numbers instead, so
// a grade that equals the pass mark passes even where the stored grade falls a hair short.
struct Evaluation {
    int answered = 0;
    int right = 0;
    int wrong = 0;
    double answeredPercent = 0;
    double rightPercent = 0;
    double wrongPercent = 0;
    double grade = 0;
    bool passed = false;
    // The exact grade right × BallSys ÷ N: whether it is a whole number, and its tenths cut
    // (not rounded) so that a grade short of a whole pass mark never reads as that mark.
    bool gradeWhole = true;
    qint64 gradeTenths = 0;
};

// marks: the run's marks; answered: CurrentQuest + 1 (0 or less: nothing answered).
// count and ballSys must be at least 1 (bases without them are refused at opening).
Evaluation Evaluate(const std::vector<std::uint8_t> &marks, int answered, int count, int ballSys,
                    int validBall);

// The exact grade with one decimal and a decimal comma ("2,5"); empty when it is whole.
QString ExactGrade(const Evaluation &evaluation);

// "%1.f": no decimals, from 18 significant digits, halves away from zero, never "-0".
QString FormatFixed0(double value);
