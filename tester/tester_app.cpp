#include "tester_app.h"

// help_viewer.h needs the viewer window class complete.
#include "help_window.h"

#include "about.h"
#include "analysis.h"
#include "analysis_model.h"
#include "current_results.h"
#include "help_viewer.h"
#include "input_name.h"
#include "main_window.h"
#include "results.h"
#include "results_journal.h"
#include "settings.h"
#include "windows_fonts.h"

#include "journal_location.h"

#include <QStatusBar>

using namespace Qt::StringLiterals;

TesterApp::TesterApp(HelpService *help, const QString &journalOption) {
    // Before the first window: the windows and the texts of bases name Windows faces.
    orvant::InstallFontSubstitutes();
    m_main = std::make_unique<TfrmMain>(help);
    if (!help) {
        m_ownHelp = std::make_unique<HelpViewerService>(m_main.get());
        m_main->setHelp(m_ownHelp.get());
    }
    // Opens nothing yet: the journal's thread connects on its first record or delivery.
    m_journal = new ResultsJournal(orvant::resolveJournalLocation(journalOption),
                                   orvant::defaultJournalFile(), m_main.get());
    m_about = new TfrmAbout(m_main.get());
    m_inputName = new TfrmInputName(m_main.get());
    m_results = new TfrmResults(m_journal, m_main.get());
    m_settings = new TfrmSettings(m_main.get());
    m_currentResults = new TfrmCurrentResults(m_main->testRun(), m_main->help(), m_main.get());
    m_main->attach(m_about, m_inputName, m_results, m_settings, m_currentResults);

    m_main->setAnalysisOpener([this] { showAnalysis(); });
    m_results->setAnalysisOpener([this] { showAnalysis(); });
    m_settings->attachJournal(m_journal, journalOption);
    m_settings->loadSettings();
    TestRunModel *run = m_main->testRun();
    ResultsJournal *journal = m_journal;
    QObject::connect(run, &TestRunModel::baseOpened, journal, [this, run, journal] {
        if (!m_trial)
            journal->baseOpened(run->baseFile());
    });
    // Connected after the result window: it is on screen before the journal is asked, and
    // the journal only takes the record to its own thread.
    QObject::connect(run, &TestRunModel::finished, journal,
                     [this, journal](const Evaluation &evaluation) {
                         if (!m_trial)
                             journal->record(evaluation);
                     });
    TfrmMain *main = m_main.get();
    QObject::connect(
        journal, &ResultsJournal::recorded, main, [main](const orvant::RecordOutcome &outcome) {
            if (outcome.place == orvant::RecordPlace::Journal)
                return;
            // Said where the teacher looks, never over the student's result.
            main->statusBar()->showMessage(u"Журнал результатов недоступен: "_s + outcome.message);
        });
    // What waited in the spool from earlier sessions goes now.
    m_journal->deliver();
}

// The windows go first: the help viewer service may still be referred to by them.
TesterApp::~TesterApp() {
    m_main.reset();
    m_ownHelp.reset();
}

void TesterApp::setTrial(bool trial) {
    m_trial = trial;
    m_main->setWindowTitle(trial ? u"ORvanT 2000 — Пробный запуск"_s : u"ORvanT 2000"_s);
}

TfrmAnalysis *TesterApp::frmAnalysis() {
    if (!m_analysis) {
        auto *model =
            new orvant::AnalysisModel(m_journal->location(), m_journal->spoolFile(), m_main.get());
        m_analysis = new TfrmAnalysis(model, m_main.get());
    }
    m_analysis->model()->setLocation(m_journal->location());
    return m_analysis;
}

void TesterApp::showAnalysis() {
    TfrmAnalysis *w = frmAnalysis();
    w->show();
    w->raise();
    w->activateWindow();
}

TfrmMain *TesterApp::frmMain() const {
    return m_main.get();
}

TfrmAbout *TesterApp::frmAbout() const {
    return m_about;
}

TfrmInputName *TesterApp::frmInputName() const {
    return m_inputName;
}

TfrmResults *TesterApp::frmResults() const {
    return m_results;
}

TfrmSettings *TesterApp::frmSettings() const {
    return m_settings;
}

TfrmCurrentResults *TesterApp::frmCurrentResults() const {
    return m_currentResults;
}

orvant::BaseDocument &TesterApp::document() {
    return m_main->document();
}

void TesterApp::show() {
    m_main->show();
}

void TesterApp::openBase(const QString &fileName) {
    m_main->openBase(fileName);
}

void TesterApp::openFromArguments(const QStringList &arguments) {
    for (const QString &argument : arguments) {
        if (!argument.startsWith(QLatin1Char('-'))) {
            openBase(argument);
            return;
        }
    }
}
