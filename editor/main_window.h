#pragma once

#include "base_model.h"
#include "prompts.h"

#include <QMainWindow>
#include <QPointer>
#include <QProcess>

class HelpService;
class QAction;
class QFileDialog;
class QFrame;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSplitter;
namespace editor {

class RichEdit;
class TfrmAbout;
class TfrmInfo;

// The editor's main window: the question list and editor on the left, the answers of the
// selected question with their editor and help fields on the right. It works directly on the
// document it is given, the program's only copy of the open base.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    // document (not owned) must outlive the window.
    explicit TfrmMain(orvant::BaseDocument &document, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The windows that the menu shows and that an opened base fills; not owned.
    void setInfoWindow(TfrmInfo *info) { m_info = info; }
    void setAboutWindow(TfrmAbout *about) { m_about = about; }
    void setPrompts(EditorPrompts prompts);
    // Where "Справка" opens the teacher's guide; not owned, may be null.
    void setHelp(HelpService *help) { m_help = help; }

    // The test program "Проверить тест" starts: by default orvant beside this program.
    void setTesterProgram(const QString &program) { m_testerProgram = program; }
    QString testerProgram() const { return m_testerProgram; }
    // The test program last started and still running, or null.
    QProcess *testerProcess() const { return m_testerProcess; }

    // Whether the base has changed since it was created, opened or saved, and the file it was
    // last opened from or saved to (empty for a base never saved).
    bool isChanged() const { return m_changed; }
    QString fileName() const { return m_fileName; }

    // Opens fileName as "Открыть базу" does once its dialog has given the name. When the file
    // cannot be read, shows the error and changes nothing; returns whether it was opened.
    bool openBase(const QString &fileName);

    // The index of the selected question or answer, or -1 when nothing is selected.
    int selectedQuest() const;
    int selectedAnswer() const;

    // The largest number of answers a question can take: RightAnswer is one byte.
    static constexpr int MaxAnswers = 256;

public slots:
    void mnuCreateNewBaseClick();
    void mnuOpenBaseClick();
    void mnuSaveBaseClick();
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
    void lbAnswersClickCheck(QListWidgetItem *item);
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
    // The information dialog has written the header.
    void headerAccepted();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createMenu();
    void createEditMenu();
    // Empties the base as "Создать новую базу" does, without asking.
    void createNewBase();
    // Before a step that drops the open base: asks whether to save the changes. Returns whether
    // the step may go on (saved, or the teacher does not want them).
    bool confirmDropChanges();
    // "Сохранить базу" with its checks and dialog; returns whether the base was written.
    bool saveBase();
    // Shows what the test program would refuse or what surprises in the base about to be
    // written; returns whether to go on (goOn is the caption of the button that does).
    bool acceptProblems(const QString &goOn);
    void markChanged();
    void updateTitle();
    void moveQuest(int by);
    void moveAnswer(int by);
    void listAnswers(const orvant::TDataBase &quest);
    // Selects the next question from start on (wrapping round) whose text has every word of
    // the search field; returns whether one was found.
    bool findQuest(int start);
    QWidget *createLeftPanel();
    QWidget *createRightPanel();
    void listQuests();
    void addAnswerEntry(const orvant::TAnswer &answer);
    // Selects an entry without running its click handler (-1 selects nothing).
    static void selectEntry(QListWidget *list, int row);

    orvant::BaseDocument &m_document;
    TfrmInfo *m_info = nullptr;
    TfrmAbout *m_about = nullptr;
    EditorPrompts m_prompts;
    HelpService *m_help = nullptr;
    QString m_testerProgram;
    QPointer<QProcess> m_testerProcess;
    QString m_fileName;
    bool m_changed = false;
    // Whether the header holds what a teacher set: accepted in the dialog or read from a file.
    bool m_headerAccepted = false;

    QAction *mnuSaveBase = nullptr;
    // The steps of "Правка": enabled once there is a base.
    QList<QAction *> m_editActions;
    QLineEdit *editFind = nullptr;
    QSplitter *Splitter4 = nullptr;
    QListWidget *lbQuests = nullptr;
    RichEdit *richQuestEdit = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *btnAddQuest = nullptr;
    QPushButton *btnDelQuest = nullptr;
    QListWidget *lbAnswers = nullptr;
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

} // namespace editor
