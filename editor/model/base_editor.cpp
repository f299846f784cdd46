/*
 * Edits of a question base enter here as method calls and become commands on an undo stack. A
 * public edit method checks its indices, builds the new data and pushes a command; the push runs
 * the command's redo() at once, which calls back into the private methods further down. Those
 * change the document and keep the list models' caches, row signals and shown question in step
 * with it. Creating or opening a base bypasses commands: it clears the stack and resets the
 * models. m_header trails the document's header by one dialog edit, so the replaced header is
 * still known when the dialog has overwritten it.
 */
#include "editor/model/base_editor.h"

#include "base/base_file.h"
#include "editor/model/edit_commands.h"
#include "editor/model/entry_models.h"
#include "exchange/exchange.h"

#include <QTextDocument>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace orvant::editor {

namespace {

// Moves one entry by rotating just the stretch between the two places. With A B C D, 0 to 2 gives
// B C A D, and 2 to 0 on that result gives A B C D again. Equal indices change nothing; both must
// be within the vector.
template <typename T> void rotateOne(std::vector<T> &items, int from, int to) {
    auto begin = items.begin();
    if (from < to)
        std::rotate(begin + from, begin + from + 1, begin + to + 1);
    else if (from > to)
        std::rotate(begin + to, begin + from, begin + from + 1);
}

// Where index lands when the entry at from moves to to.
int movedIndex(int index, int from, int to) {
    if (index == from)
        return to;
    // Moving down closes the gap behind the entry: for 1 to 3, index 2 becomes 1 and 3 becomes 2,
    // while 0 and 4 stay.
    if (from < to && index > from && index <= to)
        return index - 1;
    // Moving up pushes the passed entries down: for 3 to 1, index 1 becomes 2 and 2 becomes 3. An
    // index of -1 matches no case and comes back as -1.
    if (from > to && index >= to && index < from)
        return index + 1;
    return index;
}

// The destination row QAbstractItemModel::beginMoveRows wants for a move of one row.
int moveDestination(int from, int to) {
    // Qt counts the destination with the row still in its old place, so a move down must name the
    // row after the target: 1 to 3 gives 4, but 3 to 1 gives 1.
    return to > from ? to + 1 : to;
}

orvant::TAnswer makeAnswer(const QTextDocument &text, const QString &helpSection,
                           const QString &helpDescription) {
    orvant::TAnswer answer;
    orvant::CopyRich(text, answer.Answer);
    answer.HelpSection.setString(helpSection);
    answer.HelpDescription.setString(helpDescription);
    return answer;
}

} // namespace

