#include "main_window.h"

#include "about.h"
#include "base_check.h"
#include "base_file.h"
#include "info.h"
#include "rich_edit.h"

#include "form_fonts.h"
#include "help.h"
#include "screen_fit.h"
#include "window_keys.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace editor {

namespace {

const QString Caption = u"ORVANT 2000 Data Base Creation Utility"_s;
const QString FileFilter = u"ORVANT2000 DataBase file (*.otb)"_s;
const QString DefaultSuffix = u"otb"_s;
// Refuses a 257th answer and a tick on one read from a file: RightAnswer is one byte.
const QString TooManyAnswers = u"К одному вопросу можно добавить не более 256 ответов."_s;

QPushButton *button(QWidget *parent, const QString &name, const QString &text, int width) {
    auto *result = new QPushButton(text, parent);
    result->setObjectName(name);
    result->setFixedSize(width, 21);
    result->setEnabled(false);
    return result;
}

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
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({listHeight, editorHeight});
    layout->addWidget(split, 1);
    return panel;
}

// Once a list box has a selected entry, nothing the user does leaves it without one: a click
// on the empty area, Ctrl+click or Ctrl+Space on the selected entry would otherwise deselect
// it while the editors still show its text. Only the window's own steps clear a selection.
class ListBox : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override {
        const QItemSelectionModel::SelectionFlags command =
            QListWidget::selectionCommand(index, event);
        if (!event || !selectionModel()->hasSelection())
            return command;
        const bool selects = index.isValid() && (command.testFlag(QItemSelectionModel::Select) ||
                                                 (command.testFlag(QItemSelectionModel::Toggle) &&
                                                  !selectionModel()->isSelected(index)));
        const QItemSelectionModel::SelectionFlags removing = QItemSelectionModel::Clear |
                                                             QItemSelectionModel::Deselect |
                                                             QItemSelectionModel::Toggle;
        return !selects && (command & removing) ? QItemSelectionModel::NoUpdate : command;
    }
};

// A list box: entries cut off at the right edge, no horizontal scroll bar.
QListWidget *listBox(const QString &name) {
    auto *result = new ListBox;
    result->setObjectName(name);
    result->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    result->setTextElideMode(Qt::ElideNone);
    return result;
}

QLineEdit *helpEdit(QWidget *parent, const QString &name) {
    auto *result = new QLineEdit(parent);
    result->setObjectName(name);
    result->setFixedWidth(161);
    return result;
}

// One line per entry: line breaks become blanks, pictures are left out.
QString entryText(const orvant::RichText &text) {
    QString line = text.plainText();
    line.remove(QChar::ObjectReplacementCharacter);
    for (QChar &c : line) {
        if (c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == u'\t')
            c = u' ';
    }
    return line;
}

// Moves a text into a visible editor; the editor's undo history belongs to the text it
// showed before, so it starts afresh.
int selectedRow(const QListWidget *list) {
    const QList<QListWidgetItem *> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.first());
}

// The test program installed beside the editor; in a build tree it is built in tester/ next
// to editor/.
QString testerBesideEditor() {
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString beside = dir.filePath(u"orvant"_s);
    const QString built = QDir::cleanPath(dir.filePath(u"../tester/orvant"_s));
    if (!QFileInfo(beside).isExecutable() &&
        QFileInfo(dir.filePath(u"../CMakeCache.txt"_s)).isFile() && QFileInfo(built).isExecutable())
        return built;
    return beside;
}

} // namespace

