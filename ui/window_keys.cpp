#include "ui/window_keys.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QShortcut>
#include <QWidget>

namespace orvant {

namespace {

bool isEscape(const QEvent *event) {
    const auto *key = static_cast<const QKeyEvent *>(event);
    return key->key() == Qt::Key_Escape &&
           (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier);
}

// Sees the key events of the window's controls as they travel up to the window.
class EscapeCloses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // No shortcut takes Esc from here (the main window's keeps live while one of its
            // tool windows is active); the key comes to the control and, unused, to the window.
            if (isEscape(event))
                event->accept();
            return false;
        case QEvent::KeyPress:
            if (isEscape(event)) {
                static_cast<QWidget *>(watched)->close();
                return true;
            }
            return false;
        default:
            return false;
        }
    }
};

} // namespace

void closeOnEscape(QWidget *window) {
    window->installEventFilter(new EscapeCloses(window));
}

void addMenuKey(QMainWindow *window) {
    auto *key = new QShortcut(QKeySequence(Qt::Key_F10), window);
    key->setObjectName(QStringLiteral("keyMenu"));
    QObject::connect(key, &QShortcut::activated, window, [window] {
        QMenuBar *bar = window->menuBar();
        const QList<QAction *> menus = bar->actions();
        for (QAction *menu : menus) {
            if (menu->isVisible() && menu->isEnabled()) {
                bar->setActiveAction(menu);
                return;
            }
        }
    });
}

} // namespace orvant
