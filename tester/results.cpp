/*
 * The journal's records are shown in a grid that follows the journal while the window is visible,
 * and can be sorted, saved, printed or removed from there. Showing the window, the timer and the
 * journal's changed signal all lead to refresh(), which asks the model to reload. The model's
 * signals frame the change: rememberCurrent() notes the user's place before the reset, and
 * showReloaded() puts it back and rewrites the lines under the grid. Sorting, saving and removing
 * are passed to the model, while printing gathers all rows and lays out its own pages.
 */
#include "tester/results.h"

#include "ui/window_stacking.h"

#include "run/journal_thread_proxy.h"
#include "run/results_table_model.h"
#include "tester/form_util.h"

#include "ui/name_icons.h"

#include "ui/file_dialogs.h"
#include "ui/grid_kit.h"
#include "ui/window_kit.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace orvant::tester {

namespace {

// These texts are also compared with the filter chosen in the save dialog to tell the format, so
// the dialog and the comparisons have to use the same constants.
const QString TblFilter = u"ORvanT 2000 table results file (*.tbl)"_s;
const QString CsvFilter = u"Таблица CSV, поля через «;» (*.csv)"_s;

} // namespace

// journal may be null: the line on where results go is then hidden and refresh() does nothing.
// FormCreate() comes last because it sets the column widths of the grid built here.
TfrmResults::TfrmResults(JournalThreadProxy *journal, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_journal(journal)
    , m_model(new ResultsTableModel(journal, this))
    , m_prompts(orvant::Prompts::standard()) {
    orvant::openWindow(this, {.name = u"frmResults"_s,
                              .title = u"Таблица результатов"_s,
                              // outer 630 x 311 with the sizeable frame and caption
                              .size = {622, 284},
                              .position = QPoint(136, 164),
                              .fixedSize = false,
                              .font = orvant::msSansSerif()});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *label1 = new QLabel(u"Таблица результатов"_s, this);
    label1->setObjectName(u"Label1"_s);
    label1->setFont(orvant::msSansSerif(19, true));
    label1->setAlignment(Qt::AlignCenter);
    label1->setFixedHeight(24);
    layout->addWidget(label1);

    // The heading row is the grid's horizontal header; below it one row per record, or one
    // empty row when there is none.
    m_grid = new QTableView(this);
    m_grid->setModel(m_model);
    orvant::setUpStringGrid(m_grid, u"stringgridResults"_s, u"Таблица результатов"_s, 15,
                            /*headerRow=*/true);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->horizontalHeader()->setDefaultSectionSize(64);
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->horizontalHeader()->setFixedHeight(15); // the heading row is 15 px like the others
    m_grid->horizontalHeader()->setSectionsClickable(true);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmResults::sortBy);
    layout->addWidget(m_grid, 1);

    // Why the table may not hold every record: a role that cannot read, results not recorded.
    m_note = new QLabel(this);
    m_note->setObjectName(u"lblJournalNote"_s);
    m_note->setWordWrap(true);
    m_note->setContentsMargins(4, 2, 4, 2);
    form::setTextColor(m_note, form::Maroon);
    m_note->hide();
    layout->addWidget(m_note);
    // Where the results go and whether they are recorded, whatever the rows.
    m_where = new QLabel(this);
    m_where->setObjectName(u"lblJournalWhere"_s);
    m_where->setWordWrap(true);
    m_where->setContentsMargins(4, 1, 4, 1);
    m_where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_where->setAccessibleName(u"Куда записываются результаты"_s);
    m_where->setVisible(m_journal != nullptr);
    if (m_journal)
        m_where->setText(m_journal->stateText());
    layout->addWidget(m_where);

    auto *panel1 = new QWidget(this);
    panel1->setObjectName(u"Panel1"_s);
    panel1->setFixedHeight(28);
    layout->addWidget(panel1);
    // The buttons stand at fixed places, not in a layout. Each is 75 px wide, so Button2 at 96
    // ends at 171 and Button3 begins 3 px on, at 174; a longer caption or a new button means
    // moving those to its right.
    auto button = [panel1](const char *name, int x, const QString &text) {
        auto *b = new QPushButton(text, panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 3, 75, 22);
        return b;
    };
    connect(button("Button1", 8, u"Печать"_s), &QPushButton::clicked, this,
            &TfrmResults::Button1Click);
    form::separator(panel1, "Panel2", 88, 3, 3, 22);
    connect(button("Button2", 96, u"Очистить"_s), &QPushButton::clicked, this,
            &TfrmResults::Button2Click);
    connect(button("Button3", 174, u"Сохр. как"_s), &QPushButton::clicked, this,
            &TfrmResults::Button3Click);
    form::separator(panel1, "Panel3", 253, 3, 3, 22);
    QPushButton *ok = button("btnOk", 261, u"Закрыть"_s);
    connect(ok, &QPushButton::clicked, this, &TfrmResults::btnOkClick);
    // Only while a result of this session could be saved nowhere.
    m_saveLost = new QPushButton(u"Сохранить результат в файл…"_s, panel1);
    m_saveLost->setObjectName(u"btnSaveLost"_s);
    m_saveLost->setGeometry(344, 3, 180, 22);
    m_saveLost->hide();
    connect(m_saveLost, &QPushButton::clicked, this, &TfrmResults::saveLostClick);

    m_reload = new QTimer(this);
    m_reload->setObjectName(u"timerReload"_s);
    m_reload->setInterval(DefaultReloadMs);
    connect(m_reload, &QTimer::timeout, this, [this] {
        // A tick that comes while a load is still on is dropped, so a slow journal does not gather
        // a queue of reloads; the next tick tries again.
        if (!m_model->loading())
            refresh();
    });
    // Taken before the reset, because the reset clears the view's current cell and there would be
    // nothing left to remember.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &TfrmResults::rememberCurrent);
    connect(m_model, &ResultsTableModel::reloaded, this, &TfrmResults::showReloaded);

    if (m_journal) {
        // A new record appears at once while the window is open.
        connect(m_journal, &JournalThreadProxy::stateChanged, this, [this] {
            m_where->setText(m_journal->stateText());
            m_where->setToolTip(m_journal->stateDetails());
        });
        // A hidden window skips this, since showEvent() reads the table afresh anyway.
        connect(m_journal, &JournalThreadProxy::changed, this, [this] {
            if (isVisible())
                refresh();
        });
        connect(m_journal, &JournalThreadProxy::removed, this,
                [this](bool ok, const QString &text) {
                    // Only a failed removal needs a message box.
                    if (!ok)
                        message(text);
                });
    }

    // The analysis of these results, in a window of its own.
    auto *analysis = new QAction(u"Анализ результатов…"_s, this);
    analysis->setObjectName(u"actAnalysis"_s);
    analysis->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    analysis->setShortcutContext(Qt::WindowShortcut);
    // Until a function is set for opening the analysis, the action does nothing.
    connect(analysis, &QAction::triggered, this, [this] {
        if (m_openAnalysis)
            m_openAnalysis();
    });
    addAction(analysis);
    // The grid builds its context menu from its own actions, so the action is added here as well
    // as to the window.
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_grid->addAction(analysis);

    FormCreate();
}

