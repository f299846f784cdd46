// Screenshots of the base editor: the main window with a few questions (one selected, its
// answers listed, one ticked), the information dialog, the about window, the "Правка" menu, and
// the boxes that ask before unsaved work is dropped and before a doubtful base is saved;
// "Формат", the format toolbar shown, and a question with an inserted table and picture.

#include "editor/about.h"
#include "editor/editor_app.h"
#include "editor/info.h"
#include "editor/main_window.h"
#include "editor/model/editor_settings.h"
#include "editor/rich_edit.h"
#include "editor/up_down.h"

#include "tests/support/screenshot.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextTable>
#include <QToolBar>

#include <memory>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace editor;

// Each test builds and starts its own EditorApp, works its widgets by object name and saves what
// they show, so no document passes from one test to the next.
class TestEditorScreenshots : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The editor's settings stay in the tests' own folder.
        QStandardPaths::setTestModeEnabled(true);
        // mkpath also succeeds when the folder is already there, so repeated runs pass.
        QVERIFY(QDir().mkpath(screenshotDir()));
    }
    void mainWindow();
    void informationDialog();
    void aboutWindow();
    void editMenuAndQuestions();
    void formatMenuToolbarTableAndPicture();

private:
    // Waits for exposure first, because a window that is not yet on screen may not have been
    // painted. A failed wait returns from save only: the test is marked failed, but its later
    // steps still run.
    static void save(QWidget *window, const QString &name) {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        saveScreenshot(window, name);
    }
    // Looks through all descendants of the window for one with both this object name and type T. A
    // miss ends the whole program through qFatal, so callers use the pointer without a check; a
    // renamed widget shows up here by its name.
    template <typename T> static T *child(QWidget *window, const char *name) {
        T *result = window->findChild<T *>(QString::fromLatin1(name));
        if (!result)
            qFatal("no widget %s", name);
        return result;
    }
};

