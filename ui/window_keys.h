#pragma once

class QMainWindow;
class QWidget;

// Keys that make every window usable without a mouse.

namespace orvant {

// Esc closes window (through its close event, so the window's own closing steps run) from
// whichever of its controls has the focus, unless that control uses Esc itself (an open cell
// editor, a list's pop-up). Within window Esc acts on nothing else, not on the shortcuts of
// another window either. Call once after creating the window.
void closeOnEscape(QWidget *window);

// F10 opens the window's first menu, as on the desktops the programs run on; the arrow keys
// and Enter then reach every menu item.
void addMenuKey(QMainWindow *window);

} // namespace orvant
