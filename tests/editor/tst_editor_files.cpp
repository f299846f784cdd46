// Saving and opening bases in the editor: the file dialogs, "База пуста", save and reopen,
// a file that fails to open, the file argument, and a formatted base read back by LoadBase.

#include "tests/editor/editor_fixture.h"

#include "base/base_file.h"
#include "ui/windows_fonts.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace orvant::editor;

namespace {

// Saves and opens bases through the editor's menu actions and compares the file, the document and
// the screen. A test fills an EditorFixture, by hand or with buildThreeQuestions, queues a path in
// fileNames to answer the next file dialog, triggers the action, then looks at the recorded
// messages and dialogs. Files are read back with LoadBase, or as raw RTF with storedTexts and
// fontTable, while runs and pictures split a document by format. The tests share one temporary
// folder, so a file written by one is still there for those that run later.
struct Run {
    QString text;
    QTextCharFormat format;
};

// Lists the fragments in document order. A fragment is a stretch of text with one format, so a
// bold word between plain ones gives three entries. Paragraph ends are not marked, and an empty
// paragraph adds nothing.
QList<Run> runs(const QTextDocument &document) {
    QList<Run> result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            result.append({it.fragment().text(), it.fragment().charFormat()});
    return result;
}

// Types text as the keyboard does (QTest::keyClicks takes ASCII only).
void typeText(QWidget *widget, const QString &text) {
    // Sends one press and one release for each UTF-16 unit. The character travels in the event's
    // text, so the key code can stay unknown. sendEvent returns after delivery, which is why
    // events on the stack are enough.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// The pictures of a document as images drawn from its resources.
QList<QImage> pictures(const QTextDocument &document) {
    // A picture is a fragment with an image format whose name is the key of the resource. A
    // resource that is not found still adds an entry, a null image, so callers who care about the
    // content must check more than the count.
    QList<QImage> result;
    for (const Run &run : runs(document))
        if (run.format.isImageFormat())
            result.append(qvariant_cast<QImage>(document.resource(
                QTextDocument::ImageResource, QUrl(run.format.toImageFormat().name()))));
    return result;
}

// A base of three questions, the second without answers, and a header set through the dialog.
void buildThreeQuestions(EditorFixture &f) {
    f.newBase();
    f.addQuestion(u"Вопрос 1"_s);
    f.addAnswer(u"Ответ 1.1"_s, u"Раздел 1"_s, u"Тема 1"_s);
    f.addAnswer(u"Ответ 1.2"_s);
    // Marks the second answer as right. Index 1 differs from the default 0, so a lost tick shows
    // up after reopening.
    f.setTick(1);
    // Left without answers on purpose: saving leaves such a question out of the file, which
    // saveAndReopen and openAtStart count on.
    f.addQuestion(u"Вопрос без ответов"_s);
    f.addQuestion(u"Вопрос 3"_s);
    f.addAnswer(u"Ответ 3.1"_s, u"Раздел 3"_s, u"Тема 3"_s);
    auto *grid = f.infoWidget<QTableWidget>("sgridInfo");
    grid->item(0, 1)->setText(u"Моя база"_s);
    // The slider is moved before the pass mark is set, because an untouched dialog allows a pass
    // mark of 5 at most and the next line needs 6.
    f.infoWidget<QSlider>("trackBallSys")->setValue(10);
    f.infoWidget<UpDown>("updownValidBall")->setValue(6);
    f.infoWidget<UpDown>("UpDownTimeOne")->setValue(45);
    // The values above are only in the dialog until OK puts them into the document's header.
    QTest::mouseClick(f.infoWidget<QPushButton>("btnOk"), Qt::LeftButton);
}

// The face names of an RTF text's font table.
QStringList fontTable(const QByteArray &rtf) {
    const qsizetype start = rtf.indexOf("{\\fonttbl");
    // The first double brace closes the last entry and the table together. If either end is
    // missing, the result is empty.
    const qsizetype end = rtf.indexOf("}}", start);
    if (start < 0 || end < 0)
        return {};
    QStringList names;
    // Skips the font number and the control words up to the first space, then captures up to the
    // semicolon. An entry of f0, froman and "Times New Roman;" gives "Times New Roman".
    static const QRegularExpression entry(u"\\{\\\\f\\d+[^ ;{}]* ([^;{}]*);\\}"_s);
    // Adding 2 keeps both closing braces, since the pattern needs the one that ends the last
    // entry.
    const QString table = QString::fromLatin1(rtf.mid(start, end + 2 - start));
    for (const QRegularExpressionMatch &match : entry.globalMatch(table))
        names << match.captured(1);
    return names;
}

// The stored texts of a saved base: each question's and then its answers', in file order.
QList<QByteArray> storedTexts(const QString &fileName) {
    QFile file(fileName);
    // A file that cannot be opened or parsed gives an empty list, not a failure, so callers check
    // the size before they index.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    orvant::BaseDocument read;
    std::vector<orvant::StoredTexts> stored;
    // The third argument receives the texts as they stand in the file. The parsed document would
    // not do, as the font table has to be seen in its stored form.
    if (!orvant::loadBaseFromBytes(file.readAll(), read, &stored))
        return {};
    QList<QByteArray> result;
    for (const orvant::StoredTexts &quest : stored) {
        // Callers index by this order: a question with three answers fills places 0 to 3, and the
        // next question starts at 4.
        result << quest.quest;
        for (const QByteArray &answer : quest.answers)
            result << answer;
    }
    return result;
}

} // namespace

class TestEditorFiles : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row; if the folder could not be made, the test itself
    // is skipped.
    void init() { QVERIFY(dir.isValid()); }
    void saveEmptyBase();
    // Must run before any test that saves a file, since it expects the shared folder to hold no
    // files after its cancelled save.
    void fileDialogs();
    void failedSaveIsReported();
    void neverConfirmedHeaderIsZero();
    void saveAndReopen();
    void openWithoutQuestions();
    void failedOpenChangesNothing_data();
    void failedOpenChangesNothing();
    void failedOpenBeforeEditing();
    void openAtStart();
    void formattedBaseReadsBack();
    void newTextsNameTheFormFont();
    void countOfEveryQuestionRoundTrips_data();
    void countOfEveryQuestionRoundTrips();

private:
    QString path(const QString &name) const { return dir.filePath(name); }
    // Lives as long as the test object, so files stay between tests; the folder goes when the
    // object is destroyed.
    QTemporaryDir dir;
};

