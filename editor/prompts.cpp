/*
 * Builds the modal dialogs through which the editor asks or tells the user something. standard()
 * fills an EditorPrompts with functions that run a dialog and turn its result into a plain value,
 * with a set answer for a cancel. A message takes its form from isLongText(): a plain message box,
 * or reportBox() with a scrolling text. questionBox() and the ask function work as a pair, since
 * the answer is the position of the clicked button's caption in the list.
 */
#include "editor/prompts.h"

#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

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
        if (isLongText(text)) {
            // The box is also a child of parent; deleting it here keeps closed boxes from piling
            // up there.
            const std::unique_ptr<QDialog> box(reportBox(parent, icon, caption, text));
            box->exec();
            return;
        }
        QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
        box.exec();
    };
    prompts.ask = [](QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                     const QString &text, const QStringList &buttons) {
        const std::unique_ptr<QMessageBox> box(questionBox(parent, icon, caption, text, buttons));
        box->exec();
        // The clicked button is found by its caption, so the captions have to differ. No match
        // counts as the last button: with three buttons the answer is then 2.
        const QAbstractButton *clicked = box->clickedButton();
        const int chosen = clicked ? int(buttons.indexOf(clicked->text())) : -1;
        return chosen < 0 ? int(buttons.size()) - 1 : chosen;
    };
    prompts.pickColor = [](QWidget *parent, const QColor &initial, const QString &title) {
        // A cancelled dialog gives an invalid colour, which the caller can tell by isValid().
        return QColorDialog::getColor(initial, parent, title);
    };
    prompts.pickFont = [](QWidget *parent, QFont *font) {
        // font brings the starting choice and is written only after OK; it must not be null.
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, *font, parent, QStringLiteral("Шрифт"));
        if (ok)
            *font = chosen;
        return ok;
    };
    prompts.pickTableSize = [](QWidget *parent) {
        QDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("TableDialog"));
        dialog.setWindowTitle(QStringLiteral("Вставить таблицу"));
        auto *form = new QFormLayout(&dialog);
        auto *rows = new QSpinBox(&dialog);
        rows->setObjectName(QStringLiteral("spinRows"));
        rows->setRange(1, 100);
        rows->setValue(2);
        auto *columns = new QSpinBox(&dialog);
        columns->setObjectName(QStringLiteral("spinColumns"));
        columns->setRange(1, 20);
        columns->setValue(2);
        form->addRow(QStringLiteral("Строк:"), rows);
        form->addRow(QStringLiteral("Столбцов:"), columns);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Вставить"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        form->addRow(buttons);
        // The default QSize of a cancel is invalid, while a real choice is at least 1 by 1.
        if (dialog.exec() != QDialog::Accepted)
            return QSize();
        // Width is the columns and height the rows: 3 rows of 5 columns give QSize(5, 3).
        return QSize(columns->value(), rows->value());
    };
    prompts.pickSymbol = [](QWidget *parent) {
        QDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("SymbolDialog"));
        dialog.setWindowTitle(QStringLiteral("Вставить специальный символ"));
        auto *grid = new QGridLayout(&dialog);
        QString chosen;
        const QStringList all = symbols();
        const int perRow = 12;
        for (int i = 0; i < all.size(); ++i) {
            auto *button = new QToolButton(&dialog);
            button->setText(all.at(i));
            button->setAccessibleName(all.at(i));
            button->setMinimumSize(28, 28);
            button->setAutoRaise(true);
            // chosen and dialog can be captured by reference because exec() below returns before
            // they go out of scope.
            QObject::connect(button, &QToolButton::clicked, &dialog, [&dialog, &chosen, i, all] {
                chosen = all.at(i);
                dialog.accept();
            });
            // Counted from 0, symbol 13 goes to row 1, column 1.
            grid->addWidget(button, i / perRow, i % perRow);
        }
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        // Rounds up to the first free row: 25 symbols fill rows 0 to 2, and (25 + 11) / 12 puts
        // the button in row 3.
        grid->addWidget(buttons, int(all.size() + perRow - 1) / perRow, 0, 1, perRow);
        dialog.exec();
        // Still empty if no symbol was clicked.
        return chosen;
    };
    return prompts;
}

