// Exchange as learning platforms read it: files in the shapes Moodle and its users write, read
// field by field; our GIFT read back by an independent GIFT reader; every Moodle XML export
// checked by xmllint; what each export cannot hold reported once; otbtool's categories.

#include "base/base_file.h"
#include "exchange/exchange.h"
#include "rtf/rtf_document.h"
#include "tests/support/process_run.h"
#include "tests/support/xml_lint.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

using namespace Qt::StringLiterals;

// Checks the exchange readers and writers, and the otbtool program built on them, against fixture
// files and against questions put together in memory. The helpers boil a question down to short
// strings: shape gives its text, its answers and the right one, traits gives its formatting and
// pictures, so a failed comparison prints something readable. Import tests compare those strings
// with tables of rows, while export tests write a base, inspect the bytes and read them back
// through our own reader or a foreign one. The tests work in one temporary folder when they need
// files, and the otbtool test counts the bases left there, so its steps depend on their order. The
// Format declaration has to stand outside the namespaces and lets the enum travel through test
// columns.
Q_DECLARE_METATYPE(orvant::exchange::Format)

namespace orvant::testing {

using exchange::Format;

namespace {

QString fixture(const QString &name) {
    return QStringLiteral(ORVANT_TEST_DATA "/exchange/") + name;
}

// A text's lines, each with its white space folded, empty lines and pictures left out.
QString lines(const QString &text) {
    // The picture placeholder goes before the white space is folded, so a line that held just a
    // picture becomes empty and is dropped, and a picture between two words leaves a single space.
    QStringList out;
    for (QString line : text.split(u'\n')) {
        line.remove(QChar::ObjectReplacementCharacter);
        line = line.simplified();
        if (!line.isEmpty())
            out << line;
    }
    return out.join(u'\n');
}

// "question → a | *right | c", the right answer starred.
QString shape(const orvant::TDataBase &quest) {
    // RightAnswer counts from zero: with answers 3, 4, 5 and RightAnswer 1 the string ends in "3 |
    // *4 | 5". A RightAnswer beyond the list stars nothing, which then shows up in the comparison.
    // Formatting and pictures do not appear here; traits covers them.
    QStringList answers;
    for (size_t a = 0; a < quest.Answers.size(); ++a)
        answers << (a == quest.RightAnswer ? u"*"_s : QString()) +
                       lines(quest.Answers[a].Answer.plainText());
    return lines(quest.Quest.plainText()) + u" → "_s + answers.join(u" | "_s);
}

// What a text shows beyond its characters: b(old), i(talic), u(nderline), c(olour), pictures by
// size; "-" for none.
QString traits(const QTextDocument &document) {
    // Flags are gathered in a set because the same trait may occur in many fragments. The output
    // order comes from the fixed list further down and not from the set, whose order is arbitrary;
    // pictures follow in document order.
    QSet<QString> seen;
    QStringList pictures;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // A picture sits in the text as a character with an image format. It is measured and
            // then skipped, so bold or colour set on the picture's own character does not count as
            // a trait of the text.
            if (f.isImageFormat()) {
                // Imported pictures keep only their bytes; a shown text decodes them.
                QImage image = rtf::resourceImage(document, f.toImageFormat().name());
                if (image.isNull())
                    image = rtf::decodePicture(f.toImageFormat());
                pictures << u"img%1x%2"_s.arg(image.width()).arg(image.height());
                continue;
            }
            if (f.fontWeight() > QFont::Normal)
                seen << u"b"_s;
            if (f.fontItalic())
                seen << u"i"_s;
            if (f.fontUnderline())
                seen << u"u"_s;
            // Black that was set explicitly is treated like no colour at all, so an importer may
            // write it out or leave it unset without changing the result.
            if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().color() != Qt::black)
                seen << u"c"_s;
        }
    }
    QStringList out;
    for (const QString &flag : {u"b"_s, u"i"_s, u"u"_s, u"c"_s})
        if (seen.contains(flag))
            out << flag;
    out << pictures;
    return out.isEmpty() ? u"-"_s : out.join(u' ');
}

// The question comes first, then the answers in order: "b / - / - / -" is a question with bold
// text and three answers without formatting.
QString traits(const orvant::TDataBase &quest) {
    QStringList out{traits(*quest.Quest.document())};
    for (const orvant::TAnswer &answer : quest.Answers)
        out << traits(*answer.Answer.document());
    return out.join(u" / "_s);
}