void TestEditorFiles::saveEmptyBase() {
    EditorFixture f;
    f.start();
    f.fileNames.push_back(path(u"empty.otb"_s));
    // Called directly because the menu action is disabled until a base is being edited, and
    // triggering a disabled action does nothing.
    f.main()->mnuSaveBaseClick(); // from code, before any base was made
    f.newBase();
    f.action("mnuSaveBase")->trigger();
    // One warning from each of the two attempts: without any base, and with a new base that has no
    // questions.
    QCOMPARE(f.messages.size(), 2u);
    for (const RecordedMessage &m : f.messages) {
        QCOMPARE(m.text, u"База пуста"_s);
        QCOMPARE(m.caption, u"Внимание"_s);
    }
    // The warning comes instead of the file dialog, so the queued name is never asked for.
    QVERIFY(f.dialogs.empty());
    QVERIFY(!QFile::exists(path(u"empty.otb"_s)));
}

void TestEditorFiles::fileDialogs() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Q"_s);
    f.addAnswer(u"A"_s);

    f.action("mnuSaveBase")->trigger(); // cancelled
    QCOMPARE(f.dialogs.size(), 1u);
    // Kept to show below that the second save uses this same dialog object again.
    QFileDialog *save = f.dialogs.back();
    QCOMPARE(save->objectName(), u"SaveDialog1"_s);
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(save->defaultSuffix(), u"otb"_s);
    QCOMPARE(save->nameFilters(), QStringList{u"ORVANT2000 DataBase file (*.otb)"_s});
    // Compares the suggested name without its extension. value(0) gives an empty string when
    // nothing is selected, so the check fails cleanly where an index would be out of range.
    QCOMPARE(QFileInfo(save->selectedFiles().value(0)).completeBaseName(), u"DB_01"_s);
    // With this option off, the dialog asks before it replaces an existing file.
    QVERIFY(!save->testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    QVERIFY(f.messages.empty());

    // A name typed without an extension gets ".otb".
    f.fileNames.push_back(path(u"typed"_s));
    f.action("mnuSaveBase")->trigger();
    QVERIFY(QFile::exists(path(u"typed.otb"_s)));
    QCOMPARE(f.dialogs.back(), save); // the same dialog, which remembers the last name

    f.action("mnuOpenBase")->trigger(); // cancelled
    QFileDialog *open = f.dialogs.back();
    QCOMPARE(open->objectName(), u"OpenDialog1"_s);
    QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(open->defaultSuffix(), u"otb"_s);
    QCOMPARE(open->nameFilters(), QStringList{u"ORVANT2000 DataBase file (*.otb)"_s});
    // A cancelled open leaves both the questions and the selection as they were.
    QCOMPARE(f.baseQuestions(), QStringList{u"Q"_s});
    QCOMPARE(f.main()->selectedQuest(), 0);
}

