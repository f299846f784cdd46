// Holders read from a base keep their bytes and build documents only when asked: what a base
// costs after LoadBase and SaveBase, what an unchanged text saves as, and that the writer
// leaves a document as it found it.

#include "base/base_file.h"
#include "exchange/exchange.h"
#include "exchange/exchange_text.h"
#include "rtf/rtf_reader.h"
#include "rtf/rtf_writer.h"
#include "tests/base/base_fixture.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace fixture;

namespace {

QByteArray rtfRecord(std::uint8_t tag, const QByteArray &text) {
    const QByteArray fixed = tag == 1 ? QByteArray(1, '\0') : QByteArray(128, '\0');
    return record(tag, std::int32_t(text.size()), fixed + text);
}

// RTF that the writer would not give back byte for byte: its own spacing, a word the reader
// skips and text after the closing brace.
QByteArray odd(int q) {
    return "  {\\rtf1\\ansi {\\*\\unknown x}\\b Question\\b0  " + QByteArray::number(q) +
           "\\par}tail";
}

QByteArray oddBase(int questions) {
    QByteArray image = header();
    for (int q = 0; q < questions; ++q) {
        image += rtfRecord(1, odd(q));
        image += rtfRecord(2, "{\\rtf1 yes}");
        image += rtfRecord(2, "plain no");
    }
    return image;
}

bool anyDocument(const BaseDocument &document) {
    for (const TDataBase &q : document.Base) {
        if (q.Quest.hasDocument())
            return true;
        for (const TAnswer &a : q.Answers)
            if (a.Answer.hasDocument())
                return true;
    }
    return false;
}

bool hasFrame(const QTextDocument &document) {
    const QList<QTextFormat> formats = document.allFormats();
    return std::any_of(formats.begin(), formats.end(),
                       [](const QTextFormat &f) { return f.isFrameFormat(); });
}

} // namespace

class TestLazyHolders : public QObject {
    Q_OBJECT

private slots:
    void loadBuildsNoDocument();
    void unchangedTextsSaveAsRead();
    void editedTextSavesFromDocument();
    void lateBrokenTextFailsAtLoad();
    void textsShareTheFileImage();
    void plainTextWithoutDocument();
    void writerAddsNoFrame();
    void writerStillWritesTables();
    void exportReadsOneTextAtATime_data();
    void exportReadsOneTextAtATime();
    void exportWithoutDocumentsIsTheSame_data();
    void exportWithoutDocumentsIsTheSame();
};

void TestLazyHolders::loadBuildsNoDocument() {
    BaseDocument document;
    QVERIFY(loadBaseFromBytes(oddBase(3), document).ok());
    QCOMPARE(document.Base.size(), std::size_t(3));
    QVERIFY(!anyDocument(document));
    QByteArray saved;
    QVERIFY(saveBaseToBytes(document, &saved).ok());
    QVERIFY(!anyDocument(document)); // saving leaves nothing behind
    // Showing a text elsewhere builds nothing in the holder either.
    QTextDocument shown;
    CopyRich(document.Base[1].Quest, shown);
    QCOMPARE(shown.toPlainText(), u"Question 1"_s);
    QVERIFY(!anyDocument(document));
}

void TestLazyHolders::unchangedTextsSaveAsRead() {
    const QByteArray image = oddBase(2);
    BaseDocument document;
    QVERIFY(loadBaseFromBytes(image, document).ok());
    // A look at a document keeps the holder unchanged.
    QCOMPARE(std::as_const(document.Base[0].Quest).document()->toPlainText(), u"Question 0"_s);
    QByteArray saved;
    QVERIFY(saveBaseToBytes(document, &saved).ok());
    // The RTF texts come back byte for byte; the plain-text answer is written as RTF.
    QVERIFY(saved.contains(odd(0)));
    QVERIFY(saved.contains(odd(1)));
    QVERIFY(saved.contains("{\\rtf1 yes}"));
    QVERIFY(!saved.contains(QByteArray(128, '\0') + "plain no"));
    BaseDocument again;
    QVERIFY(loadBaseFromBytes(saved, again).ok());
    QCOMPARE(describe(again), describe(document));
    QCOMPARE(again.Base[1].Answers[1].Answer.plainText(), u"plain no"_s);
}