// The image is encoded in memory: the buffer writes straight into the byte array that is returned,
// so no file is involved.
QByteArray png(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The picture goes through PNG bytes and back, so what is stored is a decoded PNG and not the
// freshly filled image. The same name serves as resource key and as the name in the image format;
// if they differed, the document could not find the picture it shows.
void insertPicture(QTextDocument *text, int width, int height, QColor color) {
    const QImage image(QImage::fromData(png(width, height, color)));
    const QString name = rtf::pictureName(image);
    text->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat picture;
    picture.setName(name);
    picture.setWidth(width);
    picture.setHeight(height);
    QTextCursor cursor(text);
    // A new cursor stands at the start of the document; without this move the picture would come
    // before the question's text.
    cursor.movePosition(QTextCursor::End);
    cursor.insertImage(picture);
}

orvant::TDataBase &addQuestion(orvant::BaseDocument &document, const QString &text,
                               const QStringList &answers, int right, bool bold = false) {
    // The right answer is an index from zero and is stored in one byte. Answers are set as plain
    // text, so the bold flag changes the question alone.
    orvant::TDataBase &quest = document.Base.emplace_back();
    // The bold letter Ж in front forces the question to count as formatted, which sends it down
    // the exporters' HTML path. The text itself is escaped first, so that "x < y" or "<b>" stays a
    // run of characters and does not turn into markup.
    if (bold)
        quest.Quest.document()->setHtml(u"<b>Ж</b> "_s + text.toHtmlEscaped());
    else
        quest.Quest.document()->setPlainText(text);
    for (const QString &answer : answers)
        quest.Answers.emplace_back().Answer.document()->setPlainText(answer);
    quest.RightAnswer = std::uint8_t(right);
    return quest;
}

// A file that cannot be opened gives the same empty array as an empty file, so callers notice the
// failure through the check they make on the contents.
QByteArray readAll(const QString &fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns from the function it stands in, so a failure here marks the test as failed but
// the caller carries on with its next line. The bytes reach the disk when the file object is
// destroyed at the end, before the caller starts another program on it.
void writeFile(const QString &name, const QByteArray &bytes) {
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The texts that once came back as something else: weights, markup, GIFT's own marks,
// Cyrillic, line breaks.
const QStringList &trickyTexts() {
    // In the source "\\n" is a backslash followed by the letter n, not a line break; the point is
    // that it must survive as two characters. Both the round trip and the peer reader test take
    // their questions from this list, so a new entry has to pass in each of the formats they
    // cover.
    static const QStringList texts{
        u"%100% не вес"_s,         u"%50% половина"_s,
        u"%-25%минус"_s,           u"x < y && y > 0"_s,
        u"<b>не жирный</b>"_s,     u"&amp; — это & и &lt;"_s,
        u"{ } ~ = # : \\ и \\n"_s, u"Съешь же ещё этих мягких французских булок"_s,
        u"[html] не формат"_s,     u"::не название::"_s,
    };
    return texts;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table of rows for the slot it is named after. The _data slots must keep that exact name, or
// the test would find no columns to fetch.
class TestMoodleRules : public QObject {
    Q_OBJECT

private slots:
    void importShapes_data();
    void importShapes();
    void aikenLineEnds_data();
    void aikenLineEnds();
    void exportOwnRoundTrip_data();
    void exportOwnRoundTrip();
    void exportPeerGiftReader();
    void exportCleanHtml();
    void exportAikenJoinsLines();
    void exportHeaderReport_data();
    void exportHeaderReport();
    void reportSummary();
    void textFormatByContent_data();
    void textFormatByContent();
    void otbtoolCategories();

private:
    // Lives as long as the test object and is deleted with it. otbtoolCategories expects exactly
    // one .otb file directly in this folder at one point, so another test that leaves a base here
    // would break that count.
    QTemporaryDir m_dir;
};

void TestMoodleRules::importShapes_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("questions");
    // One string from traits for each question. An empty list means that the row does not check
    // formatting.
    QTest::addColumn<QStringList>("looks");
    QTest::addColumn<QStringList>("categories");
    // For each question its index in the categories column, or -1 when it belongs to none.
    QTest::addColumn<QList<int>>("inCategory");
    // The whole report, line by line and in order; an empty list demands that nothing was
    // reported.
    QTest::addColumn<QStringList>("notes");

    // Losses that belong to one question are reported with line and title, while idnumber and tags
    // are reported once for the file with a count. The question with several right answers and the
    // matching question show up in the report alone, not among the questions.
    QTest::newRow("Moodle XML without <single>")
        << u"moodleNoSingle.xml"_s << u"Moodle XML"_s
        << QStringList{u"Единица силы? → джоуль | *ньютон | ватт"_s,
                       u"Масса — скаляр → *Верно | Неверно"_s}
        << QStringList{u"b / - / - / -"_s, u"- / - / -"_s} << QStringList{u"Физика"_s}
        << QList<int>{0, 0}
        << QStringList{
               u"строка 7, «Без single»: общий отзыв к вопросу не переносится"_s,
               u"строка 19, «Несколько»: вопрос с несколькими правильными ответами не переносится"_s,
               u"строка 27, «Пары»: вопрос на соответствие не переносится"_s,
               u"идентификаторы вопросов (idnumber) не переносятся: 2"_s,
               u"метки вопросов (tags) не переносятся: 2"_s};
    // The looks tell the fields apart: the first question has bold text and a picture of 4 by 3,
    // its first answer has a colour, and its other answers are plain. The answer "x < y && y > 0"
    // must come through as characters although the file holds HTML.
    QTest::newRow("GIFT with HTML and pictures, no marker")
        << u"giftHtmlNoMarker.gift"_s << u"GIFT"_s
        << QStringList{u"Какого цвета квадрат? → *красного | синего | x < y && y > 0"_s,
                       u"Первая строка\nвторая строка → *да | нет"_s,
                       u"Столица Франции — _____. → *Париж | Лион"_s,
                       u"Слово курсив и жирное → *да | нет"_s}
        << QStringList{u"b img4x3 / c / - / -"_s, u"- / - / -"_s, u"- / - / -"_s, u"b i / i / -"_s}
        << QStringList() << QList<int>{-1, -1, -1, -1}
        << QStringList{u"строка 3, «Картинки»: картинки по ссылкам, которых нет в файле, не "
                       u"переносятся (2)"_s,
                       u"строка 3, «Картинки»: общий отзыв к вопросу не переносится"_s,
                       u"идентификаторы вопросов (idnumber) не переносятся: 1"_s,
                       u"метки вопросов (tags) не переносятся: 1"_s};
    QTest::newRow("Moodle XML legacy picture")
        << u"legacyImage.xml"_s << u"Moodle XML"_s
        << QStringList{u"Что на рисунке? → *прямоугольник | круг"_s,
                       u"Картинка только по ссылке → *да | нет"_s}
        << QStringList{u"img6x2 / - / -"_s, u"- / - / -"_s} << QStringList() << QList<int>{-1, -1}
        << QStringList{u"строка 12, «Ссылка»: картинки по ссылкам, которых нет в файле, не "
                       u"переносятся (1)"_s};
    // The questions before and after the bad ones are kept, so an error ends one question and not
    // the import. The two failures are told apart: one names the line where something else was
    // expected, the other the line where the unfinished question began.
    QTest::newRow("Aiken with a broken question in the middle")
        << u"aikenBrokenMiddle.txt"_s << u"Aiken"_s
        << QStringList{u"Сколько будет 2+2? → 3 | *4 | 5"_s, u"Столица Италии? → *Рим | Милан"_s}
        << QStringList() << QStringList() << QList<int>{-1, -1}
        << QStringList{u"файл .txt прочитан как Aiken: в нём нет блоков ответов GIFT «{…}»"_s,
                       u"строка 9, «Сломанный вопрос»: ожидается вариант «B.» или строка "
                       u"«ANSWER: X» — вопрос не перенесён"_s,
                       u"строка 17, «Без ответа»: у вопроса, начатого здесь, нет строки «ANSWER: "
                       u"X» — вопрос не перенесён"_s};
    // A .txt file may be GIFT or Aiken, so the choice and its reason are the first thing reported.
    // The true/false question arrives as an ordinary one with the two answers Верно and Неверно.
    QTest::newRow("GIFT as .txt")
        << u"giftExportedByMoodle.txt"_s << u"GIFT"_s
        << QStringList{u"Сколько будет 2 + 3? → *5 | 6"_s,
                       u"Земля вращается вокруг Солнца → *Верно | Неверно"_s}
        << QStringList() << QStringList() << QList<int>{-1, -1}
        << QStringList{u"файл .txt прочитан как GIFT: в нём есть блоки "
                       u"ответов «{…}»"_s};
    // The indexes -1, 0, 0, 1, 0 show that a category which returns later in the file is not
    // listed twice: the fifth question goes back to Алгебра, index 0. A category without questions
    // is still listed, here as the third.
    QTest::newRow("three categories")
        << u"threeCategories.gift"_s << u"GIFT"_s
        << QStringList{u"Вопрос до категорий → *a | b"_s, u"Корень из 4? → *2 | 3"_s,
                       u"Корень из 9? → *3 | 4"_s, u"Сумма углов треугольника? → *180° | 360°"_s,
                       u"Корень из 16? → *4 | 5"_s}
        << QStringList() << QStringList{u"Алгебра"_s, u"Треугольники"_s, u"Пустая"_s}
        << QList<int>{-1, 0, 0, 1, 0} << QStringList();
}

// Each file comes in as Moodle would take it, field by field, and every loss is named once.
void TestMoodleRules::importShapes() {
    QFETCH(QString, file);
    QFETCH(QString, format);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, looks);
    QFETCH(QStringList, categories);
    QFETCH(QList<int>, inCategory);
    QFETCH(QStringList, notes);

    exchange::Imported imported;
    Format used = Format::Gift;
    // No format is passed, so the function has to work it out from the file and hand it back
    // through the last argument.
    const orvant::Status status =
        exchange::readQuestionsFile(fixture(file), std::nullopt, &imported, &used);
    QVERIFY2(status.ok(), qPrintable(status.message()));
    QCOMPARE(exchange::formatTitle(used), format);
    QStringList shapes;
    for (const orvant::TDataBase &quest : imported.questions)
        shapes << shape(quest);
    QCOMPARE(shapes, questions);
    if (!looks.isEmpty()) {
        QStringList seen;
        for (const orvant::TDataBase &quest : imported.questions)
            seen << traits(quest);
        QCOMPARE(seen, looks);
    }
    QCOMPARE(imported.categories, categories);
    // The single category field holds the first name of the list. For a file without categories,
    // value(0) yields an empty string instead of failing, so the field must then be empty.
    QCOMPARE(imported.category, categories.value(0));
    // The indexes are copied into a QList because the column holds that type and QCOMPARE can
    // print its elements.
    QCOMPARE(QList<int>(imported.questionCategory.begin(), imported.questionCategory.end()),
             inCategory);
    QCOMPARE(imported.report, notes);
}

// Aiken lines may end in CR alone (old Mac files), which Moodle reads as lines too.
void TestMoodleRules::aikenLineEnds_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The three rows carry the same question and differ in line ends alone. One option is marked
    // with a full stop and the other with a bracket, so both marks are covered each time.
    QTest::newRow("LF") << QByteArray("Q?\nA. a\nB) b\nANSWER: B\n");
    QTest::newRow("CR LF") << QByteArray("Q?\r\nA. a\r\nB) b\r\nANSWER: B\r\n");
    QTest::newRow("CR") << QByteArray("Q?\rA. a\rB) b\rANSWER: B\r");
}

void TestMoodleRules::aikenLineEnds() {
    QFETCH(QByteArray, bytes);
    exchange::Imported imported;
    const orvant::Status status = exchange::readQuestions(Format::Aiken, bytes, &imported);
    QVERIFY2(status.ok(), qPrintable(status.message()));
    QCOMPARE(imported.questions.size(), size_t(1));
    QCOMPARE(shape(imported.questions[0]), u"Q? → a | *b"_s);
    QVERIFY(imported.report.isEmpty());
}

void TestMoodleRules::exportOwnRoundTrip_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<bool>("formatted");
    for (const Format format : {Format::Gift, Format::MoodleXml, Format::Aiken}) {
        QTest::addRow("%s plain", qPrintable(exchange::formatTitle(format))) << format << false;
        // Aiken is plain text without formatting, so it gets no formatted row. That makes five
        // rows: three plain, and two formatted ones for GIFT and Moodle XML.
        if (format != Format::Aiken)
            QTest::addRow("%s formatted", qPrintable(exchange::formatTitle(format)))
                << format << true;
    }
}

