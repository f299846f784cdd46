#pragma once

#include "base_model.h"
#include "help.h"
#include "sys_utl.h"

#include <QMainWindow>

#include <functional>
#include <optional>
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
class TfrmAbout;
class TfrmCurrentResults;
class TfrmInputName;
class TfrmResults;
class TfrmSettings;

// The test program's main window. It owns the open base (Header and Base), the state of the
// run and the student's name; the other windows are handed in by attach() and stay owned by
// their Qt parent.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    enum class Message { TimeUp, Error };
    // Shows one of the program's message boxes and returns once it is closed.
    using MessageHook = std::function<void(Message, const QString &text)>;
    // Runs the open-file dialog and returns its result code (QDialog::Accepted or Rejected).
    using FileDialogHook = std::function<int(QFileDialog &dialog)>;

    // help: not owned, may be null (no help then).
    explicit TfrmMain(HelpService *help = nullptr, QWidget *parent = nullptr);
    ~TfrmMain() override;

    void attach(TfrmAbout *about, TfrmInputName *inputName, TfrmResults *results,
                TfrmSettings *settings, TfrmCurrentResults *currentResults);

    orvant::BaseDocument &document() { return m_document; }
    const orvant::BaseDocument &document() const { return m_document; }
    RunState &run() { return m_run; }
    const RunState &run() const { return m_run; }
    const QString &userName() const { return UserName; }

    HelpService *help() const { return m_help; }
    void setHelp(HelpService *help) { m_help = help; }
    // The application's help file, set by "Перейти по ссылке" and used by help jumps.
    const QString &helpFile() const { return m_helpFile; }
    void setHelpFile(const QString &fileName) { m_helpFile = fileName; }

    void setTimeSource(TimeSource source);
    void setMonotonicSource(MonotonicSource source);
    void setMessageHook(MessageHook hook);
    void setFileDialogHook(FileDialogHook hook);

    // A run is on: from the closing of the name window to the evaluation.
    bool isRunning() const { return m_running; }
    // The chosen answer, zero-based; -1 when none is chosen.
    int selectedAnswer() const;
    void selectAnswer(int index);

    // Reads fileName with LoadBase and opens it; a file that fails or a base that cannot be
    // tested is reported in an error box and leaves everything as it was. Returns whether
    // the base was opened.
    bool openBase(const QString &fileName);
    // Opens a base already read; fileName (may be empty) names the file it came from.
    bool openDocument(orvant::BaseDocument &&document, const QString &fileName = {});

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

    // Defined in sys_utl.cpp.
    void ShowQuest(int index);
    void PaintMarks(QPainter &painter) const;
    // endedAt: when the run ended, for the time taken; now when not given.
    void FinishTest(std::optional<MonoTime> endedAt = std::nullopt);

    QFileDialog *openDialog();

protected:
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
    QTime now() const;
    MonoTime monotonicNow() const;

    orvant::BaseDocument m_document;
    RunState m_run;
    QString UserName;
    QString m_helpFile;
    HelpService *m_help;
    TimeSource m_timeSource;
    MonotonicSource m_monotonicSource;
    MessageHook m_messageHook;
    FileDialogHook m_fileDialogHook;
    QString m_lastBaseDirectory;
    bool m_running = false;
    bool m_closing = false;
    // "Ваше время вышло!" is on screen: the per-question countdown holds.
    bool m_timeUpOpen = false;
    quint64 m_runSerial = 0;

    TfrmAbout *m_about = nullptr;
    TfrmInputName *m_inputName = nullptr;
    TfrmResults *m_results = nullptr;
    TfrmSettings *m_settings = nullptr;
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
};
