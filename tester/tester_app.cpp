#include "tester/tester_app.h"

#include "run/journal_thread_proxy.h"
#include "stats/analysis_model.h"
#include "tester/about.h"
#include "tester/analysis.h"
#include "tester/current_results.h"
#include "tester/input_name.h"
#include "tester/main_window.h"
#include "tester/open_published.h"
#include "tester/results.h"
#include "tester/settings.h"
#include "ui/help_viewer.h"
#include "ui/windows_fonts.h"

#include "journal/journal_location.h"

#include <QLabel>
#include <QPainter>
#include <QStatusBar>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace orvant::tester {

namespace {

// A line that shows as much of its text as fits, with "…" in the middle; the whole text
// stays its text for the accessibility tree.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const QRect area = contentsRect().adjusted(2, 0, -2, 0);
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

} // namespace

TesterApp::TesterApp(HelpService *help, const QString &journalOption)
    : TesterApp(help, TesterStart{{}, journalOption, false, false}) {}

TesterApp::TesterApp(HelpService *help, const TesterStart &start)
    : m_start(start)
    , m_settingsModel(start.journal, qEnvironmentVariable(orvant::JournalEnvironmentVariable)) {
    // The settings are read once, and the journal location resolved once, here.
    m_settingsModel.load();
    m_settingsModel.setExamOption(start.exam);
    m_run.setExam(m_settingsModel.exam());
    // Opens nothing yet: the journal's thread connects on its first record or delivery.
    m_journal = std::make_unique<JournalThreadProxy>(m_settingsModel.journalInUse(),
                                                     orvant::defaultJournalFile());
    m_journal->setRecording(m_settingsModel.recording());
    m_journal->setGroup(m_settingsModel.group());
    // Before any window exists, so before any window's own connection to the run: Qt calls
    // the slots of a signal in the order they were connected, so an evaluation is on the
    // disk of this computer before the windows show it, and a base's hash is being read
    // before its run can end.
    connectModels();

    // Before the first window: the windows and the texts of bases name Windows faces.
    orvant::installFontSubstitutes();
    m_main = std::make_unique<TfrmMain>(&m_run, help);
    if (!help) {
        m_ownHelp = std::make_unique<HelpViewerService>(m_main.get());
        m_main->setHelp(m_ownHelp.get());
    }
    m_about = new TfrmAbout(m_main.get());
    m_inputName = new TfrmInputName(m_main.get());
    m_results = new TfrmResults(m_journal.get(), m_main.get());
    m_settings = new TfrmSettings(&m_settingsModel, m_main.get());
    m_currentResults = new TfrmCurrentResults(&m_run, m_main->help(), m_main.get());
    m_main->attach(m_about, m_inputName, m_results, m_settings, m_currentResults);
    m_main->setSettings(&m_settingsModel);
    m_main->setAnalysisOpener([this] { showAnalysis(); });
    m_results->setAnalysisOpener([this] { showAnalysis(); });
    attachPublishedTests(m_main.get(), m_journal.get());
    showJournalState();
    setTrial(start.trial && m_settingsModel.trialRefusal(true).isEmpty());
    // Runs cut off in earlier sessions go on record, then what waited in the spool goes.
    m_journal->recoverInterrupted();
    m_journal->deliver();
}

