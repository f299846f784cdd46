#pragma once

#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

// What every secondary window of both programs does as it is made, in one place.

namespace orvant {

struct WindowOpening {
    QString name{};  // the window's objectName
    QString title{}; // its caption
    QSize size{};    // the client area its form gives it
    // Where the form puts it; the platform places a window without one.
    std::optional<QPoint> position{};
    // A window of fixed size cannot be resized (nor maximised); a sizeable one starts at size.
    bool fixedSize = true;
    // The form's font; the desktop's when unset.
    std::optional<QFont> font{};
    // Esc closes it (see closeOnEscape).
    bool escapeCloses = true;
};

// Gives window its name, caption, font, size and place, fits it to the screen each time it
// is shown (see fitToScreenOnShow), lets Esc close it, and shows it to assistive technology
// as the dialog or window it is, named by its caption.
void openWindow(QWidget *window, const WindowOpening &opening);

// Makes the plain top-level widgets of the programs (a QWidget subclass with window flags)
// reach assistive technology as a dialog (Qt::Dialog, Qt::Tool) or a window, named by their
// caption, instead of as a blank filler. Idempotent; openWindow calls it.
void exposeWindowsToAccessibility();

// A value shown beside its caption ("Время на вопрос" 0:01:30) reads as one name, caption
// first; assistive technology hears of each change.
void setAccessibleValue(QWidget *widget, const QString &caption, const QString &value);

} // namespace orvant
