// The main window: start state, the editing road with its selection rules, ticking the right
// answer, deletions, the answer limit, the rich editors and the clipboard.

#include "tests/editor/editor_fixture.h"

#include "rtf/rtf_document.h"
#include "rtf/rtf_writer.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace orvant::editor;

// Sees the quit that closing the last window sends to the application.
class QuitWatcher : public QObject {
public:
    // The QObject destructor takes the filter off the application again, so a watcher can live on
    // a test's stack without further cleanup.
    QuitWatcher() { qApp->installEventFilter(this); }
    // A filter on the application object sees events bound for other objects too, so the receiver
    // is compared as well as the type. Returning false lets the event go on to its receiver: the
    // watcher records the quit and does not stop it.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == qApp && event->type() == QEvent::Quit)
            quitRequested = true;
        return false;
    }
    // Set on the first quit and not cleared again, so a new check needs a new watcher.
    bool quitRequested = false;
};

// Each test builds its own EditorFixture, so no base, window or message carries over from one test
// to the next. The clipboard belongs to the whole process, so a test that reads it fills it first.
// Qt Test calls a slot ending in _data before the test of the same name and then runs that test
// once per row.
class TestEditor : public QObject {
    Q_OBJECT

private slots:
    void startState();
    void menuCaptions();
    void newBaseStartsEmpty();
    void answerEditorShowsTheSelectedAnswer();
    void addQuestionsAndAnswers();
    void tickRightAnswer();
    void tickByMouseOnTheBox();
    void showQuestionAndAnswer();
    void deleteQuestion_data();
    void deleteQuestion();
    void nothingSelectedAfterDeletingTheFirst();
    void deleteAnswerKeepsRightAnswer();
    void deleteAnswerSelection_data();
    void deleteAnswerSelection();
    void answerLimit();
    void tickBeyondTheLimit();
    void selectionStaysWithTheUser_data();
    void selectionStaysWithTheUser();
    void clearedEditorStartsPlain_data();
    void clearedEditorStartsPlain();
    void clipboardUntouched();
    void formattingKeys();
    void pastePictureAndRtf();
    void pastePictureFilesAndHtml();
    void copyPictureBetweenEditors();
    void windowsFromTheMenu();
    void quitWithoutQuestion();
};

// Pins the window as it stands before any base exists: sizes in pixels, captions, and which
// controls are off. A deliberate change of the layout has to be made here too.
void TestEditor::startState() {
    EditorFixture f;
    f.start();
    TfrmMain *main = f.main();
    QCOMPARE(main->windowTitle(), u"ORVANT 2000 Data Base Creation Utility"_s);
    // Outer 574 x 400 and minimum width 400, less the sizeable frame and caption.
    QCOMPARE(main->size(), QSize(566, 373));
    // The frame takes 8 pixels of width, so 574 gives 566 and the minimum of 400 gives 392. The
    // height loses 27: 400 becomes 373.
    QCOMPARE(main->minimumWidth(), 392);
    QCOMPARE(main->pos(), QPoint(198, 110));
    QCOMPARE(main->font().family(), u"MS Sans Serif"_s);
    QCOMPARE(main->font().pixelSize(), 11);
    for (const char *name : {"btnAddQuest", "btnDelQuest", "btnAddAnswer", "btnDelAnswer"})
        QVERIFY2(!f.widget(name)->isEnabled(), name);
    QVERIFY(!f.widget("Panel2")->isEnabled());
    QVERIFY(!f.helpSection()->isEnabled());
    QVERIFY(!f.helpDescription()->isEnabled());
    QVERIFY(!f.action("mnuSaveBase")->isEnabled());
    // The two text editors work before there is a base, unlike the buttons and help fields. The
    // tests that only type or paste rely on this and skip newBase().
    QVERIFY(f.questEdit()->isEnabled() && !f.questEdit()->isReadOnly());
    QVERIFY(f.answerEdit()->isEnabled() && !f.answerEdit()->isReadOnly());
    QCOMPARE(f.widget<QPushButton>("btnAddQuest")->text(), u"Добавить вопрос"_s);
    QCOMPARE(f.widget<QPushButton>("btnDelQuest")->text(), u"Удалить вопрос"_s);
    QCOMPARE(f.widget<QPushButton>("btnAddAnswer")->text(), u"Добавить ответ"_s);
    QCOMPARE(f.widget<QPushButton>("btnDelAnswer")->text(), u"Удалить ответ"_s);
    QCOMPARE(f.widget("btnAddQuest")->size(), QSize(105, 21));
    QCOMPARE(f.widget("btnAddAnswer")->size(), QSize(89, 21));
    QCOMPARE(f.widget("Panel1")->height(), 29);
    QCOMPARE(f.widget("Panel2")->height(), 78);
    QCOMPARE(f.helpSection()->width(), 161);
    QCOMPARE(f.widget("panelLeft")->width(), 281);
    QCOMPARE(f.widget("panelLeft")->minimumWidth(), 200);
    QCOMPARE(f.widget("panelRight")->minimumWidth(), 200);
    QCOMPARE(f.questEdit()->height(), 137);
    QCOMPARE(f.answerEdit()->height(), 154);
    // List boxes cut long entries off; they have no horizontal scroll bar.
    for (QListView *list : {f.quests(), f.answers()})
        QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    for (const char *name : {"Splitter1", "Splitter2", "Splitter4"})
        QCOMPARE(f.widget<QSplitter>(name)->handleWidth(), 3);
    auto *label = f.widget<QLabel>("Label1");
    QCOMPARE(label->text(), u"Wrong answer help section\n(empty if none)"_s);
    QCOMPARE(label->font().family(), u"Tahoma"_s);
    QCOMPARE(label->font().pixelSize(), 8);
    auto *bar = f.widget<QStatusBar>("statusBar");
    // findChildren searches the whole subtree, so a count of one also makes the findChild on the
    // next line unambiguous.
    QCOMPARE(bar->findChildren<QLabel *>().size(), 1);
    QCOMPARE(bar->findChild<QLabel *>()->width(), 50);
    QVERIFY(f.count(f.quests()) == 0 && f.count(f.answers()) == 0);
    QVERIFY(f.doc().Base.empty());
    QCOMPARE(f.doc().Header, orvant::TBaseHeader{});
    QVERIFY(!f.info()->isVisible());
    QVERIFY(!f.app.frmAbout()->isVisible());
}

