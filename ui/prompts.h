#pragma once

#include <QColor>
#include <QFont>
#include <QMessageBox>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QFileDialog;
class QPrintDialog;
class QWidget;

namespace orvant {

// How the windows of both programs ask for a file name, a printer or an answer and tell the
// user something: the one place tests put in functions that answer at once. The defaults
// (standard()) run the real dialogs modally.
struct Prompts {
    // Runs a configured file dialog; returns the chosen file, or an empty string on cancel.
    std::function<QString(QFileDialog &dialog)> runFileDialog;
    // Runs a configured print dialog; true when the user chose to print.
    std::function<bool(QPrintDialog &dialog)> runPrintDialog;
    // Runs a message box the window has set up (text, buttons, its place above the other
    // windows); returns the standard button clicked.
    std::function<int(QMessageBox &box)> runMessageBox;
    // Asks for a line of text, proposed first; empty on cancel.
    std::function<QString(QWidget *parent, const QString &caption, const QString &label,
                          const QString &proposed)>
        askText;
    // Shows a message box with a single OK button.
    std::function<void(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                       const QString &text)>
        showMessage;
    // Asks with one button per text; returns the index of the button chosen, or the last one
    // (the one that changes nothing) when the box is closed otherwise.
    std::function<int(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                      const QString &text, const QStringList &buttons)>
        ask;

    // The colour dialog: returns the chosen colour, or an invalid one on cancel.
    std::function<QColor(QWidget *parent, const QColor &initial, const QString &title)> pickColor;
    // The font dialog: sets *font and returns true, or returns false on cancel.
    std::function<bool(QWidget *parent, QFont *font)> pickFont;
    // The rows and columns of a new table (width: columns); empty on cancel.
    std::function<QSize(QWidget *parent)> pickTableSize;
    // The palette of special characters: the text of the one chosen, or empty on cancel.
    std::function<QString(QWidget *parent)> pickSymbol;

    // The special characters the palette offers: Greek letters, mathematics, arrows.
    static QStringList symbols();

    // The box ask shows, not yet shown: the first button is the default, the last one is
    // also Escape's. The caller owns it.
    static QMessageBox *questionBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                    const QString &text, const QStringList &buttons);

    // The box showMessage shows for a long text (many lines or characters): the first line as
    // its message, the rest in a scrolled read-only text area ("ReportText"), the box no
    // larger than the screen parent is on. Not yet shown; the caller owns it. Short texts
    // get a plain message box.
    static QDialog *reportBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                              const QString &text);
    static bool isLongText(const QString &text);

    static Prompts standard();
    // These prompts with each one left unset taken from standard(): a test answers the
    // prompts it cares about, the others run the real dialogs.
    Prompts completed() const;
};

} // namespace orvant
