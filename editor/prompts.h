#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QFileDialog;
class QWidget;

namespace editor {

// How the editor's windows ask for a file name and tell the user something. The defaults run
// the real dialogs modally; tests put in functions that answer at once.
struct EditorPrompts {
    // Runs a configured file dialog; returns the chosen file, or an empty string on cancel.
    std::function<QString(QFileDialog &dialog)> runFileDialog;
    // Shows a message box with a single OK button.
    std::function<void(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                       const QString &text)>
        showMessage;

    static EditorPrompts standard();
};

} // namespace editor