// Texts that look like weights, markup or GIFT's marks come back as written, with the right
// answer where it was, in a question with and without formatting.
void TestMoodleRules::exportOwnRoundTrip() {
    QFETCH(Format, format);
    QFETCH(bool, formatted);
    orvant::BaseDocument document;
    for (const QString &text : trickyTexts()) {
        // For Aiken the two characters backslash and n become a plain n in the question. The
        // answers are built from the untouched text and still carry them.
        QString question = text;
        if (format == Format::Aiken)
            question.replace(u"\\n"_s, u"n"_s);
        // The right answer stands second and not first, so a reader that falls back to index 0 is
        // caught. The first answer is the beginning of the second, and the third looks like a GIFT
        // weight itself.
        addQuestion(document, question, {text, text + u" верно"_s, u"%0%"_s}, 1, formatted);
    }
    QByteArray out;
    QStringList report;
    QVERIFY(exchange::writeQuestions(format, document, &out, &report).ok());
    if (format == Format::MoodleXml)
        QVERIFY_XMLLINT(out);
    if (format == Format::Gift) {
        // Moodle's own rules: a question without "=" has several right answers, so each right
        // answer keeps its "="; every text starts with its format marker, so that no "%N%" is
        // taken for a weight and no markup is live.
        const QStringList answers =
            QString::fromUtf8(out).split(u'\n').filter(QRegularExpression(u"^\t[=~]"_s));
        // The filter relies on the writer putting each answer on its own line after a tab. With
        // ten texts there are ten questions, so ten of those lines must begin with "=".
        QCOMPARE(answers.filter(QRegularExpression(u"^\t="_s)).size(),
                 qsizetype(document.Base.size()));
        // The marker must follow the answer sign directly or after a zero weight: both "~[plain]"
        // and "~%0%[plain]" pass, while an answer that begins with "~%50%" and no marker in front
        // of it does not.
        for (const QString &line : answers)
            QVERIFY2(
                QRegularExpression(u"^\t(=|~|~%0%)\\[(plain|html)\\]"_s).match(line).hasMatch(),
                qPrintable(line));
    }
    exchange::Imported back;
    const orvant::Status status = exchange::readQuestions(format, out, &back);
    QVERIFY2(status.ok(), qPrintable(status.message()));
    // Reading our own output must lose nothing, so the report has to be empty too.
    QVERIFY2(back.report.isEmpty(), qPrintable(back.report.join(u'\n')));
    // The sizes are compared first because the loop uses the document's indexes on the questions
    // read back. The loop compares by shape, which ignores formatting: for the formatted rows it
    // proves the text and the right answer, not that the letter Ж is still bold.
    QCOMPARE(back.questions.size(), document.Base.size());
    for (size_t q = 0; q < document.Base.size(); ++q)
        QCOMPARE(shape(back.questions[q]), shape(document.Base[q]));
}

