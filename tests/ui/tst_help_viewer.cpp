/*
 * Drives the help viewer through HelpViewerService and checks what its window reports: path,
 * anchor, message, notice and cursor. One temporary folder is filled once before the first test
 * and serves as the base folder for most tests. Each test builds its own service, so its window
 * and history start empty. Links meant for other programs end in a recording hook instead of being
 * opened, and that record is emptied before each test row. Tests with a _data partner run once for
 * each row of its table.
 */
#include "ui/help_viewer.h"
#include "ui/help_window.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace orvant::testing {

// The real help viewer on small help files: what the two calls show, topics, messages, the
// links a help page may hold, the history buttons, one non-modal window.
class TestHelpViewer : public QObject {
    Q_OBJECT

private:
    // The base folder shared by the tests. initTestCase() fills it and resources() adds one
    // picture, so a new test should not reuse a file name that another test expects to be absent,
    // such as gone.html or nothing.hlp.
    QTemporaryDir m_dir;
    QTemporaryDir m_outside; // a folder beside the base's, with a page of its own
    // URLs received by the hook that service() installs. init() empties the list before each test
    // function and each data row, which lets links() compare its exact size with 0 or 1.
    QList<QUrl> m_external;

    // A name or link of a row: %OUT% is the outside folder, %OUTNAME% its name, %IN% the
    // base's folder.
    QString placed(QString text) const {
        // The text is taken by value, so the replacements change only this copy. Both temporary
        // folders are made in the same parent, so "../%OUTNAME%/secret.html" climbs out of the
        // base folder and down into the outside one, where the page really exists.
        return text.replace(u"%OUTNAME%"_s, QDir(m_outside.path()).dirName())
            .replace(u"%OUT%"_s, m_outside.path())
            .replace(u"%IN%"_s, m_dir.path());
    }

