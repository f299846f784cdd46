/*
 * Builds the dialog that edits the open base's details and moves values between its controls and
 * the document's header. The constructor places the controls, connects their signals and ends with
 * FormCreate, which fills the grid and applies the starting scale. fillFromHeader and showDefaults
 * load the controls; btnOkClick checks the texts, writes the header, hides the dialog and emits
 * headerAccepted. Cancelling or closing hides it and leaves the header as it was. The slider
 * governs the pass mark's maximum, so it has to be set before the pass mark.
 */
#include "editor/info.h"

#include "editor/up_down.h"

#include "ui/form_fonts.h"
#include "ui/grid_kit.h"
#include "ui/window_kit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace orvant::editor {

namespace {

// Upper end of the time counters and the question counter. A base can hold more questions than
// this; 0 then stands for all of them.
constexpr int CounterMax = 254;
// Ends of the scale: the slider's range and the bounds that fillFromHeader holds a stored scale
// to. scaleCaption has a case for both ends, so moving one means revisiting its captions.
constexpr int ScaleMin = 2;
constexpr int ScaleMax = 10;

QFont fontOfHeight(const QFont &base, int pixels) {
    QFont font = base;
    font.setPixelSize(pixels);
    return font;
}

QLabel *label(QWidget *parent, const QString &name, const QString &text, const QRect &geometry) {
    auto *result = new QLabel(text, parent);
    result->setObjectName(name);
    result->setGeometry(geometry);
    return result;
}

// The static text beside a counter: centred, sunken, fixed size, a large font.
QLabel *staticBox(QWidget *parent, const QString &name, const QRect &geometry, int fontPixels,
                  const QString &text) {
    QLabel *result = label(parent, name, text, geometry);
    result->setAlignment(Qt::AlignCenter);
    result->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    result->setFont(fontOfHeight(result->font(), fontPixels));
    return result;
}

UpDown *counter(QWidget *parent, const QString &name, const QRect &geometry, int minimum,
                int maximum, int position, QLabel *associate) {
    auto *result = new UpDown(parent);
    result->setObjectName(name);
    result->setGeometry(geometry);
    result->setRange(minimum, maximum);
    result->setValue(position);
    result->setAssociate(associate);
    return result;
}

QGroupBox *groupBox(QWidget *parent, const QString &name, const QString &title,
                    const QRect &geometry) {
    auto *result = new QGroupBox(title, parent);
    result->setObjectName(name);
    result->setGeometry(geometry);
    return result;
}

QFrame *rule(QWidget *parent, const QString &name, const QRect &geometry) {
    auto *result = new QFrame(parent);
    result->setObjectName(name);
    result->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    result->setGeometry(geometry);
    return result;
}

// A click on the current cell opens its editor at once. The view's own SelectedClicked waits
// for a double-click interval first and drops the keys typed meanwhile.
class StringGrid : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

protected:
    // Notes whether the press lands on the cell that was current already. This has to be worked
    // out before the base class runs, since that can move the current cell to the pressed one, and
    // a first click on another cell would then look like a click on the current one.
    void mousePressEvent(QMouseEvent *event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        m_pressedOnCurrent = event->button() == Qt::LeftButton && index.isValid() &&
                             index == currentIndex() && state() != EditingState;
        QTableWidget::mousePressEvent(event);
    }
    // Opens the editor when press and release fall on the same current cell, with the left button,
    // no modifier key and no editor open yet. Example: with row 0 current, a click on row 2 makes
    // it current and opens nothing; the next click there opens the editor.
    void mouseReleaseEvent(QMouseEvent *event) override {
        QTableWidget::mouseReleaseEvent(event);
        const QModelIndex index = indexAt(event->position().toPoint());
        if (m_pressedOnCurrent && event->button() == Qt::LeftButton &&
            event->modifiers() == Qt::NoModifier && index == currentIndex() &&
            state() != EditingState)
            edit(index);
        m_pressedOnCurrent = false;
    }

private:
    bool m_pressedOnCurrent = false;
};

