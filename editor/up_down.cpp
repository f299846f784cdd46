/*
 * Keeps an integer within a range and steps it from two arrow buttons, the arrow keys, the wheel
 * or assistive technology. These inputs end in setValue, which clamps the number, refreshes the
 * buttons and the label, and emits valueChanged last, so slots find the widget already in step.
 * Focus changes the geometry as well as the painting: placeButtons frees a border that paintEvent
 * then fills.
 */
#include "editor/up_down.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>

namespace orvant::editor {

namespace {

// To assistive technology the counter is what it stands for, a spin box with a value; the
// label beside it is only its picture on screen.
class AccessibleUpDown : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleUpDown(UpDown *counter)
        : QAccessibleWidget(counter, QAccessible::SpinBox) {}

    // The cast moves the pointer to the second base class; a bare this returned as void * would
    // point at the wrong one.
    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QString::number(counter()->value());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return counter()->value(); }
    // setValue clamps, so a request beyond the range lands on the nearest bound.
    void setCurrentValue(const QVariant &value) override { counter()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return counter()->maximum(); }
    QVariant minimumValue() const override { return counter()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    // The cast holds because the constructor takes only an UpDown.
    UpDown *counter() const { return static_cast<UpDown *>(widget()); }
};

// Returning null for other classes lets Qt go on to its other factories.
QAccessibleInterface *accessibleUpDown(const QString &className, QObject *object) {
    if (className == QLatin1String(UpDown::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new AccessibleUpDown(static_cast<UpDown *>(object));
    return nullptr;
}

} // namespace

UpDown::UpDown(QWidget *parent)
    : QWidget(parent)
    , m_up(new QToolButton(this))
    , m_down(new QToolButton(this)) {
    // The static initializer runs once per process, so later counters do not install the factory
    // again.
    static const bool accessible = [] {
        QAccessible::installFactory(&accessibleUpDown);
        return true;
    }();
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    m_up->setAccessibleName(QStringLiteral("Больше"));
    m_down->setAccessibleName(QStringLiteral("Меньше"));
    for (QToolButton *button : {m_up, m_down}) {
        // Holding a button down repeats clicked, and so keeps stepping.
        button->setAutoRepeat(true);
        // A click must not take the focus from the counter, or the arrow keys would stop reaching
        // keyPressEvent.
        button->setFocusPolicy(Qt::NoFocus);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    connect(m_up, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(m_down, &QToolButton::clicked, this, &UpDown::stepDown);
    updateButtons();
}

void UpDown::setRange(int minimum, int maximum) {
    m_minimum = minimum;
    // A reversed range collapses onto its minimum: setRange(5, 2) gives 5..5. setMaximum lowers
    // the minimum first, so there the new maximum wins.
    m_maximum = qMax(minimum, maximum);
    const int old = m_value;
    m_value = qBound(m_minimum, m_value, m_maximum);
    // Needed even when the value stays: at 5 of 5, raising the maximum to 9 must enable the up
    // button again.
    updateButtons();
    if (m_value != old) {
        showValue();
        emit valueChanged(m_value);
    }
}

void UpDown::setAssociate(QLabel *label) {
    m_associate = label;
    showValue();
}

void UpDown::setValue(int value) {
    value = qBound(m_minimum, value, m_maximum);
    // Stepping past a bound is clamped back and stops here without a signal; so does a slot that
    // sets the same value again.
    if (value == m_value)
        return;
    m_value = value;
    updateButtons();
    showValue();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent change(this, m_value);
        QAccessible::updateAccessibility(&change);
    }
    emit valueChanged(m_value);
}

void UpDown::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Up:
        stepUp();
        break;
    case Qt::Key_Down:
        stepDown();
        break;
    default:
        // The base class ignores the key, which lets it travel on to the parent.
        QWidget::keyPressEvent(event);
    }
}

void UpDown::wheelEvent(QWheelEvent *event) {
    // Only the sign counts: one event is one step, however large its delta.
    if (event->angleDelta().y() > 0)
        stepUp();
    else if (event->angleDelta().y() < 0)
        stepDown();
    // Accepted even at a bound, so a scroll area around the counter does not start to move.
    event->accept();
}

void UpDown::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeButtons();
}

// With the focus the buttons step in from the edge, and a ring in the highlight colour shows
// round them: the buttons themselves never take the focus, so nothing else would show it.
constexpr int FocusRing = 2;

void UpDown::placeButtons() {
    const QRect inside =
        hasFocus() ? rect().adjusted(FocusRing, FocusRing, -FocusRing, -FocusRing) : rect();
    // The lower button takes the odd pixel: a height of 21 splits into 10 and 11.
    const int upHeight = inside.height() / 2;
    m_up->setGeometry(inside.x(), inside.y(), inside.width(), upHeight);
    m_down->setGeometry(inside.x(), inside.y() + upHeight, inside.width(),
                        inside.height() - upHeight);
}

void UpDown::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    placeButtons();
    update();
}

void UpDown::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    placeButtons();
    update();
}

void UpDown::paintEvent(QPaintEvent *) {
    if (!hasFocus())
        return;
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Highlight), FocusRing);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // The pen is centred on its path, so an inset of half its width makes the ring cover exactly
    // the two pixels that placeButtons left free.
    painter.drawRect(QRectF(rect()).adjusted(FocusRing / 2.0, FocusRing / 2.0, -FocusRing / 2.0,
                                             -FocusRing / 2.0));
}

void UpDown::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        updateButtons();
}

void UpDown::showValue() {
    if (m_associate)
        m_associate->setText(QString::number(m_value));
}

void UpDown::updateButtons() {
    // At 100 in 0..100 only the up button is disabled.
    m_up->setEnabled(isEnabled() && m_value < m_maximum);
    m_down->setEnabled(isEnabled() && m_value > m_minimum);
}

} // namespace orvant::editor
