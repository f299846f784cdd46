// The editor's "Импорт вопросов…" and "Экспорт…": appending to the open base, the report,
// a broken file that changes nothing.

#include "editor_fixture.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

class TestImportExport : public QObject {
    Q_OBJECT

private slots:
    void menuItemsAfterThePartsOnes();
    void importAppendsAndReports();
    void importMarksTheBaseChanged_data();
    void importMarksTheBaseChanged();
    void brokenFileChangesNothing();
    void exportWritesAndReports();

private:
    QString path(const QString &name) const { return dir.filePath(name); }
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
    QCOMPARE(f.doc().Base[2].Answers[0].Answer.plainText(), u"Верно"_s);
    QCOMPARE(f.count(f.quests()), 3);
    QCOMPARE(f.quests()->currentIndex().row(), 1);
    QCOMPARE(f.count(f.answers()), 2);
    // A header never confirmed becomes one the test program takes; the base is named.
    QCOMPARE(f.doc().Header.BallSys, 5);
    QCOMPARE(f.doc().Header.ValidBall, 3);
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
        QVERIFY(!f.main()->isChanged());
    }
    const std::size_t before = f.doc().Base.size();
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
    f.action("mnuExport")->trigger();
    QCOMPARE(f.messages.size(), 1u);
    QCOMPARE(f.messages[0].text, u"База пуста"_s);

    f.newBase();
    f.addQuestion(u"Вопрос"_s);
    f.addAnswer(u"первый"_s, u"topic"_s, u"Тема"_s);
    f.addAnswer(u"второй"_s);
    f.fileNames.push_back(path(u"out"_s)); // the filter chosen gives the extension
    f.action("mnuExport")->trigger();
    QVERIFY(QFile::exists(path(u"out.gift"_s)));
    QCOMPARE(f.messages.size(), 2u);
    QVERIFY2(f.messages[1].text.contains(u"темы справки ответов не переносятся"_s),
             qPrintable(f.messages[1].text));
    QFile file(path(u"out.gift"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Every text marked, so that Moodle reads it literally.
    QCOMPARE(file.readAll(),
             QByteArray("::Тема::[plain]Вопрос {\n\t=[plain]первый\n\t~[plain]второй\n}\n\n"));
}

QTEST_MAIN(TestImportExport)
#include "tst_import_export.moc"