// Runs without f.start(), so the captions and enabled states must already be right before that
// call.
void TestEditor::menuCaptions() {
    EditorFixture f;
    // The first of each pair is the object name used for the lookup, the second the caption the
    // user reads. The source has to be read as UTF-8 for the Cyrillic literals to match.
    const QList<std::pair<const char *, QString>> items{
        {"mnuCreateNewBase", u"Создать новую базу"_s}, {"mnuOpenBase", u"Открыть базу"_s},
        {"mnuSaveBase", u"Сохранить базу"_s},          {"mnuQuit", u"Выход"_s},
        {"mnuBaseInfo", u"Информация о базе"_s},       {"mnuAbout", u"О программе"_s}};
    for (const auto &[name, caption] : items) {
        // The comparison with qstrcmp is by content; comparing two const char pointers with !=
        // would compare addresses.
        QCOMPARE(f.action(name)->text(), caption);
        // Only "Сохранить базу" waits for a base.
        QCOMPARE(f.action(name)->isEnabled(), qstrcmp(name, "mnuSaveBase") != 0);
    }
    QCOMPARE(f.widget<QMenu>("mnuFile")->title(), u"Файл"_s);
    QCOMPARE(f.widget<QMenu>("mnuOpyions")->title(), u"Настройки"_s);
    QCOMPARE(f.widget<QMenu>("mnuMenuHelp")->title(), u"Помощь"_s);
    for (const char *menu : {"mnuFile", "mnuOpyions", "mnuMenuHelp"})
        QVERIFY2(f.widget<QMenu>(menu)->isEnabled(), menu);
    QVERIFY(f.action("N1")->isSeparator() && f.action("N4")->isSeparator());
    QCOMPARE(f.main()->menuBar()->objectName(), u"mnuMain"_s);
    // actions() returns the entries in menu order, separators included. The whole list is
    // compared, so an entry that is added, removed or moved in this menu must be entered in the
    // expected order below.
    const QList<QAction *> file = f.widget<QMenu>("mnuFile")->actions();
    QStringList order;
    for (QAction *a : file)
        order << a->objectName();
    // The recent bases follow opening, quick saving comes before "Сохранить базу", the import
    // and export commands go above "Выход", which is last.
    QCOMPARE(order, (QStringList{u"mnuCreateNewBase"_s, u"N1"_s, u"mnuOpenBase"_s,
                                 u"mnuRecentBases"_s, u"mnuSave"_s, u"mnuSaveBase"_s, u"N5"_s,
                                 u"mnuImportQuestions"_s, u"mnuExport"_s, u"N4"_s, u"mnuQuit"_s}));
}

// Makes a base, dirties everything a base touches, then makes a second one and checks that no
// trace is left in the document, the main window or the information dialog.
void TestEditor::newBaseStartsEmpty() {
    EditorFixture f;
    f.start();
    f.newBase();
    for (const char *name :
         {"btnAddQuest", "btnDelQuest", "btnAddAnswer", "btnDelAnswer", "Panel1", "Panel2"})
        QVERIFY2(f.widget(name)->isEnabled(), name);
    QVERIFY(f.helpSection()->isEnabled());
    QVERIFY(f.action("mnuSaveBase")->isEnabled());
    // The focus widget is asked of the window, not of QApplication, so the check does not depend
    // on the window being the active one on the desktop.
    QCOMPARE(f.main()->focusWidget(), f.questEdit());

    f.addQuestion(u"Q1"_s);
    f.addAnswer(u"A1"_s);
    // A header accepted in the dialog, then texts left in the editors.
    auto *grid = f.infoWidget<QTableWidget>("sgridInfo");
    // Row 2, column 1 is the creator's name, as the header check after btnOk shows. Changing the
    // cell alone is not enough for this test: the click on btnOk has to bring it into the header.
    grid->item(2, 1)->setText(u"Петров"_s);
    f.infoWidget<UpDown>("UpDownTimeOne")->setValue(30);
    f.infoWidget<QPushButton>("btnOk")->click();
    // Proves that the header really differs from the default. Without this, the comparison with an
    // empty TBaseHeader after the second newBase() could pass without any reset.
    QCOMPARE(f.doc().Header.CreatorName.toString(), u"Петров"_s);
    // These four texts are only typed and belong to no stored question or answer, so clearing the
    // base alone would leave them on screen.
    f.questEdit()->setPlainText(u"draft question"_s);
    f.answerEdit()->setPlainText(u"draft answer"_s);
    f.helpSection()->setText(u"topic"_s);
    f.helpDescription()->setText(u"about"_s);
    f.newBase();
    // A new base starts empty, with the header of the start: nothing of the old base remains.
    QVERIFY(f.doc().Base.empty());
    QCOMPARE(f.count(f.quests()), 0);
    QCOMPARE(f.count(f.answers()), 0);
    QVERIFY(f.questEdit()->toPlainText().isEmpty());
    QVERIFY(f.answerEdit()->toPlainText().isEmpty());
    QVERIFY(f.helpSection()->text().isEmpty());
    QVERIFY(f.helpDescription()->text().isEmpty());
    QCOMPARE(f.doc().Header, orvant::TBaseHeader{});
    // The dialog is not opened again in between, so its widgets must be refilled by the creation
    // of the new base itself.
    QCOMPARE(grid->item(2, 1)->text(), u"Тестовик"_s);
    QCOMPARE(f.infoWidget<UpDown>("UpDownTimeOne")->value(), 0);
    // Creating a base counts as a clean state, even though the base before it had been edited.
    QVERIFY(!f.main()->isChanged());
}