void TestLazyHolders::editedTextSavesFromDocument() {
    BaseDocument document;
    QVERIFY(loadBaseFromBytes(oddBase(1), document).ok());
    QTextCursor(document.Base[0].Quest.document()).insertText(u"Новый "_s);
    QCOMPARE(document.Base[0].Quest.plainText(), u"Новый Question 0"_s);
    QByteArray saved;
    QVERIFY(saveBaseToBytes(document, &saved).ok());
    QVERIFY(!saved.contains(odd(0)));
    BaseDocument again;
    QVERIFY(loadBaseFromBytes(saved, again).ok());
    QCOMPARE(again.Base[0].Quest.plainText(), u"Новый Question 0"_s);
}

// The last text of the file is the broken one: the error still comes from LoadBase, and the
// open base stays as it was.
void TestLazyHolders::lateBrokenTextFailsAtLoad() {
    BaseDocument document;
    fillOpenBase(document);
    const QByteArray before = snapshot(document);
    const QByteArray image = oddBase(50) + rtfRecord(2, "{\\rtfx broken}");
    const Status status = loadBaseFromBytes(image, document);
    QCOMPARE(status.message(), u"Failed to Load Stream"_s);
    QCOMPARE(snapshot(document), before);
}

// A base's texts are most of its file: the holders share the file image instead of copying
// it (which doubled the memory of every program holding a large base), and keep it alive.
void TestLazyHolders::textsShareTheFileImage() {
    BaseDocument document;
    {
        const QByteArray image = oddBase(3);
        const char *const begin = image.constData();
        const char *const end = begin + image.size();
        QVERIFY(loadBaseFromBytes(image, document).ok());
        for (const TDataBase &q : document.Base) {
            QVERIFY(q.Quest.storedBytes().constData() >= begin);
            QVERIFY(q.Quest.storedBytes().constData() < end);
            for (const TAnswer &a : q.Answers) {
                QVERIFY(a.Answer.storedBytes().constData() >= begin);
                QVERIFY(a.Answer.storedBytes().constData() < end);
            }
        }
    }
    // The image has gone with its name; the texts still read and save as before.
    QCOMPARE(document.Base[2].Quest.plainText(), u"Question 2"_s);
    QCOMPARE(document.Base[2].Answers[1].Answer.plainText(), u"plain no"_s);
    QByteArray saved;
    QVERIFY(saveBaseToBytes(document, &saved).ok());
    QVERIFY(saved.contains(odd(2)));

    // An image that does not own its bytes may go before the texts: they are copied.
    const QByteArray owner = oddBase(1);
    BaseDocument copied;
    QVERIFY(
        loadBaseFromBytes(QByteArray::fromRawData(owner.constData(), owner.size()), copied).ok());
    const char *const text = copied.Base[0].Quest.storedBytes().constData();
    QVERIFY(text < owner.constData() || text >= owner.constData() + owner.size());
    QCOMPARE(copied.Base[0].Quest.storedBytes(), odd(0));
}

void TestLazyHolders::plainTextWithoutDocument() {
    RichText holder;
    QVERIFY(holder.load("{\\rtf1 a\\par b\\line c{\\pict\\pngblip 00}\\~d}").ok());
    QVERIFY(!holder.isEmpty());
    QCOMPARE(holder.plainText(), u"a\nb\nc\u00a0d"_s);
    QVERIFY(!holder.hasDocument());
    QCOMPARE(holder.plainText(),
             std::as_const(holder).document() ? u"a\nb\nc\u00a0d"_s : QString());

    RichText table;
    QVERIFY(table.load("{\\rtf1\\trowd\\cellx1000\\cellx2000 x\\cell y\\cell\\row}").ok());
    QTextDocument read;
    QVERIFY(rtf::read("{\\rtf1\\trowd\\cellx1000\\cellx2000 x\\cell y\\cell\\row}", &read).ok());
    RichText built;
    QVERIFY(built.load("{\\rtf1\\trowd\\cellx1000\\cellx2000 x\\cell y\\cell\\row}").ok());
    QVERIFY(built.document());
    QCOMPARE(table.plainText(), built.plainText());
    QVERIFY(!table.hasDocument());

    RichText empty;
    QVERIFY(empty.load("{\\rtf1}").ok());
    QVERIFY(empty.isEmpty());
    QVERIFY(!empty.hasDocument());
}