TfrmMain::TfrmMain(orvant::BaseDocument &document, QWidget *parent)
    : QMainWindow(parent)
    , m_document(document)
    , m_prompts(EditorPrompts::standard()) {
    setObjectName(u"frmMain"_s);
    setWindowTitle(Caption);
    m_testerProgram = testerBesideEditor();
    const QFont font = orvant::msSansSerif();
    setFont(font);
    // Outer 574 x 400 (minimum width 400) with the sizeable frame and caption.
    setMinimumWidth(392);
    resize(566, 373);
    move(198, 110);
    orvant::fitToScreenOnShow(this);

    createMenu();
    orvant::addMenuKey(this);

    Splitter4 = splitter(Qt::Horizontal, u"Splitter4"_s);
    Splitter4->addWidget(createLeftPanel());
    Splitter4->addWidget(createRightPanel());
    Splitter4->setStretchFactor(0, 0);
    Splitter4->setStretchFactor(1, 1);
    Splitter4->setSizes({281, 566 - 281 - 3});
    setCentralWidget(Splitter4);
    createEditMenu();

    auto *bar = new QStatusBar(this);
    bar->setObjectName(u"statusBar"_s);
    auto *panel = new QLabel(bar);
    panel->setObjectName(u"statusPanel0"_s);
    panel->setFixedWidth(50);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addWidget(panel);
    setStatusBar(bar);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::createMenu() {
    QMenuBar *bar = menuBar();
    bar->setObjectName(u"mnuMain"_s);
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
    mnuSaveBase =
        action(mnuFile, u"mnuSaveBase"_s, u"Сохранить базу"_s, &TfrmMain::mnuSaveBaseClick);
    mnuSaveBase->setShortcut(QKeySequence::Save);
    mnuSaveBase->setEnabled(false);
    mnuFile->addSeparator()->setObjectName(u"N4"_s);
    action(mnuFile, u"mnuQuit"_s, u"Выход"_s, &TfrmMain::mnuQuitClick);
    mnuFile->addSeparator()->setObjectName(u"N5"_s);
    action(mnuFile, u"mnuImportQuestions"_s, u"Импорт вопросов…"_s,
           &TfrmMain::mnuImportQuestionsClick);
    action(mnuFile, u"mnuExport"_s, u"Экспорт…"_s, &TfrmMain::mnuExportClick);

    // Filled once the lists and editors its shortcuts work in exist.
    bar->addMenu(u"Правка"_s)->setObjectName(u"mnuEdit"_s);

    QMenu *mnuOpyions = bar->addMenu(u"Настройки"_s);
    mnuOpyions->setObjectName(u"mnuOpyions"_s);
    action(mnuOpyions, u"mnuBaseInfo"_s, u"Информация о базе"_s, &TfrmMain::mnuBaseInfoClick);

    QMenu *mnuMenuHelp = bar->addMenu(u"Помощь"_s);
    mnuMenuHelp->setObjectName(u"mnuMenuHelp"_s);
    action(mnuMenuHelp, u"mnuHelp"_s, u"Справка"_s, &TfrmMain::mnuHelpClick)
        ->setShortcut(QKeySequence(Qt::Key_F1));
    mnuMenuHelp->addSeparator()->setObjectName(u"N5"_s);
    action(mnuMenuHelp, u"mnuAbout"_s, u"О программе"_s, &TfrmMain::mnuAboutClick);
}

QWidget *TfrmMain::createLeftPanel() {
    lbQuests = listBox(u"lbQuests"_s);
    lbQuests->setAccessibleName(u"Вопросы"_s);
    richQuestEdit = new RichEdit;
    richQuestEdit->setObjectName(u"richQuestEdit"_s);
    richQuestEdit->setAccessibleName(u"Текст вопроса"_s);
    richQuestEdit->setAccessibleDescription(u"Ctrl+Tab — к следующему полю"_s);
    QFrame *panelLeft =
        sidePanel(u"panelLeft"_s, u"Splitter1"_s, lbQuests, richQuestEdit, 150, 137);
    auto *layout = static_cast<QVBoxLayout *>(panelLeft->layout());
    // Shown by "Найти…" only, so the window's own layout stays as it is until then.
    editFind = new QLineEdit(panelLeft);
    editFind->setObjectName(u"editFind"_s);
    editFind->setPlaceholderText(u"Найти вопрос: слова через пробел, Enter — следующий"_s);
    editFind->setClearButtonEnabled(true);
    editFind->hide();
    layout->insertWidget(0, editFind);
    connect(editFind, &QLineEdit::textEdited, this,
            [this] { findQuest(std::max(selectedQuest(), 0)); });
    connect(editFind, &QLineEdit::returnPressed, this, [this] { findQuest(selectedQuest() + 1); });
    auto *hideFind = new QAction(editFind);
    hideFind->setShortcut(QKeySequence(Qt::Key_Escape));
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

    connect(lbQuests, &QListWidget::itemSelectionChanged, this, &TfrmMain::lbQuestsClick);
    connect(lbQuests, &QListWidget::itemClicked, this, [this] {
        if (selectedQuest() == m_questPressedAt)
            lbQuestsClick();
    });
    lbQuests->viewport()->installEventFilter(this);
    connect(btnAddQuest, &QPushButton::clicked, this, &TfrmMain::btnAddQuestClick);
    connect(btnDelQuest, &QPushButton::clicked, this, &TfrmMain::btnDelQuestClick);
    return panelLeft;
}

QWidget *TfrmMain::createRightPanel() {
    lbAnswers = listBox(u"lbAnswers"_s);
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
    help->addLayout(edits);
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

    connect(lbAnswers, &QListWidget::itemSelectionChanged, this, &TfrmMain::lbAnswersClick);
    connect(lbAnswers, &QListWidget::itemClicked, this, [this] {
        if (selectedAnswer() == m_answerPressedAt)
            lbAnswersClick();
    });
    connect(lbAnswers, &QListWidget::itemChanged, this, &TfrmMain::lbAnswersClickCheck);
    lbAnswers->viewport()->installEventFilter(this);
    connect(btnAddAnswer, &QPushButton::clicked, this, &TfrmMain::btnAddAnswerClick);
    connect(btnDelAnswer, &QPushButton::clicked, this, &TfrmMain::btnDelAnswerClick);
    return panelRight;
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == lbQuests->viewport())
            m_questPressedAt = selectedQuest();
        else if (watched == lbAnswers->viewport())
            m_answerPressedAt = selectedAnswer();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::closeEvent(QCloseEvent *event) {
    if (!confirmDropChanges()) {
        event->ignore();
        return;
    }
    // The other windows go with the main one.
    if (m_info)
        m_info->hide();
    if (m_about)
        m_about->hide();
    event->accept();
}

int TfrmMain::selectedQuest() const {
    const int row = selectedRow(lbQuests);
    return row < static_cast<int>(m_document.Base.size()) ? row : -1;
}

int TfrmMain::selectedAnswer() const {
    return selectedRow(lbAnswers);
}

void TfrmMain::selectEntry(QListWidget *list, int row) {
    const QSignalBlocker blocker(list);
    if (row < 0) {
        list->clearSelection();
        list->setCurrentRow(-1);
    } else {
        list->setCurrentRow(row);
    }
}

void TfrmMain::listQuests() {
    const QSignalBlocker blocker(lbQuests);
    lbQuests->clear();
    for (const orvant::TDataBase &quest : m_document.Base)
        lbQuests->addItem(entryText(quest.Quest));
}

void TfrmMain::addAnswerEntry(const orvant::TAnswer &answer) {
    const QSignalBlocker blocker(lbAnswers);
    auto *item = new QListWidgetItem(entryText(answer.Answer));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    lbAnswers->addItem(item);
}

void TfrmMain::mnuCreateNewBaseClick() {
    if (confirmDropChanges())
        createNewBase();
}

void TfrmMain::createNewBase() {
    m_document.Base.clear();
    {
        const QSignalBlocker quests(lbQuests);
        const QSignalBlocker answers(lbAnswers);
        lbQuests->clear();
        lbAnswers->clear();
    }
    const QList<QWidget *> controls{btnAddQuest,  btnDelQuest, btnAddAnswer,
                                    btnDelAnswer, Panel1,      Panel2};
    for (QWidget *control : controls)
        control->setEnabled(true);
    mnuSaveBase->setEnabled(true);
    for (QAction *action : std::as_const(m_editActions))
        action->setEnabled(true);
    m_fileName.clear();
    m_changed = false;
    updateTitle();
    richQuestEdit->setFocus();
}

void TfrmMain::mnuOpenBaseClick() {
    if (!confirmDropChanges())
        return;
    if (!OpenDialog1) {
        OpenDialog1 = new QFileDialog(this, u"Открыть базу"_s, QString(), FileFilter);
        OpenDialog1->setObjectName(u"OpenDialog1"_s);
        OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        OpenDialog1->setFileMode(QFileDialog::ExistingFile);
        OpenDialog1->setDefaultSuffix(DefaultSuffix);
    }
    const QString fileName = m_prompts.runFileDialog(*OpenDialog1);
    if (!fileName.isEmpty())
        openBase(fileName);
}

bool TfrmMain::openBase(const QString &fileName) {
    // The file is read in full before anything of the open base is touched, so a file that
    // cannot be read leaves the teacher's work as it was.
    orvant::BaseDocument opened;
    const orvant::Status status = orvant::LoadBase(fileName, opened);
    if (!status) {
        m_prompts.showMessage(this, QMessageBox::Critical, u"Ошибка"_s,
                              orvant::FailureReport(status));
        return false;
    }
    const std::vector<orvant::DamagedText> damaged = orvant::DamagedTexts(opened);
    createNewBase();
    m_fileName = fileName;
    m_headerAccepted = true;
    updateTitle();
    m_document.Header = opened.Header;
    m_document.Base = std::move(opened.Base);
    listQuests();
    if (!m_document.Base.empty()) {
        selectEntry(lbQuests, 0);
        lbQuestsClick();
    }
    if (m_info)
        m_info->fillFromHeader();
    // The base opens, so that the teacher can mend the texts; they show their RTF codes.
    if (!damaged.empty()) {
        QStringList names;
        for (const orvant::DamagedText &text : damaged)
            names << orvant::DamagedTextName(text);
        m_prompts.showMessage(this, QMessageBox::Warning, u"Внимание"_s,
                              u"Повреждены (испорчено начало RTF, видны коды RTF): %1. Исправьте "
                              u"эти тексты и сохраните базу."_s.arg(names.join(u", "_s)));
    }
    return true;
}

void TfrmMain::mnuSaveBaseClick() {
    saveBase();
}

bool TfrmMain::saveBase() {
    if (m_document.Base.empty()) {
        m_prompts.showMessage(this, QMessageBox::Warning, u"Внимание"_s, u"База пуста"_s);
        return false;
    }
    if (!acceptProblems(u"Сохранить всё равно"_s))
        return false;
    if (!SaveDialog1) {
        SaveDialog1 = new QFileDialog(this, u"Сохранить базу"_s, QString(), FileFilter);
        SaveDialog1->setObjectName(u"SaveDialog1"_s);
        SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
        SaveDialog1->setFileMode(QFileDialog::AnyFile);
        SaveDialog1->setDefaultSuffix(DefaultSuffix);
        SaveDialog1->selectFile(u"DB_01"_s);
    }
    if (!m_fileName.isEmpty())
        SaveDialog1->selectFile(m_fileName);
    QString fileName = m_prompts.runFileDialog(*SaveDialog1);
    if (fileName.isEmpty())
        return false;
    // The dialog appends the extension itself; this covers platform dialogs that do not.
    if (QFileInfo(fileName).suffix().isEmpty() && !fileName.endsWith(u'.'))
        fileName += u'.' + DefaultSuffix;
    const orvant::Status status = orvant::SaveBase(fileName, m_document);
    if (!status) {
        m_prompts.showMessage(this, QMessageBox::Critical, u"Ошибка"_s,
                              orvant::FailureReport(status));
        return false;
    }
    m_fileName = fileName;
    m_changed = false;
    updateTitle();
    return true;
}

void TfrmMain::mnuBaseInfoClick() {
    if (m_info)
        m_info->showInfo();
}

void TfrmMain::mnuAboutClick() {
    if (m_about)
        m_about->showAbout();
}

void TfrmMain::mnuQuitClick() {
    close();
}

void TfrmMain::btnAddQuestClick() {
    orvant::TDataBase &quest = m_document.Base.emplace_back();
    orvant::CopyRich(*richQuestEdit->document(), quest.Quest);
    {
        const QSignalBlocker blocker(lbQuests);
        lbQuests->addItem(entryText(quest.Quest));
    }
    richQuestEdit->clear();
    richAnswerEdit->clear();
    {
        const QSignalBlocker blocker(lbAnswers);
        lbAnswers->clear();
    }
    richAnswerEdit->setFocus();
    selectEntry(lbQuests, lbQuests->count() - 1);
    markChanged();
}

void TfrmMain::lbQuestsClick() {
    const int index = selectedQuest();
    if (index < 0)
        return;
    const orvant::TDataBase &quest = m_document.Base[index];
    richQuestEdit->showText(quest.Quest);
    {
        const QSignalBlocker blocker(lbAnswers);
        lbAnswers->clear();
    }
    editWrongAnswerHelpSection->clear();
    editWrongAnswerHelpDescription->clear();
    if (quest.Answers.empty())
        return;
    for (const orvant::TAnswer &answer : quest.Answers)
        addAnswerEntry(answer);
    selectEntry(lbAnswers, 0);
    const QSignalBlocker blocker(lbAnswers);
    for (int row = 0; row < lbAnswers->count(); ++row)
        lbAnswers->item(row)->setCheckState(Qt::Unchecked);
    if (quest.RightAnswer < lbAnswers->count())
        lbAnswers->item(quest.RightAnswer)->setCheckState(Qt::Checked);
}

void TfrmMain::btnAddAnswerClick() {
    const int index = selectedQuest();
    if (index < 0)
        return;
    orvant::TDataBase &quest = m_document.Base[index];
    if (quest.Answers.size() >= MaxAnswers) {
        m_prompts.showMessage(this, QMessageBox::Warning, u"Внимание"_s, TooManyAnswers);
        return;
    }
    orvant::TAnswer &answer = quest.Answers.emplace_back();
    orvant::CopyRich(*richAnswerEdit->document(), answer.Answer);
    addAnswerEntry(answer);
    richAnswerEdit->clear();
    richAnswerEdit->setFocus();
    answer.HelpSection.setString(editWrongAnswerHelpSection->text());
    answer.HelpDescription.setString(editWrongAnswerHelpDescription->text());
    if (lbAnswers->count() == 1) {
        const QSignalBlocker blocker(lbAnswers);
        lbAnswers->item(0)->setCheckState(Qt::Checked);
        quest.RightAnswer = 0;
    }
    markChanged();
}

void TfrmMain::lbAnswersClick() {
    const int index = selectedQuest();
    const int row = selectedAnswer();
    if (index < 0 || row < 0)
        return;
    const orvant::TDataBase &quest = m_document.Base[index];
    if (row >= static_cast<int>(quest.Answers.size()))
        return;
    const orvant::TAnswer &answer = quest.Answers[row];
    richAnswerEdit->showText(answer.Answer);
    // Show the beginning of long help texts.
    editWrongAnswerHelpSection->setText(answer.HelpSection.toString());
    editWrongAnswerHelpSection->setCursorPosition(0);
    editWrongAnswerHelpDescription->setText(answer.HelpDescription.toString());
    editWrongAnswerHelpDescription->setCursorPosition(0);
}

void TfrmMain::lbAnswersClickCheck(QListWidgetItem *item) {
    const int index = selectedQuest();
    if (index < 0)
        return;
    orvant::TDataBase &quest = m_document.Base[index];
    const int row = lbAnswers->row(item);
    if (row < 0 || row >= static_cast<int>(quest.Answers.size()))
        return;
    if (row >= MaxAnswers) {
        // A file may bring more answers than RightAnswer can name; none of those can be right.
        {
            const QSignalBlocker blocker(lbAnswers);
            item->setCheckState(Qt::Unchecked);
        }
        m_prompts.showMessage(this, QMessageBox::Warning, u"Внимание"_s, TooManyAnswers);
        return;
    }
    {
        const QSignalBlocker blocker(lbAnswers);
        for (int other = 0; other < lbAnswers->count(); ++other)
            lbAnswers->item(other)->setCheckState(Qt::Unchecked);
        item->setCheckState(Qt::Checked);
    }
    if (quest.RightAnswer != row) {
        quest.RightAnswer = static_cast<std::uint8_t>(row);
        markChanged();
    }
    // A click on the box of another entry selects that entry, as a click on its text does.
    if (selectedAnswer() != row) {
        selectEntry(lbAnswers, row);
        lbAnswersClick();
    }
}

void TfrmMain::btnDelQuestClick() {
    const int index = selectedQuest();
    if (index < 0)
        return;
    if (const auto answers = m_document.Base[index].Answers.size(); answers > 0) {
        const int choice =
            m_prompts.ask(this, QMessageBox::Question, u"Внимание"_s,
                          u"Удалить вопрос и его ответы (%1)?"_s.arg(answers), {u"Да"_s, u"Нет"_s});
        if (choice != 0)
            return;
    }
    m_document.Base.erase(m_document.Base.begin() + index);
    markChanged();
    listQuests();
    selectEntry(lbQuests, index - 1);
    lbQuestsClick();
}

void TfrmMain::btnDelAnswerClick() {
    const int index = selectedQuest();
    const int row = selectedAnswer();
    if (index < 0 || row < 0)
        return;
    std::vector<orvant::TAnswer> &answers = m_document.Base[index].Answers;
    if (row >= static_cast<int>(answers.size()))
        return;
    answers.erase(answers.begin() + row);
    markChanged();
    {
        const QSignalBlocker blocker(lbAnswers);
        lbAnswers->clear();
    }
    for (const orvant::TAnswer &answer : answers)
        addAnswerEntry(answer);
    selectEntry(lbAnswers, row - 1);
    lbAnswersClick();
}

void TfrmMain::setPrompts(EditorPrompts prompts) {
    // Callers that only answer the file dialogs and messages get the real question box.
    if (!prompts.ask)
        prompts.ask = EditorPrompts::standard().ask;
    m_prompts = std::move(prompts);
}

void TfrmMain::createEditMenu() {
    QMenu *mnuEdit = menuBar()->findChild<QMenu *>(u"mnuEdit"_s);
    // shortcutOn: the widget whose focus the shortcut needs; its context menu lists the step.
    auto action = [this, mnuEdit](const QString &name, const QString &caption,
                                  void (TfrmMain::*handler)(), QWidget *shortcutOn,
                                  QList<QKeySequence> keys = {}) {
        QAction *result = mnuEdit->addAction(caption);
        result->setObjectName(name);
        result->setShortcuts(keys);
        result->setEnabled(false);
        if (shortcutOn) {
            result->setShortcutContext(Qt::WidgetShortcut);
            shortcutOn->addAction(result);
        }
        connect(result, &QAction::triggered, this, handler);
        m_editActions << result;
        return result;
    };
    const QList<QKeySequence> replaceKeys{QKeySequence(Qt::CTRL | Qt::Key_Return),
                                          QKeySequence(Qt::CTRL | Qt::Key_Enter)};
    const QKeySequence up(Qt::ALT | Qt::Key_Up);
    const QKeySequence down(Qt::ALT | Qt::Key_Down);
    QAction *replaceQuest = action(u"mnuReplaceQuest"_s, u"Заменить текст вопроса"_s,
                                   &TfrmMain::mnuReplaceQuestClick, richQuestEdit, replaceKeys);
    QAction *questUp =
        action(u"mnuQuestUp"_s, u"Вопрос выше"_s, &TfrmMain::mnuQuestUpClick, lbQuests, {up});
    QAction *questDown =
        action(u"mnuQuestDown"_s, u"Вопрос ниже"_s, &TfrmMain::mnuQuestDownClick, lbQuests, {down});
    QAction *copyQuest =
        action(u"mnuCopyQuest"_s, u"Копировать вопрос"_s, &TfrmMain::mnuCopyQuestClick, nullptr);
    mnuEdit->addSeparator();
    QAction *replaceAnswer = action(u"mnuReplaceAnswer"_s, u"Заменить текст ответа"_s,
                                    &TfrmMain::mnuReplaceAnswerClick, richAnswerEdit, replaceKeys);
    QAction *answerUp =
        action(u"mnuAnswerUp"_s, u"Ответ выше"_s, &TfrmMain::mnuAnswerUpClick, lbAnswers, {up});
    QAction *answerDown = action(u"mnuAnswerDown"_s, u"Ответ ниже"_s, &TfrmMain::mnuAnswerDownClick,
                                 lbAnswers, {down});
    mnuEdit->addSeparator();
    action(u"mnuFind"_s, u"Найти…"_s, &TfrmMain::mnuFindClick, nullptr, {QKeySequence::Find});
    action(u"mnuTryTest"_s, u"Проверить тест"_s, &TfrmMain::mnuTryTestClick, nullptr,
           {QKeySequence(Qt::Key_F9)});

    // The lists' context menus: the steps on their entries, then deleting.
    auto context = [this](QListWidget *list, const QList<QAction *> &steps,
                          void (TfrmMain::*remove)(), const QString &removeCaption) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list, steps, remove, removeCaption](const QPoint &at) {
                    QMenu menu(this);
                    menu.addActions(steps);
                    menu.addSeparator();
                    QAction *removing = menu.addAction(removeCaption);
                    removing->setEnabled(steps.first()->isEnabled());
                    connect(removing, &QAction::triggered, this, remove);
                    menu.exec(list->viewport()->mapToGlobal(at));
                });
    };
    context(lbQuests, {replaceQuest, questUp, questDown, copyQuest}, &TfrmMain::btnDelQuestClick,
            u"Удалить вопрос"_s);
    context(lbAnswers, {replaceAnswer, answerUp, answerDown}, &TfrmMain::btnDelAnswerClick,
            u"Удалить ответ"_s);
}