// The list is built once, on the first call, and its order is that of the picker's grid. The blank
// that ends a literal keeps its last symbol apart from the first of the next literal.
QStringList EditorPrompts::symbols() {
    // Greek letters, then mathematics, then arrows: every one a character of its own, which
    // the RTF writer stores as \uN with a fallback.
    static const QStringList all =
        QStringLiteral(
            "α β γ δ ε ζ η θ ι κ λ μ ν ξ π ρ σ τ υ φ χ ψ ω Γ Δ Θ Λ Π Σ Φ Ψ Ω "
            "± × ÷ · ≈ ≠ ≡ ≤ ≥ ∞ √ ∑ ∏ ∫ ∂ ∆ ∇ ° ′ ″ ‰ ½ ¼ ¾ ¹ ² ³ ∈ ∉ ∩ ∪ ⊂ ⊃ ∅ ∀ ∃ ¬ ∧ ∨ ⊥ ∠ "
            "← → ↑ ↓ ↔ ↕ ⇐ ⇒ ⇔ ↦")
            .split(u' ', Qt::SkipEmptyParts);
    return all;
}

bool EditorPrompts::isLongText(const QString &text) {
    // 13 line breaks or 801 UTF-16 units are the first to count as long; 12 breaks and 800 units
    // still get the plain message box.
    return text.count(u'\n') > 12 || text.size() > 800;
}

// The caller deletes the box, as showMessage does through its unique_ptr.
QDialog *EditorPrompts::reportBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                  const QString &text) {
    auto *box = new QDialog(parent);
    box->setObjectName(QStringLiteral("ReportBox"));
    box->setWindowTitle(caption);
    // Of three lines, the first becomes the heading and the other two the details; a text without
    // a line break is all heading.
    const qsizetype cut = text.indexOf(u'\n');
    const QString head = cut < 0 ? text : text.left(cut);
    const QString rest = cut < 0 ? QString() : text.mid(cut + 1).trimmed();

    auto *top = new QHBoxLayout;
    QStyle *style = box->style();
    // Any other icon, Question among them, gets the information picture.
    const QStyle::StandardPixmap pixmap =
        icon == QMessageBox::Critical  ? QStyle::SP_MessageBoxCritical
        : icon == QMessageBox::Warning ? QStyle::SP_MessageBoxWarning
                                       : QStyle::SP_MessageBoxInformation;
    auto *picture = new QLabel(box);
    const int side = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
    picture->setPixmap(style->standardIcon(pixmap, nullptr, box).pixmap(side, side));
    top->addWidget(picture, 0, Qt::AlignTop);
    auto *message = new QLabel(head, box);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(message, 1);

    auto *details = new QPlainTextEdit(box);
    details->setObjectName(QStringLiteral("ReportText"));
    details->setReadOnly(true);
    details->setPlainText(rest);
    details->setAccessibleName(caption);
    details->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);

    auto *layout = new QVBoxLayout(box);
    layout->addLayout(top);
    layout->addWidget(details, 1);
    layout->addWidget(buttons);

    // Wide enough for a line of notes, high enough for its text, never past the screen.
    QScreen *screen =
        parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QFontMetrics metrics(details->font());
    // One more than the breaks for the last line, and one to spare: 20 breaks give 22 lines.
    const int lines = int(rest.count(u'\n')) + 2;
    const int width = std::min(metrics.averageCharWidth() * 90, available.width() * 9 / 10);
    // At a line spacing of 16, 22 lines ask for 22 * 16 + 160 = 512 pixels; a screen with 768
    // available allows up to 614.
    const int height = std::min(metrics.lineSpacing() * lines + 160, available.height() * 8 / 10);
    // These lower bounds win over the screen limits above, so the maximum size set next is what
    // holds the box to a very small screen.
    box->resize(std::max(width, 360), std::max(height, 240));
    box->setMaximumSize(available.size());
    return box;
}

// The caller deletes the box. Of buttons A, B and C, Enter chooses A and Esc chooses C; a lone
// button gets AcceptRole and is not set as the escape button.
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
        // Closing the box then counts as a click on this button, so the last caption has to be the
        // answer that cancels.
        if (last)
            box->setEscapeButton(button);
    }
    return box;
}

} // namespace editor
