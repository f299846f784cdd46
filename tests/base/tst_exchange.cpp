// Questions to and from GIFT, Aiken and Moodle XML: the public GIFT corpus, round trips of
// the demo base, broken and hostile files, otbtool's import and export.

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
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

using namespace Qt::StringLiterals;

// Lets the format travel through QtTest's data tables as a column type. The macro has to stand at
// global scope, so it comes before the namespace opens. Some tables below store the format as an
// int instead and cast it back.
Q_DECLARE_METATYPE(orvant::exchange::Format)

namespace orvant::testing {

using exchange::Format;

namespace {

QString gifts() {
    return QStringLiteral(ORVANT_TEST_DATA "/gift");
}

// Gives the text a reader should see once the markup is gone, using the same document class the
// imported texts live in. An html text "<p>a <b>b</b></p>" becomes "a b". A format name other than
// html or markdown, an empty one included, is taken as plain text.
QString plainOf(const QString &text, const QString &format) {
    QTextDocument document;
    if (format == "html"_L1)
        document.setHtml(text);
    else if (format == "markdown"_L1)
        document.setMarkdown(text);
    else
        document.setPlainText(text);
    // Collapsing white space on this side and in plain() keeps line breaks and indents out of the
    // comparison. Tests that care about line breaks call plainText() directly.
    return document.toPlainText().simplified();
}

QString plain(const orvant::RichText &text) {
    return text.plainText().simplified();
}

// Returns what was imported even when the reading failed, so that a test can check that a refused
// file left no questions behind. With no status passed a failure shows up merely as missing
// questions.
exchange::Imported read(Format format, const QByteArray &bytes, orvant::Status *status = nullptr) {
    exchange::Imported imported;
    const orvant::Status s = exchange::readQuestions(format, bytes, &imported);
    if (status)
        *status = s;
    return imported;
}

// What a text looks like, run by run: the characters with their emphasis, scripts and
// colour, pictures by their size, and how many lists and tables there are.
QString look(const QTextDocument &document) {
    QString out;
    int lists = 0, tables = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A list is counted at its first item, so three items in one list add one and not three.
        if (block.textList() && block.textList()->item(0) == block)
            ++lists;
        // A table is counted in the block where its top left cell starts. Blocks in its other
        // cells pass by, so a table of any size adds one.
        if (QTextCursor(block).currentTable() &&
            QTextCursor(block).currentTable()->cellAt(0, 0).firstCursorPosition().block() == block)
            ++tables;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // A picture stands in the text as one character with an image format. It is described
            // by the size of its decoded pixels, so the width and height set for display do not
            // matter here.
            if (f.isImageFormat()) {
                // Imported pictures keep only their bytes; a shown text decodes them.
                QImage image = rtf::resourceImage(document, f.toImageFormat().name());
                if (image.isNull())
                    image = rtf::decodePicture(f.toImageFormat());
                out += u"[img %1x%2]"_s.arg(image.width()).arg(image.height());
                continue;
            }
            QString flags;
            if (f.fontWeight() > QFont::Normal)
                flags += u'b';
            if (f.fontItalic())
                flags += u'i';
            if (f.fontUnderline())
                flags += u'u';
            if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
                flags += u'^';
            if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
                flags += u'_';
            // Explicit black counts as no colour. A format that writes out the default colour and
            // one that leaves it out then look the same.
            if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().color() != Qt::black)
                flags += f.foreground().color().name();
            // The flags follow each character and not each run: a bold "ц" gives "цb|". Two
            // documents that cut the same text into different fragments therefore still give the
            // same string.
            for (const QChar c : it.fragment().text())
                out += c + flags + u'|';
        }
        // Ends the block, so that joining or splitting paragraphs changes the result even when the
        // characters stay the same.
        out += u'\n';
    }
    return out + u"lists %1 tables %2"_s.arg(lists).arg(tables);
}

