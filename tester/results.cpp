#include "results.h"

#include "form_util.h"

#include "screen_fit.h"
#include "window_keys.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TfrmResults::TfrmResults(QWidget *parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(u"frmResults"_s);
    setWindowTitle(u"Таблица результатов"_s);
    setFont(orvant::msSansSerif());
    move(136, 164);
    resize(622, 284); // outer 630 x 311 with the sizeable frame and caption
    orvant::fitToScreenOnShow(this);
    orvant::closeOnEscape(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *label1 = new QLabel(u"Таблица результатов"_s, this);
    label1->setObjectName(u"Label1"_s);
    label1->setFont(orvant::msSansSerif(19, true));
    label1->setAlignment(Qt::AlignCenter);
    label1->setFixedHeight(24);
    layout->addWidget(label1);

    // The heading row is the grid's horizontal header; the one row below it stays empty.
    m_grid = new QTableWidget(1, 7, this);
    m_grid->setObjectName(u"stringgridResults"_s);
    m_grid->setAccessibleName(u"Таблица результатов"_s);
    // Tab leaves the grid, as in a string grid; the arrow keys move between its cells.
    m_grid->setTabKeyNavigation(false);
    m_grid->setFrameShape(QFrame::NoFrame);
    QPalette palette = m_grid->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window)); // the menu colour
    m_grid->setPalette(palette);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setMinimumSectionSize(1);
    m_grid->verticalHeader()->setDefaultSectionSize(15);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->horizontalHeader()->setDefaultSectionSize(64);
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->horizontalHeader()->setFixedHeight(15); // the heading row is 15 px like the others
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    layout->addWidget(m_grid, 1);

    auto *panel1 = new QWidget(this);
    panel1->setObjectName(u"Panel1"_s);
    panel1->setFixedHeight(28);
    layout->addWidget(panel1);
    auto button = [panel1](const char *name, int x, const QString &text) {
        auto *b = new QPushButton(text, panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 3, 75, 22);
        return b;
    };
    button("Button1", 8, u"Печать"_s);
    form::separator(panel1, "Panel2", 88, 3, 3, 22);
    button("Button2", 96, u"Очистить"_s);
    button("Button3", 174, u"Сохр. как"_s);
    form::separator(panel1, "Panel3", 253, 3, 3, 22);
    QPushButton *ok = button("btnOk", 261, u"Закрыть"_s);
    connect(ok, &QPushButton::clicked, this, &TfrmResults::btnOkClick);

    // Kept for a table file that the program does not write; nothing opens it.
    m_saveDialog = new QFileDialog(this);
    m_saveDialog->setObjectName(u"SaveDialog1"_s);
    m_saveDialog->setAcceptMode(QFileDialog::AcceptSave);
    m_saveDialog->setDefaultSuffix(u"tbl"_s);
    m_saveDialog->selectFile(u"orvant2k_results.tbl"_s);
    m_saveDialog->setNameFilter(u"ORvanT 2000 table results file (*.tbl)"_s);
    m_saveDialog->setWindowTitle(u"Сохранить таблицу с результатами как..."_s);
    m_saveDialog->setOption(QFileDialog::DontConfirmOverwrite, false);

    FormCreate();
}

void TfrmResults::FormCreate() {
    const QString headings[] = {u"Имя"_s,          u"Название теста"_s, u"Оц./макс./%"_s,
                                u"Начало теста"_s, u"Затрачено"_s,      u"Дата"_s,
                                u"Коммент."_s};
    const int widths[] = {135, 135, 78, 73, 60, 64, 64};
    for (int column = 0; column < 7; ++column) {
        m_grid->setHorizontalHeaderItem(column, new QTableWidgetItem(headings[column]));
        m_grid->setColumnWidth(column, widths[column]);
    }
}

void TfrmResults::btnOkClick() {
    hide();
}
