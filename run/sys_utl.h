#pragma once

#include "base/base_check.h"
#include "base/base_model.h"

#include <QString>
#include <QTime>

#include <cstdint>
#include <functional>
#include <vector>

namespace orvant {

// The routines of a run that need no window: the clocks, the countdowns'
// arithmetic and the shuffle. The run itself is TestRunModel (test_run.h), its evaluation
// Evaluation (evaluation.h).

// Marks of a run: one entry per position, plus a last one that stays 0.
inline constexpr std::uint8_t MarkNone = 0;
inline constexpr std::uint8_t MarkRight = 1;
inline constexpr std::uint8_t MarkWrong = 255;

// A moment on a monotonic clock, in milliseconds from an origin of the clock's own: only
// differences of two moments mean anything. A change of the time of day does not move it.
using MonoTime = qint64;

// Read the time of day and the monotonic clock; tests replace them with clocks of their own.
using TimeSource = std::function<QTime()>;
using MonotonicSource = std::function<MonoTime()>;
// The system's steady clock.
MonoTime monotonicClockNow();

// Whole seconds since midnight.
qint64 TimeToSeconds(const QTime &time);
// Whole seconds from start to now on the monotonic clock, each moment first cut down to its
// whole second: a limit of L seconds runs out L - 1 to L seconds after its start. The
// countdowns' difference.
qint64 secondsBetween(MonoTime start, MonoTime now);
// The time taken from start to end on the monotonic clock: the exact difference cut down to
// whole seconds, as a time of day is shown.
qint64 elapsedSeconds(MonoTime start, MonoTime end);
// The text a countdown shows for r remaining seconds (orvant::durationText).
QString SecondsToTime(qint64 seconds);

// Returns an integer uniformly distributed over 0..n - 1 (n >= 1).
using UniformDraw = std::function<quint32(quint32 n)>;

// Exactly uniform draws from a 64-bit Mersenne Twister started at seed, or at a fresh seed
// taken from the clock.
UniformDraw seededDraw(quint64 seed);
UniformDraw clockSeededDraw();

// The random order of n questions: 4n + 1 exchanges of two independently drawn places of all
// n, applied to 0..n - 1. Position i of the shuffled base holds the question that was at
// order[i]; one order serves the base and whatever runs beside it.
std::vector<quint32> shuffledOrder(quint32 n, const UniformDraw &draw);

// Puts items in order: position i gets what was at order[i] (a permutation of items' size).
template <typename T> void applyOrder(std::vector<T> &items, const std::vector<quint32> &order) {
    std::vector<T> ordered;
    ordered.reserve(items.size());
    for (const quint32 from : order)
        ordered.push_back(std::move(items[from]));
    items.swap(ordered);
}

// Puts the questions in random order: 4n + 1 exchanges of two independently drawn questions
// of all n, from a fresh seed taken from the clock (or the seed given, or the draws given).
void ShuffleBase(std::vector<orvant::TDataBase> &base);
void ShuffleBase(std::vector<orvant::TDataBase> &base, quint64 seed);
void ShuffleBase(std::vector<orvant::TDataBase> &base, const UniformDraw &draw);

} // namespace orvant