TfrmResults::~TfrmResults() = default;

void TfrmResults::FormCreate() {
    const QStringList headings = orvant::journalHeadings();
    // Widths by column number. The loop runs over the headings and indexes this list, so there
    // must be no more headings than widths: a new heading needs its width here too.
    const int widths[] = {135, 135, 78, 73, 60, 64, 64};
    for (int column = 0; column < int(headings.size()); ++column)
        m_grid->setColumnWidth(column, widths[column]);
}

// The window is only hidden, so its sort order, column widths and dialogs are still there when it
// is shown again. Hiding also stops the reload timer.
void TfrmResults::btnOkClick() {
    hide();
}

void TfrmResults::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Read at once, because the timer's first tick comes only after a whole interval.
    refresh();
    m_reload->start();
}

void TfrmResults::hideEvent(QHideEvent *event) {
    m_reload->stop();
    QWidget::hideEvent(event);
}

int TfrmResults::reloadInterval() const {
    return m_reload->interval();
}

// Takes effect on a running timer too, which then starts counting anew.
void TfrmResults::setReloadInterval(int ms) {
    m_reload->setInterval(ms);
}

void TfrmResults::message(const QString &text) {
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    orvant::keepDialogAbove(&box);
    m_prompts.runMessageBox(box);
}

// Only asks for the rows. What depends on them belongs in showReloaded(), which runs when the
// model reports them loaded.
void TfrmResults::refresh() {
    if (m_journal)
        m_model->reload();
}

