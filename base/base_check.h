#pragma once

#include "base_model.h"

#include <QString>

#include <vector>

namespace orvant {

// One finding about a base: an error makes the test program refuse the base or a question of
// it; a warning is something that works but is seldom meant.
struct BaseProblem {
    enum Kind { Error, Warning };
    Kind kind = Error;
    // One Russian sentence, lower-case, ending in a full stop.
    QString text;
};

// What a base is checked as.
enum class CheckOf {
    // A base as read from a file: every question counts as it stands.
    File,
    // A base about to be saved: questions without answers are left out of the file, so they
    // are warned about and not counted.
    Saving,
};

// Everything about document that will get in the way of a test: errors first, then warnings,
// each in the order of the header and then of the questions (numbered from 1 as listed).
std::vector<BaseProblem> CheckBase(const BaseDocument &document, CheckOf of = CheckOf::File);

} // namespace orvant
