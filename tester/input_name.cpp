#include "tester/input_name.h"

#include "base/base_model.h"
#include "run/run_model.h"
#include "run/sys_utl.h"
#include "tester/form_util.h"

#include "ui/grid_kit.h"
#include "ui/window_kit.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace orvant::tester {

TfrmInputName::TfrmInputName(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    orvant::openWindow(this, {.name = u"frmInputName"_s,
                              .title = u"Введите свое имя"_s,
                              .size = {309, 226},
                              .position = QPoint(227, 165),
                              .font = orvant::msSansSerif()});

    // Created first: it is first in the tab order.
    m_ok = new QPushButton(u"Принять"_s, this);
    m_ok->setObjectName(u"btnOk"_s);
    m_ok->setGeometry(120, 196, 75, 25);
    connect(m_ok, &QPushButton::clicked, this, &TfrmInputName::btnOkClick);

    auto *label2 = form::label(this, "Label2", 79, 1, u"Информация о базе:"_s);
    label2->setFont(orvant::msSansSerif(11, true));
    label2->adjustSize();

    m_grid = new QTableWidget(9, 2, this);
    orvant::setUpStringGrid(m_grid, u"sgridInfo"_s, u"Информация о базе"_s, 15);
    m_grid->setGeometry(3, 17, 297, 151);
    m_grid->setFont(orvant::formFont(u"Tahoma"_s, 11));
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFocusPolicy(Qt::NoFocus);
    m_grid->setWordWrap(false);
    // Nine rows of 15 px fill the grid above the separator; what is wider is cut off.
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setItemDelegate(new orvant::PlainCellDelegate(m_grid));

    form::separator(this, "Panel1", 1, 162, 305, 3);
    QLabel *label1 = form::label(this, "Label1", 0, 172, u"Введите ваше имя:"_s);
    m_name = new QLineEdit(unknownStudentName(), this);
    m_name->setObjectName(u"editInputName"_s);
    label1->setBuddy(m_name);
    m_name->setGeometry(101, 169, 204, 21);
    setTabOrder(m_ok, m_name);

    FormCreate();
}

void TfrmInputName::FormCreate() {
    const QString rows[] = {
        u"Название базы"_s,  u"Краткое описание"_s,         u"Имя создателя"_s,
        u"Версия"_s,         u"# бальная система"_s,        u"Зачетный балл"_s,
        u"Всего вопросов"_s, u"Ограничение на весь тест"_s, u"Ограничение на ответ"_s};
    for (int row = 0; row < 9; ++row) {
        auto *item = new QTableWidgetItem(rows[row]);
        // The left column is the grid's fixed column: drawn like a button face.
        item->setBackground(palette().color(QPalette::Button));
        item->setData(orvant::FixedCellRole, true);
        m_grid->setItem(row, 0, item);
        m_grid->setItem(row, 1, new QTableWidgetItem);
    }
    m_grid->setColumnWidth(0, 138);
    m_grid->setColumnWidth(1, 190);
}

void TfrmInputName::showSummary(const orvant::BaseDocument &document) {
    const orvant::TBaseHeader &h = document.Header;
    const QString values[] = {
        h.BaseName.toString(),
        h.Description.toString(),
        h.CreatorName.toString(),
        h.Version.toString(),
        QString::number(h.BallSys),
        QString::number(h.ValidBall),
        QString::number(orvant::runCount(document)),
        u"%1мин. %2сек."_s.arg(h.TimeAllMin).arg(h.TimeAllSec),
        u"%1сек."_s.arg(h.TimeOne),
    };
    for (int row = 0; row < 9; ++row)
        m_grid->item(row, 1)->setText(values[row]);
}

QString TfrmInputName::userName() const {
    return m_name->text();
}

void TfrmInputName::btnOkClick() {
    close();
}

void TfrmInputName::closeEvent(QCloseEvent *event) {
    if (m_nameCheck && !m_nameCheck(userName())) {
        event->ignore();
        selectName();
        return;
    }
    event->accept();
    emit closed();
}

void TfrmInputName::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    selectName();
    m_selectOnActivation = true;
}

// The name is what the student types first: typing replaces the name shown, and Enter takes
// it. "Принять" stays first in the tab order.
void TfrmInputName::selectName() {
    m_name->setFocus(Qt::OtherFocusReason);
    m_name->selectAll();
}

bool TfrmInputName::event(QEvent *event) {
    // Digits belong to the name and Enter takes it; neither acts on the run from here.
    if (form::claimRunKeys(event))
        return true;
    const bool handled = QWidget::event(event);
    // The window manager may hand the focus round the windows before this one is active;
    // the first activation after showing selects the name again.
    if (event->type() == QEvent::WindowActivate && m_selectOnActivation) {
        m_selectOnActivation = false;
        selectName();
    }
    return handled;
}

void TfrmInputName::keyPressEvent(QKeyEvent *event) {
    // Enter takes the name, whichever control has the focus.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        btnOkClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace orvant::tester
