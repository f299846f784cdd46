#include "tester/main_window.h"

#include "ui/name_icons.h"

#include "ui/save_backup_offer.h"

#include "ui/window_kit.h"
#include "ui/window_stacking.h"

#include "base/base_file.h"
#include "rtf/rtf_document.h"
#include "run/tester_settings.h"
#include "tester/about.h"
#include "tester/button_icons.h"
#include "tester/current_results.h"
#include "tester/form_util.h"
#include "tester/input_name.h"
#include "tester/results.h"
#include "tester/settings.h"

#include "ui/file_dialogs.h"
#include "ui/screen_fit.h"
#include "ui/window_keys.h"

#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orvant::tester {

namespace {

// Image1: keeps the band at the top free and paints the marks strip on every paint event.
class MarksBand : public QWidget {
public:
    MarksBand(const TfrmMain *main, QWidget *parent)
        : QWidget(parent)
        , m_main(main) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        m_main->PaintMarks(painter);
    }

private:
    const TfrmMain *m_main;
};

QTextEdit *richPane(const char *name, QWidget *parent) {
    auto *edit = new QTextEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setUndoRedoEnabled(false);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Text wraps at the pane's edge; what cannot wrap (a table or picture wider than the
    // pane) is scrolled to sideways rather than cut off.
    edit->setLineWrapMode(QTextEdit::WidgetWidth);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return edit;
}

QWidget *panel(const char *name, QWidget *parent) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

const QString ZeroTime = u"0:00:00"_s;

// What the counters of the bottom panel are called to assistive technology, their values
// following.
const QString QuestCaption = u"Вопрос №"_s;
const QString TimeOneCaption = u"Время на вопрос"_s;
const QString TimeAllCaption = u"Время на тест"_s;

void showValue(QLabel *label, const QString &caption, const QString &value) {
    form::setAutoText(label, value);
    orvant::setAccessibleValue(label, caption, value);
}

// "Ваше время вышло!". The name, result and help windows stay on top, so the message must
// come above them, or it may open hidden under them with the program waiting for it; its
// button takes the keys at once.
class TimeUpBox : public QMessageBox {
public:
    TimeUpBox(const QString &text, QWidget *parent)
        // An empty caption: the platform puts the program's name into a title that is empty,
        // so the title is a blank.
        : QMessageBox(QMessageBox::NoIcon, u" "_s, text, QMessageBox::Ok, parent) {
        setObjectName(u"msgTimeUp"_s);
        // The caption stays blank on screen; assistive technology hears what the box says.
        setAccessibleName(text);
        // In this order: setting the modality gives the box its dialog flags afresh.
        setWindowModality(Qt::ApplicationModal);
        orvant::keepDialogAbove(this);
        setDefaultButton(QMessageBox::Ok);
        setEscapeButton(QMessageBox::Ok);
    }

protected:
    void showEvent(QShowEvent *event) override {
        QMessageBox::showEvent(event);
        if (QAbstractButton *ok = button(QMessageBox::Ok))
            ok->setFocus(Qt::OtherFocusReason);
    }
};

// What the marks strip shows, for those who cannot see its colours.
QString marksSummary(const std::vector<std::uint8_t> &marks, int count) {
    int right = 0;
    int wrong = 0;
    for (int i = 0; i < count && static_cast<std::size_t>(i) < marks.size(); ++i) {
        right += marks[static_cast<std::size_t>(i)] == MarkRight;
        wrong += marks[static_cast<std::size_t>(i)] == MarkWrong;
    }
    return u"Верно: %1, неверно: %2, осталось: %3"_s.arg(right).arg(wrong).arg(count - right -
                                                                               wrong);
}

// One line of an answer's text.
QString answerLine(const orvant::RichText &text) {
    QString line = text.plainText();
    line.remove(QChar::ObjectReplacementCharacter);
    return line.simplified();
}

} // namespace

