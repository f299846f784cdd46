/*
 * Carries out, reverses and repeats edits of a question base through the editor's private methods.
 * A command holds whatever the document currently lacks: removed entries move into it and go back
 * out, and replaced texts or headers are exchanged with the stored ones. Indices are not checked
 * here; they hold because the editor validates them before pushing and the stack replays commands
 * in strict order. After acting, a command reports a place, which the editor passes on only during
 * an undo or redo.
 */
#include "editor/model/edit_commands.h"

namespace orvant::editor {

// For an insertion the count comes from the vector and the argument is ignored. Members are
// initialised in declaration order, so m_count must be declared before m_questions, which empties
// the vector.
QuestionsCommand::QuestionsCommand(BaseEditor *editor, const QString &text, int at, bool insert,
                                   std::vector<orvant::TDataBase> questions, int count)
    : EditCommand(editor, text)
    , m_at(at)
    , m_insert(insert)
    , m_count(insert ? int(questions.size()) : count)
    , m_questions(std::move(questions)) {}

void QuestionsCommand::setHeader(const orvant::TBaseHeader &header, bool accepted) {
    m_header = header;
    m_accepted = accepted;
}

void QuestionsCommand::put() {
    m_editor->insertQuestions(m_at, std::move(m_questions));
    // Leaves the vector plainly empty until take() fills it again; put() and take() must
    // alternate.
    m_questions.clear();
}

void QuestionsCommand::take() {
    m_questions = m_editor->takeQuestions(m_at, m_count);
}

void QuestionsCommand::redo() {
    if (m_insert)
        put();
    else
        take();
    // The header goes in after the questions on redo and comes out before them on undo, so the
    // steps reverse exactly.
    if (m_header)
        m_editor->swapHeader(*m_header, m_accepted);
    // After a deletion the place is the question before the gap; deleting the first gives -1,
    // meaning none.
    m_editor->reached({m_insert ? m_at : m_at - 1, -1});
}

void QuestionsCommand::undo() {
    if (m_header)
        m_editor->swapHeader(*m_header, m_accepted);
    if (m_insert)
        take();
    else
        put();
    m_editor->reached({m_insert ? m_at - 1 : m_at, -1});
}

ReplaceQuestionCommand::ReplaceQuestionCommand(BaseEditor *editor, const QString &text, int quest,
                                               orvant::RichText &&replacement)
    : EditCommand(editor, text)
    , m_quest(quest)
    , m_text(std::move(replacement)) {}

// An exchange is its own inverse, so one method can serve both directions.
void ReplaceQuestionCommand::swap() {
    m_editor->swapQuestionText(m_quest, m_text);
    m_editor->reached({m_quest, -1});
}

MoveQuestionCommand::MoveQuestionCommand(BaseEditor *editor, const QString &text, int from, int to)
    : EditCommand(editor, text)
    , m_from(from)
    , m_to(to) {}

void MoveQuestionCommand::redo() {
    m_editor->rotateQuestion(m_from, m_to);
    m_editor->reached({m_to, -1});
}

void MoveQuestionCommand::undo() {
    // Swapping the arguments reverses the move: 0 to 2 turns A B C into B C A, and 2 to 0 turns it
    // back.
    m_editor->rotateQuestion(m_to, m_from);
    m_editor->reached({m_from, -1});
}

// The previous right answer is read from the document here, so the command must be created in the
// state it will be pushed in, with a valid quest.
AnswerCommand::AnswerCommand(BaseEditor *editor, const QString &text, int quest, int at,
                             bool insert, std::optional<orvant::TAnswer> answer, std::uint8_t right)
    : EditCommand(editor, text)
    , m_quest(quest)
    , m_at(at)
    , m_insert(insert)
    , m_answer(std::move(answer))
    , m_right(right)
    , m_rightBefore(editor->document().Base[std::size_t(quest)].RightAnswer) {}

void AnswerCommand::put() {
    // Needs a held answer: an insertion is given one at construction, a deletion gets it from
    // take() before its first undo.
    m_editor->insertAnswer(m_quest, m_at, std::move(*m_answer));
    m_answer.reset();
}

void AnswerCommand::take() {
    m_answer = m_editor->takeAnswer(m_quest, m_at);
}

void AnswerCommand::redo() {
    if (m_insert)
        put();
    else
        take();
    // Set after the list has changed, so the refreshed ticks match the final order of answers.
    m_editor->setRight(m_quest, m_right);
    m_editor->reached({m_quest, m_insert ? m_at : m_at - 1});
}

void AnswerCommand::undo() {
    if (m_insert)
        take();
    else
        put();
    // The old index is restored as recorded. If it was 2 when the first answer was added, redo
    // sets 0 and undo brings back 2.
    m_editor->setRight(m_quest, m_rightBefore);
    m_editor->reached({m_quest, m_insert ? m_at - 1 : m_at});
}

ReplaceAnswerCommand::ReplaceAnswerCommand(BaseEditor *editor, const QString &text, int quest,
                                           int answer, orvant::TAnswer &&replacement)
    : EditCommand(editor, text)
    , m_quest(quest)
    , m_answer(answer)
    , m_replacement(std::move(replacement)) {}

void ReplaceAnswerCommand::swap() {
    m_editor->swapAnswer(m_quest, m_answer, m_replacement);
    m_editor->reached({m_quest, m_answer});
}

MoveAnswerCommand::MoveAnswerCommand(BaseEditor *editor, const QString &text, int quest, int from,
                                     int to, std::uint8_t right)
    : EditCommand(editor, text)
    , m_quest(quest)
    , m_from(from)
    , m_to(to)
    , m_right(right)
    , m_rightBefore(editor->document().Base[std::size_t(quest)].RightAnswer) {}

void MoveAnswerCommand::redo() {
    m_editor->rotateAnswer(m_quest, m_from, m_to);
    m_editor->setRight(m_quest, m_right);
    m_editor->reached({m_quest, m_to});
}

void MoveAnswerCommand::undo() {
    m_editor->rotateAnswer(m_quest, m_to, m_from);
    // Restoring the recorded index, rather than computing it from the move, also works where the
    // index could not follow its answer.
    m_editor->setRight(m_quest, m_rightBefore);
    m_editor->reached({m_quest, m_from});
}

RightAnswerCommand::RightAnswerCommand(BaseEditor *editor, const QString &text, int quest,
                                       std::uint8_t right)
    : EditCommand(editor, text)
    , m_quest(quest)
    , m_right(right)
    , m_rightBefore(editor->document().Base[std::size_t(quest)].RightAnswer) {}

void RightAnswerCommand::redo() {
    m_editor->setRight(m_quest, m_right);
    m_editor->reached({m_quest, m_right});
}

void RightAnswerCommand::undo() {
    m_editor->setRight(m_quest, m_rightBefore);
    // Undo also points at the answer that loses the tick, since the restored index may name no
    // answer.
    m_editor->reached({m_quest, m_right});
}

HeaderCommand::HeaderCommand(BaseEditor *editor, const QString &text,
                             const orvant::TBaseHeader &before, bool acceptedBefore)
    : EditCommand(editor, text)
    , m_header(before)
    , m_accepted(acceptedBefore) {}

void HeaderCommand::redo() {
    // The dialog has already put the new header into the document.
    if (m_first) {
        // Swapping during the first run would put the old header back into the document, so that
        // run just accepts what is there.
        m_first = false;
        m_editor->headerTaken();
        return;
    }
    swap();
}

void HeaderCommand::swap() {
    m_editor->swapHeader(m_header, m_accepted);
    // A header belongs to no question, so the place stays at -1 for both indices.
    m_editor->reached({});
}

} // namespace orvant::editor
