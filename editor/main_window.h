#pragma once

#include "base/base_model.h"
#include "editor/model/base_editor.h"
#include "editor/model/editor_settings.h"
#include "ui/prompts.h"

#include <QMainWindow>
#include <QPointer>
#include <QProcess>

class QAction;
class QFileDialog;
class QFrame;
class QLineEdit;
class QListView;
class QMenu;
class QModelIndex;
class QItemSelection;
class QPushButton;
class QSplitter;
namespace orvant {
class HelpService;
}

namespace orvant::editor {

class JournalStatsView;
class RichEdit;
class TfrmAbout;
class TfrmInfo;
class TrialLauncher;
class FormatTools;

// The editor's main window: the question list and editor on the left, the answers of the
// selected question with their editor and help fields on the right. It shows the base editor
// it is given (the open base, its file and undo stack) and hands every edit to it.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    // editor (not owned) must outlive the window.
    explicit TfrmMain(BaseEditor &editor, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The windows that the menu shows and that an opened base fills; not owned.
    void setInfoWindow(TfrmInfo *info) { m_info = info; }
    void setAboutWindow(TfrmAbout *about) { m_about = about; }
    void setPrompts(orvant::Prompts prompts);
    // Where "Справка" opens the teacher's guide; not owned, may be null.
    void setHelp(HelpService *help) { m_help = help; }

    // The test program "Проверить тест" starts: by default orvant beside this program.
    void setTesterProgram(const QString &program);
    QString testerProgram() const;
    // The test program last started and still running, or null.
    QProcess *testerProcess() const;

    // Whether the base has changed since it was created, opened or saved, and the file it was
    // last opened from or saved to (empty for a base never saved).
    bool isChanged() const { return m_editor.isChanged(); }
    QString fileName() const { return m_editor.fileName(); }
    BaseEditor &baseEditor() { return m_editor; }
    // "Сервис → Статистика из журнала…" and what it shows beside the questions.
    JournalStatsView *journalStats() const { return m_journalStats; }
    // "Формат" and its toolbar.
    FormatTools *formatTools() const { return m_format; }

    // Opens fileName as "Открыть базу" does once its dialog has given the name. When the file
    // cannot be read, shows the error and changes nothing; returns whether it was opened.
    bool openBase(const QString &fileName);

    // The index of the selected question or answer, or -1 when nothing is selected.
    int selectedQuest() const;
    int selectedAnswer() const;

public slots:
    void mnuCreateNewBaseClick();
    void mnuOpenBaseClick();
    void mnuSaveBaseClick();
    void mnuSaveClick();
    void mnuBaseInfoClick();
    void mnuAboutClick();
    void mnuQuitClick();
    void mnuImportQuestionsClick();
    void mnuExportClick();
    void btnAddQuestClick();
    void btnDelQuestClick();
    void btnAddAnswerClick();
    void btnDelAnswerClick();
    void lbQuestsClick();
    void lbAnswersClick();
    void lbAnswersClickCheck(int row);
    void mnuReplaceQuestClick();
    void mnuReplaceAnswerClick();
    void mnuQuestUpClick() { moveQuest(-1); }
    void mnuQuestDownClick() { moveQuest(1); }
    void mnuAnswerUpClick() { moveAnswer(-1); }
    void mnuAnswerDownClick() { moveAnswer(1); }
    void mnuCopyQuestClick();
    void mnuFindClick();
    void mnuTryTestClick();
    void mnuHelpClick();
    void mnuUndoClick();
    void mnuRedoClick();
    // One of "Недавние базы".
    void openRecent(const QString &fileName);
    // The information dialog has written the header.
    void headerAccepted();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createMenu();
    void createEditMenu();
    // "Формат" after "Правка", then "Вид" with the format toolbar.
    void createFormatMenu();
    // Empties the base as "Создать новую базу" does, without asking.
    void createNewBase();
    // Before a step that drops the open base: asks whether to save the changes. Returns whether
    // the step may go on (saved, or the teacher does not want them).
    bool confirmDropChanges();
    // "Сохранить базу" with its checks and dialog; returns whether the base was written.
    bool saveBase();
    // Writes the base to fileName and tells a failure; returns whether it was written.
    bool writeBase(const QString &fileName);
    // What follows a new or opened base on screen; clearEditors empties both editors and the
    // help edits.
    void startEditing(bool clearEditors);
    // An undo or redo changed the base at place: show it there.
    void showPlace(BaseEditor::Place place);
    void headerChanged();
    void updateUndoActions();
    void fillRecentMenu();
    void rememberFile();
    // Shows what the test program would refuse or what surprises in the base about to be
    // written; returns whether to go on (goOn is the caption of the button that does).
    bool acceptProblems(const QString &goOn);
    void updateTitle();
    void moveQuest(int by);
    void moveAnswer(int by);
    // Selects the next (by 1) or previous (by -1) question or answer, wrapping round, whose
    // text has every word of the search field, from the selected one on (by 0: the selected
    // one too); says how many there are. Returns whether one was found.
    bool findEntry(int by);
    // Before the editors show something else: text typed into them but neither added nor
    // replaced is offered to be kept ("Добавить/заменить текст?"). quest and answer are the
    // entries the editors showed (-1: none, the text is a new one); answerOnly when only the
    // answer editor is about to change. Returns whether the step may go on.
    bool confirmTypedText(int quest, int answer, bool answerOnly = false);
    QWidget *createLeftPanel();
    QWidget *createRightPanel();
    // Selects an entry without running its click handler (-1 selects nothing).
    void selectEntry(QListView *list, int row);
    // The selection of a list changed by the user (keyboard or mouse).
    void questSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void answerSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);

