#pragma once

#include "base/base_model.h"

#include <QString>
#include <QStringList>

#include <memory>

class HelpService;
class ResultsJournal;
class TfrmAbout;
class TfrmAnalysis;
class TfrmCurrentResults;
class TfrmInputName;
class TfrmMain;
class TfrmResults;
class TfrmSettings;

// The test program: its six windows, created in the order frmMain, frmAbout, frmInputName,
// frmResults, frmSettings, frmCurrentResults. The secondary windows are children of the main
// window (separate top-level windows all the same), so closing the main window ends the
// program. help is not owned; without one the program's own help viewer is used.
// journalOption: the --journal location, which outranks ORVANT_JOURNAL and the settings.
class TesterApp {
public:
    explicit TesterApp(HelpService *help = nullptr, const QString &journalOption = {});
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
    // The results journal every evaluation is recorded in; owned by the main window.
    ResultsJournal *journal() const { return m_journal; }

    // A trial run (--trial, started by the editor's "Проверить тест"): nothing is recorded in
    // the results journal, and the main window's title says so.
    void setTrial(bool trial);
    bool isTrial() const { return m_trial; }

    orvant::BaseDocument &document();
    void show();
    // What "Открыть базу" does after its file dialog: reads the file and opens it, or shows
    // the error in an error box and keeps the base that was open.
    void openBase(const QString &fileName);
    // The command line after the program's name: opens the first argument that is not an
    // option as "Открыть базу" would; nothing else is read from it.
    void openFromArguments(const QStringList &arguments);

private:
    std::unique_ptr<HelpService> m_ownHelp;
    std::unique_ptr<TfrmMain> m_main;
    TfrmAbout *m_about = nullptr;
    TfrmInputName *m_inputName = nullptr;
    TfrmResults *m_results = nullptr;
    TfrmSettings *m_settings = nullptr;
    TfrmCurrentResults *m_currentResults = nullptr;
    ResultsJournal *m_journal = nullptr;
    TfrmAnalysis *m_analysis = nullptr;
    bool m_trial = false;
};
