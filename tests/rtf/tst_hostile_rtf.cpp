// Texts made to exhaust the reader: each must be read, and laid out in a pane as wide as the
// test program's answer pane, within generous bounds of memory and processor time, measured
// in this process.

#include "base/rich_text.h"
#include "rtf/rtf_document.h"
#include "rtf/rtf_reader.h"
#include "rtf/rtf_writer.h"
#include "tests/support/hostile_child.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

// The answer pane of the test program's window at its first size.
constexpr int PaneWidth = 580;

QByteArray listItems(int n) {
    return "{\\rtf1{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext"
           "\\'01\\u8226 ?;}}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}" +
           QByteArray("\\pard\\ls1\\ilvl0 item\\par").repeated(n) + "}";
}

// A table nested depth levels deep, one cell per level.
QByteArray nested(int depth) {
    QByteArray rtf;
    for (int level = 1; level <= depth; ++level)
        rtf += "\\pard\\intbl\\itap" + QByteArray::number(level) + " x";
    for (int level = depth; level > 1; --level)
        rtf += "\\nestcell{\\*\\nesttableprops\\trowd\\cellx1000\\nestrow}";
    return rtf + "\\cell\\trowd\\cellx1000\\row";
}

int tableDepth(const QTextDocument &document) {
    int deepest = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        int depth = 0;
        for (QTextFrame *frame = document.frameAt(block.position()); frame && frame->parentFrame();
             frame = frame->parentFrame())
            depth += qobject_cast<QTextTable *>(frame) ? 1 : 0;
        deepest = qMax(deepest, depth);
    }
    return deepest;
}

} // namespace

class TestHostileRtf : public QObject {
    Q_OBJECT

private slots:
    void boundedCost_data();
    void boundedCost();
    void deepTablesKeepTheirText();
    void savedTablesBounded_data();
    void savedTablesBounded();
    void longWordWrapsAnywhere();
    void nulsAreDropped();
};

void TestHostileRtf::boundedCost_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("starts"); // what the text must begin with
    QTest::addColumn<int>("maxMiB");     // growth of the peak resident size
    QTest::addColumn<double>("maxCpu");  // seconds

    // Every result group of a field used to copy the field's whole link.
    QTest::newRow("one long link, many result groups")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x.org/") +
               QByteArray(100000, 'a') + "\"}" + QByteArray("{\\fldrslt b}").repeated(5000) + "}}"
        << u"bbb"_s << 150 << 10.0;
    // Each cost grew with the square of its count in Qt's format, table and list machinery.
    QTest::newRow("20,000 fonts") << hostile::fonts(20000) << u"xxx"_s << 300 << 4.0;
    QTest::newRow("20,000 table rows") << hostile::rows(20000) << u"\na\nb\na\nb"_s << 400 << 8.0;
    QTest::newRow("10,000 list items") << listItems(10000) << u"item\nitem"_s << 200 << 3.0;
    QTest::newRow("25,000 colliding colours") << hostile::colors(25000) << u"y\ny"_s << 300 << 4.0;
    // Qt lays out each level of nested tables about twice over.
    QTest::newRow("three tables nested 16 deep")
        << "{\\rtf1 " + nested(16).repeated(3) + "}" << u"\n"_s << 100 << 3.0;
    QTest::newRow("300 KB without a place to break")
        << "{\\rtf1 " + QByteArray(300000, 'a') + "}" << u"aaa"_s << 300 << 4.0;
}

void TestHostileRtf::boundedCost() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, starts);
    QFETCH(int, maxMiB);
    QFETCH(double, maxCpu);
    if (hostile::runRowInChild())
        return;
    const hostile::Usage before = hostile::usage();
    {
        QTextDocument document;
        QVERIFY(rtf::read(rtf, &document).ok());
        QVERIFY2(document.toPlainText().startsWith(starts),
                 qPrintable(document.toPlainText().left(20).toUtf8().toPercentEncoding()));
        // Shown the way both programs show a text.
        QTextEdit pane;
        pane.setReadOnly(true);
        pane.resize(PaneWidth, 200);
        pane.show();
        orvant::CopyRich(document, *pane.document());
        QVERIFY(pane.document()->documentLayout()->documentSize().height() > 0);
    }
    const hostile::Usage after = hostile::usage();
    hostile::report(before, after);
    const qint64 grownMiB = (after.peakKiB - before.peakKiB) / 1024;
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    QVERIFY2(grownMiB <= maxMiB * hostile::BoundScale,
             qPrintable(u"peak grew by %1 MiB"_s.arg(grownMiB)));
    QVERIFY2(cpu <= maxCpu * hostile::BoundScale, qPrintable(u"%1 s of processor time"_s.arg(cpu)));
}

