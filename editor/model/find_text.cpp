/*
 * Searches a base by plain substring comparison, with query and texts folded by the same function.
 */
#include "editor/model/find_text.h"

#include <QStringList>

#include <algorithm>

namespace orvant::editor {

QString foldForSearch(const QString &text) {
    // Case folding comes first, so that a capital Ё is already ё when it is replaced.
    QString folded = text.toCaseFolded();
    folded.replace(u'ё', u'е');
    return folded;
}

std::vector<FoundEntry> findEntries(const orvant::BaseDocument &document, const QString &query) {
    const QStringList words = foldForSearch(query).split(u' ', Qt::SkipEmptyParts);
    std::vector<FoundEntry> found;
    // all_of is true for an empty list, so without this return every entry would match.
    if (words.isEmpty())
        return found;
    // Words may stand in any order and inside longer words, but all have to be in the same entry.
    auto matches = [&words](const orvant::RichText &text) {
        const QString folded = foldForSearch(text.plainText());
        return std::all_of(words.begin(), words.end(),
                           [&folded](const QString &word) { return folded.contains(word); });
    };
    for (int q = 0; q < int(document.Base.size()); ++q) {
        const orvant::TDataBase &quest = document.Base[std::size_t(q)];
        if (matches(quest.Quest))
            found.push_back({q, -1});
        for (int a = 0; a < int(quest.Answers.size()); ++a)
            if (matches(quest.Answers[std::size_t(a)].Answer))
                found.push_back({q, a});
    }
    return found;
}

} // namespace orvant::editor