QByteArray png(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Loads the demo base from the build tree and adds a red 12×7 picture at the end of the first
// question, so that the round trip also covers pictures.
orvant::BaseDocument demoBase() {
    orvant::BaseDocument document;
    // The function returns a value, so QVERIFY, which returns without one, cannot be used here. A
    // base that does not load ends the whole test program.
    const orvant::Status status =
        orvant::LoadBase(QStringLiteral(ORVANT_BINARY_DIR "/examples/demo.otb"), document);
    if (!status)
        qFatal("demo base: %s", qPrintable(status.message()));
    // One question also carries a picture.
    QTextDocument *text = document.Base[0].Quest.document();
    const QImage image(QImage::fromData(png(12, 7, Qt::red)));
    const QString name = rtf::pictureName(image);
    // The document needs both halves: the pixels stored as a resource and an image format that
    // refers to them by the same name. With a different name on either side look() would not find
    // these pixels.
    text->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat picture;
    picture.setName(name);
    picture.setWidth(12);
    picture.setHeight(7);
    QTextCursor cursor(text);
    cursor.movePosition(QTextCursor::End);
    cursor.insertImage(picture);
    return document;
}

// The CRC of a PNG chunk (type and data), big-endian.
QByteArray crc32(const QByteArray &bytes) {
    // The usual CRC-32 with the low bit first: the register starts with all bits set and is
    // inverted at the end.
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        // The expression 0u - (crc & 1u) is all ones when the low bit is set and zero when it is
        // not. The polynomial is thus mixed in just for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    QByteArray out(4, '\0');
    // The high byte goes first: the shifts are 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i)
        out[i] = char(crc >> (24 - 8 * i));
    return out;
}

// A failed QVERIFY returns from this helper and not from the test that called it; the test is
// marked as failed but runs on. The file is closed on return, so a program started next finds all
// the bytes in it.
void writeFile(const QString &name, const QByteArray &bytes) {
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A small base for the golden files: plain and formatted texts, characters each format has
// to escape, a header the formats cannot all hold.
orvant::BaseDocument goldenBase() {
    // The golden files depend on each text, answer and number set here. Changing one means writing
    // the golden files anew and checking them by hand again.
    orvant::BaseDocument d;
    d.Header.BaseName.setString(u"Арифметика"_s);
    d.Header.Description.setString(u"Сложение и деление"_s);
    // These are the scale and pass mark that an imported header gets when nothing else is given,
    // as giftDetails checks.
    d.Header.BallSys = 5;
    d.Header.ValidBall = 3;
    // The last argument is the index of the right answer counted from zero: 1 in the first
    // question below picks "4". Question texts are read as HTML, answers as plain text.
    auto question = [&d](const QString &html, const QStringList &answers, int right) {
        orvant::TDataBase q;
        q.Quest.document()->setHtml(html);
        for (const QString &text : answers) {
            orvant::TAnswer a;
            a.Answer.document()->setPlainText(text);
            q.Answers.push_back(std::move(a));
        }
        q.RightAnswer = static_cast<std::uint8_t>(right);
        d.Base.push_back(std::move(q));
    };
    question(u"Сколько будет 2 + 2?"_s, {u"3"_s, u"4"_s, u"5"_s}, 1);
    // The text holds the characters GIFT uses for its own syntax, and the last answer holds %
    // together with the & and < that XML has to escape. The bold part gives Aiken something it
    // cannot keep.
    question(u"Что верно: <b>a = b</b> {и} 1:2 ~ 0,5 #?"_s,
             {u"a ~ b"_s, u"{x} = 1"_s, u"50% & <больше>"_s}, 2);
    return d;
}

} // namespace

// QtTest calls the private slots by name. A slot ending in _data fills a table, and the test of
// the same name then runs once per row, fetching columns by the names given to addColumn. The
// class has no fields: a test builds its own documents, so one can be run alone or moved without
// affecting the rest.
class TestExchange : public QObject {
    Q_OBJECT

private slots:
    void giftCorpus_data();
    void giftCorpus();
    void giftDetails();
    void giftBroken_data();
    void giftBroken();
    void aiken();
    void aikenBroken_data();
    void aikenBroken();
    void moodleXml();
    void linkedPicturesReported_data();
    void linkedPicturesReported();
    void moodleBroken_data();
    void moodleBroken();
    void roundTrip_data();
    void roundTrip();
    void goldenExport_data();
    void goldenExport();
    void exportReports();
    void exportLeavesOutWhatItCannotWrite();
    void hostile_data();
    void hostile();
    void otbtoolImportExport();
    void picturesKeepTheirBytes_data();
    void picturesKeepTheirBytes();
};

void TestExchange::giftCorpus_data() {
    QTest::addColumn<QString>("name");
    // Sorting by name gives the rows the same order on each machine.
    const QStringList files = QDir(gifts()).entryList({u"*.gift"_s}, QDir::Files, QDir::Name);
    // A wrong data path gives an empty list. Without this check the corpus test would have no
    // files to compare and nobody would notice.
    QVERIFY(files.size() > 40);
    // Dropping the five characters of ".gift" leaves the base name, from which the test builds
    // both the .gift path and the .json path with the expected result.
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << file.chopped(5);
}

// Every multiple-choice case with one right answer and every true/false case imports with
// the expected texts, answers and right answer; every other case is reported.
void TestExchange::giftCorpus() {
    QFETCH(QString, name);
    QFile gift(gifts() + u'/' + name + u".gift"_s);
    QFile json(gifts() + u'/' + name + u".json"_s);
    QVERIFY(gift.open(QIODevice::ReadOnly) && json.open(QIODevice::ReadOnly));
    const QJsonArray expected = QJsonDocument::fromJson(json.readAll()).array();
    orvant::Status status;
    const exchange::Imported imported = read(Format::Gift, gift.readAll(), &status);
    QVERIFY2(status.ok(), qPrintable(status.message()));

    // Position in the imported questions. It moves on only for an expected entry that should have
    // come in, so categories and reported questions do not shift the pairing.
    size_t next = 0;
    int notCarried = 0;
    for (const QJsonValue &value : expected) {
        const QJsonObject q = value.toObject();
        const QString type = q["type"_L1].toString();
        // A category yields no question. It is checked just for having been noticed, and it does
        // not count as left out.
        if (type == "Category"_L1) {
            QVERIFY(!imported.category.isEmpty());
            continue;
        }
        int right = -1, rights = 0;
        const QJsonArray choices = q["choices"_L1].toArray();
        if (type == "MC"_L1) {
            for (qsizetype i = 0; i < choices.size(); ++i) {
                const QJsonObject c = choices[i].toObject();
                // The expected data marks a right choice either with a flag or with a weight of
                // 100. Two choices of weight 50 without the flag give no right answer at all, so
                // such a question is expected to be reported.
                if (c["isCorrect"_L1].toBool() || c["weight"_L1].toDouble() == 100) {
                    right = int(i);
                    ++rights;
                }
            }
        }
        // Types other than MC never raise the count of right answers, so this one condition turns
        // away all of them except TF, along with MC questions that have no right choice or
        // several.
        if (type != "TF"_L1 && rights != 1) {
            ++notCarried;
            continue;
        }
        // Checked before indexing, so that a reader that lost a question fails here with a message
        // and does not read past the end of the vector.
        QVERIFY2(next < imported.questions.size(), "a question is missing");
        const orvant::TDataBase &quest = imported.questions[next++];
        const QJsonObject stem = q["stem"_L1].toObject();
        // That grammar puts a space between the blank and the punctuation after it; Moodle
        // (and we) keep the text as written around the answers.
        static const QRegularExpression blank(u"_____ ([.,;:!?])"_s);
        // The replacement touches the expected side alone: "_____ ." becomes "_____.", while the
        // imported text is compared as it came.
        QCOMPARE(plain(quest.Quest),
                 plainOf(stem["text"_L1].toString(), stem["format"_L1].toString())
                     .replace(blank, u"_____\\1"_s));
        // A true/false question has no choices of its own in the expected data. The reader
        // supplies two fixed answers, the true one first, so a true statement has right answer 0
        // and a false one has 1.
        if (type == "TF"_L1) {
            QCOMPARE(quest.Answers.size(), size_t(2));
            QCOMPARE(plain(quest.Answers[0].Answer), u"Верно"_s);
            QCOMPARE(plain(quest.Answers[1].Answer), u"Неверно"_s);
            QCOMPARE(int(quest.RightAnswer), q["isTrue"_L1].toBool() ? 0 : 1);
        } else {
            QCOMPARE(quest.Answers.size(), size_t(choices.size()));
            for (qsizetype i = 0; i < choices.size(); ++i) {
                const QJsonObject text = choices[i].toObject()["text"_L1].toObject();
                QCOMPARE(plain(quest.Answers[size_t(i)].Answer),
                         plainOf(text["text"_L1].toString(), text["format"_L1].toString()));
            }
            QCOMPARE(int(quest.RightAnswer), right);
        }
        // The title is kept with the answers, cut to 63 characters. Sending the expected title
        // through the same 1251 encoding and back changes characters that encoding cannot hold in
        // the same way on both sides.
        const QString title = q["title"_L1].toString();
        QCOMPARE(quest.Answers[0].HelpDescription.toString(),
                 orvant::decode1251(orvant::encode1251(title.left(63))));
    }
    // The loop shows that no expected question is missing; this shows that no extra one came in.
    QCOMPARE(imported.questions.size(), next);
    // Counts the notes that stand for a whole question left out. Notes about feedback or partial
    // credit can end in the same words, so they are excluded by what they mention.
    const auto skipped =
        std::count_if(imported.report.begin(), imported.report.end(), [](const QString &line) {
            return line.endsWith(u"не переносится"_s) && !line.contains(u"отзыв"_s) &&
                   !line.contains(u"частичные"_s);
        });
    QCOMPARE(int(skipped), notCarried);
}

void TestExchange::giftDetails() {
    // A byte-order mark, CRLF, a multi-line answer, the \n escape, a long title cut at 63
    // characters and a category that names the base.
    const QString title(70, u'Я');
    // The 70 letters of the title take 140 bytes in UTF-8, so the expected cut at 63 shows that
    // characters are counted and not bytes. The doubled backslash puts a literal \n escape into
    // the file, while the line break inside the first answer is a real CRLF.
    const QByteArray gift =
        "\xEF\xBB\xBF$CATEGORY: $course$/top/Физика\r\n\r\n::" + title.toUtf8() +
        "::Строка\\nвторая {\r\n=первый\r\nответ ~второй}\r\n";
    orvant::Status status;
    exchange::Imported imported = read(Format::Gift, gift, &status);
    QVERIFY2(status.ok(), qPrintable(status.message()));
    // The last part of the category path becomes the name; $course$ and top are dropped.
    QCOMPARE(imported.category, u"Физика"_s);
    QCOMPARE(imported.questions.size(), size_t(1));
    const orvant::TDataBase &quest = imported.questions[0];
    QCOMPARE(quest.Quest.plainText(), u"Строка\nвторая"_s);
    // Without a format marker a text is Moodle's own format, where line breaks stay.
    QCOMPARE(quest.Answers[0].Answer.plainText(), u"первый\nответ"_s);
    // The second answer carries the title too, although it is not the right one.
    QCOMPARE(quest.Answers[1].HelpDescription.toString(), title.left(63));
    // Cutting the title is not reported.
    QVERIFY(imported.report.isEmpty());

    orvant::BaseDocument document;
    // The header has to be filled first, because the next call takes the imported data by move and
    // the category would no longer be dependable after it.
    exchange::setImportedHeader(document.Header, imported);
    exchange::appendImported(document, std::move(imported));
    QCOMPARE(document.Header.BaseName.toString(), u"Физика"_s);
    QCOMPARE(document.Header.BallSys, 5);
    QCOMPARE(document.Header.ValidBall, 3);
    QCOMPARE(document.Header.UsedQuestsNum, 1);
    QCOMPARE(document.Header.TimeAllMin + document.Header.TimeAllSec + document.Header.TimeOne, 0);

    // Special characters survive writing and reading back.
    orvant::BaseDocument special;
    // The reference points into the vector, so no further question may be added while it is in
    // use.
    orvant::TDataBase &q = special.Base.emplace_back();
    q.Quest.document()->setPlainText(u"a~b=c#d{e}f:g\\h\nвторая"_s);
    // At the start of a text "[html]" would be read as a format marker and "::" in the next answer
    // as the start of a title. Both must come back as ordinary characters.
    q.Answers.emplace_back().Answer.document()->setPlainText(u"[html] не формат"_s);
    q.Answers.emplace_back().Answer.document()->setPlainText(u"::нет::"_s);
    q.RightAnswer = 1;
    QByteArray out;
    QStringList report;
    QVERIFY(exchange::writeQuestions(Format::Gift, special, &out, &report).ok());
    const exchange::Imported back = read(Format::Gift, out, &status);
    QVERIFY2(status.ok(), qPrintable(status.message()));
    QCOMPARE(back.questions.size(), size_t(1));
    QCOMPARE(back.questions[0].Quest.plainText(), q.Quest.plainText());
    QCOMPARE(back.questions[0].Answers[0].Answer.plainText(), u"[html] не формат"_s);
    QCOMPARE(back.questions[0].Answers[1].Answer.plainText(), u"::нет::"_s);
    QCOMPARE(int(back.questions[0].RightAnswer), 1);
}

// A picture the file only links to cannot be kept; the question comes in and says so.
void TestExchange::linkedPicturesReported_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("bytes");
    // The picture is given by a web address, so its bytes are not in the file.
    QTest::newRow("gift") << int(Format::Gift)
                          << QByteArray("[html]Q <img src=\"http://example.org/a.png\"> "
                                        "{=a ~b}\n");
    // The text names an attached file, but the question holds no file element, so there is nothing
    // to take the picture from.
    QTest::newRow("moodle xml")
        << int(Format::MoodleXml)
        << QByteArray("<?xml version=\"1.0\"?><quiz><question type=\"multichoice\">"
                      "<name><text>N</text></name><questiontext format=\"html\"><text>"
                      "<![CDATA[Q <img src=\"@@PLUGINFILE@@/none.png\">]]></text>"
                      "</questiontext><single>true</single>"
                      "<answer fraction=\"100\"><text>a</text></answer>"
                      "<answer fraction=\"0\"><text>b</text></answer></question></quiz>");
}