void TestEditorScreenshots::mainWindow() {
    EditorApp app;
    app.start();
    TfrmMain *main = app.frmMain();
    main->mnuCreateNewBaseClick();
    auto *quest = child<QTextEdit>(main, "richQuestEdit");
    auto *answer = child<QTextEdit>(main, "richAnswerEdit");
    auto *add = child<QPushButton>(main, "btnAddQuest");
    auto *addAnswer = child<QPushButton>(main, "btnAddAnswer");
    auto *section = child<QLineEdit>(main, "editWrongAnswerHelpSection");
    auto *description = child<QLineEdit>(main, "editWrongAnswerHelpDescription");

    const QStringList questions{u"Сколько будет 2 + 2?"_s, u"Столица Франции?"_s,
                                u"Какой газ преобладает в атмосфере Земли?"_s};
    const QList<QStringList> answers{{u"3"_s, u"4"_s, u"5"_s, u"22"_s},
                                     {u"Лион"_s, u"Марсель"_s, u"Париж"_s},
                                     {u"Кислород"_s, u"Азот"_s, u"Углекислый газ"_s}};
    // The two lists run in parallel: question q takes answers.at(q), so each new question needs
    // its own entry in answers. The question is added before its answers are typed.
    for (int q = 0; q < questions.size(); ++q) {
        // The text goes in as HTML to make the number bold, so the question itself is escaped to
        // keep characters such as < and & literal. For q = 0 the editor shows "Вопрос 1. Сколько
        // будет 2 + 2?".
        quest->setHtml(u"<b>Вопрос %1.</b> "_s.arg(q + 1) + questions.at(q).toHtmlEscaped());
        QTest::mouseClick(add, Qt::LeftButton);
        section->setText(u"topic_%1"_s.arg(q + 1));
        description->setText(u"Тема %1"_s.arg(q + 1));
        for (const QString &text : answers.at(q)) {
            answer->setPlainText(text);
            QTest::mouseClick(addAnswer, Qt::LeftButton);
        }
    }
    // Select the first question, tick its second answer and show that answer.
    auto *quests = child<QListView>(main, "lbQuests");
    auto *list = child<QListView>(main, "lbAnswers");
    // Item views take mouse events on their viewport, and visualRect gives coordinates in that
    // viewport, so the click lands in the middle of row 0.
    QTest::mouseClick(quests->viewport(), Qt::LeftButton, {},
                      quests->visualRect(quests->model()->index(0, 0)).center());
    // The tick is set through the model, which spares finding the check box inside the row. Row 1
    // is "4", the answer to 2 + 2, and RightAnswer counts from zero too, so the document must now
    // hold 1.
    list->model()->setData(list->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(app.document().Base[0].RightAnswer, 1);
    // Ticking does not make a row current; the click does, and the answer editor then has to show
    // "4" again.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(1, 0)).center());
    QCOMPARE(answer->toPlainText(), u"4"_s);
    save(main, u"editor_main.png"_s);
}

void TestEditorScreenshots::informationDialog() {
    EditorApp app;
    app.start();
    app.frmMain()->mnuBaseInfoClick();
    // The first picture is taken before any field is set, so it shows the dialog as it opens.
    save(app.frmInfo(), u"editor_info.png"_s);

    // The longest scale caption, and the questions-to-use counter switched on.
    orvant::TBaseHeader &header = app.document().Header;
    // header is a reference into the open document, so these lines change the document behind the
    // dialog's back. The dialog shows none of it until fillFromHeader is called below.
    header.BaseName.setString(u"География"_s);
    header.Description.setString(u"Столицы и реки Европы"_s);
    header.CreatorName.setString(u"И. И. Иванов"_s);
    header.Version.setString(u"2"_s);
    header.BallSys = 10;
    header.ValidBall = 6;
    header.TimeAllMin = 20;
    header.TimeAllSec = 30;
    header.TimeOne = 45;
    header.UsedQuestsNum = 12;
    header.Shuffle = 1;
    header.HelpFileName.setString(u"geo.hlp"_s);
    app.frmInfo()->fillFromHeader();
    save(app.frmInfo(), u"editor_info_filled.png"_s);
}

void TestEditorScreenshots::aboutWindow() {
    EditorApp app;
    app.start();
    // The handler has to return while the window is still open, since save then waits for that
    // same window.
    app.frmMain()->mnuAboutClick();
    save(app.frmAbout(), u"editor_about.png"_s);
}

void TestEditorScreenshots::editMenuAndQuestions() {
    EditorApp app;
    // Each question the editor asks is shown as the real box, saved, and cancelled.
    QString next;
    orvant::Prompts prompts = orvant::Prompts::standard();
    // An empty path stands for a cancelled file dialog, and no real one opens to wait for a user.
    prompts.runFileDialog = [](QFileDialog &) { return QString(); };
    // next is captured by reference: whatever name it holds when the editor asks is the name the
    // picture gets. It therefore has to be set before each action that brings up a box.
    prompts.ask = [&next](QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                          const QString &text, const QStringList &buttons) {
        // The lambda owns the box and deletes it on return. It is shown with show and not exec, so
        // nothing waits for a click.
        std::unique_ptr<QMessageBox> box(
            orvant::Prompts::questionBox(parent, icon, caption, text, buttons));
        box->show();
        save(box.get(), next);
        // Answers with the index of the last button, for example 2 when there are three.
        return int(buttons.size()) - 1;
    };
    app.setPrompts(prompts);
    app.start();
    TfrmMain *main = app.frmMain();
    main->mnuCreateNewBaseClick();
    child<QTextEdit>(main, "richQuestEdit")->setPlainText(u"Столица Франции?"_s);
    QTest::mouseClick(child<QPushButton>(main, "btnAddQuest"), Qt::LeftButton);
    child<QTextEdit>(main, "richAnswerEdit")->setPlainText(u"Париж"_s);
    QTest::mouseClick(child<QPushButton>(main, "btnAddAnswer"), Qt::LeftButton);
    // This question gets no answers, and no answer of the first one is ticked, so saving the base
    // has something to warn about.
    child<QTextEdit>(main, "richQuestEdit")->setPlainText(u"Без ответов"_s);
    QTest::mouseClick(child<QPushButton>(main, "btnAddQuest"), Qt::LeftButton);

    auto *menu = child<QMenu>(main, "mnuEdit");
    // popup takes screen coordinates and returns at once, unlike exec, so the menu can be saved
    // while it is open and hidden afterwards.
    menu->popup(main->mapToGlobal(QPoint(40, 20)));
    save(menu, u"editor_edit_menu.png"_s);
    menu->hide();

    next = u"editor_warnings.png"_s;
    main->mnuSaveBaseClick();
    // The save above was cancelled, so the base still has unsaved changes, and starting a new one
    // has to ask about them.
    next = u"editor_unsaved_question.png"_s;
    main->mnuCreateNewBaseClick();
    for (const QString &name : {u"editor_warnings.png"_s, u"editor_unsaved_question.png"_s})
        QVERIFY(QFile::exists(QDir(screenshotDir()).filePath(name)));
}

void TestEditorScreenshots::formatMenuToolbarTableAndPicture() {
    EditorApp app;
    orvant::Prompts prompts = orvant::Prompts::standard();
    const QString picture = QDir(screenshotDir()).filePath(u"inserted_picture.png"_s);
    {
        // A small drawing to insert: a sun over a green field.
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(QColor(135, 206, 235));
        QPainter painter(&image);
        // The field fills the bottom of the picture, 55 + 25 = 80. The sun, with radius 14 around
        // (85, 25), reaches down to about 39 and stays clear of it.
        painter.fillRect(0, 55, 120, 25, QColor(60, 160, 60));
        painter.setBrush(QColor(255, 200, 0));
        painter.drawEllipse(QPoint(85, 25), 14, 14);
        // Painting has to be finished before the image is written to disk.
        painter.end();
        QVERIFY(image.save(picture));
    }
    prompts.runFileDialog = [&picture](QFileDialog &) { return picture; };
    // The width counts columns and the height rows: 3 columns and 2 rows, which the filling loop
    // below relies on.
    prompts.pickTableSize = [](QWidget *) { return QSize(3, 2); };
    app.setPrompts(prompts);
    app.start();
    TfrmMain *main = app.frmMain();
    main->resize(760, 600);
    // A tall question editor, so that the table and the picture show whole.
    child<QSplitter>(main, "Splitter1")->setSizes({120, 330});
    main->mnuCreateNewBaseClick();
    auto *quest = child<QTextEdit>(main, "richQuestEdit");
    quest->setFocus();
    quest->setPlainText(u"Что изображено на рисунке? Заполните таблицу:"_s);
    quest->moveCursor(QTextCursor::End);
    // The line break puts the table in a paragraph of its own. textCursor returns a copy, but the
    // editor's own cursor stands at the same place and moves along with the inserted text.
    quest->textCursor().insertText(u"\n"_s);
    child<QAction>(main, "mnuInsertTable")->trigger();
    // The caret is in the first cell.
    QTextTable *table = quest->textCursor().currentTable();
    // currentTable is null when the caret is outside a table, so this checks the insertion and the
    // caret's place before the cells are used.
    QVERIFY(table);
    const QStringList cells{u"Солнце"_s, u"Небо"_s,    u"Поле"_s,
                            u"жёлтое"_s, u"голубое"_s, u"зелёное"_s};
    // Fills row by row: i = 4 gives row 4 / 3 = 1 and column 4 % 3 = 1, so "голубое" lands under
    // "Небо".
    for (int i = 0; i < cells.size(); ++i)
        table->cellAt(i / 3, i % 3).firstCursorPosition().insertText(cells.at(i));
    // Takes the caret out of the table, so that the picture follows it and does not go into a
    // cell.
    quest->moveCursor(QTextCursor::End);
    child<QAction>(main, "mnuInsertPicture")->trigger();
    // The toolbar, shown from "Вид".
    child<QAction>(main, "mnuFormatBar")->trigger();
    QVERIFY(child<QToolBar>(main, "tbFormat")->isVisible());
    save(main, u"editor_format_toolbar.png"_s);

    auto *menu = child<QMenu>(main, "mnuFormat");
    menu->popup(main->mapToGlobal(QPoint(100, 20)));
    save(menu, u"editor_format_menu.png"_s);
    menu->hide();

    // The question is added and then picked in the list, so the last picture shows it as the
    // editor loads it back, not as it was typed.
    QTest::mouseClick(child<QPushButton>(main, "btnAddQuest"), Qt::LeftButton);
    QTest::mouseClick(child<QListView>(main, "lbQuests")->viewport(), Qt::LeftButton, {},
                      child<QListView>(main, "lbQuests")
                          ->visualRect(child<QListView>(main, "lbQuests")->model()->index(0, 0))
                          .center());
    save(main, u"editor_table_and_picture.png"_s);
    // Hidden again for the windows of the next starts.
    child<QAction>(main, "mnuFormatBar")->trigger();
}

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestEditorScreenshots)
#include "tst_editor_screenshots.moc"
