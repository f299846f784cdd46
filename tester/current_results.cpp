#include "tester/current_results.h"

#include "run/run_model.h"
#include "tester/button_icons.h"
#include "tester/form_util.h"
#include "ui/help.h"

#include "ui/grid_kit.h"
#include "ui/window_kit.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orvant::tester {

TfrmCurrentResults::TfrmCurrentResults(const TestRunModel *run, HelpService *help, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint)
    , m_run(run)
    , m_help(help) {
    orvant::openWindow(this, {.name = u"frmCurrentResults"_s,
                              .title = u"Результаты теста по теме:"_s,
                              .size = {FormWidth, 324},
                              .position = QPoint(90, 135),
                              .font = orvant::msSansSerif()});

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
    // A grade of 2.5 reads 3 above and fails against 3; the exact figure beside it says why.
    m_exact = heading("lblOcenkaExact", 144, QString(), tahoma13);
    m_exact->hide();

    m_big = new QLabel(this);
    m_big->setObjectName(u"lblOcenkaBig"_s);
    m_big->setFont(orvant::formFont(u"Tahoma"_s, 96, true));
    m_big->setGeometry(464, 16, 73, 105);
    m_big->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *group = new QGroupBox(u"Номер ошибки (раздел для изучения по данной теме):"_s, this);
    group->setObjectName(u"GroupBox1"_s);
    group->setFont(bold);
    group->setGeometry(0, 184, 369, 137);
    auto *scroll = new QScrollArea(group);
    scroll->setObjectName(u"ScrollBox1"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setGeometry(8, 16, 353, 113);
    scroll->setWidgetResizable(true);
    m_wrongAnswers =
        new orvant::ListBox<QListWidget>(int(orvant::ListBoxHabit::FirstStepChoosesCurrent));
    m_wrongAnswers->setObjectName(u"lbWrongAnswers"_s);
    m_wrongAnswers->setAccessibleName(group->title());
    m_wrongAnswers->setFont(orvant::msSansSerif());
    m_wrongAnswers->setSortingEnabled(false);
    m_wrongAnswers->setWordWrap(false);
    m_wrongAnswers->setTextElideMode(Qt::ElideNone);
    // A row keeps to one line; the topic at its end is what the student needs, so a row wider
    // than the list scrolls sideways (rows differ in width, hence no uniform item sizes) and
    // shows its whole text as a tooltip.
    m_wrongAnswers->setUniformItemSizes(false);
    m_wrongAnswers->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_wrongAnswers->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_wrongAnswers->setItemDelegate(new orvant::PlainCellDelegate(m_wrongAnswers));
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
    close->setAccessibleName(u"Закрыть"_s);
    connect(close, &QToolButton::clicked, this, &TfrmCurrentResults::btnCloseClick);
    // The window opens with the focus on "Закрыть" (Esc closes it too): a screen reader
    // starts on the control that ends the result, not on the frame round the list.
    close->setFocusPolicy(Qt::StrongFocus);
    m_close = close;
    connect(m_run, &TestRunModel::finished, this, &TfrmCurrentResults::showEvaluation);
}

QLabel *TfrmCurrentResults::valueLabel(const char *name) const {
    return findChild<QLabel *>(QString::fromLatin1(name));
}

void TfrmCurrentResults::setBigGrade(const QString &text) {
    // The right edge stays where the window's table puts it (less what a narrow screen takes
    // away); only the left edge moves.
    const int right = 464 + 73 - narrowedBy();
    const int width = std::max(73, m_big->fontMetrics().horizontalAdvance(text) + 2);
    m_big->setGeometry(right - width, 16, width, 105);
    m_big->setText(text);
}

int TfrmCurrentResults::narrowedBy() const {
    return std::clamp(FormWidth - width(), 0, 200);
}

// On a screen narrower than the form (1024 x 768 at a scale factor of 2) the window is made
// narrower: the buttons and the big grade keep to its right edge, and the list of errors gives
// up the width, so "Закрыть" stays on screen.
void TfrmCurrentResults::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const int shift = narrowedBy();
    auto place = [this](const char *name, const QRect &geometry) {
        if (auto *w = findChild<QWidget *>(QString::fromLatin1(name)))
            w->setGeometry(geometry);
    };
    place("Panel1", QRect(0, 18, 535 - shift, 4));
    place("Panel2", QRect(1, 136, 535 - shift, 4));
    place("GroupBox1", QRect(0, 184, 369 - shift, 137));
    place("ScrollBox1", QRect(8, 16, 353 - shift, 113));
    place("btnHelpJump", QRect(376 - shift, 189, 129, 31));
    place("btnThemeHelp", QRect(376 - shift, 221, 129, 100));
    place("btnClose", QRect(512 - shift, 189, 25, 132));
    if (m_big)
        setBigGrade(m_big->text());
}

