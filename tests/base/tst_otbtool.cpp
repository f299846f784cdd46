// otbtool as a user runs it: build then dump, check's verdicts, usage errors, rtf.

#include "base/base_file.h"
#include "tests/base/base_fixture.h"
#include "tests/support/process_run.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace fixture;

namespace {

// A file that can't be opened reads as empty bytes, the same as an empty file. Callers must check
// what they got: the rebuild test verifies the bytes are not empty, and the guide test fails when
// its anchor is not found.
QByteArray readAll(const QString &name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates, so data rows can reuse one name without leftovers from the row before. The
// local QFile closes on return, which flushes it, so the otbtool process started next can read the
// file.
bool writeFile(const QString &name, const QByteArray &bytes) {
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A 1x1 PNG, for a picture next to the JSON file.
const QByteArray kPng = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUl"
                                               "EQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");

} // namespace

// Qt Test calls the private slots in the order they are declared, and runs a slot once for each
// row that its _data partner adds. Nearly all of them start otbtool as a separate process and
// judge it by exit code, stdout and stderr.
class tst_Otbtool : public QObject {
    Q_OBJECT

private slots:
    void usageErrors_data();
    void usageErrors();
    void buildThenDump();
    void buildEmpty();
    void dumpBuildsBackTheSameFile_data();
    void dumpBuildsBackTheSameFile();
    void buildErrors_data();
    void buildErrors();
    void check_data();
    void check();
    void rtfCommand();
    void spoiltTextNamed_data();
    void spoiltTextNamed();
    void version();
    void guideListsEveryCommand();

private:
    // One directory shared by all the tests and removed with the test object. The file names
    // inside it keep the tests apart, so a new test should pick names of its own. bad.otb above
    // all must stay unwritten by other tests, because buildErrors checks that it does not exist.
    QTemporaryDir m_dir;
};

// A wrong call is one line on stderr that names what is wrong and points to --help; the
// whole usage would bury it.
void tst_Otbtool::usageErrors_data() {
    // No row creates the files it names. The expected exit code is 2, not the 1 given for an
    // unreadable file, so the arguments have to be judged before any file is opened.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("names"); // what the line must name
    QTest::newRow("nothing") << QStringList() << u"нужна команда"_s;
    QTest::newRow("unknown command") << QStringList{u"frob"_s} << u"«frob»"_s;
    QTest::newRow("dump without file") << QStringList{u"dump"_s} << u"файл базы"_s;
    QTest::newRow("dump with a stray option")
        << QStringList{u"dump"_s, u"a"_s, u"--html"_s} << u"«--html»"_s;
    QTest::newRow("dump with two files") << QStringList{u"dump"_s, u"a"_s, u"b"_s} << u"«b»"_s;
    // The missing argument is named by its placeholder from the usage, since there is no typed
    // word to quote.
    QTest::newRow("build with one file") << QStringList{u"build"_s, u"in.json"_s} << u"ВЫХОД.otb"_s;
    QTest::newRow("check with two files")
        << QStringList{u"check"_s, u"a"_s, u"b"_s} << u"лишний аргумент «b»"_s;
    QTest::newRow("rtf unknown mode") << QStringList{u"rtf"_s, u"pdf"_s, u"a.rtf"_s} << u"«pdf»"_s;
    QTest::newRow("rtf without file") << QStringList{u"rtf"_s, u"text"_s} << u"RTF-файл"_s;
    QTest::newRow("import without a value")
        << QStringList{u"import"_s, u"a.gift"_s, u"b.otb"_s, u"--format"_s} << u"--format"_s;
    // The line must repeat the option together with its value, not just say that a value is wrong.
    QTest::newRow("import, scale out of range")
        << QStringList{u"import"_s, u"a.gift"_s, u"b.otb"_s, u"--scale"_s, u"11"_s}
        << u"--scale 11"_s;
    QTest::newRow("export with an unknown option")
        << QStringList{u"export"_s, u"a.otb"_s, u"b.gift"_s, u"--force"_s} << u"«--force»"_s;
    QTest::newRow("journal, unknown option")
        << QStringList{u"journal"_s, u"list"_s, u"--frob"_s, u"x"_s} << u"--frob"_s;
}

void tst_Otbtool::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, names);
    const Run run = otbtool(args);
    // Exit codes used throughout these tests: 2 for a wrong call, 1 for input that can't be
    // processed or a base with errors, 0 for success, even with warnings.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(!run.err.contains(u"Использование:"_s), qPrintable(run.err));
    QVERIFY2(run.err.startsWith(u"otbtool: "_s), qPrintable(run.err));
    // Exactly one newline, together with the prefix checked above, holds the message to a single
    // line.
    QCOMPARE(run.err.count(u'\n'), 1);
    QVERIFY2(run.err.contains(names), qPrintable(run.err));
    QVERIFY2(run.err.contains(u"otbtool --help"_s), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

// Every header field, every text (given as text, html, markdown and rtf), help field and
// right answer comes back from dump as it went into build.
void tst_Otbtool::buildThenDump() {
    // The comparisons below need a text holder that reads back its own RTF. Without that the whole
    // test is skipped rather than failed.
    if (!holdersRoundTrip())
        QSKIP("the holder does not yet read back the RTF it writes");
    // The HTML question below refers to dot.png by a relative name, so the picture has to lie
    // beside base.json before build runs.
    QVERIFY(writeFile(m_dir.filePath(u"dot.png"_s), kPng));
    // The dumped header is compared with this object as a whole. A field that dump adds, drops or
    // changes therefore fails the test, and a new header field must be added here too.
    const QJsonObject header{
        {u"BaseName"_s, u"Физика, 9 класс"_s},
        {u"Description"_s, u"Механика"_s},
        {u"CreatorName"_s, u"И. И. Иванов"_s},
        {u"Version"_s, u"1.2"_s},
        {u"HelpFileName"_s, u"physics.hlp"_s},
        {u"BallSys"_s, 5},
        {u"ValidBall"_s, 3},
        {u"TimeAllSec"_s, 75},
        {u"TimeAllMin"_s, 10},
        {u"TimeOne"_s, 30},
        {u"UsedQuestsNum"_s, 2},
        {u"Shuffle"_s, 1},
    };
    // The kind is the JSON key that carries the text and so selects its format: text, html,
    // markdown or rtf.
    const auto answer = [](const char *kind, const QString &text, const QString &section,
                           const QString &description) {
        return QJsonObject{{QString::fromLatin1(kind), text},
                           {u"HelpSection"_s, section},
                           {u"HelpDescription"_s, description}};
    };
    // Three questions go in and two come out, because the second has no answers. The last one sets
    // RightAnswer to 7 with a single answer, and build keeps the number as given. Its RTF bytes c4
    // e0 are "Да" in code page 1251, and its HelpSection of 70 letters is longer than the field
    // holds.
    const QJsonArray questions{
        QJsonObject{
            {u"text"_s, u"Что измеряют в ньютонах?"_s},
            {u"RightAnswer"_s, 1},
            {u"answers"_s, QJsonArray{answer("text", u"Массу"_s, u"mass"_s, u"Масса тела"_s),
                                      answer("html", u"<b>Силу</b>"_s, u"force"_s, u"Сила"_s),
                                      answer("markdown", u"*Работу*"_s, {}, {})}}},
        QJsonObject{{u"text"_s, u"Без ответов: в файл не попадёт"_s}},
        QJsonObject{{u"html"_s, u"<p>Картинка <img src=\"dot.png\"> и текст</p>"_s},
                    {u"RightAnswer"_s, 7},
                    {u"answers"_s,
                     QJsonArray{answer("rtf",
                                       u"{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 "
                                       u"Arial;}}\\f0 \\'c4\\'e0}"_s,
                                       QString(70, u'р'), u"длинное поле"_s)}}},
    };
    const QString json = m_dir.filePath(u"base.json"_s);
    QVERIFY(writeFile(
        json,
        QJsonDocument(QJsonObject{{u"header"_s, header}, {u"questions"_s, questions}}).toJson()));
    const QString otb = m_dir.filePath(u"base.otb"_s);
    Run run = otbtool({u"build"_s, json, otb});
    QCOMPARE(run.exitCode, 0);
    // Leaving out a question is not a failure: build still exits with 0 and names the question on
    // stderr by its position in the JSON.
    QVERIFY2(run.err.contains(u"вопрос 2: нет ответов"_s), qPrintable(run.err));

    run = otbtool({u"dump"_s, otb});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject dumped = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(dumped.value(u"header"_s).toObject(), header);
    const QJsonArray back = dumped.value(u"questions"_s).toArray();
    // This must hold before the elements are indexed. With the middle question gone, back[1] is
    // the third question of the input.
    QCOMPARE(back.size(), 2);
    const QJsonObject q1 = back[0].toObject();
    QCOMPARE(q1.value(u"text"_s).toString(), u"Что измеряют в ньютонах?"_s);
    QCOMPARE(q1.value(u"RightAnswer"_s).toInt(), 1);
    const QJsonArray a1 = q1.value(u"answers"_s).toArray();
    QCOMPARE(a1.size(), 3);
    // The extra parentheses keep the commas inside the braces from being taken as separate
    // arguments of the QCOMPARE macro. Comparing the whole object also shows that a plain dump
    // adds no rtf key.
    QCOMPARE(a1[0].toObject(), (QJsonObject{{u"text"_s, u"Массу"_s},
                                            {u"HelpSection"_s, u"mass"_s},
                                            {u"HelpDescription"_s, u"Масса тела"_s}}));
    // The HTML and Markdown answers come back as bare words, since text carries no formatting.
    QCOMPARE(a1[1].toObject().value(u"text"_s).toString(), u"Силу"_s);
    QCOMPARE(a1[2].toObject().value(u"text"_s).toString(), u"Работу"_s);
    const QJsonObject q2 = back[1].toObject();
    // Only the words after the picture are checked, so the test does not depend on how the picture
    // itself shows up in plain text.
    QVERIFY2(q2.value(u"text"_s).toString().contains(u" и текст"_s),
             qPrintable(q2.value(u"text"_s).toString()));
    QCOMPARE(q2.value(u"RightAnswer"_s).toInt(), 7);
    const QJsonObject a2 = q2.value(u"answers"_s).toArray()[0].toObject();
    QCOMPARE(a2.value(u"text"_s).toString(), u"Да"_s);
    // The field keeps the first 63 of the 70 letters, and build cuts the rest without failing.
    QCOMPARE(a2.value(u"HelpSection"_s).toString(), QString(63, u'р'));

    // --rtf adds the stored bytes; ours are 7-bit RTF.
    run = otbtool({u"dump"_s, u"--rtf"_s, otb});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject withRtf = QJsonDocument::fromJson(run.out.toUtf8()).object();
    const QJsonObject first = withRtf.value(u"questions"_s).toArray()[0].toObject();
    QVERIFY(first.value(u"rtf"_s).toString().startsWith(u"{\\rtf1"_s));
    // The text stays beside the RTF. The option adds a key and replaces nothing.
    QCOMPARE(first.value(u"text"_s), q1.value(u"text"_s));
    const QJsonObject picture = withRtf.value(u"questions"_s).toArray()[1].toObject();
    // The picture now lives inside the stored RTF as PNG data, so the base no longer depends on
    // dot.png.
    QVERIFY(picture.value(u"rtf"_s).toString().contains(u"\\pngblip"_s));
}

// Missing header fields are zero; questions may be missing too.
void tst_Otbtool::buildEmpty() {
    const QString in = m_dir.filePath(u"empty.json"_s);
    const QString out = m_dir.filePath(u"empty.otb"_s);
    QVERIFY(writeFile(in, "{\"header\": {\"BaseName\": \"Пусто\"}}"));
    QCOMPARE(otbtool({u"build"_s, in, out}).exitCode, 0);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    HeaderFields fields;
    fields.baseName = u"Пусто"_s;
    // The expected file is the header alone: with no questions, not one byte may follow it.
    QCOMPARE(file.readAll(), header(fields));
}

void tst_Otbtool::dumpBuildsBackTheSameFile_data() {
    QTest::addColumn<QString>("base");
    // The demo base comes from the build tree, so it has to be built before this test runs. If it
    // is missing, the test fails and prints the path.
    QTest::newRow("demo base") << QStringLiteral(ORVANT_BINARY_DIR "/examples/demo.otb");

    // A question with a picture and bold text; its answers each with a picture of their own.
    orvant::BaseDocument document;
    document.Header.BaseName.setString(u"Картинки"_s);
    document.Header.BallSys = 5;
    document.Header.UsedQuestsNum = 1;
    // The reference stays valid because no second question is added to the vector. The answer
    // references below are likewise each used up before the next emplace_back can move the
    // elements.
    orvant::TDataBase &quest = document.Base.emplace_back();
    // The image is registered in the document under the URL "square", and the inserted image
    // format refers to it by the same name. Each holder has its own document, so the same name can
    // stand for a different colour in each without a clash.
    const auto addPicture = [](orvant::RichText &holder, const QColor &colour,
                               const QString &text) {
        QTextDocument *doc = holder.document();
        QImage square(5, 4, QImage::Format_RGB32);
        square.fill(colour);
        doc->addResource(QTextDocument::ImageResource, QUrl(u"square"_s), square);
        QTextCursor cursor(doc);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.insertText(text, bold);
        QTextImageFormat image;
        image.setName(u"square"_s);
        cursor.insertImage(image);
    };
    addPicture(quest.Quest, Qt::black, u"Какой цвет?"_s);
    for (const QColor &colour : {QColor(Qt::red), QColor(Qt::blue)}) {
        orvant::TAnswer &answer = quest.Answers.emplace_back();
        addPicture(answer.Answer, colour, colour.name());
        answer.HelpSection.setString(u"цвет"_s);
    }
    const QString pictures = m_dir.filePath(u"pictures.otb"_s);
    // Saved while the rows are being built; the file stays in m_dir until the test function reads
    // it. If saving fails, QVERIFY returns and the row is never added.
    QVERIFY(orvant::SaveBase(pictures, document));
    QTest::newRow("base with pictures") << pictures;
}

// What dump --rtf prints, texts and RTF side by side, build turns back into the same bytes.
void tst_Otbtool::dumpBuildsBackTheSameFile() {
    QFETCH(QString, base);
    const QByteArray bytes = readAll(base);
    QVERIFY2(!bytes.isEmpty(), qPrintable(base));

    // Without --rtf the dump would hold plain text only, and bold type and pictures could not be
    // rebuilt.
    Run run = otbtool({u"dump"_s, u"--rtf"_s, base});
    QCOMPARE(run.exitCode, 0);
    // Written a question at a time, it is byte for byte what QJsonDocument writes of the whole.
    const QByteArray out = run.out.toUtf8();
    // Parsing and writing again gives Qt's own key order and indentation, so any difference in
    // layout shows up as well as invalid JSON.
    QCOMPARE(out, QJsonDocument::fromJson(out).toJson(QJsonDocument::Indented));
    const QString json = m_dir.filePath(u"dumped.json"_s);
    QVERIFY(writeFile(json, run.out.toUtf8()));
    const QString rebuilt = m_dir.filePath(u"rebuilt.otb"_s);
    run = otbtool({u"build"_s, json, rebuilt});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Text and RTF agree in an untouched dump, so build must not print even a warning.
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QFile file(rebuilt);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    // The same QFile is opened again below. Opening one that is already open fails, and a fresh
    // open also starts reading from the beginning.
    file.close();

    // A text changed beside its RTF changes nothing, and build says so.
    QJsonObject dumped = QJsonDocument::fromJson(readAll(json)).object();
    QJsonArray questions = dumped.value(u"questions"_s).toArray();
    // Qt's JSON values are copies. The changed question has to be put back into the array, and the
    // array back into the object, or the edit would never reach the file.
    QJsonObject first = questions[0].toObject();
    first.insert(u"text"_s, u"другой текст"_s);
    questions[0] = first;
    dumped.insert(u"questions"_s, questions);
    QVERIFY(writeFile(json, QJsonDocument(dumped).toJson()));
    run = otbtool({u"build"_s, json, rebuilt});
    QCOMPARE(run.exitCode, 0);
    // The RTF wins over the edited text. It is a warning, not an error, and the bytes compared
    // below stay as they were.
    QVERIFY2(run.err.contains(u"вопрос 1: «text» расходится с текстом «rtf»; взят «rtf»"_s),
             qPrintable(run.err));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

// Each message starts with the path to the fault, such as the header field or the question and
// answer numbers counted from 1. The tests look for that path as well as the reason.
void tst_Otbtool::buildErrors_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    QTest::newRow("not JSON") << QByteArray("{\"header\": ") << u"неверный JSON"_s;
    QTest::newRow("not an object") << QByteArray("[1, 2]") << u"ожидается объект JSON"_s;
    // 300 is above 255, the largest value accepted. The one empty answer keeps the question from
    // being left out as a question without answers; other rows use [{}] in the same way.
    QTest::newRow("RightAnswer 300")
        << QByteArray(R"({"questions": [{"text": "a", "RightAnswer": 300, "answers": [{}]}]})")
        << u"вопрос 1: RightAnswer: ожидается целое число от 0 до 255"_s;
    QTest::newRow("BallSys 2.5") << QByteArray(R"({"header": {"BallSys": 2.5}})")
                                 << u"header.BallSys: ожидается целое число"_s;
    QTest::newRow("two texts")
        << QByteArray(R"({"questions": [{"text": "a", "answers": [{"text": "b", "html": "c"}]}]})")
        << u"вопрос 1: ответ 1: текст задан дважды"_s;
    // A picture that can't be loaded stops the build; it is not quietly dropped from the text.
    QTest::newRow("missing picture")
        << QByteArray(R"({"questions": [{"html": "<img src=\"nowhere.png\">", "answers": [{}]}]})")
        << u"вопрос 1: не удалось загрузить картинку"_s;
    QTest::newRow("two RTF texts")
        << QByteArray(R"({"questions": [{"rtf": "{\\rtf1 a}", "rtfBase64": "", "answers": [{}]}]})")
        << u"вопрос 1: текст задан дважды («rtf» и «rtfBase64»)"_s;
    QTest::newRow("bad base64") << QByteArray(
                                       R"({"questions": [{"rtfBase64": "***", "answers": [{}]}]})")
                                << u"вопрос 1: «rtfBase64» — не Base64"_s;
    // The exchange's own limits hold for build as for an import.
    QTest::newRow("HTML nested too deep")
        << QByteArray(R"({"questions": [{"html": ")") + QByteArray("<b>").repeated(150) +
               QByteArray(R"(x", "answers": [{}]}]})")
        << u"вопрос 1: элементы HTML вложены глубже 100 уровней"_s;
    // A NUL is refused wherever a text may hold one, and nothing is written.
    QTest::newRow("NUL in the base name")
        << QByteArray(R"({"header": {"BaseName": "Физ\u0000ика"}})")
        << u"header.BaseName: текст содержит нулевой символ (NUL)"_s;
    QTest::newRow("NUL in a question")
        << QByteArray(R"({"questions": [{"text": "a\u0000b", "answers": [{}]}]})")
        << u"вопрос 1: текст содержит нулевой символ (NUL)"_s;
    QTest::newRow("NUL in RTF")
        << QByteArray(R"({"questions": [{"text": "a", "answers": [{"rtf": "{\\rtf1 a\u0000}"}]}]})")
        << u"вопрос 1: ответ 1: текст содержит нулевой символ (NUL)"_s;
    QTest::newRow("NUL in a help topic")
        << QByteArray(
               R"({"questions": [{"text": "a", "answers": [{"text": "b", "HelpSection": "t\u0000"}]}]})")
        << u"вопрос 1: ответ 1: HelpSection: текст содержит нулевой символ (NUL)"_s;
}

