/*
 * Checks how a RichText holder and CopyRich carry formatted text between bytes, holders and a live
 * QTextEdit. fill() builds one sample document that several tests save and reload or copy, so the
 * expected result is either that source or a freshly filled twin. The load and save tests go
 * through bytes and a status, while the copy tests start from a target that already has content,
 * to show that nothing of it survives. Tests share no state apart from the system clipboard, which
 * one of them sets and reads back.
 */
#include "base/rich_text.h"
#include "rtf/rtf_reader.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using orvant::CopyRich;
using orvant::RichText;

namespace {

// Tries the smallest RTF text on the reader. The tests that depend on real parsing call this first
// and skip themselves when it fails, instead of reporting a fault in RichText.
bool realReader() {
    QTextDocument d;
    return rtf::read("{\\rtf1 x}", &d).ok();
}

// The single red pixel in the centre of the 7x5 picture, at (3, 2), makes a pixel comparison
// notice a picture that was replaced by a flat one of the same size.
QImage picture() {
    QImage image(7, 5, QImage::Format_ARGB32);
    image.fill(qRgb(30, 60, 90));
    image.setPixel(3, 2, qRgb(255, 0, 0));
    return image;
}

// A question text with a bit of everything a teacher puts in one.
void fill(QTextDocument &d) {
    // The default font belongs to the document and not to any block or fragment, so a copy has to
    // carry it separately from the text.
    d.setDefaultFont(QFont(u"Times New Roman"_s, 14));
    QTextCursor c(&d);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setTopMargin(6);
    c.setBlockFormat(centred);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(Qt::darkBlue);
    c.insertText(u"Вопрос 1"_s, bold);
    // Both formats are passed explicitly because a plain insertBlock() would carry the centring
    // and the bold over from the title.
    c.insertBlock(QTextBlockFormat(), QTextCharFormat());
    c.insertText(u"Сколько будет 2"_s);
    QTextCharFormat sup;
    sup.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    c.insertText(u"10"_s, sup);
    // The empty format ends the superscript; without it the question mark would be raised along
    // with the 10.
    c.insertText(u"?"_s, QTextCharFormat());
    // An image fragment stores just the name "pic", and the pixels live in the document's
    // resources under that name. Copying the text alone would therefore lose the picture.
    d.addResource(QTextDocument::ImageResource, QUrl(u"pic"_s), picture());
    QTextImageFormat image;
    image.setName(u"pic"_s);
    image.setWidth(14);
    c.insertImage(image);
    // insertList() starts a new paragraph and makes it the first item. The insertBlock() after it
    // copies the block format and so adds a second item to the same list, which gives the two list
    // blocks that copyRichKeepsEverything counts.
    c.insertList(QTextListFormat::ListDecimal);
    c.insertText(u"один"_s);
    c.insertBlock();
    c.insertText(u"два"_s);
    // A fresh block format has no link to the list, so this paragraph leaves it and the table does
    // not become part of an item.
    c.insertBlock(QTextBlockFormat());
    QTextTable *table = c.insertTable(1, 2);
    table->cellAt(0, 0).firstCursorPosition().insertText(u"A"_s);
    table->cellAt(0, 1).firstCursorPosition().insertText(u"Б"_s);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data runs before its
// namesake and supplies the rows that QFETCH reads, by column name and exact type.
class TestRichText : public QObject {
    Q_OBJECT

private slots:
    void createSaveLoad();
    void loadsPlainTextAs1251_data();
    void loadsPlainTextAs1251();
    void loadedBytesSaveAsRtf_data();
    void loadedBytesSaveAsRtf();
    void failedLoadLeavesEmpty();
    void plainText();
    void move();
    void copyRichKeepsEverything();
    void copyRichLeavesClipboardAndUndoAlone();
    void copyRichKeepsFirstListItem_data();
    void copyRichKeepsFirstListItem();
    void copyRichLaysOutFirstParagraph_data();
    void copyRichLaysOutFirstParagraph();
};

void TestRichText::createSaveLoad() {
    RichText holder;
    QVERIFY(holder.isEmpty());
    QCOMPARE(holder.plainText(), QString());

    // The buffer is not empty beforehand, which shows that save() appends to what the caller has
    // and that an empty holder still writes an RTF header.
    QByteArray out = "prefix";
    QVERIFY(holder.save(&out).ok());
    QVERIFY(out.startsWith("prefix{\\rtf1\\ansi\\ansicpg1251"));
    QVERIFY(out.size() > 20);

    fill(*holder.document());
    QVERIFY(!holder.isEmpty());
    QByteArray rtf;
    QVERIFY(holder.save(&rtf).ok());
    holder.clear();
    QVERIFY(holder.isEmpty());
    // Clearing has to drop the resources as well as the text, or the pixels would stay in memory
    // under their old name.
    QVERIFY(holder.document()->resource(QTextDocument::ImageResource, QUrl(u"pic"_s)).isNull());

    if (!realReader())
        QSKIP("the RTF reader is not in the tree yet");
    RichText loaded;
    QVERIFY(loaded.load(rtf).ok());
    // The first holder was cleared above, so the expected text comes from a second run of fill().
    RichText original;
    fill(*original.document());
    QCOMPARE(loaded.plainText(), original.plainText());
    const QTextBlock first = loaded.document()->firstBlock();
    // The mask drops the vertical alignment bits, which share the same flags value.
    QCOMPARE(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(first.begin().fragment().charFormat().fontWeight(), int(QFont::Bold));
}

void TestRichText::loadsPlainTextAs1251_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // These are windows-1251 codes: 0xCF is П and 0xB9 is №. Read as Latin-1 or UTF-8 they would
    // not give the expected text.
    QTest::newRow("cyrillic") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2 \xb9 1") << u"Привет № 1"_s;
    // One letter short of the "{\\rtf" opening, so the bytes must come back as literal text, brace
    // and backslash included.
    QTest::newRow("looks like rtf but is not") << QByteArray("{\\rt") << u"{\\rt"_s;
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestRichText::loadsPlainTextAs1251() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    RichText holder;
    // The old text proves that load() replaces the content. It matters most for the empty row,
    // where a load that did nothing would leave "old" behind.
    holder.document()->setPlainText(u"old"_s);
    QVERIFY(holder.load(bytes).ok());
    QCOMPARE(holder.plainText(), text);
}

// A holder saves the bytes it was read from only when they are RTF; anything else (nothing
// at all, plain text, RTF with a damaged opening) is written as RTF of the same text.
void TestRichText::loadedBytesSaveAsRtf_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("keptAsIs");
    QTest::newRow("rtf") << QByteArray("{\\rtf1\\ansi \\b bold\\b0 text\\par\n}") << true;
    QTest::newRow("white space before rtf") << QByteArray(" \r\n{\\rtf1 x}") << true;
    QTest::newRow("plain text") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2") << false;
    // An empty array built from a pointer and a length is not null, unlike a default QByteArray,
    // and it must still be saved as RTF.
    QTest::newRow("empty, from a file") << QByteArray("", 0) << false;
    // With no brace in front this is plain text, so saving has to escape its backslashes and
    // closing brace for the same characters to be read back below.
    QTest::newRow("damaged opening") << QByteArray("\\rtf1\\ansi x}") << false;
}

void TestRichText::loadedBytesSaveAsRtf() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, keptAsIs);
    RichText holder;
    QVERIFY(holder.load(bytes).ok());
    const QString text = holder.plainText();
    QByteArray saved;
    QVERIFY(holder.save(&saved).ok());
    if (keptAsIs)
        QCOMPARE(saved, bytes);
    else
        QVERIFY2(saved.startsWith("{\\rtf"), saved.constData());
    // Reading the saved bytes again checks that the text survives in both cases, since the prefix
    // check alone would accept RTF with the wrong content.
    RichText back;
    QVERIFY(back.load(saved).ok());
    QCOMPARE(back.plainText(), text);
}