// Tables a document may hold (made by HTML, pasted) are saved in bounded time and memory, no
// deeper than the reader reads them: what is written reads back as written.
void TestHostileRtf::savedTablesBounded_data() {
    QTest::addColumn<int>("depth");   // tables inside one another, one cell each
    QTest::addColumn<int>("rows");    // of the innermost table
    QTest::addColumn<int>("columns"); // of the innermost table
    QTest::addColumn<int>("maxMiB");
    QTest::addColumn<double>("maxCpu");
    QTest::newRow("3 levels") << 3 << 1 << 1 << 50 << 5.0;
    QTest::newRow("8 levels") << 8 << 1 << 1 << 50 << 5.0;
    QTest::newRow("20 levels") << 20 << 1 << 1 << 50 << 5.0;
    QTest::newRow("40 levels") << 40 << 1 << 1 << 50 << 5.0;
    QTest::newRow("20 levels, 20 by 20 cells inside") << 20 << 20 << 20 << 80 << 5.0;
    QTest::newRow("100,000 cells") << 1 << 1000 << 100 << 400 << 20.0;
}

void TestHostileRtf::savedTablesBounded() {
    QFETCH(int, depth);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, maxMiB);
    QFETCH(double, maxCpu);
    if (hostile::runRowInChild())
        return;
    QTextDocument document;
    {
        QTextCursor cursor(&document);
        for (int level = 1; level < depth; ++level) {
            cursor.insertText(u"уровень %1"_s.arg(level));
            cursor.insertTable(1, 1);
        }
        QTextTable *inner = cursor.insertTable(rows, columns);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c)
                inner->cellAt(r, c).firstCursorPosition().insertText(u"ячейка"_s);
        }
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(u"после"_s);
    }
    const hostile::Usage before = hostile::usage();
    QByteArray saved;
    QVERIFY(rtf::write(document, &saved).ok());
    const hostile::Usage after = hostile::usage();
    hostile::report(before, after);

    // No deeper than the reader reads.
    QVERIFY(!saved.contains("\\itap" + QByteArray::number(rtf::MaxTableDepth + 1)));
    QTextDocument back;
    QVERIFY(rtf::read(saved, &back).ok());
    QCOMPARE(tableDepth(back), qMin(depth, rtf::MaxTableDepth));
    const QString text = back.toPlainText();
    QCOMPARE(text.count(u"ячейка"_s), rows * columns);
    QCOMPARE(text.count(u"уровень"_s), depth - 1);
    QVERIFY(text.contains(u"после"_s));
    // Written again, it stays as it is.
    QByteArray again;
    QVERIFY(rtf::write(back, &again).ok());
    QTextDocument third;
    QVERIFY(rtf::read(again, &third).ok());
    QCOMPARE(third.toPlainText(), text);
    QCOMPARE(tableDepth(third), tableDepth(back));

    const qint64 grownMiB = (after.peakKiB - before.peakKiB) / 1024;
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    QVERIFY2(grownMiB <= maxMiB * hostile::BoundScale,
             qPrintable(u"peak grew by %1 MiB"_s.arg(grownMiB)));
    QVERIFY2(cpu <= maxCpu * hostile::BoundScale, qPrintable(u"%1 s of processor time"_s.arg(cpu)));
}

void TestHostileRtf::deepTablesKeepTheirText() {
    QTextDocument document;
    QVERIFY(rtf::read("{\\rtf1 " + nested(12) + "\\pard after}", &document).ok());
    QCOMPARE(tableDepth(document), 8);
    const QString text = document.toPlainText();
    QCOMPARE(text.count(u'x'), 12);
    QVERIFY(text.contains(u"after"_s));
}

void TestHostileRtf::longWordWrapsAnywhere() {
    const QByteArray rtf = "{\\rtf1 short words {\\b " + QByteArray(2000, 'a') + "} end}";
    QTextDocument document;
    QVERIFY(rtf::read(rtf, &document).ok());
    QTextEdit pane;
    pane.resize(PaneWidth, 200);
    orvant::CopyRich(document, *pane.document());
    QCOMPARE(pane.document()->defaultTextOption().wrapMode(), QTextOption::WrapAnywhere);
    QCOMPARE(pane.document()->toPlainText(), document.toPlainText()); // the text is unchanged
    QByteArray saved;
    orvant::RichText holder;
    orvant::CopyRich(*pane.document(), holder);
    QVERIFY(holder.save(&saved).ok());
    QVERIFY(saved.contains(QByteArray(2000, 'a')));

    // An ordinary text after it wraps at word boundaries again.
    QVERIFY(rtf::read("{\\rtf1 " + QByteArray("word ").repeated(2000) + "}", &document).ok());
    orvant::CopyRich(document, *pane.document());
    QCOMPARE(pane.document()->defaultTextOption().wrapMode(),
             QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void TestHostileRtf::nulsAreDropped() {
    QTextDocument document;
    QVERIFY(rtf::read(QByteArray("{\\rtf1 a\0b\\'00c}", 16), &document).ok());
    QCOMPARE(document.toPlainText(), u"abc"_s);
    QVERIFY(rtf::read(QByteArray("plain\0text", 10), &document).ok());
    QCOMPARE(document.toPlainText(), u"plaintext"_s);
}

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestHostileRtf)
#include "tst_hostile_rtf.moc"