TfrmMain::TfrmMain(TestRunModel *run, HelpService *help, QWidget *parent)
    : QMainWindow(parent)
    , m_run(run)
    , m_help(help)
    , m_prompts(orvant::Prompts::standard()) {
    setObjectName(u"frmMain"_s);
    setWindowTitle(u"ORvanT 2000"_s);
    setFont(orvant::msSansSerif());

    buildMenu();
    buildCentral();

    m_timerAll = new QTimer(this);
    m_timerAll->setObjectName(u"timerAll"_s);
    m_timerAll->setInterval(500);
    connect(m_timerAll, &QTimer::timeout, this, &TfrmMain::timerAllTimer);
    m_timerOne = new QTimer(this);
    m_timerOne->setObjectName(u"timerOne"_s);
    m_timerOne->setInterval(500);
    connect(m_timerOne, &QTimer::timeout, this, &TfrmMain::timerOneTimer);

    connect(m_run, &TestRunModel::baseOpened, this, &TfrmMain::showBase);
    connect(m_run, &TestRunModel::marksChanged, this, &TfrmMain::repaintMarks);
    connect(m_run, &TestRunModel::nameWanted, this, &TfrmMain::askName);
    connect(m_run, &TestRunModel::runBegun, this, &TfrmMain::showRunBegun);
    connect(m_run, &TestRunModel::questionChanged, this, &TfrmMain::ShowQuest);
    connect(m_run, &TestRunModel::finished, this, &TfrmMain::showFinished);
    connect(m_run, &TestRunModel::runDropped, this, &TfrmMain::showFinished);
    connect(m_run, &TestRunModel::phaseChanged, this, &TfrmMain::updateLockedItems);

    // The keys the hint announces; live only while a run is on. The name window, a tool
    // window of ours, claims the keys it needs itself (see TfrmInputName::event).
    const Qt::Key digits[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5,
                              Qt::Key_6, Qt::Key_7, Qt::Key_8, Qt::Key_9, Qt::Key_0};
    for (int i = 0; i < 10; ++i) {
        auto *key = new QShortcut(QKeySequence(digits[i]), this);
        connect(key, &QShortcut::activated, this, [this, i] { selectAnswer(i); });
        m_runKeys.push_back(key);
    }
    for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *key = new QShortcut(QKeySequence(enter), this);
        connect(key, &QShortcut::activated, this, &TfrmMain::enterPressed);
        m_runKeys.push_back(key);
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TfrmMain::endTestNow);
    m_runKeys.push_back(escape);
    setShortcutsEnabled(false);

    move(66, 129);
    // A client area of 601 x 368 below the menu.
    resize(601, 368 + menuBar()->sizeHint().height());
    orvant::fitToScreenOnShow(this);
    orvant::addMenuKey(this);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::buildMenu() {
    QMenuBar *bar = menuBar();
    bar->setObjectName(u"mnuMain"_s);
    auto item = [this](QMenu *menu, const char *name, const QString &text) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    auto separator = [](QMenu *menu, const char *name) {
        menu->addSeparator()->setObjectName(QString::fromLatin1(name));
    };

    // The drop-down menus are windows of their own and inherit no font: they get the
    // window's, as the bar has it.
    QMenu *file = bar->addMenu(u"Файл"_s);
    file->setObjectName(u"mnuMainFile"_s);
    file->setFont(font());
    QAction *openItem = item(file, "mnuMainOpenBase", u"Открыть базу"_s);
    openItem->setShortcut(QKeySequence::Open);
    connect(openItem, &QAction::triggered, this, &TfrmMain::mnuMainOpenBaseClick);
    m_lockedItems.push_back(openItem);
    separator(file, "N5");
    // Not in the menu until a shared journal makes it useful (updatePublishedItem).
    m_publishedItem = new QAction(u"Открыть тест из журнала…"_s, this);
    m_publishedItem->setObjectName(u"mnuOpenPublished"_s);
    connect(m_publishedItem, &QAction::triggered, this, [this] {
        if (m_openPublished && !m_run->commandsLocked())
            m_openPublished();
    });
    connect(file, &QMenu::aboutToShow, this, &TfrmMain::updatePublishedItem);
    QAction *quitItem = item(file, "mnuMainQuit", u"Выход"_s);
    quitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitItem, &QAction::triggered, this, &TfrmMain::mnuMainQuitClick);
    m_lockedItems.push_back(quitItem);

    QMenu *settings = bar->addMenu(u"Опции"_s);
    settings->setObjectName(u"mnuMainSettings"_s);
    settings->setFont(font());
    QAction *resultsItem = item(settings, "mnuShowResults", u"Просмотр таблицы результатов"_s);
    connect(resultsItem, &QAction::triggered, this, &TfrmMain::mnuShowResultsClick);
    QAction *settingsItem = item(settings, "mnuMainSettingsWin", u"Окно настроек"_s);
    connect(settingsItem, &QAction::triggered, this, &TfrmMain::mnuMainSettingsWinClick);
    separator(settings, "N8");
    QAction *saveItem = item(settings, "mnuMainSaveSettings", u"Сохранить настройки"_s);
    connect(saveItem, &QAction::triggered, this, [this] {
        if (!m_testerSettings || m_run->commandsLocked())
            return;
        if (const orvant::Status saved = m_testerSettings->save(); !saved)
            showMessage(Message::Error, saved.message());
    });
    QAction *loadItem = item(settings, "mnuMainLoadSettings", u"Загрузить настройки"_s);
    connect(loadItem, &QAction::triggered, this, [this] {
        if (m_testerSettings && !m_run->commandsLocked())
            m_testerSettings->load();
    });
    separator(settings, "N9");
    QAction *analysisItem = item(settings, "mnuAnalysis", u"Анализ результатов…"_s);
    connect(analysisItem, &QAction::triggered, this, [this] {
        if (m_openAnalysis && !m_run->commandsLocked())
            m_openAnalysis();
    });
    for (QAction *locked : {resultsItem, settingsItem, saveItem, loadItem, analysisItem})
        m_lockedItems.push_back(locked);

    QMenu *help = bar->addMenu(u"Помощь"_s);
    help->setObjectName(u"mnuMainHelpMnu"_s);
    help->setFont(font());
    QAction *helpItem = item(help, "mnuMainHelp", u"Справка"_s);
    helpItem->setShortcut(QKeySequence(Qt::Key_F1));
    helpItem->setShortcutContext(Qt::WindowShortcut);
    connect(helpItem, &QAction::triggered, this, &TfrmMain::mnuMainHelpClick);
    separator(help, "N12");
    m_N2 = item(help, "N2", u"Справка по:"_s);
    connect(m_N2, &QAction::triggered, this, &TfrmMain::N2Click);
    separator(help, "N1");
    connect(item(help, "mnuMainAbout", u"О программе"_s), &QAction::triggered, this,
            &TfrmMain::mnuMainAboutClick);
}