void TesterApp::connectModels() {
    JournalThreadProxy *journal = m_journal.get();
    QObject::connect(&m_run, &TestRunModel::finished, journal,
                     [this, journal](const Evaluation &evaluation) {
                         if (!m_trial)
                             journal->record(evaluation);
                     });
    // Every attempt on record: one that ends without an evaluation too, and, by a mark kept
    // from its start and following its answers, one the program never ends.
    QObject::connect(&m_run, &TestRunModel::endedWithoutEvaluation, journal,
                     [this, journal](const Evaluation &sofar) {
                         if (!m_trial)
                             journal->record(sofar);
                     });
    QObject::connect(&m_run, &TestRunModel::runBegun, journal, [this, journal] {
        if (!m_trial)
            journal->runBegun(m_run.progress(RunEnd::Interrupted));
    });
    QObject::connect(&m_run, &TestRunModel::questionChanged, journal, [this, journal] {
        if (!m_trial)
            journal->runProgressed(m_run.progress(RunEnd::Interrupted));
    });
    QObject::connect(&m_run, &TestRunModel::baseOpened, journal, [this, journal] {
        if (!m_trial)
            journal->baseOpened(m_run.baseFile());
    });
    // What the settings window (or "Загрузить настройки") changed applies to the next result.
    QObject::connect(&m_settingsModel, &TesterSettings::changed, journal, [this, journal] {
        journal->setRecording(m_settingsModel.recording());
        journal->setGroup(m_settingsModel.group());
        const QString location = m_settingsModel.journalInUse();
        if (location != journal->location())
            journal->setLocation(location);
    });
}

void TesterApp::showJournalState() {
    TfrmMain *main = m_main.get();
    JournalThreadProxy *journal = m_journal.get();
    // Where results go and whether they are recorded, always in the status bar; what went
    // wrong in a short message over it until a delivery succeeds, the details in tooltips
    // and in the results table. Never over the student's result.
    auto *state = new ElidedLabel(main->statusBar());
    state->setObjectName(u"lblJournalState"_s);
    state->setAccessibleName(u"Журнал результатов"_s);
    state->setMinimumWidth(0);
    state->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    main->statusBar()->addWidget(state, 1);
    auto showState = [main, state, journal] {
        state->setText(journal->stateText());
        state->setToolTip(journal->stateDetails());
        main->statusBar()->setToolTip(journal->stateDetails());
    };
    QObject::connect(journal, &JournalThreadProxy::stateChanged, state, showState);
    showState();
    QObject::connect(
        journal, &JournalThreadProxy::recorded, main, [main](const orvant::RecordOutcome &outcome) {
            if (outcome.place == orvant::RecordPlace::Journal) {
                main->statusBar()->clearMessage();
                return;
            }
            main->statusBar()->showMessage(
                outcome.place == orvant::RecordPlace::Lost
                    ? u"Результат не сохранён ни в журнале, ни на этом компьютере. Сохраните его "
                      u"в таблице результатов."_s
                    : u"Журнал недоступен. Результат сохранён на этом компьютере."_s);
        });
    QObject::connect(journal, &JournalThreadProxy::delivered, main,
                     [main, journal](const orvant::Delivery &delivery) {
                         if (delivery.waiting == 0 && journal->lost().empty())
                             main->statusBar()->clearMessage();
                     });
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
        m_analysis->setPrompts(m_prompts);
    }
    m_analysis->model()->setLocation(m_journal->location());
    return m_analysis;
}

void TesterApp::setPrompts(const orvant::Prompts &prompts) {
    m_prompts = prompts.completed();
    m_main->setPrompts(m_prompts);
    m_results->setPrompts(m_prompts);
    if (m_analysis)
        m_analysis->setPrompts(m_prompts);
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

void TesterApp::start() {
    show();
    // A locked station goes on with the administrator's journal and exam mode; whoever
    // asked for others is told so, a line for each, in a terminal and on screen.
    QStringList refused;
    for (const QString &line : {m_settingsModel.refusal(), m_settingsModel.examRefusal(),
                                m_settingsModel.trialRefusal(m_start.trial)}) {
        if (line.isEmpty())
            continue;
        std::fprintf(stderr, "orvant: %s\n", line.toLocal8Bit().constData());
        refused << line;
    }
    std::fflush(stderr);
    if (!refused.isEmpty())
        m_main->reportError(refused.join(u'\n'));
    // "orvant FILE.otb" opens that base as "Открыть базу" would.
    if (!m_start.fileName.isEmpty())
        openBase(m_start.fileName);
}

} // namespace orvant::tester