void TestExchange::linkedPicturesReported() {
    QFETCH(int, format);
    QFETCH(QByteArray, bytes);
    orvant::Status status;
    const exchange::Imported imported = read(Format(format), bytes, &status);
    QVERIFY2(status.ok(), qPrintable(status.message()));
    QCOMPARE(imported.questions.size(), size_t(1));
    // One note in all: the missing picture must not lead to further notes about the same question.
    QCOMPARE(imported.report.size(), 1);
    QVERIFY2(imported.report[0].contains(u"картинки по ссылкам"_s), qPrintable(imported.report[0]));
}

void TestExchange::giftBroken_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("unclosed brace") << QByteArray("Q1 {=a ~b}\n\nQ2 {=a\n~b\n") << u"Строка 3:"_s;
    QTest::newRow("unclosed title") << QByteArray("\n::title Q {=a ~b}\n") << u"Строка 2:"_s;
    QTest::newRow("brace inside answers") << QByteArray("Q {=a {~b}\n") << u"Строка 1:"_s;
    QTest::newRow("text before answers") << QByteArray("Q {x =a ~b}\n") << u"Строка 1:"_s;
    // The weight stands on the third line of the file although its question begins on the first,
    // so the reader has to follow lines inside the braces as well.
    QTest::newRow("bad weight") << QByteArray("Q {\n=a\n~%x%b}\n") << u"Строка 3:"_s;
    QTest::newRow("not UTF-8") << QByteArray("Q {=a ~b}\n\nQ2 {=\xff ~b}\n") << u"Строка 3:"_s;
    // The length is given because the data contains zero bytes; without it the array would end at
    // the first of them.
    QTest::newRow("binary") << QByteArray("PK\x03\x04\0\0", 6) << u"Строка 1:"_s;
    // The syntax here is correct, so there is no line to blame and the message just says that no
    // question was found.
    QTest::newRow("no questions") << QByteArray("// only a comment\n") << u"нет ни одного"_s;
}