// rootFrame() on a document that has none makes one, and the document keeps it.
void TestLazyHolders::writerAddsNoFrame() {
    QTextDocument document;
    QVERIFY(rtf::read("{\\rtf1 a {\\b b}\\par c}", &document).ok());
    QVERIFY(!hasFrame(document));
    QByteArray out;
    QVERIFY(rtf::write(document, &out).ok());
    QVERIFY(!hasFrame(document));
    QTextDocument back;
    QVERIFY(rtf::read(out, &back).ok());
    QCOMPARE(back.toRawText(), document.toRawText());
}

void TestLazyHolders::writerStillWritesTables() {
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(u"before"_s);
    QTextTable *table = cursor.insertTable(1, 2);
    table->cellAt(0, 0).firstCursorPosition().insertText(u"x"_s);
    table->cellAt(0, 1).firstCursorPosition().insertText(u"y"_s);
    QByteArray out;
    QVERIFY(rtf::write(document, &out).ok());
    QVERIFY(out.contains("\\cell"));
    QTextDocument back;
    QVERIFY(rtf::read(out, &back).ok());
    QCOMPARE(back.toRawText(), document.toRawText());
}

void TestLazyHolders::exportReadsOneTextAtATime_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("GIFT") << int(exchange::Format::Gift);
    QTest::newRow("Moodle XML") << int(exchange::Format::MoodleXml);
    QTest::newRow("Aiken") << int(exchange::Format::Aiken);
}

// An export of a base read from a file reads each text that needs a document (here lists) into
// one for its conversion and frees it: never more than one at a time, none left in the holders,
// whatever the base's size. Texts without tables and lists build none at all.
void TestLazyHolders::exportReadsOneTextAtATime() {
    QFETCH(int, format);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(u"base.otb"_s);
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray image = oddBase(40);
    for (int q = 0; q < 3; ++q) {
        image += rtfRecord(1, "{\\rtf1{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}"
                              "Question in a list\\par}");
        image += rtfRecord(2, "{\\rtf1{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec}yes\\par}");
        image += rtfRecord(2, "plain no");
    }
    QVERIFY(file.write(image) > 0);
    file.close();
    BaseDocument document;
    QVERIFY(LoadBase(fileName, document).ok());

    ReadDocument::resetMostAlive();
    QByteArray out;
    QStringList report;
    QVERIFY(exchange::writeQuestions(exchange::Format(format), document, &out, &report).ok());
    QVERIFY(out.count("Question") >= 43); // every question written
    QVERIFY(!anyDocument(document));
    QCOMPARE(ReadDocument::alive(), 0);
    QCOMPARE(ReadDocument::mostAlive(), 1); // the texts were read, one by one

    // Without lists (or tables) no text needs a document.
    document.Base.resize(40);
    ReadDocument::resetMostAlive();
    QVERIFY(exchange::writeQuestions(exchange::Format(format), document, &out, &report).ok());
    QVERIFY(out.count("Question") >= 40);
    QCOMPARE(ReadDocument::mostAlive(), 0);

    // A text whose document was built is read from it, not built again.
    const QTextDocument *built = std::as_const(document.Base[5].Quest).document();
    ReadDocument::resetMostAlive();
    const ReadDocument read(document.Base[5].Quest);
    QCOMPARE(&*read, built);
    QCOMPARE(ReadDocument::mostAlive(), 0);
}