// An independent GIFT reader (gift-pegjs under node, installed into tests/node by
// scripts/setup) sees our texts, weights and right answers as we meant them.
void TestMoodleRules::exportPeerGiftReader() {
    const QString node = QStandardPaths::findExecutable(u"node"_s);
    // A machine without node skips the test, but one that has node and lacks the package fails it,
    // so an incomplete setup does not pass unnoticed.
    if (node.isEmpty())
        QSKIP("node is not installed (scripts/setup installs nodejs): no peer GIFT reader");
    const QString peer = QStringLiteral(ORVANT_NODE_DIR "/read_gift.js");
    QVERIFY2(QFile::exists(QStringLiteral(ORVANT_NODE_DIR "/node_modules/gift-pegjs/package.json")),
             "gift-pegjs is not installed in tests/node: run scripts/setup");

    orvant::BaseDocument document;
    // The colon and braces have a meaning in GIFT. The name is exported as a category line, and
    // the peer must hand it back with those characters and without any escape marks.
    document.Header.BaseName.setString(u"Проверка: {особые} знаки"_s);
    for (const QString &text : trickyTexts()) {
        addQuestion(document, text, {text, text + u" верно"_s, u"%0%"_s}, 1);
        addQuestion(document, text, {u"ответ"_s, text}, 1, true);
    }
    // Adds the shapes the list above does not have: a question of two lines with a single answer,
    // one with a picture, and one whose answers are Верно and Неверно, which may go out as GIFT's
    // true/false form.
    addQuestion(document, u"Одна строка\nи вторая"_s, {u"единственный"_s}, 0);
    orvant::TDataBase &picture = addQuestion(document, u"С картинкой: "_s, {u"да"_s, u"нет"_s}, 0);
    insertPicture(picture.Quest.document(), 5, 3, Qt::red);
    addQuestion(document, u"Земля круглая"_s, {u"Верно"_s, u"Неверно"_s}, 0);

    const QString file = m_dir.filePath(u"peer.gift"_s);
    QStringList report;
    QVERIFY(exchange::writeQuestionsFile(Format::Gift, document, file, &report).ok());
    QProcess process;
    const Run run = runProcess(process, node, {peer, file});
    // On failure the message carries the peer's error output together with the whole exported
    // file, since the temporary folder is gone after the run.
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + u"\n"_s + QString::fromUtf8(readAll(file))));
    const QJsonArray parsed = QJsonDocument::fromJson(run.out.toUtf8()).array();
    // The extra element is the category made from the base name. It comes first, so question 0 of
    // the document is element 1 of the parsed array.
    QCOMPARE(parsed.size(), qsizetype(document.Base.size()) + 1);
    QCOMPARE(parsed[0].toObject()["type"_L1].toString(), u"Category"_s);
    QCOMPARE(parsed[0].toObject()["title"_L1].toString(),
             u"$course$/top/Проверка: {особые} знаки"_s);

    // A peer's text as a person reads it: plain as written, HTML as shown.
    const auto textOf = [](const QJsonObject &text, QTextDocument *into) {
        // Any format other than html and plain is refused, which is how an answer or question
        // without a marker is found. The lambda returns a bool because QVERIFY contains a bare
        // return and could not be used in it; the callers wrap the call in QVERIFY.
        const QString format = text["format"_L1].toString();
        if (format == "html"_L1)
            into->setHtml(text["text"_L1].toString());
        else if (format == "plain"_L1)
            into->setPlainText(text["text"_L1].toString());
        else
            return false;
        return true;
    };
    for (size_t q = 0; q < document.Base.size(); ++q) {
        const orvant::TDataBase &quest = document.Base[q];
        const QJsonObject read = parsed[qsizetype(q) + 1].toObject();
        QTextDocument stem;
        QVERIFY2(textOf(read["stem"_L1].toObject(), &stem), "a text without a format marker");
        QCOMPARE(lines(stem.toPlainText()), lines(quest.Quest.plainText()));
        // A true/false question has no list of choices, just one flag. It must be true when the
        // first answer, Верно, is the right one.
        if (read["type"_L1].toString() == "TF"_L1) {
            QCOMPARE(read["isTrue"_L1].toBool(), quest.RightAnswer == 0);
            continue;
        }
        QCOMPARE(read["type"_L1].toString(), u"MC"_s);
        const QJsonArray choices = read["choices"_L1].toArray();
        QCOMPARE(choices.size(), qsizetype(quest.Answers.size()));
        for (qsizetype a = 0; a < choices.size(); ++a) {
            const QJsonObject choice = choices[a].toObject();
            QTextDocument text;
            QVERIFY(textOf(choice["text"_L1].toObject(), &text));
            QCOMPARE(lines(text.toPlainText()), lines(quest.Answers[size_t(a)].Answer.plainText()));
            // The peer may express a right answer by its flag or by a weight of 100, and either
            // counts. A wrong answer must have no weight or a weight of 0, so that it earns no
            // part of the mark.
            const bool right =
                choice["isCorrect"_L1].toBool() || choice["weight"_L1].toDouble() == 100;
            QCOMPARE(right, size_t(a) == quest.RightAnswer);
            if (!right)
                QVERIFY(choice["weight"_L1].isNull() || choice["weight"_L1].toDouble() == 0);
        }
        if (&quest == &picture) {
            const QString html = read["stem"_L1].toObject()["text"_L1].toString();
            // The picture travels inside the question's HTML as base64 text. Decoding it and
            // comparing the size with the 5 by 3 inserted above proves that the bytes arrived
            // whole enough to be an image.
            const QRegularExpression source(u"src=\"data:image/png;base64,([^\"]+)\""_s);
            const auto match = source.match(html);
            QVERIFY2(match.hasMatch(), qPrintable(html));
            const QImage image =
                QImage::fromData(QByteArray::fromBase64(match.captured(1).toLatin1()));
            QCOMPARE(image.size(), QSize(5, 3));
        }
    }
}

