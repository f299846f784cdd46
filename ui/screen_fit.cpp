#include "ui/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace orvant {

namespace {

// The fixed size a window had before it was first shrunk.
constexpr char FormSizeProperty[] = "orvantFormFixedSize";

bool isFixedSize(const QWidget *window) {
    return window->minimumSize() == window->maximumSize();
}

QScreen *screenOf(QWidget *window) {
    QScreen *screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen;
}

void fitToItsScreen(QWidget *window) {
    // A window that fills the screen (exam mode) is the window manager's to place.
    if (window->isFullScreen())
        return;
    if (QScreen *screen = screenOf(window))
        fitWindowToArea(window, screen->availableGeometry());
}

// Fits a window when it is shown, and again once the window manager has framed it: the frame
// is not known before. After the show the window is watched until its frame is known (a
// window manager under load may take seconds), for at most WatchLooks × 50 ms; a frame off
// the screen's available area is fitted then, once.
constexpr int WatchLooks = 400;
class FitOnShow : public QObject {
public:
    explicit FitOnShow(QWidget *window)
        : QObject(window) {
        m_watch.setInterval(50);
        connect(&m_watch, &QTimer::timeout, this, [this, window] {
            fitIfFramedOutside(window);
            if (++m_looks >= WatchLooks)
                m_watch.stop();
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *window = qobject_cast<QWidget *>(parent());
        if (watched != window) {
            // The platform window is exposed once the window manager has framed it.
            if (event->type() == QEvent::Expose && m_watch.isActive())
                fitIfFramedOutside(window);
            return false;
        }
        switch (event->type()) {
        case QEvent::Show:
            // Show comes before the window is mapped, so it appears in its fitted place.
            fitToItsScreen(window);
            m_looks = 0;
            m_watch.start();
            if (QWindow *handle = window->windowHandle(); handle && handle != m_handle) {
                m_handle = handle;
                handle->installEventFilter(this);
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_watch.isActive())
                fitIfFramedOutside(window);
            break;
        case QEvent::Hide:
            m_watch.stop();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void fitIfFramedOutside(QWidget *window) {
        if (!window->isVisible() || m_fitting || window->isFullScreen())
            return;
        const QRect client = window->geometry();
        const QRect frame = window->frameGeometry();
        if (frame == client || !frame.contains(client) ||
            frame.width() - client.width() > client.width() / 2 ||
            frame.height() - client.height() > client.height() / 2)
            return; // not framed (yet), or a frame the platform has not worked out
        // Framed: fitted now if need be, and left alone from then on, as the program and the
        // user may size it as they like.
        m_watch.stop();
        QScreen *screen = screenOf(window);
        if (!screen || screen->availableGeometry().contains(frame))
            return;
        m_fitting = true;
        fitWindowToArea(window, screen->availableGeometry());
        m_fitting = false;
    }

    QTimer m_watch;
    int m_looks = 0;
    bool m_fitting = false;
    QPointer<QWindow> m_handle;
};

} // namespace

QRect fitRectToArea(const QRect &frame, const QRect &area) {
    if (area.isEmpty())
        return frame;
    const int width = std::min(frame.width(), area.width());
    const int height = std::min(frame.height(), area.height());
    const int x = std::clamp(frame.x(), area.left(), area.left() + area.width() - width);
    const int y = std::clamp(frame.y(), area.top(), area.top() + area.height() - height);
    return {x, y, width, height};
}

void fitWindowToArea(QWidget *window, const QRect &area) {
    if (!window || !window->isWindow() || area.isEmpty())
        return;
    // A window shrunk on a smaller screen before: start again from its form's size.
    const QVariant formSize = window->property(FormSizeProperty);
    if (formSize.isValid() && isFixedSize(window))
        window->setFixedSize(formSize.toSize());

    const QRect client = window->geometry();
    QRect frame = window->frameGeometry();
    QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                     frame.right() - client.right(), frame.bottom() - client.bottom());
    // While the window manager reparents a window, the platform can report a frame that is no
    // frame (negative, or most of the screen); fitting to it would shrink the window to
    // nothing. Such a frame counts as not known yet.
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0 ||
        margins.left() + margins.right() > area.width() / 4 ||
        margins.top() + margins.bottom() > area.height() / 4) {
        margins = QMargins();
        frame = client;
    }
    const QRect fitted = fitRectToArea(frame, area);
    if (fitted == frame)
        return;
    const QSize size =
        fitted.marginsRemoved(margins).size().boundedTo(client.size()).expandedTo(QSize(1, 1));
    if (size != client.size()) {
        if (isFixedSize(window)) {
            if (!formSize.isValid())
                window->setProperty(FormSizeProperty, client.size());
            window->setFixedSize(size);
        } else {
            window->setMinimumSize(window->minimumSize().boundedTo(size));
            window->resize(size);
        }
    }
    // A window's position is that of its frame. One that has none of its own is placed by
    // the window manager, which keeps it on screen.
    if (window->testAttribute(Qt::WA_Moved))
        window->move(fitted.topLeft());
}

void fitToScreenOnShow(QWidget *window) {
    window->installEventFilter(new FitOnShow(window));
}

} // namespace orvant
