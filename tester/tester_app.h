#pragma once

#include "base/base_model.h"
#include "run/journal_thread_proxy.h"
#include "run/run_model.h"
#include "run/tester_settings.h"
#include "ui/prompts.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace orvant {
class HelpService;
}

namespace orvant::tester {

class TfrmAbout;
class TfrmAnalysis;
class TfrmCurrentResults;
class TfrmInputName;
class TfrmMain;
class TfrmResults;
class TfrmSettings;

// What the command line asks of the test program (parsed by orvant::parseStartCommand).
struct TesterStart {
    QString fileName; // the base to open, or empty
    QString journal;  // --journal, which outranks ORVANT_JOURNAL and the settings
    bool trial = false;
    bool exam = false; // --exam, where the station's settings are not locked
};

// The test program: its settings, the run and the results journal, and its six windows,
// created in the order frmMain, frmAbout, frmInputName, frmResults, frmSettings,
// frmCurrentResults. The secondary windows are children of the main window (separate
// top-level windows all the same), so closing the main window ends the program. The models
// are members declared before the windows, so each outlives every window that points at it.
// help is not owned; without one the program's own help viewer is used.
class TesterApp {
public:
    explicit TesterApp(HelpService *help = nullptr, const QString &journalOption = {});
    TesterApp(HelpService *help, const TesterStart &start);
    ~TesterApp();
    TesterApp(const TesterApp &) = delete;
    TesterApp &operator=(const TesterApp &) = delete;

    TfrmMain *frmMain() const;
    TfrmAbout *frmAbout() const;
    TfrmInputName *frmInputName() const;
    TfrmResults *frmResults() const;
    TfrmSettings *frmSettings() const;
    TfrmCurrentResults *frmCurrentResults() const;
    // "Анализ результатов", made on first use over the journal in use at that moment.
    TfrmAnalysis *frmAnalysis();
    void showAnalysis();
    // The results journal every evaluation is recorded in, the run and the settings.
    JournalThreadProxy *journal() const { return m_journal.get(); }
    TestRunModel *testRun() { return &m_run; }
    TesterSettings *settings() { return &m_settingsModel; }

    // A trial run (--trial, started by the editor's "Проверить тест"): nothing is recorded in
    // the results journal, and the main window's title says so.
    void setTrial(bool trial);
    bool isTrial() const { return m_trial; }

    // How every window's dialogs and message boxes are run (the real ones by default); the
    // windows keep a copy, a window made later gets it too.
    void setPrompts(const orvant::Prompts &prompts);
    const orvant::Prompts &prompts() const { return m_prompts; }

    orvant::BaseDocument &document();
    void show();
    // What the program does once it is made: shows the main window, says what a locked
    // station refused of the command line, and opens the base it names as "Открыть базу"
    // would.
    void start();
    // What "Открыть базу" does after its file dialog: reads the file and opens it, or shows
    // the error in an error box and keeps the base that was open.
    void openBase(const QString &fileName);

private:
    void connectModels();
    void showJournalState();

    TesterStart m_start;
    // In this order: each is made before, and destroyed after, what uses it.
    TesterSettings m_settingsModel;
    TestRunModel m_run;
    std::unique_ptr<JournalThreadProxy> m_journal;
    std::unique_ptr<HelpService> m_ownHelp;
    std::unique_ptr<TfrmMain> m_main;
    TfrmAbout *m_about = nullptr;
    TfrmInputName *m_inputName = nullptr;
    TfrmResults *m_results = nullptr;
    TfrmSettings *m_settings = nullptr;
    TfrmCurrentResults *m_currentResults = nullptr;
    TfrmAnalysis *m_analysis = nullptr;
    bool m_trial = false;
    orvant::Prompts m_prompts = orvant::Prompts::standard();
};

} // namespace orvant::tester