// The place is kept by the record's id and uid, not by its row number, since a reload can move it:
// a record at row 4 is found at row 5 after a new one has come in above it. Without a current cell
// only the scroll position counts.
void TfrmResults::rememberCurrent() {
    const QModelIndex current = m_grid->currentIndex();
    const ResultsTableModel::RowKey key = m_model->keyAt(current.row());
    m_kept = {key.id, key.uid, current.isValid() ? current.column() : 0,
              m_grid->verticalScrollBar()->value(), current.isValid()};
}

void TfrmResults::showReloaded() {
    // A reload keeps the row the user is on and where the table is scrolled to.
    if (m_kept.current) {
        // Negative when the record is no longer in the table; then no cell is made current.
        const int row = m_model->rowOf({m_kept.id, m_kept.uid});
        if (row >= 0)
            m_grid->setCurrentIndex(m_model->index(row, m_kept.column));
    }
    // Comes after setCurrentIndex(), which may scroll to bring its cell into view. The scroll bar
    // limits the value to its range if the table has become shorter.
    m_grid->verticalScrollBar()->setValue(m_kept.scrolled);
    QStringList notes;
    if (!m_model->complete() && !m_model->message().isEmpty())
        notes << m_model->message();
    if (m_journal) {
        // Either reason is enough: recording is off now, or it was off earlier and results from
        // then are still unrecorded.
        if (!m_journal->recording() || !m_journal->unrecorded().empty())
            notes << u"Флажок «Автоматически сохранять при выходе результаты на диск» снят: "
                     u"результаты этого сеанса показаны здесь, но в журнал не записываются."_s;
        if (!m_journal->lost().empty())
            notes << u"Результатов, не сохранённых ни в журнале, ни на этом компьютере: %1. "
                     u"Сохраните их кнопкой «Сохранить результат в файл…», пока программа "
                     u"открыта."_s.arg(m_journal->lost().size());
        m_where->setText(m_journal->stateText());
        m_where->setToolTip(m_journal->stateDetails());
    }
    m_note->setText(notes.join(u'\n'));
    // The note and the button below it are set anew at every reload, so they vanish once their
    // reason has gone.
    m_note->setVisible(!notes.isEmpty());
    m_saveLost->setVisible(m_journal && !m_journal->lost().empty());
}

void TfrmResults::saveLostClick() {
    // Checked again here, since the button's visibility dates from the last reload and the list
    // may have changed after it.
    if (!m_journal || m_journal->lost().empty())
        return;
    QFileDialog dialog(this);
    dialog.setObjectName(u"SaveLostDialog"_s);
    dialog.setIconProvider(orvant::nameOnlyIconProvider());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setWindowTitle(u"Сохранить результат в файл"_s);
    dialog.setNameFilters({u"Результаты ORvanT 2000 (*.json)"_s});
    dialog.setDefaultSuffix(u"json"_s);
    dialog.selectFile(u"orvant2k_result.json"_s);
    // The option is a negative one: false means the dialog does ask before it overwrites a file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    const QString file = m_prompts.runFileDialog(dialog);
    if (file.isEmpty())
        return;
    const orvant::Status status = m_journal->saveLost(file);
    message(status
                ? u"Результат сохранён в %1. Учитель может передать его в журнал: "
                  u"otbtool journal deliver --file ФАЙЛ."_s.arg(dialog.selectedFiles().constFirst())
                : status.message());
}

// A click on the column already sorted turns the order round, and another column starts ascending.
// Clicks on 2, 2 and 0 from a different column give ascending, descending, ascending. The
// comparison has to come before m_sortColumn is replaced.
void TfrmResults::sortBy(int column) {
    if (column == m_sortColumn)
        m_sortOrder = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    else
        m_sortOrder = Qt::AscendingOrder;
    m_sortColumn = column;
    m_grid->horizontalHeader()->setSortIndicatorShown(true);
    // The arrow is set from m_sortOrder, the same value the model gets, so the heading and the
    // rows cannot tell different orders.
    m_grid->horizontalHeader()->setSortIndicator(column, m_sortOrder);
    // The journal's thread puts the rows in that order; the table shows them when it has.
    m_model->setSort(column, m_sortOrder);
}

// Collects all rows of the model, not just those scrolled into view, and holds them in memory
// together. If reading fails, the error is logged and the rows read so far are returned.
QList<QStringList> TfrmResults::shownRows() const {
    QList<QStringList> rows;
    const orvant::Status status =
        m_model->forEachRow([&](const orvant::JournalRow &row, bool recorded) {
            rows << ResultsTableModel::cellsOf(row, recorded);
            return true;
        });
    if (!status)
        qWarning("%s", qPrintable(status.message()));
    return rows;
}