void TestEditorFiles::failedSaveIsReported() {
    EditorFixture f;
    f.start();
    buildThreeQuestions(f);
    // The folder does not exist, so the file cannot be created.
    const QString name = path(u"no such folder/base.otb"_s);
    f.fileNames.push_back(name);
    f.action("mnuSaveBase")->trigger();
    QCOMPARE(f.messages.size(), 1u);
    QCOMPARE(f.messages[0].icon, QMessageBox::Critical);
    // The exact message, then what it means for the teacher.
    const QString message = u"Cannot create file "_s + name;
    // Built with the program's own function, so the test fixes the status code and the layout but
    // not the wording. The check for empty text matters, since an empty explanation would
    // otherwise match itself.
    const QString explanation = orvant::failureExplanation(
        orvant::Status::failure(orvant::Status::Code::CannotCreate, message));
    QVERIFY(!explanation.isEmpty());
    QCOMPARE(f.messages[0].text, message + u'\n' + explanation);
    // The work stays, and a second try elsewhere saves it.
    QCOMPARE(f.baseQuestions().size(), 3);
    f.fileNames.push_back(path(u"base.otb"_s));
    f.action("mnuSaveBase")->trigger();
    // Still the one message from the first try: the second save added none.
    QCOMPARE(f.messages.size(), 1u);
    QVERIFY(QFile::exists(path(u"base.otb"_s)));
}

// OK is never pressed in this test, so the header on disk must equal a default one although the
// base has a question.
void TestEditorFiles::neverConfirmedHeaderIsZero() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"Q"_s);
    f.addAnswer(u"A"_s);
    f.fileNames.push_back(path(u"zero.otb"_s));
    f.action("mnuSaveBase")->trigger();
    QVERIFY(f.messages.empty());

    orvant::BaseDocument read;
    // A value the file cannot supply: had LoadBase left the header alone, the 99 would remain and
    // the comparison would fail.
    read.Header.BallSys = 99;
    QVERIFY(orvant::LoadBase(path(u"zero.otb"_s), read));
    QCOMPARE(read.Header, orvant::TBaseHeader{});
    QCOMPARE(read.Base.size(), 1u);
}

