/*
 * Gives a run its second counts from monotonic milliseconds and its random question orders. The
 * shuffle is layered: a seed makes a draw function, shuffledOrder turns its draws into a
 * permutation of indexes, and applyOrder moves the questions by it. Nothing is kept between calls
 * except the engine held inside a draw function.
 */
#include "run/sys_utl.h"

#include "journal/journal_record.h"

#include <chrono>
#include <memory>
#include <numeric>
#include <random>
#include <utility>

using namespace Qt::StringLiterals;

namespace orvant {

qint64 TimeToSeconds(const QTime &time) {
    if (!time.isValid())
        return 0;
    return time.hour() * 3600 + time.minute() * 60 + time.second();
}

MonoTime monotonicClockNow() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

namespace {

// Floor division: a clock whose origin lies ahead still cuts down, never up.
qint64 wholeSeconds(MonoTime ms) {
    // Division truncates toward zero, so -1500 gives -1 and the correction makes it -2; -2000
    // leaves no remainder and stays -2.
    return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

} // namespace

qint64 secondsBetween(MonoTime start, MonoTime now) {
    // From 1999 to 2000 this gives 1, though one millisecond passed; elapsedSeconds gives 0 for
    // the same pair.
    return wholeSeconds(now) - wholeSeconds(start);
}

qint64 elapsedSeconds(MonoTime start, MonoTime end) {
    return qMax<qint64>(0, wholeSeconds(end - start));
}

QString SecondsToTime(qint64 seconds) {
    return orvant::durationText(seconds);
}

UniformDraw seededDraw(quint64 seed) {
    // The standard distribution rejects the draws that would favour small values, so each
    // draw is exactly uniform (a multiply-and-shift of one 32-bit draw is not).
    auto engine = std::make_shared<std::mt19937_64>(seed);
    // Copies of the returned function share one engine, so they continue a single sequence instead
    // of repeating it.
    return
        [engine](quint32 n) { return std::uniform_int_distribution<quint32>(0, n - 1)(*engine); };
}

UniformDraw clockSeededDraw() {
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch();
    return seededDraw(
        static_cast<quint64>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

std::vector<quint32> shuffledOrder(quint32 n, const UniformDraw &draw) {
    std::vector<quint32> order(n);
    std::iota(order.begin(), order.end(), 0u);
    if (n == 0)
        return order;
    // 4ull keeps the bound in 64 bits for a large n. Equal places still use up one exchange.
    for (quint64 k = 0; k < 4ull * n + 1; ++k) {
        const quint32 a = draw(n);
        const quint32 b = draw(n);
        if (a != b && a < n && b < n)
            std::swap(order[a], order[b]);
    }
    return order;
}

void ShuffleBase(std::vector<orvant::TDataBase> &base, const UniformDraw &draw) {
    applyOrder(base, shuffledOrder(static_cast<quint32>(base.size()), draw));
}

void ShuffleBase(std::vector<orvant::TDataBase> &base, quint64 seed) {
    ShuffleBase(base, seededDraw(seed));
}

void ShuffleBase(std::vector<orvant::TDataBase> &base) {
    ShuffleBase(base, clockSeededDraw());
}

} // namespace orvant
