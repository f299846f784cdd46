#pragma once

#include "base/base_model.h"

#include <QString>

#include <vector>

namespace orvant {

// One finding about a base: an error is a reason the test program refuses the base
// (refusalsOf); a warning is something a test runs with but that is seldom meant.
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

// A text whose stored bytes are RTF with a damaged opening: read as plain text, it would show
// its RTF codes instead of the question or answer. question counts from 1; answer from 1, or
// 0 for the question's own text.
struct DamagedText {
    int question = 0;
    int answer = 0;
};
std::vector<DamagedText> damagedTexts(const BaseDocument &document);
// "текст вопроса 3", "текст ответа 2 вопроса 3".
QString damagedTextName(const DamagedText &text);

// The number of questions one run asks: UsedQuestsNum when it lies in 1..questions, otherwise
// all of them.
int runCount(const BaseDocument &document);
int runCount(qint64 usedQuestsNum, qint64 questions);

// Why the test program refuses a base: it would have nothing to ask, no grade to give, or RTF
// codes to put in front of the student. The one rule: the test program opens no base that has
// one, and checkBase's errors are exactly these.
struct Refusal {
    enum Kind { NoQuestions, NoScale, Damaged };
    Kind kind = NoQuestions;
    DamagedText text; // for Damaged
};
// Every refusal of document, in the order of the header and then of the questions.
std::vector<Refusal> refusalsOf(const BaseDocument &document, CheckOf of = CheckOf::File);
// What the test program tells the user about the first refusal of document, with the way out;
// empty when the base can be tested.
QString refusalMessage(const BaseDocument &document);

// Everything about document that will get in the way of a test: errors first, then warnings,
// each in the order of the header and then of the questions (numbered from 1 as listed).
std::vector<BaseProblem> checkBase(const BaseDocument &document, CheckOf of = CheckOf::File);

} // namespace orvant
