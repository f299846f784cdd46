/*
 * Builds the base editor's main window and turns clicks, keys and menu choices into edits of the
 * base. A selection change first settles any typed but unadded text through confirmTypedText, then
 * runs the list's click handler to show the new entry; undo and redo come back through showPlace
 * instead. The m_selecting flag is shared by these paths and mutes the selection handlers while
 * the window moves the selection itself. The constructor's order matters: the menu bar comes
 * first, then the left and right panels, then the edit and format menus, which look up earlier
 * menus by object name and attach to the lists and editors.
 */
#include "editor/main_window.h"
#include "editor/publish.h"

#include "editor/journal_stats_view.h"

#include "editor/about.h"
#include "editor/format_tools.h"
#include "editor/info.h"
#include "editor/model/entry_models.h"
#include "editor/rich_edit.h"
#include "editor/trial_launcher.h"

#include "ui/form_fonts.h"
#include "ui/grid_kit.h"
#include "ui/help.h"
#include "ui/screen_fit.h"
#include "ui/window_keys.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace orvant::editor {

namespace {

// Stands alone as the title while no base is being edited and nothing has changed; otherwise
// updateTitle puts the base's name after it.
const QString Caption = u"ORVANT 2000 Data Base Creation Utility"_s;
// Refuses a 257th answer and a tick on one read from a file: RightAnswer is one byte.
const QString TooManyAnswers = u"К одному вопросу можно добавить не более 256 ответов."_s;

// The button starts disabled, and nothing in the constructor enables it, so it stays grey until a
// later step does.
QPushButton *button(QWidget *parent, const QString &name, const QString &text, int width) {
    auto *result = new QPushButton(text, parent);
    result->setObjectName(name);
    result->setFixedSize(width, 21);
    result->setEnabled(false);
    return result;
}

// Made without a parent: the layout, splitter or window it is put into takes ownership. Since its
// children are not collapsible, dragging the handle stops at a child's minimum size instead of
// hiding the child.
QSplitter *splitter(Qt::Orientation orientation, const QString &name) {
    auto *result = new QSplitter(orientation);
    result->setObjectName(name);
    result->setHandleWidth(3);
    result->setChildrenCollapsible(false);
    return result;
}

// One side of the window: a list over a rich editor with a movable border between them;
// the caller adds its button panel to the column's layout.
QFrame *sidePanel(const QString &name, const QString &splitterName, QWidget *list, QWidget *editor,
                  int listHeight, int editorHeight) {
    auto *panel = new QFrame;
    panel->setObjectName(name);
    panel->setMinimumWidth(200);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QSplitter *split = splitter(Qt::Vertical, splitterName);
    split->addWidget(list);
    split->addWidget(editor);
    // With stretch 1 for the list and 0 for the editor, extra height from a taller window goes to
    // the list and the editor keeps the height it was given.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    // The heights are starting proportions: when the panel's real height differs from their sum,
    // the splitter spreads the difference over both.
    split->setSizes({listHeight, editorHeight});
    layout->addWidget(split, 1);
    return panel;
}

// A list box over model: entries cut off at the right edge, no horizontal scroll bar, every
// row as high as the first (so a long list is never measured row by row), entries dragged
// within the list to reorder them.
QListView *listBox(const QString &name, QAbstractItemModel *model) {
    // Once an entry is selected, the editors show its text: only the window's own steps
    // leave the list without a selection.
    auto *result = new orvant::ListBox<QListView>(int(orvant::ListBoxHabit::KeepsChoice));
    result->setObjectName(name);
    result->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    result->setTextElideMode(Qt::ElideNone);
    result->setUniformItemSizes(true);
    result->setSelectionMode(QAbstractItemView::SingleSelection);
    result->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // InternalMove confines drags to this list, and with overwrite mode off a drop goes in between
    // rows rather than onto an existing one.
    result->setDragDropMode(QAbstractItemView::InternalMove);
    result->setDefaultDropAction(Qt::MoveAction);
    result->setDragDropOverwriteMode(false);
    // Setting the model also gives the view its selection model. The panels connect to that
    // selection model right after this function returns, so giving the list another model later
    // would leave those connections on the old one.
    result->setModel(model);
    return result;
}

QLineEdit *helpEdit(QWidget *parent, const QString &name) {
    auto *result = new QLineEdit(parent);
    result->setObjectName(name);
    // 161 px wide where there is room; on a small screen (1024 x 768 at a scale factor of 2)
    // narrower, so it stays within the window.
    result->setMinimumWidth(40);
    result->setMaximumWidth(161);
    result->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return result;
}

// Goes by the selection, not the current index, because the two can differ: clearing a selection
// leaves the current index in place. In single selection mode there is at most one row, so the
// first is the answer; none gives -1.
int selectedRow(const QListView *list) {
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

} // namespace

TfrmMain::TfrmMain(BaseEditor &editor, QWidget *parent)
    : QMainWindow(parent)
    , m_editor(editor)
    , m_document(editor.document())
    , m_prompts(orvant::Prompts::standard())
    , m_launcher(new TrialLauncher(this)) {
    setObjectName(u"frmMain"_s);
    setWindowTitle(Caption);
    // The handler reads m_prompts when a failure arrives, so prompts set after construction are
    // used here too.
    connect(m_launcher, &TrialLauncher::failed, this, [this](const QString &message) {
        m_prompts.showMessage(this, QMessageBox::Critical, u"Ошибка"_s, message);
    });
    const QFont font = orvant::msSansSerif();
    setFont(font);
    // Outer 574 x 400 (minimum width 400) with the sizeable frame and caption.
    setMinimumWidth(392);
    // Size and position for a first start. A saved geometry, if there is one, replaces both below,
    // so it has to be restored after these calls.
    resize(566, 373);
    move(198, 110);
    // Where the teacher left the window last time.
    if (const QByteArray geometry = m_settings.windowGeometry(); !geometry.isEmpty())
        restoreGeometry(geometry);
    orvant::fitToScreenOnShow(this);

    // This makes the "Правка" menu empty. It can be filled only after the panels exist, yet it
    // must already stand in the bar so that it keeps its place between "Файл" and "Настройки".
    createMenu();
    orvant::addMenuKey(this);

    Splitter4 = splitter(Qt::Horizontal, u"Splitter4"_s);
    Splitter4->addWidget(createLeftPanel());
    Splitter4->addWidget(createRightPanel());
    // Extra width goes to the answers side; the questions side keeps its width when the window
    // grows.
    Splitter4->setStretchFactor(0, 0);
    Splitter4->setStretchFactor(1, 1);
    // The default window width of 566 less 281 for the left side and 3 for the handle leaves 282
    // for the right, so the two halves start almost equal.
    Splitter4->setSizes({281, 566 - 281 - 3});
    setCentralWidget(Splitter4);
    createEditMenu();
    createFormatMenu();

    auto *bar = new QStatusBar(this);
    bar->setObjectName(u"statusBar"_s);
    auto *panel = new QLabel(bar);
    panel->setObjectName(u"statusPanel0"_s);
    panel->setFixedWidth(50);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addWidget(panel);
    setStatusBar(bar);

    // Connected after all widgets and menus are built, since the handlers touch them. The title
    // needs both signals: one for the asterisk, the other for the file name.
    connect(&m_editor, &BaseEditor::changedChanged, this, &TfrmMain::updateTitle);
    connect(&m_editor, &BaseEditor::fileNameChanged, this, &TfrmMain::updateTitle);
    connect(&m_editor, &BaseEditor::headerChanged, this, &TfrmMain::headerChanged);
    connect(&m_editor, &BaseEditor::revisited, this, &TfrmMain::showPlace);
    QUndoStack *stack = m_editor.undoStack();
    connect(stack, &QUndoStack::indexChanged, this, &TfrmMain::updateUndoActions);
    connect(stack, &QUndoStack::cleanChanged, this, &TfrmMain::updateUndoActions);
    // The stack's signals report later changes only, so the starting state of the two actions is
    // set by hand.
    updateUndoActions();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::setTesterProgram(const QString &program) {
    m_launcher->setProgram(program);
}

QString TfrmMain::testerProgram() const {
    return m_launcher->program();
}

QProcess *TfrmMain::testerProcess() const {
    return m_launcher->process();
}

void TfrmMain::createMenu() {
    QMenuBar *bar = menuBar();
    bar->setObjectName(u"mnuMain"_s);
    // Returns the action so that a shortcut can be chained to the call or the pointer kept in a
    // member.
    auto action = [this](QMenu *menu, const QString &name, const QString &caption,
                         void (TfrmMain::*handler)()) {
        QAction *result = menu->addAction(caption);
        result->setObjectName(name);
        connect(result, &QAction::triggered, this, handler);
        return result;
    };

    QMenu *mnuFile = bar->addMenu(u"Файл"_s);
    mnuFile->setObjectName(u"mnuFile"_s);
    action(mnuFile, u"mnuCreateNewBase"_s, u"Создать новую базу"_s,
           &TfrmMain::mnuCreateNewBaseClick)
        ->setShortcut(QKeySequence::New);
    mnuFile->addSeparator()->setObjectName(u"N1"_s);
    action(mnuFile, u"mnuOpenBase"_s, u"Открыть базу"_s, &TfrmMain::mnuOpenBaseClick)
        ->setShortcut(QKeySequence::Open);
    mnuRecent = mnuFile->addMenu(u"Недавние базы"_s);
    mnuRecent->setObjectName(u"mnuRecent"_s);
    mnuRecent->menuAction()->setObjectName(u"mnuRecentBases"_s);
    // Refilled each time it is about to open, so the entries are current when seen; the call below
    // fills it once at the start as well.
    connect(mnuRecent, &QMenu::aboutToShow, this, &TfrmMain::fillRecentMenu);
    fillRecentMenu();
    mnuSave = action(mnuFile, u"mnuSave"_s, u"Сохранить"_s, &TfrmMain::mnuSaveClick);
    mnuSave->setShortcut(QKeySequence::Save);
    // Both save actions start disabled and are kept as members so that their state can be changed
    // later.
    mnuSave->setEnabled(false);
    mnuSaveBase =
        action(mnuFile, u"mnuSaveBase"_s, u"Сохранить базу"_s, &TfrmMain::mnuSaveBaseClick);
    mnuSaveBase->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    mnuSaveBase->setEnabled(false);
    mnuFile->addSeparator()->setObjectName(u"N5"_s);
    action(mnuFile, u"mnuImportQuestions"_s, u"Импорт вопросов…"_s,
           &TfrmMain::mnuImportQuestionsClick);
    action(mnuFile, u"mnuExport"_s, u"Экспорт…"_s, &TfrmMain::mnuExportClick);
    attachPublishing(this, mnuFile);
    mnuFile->addSeparator()->setObjectName(u"N4"_s);
    action(mnuFile, u"mnuQuit"_s, u"Выход"_s, &TfrmMain::mnuQuitClick)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Filled once the lists and editors its shortcuts work in exist.
    bar->addMenu(u"Правка"_s)->setObjectName(u"mnuEdit"_s);

    QMenu *mnuOpyions = bar->addMenu(u"Настройки"_s);
    mnuOpyions->setObjectName(u"mnuOpyions"_s);
    action(mnuOpyions, u"mnuBaseInfo"_s, u"Информация о базе"_s, &TfrmMain::mnuBaseInfoClick);

    QMenu *mnuService = bar->addMenu(u"Сервис"_s);
    mnuService->setObjectName(u"mnuService"_s);
    QAction *stats = mnuService->addAction(u"Статистика из журнала…"_s);
    stats->setObjectName(u"mnuJournalStats"_s);
    // A lambda that looks at m_journalStats when triggered: the view does not exist yet at this
    // point, as createRightPanel makes it later.
    connect(stats, &QAction::triggered, this, [this] {
        if (m_journalStats)
            m_journalStats->open();
    });

    QMenu *mnuMenuHelp = bar->addMenu(u"Помощь"_s);
    mnuMenuHelp->setObjectName(u"mnuMenuHelp"_s);
    action(mnuMenuHelp, u"mnuHelp"_s, u"Справка"_s, &TfrmMain::mnuHelpClick)
        ->setShortcut(QKeySequence(Qt::Key_F1));
    mnuMenuHelp->addSeparator()->setObjectName(u"N5"_s);
    action(mnuMenuHelp, u"mnuAbout"_s, u"О программе"_s, &TfrmMain::mnuAboutClick);
}

QWidget *TfrmMain::createLeftPanel() {
    lbQuests = listBox(u"lbQuests"_s, m_editor.questions());
    lbQuests->setAccessibleName(u"Вопросы"_s);
    richQuestEdit = new RichEdit;
    richQuestEdit->setObjectName(u"richQuestEdit"_s);
    richQuestEdit->setAccessibleName(u"Текст вопроса"_s);
    richQuestEdit->setAccessibleDescription(u"Ctrl+Tab — к следующему полю"_s);
    QFrame *panelLeft =
        sidePanel(u"panelLeft"_s, u"Splitter1"_s, lbQuests, richQuestEdit, 150, 137);
    // The cast holds because sidePanel gives its frame a QVBoxLayout; another layout type there
    // would break both panel functions.
    auto *layout = static_cast<QVBoxLayout *>(panelLeft->layout());
    // Shown by "Найти…" only, so the window's own layout stays as it is until then.
    editFind = new QLineEdit(panelLeft);
    editFind->setObjectName(u"editFind"_s);
    editFind->setPlaceholderText(
        u"Найти в вопросах и ответах: слова через пробел, Enter — следующий, Shift+Enter — "
        u"предыдущий"_s);
    editFind->setAccessibleName(u"Найти в вопросах и ответах"_s);
    // The clear button comes with "Найти…" (mnuFindClick).
    editFind->hide();
    // Position 0 puts the field above the splitter. While hidden it takes no room in the layout.
    layout->insertWidget(0, editFind);
    // textEdited fires for the user's typing and not for setText, so filling the field from code
    // starts no search. New words make a new set of matches, so the old match index is dropped,
    // and step 0 lets the selected entry itself count as a match.
    connect(editFind, &QLineEdit::textEdited, this, [this] {
        m_foundAt = -1;
        findEntry(0);
    });
    connect(editFind, &QLineEdit::returnPressed, this, [this] { findEntry(1); });
    // Being a shortcut, Shift+Enter is taken before the line edit handles the key, so it does not
    // also arrive as returnPressed and step forward. Return and Enter are both listed because Qt
    // has separate codes for the main key and the one on the keypad.
    auto *findBack = new QAction(editFind);
    findBack->setShortcuts(
        {QKeySequence(Qt::SHIFT | Qt::Key_Return), QKeySequence(Qt::SHIFT | Qt::Key_Enter)});
    findBack->setShortcutContext(Qt::WidgetShortcut);
    editFind->addAction(findBack);
    connect(findBack, &QAction::triggered, this, [this] { findEntry(-1); });
    auto *hideFind = new QAction(editFind);
    hideFind->setShortcut(QKeySequence(Qt::Key_Escape));
    // Limits Escape to the time the field has the focus, leaving the key to other widgets
    // otherwise. Focus then goes to the question list, as a hidden field cannot hold it.
    hideFind->setShortcutContext(Qt::WidgetShortcut);
    editFind->addAction(hideFind);
    connect(hideFind, &QAction::triggered, this, [this] {
        editFind->hide();
        lbQuests->setFocus();
    });

    Panel1 = new QFrame;
    Panel1->setObjectName(u"Panel1"_s);
    Panel1->setFixedHeight(29);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(4, 4, 4, 4);
    btnAddQuest = button(Panel1, u"btnAddQuest"_s, u"Добавить вопрос"_s, 105);
    btnDelQuest = button(Panel1, u"btnDelQuest"_s, u"Удалить вопрос"_s, 105);
    buttons->addWidget(btnAddQuest);
    buttons->addStretch(1);
    buttons->addWidget(btnDelQuest);
    layout->addWidget(Panel1);

    connect(lbQuests->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmMain::questSelectionChanged);
    // Handles a click on the entry that was already selected; a click that moves the selection has
    // been dealt with by questSelectionChanged. With question 3 selected, a press on 3 records 3,
    // the selection is still 3 on release, and the question is shown again. A press on 5 also
    // records 3, but the selection is then 5, so nothing more happens here. If the teacher cancels
    // that move, the selection is back at 3 and would match, which is why m_typedTextKept is
    // tested too.
    connect(lbQuests, &QListView::clicked, this, [this] {
        if (selectedQuest() == m_questPressedAt && !m_typedTextKept &&
            confirmTypedText(selectedQuest(), selectedAnswer()))
            lbQuestsClick();
    });
    // Mouse presses on an item view go to its viewport, so a filter on the list itself would miss
    // them. eventFilter compares against this same viewport.
    lbQuests->viewport()->installEventFilter(this);
    connect(btnAddQuest, &QPushButton::clicked, this, &TfrmMain::btnAddQuestClick);
    connect(btnDelQuest, &QPushButton::clicked, this, &TfrmMain::btnDelQuestClick);
    return panelLeft;
}

QWidget *TfrmMain::createRightPanel() {
    lbAnswers = listBox(u"lbAnswers"_s, m_editor.answers());
    lbAnswers->setAccessibleName(u"Ответы"_s);
    lbAnswers->setAccessibleDescription(u"Пробел отмечает правильный ответ"_s);
    richAnswerEdit = new RichEdit;
    richAnswerEdit->setObjectName(u"richAnswerEdit"_s);
    richAnswerEdit->setAccessibleName(u"Текст ответа"_s);
    richAnswerEdit->setAccessibleDescription(u"Ctrl+Tab — к следующему полю"_s);
    QFrame *panelRight =
        sidePanel(u"panelRight"_s, u"Splitter2"_s, lbAnswers, richAnswerEdit, 110, 154);
    auto *layout = static_cast<QVBoxLayout *>(panelRight->layout());

    Panel2 = new QFrame;
    Panel2->setObjectName(u"Panel2"_s);
    Panel2->setFixedHeight(78);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // Disables the help fields and the buttons together. The buttons are also disabled in their
    // own right by button(), so enabling the panel alone does not bring them to life.
    Panel2->setEnabled(false);
    auto *panelLayout = new QVBoxLayout(Panel2);
    panelLayout->setContentsMargins(4, 3, 4, 4);
    panelLayout->setSpacing(2);

    auto *help = new QHBoxLayout;
    auto *Label1 = new QLabel(u"Wrong answer help section\n(empty if none)"_s, Panel2);
    Label1->setObjectName(u"Label1"_s);
    Label1->setAlignment(Qt::AlignCenter);
    QFont labelFont = orvant::formFont(u"Tahoma"_s, 8);
    Label1->setFont(labelFont);
    help->addWidget(Label1, 0, Qt::AlignTop);
    auto *edits = new QVBoxLayout;
    edits->setSpacing(2);
    editWrongAnswerHelpSection = helpEdit(Panel2, u"editWrongAnswerHelpSection"_s);
    editWrongAnswerHelpDescription = helpEdit(Panel2, u"editWrongAnswerHelpDescription"_s);
    // The test program reads both fields of a question's first answer only.
    editWrongAnswerHelpSection->setToolTip(
        u"Раздел справки: тема файла справки базы, которую ученик может открыть после неверного "
        u"ответа (пусто — справки нет). Используется поле первого ответа вопроса."_s);
    editWrongAnswerHelpDescription->setToolTip(
        u"Описание темы: слова о разделе справки, которые ученик увидит после неверного ответа. "
        u"Используется поле первого ответа вопроса."_s);
    editWrongAnswerHelpSection->setAccessibleName(u"Раздел справки для неверного ответа"_s);
    editWrongAnswerHelpDescription->setAccessibleName(u"Описание раздела справки"_s);
    edits->addWidget(editWrongAnswerHelpSection);
    edits->addWidget(editWrongAnswerHelpDescription);
    // The fields take their full width before the stretch takes any.
    help->addLayout(edits, 1000);
    help->addStretch(1);
    panelLayout->addLayout(help);
    panelLayout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    btnAddAnswer = button(Panel2, u"btnAddAnswer"_s, u"Добавить ответ"_s, 89);
    btnDelAnswer = button(Panel2, u"btnDelAnswer"_s, u"Удалить ответ"_s, 89);
    buttons->addWidget(btnAddAnswer);
    buttons->addStretch(1);
    buttons->addWidget(btnDelAnswer);
    panelLayout->addLayout(buttons);
    layout->addWidget(Panel2);
    // The journal's figures of the selected question; shown once they have been read.
    auto *questionStats = new QLabel;
    questionStats->setObjectName(u"lblQuestionStats"_s);
    questionStats->setWordWrap(true);
    questionStats->setTextInteractionFlags(Qt::TextSelectableByMouse);
    questionStats->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(questionStats);
    // Takes the question list, so createLeftPanel must have run before this panel is built. It
    // gets the address of m_prompts rather than a copy, and setPrompts assigns into that same
    // member.
    m_journalStats = new JournalStatsView(lbQuests, questionStats, m_document, &m_prompts, this);

    connect(lbAnswers->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmMain::answerSelectionChanged);
    // Works as the click on the question list does, but asks about the answer editor alone:
    // showing an answer again leaves the question's text where it is.
    connect(lbAnswers, &QListView::clicked, this, [this] {
        if (selectedAnswer() == m_answerPressedAt && !m_typedTextKept &&
            confirmTypedText(selectedQuest(), selectedAnswer(), true))
            lbAnswersClick();
    });
    // Ticks come from the model with their row, separately from the selection, so marking an
    // answer right does not depend on which one is selected.
    connect(m_editor.answers(), &AnswerListModel::tickToggled, this,
            &TfrmMain::lbAnswersClickCheck);
    lbAnswers->viewport()->installEventFilter(this);
    connect(btnAddAnswer, &QPushButton::clicked, this, &TfrmMain::btnAddAnswerClick);
    connect(btnDelAnswer, &QPushButton::clicked, this, &TfrmMain::btnDelAnswerClick);
    return panelRight;
}

// Notes the selection at the moment of the press. A filter runs before the view handles the event,
// so this is the selection before the click moves it, which the clicked handlers compare with the
// one after. Each press also ends the effect of an earlier "Отмена". The event is passed on,
// otherwise the lists would no longer react to the mouse.
bool TfrmMain::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress) {
        m_typedTextKept = false;
        if (watched == lbQuests->viewport())
            m_questPressedAt = selectedQuest();
        else if (watched == lbAnswers->viewport())
            m_answerPressedAt = selectedAnswer();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::closeEvent(QCloseEvent *event) {
    // Typed text is settled first because keeping it changes the base, and confirmDropChanges must
    // then ask about saving that change as well. A refusal of either question keeps the window
    // open and skips the rest, so the geometry is stored only when the window really closes.
    if (!confirmTypedText(selectedQuest(), selectedAnswer()) || !confirmDropChanges()) {
        event->ignore();
        return;
    }
    // The other windows go with the main one.
    if (m_info)
        m_info->hide();
    if (m_about)
        m_about->hide();
    m_settings.setWindowGeometry(saveGeometry());
    event->accept();
}

int TfrmMain::selectedQuest() const {
    const int row = selectedRow(lbQuests);
    // The size is cast to int because a comparison with an unsigned size would turn -1 into a huge
    // number. With 5 questions, row 4 is returned as it is, row 5 gives -1, and -1 passes the test
    // and is returned unchanged.
    return row < static_cast<int>(m_document.Base.size()) ? row : -1;
}

int TfrmMain::selectedAnswer() const {
    // The list's own row, not checked against the document; confirmTypedText checks the range
    // before it uses the number as an index.
    return selectedRow(lbAnswers);
}

void TfrmMain::selectEntry(QListView *list, int row) {
    // The rollback restores the earlier value rather than false. During an undo the flag is
    // already true when showPlace calls this, and it must still be true afterwards.
    const QScopedValueRollback<bool> selecting(m_selecting, true);
    QItemSelectionModel *selection = list->selectionModel();
    if (row < 0 || row >= list->model()->rowCount()) {
        selection->clearSelection();
        // clearSelection leaves the current index alone, so it is reset separately; otherwise the
        // keyboard would go on from an entry that no longer looks selected.
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    } else {
        const QModelIndex index = list->model()->index(row, 0);
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list->scrollTo(index);
    }
}

namespace {

// In a list with single selection the deselected part holds one row at most; -1 means that nothing
// was selected before.
int firstRow(const QItemSelection &selection) {
    const QModelIndexList indexes = selection.indexes();
    return indexes.isEmpty() ? -1 : indexes.first().row();
}

} // namespace

void TfrmMain::questSelectionChanged(const QItemSelection &selected,
                                     const QItemSelection &deselected) {
    Q_UNUSED(selected);
    if (m_selecting)
        return;
    // The list has already moved on when this runs, but the editors and the answer list still show
    // the previous entry, so typed text must be stored under the row just deselected. Going from
    // question 2 to 4, "Да" replaces question 2 and "Отмена" selects 2 again.
    const int previous = firstRow(deselected);
    // With no previous question there is no answer the text could belong to either, so both are
    // passed as -1 and the typed question counts as new.
    if (!confirmTypedText(previous, previous >= 0 ? selectedAnswer() : -1)) {
        m_typedTextKept = true;
        // Done silently through selectEntry, so moving the selection back does not bring up the
        // same question again. The editors are not reloaded, which keeps the typed text on screen.
        selectEntry(lbQuests, previous);
        return;
    }
    lbQuestsClick();
}

void TfrmMain::answerSelectionChanged(const QItemSelection &selected,
                                      const QItemSelection &deselected) {
    Q_UNUSED(selected);
    if (m_selecting)
        return;
    const int previous = firstRow(deselected);
    // The question stays the same here, so its row can be read from the list; only the answer's
    // row has to come from the deselected part. Typed question text is not asked about, as it
    // remains in its editor.
    if (!confirmTypedText(selectedQuest(), previous, true)) {
        m_typedTextKept = true;
        selectEntry(lbAnswers, previous);
        return;
    }
    lbAnswersClick();
}

// Returns true without asking when no base is being edited or nothing has been typed, so callers
// can put it before any step that reloads the editors. False means that the step must be given up
// and the editors left as they are.
bool TfrmMain::confirmTypedText(int quest, int answer, bool answerOnly) {
    if (!m_editor.isEditing())
        return true;
    const bool questTyped = !answerOnly && richQuestEdit->hasTypedText();
    const bool answerTyped = richAnswerEdit->hasTypedText();
    if (!questTyped && !answerTyped)
        return true;
    const QString what = questTyped && answerTyped ? u"вопроса и ответа"_s
                         : questTyped              ? u"вопроса"_s
                                                   : u"ответа"_s;
    // The result is the index of the chosen button: 0 stores the text, 1 drops it, 2 cancels. A
    // negative result, with no button chosen, is treated as a cancel, so text is never lost
    // without a decision.
    const int choice = m_prompts.ask(
        this, QMessageBox::Question, u"Внимание"_s,
        u"Набранный текст %1 не добавлен в базу.\n\nДобавить/заменить текст?"_s.arg(what),
        {u"Да"_s, u"Нет"_s, u"Отмена"_s});
    if (choice == 2 || choice < 0)
        return false;
    if (choice == 1) {
        // Dropped on purpose: the next look at the editors asks no more.
        richQuestEdit->document()->setModified(false);
        richAnswerEdit->document()->setModified(false);
        return true;
    }
    // Storing the text can add or change rows and so move the selection; while the flag is set,
    // such moves neither ask again nor reload the editors in the middle of this step.
    const QScopedValueRollback<bool> selecting(m_selecting, true);
    const bool questShown = quest >= 0 && quest < int(m_document.Base.size());
    if (questTyped) {
        // The text of the question shown replaces it; a text typed for no question is a new one.
        if (questShown)
            m_editor.replaceQuestion(quest, *richQuestEdit->document());
        else
            m_editor.addQuestion(*richQuestEdit->document());
        richQuestEdit->document()->setModified(false);
    }
    if (answerTyped && questShown) {
        // The row is an answer of this question only if the answer model is still on it, so that
        // is checked along with the range. The question's index is known to be valid by now, which
        // makes the access to Base possible. For a question with 4 answers, row 1 is replaced,
        // while -1 adds the text as a new answer.
        const bool answerShown = answer >= 0 && m_editor.answers()->question() == quest &&
                                 answer < int(m_document.Base[std::size_t(quest)].Answers.size());
        if (answerShown)
            m_editor.replaceAnswer(quest, answer, *richAnswerEdit->document(),
                                   editWrongAnswerHelpSection->text(),
                                   editWrongAnswerHelpDescription->text());
        else if (m_editor.addAnswer(
                     quest, *richAnswerEdit->document(), editWrongAnswerHelpSection->text(),
                     editWrongAnswerHelpDescription->text()) == BaseEditor::AnswerEdit::TooMany)
            m_prompts.showMessage(this, QMessageBox::Warning, u"Внимание"_s,
                                  u"К одному вопросу можно добавить не более 256 ответов."_s);
    }
    richAnswerEdit->document()->setModified(false);
    return true;
}

// Does nothing until an information window has been set; the same goes for the about box below.
void TfrmMain::mnuBaseInfoClick() {
    if (m_info)
        m_info->showInfo();
}

void TfrmMain::mnuAboutClick() {
    if (m_about)
        m_about->showAbout();
}

void TfrmMain::mnuQuitClick() {
    // Goes through closeEvent, so leaving by the menu asks the same questions as closing the
    // window.
    close();
}

void TfrmMain::setPrompts(orvant::Prompts prompts) {
    // Callers that only answer the file dialogs and messages get the real question box.
    m_prompts = prompts.completed();
}

void TfrmMain::createEditMenu() {
    // Found by object name, so createMenu must have run and the name must match the one given
    // there.
    QMenu *mnuEdit = menuBar()->findChild<QMenu *>(u"mnuEdit"_s);
    // shortcutOn: the widgets whose focus the shortcut needs; their context menus list the
    // step.
    auto action = [this, mnuEdit](const QString &name, const QString &caption,
                                  void (TfrmMain::*handler)(), QList<QWidget *> shortcutOn,
                                  QList<QKeySequence> keys = {}) {
        QAction *result = mnuEdit->addAction(caption);
        result->setObjectName(name);
        result->setShortcuts(keys);
        result->setEnabled(false);
        if (!shortcutOn.isEmpty()) {
            // Ties the keys to the listed widgets, which lets two actions share them: Ctrl+Enter
            // replaces the question in one editor and the answer in the other, and Alt+Up moves an
            // entry of whichever list has the focus. With window-wide shortcuts Qt would find
            // these keys ambiguous and trigger neither action. Actions without listed widgets,
            // such as the search, keep the window-wide default.
            result->setShortcutContext(Qt::WidgetShortcut);
            for (QWidget *widget : shortcutOn)
                widget->addAction(result);
        }
        connect(result, &QAction::triggered, this, handler);
        return result;
    };
    // Undo and redo of the base act from the lists; in the rich editors the same keys undo
    // typing.
    mnuUndo = action(u"mnuUndo"_s, u"Отменить"_s, &TfrmMain::mnuUndoClick, {lbQuests, lbAnswers},
                     {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    mnuRedo = action(
        u"mnuRedo"_s, u"Повторить"_s, &TfrmMain::mnuRedoClick, {lbQuests, lbAnswers},
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    mnuEdit->addSeparator()->setObjectName(u"N6"_s);
    // Also collects the action in m_editActions, to be enabled together with the others. Undo and
    // redo bypass this, because their state follows the undo stack and not the mere presence of a
    // base.
    auto editAction = [&](const QString &name, const QString &caption, void (TfrmMain::*handler)(),
                          QList<QWidget *> shortcutOn, QList<QKeySequence> keys = {}) {
        QAction *result = action(name, caption, handler, shortcutOn, keys);
        m_editActions << result;
        return result;
    };
    const QList<QKeySequence> replaceKeys{QKeySequence(Qt::CTRL | Qt::Key_Return),
                                          QKeySequence(Qt::CTRL | Qt::Key_Enter)};
    const QKeySequence up(Qt::ALT | Qt::Key_Up);
    const QKeySequence down(Qt::ALT | Qt::Key_Down);
    QAction *replaceQuest =
        editAction(u"mnuReplaceQuest"_s, u"Заменить текст вопроса"_s,
                   &TfrmMain::mnuReplaceQuestClick, {richQuestEdit}, replaceKeys);
    QAction *questUp =
        editAction(u"mnuQuestUp"_s, u"Вопрос выше"_s, &TfrmMain::mnuQuestUpClick, {lbQuests}, {up});
    QAction *questDown = editAction(u"mnuQuestDown"_s, u"Вопрос ниже"_s,
                                    &TfrmMain::mnuQuestDownClick, {lbQuests}, {down});
    QAction *copyQuest =
        editAction(u"mnuCopyQuest"_s, u"Копировать вопрос"_s, &TfrmMain::mnuCopyQuestClick, {});
    mnuEdit->addSeparator();
    QAction *replaceAnswer =
        editAction(u"mnuReplaceAnswer"_s, u"Заменить текст ответа"_s,
                   &TfrmMain::mnuReplaceAnswerClick, {richAnswerEdit}, replaceKeys);
    QAction *answerUp = editAction(u"mnuAnswerUp"_s, u"Ответ выше"_s, &TfrmMain::mnuAnswerUpClick,
                                   {lbAnswers}, {up});
    QAction *answerDown = editAction(u"mnuAnswerDown"_s, u"Ответ ниже"_s,
                                     &TfrmMain::mnuAnswerDownClick, {lbAnswers}, {down});
    mnuEdit->addSeparator();
    editAction(u"mnuFind"_s, u"Найти…"_s, &TfrmMain::mnuFindClick, {}, {QKeySequence::Find});
    editAction(u"mnuTryTest"_s, u"Проверить тест"_s, &TfrmMain::mnuTryTestClick, {},
               {QKeySequence(Qt::Key_F9)});

    // The lists' context menus: the steps on their entries, then deleting.
    auto context = [this](QListView *list, const QList<QAction *> &steps,
                          void (TfrmMain::*remove)(), const QString &removeCaption) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        // Runs long after this function has returned, so everything it uses is captured by value.
        // The menu is built anew for each request and is gone when exec returns, while the shared
        // actions in it belong to the edit menu and live on.
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list, steps, remove, removeCaption](const QPoint &at) {
                    QMenu menu(this);
                    menu.addActions(steps);
                    menu.addSeparator();
                    QAction *removing = menu.addAction(removeCaption);
                    // Deleting has no action of its own in the edit menu, so it takes its state
                    // from the first step; the list of steps must therefore not be empty.
                    removing->setEnabled(steps.first()->isEnabled());
                    connect(removing, &QAction::triggered, this, remove);
                    // An item view reports the position in its viewport's coordinates, so the
                    // viewport does the mapping.
                    menu.exec(list->viewport()->mapToGlobal(at));
                });
    };
    context(lbQuests, {replaceQuest, questUp, questDown, copyQuest}, &TfrmMain::btnDelQuestClick,
            u"Удалить вопрос"_s);
    context(lbAnswers, {replaceAnswer, answerUp, answerDown}, &TfrmMain::btnDelAnswerClick,
            u"Удалить ответ"_s);
}

// Needs both rich editors and the "Настройки" menu, so it runs after createMenu and the two
// panels.
void TfrmMain::createFormatMenu() {
    m_format = new FormatTools(this, &m_prompts, richQuestEdit, richAnswerEdit);
    QMenuBar *bar = menuBar();
    QAction *options = bar->findChild<QMenu *>(u"mnuOpyions"_s)->menuAction();
    // Both menus are inserted before "Настройки", and the second lands after the first, which
    // gives the order Правка, Формат, Вид, Настройки. Swapping the two insertions would swap the
    // menus.
    bar->insertMenu(options, m_format->menu());
    QMenu *view = new QMenu(u"Вид"_s, bar);
    view->setObjectName(u"mnuView"_s);
    bar->insertMenu(options, view);
    // Hidden unless the teacher shows it, so the window keeps its layout; remembered.
    QToolBar *toolBar = m_format->toolBar();
    addToolBar(Qt::TopToolBarArea, toolBar);
    QAction *shown = toolBar->toggleViewAction();
    shown->setObjectName(u"mnuFormatBar"_s);
    shown->setText(u"Панель форматирования"_s);
    view->addAction(shown);
    // Set before the connection below, so this call does not itself write to the settings. The bar
    // has a setting of its own because saveGeometry covers the window's size and place but not its
    // toolbars.
    toolBar->setVisible(m_settings.formatBarShown());
    connect(shown, &QAction::toggled, this, [this](bool on) { m_settings.setFormatBarShown(on); });
}

void TfrmMain::updateUndoActions() {
    // Without the actions there is nothing to update. mnuRedo is made right after mnuUndo in
    // createEditMenu, so testing one covers both.
    if (!mnuUndo)
        return;
    QUndoStack *stack = m_editor.undoStack();
    mnuUndo->setEnabled(stack->canUndo());
    mnuUndo->setText(stack->canUndo() ? u"Отменить: "_s + stack->undoText() : u"Отменить"_s);
    mnuRedo->setEnabled(stack->canRedo());
    mnuRedo->setText(stack->canRedo() ? u"Повторить: "_s + stack->redoText() : u"Повторить"_s);
}

void TfrmMain::mnuUndoClick() {
    // The rows the undo takes away are no choice of the teacher's: showPlace shows the result.
    const QScopedValueRollback<bool> selecting(m_selecting, true);
    // showPlace is called while the flag is still set; it runs the click handlers directly, so the
    // result appears although the selection handlers are muted.
    m_editor.undo();
}

void TfrmMain::mnuRedoClick() {
    const QScopedValueRollback<bool> selecting(m_selecting, true);
    m_editor.redo();
}

// selectEntry runs no click handler, so the handlers are called by hand. The question goes first:
// place.answer is a row among that question's answers, and its range can be checked only once they
// are listed. A negative question clears the selection and ends there.
void TfrmMain::showPlace(BaseEditor::Place place) {
    selectEntry(lbQuests, place.quest);
    if (place.quest < 0)
        return;
    lbQuestsClick();
    if (place.answer >= 0 && place.answer < m_editor.answers()->rowCount()) {
        selectEntry(lbAnswers, place.answer);
        lbAnswersClick();
    }
}

// Both conditions are needed for the defaults: a header that was accepted is filled in from the
// base even if it happens to equal an empty one.
void TfrmMain::headerChanged() {
    if (!m_info)
        return;
    // A header never set shows the dialog's own defaults, as at start.
    if (!m_editor.headerAccepted() && m_document.Header == orvant::TBaseHeader{})
        m_info->showDefaults();
    else
        m_info->fillFromHeader();
}

// Shows the bare caption when no base is edited and nothing has changed. Otherwise the name
// follows: a changed base never saved gives "… - новая база*", and an unchanged one stored as
// "history" in some folder gives "… - history", without the path.
void TfrmMain::updateTitle() {
    const bool changed = m_editor.isChanged();
    if (!m_editor.isEditing() && !changed) {
        setWindowTitle(Caption);
        return;
    }
    const QString name =
        m_editor.fileName().isEmpty() ? u"новая база"_s : QFileInfo(m_editor.fileName()).fileName();
    setWindowTitle(Caption + u" - "_s + name + (changed ? u"*"_s : QString()));
}

void TfrmMain::headerAccepted() {
    // Passes the news on to the base editor, which headerChanged later asks whether a header has
    // been accepted.
    m_editor.headerWritten();
}

void TfrmMain::mnuHelpClick() {
    if (m_help)
        m_help->helpContents(u"orvant_db_cr_utl.html"_s);
}

} // namespace orvant::editor