// Every row writes the same two names, so a row that did leave bad.otb behind would make the rows
// after it fail too.
void tst_Otbtool::buildErrors() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    const QString in = m_dir.filePath(u"bad.json"_s);
    const QString out = m_dir.filePath(u"bad.otb"_s);
    QVERIFY(writeFile(in, json));
    const Run run = otbtool({u"build"_s, in, out});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // A failed build must not leave a partial or empty base behind.
    QVERIFY(!QFile::exists(out));
}

void tst_Otbtool::check_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("report");

    // The baseline that check accepts without remarks when two questions follow. The other rows
    // copy it and change one thing, so their reports show that change alone.
    HeaderFields good;
    good.ballSys = 5;
    good.validBall = 3;
    good.usedQuests = 2;
    // A base is its header followed by each question and that question's answers, simply joined.
    // The number given to question counts from zero: 1 means the second answer, while 4 and 255 in
    // a later row are reported as №5 and №256.
    const QByteArray twoQuestions = question(u"1"_s, 1) + answer(u"a"_s) + answer(u"b"_s) +
                                    question(u"2"_s) + answer(u"c"_s) + answer(u"d"_s);
    QTest::newRow("clean") << header(good) + twoQuestions << 0 << u"Замечаний нет: вопросов 2.\n"_s;

    // UsedQuestsNum is 0 here too, but the report is silent about it: with no questions there is
    // no range to hold it to.
    HeaderFields empty = good;
    empty.usedQuests = 0;
    QTest::newRow("no questions") << header(empty) << 1
                                  << u"Ошибка: в базе нет ни одного вопроса.\n"
                                     u"Ошибок: 1, предупреждений: 0.\n"_s;
    // A header of zeros. BallSys 0 is an error and sets the exit code to 1, while UsedQuestsNum 0
    // is only a warning. ValidBall is also 0 but goes unmentioned, as its upper limit is BallSys.
    QTest::newRow("never confirmed header")
        << header() + twoQuestions << 1
        << u"Ошибка: высшая оценка (BallSys) равна 0, а должна быть не меньше 1.\n"
           u"Предупреждение: число задаваемых вопросов (UsedQuestsNum) равно 0, а должно быть от "
           u"1 до 2 (вопросов в базе: 2); программа тестирования задаст все вопросы.\n"
           u"Ошибок: 1, предупреждений: 1.\n"_s;
    HeaderFields tooMany = good;
    tooMany.usedQuests = 3;
    // The two limits are separate: BallSys 12 is over 10, while ValidBall 13 is measured against
    // the stored 12, not against 10.
    HeaderFields odd = good;
    odd.ballSys = 12;
    odd.validBall = 13;
    QTest::newRow("warnings only")
        << header(odd) + twoQuestions << 0
        << u"Предупреждение: высшая оценка (BallSys) равна 12, больше 10.\n"
           u"Предупреждение: проходная оценка (ValidBall) равна 13, а должна быть от 1 до 12.\n"
           u"Ошибок: 0, предупреждений: 2.\n"_s;
    // The test program takes these bases (it asks all questions; no answer counts as right),
    // so they are warnings: exit 0.
    QTest::newRow("right answer missing, too many asked")
        << header(tooMany) + question(u"1"_s, 4) + answer(u"a"_s) + answer(u"b"_s) +
               answer(u"c"_s) + answer(u"d"_s) + question(u"2"_s, 255) + answer(u"x"_s)
        << 0
        << u"Предупреждение: число задаваемых вопросов (UsedQuestsNum) равно 3, а должно быть от "
           u"1 до 2 (вопросов в базе: 2); программа тестирования задаст все вопросы.\n"
           u"Предупреждение: вопрос 1: правильный ответ №5 не существует (ответов: 4), верно "
           u"ответить на вопрос нельзя.\n"
           u"Предупреждение: вопрос 2: правильный ответ №256 не существует (ответов: 1), верно "
           u"ответить на вопрос нельзя.\n"
           u"Предупреждение: вопрос 2: у вопроса всего один ответ.\n"
           u"Ошибок: 0, предупреждений: 4.\n"_s;
    // With three questions, asking two is still in range, so the missing answers are the only
    // finding. The question is reported once, without a second warning about its right answer.
    QTest::newRow("question without answers")
        << header(good) + twoQuestions + question(u"3"_s) << 0
        << u"Предупреждение: вопрос 3: у вопроса нет ни одного ответа, верно ответить на него "
           u"нельзя.\n"
           u"Ошибок: 0, предупреждений: 1.\n"_s;
    // The journal takes no NUL (PostgreSQL refuses it in any text): said before a test runs.
    HeaderFields nul = good;
    nul.baseName = u"Физ"_s + QChar(0) + u"ика"_s;
    QTest::newRow("NUL in the base name")
        << header(nul) + twoQuestions << 0
        << u"Предупреждение: название базы (BaseName) содержит нулевой символ (NUL); в журнале "
           u"результатов он будет убран.\n"
           u"Ошибок: 0, предупреждений: 1.\n"_s;
}

