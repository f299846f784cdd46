#pragma once

#include <QWidget>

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
};

} // namespace orvant::tester
