#pragma once

namespace orvant {

// How a run came to its end: what the test program's run ends in and what the results journal
// records. The first three end in an evaluation; the others leave a record without a grade of
// what was answered until then.
enum class RunEnd {
    AllAnswered, // "Далее" on the last question of the run, pressed or by the per-question limit
    TimeUp,      // the whole-test limit ran out; the question on screen does not count
    Escaped,     // Esc ended the run at once; the question on screen does not count
    Closed,      // the program was closed during the run
    OtherBase,   // another base was opened during the run
    Reset,       // "Сброс" during the run
    Interrupted, // the program ended without closing (a crash, a power loss); found at a start
};

// Whether a run ended so has an evaluation (a grade and a verdict).
constexpr bool isEvaluated(RunEnd end) {
    return end == RunEnd::AllAnswered || end == RunEnd::TimeUp || end == RunEnd::Escaped;
}

} // namespace orvant