void TestExchange::giftBroken() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    orvant::Status status;
    const exchange::Imported imported = read(Format::Gift, bytes, &status);
    QVERIFY(!status.ok());
    QVERIFY2(status.message().startsWith(error) || status.message().contains(error),
             qPrintable(status.message()));
    // A file with an error is refused as a whole. The good question Q1 in the first row must not
    // come through either.
    QVERIFY(imported.questions.empty());
}

void TestExchange::aiken() {
    // The options use both a full stop and a bracket after the letter, and the second question has
    // two lines of text before its options.
    const QByteArray aiken = "Сколько будет 2+2?\nA. 3\nB) 4\nC. 5\nANSWER: B\n\n"
                             "Столица Франции?\nвторая строка\nA. Париж\nB. Лион\nANSWER: A\n";
    orvant::Status status;
    const exchange::Imported imported = read(Format::Aiken, aiken, &status);
    QVERIFY2(status.ok(), qPrintable(status.message()));
    QCOMPARE(imported.questions.size(), size_t(2));
    QCOMPARE(imported.questions[0].Quest.plainText(), u"Сколько будет 2+2?"_s);
    QCOMPARE(imported.questions[0].Answers.size(), size_t(3));
    QCOMPARE(imported.questions[0].Answers[1].Answer.plainText(), u"4"_s);
    // The letter is turned into an index counted from zero: B is 1, and A in the second question
    // is 0.
    QCOMPARE(int(imported.questions[0].RightAnswer), 1);
    QCOMPARE(imported.questions[1].Quest.plainText(), u"Столица Франции?\nвторая строка"_s);
    QCOMPARE(int(imported.questions[1].RightAnswer), 0);
}

void TestExchange::aikenBroken_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // With no ANSWER line the error names the line where the question began.
    QTest::newRow("no answer line") << QByteArray("Q\nA. a\nB. b\n") << u"Строка 1:"_s;
    QTest::newRow("answer not an option")
        << QByteArray("Q\nA. a\nB. b\nANSWER: C\n") << u"Строка 4:"_s;
    QTest::newRow("letter out of order")
        << QByteArray("Q\nA. a\nC. c\nANSWER: A\n") << u"Строка 3:"_s;
    QTest::newRow("no options") << QByteArray("Q\nANSWER: A\n") << u"Строка 2:"_s;
    QTest::newRow("blank inside") << QByteArray("Q\nA. a\n\nANSWER: A\n") << u"Строка 1:"_s;
    QTest::newRow("empty") << QByteArray("\n\n") << u"нет ни одного"_s;
}

void TestExchange::aikenBroken() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    orvant::Status status;
    read(Format::Aiken, bytes, &status);
    QVERIFY(!status.ok());
    QVERIFY2(status.message().contains(error), qPrintable(status.message()));
}

void TestExchange::moodleXml() {
    const QByteArray picture = png(5, 3, Qt::blue).toBase64();
    // The sample mixes two questions that can be kept with two that cannot. The picture is linked
    // as pic%201.png while the attached file is called "pic 1.png", so the link has to be decoded
    // before the two match. The report is checked for a line number in this text, so adding or
    // removing lines above the short answer question changes the expected value.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<quiz>
  <question type="category"><category><text>$course$/top/Default for A//B</text></category></question>
  <question type="multichoice">
    <name><text>Цвета</text></name>
    <questiontext format="html"><text><![CDATA[<p>Какой <b>цвет</b>? <img src="@@PLUGINFILE@@/pic%201.png"></p>]]></text>
      <file name="pic 1.png" path="/" encoding="base64">)" +
                           picture + R"(</file></questiontext>
    <single>true</single>
    <answer fraction="0" format="plain_text"><text>красный</text><feedback><text>нет</text></feedback></answer>
    <answer fraction="100" format="moodle_auto_format"><text>синий</text></answer>
    <answer fraction="0" format="markdown"><text>*зелёный*</text></answer>
  </question>
  <question type="truefalse">
    <name><text>TF</text></name>
    <questiontext format="plain_text"><text>Земля круглая</text></questiontext>
    <answer fraction="100"><text>true</text></answer><answer fraction="0"><text>false</text></answer>
  </question>
  <question type="shortanswer"><name><text>Краткий</text></name>
    <questiontext format="html"><text>?</text></questiontext><answer fraction="100"><text>x</text></answer></question>
  <question type="multichoice"><name><text>Много</text></name><single>false</single>
    <questiontext format="html"><text>?</text></questiontext>
    <answer fraction="50"><text>a</text></answer><answer fraction="50"><text>b</text></answer></question>
