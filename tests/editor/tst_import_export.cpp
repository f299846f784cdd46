// The editor's "Импорт вопросов…" and "Экспорт…": appending to the open base, the report,
// a broken file that changes nothing.

#include "tests/editor/editor_fixture.h"

#include "base/base_file.h"
#include "ui/prompts.h"

#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace orvant::editor;

// Drives the editor's import and export through its menu actions, then checks the document, the
// lists on screen and the wording of the report. A test builds its own EditorFixture, queues a
// path in fileNames before it triggers an action that needs one, and reads messages afterwards.
// Written files go to a temporary directory that the tests share, so each test function uses file
// names of its own. The last test also builds the report box directly, to measure it against the
// screen.
class TestImportExport : public QObject {
    Q_OBJECT

private slots:
    void menuItemsAfterThePartsOnes();
    void importAppendsAndReports();
    void importMarksTheBaseChanged_data();
    void importMarksTheBaseChanged();
    void brokenFileChangesNothing();
    void exportWritesAndReports();
    void importNamesCategories();
    void importTxtByContent();
    void longReportFitsTheScreen();

private:
    QString path(const QString &name) const { return dir.filePath(name); }
    // WriteOnly truncates, so the data rows that write q.txt again start from an empty file. The
    // local QFile is closed on return, before an import opens the path.
    void write(const QString &name, const QByteArray &bytes) const {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir dir;
};

void TestImportExport::menuItemsAfterThePartsOnes() {
    EditorFixture f;
    f.start();
    const QList<QAction *> items = f.widget<QMenu>("mnuFile")->actions();
    QStringList captions;
    for (QAction *item : items)
        if (!item->isSeparator())
            captions << item->text();
    // "Выход" stays last, below the import and export.
    QCOMPARE(captions, (QStringList{u"Создать новую базу"_s, u"Открыть базу"_s, u"Недавние базы"_s,
                                    u"Сохранить"_s, u"Сохранить базу"_s, u"Импорт вопросов…"_s,
                                    u"Экспорт…"_s, u"Выход"_s}));
}

void TestImportExport::importAppendsAndReports() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Свой"_s);
    f.addAnswer(u"a"_s);
    write(u"q.gift"_s, "$CATEGORY: $course$/top/Тема\n\n::T::Вопрос {=да ~нет}\n\n"
                       "Краткий {=x}\n\nЗемля круглая {T}\n");
    f.fileNames.push_back(path(u"q.gift"_s));
    f.action("mnuImportQuestions")->trigger();

    QCOMPARE(f.doc().Base.size(), size_t(3));
    QCOMPARE(f.doc().Base[0].Quest.plainText(), u"Свой"_s);
    QCOMPARE(f.doc().Base[1].Quest.plainText(), u"Вопрос"_s);
    // {T} holds no answer texts, so the import supplies them. The statement about the Earth is at
    // index 2 because the rejected question leaves no gap.
    QCOMPARE(f.doc().Base[2].Answers[0].Answer.plainText(), u"Верно"_s);
    QCOMPARE(f.count(f.quests()), 3);
    // The first imported question becomes current: the user's own one keeps row 0, so this is row
    // 1, and the answer list shows its two answers.
    QCOMPARE(f.quests()->currentIndex().row(), 1);
    QCOMPARE(f.count(f.answers()), 2);
    // A header never confirmed becomes one the test program takes; the base is named.
    QCOMPARE(f.doc().Header.BallSys, 5);
    QCOMPARE(f.doc().Header.ValidBall, 3);
    // Counts the whole base, the question typed by hand included, while the report counts the 2
    // imported ones.
    QCOMPARE(f.doc().Header.UsedQuestsNum, 3);
    QCOMPARE(f.doc().Header.BaseName.toString(), u"Тема"_s);
    QCOMPARE(f.messages.size(), 1u);
    QCOMPARE(f.messages[0].caption, u"Импорт вопросов"_s);
    QVERIFY2(f.messages[0].text.startsWith(u"Перенесено вопросов: 2."_s),
             qPrintable(f.messages[0].text));
    QVERIFY2(f.messages[0].text.contains(
                 u"строка 5, «Краткий»: вопрос с кратким ответом не переносится"_s),
             qPrintable(f.messages[0].text));
}

// An import changes the base: the title says so, leaving asks, and one undo takes it back.
void TestImportExport::importMarksTheBaseChanged_data() {
    QTest::addColumn<QString>("into");
    QTest::newRow("no base yet") << u"nothing"_s;
    QTest::newRow("a new base") << u"new"_s;
    QTest::newRow("an opened base") << u"opened"_s;
}

