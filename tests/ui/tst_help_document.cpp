/*
 * Feeds sloppy, deeply nested and oversized pages to flattenHtml, flattenMarkdown and HelpDocument
 * and checks both what is cut and what must stay. The flatten functions are tested on text alone,
 * and their result is then laid out in a plain QTextDocument to see what a reader would get.
 * HelpDocument is tested through setPage, which applies the limits to a whole page, and through
 * its resource calls, which decide what a page may load. Pictures and style sheets come from two
 * temporary folders filled once before the tests: one plays the page's folder, the other a place
 * outside it.
 */
#include "ui/help_document.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>

#include <functional>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

// The deepest nesting of tables in frame.
int tableDepth(QTextFrame *frame) {
    // A child that is a table adds one level, while any other frame only passes on the depth found
    // inside it. For a table within a table the inner one gives 0 + 1 and the outer 1 + 1, so the
    // result is 2; a page without tables gives 0.
    int deepest = 0;
    for (QTextFrame *child : frame->childFrames())
        deepest = qMax(deepest, tableDepth(child) + (qobject_cast<QTextTable *>(child) ? 1 : 0));
    return deepest;
}

// A picture of one colour packs into a small PNG whatever its size, but decoded it takes four
// bytes a pixel: 5000 by 5000 comes to 100,000,000 bytes. That makes large pictures cheap to put
// in files and data URLs here.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A loaded picture must arrive as a decoded QImage; raw bytes, even of a valid PNG, do not count.
bool isPicture(const QVariant &resource) {
    return resource.userType() == QMetaType::QImage && !resource.value<QImage>().isNull();
}

} // namespace

// How a help page is bounded before the viewer lays it out: nesting, unbroken lines, NULs
// and the pictures it may load.
class TestHelpDocument : public QObject {
    Q_OBJECT

private:
    // Stands for the folder of the help page; what lies in it or below may be loaded.
    QTemporaryDir m_dir;
    // Holds a valid picture that a page must not reach, so a refusal cannot be put down to a
    // missing or broken file.
    QTemporaryDir m_outside;

