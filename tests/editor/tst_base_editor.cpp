// The base editor's rules without windows: edit scripts and the base they leave, undo and
// redo of every kind of edit back to the byte-identical file, the changed state following
// the saved one, and the list models following each edit without a reset.

#include "base/base_file.h"
#include "editor/model/base_editor.h"
#include "editor/model/entry_models.h"
#include "editor/model/find_text.h"
#include "exchange/exchange.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace orvant::testing {

using namespace editor;
using namespace Qt::StringLiterals;

namespace {

// A document holding plain, as a visible editor's would.
struct Text {
    explicit Text(const QString &plain) { document.setPlainText(plain); }
    operator const QTextDocument &() const { return document; }
    QTextDocument document;
};

// The base in one line: questions split by " | ", each "text: answers" with the right answer
// starred.
QString summary(const orvant::BaseDocument &document) {
    QStringList quests;
    for (const orvant::TDataBase &quest : document.Base) {
        QStringList answers;
        for (int a = 0; a < int(quest.Answers.size()); ++a) {
            const orvant::TAnswer &answer = quest.Answers[std::size_t(a)];
            QString entry =
                (a == quest.RightAnswer ? u"*"_s : QString()) + answer.Answer.plainText();
            if (answer.HelpSection.length() > 0)
                entry += u'#' + answer.HelpSection.toString();
            answers << entry;
        }
        quests << quest.Quest.plainText() + u": "_s + answers.join(u", "_s);
    }
    return quests.join(u" | "_s);
}

// One step of a script: "q TEXT", "a Q TEXT", "rq Q TEXT", "ra Q A TEXT", "dq Q", "da Q A",
// "mq FROM TO", "ma Q FROM TO", "cq Q", "r Q A". Returns whether the editor took it.
bool apply(BaseEditor &editor, const QString &step) {
    const QStringList w = step.split(u' ');
    auto n = [&w](int i) { return w.value(i).toInt(); };
    const QString &op = w.first();
    if (op == u"q"_s)
        return editor.addQuestion(Text(w.value(1))) >= 0;
    if (op == u"a"_s)
        return editor.addAnswer(n(1), Text(w.value(2)), w.value(3), QString()) ==
               BaseEditor::AnswerEdit::Done;
    if (op == u"rq"_s)
        return editor.replaceQuestion(n(1), Text(w.value(2)));
    if (op == u"ra"_s)
        return editor.replaceAnswer(n(1), n(2), Text(w.value(3)), w.value(4), QString());
    if (op == u"dq"_s)
        return editor.deleteQuestion(n(1));
    if (op == u"da"_s)
        return editor.deleteAnswer(n(1), n(2));
    if (op == u"mq"_s)
        return editor.moveQuestion(n(1), n(2));
    if (op == u"ma"_s)
        return editor.moveAnswer(n(1), n(2), n(3));
    if (op == u"cq"_s)
        return editor.copyQuestion(n(1)) >= 0;
    if (op == u"r"_s)
        return editor.setRightAnswer(n(1), n(2)) == BaseEditor::AnswerEdit::Done;
    qFatal("unknown step %s", qPrintable(step));
}

// The starting base: two questions of two and three answers, the second's right answer 2.
const QString Start = u"Q0: *A0#s0, A1 | Q1: B0, B1, *B2"_s;

} // namespace

class TestBaseEditor : public QObject {
    Q_OBJECT

private slots:
    void init();
    void script_data();
    void script();
    void refusedEdits_data();
    void refusedEdits();
    void changedFollowsTheSavedState();
    void undoTexts();
    void headerAndImport();
    void answerListFollowsItsQuestion();
    void entryTextsAreMadeWhenShown();
    void longEntryTextsAreCut();
    void findFoldsCaseAndYo();

private:
    QString startFile() const { return dir.filePath(u"start.otb"_s); }
    QTemporaryDir dir;
    QByteArray startBytes;
};

