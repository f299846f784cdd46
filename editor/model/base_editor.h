#pragma once

#include "base/base_model.h"

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <cstdint>

class QTextDocument;

namespace orvant::exchange {
struct Imported;
}

namespace orvant::editor {

class AnswerListModel;
class QuestionListModel;

// The base being edited, without windows: owns its file name, its undo stack and the two list
// models the windows show, and works on the document it is given (the program's only copy
// of the open base). Every edit is one command on the undo stack; the base counts as changed
// while the stack is away from the state it was opened, created or saved in. Indices are
// zero-based; an edit with an index out of range does nothing and returns false (or -1).
class BaseEditor : public QObject {
    Q_OBJECT

public:
    // document (not owned) must outlive the editor.
    explicit BaseEditor(orvant::BaseDocument &document, QObject *parent = nullptr);
    ~BaseEditor() override;

    orvant::BaseDocument &document() { return m_document; }
    const orvant::BaseDocument &document() const { return m_document; }
    QUndoStack *undoStack() { return &m_undo; }
    QuestionListModel *questions() const { return m_questions; }
    AnswerListModel *answers() const { return m_answers; }

    // Whether there is a base to edit: after the first newBase() or open().
    bool isEditing() const { return m_editing; }
    bool isChanged() const { return !m_undo.isClean(); }
    // The file the base was opened from or saved to; empty for a new base.
    QString fileName() const { return m_fileName; }
    // Whether the header holds what a teacher set: accepted in the dialog, read from a file or
    // made for an import.
    bool headerAccepted() const { return m_headerAccepted; }

    // An empty base with the header all zero, no file and an empty undo stack.
    void newBase();
    // Reads fileName in full; on success it replaces the open base. On failure nothing of the
    // open base changes and the status says why.
    orvant::Status open(const QString &fileName);
    // Writes the base to fileName; on success it becomes the base's file and the saved state.
    orvant::Status save(const QString &fileName);

    // Appends a question with text and no answers; returns its index.
    int addQuestion(const QTextDocument &text);
    bool replaceQuestion(int quest, const QTextDocument &text);
    bool deleteQuestion(int quest);
    // Moves a question from one place to another (the others close up around it).
    bool moveQuestion(int from, int to);
    // Puts a copy of a question with all its answers right after it; returns the copy's index.
    int copyQuestion(int quest);

    enum class AnswerEdit { Done, NoSuch, TooMany };
    // Appends an answer; the first answer of a question becomes the right one. The help texts
    // are cut to what the file keeps. TooMany for a 257th answer.
    AnswerEdit addAnswer(int quest, const QTextDocument &text, const QString &helpSection,
                         const QString &helpDescription);
    bool replaceAnswer(int quest, int answer, const QTextDocument &text, const QString &helpSection,
                       const QString &helpDescription);
    bool deleteAnswer(int quest, int answer);
    // The right answer stays the same answer where RightAnswer can name its new place.
    bool moveAnswer(int quest, int from, int to);
    // TooMany for an answer beyond what RightAnswer can name; Done also when it already was.
    AnswerEdit setRightAnswer(int quest, int answer);

    // The header the information dialog has written into the document: recorded as one edit
    // (undo puts back the header it replaced).
    void headerWritten();
    // Appends imported questions as one edit; a base whose header was never set gets one the
    // test program runs. Returns the index of the first question appended, or -1 when there
    // was none.
    int importQuestions(exchange::Imported &&imported);

    // The question and answer that an undo or redo touched, for the windows to show (-1:
    // none).
    struct Place {
        int quest = -1;
        int answer = -1;
    };
    // Undoes or redoes the last edit; revisited() tells where.
    void undo();
    void redo();

signals:
    // The whole base was replaced (new or opened): every list and editor shows it afresh.
    void baseReset();
    void changedChanged(bool changed);
    void fileNameChanged(const QString &fileName);
    // The header changed (accepted, imported, undone); the information dialog fills from it.
    void headerChanged();
    // RightAnswer of quest changed.
    void rightAnswerChanged(int quest);
    // An undo or redo changed the base at place.
    void revisited(orvant::editor::BaseEditor::Place place);

private:
    friend class QuestionsCommand;
    friend class ReplaceQuestionCommand;
    friend class MoveQuestionCommand;
    friend class AnswerCommand;
    friend class ReplaceAnswerCommand;
    friend class MoveAnswerCommand;
    friend class RightAnswerCommand;
    friend class HeaderCommand;
    // What the commands do; each keeps the list models in step.
    void insertQuestions(int at, std::vector<orvant::TDataBase> &&quests);
    std::vector<orvant::TDataBase> takeQuestions(int at, int count);
    void rotateQuestion(int from, int to);
    void swapQuestionText(int quest, orvant::RichText &text);
    void insertAnswer(int quest, int at, orvant::TAnswer &&answer);
    orvant::TAnswer takeAnswer(int quest, int at);
    void rotateAnswer(int quest, int from, int to);
    void swapAnswer(int quest, int at, orvant::TAnswer &answer);
    void setRight(int quest, std::uint8_t right);
    void swapHeader(orvant::TBaseHeader &header, bool &accepted);
    // The document's header, as the information dialog wrote it, is the header now.
    void headerTaken();
    void reached(Place place);

    bool validQuest(int quest) const;
    bool validAnswer(int quest, int answer) const;

    orvant::BaseDocument &m_document;
    QUndoStack m_undo;
    QuestionListModel *m_questions;
    AnswerListModel *m_answers;
    QString m_fileName;
    bool m_editing = false;
    bool m_headerAccepted = false;
    // The header as the last edit left it: the information dialog writes into the document,
    // so the header it replaced is kept here for undo.
    orvant::TBaseHeader m_header;
    // Set while the stack is undoing or redoing, so the commands report where they acted.
    bool m_revisiting = false;
};

} // namespace orvant::editor

Q_DECLARE_METATYPE(orvant::editor::BaseEditor::Place)