void TestEditorFiles::saveAndReopen() {
    EditorFixture f;
    f.start();
    buildThreeQuestions(f);
    // A copy, taken before saving, to compare with the header after the file is opened again.
    const orvant::TBaseHeader header = f.doc().Header;
    // Counts the question without answers too. The file holds two questions, yet the header
    // compared after reopening still says 3.
    QCOMPARE(header.UsedQuestsNum, 3);
    f.fileNames.push_back(path(u"three.otb"_s));
    f.action("mnuSaveBase")->trigger();
    // The text is read only if there is a message, since messages[0] does not exist in an empty
    // list.
    QVERIFY2(f.messages.empty(), qPrintable(f.messages.empty() ? QString() : f.messages[0].text));
    // The question without answers stays in the editor.
    QCOMPARE(f.entries(f.quests()).size(), 3);

    // Change the dialog, so that the fill has something to put back.
    f.infoWidget<QSlider>("trackBallSys")->setValue(3);
    f.infoWidget<QTableWidget>("sgridInfo")->item(0, 1)->setText(u"другое"_s);
    // Unsaved text in the editor, which opening has to replace with the first question.
    f.questEdit()->setPlainText(u"draft"_s);

    f.fileNames.push_back(path(u"three.otb"_s));
    f.action("mnuOpenBase")->trigger();
    QVERIFY(f.messages.empty());
    // The question without answers was not written, so the third question now has index 1, and the
    // checks on Base[1] below refer to it.
    QCOMPARE(f.entries(f.quests()), (QStringList{u"Вопрос 1"_s, u"Вопрос 3"_s}));
    QCOMPARE(f.baseQuestions(), (QStringList{u"Вопрос 1"_s, u"Вопрос 3"_s}));
    QCOMPARE(f.main()->selectedQuest(), 0);
    QCOMPARE(f.questEdit()->toPlainText(), u"Вопрос 1"_s);
    QCOMPARE(f.entries(f.answers()), (QStringList{u"Ответ 1.1"_s, u"Ответ 1.2"_s}));
    QCOMPARE(f.ticked(), QList<int>{1});
    QCOMPARE(f.doc().Header, header);
    QCOMPARE(f.doc().Base[1].Answers[0].HelpSection.toString(), u"Раздел 3"_s);
    QCOMPARE(f.doc().Base[1].Answers[0].HelpDescription.toString(), u"Тема 3"_s);
    QVERIFY(f.action("mnuSaveBase")->isEnabled());

    // The dialog shows the header again, without being shown itself.
    QVERIFY(!f.info()->isVisible());
    QCOMPARE(f.infoWidget<QSlider>("trackBallSys")->value(), 10);
    QCOMPARE(f.infoWidget<UpDown>("updownValidBall")->value(), 6);
    QCOMPARE(f.infoWidget<UpDown>("UpDownTimeOne")->value(), 45);
    QCOMPARE(f.infoWidget<QTableWidget>("sgridInfo")->item(0, 1)->text(), u"Моя база"_s);

    // Change it and save again over the same file.
    f.selectQuestion(1);
    f.addAnswer(u"Ответ 3.2"_s);
    f.fileNames.push_back(path(u"three.otb"_s));
    f.action("mnuSaveBase")->trigger();
    orvant::BaseDocument read;
    QVERIFY(orvant::LoadBase(path(u"three.otb"_s), read));
    QCOMPARE(read.Base.size(), 2u);
    QCOMPARE(read.Base[1].Answers.size(), 2u);
    QCOMPARE(read.Base[1].Answers[1].Answer.plainText(), u"Ответ 3.2"_s);
}

// The base has a question, so it does not count as empty as in saveEmptyBase, but nothing in it
// can be stored. The file is exactly a header long, and opening it gives no questions and no
// selection.
void TestEditorFiles::openWithoutQuestions() {
    EditorFixture f;
    f.start();
    f.newBase();
    f.addQuestion(u"no answers"_s);
    f.fileNames.push_back(path(u"header.otb"_s));
    f.action("mnuSaveBase")->trigger();
    QCOMPARE(QFileInfo(path(u"header.otb"_s)).size(), orvant::TBaseHeader::Size);

    f.fileNames.push_back(path(u"header.otb"_s));
    f.action("mnuOpenBase")->trigger();
    QVERIFY(f.messages.empty());
    QVERIFY(f.doc().Base.empty());
    QCOMPARE(f.count(f.quests()), 0);
    QCOMPARE(f.count(f.answers()), 0);
    QCOMPARE(f.main()->selectedQuest(), -1);
}

void TestEditorFiles::failedOpenChangesNothing_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << u"missing"_s;
    QTest::newRow("record cut short") << u"truncated"_s;
    QTest::newRow("directory") << u"directory"_s;
}