// Follows the path from the editors into the base and the lists. After an addition the new
// question is selected, its editor is emptied and the focus goes to the answer editor, ready for
// the first answer.
void TestEditor::addQuestionsAndAnswers() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Первый вопрос"_s);
    QCOMPARE(f.baseQuestions(), QStringList{u"Первый вопрос"_s});
    QCOMPARE(f.entries(f.quests()), QStringList{u"Первый вопрос"_s});
    QCOMPARE(f.main()->selectedQuest(), 0);
    QVERIFY(f.questEdit()->toPlainText().isEmpty());
    QCOMPARE(f.main()->focusWidget(), f.answerEdit());

    f.addAnswer(u"Ответ 1"_s, u"Раздел"_s, u"Описание"_s);
    // 70 characters, six more than the stored field takes. The base must hold the first 64, while
    // the edit on screen keeps all 70.
    const QString longSection(70, u'р');
    f.addAnswer(u"Ответ 2"_s, longSection, u"Ещё"_s);
    QCOMPARE(f.entries(f.answers()), (QStringList{u"Ответ 1"_s, u"Ответ 2"_s}));
    // Nobody has ticked anything yet: RightAnswer starts at 0, so the first answer added is the
    // right one until the user chooses another.
    QCOMPARE(f.ticked(), QList<int>{0});
    // This reference is used only until the next question is added, because growing Base may move
    // its elements.
    const orvant::TDataBase &quest = f.doc().Base[0];
    QCOMPARE(quest.RightAnswer, 0);
    QCOMPARE(quest.Answers.size(), 2u);
    QCOMPARE(quest.Answers[0].Answer.plainText(), u"Ответ 1"_s);
    QCOMPARE(quest.Answers[0].HelpSection.toString(), u"Раздел"_s);
    QCOMPARE(quest.Answers[0].HelpDescription.toString(), u"Описание"_s);
    QCOMPARE(quest.Answers[1].HelpSection.toString(), longSection.left(64));
    QVERIFY(f.answerEdit()->toPlainText().isEmpty());
    QCOMPARE(f.main()->focusWidget(), f.answerEdit());
    // The help edits keep their texts for the next answer.
    QCOMPARE(f.helpSection()->text(), longSection);

    // An empty editor gives an entry with empty text; the answers of the old question go.
    f.questEdit()->clear();
    // An empty question is accepted, not refused, and becomes the selected one. Its answer list is
    // empty at once, although the first question has two answers.
    f.click("btnAddQuest");
    QCOMPARE(f.entries(f.quests()), (QStringList{u"Первый вопрос"_s, QString()}));
    QCOMPARE(f.main()->selectedQuest(), 1);
    QCOMPARE(f.count(f.answers()), 0);
    QCOMPARE(f.main()->focusWidget(), f.answerEdit());

    // A multi-line question shows as one line.
    f.addQuestion(u"строка 1\nстрока 2"_s);
    // The line break turns into a space in the list entry only; the next check shows that the base
    // keeps the break.
    QCOMPARE(f.entries(f.quests()).at(2), u"строка 1 строка 2"_s);
    QCOMPARE(f.doc().Base[2].Quest.plainText(), u"строка 1\nстрока 2"_s);
}

// Checks that ticks behave like radio buttons: one row is ticked at a time, and a new tick takes
// the old one away and writes its row to RightAnswer.
void TestEditor::tickRightAnswer() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Q"_s);
    for (const QString &a : {u"A0"_s, u"A1"_s, u"A2"_s})
        f.addAnswer(a);
    QCOMPARE(f.ticked(), QList<int>{0});

    // Asks for the opposite of what the row shows now. On a ticked row this requests Unchecked,
    // which the window has to turn back.
    auto toggle = [&](int row) {
        f.setTick(row, f.tickOf(row) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    };
    toggle(1);
    QCOMPARE(f.ticked(), QList<int>{1});
    QCOMPARE(f.doc().Base[0].RightAnswer, 1);
    QCOMPARE(f.main()->selectedAnswer(), 1);
    // Toggling the ticked entry leaves it ticked.
    toggle(1);
    QCOMPARE(f.ticked(), QList<int>{1});
    QCOMPARE(f.doc().Base[0].RightAnswer, 1);
    toggle(2);
    QCOMPARE(f.ticked(), QList<int>{2});
    QCOMPARE(f.doc().Base[0].RightAnswer, 2);
}

// Covers the same rule as tickRightAnswer, but by way of the mouse and the Space key, where
// selecting the entry and toggling its box come from one action.
void TestEditor::tickByMouseOnTheBox() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Q"_s);
    f.addAnswer(u"A0"_s, u"s0"_s);
    f.addAnswer(u"A1"_s, u"s1"_s);
    f.toggleTick(1);
    QCOMPARE(f.ticked(), QList<int>{1});
    QCOMPARE(f.doc().Base[0].RightAnswer, 1);
    // The click that toggles the box selects the entry and shows it, as any click does.
    QCOMPARE(f.main()->selectedAnswer(), 1);
    QCOMPARE(f.answerEdit()->toPlainText(), u"A1"_s);
    // The second click lands on a box that is already ticked. It must not leave the question
    // without a right answer.
    f.toggleTick(1);
    QCOMPARE(f.ticked(), QList<int>{1});
    // Space on the selected entry toggles it as well.
    f.selectAnswer(0);
    // Row 0 is unticked here because row 1 holds the tick, so Space has a real change to make.
    QTest::keyClick(f.answers(), Qt::Key_Space);
    QCOMPARE(f.ticked(), QList<int>{0});
    QCOMPARE(f.doc().Base[0].RightAnswer, 0);
}