</quiz>
)";
    orvant::Status status;
    const exchange::Imported imported = read(Format::MoodleXml, xml, &status);
    QVERIFY2(status.ok(), qPrintable(status.message()));
    // A single slash separates the parts of the path and a doubled one stands for a slash in a
    // name, so "A//B" becomes "A/B" and is not split.
    QCOMPARE(imported.category, u"Default for A/B"_s);
    QCOMPARE(imported.questions.size(), size_t(2));
    const orvant::TDataBase &mc = imported.questions[0];
    QCOMPARE(plain(mc.Quest), u"Какой цвет?"_s);
    // look() writes a bold letter as "цb|", so finding it shows that the emphasis survived and not
    // just the word.
    QVERIFY(look(*mc.Quest.document()).contains(u"ц"_s + u"b|"_s));
    // The size 5×3 is that of the attached picture, so its bytes were found and decoded.
    QVERIFY(look(*mc.Quest.document()).contains(u"[img 5x3]"_s));
    QCOMPARE(mc.Answers.size(), size_t(3));
    QCOMPARE(plain(mc.Answers[2].Answer), u"зелёный"_s);
    QVERIFY(mc.Answers[2].Answer.document()->begin().begin().fragment().charFormat().fontItalic());
    QCOMPARE(int(mc.RightAnswer), 1);
    QCOMPARE(mc.Answers[0].HelpDescription.toString(), u"Цвета"_s);
    // The answer is looked up through the stored index, which checks the index and the replaced
    // text "true" together.
    QCOMPARE(plain(imported.questions[1].Answers[int(imported.questions[1].RightAnswer)].Answer),
             u"Верно"_s);
    const QString report = imported.report.join(u'\n');
    QVERIFY2(report.contains(u"«Краткий»: вопрос с кратким ответом не переносится"_s),
             qPrintable(report));
    QVERIFY2(report.contains(u"«Много»: вопрос с несколькими правильными ответами"_s),
             qPrintable(report));
    // Feedback is lost while its question still comes in, so a note in the report does not always
    // mean a missing question.
    QVERIFY2(report.contains(u"«Цвета»: отзывы"_s), qPrintable(report));
    // Each note says where in the file the question stands.
    QVERIFY2(report.contains(u"строка 18, «Краткий»"_s), qPrintable(report));
}

void TestExchange::moodleBroken_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // The closing quiz tag arrives while the question is still open, and the error names the line
    // of that tag.
    QTest::newRow("unclosed") << QByteArray("<quiz>\n<question type=\"multichoice\">\n</quiz>\n")
                              << u"Строка 3:"_s;
    QTest::newRow("not a quiz") << QByteArray("<?xml version=\"1.0\"?>\n<html/>") << u"Строка 2:"_s;
    QTest::newRow("not XML") << QByteArray("Q {=a ~b}") << u"Строка 1:"_s;
    QTest::newRow("no questions") << QByteArray("<quiz></quiz>") << u"нет ни одного"_s;
    // The elements are never closed, so this input is also incomplete. The test expects the
    // complaint about depth, which means the reader has to stop on the way down and not at the end
    // of the data.
    QByteArray deep = "<quiz><question type=\"essay\">";
    for (int i = 0; i < 100; ++i)
        deep += "<a>";
    QTest::newRow("deep XML") << deep << u"вложены глубже"_s;
}

void TestExchange::moodleBroken() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    orvant::Status status;
    read(Format::MoodleXml, bytes, &status);
    QVERIFY(!status.ok());
    QVERIFY2(status.message().contains(error), qPrintable(status.message()));
}

void TestExchange::roundTrip_data() {
    QTest::addColumn<Format>("format");
    // Aiken holds plain text only, so for it just the texts and the right answers are compared.
    QTest::addColumn<bool>("keepsLook");
    QTest::newRow("GIFT") << Format::Gift << true;
    QTest::newRow("Aiken") << Format::Aiken << false;
    QTest::newRow("Moodle XML") << Format::MoodleXml << true;
}

// The demo base (with a picture) to each format and back keeps every text and right answer,
// GIFT and Moodle XML also the look; what we wrote reads back and writes again byte for byte.
void TestExchange::roundTrip() {
    QFETCH(Format, format);
    QFETCH(bool, keepsLook);
    const orvant::BaseDocument demo = demoBase();
    QByteArray written;
    QStringList report;
    QVERIFY(exchange::writeQuestions(format, demo, &written, &report).ok());
    if (format == Format::MoodleXml)
        QVERIFY_XMLLINT(written);
    orvant::Status status;
    exchange::Imported back = read(format, written, &status);
    QVERIFY2(status.ok(), qPrintable(status.message()));
    // What our own writer produced must give the reader nothing to complain about. Notes made
    // while writing are not checked here, since the demo base holds things the formats have no
    // place for.
    QVERIFY2(back.report.isEmpty(), qPrintable(back.report.join(u'\n')));
    QCOMPARE(back.questions.size(), demo.Base.size());
    for (size_t q = 0; q < demo.Base.size(); ++q) {
        const orvant::TDataBase &was = demo.Base[q];
        const orvant::TDataBase &is = back.questions[q];
        QCOMPARE(plain(is.Quest), plain(was.Quest));
        QCOMPARE(is.RightAnswer, was.RightAnswer);
        QCOMPARE(is.Answers.size(), was.Answers.size());
        // The look is compared as well as the text, because plain() would not notice lost bold,
        // colours, lists or pictures.
        if (keepsLook)
            QCOMPARE(look(*is.Quest.document()), look(*was.Quest.document()));
        for (size_t a = 0; a < was.Answers.size(); ++a) {
            QCOMPARE(plain(is.Answers[a].Answer), plain(was.Answers[a].Answer));
            if (keepsLook)
                QCOMPARE(look(*is.Answers[a].Answer.document()),
                         look(*was.Answers[a].Answer.document()));
        }
    }
    // Also through a saved base: what the editor would keep of the imported questions.
    orvant::BaseDocument base;
    // The same order as in an import: the header first, since adding the questions empties the
    // imported data.
    exchange::setImportedHeader(base.Header, back);
    exchange::appendImported(base, std::move(back));
    QByteArray image;
    QVERIFY(orvant::saveBaseToBytes(base, &image).ok());
    orvant::BaseDocument loaded;
    QVERIFY(orvant::loadBaseFromBytes(image, loaded).ok());
    // The saved and reloaded base must write the same bytes as the demo base did. This catches
    // losses in saving and loading as well as differences between writer and reader that the
    // comparisons above do not see. The notes of the second writing may differ and are ignored.
    QByteArray again;
    QStringList ignored;
    QVERIFY(exchange::writeQuestions(format, loaded, &again, &ignored).ok());
    QCOMPARE(again, written);
}