// The characters of text that Windows-1251 lacks, each once, in the order they come.
QStringList unstorable(const QString &text) {
    // Goes by code point and not by QChar, so a character that takes two UTF-16 units is tested
    // and listed as one. Example: "Ω1Ω" gives the single entry "Ω", since 1 fits and the second Ω
    // is already listed.
    QStringList result;
    for (const char32_t c : text.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        if (!orvant::fits1251(character) && !result.contains(character))
            result << character;
    }
    return result;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &text,
                    const QRect &geometry) {
    auto *result = new QPushButton(text, parent);
    result->setObjectName(name);
    result->setGeometry(geometry);
    // Neither button answers Enter or Escape.
    result->setAutoDefault(false);
    result->setDefault(false);
    return result;
}

} // namespace

// Controls sit at fixed pixel positions without layouts, so a change of size or font may need new
// rectangles. Labels are built before the counters that take them. Nothing is read from the header
// here: the dialog holds built-in defaults until fillFromHeader runs.
TfrmInfo::TfrmInfo(orvant::BaseDocument &document, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_document(document)
    , m_prompts(orvant::Prompts::standard()) {
    const QFont font = orvant::msSansSerif();
    orvant::openWindow(this, {.name = u"frmInfo"_s,
                              .title = u"Информация о базе"_s,
                              .size = {308, 344},
                              .position = QPoint(263, 100),
                              .font = font});

    sgridInfo = new StringGrid(4, 2, this);
    orvant::setUpStringGrid(sgridInfo, u"sgridInfo"_s, u"Сведения о базе"_s, 18);
    sgridInfo->setGeometry(5, 0, 297, 81);
    sgridInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgridInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgridInfo->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Long texts are cut off at the cell's edge, as in a string grid.
    sgridInfo->setWordWrap(false);
    sgridInfo->setTextElideMode(Qt::ElideNone);
    sgridInfo->setItemDelegate(new orvant::FixedColumnDelegate(1, sgridInfo));
    sgridInfo->setEditTriggers(QAbstractItemView::DoubleClicked |
                               QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);

    QGroupBox *GroupBox1 =
        groupBox(this, u"GroupBox1"_s, u"Cкольки бальная система:"_s, QRect(2, 81, 209, 57));
    trackBallSys = new QSlider(Qt::Horizontal, GroupBox1);
    trackBallSys->setObjectName(u"trackBallSys"_s);
    trackBallSys->setAccessibleName(u"Cкольки бальная система"_s);
    trackBallSys->setGeometry(4, 14, 166, 17);
    trackBallSys->setRange(ScaleMin, ScaleMax);
    // Set before the signal is connected, so trackBallSysChange doesn't run for it; the call at
    // the end of FormCreate makes up for that and narrows the pass mark's maximum from 10 to 5.
    trackBallSys->setValue(5);
    trackBallSys->setTickPosition(QSlider::TicksBelow);
    trackBallSys->setTickInterval(1);
    trackBallSys->setPageStep(1);
    staticText = staticBox(GroupBox1, u"staticText"_s, QRect(172, 15, 33, 33), 24, u"5"_s);
    Label1 = label(GroupBox1, u"Label1"_s, QString(), QRect(6, 31, 164, 25));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    QGroupBox *GroupBox3 =
        groupBox(this, u"GroupBox3"_s, u"Зачетный балл:"_s, QRect(213, 81, 94, 57));
    staticTextValidBall =
        staticBox(GroupBox3, u"staticTextValidBall"_s, QRect(12, 16, 33, 33), 24, u"3"_s);
    updownValidBall = counter(GroupBox3, u"updownValidBall"_s, QRect(47, 16, 33, 33), 1, ScaleMax,
                              3, staticTextValidBall);
    updownValidBall->setAccessibleName(u"Зачетный балл"_s);

    QGroupBox *GroupBox2 =
        groupBox(this, u"GroupBox2"_s, u"Ограничение по времени:"_s, QRect(2, 138, 305, 78));
    QLabel *Label2 = label(GroupBox2, u"Label2"_s, u"На весь тест\n(0 - без ограничения)"_s,
                           QRect(6, 14, 122, 26));
    Q_UNUSED(Label2);
    label(GroupBox2, u"Label3"_s, u"мин."_s, QRect(132, 20, 24, 14));
    staticMin = staticBox(GroupBox2, u"staticMin"_s, QRect(158, 14, 25, 25), 16, u"0"_s);
    UpDownTimeAllMin = counter(GroupBox2, u"UpDownTimeAllMin"_s, QRect(183, 14, 17, 25), 0,
                               CounterMax, 0, staticMin);
    UpDownTimeAllMin->setAccessibleName(u"На весь тест, минут"_s);
    UpDownTimeAllMin->setAccessibleDescription(u"0 - без ограничения"_s);
    QLabel *Label4 = label(GroupBox2, u"Label4"_s, u"сек."_s, QRect(210, 20, 24, 14));
    Label4->setFont(fontOfHeight(Label4->font(), 8));
    staticSec = staticBox(GroupBox2, u"staticSec"_s, QRect(236, 14, 25, 25), 16, u"0"_s);
    UpDownTimeAllSec = counter(GroupBox2, u"UpDownTimeAllSec"_s, QRect(261, 14, 17, 25), 0,
                               CounterMax, 0, staticSec);
    UpDownTimeAllSec->setAccessibleName(u"На весь тест, секунд"_s);
    UpDownTimeAllSec->setAccessibleDescription(u"0 - без ограничения"_s);
    rule(GroupBox2, u"Panel1"_s, QRect(32, 42, 241, 3));
    label(GroupBox2, u"Label5"_s, u"На каждый вопрос\n(0 - без ограничения)"_s,
          QRect(6, 47, 122, 26));
    StaticOne = staticBox(GroupBox2, u"StaticOne"_s, QRect(158, 47, 25, 25), 16, u"0"_s);
    UpDownTimeOne =
        counter(GroupBox2, u"UpDownTimeOne"_s, QRect(183, 47, 17, 25), 0, CounterMax, 0, StaticOne);
    UpDownTimeOne->setAccessibleName(u"На каждый вопрос, секунд"_s);
    UpDownTimeOne->setAccessibleDescription(u"0 - без ограничения"_s);
    label(GroupBox2, u"Label6"_s, u"секунды"_s, QRect(210, 53, 60, 14));

    QGroupBox *GroupBox4 =
        groupBox(this, u"GroupBox4"_s, u"Дополнительные функции:"_s, QRect(2, 216, 201, 128));
    checkShuffle = new QCheckBox(u"Выбор вопросов в тесте наугад"_s, GroupBox4);
    checkShuffle->setObjectName(u"checkShuffle"_s);
    checkShuffle->setGeometry(6, 16, 190, 17);
    label(GroupBox4, u"Label7"_s, u"Сколько вопросов \nиспользовать"_s, QRect(6, 38, 110, 26));
    staticUsedQuestsNum =
        staticBox(GroupBox4, u"staticUsedQuestsNum"_s, QRect(122, 38, 25, 25), 16, u"0"_s);
    UpDownUsedQuestsNum = counter(GroupBox4, u"UpDownUsedQuestsNum"_s, QRect(147, 38, 17, 25), 0,
                                  CounterMax, 0, staticUsedQuestsNum);
    UpDownUsedQuestsNum->setAccessibleName(u"Сколько вопросов использовать"_s);
    UpDownUsedQuestsNum->setAccessibleDescription(u"0 - все"_s);
    UpDownUsedQuestsNum->setEnabled(false);
    label(GroupBox4, u"Label8"_s, u"(0 - все)"_s, QRect(116, 64, 60, 14));
    label(GroupBox4, u"Label9"_s, u"Подключаемый файл справки:"_s, QRect(6, 82, 180, 14));
    editHelpFileName = new QLineEdit(GroupBox4);
    editHelpFileName->setObjectName(u"editHelpFileName"_s);
    editHelpFileName->setAccessibleName(u"Подключаемый файл справки"_s);
    editHelpFileName->setGeometry(6, 98, 177, 21);

    btnCancel = button(this, u"btnCancel"_s, u"Отмена"_s, QRect(230, 268, 57, 25));
    btnOk = button(this, u"btnOk"_s, u"Принять"_s, QRect(230, 304, 57, 25));

    connect(trackBallSys, &QSlider::valueChanged, this, &TfrmInfo::trackBallSysChange);
    connect(checkShuffle, &QCheckBox::toggled, this, &TfrmInfo::checkShuffleClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmInfo::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmInfo::btnCancelClick);

    FormCreate();
}

// Creates the grid's eight items. btnOkClick, fillFromHeader and showDefaults use item(row, 1)
// without a null check, so this has to run before them and no row may lose its item. The default
// texts are repeated in showDefaults and have to match it.
void TfrmInfo::FormCreate() {
    const QStringList titles{u"Название базы"_s, u"Краткое описание"_s, u"Имя создателя"_s,
                             u"Версия"_s};
    const QStringList defaults{u"ВшивТест"_s, u"Тест на вшивость"_s, u"Тестовик"_s,
                               u"Версия 1.0"_s};
    const QBrush fixedBackground = palette().brush(QPalette::Button);
    for (int row = 0; row < 4; ++row) {
        auto *title = new QTableWidgetItem(titles.at(row));
        title->setFlags(Qt::ItemIsEnabled); // the fixed column: neither editable nor selectable
        title->setBackground(fixedBackground);
        sgridInfo->setItem(row, 0, title);
        sgridInfo->setItem(row, 1, new QTableWidgetItem(defaults.at(row)));
    }
    sgridInfo->setColumnWidth(0, 105);
    sgridInfo->setColumnWidth(1, 190);
    // The first editable cell is the current one, as in a grid with a fixed column.
    sgridInfo->setCurrentCell(0, 1);
    trackBallSysChange();
}

// Positions without a caption of their own fall to the default: 6 to 9 give "1-6" to "1-9". Uses
// no member, so it can be called without a dialog.
QString TfrmInfo::scaleCaption(int position) {
    switch (position) {
    case 2:
        return u"Зачет / НеЗачет"_s;
    case 3:
        return u"1/2/3"_s;
    case 4:
        return u"1-4"_s;
    case 5:
        return u"Школьная система"_s;
    case 10:
        return u"Мдааа, мсье знает толк в извращениях (1-10)"_s;
    default:
        return u"1-"_s + QString::number(position);
    }
}

// Brings the number, the caption and the pass mark into line with the slider. Example: with a pass
// mark of 4, moving the scale from 5 to 3 lowers the mark to 3; moving back to 5 raises the
// maximum again but leaves the mark at 3.
void TfrmInfo::trackBallSysChange() {
    const int position = trackBallSys->value();
    staticText->setText(QString::number(position));
    // Lowered before the maximum shrinks, so the counter doesn't hold a value above its range in
    // between.
    if (updownValidBall->value() > position)
        updownValidBall->setValue(position);
    Label1->setText(scaleCaption(position));
    updownValidBall->setMaximum(position);
}

// Unticking the box disables the counter but keeps its value, which btnOkClick still stores.
void TfrmInfo::checkShuffleClick() {
    UpDownUsedQuestsNum->setEnabled(checkShuffle->isChecked());
}

// Works in two passes: first all five texts are checked and the problems gathered into one
// message, then the header is written. Returning in between leaves the header as it was and the
// dialog open for correction.
void TfrmInfo::btnOkClick() {
    // The header keeps Windows-1251 only; a character it lacks would be stored as '?' while
    // the dialog still showed it. Nothing is stored until the user has replaced them.
    QList<std::pair<QString, QString>> fields;
    for (int row = 0; row < 4; ++row)
        fields.append({sgridInfo->item(row, 0)->text(), sgridInfo->item(row, 1)->text()});
    fields.append({u"Файл справки"_s, editHelpFileName->text()});
    QStringList problems;
    // Gives one line per field with trouble, such as "Версия: Ω ☺" for a version text holding both
    // characters, however often they occur.
    for (const auto &[title, text] : fields) {
        if (const QStringList bad = unstorable(text); !bad.isEmpty())
            problems << u"%1: %2"_s.arg(title, bad.join(u' '));
    }
    if (!problems.isEmpty()) {
        m_prompts.showMessage(
            this, QMessageBox::Warning, u"Внимание"_s,
            u"Эти знаки нельзя сохранить в базе (она хранит текст в "
            u"кодировке Windows-1251):\n%1\nЗамените или удалите их."_s.arg(problems.join(u'\n')));
        return;
    }
    // An empty text in the grid is stored as a single space, and the grid then shows that space
    // too. This comes after the check, so a refused dialog isn't altered. The help file name may
    // stay empty.
    for (int row = 0; row < 4; ++row) {
        QTableWidgetItem *cell = sgridInfo->item(row, 1);
        if (cell->text().isEmpty())
            cell->setText(u" "_s);
    }
    orvant::TBaseHeader &header = m_document.Header;
    header.BaseName.setString(sgridInfo->item(0, 1)->text());
    header.Description.setString(sgridInfo->item(1, 1)->text());
    header.CreatorName.setString(sgridInfo->item(2, 1)->text());
    header.Version.setString(sgridInfo->item(3, 1)->text());
    header.BallSys = trackBallSys->value();
    header.ValidBall = updownValidBall->value();
    header.TimeAllSec = UpDownTimeAllSec->value();
    header.TimeAllMin = UpDownTimeAllMin->value();
    header.TimeOne = UpDownTimeOne->value();
    // 0 means all and is turned into the number of questions the base has at this moment: with 300
    // questions, 0 stores 300 and 20 stores 20.
    const int used = UpDownUsedQuestsNum->value();
    header.UsedQuestsNum = used != 0 ? used : static_cast<int>(m_document.Base.size());
    header.Shuffle = checkShuffle->isChecked() ? 1 : 0;
    header.HelpFileName.setString(editHelpFileName->text());
    // Hidden before the signal, so receivers find the dialog out of the way and the header
    // complete.
    hide();
    emit headerAccepted();
}

// The edits stay in the controls until fillFromHeader or showDefaults replaces them.
void TfrmInfo::btnCancelClick() {
    hide();
}

void TfrmInfo::closeEvent(QCloseEvent *event) {
    btnCancelClick();
    event->accept();
}

// The slider and the check box update their dependent controls through their signals. When a new
// value equals the old one no signal comes, but then the dependents are already right.
void TfrmInfo::fillFromHeader() {
    const orvant::TBaseHeader &header = m_document.Header;
    sgridInfo->item(0, 1)->setText(header.BaseName.toString());
    sgridInfo->item(1, 1)->setText(header.Description.toString());
    sgridInfo->item(2, 1)->setText(header.CreatorName.toString());
    sgridInfo->item(3, 1)->setText(header.Version.toString());
    // The scale first, so that the pass mark's maximum already follows it. Values outside a
    // control's range show as the nearer end of that range.
    trackBallSys->setValue(qBound(ScaleMin, header.BallSys, ScaleMax));
    // The slider's signal has already run trackBallSysChange, so the new maximum is in force. In
    // the other order, a mark of 8 for a scale of 10 could meet an old maximum of 5.
    updownValidBall->setValue(header.ValidBall);
    UpDownTimeAllSec->setValue(header.TimeAllSec);
    UpDownTimeAllMin->setValue(header.TimeAllMin);
    UpDownTimeOne->setValue(header.TimeOne);
    // "Принять" stores 0 as the number of questions, which can exceed the counter's 254: a
    // count that covers every question shows as 0 again, so that it stores the same.
    const int questions = static_cast<int>(m_document.Base.size());
    // With 300 questions, a stored 300 shows as 0 and a stored 20 as 20.
    UpDownUsedQuestsNum->setValue(header.UsedQuestsNum >= questions ? 0 : header.UsedQuestsNum);
    checkShuffle->setChecked(header.Shuffle != 0);
    editHelpFileName->setText(header.HelpFileName.toString());
}

// Keeps the order of fillFromHeader: coming from a scale of 2, the mark of 3 needs the maximum of
// 5 first. The values repeat those of the constructor and FormCreate.
void TfrmInfo::showDefaults() {
    const QStringList defaults{u"ВшивТест"_s, u"Тест на вшивость"_s, u"Тестовик"_s,
                               u"Версия 1.0"_s};
    for (int row = 0; row < 4; ++row)
        sgridInfo->item(row, 1)->setText(defaults.at(row));
    trackBallSys->setValue(5);
    updownValidBall->setValue(3);
    for (UpDown *counter : {UpDownTimeAllMin, UpDownTimeAllSec, UpDownTimeOne, UpDownUsedQuestsNum})
        counter->setValue(0);
    checkShuffle->setChecked(false);
    // Called directly because setChecked sends no signal when the box was unticked already.
    checkShuffleClick();
    editHelpFileName->clear();
}

// raise and activateWindow matter when the dialog is already open behind another window, where
// show alone changes nothing.
void TfrmInfo::showInfo() {
    show();
    raise();
    activateWindow();
}

} // namespace orvant::editor