    // Writes the text as UTF-8 and returns the full path, or an empty string if the file cannot be
    // opened. Opening with WriteOnly alone truncates, so an existing file of that name is
    // replaced.
    QString write(const QString &name, const QString &text) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(text.toUtf8());
        return path;
    }

    // A page long enough to scroll, with its topics far down.
    static QString longPage() {
        // The 200 paragraphs push both headings well below the first screen. Without them
        // topicScrolledIntoView() would find the scroll bar at 0 and prove nothing.
        QString html = u"<html><head><title>Пособие</title></head><body><h1>Начало</h1>"_s;
        for (int i = 0; i < 200; ++i)
            html += u"<p>Строка %1</p>"_s.arg(i);
        // The two headings mark their targets in the two HTML ways, a named anchor and an element
        // id. clickOnWebLink() looks up the word "сайт" in the shown text and expects its exact
        // address, so that link must keep both.
        html += u"<h2><a name=\"named\"></a>По имени</h2><h2 id=\"byid\">По id</h2>"
                u"<p><a href=\"#named\">к разделу</a> <a href=\"other.md#second\">в другой файл</a>"
                u" <a href=\"https://example.org/page\">сайт</a>"
                u" <a href=\"mailto:teacher@example.org\">почта</a>"
                u" <a href=\"javascript:alert(1)\">скрипт</a> <a href=\"run.sh\">программа</a>"
                u" <a href=\"file:///bin/sh\">оболочка</a> <a href=\"gone.html\">нет файла</a>"
                u" <a href=\"notes.hlp\">старая ссылка</a></p></body></html>"_s;
        return html;
    }

    // Builds a service that can find help only in m_dir. The hook captures this test object, so
    // the service must not outlive it; the tests here keep it in a local variable.
    std::unique_ptr<HelpViewerService> service() {
        auto s = std::make_unique<HelpViewerService>();
        s->setBaseDirectory(m_dir.path());
        // Emptying the data directories keeps help installed on the machine from answering a
        // lookup, which would turn an expected "не найден" into a page.
        s->locator().setDataDirectories({});
        s->setOpenExternal([this](const QUrl &url) { m_external << url; });
        return s;
    }

    // Jumps are checked through the text cursor: position 0 means the page is at its very start,
    // and the cursor's block is the heading that was reached.
    static int cursorAt(HelpViewerWindow *w) { return w->browser()->textCursor().position(); }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        write(u"guide.html"_s, longPage());
        // One heading can be reached in several ways: by its explicit id "second" and by the slug
        // "второй-раздел" made from its text. topicFound_data() has a row for each.
        write(u"other.md"_s, u"# Первый\n\nтекст\n\n## Второй раздел {#second}\n\nещё\n"_s);
        write(u"notes.txt"_s, u"Заметки <b>не</b> разметка"_s);
        // The script and the program really exist, so their rows in messages_data() must be
        // refused for their format; with the files absent, the "не найден" message would hide that
        // check.
        write(u"run.sh"_s, u"#!/bin/sh\ntouch ran\n"_s);
        write(u"tool.exe"_s, u"MZ"_s);
        QVERIFY(m_outside.isValid());
        // The word "тайна" occurs only in this page. Tests search the shown text for it to detect
        // that the outside file was displayed, whatever path the viewer reports.
        QFile secret(m_outside.filePath(u"secret.html"_s));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("<p>тайна</p>");
        secret.close();
        // The link's own name lies in the base folder while its target does not, so a check of the
        // name alone would let it through; the real path has to be examined.
        QVERIFY(QFile::link(m_outside.filePath(u"secret.html"_s), m_dir.filePath(u"out.html"_s)));
        QVERIFY(QDir(m_dir.path()).mkpath(u"sub"_s));
        write(u"sub/page.html"_s, u"<p>ниже</p>"_s);
    }

    // A base's help is its folder and below: names that lead out of it are refused.
    void baseHelpStaysInItsFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path"); // the page shown, or empty for the refusal
        QTest::newRow("parent folder") << u"../%OUTNAME%/secret.html"_s << QString();
        QTest::newRow("parent folder, backslashes") << u"..\\%OUTNAME%\\secret.hlp"_s << QString();
        // This path ends at the existing guide.html inside the base folder, yet a refusal is
        // expected: a name that steps up is turned down even if it comes back.
        QTest::newRow("parent folder and back") << u"sub/../guide.html"_s << QString();
        QTest::newRow("absolute path outside") << u"%OUT%/secret.html"_s << QString();
        // An absolute path is refused even when it points to a page in the base folder. The link
        // row "file url inside" in links_data() expects the opposite for a link on a page.
        QTest::newRow("absolute path inside") << u"%IN%/guide.html"_s << QString();
        QTest::newRow("symbolic link leading outside") << u"out.html"_s << QString();
        QTest::newRow("subfolder") << u"sub\\page.hlp"_s << u"sub/page.html"_s;
        // Only the last part of a drive path counts: "C:\Tests\guide.hlp" is looked up as
        // guide.hlp, and the old extension then leads to guide.html in the base folder.
        QTest::newRow("windows drive path by its name")
            << u"C:\\Tests\\guide.hlp"_s << u"guide.html"_s;
    }

    // An empty path column means refusal: no page is current, and the refusal text is shown in
    // place of one. Otherwise the column is relative to the base folder.
    void baseHelpStaysInItsFolder() {
        QFETCH(QString, name);
        QFETCH(QString, path);
        name = placed(name);
        auto help = service();
        help->helpContents(name);
        HelpViewerWindow *w = help->window();
        if (path.isEmpty()) {
            QCOMPARE(w->currentPath(), QString());
            // The message quotes the name just as it was passed, backslashes included, so the
            // expected text is built after placed() has filled in the markers.
            QCOMPARE(w->currentMessage(),
                     u"Файл справки «%1» не открыт: справка берётся только из папки базы и её "
                     u"подпапок."_s.arg(name));
            QVERIFY(!w->browser()->toPlainText().contains(u"тайна"_s));
        } else {
            QCOMPARE(w->currentPath(), m_dir.filePath(path));
        }
    }

    // The help found in the current folder is no base's and no guide of the kit.
    void currentFolderNotSearched() {
        QTemporaryDir current;
        QVERIFY(current.isValid());
        QFile page(current.filePath(u"here.html"_s));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<p>here</p>");
        page.close();
        const QString saved = QDir::currentPath();
        // The current folder belongs to the whole process, so it is put back before the comparison
        // below. A failed QCOMPARE returns at once and would leave later tests in a folder that is
        // deleted with this function.
        QVERIFY(QDir::setCurrent(current.path()));
        auto help = service();
        help->helpContents(u"here.html"_s);
        QDir::setCurrent(saved);
        QCOMPARE(help->window()->currentMessage(), u"Файл справки «here.html» не найден."_s);
    }

    // Qt Test runs this before each test function and before each data row, so URLs recorded by
    // one row cannot be counted in the next.
    void init() { m_external.clear(); }

    void contentsShowsFileAtTop() {
        auto help = service();
        // The window is created by the first help call, not by the service itself, so a caller has
        // to expect a null window until then.
        QVERIFY(!help->window());
        // The file asked for is guide.hlp, which does not exist; the viewer is expected to fall
        // back to guide.html, the same name with a format it can show.
        help->helpContents(u"guide.hlp"_s);
        HelpViewerWindow *w = help->window();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->currentPath(), m_dir.filePath(u"guide.html"_s));
        QVERIFY(w->browser()->toPlainText().startsWith(u"Начало"_s));
        QCOMPARE(w->windowTitle(), u"Справка — Пособие"_s);
        QCOMPARE(cursorAt(w), 0);
        QVERIFY(!w->isModal());
        QCOMPARE(w->windowModality(), Qt::NonModal);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void topicFound_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("textAtTopic");
        QTest::newRow("a name") << u"guide.html"_s << u"named"_s << u"По имени"_s;
        QTest::newRow("element id") << u"guide.html"_s << u"byid"_s << u"По id"_s;
        QTest::newRow("markdown {#id}") << u"other.md"_s << u"second"_s << u"Второй раздел"_s;
        // A Markdown heading can also be reached by its plain text, with capitals and spaces kept.
        // The next row uses the slug form: "Второй раздел" becomes "второй-раздел", in lower case
        // and with a hyphen for the space.
        QTest::newRow("markdown heading text") << u"other.md"_s << u"Первый"_s << u"Первый"_s;
        QTest::newRow("markdown slug") << u"other.md"_s << u"второй-раздел"_s << u"Второй раздел"_s;
    }

    void topicFound() {
        QFETCH(QString, file);
        QFETCH(QString, topic);
        QFETCH(QString, textAtTopic);
        auto help = service();
        help->helpJump(file, topic);
        HelpViewerWindow *w = help->window();
        QCOMPARE(w->currentMessage(), QString());
        QCOMPARE(w->currentAnchor(), topic);
        QTextCursor cursor = w->browser()->textCursor();
        QCOMPARE(cursor.block().text(), textAtTopic);
        // The "{#second}" marker in other.md only names the heading, so it has to be taken out of
        // the text before the page is shown.
        QVERIFY(!w->browser()->toPlainText().contains(u"{#"_s));
    }

    void topicScrolledIntoView() {
        auto help = service();
        help->helpJump(u"guide.html"_s, u"byid"_s);
        HelpViewerWindow *w = help->window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Scrolling may need further turns of the event loop after the window is exposed, so the
        // check is repeated until it holds or times out.
        QTRY_VERIFY(w->browser()->verticalScrollBar()->value() > 0);
        const QTextBlock block = w->browser()->textCursor().block();
        // The block's rectangle is in document coordinates, and the scroll bar's value is the
        // document position of the viewport's top edge, so they compare directly. With the bar at
        // 3000 and a viewport 400 high, the heading's top must be at least 3000 and below 3400.
        const QRectF rect = w->browser()->document()->documentLayout()->blockBoundingRect(block);
        const int top = w->browser()->verticalScrollBar()->value();
        QVERIFY(rect.top() >= top && rect.top() < top + w->browser()->viewport()->height());
    }

    void messages_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("topic");
        // Chooses the call: true goes through helpJump() with the topic, false through
        // helpContents(), which leaves the topic column unused.
        QTest::addColumn<bool>("jump");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file")
            << u"nothing.hlp"_s << QString() << false << u"Файл справки «nothing.hlp» не найден."_s;
        QTest::newRow("missing file, jump")
            << u"nothing.htm"_s << u"t"_s << true << u"Файл справки «nothing.htm» не найден."_s;
        QTest::newRow("empty name")
            << QString() << QString() << false << u"Файл справки не указан."_s;
        QTest::newRow("program") << u"tool.exe"_s << QString() << false
                                 << u"Формат файла справки «tool.exe» не поддерживается."_s;
        QTest::newRow("script, jump") << u"run.sh"_s << u"x"_s << true
                                      << u"Формат файла справки «run.sh» не поддерживается."_s;
        // The message names the file as the caller wrote it, guide.hlp, and not guide.html, which
        // was found in its place.
        QTest::newRow("missing topic")
            << u"guide.hlp"_s << u"нет такого"_s << true
            << u"Раздел «нет такого» не найден в файле справки «guide.hlp»."_s;
        QTest::newRow("plain text has no topics")
            << u"notes.txt"_s << u"a"_s << true
            << u"Раздел «a» не найден в файле справки «notes.txt»."_s;
    }

    void messages() {
        QFETCH(QString, file);
        QFETCH(QString, topic);
        QFETCH(bool, jump);
        QFETCH(QString, message);
        auto help = service();
        if (jump)
            help->helpJump(file, topic);
        else
            help->helpContents(file);
        HelpViewerWindow *w = help->window();
        QVERIFY(w->isVisible());
        QCOMPARE(w->currentMessage(), message);
        // The message must be readable on the page itself, not only returned by currentMessage(),
        // since the page is what the user sees.
        QVERIFY(w->browser()->toPlainText().contains(message));
        QVERIFY(!QFile::exists(m_dir.filePath(u"ran"_s)));
    }

    void missingTopicOffersContents() {
        auto help = service();
        help->helpJump(u"guide.html"_s, u"absent"_s);
        HelpViewerWindow *w = help->window();
        const QString html = w->browser()->toHtml();
        // The page that reports a missing topic carries a link to the top of the same file. The
        // test looks for the file's URL in the HTML, then follows it and expects the message to be
        // gone.
        QVERIFY(html.contains(QUrl::fromLocalFile(m_dir.filePath(u"guide.html"_s)).toString()));
        w->followLink(QUrl::fromLocalFile(m_dir.filePath(u"guide.html"_s)));
        QCOMPARE(w->currentPath(), m_dir.filePath(u"guide.html"_s));
        QCOMPARE(w->currentMessage(), QString());
    }

    void plainTextIsNotMarkup() {
        auto help = service();
        help->helpContents(u"notes.txt"_s);
        QCOMPARE(help->window()->browser()->toPlainText(), u"Заметки <b>не</b> разметка"_s);
    }

    // The window lives on after being closed: the next call shows the same object again, so
    // pointers to it stay valid while the service is in use.
    void oneInstanceRaisedAgain() {
        QWidget owner;
        owner.show();
        HelpViewerService help(&owner);
        help.setBaseDirectory(m_dir.path());
        help.helpContents(u"guide.html"_s);
        HelpViewerWindow *first = help.window();
        QCOMPARE(first->parentWidget(), &owner);
        // The window has the owner as its parent and is still a top-level window of its own, not a
        // widget embedded in the owner.
        QVERIFY(first->isWindow());
        first->close();
        QVERIFY(!first->isVisible());
        help.helpJump(u"other.md"_s, u"second"_s);
        QCOMPARE(help.window(), first);
        QVERIFY(first->isVisible());
        QCOMPARE(owner.findChildren<HelpViewerWindow *>().size(), 1);
        QCOMPARE(first->currentPath(), m_dir.filePath(u"other.md"_s));
        // The owner keeps working: the viewer is not modal.
        QVERIFY(owner.isEnabled());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Each link of the page, followed, does what its kind allows.
    void links_data() {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("path");     // the page afterwards (file name)
        QTest::addColumn<QString>("anchor");   // its anchor
        QTest::addColumn<QString>("external"); // what went to the open-external hook
        QTest::addColumn<bool>("notice");      // refused with a notice
        QTest::newRow("anchor") << u"#named"_s << u"guide.html"_s << u"named"_s << QString()
                                << false;
        QTest::newRow("local help file")
            << u"other.md#second"_s << u"other.md"_s << u"second"_s << QString() << false;
        // Old help names work in links as well: notes.hlp has no file of its own and leads to
        // notes.txt.
        QTest::newRow("old help name")
            << u"notes.hlp"_s << u"notes.txt"_s << QString() << QString() << false;
        QTest::newRow("web") << u"https://example.org/page"_s << u"guide.html"_s << QString()
                             << u"https://example.org/page"_s << false;
        QTest::newRow("mail") << u"mailto:teacher@example.org"_s << u"guide.html"_s << QString()
                              << u"mailto:teacher@example.org"_s << false;
        QTest::newRow("javascript")
            << u"javascript:alert(1)"_s << u"guide.html"_s << QString() << QString() << true;
        QTest::newRow("ftp") << u"ftp://example.org/x.html"_s << u"guide.html"_s << QString()
                             << QString() << true;
        QTest::newRow("script beside")
            << u"run.sh"_s << u"guide.html"_s << QString() << QString() << true;
        QTest::newRow("program by file url")
            << u"file:///bin/sh"_s << u"guide.html"_s << QString() << QString() << true;
        // Pages lead only into their help's folder.
        QTest::newRow("parent folder")
            << u"../%OUTNAME%/secret.html"_s << u"guide.html"_s << QString() << QString() << true;
        QTest::newRow("parent folder, backslashes")
            << u"..\\%OUTNAME%\\secret.html"_s << u"guide.html"_s << QString() << QString() << true;
        QTest::newRow("absolute path outside")
            << u"%OUT%/secret.html"_s << u"guide.html"_s << QString() << QString() << true;
        QTest::newRow("file url outside")
            << u"file://%OUT%/secret.html"_s << u"guide.html"_s << QString() << QString() << true;
        QTest::newRow("symbolic link leading outside")
            << u"out.html"_s << u"guide.html"_s << QString() << QString() << true;
        QTest::newRow("file url inside")
            << u"file://%IN%/other.md"_s << u"other.md"_s << QString() << QString() << false;
        QTest::newRow("subfolder")
            << u"sub/page.html"_s << u"sub/page.html"_s << QString() << QString() << false;
    }

    // Every row starts from the top of guide.html, so a link that is refused or handed to the hook
    // must leave that path and an empty anchor behind.
    void links() {
        QFETCH(QString, href);
        QFETCH(QString, path);
        QFETCH(QString, anchor);
        QFETCH(QString, external);
        QFETCH(bool, notice);
        auto help = service();
        help->helpContents(u"guide.html"_s);
        HelpViewerWindow *w = help->window();
        w->followLink(QUrl(placed(href)));
        QCOMPARE(w->currentPath(), m_dir.filePath(path));
        QCOMPARE(w->currentAnchor(), anchor);
        QCOMPARE(m_external.size(), external.isEmpty() ? 0 : 1);
        if (!external.isEmpty())
            QCOMPARE(m_external.first(), QUrl(external));
        // A refused link leaves the page in place and only sets a notice. A missing file is
        // treated differently: linkToMissingFile() expects a message page.
        QCOMPARE(!w->notice().isEmpty(), notice);
        QVERIFY(!w->browser()->toPlainText().contains(u"тайна"_s));
        QVERIFY(!QFile::exists(m_dir.filePath(u"ran"_s)));
    }

    void linkToMissingFile() {
        auto help = service();
        help->helpContents(u"guide.html"_s);
        HelpViewerWindow *w = help->window();
        w->followLink(QUrl(u"gone.html"_s));
        QCOMPARE(w->currentMessage(), u"Файл справки «gone.html» не найден."_s);
        // The message page takes its own place in the history, so one step back returns to the
        // page that held the link.
        w->back();
        QCOMPARE(w->currentPath(), m_dir.filePath(u"guide.html"_s));
    }

    // A real click on a web link reaches the hook and nothing else opens it.
    void clickOnWebLink() {
        auto help = service();
        // The links stand right after this heading, so the jump brings them close to the visible
        // part of the page before the click is aimed.
        help->helpJump(u"guide.html"_s, u"byid"_s);
        HelpViewerWindow *w = help->window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTextBrowser *browser = w->browser();
        const int at = browser->toPlainText().indexOf(u"сайт"_s);
        QVERIFY(at > 0);
        QTextCursor cursor(browser->document());
        // One past the start puts the cursor between the first two letters of "сайт", so its
        // rectangle lies over the link and not at its edge. The index in the plain text serves as
        // a document position because this page holds only simple paragraphs.
        cursor.setPosition(at + 1);
        browser->setTextCursor(cursor);
        browser->ensureCursorVisible();
        // cursorRect() gives viewport coordinates, which is why the click is sent to the viewport
        // and not to the browser widget.
        const QPoint point = browser->cursorRect(cursor).center();
        // Confirms that the point hits the link before clicking; otherwise a miss would look like
        // a hook that was not called.
        QCOMPARE(browser->anchorAt(point), u"https://example.org/page"_s);
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(m_external, QList<QUrl>{QUrl(u"https://example.org/page"_s)});
        QCOMPARE(w->currentPath(), m_dir.filePath(u"guide.html"_s));
    }

    void historyButtons() {
        auto help = service();
        help->helpContents(u"guide.html"_s);
        HelpViewerWindow *w = help->window();
        // The buttons are found by object name, so renaming one in the window makes the pointer
        // null and stops the test at the check below.
        auto *back = w->findChild<QToolButton *>(u"btnHelpBack"_s);
        auto *forward = w->findChild<QToolButton *>(u"btnHelpForward"_s);
        auto *contents = w->findChild<QToolButton *>(u"btnHelpContents"_s);
        QVERIFY(back && forward && contents);
        QVERIFY(!back->isEnabled());
        // The history is now guide.html, guide.html#byid and other.md#second. A jump within a page
        // counts as a step of its own, so the first click on back lands on #byid and not at the
        // top of guide.html.
        w->followLink(QUrl(u"#byid"_s));
        w->followLink(QUrl(u"other.md#second"_s));
        QVERIFY(back->isEnabled());
        QVERIFY(!forward->isEnabled());

        back->click();
        QCOMPARE(w->currentPath(), m_dir.filePath(u"guide.html"_s));
        QCOMPARE(w->currentAnchor(), u"byid"_s);
        QCOMPARE(w->browser()->textCursor().block().text(), u"По id"_s);
        QVERIFY(forward->isEnabled());
        forward->click();
        QCOMPARE(w->currentPath(), m_dir.filePath(u"other.md"_s));
        QCOMPARE(w->browser()->textCursor().block().text(), u"Второй раздел"_s);

        // Contents goes to the start of the file on screen: the path stays other.md, the anchor is
        // cleared and the cursor returns to 0.
        contents->click();
        QCOMPARE(w->currentPath(), m_dir.filePath(u"other.md"_s));
        QCOMPARE(w->currentAnchor(), QString());
        QCOMPARE(cursorAt(w), 0);
        // Going somewhere new drops the pages ahead.
        back->click();
        w->followLink(QUrl(u"#Первый"_s));
        QVERIFY(!forward->isEnabled());
    }

    // Opening another base ends the help of the one before: neither "Назад" nor "Вперёд"
    // nor "Содержание" leads back into it, while the program's own help stays in the history.
    void historyForgetsTheHelpOfAClosedBase() {
        QTemporaryDir data;
        QTemporaryDir first;
        QTemporaryDir second;
        QVERIFY(data.isValid() && first.isValid() && second.isValid());
        // QVERIFY returns only from this lambda, so a file that cannot be opened is recorded as a
        // failure while the test function itself carries on.
        auto put = [](const QTemporaryDir &dir, const QString &name, const QString &text) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
        };
        put(data, u"guide.md"_s, u"# Руководство\n"_s);
        put(first, u"first.html"_s, u"<p id=\"t\">Первая <a href=\"more.md\">ещё</a></p>"_s);
        put(first, u"more.md"_s, u"# Ещё о первой\n"_s);
        put(second, u"second.md"_s, u"# Вторая\n"_s);

        // service() is not used here because it empties the data directories, and this test needs
        // the program's own help beside that of the bases.
        HelpViewerService help;
        help.locator().setDataDirectories({data.path()});
        help.setBaseDirectory(first.path());
        // The first base has no guide, so the name is resolved in the data directory as guide.md.
        // That entry belongs to no base and must survive both changes of base below.
        help.helpContents(u"guide.hlp"_s);
        help.helpJump(u"first.hlp"_s, u"t"_s);
        HelpViewerWindow *w = help.window();
        w->followLink(QUrl(u"more.md"_s));
        w->back(); // the first base's page on screen, its "more" page ahead
        QCOMPARE(w->currentPath(), first.filePath(u"first.html"_s));

        // Before this call the history holds guide.md, first.html and, ahead, more.md. The last
        // two belong to the closed base and are dropped on both sides of the current position,
        // leaving guide.md alone.
        help.setBaseDirectory(second.path()); // the second base is opened
        QVERIFY(!w->isVisible());             // it showed the closed base's help
        help.helpContents(u"second.hlp"_s);
        QCOMPARE(w->currentPath(), second.filePath(u"second.md"_s));
        auto *back = w->findChild<QToolButton *>(u"btnHelpBack"_s);
        QVERIFY(back->isEnabled());
        // A single step back from second.md reaches guide.md, the oldest entry, so the button goes
        // off. If first.html had remained, it would have come up here.
        back->click();
        QCOMPARE(w->currentPath(), data.filePath(u"guide.md"_s));
        QVERIFY(!back->isEnabled());
        w->forward();
        QCOMPARE(w->currentPath(), second.filePath(u"second.md"_s));
        // Forward at the newest entry does nothing; more.md must not reappear there.
        w->forward();
        QCOMPARE(w->currentPath(), second.filePath(u"second.md"_s));

        // The page on screen stays when it is not of the closed base.
        w->back();
        // With guide.md on screen, changing the base again drops second.md ahead of it, so the
        // forward button goes off while the window stays open.
        help.setBaseDirectory(first.path());
        QVERIFY(w->isVisible());
        QCOMPARE(w->currentPath(), data.filePath(u"guide.md"_s));
        QVERIFY(!w->findChild<QToolButton *>(u"btnHelpForward"_s)->isEnabled());
        w->home();
        QCOMPARE(w->currentPath(), data.filePath(u"guide.md"_s));
    }

    // Pictures come only from regular files beside the page.
    void resources() {
        auto help = service();
        help->helpContents(u"guide.html"_s);
        QTextBrowser *browser = help->window()->browser();
        // The picture's name is relative, so guide.html has to be open first: its folder is where
        // pic.png is looked for.
        write(u"pic.png"_s, u"not really a picture"_s);
        // The file is no valid image, yet its bytes come back unchanged, so loadResource() hands
        // out raw data and leaves decoding to a later step.
        QCOMPARE(
            browser->loadResource(QTextDocument::ImageResource, QUrl(u"pic.png"_s)).toByteArray(),
            QByteArray("not really a picture"));
        // Reading /dev/zero never reaches an end, so it has to be refused before any read;
        // otherwise this call would not return.
        QVERIFY(browser->loadResource(QTextDocument::ImageResource, QUrl(u"/dev/zero"_s))
                    .toByteArray()
                    .isEmpty());
        QVERIFY(
            browser
                ->loadResource(QTextDocument::ImageResource, QUrl(u"https://example.org/a.png"_s))
                .toByteArray()
                .isEmpty());
        // The file exists beside the page and can be opened as help, but it is asked for as an
        // HTML resource, and such a request gets nothing.
        QVERIFY(browser->loadResource(QTextDocument::HtmlResource, QUrl(u"other.md"_s))
                    .toByteArray()
                    .isEmpty());
    }
};

} // namespace orvant::testing

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(orvant::testing::TestHelpViewer)
#include "tst_help_viewer.moc"
