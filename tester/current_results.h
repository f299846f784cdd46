#pragma once

#include "run/evaluation.h"

#include <QWidget>

#include <optional>

class QLabel;
class QListWidget;

namespace orvant {
class HelpService;
class TestRunModel;
} // namespace orvant

namespace orvant::tester {

// The result window: shows each evaluation of its run, hidden when closed, kept until the
// next evaluation rewrites it. Its rows open the topics kept in the evaluation.
class TfrmCurrentResults : public QWidget {
    Q_OBJECT
public:
    // run: the run whose evaluations it shows and whose open base "Читать тему" reads; help:
    // the help service of the buttons, may be null. Neither is owned.
    TfrmCurrentResults(const TestRunModel *run, HelpService *help, QWidget *parent = nullptr);
    void setHelp(HelpService *help) { m_help = help; }

    // Fills every label and the wrong-answer list from evaluation alone, then shows the
    // window and brings it to the front.
    void showEvaluation(const Evaluation &evaluation);
    // The evaluation shown; none before the first.
    const std::optional<Evaluation> &evaluation() const { return m_evaluation; }

    void btnCloseClick();
    void btnThemeHelpClick();
    void btnHelpJumpClick();

    QLabel *valueLabel(const char *name) const;
    QListWidget *wrongAnswers() const { return m_wrongAnswers; }

    // The grade in large figures; the figure grows to the left when it is wider than its
    // place (a grade of 10).
    void setBigGrade(const QString &text);
    // The exact grade shown after the grade sentence; hidden when exact is empty.
    void setExactGrade(const QString &exact);

signals:
    // "Перейти по ссылке" made this the application's help file.
    void helpFileChosen(const QString &helpFile);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static constexpr int FormWidth = 541;
    // How much narrower than its form the window is.
    int narrowedBy() const;
    // Adds a row of the wrong-answer list; its text may hold line breaks, shown as spaces.
    void addWrongAnswer(const WrongAnswerRow &row);

    const TestRunModel *m_run;
    HelpService *m_help;
    std::optional<Evaluation> m_evaluation;
    QListWidget *m_wrongAnswers;
    QLabel *m_big = nullptr;
    QLabel *m_exact;
    QWidget *m_close;
};

} // namespace orvant::tester