void TfrmMain::markChanged() {
    m_changed = true;
    updateTitle();
}

void TfrmMain::updateTitle() {
    const bool created = mnuSaveBase && mnuSaveBase->isEnabled();
    if (!created && !m_changed) {
        setWindowTitle(Caption);
        return;
    }
    const QString name = m_fileName.isEmpty() ? u"новая база"_s : QFileInfo(m_fileName).fileName();
    setWindowTitle(Caption + u" - "_s + name + (m_changed ? u"*"_s : QString()));
}

void TfrmMain::headerAccepted() {
    m_headerAccepted = true;
    markChanged();
}

bool TfrmMain::confirmDropChanges() {
    if (!m_changed)
        return true;
    const int choice =
        m_prompts.ask(this, QMessageBox::Question, u"Внимание"_s, u"Сохранить изменения в базе?"_s,
                      {u"Да"_s, u"Нет"_s, u"Отмена"_s});
    if (choice == 1)
        return true;
    return choice == 0 && saveBase();
}

bool TfrmMain::acceptProblems(const QString &goOn) {
    QStringList lines;
    if (!m_headerAccepted)
        lines << u"Информация о базе ни разу не принята (кнопка «Принять» в окне «Информация о "
                 u"базе»): оценки, время и число вопросов не заданы."_s;
    for (const orvant::BaseProblem &problem :
         orvant::CheckBase(m_document, orvant::CheckOf::Saving)) {
        const QString kind =
            problem.kind == orvant::BaseProblem::Error ? u"Ошибка: "_s : u"Предупреждение: "_s;
        lines << kind + problem.text;
    }
    if (lines.isEmpty())
        return true;
    QStringList buttons{goOn};
    if (!m_headerAccepted)
        buttons << u"Информация о базе"_s;
    buttons << u"Отмена"_s;
    const int choice = m_prompts.ask(
        this, QMessageBox::Warning, u"Внимание"_s,
        u"Программа тестирования не примет эту базу или поведёт себя неожиданно:\n\n"_s +
            lines.join(u'\n'),
        buttons);
    if (choice == 0)
        return true;
    if (!m_headerAccepted && choice == 1)
        mnuBaseInfoClick();
    return false;
}

