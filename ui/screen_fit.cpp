#include "screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace orvant {

namespace {

// The fixed size a window had before it was first shrunk.
constexpr char FormSizeProperty[] = "orvantFormFixedSize";

bool isFixedSize(const QWidget *window) {
    return window->minimumSize() == window->maximumSize();
}

class FitOnShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Show comes before the window is mapped, so it appears in its fitted place.
        if (event->type() == QEvent::Show) {
            auto *window = static_cast<QWidget *>(watched);
            const QRect frame = window->frameGeometry();
            QScreen *screen = QGuiApplication::screenAt(frame.center());
            if (!screen)
                screen = window->screen();
            if (!screen)
                screen = QGuiApplication::primaryScreen();
            if (screen)
                fitWindowToArea(window, screen->availableGeometry());
        }
        return false;
    }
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
    const QRect frame = window->frameGeometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    const QRect fitted = fitRectToArea(frame, area);
    if (fitted == frame)
        return;
    const QSize size = fitted.marginsRemoved(margins).size().boundedTo(client.size());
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
