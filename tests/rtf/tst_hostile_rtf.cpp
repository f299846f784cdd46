// Texts made to exhaust the reader: each must be read, and laid out in a pane as wide as the
// test program's answer pane, within generous bounds of memory and processor time, measured
// in this process.

#include "hostile_child.h"
#include "rich_text.h"
#include "rtf_reader.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>
#include <QtTest>

using namespace Qt::StringLiterals;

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

QTEST_MAIN(TestHostileRtf)
#include "tst_hostile_rtf.moc"