void TestImportExport::importMarksTheBaseChanged() {
    QFETCH(QString, into);
    EditorFixture f;
    f.start();
    if (into == u"new"_s) {
        f.newBase();
    } else if (into == u"opened"_s) {
        f.newBase();
        f.addQuestion(u"Свой"_s);
        f.addAnswer(u"a"_s);
        f.fileNames.push_back(path(u"own.otb"_s));
        f.action("mnuSaveBase")->trigger();
        f.questions.clear();
        // An unchanged start proves that the mark seen after the import comes from the import.
        QVERIFY(!f.main()->isChanged());
    }
    const std::size_t before = f.doc().Base.size();
    // A copy, since the import may change the document's header and the state after the undo is
    // compared with this.
    const orvant::TBaseHeader header = f.doc().Header;
    write(u"q.txt"_s, "Вопрос?\nA. да\nB. нет\nANSWER: A\n");
    f.fileNames.push_back(path(u"q.txt"_s));
    f.action("mnuImportQuestions")->trigger();
    QCOMPARE(f.doc().Base.size(), before + 1);
    QVERIFY(f.main()->isChanged());
    QVERIFY2(f.main()->windowTitle().endsWith(u"*"_s), qPrintable(f.main()->windowTitle()));
    QCOMPARE(f.action("mnuUndo")->text(), u"Отменить: импорт вопросов (1)"_s);
    f.choices.push_back(2); // "Отмена": stay
    f.action("mnuQuit")->trigger();
    QCOMPARE(f.questions.size(), 1u);
    QCOMPARE(f.questions[0].text, u"Сохранить изменения в базе?"_s);
    QVERIFY(f.main()->isVisible());
    // Undone, the base is as it was before, header included.
    f.action("mnuUndo")->trigger();
    QCOMPARE(f.doc().Base.size(), before);
    // Even a base never written to a file is unchanged again after the undo, so the mark is not
    // simply set for good.
    QCOMPARE(f.main()->isChanged(), false);
    QCOMPARE(f.doc().Header, header);
}

void TestImportExport::brokenFileChangesNothing() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Свой"_s);
    write(u"broken.txt"_s, "Вопрос\nA. a\nB. b\n");
    f.fileNames.push_back(path(u"broken.txt"_s));
    f.action("mnuImportQuestions")->trigger();
    QCOMPARE(f.doc().Base.size(), size_t(1));
    QCOMPARE(f.count(f.quests()), 1);
    QCOMPARE(f.messages.size(), 1u);
    QCOMPARE(f.messages[0].icon, QMessageBox::Critical);
    QVERIFY2(f.messages[0].text.startsWith(u"Строка 1:"_s), qPrintable(f.messages[0].text));
}

void TestImportExport::exportWritesAndReports() {
    EditorFixture f;
    f.start();
    // No file name is queued: for an empty base the command only shows a message.
    f.action("mnuExport")->trigger();
    QCOMPARE(f.messages.size(), 1u);
    QCOMPARE(f.messages[0].text, u"База пуста"_s);

    f.newBase();
    f.addQuestion(u"Вопрос"_s);
    // The topic has no place in GIFT and has to turn up in the report; "Тема" comes out as the
    // title between the double colons.
    f.addAnswer(u"первый"_s, u"topic"_s, u"Тема"_s);
    f.addAnswer(u"второй"_s);
    f.fileNames.push_back(path(u"out"_s)); // the filter chosen gives the extension
    f.action("mnuExport")->trigger();
    QVERIFY(QFile::exists(path(u"out.gift"_s)));
    QCOMPARE(f.messages.size(), 2u);
    QVERIFY2(f.messages[1].text.contains(u"темы справки ответов не переносятся"_s),
             qPrintable(f.messages[1].text));
    QFile file(path(u"out.gift"_s));
    // Opened without the Text flag, so the comparison covers the exact bytes: UTF-8 text, bare
    // line feeds and the blank line at the end.
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Every text marked, so that Moodle reads it literally.
    QCOMPARE(file.readAll(),
             QByteArray("::Тема::[plain]Вопрос {\n\t=[plain]первый\n\t~[plain]второй\n}\n\n"));
}

