#include "prompts.h"

#include <QFileDialog>

namespace editor {

EditorPrompts EditorPrompts::standard() {
    EditorPrompts prompts;
    prompts.runFileDialog = [](QFileDialog &dialog) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
    prompts.showMessage = [](QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                             const QString &text) {
        QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
        box.exec();
    };
    return prompts;
}

} // namespace editor