void TestBaseEditor::init() {
    QVERIFY(dir.isValid());
    orvant::BaseDocument document;
    BaseEditor editor(document);
    editor.newBase();
    for (const QString &step : {u"q Q0"_s, u"a 0 A0 s0"_s, u"a 0 A1"_s, u"q Q1"_s, u"a 1 B0"_s,
                                u"a 1 B1"_s, u"a 1 B2"_s, u"r 1 2"_s})
        QVERIFY(apply(editor, step));
    QCOMPARE(summary(document), Start);
    QVERIFY(editor.save(startFile()));
    QFile file(startFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    startBytes = file.readAll();
}

void TestBaseEditor::script_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("result");
    QTest::newRow("add a question and answers; the first is right")
        << QStringList{u"q Q2"_s, u"a 2 C0"_s, u"a 2 C1"_s} << Start + u" | Q2: *C0, C1"_s;
    QTest::newRow("replace a question keeps its answers")
        << QStringList{u"rq 0 New"_s} << u"New: *A0#s0, A1 | Q1: B0, B1, *B2"_s;
    QTest::newRow("replace an answer with its help section")
        << QStringList{u"ra 1 0 X sx"_s} << u"Q0: *A0#s0, A1 | Q1: X#sx, B1, *B2"_s;
    QTest::newRow("delete the first question") << QStringList{u"dq 0"_s} << u"Q1: B0, B1, *B2"_s;
    QTest::newRow("delete an answer before the right one keeps the index")
        << QStringList{u"da 1 0"_s} << u"Q0: *A0#s0, A1 | Q1: B1, B2"_s;
    QTest::newRow("move questions both ways") << QStringList{u"q Q2"_s, u"mq 2 0"_s, u"mq 1 2"_s}
                                              << u"Q2:  | Q1: B0, B1, *B2 | Q0: *A0#s0, A1"_s;
    QTest::newRow("moving answers takes the right one along")
        << QStringList{u"ma 1 2 0"_s, u"ma 1 1 2"_s} << u"Q0: *A0#s0, A1 | Q1: *B2, B1, B0"_s;
    QTest::newRow("copy a question with its answers and right answer")
        << QStringList{u"cq 1"_s, u"ra 2 1 Y"_s}
        << u"Q0: *A0#s0, A1 | Q1: B0, B1, *B2 | Q1: B0, Y, *B2"_s;
    QTest::newRow("tick another answer")
        << QStringList{u"r 0 1"_s} << u"Q0: A0#s0, *A1 | Q1: B0, B1, *B2"_s;
    QTest::newRow("a mixed session")
        << QStringList{u"q Q2"_s,     u"a 2 C0"_s, u"a 2 C1"_s, u"r 2 1"_s,    u"dq 0"_s,
                       u"ma 1 0 1"_s, u"cq 0"_s,   u"da 0 2"_s, u"rq 2 Last"_s}
        << u"Q1: B0, B1 | Q1: B0, B1, *B2 | Last: *C1, C0"_s;
}

// Each script leaves its base; undoing all of it gives back the very bytes of the file, and
// redoing all of it the base of the script again.
void TestBaseEditor::script() {
    QFETCH(QStringList, steps);
    QFETCH(QString, result);
    orvant::BaseDocument document;
    BaseEditor editor(document);
    QAbstractItemModelTester questions(editor.questions());
    QAbstractItemModelTester answers(editor.answers());
    QVERIFY(editor.open(startFile()));
    editor.answers()->showQuestion(1);
    for (const QString &step : steps)
        QVERIFY2(apply(editor, step), qPrintable(step));
    QCOMPARE(summary(document), result);
    QCOMPARE(editor.undoStack()->count(), steps.size());
    QVERIFY(editor.isChanged());
    // The list shows the base, row for row.
    QCOMPARE(editor.questions()->rowCount(), int(document.Base.size()));
    for (int row = 0; row < int(document.Base.size()); ++row)
        QCOMPARE(editor.questions()->index(row).data().toString(),
                 entryText(document.Base[std::size_t(row)].Quest));

    while (editor.undoStack()->canUndo())
        editor.undo();
    QCOMPARE(summary(document), Start);
    QVERIFY(!editor.isChanged());
    QByteArray bytes;
    QVERIFY(orvant::saveBaseToBytes(document, &bytes));
    QCOMPARE(bytes, startBytes);

    while (editor.undoStack()->canRedo())
        editor.redo();
    QCOMPARE(summary(document), result);
}

void TestBaseEditor::refusedEdits_data() {
    QTest::addColumn<QString>("step");
    for (const QString &step :
         {u"a 2 X"_s, u"rq 2 X"_s, u"ra 0 2 X"_s, u"dq -1"_s, u"dq 2"_s, u"da 0 2"_s, u"mq 0 0"_s,
          u"mq 1 2"_s, u"ma 0 0 2"_s, u"cq 5"_s, u"r 0 2"_s, u"r 2 0"_s})
        QTest::newRow(qPrintable(step)) << step;
}

// An index out of range changes nothing and leaves no edit to undo.
void TestBaseEditor::refusedEdits() {
    QFETCH(QString, step);
    orvant::BaseDocument document;
    BaseEditor editor(document);
    QVERIFY(editor.open(startFile()));
    QVERIFY(!apply(editor, step));
    QCOMPARE(summary(document), Start);
    QCOMPARE(editor.undoStack()->count(), 0);
    QVERIFY(!editor.isChanged());
}