void TfrmMain::listAnswers(const orvant::TDataBase &quest) {
    {
        const QSignalBlocker blocker(lbAnswers);
        lbAnswers->clear();
    }
    for (const orvant::TAnswer &answer : quest.Answers)
        addAnswerEntry(answer);
    const QSignalBlocker blocker(lbAnswers);
    if (quest.RightAnswer < lbAnswers->count())
        lbAnswers->item(quest.RightAnswer)->setCheckState(Qt::Checked);
}

void TfrmMain::mnuReplaceQuestClick() {
    const int index = selectedQuest();
    if (index < 0)
        return;
    orvant::TDataBase &quest = m_document.Base[index];
    orvant::CopyRich(*richQuestEdit->document(), quest.Quest);
    lbQuests->item(index)->setText(entryText(quest.Quest));
    markChanged();
}

void TfrmMain::mnuReplaceAnswerClick() {
    const int index = selectedQuest();
    const int row = selectedAnswer();
    if (index < 0 || row < 0 || row >= static_cast<int>(m_document.Base[index].Answers.size()))
        return;
    orvant::TAnswer &answer = m_document.Base[index].Answers[row];
    orvant::CopyRich(*richAnswerEdit->document(), answer.Answer);
    answer.HelpSection.setString(editWrongAnswerHelpSection->text());
    answer.HelpDescription.setString(editWrongAnswerHelpDescription->text());
    {
        const QSignalBlocker blocker(lbAnswers);
        lbAnswers->item(row)->setText(entryText(answer.Answer));
    }
    markChanged();
}