// The report is compared in full, order and totals included, and before the exit code, so a
// failure shows the differing text first. Findings belong on stdout; stderr stays empty even when
// the base has errors.
void tst_Otbtool::check() {
    QFETCH(QByteArray, image);
    QFETCH(int, exitCode);
    QFETCH(QString, report);
    const QString name = m_dir.filePath(u"check.otb"_s);
    QVERIFY(writeFile(name, image));
    const Run run = otbtool({u"check"_s, name});
    QCOMPARE(run.out, report);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.err, QString());
}

// Unreadable inputs: a message on standard error and exit 1, for every command.
void tst_Otbtool::rtfCommand() {
    const QString plain = m_dir.filePath(u"plain.txt"_s);
    // Input that is not RTF is read as text in code page 1251. The file has no line end, so the
    // newline in the expected output is added by otbtool.
    QVERIFY(writeFile(plain, cp1251(u"Привет, мир"_s)));
    Run run = otbtool({u"rtf"_s, u"text"_s, plain});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, u"Привет, мир\n"_s);

    // An if rather than QSKIP, because a skip would leave the function and the unreadable inputs
    // below would go untested.
    if (holdersRoundTrip()) {
        const QString rtf = m_dir.filePath(u"cyr.rtf"_s);
        QVERIFY(writeFile(rtf, "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}}"
                               "\\f0 \\'cf\\'f0\\'e8 \\u8364?\\par}"));
        run = otbtool({u"rtf"_s, u"text"_s, rtf});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.trimmed(), u"При €"_s);
        run = otbtool({u"rtf"_s, u"rtf"_s, rtf});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.startsWith(u"{\\rtf1"_s));
        run = otbtool({u"rtf"_s, u"html"_s, rtf});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains(u"<html"_s));
    }

    const QString missing = m_dir.filePath(u"missing"_s);
    const QString shortFile = m_dir.filePath(u"short.otb"_s);
    // The first 300 bytes stop short of a whole header, so reading fails partway through.
    QVERIFY(writeFile(shortFile, header().left(300)));
    const QList<QStringList> unreadable{
        {u"rtf"_s, u"text"_s, missing}, {u"dump"_s, missing},
        {u"dump"_s, shortFile},         {u"check"_s, shortFile},
        {u"check"_s, missing},          {u"build"_s, missing, m_dir.filePath(u"out.otb"_s)},
    };
    for (const QStringList &args : unreadable) {
        run = otbtool(args);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.startsWith(u"otbtool: "_s), qPrintable(run.err));
    }
    // The loop checks only the form of the message. This call makes sure that a file cut short is
    // reported as a read error.
    QVERIFY(otbtool({u"check"_s, shortFile}).err.contains(u"Stream read error"_s));
}