// Checks the way back from the base to the screen: selecting a question fills its editor, its
// answer list, the ticks and the first answer with its help fields.
void TestEditor::showQuestionAndAnswer() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Q0"_s);
    f.addAnswer(u"A00"_s, u"sec00"_s, u"desc00"_s);
    f.addAnswer(u"A01"_s, u"sec01"_s, u"desc01"_s);
    // Written straight into the base, past the window. When question 0 is selected later, row 1
    // must be ticked, which shows that ticks are read from RightAnswer and not remembered by the
    // list.
    f.doc().Base[0].RightAnswer = 1;
    f.addQuestion(u"Q1"_s);
    f.addAnswer(u"A10"_s);
    // Leaves text in the answer editor that belongs to no answer, so the check for A00 below also
    // proves that it is replaced.
    f.answerEdit()->setPlainText(u"typed"_s);

    f.selectQuestion(0);
    QCOMPARE(f.questEdit()->toPlainText(), u"Q0"_s);
    // What the editor shows is laid out, so it is drawn.
    QVERIFY(f.questEdit()->document()->firstBlock().layout()->lineCount() > 0);
    QCOMPARE(f.entries(f.answers()), (QStringList{u"A00"_s, u"A01"_s}));
    QCOMPARE(f.main()->selectedAnswer(), 0);
    // Selection and tick are independent: row 0 is selected and shown while row 1 is the right
    // answer.
    QCOMPARE(f.ticked(), QList<int>{1});
    // The answer editor shows the selected first answer, with its help fields.
    QCOMPARE(f.answerEdit()->toPlainText(), u"A00"_s);
    QCOMPARE(f.helpSection()->text(), u"sec00"_s);
    QCOMPARE(f.helpDescription()->text(), u"desc00"_s);

    f.selectAnswer(1);
    QCOMPARE(f.answerEdit()->toPlainText(), u"A01"_s);
    QVERIFY(f.answerEdit()->document()->firstBlock().layout()->lineCount() > 0);
    QCOMPARE(f.helpSection()->text(), u"sec01"_s);
    QCOMPARE(f.helpDescription()->text(), u"desc01"_s);
    // The keyboard moves the selection too.
    QTest::keyClick(f.answers(), Qt::Key_Up);
    QCOMPARE(f.answerEdit()->toPlainText(), u"A00"_s);
    QCOMPARE(f.helpSection()->text(), u"sec00"_s);

    // Editing a shown text changes nothing in the base.
    f.questEdit()->setPlainText(u"changed"_s);
    f.answerEdit()->setPlainText(u"changed"_s);
    // Leaving the question is the moment an edit could be written back. The base must still hold
    // Q0 and A00, since text gets into it through the add buttons.
    f.selectQuestion(1);
    QCOMPARE(f.baseQuestions(), (QStringList{u"Q0"_s, u"Q1"_s}));
    QCOMPARE(f.doc().Base[0].Answers[0].Answer.plainText(), u"A00"_s);
    QCOMPARE(f.questEdit()->toPlainText(), u"Q1"_s);
    QCOMPARE(f.ticked(), QList<int>{0});

    // A stored RightAnswer beyond the answers ticks nothing.
    f.doc().Base[0].RightAnswer = 2;
    // Question 0 has two answers, so the valid rows are 0 and 1 and the stored 2 points past them.
    // Question 1 was selected before, so this selection shows question 0 afresh.
    f.selectQuestion(0);
    QCOMPARE(f.ticked(), QList<int>{});
}

// Moving between questions never leaves another question's answer in the answer editor.
void TestEditor::answerEditorShowsTheSelectedAnswer() {
    EditorFixture f;
    f.start();
    f.newBase();
    // The three questions have two, one and no answers, so moving down the list meets a shorter
    // answer list and then an empty one.
    f.addQuestion(u"Q0"_s);
    f.addAnswer(u"a1"_s, u"s1"_s);
    f.addAnswer(u"a2"_s, u"s2"_s);
    f.addQuestion(u"Q1"_s);
    f.addAnswer(u"a5"_s, u"s5"_s);
    f.addQuestion(u"Q2"_s);

    f.selectQuestion(0);
    f.answers()->setFocus();
    QTest::keyClick(f.answers(), Qt::Key_Down);
    QCOMPARE(f.answerEdit()->toPlainText(), u"a2"_s);
    // Goes back to row 0 on purpose. The next question also starts on answer row 0, so the row
    // number stays the same while the answer behind it changes; an editor refreshed only on a
    // changed row would keep a1.
    QTest::keyClick(f.answers(), Qt::Key_Up);
    f.quests()->setFocus();
    QTest::keyClick(f.quests(), Qt::Key_Down);
    QCOMPARE(f.main()->selectedQuest(), 1);
    QCOMPARE(f.main()->selectedAnswer(), 0);
    QCOMPARE(f.answerEdit()->toPlainText(), u"a5"_s);
    QCOMPARE(f.helpSection()->text(), u"s5"_s);
    // A question without answers shows none.
    QTest::keyClick(f.quests(), Qt::Key_Down);
    // With no answers there is no row to select, so the index is -1, and the editor and help
    // fields are emptied so that a5 and s5 do not stay.
    QCOMPARE(f.main()->selectedAnswer(), -1);
    QVERIFY(f.answerEdit()->toPlainText().isEmpty());
    QVERIFY(f.helpSection()->text().isEmpty());
}

// After a deletion the selection goes to the row above: deleting 2 selects 1 and deleting 4
// selects 3. Deleting 0 gives -1, which means nothing is selected, although other questions
// remain.
void TestEditor::deleteQuestion_data() {
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("selected");
    QTest::newRow("middle") << 2 << 1;
    QTest::newRow("last") << 4 << 3;
    QTest::newRow("first") << 0 << -1;
}

void TestEditor::deleteQuestion() {
    QFETCH(int, deleted);
    QFETCH(int, selected);
    EditorFixture f;
    f.start();
    f.newBase();
    QStringList names;
    // Each question gets one answer with its own number, so showing the answers of a wrong
    // question would be noticed.
    for (int i = 0; i < 5; ++i) {
        names << u"Q%1"_s.arg(i);
        f.addQuestion(names.last());
        f.addAnswer(u"A%1"_s.arg(i));
    }
    f.selectQuestion(deleted);
    f.click("btnDelQuest");
    // The expected names go through the same removal, so one list checks both the base and the
    // entries on screen.
    names.removeAt(deleted);
    QCOMPARE(f.baseQuestions(), names);
    QCOMPARE(f.entries(f.quests()), names);
    QCOMPARE(f.main()->selectedQuest(), selected);
    if (selected >= 0) {
        // The selected row lies above the deleted one, so its number has not shifted. After
        // deleting Q2, row 1 is still Q1, and its answer is still A1.
        QCOMPARE(f.questEdit()->toPlainText(), names.at(selected));
        QCOMPARE(f.entries(f.answers()), QStringList{u"A%1"_s.arg(selected)});
        QCOMPARE(f.ticked(), QList<int>{0});
    } else {
        // Nothing selected: the screen keeps what it showed.
        QCOMPARE(f.questEdit()->toPlainText(), u"Q0"_s);
        // Q0 and A0 are already gone from the base at this point. What is on screen no longer
        // stands for a stored question.
        QCOMPARE(f.entries(f.answers()), QStringList{u"A0"_s});
    }
}