void TestBaseEditor::changedFollowsTheSavedState() {
    orvant::BaseDocument document;
    BaseEditor editor(document);
    QSignalSpy changed(&editor, &BaseEditor::changedChanged);
    QVERIFY(editor.open(startFile()));
    QVERIFY(!editor.isChanged());
    QVERIFY(apply(editor, u"dq 0"_s));
    QVERIFY(editor.isChanged());
    editor.undo();
    QVERIFY(!editor.isChanged());
    QCOMPARE(changed.size(), 2);
    editor.redo();
    QVERIFY(editor.save(dir.filePath(u"saved.otb"_s)));
    QVERIFY(!editor.isChanged());
    QCOMPARE(editor.fileName(), dir.filePath(u"saved.otb"_s));
    // Undoing past the saved state changes the base again.
    editor.undo();
    QVERIFY(editor.isChanged());
    // A tick on the answer that already is right is no edit.
    editor.redo();
    QVERIFY(apply(editor, u"r 0 2"_s));
    QVERIFY(!editor.isChanged());
    // A file that cannot be read leaves everything as it was.
    QVERIFY(apply(editor, u"q Mine"_s));
    QVERIFY(!editor.open(dir.filePath(u"missing.otb"_s)));
    QCOMPARE(document.Base.back().Quest.plainText(), u"Mine"_s);
    QVERIFY(editor.isChanged());
    QVERIFY(editor.undoStack()->canUndo());
    // A new base is empty, with the header of the start, and nothing to undo.
    editor.newBase();
    QVERIFY(document.Base.empty());
    QCOMPARE(document.Header, orvant::TBaseHeader{});
    QVERIFY(!editor.isChanged() && !editor.undoStack()->canUndo());
    QVERIFY(editor.fileName().isEmpty());
}

void TestBaseEditor::undoTexts() {
    orvant::BaseDocument document;
    BaseEditor editor(document);
    QVERIFY(editor.open(startFile()));
    const QList<std::pair<QString, QString>> steps{
        {u"q X"_s, u"добавление вопроса 3"_s},
        {u"rq 0 Y"_s, u"замена текста вопроса 1"_s},
        {u"dq 2"_s, u"удаление вопроса 3"_s},
        {u"mq 1 0"_s, u"перемещение вопроса 2"_s},
        {u"cq 0"_s, u"копирование вопроса 1"_s},
        {u"a 0 Z"_s, u"добавление ответа к вопросу 1"_s},
        {u"ra 0 1 Z"_s, u"замена текста ответа 2 вопроса 1"_s},
        {u"da 0 3"_s, u"удаление ответа 4 вопроса 1"_s},
        {u"ma 0 0 1"_s, u"перемещение ответа 1 вопроса 1"_s},
        {u"r 0 1"_s, u"выбор правильного ответа вопроса 1"_s},
    };
    for (const auto &[step, undoText] : steps) {
        QVERIFY2(apply(editor, step), qPrintable(step));
        QCOMPARE(editor.undoStack()->undoText(), undoText);
    }
}

void TestBaseEditor::headerAndImport() {
    orvant::BaseDocument document;
    BaseEditor editor(document);
    QSignalSpy headers(&editor, &BaseEditor::headerChanged);
    editor.newBase();
    QVERIFY(!editor.headerAccepted());
    // The information dialog writes the header, then tells the editor.
    document.Header.BaseName.setString(u"Моя"_s);
    document.Header.BallSys = 5;
    editor.headerWritten();
    QVERIFY(editor.headerAccepted());
    QVERIFY(editor.isChanged());
    QCOMPARE(editor.undoStack()->undoText(), u"изменение информации о базе"_s);
    headers.clear();
    editor.undo();
    QCOMPARE(document.Header, orvant::TBaseHeader{});
    QVERIFY(!editor.headerAccepted());
    QCOMPARE(headers.size(), 1);
    editor.redo();
    QCOMPARE(document.Header.BaseName.toString(), u"Моя"_s);

    // One edit for the whole import; a header never set gets one the test program runs.
    editor.newBase();
    exchange::Imported imported;
    QVERIFY(exchange::readQuestions(exchange::Format::Aiken,
                                    "Один?\nA. да\nB. нет\nANSWER: B\n\nДва?\nA. x\nB. y\n"
                                    "ANSWER: A\n",
                                    &imported));
    QCOMPARE(editor.importQuestions(std::move(imported)), 0);
    QCOMPARE(summary(document), u"Один?: да, *нет | Два?: *x, y"_s);
    QCOMPARE(document.Header.BallSys, 5);
    QCOMPARE(document.Header.UsedQuestsNum, 2);
    QCOMPARE(editor.undoStack()->count(), 1);
    QCOMPARE(editor.undoStack()->undoText(), u"импорт вопросов (2)"_s);
    editor.undo();
    QVERIFY(document.Base.empty());
    QCOMPARE(document.Header, orvant::TBaseHeader{});
    QVERIFY(!editor.isChanged());
    QCOMPARE(editor.importQuestions(exchange::Imported{}), -1);
}

