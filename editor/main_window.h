#pragma once

#include "base_model.h"
#include "prompts.h"

#include <QMainWindow>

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
    void setPrompts(EditorPrompts prompts) { m_prompts = std::move(prompts); }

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

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createMenu();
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

    QAction *mnuSaveBase = nullptr;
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