void TfrmMain::buildCentral() {
    auto *central = new QWidget(this);
    central->setObjectName(u"centralWidget"_s);
    setCentralWidget(central);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_image1 = new MarksBand(this, central);
    m_image1->setObjectName(u"Image1"_s);
    m_image1->setFixedHeight(25);
    m_image1->setAccessibleName(u"Отметки ответов"_s);
    layout->addWidget(m_image1);

    auto *splitter = new QSplitter(Qt::Horizontal, central);
    splitter->setObjectName(u"Splitter2"_s);
    splitter->setHandleWidth(3);
    splitter->setOpaqueResize(true);
    splitter->setChildrenCollapsible(false);
    QWidget *panel3 = panel("Panel3", splitter);
    m_richQuest = richPane("richQuest", panel3);
    m_richQuest->setAccessibleName(u"Вопрос"_s);
    (new QVBoxLayout(panel3))->addWidget(m_richQuest);
    panel3->layout()->setContentsMargins(0, 0, 0, 0);
    QWidget *panel4 = panel("Panel4", splitter);
    m_richAnswers = richPane("richAnswers", panel4);
    m_richAnswers->setAccessibleName(u"Варианты ответов"_s);
    (new QVBoxLayout(panel4))->addWidget(m_richAnswers);
    panel4->layout()->setContentsMargins(0, 0, 0, 0);
    splitter->addWidget(panel3);
    splitter->addWidget(panel4);
    splitter->setSizes({233, 365});
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    m_rgSelectAnswer = new QGroupBox(u"Выберите вариант ответа:"_s, central);
    m_rgSelectAnswer->setObjectName(u"rgSelectAnswer"_s);
    m_rgSelectAnswer->setFont(orvant::formFont(u"Tahoma"_s, 16, true));
    form::setTextColor(m_rgSelectAnswer, form::Navy);
    m_rgSelectAnswer->setFixedHeight(52);
    m_answerGrid = new QGridLayout(m_rgSelectAnswer);
    m_answerGrid->setContentsMargins(6, 0, 6, 0);
    m_answerGrid->setVerticalSpacing(0);
    m_answerGroup = new QButtonGroup(this);
    m_answerGroup->setObjectName(u"rgSelectAnswerGroup"_s);
    m_answerGroup->setExclusive(true);
    m_rgSelectAnswer->setAccessibleName(m_rgSelectAnswer->title());
    layout->addWidget(m_rgSelectAnswer);

    auto *panel2 = new QFrame(central);
    panel2->setObjectName(u"Panel2"_s);
    panel2->setFrameShape(QFrame::StyledPanel);
    panel2->setFixedHeight(39);
    layout->addWidget(panel2);
    m_btnStart = new QPushButton(QIcon(pictures::stopwatch()), u"Начать"_s, panel2);
    m_btnStart->setObjectName(u"btnStart"_s);
    m_btnStart->setGeometry(5, 3, 80, 33);
    m_btnStart->setEnabled(false);
    connect(m_btnStart, &QPushButton::clicked, this, &TfrmMain::btnStartClick);
    form::separator(panel2, "Panel8", 88, 4, 3, 32);
    m_btnNext = new QPushButton(QIcon(pictures::rightArrow()), u"Далее"_s, panel2);
    m_btnNext->setObjectName(u"btnNext"_s);
    m_btnNext->setGeometry(95, 3, 80, 33);
    m_btnNext->setEnabled(false);
    connect(m_btnNext, &QPushButton::clicked, this, &TfrmMain::btnNextClick);
    auto *label4 = new QLabel(panel2);
    label4->setObjectName(u"Label4"_s);
    label4->setGeometry(104, 24, 17, 13);
    label4->lower();
    form::separator(panel2, "Panel5", 186, 4, 3, 32);
    form::label(panel2, "Label7", 194, 5, u"Вопрос №"_s);
    m_lblCurrentQuest = new QLabel(panel2);
    m_lblCurrentQuest->setObjectName(u"lblCurrentQuest"_s);
    m_lblCurrentQuest->setGeometry(204, 19, 30, 15);
    m_lblCurrentQuest->setAlignment(Qt::AlignCenter);
    orvant::setAccessibleValue(m_lblCurrentQuest, QuestCaption, QString());
    form::separator(panel2, "Panel6", 251, 4, 3, 32);
    form::label(panel2, "Label5", 258, 5, u"Время на вопрос"_s);
    m_lblTimeOne = form::label(panel2, "lblTimeOne", 272, 20);
    m_lblTimeOne->setAlignment(Qt::AlignCenter);
    m_lblTimeOne->setFont(orvant::formFont(u"Tahoma"_s, 11, true));
    form::setTextColor(m_lblTimeOne, form::Maroon);
    showValue(m_lblTimeOne, TimeOneCaption, ZeroTime);
    form::separator(panel2, "Panel7", 348, 4, 3, 32);
    form::label(panel2, "Label6", 354, 5, u"Время на тест:"_s);
    m_lblTimeAll = form::label(panel2, "lblTimeAll", 368, 20);
    m_lblTimeAll->setFont(orvant::formFont(u"Tahoma"_s, 11, true));
    form::setTextColor(m_lblTimeAll, form::Red);
    showValue(m_lblTimeAll, TimeAllCaption, ZeroTime);

    auto *panel1 = new QFrame(central);
    panel1->setObjectName(u"Panel1"_s);
    panel1->setFrameShape(QFrame::StyledPanel);
    panel1->setFixedHeight(42);
    layout->addWidget(panel1);
    auto *hint = new QLabel(panel1);
    hint->setObjectName(u"Label1"_s);
    hint->setAlignment(Qt::AlignCenter);
    hint->setText(u"Вы можете использовать клавиши от 1 до 0(10) для выбора ответа, \n"
                  u"затем просто нажмите на ENTER. Если вы не выбрали ответа, то выберется "
                  u"первый.\n"
                  u"Нажмите ESC для немедленного подсчета результата теста!"_s);
    auto *hintLayout = new QVBoxLayout(panel1);
    hintLayout->setContentsMargins(1, 1, 1, 1);
    hintLayout->addWidget(hint);

    auto *status = new QStatusBar(this);
    status->setObjectName(u"StatusBar1"_s);
    status->setFixedHeight(19);
    setStatusBar(status);
}