// Covers the state with questions in the base but none selected. The lists still show the deleted
// question, so every command must go by the selected index of -1 and not by what is visible.
void TestEditor::nothingSelectedAfterDeletingTheFirst() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Q0"_s);
    f.addAnswer(u"A0"_s);
    f.addAnswer(u"A1"_s);
    f.addQuestion(u"Q1"_s);
    f.addAnswer(u"B0"_s);
    f.selectQuestion(0);
    f.click("btnDelQuest");
    QCOMPARE(f.main()->selectedQuest(), -1);
    QCOMPARE(f.entries(f.answers()), (QStringList{u"A0"_s, u"A1"_s}));

    // The answer commands and the ticks store nothing until a question is clicked.
    f.addAnswer(u"lost"_s);
    // An entry of the stale list can still be selected, yet deleting or ticking it must not reach
    // Q1, which has moved up to row 0 of the base.
    f.selectAnswer(1);
    f.click("btnDelAnswer");
    f.toggleTick(1);
    f.click("btnDelQuest");
    QCOMPARE(f.baseQuestions(), QStringList{u"Q1"_s});
    // Q1 still has its single answer B0 and its right answer 0, so none of the commands above fell
    // through to the first remaining question.
    QCOMPARE(f.doc().Base[0].Answers.size(), 1u);
    QCOMPARE(f.doc().Base[0].RightAnswer, 0);
    QCOMPARE(f.entries(f.answers()), (QStringList{u"A0"_s, u"A1"_s}));

    // Selecting a question ends this state: the list shows B0 and the next added answer is stored.
    f.selectQuestion(0);
    QCOMPARE(f.entries(f.answers()), QStringList{u"B0"_s});
    f.addAnswer(u"B1"_s);
    QCOMPARE(f.doc().Base[0].Answers.size(), 2u);
}

// RightAnswer is a row number and not tied to a particular answer. Deleting an answer leaves the
// number as it is, so it can come to mean another answer or a row that no longer exists.
void TestEditor::deleteAnswerKeepsRightAnswer() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Q"_s);
    for (int i = 0; i < 5; ++i)
        f.addAnswer(u"A%1"_s.arg(i));
    f.setTick(2); // the user ticks A2
    QCOMPARE(f.doc().Base[0].RightAnswer, 2);

    f.selectAnswer(0);
    f.click("btnDelAnswer");
    QCOMPARE(f.entries(f.answers()), (QStringList{u"A1"_s, u"A2"_s, u"A3"_s, u"A4"_s}));
    // Right after the deletion no row is ticked, although the stored number is still 2. The tick
    // comes back only when the question is shown again.
    QCOMPARE(f.ticked(), QList<int>{});
    QCOMPARE(f.doc().Base[0].RightAnswer, 2);
    f.selectQuestion(0);
    // The list is now A1, A2, A3, A4, so the stored row 2 is A3, where it was A2 before the
    // deletion.
    QCOMPARE(f.ticked(), QList<int>{2}); // now the fourth answer of the original five

    // Deleting the right answer at the end leaves none ticked when shown again.
    f.setTick(3);
    QCOMPARE(f.doc().Base[0].RightAnswer, 3);
    f.selectAnswer(3);
    f.click("btnDelAnswer");
    // Three answers are left, rows 0 to 2, so the stored 3 points past the end and the question is
    // then shown without a tick.
    QCOMPARE(f.doc().Base[0].RightAnswer, 3);
    f.selectQuestion(0);
    QCOMPARE(f.entries(f.answers()), (QStringList{u"A1"_s, u"A2"_s, u"A3"_s}));
    QCOMPARE(f.ticked(), QList<int>{});
}

// The same rule as for questions: the row above is selected, and deleting row 0 leaves -1. The
// third column is the answer text expected in the editor.
void TestEditor::deleteAnswerSelection_data() {
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("shown");
    QTest::newRow("middle") << 1 << 0 << u"A0"_s;
    QTest::newRow("last") << 2 << 1 << u"A1"_s;
    QTest::newRow("first keeps the deleted answer on screen") << 0 << -1 << u"A0"_s;
}

void TestEditor::deleteAnswerSelection() {
    QFETCH(int, deleted);
    QFETCH(int, selected);
    QFETCH(QString, shown);
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Q"_s);
    for (int i = 0; i < 3; ++i)
        f.addAnswer(u"A%1"_s.arg(i), u"s%1"_s.arg(i));
    f.selectAnswer(deleted);
    f.click("btnDelAnswer");
    QCOMPARE(f.doc().Base[0].Answers.size(), 2u);
    QCOMPARE(f.main()->selectedAnswer(), selected);
    QCOMPARE(f.answerEdit()->toPlainText(), shown);
    // The help section has the same number as the answer, so the expected value is built from it:
    // A1 loses its first letter and becomes s1.
    QCOMPARE(f.helpSection()->text(), u's' + shown.mid(1));
    // Holds for each of the three rows, even where A0, the right answer, was not the one deleted.
    QCOMPARE(f.ticked(), QList<int>{});
}

// Fills a question to the limit of 256, then tries one more. The limit itself must be reached
// without a message.
void TestEditor::answerLimit() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Q"_s);
    for (int i = 0; i < orvant::MaxAnswers; ++i)
        f.addAnswer(u"A%1"_s.arg(i));
    QVERIFY(f.messages.empty());
    f.addAnswer(u"one too many"_s);
    // Written as a number and not as MaxAnswers, so a change of the constant makes this test fail.
    QCOMPARE(f.doc().Base[0].Answers.size(), 256u);
    QCOMPARE(f.count(f.answers()), 256);
    QCOMPARE(f.messages.size(), 1u);
    QCOMPARE(f.messages[0].text, u"К одному вопросу можно добавить не более 256 ответов."_s);
    // The refused text stays in the editor, so nothing typed is lost.
    QCOMPARE(f.answerEdit()->toPlainText(), u"one too many"_s);
    // Row 255 is the last of 256 answers, counted from 0, and can still be chosen.
    f.setTick(255);
    QCOMPARE(f.doc().Base[0].RightAnswer, 255);
}

