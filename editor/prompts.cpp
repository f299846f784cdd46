#include "prompts.h"

#include <QFileDialog>
#include <QPushButton>

#include <memory>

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
    prompts.ask = [](QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                     const QString &text, const QStringList &buttons) {
        const std::unique_ptr<QMessageBox> box(questionBox(parent, icon, caption, text, buttons));
        box->exec();
        const QAbstractButton *clicked = box->clickedButton();
        const int chosen = clicked ? int(buttons.indexOf(clicked->text())) : -1;
        return chosen < 0 ? int(buttons.size()) - 1 : chosen;
    };
    return prompts;
}

QMessageBox *EditorPrompts::questionBox(QWidget *parent, QMessageBox::Icon icon,
                                        const QString &caption, const QString &text,
                                        const QStringList &buttons) {
    auto *box = new QMessageBox(icon, caption, text, QMessageBox::NoButton, parent);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // The roles only place the buttons; the answer is the index of the one clicked.
        const bool last = i == buttons.size() - 1 && buttons.size() > 1;
        QPushButton *button =
            box->addButton(buttons.at(i), last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        if (i == 0)
            box->setDefaultButton(button);
        if (last)
            box->setEscapeButton(button);
    }
    return box;
}

} // namespace editor