void TfrmMain::attach(TfrmAbout *about, TfrmInputName *inputName, TfrmResults *results,
                      TfrmSettings *settings, TfrmCurrentResults *currentResults) {
    m_about = about;
    m_inputName = inputName;
    m_results = results;
    m_settings = settings;
    m_currentResults = currentResults;
    connect(m_inputName, &TfrmInputName::closed, this, &TfrmMain::inputNameFormClose);
    m_inputName->setNameCheck([this](const QString &name) { return nameAccepted(name); });
    connect(m_currentResults, &TfrmCurrentResults::helpFileChosen, this, &TfrmMain::setHelpFile);
}

void TfrmMain::setTimeSource(TimeSource source) {
    m_run->setTimeSource(std::move(source));
}

void TfrmMain::setMonotonicSource(MonotonicSource source) {
    m_run->setMonotonicSource(std::move(source));
}

void TfrmMain::showMessage(Message kind, const QString &text) {
    if (kind == Message::TimeUp) {
        TimeUpBox box(text, this);
        m_prompts.runMessageBox(box);
    } else {
        QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
        orvant::keepDialogAbove(&box);
        m_prompts.runMessageBox(box);
    }
}

int TfrmMain::selectedAnswer() const {
    return m_answerGroup->checkedId();
}

