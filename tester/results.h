#pragma once

#include "journal/journal.h"
#include "journal/journal_export.h"
#include "ui/prompts.h"

#include <QWidget>

#include <functional>
#include <memory>

class QFileDialog;
class QLabel;
class QPrintDialog;
class QPrinter;
class QPushButton;
class QTableView;
class QTimer;

namespace orvant {
class JournalThreadProxy;
class ResultsTableModel;
} // namespace orvant

namespace orvant::tester {

// "Таблица результатов": the rows of the results journal, one per finished test, oldest
// first until a heading is clicked. It follows the journal while open. A view of
// ResultsTableModel: only the rows shown are read from the journal. "Печать" prints the
// table, "Сохр. как" writes it as a .tbl or CSV file, "Очистить" deletes its rows from the
// journal after asking. The save and print dialogs are made on first use.
class TfrmResults : public QWidget {
    Q_OBJECT
public:
    // journal: not owned, may be null (the table then stays empty).
    explicit TfrmResults(JournalThreadProxy *journal = nullptr, QWidget *parent = nullptr);
    ~TfrmResults() override;

    void FormCreate();
    void btnOkClick();
    void Button1Click(); // "Печать"
    void Button2Click(); // "Очистить"
    void Button3Click(); // "Сохр. как"
    // "Сохранить результат в файл…": the results that could be saved nowhere, as a file.
    void saveLostClick();

    // How the window's dialogs and message boxes are run (the real ones by default).
    void setPrompts(orvant::Prompts prompts) { m_prompts = std::move(prompts); }
    // Ctrl+Shift+A and the table's context menu "Анализ результатов…" call this.
    void setAnalysisOpener(std::function<void()> open) { m_openAnalysis = std::move(open); }

    // SaveDialog1, made on the first call.
    QFileDialog *saveDialog();
    // The print dialog and its printer, made on the first call.
    QPrintDialog *printDialog();
    bool dialogsMade() const { return m_saveDialog || m_printDialog; }

    ResultsTableModel *model() const { return m_model; }
    // Asks the journal for the rows again; they are shown when they come. Done when the window
    // is shown and, while it is open, every reloadInterval(): other stations write into a
    // shared journal too.
    void refresh();
    static constexpr int DefaultReloadMs = 10'000;
    int reloadInterval() const;
    void setReloadInterval(int ms);
    // The cells of the rows shown, in the order shown (the empty row of a table without
    // rows is no row), read from the journal now.
    QList<QStringList> shownRows() const;
    QStringList shownUids() const;
    // What the window says about the rows (a role that cannot read, results not recorded).
    QString note() const;
    // Where results go and whether they are recorded, as the window says it.
    QString whereText() const;

    // The table on pages: title, date, headings and rows, page numbers; the columns keep the
    // proportions of the grid's and fill the page's width.
    void printTable(QPrinter *printer) const;
    orvant::Status saveTable(const QString &fileName, orvant::TableFormat format) const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rememberCurrent();
    void showReloaded();
    void sortBy(int column);
    void message(const QString &text);

    JournalThreadProxy *m_journal;
    ResultsTableModel *m_model;
    QTableView *m_grid;
    QLabel *m_note;
    QLabel *m_where;
    QPushButton *m_saveLost;
    QFileDialog *m_saveDialog = nullptr;
    std::unique_ptr<QPrinter> m_printer;
    QPrintDialog *m_printDialog = nullptr;
    orvant::Prompts m_prompts;
    std::function<void()> m_openAnalysis;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QTimer *m_reload;
    // The row the user is on and where the table is scrolled to, kept through a reload.
    struct Kept {
        qint64 id = 0;
        QString uid;
        int column = 0;
        int scrolled = 0;
        bool current = false;
    } m_kept;
};

} // namespace orvant::tester