void TfrmMain::moveQuest(int by) {
    const int index = selectedQuest();
    const int to = index + by;
    if (index < 0 || to < 0 || to >= static_cast<int>(m_document.Base.size()))
        return;
    std::swap(m_document.Base[index], m_document.Base[to]);
    listQuests();
    selectEntry(lbQuests, to);
    markChanged();
}

void TfrmMain::moveAnswer(int by) {
    const int index = selectedQuest();
    const int row = selectedAnswer();
    if (index < 0 || row < 0)
        return;
    orvant::TDataBase &quest = m_document.Base[index];
    const int to = row + by;
    if (row >= static_cast<int>(quest.Answers.size()) || to < 0 ||
        to >= static_cast<int>(quest.Answers.size()))
        return;
    // The tick stays on its answer; beyond one byte no answer can carry it anyway.
    if (quest.RightAnswer == row && to < MaxAnswers)
        quest.RightAnswer = static_cast<std::uint8_t>(to);
    else if (quest.RightAnswer == to && row < MaxAnswers)
        quest.RightAnswer = static_cast<std::uint8_t>(row);
    std::swap(quest.Answers[row], quest.Answers[to]);
    listAnswers(quest);
    selectEntry(lbAnswers, to);
    markChanged();
}

void TfrmMain::mnuCopyQuestClick() {
    const int index = selectedQuest();
    if (index < 0)
        return;
    orvant::TDataBase copy;
    {
        const orvant::TDataBase &source = m_document.Base[index];
        orvant::CopyRich(source.Quest, copy.Quest);
        for (const orvant::TAnswer &answer : source.Answers) {
            orvant::TAnswer &to = copy.Answers.emplace_back();
            orvant::CopyRich(answer.Answer, to.Answer);
            to.HelpSection = answer.HelpSection;
            to.HelpDescription = answer.HelpDescription;
        }
        copy.RightAnswer = source.RightAnswer;
    }
    m_document.Base.insert(m_document.Base.begin() + index + 1, std::move(copy));
    listQuests();
    selectEntry(lbQuests, index + 1);
    lbQuestsClick();
    markChanged();
}

