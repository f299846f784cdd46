#pragma once

#include "editor/model/base_editor.h"

#include <QUndoCommand>

#include <optional>
#include <vector>

// The undo commands of BaseEditor, one per kind of edit. Each holds what its undo needs: the
// holders of a removed question or answer are moved into the command, never copied, so
// undoing gives back the very bytes that were read.

namespace orvant::editor {

class EditCommand : public QUndoCommand {
public:
    EditCommand(BaseEditor *editor, const QString &text)
        : QUndoCommand(text)
        , m_editor(editor) {}

protected:
    BaseEditor *m_editor;
};

// Adds (insert) or deletes (!insert) the questions at at; adding and copying are inserts.
class QuestionsCommand : public EditCommand {
public:
    // For an insert, questions are those to insert; for a delete, count questions go.
    QuestionsCommand(BaseEditor *editor, const QString &text, int at, bool insert,
                     std::vector<orvant::TDataBase> questions, int count);
    void redo() override;
    void undo() override;
    // An import brings a header with it (the one the base gets), swapped in and out.
    void setHeader(const orvant::TBaseHeader &header, bool accepted);

private:
    void put();
    void take();

    int m_at;
    bool m_insert;
    int m_count;
    std::vector<orvant::TDataBase> m_questions;
    std::optional<orvant::TBaseHeader> m_header;
    bool m_accepted = false;
};

class ReplaceQuestionCommand : public EditCommand {
public:
    ReplaceQuestionCommand(BaseEditor *editor, const QString &text, int quest,
                           orvant::RichText &&replacement);
    void redo() override { swap(); }
    void undo() override { swap(); }

private:
    void swap();
    int m_quest;
    orvant::RichText m_text;
};

class MoveQuestionCommand : public EditCommand {
public:
    MoveQuestionCommand(BaseEditor *editor, const QString &text, int from, int to);
    void redo() override;
    void undo() override;

private:
    int m_from;
    int m_to;
};

// Adds (insert) or deletes one answer; right is RightAnswer after the redo.
class AnswerCommand : public EditCommand {
public:
    AnswerCommand(BaseEditor *editor, const QString &text, int quest, int at, bool insert,
                  std::optional<orvant::TAnswer> answer, std::uint8_t right);
    void redo() override;
    void undo() override;

private:
    void put();
    void take();

    int m_quest;
    int m_at;
    bool m_insert;
    std::optional<orvant::TAnswer> m_answer;
    std::uint8_t m_right;
    std::uint8_t m_rightBefore;
};

class ReplaceAnswerCommand : public EditCommand {
public:
    ReplaceAnswerCommand(BaseEditor *editor, const QString &text, int quest, int answer,
                         orvant::TAnswer &&replacement);
    void redo() override { swap(); }
    void undo() override { swap(); }

private:
    void swap();
    int m_quest;
    int m_answer;
    orvant::TAnswer m_replacement;
};

class MoveAnswerCommand : public EditCommand {
public:
    MoveAnswerCommand(BaseEditor *editor, const QString &text, int quest, int from, int to,
                      std::uint8_t right);
    void redo() override;
    void undo() override;

private:
    int m_quest;
    int m_from;
    int m_to;
    std::uint8_t m_right;
    std::uint8_t m_rightBefore;
};

class RightAnswerCommand : public EditCommand {
public:
    RightAnswerCommand(BaseEditor *editor, const QString &text, int quest, std::uint8_t right);
    void redo() override;
    void undo() override;

private:
    int m_quest;
    std::uint8_t m_right;
    std::uint8_t m_rightBefore;
};

class HeaderCommand : public EditCommand {
public:
    // header: the one before the edit (the document already holds the new one on the first
    // redo).
    HeaderCommand(BaseEditor *editor, const QString &text, const orvant::TBaseHeader &before,
                  bool acceptedBefore);
    void redo() override;
    void undo() override { swap(); }

private:
    void swap();
    orvant::TBaseHeader m_header;
    bool m_accepted;
    bool m_first = true;
};

} // namespace orvant::editor
