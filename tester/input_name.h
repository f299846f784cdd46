#pragma once

#include <QWidget>

#include <functional>

namespace orvant {
struct BaseDocument;
}

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace orvant::tester {

// "Введите свое имя": the base's summary and the student's name. Stays on top, is hidden when
// closed (never destroyed), and every closing, by "Принять" or by the close box, emits
// closed(), which begins the run.
class TfrmInputName : public QWidget {
    Q_OBJECT
public:
    explicit TfrmInputName(QWidget *parent = nullptr);

    // Writes the right column of the summary from the base and its run count.
    void showSummary(const orvant::BaseDocument &document);
    QString userName() const;
    // Asked at every closing with the name typed: false keeps the window open and begins no
    // run (exam mode's rule on names; the check tells the student why).
    void setNameCheck(std::function<bool(const QString &)> check) {
        m_nameCheck = std::move(check);
    }

    void FormCreate();
    void btnOkClick();

signals:
    void closed();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void selectName();

    QTableWidget *m_grid;
    QLineEdit *m_name;
    QPushButton *m_ok;
    bool m_selectOnActivation = false;
    std::function<bool(const QString &)> m_nameCheck;
};

} // namespace orvant::tester