// Exported HTML carries the teacher's structure and emphasis and none of the editor's fonts.
void TestMoodleRules::exportCleanHtml() {
    orvant::BaseDocument document;
    // The demo base lies in the build folder, so it has to be generated before this test can run.
    // The extra question is added after loading.
    const orvant::Status status =
        orvant::LoadBase(QStringLiteral(ORVANT_BINARY_DIR "/examples/demo.otb"), document);
    QVERIFY2(status.ok(), qPrintable(status.message()));
    // A size the teacher set apart goes out relative to the text around it.
    addQuestion(document, QString(), {u"a"_s, u"b"_s}, 0)
        .Quest.document()
        ->setHtml(u"<span style=\"font-family:'MS Sans Serif'; font-size:8.5pt\">обычный "
                  u"<span style=\"font-size:17pt\">крупный</span> и обычный</span>"_s);
    for (const Format format : {Format::Gift, Format::MoodleXml}) {
        QByteArray out;
        QStringList report;
        QVERIFY(exchange::writeQuestions(format, document, &out, &report).ok());
        if (format == Format::MoodleXml)
            QVERIFY_XMLLINT(out);
        QString text = QString::fromUtf8(out);
        // Undoes the escaping of each format so that the same searches work on both. For XML the
        // ampersand comes last: otherwise "&amp;lt;", which stands for the written text "&lt;",
        // would turn into a real "<". For GIFT the equals sign and the colon matter because they
        // occur in style attributes.
        if (format == Format::MoodleXml)
            text.replace(u"&lt;"_s, u"<"_s)
                .replace(u"&gt;"_s, u">"_s)
                .replace(u"&quot;"_s, u"\""_s)
                .replace(u"&amp;"_s, u"&"_s);
        else
            text.replace(u"\\="_s, u"="_s).replace(u"\\:"_s, u":"_s);
        // One size in the whole export means that the demo's own text brings none along. The word
        // set at 17pt inside text of 8.5pt is twice as large, hence 200%.
        QCOMPARE(text.count(u"font-size"_s), 1);
        QVERIFY(text.contains(u"<span style=\"font-size:200%\">крупный</span>"_s));
        for (const QString &foreign : {u"font-family"_s, u"pt;"_s, u"MS Sans Serif"_s, u"-qt-"_s,
                                       u"margin"_s, u"<!DOCTYPE"_s, u"<style"_s})
            QVERIFY2(!text.contains(foreign), qPrintable(foreign));
        // The added question has none of these tags, so they must come from the demo base; if its
        // content changes, this list may have to change with it.
        for (const QString &kept : {u"<b>"_s, u"<i>"_s, u"<sup>"_s, u"<sub>"_s, u"<table"_s})
            QVERIFY2(text.contains(kept), qPrintable(kept));
    }
}