// Each writer's output, byte for byte, against a file checked by hand against the format
// (tests/data/exchange/README.md), so that a fault our reader mirrors is still caught.
void TestExchange::goldenExport_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("golden");
    QTest::newRow("GIFT") << Format::Gift << u"goldenExport.gift"_s;
    QTest::newRow("Aiken") << Format::Aiken << u"goldenExport.txt"_s;
    QTest::newRow("Moodle XML") << Format::MoodleXml << u"goldenExport.xml"_s;
}

void TestExchange::goldenExport() {
    QFETCH(Format, format);
    QFETCH(QString, golden);
    QByteArray written;
    QStringList report;
    QVERIFY(exchange::writeQuestions(format, goldenBase(), &written, &report).ok());
    const QString path = QStringLiteral(ORVANT_TEST_DATA "/exchange/") + golden;
    // With this variable set the file is replaced by the current output and then compared with
    // itself, so such a run passes whatever was written. The new file has to be checked by hand
    // before it is kept.
    if (qEnvironmentVariableIsSet("ORVANT_WRITE_GOLDEN"))
        writeFile(path, written);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray expected = file.readAll();
    // Prints the whole output as readable text before the comparison fails, which is easier to
    // follow than differing bytes.
    if (written != expected)
        qWarning().noquote() << "written:\n" << QString::fromUtf8(written);
    QCOMPARE(written, expected);
}

void TestExchange::exportReports() {
    orvant::BaseDocument document;
    // Adding a question can move the earlier ones in memory, so the work on each reference below
    // is finished before the next emplace_back.
    orvant::TDataBase &q = document.Base.emplace_back();
    q.Quest.document()->setHtml(u"<b>жирный</b> вопрос"_s);
    orvant::TAnswer &a = q.Answers.emplace_back();
    a.Answer.document()->setPlainText(u"ответ"_s);
    a.HelpSection.setString(u"topic"_s);
    orvant::TDataBase &none = document.Base.emplace_back();
    none.Quest.document()->setPlainText(u"без ответов"_s);
    orvant::TDataBase &wrong = document.Base.emplace_back();
    wrong.Quest.document()->setPlainText(u"нет верного"_s);
    wrong.Answers.emplace_back();
    // The question has one answer, so index 5 points at none and the question counts as having no
    // right answer.
    wrong.RightAnswer = 5;

    for (Format format : {Format::Gift, Format::Aiken, Format::MoodleXml}) {
        QByteArray out;
        QStringList report;
        QVERIFY(exchange::writeQuestions(format, document, &out, &report).ok());
        if (format == Format::MoodleXml)
            QVERIFY_XMLLINT(out);
        const QString all = report.join(u'\n');
        QVERIFY2(all.contains(u"вопрос 1 «жирный вопрос»: темы справки"_s), qPrintable(all));
        QVERIFY2(all.contains(u"вопрос 2 «без ответов»: у вопроса нет ответов"_s), qPrintable(all));
        QVERIFY2(all.contains(u"вопрос 3 «нет верного»: у вопроса нет правильного ответа"_s),
                 qPrintable(all));
        // The bold word is lost in Aiken alone. Comparing two truth values also checks that GIFT
        // and Moodle XML do not report a loss that did not happen.
        QCOMPARE(all.contains(u"оформление"_s), format == Format::Aiken);
        // The two faulty questions are left out and the first is written in spite of its notes, so
        // one question reads back.
        QCOMPARE(read(format, out).questions.size(), size_t(1));
    }
}

// Characters XML cannot hold and questions past the file limit are reported, never dropped
// silently; what is written reads back.
void TestExchange::exportLeavesOutWhatItCannotWrite() {
    orvant::BaseDocument document;
    // Gives a question with two short answers. The right answer stays at its default, since what
    // matters here is the question text.
    const auto add = [&](const QString &text) {
        orvant::TDataBase &quest = document.Base.emplace_back();
        quest.Quest.document()->setPlainText(text);
        quest.Answers.emplace_back().Answer.document()->setPlainText(u"a"_s);
        quest.Answers.emplace_back().Answer.document()->setPlainText(u"b"_s);
    };
    // XML 1.0 allows none of the four characters between Q and E, not even as a numeric reference,
    // so the writer has to drop them and say so.
    add(u"Q"_s + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0x1) + QChar(0x1F) + u"E"_s);
    QByteArray out;
    QStringList report;
    QVERIFY(exchange::writeQuestions(Format::MoodleXml, document, &out, &report).ok());
    QVERIFY2(report.join(u'\n').contains(u"символы, которых не бывает в XML"_s),
             qPrintable(report.join(u'\n')));
    orvant::Status status;
    exchange::Imported back = read(Format::MoodleXml, out, &status);
    QVERIFY2(status.ok(), qPrintable(status.message()));
    QCOMPARE(plain(back.questions[0].Quest), u"QE"_s);

    // 70 questions of 1 MiB: the export stops before 64 MiB and says which it left out.
    document.Base.clear();
    // Plain Latin letters take one byte each in UTF-8, so a text of 1024 × 1024 characters is 1
    // MiB in the file and 70 of them are sure to pass the limit.
    for (int i = 0; i < 70; ++i)
        add(QString(1024 * 1024, QChar(u'a' + i % 26)));
    for (Format format : {Format::Gift, Format::Aiken, Format::MoodleXml}) {
        // Emptied for each format, or a note left by the previous one could satisfy the check
        // below.
        report.clear();
        QVERIFY(exchange::writeQuestions(format, document, &out, &report).ok());
        QVERIFY(out.size() <= exchange::MaxFileSize);
        QVERIFY2(report.join(u'\n').contains(u"не записаны: файл вышел бы больше 64 МиБ"_s),
                 qPrintable(report.join(u'\n')));
        back = read(format, out, &status);
        QVERIFY2(status.ok(), qPrintable(status.message()));
        // Fewer than 70 shows that something was left out. At least 60 shows that the writer came
        // close to the limit and did not give up early.
        QVERIFY(back.questions.size() >= 60 && back.questions.size() < 70);
    }
}

