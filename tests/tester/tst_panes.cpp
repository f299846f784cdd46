// The question and answer panes of the test program with content wider than they are.

#include "tests/tester/tester_fixture.h"

#include "rtf/rtf_reader.h"
#include "rtf/rtf_writer.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextTable>

namespace orvant::testing {

using namespace orvant::tester;

namespace {

// Two fixed columns of 320 px, as a file written with page-wide cells holds them.
QByteArray wideTable() {
    QTextDocument d;
    QTextTableFormat f;
    f.setColumnWidthConstraints(
        {QTextLength(QTextLength::FixedLength, 320), QTextLength(QTextLength::FixedLength, 320)});
    QTextTable *t = QTextCursor(&d).insertTable(2, 2, f);
    t->cellAt(0, 0).firstCursorPosition().insertText(u"слева"_s);
    t->cellAt(0, 1).firstCursorPosition().insertText(u"справа"_s);
    QByteArray rtf;
    rtf::write(d, &rtf);
    return rtf;
}

} // namespace

class TestPanes : public QObject {
    Q_OBJECT

private slots:
    // A table wider than its pane can be scrolled to its right edge in both panes; a pane
    // wide enough shows it without a scroll bar.
    void wideContentScrollsSideways() {
        Harness h;
        orvant::BaseDocument d = makeBase(2);
        const QByteArray table = wideTable();
        QVERIFY(d.Base[0].Quest.load(table));
        QVERIFY(d.Base[0].Answers[1].Answer.load(table));
        h.open(std::move(d));
        h.main()->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.main()));
        h.accept();
        for (const QString &name : {u"richQuest"_s, u"richAnswers"_s}) {
            QTextEdit *pane = h.in<QTextEdit>(h.main(), name);
            const qreal content = pane->document()->documentLayout()->documentSize().width();
            QVERIFY2(content > pane->viewport()->width(), qPrintable(name));
            QScrollBar *sideways = pane->horizontalScrollBar();
            QVERIFY2(sideways->isVisible(), qPrintable(name));
            // Far enough to bring the table's right edge into view.
            QVERIFY(sideways->maximum() + pane->viewport()->width() >= content - 1);
        }
        h.main()->resize(1400, h.main()->height());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!h.in<QTextEdit>(h.main(), u"richAnswers"_s)->horizontalScrollBar()->isVisible());
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestPanes)
#include "tst_panes.moc"