void TfrmMain::mnuFindClick() {
    editFind->show();
    editFind->setFocus();
    editFind->selectAll();
}

bool TfrmMain::findQuest(int start) {
    const QStringList words = editFind->text().split(u' ', Qt::SkipEmptyParts);
    const int count = static_cast<int>(m_document.Base.size());
    if (words.isEmpty() || count == 0)
        return false;
    for (int step = 0; step < count; ++step) {
        const int index = (start + step) % count;
        const QString text = entryText(m_document.Base[index].Quest);
        const bool all = std::all_of(words.begin(), words.end(), [&text](const QString &word) {
            return text.contains(word, Qt::CaseInsensitive);
        });
        if (all) {
            statusBar()->clearMessage();
            selectEntry(lbQuests, index);
            lbQuestsClick();
            return true;
        }
    }
    statusBar()->showMessage(u"Не найдено"_s);
    return false;
}

void TfrmMain::mnuTryTestClick() {
    if (m_document.Base.empty()) {
        m_prompts.showMessage(this, QMessageBox::Warning, u"Внимание"_s, u"База пуста"_s);
        return;
    }
    // Only the program beside this one is started, never a name that a base holds.
    if (!QFileInfo(m_testerProgram).isExecutable()) {
        m_prompts.showMessage(this, QMessageBox::Critical, u"Ошибка"_s,
                              u"Не найдена программа тестирования:\n%1"_s.arg(m_testerProgram));
        return;
    }
    if (!acceptProblems(u"Проверить всё равно"_s))
        return;
    // A folder only this user can read, gone once the test program has ended.
    auto folder = std::make_shared<QTemporaryDir>();
    if (!folder->isValid()) {
        m_prompts.showMessage(
            this, QMessageBox::Critical, u"Ошибка"_s,
            u"Не удалось создать временную папку:\n%1"_s.arg(folder->errorString()));
        return;
    }
    const QString name = m_fileName.isEmpty() ? u"DB_01.otb"_s : QFileInfo(m_fileName).fileName();
    const QString file = folder->filePath(name);
    if (const orvant::Status status = orvant::SaveBase(file, m_document); !status) {
        m_prompts.showMessage(this, QMessageBox::Critical, u"Ошибка"_s,
                              orvant::FailureReport(status));
        return;
    }
    auto *process = new QProcess(this);
    process->setProgram(m_testerProgram);
    process->setArguments({file});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The folder lives as long as these connections, that is, as long as the process object.
    connect(process, &QProcess::finished, process, [process, folder] { process->deleteLater(); });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, folder](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                m_prompts.showMessage(this, QMessageBox::Critical, u"Ошибка"_s,
                                      u"Не удалось запустить программу тестирования:\n%1"_s.arg(
                                          process->errorString()));
                process->deleteLater();
            });
    m_testerProcess = process;
    process->start();
}

void TfrmMain::mnuHelpClick() {
    if (m_help)
        m_help->helpContents(u"orvant_db_cr_utl.html"_s);
}

} // namespace editor
