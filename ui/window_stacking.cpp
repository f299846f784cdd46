#include "ui/window_stacking.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace orvant {

namespace {

class KeepAbove : public QObject {
public:
    explicit KeepAbove(QWidget *dialog)
        : QObject(dialog)
        , m_dialog(dialog) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_dialog && event->type() == QEvent::Show) {
            // The window it is opened from is the active one; a window manager keeps a
            // transient window above the one it belongs to.
            QWidget *opener = QApplication::activeWindow();
            QWindow *handle = m_dialog->windowHandle();
            if (opener && opener != m_dialog && opener->windowHandle() && handle &&
                !m_dialog->isAncestorOf(opener))
                handle->setTransientParent(opener->windowHandle());
            if (handle && handle != m_handle) {
                m_handle = handle;
                handle->installEventFilter(this);
            }
            m_raised = false;
            bringUp();
        } else if (watched == m_handle && event->type() == QEvent::Expose && !m_raised &&
                   m_handle->isExposed()) {
            // Mapped and managed now: a raise asked for before the window manager took the
            // window on can be undone by where it places a window it did not focus.
            m_raised = true;
            bringUp();
            QTimer::singleShot(100, this, &KeepAbove::bringUp);
        }
        return false;
    }

private:
    void bringUp() {
        QTimer::singleShot(0, this, [this] {
            if (m_dialog && m_dialog->isVisible()) {
                m_dialog->raise();
                m_dialog->activateWindow();
            }
        });
    }

    QPointer<QWidget> m_dialog;
    QPointer<QWindow> m_handle;
    bool m_raised = false;
};

} // namespace

void keepDialogAbove(QWidget *dialog) {
    if (!dialog)
        return;
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->installEventFilter(new KeepAbove(dialog));
}

} // namespace orvant
