#include "current_results.h"

#include "form_util.h"
#include "main_window.h"
#include "pictures.h"

#include <QAction>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A list box: while no row is chosen, the first Up or Down chooses the row under the focus
// frame instead of passing it by (the frame sits on the first row once the list has the
// focus, so Down would otherwise skip that row, and with one row choose nothing).
class ListBox : public QListWidget {
protected:
    void keyPressEvent(QKeyEvent *event) override {
        const bool step = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
        if (step && count() > 0 && selectedItems().isEmpty()) {
            setCurrentRow(std::max(currentRow(), 0), QItemSelectionModel::ClearAndSelect);
            return;
        }
        QListWidget::keyPressEvent(event);
    }
};

} // namespace

TfrmCurrentResults::TfrmCurrentResults(TfrmMain *main, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint)
    , m_main(main) {
    setObjectName(u"frmCurrentResults"_s);
    setWindowTitle(u"Результаты теста по теме:"_s);
    setFont(orvant::msSansSerif());
    move(90, 135);
    setFixedSize(541, 324);

    const QFont bold = orvant::msSansSerif(11, true);
    const QFont bold13 = orvant::msSansSerif(13, true);
    const QFont tahoma13 = orvant::formFont(u"Tahoma"_s, 13, true);

    auto heading = [&](const char *name, int y, const QString &text, const QFont &font) {
        QLabel *l = form::label(this, name, 0, y, text);
        l->setFont(font);
        l->adjustSize();
        return l;
    };
    auto value = [&](const char *name, int y, const QFont &font, const QColor *colour) {
        QLabel *l = form::label(this, name, 168, y);
        l->setFont(font);
        if (colour)
            form::setTextColor(l, *colour);
        return l;
    };

    heading("Label1", 0, u"Имя тестируемого(й):"_s, bold13);
    value("lblName", 0, bold13, &form::Red);
    form::separator(this, "Panel1", 0, 18, 535, 4);
    heading("Label2", 24, u"Название теста:"_s, bold);
    value("lblTestName", 24, bold, nullptr);
    heading("Label4", 40, u"Описание теста:"_s, bold);
    value("lblTestDescription", 40, bold, nullptr);
    heading("Label3", 56, u"Затрачено времени:"_s, bold);
    value("lblTimeElapsed", 56, bold, nullptr);
    heading("Label8", 72, u"Всего вопросов в тесте:"_s, bold);
    value("lblQuestsTotal", 72, bold, &form::Navy);
    heading("Label5", 88, u"Пройдено вопросов:"_s, bold);
    value("lblQuestsViewed", 88, bold, &form::Navy);
    heading("Label7", 104, u"Правильных ответов:"_s, bold);
    value("lblRightAnswers", 104, bold, &form::Green);
    heading("Label6", 120, u"Неправильных ответов:"_s, bold);
    value("lblWrongAnswers", 120, bold, &form::Red);
    form::separator(this, "Panel2", 1, 136, 535, 4);
    heading("lblOcenka", 144, QString(), tahoma13);
    heading("lblVerdict", 160, QString(), tahoma13);

    auto *big = new QLabel(this);
    big->setObjectName(u"lblOcenkaBig"_s);
    big->setFont(orvant::formFont(u"Tahoma"_s, 96, true));
    big->setGeometry(464, 16, 73, 105);
    big->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *group = new QGroupBox(u"Номер ошибки (раздел для изучения по данной теме):"_s, this);
    group->setObjectName(u"GroupBox1"_s);
    group->setFont(bold);
    group->setGeometry(0, 184, 369, 137);
    auto *scroll = new QScrollArea(group);
    scroll->setObjectName(u"ScrollBox1"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setGeometry(8, 16, 353, 113);
    scroll->setWidgetResizable(true);
    m_wrongAnswers = new ListBox;
    m_wrongAnswers->setObjectName(u"lbWrongAnswers"_s);
    m_wrongAnswers->setFont(orvant::msSansSerif());
    m_wrongAnswers->setSortingEnabled(false);
    m_wrongAnswers->setUniformItemSizes(true);
    m_wrongAnswers->setWordWrap(false);
    m_wrongAnswers->setTextElideMode(Qt::ElideNone);
    // A list box scrolls down only; a long row is cut off at the right edge.
    m_wrongAnswers->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_wrongAnswers->setItemDelegate(new form::PlainCellDelegate(m_wrongAnswers));
    scroll->setWidget(m_wrongAnswers);

    auto *jump = new QPushButton(QIcon(pictures::pageMagnifier()), u"Перейти по ссылке"_s, this);
    jump->setObjectName(u"btnHelpJump"_s);
    jump->setGeometry(376, 189, 129, 31);
    connect(jump, &QPushButton::clicked, this, &TfrmCurrentResults::btnHelpJumpClick);
    auto *theme = new QPushButton(QIcon(pictures::openBook()), u"Читать тему"_s, this);
    theme->setObjectName(u"btnThemeHelp"_s);
    theme->setGeometry(376, 221, 129, 100);
    connect(theme, &QPushButton::clicked, this, &TfrmCurrentResults::btnThemeHelpClick);
    auto *close = new QToolButton(this);
    close->setObjectName(u"btnClose"_s);
    close->setIcon(QIcon(pictures::verticalClose()));
    close->setIconSize(QSize(20, 62));
    close->setGeometry(512, 189, 25, 132);
    close->setToolTip(u"Закрыть"_s);
    connect(close, &QToolButton::clicked, this, &TfrmCurrentResults::btnCloseClick);
    // The close button takes no focus; Esc closes the window from the keyboard.
    auto *escape = new QAction(this);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(escape, &QAction::triggered, this, &TfrmCurrentResults::btnCloseClick);
    addAction(escape);
}

QLabel *TfrmCurrentResults::valueLabel(const char *name) const {
    return findChild<QLabel *>(QString::fromLatin1(name));
}

void TfrmCurrentResults::btnCloseClick() {
    close();
}

void TfrmCurrentResults::btnThemeHelpClick() {
    if (HelpService *help = m_main->help())
        help->helpContents(m_main->document().Header.HelpFileName.toString());
}

void TfrmCurrentResults::btnHelpJumpClick() {
    const int row = m_wrongAnswers->currentRow();
    if (row < 0 || !m_wrongAnswers->item(row)->isSelected())
        return;
    const orvant::BaseDocument &document = m_main->document();
    m_main->setHelpFile(document.Header.HelpFileName.toString());
    const QStringList &indexes = m_main->run().WrongQuestIndexes;
    if (row >= indexes.size())
        return;
    bool ok = false;
    const int index = indexes.at(row).toInt(&ok);
    // The row may point past a base opened since the evaluation, or at a question without
    // answers: there is no topic to show then.
    if (!ok || index < 0 || index >= static_cast<int>(document.Base.size()))
        return;
    const orvant::TDataBase &question = document.Base[static_cast<std::size_t>(index)];
    if (question.Answers.empty() || m_main->helpFile().isEmpty())
        return;
    if (HelpService *help = m_main->help())
        help->helpJump(m_main->helpFile(), question.Answers.front().HelpSection.toString());
}