void TfrmCurrentResults::setExactGrade(const QString &exact) {
    if (exact.isEmpty()) {
        m_exact->clear();
        m_exact->hide();
        return;
    }
    const QLabel *sentence = valueLabel("lblOcenka");
    form::setAutoText(m_exact, u"(точная оценка %1)"_s.arg(exact));
    m_exact->move(sentence->x() + sentence->width() + 6, sentence->y());
    m_exact->show();
}

void TfrmCurrentResults::showEvaluation(const Evaluation &evaluation) {
    m_evaluation.emplace(evaluation);
    const Evaluation &e = *m_evaluation;
    const Evaluation::Texts &t = e.texts;
    setWindowTitle(t.caption);
    auto set = [this](const char *name, const QString &text) {
        form::setAutoText(valueLabel(name), text);
    };
    set("lblName", e.userName);
    set("lblTestName", e.baseName);
    set("lblTestDescription", e.description);
    set("lblTimeElapsed", t.elapsed);
    set("lblQuestsTotal", t.total);
    set("lblQuestsViewed", t.viewed);
    set("lblRightAnswers", t.right);
    set("lblWrongAnswers", t.wrong);
    setBigGrade(t.bigGrade);
    set("lblOcenka", t.grade);
    setExactGrade(t.exact);
    set("lblVerdict", t.verdictSentence);
    m_wrongAnswers->clear();
    for (const WrongAnswerRow &row : e.rows)
        addWrongAnswer(row);
    show();
    raise();
    activateWindow();
    m_close->setFocus(Qt::ActiveWindowFocusReason);
}

void TfrmCurrentResults::addWrongAnswer(const WrongAnswerRow &row) {
    const QString &text = row.text;
    auto *item = new QListWidgetItem(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    item->setData(Qt::UserRole, text);
    // As rich text, so that a question's own "<" or "&" cannot turn into markup.
    item->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    item->setSizeHint(QSize(m_wrongAnswers->fontMetrics().horizontalAdvance(item->text()) + 4, 13));
    m_wrongAnswers->addItem(item);
}

void TfrmCurrentResults::btnCloseClick() {
    close();
}

void TfrmCurrentResults::btnThemeHelpClick() {
    if (m_help)
        m_help->helpContents(m_run->document().Header.HelpFileName.toString());
}

// The row keeps its topic and the help file of the base it was evaluated with: by the time it
// is opened the questions may have been shuffled again or another base opened.
void TfrmCurrentResults::btnHelpJumpClick() {
    const int row = m_wrongAnswers->currentRow();
    if (!m_evaluation || row < 0 || !m_wrongAnswers->item(row)->isSelected() ||
        static_cast<std::size_t>(row) >= m_evaluation->rows.size())
        return;
    const QString &helpFile = m_evaluation->helpFile;
    const WrongAnswerRow &wrong = m_evaluation->rows[static_cast<std::size_t>(row)];
    emit helpFileChosen(helpFile);
    if (!wrong.hasTopic || helpFile.isEmpty())
        return;
    if (m_help)
        m_help->helpJump(helpFile, wrong.topic);
}

} // namespace orvant::tester