namespace {

QString dataUrl(const char *format) {
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).fillRect(2, 2, 5, 3, Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return u"data:image/%1;base64,"_s.arg(QString::fromLatin1(format).toLower()) +
           QString::fromLatin1(bytes.toBase64());
}

// Texts of every kind an export meets: imported HTML with everything clean HTML keeps, pictures
// as PNG and JPEG, tables and lists, plain texts, and every RTF file of the corpus.
BaseDocument exportCorpus() {
    BaseDocument base;
    base.Header.BaseName.setString(u"Корпус"_s);
    const auto add = [&](auto fill) {
        TDataBase &quest = base.Base.emplace_back();
        fill(quest.Quest);
        for (const QString &answer : {u"Да"_s, u"Нет, 50% & <меньше>"_s}) {
            TAnswer &a = quest.Answers.emplace_back();
            exchange::setPlainText(a.Answer, answer);
            a.HelpDescription.setString(u"тема"_s);
        }
    };
    const QString png = dataUrl("PNG"), jpeg = dataUrl("JPEG");
    const QString html[] = {
        u"<p>Что <b>верно</b> о <i>законах</i> Ньютона?<img src=\"%1\"></p>"_s.arg(png),
        u"<p style='text-align:center'>центр <u>подчёркнуто</u> <s>зачёркнуто</s> "
        u"x<sup>2</sup> H<sub>2</sub>O</p><p>второй <a href='https://example.org/?a=1&b=2'>ссылка"
        u"</a></p>"_s,
        u"<p><span style='color:#c00000'>красный</span> <span style='background-color:#ffff00'>"
        u"фон</span> <span style='font-size:20pt'>крупно</span> мелко</p>"_s,
        u"<p><img src=\"%1\" width=30> и <img src=\"%2\"><img src=\"%2\"></p>"_s.arg(jpeg, png),
        u"<ul><li>один</li><li>два</li></ul><ol><li>три</li></ol>"_s,
        u"<table border=1><tr><td>a</td><td>b<br>c</td></tr></table>после"_s,
        u"<p>a = b {и} 1:2 ~ 0,5 # \\ конец</p><p></p><p>после пустого</p>"_s,
    };
    for (const QString &text : html)
        add([&](RichText &holder) {
            QVERIFY(exchange::fillText(holder, text, exchange::TextFormat::Html).ok());
        });
    add([](RichText &holder) { exchange::setPlainText(holder, u"Просто\nтекст"_s); });
    QDirIterator files(QStringLiteral(ORVANT_CORPUS_DIR), {u"*.rtf"_s}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        add([&](RichText &holder) { QVERIFY(holder.load(bytes).ok()); });
    }
    return base;
}

} // namespace

void TestLazyHolders::exportWithoutDocumentsIsTheSame_data() {
    exportReadsOneTextAtATime_data();
}

// An export of a base read from a file reads most texts without a document; what it writes and
// reports is exactly what it writes and reports from every text's document.
void TestLazyHolders::exportWithoutDocumentsIsTheSame() {
    QFETCH(int, format);
    QByteArray image;
    QVERIFY(saveBaseToBytes(exportCorpus(), &image).ok());
    BaseDocument lazy;
    QVERIFY(loadBaseFromBytes(image, lazy).ok());
    QVERIFY(lazy.Base.size() > 50);
    QByteArray fromBytes, fromDocuments;
    QStringList reportFromBytes, reportFromDocuments;
    QVERIFY(exchange::writeQuestions(exchange::Format(format), lazy, &fromBytes, &reportFromBytes)
                .ok());
    QVERIFY(!anyDocument(lazy));
    for (const TDataBase &quest : lazy.Base) {
        (void)quest.Quest.document();
        for (const TAnswer &answer : quest.Answers)
            (void)answer.Answer.document();
    }
    QVERIFY(exchange::writeQuestions(exchange::Format(format), lazy, &fromDocuments,
                                     &reportFromDocuments)
                .ok());
    QCOMPARE(reportFromBytes, reportFromDocuments);
    if (fromBytes != fromDocuments) {
        const QList<QByteArray> a = fromBytes.split('\n'), b = fromDocuments.split('\n');
        for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
            QCOMPARE(a[i].left(300), b[i].left(300));
        QCOMPARE(a.size(), b.size());
    }
    QVERIFY(fromBytes.contains("image")); // pictures written
}

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestLazyHolders)
#include "tst_lazy_holders.moc"
