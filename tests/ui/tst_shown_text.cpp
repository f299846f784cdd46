// Texts too long to put on screen in time: a window shows their beginning and a notice, in
// bounded time and memory (each row measured in a child process), and the holder keeps the
// whole text.

#include "base/base_file.h"
#include "base/rich_text.h"
#include "tests/support/hostile_child.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextTable>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace orvant::testing {

class TestShownText : public QObject {
    Q_OBJECT

private slots:
    void shown_data() {
        QTest::addColumn<int>("lines");      // short lines of text
        QTest::addColumn<int>("lineLength"); // characters of each
        QTest::addColumn<bool>("table");     // the lines in one table of a column
        QTest::addColumn<bool>("cut");
        QTest::addColumn<int>("maxMiB");
        QTest::addColumn<double>("maxCpu");
        QTest::newRow("within the limits") << 1000 << 10 << false << false << 80 << 5.0;
        QTest::newRow("500,000 short lines") << 500'000 << 10 << false << true << 400 << 20.0;
        QTest::newRow("a line of 10 million characters")
            << 1 << 10'000'000 << false << true << 400 << 20.0;
        QTest::newRow("20,000 rows of a table") << 20'000 << 10 << true << true << 300 << 20.0;
    }

    void shown() {
        QFETCH(int, lines);
        QFETCH(int, lineLength);
        QFETCH(bool, table);
        QFETCH(bool, cut);
        QFETCH(int, maxMiB);
        QFETCH(double, maxCpu);
        if (hostile::runRowInChild())
            return;
        // Through a file, as a base brings it: the holder keeps bytes until asked.
        orvant::BaseDocument document;
        {
            orvant::BaseDocument made;
            auto &quest = made.Base.emplace_back();
            made.Base[0].Answers.emplace_back().Answer.document()->setPlainText(u"ответ"_s);
            QTextDocument *text = quest.Quest.document();
            QTextCursor cursor(text);
            cursor.insertText(u"начало"_s);
            QTextTable *rows = table ? cursor.insertTable(lines, 1) : nullptr;
            const QString line = QString(lineLength, u'ж');
            for (int i = 0; i < lines; ++i) {
                if (rows)
                    rows->cellAt(i, 0).firstCursorPosition().insertText(line);
                else
                    cursor.insertText(u'\n' + line);
            }
            QByteArray image;
            QVERIFY(orvant::saveBaseToBytes(made, &image));
            QVERIFY(orvant::loadBaseFromBytes(image, document));
        }
        hostile::resetPeak(); // making the base took its own memory
        const hostile::Usage before = hostile::usage();
        {
            QTextEdit pane;
            pane.setReadOnly(true);
            pane.resize(600, 300);
            pane.show();
            QCOMPARE(orvant::copyRichShown(document.Base[0].Quest, *pane.document()), cut);
            QVERIFY(pane.document()->documentLayout()->documentSize().height() > 0);
            QVERIFY(!pane.viewport()->grab().isNull());
            const QString shown = pane.toPlainText();
            QVERIFY(shown.startsWith(u"начало"_s));
            QCOMPARE(shown.endsWith(orvant::ShownTextNotice), cut);
            QVERIFY(pane.document()->blockCount() <= orvant::MaxShownTextLines + 2);
            QVERIFY(pane.document()->characterCount() <=
                    orvant::MaxShownTextChars + orvant::ShownTextNotice.size() + 2);
        }
        const hostile::Usage after = hostile::usage();
        hostile::report(before, after);
        // The text itself is whole, and so is what is saved of it.
        const QString whole = document.Base[0].Quest.document()->toPlainText();
        QCOMPARE(whole.count(u'ж'), qsizetype(lines) * lineLength);
        QVERIFY(!whole.contains(orvant::ShownTextNotice));

        const qint64 grownMiB = (after.peakKiB - before.peakKiB) / 1024;
        const double cpu = after.cpuSeconds - before.cpuSeconds;
        QVERIFY2(grownMiB <= maxMiB * hostile::BoundScale,
                 qPrintable(u"peak grew by %1 MiB"_s.arg(grownMiB)));
        QVERIFY2(cpu <= maxCpu * hostile::BoundScale,
                 qPrintable(u"%1 s of processor time"_s.arg(cpu)));
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestShownText)
#include "tst_shown_text.moc"