void TestExchange::hostile_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // One byte over the limit, the smallest size that has to be refused.
    QTest::newRow("huge GIFT") << Format::Gift << QByteArray(exchange::MaxFileSize + 1, 'a')
                               << u"больше 64 МиБ"_s;
    // The elements are deep inside a GIFT text that is otherwise correct, so the limit on HTML is
    // tested apart from the one on XML.
    QByteArray deep = "[html]";
    for (int i = 0; i < 5000; ++i)
        deep += "<div>";
    QTest::newRow("deep HTML") << Format::Gift << deep + " {=a ~b}" << u"Строка 1: элементы HTML"_s;
    // A PNG header that claims 60000 × 60000 pixels.
    QByteArray claim = png(1, 1, Qt::white);
    // In a PNG the width and height stand at bytes 16 to 23, after the 8 byte signature and the
    // length and type of the first chunk. The hex value ea60 is 60000.
    claim.replace(16, 8, QByteArray::fromHex("0000ea600000ea60"));
    // The checksum covers the type and the 13 bytes of data, 17 bytes from offset 12, and follows
    // them at offset 29. It is computed anew so that the picture is refused for its size and not
    // for a damaged header.
    claim.replace(29, 4, crc32(claim.mid(12, 17)));
    QTest::newRow("picture claims gigapixels")
        << Format::MoodleXml
        << "<quiz><question type=\"multichoice\"><single>true</single>\n<questiontext "
           "format=\"html\"><text>&lt;img src=\"@@PLUGINFILE@@/p.png\"&gt;</text><file "
           "name=\"p.png\" "
           "encoding=\"base64\">" +
               claim.toBase64() +
               "</file></questiontext><answer "
               "fraction=\"100\"><text>a</text></answer></question></quiz>"
        << u"Строка 2: картинка 60000×60000"_s;
    // Four base64 characters carry three bytes, so this data decodes to one and a half times the
    // picture limit. At the 16 MiB the message names that is 24 MiB from 32 MiB of text, still
    // below the file limit, so the picture check is the one that answers.
    QTest::newRow("picture too many bytes")
        << Format::Gift
        << "[html]<img src=\"data:image/png;base64," +
               QByteArray(exchange::MaxPictureBytes * 2, 'A') + "\"> {=a ~b}"
        << u"больше 16 МиБ"_s;
}

void TestExchange::hostile() {
    QFETCH(Format, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    orvant::Status status;
    const exchange::Imported imported = read(format, bytes, &status);
    QVERIFY(!status.ok());
    QVERIFY2(status.message().contains(error), qPrintable(status.message()));
    // A refused file must not leave part of its questions in the result.
    QVERIFY(imported.questions.empty());
}

void TestExchange::otbtoolImportExport() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString demo = QStringLiteral(ORVANT_BINARY_DIR "/examples/demo.otb");
    const QString gift = dir.filePath(u"demo.gift"_s);
    const QString xml = dir.filePath(u"out.xml"_s);
    const QString otb = dir.filePath(u"back.otb"_s);

    // Help topics cannot go out: reported, exit 3.
    Run run = otbtool({u"export"_s, demo, gift});
    // Exit code 3 means that the work was done but something was left out. The file is written and
    // used in the next step.
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(u"темы справки ответов не переносятся"_s), qPrintable(run.err));
    // The scale and pass mark come from the command line because the GIFT file does not carry
    // them.
    run = otbtool({u"import"_s, gift, otb, u"--scale"_s, u"10"_s, u"--pass"_s, u"6"_s});
    QCOMPARE(run.exitCode, 0);
    orvant::BaseDocument back;
    QVERIFY(orvant::LoadBase(otb, back).ok());
    QCOMPARE(back.Base.size(), size_t(10));
    QCOMPARE(back.Header.BallSys, 10);
    QCOMPARE(back.Header.ValidBall, 6);
    // All ten imported questions are set to be used.
    QCOMPARE(back.Header.UsedQuestsNum, 10);
    // The name of the demo base survived the way through GIFT, where the category line can hold
    // it.
    QVERIFY(back.Header.BaseName.toString().startsWith(u"Алгебра"_s));
    // The format given overrides the extension; the header's scale cannot go out: exit 3.
    run = otbtool({u"export"_s, otb, dir.filePath(u"x.dat"_s), u"--format"_s, u"moodle"_s});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(u"шкала оценок (10) и проходная оценка (6)"_s), qPrintable(run.err));
    QFile dat(dir.filePath(u"x.dat"_s));
    QVERIFY(dat.open(QIODevice::ReadOnly) && dat.size() > 0);
    QVERIFY_XMLLINT(dat.readAll());

    // Something reported on import: exit 3, the rest imported.
    writeFile(dir.filePath(u"mixed.gift"_s), "::A::Q {=a ~b}\n\n::B::Short {=x}\n");
    run = otbtool({u"import"_s, dir.filePath(u"mixed.gift"_s), otb});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(u"строка 3, «B»: вопрос с кратким ответом не переносится"_s),
             qPrintable(run.err));

    // A broken file: exit 1, a clear error, nothing written.
    writeFile(dir.filePath(u"broken.xml"_s), "<quiz><question>\n");
    // The target is the one path not written to so far. The check below could not tell anything
    // from back.otb, which exists from the earlier imports.
    run = otbtool({u"import"_s, dir.filePath(u"broken.xml"_s), xml});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"Строка"_s), qPrintable(run.err));
    QVERIFY(!QFile::exists(xml));
    // No such file was written, and its extension names no format.
    run = otbtool({u"import"_s, dir.filePath(u"mixed.dat"_s), otb});
    QCOMPARE(run.exitCode, 1);
    // A scale of 10 was accepted above and 11 is not. A bad option value gives exit code 2, apart
    // from the 1 of a file that cannot be read.
    run = otbtool({u"import"_s, gift, otb, u"--scale"_s, u"11"_s});
    QCOMPARE(run.exitCode, 2);
}