// The report says how many categories the file holds and which question came from which.
void TestImportExport::importNamesCategories() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Свой"_s);
    f.addAnswer(u"a"_s);
    f.fileNames.push_back(QStringLiteral(ORVANT_TEST_DATA "/exchange/threeCategories.gift"));
    f.action("mnuImportQuestions")->trigger();
    QCOMPARE(f.doc().Base.size(), size_t(6));
    QCOMPARE(f.messages.size(), 1u);
    // Numbers are places in the open base, not in the file: the user's own question is 1, so the
    // five imported ones are 2 to 6. Neighbours join into a range, as 3–4, and a category
    // interrupted by another goes on after a comma, as 6. An empty category is listed too.
    QCOMPARE(f.messages[0].text,
             u"Перенесено вопросов: 5.\nКатегорий в файле: 3.\nБез категории: вопросы 2\n"
             u"«Алгебра»: вопросы 3–4, 6\n«Треугольники»: вопросы 5\n«Пустая»: вопросов нет"_s);
}

// Moodle exports GIFT as .txt: the content decides, whatever the filter says.
void TestImportExport::importTxtByContent() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.fileNames.push_back(QStringLiteral(ORVANT_TEST_DATA "/exchange/giftExportedByMoodle.txt"));
    f.action("mnuImportQuestions")->trigger();
    QCOMPARE(f.doc().Base.size(), size_t(2));
    QCOMPARE(f.doc().Base[1].Answers[0].Answer.plainText(), u"Верно"_s);
    // The same extension also serves Aiken, as q.txt above shows, so the report tells which format
    // was recognised.
    QVERIFY2(f.messages[0].text.contains(u"файл .txt прочитан как GIFT"_s),
             qPrintable(f.messages[0].text));
}

// An export of 80 questions reports each kind of note once, and the box that shows it keeps
// its OK button on the screen, the notes in a scrolled text area.
void TestImportExport::longReportFitsTheScreen() {
    orvant::BaseDocument base;
    base.Header.BallSys = 5;
    base.Header.ValidBall = 3;
    for (int q = 1; q <= 80; ++q) {
        orvant::TDataBase &quest = base.Base.emplace_back();
        quest.Quest.document()->setPlainText(u"Вопрос номер %1"_s.arg(q));
        for (const QString &text : {u"да"_s, u"нет"_s}) {
            orvant::TAnswer &answer = quest.Answers.emplace_back();
            answer.Answer.document()->setPlainText(text);
            // A topic on each answer makes all 80 questions earn the same note, which must then be
            // merged into one.
            answer.HelpSection.setString(u"topic"_s);
        }
    }
    QVERIFY(orvant::SaveBase(path(u"many.otb"_s), base).ok());
    EditorFixture f;
    f.start(path(u"many.otb"_s));
    f.fileNames.push_back(path(u"many.txt"_s));
    f.action("mnuExport")->trigger();
    QCOMPARE(f.messages.size(), 1u);
    const QString text = f.messages[0].text;
    QCOMPARE(text.count(u"темы справки ответов не переносятся"_s), 1);
    QVERIFY2(text.contains(u"темы справки ответов не переносятся — вопросов: 80 (вопрос 1 "_s),
             qPrintable(text));
    QVERIFY(text.contains(u"из заголовка базы не переносится (в Aiken этого нет)"_s));
    // Merging keeps the list of questions, so the text is still long enough to make the size check
    // below meaningful.
    QVERIFY(text.size() > 2000);

    QVERIFY(orvant::Prompts::isLongText(text));
    // No parent is given, so the unique_ptr alone owns the box and deletes it at the end of the
    // test.
    const std::unique_ptr<QDialog> box(
        orvant::Prompts::reportBox(nullptr, QMessageBox::Warning, u"Экспорт"_s, text));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame includes the title bar, whose size is known only once the window is shown, hence
    // the wait above.
    QVERIFY2(screen.contains(box->frameGeometry()),
             qPrintable(
                 u"%1x%2"_s.arg(box->frameGeometry().width()).arg(box->frameGeometry().height())));
    auto *details = box->findChild<QPlainTextEdit *>(u"ReportText"_s);
    QVERIFY(details && details->isReadOnly());
    // The last question must be there too: the text is scrolled, not cut off.
    QVERIFY(details->toPlainText().contains(u"вопрос 80 «Вопрос номер 80»"_s));
    QCOMPARE(box->windowTitle(), u"Экспорт"_s);
    QVERIFY(!orvant::Prompts::isLongText(u"Вопросы записаны в a.gift (GIFT)."_s));
}

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestImportExport)
#include "tst_import_export.moc"