QStringList TfrmResults::shownUids() const {
    QStringList uids;
    m_model->forEachRow([&](const orvant::JournalRow &row, bool) {
        uids << row.record.uid;
        return true;
    });
    return uids;
}

QString TfrmResults::whereText() const {
    return m_where->text();
}

QString TfrmResults::note() const {
    // isHidden() tells whether the label itself was hidden, whereas isVisible() would also be
    // false whenever the window is not on screen.
    return m_note->isHidden() ? QString() : m_note->text();
}

// The dialog is made at the first call and kept. The filter's connection sits inside the same
// branch, so it is made once and not again at every save.
QFileDialog *TfrmResults::saveDialog() {
    if (!m_saveDialog) {
        orvant::fileDialog(m_saveDialog, this,
                           {.name = u"SaveDialog1"_s,
                            .title = u"Сохранить таблицу с результатами как..."_s,
                            .filters = {TblFilter, CsvFilter},
                            .save = true,
                            .defaultSuffix = u"tbl"_s,
                            .proposedName = u"orvant2k_results.tbl"_s,
                            .nameOnlyIcons = true,
                            .keepAbove = true});
        m_saveDialog->setSizeGripEnabled(true);
        // The proposed name follows the format chosen.
        connect(m_saveDialog, &QFileDialog::filterSelected, this, [this](const QString &filter) {
            // Choosing the CSV filter proposes orvant2k_results.csv, and going back to the other
            // proposes orvant2k_results.tbl; the default suffix changes along with the name.
            const QString suffix = filter == CsvFilter ? u"csv"_s : u"tbl"_s;
            m_saveDialog->setDefaultSuffix(suffix);
            m_saveDialog->selectFile(u"orvant2k_results."_s + suffix);
        });
    }
    return m_saveDialog;
}

// Printer and dialog are made at first use and kept, so settings chosen for one print are there
// for the next. The printer comes first because the dialog works on it by pointer.
QPrintDialog *TfrmResults::printDialog() {
    if (!m_printDialog) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer->setDocName(u"Таблица результатов"_s);
        m_printDialog = new QPrintDialog(m_printer.get(), this);
        m_printDialog->setObjectName(u"PrintDialog1"_s);
        m_printDialog->setWindowTitle(u"Печать таблицы результатов"_s);
        orvant::keepDialogAbove(m_printDialog);
    }
    return m_printDialog;
}

void TfrmResults::Button1Click() {
    QPrintDialog *dialog = printDialog();
    if (!m_prompts.runPrintDialog(*dialog))
        return;
    printTable(dialog->printer());
}

