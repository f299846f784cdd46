// What a teacher needs beside the editor's own steps: the unsaved-work guard, editing in place,
// reordering, copying, finding, the checks before saving, trying the test and the guide.

#include "tests/editor/editor_fixture.h"

#include "base/base_file.h"
#include "ui/help_window.h"

#include "ui/help_viewer.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

namespace orvant::testing {

using namespace orvant::editor;

namespace {

// Compared with the whole text of the question, so a change of wording in the editor must be
// repeated here.
const QString Guard = u"Сохранить изменения в базе?"_s;

// Two questions of two answers, the second of each ticked, help fields on every answer, and
// the header accepted in the dialog.
void buildBase(EditorFixture &f) {
    f.newBase();
    // The numbers go into the texts: question 2 gets "Ответ 2.1" and "Ответ 2.2", so a mixed-up
    // row is visible in a failed comparison.
    for (int q = 1; q <= 2; ++q) {
        f.addQuestion(u"Вопрос %1"_s.arg(q));
        f.addAnswer(u"Ответ %1.1"_s.arg(q), u"Раздел %1.1"_s.arg(q), u"Тема %1.1"_s.arg(q));
        f.addAnswer(u"Ответ %1.2"_s.arg(q), u"Раздел %1.2"_s.arg(q), u"Тема %1.2"_s.arg(q));
        // Rows count from 0, so this ticks the second answer and RightAnswer becomes 1 in both
        // questions. Many checks below start from that value.
        f.toggleTick(1);
    }
    // Saving a base whose header was never accepted raises an extra question, which would upset
    // the tests that count questions. Accepted with two questions present, the header also asks
    // for two, which the "used" row of warnings() relies on.
    QTest::mouseClick(f.infoWidget<QPushButton>("btnOk"), Qt::LeftButton);
}

// Types text as the keyboard does (QTest::keyClicks takes ASCII only).
void typeText(QWidget *widget, const QString &text) {
    // Each character goes as the text of a press and a release with an unknown key code. sendEvent
    // delivers straight to the widget and returns when it is handled, so the result can be checked
    // at once.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// A copy of an answer's plain values. Unlike a reference into the base, it stays as it was when
// the answer is moved, replaced or deleted.
struct AnswerView {
    QString text, section, description;
    bool operator==(const AnswerView &) const = default;
};
// Compares the text, the answers in their order and the right answer's index. Formatting takes no
// part, since the texts are reduced to plain ones.
struct QuestView {
    QString text;
    QList<AnswerView> answers;
    int right;
    bool operator==(const QuestView &) const = default;
};
QuestView view(const orvant::TDataBase &quest) {
    QuestView result{quest.Quest.plainText(), {}, quest.RightAnswer};
    for (const orvant::TAnswer &a : quest.Answers)
        result.answers.append(
            {a.Answer.plainText(), a.HelpSection.toString(), a.HelpDescription.toString()});
    return result;
}
// The whole base as values, question order included, for comparing it before and after a command
// or with what was read back from a file.
QList<QuestView> view(const orvant::BaseDocument &document) {
    QList<QuestView> result;
    for (const orvant::TDataBase &quest : document.Base)
        result.append(view(quest));
    return result;
}

} // namespace

// Each test makes its own editor as a local object, so windows, the undo history and the recorded
// dialogs do not pass from one test to another. The folder is the one member they share, and
// init() replaces it.
class TestEditorWork : public QObject {
    Q_OBJECT

private slots:
    // A fresh folder for every test and every row.
    void init() {
        // Assigning the new folder destroys the previous one together with its files. Checks that
        // a file does not exist depend on this, because the rows of a test use the same file
        // names.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void editMenu();
    void guard_data();
    void guard();
    void noQuestionWhenSaved();
    void titleShowsFileAndChange();
    void replaceKeepsAnswersAndTick();
    void moveKeepsRightAnswer();
    void copyQuestion();
    void deleteQuestionAsks();
    void findQuestion();
    void warnings_data();
    void warnings();
    void warningsOfferTheDialog();
    void tryTheTest();
    void tryTheTestFindsTheHelpFile();
    void tryTheTestWithoutProgram();
    void undoRedoThroughTheMenu();
    void undoEveryEditFromTheWindow();
    void teachersGuide();

private:
    // Builds a name and creates nothing: a path may be asked for that is meant not to exist.
    QString path(const QString &name) const { return dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> dir;
};

void TestEditorWork::editMenu() {
    EditorFixture f;
    QStringList menus;
    // The whole list is compared, so a menu added, dropped or moved fails here.
    for (QAction *a : f.main()->menuBar()->actions())
        menus << a->text();
    // "Формат" and "Вид" come after "Правка", "Сервис" before "Помощь".
    QCOMPARE(menus, (QStringList{u"Файл"_s, u"Правка"_s, u"Формат"_s, u"Вид"_s, u"Настройки"_s,
                                 u"Сервис"_s, u"Помощь"_s}));
    QStringList captions;
    // Separators are left out: regrouping the commands passes, while a changed order or caption
    // does not.
    for (QAction *a : f.widget<QMenu>("mnuEdit")->actions())
        if (!a->isSeparator())
            captions << a->text();
    QCOMPARE(captions, (QStringList{u"Отменить"_s, u"Повторить"_s, u"Заменить текст вопроса"_s,
                                    u"Вопрос выше"_s, u"Вопрос ниже"_s, u"Копировать вопрос"_s,
                                    u"Заменить текст ответа"_s, u"Ответ выше"_s, u"Ответ ниже"_s,
                                    u"Найти…"_s, u"Проверить тест"_s}));
    // Nothing to work on before there is a base.
    for (QAction *a : f.widget<QMenu>("mnuEdit")->actions())
        QVERIFY(a->isSeparator() || !a->isEnabled());
    f.newBase();
    QVERIFY(f.action("mnuTryTest")->isEnabled());
    QCOMPARE(f.action("mnuCreateNewBase")->shortcut(), QKeySequence(u"Ctrl+N"_s));
    QCOMPARE(f.action("mnuOpenBase")->shortcut(), QKeySequence(u"Ctrl+O"_s));
    QCOMPARE(f.action("mnuSave")->shortcut(), QKeySequence(u"Ctrl+S"_s));
    QCOMPARE(f.action("mnuSaveBase")->shortcut(), QKeySequence(u"Ctrl+Shift+S"_s));
    QCOMPARE(f.action("mnuQuit")->shortcut(), QKeySequence(u"Ctrl+Q"_s));
    QCOMPARE(f.action("mnuUndo")->shortcut(), QKeySequence(u"Ctrl+Z"_s));
    // Two key combinations redo, so the full list is compared; shortcut() would give just the
    // first.
    QCOMPARE(f.action("mnuRedo")->shortcuts(),
             (QList<QKeySequence>{QKeySequence(u"Ctrl+Y"_s), QKeySequence(u"Ctrl+Shift+Z"_s)}));
    QCOMPARE(f.action("mnuFind")->shortcut(), QKeySequence(u"Ctrl+F"_s));
    QCOMPARE(f.action("mnuTryTest")->shortcut(), QKeySequence(u"F9"_s));
    QCOMPARE(f.action("mnuHelp")->shortcut(), QKeySequence(u"F1"_s));
    QCOMPARE(f.action("mnuHelp")->text(), u"Справка"_s);
    QVERIFY(f.helpSection()->toolTip().contains(u"раздел справки"_s, Qt::CaseInsensitive));
    QVERIFY(f.helpDescription()->toolTip().contains(u"описание темы"_s, Qt::CaseInsensitive));
}

// Each of the four commands that drop the base, with each answer to the guard.
void TestEditorWork::guard_data() {
    QTest::addColumn<QString>("command");
    // Index of the button pressed: 0 is "Да", 1 "Нет", 2 "Отмена", in the order in which guard()
    // expects the buttons.
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("saveAs"); // the save dialog's answer when "Да"
    // Whether the command is carried out. It differs from "saved" with "Нет": the command goes on
    // and no file is written.
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<bool>("saved");
    // Four commands with five outcomes each, twenty rows.
    for (const QString command : {u"quit"_s, u"close box"_s, u"new"_s, u"open"_s}) {
        const QByteArray c = command.toUtf8();
        QTest::newRow(c + " Да") << command << 0 << u"saved.otb"_s << true << true;
        QTest::newRow(c + " Нет") << command << 1 << QString() << true << false;
        QTest::newRow(c + " Отмена") << command << 2 << QString() << false << false;
        // Agreeing to save and then giving up the save dialog must count as "Отмена": going on
        // would lose the work. The next row asks the same of a save that fails, using a folder
        // that does not exist.
        QTest::newRow(c + " Да, dialog cancelled") << command << 0 << QString() << false << false;
        QTest::newRow(c + " Да, save fails")
            << command << 0 << u"no such folder/saved.otb"_s << false << false;
    }
}

// Prepares a second base to open, builds an unsaved one, runs the command with the queued answers,
// then checks the question, the file and what the editor holds afterwards.
void TestEditorWork::guard() {
    QFETCH(QString, command);
    QFETCH(int, choice);
    QFETCH(QString, saveAs);
    QFETCH(bool, goesOn);
    QFETCH(bool, saved);
    {
        // The base that "Открыть базу" opens.
        EditorFixture other;
        // Made by a separate editor, so its dialogs and questions are not among those counted for
        // the editor under test.
        other.start();
        other.newBase();
        other.addQuestion(u"Другая"_s);
        other.addAnswer(u"Да"_s);
        other.fileNames.push_back(path(u"other.otb"_s));
        other.action("mnuSaveBase")->trigger();
        QVERIFY(QFile::exists(path(u"other.otb"_s)));
    }
    EditorFixture f;
    f.start();
    buildBase(f);
    // Taken before the command, because after "new" or "open" the document already holds another
    // base.
    const QList<QuestView> before = view(f.doc());
    f.choices.push_back(choice);
    // File dialogs take their answers from the queue in order. With "Да" on "open" the save dialog
    // comes first and the open dialog second, so the names are queued that way. An empty name
    // means a cancelled dialog and must bypass path(), which would turn it into the folder itself.
    if (choice == 0)
        f.fileNames.push_back(saveAs.isEmpty() ? QString() : path(saveAs));
    if (command == u"open"_s)
        f.fileNames.push_back(path(u"other.otb"_s));

    if (command == u"quit"_s)
        f.action("mnuQuit")->trigger();
    else if (command == u"close box"_s)
        f.main()->close();
    else if (command == u"new"_s)
        f.newBase();
    else
        f.action("mnuOpenBase")->trigger();

    // Exactly one: the guard must not ask twice, and the base is complete enough for saving to
    // raise no warning of its own.
    QCOMPARE(f.questions.size(), 1u);
    QCOMPARE(f.questions[0].text, Guard);
    QCOMPARE(f.questions[0].buttons, (QStringList{u"Да"_s, u"Нет"_s, u"Отмена"_s}));
    QCOMPARE(QFile::exists(path(u"saved.otb"_s)), saved);
    if (saved) {
        orvant::BaseDocument read;
        // Reading the file back shows that the base was written before the command dropped it, and
        // whole.
        QVERIFY(orvant::LoadBase(path(u"saved.otb"_s), read));
        QCOMPARE(view(read), before);
    }
    if (saveAs.startsWith(u"no such"_s))
        QCOMPARE(f.messages.size(), 1u); // the failure is told
    if (command == u"quit"_s || command == u"close box"_s) {
        QCOMPARE(f.main()->isVisible(), !goesOn);
    } else if (command == u"new"_s) {
        QCOMPARE(f.doc().Base.empty(), goesOn);
    } else {
        // After going on, the opened file's single question is there; otherwise the two that were
        // built.
        const QStringList expected =
            goesOn ? QStringList{u"Другая"_s} : QStringList{u"Вопрос 1"_s, u"Вопрос 2"_s};
        QCOMPARE(f.baseQuestions(), expected);
    }
    // A command that was stopped must leave everything as it was: the base, the change mark that
    // keeps the guard awake, and the visible list.
    if (!goesOn) {
        QCOMPARE(view(f.doc()), before);
        QVERIFY(f.main()->isChanged());
        QCOMPARE(f.entries(f.quests()), (QStringList{u"Вопрос 1"_s, u"Вопрос 2"_s}));
    }
}

void TestEditorWork::noQuestionWhenSaved() {
    EditorFixture f;
    f.start();
    buildBase(f);
    f.fileNames.push_back(path(u"base.otb"_s));
    f.action("mnuSaveBase")->trigger();
    QVERIFY(!f.main()->isChanged());
    f.newBase();
    // The list covers the whole session so far, so this also says that saving the complete base
    // raised no warning.
    QVERIFY(f.questions.empty());
    // A base just created or opened has nothing to lose either.
    f.fileNames.push_back(path(u"base.otb"_s));
    // The editor holds a new, untouched base here. Opening over it and then quitting with the
    // opened one must both go without a question.
    f.action("mnuOpenBase")->trigger();
    f.action("mnuQuit")->trigger();
    QVERIFY(f.questions.empty());
    QVERIFY(!f.main()->isVisible());
}

void TestEditorWork::titleShowsFileAndChange() {
    EditorFixture f;
    f.start();
    const QString caption = u"ORVANT 2000 Data Base Creation Utility"_s;
    QCOMPARE(f.main()->windowTitle(), caption);
    buildBase(f);
    // A base without a file is called new, and the asterisk marks it as changed.
    QCOMPARE(f.main()->windowTitle(), caption + u" - новая база*"_s);
    // The save dialog proposes the name the base was last saved under.
    f.fileNames.push_back(path(u"first.otb"_s));
    f.action("mnuSaveBase")->trigger();
    QCOMPARE(f.main()->windowTitle(), caption + u" - first.otb"_s);
    // A moved tick is enough to count as a change.
    f.toggleTick(0);
    QCOMPARE(f.main()->windowTitle(), caption + u" - first.otb*"_s);
    f.action("mnuSaveBase")->trigger(); // cancelled
    // The dialog was cancelled, but the recorded object still tells which file it proposed.
    // value(0) gives an empty string when nothing is selected, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(QFileInfo(f.dialogs.back()->selectedFiles().value(0)).fileName(), u"first.otb"_s);
    QCOMPARE(f.main()->windowTitle(), caption + u" - first.otb*"_s);
}

void TestEditorWork::replaceKeepsAnswersAndTick() {
    EditorFixture f;
    f.start();
    // Keyboard focus and shortcuts need an active window; without the wait the key click below
    // might go nowhere.
    QVERIFY(QTest::qWaitForWindowActive(f.main()));
    buildBase(f);
    f.selectQuestion(0);
    f.questEdit()->setPlainText(u"Вопрос 1 исправлен"_s);
    f.questEdit()->setFocus();
    // Ctrl+Enter in the question editor replaces the selected question; the answer below is
    // replaced from the menu, so both ways are covered.
    QTest::keyClick(f.questEdit(), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(f.baseQuestions(), (QStringList{u"Вопрос 1 исправлен"_s, u"Вопрос 2"_s}));
    // The base and the visible list are compared separately, since one could be updated without
    // the other.
    QCOMPARE(f.entries(f.quests()), f.baseQuestions());
    QCOMPARE(f.doc().Base[0].Answers.size(), 2u);
    QCOMPARE(f.doc().Base[0].RightAnswer, 1);
    QCOMPARE(f.ticked(), QList<int>{1});

    // The unticked answer is replaced while the tick stands on the other one, so a tick set again
    // by row or lost in the replacement would show.
    f.selectAnswer(0);
    f.answerEdit()->setPlainText(u"Новый ответ"_s);
    f.helpSection()->setText(u"Новый раздел"_s);
    f.helpDescription()->setText(u"Новая тема"_s);
    f.action("mnuReplaceAnswer")->trigger();
    // The help fields are replaced along with the text, and the neighbouring answer keeps its own.
    QCOMPARE(view(f.doc().Base[0]).answers,
             (QList<AnswerView>{{u"Новый ответ"_s, u"Новый раздел"_s, u"Новая тема"_s},
                                {u"Ответ 1.2"_s, u"Раздел 1.2"_s, u"Тема 1.2"_s}}));
    QCOMPARE(f.entries(f.answers()), (QStringList{u"Новый ответ"_s, u"Ответ 1.2"_s}));
    QCOMPARE(f.doc().Base[0].RightAnswer, 1);
    QCOMPARE(f.ticked(), QList<int>{1});
    QCOMPARE(f.main()->selectedAnswer(), 0);
    QVERIFY(f.main()->isChanged());
}

// RightAnswer is a position, so every move has to adjust it for the tick to stay with its answer.
// The steps cover moving the ticked answer, moving another across it, and a move that cannot be
// made.
void TestEditorWork::moveKeepsRightAnswer() {
    EditorFixture f;
    f.start();
    QVERIFY(QTest::qWaitForWindowActive(f.main()));
    buildBase(f);
    f.selectQuestion(0);
    f.addAnswer(u"Ответ 1.3"_s);
    // Ticked 1.2 moves up: the tick goes with it.
    f.selectAnswer(1);
    // From 1.1, 1.2, 1.3 with the tick on row 1, row 1 goes up: the order becomes 1.2, 1.1, 1.3
    // and RightAnswer goes from 1 to 0.
    f.action("mnuAnswerUp")->trigger();
    QCOMPARE(f.entries(f.answers()), (QStringList{u"Ответ 1.2"_s, u"Ответ 1.1"_s, u"Ответ 1.3"_s}));
    QCOMPARE(f.doc().Base[0].RightAnswer, 0);
    QCOMPARE(f.ticked(), QList<int>{0});
    QCOMPARE(f.main()->selectedAnswer(), 0);
    // An untouched answer moving over the ticked one pushes the tick aside.
    f.selectAnswer(1);
    // Now 1.1 goes from row 1 to row 0, so the ticked 1.2 slides down and RightAnswer returns from
    // 0 to 1, although its answer was not the one moved.
    f.action("mnuAnswerUp")->trigger();
    QCOMPARE(f.entries(f.answers()), (QStringList{u"Ответ 1.1"_s, u"Ответ 1.2"_s, u"Ответ 1.3"_s}));
    QCOMPARE(f.doc().Base[0].RightAnswer, 1);
    QCOMPARE(f.ticked(), QList<int>{1});
    // At the ends nothing moves.
    f.selectAnswer(0);
    // The help section is checked too, so a swap of a part of the answer would not pass unnoticed.
    f.action("mnuAnswerUp")->trigger();
    QCOMPARE(f.doc().Base[0].Answers[0].Answer.plainText(), u"Ответ 1.1"_s);
    QCOMPARE(f.doc().Base[0].Answers[0].HelpSection.toString(), u"Раздел 1.1"_s);

    // Alt+Down in the question list.
    const QuestView first = view(f.doc().Base[0]);
    // The key works on the list, so the list needs the focus.
    f.quests()->setFocus();
    QTest::keyClick(f.quests(), Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(f.baseQuestions(), (QStringList{u"Вопрос 2"_s, u"Вопрос 1"_s}));
    QCOMPARE(f.entries(f.quests()), f.baseQuestions());
    QCOMPARE(f.main()->selectedQuest(), 1);
    // The question arrives at its new place with its answers, help fields and tick; the copy was
    // taken before the move because row 0 holds the other question by now.
    QCOMPARE(view(f.doc().Base[1]), first);
    QTest::keyClick(f.quests(), Qt::Key_Down, Qt::AltModifier); // already last
    QCOMPARE(f.main()->selectedQuest(), 1);
    f.action("mnuQuestUp")->trigger();
    QCOMPARE(f.baseQuestions(), (QStringList{u"Вопрос 1"_s, u"Вопрос 2"_s}));
    QCOMPARE(f.main()->selectedQuest(), 0);
}

void TestEditorWork::copyQuestion() {
    EditorFixture f;
    f.start();
    buildBase(f);
    f.selectQuestion(0);
    f.action("mnuCopyQuest")->trigger();
    // The copy goes right behind its source and becomes the selected question, so what follows
    // edits the copy.
    QCOMPARE(f.baseQuestions(), (QStringList{u"Вопрос 1"_s, u"Вопрос 1"_s, u"Вопрос 2"_s}));
    QCOMPARE(view(f.doc().Base[1]), view(f.doc().Base[0]));
    QCOMPARE(f.main()->selectedQuest(), 1);
    QCOMPARE(f.ticked(), QList<int>{1});
    // The copy has texts of its own.
    QVERIFY(f.doc().Base[1].Quest.document() != f.doc().Base[0].Quest.document());
    f.questEdit()->setPlainText(u"Копия"_s);
    // Were the two sharing one document, this replacement would change the first question as well;
    // the next line shows that it does not.
    f.action("mnuReplaceQuest")->trigger();
    QCOMPARE(f.baseQuestions(), (QStringList{u"Вопрос 1"_s, u"Копия"_s, u"Вопрос 2"_s}));
    f.fileNames.push_back(path(u"copy.otb"_s));
    f.action("mnuSaveBase")->trigger();
    orvant::BaseDocument read;
    // Saved and read back, the copy must still be a question in its own right.
    QVERIFY(orvant::LoadBase(path(u"copy.otb"_s), read));
    QCOMPARE(view(read), view(f.doc()));
}

void TestEditorWork::deleteQuestionAsks() {
    EditorFixture f;
    f.start();
    buildBase(f);
    f.selectQuestion(0);
    // The second button declines. The next click on the same button has no queued choice and the
    // deletion goes through.
    f.choices.push_back(1);
    f.click("btnDelQuest");
    QCOMPARE(f.questions.size(), 1u);
    // The number in brackets is that of the answers that would go with the question.
    QCOMPARE(f.questions[0].text, u"Удалить вопрос и его ответы (2)?"_s);
    QCOMPARE(f.baseQuestions().size(), 2);
    f.click("btnDelQuest");
    QCOMPARE(f.baseQuestions(), QStringList{u"Вопрос 2"_s});
    f.addQuestion(u"Пустой"_s);
    f.click("btnDelQuest");
    // Still the two questions asked earlier. The new empty one was the selected question, so it is
    // gone and "Вопрос 2" stays.
    QCOMPARE(f.questions.size(), 2u); // no answers, nothing asked
    QCOMPARE(f.baseQuestions(), QStringList{u"Вопрос 2"_s});
}

void TestEditorWork::findQuestion() {
    EditorFixture f;
    f.start();
    f.newBase();
    for (const QString &q : {u"Столица Франции"_s, u"Сколько будет 2 + 2"_s, u"Столица Италии"_s,
                             u"Река во Франции"_s})
        f.addQuestion(q);
    f.selectQuestion(0);
    f.action("mnuFind")->trigger();
    auto *find = f.widget<QLineEdit>("editFind");
    QVERIFY(find->isVisible());
    typeText(find, u"франц"_s);
    // The search starts with the selected question itself and ignores case: "франц" is in "Столица
    // Франции", so the selection stays on row 0.
    QCOMPARE(f.main()->selectedQuest(), 0);
    QTest::keyClick(find, Qt::Key_Return);
    // Enter looks further on from row 0: rows 1 and 2 do not contain the text, row 3 does.
    QCOMPARE(f.main()->selectedQuest(), 3);
    QCOMPARE(f.questEdit()->toPlainText(), u"Река во Франции"_s);
    QTest::keyClick(find, Qt::Key_Return); // round to the first again
    QCOMPARE(f.main()->selectedQuest(), 0);
    find->clear();
    typeText(find, u"италии столица"_s); // every word, in any order
    // Row 0 has just "столица"; row 2 has both words, in the opposite order.
    QCOMPARE(f.main()->selectedQuest(), 2);
    find->clear();
    typeText(find, u"Германии"_s);
    // A failed search leaves the selection where it was and tells of it in the status bar.
    QCOMPARE(f.main()->selectedQuest(), 2);
    QCOMPARE(f.main()->statusBar()->currentMessage(), u"Не найдено"_s);
}

void TestEditorWork::warnings_data() {
    QTest::addColumn<QString>("problem");
    // One complete line of the warning, since the box may list several problems at once.
    QTest::addColumn<QString>("line");
    QTest::newRow("header never accepted")
        << u"header"_s
        << u"Информация о базе ни разу не принята (кнопка «Принять» в окне «Информация о "
           u"базе»): оценки, время и число вопросов не заданы."_s;
    QTest::newRow("BallSys 0") << u"ballsys"_s
                               << u"Ошибка: высшая оценка (BallSys) равна 0, а должна быть не "
                                  u"меньше 1."_s;
    QTest::newRow("question without answers")
        << u"no answers"_s
        << u"Предупреждение: вопрос 3: у вопроса нет ни одного ответа, в файл он не попадёт."_s;
    // The message counts from 1 and RightAnswer from 0: the value 3 set in warnings() is told as
    // №4, with two answers present.
    QTest::newRow("no right answer")
        << u"no tick"_s
        << u"Предупреждение: вопрос 2: правильный ответ №4 не существует (ответов: 2), верно "
           u"ответить на вопрос нельзя."_s;
    // The header was accepted with two questions and one is then deleted, which leaves 2 to be
    // asked out of 1.
    QTest::newRow("more asked than there are")
        << u"used"_s
        << u"Предупреждение: число задаваемых вопросов (UsedQuestsNum) равно 2, а должно быть от "
           u"1 до 1 (вопросов в базе: 1); программа тестирования задаст все вопросы."_s;
}

void TestEditorWork::warnings() {
    QFETCH(QString, problem);
    QFETCH(QString, line);
    // Each choice gets a new editor and its own file name, so the save of one pass cannot satisfy
    // the check of the other.
    for (const int choice : {1, 0}) { // "Отмена", then "Сохранить всё равно"
        EditorFixture f;
        f.start();
        // buildBase() accepts the header, which is the very thing this row must not do. Two
        // answers keep the question itself from drawing a warning.
        if (problem == u"header"_s) {
            f.newBase();
            f.addQuestion(u"Вопрос"_s);
            f.addAnswer(u"Ответ"_s);
            f.addAnswer(u"Ответ 2"_s);
        } else {
            buildBase(f);
        }
        if (problem == u"ballsys"_s)
            f.doc().Header.BallSys = 0;
        else if (problem == u"no answers"_s)
            f.addQuestion(u"Без ответов"_s);
        else if (problem == u"no tick"_s)
            f.doc().Base[1].RightAnswer = 3;
        else if (problem == u"used"_s)
            f.click("btnDelQuest");
        const QString name = path(u"warned %1.otb"_s.arg(choice));
        f.fileNames.push_back(name);
        // With a header never accepted, the box has a middle button that opens the information
        // window, so "Отмена" is number 2 there and number 1 elsewhere.
        const int cancel = problem == u"header"_s ? 2 : 1;
        f.choices.push_back(choice == 0 ? 0 : cancel);
        // Deleting a question in the "used" row has asked for confirmation; that must not be
        // counted below. The choice for the warning is queued after the deletion for the same
        // reason.
        f.questions.clear();
        f.action("mnuSaveBase")->trigger();
        QCOMPARE(f.questions.size(), 1u);
        const RecordedQuestion &box = f.questions[0];
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY2(box.text.split(u'\n').contains(line), qPrintable(box.text));
        QCOMPARE(box.buttons.first(), u"Сохранить всё равно"_s);
        QCOMPARE(box.buttons.last(), u"Отмена"_s);
        // "Отмена" writes nothing and leaves the base changed; saving anyway writes the file and
        // clears the mark.
        QCOMPARE(QFile::exists(name), choice == 0);
        QCOMPARE(f.main()->isChanged(), choice != 0);
        QVERIFY(f.messages.empty());
    }
}

void TestEditorWork::warningsOfferTheDialog() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Вопрос"_s);
    f.addAnswer(u"Ответ"_s);
    // Button 1, the middle one, gives up the save and opens the information window.
    f.choices.push_back(1);
    f.action("mnuSaveBase")->trigger();
    QCOMPARE(f.questions.back().buttons,
             (QStringList{u"Сохранить всё равно"_s, u"Информация о базе"_s, u"Отмена"_s}));
    QVERIFY(f.info()->isVisible());
    // The save stopped before any file dialog was shown.
    QVERIFY(f.dialogs.empty());
    // Once accepted, the base has nothing left to warn about but its single answer.
    QTest::mouseClick(f.infoWidget<QPushButton>("btnOk"), Qt::LeftButton);
    f.addAnswer(u"Ответ 2"_s);
    f.fileNames.push_back(path(u"clean.otb"_s));
    // Earlier questions stay recorded, so the count is remembered and must not grow.
    const size_t asked = f.questions.size();
    f.action("mnuSaveBase")->trigger();
    QCOMPARE(f.questions.size(), asked);
    QVERIFY(QFile::exists(path(u"clean.otb"_s)));
}

void TestEditorWork::tryTheTest() {
    // A stand-in for the test program: keeps its arguments and a copy of the base it was given.
    const QString fake = path(u"orvant"_s);
    {
        QFile script(fake);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // A shell script that writes its arguments one to a line and copies the file named by the
        // first. The copy is needed because the editor removes the temporary base when the program
        // ends.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + path(u"args"_s).toUtf8() +
                     "'\ncp \"$1\" '" + path(u"given.otb"_s).toUtf8() + "'\n");
        // The text has to be on disk before the script is started, and a file still open for
        // writing may be refused as a program. It also needs the execute permission set next.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    EditorFixture f;
    f.start();
    QVERIFY(f.main()->testerProgram().endsWith(u"/orvant"_s));
    // By default the test program is looked for in the folder of the running executable.
    QCOMPARE(QFileInfo(f.main()->testerProgram()).absolutePath(),
             QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    f.main()->setTesterProgram(fake);
    buildBase(f);
    f.doc().Header.HelpFileName.setString(u"/bin/false"_s); // a name from the base is never run
    f.action("mnuTryTest")->trigger();
    QVERIFY(f.messages.empty());
    QProcess *process = f.main()->testerProcess();
    QVERIFY(process);
    QVERIFY(process->waitForFinished());
    // /bin/false ends with a code other than 0, so a zero here also speaks for the script having
    // been the program that ran.
    QCOMPARE(process->exitCode(), 0);

    QFile args(path(u"args"_s));
    QVERIFY(args.open(QIODevice::ReadOnly));
    const QStringList given = QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The base, and the trial option: the test program records nothing of the run.
    QCOMPARE(given.size(), 2);
    QCOMPARE(given[1], u"--trial"_s);
    const QFileInfo temporary(given[0]);
    // An absolute path does not depend on the folder in which the test program is started.
    QVERIFY(temporary.isAbsolute());
    // The base has never been saved, so it has no file name to lend to the temporary one.
    QCOMPARE(temporary.fileName(), u"DB_01.otb"_s);
    orvant::BaseDocument read;
    QVERIFY(orvant::LoadBase(path(u"given.otb"_s), read));
    QCOMPARE(read.Header, f.doc().Header);
    QCOMPARE(view(read), view(f.doc()));
    // Trying is no saving, and the temporary file goes once the program has ended.
    QVERIFY(f.main()->isChanged());
    QVERIFY(f.main()->fileName().isEmpty());
    // deleteLater takes effect in an event loop, which does not run here, so the pending deletions
    // are carried out by hand before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!f.main()->testerProcess());
    QVERIFY(!temporary.exists() && !QFileInfo::exists(temporary.absolutePath()));
}

// The trial finds the base's help file: a saved, unchanged base goes as its own file; a
// changed one as a copy with the help file beside it.
void TestEditorWork::tryTheTestFindsTheHelpFile() {
    const QString fake = path(u"orvant"_s);
    {
        QFile script(fake);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Records the path it was given and a listing of that folder. The listing must be made
        // while the program runs, because a temporary folder does not outlast it.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + path(u"args"_s).toUtf8() +
                     "'\nls \"$(dirname \"$1\")\" > '" + path(u"listing"_s).toUtf8() + "'\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // A folder of its own, so the script and its output files do not mix with the base and its
    // help file.
    QVERIFY(QDir().mkpath(path(u"base"_s)));
    {
        QFile help(path(u"base/guide.html"_s));
        QVERIFY(help.open(QIODevice::WriteOnly));
        help.write("<h1>Guide</h1>");
    }
    EditorFixture f;
    f.start();
    f.main()->setTesterProgram(fake);
    buildBase(f);
    f.infoWidget<QLineEdit>("editHelpFileName")->setText(u"guide.html"_s);
    // The name in the field reaches the base when the window is accepted, so this comes before the
    // save.
    f.infoWidget<QPushButton>("btnOk")->click();
    f.fileNames.push_back(path(u"base/test.otb"_s));
    f.action("mnuSaveBase")->trigger();
    QVERIFY(!f.main()->isChanged());

    // Waits for the current run and gives the path passed and the folder listing. Both files are
    // overwritten by each run, so it is called after every start. Any failure gives an empty list,
    // which is why the callers use value().
    auto given = [&] {
        QProcess *process = f.main()->testerProcess();
        if (!process || !process->waitForFinished())
            return QStringList();
        QFile args(path(u"args"_s)), listing(path(u"listing"_s));
        if (!args.open(QIODevice::ReadOnly) || !listing.open(QIODevice::ReadOnly))
            return QStringList();
        return QStringList{QString::fromUtf8(args.readAll()).trimmed(),
                           QString::fromUtf8(listing.readAll())};
    };
    f.action("mnuTryTest")->trigger();
    QVERIFY(f.messages.empty());
    QStringList run = given();
    // Nothing has changed since saving, so the saved file itself is passed and its help file is
    // beside it anyway.
    QCOMPARE(run.value(0), path(u"base/test.otb"_s));

    f.selectQuestion(0);
    f.click("btnDelQuest");
    QVERIFY(f.main()->isChanged());
    f.action("mnuTryTest")->trigger();
    run = given();
    // Different folder, same file name. An empty path from a failed run would pass this line but
    // not the next.
    QVERIFY(run.value(0) != path(u"base/test.otb"_s));
    QCOMPARE(QFileInfo(run.value(0)).fileName(), u"test.otb"_s);
    // Proves that the help file was placed beside the copy while the program ran.
    QVERIFY2(run.value(1).split(u'\n').contains(u"guide.html"_s), qPrintable(run.value(1)));
}

// Undo and redo from the menu name the edit; back at the saved state the "*" goes and
// leaving asks nothing. In the rich editors the same key undoes typing only.
void TestEditorWork::undoRedoThroughTheMenu() {
    EditorFixture f;
    f.start();
    buildBase(f);
    f.fileNames.push_back(path(u"base.otb"_s));
    f.action("mnuSaveBase")->trigger();
    // Kept to compare after undo: the title must return to exactly this text, without the
    // asterisk.
    const QString saved = f.main()->windowTitle();
    QVERIFY(!saved.endsWith(u"*"_s));
    QVERIFY(!f.action("mnuUndo")->isEnabled() || f.action("mnuUndo")->text() != u"Отменить"_s);
    const QList<QuestView> before = view(f.doc());

    f.selectQuestion(1);
    f.click("btnDelQuest");
    QCOMPARE(f.doc().Base.size(), 1u);
    QVERIFY(f.main()->windowTitle().endsWith(u"*"_s));
    QAction *undo = f.action("mnuUndo");
    QAction *redo = f.action("mnuRedo");
    QVERIFY(undo->isEnabled());
    // The second row, index 1, is named as question 2.
    QCOMPARE(undo->text(), u"Отменить: удаление вопроса 2"_s);
    QVERIFY(!redo->isEnabled());
    QCOMPARE(redo->text(), u"Повторить"_s);

    // Undo must bring back the answers and the tick as well as the text, and the visible list
    // along with the base.
    undo->trigger();
    QCOMPARE(view(f.doc()), before);
    QCOMPARE(f.entries(f.quests()), (QStringList{u"Вопрос 1"_s, u"Вопрос 2"_s}));
    // The restored question is selected and shown.
    QCOMPARE(f.main()->selectedQuest(), 1);
    QCOMPARE(f.questEdit()->toPlainText(), u"Вопрос 2"_s);
    QCOMPARE(f.entries(f.answers()), (QStringList{u"Ответ 2.1"_s, u"Ответ 2.2"_s}));
    QCOMPARE(f.main()->windowTitle(), saved);
    QCOMPARE(redo->text(), u"Повторить: удаление вопроса 2"_s);

    // Ctrl+Z in a list undoes the base, in the question editor the typing.
    redo->trigger();
    QCOMPARE(f.doc().Base.size(), 1u);
    f.quests()->setFocus();
    // The number of questions traces the keys: Ctrl+Z gives 2, Ctrl+Y 1, Ctrl+Shift+Z leaves 1
    // because the redo steps are used up, and the last Ctrl+Z gives 2 again.
    QTest::keyClick(f.quests(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.doc().Base.size(), 2u);
    QTest::keyClick(f.quests(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(f.doc().Base.size(), 1u);
    QTest::keyClick(f.quests(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f.doc().Base.size(), 1u); // nothing left to redo
    QTest::keyClick(f.quests(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.doc().Base.size(), 2u);
    // With the focus in the text, the same key must leave the base at two questions and take back
    // typing instead.
    f.questEdit()->setFocus();
    f.questEdit()->clear();
    typeText(f.questEdit(), u"ab"_s);
    QTest::keyClick(f.questEdit(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.doc().Base.size(), 2u);
    // One step may take back one letter or both, depending on how the typing is grouped; either
    // result is accepted.
    QVERIFY(f.questEdit()->toPlainText().size() < 2);
    f.questEdit()->clear();

    f.questions.clear();
    f.action("mnuQuit")->trigger();
    // The deletion has been undone, so the base equals the saved one and the guard has no reason
    // to ask.
    QVERIFY(f.questions.empty());
    QVERIFY(!f.main()->isVisible());
}

// Every kind of edit from the window is one step back, down to the saved file's bytes.
void TestEditorWork::undoEveryEditFromTheWindow() {
    EditorFixture f;
    f.start();
    buildBase(f);
    f.fileNames.push_back(path(u"base.otb"_s));
    f.action("mnuSaveBase")->trigger();
    QFile file(path(u"base.otb"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The history already holds the steps that built the base, so the new ones are counted from
    // here.
    const int savedAt = f.app.baseEditor().undoStack()->index();
    f.selectQuestion(0);
    f.action("mnuCopyQuest")->trigger();
    f.action("mnuQuestUp")->trigger();
    // Typing in the editor is not yet a change of the base; the command on the next line makes the
    // one step.
    f.questEdit()->setPlainText(u"Новый текст"_s);
    f.action("mnuReplaceQuest")->trigger();
    f.selectAnswer(1);
    f.action("mnuAnswerUp")->trigger();
    // The ticked answer has just moved to row 0, so ticking row 1 is a real change and makes a
    // step.
    f.toggleTick(1);
    f.answerEdit()->setPlainText(u"Другой ответ"_s);
    f.action("mnuReplaceAnswer")->trigger();
    f.addAnswer(u"Третий"_s);
    f.selectAnswer(0);
    f.click("btnDelAnswer");
    f.infoWidget<QLineEdit>("editHelpFileName")->setText(u"help.html"_s);
    f.infoWidget<QPushButton>("btnOk")->click();
    f.click("btnDelQuest");
    // Copy, move, replace question, move answer, tick, replace answer, add answer, delete answer,
    // header, delete question. An edit added above raises this number; an action recorded as two
    // steps breaks the comparison.
    const int edits = 10;
    QCOMPARE(f.app.baseEditor().undoStack()->index() - savedAt, edits);
    for (int i = 0; i < edits; ++i)
        f.action("mnuUndo")->trigger();
    QVERIFY(!f.main()->isChanged());
    QByteArray again;
    QVERIFY(orvant::saveBaseToBytes(f.doc(), &again));
    // Byte equality covers what the plain views leave out, such as formatting and the header.
    QCOMPARE(again, bytes);
    QCOMPARE(f.entries(f.quests()), (QStringList{u"Вопрос 1"_s, u"Вопрос 2"_s}));
}

void TestEditorWork::tryTheTestWithoutProgram() {
    EditorFixture f;
    f.start();
    f.main()->setTesterProgram(path(u"nothing here"_s));
    buildBase(f);
    f.action("mnuTryTest")->trigger();
    // One error box that names the path tried, and no process object left behind for a program
    // that never started.
    QCOMPARE(f.messages.size(), 1u);
    QCOMPARE(f.messages[0].icon, QMessageBox::Critical);
    QVERIFY(f.messages[0].text.contains(path(u"nothing here"_s)));
    QVERIFY(!f.main()->testerProcess());
}

void TestEditorWork::teachersGuide() {
    EditorFixture f;
    f.start();
    f.action("mnuHelp")->trigger();
    HelpViewerWindow *viewer = f.app.help()->window();
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    // The viewer opens on the editor's own guide; its current path is then used to read the same
    // file from disk.
    QVERIFY2(viewer->currentPath().endsWith(u"/orvant_db_cr_utl.html"_s),
             qPrintable(viewer->currentPath()));
    // The guide tells of the authoring commands.
    QFile guide(viewer->currentPath());
    QVERIFY(guide.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(guide.readAll());
    // The phrases are looked for in the raw HTML, so one that is split by a tag or written with
    // entities counts as missing.
    for (const QString &told :
         {u"Отменить:"_s, u"Повторить:"_s, u"Меню «Формат»"_s, u"Панель форматирования"_s,
          u"Вставить рисунок из файла"_s, u"Вставить таблицу"_s, u"Вставить специальный символ"_s,
          u"Недавние базы"_s, u"Ctrl+Shift+S"_s, u"Ctrl+Q"_s, u"Добавить/заменить текст?"_s,
          u"Shift+Enter"_s, u"«ё» и «е»"_s, u"перетащить"_s, u"Пробный запуск"_s})
        QVERIFY2(text.contains(told), qPrintable(told));
}

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestEditorWork)
#include "tst_editor_work.moc"
