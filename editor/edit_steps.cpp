// The main window's editing steps: each hands its edit to the base editor and then selects
// and shows what the step leaves on screen.

#include "editor/main_window.h"

#include "editor/model/entry_models.h"
#include "editor/model/find_text.h"
#include "editor/rich_edit.h"

#include <QLineEdit>
#include <QListView>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTextDocument>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace orvant::editor {

namespace {

// Refuses a 257th answer and a tick on one read from a file: RightAnswer is one byte.
const QString TooManyAnswers = u"К одному вопросу можно добавить не более 256 ответов."_s;

} // namespace

void TfrmMain::btnAddQuestClick() {
    int at = -1;
    {
        const QScopedValueRollback<bool> selecting(m_selecting, true);
        at = m_editor.addQuestion(*richQuestEdit->document());
        // The new question's answers: none yet.
        m_editor.answers()->showQuestion(at);
    }
    richQuestEdit->clear();
    richAnswerEdit->clear();
    richAnswerEdit->setFocus();
    selectEntry(lbQuests, at);
}

void TfrmMain::lbQuestsClick() {
    const int index = selectedQuest();
    if (index < 0)
        return;
    const orvant::TDataBase &quest = m_document.Base[std::size_t(index)];
    richQuestEdit->showText(quest.Quest);
    {
        const QScopedValueRollback<bool> selecting(m_selecting, true);
        m_editor.answers()->showQuestion(index);
    }
    editWrongAnswerHelpSection->clear();
    editWrongAnswerHelpDescription->clear();
    // The answer editor shows the selected answer or nothing, never one of another question.
    if (quest.Answers.empty()) {
        richAnswerEdit->clear();
        return;
    }
    selectEntry(lbAnswers, 0);
    lbAnswersClick();
}

void TfrmMain::btnAddAnswerClick() {
    const int index = selectedQuest();
    if (index < 0)
        return;
    {
        const QScopedValueRollback<bool> selecting(m_selecting, true);
        if (m_editor.answers()->question() != index)
            m_editor.answers()->showQuestion(index);
        const BaseEditor::AnswerEdit result = m_editor.addAnswer(
            index, *richAnswerEdit->document(), editWrongAnswerHelpSection->text(),
            editWrongAnswerHelpDescription->text());
        if (result == BaseEditor::AnswerEdit::TooMany) {
            m_prompts.showMessage(this, QMessageBox::Warning, u"Внимание"_s, TooManyAnswers);
            return;
        }
    }
    richAnswerEdit->clear();
    richAnswerEdit->setFocus();
    // The first answer is ticked as the right one.
    if (m_editor.answers()->rowCount() == 1)
        m_editor.answers()->setTickShown(true);
}

void TfrmMain::lbAnswersClick() {
    const int index = selectedQuest();
    const int row = selectedAnswer();
    if (index < 0 || row < 0)
        return;
    const orvant::TDataBase &quest = m_document.Base[std::size_t(index)];
    if (row >= static_cast<int>(quest.Answers.size()))
        return;
    const orvant::TAnswer &answer = quest.Answers[std::size_t(row)];
    richAnswerEdit->showText(answer.Answer);
    // Show the beginning of long help texts.
    editWrongAnswerHelpSection->setText(answer.HelpSection.toString());
    editWrongAnswerHelpSection->setCursorPosition(0);
    editWrongAnswerHelpDescription->setText(answer.HelpDescription.toString());
    editWrongAnswerHelpDescription->setCursorPosition(0);
}

void TfrmMain::lbAnswersClickCheck(int row) {
    const int index = selectedQuest();
    if (index < 0 || m_editor.answers()->question() != index)
        return;
    if (row < 0 || row >= static_cast<int>(m_document.Base[std::size_t(index)].Answers.size()))
        return;
    BaseEditor::AnswerEdit result;
    {
        const QScopedValueRollback<bool> selecting(m_selecting, true);
        result = m_editor.setRightAnswer(index, row);
    }
    if (result == BaseEditor::AnswerEdit::TooMany) {
        // A file may bring more answers than RightAnswer can name; none of those can be right.
        m_prompts.showMessage(this, QMessageBox::Warning, u"Внимание"_s, TooManyAnswers);
        return;
    }
    m_editor.answers()->setTickShown(true);
    // A click on the box of another entry selects that entry, as a click on its text does.
    if (selectedAnswer() != row) {
        selectEntry(lbAnswers, row);
        lbAnswersClick();
    }
}

void TfrmMain::btnDelQuestClick() {
    const int index = selectedQuest();
    if (index < 0)
        return;
    if (const auto answers = m_document.Base[std::size_t(index)].Answers.size(); answers > 0) {
        const int choice =
            m_prompts.ask(this, QMessageBox::Question, u"Внимание"_s,
                          u"Удалить вопрос и его ответы (%1)?"_s.arg(answers), {u"Да"_s, u"Нет"_s});
        if (choice != 0)
            return;
    }
    {
        const QScopedValueRollback<bool> selecting(m_selecting, true);
        m_editor.deleteQuestion(index);
    }
    selectEntry(lbQuests, index - 1);
    lbQuestsClick();
}