void TfrmResults::Button2Click() {
    // The count is taken once, both to leave an empty table alone and to tell the user how many
    // records are about to go.
    const int shown = m_model->records();
    if (shown == 0 || !m_journal)
        return;
    const QString question =
        u"Удалить из журнала показанные записи (%1)? Восстановить их будет нельзя."_s.arg(shown);
    QMessageBox box(QMessageBox::Question, windowTitle(), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(u"Да"_s);
    box.button(QMessageBox::No)->setText(u"Нет"_s);
    box.setDefaultButton(QMessageBox::No);
    orvant::keepDialogAbove(&box);
    // The outcome is not known here: a failure is reported through the journal's removed signal,
    // connected in the constructor.
    if (m_prompts.runMessageBox(box) == QMessageBox::Yes)
        m_model->removeAll();
}

void TfrmResults::Button3Click() {
    QFileDialog *dialog = saveDialog();
    QString fileName = m_prompts.runFileDialog(*dialog);
    if (fileName.isEmpty())
        return;
    // A name without an extension takes the chosen format's; a name with one says the format.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += dialog->selectedNameFilter() == CsvFilter ? u".csv"_s : u".tbl"_s;
    // From here the extension alone decides, in any letter case: results.CSV is written as CSV
    // even under the other filter, and any other extension, such as .txt, gives the Tbl format.
    const bool csv = QFileInfo(fileName).suffix().compare(u"csv"_s, Qt::CaseInsensitive) == 0;
    const orvant::Status status =
        saveTable(fileName, csv ? orvant::TableFormat::Csv : orvant::TableFormat::Tbl);
    if (!status)
        message(status.message());
}

orvant::Status TfrmResults::saveTable(const QString &fileName, orvant::TableFormat format) const {
    // Every row, streamed from the journal in the order shown: a table of any length.
    return m_model->save(fileName, format);
}

// Everything is measured before anything is drawn: first the column widths, then the row heights
// that follow from them, then the split into pages, whose count each footer needs. Measuring and
// drawing have to use the same fonts, padding and wrap flags, or texts would not fit the cells
// made for them. Lengths are in the printer's own pixels.
void TfrmResults::printTable(QPrinter *printer) const {
    QPainter painter;
    if (!painter.begin(printer))
        return;
    const QStringList headings = orvant::journalHeadings();
    const QList<QStringList> rows = shownRows();
    const double width = printer->width();
    const double height = printer->height();

    QFont body(font().family());
    body.setPointSizeF(9);
    QFont bold = body;
    bold.setBold(true);
    QFont title = body;
    title.setPointSizeF(14);
    title.setBold(true);
    // Measured for the printer and not the screen: 9 points are many more pixels at a printer's
    // resolution.
    const QFontMetricsF bodyMetrics(body, printer);
    const QFontMetricsF titleMetrics(title, printer);
    const double rowHeight = std::ceil(bodyMetrics.height() * 1.5);
    const double titleHeight = std::ceil(titleMetrics.height() * 1.4);
    const double top = titleHeight + rowHeight; // the title and the date line
    const double footer = rowHeight * 1.5;

    // Each column as wide as its widest text, then all stretched or shrunk together to the
    // page's width: the print is fitted to the page, and a text too long even then wraps
    // onto more lines of its row.
    const double pad = bodyMetrics.averageCharWidth() / 2;
    const QFontMetricsF boldMetrics(bold, printer);
    std::vector<double> natural;
    for (int c = 0; c < headings.size(); ++c) {
        double w = boldMetrics.horizontalAdvance(headings[c]);
        for (const QStringList &row : rows)
            w = std::max(w, bodyMetrics.horizontalAdvance(row.value(c)));
        // Padding on both sides, and one pixel more so that rounding does not wrap a text that
        // just fits.
        natural.push_back(w + 2 * pad + 1);
    }
    double total = 0;
    for (double w : natural)
        total += w;
    std::vector<double> widths = natural;
    // Natural widths of 100 and 300 on a page 800 wide are both doubled, to 200 and 600, so the
    // table fills the page in the same proportions.
    if (total <= width) {
        for (double &w : widths)
            w *= width / total;
    } else {
        // Too wide: the short columns stay whole, the long ones share what is left.
        double low = 0;
        double high = width;
        // Halves its way to the largest cap at which the columns still fit. For natural widths
        // 100, 200 and 900 on a page 600 wide it nears 300: the first two stay whole and the third
        // gets 300. Fifty halvings leave an error far below a pixel.
        for (int i = 0; i < 50; ++i) {
            const double cap = (low + high) / 2;
            double sum = 0;
            for (double w : natural)
                sum += std::min(w, cap);
            (sum > width ? high : low) = cap;
        }
        // low is the side that was found to fit, so the sum does not exceed the page; high may lie
        // just above it.
        for (double &w : widths)
            w = std::min(w, low);
    }
    // The left edge of each column and, at the end, the right edge of the last: column c lies
    // between x[c] and x[c + 1]. Widths of 200 and 600 give 0, 200, 800.
    std::vector<double> x{0};
    for (double w : widths)
        x.push_back(x.back() + w);
    // Taken once, so that all pages carry the same time even if the minute changes while printing.
    const QString printed =
        QLocale(QLocale::Russian).toString(QDateTime::currentDateTime(), u"dd.MM.yyyy HH:mm"_s);

    // Words wrap at spaces; a word wider than its cell breaks where it must.
    constexpr int wrap = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere;
    constexpr int wordWrap = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
    // Half a line of air for the whole cell, however many lines it has: one line of body text
    // comes to 1.5 line heights, the same as rowHeight, and three lines to 3.5.
    const double textLeading = bodyMetrics.height() * 0.5;
    // The bottom of the page's table; a row never grows past one page.
    const double tableBottom = height - footer;
    // One rowHeight is set aside for the heading row. The outer max keeps the limit at one row at
    // least, even on a page too low for the sum to stay positive.
    const double maxRow = std::max(rowHeight, tableBottom - top - rowHeight);
    // A single word too wide changes the whole text of its cell: in a cell 100 wide, words of 60
    // and 140 are both set with breaks anywhere. heightOf() and line() both ask here, so the
    // height reserved matches the text drawn.
    auto flagsFor = [&](const QFontMetricsF &metrics, const QString &text, double cellWidth) {
        for (const QString &word : text.split(u' ', Qt::SkipEmptyParts))
            if (metrics.horizontalAdvance(word) > cellWidth)
                return wrap;
        return wordWrap;
    };
    auto heightOf = [&](const QStringList &cells, const QFont &f) {
        const QFontMetricsF metrics(f, printer);
        double h = rowHeight;
        for (int c = 0; c < headings.size(); ++c) {
            const QString text = cells.value(c);
            // The width line() leaves for text after padding, held to at least 1 so that a very
            // narrow column still gives a usable rectangle.
            const double w = std::max(1.0, x[c + 1] - x[c] - 2 * pad);
            const QRectF bound =
                metrics.boundingRect(QRectF(0, 0, w, 1e6), flagsFor(metrics, text, w), text);
            h = std::max(h, std::ceil(bound.height() + textLeading));
        }
        // A text that needs more than maxRow gets a row of that height, and line() clips what lies
        // beyond.
        return std::min(h, maxRow);
    };
    auto line = [&](double y, double h, const QStringList &cells, const QFont &f) {
        painter.setFont(f);
        const QFontMetricsF metrics(f, printer);
        for (int c = 0; c < headings.size(); ++c) {
            const QRectF cell(x[c], y, x[c + 1] - x[c], h);
            painter.drawRect(cell);
            const QRectF text = cell.adjusted(pad, 0, -pad, 0);
            const QString value = cells.value(c);
            painter.save();
            // Keeps a text taller than its row from running over the rows below. The save and
            // restore around it lift the clip again, or the next cell could not be drawn.
            painter.setClipRect(cell);
            painter.drawText(text, flagsFor(metrics, value, text.width()), value);
            painter.restore();
        }
    };

    // The rows of each page, each as tall as its longest text.
    const double headingHeight = heightOf(headings, bold);
    // heights[r] belongs to rows[r]; the split into pages and the drawing both rely on the shared
    // index.
    std::vector<double> heights;
    for (const QStringList &row : rows)
        heights.push_back(heightOf(row, body));
    std::vector<std::pair<int, int>> pageRows; // [first, last) of each page
    for (int r = 0; r < static_cast<int>(rows.size());) {
        double y = top + headingHeight;
        const int first = r;
        // Rows are added while they end above the footer. With the table from 100 to 1000 and rows
        // of 400, 400 and 300, the first two end at 900 and the third would reach 1200, so the
        // pages are [0, 2) and [2, 3). The test r == first takes one row per page whatever its
        // height; without it a row too tall would keep the outer loop from ending.
        while (r < static_cast<int>(rows.size()) && (r == first || y + heights[r] <= tableBottom))
            y += heights[r++];
        pageRows.emplace_back(first, r);
    }
    // A table without rows still prints one page, with its title and headings.
    if (pageRows.empty())
        pageRows.emplace_back(0, 0);
    const int pages = static_cast<int>(pageRows.size());

    for (int page = 0; page < pages; ++page) {
        // The painter starts on the first page already, so only later pages are asked for.
        if (page > 0)
            printer->newPage();
        painter.setPen(QPen(Qt::black, 0));
        painter.setFont(title);
        painter.drawText(QRectF(0, 0, width, titleHeight), Qt::AlignCenter,
                         u"Таблица результатов"_s);
        painter.setFont(body);
        painter.drawText(QRectF(0, titleHeight, width, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         u"Дата печати: %1"_s.arg(printed));
        // The grey goes down first; filled after line() it would cover the heading's text and
        // borders.
        painter.fillRect(QRectF(0, top, width, headingHeight), QColor(230, 230, 230));
        line(top, headingHeight, headings, bold);
        double y = top + headingHeight;
        for (int r = pageRows[page].first; r < pageRows[page].second; ++r) {
            line(y, heights[r], rows[r], body);
            y += heights[r];
        }
        // Set again because on a page without rows the heading's bold font is still the current
        // one.
        painter.setFont(body);
        painter.drawText(QRectF(0, height - footer, width, footer), Qt::AlignCenter,
                         u"Страница %1 из %2"_s.arg(page + 1).arg(pages));
    }
    painter.end();
}

} // namespace orvant::tester