BaseEditor::BaseEditor(orvant::BaseDocument &document, QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_questions(new QuestionListModel(this))
    , m_answers(new AnswerListModel(this))
    , m_header(document.Header) {
    // Lets revisited() carry a Place through queued connections.
    qRegisterMetaType<Place>();
    // The document may already hold questions when the editor is created, so the cache starts with
    // as many rows.
    m_questions->m_cache.reset(int(document.Base.size()));
    connect(&m_undo, &QUndoStack::cleanChanged, this,
            [this](bool clean) { emit changedChanged(!clean); });
}

BaseEditor::~BaseEditor() = default;

void BaseEditor::newBase() {
    // Read before the stack is cleared, because clearing returns it to the clean state.
    const bool wasChanged = isChanged();
    m_undo.clear();
    // The answer list must let go of its question before the questions are destroyed.
    m_answers->showQuestion(-1);
    // The base and the row cache change together inside the reset, so a view does not read one
    // against the other's old size.
    m_questions->beginResetModel();
    m_document.Base.clear();
    m_document.Header = orvant::TBaseHeader{};
    m_questions->m_cache.reset(0);
    m_questions->endResetModel();
    m_header = m_document.Header;
    m_headerAccepted = false;
    m_editing = true;
    m_fileName.clear();
    // The signals wait until document, header copy, flags and file name agree, since a directly
    // connected slot may read them back at once.
    emit baseReset();
    emit headerChanged();
    emit fileNameChanged(m_fileName);
    if (wasChanged)
        emit changedChanged(false);
}

orvant::Status BaseEditor::open(const QString &fileName) {
    // The file is read in full before anything of the open base is touched, so a file that
    // cannot be read leaves the teacher's work as it was.
    orvant::BaseDocument opened;
    if (orvant::Status status = orvant::LoadBase(fileName, opened); !status)
        return status;
    const bool wasChanged = isChanged();
    m_undo.clear();
    m_answers->showQuestion(-1);
    m_questions->beginResetModel();
    // The contents are put into the existing document, because m_document is a reference to an
    // object owned elsewhere and cannot be pointed at another.
    m_document.Header = opened.Header;
    m_document.Base = std::move(opened.Base);
    m_questions->m_cache.reset(int(m_document.Base.size()));
    m_questions->endResetModel();
    m_header = m_document.Header;
    m_headerAccepted = true;
    m_editing = true;
    m_fileName = fileName;
    emit baseReset();
    emit headerChanged();
    emit fileNameChanged(m_fileName);
    if (wasChanged)
        emit changedChanged(false);
    return {};
}

orvant::Status BaseEditor::save(const QString &fileName) {
    // A failed write returns before the clean mark and the file name are touched, so the base
    // still counts as changed if it did before.
    if (orvant::Status status = orvant::SaveBase(fileName, m_document); !status)
        return status;
    // Marks the present stack position as the saved one; undoing past it makes the base changed
    // again. changedChanged(false) follows through the cleanChanged connection.
    m_undo.setClean();
    if (m_fileName != fileName) {
        m_fileName = fileName;
        emit fileNameChanged(m_fileName);
    }
    return {};
}

bool BaseEditor::validQuest(int quest) const {
    return quest >= 0 && quest < int(m_document.Base.size());
}

bool BaseEditor::validAnswer(int quest, int answer) const {
    // validQuest() must come first, as it guards the indexing of Base that follows.
    return validQuest(quest) && answer >= 0 &&
           answer < int(m_document.Base[std::size_t(quest)].Answers.size());
}

int BaseEditor::addQuestion(const QTextDocument &text) {
    std::vector<orvant::TDataBase> quests(1);
    orvant::CopyRich(text, quests.front().Quest);
    // The size before the push is the index the new question will get. The undo text adds one
    // because it counts from 1.
    const int at = int(m_document.Base.size());
    // The stack takes ownership of the command and runs redo() inside push(), so the question is
    // in the document by the time this returns.
    m_undo.push(new QuestionsCommand(this, u"добавление вопроса %1"_s.arg(at + 1), at, true,
                                     std::move(quests), 1));
    return at;
}

bool BaseEditor::replaceQuestion(int quest, const QTextDocument &text) {
    if (!validQuest(quest))
        return false;
    orvant::RichText replacement;
    orvant::CopyRich(text, replacement);
    m_undo.push(new ReplaceQuestionCommand(this, u"замена текста вопроса %1"_s.arg(quest + 1),
                                           quest, std::move(replacement)));
    return true;
}

bool BaseEditor::deleteQuestion(int quest) {
    if (!validQuest(quest))
        return false;
    // A deletion starts with no questions of its own; the command receives the removed one when
    // redo() takes it out, and keeps it for undo.
    m_undo.push(
        new QuestionsCommand(this, u"удаление вопроса %1"_s.arg(quest + 1), quest, false, {}, 1));
    return true;
}

bool BaseEditor::moveQuestion(int from, int to) {
    // A move onto itself is refused here because it would leave an empty undo step, and
    // beginMoveRows does not accept such a move.
    if (!validQuest(from) || !validQuest(to) || from == to)
        return false;
    m_undo.push(new MoveQuestionCommand(this, u"перемещение вопроса %1"_s.arg(from + 1), from, to));
    return true;
}

int BaseEditor::copyQuestion(int quest) {
    if (!validQuest(quest))
        return -1;
    // The copy is finished before the push, since inserting into Base can reallocate it and leave
    // source dangling.
    std::vector<orvant::TDataBase> copies(1);
    orvant::TDataBase &copy = copies.front();
    const orvant::TDataBase &source = m_document.Base[std::size_t(quest)];
    orvant::CopyRich(source.Quest, copy.Quest);
    for (const orvant::TAnswer &answer : source.Answers) {
        orvant::TAnswer &to = copy.Answers.emplace_back();
        orvant::CopyRich(answer.Answer, to.Answer);
        to.HelpSection = answer.HelpSection;
        to.HelpDescription = answer.HelpDescription;
    }
    // The answers were copied in the same order, so the same index names the matching answer.
    copy.RightAnswer = source.RightAnswer;
    m_undo.push(new QuestionsCommand(this, u"копирование вопроса %1"_s.arg(quest + 1), quest + 1,
                                     true, std::move(copies), 1));
    return quest + 1;
}

BaseEditor::AnswerEdit BaseEditor::addAnswer(int quest, const QTextDocument &text,
                                             const QString &helpSection,
                                             const QString &helpDescription) {
    if (!validQuest(quest))
        return AnswerEdit::NoSuch;
    const orvant::TDataBase &target = m_document.Base[std::size_t(quest)];
    const int at = int(target.Answers.size());
    // The count is also the index of the next answer. With 256 answers it would be 256, which the
    // one byte of RightAnswer cannot hold.
    if (at >= orvant::MaxAnswers)
        return AnswerEdit::TooMany;
    // The first answer of a question is its right one.
    const std::uint8_t right = at == 0 ? 0 : target.RightAnswer;
    m_undo.push(new AnswerCommand(this, u"добавление ответа к вопросу %1"_s.arg(quest + 1), quest,
                                  at, true, makeAnswer(text, helpSection, helpDescription), right));
    return AnswerEdit::Done;
}

bool BaseEditor::replaceAnswer(int quest, int answer, const QTextDocument &text,
                               const QString &helpSection, const QString &helpDescription) {
    if (!validAnswer(quest, answer))
        return false;
    m_undo.push(new ReplaceAnswerCommand(
        this, u"замена текста ответа %1 вопроса %2"_s.arg(answer + 1).arg(quest + 1), quest, answer,
        makeAnswer(text, helpSection, helpDescription)));
    return true;
}

bool BaseEditor::deleteAnswer(int quest, int answer) {
    if (!validAnswer(quest, answer))
        return false;
    // RightAnswer stays as it was, naming another answer or none.
    m_undo.push(new AnswerCommand(
        this, u"удаление ответа %1 вопроса %2"_s.arg(answer + 1).arg(quest + 1), quest, answer,
        false, std::nullopt, m_document.Base[std::size_t(quest)].RightAnswer));
    return true;
}

bool BaseEditor::moveAnswer(int quest, int from, int to) {
    if (!validAnswer(quest, from) || !validAnswer(quest, to) || from == to)
        return false;
    const int right = m_document.Base[std::size_t(quest)].RightAnswer;
    // Keeps the tick on the same answer: with 2 right, moving 0 to 3 gives 1. With 255 right,
    // moving 300 to 10 would give 256, so the old index is kept instead.
    const int moved = movedIndex(right, from, to);
    // Beyond one byte no answer can carry the tick.
    const std::uint8_t newRight =
        moved < orvant::MaxAnswers ? std::uint8_t(moved) : std::uint8_t(right);
    m_undo.push(new MoveAnswerCommand(
        this, u"перемещение ответа %1 вопроса %2"_s.arg(from + 1).arg(quest + 1), quest, from, to,
        newRight));
    return true;
}

BaseEditor::AnswerEdit BaseEditor::setRightAnswer(int quest, int answer) {
    if (!validAnswer(quest, answer))
        return AnswerEdit::NoSuch;
    if (answer >= orvant::MaxAnswers)
        return AnswerEdit::TooMany;
    // Choosing the answer that is already right succeeds without adding an undo step.
    if (m_document.Base[std::size_t(quest)].RightAnswer == answer)
        return AnswerEdit::Done;
    m_undo.push(new RightAnswerCommand(this,
                                       u"выбор правильного ответа вопроса %1"_s.arg(quest + 1),
                                       quest, std::uint8_t(answer)));
    return AnswerEdit::Done;
}

void BaseEditor::headerWritten() {
    // Call this after the dialog has written the document and before another header edit: m_header
    // and the flag still describe the state before the dialog, which is what undo needs.
    m_undo.push(
        new HeaderCommand(this, u"изменение информации о базе"_s, m_header, m_headerAccepted));
}

int BaseEditor::importQuestions(exchange::Imported &&imported) {
    const int count = int(imported.questions.size());
    if (count == 0)
        return -1;
    const int first = int(m_document.Base.size());
    // Work on a copy; the document's header changes only when the command swaps this one in, so
    // undo can bring the old one back.
    orvant::TBaseHeader header = m_document.Header;
    if (header.BallSys == 0) {
        // A header never confirmed would not let the test program run the base.
        header.BallSys = exchange::ImportBallSys;
        header.ValidBall = exchange::ImportValidBall;
        // Covers the whole base after the import: 5 questions present and 10 imported give 15.
        header.UsedQuestsNum = first + count;
    }
    // The imported name and description fill blanks only; text already in the header stays.
    if (header.BaseName.length() == 0 && !imported.category.isEmpty())
        header.BaseName.setString(imported.category);
    if (header.Description.length() == 0 && !imported.description.isEmpty())
        header.Description.setString(imported.description);
    auto *command = new QuestionsCommand(this, u"импорт вопросов (%1)"_s.arg(count), first, true,
                                         std::move(imported.questions), count);
    imported.questions.clear();
    // The header must be attached before push(), which runs redo() immediately. An unchanged
    // header is left out, so the import then emits no headerChanged().
    if (!(header == m_document.Header))
        command->setHeader(header, m_headerAccepted);
    m_undo.push(command);
    return first;
}

void BaseEditor::undo() {
    // The flag separates a real undo or redo from the redo() that push() runs. Calling the stack's
    // own undo() directly would change the base without revisited() being emitted.
    m_revisiting = true;
    m_undo.undo();
    m_revisiting = false;
}

void BaseEditor::redo() {
    m_revisiting = true;
    m_undo.redo();
    m_revisiting = false;
}

void BaseEditor::reached(Place place) {
    if (m_revisiting)
        emit revisited(place);
}

void BaseEditor::insertQuestions(int at, std::vector<orvant::TDataBase> &&quests) {
    const int count = int(quests.size());
    if (count == 0)
        return;
    // Qt wants the last row inclusive: 3 questions at 5 are rows 5 to 7. An empty batch would give
    // a last row before the first, hence the early return.
    m_questions->beginInsertRows({}, at, at + count - 1);
    m_document.Base.insert(m_document.Base.begin() + at, std::make_move_iterator(quests.begin()),
                           std::make_move_iterator(quests.end()));
    m_questions->m_cache.insert(at, count);
    m_questions->endInsertRows();
    // Keeps the answer list on the same question: with 4 shown, one question inserted at 2 makes
    // it 5. A value of -1 is below any valid position and stays.
    if (m_answers->m_quest >= at)
        m_answers->m_quest += count;
}

std::vector<orvant::TDataBase> BaseEditor::takeQuestions(int at, int count) {
    const int shown = m_answers->m_quest;
    // A shown question inside the removed range is detached before it goes; one beyond it shifts
    // back, so removing 2 at 3 turns 7 into 5.
    if (shown >= at && shown < at + count)
        m_answers->detach();
    else if (shown >= at + count)
        m_answers->m_quest -= count;
    m_questions->beginRemoveRows({}, at, at + count - 1);
    auto begin = m_document.Base.begin() + at;
    // The questions are moved out before the erase, which then drops just the emptied entries; the
    // command keeps the result for undo.
    std::vector<orvant::TDataBase> taken(std::make_move_iterator(begin),
                                         std::make_move_iterator(begin + count));
    m_document.Base.erase(begin, begin + count);
    m_questions->m_cache.remove(at, count);
    m_questions->endRemoveRows();
    return taken;
}

void BaseEditor::rotateQuestion(int from, int to) {
    m_questions->beginMoveRows({}, from, from, {}, moveDestination(from, to));
    rotateOne(m_document.Base, from, to);
    m_questions->m_cache.move(from, to);
    m_questions->endMoveRows();
    // The list follows the question, not the row: with 1 shown, moving 0 to 2 makes it 0.
    if (m_answers->m_quest >= 0)
        m_answers->m_quest = movedIndex(m_answers->m_quest, from, to);
}

void BaseEditor::swapQuestionText(int quest, orvant::RichText &text) {
    // The old text ends up in the caller's variable, so the same call made again reverses the
    // edit.
    std::swap(m_document.Base[std::size_t(quest)].Quest, text);
    // The cached row must be dropped before dataChanged, or a view that repaints would get the old
    // text.
    m_questions->m_cache.forget(quest);
    const QModelIndex index = m_questions->index(quest);
    emit m_questions->dataChanged(index, index);
}

void BaseEditor::insertAnswer(int quest, int at, orvant::TAnswer &&answer) {
    auto &answers = m_document.Base[std::size_t(quest)].Answers;
    // The document changes in either case, but the answer model is told only when it shows this
    // question. The test is made once so that begin and end calls stay paired.
    const bool shown = m_answers->m_quest == quest;
    if (shown)
        m_answers->beginInsertRows({}, at, at);
    answers.insert(answers.begin() + at, std::move(answer));
    if (shown) {
        m_answers->m_cache.insert(at, 1);
        m_answers->endInsertRows();
    }
}

orvant::TAnswer BaseEditor::takeAnswer(int quest, int at) {
    auto &answers = m_document.Base[std::size_t(quest)].Answers;
    const bool shown = m_answers->m_quest == quest;
    if (shown)
        m_answers->beginRemoveRows({}, at, at);
    // The answer is moved out first, because erase destroys or overwrites its slot.
    orvant::TAnswer taken = std::move(answers[std::size_t(at)]);
    answers.erase(answers.begin() + at);
    if (shown) {
        m_answers->m_cache.remove(at, 1);
        m_answers->endRemoveRows();
    }
    return taken;
}

void BaseEditor::rotateAnswer(int quest, int from, int to) {
    const bool shown = m_answers->m_quest == quest;
    if (shown)
        m_answers->beginMoveRows({}, from, from, {}, moveDestination(from, to));
    rotateOne(m_document.Base[std::size_t(quest)].Answers, from, to);
    if (shown) {
        m_answers->m_cache.move(from, to);
        m_answers->endMoveRows();
    }
}

void BaseEditor::swapAnswer(int quest, int at, orvant::TAnswer &answer) {
    orvant::TAnswer &stored = m_document.Base[std::size_t(quest)].Answers[std::size_t(at)];
    std::swap(stored.Answer, answer.Answer);
    std::swap(stored.HelpSection, answer.HelpSection);
    std::swap(stored.HelpDescription, answer.HelpDescription);
    if (m_answers->m_quest == quest) {
        m_answers->m_cache.forget(at);
        const QModelIndex index = m_answers->index(at);
        emit m_answers->dataChanged(index, index);
    }
}

void BaseEditor::setRight(int quest, std::uint8_t right) {
    std::uint8_t &stored = m_document.Base[std::size_t(quest)].RightAnswer;
    // The answer commands call this even when the index has not changed; returning here spares
    // listeners a signal.
    if (stored == right)
        return;
    stored = right;
    // Ticks are refreshed only in the shown list, while the signal below goes out for whichever
    // question changed.
    if (m_answers->m_quest == quest)
        m_answers->refreshTicks();
    emit rightAnswerChanged(quest);
}

void BaseEditor::swapHeader(orvant::TBaseHeader &header, bool &accepted) {
    std::swap(m_document.Header, header);
    std::swap(m_headerAccepted, accepted);
    // The copy must follow each swap, or the next dialog edit would record a stale header as the
    // one to restore.
    m_header = m_document.Header;
    emit headerChanged();
}

// Runs when the document already holds the new header, so nothing is swapped and headerChanged()
// is not emitted.
void BaseEditor::headerTaken() {
    m_header = m_document.Header;
    m_headerAccepted = true;
}

} // namespace orvant::editor
