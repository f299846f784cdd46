/*
 * Serves the questions of a base and the answers of one question to Qt list views. The models read
 * the document through the editor and keep shortened texts in an EntryCache, whose size is also
 * the row count, so cache and document have to change together. Drags go to the editor as moves of
 * a single row, and a toggled tick leaves as a signal. Only a detached answer list lives on texts
 * of its own.
 */
#include "editor/model/entry_models.h"

#include "editor/model/base_editor.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orvant::editor {

namespace {

// The place a row moved in front of destination lands at once it has left its own place.
int moveTarget(int from, int destination) {
    // Qt counts the destination before the row is taken out. Row 2 dropped in front of row 5 ends
    // at 4; dropped in front of row 0 it ends at 0.
    return destination > from ? destination - 1 : destination;
}

} // namespace

QString entryText(const orvant::RichText &text) {
    QString line = text.plainText();
    // Pictures go before the limit is applied, so they use up none of it.
    line.remove(QChar::ObjectReplacementCharacter);
    // If the 1000th character is the first half of a surrogate pair, the cut is made at 999, so
    // the pair is not split.
    if (line.size() > MaxEntryChars)
        line.truncate(line.at(MaxEntryChars - 1).isHighSurrogate() ? MaxEntryChars - 1
                                                                   : MaxEntryChars);
    for (QChar &c : line) {
        if (c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == u'\t')
            c = u' ';
    }
    return line;
}

// Keeps the texts already made and shifts the rows in between by one: A B C D moved from 0 to 2
// gives B C A D, and from 2 to 0 gives C A B D. Here to is the final place, as moveTarget()
// returns it.
void EntryCache::move(int from, int to) {
    if (from == to)
        return;
    auto begin = m_texts.begin();
    if (from < to)
        std::rotate(begin + from, begin + from + 1, begin + to + 1);
    else
        std::rotate(begin + to, begin + from, begin + from + 1);
}

// source is read only while the row has no text; after a change forget() has to come first, or the
// old text stays. The returned reference holds until the cache changes.
const QString &EntryCache::text(int row, const orvant::RichText &source) const {
    std::optional<QString> &cached = m_texts[std::size_t(row)];
    if (!cached)
        cached = entryText(source);
    return *cached;
}

QuestionListModel::QuestionListModel(BaseEditor *editor)
    : QAbstractListModel(editor)
    , m_editor(editor) {}

int QuestionListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_cache.size();
}

QVariant QuestionListModel::data(const QModelIndex &index, int role) const {
    const int row = index.row();
    // Checked against both sizes, so a row that only the cache or only the document has gives an
    // empty value.
    if (!index.isValid() || row >= m_cache.size() || row >= int(m_editor->document().Base.size()))
        return {};
    if (m_annotation) {
        if (QVariant annotated = m_annotation(row, role); annotated.isValid())
            return annotated;
    }
    if (role == Qt::DisplayRole)
        return m_cache.text(row, m_editor->document().Base[std::size_t(row)].Quest);
    return {};
}

Qt::ItemFlags QuestionListModel::flags(const QModelIndex &index) const {
    // Only the space outside the rows takes drops, so a dragged row lands between others and not
    // on one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

bool QuestionListModel::moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                                 const QModelIndex &destinationParent, int destinationChild) {
    if (sourceParent.isValid() || destinationParent.isValid() || count != 1)
        return false;
    return m_editor->moveQuestion(sourceRow, moveTarget(sourceRow, destinationChild));
}

void QuestionListModel::setAnnotation(Annotation annotation) {
    m_annotation = std::move(annotation);
    refreshAnnotations();
}

void QuestionListModel::refreshAnnotations() {
    // An empty list has no index to name in the signal. Sent without a list of roles, the signal
    // covers them all.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
}

AnswerListModel::AnswerListModel(BaseEditor *editor)
    : QAbstractListModel(editor)
    , m_editor(editor) {}

const orvant::TDataBase *AnswerListModel::quest() const {
    const auto &base = m_editor->document().Base;
    return m_quest >= 0 && m_quest < int(base.size()) ? &base[std::size_t(m_quest)] : nullptr;
}

void AnswerListModel::showQuestion(int quest) {
    beginResetModel();
    m_detached.clear();
    m_detachedTicks.clear();
    m_quest = quest;
    m_tickShown = true;
    // quest() reads m_quest, so that is set first; a number outside the base then becomes -1.
    const orvant::TDataBase *shown = this->quest();
    if (!shown)
        m_quest = -1;
    m_cache.reset(shown ? int(shown->Answers.size()) : 0);
    endResetModel();
}

void AnswerListModel::setTickShown(bool shown) {
    if (m_tickShown == shown)
        return;
    m_tickShown = shown;
    refreshTicks();
}

void AnswerListModel::refreshTicks() {
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}

// Has to run while the question is still in the base, because texts not yet cached are read from
// it here.
void AnswerListModel::detach() {
    const orvant::TDataBase *shown = quest();
    beginResetModel();
    m_detached.clear();
    m_detachedTicks.clear();
    if (shown) {
        for (int row = 0; row < int(shown->Answers.size()); ++row) {
            m_detached.push_back(m_cache.text(row, shown->Answers[std::size_t(row)].Answer));
            m_detachedTicks.push_back(m_tickShown && row == shown->RightAnswer);
        }
    }
    // From here on rowCount() and data() answer from the detached entries.
    m_quest = -1;
    m_cache.reset(0);
    endResetModel();
}

int AnswerListModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid())
        return 0;
    return m_quest >= 0 ? m_cache.size() : int(m_detached.size());
}

QVariant AnswerListModel::data(const QModelIndex &index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= rowCount())
        return {};
    if (m_quest < 0) {
        if (role == Qt::DisplayRole)
            return m_detached[std::size_t(row)];
        if (role == Qt::CheckStateRole)
            return m_detachedTicks[std::size_t(row)] ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    const orvant::TDataBase *shown = quest();
    if (!shown || row >= int(shown->Answers.size()))
        return {};
    if (role == Qt::DisplayRole)
        return m_cache.text(row, shown->Answers[std::size_t(row)].Answer);
    if (role == Qt::CheckStateRole)
        return m_tickShown && row == shown->RightAnswer ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool AnswerListModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    Q_UNUSED(value);
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= rowCount())
        return false;
    // Returning true only tells the view that the click was taken; the tick on screen still comes
    // from data().
    emit tickToggled(index.row());
    return true;
}

Qt::ItemFlags AnswerListModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return m_quest >= 0 ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    // Detached rows cannot be dragged, as moveRows() needs a question in the base.
    if (m_quest >= 0)
        result |= Qt::ItemIsDragEnabled;
    return result;
}

bool AnswerListModel::moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                               const QModelIndex &destinationParent, int destinationChild) {
    if (sourceParent.isValid() || destinationParent.isValid() || count != 1 || m_quest < 0)
        return false;
    return m_editor->moveAnswer(m_quest, sourceRow, moveTarget(sourceRow, destinationChild));
}

} // namespace orvant::editor
