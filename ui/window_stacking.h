#pragma once

class QWidget;

namespace orvant {

// Makes dialog, a modal window of the program, come above the window it was opened from and
// above the program's windows that stay on top (the name, result and help windows): a dialog
// that is transient only for the main window opens under those, its controls hidden while it
// holds the program. The dialog stays on top itself, is made transient for the program's
// active window when it is shown, and raises and activates itself once it is on screen (a
// window manager may map a window it did not see asked for by a user input below the active
// one). Call once, before the dialog is first shown.
void keepDialogAbove(QWidget *dialog);

} // namespace orvant