void TestEditor::tickBeyondTheLimit() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Q"_s);
    // Only a file can bring more than 256 answers to a question.
    for (int i = 0; i < orvant::MaxAnswers + 2; ++i)
        QVERIFY(f.doc().Base[0].Answers.emplace_back().Answer.load(u"A%1"_s.arg(i).toLatin1()));
    // The 258 answers were put into the base directly, past the button and its limit. Selecting
    // the question is what brings them into the list.
    f.selectQuestion(0);
    QCOMPARE(f.count(f.answers()), 258);
    QCOMPARE(f.ticked(), QList<int>{0});

    // Row 256 is the first one past the limit. The tick is refused with the same message as an
    // addition, the old tick on row 0 stays, and RightAnswer is not changed.
    f.setTick(256); // the user ticks the 257th
    QCOMPARE(f.ticked(), QList<int>{0});
    QCOMPARE(f.doc().Base[0].RightAnswer, 0);
    QCOMPARE(f.messages.size(), 1u);
    QCOMPARE(f.messages[0].caption, u"Внимание"_s);
    QCOMPARE(f.messages[0].text, u"К одному вопросу можно добавить не более 256 ответов."_s);

    // The 256th is still a right answer to choose.
    f.setTick(255);
    QCOMPARE(f.ticked(), QList<int>{255});
    QCOMPARE(f.doc().Base[0].RightAnswer, 255);
    // Still the one message from the refused tick, so the allowed one gave no warning.
    QCOMPARE(f.messages.size(), 1u);
}

// Two lists with three gestures each make six rows. In Qt's item views all three gestures can
// clear a selection.
void TestEditor::selectionStaysWithTheUser_data() {
    QTest::addColumn<bool>("answerList");
    QTest::addColumn<QString>("gesture");
    for (const bool answerList : {false, true}) {
        const char *list = answerList ? "lbAnswers" : "lbQuests";
        for (const char *gesture : {"empty area", "Ctrl+click", "Ctrl+Space"})
            QTest::addRow("%s, %s", list, gesture) << answerList << QString::fromLatin1(gesture);
    }
}

void TestEditor::selectionStaysWithTheUser() {
    QFETCH(bool, answerList);
    QFETCH(QString, gesture);
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Q0"_s);
    f.addAnswer(u"A0"_s);
    f.addAnswer(u"A1"_s);
    f.addQuestion(u"Q1"_s);
    f.addAnswer(u"B0"_s);
    f.selectQuestion(0);
    f.selectAnswer(1);
    QListView *list = answerList ? f.answers() : f.quests();
    // The two lists have different rows selected, so a handler that reads the wrong list or falls
    // back to row 0 shows up in the answer cases.
    const int selected = answerList ? 1 : 0;

    if (gesture == u"empty area") {
        const QPoint below(list->viewport()->width() / 2, list->viewport()->height() - 2);
        // Makes sure the point really lies below the last entry. If the list were too short or the
        // rows taller, the click would hit an entry and test something else.
        QVERIFY(!list->indexAt(below).isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
    } else if (gesture == u"Ctrl+click") {
        // The click goes to the entry that is already selected, because that is where Ctrl+click
        // would take the selection away.
        const QRect rect = list->visualRect(f.entry(list, selected));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rect.center());
    } else {
        QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    }
    QCOMPARE(list == f.quests() ? f.main()->selectedQuest() : f.main()->selectedAnswer(), selected);
    QCOMPARE(f.main()->selectedQuest(), 0);
    QCOMPARE(f.questEdit()->toPlainText(), u"Q0"_s);

    // The answer commands still act on what the editors show.
    f.addAnswer(u"A2"_s);
    // A0 and A1 were there, so the third answer proves that Q0 is still the target of the command.
    QCOMPARE(f.doc().Base[0].Answers.size(), 3u);
    QCOMPARE(f.entries(f.answers()), (QStringList{u"A0"_s, u"A1"_s, u"A2"_s}));
}

void TestEditor::clearedEditorStartsPlain_data() {
    QTest::addColumn<bool>("answerEditor");
    QTest::newRow("Добавить вопрос") << false;
    QTest::newRow("Добавить ответ") << true;
}