// Encoded picture bytes. A PNG gets a comment chunk after its data (any re-encoding drops or
// moves it); a JPEG would come out of a re-encoding with other bytes anyway.
namespace {

// Makes a small picture in the given encoding, with one pixel of another colour so that it is not
// uniform.
QByteArray encodedPicture(const char *format) {
    QImage image(9, 6, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.setPixel(2, 3, qRgb(250, 10, 10));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    if (qstrcmp(format, "PNG") == 0) {
        // The zero byte after the keyword is part of the chunk, so the length is given: 7 letters,
        // the zero and 15 characters of text make 23.
        const QByteArray chunk = "tEXt" + QByteArray("Comment\0kept as it came", 23);
        QByteArray length(4, '\0');
        // The length field counts the data without the four letters of the type, 27 - 4 = 23,
        // which fits into the last of the four big-endian bytes.
        length[3] = char(chunk.size() - 4);
        // A PNG ends with an empty closing chunk of 12 bytes: length, type and checksum. The
        // comment has to go in front of it, and its checksum covers type and data but not the
        // length.
        bytes.insert(bytes.size() - 12, length + chunk + crc32(chunk));
    }
    return bytes;
}

} // namespace

void TestExchange::picturesKeepTheirBytes_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<bool>("asIs"); // else stored once as PNG
    // Both formats that can carry pictures are tried with the same three encodings. Aiken is plain
    // text and has no place for them.
    for (const auto &[format, name] :
         {std::pair{Format::Gift, "GIFT"}, std::pair{Format::MoodleXml, "Moodle XML"}}) {
        QTest::addRow("%s PNG", name) << int(format) << QByteArray("PNG") << true;
        QTest::addRow("%s JPEG", name) << int(format) << QByteArray("JPEG") << true;
        QTest::addRow("%s BMP", name) << int(format) << QByteArray("BMP") << false;
    }
}

// An imported picture reaches the base file in the bytes it came in (PNG, JPEG) or, in any
// other format, as PNG made once from it: nothing decodes and re-encodes it only to store it.
void TestExchange::picturesKeepTheirBytes() {
    QFETCH(int, format);
    QFETCH(QByteArray, encoding);
    QFETCH(bool, asIs);
    const QByteArray picture = encodedPicture(encoding.constData());
    // Makes sure that Qt can write and read this encoding here. A missing image plugin then fails
    // at this line and does not look like a fault of the import.
    QVERIFY(!QImage::fromData(picture).isNull());
    const QByteArray mime = "image/" + encoding.toLower();
    QByteArray file;
    // GIFT holds the picture inside the text as a data URL with its type. In Moodle XML it is an
    // attached file whose name ends in .img, so there the name says nothing about the encoding.
    if (Format(format) == Format::Gift) {
        file = "[html]<p>Что на картинке? <img src=\"data:" + mime + ";base64," +
               picture.toBase64() + "\"></p> {\n=квадрат\n~круг\n}\n";
    } else {
        file = R"(<?xml version="1.0" encoding="UTF-8"?>
<quiz><question type="multichoice"><name><text>К</text></name>
<questiontext format="html"><text><![CDATA[<p>Что? <img src="@@PLUGINFILE@@/p.img"></p>]]></text>
<file name="p.img" path="/" encoding="base64">)" +
               picture.toBase64() + R"(</file></questiontext>
<answer fraction="100"><text>квадрат</text></answer><answer fraction="0"><text>круг</text></answer>
</question></quiz>
)";
    }
    exchange::Imported imported;
    const orvant::Status status = exchange::readQuestions(Format(format), file, &imported);
    QVERIFY2(status.ok(), qPrintable(status.message()));
    orvant::BaseDocument document;
    // The header is filled before the imported data is moved into the document.
    exchange::setImportedHeader(document.Header, imported);
    exchange::appendImported(document, std::move(imported));
    QByteArray image;
    QVERIFY(orvant::saveBaseToBytes(document, &image));

    orvant::BaseDocument loaded;
    QVERIFY(orvant::loadBaseFromBytes(image, loaded));
    QCOMPARE(loaded.Base.size(), size_t(1));
    QList<QTextImageFormat> pictures;
    const QTextDocument &text = *loaded.Base[0].Quest.document();
    // Goes through all fragments of the question text and collects the image formats, since a
    // loaded picture keeps its bytes as a property of its format.
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                pictures.append(it.fragment().charFormat().toImageFormat());
    QCOMPARE(pictures.size(), 1);
    const QByteArray stored = pictures[0].property(rtf::ImageDataProperty).toByteArray();
    if (asIs) {
        // Compared as bytes and not as pixels: a re-encoded PNG would look the same but would have
        // lost its comment or moved it.
        QCOMPARE(stored, picture);
        QCOMPARE(pictures[0].property(rtf::ImageKindProperty).toString(),
                 QString::fromLatin1(encoding == "PNG" ? rtf::ImageKindPng : rtf::ImageKindJpeg));
    } else {
        // BMP is not kept as it came, so the stored bytes must begin with the PNG signature.
        QVERIFY(stored.startsWith("\x89PNG"));
        // PNG loses nothing, so the pixels have to agree exactly. Both are converted to one pixel
        // format first, because the two decoders may choose different ones for the same picture.
        QCOMPARE(QImage::fromData(stored).convertToFormat(QImage::Format_RGB32),
                 QImage::fromData(picture).convertToFormat(QImage::Format_RGB32));
    }
}

} // namespace orvant::testing

// The texts are QTextDocuments and need a GUI application object for fonts and layout, which this
// macro creates before it runs the tests. The moc output is included below because the class with
// Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(orvant::testing::TestExchange)

#include "tst_exchange.moc"