// A base whose first question's RTF lost its opening loads as plain text, but check names
// the text instead of "Замечаний нет"; one the reader refuses is named by every command.
void tst_Otbtool::spoiltTextNamed_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("opening");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says"); // on stdout for check's report, else on stderr
    // This opening is damaged but still loads, so check can go on to its report: the finding goes
    // to stdout, with exit code 1.
    QTest::newRow("check, damaged opening")
        << u"check"_s << u"{\\rt f1"_s << 1
        << u"Ошибка: вопрос 1: текст вопроса повреждён (испорчено начало RTF), вместо него видны "
           u"коды RTF.\n"_s;
    // This opening makes the load itself fail, so the three commands share one expectation: a
    // message on stderr that names question 1. The row name is formatted from the command.
    for (const char *command : {"check", "dump", "export"})
        QTest::addRow("%s, refused opening", command)
            << QString::fromLatin1(command) << u"{\\rtfx1"_s << 1 << u"(вопрос 1)"_s;
}

void tst_Otbtool::spoiltTextNamed() {
    QFETCH(QString, command);
    QFETCH(QString, opening);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    HeaderFields fields;
    fields.ballSys = 5;
    fields.validBall = 3;
    fields.usedQuests = 1;
    const QString name = m_dir.filePath(u"spoilt.otb"_s);
    // Only the opening is spoilt. The rest of the RTF, the header and both answers are in order,
    // so nothing else can cause the message.
    QVERIFY(writeFile(
        name, header(fields) +
                  question(opening + u"\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Текст}"_s) +
                  answer(u"a"_s) + answer(u"b"_s)));
    QStringList args{command, name};
    // Of the three commands only export needs an output file; without it the call would be a usage
    // error.
    if (command == u"export"_s)
        args << m_dir.filePath(u"spoilt.gift"_s);
    const Run run = otbtool(args);
    QCOMPARE(run.exitCode, exitCode);
    // The trailing newline tells the two kinds of row apart: a text ending in one is a line of
    // check's report on stdout, any other is a fragment of the message on stderr. Only the start
    // of the report is compared, since more may follow the finding.
    if (says.endsWith(u'\n')) {
        QVERIFY2(run.out.startsWith(says), qPrintable(run.out));
        return;
    }
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains(u"Failed to Load Stream"_s), qPrintable(run.err));
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    QCOMPARE(run.err.count(u'\n'), 1);
}

