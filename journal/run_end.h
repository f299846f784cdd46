#pragma once

namespace orvant {

// How a run came to its evaluation: what the test program's run ends in and what the results
// journal records.
enum class RunEnd {
    AllAnswered, // "Далее" on the last question of the run, pressed or by the per-question limit
    TimeUp,      // the whole-test limit ran out; the question on screen does not count
    Escaped,     // Esc ended the run at once; the question on screen does not count
};

} // namespace orvant
