#pragma once

#include "ui/prompts.h"
#include <QWidget>

#include <functional>

class QChartView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPrinter;
class QProgressBar;
class QTabWidget;
class QTableWidget;
class QTextBrowser;
class QTimer;

namespace orvant {
class AnalysisModel;
struct JournalRecord;
} // namespace orvant

namespace orvant::tester {

// "Анализ результатов": the figures of the journal for a test the teacher chooses, on three
// pages ("Сводка", "Вопросы", "Ученики"), with filters at the top, printing and PDF of the
// page shown and "Сохранить как" a spreadsheet. Shows the model (not owned), which reads the
// journal on a thread of its own: again on F5 and, while shown, whenever it has changed
// (looked at every 5 s); meanwhile the window says it is reading and stays usable.
class TfrmAnalysis : public QWidget {
    Q_OBJECT
public:
    explicit TfrmAnalysis(orvant::AnalysisModel *model, QWidget *parent = nullptr);
    ~TfrmAnalysis() override;

    orvant::AnalysisModel *model() const { return m_model; }
    QTabWidget *pages() const { return m_pages; }

    // How the window's dialogs and message boxes are run (the real ones by default).
    void setPrompts(orvant::Prompts prompts) { m_prompts = std::move(prompts); }

    // The page shown, as the teacher sees it, fitted to the paper, with a title line.
    bool printPage(QPrinter *printer);
    // The interval of the look for changes, ms.
    static constexpr int PollInterval = 5000;

public slots:
    void refresh();
    void printClick();
    void pdfClick();
    void saveAsClick();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildFilters();
    QWidget *buildSummary();
    QWidget *buildQuestions();
    QWidget *buildStudents();
    void fillFilters();
    void applyFilters();
    void showModel();
    void showSummary();
    void showQuestions();
    void showQuestion(int row);
    void showRuns();
    void showRun(int row);
    void showRunRead(const QString &uid, bool ok, const orvant::JournalRecord &record,
                     const QString &message);
    void message(const QString &text);
    // The file a save dialog of title and filter, proposing name, returns; empty on cancel.
    QString saveFileName(const QString &title, const QString &filter, const QString &name);

    orvant::AnalysisModel *m_model;
    QComboBox *m_test;
    QComboBox *m_version;
    QDateEdit *m_since;
    QDateEdit *m_until;
    QComboBox *m_group;
    QLineEdit *m_student;
    QCheckBox *m_unevaluated;
    QLabel *m_message;
    QLabel *m_loading;
    QProgressBar *m_loadingBar;
    QTabWidget *m_pages;
    QLabel *m_figures;
    QChartView *m_gradeChart;
    QChartView *m_percentChart;
    QTableWidget *m_questions;
    QTextBrowser *m_questionText;
    QChartView *m_answerChart;
    QTableWidget *m_runs;
    QTextBrowser *m_runText;
    QString m_runUid; // the run shown, or asked for
    QTimer *m_poll;
    bool m_filling = false;
    orvant::Prompts m_prompts = orvant::Prompts::standard();
};

} // namespace orvant::tester
