#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace orvant::editor {

// A counter with two arrow buttons and no text of its own, as in the information dialog: its
// value shows in an associated label, which the counter keeps equal to the value. The value
// never wraps around; the arrow keys step it when the counter has the focus.
class UpDown : public QWidget {
    Q_OBJECT

public:
    explicit UpDown(QWidget *parent = nullptr);

    int value() const { return m_value; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    // Both bring the value into the new range.
    void setRange(int minimum, int maximum);
    void setMaximum(int maximum) { setRange(qMin(m_minimum, maximum), maximum); }
    // The label that shows the value; not owned.
    void setAssociate(QLabel *label);
    QLabel *associate() const { return m_associate; }

public slots:
    // Brings value into the range; emits valueChanged when the value changes.
    void setValue(int value);
    void stepUp() { setValue(m_value + 1); }
    void stepDown() { setValue(m_value - 1); }

signals:
    void valueChanged(int value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showValue();
    void placeButtons();
    void updateButtons();

    QToolButton *m_up;
    QToolButton *m_down;
    QLabel *m_associate = nullptr;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
};

} // namespace orvant::editor