void TestEditorFiles::failedOpenChangesNothing() {
    QFETCH(QString, kind);
    EditorFixture f;
    f.start();
    buildThreeQuestions(f);
    QString name;
    QString message;
    if (kind == u"missing"_s) {
        name = path(u"nowhere.otb"_s);
        message = u"Cannot open file "_s + name;
    } else if (kind == u"directory"_s) {
        name = dir.path();
        message = u"Cannot open file "_s + name;
    } else {
        name = path(u"cut.otb"_s);
        f.fileNames.push_back(name);
        f.action("mnuSaveBase")->trigger();
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // One byte less leaves the last record incomplete. The file opens, so the failure comes
        // while reading and carries another message than the other two kinds.
        QVERIFY(file.resize(file.size() - 1));
        message = u"Stream read error"_s;
    }
    // From here the test sets up a state worth losing: a selection, typed text that was not added,
    // and a slider moved without OK. It does so after the save in the third kind, so that the save
    // cannot disturb it.
    f.selectQuestion(0);
    f.selectAnswer(1);
    f.questEdit()->setPlainText(u"typed question"_s);
    f.infoWidget<QSlider>("trackBallSys")->setValue(4);
    // Copies of the state before the failed open; the same values are compared again after it.
    const orvant::TBaseHeader header = f.doc().Header;
    const QStringList questions = f.baseQuestions();
    const QStringList entries = f.entries(f.quests());
    const QStringList answers = f.entries(f.answers());

    f.fileNames.push_back(name);
    f.action("mnuOpenBase")->trigger();
    QCOMPARE(f.messages.size(), 1u);
    QCOMPARE(f.messages[0].icon, QMessageBox::Critical);
    QCOMPARE(f.messages[0].text,
             message + u'\n' +
                 orvant::failureExplanation(orvant::Status::failure(
                     message.startsWith(u"Cannot open"_s) ? orvant::Status::Code::CannotOpen
                                                          : orvant::Status::Code::ReadError,
                     message)));
    QCOMPARE(f.doc().Header, header);
    QCOMPARE(f.baseQuestions(), questions);
    QCOMPARE(f.doc().Base[0].Answers.size(), 2u);
    QCOMPARE(f.doc().Base[0].RightAnswer, 1);
    QCOMPARE(f.entries(f.quests()), entries);
    QCOMPARE(f.entries(f.answers()), answers);
    QCOMPARE(f.main()->selectedQuest(), 0);
    QCOMPARE(f.main()->selectedAnswer(), 1);
    QCOMPARE(f.ticked(), QList<int>{1});
    QCOMPARE(f.questEdit()->toPlainText(), u"typed question"_s);
    // The unconfirmed 4 must still be in the dialog although the header keeps 10, so the dialog
    // was not refilled either.
    QCOMPARE(f.infoWidget<QSlider>("trackBallSys")->value(), 4);
}

void TestEditorFiles::failedOpenBeforeEditing() {
    EditorFixture f;
    f.start();
    f.fileNames.push_back(path(u"nowhere.otb"_s));
    f.action("mnuOpenBase")->trigger();
    QCOMPARE(f.messages.size(), 1u);
    // A failed open must not switch the editor into editing: adding and saving stay disabled, as
    // before any base was made.
    QVERIFY(!f.widget("btnAddQuest")->isEnabled());
    QVERIFY(!f.action("mnuSaveBase")->isEnabled());
}

void TestEditorFiles::openAtStart() {
    {
        // The first editor is destroyed at the end of this block, so the second can know the base
        // only from the file.
        EditorFixture f;
        f.start();
        buildThreeQuestions(f);
        f.fileNames.push_back(path(u"start.otb"_s));
        f.action("mnuSaveBase")->trigger();
    }
    EditorFixture f;
    f.start(path(u"start.otb"_s));
    QVERIFY(f.main()->isVisible());
    QCOMPARE(f.entries(f.quests()), (QStringList{u"Вопрос 1"_s, u"Вопрос 3"_s}));
    QCOMPARE(f.main()->selectedQuest(), 0);
    QVERIFY(f.widget("btnAddQuest")->isEnabled());
    QCOMPARE(f.infoWidget<QSlider>("trackBallSys")->value(), 10);
    // The base came from the argument alone, without a file dialog.
    QVERIFY(f.dialogs.empty());
}

