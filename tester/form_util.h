#pragma once

#include "ui/form_fonts.h"
#include "ui/readable_colours.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QString>

// Small helpers that build the controls of the windows as their tables give them.
namespace orvant::tester::form {

// The platform's named colours.
inline const QColor Navy(0, 0, 128);
inline const QColor Maroon(128, 0, 0);
inline const QColor Red(255, 0, 0);
inline const QColor Green(0, 128, 0);

// The colour as given on a light background; under a dark palette a lighter shade of it that
// stays readable there.
inline void setTextColor(QWidget *widget, const QColor &colour) {
    QPalette palette = widget->palette();
    const QColor shown = orvant::readableOn(colour, palette.color(QPalette::Window));
    palette.setColor(QPalette::WindowText, shown);
    palette.setColor(QPalette::Text, shown);
    widget->setPalette(palette);
}

// A label that sizes itself to its text, as the platform's labels do unless told otherwise.
inline QLabel *label(QWidget *parent, const char *name, int x, int y, const QString &text = {}) {
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setObjectName(QString::fromLatin1(name));
    l->move(x, y);
    l->adjustSize();
    return l;
}

inline void setAutoText(QLabel *l, const QString &text) {
    l->setText(text);
    l->adjustSize();
}

// A thin sunken panel used as a separator line.
inline QFrame *separator(QWidget *parent, const char *name, int x, int y, int width, int height) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameShape(width < height ? QFrame::VLine : QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(x, y, width, height);
    return frame;
}

// The main window's shortcuts stay live while one of our tool windows is active. A tool
// window calls this from event() to keep the keys of a run (digits, Enter, Esc) to itself,
// so they never act on the test from there.
inline bool claimRunKeys(QEvent *event) {
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier)
        return false;
    const int k = key->key();
    if ((k >= Qt::Key_0 && k <= Qt::Key_9) || k == Qt::Key_Return || k == Qt::Key_Enter ||
        k == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return false;
}

} // namespace orvant::tester::form