    BaseEditor &m_editor;
    orvant::BaseDocument &m_document;
    TfrmInfo *m_info = nullptr;
    TfrmAbout *m_about = nullptr;
    orvant::Prompts m_prompts;
    HelpService *m_help = nullptr;
    TrialLauncher *m_launcher = nullptr;
    JournalStatsView *m_journalStats = nullptr;
    FormatTools *m_format = nullptr;
    EditorSettings m_settings;
    // Set while the window itself selects entries, so that no click handler runs.
    bool m_selecting = false;
    // The match of "Найти…" last shown, as an index into the matches of its words.
    int m_foundAt = -1;
    // The teacher kept typed text ("Отмена") on the press of this click: the click shows
    // nothing.
    bool m_typedTextKept = false;

    QAction *mnuSaveBase = nullptr;
    QAction *mnuSave = nullptr;
    QMenu *mnuRecent = nullptr;
    QAction *mnuUndo = nullptr;
    QAction *mnuRedo = nullptr;
    // The steps of "Правка": enabled once there is a base.
    QList<QAction *> m_editActions;
    QLineEdit *editFind = nullptr;
    QSplitter *Splitter4 = nullptr;
    QListView *lbQuests = nullptr;
    RichEdit *richQuestEdit = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *btnAddQuest = nullptr;
    QPushButton *btnDelQuest = nullptr;
    QListView *lbAnswers = nullptr;
    RichEdit *richAnswerEdit = nullptr;
    QFrame *Panel2 = nullptr;
    QLineEdit *editWrongAnswerHelpSection = nullptr;
    QLineEdit *editWrongAnswerHelpDescription = nullptr;
    QPushButton *btnAddAnswer = nullptr;
    QPushButton *btnDelAnswer = nullptr;
    QFileDialog *OpenDialog1 = nullptr;
    // The selection of each list when the mouse was last pressed on it: a click that leaves
    // the selection as it was shows the entry again, as a click on a list box does.
    int m_questPressedAt = -1;
    int m_answerPressedAt = -1;
    QFileDialog *SaveDialog1 = nullptr;
    QFileDialog *ImportDialog = nullptr;
    QFileDialog *ExportDialog = nullptr;
};

} // namespace orvant::editor