// Emptying an editor removes its text, but the format used for the next typed character can
// survive. This test types styled text, adds it, and checks that the next text starts unformatted.
void TestEditor::clearedEditorStartsPlain() {
    QFETCH(bool, answerEditor);
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Q"_s);
    RichEdit *edit = answerEditor ? f.answerEdit() : f.questEdit();
    const char *add = answerEditor ? "btnAddAnswer" : "btnAddQuest";
    edit->setFocus();
    // The text begins plain and ends styled, so the format in force when the button is pressed is
    // the styled one.
    QTest::keyClicks(edit, u"plain "_s);
    QTest::keyClick(edit, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_U, Qt::ControlModifier);
    QTest::keyClicks(edit, u"styled"_s);
    f.click(add);
    QVERIFY(edit->toPlainText().isEmpty());

    edit->setFocus();
    QTest::keyClicks(edit, u"next"_s);
    // A second cursor on the same document. Moving it does not disturb the editor's own cursor or
    // the format for further typing.
    QTextCursor cursor(edit->document());
    // charFormat() describes the character before the position, so 2 looks at the second letter of
    // "next".
    cursor.setPosition(2);
    QVERIFY(cursor.charFormat().fontWeight() < QFont::Bold);
    QVERIFY(!cursor.charFormat().fontItalic());
    QVERIFY(!cursor.charFormat().fontUnderline());
    // The next Ctrl+B turns bold on, not off.
    QTest::keyClick(edit, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClicks(edit, u"bold"_s);
    // Position 6 is behind "nextbo", inside the bold part.
    cursor.setPosition(6);
    QVERIFY(cursor.charFormat().fontWeight() >= QFont::Bold);
    f.click(add);
    // Either way this is the entry added last: for answers the newest one of the only question,
    // for questions the newest in the base.
    const orvant::RichText &stored =
        answerEditor ? f.doc().Base[0].Answers.back().Answer : f.doc().Base.back().Quest;
    QCOMPARE(stored.plainText(), u"nextbold"_s);
    // A fragment is a run of text with one format, so the first one has to end exactly where bold
    // begins.
    const QTextFragment first = stored.document()->firstBlock().begin().fragment();
    QCOMPARE(first.text(), u"next"_s);
    QVERIFY(first.charFormat().fontWeight() < QFont::Bold);
    QVERIFY(!first.charFormat().fontItalic());
}

// Goes through adding, selecting and deleting, and expects the system clipboard unchanged. Moving
// formatted text between editors and base by copy and paste would fail here.
void TestEditor::clipboardUntouched() {
    EditorFixture f;
    f.start();
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->setText(u"the teacher's own copy"_s);
    f.newBase();
    f.addQuestion(u"Q0"_s);
    f.addAnswer(u"A0"_s);
    f.addAnswer(u"A1"_s);
    f.addQuestion(u"Q1"_s);
    f.selectQuestion(0);
    f.selectAnswer(1);
    f.selectAnswer(0);
    f.click("btnDelAnswer");
    f.click("btnDelQuest");
    QCOMPARE(clipboard->text(), u"the teacher's own copy"_s);
}

// Needs no base, since the question editor accepts text from the start.
void TestEditor::formattingKeys() {
    EditorFixture f;
    f.start();
    RichEdit *edit = f.questEdit();
    edit->setFocus();
    QTest::keyClicks(edit, u"plain"_s);
    QTest::keyClick(edit, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_U, Qt::ControlModifier);
    QTest::keyClicks(edit, u"rich"_s);
    QTextCursor cursor(edit->document());
    // In "plainrich" position 7 is behind the second letter of "rich", and position 3 further down
    // is inside "plain".
    cursor.setPosition(7);
    QVERIFY(cursor.charFormat().fontWeight() >= QFont::Bold);
    QVERIFY(cursor.charFormat().fontItalic());
    QVERIFY(cursor.charFormat().fontUnderline());
    cursor.setPosition(3);
    QVERIFY(cursor.charFormat().fontWeight() < QFont::Bold);
    QVERIFY(!cursor.charFormat().fontItalic());

    // Ctrl+B on a selection toggles it off again.
    edit->selectAll();
    // The selection is mixed, "plain" being regular and "rich" bold. One press has to leave "rich"
    // without bold.
    QTest::keyClick(edit, Qt::Key_B, Qt::ControlModifier);
    cursor.setPosition(7);
    QVERIFY(cursor.charFormat().fontWeight() < QFont::Bold);

    // Left comes last because a paragraph starts out aligned left; tested first, it would pass
    // without the key doing anything.
    const QList<std::pair<Qt::Key, Qt::Alignment>> alignments{
        {Qt::Key_E, Qt::AlignHCenter}, {Qt::Key_R, Qt::AlignRight}, {Qt::Key_L, Qt::AlignLeft}};
    for (const auto &[key, alignment] : alignments) {
        QTest::keyClick(edit, key, Qt::ControlModifier);
        // Alignment is a set of flags, so the wanted flag is tested with & and others may be
        // present.
        QVERIFY(edit->document()->firstBlock().blockFormat().alignment() & alignment);
    }

    // Undo and redo, with the platform's keys and with Ctrl+Y.
    edit->clear();
    QTest::keyClicks(edit, u"abc"_s);
    // The redo in the first round restores "abc", which gives the second round something to undo.
    // On platforms where the standard redo key is Ctrl+Y, both rounds use the same key.
    for (const QKeySequence &redo : {QKeySequence(QKeySequence::Redo), QKeySequence(u"Ctrl+Y"_s)}) {
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        // Asks only for some change, because it is left open how many typed letters one undo takes
        // back.
        QVERIFY(edit->toPlainText() != u"abc"_s);
        QTest::keySequence(edit, redo);
        QCOMPARE(edit->toPlainText(), u"abc"_s);
    }
}

void TestEditor::pastePictureAndRtf() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Q"_s);
    RichEdit *edit = f.answerEdit();
    edit->setFocus();
    QTest::keyClicks(edit, u"see "_s);
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    auto *mime = new QMimeData;
    mime->setImageData(image);
    // The clipboard takes ownership of the QMimeData, so the test must not delete it.
    QApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);

    QTextCursor cursor(edit->document());
    // A picture counts as one character in the document. "see " takes four, so position 5 is just
    // behind the picture.
    cursor.setPosition(5);
    QVERIFY(cursor.charFormat().isImageFormat());
    const QTextImageFormat format = cursor.charFormat().toImageFormat();
    // The text holds only a name; the pixels are a resource of the document under that name. Both
    // parts must be there for the picture to be drawn or saved.
    const QImage stored = qvariant_cast<QImage>(
        edit->document()->resource(QTextDocument::ImageResource, QUrl(format.name())));
    QCOMPARE(stored.size(), QSize(12, 8));
    QCOMPARE(stored.pixelColor(3, 3), QColor(Qt::red));
    // Text typed behind the picture is text, not more pictures.
    QTest::keyClicks(edit, u"x"_s);
    cursor.setPosition(6);
    QVERIFY(!cursor.charFormat().isImageFormat());
    QByteArray rtf;
    QVERIFY(rtf::write(*edit->document(), &rtf));

    // RTF from another program: its text arrives with the formatting.
    auto *rtfMime = new QMimeData;
    // The clipboard offers RTF and plain text with different words, so the words that arrive tell
    // which of the two was used.
    rtfMime->setData(u"text/rtf"_s, QByteArrayLiteral("{\\rtf1\\ansi {\\b bold} tail}"));
    rtfMime->setText(u"plain fallback"_s);
    QApplication::clipboard()->setMimeData(rtfMime);
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(edit->toPlainText().contains(u"bold"_s));
    QVERIFY(!edit->toPlainText().contains(u"fallback"_s));

    // The picture goes with the answer into the base.
    f.click("btnAddAnswer");
    // The stored answer has a document of its own. The picture's name alone is not enough there:
    // the resource must have been brought along, or the picture would be lost once the editor is
    // cleared.
    const QTextDocument *held = f.doc().Base[0].Answers[0].Answer.document();
    bool found = false;
    for (QTextBlock block = held->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                const QString name = it.fragment().charFormat().toImageFormat().name();
                // Overwritten for each picture met, so it tells about the last one; this answer
                // has just one.
                found =
                    !qvariant_cast<QImage>(held->resource(QTextDocument::ImageResource, QUrl(name)))
                         .isNull();
            }
    QVERIFY(found);
}