    // Creates the missing folders first, since QFile::open does not. A failed QVERIFY here records
    // the failure but returns only from this helper, so the caller goes on.
    static void write(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid() && m_outside.isValid());
        write(m_dir.filePath(u"pic.png"_s), png(8, 8));
        write(m_dir.filePath(u"sub/deeper/pic.png"_s), png(8, 8));
        write(m_dir.filePath(u"style.css"_s), "p { color: red }");
        write(m_outside.filePath(u"secret.png"_s), png(8, 8));
        // The link's own path lies inside the page's folder and only its target is outside, so
        // comparing path text alone would let it through.
        QVERIFY(QFile::link(m_outside.filePath(u"secret.png"_s), m_dir.filePath(u"link.png"_s)));
        write(m_dir.filePath(u"huge.png"_s), png(5000, 5000));
        // At 36,000,000 bytes decoded, this picture passes alone, and pageBudget uses many of them
        // to exhaust the budget of a page.
        write(m_dir.filePath(u"large.png"_s), png(3000, 3000));
    }

    // Pages of ordinary depth, however sloppy, are shown as they are.
    void ordinaryPagesUntouched_data() {
        QTest::addColumn<QString>("html");
        // Exactly as many tables as allowed, so a limit that is off by one shows here.
        QTest::newRow("nested tables within the limit")
            << u"<table><tr><td>"_s.repeated(maxHelpTableNesting) + u"x"_s;
        // A new paragraph closes the one before it, so a thousand opening tags are still one level
        // deep. Counting tags without their implied ends would flatten this page for nothing; the
        // items, cells and definitions below rest on the same rule.
        QTest::newRow("1000 paragraphs never closed") << u"<p>абзац"_s.repeated(1000);
        QTest::newRow("1000 items never closed") << u"<ul>"_s + u"<li>пункт"_s.repeated(1000);
        QTest::newRow("cells and rows never closed")
            << u"<table>"_s + (u"<tr>"_s + u"<td>ячейка"_s.repeated(20)).repeated(100);
        QTest::newRow("definitions never closed") << u"<dl>"_s + u"<dt>a<dd>b"_s.repeated(500);
        // Text inside style and script is not markup, so the tags in it must not count as nesting.
        QTest::newRow("tags in a style sheet and a script")
            << u"<style>"_s + u"<div>"_s.repeated(1000) + u"</style><script>"_s +
                   u"<b>"_s.repeated(1000) + u"</script>"_s;
        QTest::newRow("1000 closed divs in a row") << u"<div>a</div>"_s.repeated(1000);
    }

    void ordinaryPagesUntouched() {
        QFETCH(QString, html);
        // The flag starts with the opposite of the expected value, so the test fails if
        // flattenHtml leaves it unwritten.
        bool flattened = true;
        QCOMPARE(flattenHtml(html, &flattened), html);
        QVERIFY(!flattened);
    }

    void deepPagesFlattened_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("tables"); // nesting of tables left
        QTest::newRow("tables") << u"<table><tr><td>"_s.repeated(40) + u"дно"_s << 6;
        // With end tags present, those of the dropped tables must not close the ones that were
        // kept.
        QTest::newRow("tables closed, text after")
            << u"<table><tr><td>а"_s.repeated(40) + u"дно"_s + u"</td></tr></table>"_s.repeated(40)
            << 6;
        QTest::newRow("divs") << u"<div>а"_s.repeated(5000) + u"дно"_s << 0;
        // Only the divs go too deep here, so the table around them has to survive with its one
        // level.
        QTest::newRow("divs in a table, closed")
            << u"<table><tr><td>"_s + u"<div>а"_s.repeated(500) + u"дно"_s +
                   u"</div>"_s.repeated(500) + u"</td></tr></table>"_s
            << 1;
        // Elements that HTML does not know nest just the same and have to be counted.
        QTest::newRow("unknown elements") << u"<x-a>а"_s.repeated(5000) + u"дно"_s << 0;
    }

    // Everything below the limit is kept as text; the nesting left is within the limits.
    void deepPagesFlattened() {
        QFETCH(QString, html);
        QFETCH(int, tables);
        bool flattened = false;
        const QString flat = flattenHtml(html, &flattened);
        QVERIFY(flattened);
        QTextDocument shown;
        shown.setHtml(flat);
        // The unflattened page is laid out as well, to give the text that flattening must
        // preserve.
        QTextDocument full;
        full.setHtml(html);
        QString text = shown.toPlainText();
        QString fullText = full.toPlainText();
        // Dropping block elements changes the line breaks, so all white space is removed and only
        // the characters and their order are compared.
        for (QString *t : {&text, &fullText})
            t->remove(QRegularExpression(u"\\s"_s));
        QCOMPARE(text, fullText);
        // The innermost word is the last text in every row, so this also shows that the end was
        // not cut off.
        QVERIFY(text.endsWith(u"дно"_s));
        QCOMPARE(tableDepth(shown.rootFrame()), tables);
    }

    void markdown_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("flattened");
        QTest::addColumn<QString>("shows");
        QTest::newRow("ordinary lists and quotes")
            << u"- a\n  - b\n    - c\n\n> q\n> > r\n\n1. x\n2. y\n"_s << false << u"c"_s;
        // Autolinks begin with an angle bracket like tags but open nothing; 300 of them must not
        // look like 300 levels.
        QTest::newRow("300 autolinks") << u"<https://example.org/page> "_s.repeated(300) << false
                                       << u"https://example.org/page"_s;
        // Every marker on the line opens a list inside the one before, so one line of 2000
        // characters goes 1000 levels deep. Counting by lines or indentation would miss it.
        QTest::newRow("markers on one line")
            << u"- "_s.repeated(1000) + u"дно\n"_s << true << u"дно"_s;
        QTest::newRow("quotes on one line")
            << u">"_s.repeated(1000) + u" дно\n"_s << true << u"дно"_s;
        QTest::newRow("deep indentation")
            << u"- a\n"_s + QString(500, u' ') + u"- дно\n"_s << true << u"дно"_s;
        QTest::newRow("inline HTML")
            << u"<div>"_s.repeated(1000) + u"дно"_s + u"</div>"_s.repeated(1000) + u"\n"_s << true
            << u"дно"_s;
    }

    void markdown() {
        QFETCH(QString, markdown);
        QFETCH(bool, flattened);
        QFETCH(QString, shows);
        bool was = !flattened;
        const QString flat = flattenMarkdown(markdown, &was);
        QCOMPARE(was, flattened);
        // Only a page left alone must come back letter for letter; for a flattened one it is
        // enough that the innermost text still shows.
        if (!flattened)
            QCOMPARE(flat, markdown);
        QTextDocument shown;
        shown.setMarkdown(flat);
        QVERIFY(shown.toPlainText().contains(shows));
    }

    void longRunsGetBreaks_data() {
        QTest::addColumn<QString>("text");
        // Three full runs and five characters more need several breaks and leave a short remainder
        // at the end.
        QTest::newRow("one long word") << QString(3 * maxHelpUnbrokenRun + 5, u'ж');
        // Each of these characters takes two UTF-16 units, so a break placed by counting units
        // alone could fall inside one.
        QTest::newRow("surrogate pairs") << u"😀"_s.repeated(2 * maxHelpUnbrokenRun);
        QTest::newRow("combining marks") << u"е\u0301"_s.repeated(2 * maxHelpUnbrokenRun);
    }

    void longRunsGetBreaks() {
        QFETCH(QString, text);
        HelpDocument page({});
        page.setPage(text + u" short words stay whole"_s, HelpFormat::PlainText);
        const QString shown = page.toPlainText();
        QString without = shown;
        // U+200B is a zero-width space, which lets a line wrap without showing anything. With
        // these removed the text must equal the input, so nothing else was added or lost.
        without.remove(QChar(0x200B));
        QCOMPARE(without, text + u" short words stay whole"_s);
        QVERIFY(shown.endsWith(u" short words stay whole"_s));
        qsizetype run = 0;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QChar c = shown.at(i);
            if (c.isSpace() || c.unicode() == 0x200B) {
                // A high surrogate just before a break would mean that a pair was split into two
                // broken halves.
                QVERIFY(i == 0 || !shown.at(i - 1).isHighSurrogate());
                // A combining mark just after a break would have lost the letter it belongs to.
                QVERIFY(i + 1 >= shown.size() || !shown.at(i + 1).isMark());
                run = 0;
            } else {
                // Length is counted in UTF-16 units, and the one extra leaves room for the second
                // half of a pair or a mark that must stay with its letter.
                QVERIFY(++run <= maxHelpUnbrokenRun + 1);
            }
        }
    }

    void nulsDropped_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("html") << int(HelpFormat::Html);
        QTest::newRow("markdown") << int(HelpFormat::Markdown);
        QTest::newRow("plain text") << int(HelpFormat::PlainText);
    }

    void nulsDropped() {
        QFETCH(int, format);
        HelpDocument page({});
        // The literal keeps its length of nine units with the NULs inside; read as a
        // NUL-terminated string it would end after "на". Six letters must be left in every format.
        page.setPage(u"на\0ча\0\0ло"_s, HelpFormat(format));
        QCOMPARE(page.toPlainText(), u"начало"_s);
    }

    // Pictures come from the page's folder and below, or from the page itself.
    void pictures_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("shown");
        QTest::newRow("beside the page") << u"pic.png"_s << true;
        QTest::newRow("below the page") << u"sub/deeper/pic.png"_s << true;
        // The path climbs but ends inside the folder, so what matters is where it leads and not
        // whether it contains "..".
        QTest::newRow("back down again") << u"sub/../pic.png"_s << true;
        QTest::newRow("file url inside")
            << QUrl::fromLocalFile(m_dir.filePath(u"pic.png"_s)).toString() << true;
        QTest::newRow("data url") << u"data:image/png;base64,"_s + png(4, 4).toBase64() << true;
        // Both temporary folders have the same parent, so this path really leads to the existing
        // secret.png; it must be refused for its place.
        QTest::newRow("parent folder")
            << u"../"_s + QDir(m_outside.path()).dirName() + u"/secret.png"_s << false;
        QTest::newRow("absolute path outside") << m_outside.filePath(u"secret.png"_s) << false;
        QTest::newRow("file url outside")
            << QUrl::fromLocalFile(m_outside.filePath(u"secret.png"_s)).toString() << false;
        QTest::newRow("link leading outside") << u"link.png"_s << false;
        // Reading this device has no end, so the refusal has to come before its contents are read.
        QTest::newRow("device") << u"/dev/zero"_s << false;
        QTest::newRow("folder") << u"sub"_s << false;
        QTest::newRow("web") << u"https://example.org/a.png"_s << false;
        QTest::newRow("over the size of one picture") << u"huge.png"_s << false;
        // The size limit holds for pictures carried in the page too, although the encoded data is
        // small.
        QTest::newRow("data url over the size")
            << u"data:image/png;base64,"_s + png(5000, 5000).toBase64() << false;
    }

    void pictures() {
        QFETCH(QString, url);
        QFETCH(bool, shown);
        HelpDocument page(m_dir.path());
        const QVariant resource = page.loadPageResource(QTextDocument::ImageResource, QUrl(url));
        QCOMPARE(isPicture(resource), shown);
        if (!shown)
            QVERIFY(resource.toByteArray().isEmpty());
    }

    // A page's pictures share a budget: those beyond it are not decoded, a picture named
    // twice is decoded once, and the next page starts afresh.
    void pageBudget() {
        HelpDocument page(m_dir.path());
        QString html;
        // The query makes ten different addresses out of one file, so each counts as a picture of
        // its own.
        for (int i = 0; i < 10; ++i)
            html += u"<img src=\"large.png?%1\">"_s.arg(i);
        // Repeats the first address, which must not be charged to the budget a second time.
        html += u"<img src=\"large.png?0\">"_s;
        page.setPage(html, HelpFormat::Html);
        int shown = 0;
        for (int i = 0; i < 10; ++i) {
            shown += isPicture(
                page.resource(QTextDocument::ImageResource, QUrl(u"large.png?%1"_s.arg(i))));
        }
        const qint64 one = 3000LL * 3000 * 4;
        // Only whole pictures fit: a budget of two and a half pictures would show two.
        QCOMPARE(shown, int(maxHelpPagePictureBytes / one));
        QVERIFY(page.pictureBytes() <= maxHelpPagePictureBytes);
        QCOMPARE(page.refusedPictures(), 10 - shown);
        QVERIFY(isPicture(page.resource(QTextDocument::ImageResource, QUrl(u"large.png?0"_s))));
        // Asking again for a picture already decoded must succeed with the budget used up, and
        // must not change the count of refusals.
        QCOMPARE(page.refusedPictures(), 10 - shown);

        // A new document begins with an empty budget, so the picture that came last on the full
        // page loads here.
        HelpDocument next(m_dir.path());
        QVERIFY(isPicture(next.resource(QTextDocument::ImageResource, QUrl(u"large.png?9"_s))));
    }

    // What a page may cost: its size, its lines and its frames of every
    // kind, however the markup made them. Beyond, the page is cut off or made plain text, and
    // says so.
    void pageBounds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<bool>("flattened");
        QTest::addColumn<QString>("shows"); // text the page still has
        QString lines;
        // Lines are numbered from 0, so the last one allowed is maxHelpPageLines - 1 and the last
        // one made is maxHelpPageLines + 9; the checks look for these two numbers.
        for (int i = 0; i < maxHelpPageLines + 10; ++i)
            lines += u"строка %1\n"_s.arg(i);
        const QString last = u"строка %1"_s.arg(maxHelpPageLines - 1);
        QTest::newRow("lines of text over the limit")
            << lines << int(HelpFormat::PlainText) << true << false << last;
        QTest::newRow("lines of Markdown over the limit")
            << lines << int(HelpFormat::Markdown) << true << false << last;
        QString breaks = lines;
        breaks.replace(u"\n"_s, u"<p>"_s);
        QTest::newRow("paragraphs of HTML over the limit")
            << breaks << int(HelpFormat::Html) << true << false << last;
        // Cut right after the last allowed line, this text has exactly the permitted number of
        // lines and must stay whole.
        QTest::newRow("lines within the limit")
            << lines.left(lines.indexOf(last) + last.size()) << int(HelpFormat::PlainText) << false
            << false << last;
        // The repeated word with its space is six characters, so dividing by 6 and adding 10 goes
        // just past the limit whatever its value.
        QTest::newRow("characters over the limit")
            << QString(u"слово "_s).repeated(maxHelpPageChars / 6 + 10) + u"конец"_s
            << int(HelpFormat::PlainText) << true << false << u"слово"_s;
        QTest::newRow("characters of HTML over the limit")
            << u"<p>"_s + QString(u"слово "_s).repeated(maxHelpPageChars / 6 + 10)
            << int(HelpFormat::Html) << true << false << u"слово"_s;
        // Eight characters of source show a single letter, so this row goes over the limit on the
        // source and not by the length of the text shown.
        QTest::newRow("markup over the limit")
            << u"<b>x</b>"_s.repeated(maxHelpPageSourceChars / 8 + 10) << int(HelpFormat::Html)
            << true << false << u"xxx"_s;
        // Behind a style element never closed, which the markup's own nesting check skips.
        QTest::newRow("tables the parser finds behind an open style element")
            << u"<table><tr><td><<style>"_s + u"<table><tr><td>"_s.repeated(80) + u"дно"_s
            << int(HelpFormat::Html) << false << true << u"дно"_s;
        // With 50 cells in a row, one row more than the limit divided by 50 is sure to exceed it.
        QTest::newRow("cells over the limit")
            << u"<table>"_s +
                   (u"<tr>"_s + u"<td>ячейка"_s.repeated(50)).repeated(maxHelpCells / 50 + 1)
            << int(HelpFormat::Html) << true << true << u"ячейка"_s;
        QTest::newRow("a table longer than the lines")
            << u"<table>"_s + u"<tr><td>строка"_s.repeated(maxHelpPageLines + 10)
            << int(HelpFormat::Html) << true << true << u"строка"_s;
        QTest::newRow("tables within the limits")
            << u"<table>"_s + (u"<tr>"_s + u"<td>ячейка"_s.repeated(50)).repeated(100)
            << int(HelpFormat::Html) << false << false << u"ячейка"_s;
    }

    void pageBounds() {
        QFETCH(QString, text);
        QFETCH(int, format);
        QFETCH(bool, truncated);
        QFETCH(bool, flattened);
        QFETCH(QString, shows);
        HelpDocument page({});
        // setPage returns false only when the page was flattened; a page that was merely cut off
        // still returns true.
        QCOMPARE(page.setPage(text, HelpFormat(format)), !flattened);
        QCOMPARE(page.truncated(), truncated);
        QCOMPARE(page.flattened(), flattened);
        QVERIFY(page.blockCount() <= maxHelpPageLines + 1);
        // characterCount includes the final paragraph separator, hence the one extra.
        QVERIFY(page.characterCount() <= maxHelpPageChars + 1);
        const QString plain = page.toPlainText();
        QVERIFY(plain.contains(shows));
        // Rows without numbered lines pass this check by themselves; it matters for those built
        // from lines.
        if (truncated)
            QVERIFY(!plain.contains(u"строка %1"_s.arg(maxHelpPageLines + 9)));
        int cells = 0;
        // Unlike tableDepth, this counts every kind of frame as a level and adds up the cells of
        // each table on the way. It is a std::function because it has to call itself.
        std::function<int(QTextFrame *)> depth = [&](QTextFrame *frame) {
            if (auto *table = qobject_cast<QTextTable *>(frame))
                cells += table->rows() * table->columns();
            int deepest = 0;
            for (QTextFrame *child : frame->childFrames())
                deepest = qMax(deepest, depth(child) + 1);
            return deepest;
        };
        QVERIFY(depth(page.rootFrame()) <= maxHelpFrameNesting);
        // The cells are counted during the walk in the check above, so this one has to come after
        // it.
        QVERIFY(cells <= maxHelpCells);
    }

    void styleSheets() {
        HelpDocument page(m_dir.path());
        QCOMPARE(page.loadPageResource(QTextDocument::StyleSheetResource, QUrl(u"style.css"_s))
                     .toByteArray(),
                 QByteArray("p { color: red }"));
        // A data URL is accepted for a picture but not for a style sheet, which has to be a file.
        QVERIFY(
            page.loadPageResource(QTextDocument::StyleSheetResource, QUrl(u"data:text/css,p{}"_s))
                .toByteArray()
                .isEmpty());
        // The file exists and would load as a picture, but asked for as a page of HTML it must
        // give nothing.
        QVERIFY(page.loadPageResource(QTextDocument::HtmlResource, QUrl(u"pic.png"_s))
                    .toByteArray()
                    .isEmpty());
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestHelpDocument)
#include "tst_help_document.moc"
