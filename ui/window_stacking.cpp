#include "window_stacking.h"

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
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Show)
            return false;
        auto *dialog = static_cast<QWidget *>(watched);
        // The window it is opened from is the active one; a window manager keeps a transient
        // window above the one it belongs to.
        QWidget *opener = QApplication::activeWindow();
        if (opener && opener != dialog && opener->windowHandle() && dialog->windowHandle() &&
            !dialog->isAncestorOf(opener))
            dialog->windowHandle()->setTransientParent(opener->windowHandle());
        // Once the window is on screen: asked for before, the platform may not act on it.
        QPointer<QWidget> shown = dialog;
        QTimer::singleShot(0, dialog, [shown] {
            if (shown && shown->isVisible()) {
                shown->raise();
                shown->activateWindow();
            }
        });
        return false;
    }
};

} // namespace

void keepDialogAbove(QWidget *dialog) {
    if (!dialog)
        return;
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->installEventFilter(new KeepAbove(dialog));
}

} // namespace orvant