void TfrmMain::selectAnswer(int index) {
    if (QAbstractButton *button = m_answerGroup->button(index))
        button->setChecked(true);
}

void TfrmMain::clearAnswerChoice() {
    for (QWidget *item : m_answerItems) {
        m_answerGroup->removeButton(static_cast<QAbstractButton *>(item));
        delete item;
    }
    m_answerItems.clear();
}

void TfrmMain::addAnswerChoice(int number) {
    auto *item = new QRadioButton(QString::number(number), m_rgSelectAnswer);
    item->setObjectName(u"rgSelectAnswerItem%1"_s.arg(number));
    // The button shows the number only; a screen reader reads the answer with it.
    const auto q = static_cast<std::size_t>(run().CurrentQuest);
    const auto a = static_cast<std::size_t>(number - 1);
    if (run().CurrentQuest >= 0 && q < document().Base.size() &&
        a < document().Base[q].Answers.size())
        item->setAccessibleName(
            u"%1. %2"_s.arg(number).arg(answerLine(document().Base[q].Answers[a].Answer)));
    m_answerGroup->addButton(item, number - 1);
    m_answerItems.push_back(item);
}

// The platform's radio group: at most 16 columns; the items run down each column first.
void TfrmMain::arrangeAnswerChoice(int columns) {
    const int count = static_cast<int>(m_answerItems.size());
    if (count == 0)
        return;
    columns = std::clamp(columns, 1, 16);
    const int perColumn = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i)
        m_answerGrid->addWidget(m_answerItems[static_cast<std::size_t>(i)], i % perColumn,
                                i / perColumn);
    for (int c = 0; c < 16; ++c)
        m_answerGrid->setColumnStretch(c, c < columns ? 1 : 0);
    for (QWidget *item : m_answerItems)
        item->show();
}

void TfrmMain::setShortcutsEnabled(bool enabled) {
    for (QShortcut *key : m_runKeys)
        key->setEnabled(enabled);
}

void TfrmMain::repaintMarks() {
    m_image1->update();
    m_image1->setAccessibleDescription(marksSummary(run().Marks, orvant::runCount(document())));
}

