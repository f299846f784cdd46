#pragma once

#include "base/base_model.h"

#include <QString>

#include <vector>

namespace orvant::editor {

// One entry that matches a search: a question (answer -1) or one of its answers.
struct FoundEntry {
    int quest = -1;
    int answer = -1;
    bool operator==(const FoundEntry &) const = default;
};

// The text folded for searching: case-insensitive, ё as е.
QString foldForSearch(const QString &text);

// Every question and answer, in base order (a question before its answers), whose plain text
// holds every word of query (words split at blanks). Empty for a query without words.
std::vector<FoundEntry> findEntries(const orvant::BaseDocument &document, const QString &query);

} // namespace orvant::editor