// Moodle's Aiken reader starts a new question at a question's second line: lines are joined.
void TestMoodleRules::exportAikenJoinsLines() {
    // The second and third lines look like an Aiken option and an Aiken answer line, the worst
    // case for a reader that works line by line.
    orvant::BaseDocument document;
    addQuestion(document, u"Первая строка\nB. вторая похожа на вариант\nANSWER: A"_s,
                {u"один"_s, u"два"_s}, 1);
    QByteArray out;
    QStringList report;
    QVERIFY(exchange::writeQuestions(Format::Aiken, document, &out, &report).ok());
    // The exact bytes are fixed here: one line for the question, one for each option, the answer
    // line, then an empty line that closes the question.
    QCOMPARE(out, QByteArray("Первая строка B. вторая похожа на вариант ANSWER: A\nA. один\nB. "
                             "два\nANSWER: B\n\n"));
    QCOMPARE(report, QStringList{u"вопрос 1 «Первая строка B. вторая похожа на…»: строки текста "
                                 u"вопроса соединены в одну"_s});
    exchange::Imported back;
    QVERIFY(exchange::readQuestions(Format::Aiken, out, &back).ok());
    QCOMPARE(back.questions.size(), size_t(1));
    // The question's own text says "ANSWER: A", which would give 0. Getting 1 shows that the real
    // answer line was used.
    QCOMPARE(int(back.questions[0].RightAnswer), 1);
}

void TestMoodleRules::exportHeaderReport_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("lost");
    // The three rows differ at the start of the list: GIFT keeps the name as a category, Aiken has
    // no place for the name either, and Moodle XML keeps both name and description.
    QTest::newRow("GIFT") << Format::Gift
                          << u"описание, автор, версия, время на тест, время на вопрос, число "
                             u"задаваемых вопросов (2), перемешивание вопросов, шкала оценок (5) и "
                             u"проходная оценка (3), файл справки"_s;
    QTest::newRow("Aiken") << Format::Aiken
                           << u"название базы, описание, автор, версия, время на тест, время на "
                              u"вопрос, число задаваемых вопросов (2), перемешивание вопросов, "
                              u"шкала оценок (5) и проходная оценка (3), файл справки"_s;
    QTest::newRow("Moodle XML") << Format::MoodleXml
                                << u"автор, версия, время на тест, время на вопрос, число "
                                   u"задаваемых вопросов (2), перемешивание вопросов, шкала "
                                   u"оценок (5) и проходная оценка (3), файл справки"_s;
}

