#include "main_window.h"

#include "about.h"
#include "base_file.h"
#include "info.h"
#include "rich_edit.h"

#include "form_fonts.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace editor {

namespace {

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

} // namespace

TfrmMain::TfrmMain(orvant::BaseDocument &document, QWidget *parent)
    : QMainWindow(parent)
    , m_document(document)
    , m_prompts(EditorPrompts::standard()) {
    setObjectName(u"frmMain"_s);
    setWindowTitle(u"ORVANT 2000 Data Base Creation Utility"_s);
    const QFont font = orvant::msSansSerif();
    setFont(font);
    // Outer 574 x 400 (minimum width 400) with the sizeable frame and caption.
    setMinimumWidth(392);
    resize(566, 373);
    move(198, 110);

    createMenu();

    Splitter4 = splitter(Qt::Horizontal, u"Splitter4"_s);
    Splitter4->addWidget(createLeftPanel());
    Splitter4->addWidget(createRightPanel());
    Splitter4->setStretchFactor(0, 0);
    Splitter4->setStretchFactor(1, 1);
    Splitter4->setSizes({281, 566 - 281 - 3});
    setCentralWidget(Splitter4);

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
           &TfrmMain::mnuCreateNewBaseClick);
    mnuFile->addSeparator()->setObjectName(u"N1"_s);
    action(mnuFile, u"mnuOpenBase"_s, u"Открыть базу"_s, &TfrmMain::mnuOpenBaseClick);
    mnuSaveBase =
        action(mnuFile, u"mnuSaveBase"_s, u"Сохранить базу"_s, &TfrmMain::mnuSaveBaseClick);
    mnuSaveBase->setEnabled(false);
    mnuFile->addSeparator()->setObjectName(u"N4"_s);
    action(mnuFile, u"mnuQuit"_s, u"Выход"_s, &TfrmMain::mnuQuitClick);
    mnuFile->addSeparator()->setObjectName(u"N5"_s);
    action(mnuFile, u"mnuImportQuestions"_s, u"Импорт вопросов…"_s,
           &TfrmMain::mnuImportQuestionsClick);
    action(mnuFile, u"mnuExport"_s, u"Экспорт…"_s, &TfrmMain::mnuExportClick);

    QMenu *mnuOpyions = bar->addMenu(u"Настройки"_s);
    mnuOpyions->setObjectName(u"mnuOpyions"_s);
    action(mnuOpyions, u"mnuBaseInfo"_s, u"Информация о базе"_s, &TfrmMain::mnuBaseInfoClick);

    QMenu *mnuMenuHelp = bar->addMenu(u"Помощь"_s);
    mnuMenuHelp->setObjectName(u"mnuMenuHelp"_s);
    action(mnuMenuHelp, u"mnuAbout"_s, u"О программе"_s, &TfrmMain::mnuAboutClick);
}

QWidget *TfrmMain::createLeftPanel() {
    lbQuests = listBox(u"lbQuests"_s);
    richQuestEdit = new RichEdit;
    richQuestEdit->setObjectName(u"richQuestEdit"_s);
    QFrame *panelLeft =
        sidePanel(u"panelLeft"_s, u"Splitter1"_s, lbQuests, richQuestEdit, 150, 137);
    auto *layout = static_cast<QVBoxLayout *>(panelLeft->layout());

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
    richAnswerEdit = new RichEdit;
    richAnswerEdit->setObjectName(u"richAnswerEdit"_s);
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
    // Nothing is asked and nothing is saved; the other windows go with the main one.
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
    richQuestEdit->setFocus();
}

void TfrmMain::mnuOpenBaseClick() {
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
    mnuCreateNewBaseClick();
    m_document.Header = opened.Header;
    m_document.Base = std::move(opened.Base);
    listQuests();
    if (!m_document.Base.empty()) {
        selectEntry(lbQuests, 0);
        lbQuestsClick();
    }
    if (m_info)
        m_info->fillFromHeader();
    return true;
}

void TfrmMain::mnuSaveBaseClick() {
    if (m_document.Base.empty()) {
        m_prompts.showMessage(this, QMessageBox::Warning, u"Внимание"_s, u"База пуста"_s);
        return;
    }
    if (!SaveDialog1) {
        SaveDialog1 = new QFileDialog(this, u"Сохранить базу"_s, QString(), FileFilter);
        SaveDialog1->setObjectName(u"SaveDialog1"_s);
        SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
        SaveDialog1->setFileMode(QFileDialog::AnyFile);
        SaveDialog1->setDefaultSuffix(DefaultSuffix);
        SaveDialog1->selectFile(u"DB_01"_s);
    }
    QString fileName = m_prompts.runFileDialog(*SaveDialog1);
    if (fileName.isEmpty())
        return;
    // The dialog appends the extension itself; this covers platform dialogs that do not.
    if (QFileInfo(fileName).suffix().isEmpty() && !fileName.endsWith(u'.'))
        fileName += u'.' + DefaultSuffix;
    const orvant::Status status = orvant::SaveBase(fileName, m_document);
    if (!status)
        m_prompts.showMessage(this, QMessageBox::Critical, u"Ошибка"_s,
                              orvant::FailureReport(status));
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
    quest.RightAnswer = static_cast<std::uint8_t>(row);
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
    m_document.Base.erase(m_document.Base.begin() + index);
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
    {
        const QSignalBlocker blocker(lbAnswers);
        lbAnswers->clear();
    }
    for (const orvant::TAnswer &answer : answers)
        addAnswerEntry(answer);
    selectEntry(lbAnswers, row - 1);
    lbAnswersClick();
}

} // namespace editor
