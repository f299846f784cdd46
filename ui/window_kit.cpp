#include "window_kit.h"

#include "screen_fit.h"
#include "window_keys.h"

#include <QWidget>

namespace orvant {

void openWindow(QWidget *window, const WindowOpening &opening) {
    window->setObjectName(opening.name);
    window->setWindowTitle(opening.title);
    if (opening.font)
        window->setFont(*opening.font);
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

} // namespace orvant
