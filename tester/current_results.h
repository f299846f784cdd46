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

private:
    TfrmMain *m_main;
    QListWidget *m_wrongAnswers;
};