void TfrmMain::showBase() {
    if (m_inputName)
        m_inputName->showSummary(document());
    m_N2->setText(u"Справка по: "_s + document().Header.Description.toString());
}

void TfrmMain::mnuMainQuitClick() {
    if (!m_run->commandsLocked())
        close();
}

void TfrmMain::closeEvent(QCloseEvent *event) {
    // In exam mode closing does not drop a run: the student is asked, and the run either
    // goes on or is evaluated and recorded, as Esc does, before the program ends.
    if (m_run->commandsLocked() && (m_askingToFinish || !finishEarlyAsked())) {
        event->ignore();
        return;
    }
    // The program ends here: a running test ends without a result, and the closing of the
    // name window that quitting brings begins no run.
    m_closing = true;
    m_timerAll->stop();
    m_timerOne->stop();
    m_run->abandon();
    setShortcutsEnabled(false);
    event->accept();
}

void TfrmMain::showEvent(QShowEvent *event) {
    m_closing = false;
    QMainWindow::showEvent(event);
}

namespace {

void present(QWidget *window) {
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void TfrmMain::mnuShowResultsClick() {
    if (!m_run->commandsLocked())
        present(m_results);
}

void TfrmMain::mnuMainSettingsWinClick() {
    if (!m_run->commandsLocked())
        present(m_settings);
}

void TfrmMain::mnuMainAboutClick() {
    present(m_about);
}

void TfrmMain::mnuMainHelpClick() {
    if (m_help)
        m_help->helpContents(u"orvant 2000.hlp"_s);
}

void TfrmMain::N2Click() {
    if (m_help)
        m_help->helpContents(document().Header.HelpFileName.toString());
}

void TfrmMain::btnStartClick() {
    m_run->start();
}

void TfrmMain::askName() {
    repaintMarks();
    if (m_inputName)
        present(m_inputName);
}

void TfrmMain::inputNameFormClose() {
    if (m_closing)
        return; // the program is ending: nothing to run
    m_run->acceptName(m_inputName->userName());
}

void TfrmMain::showRunBegun() {
    // The result of the run before would stay on top of the new question.
    if (m_currentResults)
        m_currentResults->hide();
    ShowQuest(run().CurrentQuest);
    // The student has had nothing to read until now: the countdowns start from here.
    m_run->startClocks();
    m_btnStart->setText(u"Сброс"_s);
    m_btnNext->setEnabled(true);
    // A countdown without a limit never writes its label: none keeps a value of the run before.
    showValue(m_lblTimeAll, TimeAllCaption, ZeroTime);
    showValue(m_lblTimeOne, TimeOneCaption, ZeroTime);
    if (!m_timerAll->isActive())
        m_timerAll->start();
    if (!m_timerOne->isActive())
        m_timerOne->start();
    setShortcutsEnabled(true);
    if (m_run->exam())
        beginExamRun();
    // The keys of the hint act on this window: it takes the focus back from the name window
    // (not every window manager hands it back when a tool window hides).
    if (isVisible())
        activateWindow();
}

void TfrmMain::btnNextClick() {
    m_run->next(selectedAnswer());
}

void TfrmMain::enterPressed() {
    // As the hint promises: without a choice, Enter takes the first answer.
    if (selectedAnswer() == -1)
        selectAnswer(0);
    btnNextClick();
}

void TfrmMain::timerAllTimer() {
    const TestRunModel::Countdown countdown = m_run->tickTest();
    if (!countdown.limited)
        return;
    showValue(m_lblTimeAll, TimeAllCaption, SecondsToTime(countdown.remaining));
    if (!countdown.expired())
        return;
    m_timerAll->stop();
    // The per-question countdown holds while the message is open (the run holds it too).
    m_timerOne->stop();
    showMessage(Message::TimeUp, u"Ваше время вышло!"_s);
    m_run->confirmTimeUp();
}

void TfrmMain::timerOneTimer() {
    const TestRunModel::Countdown countdown = m_run->tickQuest();
    if (!countdown.limited)
        return;
    showValue(m_lblTimeOne, TimeOneCaption, SecondsToTime(countdown.remaining));
    if (countdown.expired())
        btnNextClick();
}

void TfrmMain::endTestNow() {
    m_run->escape();
}

// ---- Showing the run.

namespace {

// A line of plain text becomes the new last line: a line break goes before it when the last
// line holds text, after it when the last line is empty. The caret ends after the insertion.
void appendLine(QTextCursor &cursor, const QString &line) {
    cursor.movePosition(QTextCursor::End);
    if (!cursor.block().text().isEmpty()) {
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertText(line, QTextCharFormat());
    } else {
        cursor.insertText(line, QTextCharFormat());
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
}

QColor markColour(std::uint8_t mark) {
    switch (mark) {
    case MarkRight:
        return QColor(0, 255, 0);
    case MarkWrong:
        return QColor(255, 0, 0);
    default:
        return QColor(255, 255, 0);
    }
}

} // namespace

void TfrmMain::ShowQuest(int index) {
    const orvant::BaseDocument &base = document();
    if (index < 0 || static_cast<std::size_t>(index) >= base.Base.size())
        return;
    const orvant::TDataBase &question = base.Base[static_cast<std::size_t>(index)];
    // A text too long to lay out in time is shown cut, with a notice; the base keeps it whole.
    orvant::copyRichShown(question.Quest, *m_richQuest->document());

    m_richAnswers->clear();
    clearAnswerChoice();
    QTextDocument &answers = *m_richAnswers->document();
    orvant::setWrapAnywhere(answers, std::any_of(question.Answers.begin(), question.Answers.end(),
                                                 [](const orvant::TAnswer &answer) {
                                                     return orvant::hasLongUnbrokenRun(
                                                         *answer.Answer.document());
                                                 }));
    QTextCursor cursor(&answers);
    int number = 0;
    for (const orvant::TAnswer &answer : question.Answers) {
        ++number;
        cursor.removeSelectedText();
        appendLine(cursor, u"Вариант ответа №%1:"_s.arg(number));
        rtf::copyPictures(*answer.Answer.document(), answers);
        bool cut = false;
        cursor.insertFragment(orvant::shownFragment(*answer.Answer.document(), &cut));
        if (cut)
            appendLine(cursor, orvant::ShownTextNotice);
        appendLine(cursor, u"_________________"_s);
        addAnswerChoice(number);
    }
    rtf::showPictures(answers);
    arrangeAnswerChoice(number);
    m_richAnswers->moveCursor(QTextCursor::Start);
    repaintMarks();
    m_lblCurrentQuest->setText(QString::number(run().CurrentQuest + 1));
    orvant::setAccessibleValue(m_lblCurrentQuest, QuestCaption, m_lblCurrentQuest->text());
}

void TfrmMain::PaintMarks(QPainter &painter) const {
    if (document().Base.empty())
        return;
    const std::vector<std::uint8_t> &marks = run().Marks;
    const int cells = std::min(m_run->count(), static_cast<int>(marks.size()));
    for (int i = 0; i < cells; ++i) {
        // Cell i covers x 20i..20i+19 and y 0..24: a black 1-pixel outline round the fill.
        const QRect cell(20 * i, 0, 20, 25);
        painter.fillRect(cell, Qt::black);
        painter.fillRect(cell.adjusted(1, 1, -1, -1),
                         markColour(marks[static_cast<std::size_t>(i)]));
    }
}

// The main window's part of the end of a run, with or without a result: its idle look. The
// result window shows the evaluation itself.
void TfrmMain::showFinished() {
    m_timerAll->stop();
    m_timerOne->stop();
    setShortcutsEnabled(false);
    showValue(m_lblTimeOne, TimeOneCaption, SecondsToTime(0));
    showValue(m_lblTimeAll, TimeAllCaption, SecondsToTime(0));
    m_richQuest->clear();
    m_richAnswers->clear();
    m_lblCurrentQuest->clear();
    orvant::setAccessibleValue(m_lblCurrentQuest, QuestCaption, QString());
    m_btnNext->setEnabled(false);
    m_btnStart->setText(u"Начать"_s);
    leaveExamScreen();
}

} // namespace orvant::tester