void TestEditorFiles::formattedBaseReadsBack() {
    EditorFixture f;
    f.start();
    f.newBase();

    // A question typed with a bold and an italic word.
    RichEdit *quest = f.questEdit();
    quest->setFocus();
    typeText(quest, u"Сколько "_s);
    QTest::keyClick(quest, Qt::Key_B, Qt::ControlModifier);
    typeText(quest, u"будет"_s);
    QTest::keyClick(quest, Qt::Key_B, Qt::ControlModifier);
    typeText(quest, u" "_s);
    QTest::keyClick(quest, Qt::Key_I, Qt::ControlModifier);
    typeText(quest, u"два"_s);
    QTest::keyClick(quest, Qt::Key_I, Qt::ControlModifier);
    typeText(quest, u"?"_s);
    // A coloured word pasted from a word processor.
    auto *coloured = new QMimeData;
    coloured->setData(
        u"text/rtf"_s,
        QByteArrayLiteral("{\\rtf1\\ansi{\\colortbl;\\red200\\green0\\blue0;} \\cf1 red}"));
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(coloured);
    QTest::keyClick(quest, Qt::Key_V, Qt::ControlModifier);
    f.click("btnAddQuest");

    // An answer with a pasted picture, and a plain one that is right.
    RichEdit *answer = f.answerEdit();
    typeText(answer, u"Вот: "_s);
    QImage image(10, 6, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 255));
    auto *mime = new QMimeData;
    mime->setImageData(image);
    QApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(answer, Qt::Key_V, Qt::ControlModifier);
    f.helpSection()->setText(u"Сложение"_s);
    f.helpDescription()->setText(u"Как складывать"_s);
    f.click("btnAddAnswer");
    f.addAnswer(u"Четыре"_s, u"Ответ"_s, u"Верно"_s);
    f.toggleTick(1);
    // Confirms the dialog unchanged, so the header gets its starting values: the name, the scale
    // of 5 and the one question checked below.
    QTest::mouseClick(f.infoWidget<QPushButton>("btnOk"), Qt::LeftButton);

    f.fileNames.push_back(path(u"formatted.otb"_s));
    f.action("mnuSaveBase")->trigger();
    QVERIFY2(f.messages.empty(), qPrintable(f.messages.empty() ? QString() : f.messages[0].text));

    orvant::BaseDocument read;
    const orvant::Status status = orvant::LoadBase(path(u"formatted.otb"_s), read);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(read.Header, f.doc().Header);
    QCOMPARE(read.Header.BaseName.toString(), u"ВшивТест"_s);
    QCOMPARE(read.Header.BallSys, 5);
    QCOMPARE(read.Header.UsedQuestsNum, 1);
    QCOMPARE(read.Base.size(), 1u);
    const orvant::TDataBase &q = read.Base[0];
    QCOMPARE(q.Quest.plainText(), u"Сколько будет два? red"_s);
    // The flags start as false, so a word whose run is missing fails the checks after the loop
    // just as a wrong format does.
    bool bold = false;
    bool italic = false;
    bool red = false;
    for (const Run &run : runs(*q.Quest.document())) {
        // Also requires that the word is not italic, so formatting that spills over from one word
        // to another is caught.
        if (run.text.contains(u"будет"_s))
            bold = run.format.fontWeight() >= QFont::Bold && !run.format.fontItalic();
        if (run.text.contains(u"два"_s))
            italic = run.format.fontItalic() && run.format.fontWeight() < QFont::Bold;
        if (run.text.contains(u"red"_s))
            red = run.format.foreground().color() == QColor(200, 0, 0);
        if (run.text.contains(u"Сколько"_s))
            QVERIFY(run.format.fontWeight() < QFont::Bold && !run.format.fontItalic());
    }
    QVERIFY(bold);
    QVERIFY(italic);
    QVERIFY(red);
    QCOMPARE(q.RightAnswer, 1);
    QCOMPARE(q.Answers.size(), 2u);
    // Only the beginning is compared, because the picture takes up a character of its own after
    // the text.
    QVERIFY(q.Answers[0].Answer.plainText().startsWith(u"Вот: "_s));
    // A holder keeps the picture's bytes; it is drawn where the text is shown.
    QTextDocument shown;
    orvant::CopyRich(q.Answers[0].Answer, shown);
    const QList<QImage> read0 = pictures(shown);
    QCOMPARE(read0.size(), 1);
    QCOMPARE(read0[0].size(), QSize(10, 6));
    // A pixel from the middle of the 10 by 6 picture, to show that its content came back and not
    // just its size.
    QCOMPARE(read0[0].pixelColor(5, 3), QColor(0, 0, 255));
    QCOMPARE(q.Answers[0].HelpSection.toString(), u"Сложение"_s);
    QCOMPARE(q.Answers[0].HelpDescription.toString(), u"Как складывать"_s);
    QCOMPARE(q.Answers[1].Answer.plainText(), u"Четыре"_s);
    QCOMPARE(q.Answers[1].HelpSection.toString(), u"Ответ"_s);
    QCOMPARE(q.Answers[1].HelpDescription.toString(), u"Верно"_s);

    // Opened again in the editor, the question shows its formatting.
    f.fileNames.push_back(path(u"formatted.otb"_s));
    f.action("mnuOpenBase")->trigger();
    QTextCursor cursor(f.questEdit()->document());
    // The first word and its space take 8 characters, so the bold word has positions 8 to 12. A
    // cursor reports the format of the character before it, here the one at 9, the second letter
    // of the bold word.
    cursor.setPosition(10);
    QVERIFY(cursor.charFormat().fontWeight() >= QFont::Bold);
    f.selectAnswer(0);
    QCOMPARE(pictures(*f.answerEdit()->document()).size(), 1);
}

