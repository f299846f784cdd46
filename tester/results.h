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
class QTableWidget;
class QTimer;

namespace orvant {
class JournalThreadProxy;
}

namespace orvant::tester {

// "Таблица результатов": the rows of the results journal, one per finished test, oldest
// first until a heading is clicked. It follows the journal while open. "Печать" prints the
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

    // Asks the journal for the rows again; they are shown when they come. Done when the window
    // is shown and, while it is open, every reloadInterval(): other stations write into a
    // shared journal too.
    void refresh();
    static constexpr int DefaultReloadMs = 10'000;
    int reloadInterval() const;
    void setReloadInterval(int ms);
    // The cells of the rows shown, in the order shown (the empty row of a table without
    // rows is no row).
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
    void showRows(const orvant::JournalRows &rows);
    void sortBy(int column);
    void message(const QString &text);

    JournalThreadProxy *m_journal;
    QTableWidget *m_grid;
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
    // A reading asked for and not yet shown: the timer asks for no second one meanwhile.
    bool m_reading = false;
};

} // namespace orvant::tester