void TestRichText::failedLoadLeavesEmpty() {
    if (!realReader())
        QSKIP("the RTF reader is not in the tree yet");
    RichText holder;
    // The holder is filled first so that the final isEmpty() shows a failed load discarding the
    // previous content.
    fill(*holder.document());
    // It starts like RTF, so it is not plain text, but it is not RTF either.
    const QByteArray bytes = "{\\rtfbogus text}";
    const orvant::Status status = holder.load(bytes);
    if (status.ok())
        QSKIP("the reader accepts even this");
    QCOMPARE(status.message(), u"Failed to Load Stream"_s);
    QVERIFY(holder.isEmpty());
}

void TestRichText::plainText() {
    RichText holder;
    QTextCursor c(holder.document());
    // The line separator comes out as a newline, the no-break space is kept, and the picture
    // inserted next leaves no placeholder character. QTextDocument::toPlainText() would have
    // turned the no-break space into an ordinary one.
    c.insertText(u"one"_s + QChar(QChar::LineSeparator) + u"two\u00a0words"_s);
    c.insertImage(QImage(2, 2, QImage::Format_RGB32));
    c.insertBlock();
    c.insertText(u"three"_s);
    QCOMPARE(holder.plainText(), u"one\ntwo\u00a0words\nthree"_s);
}

