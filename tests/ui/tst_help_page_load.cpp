// Large help pages are built off the GUI thread: the viewer's event loop keeps turning while
// they load, and every way elsewhere during a load (Back, Forward, links, another file, the
// window closed or destroyed) drops it, so a stale page never shows.

#include "ui/help_page_load.h"
#include "ui/help_window.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextList>
#include <QTextTable>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

// Turns the event loop until the page loading in window is on screen. A load that never
// ends shows as the suite's own time-out.
void waitLoaded(HelpViewerWindow &window) {
    while (window.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Lets every load, dropped ones too, run to its end and what it posted be handled.
void settleLoads() {
    helpPageLoadPool()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QByteArray shortLines(qsizetype bytes, const QByteArray &end = "\n") {
    QByteArray lines;
    for (int i = 0; lines.size() < bytes; ++i)
        lines += "строка " + QByteArray::number(i) + end;
    return lines;
}

} // namespace

class TestHelpPageLoad : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // A 3 MB page whose topic "deep" is far down.
    QString largePage() {
        return write(u"large.html"_s,
                     shortLines(3 * 1024 * 1024, "<br>\n")
                         .prepend("<p><a name=\"top\"></a>Начало</p>")
                         .replace("строка 150<br>", "<p><a name=\"deep\"></a>Глубоко</p>"));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        write(u"small.md"_s, "# Малая\n\nтекст\n");
    }

    void cleanup() { settleLoads(); }

    // The window answers while the page is built: an event posted right after the page was
    // asked for is handled before the page is on screen, and a timer of no delay turns.
    void eventLoopTurnsWhileLoading_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shows");
        QTest::addColumn<bool>("notice"); // shown with the notice of a page too large
        QTest::newRow("3 MB of HTML lines")
            << u"lines.html"_s << shortLines(3 * 1024 * 1024, "<br>\n") << u"строка 1"_s << true;
        QTest::newRow("3 MB of plain lines")
            << u"lines.txt"_s << shortLines(3 * 1024 * 1024) << u"строка 1\n"_s << true;
        QTest::newRow("3 MB of Markdown lines")
            << u"lines.md"_s << shortLines(3 * 1024 * 1024) << u"строка 1"_s << true;
        QByteArray cells = "<table>";
        for (int i = 0; i < 300; ++i)
            cells += "<tr>" + QByteArray("<td>ячейка</td>").repeated(50) + "</tr>";
        QTest::newRow("15000 cells")
            << u"cells.html"_s << cells + "</table><p>конец</p>" << u"конец"_s << false;
        QTest::newRow("2 M characters on one line")
            << u"line.txt"_s << QByteArray("слово ").repeated(350000) << u"слово"_s << true;
    }

    void eventLoopTurnsWhileLoading() {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shows);
        QFETCH(bool, notice);
        const QString path = write(file, bytes);
        QVERIFY(!path.isEmpty());
        HelpViewerWindow window;
        window.resize(640, 520);
        QSignalSpy loaded(&window, &HelpViewerWindow::pageLoaded);
        window.openFile(path, {}, file);
        window.present();
        QVERIFY(window.isLoading());
        QCOMPARE(window.currentPath(), path);
        QVERIFY(window.browser()->toPlainText().contains(
            u"Загружается страница справки «%1»"_s.arg(file)));

        bool handled = false;
        bool loadingWhenHandled = false;
        QMetaObject::invokeMethod(
            &window,
            [&] {
                handled = true;
                loadingWhenHandled = window.isLoading();
            },
            Qt::QueuedConnection);
        int turnsWhileLoading = 0;
        QTimer turn;
        turn.setInterval(0);
        connect(&turn, &QTimer::timeout, &window, [&] {
            if (window.isLoading())
                ++turnsWhileLoading;
        });
        turn.start();
        waitLoaded(window);
        turn.stop();
        QVERIFY(handled);
        QVERIFY(loadingWhenHandled);
        QVERIFY(turnsWhileLoading > 0);
        QCOMPARE(loaded.size(), 1);

        QTextBrowser *browser = window.browser();
        QVERIFY(browser->toPlainText().contains(shows));
        QVERIFY(!browser->toPlainText().contains(u"Загружается"_s));
        QCOMPARE(window.currentPath(), path);
        QCOMPARE(window.windowTitle(), u"Справка — "_s + file);
        QCOMPARE(!window.notice().isEmpty(), notice);
        QCOMPARE(browser->textCursor().position(), 0);
        // Laid out and painted on the GUI thread it now lives in.
        QCOMPARE(browser->document()->thread(), window.thread());
        QVERIFY(browser->document()->documentLayout()->documentSize().height() > 0);
        QVERIFY(!browser->viewport()->grab().isNull());
    }

    // Asked to, the window builds every page at once, as it does small ones.
    void blockingWhenAsked() {
        const QString path = largePage();
        HelpViewerWindow window;
        window.setBackgroundLoadFrom(-1);
        window.openFile(path, u"deep"_s, u"large.html"_s);
        QVERIFY(!window.isLoading());
        QCOMPARE(window.browser()->textCursor().block().text().left(7), u"Глубоко"_s);
    }

    // What happens when the user goes elsewhere while the large page loads; afterwards every
    // load has ended and what it posted has been handled.
    void goingElsewhereWhileLoading_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("path");    // the page then on screen (file name)
        QTest::addColumn<QString>("anchor");  // its topic
        QTest::addColumn<QString>("text");    // the start of the line the cursor is on
        QTest::addColumn<QString>("message"); // or the message shown
        QTest::addColumn<int>("loaded");      // pageLoaded signals
        QTest::newRow("back") << u"back"_s << u"small.md"_s << QString() << u"Малая"_s << QString()
                              << 0;
        QTest::newRow("back, then forward")
            << u"back forward"_s << u"large.html"_s << QString() << u"Начало"_s << QString() << 1;
        QTest::newRow("link to another page")
            << u"link"_s << u"small.md"_s << QString() << u"Малая"_s << QString() << 0;
        QTest::newRow("another file asked for")
            << u"open"_s << u"small.md"_s << QString() << u"Малая"_s << QString() << 0;
        QTest::newRow("message asked for")
            << u"message"_s << QString() << QString() << QString() << u"Нет справки."_s << 0;
        QTest::newRow("topic of the page loading")
            << u"anchor"_s << u"large.html"_s << u"deep"_s << u"Глубоко"_s << QString() << 1;
        QTest::newRow("contents") << u"contents"_s << u"small.md"_s << QString() << u"Малая"_s
                                  << QString() << 0;
        QTest::newRow("closed") << u"close"_s << u"large.html"_s << QString() << QString()
                                << QString() << 0;
        QTest::newRow("closed and shown again")
            << u"close present"_s << u"large.html"_s << QString() << u"Начало"_s << QString() << 1;
    }

    void goingElsewhereWhileLoading() {
        QFETCH(QString, action);
        QFETCH(QString, path);
        QFETCH(QString, anchor);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(int, loaded);
        const QString large = largePage();
        HelpViewerWindow window;
        window.resize(640, 520);
        window.openFile(m_dir.filePath(u"small.md"_s), {}, u"small.md"_s);
        window.present();
        QVERIFY(!window.isLoading());
        QSignalSpy loadedSpy(&window, &HelpViewerWindow::pageLoaded);
        window.followLink(QUrl(u"large.html"_s));
        QVERIFY(window.isLoading());

        for (const QString &step : action.split(u' ')) {
            if (step == u"back"_s)
                window.back();
            else if (step == u"forward"_s)
                window.forward();
            else if (step == u"link"_s)
                window.followLink(QUrl(u"small.md"_s));
            else if (step == u"open"_s)
                window.openFile(m_dir.filePath(u"small.md"_s), {}, u"small.md"_s);
            else if (step == u"message"_s)
                window.showMessage(u"Нет справки."_s);
            else if (step == u"anchor"_s)
                window.followLink(QUrl(u"#deep"_s));
            else if (step == u"contents"_s)
                window.home();
            else if (step == u"close"_s)
                window.close();
            else if (step == u"present"_s)
                window.present();
        }
        waitLoaded(window);
        settleLoads();

        QVERIFY(!window.isLoading());
        QCOMPARE(loadedSpy.size(), loaded);
        QCOMPARE(window.currentPath(), path.isEmpty() ? QString() : m_dir.filePath(path));
        QCOMPARE(window.currentAnchor(), anchor);
        QCOMPARE(window.currentMessage(), message);
        const QString shown = window.browser()->toPlainText();
        if (!message.isEmpty())
            QVERIFY(shown.contains(message));
        if (!text.isEmpty())
            QCOMPARE(window.browser()->textCursor().block().text().left(text.size()), text);
        // A dropped page never shows.
        if (loaded == 0)
            QVERIFY(!shown.contains(u"строка 1"_s));
        // The history holds the pages gone through: the first page, then the large one.
        auto *back = window.findChild<QToolButton *>(u"btnHelpBack"_s);
        auto *forward = window.findChild<QToolButton *>(u"btnHelpForward"_s);
        QCOMPARE(back->isEnabled(), action != u"back"_s);
        QCOMPARE(forward->isEnabled(), action == u"back"_s);
    }

    // Long paragraphs are cut so that Qt lays the page out in small steps; the text, the
    // spacing around the paragraph and its list stay as they were.
    void longParagraphsCut_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("sameHeight"); // cut only at line breaks: nothing shows
        QString lines;
        for (int i = 0; i < 10 * maxHelpBlockLines; ++i)
            lines += u"строка %1<br>"_s.arg(i);
        QTest::newRow("lines of one paragraph")
            << u"<p>до</p><p style=\"margin: 20px; text-indent: 30px\">"_s + lines +
                   u"</p><p>после</p>"_s
            << true;
        QTest::newRow("lines of a list item")
            << u"<ul><li>"_s + lines + u"</li><li>второй</li></ul><p>после</p>"_s << true;
        QTest::newRow("lines of a table cell")
            << u"<table><tr><td>"_s + lines + u"</td><td>рядом</td></tr></table>"_s << true;
        QTest::newRow("a long run of words")
            << u"<p>"_s + u"слово "_s.repeated(5 * maxHelpBlockChars / 6) + u"</p>"_s << false;
        QTest::newRow("a long word")
            << u"<p>"_s + QString(3 * maxHelpBlockChars, u'ж') + u"</p>"_s << false;
    }

    void longParagraphsCut() {
        QFETCH(QString, html);
        QFETCH(bool, sameHeight);
        HelpDocument whole({});
        whole.setPage(html, HelpFormat::Html);
        HelpDocument cut({});
        cut.setPage(html, HelpFormat::Html);
        splitLongBlocks(&cut);
        QVERIFY(cut.blockCount() > whole.blockCount());
        for (QTextBlock block = cut.begin(); block.isValid(); block = block.next()) {
            QVERIFY(block.text().size() <= maxHelpBlockChars + maxHelpUnbrokenRun + 1);
            QVERIFY(block.text().count(QChar::LineSeparator) < maxHelpBlockLines);
        }
        QString before = whole.toPlainText();
        QString after = cut.toPlainText();
        if (sameHeight) {
            QCOMPARE(after, before);
        } else {
            QCOMPARE(after.remove(u'\n'), before.remove(u'\n'));
        }
        auto lists = [](QTextDocument &document) {
            QSet<QTextList *> found;
            int items = 0;
            for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
                if (QTextList *list = block.textList()) {
                    found.insert(list);
                    ++items;
                }
            }
            return std::pair(int(found.size()), items);
        };
        QCOMPARE(lists(cut), lists(whole));
        if (sameHeight) {
            whole.setTextWidth(600);
            cut.setTextWidth(600);
            QCOMPARE(cut.documentLayout()->documentSize(), whole.documentLayout()->documentSize());
        }
    }

    // Large tables of the page are cut into tables of whole rows, in order, each small enough
    // to be one quick step of the layout; a table whose cells span rows stays whole.
    void largeTablesCut_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("tables"); // tables of the page afterwards
        auto rows = [](int count, int columns) {
            QString html;
            for (int r = 0; r < count; ++r) {
                html += u"<tr>"_s;
                for (int c = 0; c < columns; ++c)
                    html += u"<td>%1:%2</td>"_s.arg(r).arg(c);
                html += u"</tr>"_s;
            }
            return html;
        };
        const int step = maxHelpTableStepCells / 50;
        QTest::newRow("300 rows of 50 cells")
            << u"<p>до</p><table border=1>"_s + rows(300, 50) + u"</table><p>после</p>"_s
            << (300 + step - 1) / step;
        QTest::newRow("one cell more than a step")
            << u"<table>"_s + rows(maxHelpTableStepCells + 1, 1) + u"</table>"_s << 2;
        QTest::newRow("within a step")
            << u"<table>"_s + rows(maxHelpTableStepCells / 10, 10) + u"</table>"_s << 1;
        QTest::newRow("two large tables")
            << u"<table>"_s + rows(100, 10) + u"</table><p>между</p><table>"_s + rows(100, 10) +
                   u"</table>"_s
            << 2 * (100 * 10 + maxHelpTableStepCells - 1) / maxHelpTableStepCells;
        QTest::newRow("a cell spanning rows")
            << u"<table><tr><td rowspan=2>общая</td><td>0</td></tr>"_s + rows(100, 10) +
                   u"</table>"_s
            << 1;
        QTest::newRow("a large table inside a cell")
            << u"<table><tr><td><table>"_s + rows(100, 10) + u"</table></td></tr></table>"_s << 1;
    }

    void largeTablesCut() {
        QFETCH(QString, html);
        QFETCH(int, tables);
        HelpDocument whole({});
        whole.setPage(html, HelpFormat::Html);
        HelpDocument cut({});
        cut.setPage(html, HelpFormat::Html);
        splitLargeTables(&cut);
        auto cellsOf = [](QTextDocument &document, int *count) {
            int cells = 0;
            *count = 0;
            for (QTextFrame *frame : document.rootFrame()->childFrames()) {
                if (auto *table = qobject_cast<QTextTable *>(frame)) {
                    ++*count;
                    cells += table->rows() * table->columns();
                }
            }
            return cells;
        };
        int before = 0;
        int after = 0;
        QCOMPARE(cellsOf(cut, &after), cellsOf(whole, &before));
        QCOMPARE(after, tables);
        if (tables > before) {
            for (QTextFrame *frame : cut.rootFrame()->childFrames()) {
                if (auto *table = qobject_cast<QTextTable *>(frame)) {
                    QVERIFY(table->rows() * table->columns() <= maxHelpTableStepCells);
                    QCOMPARE(table->format().border(), whole.rootFrame()
                                                           ->childFrames()
                                                           .constFirst()
                                                           ->frameFormat()
                                                           .toTableFormat()
                                                           .border());
                }
            }
        }
        QString wholeText = whole.toPlainText();
        QString cutText = cut.toPlainText();
        QCOMPARE(cutText.remove(u'\n'), wholeText.remove(u'\n'));
    }

    // A topic is looked for once the page is there.
    void missingTopicOfALargePage() {
        const QString path = largePage();
        HelpViewerWindow window;
        window.openFile(path, u"нет такого"_s, u"large.hlp"_s);
        QVERIFY(window.isLoading());
        waitLoaded(window);
        QCOMPARE(window.currentMessage(),
                 u"Раздел «нет такого» не найден в файле справки «large.hlp»."_s);
        QVERIFY(window.browser()->toHtml().contains(QUrl::fromLocalFile(path).toString()));
    }

    // A file the loader cannot read becomes the message saying so, as at once.
    void unreadableLargeFile() {
        const QString path = write(u"huge.txt"_s, QByteArray(33 * 1024 * 1024, 'x'));
        HelpViewerWindow window;
        window.openFile(path, {}, u"huge.txt"_s);
        QVERIFY(window.isLoading());
        waitLoaded(window);
        QCOMPARE(window.currentMessage(), u"Файл справки «huge.txt» не удалось прочитать."_s);
        QCOMPARE(window.currentPath(), QString());
        QFile::remove(path);
    }

    // The window going while its page is built leaves the load to end alone.
    void windowDestroyedWhileLoading() {
        const QString path = largePage();
        QPointer<QTextDocument> shown;
        {
            HelpViewerWindow window;
            window.openFile(path, {}, u"large.html"_s);
            QVERIFY(window.isLoading());
            shown = window.browser()->document();
        }
        settleLoads();
        QVERIFY(!shown);
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestHelpPageLoad)
#include "tst_help_page_load.moc"
