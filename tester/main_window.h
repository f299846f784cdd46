#pragma once

#include "base/base_model.h"
#include "run/run_model.h"
#include "ui/help.h"
#include "ui/prompts.h"

#include <QMainWindow>

#include <functional>
#include <vector>

class QAction;
class QButtonGroup;
class QFileDialog;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPainter;
class QPushButton;
class QShortcut;
class QTextEdit;
class QTimer;

namespace orvant {
class TesterSettings;
}

namespace orvant::tester {

class TfrmAbout;
class TfrmCurrentResults;
class TfrmInputName;
class TfrmResults;
class TfrmSettings;

// The test program's main window: it shows the run of a TestRunModel (the base, the run's state
// and the student's name live there) and turns the student's commands into the run's events.
// The other windows are handed in by attach() and stay owned by their Qt parent.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    enum class Message { TimeUp, Error };

    // run: not owned, must outlive the window; help: not owned, may be null (no help then).
    explicit TfrmMain(TestRunModel *run, HelpService *help = nullptr, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // "Опции → Анализ результатов…" calls this (the window is made on first use).
    void setAnalysisOpener(std::function<void()> open) { m_openAnalysis = std::move(open); }
    // "Файл → Открыть тест из журнала…" calls open; the item is in the menu only while
    // available() says so (the journal is a shared one), checked whenever the menu opens.
    void setPublishedOpener(std::function<bool()> available, std::function<void()> open);
    // Puts the item in or takes it out of the menu, as available() says now.
    void updatePublishedItem();
    void attach(TfrmAbout *about, TfrmInputName *inputName, TfrmResults *results,
                TfrmSettings *settings, TfrmCurrentResults *currentResults);
    // What "Сохранить настройки" and "Загрузить настройки" write and read; not owned.
    void setSettings(TesterSettings *settings) { m_testerSettings = settings; }

    // The run this window shows.
    TestRunModel *testRun() const { return m_run; }
    orvant::BaseDocument &document() { return m_run->document(); }
    const orvant::BaseDocument &document() const { return m_run->document(); }
    const RunState &run() const { return m_run->state(); }
    const QString &userName() const { return m_run->userName(); }

    HelpService *help() const { return m_help; }
    void setHelp(HelpService *help) { m_help = help; }
    // The application's help file, set by "Перейти по ссылке" and used by help jumps.
    const QString &helpFile() const { return m_helpFile; }
    void setHelpFile(const QString &fileName) { m_helpFile = fileName; }

    void setTimeSource(TimeSource source);
    void setMonotonicSource(MonotonicSource source);
    // How the window's dialogs and message boxes are run (the real ones by default).
    void setPrompts(orvant::Prompts prompts) { m_prompts = std::move(prompts); }
    // The program's error box (through the prompts) with text.
    void reportError(const QString &text) { showMessage(Message::Error, text); }

    // A run is on: from the closing of the name window to the evaluation.
    bool isRunning() const { return m_run->isRunning(); }
    // The chosen answer, zero-based; -1 when none is chosen.
    int selectedAnswer() const;
    void selectAnswer(int index);

    // Reads fileName with LoadBase and opens it; a file that fails or a base that cannot be
    // tested is reported in an error box and leaves everything as it was. Returns whether
    // the base was opened.
    bool openBase(const QString &fileName);
    // Opens a base already read; fileName (may be empty) names the file it came from.
    bool openDocument(orvant::BaseDocument &&document, const QString &fileName = {});
    // Opens a base that came from no file (a test from the journal); source names it in the
    // records of its runs. Help files are then looked for in the program's folders only.
    bool openDocumentFrom(orvant::BaseDocument &&document, const QString &source);

    // Menu handlers.
    void mnuMainOpenBaseClick();
    void mnuMainQuitClick();
    void mnuShowResultsClick();
    void mnuMainSettingsWinClick();
    void mnuMainHelpClick();
    void N2Click();
    void mnuMainAboutClick();

    void btnStartClick();
    void btnNextClick();
    // Enter during a run: "Далее", with the first answer chosen when none is.
    void enterPressed();
    void timerAllTimer();
    void timerOneTimer();
    // FormClose of frmInputName: begins the run.
    void inputNameFormClose();
    // Esc: ends the run at once and evaluates it as the whole-test expiry does, without
    // its message.
    void endTestNow();

    // Puts the question at index of the run's order on screen with its answers.
    void ShowQuest(int index);
    // The marks strip: one cell per question of the run, coloured by its mark.
    void PaintMarks(QPainter &painter) const;

    QFileDialog *openDialog();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildMenu();
    void buildCentral();
    void showMessage(Message kind, const QString &text);
    void repaintMarks();
    void clearAnswerChoice();
    void addAnswerChoice(int number);
    void arrangeAnswerChoice(int columns);
    void setShortcutsEnabled(bool enabled);
    // What the window shows of the run's events.
    void showBase();
    void askName();
    void showRunBegun();
    void showFinished();
    // Exam mode: the items a run locks follow the run; the window fills the screen while it
    // is on and is put back whenever something takes it out of that.
    void updateLockedItems();
    void beginExamRun();
    void holdExamScreen();
    void checkExamScreen();
    void leaveExamScreen();
    // Closing during an exam run: "Да" evaluates and records the run (true, the window may
    // close), "Нет" lets it go on (false).
    bool finishEarlyAsked();
    // The name window's check at its closing: a name the run refuses is said so.
    bool nameAccepted(const QString &name);

    TestRunModel *m_run;
    QString m_helpFile;
    HelpService *m_help;
    orvant::Prompts m_prompts;
    QString m_lastBaseDirectory;
    // The window is closing: the closing of the name window that it brings begins no run.
    bool m_closing = false;

    TfrmAbout *m_about = nullptr;
    TfrmInputName *m_inputName = nullptr;
    TfrmResults *m_results = nullptr;
    std::function<void()> m_openAnalysis;
    std::function<bool()> m_publishedAvailable;
    std::function<void()> m_openPublished;
    QAction *m_publishedItem = nullptr;
    TfrmSettings *m_settings = nullptr;
    TesterSettings *m_testerSettings = nullptr;
    TfrmCurrentResults *m_currentResults = nullptr;

    QWidget *m_image1 = nullptr;
    QTextEdit *m_richQuest = nullptr;
    QTextEdit *m_richAnswers = nullptr;
    QGroupBox *m_rgSelectAnswer = nullptr;
    QGridLayout *m_answerGrid = nullptr;
    QButtonGroup *m_answerGroup = nullptr;
    std::vector<QWidget *> m_answerItems;
    QPushButton *m_btnStart = nullptr;
    QPushButton *m_btnNext = nullptr;
    QLabel *m_lblCurrentQuest = nullptr;
    QLabel *m_lblTimeOne = nullptr;
    QLabel *m_lblTimeAll = nullptr;
    QAction *m_N2 = nullptr;
    QTimer *m_timerAll = nullptr;
    QTimer *m_timerOne = nullptr;
    QFileDialog *m_openDialog = nullptr;
    std::vector<QShortcut *> m_runKeys;
    // What exam mode makes unavailable during a run.
    std::vector<QAction *> m_lockedItems;
    // The window fills the screen for an exam run; the state it had before comes back after.
    bool m_examScreen = false;
    Qt::WindowStates m_stateBeforeExam;
    QRect m_geometryBeforeExam;
    QTimer *m_examWatch = nullptr;
    int m_examScreenMisses = 0;
    bool m_askingToFinish = false;
};

} // namespace orvant::tester