void TestRichText::move() {
    RichText a;
    a.document()->setPlainText(u"a"_s);
    // The address is remembered because a move must hand over the same document object, not a copy
    // of it; both the move constructor and the move assignment are checked against it.
    const QTextDocument *document = a.document();
    RichText b(std::move(a));
    QCOMPARE(b.document(), document);
    QCOMPARE(b.plainText(), u"a"_s);

    RichText c;
    c.document()->setPlainText(u"c"_s);
    c = std::move(b);
    QCOMPARE(c.document(), document);
    QCOMPARE(c.plainText(), u"a"_s);

    // What is left behind is harmless: it reads as empty and can be given new content.
    QVERIFY(b.isEmpty());
    QCOMPARE(b.plainText(), QString());
    RichText d;
    CopyRich(b, d);
    QVERIFY(d.isEmpty());
    QVERIFY(b.load("text").ok());
    QCOMPARE(b.plainText(), u"text"_s);
}

void TestRichText::copyRichKeepsEverything() {
    RichText source;
    fill(*source.document());
    QTextEdit editor;
    editor.setHtml(u"<p>previous <b>question</b><img src=\"old\"></p>"_s);
    editor.document()->addResource(QTextDocument::ImageResource, QUrl(u"old"_s), picture());

    // The content makes two hops, from the holder to the editor's document and from there to a new
    // holder, so a loss in either direction shows up in the loop below.
    CopyRich(source, *editor.document());
    RichText back;
    CopyRich(*editor.document(), back);

    const QList<const QTextDocument *> copies = {editor.document(), back.document()};
    for (const QTextDocument *copy : copies) {
        // Qt's HTML names every format, font, list, table and picture the document has.
        QCOMPARE(copy->toHtml(), source.document()->toHtml());
        QCOMPARE(copy->defaultFont(), source.document()->defaultFont());
        // The HTML names the picture but does not contain its pixels, so they are compared
        // separately.
        QCOMPARE(copy->resource(QTextDocument::ImageResource, QUrl(u"pic"_s)).value<QImage>(),
                 picture());
        QVERIFY(copy->resource(QTextDocument::ImageResource, QUrl(u"old"_s)).isNull());
        QCOMPARE(copy->firstBlock().blockFormat(), source.document()->firstBlock().blockFormat());
        int lists = 0;
        for (QTextBlock b = copy->begin(); b.isValid(); b = b.next())
            lists += b.textList() != nullptr;
        QCOMPARE(lists, 2);
    }
    QVERIFY(!editor.toPlainText().contains(u"previous"_s));

    // A holder copied onto itself keeps its content.
    CopyRich(back, back);
    QCOMPARE(back.plainText(), source.plainText());
}