// The header a format cannot hold is named in one line; Moodle XML keeps the name and the
// description in its category, and reads them back.
void TestMoodleRules::exportHeaderReport() {
    QFETCH(Format, format);
    QFETCH(QString, lost);
    orvant::BaseDocument document;
    // Each field is given a value so that each one has something to lose. The pass mark, the scale
    // and the number of questions asked appear in the report with their values, 3, 5 and 2, while
    // the time limits are just named.
    orvant::TBaseHeader &header = document.Header;
    header.BaseName.setString(u"Механика"_s);
    header.Description.setString(u"Силы & <законы>"_s);
    header.CreatorName.setString(u"Учитель"_s);
    header.Version.setString(u"2"_s);
    header.HelpFileName.setString(u"help.hlp"_s);
    header.BallSys = 5;
    header.ValidBall = 3;
    header.TimeAllMin = 10;
    header.TimeOne = 30;
    header.UsedQuestsNum = 2;
    header.Shuffle = 1;
    for (int i = 0; i < 3; ++i)
        addQuestion(document, u"Вопрос %1"_s.arg(i), {u"a"_s, u"b"_s}, 0);
    QByteArray out;
    QStringList report;
    QVERIFY(exchange::writeQuestions(format, document, &out, &report).ok());
    QCOMPARE(report, QStringList{u"из заголовка базы не переносится (в %1 этого нет): %2"_s.arg(
                         exchange::formatTitle(format), lost)});
    if (format != Format::MoodleXml)
        return;
    QVERIFY_XMLLINT(out);
    // The description is declared as HTML, so "<законы>" has to be written escaped or it would be
    // taken for a tag. The comparison at the end shows that reading gives the original characters
    // back.
    QVERIFY2(out.contains("<info format=\"html\">"), out.constData());
    exchange::Imported back;
    QVERIFY(exchange::readQuestions(format, out, &back).ok());
    QCOMPARE(back.category, u"Механика"_s);
    QCOMPARE(back.description, u"Силы & <законы>"_s);
}

// Eighty questions with the same loss make one line with the count, not eighty.
void TestMoodleRules::reportSummary() {
    // The 82 lines going in make three coming out: the header line as it was, one line for the 80
    // equal losses, and the last line as it was.
    QStringList report{u"из заголовка базы не переносится (в GIFT этого нет): автор"_s};
    for (int q = 1; q <= 80; ++q)
        report << u"вопрос %1 «В%1»: темы справки ответов не переносятся"_s.arg(q);
    report << u"вопрос 81 «В81»: у вопроса нет ответов — не записан"_s;
    // Lines are grouped by what follows the question's number and title. The group puts the loss
    // first, then the count, then the questions it concerns, from the first to the eightieth. A
    // loss that occurs once keeps its original wording.
    const QStringList summary = exchange::summarizeReport(report);
    QCOMPARE(summary.size(), 3);
    QCOMPARE(summary[0], report[0]);
    QVERIFY2(summary[1].startsWith(u"темы справки ответов не переносятся — вопросов: 80 (вопрос "
                                   u"1 «В1»; вопрос 2 «В2»;"_s),
             qPrintable(summary[1]));
    QVERIFY(summary[1].endsWith(u"вопрос 80 «В80»)"_s));
    QCOMPARE(summary[2], report.last());
}

void TestMoodleRules::textFormatByContent_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Format>("format");
    QTest::newRow("GIFT") << QByteArray("Q {=a ~b}\n") << Format::Gift;
    QTest::newRow("Aiken") << QByteArray("Q\nA. a\nB. b\nANSWER: A\n") << Format::Aiken;
    // A brace alone does not make a text GIFT: here it belongs to a set written in the question,
    // and the option and answer lines decide for Aiken.
    QTest::newRow("Aiken with braces in a text")
        << QByteArray("Множество {1, 2}?\nA. да\nB. нет\nANSWER: A\n") << Format::Aiken;
    QTest::newRow("GIFT with an escaped brace") << QByteArray("Q \\{ {=a ~b}\n") << Format::Gift;
    // Comment lines are left out before braces are looked for.
    QTest::newRow("braces only in a comment")
        << QByteArray("// {x}\nQ\nA. a\nANSWER: A\n") << Format::Aiken;
    // Text that fits neither format is taken as Aiken, so that is the reader which then has to
    // report the problem.
    QTest::newRow("neither") << QByteArray("просто текст\n") << Format::Aiken;
}

void TestMoodleRules::textFormatByContent() {
    QFETCH(QByteArray, bytes);
    QFETCH(Format, format);
    QCOMPARE(exchange::formatOfText(bytes), format);
    // The order of precedence: a format given by the caller wins over everything, the .gift ending
    // wins over contents that look like Aiken, and the contents decide for .txt.
    QCOMPARE(exchange::chooseFormat(u"x.txt"_s, bytes), format);
    QCOMPARE(exchange::chooseFormat(u"x.TXT"_s, bytes, Format::MoodleXml), Format::MoodleXml);
    QCOMPARE(exchange::chooseFormat(u"x.gift"_s, "Q\nA. a\nANSWER: A\n"), Format::Gift);
}

