#pragma once

#include <QWidget>

class QFileDialog;
class QTableWidget;

// "Таблица результатов": the headings of a results table that the program never fills.
// "Печать", "Очистить" and "Сохр. как" do nothing.
class TfrmResults : public QWidget {
    Q_OBJECT
public:
    explicit TfrmResults(QWidget *parent = nullptr);

    void FormCreate();
    void btnOkClick();

private:
    QTableWidget *m_grid;
    QFileDialog *m_saveDialog;
};