// Pictures that come as a file reference must end up inside the document, because the file may be
// gone by the time the text is saved.
void TestEditor::pastePictureFilesAndHtml() {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"picture.png"_s);
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::green);
    QVERIFY(image.save(file));

    EditorFixture f;
    f.start();
    RichEdit *edit = f.questEdit();
    edit->setFocus();
    // Counts fragments with an image format. Neighbouring pictures with equal formats could share
    // a fragment, but here text stands between them.
    auto countPictures = [&] {
        int count = 0;
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                count += it.fragment().charFormat().isImageFormat() ? 1 : 0;
        return count;
    };

    // A picture file copied in a file manager.
    auto *files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(file)});
    QApplication::clipboard()->setMimeData(files);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(countPictures(), 1);

    // HTML from a browser: the local picture is kept in the text, the unreachable one dropped,
    // so the text can still be saved when the file is gone.
    auto *html = new QMimeData;
    html->setHtml(u"<p>a <img src=\"%1\"> b <img src=\"http://example.invalid/x.png\"></p>"_s.arg(
        QUrl::fromLocalFile(file).toString()));
    QApplication::clipboard()->setMimeData(html);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    // One picture from the file paste and one from the HTML. The third, with the address that
    // cannot be reached, adds nothing.
    QCOMPARE(countPictures(), 2);
    // The file is removed before writing, so the RTF can get its picture only from what the
    // document holds.
    QVERIFY(QFile::remove(file));
    QByteArray rtf;
    QVERIFY(rtf::write(*edit->document(), &rtf));
    // \pict is the RTF keyword that opens a picture, so its presence shows the picture was written
    // and not skipped.
    QVERIFY(rtf.contains("\\pict"));
}

// Ctrl+C in one editor and Ctrl+V in the other carry the picture: the clipboard holds RTF with
// it under both names other programs use, beside QTextEdit's own formats.
void TestEditor::copyPictureBetweenEditors() {
    EditorFixture f;
    f.start();
    f.newBase();
    RichEdit *quest = f.questEdit();
    quest->setFocus();
    quest->insertPlainText(u"до "_s);
    QImage image(6, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    quest->insertPicture(image);
    quest->insertPlainText(u" после"_s);
    quest->selectAll();
    QTest::keyClick(quest, Qt::Key_C, Qt::ControlModifier);

    // The clipboard owns this object, and it is valid only until the contents change. The checks
    // below come before any new copy.
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    QVERIFY(copied);
    for (const QString &type : {u"text/rtf"_s, u"application/rtf"_s}) {
        QVERIFY2(copied->hasFormat(type), qPrintable(copied->formats().join(u' ')));
        QVERIFY(copied->data(type).contains("\\pict"));
    }
    // In plain text the picture is its placeholder character, U+FFFC, so the text keeps its length
    // and positions.
    QCOMPARE(copied->text(), u"до "_s + QChar(QChar::ObjectReplacementCharacter) + u" после"_s);
    // The picture is embedded in the HTML as a data URL, so a program that takes this format needs
    // no access to the document's resources.
    QVERIFY(copied->html().contains(u"src=\"data:image/png;base64,"_s));

    RichEdit *answer = f.answerEdit();
    answer->setFocus();
    QTest::keyClick(answer, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(answer->toPlainText(), quest->toPlainText());
    QTextCursor at(answer->document());
    // "до " takes three characters and the picture is the fourth.
    at.setPosition(4);
    QVERIFY(at.charFormat().isImageFormat());
    const QImage pasted =
        rtf::resourceImage(*answer->document(), at.charFormat().toImageFormat().name());
    QCOMPARE(pasted.size(), image.size());
    QCOMPARE(pasted.pixelColor(2, 2), QColor(Qt::red));
}

// Opens both secondary windows from their menu commands and closes them again. The information
// window must leave the main window usable while it is open.
void TestEditor::windowsFromTheMenu() {
    EditorFixture f;
    f.start();
    f.action("mnuBaseInfo")->trigger();
    QVERIFY(f.info()->isVisible());
    QVERIFY(!f.info()->isModal());
    QVERIFY(f.main()->isEnabled());
    f.info()->close();
    QVERIFY(!f.info()->isVisible());

    TfrmAbout *about = f.app.frmAbout();
    f.action("mnuAbout")->trigger();
    QVERIFY(about->isVisible());
    QCOMPARE(about->windowTitle(), u"О программе"_s);
    QCOMPARE(about->size(), QSize(227, 137));
    QCOMPARE(about->pos(), QPoint(220, 214));
    auto *button = about->findChild<QPushButton *>(u"Button1"_s);
    QCOMPARE(button->text(), u"Опа!"_s);
    QCOMPARE(button->size(), QSize(57, 17));
    // The button closes the window as the title bar does, which is tested after it.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!about->isVisible());
    // The same pointer is used after closing, so the window has to be hidden and kept, not
    // deleted, and the command must be able to show it again.
    f.action("mnuAbout")->trigger();
    about->close();
    QVERIFY(!about->isVisible());
}

// Quitting with an unsaved question must ask nothing and end the program at once.
void TestEditor::quitWithoutQuestion() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"unsaved"_s);
    // With this second window open, closing the main window does not close the last one, so Qt's
    // own quit on the last closed window cannot be relied on.
    f.action("mnuBaseInfo")->trigger();
    // Closing the main window asks the event loop to quit although the dialog is open.
    QuitWatcher watcher;
    // The zero timer fires once exec() below is running, because a quit has an effect only on a
    // running event loop.
    QTimer::singleShot(0, f.main(), [&] {
        f.action("mnuQuit")->trigger();
        // Queued behind the events the command has posted. If no quit is requested, this still
        // ends the loop, and the test fails on the check below where it would otherwise hang.
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    QVERIFY(watcher.quitRequested);
    QVERIFY(!f.main()->isVisible());
    // Both records must be empty: neither a message nor a file dialog came up on the way out.
    QVERIFY(f.messages.empty());
    QVERIFY(f.dialogs.empty());
}

} // namespace orvant::testing

// Supplies main() with the application object and runs the test slots. The class is declared in a
// source file, so the generated moc code has to be included after it.
QTEST_MAIN(orvant::testing::TestEditor)
#include "tst_editor.moc"