void TestEditorFiles::newTextsNameTheFormFont() {
    // A host whose default face is neither the window's nor the base's.
    const QFont hostFont = QApplication::font();
    QApplication::setFont(QFont(u"Host Face"_s, 13));
    // Restores the application font on every way out, including the early return of a failed
    // check. It is declared before the fixture, so it runs after the editor is destroyed.
    const auto restore = qScopeGuard([&] { QApplication::setFont(hostFont); });
    const QStringList formFont{u"MS Sans Serif"_s};

    // A base whose texts use another face.
    {
        orvant::BaseDocument foreign;
        orvant::TDataBase &quest = foreign.Base.emplace_back();
        // The group is left open; the closing brace comes with each text added below. fs24 counts
        // half points, so the size is 12.
        const QByteArray times = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}"
                                 "\\f0\\fs24 ";
        QVERIFY(quest.Quest.load(times + "foreign question}"));
        QVERIFY(quest.Answers.emplace_back().Answer.load(times + "foreign answer}"));
        QVERIFY(orvant::SaveBase(path(u"foreign.otb"_s), foreign));
    }

    EditorFixture f;
    f.start();
    f.newBase();
    typeText(f.questEdit(), u"до"_s);
    f.click("btnAddQuest");
    typeText(f.answerEdit(), u"до"_s);
    f.click("btnAddAnswer");
    f.fileNames.push_back(path(u"before.otb"_s));
    f.action("mnuSaveBase")->trigger();
    const QList<QByteArray> before = storedTexts(path(u"before.otb"_s));
    QCOMPARE(before.size(), 2);
    // The whole list is compared, so a table that also named the host's face would fail.
    for (const QByteArray &text : before)
        QCOMPARE(fontTable(text), formFont);

    // Opened, the foreign texts are shown in the editors; new texts are typed after them.
    f.fileNames.push_back(path(u"foreign.otb"_s));
    f.action("mnuOpenBase")->trigger();
    f.selectAnswer(0);
    QCOMPARE(f.answerEdit()->toPlainText(), u"foreign answer"_s);
    f.click("btnAddAnswer"); // a copy of the shown answer
    typeText(f.answerEdit(), u"после"_s);
    f.click("btnAddAnswer");
    f.click("btnAddQuest"); // a copy of the shown question, left without answers
    typeText(f.questEdit(), u"после"_s);
    f.click("btnAddQuest");
    // Without an answer the new question would not be saved, and its text could not be checked.
    f.addAnswer(u"x"_s);
    f.fileNames.push_back(path(u"after.otb"_s));
    f.action("mnuSaveBase")->trigger();
    QVERIFY(f.messages.empty());

    // The foreign question with its answer, the copy and the new answer; the new question.
    const QList<QByteArray> after = storedTexts(path(u"after.otb"_s));
    // Four texts for the foreign question, namely itself, its answer, the copy and the new answer,
    // then two for the new question. The copied question has no answers and is not in the file.
    QCOMPARE(after.size(), 6);
    // The foreign texts only have to name their own face among others, while the newly typed ones
    // must name the form font and nothing else.
    for (int i : {0, 1, 2})
        QVERIFY(fontTable(after[i]).contains(u"Times New Roman"_s));
    QCOMPARE(fontTable(after[3]), formFont);
    QCOMPARE(fontTable(after[4]), formFont);
    // On screen the stand-in of the form font shows.
    QCOMPARE(f.questEdit()->document()->defaultFont().families(),
             orvant::fontFamilies(u"MS Sans Serif"_s));
}