void TestRichText::copyRichLeavesClipboardAndUndoAlone() {
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(u"what the user copied"_s);

    QTextEdit editor;
    editor.setPlainText(u"previous question"_s);
    // setPlainText() resets the undo history, so an edit through a cursor is needed to have a step
    // that the copy must remove.
    QTextCursor(editor.document()).insertText(u"typed "_s);
    QVERIFY(editor.document()->isUndoAvailable());

    RichText source;
    fill(*source.document());
    CopyRich(source, *editor.document());

    QCOMPARE(clipboard->text(), u"what the user copied"_s);
    // A copy made by way of the clipboard would leave formatted data there, which the text
    // comparison alone might miss.
    QVERIFY(!clipboard->mimeData()->hasHtml());
    QVERIFY(!editor.document()->isUndoAvailable());
    QVERIFY(!editor.document()->isRedoAvailable());
    // With the history gone this must change nothing; otherwise undo could bring the previous
    // question back into the one now shown.
    editor.undo();
    QCOMPARE(editor.toPlainText(), source.document()->toPlainText());
    // The editor still records what the user does next.
    QVERIFY(editor.document()->isUndoRedoEnabled());
    QTextCursor(editor.document()).insertText(u"x"_s);
    QVERIFY(editor.document()->isUndoAvailable());
}

void TestRichText::copyRichKeepsFirstListItem_data() {
    QTest::addColumn<bool>("emptyFirst");
    QTest::newRow("text in the first item") << false;
    QTest::newRow("empty first item") << true;
}

// The first paragraph is where a copy joins the target's own, so its list must survive it.
void TestRichText::copyRichKeepsFirstListItem() {
    QFETCH(bool, emptyFirst);
    RichText source;
    QTextCursor c(source.document());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centred);
    // createList() turns the current paragraph into the first item without adding another, so the
    // list starts in the very first block, and insertBlock() below continues it.
    c.createList(QTextListFormat::ListDecimal);
    if (!emptyFirst)
        c.insertText(u"one"_s);
    c.insertBlock();
    c.insertText(u"two"_s);

    QTextEdit editor;
    // The target's own list is bulleted, so finding a decimal style afterwards proves that the
    // list came from the source.
    editor.setHtml(u"<ul><li>old list</li></ul>"_s);
    CopyRich(source, *editor.document());
    const QTextBlock first = editor.document()->firstBlock();
    QVERIFY(first.textList());
    QCOMPARE(first.textList(), first.next().textList());
    QCOMPARE(first.textList()->format().style(), QTextListFormat::ListDecimal);
    // The second paragraph is numbered "2." only if the first one is still counted as an item,
    // even when it is empty.
    QCOMPARE(first.textList()->itemText(first.next()), u"2."_s);
    QCOMPARE(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

void TestRichText::copyRichLaysOutFirstParagraph_data() {
    QTest::addColumn<bool>("emptyFirst");
    QTest::newRow("text in the first paragraph") << false;
    QTest::newRow("empty first paragraph") << true;
}

void TestRichText::copyRichLaysOutFirstParagraph() {
    QFETCH(bool, emptyFirst);
    RichText source;
    QTextCursor c(source.document());
    QTextCharFormat big;
    big.setFontPointSize(30);
    // An empty paragraph has no fragments, so its line height comes from the block's own character
    // format; the 30 points have to be set there too.
    c.setBlockCharFormat(big);
    if (!emptyFirst)
        c.insertText(u"first"_s, big);
    c.insertBlock(QTextBlockFormat(), QTextCharFormat());
    c.insertText(u"second"_s);

    QTextEdit editor;
    editor.resize(300, 200);
    editor.show();
    editor.setPlainText(u"previous"_s);
    // The editor is shown and its events are processed before the copy, so that the copy meets a
    // layout already at work on the old text.
    QCoreApplication::processEvents();
    CopyRich(source, *editor.document());
    QCoreApplication::processEvents();
    const QTextBlock first = editor.document()->firstBlock();
    QCOMPARE(first.charFormat().fontPointSize(), 30.0);
    QVERIFY(first.layout() && first.layout()->lineCount() > 0);
    // the empty line is as high as its 30 pt mark, the next one is not
    const qreal height = editor.document()->documentLayout()->blockBoundingRect(first).height();
    QVERIFY(height > editor.document()->documentLayout()->blockBoundingRect(first.next()).height());
}

} // namespace orvant::testing

// QTEST_MAIN creates the application object that QTextEdit and the clipboard need, so it cannot be
// swapped for the variant without a GUI.
QTEST_MAIN(orvant::testing::TestRichText)
#include "tst_rich_text.moc"