// The version on stdout alone, as the programs print theirs.
void tst_Otbtool::version() {
    const Run run = otbtool({u"--version"_s});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, u"otbtool (ORvanT 2000) 1.0\n"_s);
    QCOMPARE(run.err, QString());
}

// The editor's guide has a row for each command otbtool --help lists.
void tst_Otbtool::guideListsEveryCommand() {
    const Run run = otbtool({u"--help"_s});
    QCOMPARE(run.exitCode, 0);
    QStringList commands;
    // Multiline mode lets ^ match at the start of each line of the help. The optional "journal "
    // makes "journal list" one command of two words, and a line that goes on with an option such
    // as --help does not match.
    const QRegularExpression usage(u"^  otbtool ((?:journal )?[a-z]+)"_s,
                                   QRegularExpression::MultilineOption);
    for (auto it = usage.globalMatch(run.out); it.hasNext();) {
        const QString command = it.next().captured(1);
        // A command may have several usage lines, so it is kept once.
        if (!commands.contains(command))
            commands << command;
    }
    // If the layout of the help changed and the pattern matched nothing, the loop below would pass
    // without checking anything. This minimum prevents that.
    QVERIFY2(commands.size() >= 10, qPrintable(commands.join(u", "_s)));
    const QString guide = QString::fromUtf8(
        readAll(QStringLiteral(ORVANT_TEST_DATA "/../../editor/data/orvant_db_cr_utl.html")));
    const qsizetype from = guide.indexOf(u"id=\"otbtool\""_s);
    QVERIFY(from >= 0);
    // The search ends at the next h2 heading, so a command mentioned only elsewhere in the guide
    // does not count.
    const QString section = guide.mid(from, guide.indexOf(u"<h2"_s, from + 1) - from);
    for (const QString &command : commands)
        QVERIFY2(section.contains(u"<span class=\"key\">otbtool "_s + command),
                 qPrintable(command));
}

} // namespace orvant::testing

// The macro supplies main with the application object that the text documents and images above
// rely on. The moc include is needed because the Q_OBJECT class is defined in this source file,
// not in a header.
QTEST_MAIN(orvant::testing::tst_Otbtool)
#include "tst_otbtool.moc"