void TestEditorFiles::countOfEveryQuestionRoundTrips_data() {
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("accepted");
    // A stored count equal to the number of questions is shown as 0, and OK turns that 0 back into
    // the full number. The counter stops at 254, so 300 could not be shown as it is.
    QTest::newRow("300 of 300") << 300 << 300 << 0 << 300;
    QTest::newRow("7 of 7") << 7 << 7 << 0 << 7;
    // 12 of 10 is treated like all of them: shown as 0 and accepted as 10.
    QTest::newRow("more than the base holds") << 10 << 12 << 0 << 10;
    // A real choice of fewer questions is shown and kept: 200 of 300 stays 200.
    QTest::newRow("fewer than the base holds") << 300 << 200 << 200 << 200;
}

void TestEditorFiles::countOfEveryQuestionRoundTrips() {
    QFETCH(int, questions);
    QFETCH(int, stored);
    QFETCH(int, shown);
    QFETCH(int, accepted);
    {
        orvant::BaseDocument base;
        // Written straight to a file with SaveBase, because the dialog's counter cannot produce a
        // count such as 300.
        base.Header.UsedQuestsNum = stored;
        for (int i = 0; i < questions; ++i) {
            orvant::TDataBase &quest = base.Base.emplace_back();
            QVERIFY(quest.Quest.load("q"));
            // One answer for each question, as a question without answers is not kept when a base
            // is saved.
            QVERIFY(quest.Answers.emplace_back().Answer.load("a"));
        }
        QVERIFY(orvant::SaveBase(path(u"count.otb"_s), base));
    }
    EditorFixture f;
    f.start();
    f.fileNames.push_back(path(u"count.otb"_s));
    f.action("mnuOpenBase")->trigger();
    QCOMPARE(f.doc().Base.size(), std::size_t(questions));
    QCOMPARE(f.infoWidget<UpDown>("UpDownUsedQuestsNum")->value(), shown);
    QCOMPARE(f.infoWidget<QLabel>("staticUsedQuestsNum")->text(), QString::number(shown));
    // OK is pressed without touching the counter, so the accepted number comes only from what
    // opening the file put there.
    QTest::mouseClick(f.infoWidget<QPushButton>("btnOk"), Qt::LeftButton);
    QCOMPARE(f.doc().Header.UsedQuestsNum, accepted);
}

} // namespace orvant::testing

// The tests use widgets, fonts and the clipboard, so main has to create a full QApplication. The
// moc include after it is needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(orvant::testing::TestEditorFiles)
#include "tst_editor_files.moc"
