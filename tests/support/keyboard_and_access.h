#pragma once

// Shared by the suites of both programs: the walk over the accessibility tree of the windows
// on screen, and keys sent where a user's keys would go (the open menu, else the focus).

#include <QAccessible>
#include <QApplication>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace orvant::testing::a11y {

// Roles a user operates, which a screen reader must be able to name.
inline bool isInteractive(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::EditableText:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::PageTab:
    case QAccessible::ScrollBar:
        return true;
    default:
        return false;
    }
}

// Items of lists and tables are named by their data, which may be empty.
inline bool isItem(QAccessible::Role role) {
    return role == QAccessible::ListItem || role == QAccessible::Cell || role == QAccessible::Row ||
           role == QAccessible::ColumnHeader || role == QAccessible::RowHeader ||
           role == QAccessible::TreeItem;
}

inline QString describe(QAccessibleInterface *iface) {
    QObject *object = iface->object();
    return QStringLiteral("%1 %2 (role 0x%3)")
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QString(),
             object ? object->objectName() : QString())
        .arg(int(iface->role()), 0, 16);
}

inline void walk(QAccessibleInterface *iface, const QString &path, QStringList &unnamed,
                 QSet<QAccessibleInterface *> &seen, int depth = 0) {
    if (!iface || !iface->isValid() || seen.contains(iface) || depth > 40)
        return;
    seen.insert(iface);
    const QAccessible::State state = iface->state();
    if (state.invisible)
        return;
    const QAccessible::Role role = iface->role();
    const QString here = path + QStringLiteral(" / ") + describe(iface);
    if ((isInteractive(role) || (state.focusable && !isItem(role))) &&
        iface->text(QAccessible::Name).trimmed().isEmpty())
        unnamed << here;
    const int count = iface->childCount();
    for (int i = 0; i < count && i < 500; ++i)
        walk(iface->child(i), here, unnamed, seen, depth + 1);
}

// Every interactive element without a name in the windows on screen.
inline QStringList unnamedInVisibleWindows() {
    QStringList unnamed;
    QSet<QAccessibleInterface *> seen;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !window->windowFlags().testFlag(Qt::Popup))
            walk(QAccessible::queryAccessibleInterface(window), window->objectName(), unnamed,
                 seen);
    }
    return unnamed;
}

inline QAccessibleInterface *of(QWidget *widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

// Where a key typed now goes: the open menu, the focused control, the active window.
inline QWidget *keyTarget() {
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup;
    if (QWidget *focus = QApplication::focusWidget())
        return focus;
    return QApplication::activeWindow();
}

inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget *target = keyTarget();
    QVERIFY2(target, "no window takes the keys");
    QTest::keyClick(target, key, modifiers);
}

// Character by character, each to where the focus is then (the first key typed into a grid
// opens its cell editor), as a keyboard layout produces them, also letters beyond ASCII,
// which QTest::keyClicks cannot type.
inline void type(const QString &text) {
    for (const QChar c : text) {
        QWidget *target = keyTarget();
        QVERIFY2(target, "no window takes the keys");
        if (c.unicode() < 0x80)
            QTest::keyClick(target, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Moves the focus on with Tab (Ctrl+Tab out of a text editor, where Tab is typed) until it
// reaches target; false when it never does.
inline bool tabTo(QWidget *target) {
    for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i) {
        QWidget *from = keyTarget();
        if (!from)
            return false;
        const bool typesTab = from->inherits("QTextEdit") && !from->property("readOnly").toBool();
        QTest::keyClick(from, Qt::Key_Tab, typesTab ? Qt::ControlModifier : Qt::NoModifier);
    }
    return QApplication::focusWidget() == target;
}

} // namespace orvant::testing::a11y
