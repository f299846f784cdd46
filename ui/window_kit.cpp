/*
 * Configures a top-level window in one pass: accessibility, identity, font, place and size, then
 * the event filters for fitting and Esc. openWindow does not show the window; it has to run before
 * the first show, since the fitting reacts to the show event.
 */
#include "ui/window_kit.h"

#include "ui/screen_fit.h"
#include "ui/window_keys.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace orvant {

namespace {

QAccessibleInterface *accessibleWindow(const QString &className, QObject *object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // Only the class itself, and only a direct subclass of QWidget: Qt's own windows
    // (QDialog, QMainWindow, QMessageBox) have their interfaces already.
    const QMetaObject *meta = object->metaObject();
    // Qt retries the factories with each superclass name until one answers, so className can be a
    // base of the object's class; the comparison refuses those later rounds.
    if (!widget->isWindow() || className != QLatin1String(meta->className()) ||
        meta->superClass() != &QWidget::staticMetaObject)
        return nullptr;
    const Qt::WindowType type = widget->windowType();
    const bool dialog = type == Qt::Dialog || type == Qt::Tool || type == Qt::Sheet;
    return new QAccessibleWidget(widget, dialog ? QAccessible::Dialog : QAccessible::Window);
}

} // namespace

void exposeWindowsToAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&accessibleWindow);
        return true;
    }();
    Q_UNUSED(installed);
}

void openWindow(QWidget *window, const WindowOpening &opening) {
    exposeWindowsToAccessibility();
    window->setObjectName(opening.name);
    window->setWindowTitle(opening.title);
    if (opening.font)
        window->setFont(*opening.font);
    // move sets Qt::WA_Moved, which fitWindowToArea checks before it moves a window; without a
    // position, placing stays with the window manager.
    if (opening.position)
        window->move(*opening.position);
    if (opening.fixedSize)
        window->setFixedSize(opening.size);
    else
        window->resize(opening.size);
    fitToScreenOnShow(window);
    if (opening.escapeCloses)
        closeOnEscape(window);
}

void setAccessibleValue(QWidget *widget, const QString &caption, const QString &value) {
    // An empty value leaves the caption alone, with no trailing space.
    widget->setAccessibleName(value.isEmpty() ? caption : caption + u' ' + value);
}

} // namespace orvant