// Runs the real program and reads its exit code, messages and files. In these runs 0 means done
// with nothing to report, 1 that the import failed, 2 that the arguments contradict each other,
// and 3 that the work was done but something was reported.
void TestMoodleRules::otbtoolCategories() {
    const QString input = fixture(u"threeCategories.gift"_s);
    const QString otb = m_dir.filePath(u"all.otb"_s);

    // All in one base, the categories named.
    Run run = otbtool({u"import"_s, input, otb});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(u"в файле категорий: 3 — без категории (1), «Алгебра» (3), "
                              u"«Треугольники» (1), «Пустая» (0); все вопросы перенесены в одну "
                              u"базу"_s),
             qPrintable(run.err));
    orvant::BaseDocument base;
    QVERIFY(orvant::LoadBase(otb, base).ok());
    QCOMPARE(base.Base.size(), size_t(5));

    // One category.
    run = otbtool({u"import"_s, input, otb, u"--category"_s, u"Алгебра"_s});
    QCOMPARE(run.exitCode, 0);
    // The same output file and the same base object are used again. Going from five questions to
    // three shows that both the import and the loading replace what was there.
    QVERIFY(orvant::LoadBase(otb, base).ok());
    QCOMPARE(base.Base.size(), size_t(3));
    QCOMPARE(base.Header.BaseName.toString(), u"Алгебра"_s);
    // This question stands last in the file, after one from another category, so the selection
    // gathers the whole category and keeps the file's order.
    QCOMPARE(base.Base[2].Quest.plainText(), u"Корень из 16?"_s);
    run = otbtool({u"import"_s, input, otb, u"--category"_s, u"Химия"_s});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"нет категории «Химия»; есть: «Алгебра», «Треугольники», "
                              u"«Пустая»"_s),
             qPrintable(run.err));

    // One base per category, named after it; a name never leaves the folder.
    const QString folder = m_dir.filePath(u"split"_s);
    // The first category path tries to climb out of the folder with "..", and the second has a
    // colon and an asterisk, which some file systems do not accept in names.
    writeFile(m_dir.filePath(u"odd.gift"_s), "$CATEGORY: $course$/top/../../etc/passwd\n\nQ "
                                             "{=a ~b}\n\n$CATEGORY: $course$/top/a:b*c\n\nQ2 "
                                             "{=a ~b}\n");
    run = otbtool({u"import"_s, input, u"--split"_s, folder});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(u"категория «Пустая»: вопросов нет — база не записана"_s),
             qPrintable(run.err));
    QStringList files = QDir(folder).entryList({u"*.otb"_s}, QDir::Files, QDir::Name);
    // The question that stands before the first category goes into a base named after the input
    // file. The empty category gets no file, and that is the reason for exit code 3.
    QCOMPARE(files,
             (QStringList{u"threeCategories.otb"_s, u"Алгебра.otb"_s, u"Треугольники.otb"_s}));
    QCOMPARE(run.out.count(u".otb\n"_s), 3);
    QVERIFY(orvant::LoadBase(QDir(folder).filePath(u"Треугольники.otb"_s), base).ok());
    QCOMPARE(base.Base.size(), size_t(1));
    QCOMPARE(base.Header.BaseName.toString(), u"Треугольники"_s);
    // The number of questions to ask is set for each base on its own: one here, not the five of
    // the whole file.
    QCOMPARE(base.Header.UsedQuestsNum, 1);

    const QString odd = m_dir.filePath(u"odd"_s);
    run = otbtool({u"import"_s, m_dir.filePath(u"odd.gift"_s), u"--split"_s, odd});
    QCOMPARE(run.exitCode, 0);
    // Hidden files are listed as well, so that a leftover or a name starting with a dot would be
    // noticed.
    files = QDir(odd).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // The file name comes from the last part of the path, giving passwd.otb inside the folder, and
    // the characters ":" and "*" in "a:b*c" each become an underscore.
    QCOMPARE(files, (QStringList{u"a_b_c.otb"_s, u"passwd.otb"_s}));
    QCOMPARE(QDir(m_dir.path()).entryList({u"*.otb"_s}).size(), 1); // only all.otb

    // Splitting names its own files and takes all categories, so it cannot be combined with an
    // output file or with a single chosen category.
    run = otbtool({u"import"_s, input, otb, u"--split"_s, folder});
    QCOMPARE(run.exitCode, 2);
    run = otbtool({u"import"_s, input, u"--split"_s, folder, u"--category"_s, u"Алгебра"_s});
    QCOMPARE(run.exitCode, 2);

    // A .txt is read by its content; Aiken's broken question is reported, the rest imported.
    run = otbtool({u"import"_s, fixture(u"giftExportedByMoodle.txt"_s), otb});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(u"файл .txt прочитан как GIFT"_s), qPrintable(run.err));
    QVERIFY(orvant::LoadBase(otb, base).ok());
    QCOMPARE(base.Base.size(), size_t(2));
    run = otbtool({u"import"_s, fixture(u"aikenBrokenMiddle.txt"_s), otb});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(u"строка 9, «Сломанный вопрос»"_s), qPrintable(run.err));
    QVERIFY(orvant::LoadBase(otb, base).ok());
    QCOMPARE(base.Base.size(), size_t(2));
    // --format still decides.
    run = otbtool(
        {u"import"_s, fixture(u"giftExportedByMoodle.txt"_s), otb, u"--format"_s, u"aiken"_s});
    // Forced to read GIFT as Aiken, the program fails; it does not go back to guessing from the
    // contents.
    QCOMPARE(run.exitCode, 1);

    // Every Moodle XML otbtool writes is XML to another reader.
    const QString xml = m_dir.filePath(u"out.xml"_s);
    run = otbtool({u"export"_s, QStringLiteral(ORVANT_BINARY_DIR "/examples/demo.otb"), xml});
    // Something in the demo base is reported as lost, hence 3, but the file is still written and
    // must be well formed.
    QCOMPARE(run.exitCode, 3);
    QVERIFY_XMLLINT(readAll(xml));
}

} // namespace orvant::testing

// The generated main also creates the application object that fonts and text documents need. The
// moc include has to follow because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_MAIN(orvant::testing::TestMoodleRules)
#include "tst_moodle_rules.moc"
