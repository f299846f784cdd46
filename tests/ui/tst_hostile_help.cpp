// Help pages made to exhaust the viewer: each must be shown within generous bounds of memory
// and processor time, measured in this process, and keep its text.

#include "tests/support/hostile_child.h"
#include "ui/help_window.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

QString repeated(const QString &s, int times) {
    return s.repeated(times);
}

// Turns the event loop until the page a window builds in the background is on screen.
void waitLoaded(HelpViewerWindow &window) {
    // WaitForMoreEvents sleeps until an event arrives, so waiting uses almost no processor time
    // and does not distort the time being measured. There is no limit here: the loop ends only
    // when isLoading() turns false.
    while (window.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

// Each row is measured by comparing the process's usage before and after a window shows one page.
// Peak memory never falls within a process, so a costly row would hide the growth of later ones;
// runRowInChild() therefore gives the rows a process of their own, and the function returns at
// once where it yields true.
class TestHostileHelp : public QObject {
    Q_OBJECT

private:
    // Holds the generated pictures and the page of the current row. They must share a folder
    // because the pages name their pictures by relative names.
    QTemporaryDir m_dir;

private slots:
    void initTestCase();
    void boundedCost_data();
    void boundedCost();
    // The same pages, every one built off the GUI thread.
    void boundedCostInBackground_data() { boundedCost_data(); }
    // A threshold of 0 bytes is reached by a page of any size, so even the smallest row takes the
    // background path.
    void boundedCostInBackground() { showWithinBounds(0); }
    void picturesByOwnRules_data();
    void picturesByOwnRules();

private:
    // Shows the row's page, built in the background from backgroundFrom bytes on.
    void showWithinBounds(qint64 backgroundFrom);
};

void TestHostileHelp::initTestCase() {
    QVERIFY(m_dir.isValid());
    // A picture of a few kilobytes that decodes to 95 MiB.
    {
        // 5000 x 5000 pixels at 4 bytes each are 100,000,000 bytes, about 95 MiB, while a single
        // colour compresses to very little. The enclosing block frees this image before the next
        // one is made.
        QImage bomb(5000, 5000, QImage::Format_ARGB32);
        bomb.fill(Qt::white);
        QVERIFY(bomb.save(m_dir.filePath(u"bomb.png"_s)));
    }
    // 2000 x 2000 pixels at 4 bytes are 16,000,000 bytes, about 15 MiB. One such picture is
    // harmless, but the 40 in the "large pictures" row would come to about 610 MiB if all were
    // kept decoded, twice that row's limit.
    QImage middle(2000, 2000, QImage::Format_RGB32);
    middle.fill(Qt::gray);
    QVERIFY(middle.save(m_dir.filePath(u"middle.png"_s)));
}

// Both bounded-cost tests use this table. The text expected in a row mostly stands at the deepest
// point or the very end of its page, so a viewer that stays within the bounds by cutting content
// off fails as well.
void TestHostileHelp::boundedCost_data() {
    QTest::addColumn<QString>("file");     // its name gives the format
    QTest::addColumn<QByteArray>("bytes"); // its content
    QTest::addColumn<QString>("shows");    // text the page must still show
    QTest::addColumn<int>("maxMiB");       // growth of the peak resident size
    QTest::addColumn<double>("maxCpu");    // seconds

    QTest::newRow("3000 nested tables")
        << u"tables.html"_s << (repeated(u"<table><tr><td>"_s, 3000) + u"дно"_s).toUtf8()
        << u"дно"_s << 150 << 10.0;
    // Here the tables are closed and the expected word follows them, so the text after a deeply
    // nested part has to survive, not only the text inside it.
    QTest::newRow("300 nested tables, closed")
        << u"tables300.html"_s
        << (repeated(u"<table><tr><td>"_s, 300) + u"дно"_s +
            repeated(u"</td></tr></table>"_s, 300) + u"после"_s)
               .toUtf8()
        << u"после"_s << 150 << 10.0;
    QTest::newRow("100000 nested divs")
        << u"divs.html"_s << (repeated(u"<div>"_s, 100000) + u"дно"_s).toUtf8() << u"дно"_s << 150
        << 10.0;
    QTest::newRow("100000 nested spans")
        << u"spans.html"_s << (repeated(u"<span>"_s, 100000) + u"дно"_s).toUtf8() << u"дно"_s << 150
        << 10.0;
    QTest::newRow("markdown, 100000 list markers on a line")
        << u"lists.md"_s << (repeated(u"- "_s, 100000) + u"дно\n"_s).toUtf8() << u"дно"_s << 150
        << 10.0;
    QTest::newRow("markdown, 100000 quote and list markers")
        << u"quotes.md"_s << (repeated(u"> 1. "_s, 100000) + u"дно\n"_s).toUtf8() << u"дно"_s << 150
        << 10.0;
    {
        // Line i is indented by 2 * i spaces, which makes each item a child of the one before: the
        // first has none, the last 1998. The indentation alone is close to 1 MB.
        QString nested;
        for (int i = 0; i < 1000; ++i)
            nested += QString(2 * i, u' ') + u"- пункт\n"_s;
        QTest::newRow("markdown, 1000 indented lists")
            << u"indented.md"_s << (nested + u"\nдно\n"_s).toUtf8() << u"дно"_s << 150 << 10.0;
    }
    QTest::newRow("markdown, 3000 nested tables of inline HTML")
        << u"tables.md"_s
        << (repeated(u"<table><tr><td>"_s, 3000) + u"дно"_s +
            repeated(u"</td></tr></table>"_s, 3000) + u"\n"_s)
               .toUtf8()
        << u"дно"_s << 150 << 10.0;
    // 262,144 letters without a single space give the layout no ordinary place to wrap the line.
    QTest::newRow("256 KB unbroken line")
        << u"line.html"_s << "<p>" + QByteArray(256 * 1024, 'w') + "</p><p>end</p>" << u"end"_s
        << 150 << 10.0;
    QTest::newRow("markdown, 256 KB unbroken line")
        << u"line.md"_s << QByteArray(256 * 1024, 'w') + "\n\nend\n"
        << u"end"_s << 150 << 10.0;
    QTest::newRow("1 MB of NUL bytes")
        << u"nul.txt"_s << QByteArray(1024 * 1024, '\0') + "end" << u"end"_s << 150 << 10.0;
    {
        // The number after "?" makes every address different, so a cache keyed by URL cannot serve
        // one decoded picture for all. Forty at 95 MiB would need about 3.7 GiB against a limit of
        // 300 MiB.
        QByteArray html = "<p>start</p>";
        for (int i = 0; i < 40; ++i)
            html += "<img src=\"bomb.png?" + QByteArray::number(i) + "\">";
        QTest::newRow("40 picture bombs")
            << u"bombs.html"_s << html + "<p>end</p>" << u"end"_s << 300 << 10.0;
    }
    {
        QFile bomb(m_dir.filePath(u"bomb.png"_s));
        QVERIFY(bomb.open(QIODevice::ReadOnly));
        // The picture travels inside the page itself, so no file is looked up and rules about
        // paths cannot limit the cost.
        const QByteArray url = "data:image/png;base64," + bomb.readAll().toBase64();
        QByteArray markdown = "start\n\n";
        for (int i = 0; i < 40; ++i)
            markdown += "![x](" + url + ") ";
        QTest::newRow("markdown, 40 picture bombs in data: URLs")
            << u"bombs.md"_s << markdown + "\n\nend\n"
            << u"end"_s << 300 << 10.0;
    }
    {
        QByteArray markdown = "start\n\n";
        for (int i = 0; i < 40; ++i)
            markdown += "![x](middle.png?" + QByteArray::number(i) + ") ";
        QTest::newRow("markdown, 40 large pictures") << u"middles.md"_s << markdown + "\n\nend\n"
                                                     << u"end"_s << 300 << 10.0;
    }
    // Found by fuzzing: nested tables the flattener does not see (behind a style element
    // that is never closed), about 80 deep.
    for (const char *name : {"fuzz_help-timeout-3ef7a10cb1a9", "fuzz_help-timeout-b6de62792fef",
                             "fuzz_help-timeout-d2ff622a4f85"}) {
        // ORVANT_TEST_DATA has to be a string literal defined by the build, because it is joined
        // with "/help/" at compile time.
        QFile found(QStringLiteral(ORVANT_TEST_DATA "/help/") + QLatin1StringView(name));
        QVERIFY(found.open(QIODevice::ReadOnly));
        // The fuzzer's first byte picks the format (0: HTML).
        QTest::newRow(name) << u"found.html"_s << found.readAll().mid(1) << QString() << 150
                            << 10.0;
    }
    {
        QByteArray lines;
        // Lines are added until the text reaches 3 MiB. The plain text row expects "строка 1" with
        // its line end, which "строка 10" cannot satisfy; the Markdown row leaves the line end out
        // because neighbouring lines flow into one paragraph.
        for (int i = 0; lines.size() < 3 * 1024 * 1024; ++i)
            lines += "строка " + QByteArray::number(i) + "\n";
        QTest::newRow("3 MB of short lines")
            << u"lines.txt"_s << lines << u"строка 1\n"_s << 150 << 10.0;
        QTest::newRow("markdown, 3 MB of short lines")
            << u"lines.md"_s << lines << u"строка 1"_s << 150 << 10.0;
        QByteArray paragraphs = lines;
        paragraphs.replace("\n", "<br>\n");
        QTest::newRow("3 MB of short lines with breaks")
            << u"lines.html"_s << paragraphs << u"строка 1"_s << 200 << 10.0;
        // Ten times the text under the same 150 MiB and 10 seconds: the cost must not grow in
        // proportion to the file.
        QTest::newRow("30 MB of short lines")
            << u"lines30.txt"_s << lines.repeated(10) << u"строка 1\n"_s << 150 << 10.0;
    }
    {
        QByteArray cells = "<table>";
        // 20,000 rows of 50 cells make the million.
        for (int i = 0; i < 20000; ++i)
            cells += "<tr>" + QByteArray("<td>ячейка</td>").repeated(50) + "</tr>";
        QTest::newRow("a million cells")
            << u"cells.html"_s << cells + "</table>" << u"ячейка"_s << 150 << 10.0;
    }
}

void TestHostileHelp::boundedCost() {
    // With the default threshold, pages below it are built on the GUI thread and larger ones in
    // the background, as in normal use.
    showWithinBounds(HelpViewerWindow::defaultBackgroundLoadFrom);
}

void TestHostileHelp::showWithinBounds(qint64 backgroundFrom) {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shows);
    QFETCH(int, maxMiB);
    QFETCH(double, maxCpu);
    if (hostile::runRowInChild())
        return;
    const QString path = m_dir.filePath(file);
    {
        // The block closes the file, and so flushes it, before the viewer opens it by path.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
    }
    bytes.clear();

    // The starting point is taken after the page has been written, so the processor time spent on
    // that is not charged to the viewer.
    const hostile::Usage before = hostile::usage();
    {
        // The window is destroyed at the end of this block, before the second measurement, so the
        // time needed to tear down a huge document counts too.
        HelpViewerWindow window;
        window.resize(640, 520);
        // Set before openFile() so that it already applies to this page.
        window.setBackgroundLoadFrom(backgroundFrom);
        window.openFile(path, {}, file);
        window.present();
        // The checks below read the finished document; without the wait, a page built in the
        // background might not be on screen yet.
        waitLoaded(window);
        QTextBrowser *browser = window.browser();
        QCOMPARE(window.currentPath(), path);
        // Laid out and painted, pictures and all.
        QVERIFY(browser->document()->documentLayout()->documentSize().height() > 0);
        QVERIFY(!browser->viewport()->grab().isNull());
        QVERIFY(browser->toPlainText().contains(shows));
    }
    const hostile::Usage after = hostile::usage();
    hostile::report(before, after);
    // The division drops the fraction: growth of 154,623 KiB counts as 150 MiB and still meets a
    // limit of 150, while 154,624 KiB counts as 151.
    const qint64 grownMiB = (after.peakKiB - before.peakKiB) / 1024;
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    QVERIFY2(grownMiB <= maxMiB * hostile::BoundScale,
             qPrintable(u"peak grew by %1 MiB"_s.arg(grownMiB)));
    QVERIFY2(cpu <= maxCpu * hostile::BoundScale, qPrintable(u"%1 s of processor time"_s.arg(cpu)));
}

// Every picture of a page goes through the page's rules: Qt's image handler never loads a
// refused one by its name (a red picture outside the folder must not be drawn, a FIFO must
// not be opened).
void TestHostileHelp::picturesByOwnRules_data() {
    QTest::addColumn<QString>("src"); // %1: a folder outside the page's, %2: the page's
    QTest::newRow("absolute path outside") << u"%1/red.png"_s;
    QTest::newRow("file URL outside") << u"file://%1/red.png"_s;
    QTest::newRow("parent folder") << u"../outside/red.png"_s;
    QTest::newRow("FIFO outside") << u"%1/fifo.png"_s;
    // The folder is allowed here, so the refusal must rest on the kind of file: a FIFO is not a
    // regular file.
    QTest::newRow("FIFO beside the page") << u"fifo.png"_s;
    QTest::newRow("FIFO by absolute path beside the page") << u"%2/fifo.png"_s;
    QTest::newRow("undecodable data URL") << u"data:image/png;base64,AAAA"_s;
    // A red picture of the same name lies in the current folder. If the viewer's failure to decode
    // the page's own file led to a second lookup by name, that picture would be drawn.
    QTest::newRow("picture beside the page that is no picture") << u"notapicture.png"_s;
}

void TestHostileHelp::picturesByOwnRules() {
    QFETCH(QString, src);
    // A FIFO opened for reading waits for ever: the child's time limit ends such a row.
    if (hostile::runRowInChild(60))
        return;
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The two folders are siblings, which makes "../outside/red.png" a working path from the page,
    // so only a refusal can keep the picture away.
    const QString pages = root.filePath(u"pages"_s);
    const QString outside = root.filePath(u"outside"_s);
    QVERIFY(QDir().mkpath(pages) && QDir().mkpath(outside));
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(outside + u"/red.png"_s));
    for (const QString &dir : {pages, outside})
        QCOMPARE(::mkfifo(QFile::encodeName(dir + u"/fifo.png"_s).constData(), 0600), 0);
    {
        QFile junk(pages + u"/notapicture.png"_s);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture");
    }
    // Names Qt would try in the current folder.
    const QString savedCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(outside));
    // A data URL read as a relative path splits at its slash into a folder "data:image" and a file
    // "png;base64,AAAA". Both are created so that such a lookup would succeed and show red.
    QVERIFY(QDir().mkpath(outside + u"/data:image"_s));
    // The format is given explicitly because this file name has no extension from which Qt could
    // guess it.
    QVERIFY(red.save(outside + u"/data:image/png;base64,AAAA"_s, "PNG"));
    QVERIFY(red.save(outside + u"/notapicture.png"_s));

    const QString path = pages + u"/page.html"_s;
    {
        QFile page(path);
        QVERIFY(page.open(QIODevice::WriteOnly));
        // The row's markers are replaced first, and the finished address is then put into the
        // page. For example, "%2/fifo.png" becomes the absolute path of the FIFO beside the page.
        page.write((u"<p>до</p><img src=\"%1\"><p>после</p>"_s.arg(
                        QString(src).replace(u"%1"_s, outside).replace(u"%2"_s, pages)))
                       .toUtf8());
    }
    const hostile::Usage before = hostile::usage();
    {
        HelpViewerWindow window;
        window.resize(640, 520);
        window.openFile(path, {}, u"page.html"_s);
        window.present();
        QTextBrowser *browser = window.browser();
        QVERIFY(browser->toPlainText().contains(u"после"_s));
        const QImage shown = browser->viewport()->grab().toImage();
        QVERIFY(!shown.isNull());
        // Nothing else on the page is pure red, so one such pixel proves that a refused picture or
        // one of its copies was drawn.
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                QVERIFY2(shown.pixelColor(x, y) != QColor(Qt::red), "the refused picture is drawn");
        }
        // Painted elsewhere too (as printing does), the document draws no picture of its own.
        QImage canvas(400, 300, QImage::Format_RGB32);
        // The canvas starts white because a new QImage is uninitialised and could hold red pixels
        // by chance.
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        browser->document()->drawContents(&painter);
        // Ends painting before the canvas is read, so that everything drawn has reached its
        // pixels.
        painter.end();
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x)
                QVERIFY(canvas.pixelColor(x, y) != QColor(Qt::red));
        }
    }
    hostile::report(before, hostile::usage());
    // Restores the process-wide current folder before root goes out of scope and deletes the
    // folder the process is standing in.
    QDir::setCurrent(savedCurrent);
}

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestHostileHelp)
#include "tst_hostile_help.moc"
