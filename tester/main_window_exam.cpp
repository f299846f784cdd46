// Exam mode in the main window: what a run locks, the full screen it holds, the question at
// closing and the rule on names. Without exam mode none of it acts.

#include "tester/main_window.h"

#include "tester/input_name.h"
#include "ui/window_stacking.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace orvant::tester {

void TfrmMain::beginExamRun() {
    // What a run locks is not left open beside it either.
    for (const char *name : {"frmResults", "frmSettings", "frmAnalysis", "frmOpenPublished"}) {
        if (QWidget *w = findChild<QWidget *>(QLatin1StringView(name)); w && w->isWindow())
            w->hide();
    }
    holdExamScreen();
}

void TfrmMain::updateLockedItems() {
    const bool locked = m_run->commandsLocked();
    for (QAction *item : m_lockedItems)
        item->setEnabled(!locked);
    updatePublishedItem();
}

bool TfrmMain::nameAccepted(const QString &name) {
    if (m_closing)
        return true;
    const QString refusal = m_run->nameRefusal(name);
    if (refusal.isEmpty())
        return true;
    QMessageBox box(QMessageBox::Warning, u"Введите свое имя"_s, refusal, QMessageBox::Ok,
                    m_inputName);
    box.setObjectName(u"msgNameWanted"_s);
    orvant::keepDialogAbove(&box);
    m_prompts.runMessageBox(box);
    return false;
}

bool TfrmMain::finishEarlyAsked() {
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    u"Завершить тест досрочно? Результат будет записан."_s,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(u"msgFinishEarly"_s);
    box.button(QMessageBox::Yes)->setText(u"Да"_s);
    box.button(QMessageBox::No)->setText(u"Нет"_s);
    // A key pressed by chance, or the box's own close box, lets the run go on.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    orvant::keepDialogAbove(&box);
    m_askingToFinish = true;
    const bool finish = m_prompts.runMessageBox(box) == QMessageBox::Yes;
    m_askingToFinish = false;
    if (!finish)
        return false;
    // The run may have ended while the question was open (its time ran out): it is on
    // record then already.
    m_run->escape();
    return true;
}

void TfrmMain::holdExamScreen() {
    if (!m_examScreen) {
        m_examScreen = true;
        m_stateBeforeExam = windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen);
        m_geometryBeforeExam = geometry();
        if (!m_examWatch) {
            m_examWatch = new QTimer(this);
            m_examWatch->setObjectName(u"timerExamScreen"_s);
            m_examWatch->setInterval(1000);
            connect(m_examWatch, &QTimer::timeout, this, &TfrmMain::checkExamScreen);
        }
        m_examScreenMisses = 0;
        m_examWatch->start();
    }
    if (isVisible()) {
        if (!isFullScreen() || isMinimized())
            showFullScreen();
        raise();
    } else {
        setWindowState(Qt::WindowFullScreen);
    }
}

void TfrmMain::leaveExamScreen() {
    if (!m_examScreen)
        return;
    m_examScreen = false;
    m_examWatch->stop();
    setWindowState(m_stateBeforeExam);
    // Not every platform remembers the place of a window that was minimised meanwhile.
    if (m_stateBeforeExam == Qt::WindowNoState)
        setGeometry(m_geometryBeforeExam);
}

// The window's state as Qt knows it can part from the window manager's (an iconified window
// given back without its full screen, the answer to a request lost under load): a window
// that has not filled the screen for two looks in a row is asked into full screen afresh.
void TfrmMain::checkExamScreen() {
    if (!m_examScreen || !m_run->commandsLocked() || !isVisible())
        return;
    if (isFullScreen() && !isMinimized() && geometry() == screen()->geometry()) {
        m_examScreenMisses = 0;
        return;
    }
    if (++m_examScreenMisses < 2)
        return; // a change may be under way
    m_examScreenMisses = 0;
    if (isFullScreen() && !isMinimized())
        setWindowState(Qt::WindowNoState);
    holdExamScreen();
    activateWindow();
}

void TfrmMain::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    // Put back after the event, once the window manager's change has gone through.
    if (event->type() == QEvent::WindowStateChange && m_examScreen &&
        (!isFullScreen() || isMinimized()))
        QTimer::singleShot(0, this, [this] {
            if (m_examScreen && m_run->commandsLocked()) {
                holdExamScreen();
                activateWindow();
            }
        });
}

} // namespace orvant::tester
