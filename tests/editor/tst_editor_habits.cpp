// The editor's desktop habits: quick save, recent bases, the question about typed text that
// was neither added nor replaced, find over questions and answers (ё as е, the count of
// matches, back with Shift+Enter), reordering by dragging, the window's place remembered.

#include "tests/editor/editor_fixture.h"

#include "base/base_file.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>

namespace orvant::testing {

using namespace orvant::editor;

namespace {

void typeText(QWidget *widget, const QString &text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// Two questions of two answers each; the header accepted.
void buildBase(EditorFixture &f) {
    f.newBase();
    for (int q = 1; q <= 2; ++q) {
        f.addQuestion(u"Вопрос %1"_s.arg(q));
        f.addAnswer(u"Ответ %1.1"_s.arg(q));
        f.addAnswer(u"Ответ %1.2"_s.arg(q));
    }
    f.infoWidget<QPushButton>("btnOk")->click();
}

QStringList answersOf(const orvant::TDataBase &quest) {
    QStringList result;
    for (const orvant::TAnswer &a : quest.Answers)
        result << a.Answer.plainText();
    return result;
}

const QString TypedQuestion = u"Добавить/заменить текст?"_s;

} // namespace

class TestEditorHabits : public QObject {
    Q_OBJECT

private slots:
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    void quickSave();
    void recentBases();
    void typedText_data();
    void typedText();
    void typedTextBeforeLeaving();
    void findQuestionsAndAnswers();
    void dragReorders();
    void windowPlaceRemembered();

private:
    QString path(const QString &name) const { return dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> dir;
};

void TestEditorHabits::quickSave() {
    EditorFixture f;
    f.start();
    QVERIFY(!f.action("mnuSave")->isEnabled());
    buildBase(f);
    // A new base asks for its name first.
    f.fileNames.push_back(path(u"quick.otb"_s));
    f.action("mnuSave")->trigger();
    QCOMPARE(f.dialogs.size(), 1u);
    QCOMPARE(f.main()->fileName(), path(u"quick.otb"_s));
    QVERIFY(!f.main()->isChanged());

    f.selectQuestion(0);
    f.click("btnDelQuest");
    QVERIFY(f.main()->windowTitle().endsWith(u"*"_s));
    f.action("mnuSave")->trigger();
    QCOMPARE(f.dialogs.size(), 1u); // no dialog this time
    QVERIFY(!f.main()->windowTitle().endsWith(u"*"_s));
    orvant::BaseDocument read;
    QVERIFY(orvant::LoadBase(path(u"quick.otb"_s), read));
    QCOMPARE(read.Base.size(), 1u);

    // The warnings still come first, and "Отмена" there writes nothing.
    f.selectQuestion(0);
    f.answers()->setFocus();
    f.toggleTick(1);
    f.addQuestion(u"Без ответов"_s);
    f.choices.push_back(2); // the warning's "Отмена"
    f.action("mnuSave")->trigger();
    QCOMPARE(f.questions.back().buttons.last(), u"Отмена"_s);
    QVERIFY(f.main()->isChanged());
    QVERIFY(orvant::LoadBase(path(u"quick.otb"_s), read));
    QCOMPARE(read.Base[0].RightAnswer, 0);
}

void TestEditorHabits::recentBases() {
    QStringList files;
    {
        EditorFixture f;
        f.start();
        QVERIFY(!f.widget<QMenu>("mnuRecent")->isEnabled());
        buildBase(f);
        for (int i = 0; i < 10; ++i) {
            files << path(u"base%1.otb"_s.arg(i));
            f.fileNames.push_back(files.last());
            f.action("mnuSaveBase")->trigger();
        }
        QMenu *recent = f.widget<QMenu>("mnuRecent");
        QVERIFY(recent->isEnabled());
        const QList<QAction *> items = recent->actions();
        QCOMPARE(items.size(), 8);
        QCOMPARE(items.first()->data().toString(), files.last());
        QVERIFY(items.first()->text().endsWith(u"base9.otb"_s));
        QCOMPARE(items.last()->data().toString(), files.at(2));
        // Remembered for the next start.
        f.questions.clear();
    }
    QVERIFY(QFile::remove(files.at(8)));
    // A new fixture clears the settings; this start keeps them.
    QStandardPaths::setTestModeEnabled(true);
    EditorApp app;
    orvant::Prompts prompts;
    prompts.runFileDialog = [](QFileDialog &) { return QString(); };
    QStringList messages;
    prompts.showMessage = [&](QWidget *, QMessageBox::Icon, const QString &, const QString &text) {
        messages << text;
    };
    app.setPrompts(prompts);
    app.start();
    QMenu *recent = app.frmMain()->findChild<QMenu *>(u"mnuRecent"_s);
    QVERIFY(recent);
    emit recent->aboutToShow();
    QList<QAction *> items = recent->actions();
    // The missing file is left out.
    QCOMPARE(items.size(), 7);
    QCOMPARE(items.at(0)->data().toString(), files.at(9));
    QCOMPARE(items.at(1)->data().toString(), files.at(7));
    items.at(1)->trigger();
    QCOMPARE(app.frmMain()->fileName(), files.at(7));
    QCOMPARE(app.document().Base.size(), 2u);
    emit recent->aboutToShow();
    QCOMPARE(recent->actions().first()->data().toString(), files.at(7));
    QVERIFY(messages.isEmpty());
}

// What the teacher typed and did not add or replace, with each answer to the question.
void TestEditorHabits::typedText_data() {
    QTest::addColumn<QString>("typed"); // "question" or "answer"
    QTest::addColumn<bool>("shown");    // the editor showed an entry (else: a new text)
    QTest::addColumn<int>("choice");    // Да, Нет, Отмена
    QTest::addColumn<QStringList>("quests");
    QTest::addColumn<QStringList>("answers"); // of the first question
    for (int choice : {0, 1, 2}) {
        const QByteArray c = QList<QByteArray>{"Да", "Нет", "Отмена"}.at(choice);
        const QStringList plain{u"Вопрос 1"_s, u"Вопрос 2"_s};
        const QStringList plainAnswers{u"Ответ 1.1"_s, u"Ответ 1.2"_s};
        QTest::newRow("shown question edited, " + c)
            << u"question"_s << true << choice
            << (choice == 0 ? QStringList{u"набрано"_s, u"Вопрос 2"_s} : plain) << plainAnswers;
        QTest::newRow("new question typed, " + c)
            << u"question"_s << false << choice
            << (choice == 0 ? plain + QStringList{u"набрано"_s} : plain) << plainAnswers;
        QTest::newRow("shown answer edited, " + c)
            << u"answer"_s << true << choice << plain
            << (choice == 0 ? QStringList{u"набрано"_s, u"Ответ 1.2"_s} : plainAnswers);
        QTest::newRow("new answer typed, " + c)
            << u"answer"_s << false << choice << plain
            << (choice == 0 ? plainAnswers + QStringList{u"набрано"_s} : plainAnswers);
    }
}

void TestEditorHabits::typedText() {
    QFETCH(QString, typed);
    QFETCH(bool, shown);
    QFETCH(int, choice);
    QFETCH(QStringList, quests);
    QFETCH(QStringList, answers);
    EditorFixture f;
    f.start();
    buildBase(f);
    f.selectQuestion(0);
    RichEdit *editor = typed == u"question"_s ? f.questEdit() : f.answerEdit();
    if (!shown) {
        // A text for a new entry: the editor was emptied after the last one was added.
        if (typed == u"question"_s) {
            f.addQuestion(u"Вопрос 3"_s);
            f.selectQuestion(2);
            f.click("btnDelQuest");
            f.selectQuestion(0);
            f.questEdit()->clear();
            // Typed while no question is selected: a question of its own.
            f.quests()->selectionModel()->clearSelection();
        } else {
            f.answerEdit()->clear();
            f.answers()->selectionModel()->clearSelection();
        }
    }
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    if (shown)
        editor->selectAll();
    typeText(editor, u"набрано"_s);
    QVERIFY(editor->hasTypedText());
    f.questions.clear();
    f.choices.push_back(choice);
    // The user selects another entry.
    if (typed == u"answer"_s && shown)
        f.selectAnswer(1);
    else
        f.selectQuestion(1);
    QCOMPARE(f.questions.size(), 1u);
    QVERIFY2(f.questions[0].text.contains(TypedQuestion), qPrintable(f.questions[0].text));
    QCOMPARE(f.questions[0].buttons, (QStringList{u"Да"_s, u"Нет"_s, u"Отмена"_s}));
    QCOMPARE(f.baseQuestions(), quests);
    QCOMPARE(answersOf(f.doc().Base[0]), answers);
    if (choice == 2) {
        // Nothing happens: the text stays where it was typed.
        QVERIFY(editor->toPlainText().contains(u"набрано"_s));
        if (shown)
            QCOMPARE(typed == u"answer"_s ? f.main()->selectedAnswer() : f.main()->selectedQuest(),
                     0);
    } else {
        QCOMPARE(typed == u"answer"_s && shown ? f.main()->selectedAnswer()
                                               : f.main()->selectedQuest(),
                 1);
    }
    // Asked once: a text dropped or kept is not offered again.
    if (choice != 2) {
        f.questions.clear();
        f.selectQuestion(0);
        QVERIFY(f.questions.empty());
    }
}

void TestEditorHabits::typedTextBeforeLeaving() {
    for (const QString &command : {u"quit"_s, u"new"_s, u"open"_s}) {
        EditorFixture f;
        f.start();
        buildBase(f);
        f.fileNames.push_back(path(u"kept.otb"_s));
        f.action("mnuSaveBase")->trigger();
        f.selectQuestion(1);
        f.questEdit()->selectAll();
        typeText(f.questEdit(), u"исправлено"_s);
        f.questions.clear();
        f.choices = {2}; // "Отмена" to the typed text: nothing happens
        if (command == u"quit"_s)
            f.action("mnuQuit")->trigger();
        else if (command == u"new"_s)
            f.newBase();
        else
            f.action("mnuOpenBase")->trigger();
        QCOMPARE(f.questions.size(), 1u);
        QVERIFY(f.questions[0].text.contains(TypedQuestion));
        QVERIFY(f.main()->isVisible());
        QCOMPARE(f.doc().Base.size(), 2u);
        QVERIFY(f.dialogs.size() == 1u); // the open dialog did not run
        // "Да": the text replaces the question, then the changes are offered to be saved.
        f.questions.clear();
        f.choices = {0, 0};
        f.fileNames = {path(u"kept.otb"_s), path(u"kept.otb"_s)};
        if (command == u"quit"_s)
            f.action("mnuQuit")->trigger();
        else if (command == u"new"_s)
            f.newBase();
        else
            f.action("mnuOpenBase")->trigger();
        QCOMPARE(f.questions.size(), 2u);
        QCOMPARE(f.questions[1].text, u"Сохранить изменения в базе?"_s);
        orvant::BaseDocument read;
        QVERIFY(orvant::LoadBase(path(u"kept.otb"_s), read));
        QCOMPARE(read.Base[1].Quest.plainText(), u"исправлено"_s);
    }
}

void TestEditorHabits::findQuestionsAndAnswers() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Ёлка"_s);
    f.addAnswer(u"ель"_s);
    f.addAnswer(u"сосна"_s);
    f.addQuestion(u"Животные"_s);
    f.addAnswer(u"кот"_s);
    f.addAnswer(u"Ёж"_s);
    f.addQuestion(u"Берёза и ёж"_s);
    f.selectQuestion(0);
    f.action("mnuFind")->trigger();
    auto *find = f.widget<QLineEdit>("editFind");
    // Its clear button comes with it (made only then: its icon is looked up in the theme).
    QVERIFY(find->isClearButtonEnabled());
    QStatusBar *bar = f.main()->statusBar();
    // ё is е, either way round, in questions and answers.
    typeText(find, u"ЕЖ"_s);
    QCOMPARE(f.main()->selectedQuest(), 1);
    QCOMPARE(f.main()->selectedAnswer(), 1);
    QCOMPARE(f.answerEdit()->toPlainText(), u"Ёж"_s);
    QCOMPARE(bar->currentMessage(), u"Совпадение 1 из 2"_s);
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(f.main()->selectedQuest(), 2);
    QCOMPARE(bar->currentMessage(), u"Совпадение 2 из 2"_s);
    // Shift+Enter goes back.
    QTest::keyClick(find, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(f.main()->selectedQuest(), 1);
    QCOMPARE(f.main()->selectedAnswer(), 1);
    QCOMPARE(bar->currentMessage(), u"Совпадение 1 из 2"_s);
    QTest::keyClick(find, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(f.main()->selectedQuest(), 2);
    find->clear();
    typeText(find, u"ел"_s);
    QCOMPARE(bar->currentMessage(), u"Совпадение 1 из 2"_s);
    QCOMPARE(f.main()->selectedQuest(), 0);
    find->clear();
    typeText(find, u"дуб"_s);
    QCOMPARE(bar->currentMessage(), u"Не найдено"_s);
    QCOMPARE(f.main()->selectedQuest(), 0);
}

// A drop within a list moves the entry (what QListView does on an internal move), one undo
// step each.
void TestEditorHabits::dragReorders() {
    EditorFixture f;
    f.start();
    buildBase(f);
    f.addQuestion(u"Вопрос 3"_s);
    QVERIFY(f.quests()->dragEnabled());
    QCOMPARE(f.quests()->dragDropMode(), QAbstractItemView::InternalMove);
    const int steps = f.app.baseEditor().undoStack()->index();
    QVERIFY(f.quests()->model()->moveRow({}, 2, {}, 0));
    QCOMPARE(f.baseQuestions(), (QStringList{u"Вопрос 3"_s, u"Вопрос 1"_s, u"Вопрос 2"_s}));
    QCOMPARE(f.entries(f.quests()), f.baseQuestions());
    QVERIFY(f.quests()->model()->moveRow({}, 0, {}, 3));
    QCOMPARE(f.baseQuestions(), (QStringList{u"Вопрос 1"_s, u"Вопрос 2"_s, u"Вопрос 3"_s}));
    f.selectQuestion(0);
    f.toggleTick(1);
    QVERIFY(f.answers()->model()->moveRow({}, 1, {}, 0));
    QCOMPARE(answersOf(f.doc().Base[0]), (QStringList{u"Ответ 1.2"_s, u"Ответ 1.1"_s}));
    QCOMPARE(f.doc().Base[0].RightAnswer, 0); // the tick moved with its answer
    QCOMPARE(f.ticked(), QList<int>{0});
    QCOMPARE(f.app.baseEditor().undoStack()->index(), steps + 4);
    f.action("mnuUndo")->trigger();
    QCOMPARE(answersOf(f.doc().Base[0]), (QStringList{u"Ответ 1.1"_s, u"Ответ 1.2"_s}));
    QCOMPARE(f.doc().Base[0].RightAnswer, 1);
}

void TestEditorHabits::windowPlaceRemembered() {
    {
        EditorFixture f;
        f.start();
        f.main()->setGeometry(QRect(QPoint(120, 90), QSize(600, 420)));
        f.action("mnuQuit")->trigger();
        QVERIFY(!f.main()->isVisible());
        QVERIFY(!EditorSettings().windowGeometry().isEmpty());
        // The next start, without clearing the settings.
        EditorApp again;
        again.start();
        QVERIFY(QTest::qWaitForWindowExposed(again.frmMain()));
        QCOMPARE(again.frmMain()->size(), QSize(600, 420));
        // The saved frame is put back; the platform may place the client area a frame's width off.
        QVERIFY((again.frmMain()->pos() - QPoint(120, 90)).manhattanLength() <= 8);
    }
    // Without settings the window opens as it always did.
    QFile::remove(EditorSettings::fileName());
    EditorApp plain;
    plain.start();
    QCOMPARE(plain.frmMain()->size(), QSize(566, 373));
}

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestEditorHabits)
#include "tst_editor_habits.moc"
