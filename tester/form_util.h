#pragma once

#include "ui/form_fonts.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>

// Small helpers that build the controls of the windows as their tables give them.
namespace form {

// The platform's named colours.
inline const QColor Navy(0, 0, 128);
inline const QColor Maroon(128, 0, 0);
inline const QColor Red(255, 0, 0);
inline const QColor Green(0, 128, 0);

inline void setTextColor(QWidget *widget, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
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

// Cells and rows drawn as the platform's string grids and list boxes draw them: the text on
// one line, 2 px from the left edge, cut off where the cell ends (never shortened with an
// ellipsis), over the cell's own background (raised for a fixed cell) or, when selected, the
// highlight colours, with the focus frame round the current row.
// Item data that marks a cell of a grid's fixed rows or columns: drawn raised.
inline constexpr int FixedCellRole = Qt::UserRole + 1;

class PlainCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QPalette::ColorGroup group =
            option.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        painter->save();
        painter->setClipRect(option.rect);
        const QVariant background = index.data(Qt::BackgroundRole);
        if (selected)
            painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        else if (background.canConvert<QBrush>())
            painter->fillRect(option.rect, qvariant_cast<QBrush>(background));
        if (index.data(FixedCellRole).toBool()) {
            const QRect r = option.rect;
            painter->setPen(option.palette.color(group, QPalette::Light));
            painter->drawLine(r.topLeft(), r.topRight());
            painter->drawLine(r.topLeft(), r.bottomLeft());
            painter->setPen(option.palette.color(group, QPalette::Dark));
            painter->drawLine(r.bottomLeft(), r.bottomRight());
            painter->drawLine(r.topRight(), r.bottomRight());
        }
        painter->setFont(option.font);
        painter->setPen(
            option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(option.rect.adjusted(2, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        if (option.state.testFlag(QStyle::State_HasFocus)) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.backgroundColor =
                option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
            const QWidget *widget = option.widget;
            QStyle *style = widget ? widget->style() : nullptr;
            if (style)
                style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
        painter->restore();
    }
};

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

} // namespace form
