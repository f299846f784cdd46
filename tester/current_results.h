#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class TfrmMain;

// The result window: filled by FinishTest, hidden when closed, kept until the next
// evaluation rewrites it. Its help buttons go through the main window's help service.
class TfrmCurrentResults : public QWidget {
    Q_OBJECT
public:
    // main: the main window whose base, run state and help service the buttons use.
    explicit TfrmCurrentResults(TfrmMain *main, QWidget *parent = nullptr);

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

    // Item data of a wrong-answer row: the help file and the topic it opens, taken when the
    // row was added, so a later shuffle or base cannot change them. No topic: the question
    // had no answers and the row opens nothing.
    static constexpr int HelpFileRole = Qt::UserRole + 2;
    static constexpr int HelpTopicRole = Qt::UserRole + 3;
    // Adds a row of the wrong-answer list; text may hold line breaks, shown as spaces.
    void addWrongAnswer(const QString &text, const QString &helpFile, const QVariant &topic);

private:
    TfrmMain *m_main;
    QListWidget *m_wrongAnswers;
    QLabel *m_big;
    QLabel *m_exact;
};