// The answer list shows one question; it follows the question when others move, and keeps
// what it showed when its question is deleted.
void TestBaseEditor::answerListFollowsItsQuestion() {
    orvant::BaseDocument document;
    BaseEditor editor(document);
    AnswerListModel *answers = editor.answers();
    QAbstractItemModelTester tester(answers);
    QVERIFY(editor.open(startFile()));
    answers->showQuestion(1);
    QCOMPARE(answers->rowCount(), 3);
    QCOMPARE(answers->index(2).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(apply(editor, u"mq 1 0"_s));
    QCOMPARE(answers->question(), 0);
    QVERIFY(apply(editor, u"q New"_s));
    QVERIFY(apply(editor, u"a 0 B3"_s));
    QCOMPARE(answers->rowCount(), 4);
    QCOMPARE(answers->index(3).data().toString(), u"B3"_s);
    answers->setTickShown(false);
    QCOMPARE(answers->index(2).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    answers->setTickShown(true);
    // A tick toggled in the view is only asked for; the window decides.
    QSignalSpy toggled(answers, &AnswerListModel::tickToggled);
    QVERIFY(answers->setData(answers->index(1), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(toggled.size(), 1);
    QCOMPARE(document.Base[0].RightAnswer, 2);

    QVERIFY(apply(editor, u"dq 0"_s));
    QVERIFY(answers->isDetached());
    QCOMPARE(answers->rowCount(), 4);
    QCOMPARE(answers->index(0).data().toString(), u"B0"_s);
    QCOMPARE(answers->index(2).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    editor.undo();
    answers->showQuestion(0);
    QCOMPARE(answers->rowCount(), 4);
}

// Opening a base reads no entry's text; a row's text is made when it is first asked for.
void TestBaseEditor::entryTextsAreMadeWhenShown() {
    orvant::BaseDocument document;
    BaseEditor editor(document);
    QVERIFY(editor.open(startFile()));
    QVERIFY(!document.Base[0].Quest.hasDocument());
    QCOMPARE(editor.questions()->index(1).data().toString(), u"Q1"_s);
    QVERIFY(!document.Base[1].Quest.hasDocument());
    // What else a row shows comes from outside (e.g. the results of a journal).
    editor.questions()->setAnnotation([](int row, int role) {
        return role == Qt::ToolTipRole ? QVariant(u"задан %1 раз"_s.arg(row)) : QVariant();
    });
    QCOMPARE(editor.questions()->index(1).data(Qt::ToolTipRole).toString(), u"задан 1 раз"_s);
    QCOMPARE(editor.questions()->index(1).data().toString(), u"Q1"_s);
}

// A question of megabytes shows the beginning of its text in the list, never half a character.
void TestBaseEditor::longEntryTextsAreCut() {
    orvant::RichText text;
    text.document()->setPlainText(u"слово\n"_s.repeated(100000));
    const QString entry = entryText(text);
    QCOMPARE(entry.size(), MaxEntryChars);
    QVERIFY(entry.startsWith(u"слово слово "_s));
    text.document()->setPlainText(QString(MaxEntryChars - 1, u'a') + u"😀 и дальше"_s);
    QCOMPARE(entryText(text), QString(MaxEntryChars - 1, u'a'));
    text.document()->setPlainText(u"короткий\nвопрос"_s);
    QCOMPARE(entryText(text), u"короткий вопрос"_s);
}

void TestBaseEditor::findFoldsCaseAndYo() {
    orvant::BaseDocument document;
    BaseEditor editor(document);
    editor.newBase();
    for (const QString &step :
         {u"q Ёлка_зелёная"_s, u"a 0 ЕЛЬ"_s, u"a 0 сосна"_s, u"q Берёза"_s, u"a 1 ёжик"_s})
        QVERIFY(apply(editor, step));
    QCOMPARE(findEntries(document, u"ел"_s), (std::vector<FoundEntry>{{0, -1}, {0, 0}}));
    QCOMPARE(findEntries(document, u"ЁЖ"_s), (std::vector<FoundEntry>{{1, 0}}));
    QCOMPARE(findEntries(document, u"берез"_s), (std::vector<FoundEntry>{{1, -1}}));
    QCOMPARE(findEntries(document, u"елка зеленая"_s), (std::vector<FoundEntry>{{0, -1}}));
    QVERIFY(findEntries(document, u"  "_s).empty());
    QVERIFY(findEntries(document, u"дуб"_s).empty());
}

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestBaseEditor)
#include "tst_base_editor.moc"