void TfrmMain::btnDelAnswerClick() {
    const int index = selectedQuest();
    const int row = selectedAnswer();
    if (index < 0 || row < 0 || m_editor.answers()->question() != index)
        return;
    {
        const QScopedValueRollback<bool> selecting(m_selecting, true);
        if (!m_editor.deleteAnswer(index, row))
            return;
        // No tick until the question is shown again.
        m_editor.answers()->setTickShown(false);
    }
    selectEntry(lbAnswers, row - 1);
    lbAnswersClick();
}

void TfrmMain::mnuReplaceQuestClick() {
    const int index = selectedQuest();
    if (index < 0)
        return;
    const QScopedValueRollback<bool> selecting(m_selecting, true);
    m_editor.replaceQuestion(index, *richQuestEdit->document());
    richQuestEdit->document()->setModified(false);
}

void TfrmMain::mnuReplaceAnswerClick() {
    const int index = selectedQuest();
    const int row = selectedAnswer();
    if (index < 0 || row < 0 || m_editor.answers()->question() != index)
        return;
    const QScopedValueRollback<bool> selecting(m_selecting, true);
    m_editor.replaceAnswer(index, row, *richAnswerEdit->document(),
                           editWrongAnswerHelpSection->text(),
                           editWrongAnswerHelpDescription->text());
    richAnswerEdit->document()->setModified(false);
}

void TfrmMain::moveQuest(int by) {
    const int index = selectedQuest();
    const int to = index + by;
    if (index < 0)
        return;
    {
        const QScopedValueRollback<bool> selecting(m_selecting, true);
        if (!m_editor.moveQuestion(index, to))
            return;
    }
    selectEntry(lbQuests, to);
}

void TfrmMain::moveAnswer(int by) {
    const int index = selectedQuest();
    const int row = selectedAnswer();
    if (index < 0 || row < 0 || m_editor.answers()->question() != index)
        return;
    {
        const QScopedValueRollback<bool> selecting(m_selecting, true);
        if (!m_editor.moveAnswer(index, row, row + by))
            return;
        m_editor.answers()->setTickShown(true);
    }
    selectEntry(lbAnswers, row + by);
}

void TfrmMain::mnuCopyQuestClick() {
    const int index = selectedQuest();
    if (index < 0)
        return;
    int copy = -1;
    {
        const QScopedValueRollback<bool> selecting(m_selecting, true);
        copy = m_editor.copyQuestion(index);
    }
    selectEntry(lbQuests, copy);
    lbQuestsClick();
}

void TfrmMain::mnuFindClick() {
    // Its clear button looks its icon up in the icon theme: not before the field is needed.
    if (!editFind->isClearButtonEnabled()) {
        editFind->setClearButtonEnabled(true);
        // The button is the line edit's own, made by setClearButtonEnabled.
        for (QToolButton *clear : editFind->findChildren<QToolButton *>())
            clear->setAccessibleName(u"Очистить поле поиска"_s);
    }
    editFind->show();
    editFind->setFocus();
    editFind->selectAll();
}

bool TfrmMain::findEntry(int by) {
    const std::vector<FoundEntry> found = findEntries(m_document, editFind->text());
    if (found.empty()) {
        m_foundAt = -1;
        statusBar()->showMessage(editFind->text().trimmed().isEmpty() ? QString()
                                                                      : u"Не найдено"_s);
        return false;
    }
    const int count = int(found.size());
    // Where the search stands: the match last shown while it is still selected, else the
    // selected entry.
    const FoundEntry here{selectedQuest(), selectedAnswer()};
    int at = -1;
    if (m_foundAt >= 0 && m_foundAt < count && found[std::size_t(m_foundAt)].quest == here.quest) {
        at = (m_foundAt + by + count) % count;
    } else {
        // The first match at or after the selected question (or before it, going back).
        const int from = std::max(here.quest, 0) + (by > 0 ? 1 : 0);
        at = 0;
        for (int i = 0; i < count; ++i) {
            if (found[std::size_t(i)].quest >= from) {
                at = i;
                break;
            }
        }
        if (found[std::size_t(at)].quest < from)
            at = 0;
        if (by < 0)
            at = (at - 1 + count) % count;
    }
    m_foundAt = at;
    const FoundEntry &match = found[std::size_t(at)];
    statusBar()->showMessage(u"Совпадение %1 из %2"_s.arg(at + 1).arg(count));
    if (match.quest != selectedQuest() || m_editor.answers()->question() != match.quest) {
        selectEntry(lbQuests, match.quest);
        lbQuestsClick();
    }
    if (match.answer >= 0 && match.answer != selectedAnswer()) {
        selectEntry(lbAnswers, match.answer);
        lbAnswersClick();
    }
    return true;
}

} // namespace orvant::editor
