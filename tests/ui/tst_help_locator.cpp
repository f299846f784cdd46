/*
 * Builds small trees of help files in a temporary folder and checks which one a HelpLocator finds,
 * with what status, and how readHelpFile decodes or refuses it. The tests share one root, which
 * init() empties and refills with base, data and current folders before a test function or data
 * row runs; cleanup() then puts the working directory back. Most lookups go through locator(),
 * whose search places are those folders, so results don't depend on the machine. The tests of the
 * default and program data directories call HelpLocator directly instead.
 */
#include "ui/help_locator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace orvant::testing {

// Finding help files: the .hlp lookup, the order of the search directories, names as old
// bases hold them, and reading files in the encodings they come in.
class TestHelpLocator : public QObject {
    Q_OBJECT

private:
    static void touch(const QString &path, const QByteArray &bytes = "x") {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_root;
    QString m_base, m_data, m_current, m_savedCurrent;

    // Sets only the base and data folders. The third search place, the process's working
    // directory, comes from init(), which has already switched it to m_current.
    HelpLocator locator() const {
        HelpLocator l;
        l.setBaseDirectory(m_base);
        l.setDataDirectories({m_data});
        return l;
    }

private slots:
    void init() {
        QVERIFY(m_root.isValid());
        // This deletes the root folder itself along with files left by the previous row. m_root
        // still remembers its path, and the mkpath calls below create it again.
        QDir(m_root.path()).removeRecursively();
        m_base = m_root.filePath(u"base"_s);
        m_data = m_root.filePath(u"data"_s);
        m_current = m_root.filePath(u"current"_s);
        for (const QString &dir : {m_base, m_data, m_current})
            QVERIFY(QDir().mkpath(dir));
        // Saved before the switch so that cleanup() can leave the temporary tree before the next
        // init() or the destructor of m_root deletes it.
        m_savedCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_current));
    }

    void cleanup() { QDir::setCurrent(m_savedCurrent); }

    void formats_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::newRow("html") << u"a.html"_s << int(HelpFormat::Html);
        // The extension is matched without regard to case, so HTM counts as html, as Txt below
        // counts as plain text.
        QTest::newRow("HTM") << u"A.HTM"_s << int(HelpFormat::Html);
        QTest::newRow("md") << u"a.md"_s << int(HelpFormat::Markdown);
        QTest::newRow("txt") << u"a.Txt"_s << int(HelpFormat::PlainText);
        // A .hlp name is itself no readable format; the locator treats it as a request for a file
        // of the same base name with an extension that can be shown.
        QTest::newRow("hlp") << u"a.hlp"_s << int(HelpFormat::Unsupported);
        QTest::newRow("exe") << u"a.exe"_s << int(HelpFormat::Unsupported);
        QTest::newRow("sh") << u"run.sh"_s << int(HelpFormat::Unsupported);
        QTest::newRow("no extension") << u"readme"_s << int(HelpFormat::Unsupported);
    }

    void formats() {
        QFETCH(QString, name);
        QFETCH(int, format);
        QCOMPARE(int(helpFormatOf(name)), format);
    }

    // Each row puts files in some of the three places; the first place in the order
    // base, data, current wins, and within one place .html before .htm, .md, .txt.
    void resolutionOrder_data() {
        QTest::addColumn<QStringList>("files"); // "place/name"
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // "place/name", or empty for not found
        QTest::newRow("base before data and current")
            << QStringList{u"base/h.html"_s, u"data/h.html"_s, u"current/h.html"_s} << u"h.html"_s
            << u"base/h.html"_s;
        QTest::newRow("data before current") << QStringList{u"data/h.html"_s, u"current/h.html"_s}
                                             << u"h.html"_s << u"data/h.html"_s;
        QTest::newRow("current last")
            << QStringList{u"current/h.txt"_s} << u"h.txt"_s << u"current/h.txt"_s;
        QTest::newRow("hlp as html")
            << QStringList{u"base/h.txt"_s, u"base/h.html"_s, u"base/h.md"_s} << u"h.hlp"_s
            << u"base/h.html"_s;
        QTest::newRow("hlp as htm before md")
            << QStringList{u"base/h.md"_s, u"base/h.htm"_s} << u"h.hlp"_s << u"base/h.htm"_s;
        QTest::newRow("hlp as txt")
            << QStringList{u"data/h.txt"_s} << u"H.HLP"_s << u"data/h.txt"_s;
        // All extensions are tried in one place before the next place is looked at: base/h.txt is
        // found although data has h.html, which ranks higher by extension.
        QTest::newRow("hlp: the place wins over the extension")
            << QStringList{u"base/h.txt"_s, u"data/h.html"_s} << u"h.hlp"_s << u"base/h.txt"_s;
        QTest::newRow("name with a space") << QStringList{u"data/orvant 2000.html"_s}
                                           << u"orvant 2000.hlp"_s << u"data/orvant 2000.html"_s;
        // The match has to ignore case even where the file system does not: DEMO-HELP.HLP becomes
        // a search for demo-help with a readable extension and finds the lower-case file.
        QTest::newRow("case differs as on Windows")
            << QStringList{u"base/demo-help.html"_s} << u"DEMO-HELP.HLP"_s
            << u"base/demo-help.html"_s;
        QTest::newRow("subdirectory")
            << QStringList{u"base/help/t.md"_s} << u"help\\t.hlp"_s << u"base/help/t.md"_s;
        // A drive path can't exist here, so its folders are dropped and only h.hlp is searched
        // for, which gives base/h.htm.
        QTest::newRow("windows drive path by its file name")
            << QStringList{u"base/h.htm"_s} << u"C:\\Program Files\\Tests\\h.hlp"_s
            << u"base/h.htm"_s;
        QTest::newRow("not found") << QStringList{u"base/other.html"_s} << u"h.hlp"_s << QString();
        // Touching h.html/x.txt makes h.html a folder, so the name exists in base but must not
        // count as a hit.
        QTest::newRow("a directory is no file")
            << QStringList{u"base/h.html/x.txt"_s} << u"h.html"_s << QString();
    }

    void resolutionOrder() {
        QFETCH(QStringList, files);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        for (const QString &f : files)
            touch(m_root.filePath(f));
        const HelpLookup lookup = locator().locate(name);
        if (expected.isEmpty()) {
            QCOMPARE(lookup.status, HelpLookup::NotFound);
        } else {
            QCOMPARE(lookup.status, HelpLookup::Found);
            QCOMPARE(lookup.path, QFileInfo(m_root.filePath(expected)).absoluteFilePath());
        }
    }

    // An absolute name is taken as it stands, and an absolute .hlp name is still swapped for a
    // readable file beside it. The guide.htm in base is a decoy: a search by file name alone would
    // return it instead of the one in elsewhere, or find it for the name in nowhere.
    void absoluteNames() {
        const QString elsewhere = m_root.filePath(u"elsewhere/guide.htm"_s);
        touch(elsewhere);
        touch(m_root.filePath(u"base/guide.htm"_s));
        HelpLookup lookup = locator().locate(elsewhere);
        QCOMPARE(lookup.status, HelpLookup::Found);
        QCOMPARE(lookup.path, elsewhere);
        lookup = locator().locate(m_root.filePath(u"elsewhere/guide.hlp"_s));
        QCOMPARE(lookup.path, elsewhere);
        // An absolute name is not looked up anywhere else.
        QCOMPARE(locator().locate(m_root.filePath(u"nowhere/guide.htm"_s)).status,
                 HelpLookup::NotFound);
    }

    void statuses_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("status");
        QTest::newRow("empty") << QString() << QStringList() << int(HelpLookup::EmptyName);
        QTest::newRow("blank") << u"   "_s << QStringList() << int(HelpLookup::EmptyName);
        // The file exists and is refused for its extension. The chm row gets the same status with
        // no file at all, so for these names the status doesn't depend on the file being there.
        QTest::newRow("program") << u"evil.exe"_s << QStringList{u"base/evil.exe"_s}
                                 << int(HelpLookup::UnsupportedFormat);
        QTest::newRow("chm") << u"x.chm"_s << QStringList() << int(HelpLookup::UnsupportedFormat);
        // For .hlp the file does matter: present but without a readable sibling it is
        // UnsupportedFormat, while in the next row, with neither present, it is NotFound.
        QTest::newRow("hlp there, nothing to show")
            << u"old.hlp"_s << QStringList{u"base/old.hlp"_s} << int(HelpLookup::UnsupportedFormat);
        QTest::newRow("hlp nowhere") << u"old.hlp"_s << QStringList() << int(HelpLookup::NotFound);
    }

    void statuses() {
        QFETCH(QString, name);
        QFETCH(QStringList, files);
        QFETCH(int, status);
        for (const QString &f : files)
            touch(m_root.filePath(f));
        QCOMPARE(int(locator().locate(name).status), status);
    }

    // Uses a locator with no setters called, so this checks the built-in directories and needs the
    // test to run from a build tree that holds the program's data.
    void defaultsIncludeDataDirectory() {
        const QStringList dirs = HelpLocator().searchDirectories();
        QVERIFY(
            dirs.contains(QDir::cleanPath(QStringLiteral(ORVANT_BINARY_DIR "/share/orvant2000"))));
        QCOMPARE(dirs.last(), QDir::cleanPath(QDir::currentPath()));
        // The program's own guide resolves from the build tree wherever we are.
        QVERIFY(
            HelpLocator::resolve(u"orvant 2000.hlp"_s, m_base).endsWith(u"/orvant 2000.html"_s));
    }

    // Where the program's own data is looked for, by where the program sits: beside it in an
    // installed tree, in the build tree it runs from, then in the XDG data folders.
    void programDataDirectories_data() {
        QTest::addColumn<QStringList>("files");    // made under the root, to shape the tree
        QTest::addColumn<QString>("programDir");   // relative to the root
        QTest::addColumn<QStringList>("expected"); // relative to the root; "xdg" stays as is
        QTest::newRow("installed")
            << QStringList{u"usr/share/orvant2000/orvant 2000.html"_s} << u"usr/bin"_s
            << QStringList{u"usr/share/orvant2000"_s, u"xdg"_s};
        QTest::newRow("build tree, the program's own folder")
            << QStringList{u"build/CMakeCache.txt"_s, u"build/share/orvant2000/x.html"_s}
            << u"build/tester"_s << QStringList{u"build/share/orvant2000"_s, u"xdg"_s};
        // Two rules apply, in this order. The share folder beside the program's folder comes
        // first, listed even though it doesn't exist; then the folder above that holds
        // CMakeCache.txt, here build, adds its own share/orvant2000.
        QTest::newRow("build tree, a test two levels down")
            << QStringList{u"build/CMakeCache.txt"_s, u"build/share/orvant2000/x.html"_s,
                           u"build/tests/ui/tst"_s}
            << u"build/tests/ui"_s
            << QStringList{u"build/tests/share/orvant2000"_s, u"build/share/orvant2000"_s,
                           u"xdg"_s};
        QTest::newRow("no cache, no build tree")
            << QStringList{u"build/share/orvant2000/x.html"_s, u"build/tests/ui/tst"_s}
            << u"build/tests/ui"_s << QStringList{u"build/tests/share/orvant2000"_s, u"xdg"_s};
        // The cache file alone is not enough: build/share/orvant2000 must exist too, or it is left
        // out.
        QTest::newRow("a cache without data is no build tree of ours")
            << QStringList{u"build/CMakeCache.txt"_s, u"build/tests/ui/tst"_s}
            << u"build/tests/ui"_s << QStringList{u"build/tests/share/orvant2000"_s, u"xdg"_s};
    }

    void programDataDirectories() {
        QFETCH(QStringList, files);
        QFETCH(QString, programDir);
        QFETCH(QStringList, expected);
        for (const QString &f : files)
            touch(m_root.filePath(f));
        // Never created on disk. The folders passed as the second argument are expected back
        // unchanged at the end of the list, whether or not they exist.
        const QString xdg = m_root.filePath(u"home/.local/share/orvant2000"_s);
        QStringList want;
        for (const QString &e : expected)
            want << (e == u"xdg"_s ? xdg : m_root.filePath(e));
        QCOMPARE(HelpLocator::dataDirectoriesFor(m_root.filePath(programDir), {xdg}), want);
    }

    // Nothing but the running program decides: no folder of this build is fixed in the code.
    void noBuildPathWithoutBuildTree() {
        const QStringList dirs = HelpLocator::dataDirectoriesFor(m_root.filePath(u"opt/bin"_s), {});
        // With no tree made and no XDG folders passed, the one entry left is worked out from the
        // program's folder: opt/bin gives opt/share/orvant2000.
        QCOMPARE(dirs, QStringList{m_root.filePath(u"opt/share/orvant2000"_s)});
    }

    void decoding_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("contains");
        const QString word = u"Степени"_s;
        QTest::newRow("utf-8 text") << u"a.txt"_s << word.toUtf8() << word;
        // These bytes are not valid UTF-8, as 0xD1 opens a two-byte sequence and 0xF2 can't
        // continue it. With no declaration in a text file, the reader has to fall back to
        // windows-1251 by itself.
        QTest::newRow("windows-1251 text")
            << u"a.txt"_s << QByteArray("\xD1\xF2\xE5\xEF\xE5\xED\xE8") << word;
        QTest::newRow("utf-8 with bom")
            << u"a.md"_s << QByteArray("\xEF\xBB\xBF") + word.toUtf8() << word;
        QTest::newRow("page declares windows-1251")
            << u"a.html"_s
            << QByteArray("<html><head><meta charset=\"windows-1251\"></head><body>\xD1\xF2\xE5"
                          "\xEF\xE5\xED\xE8</body></html>")
            << word;
    }

    // Reads the file by its path, without the locator. Looking for the word inside the text lets
    // one check serve both the bare word and the page with markup around it.
    void decoding() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, contains);
        const QString path = m_root.filePath(name);
        touch(path, bytes);
        const HelpText text = readHelpFile(path);
        QVERIFY(text.ok);
        QVERIFY2(text.text.contains(contains), qPrintable(text.text));
    }

    void unreadable() {
        QVERIFY(!readHelpFile(m_root.filePath(u"missing.html"_s)).ok);
        QVERIFY(!readHelpFile(m_root.path()).ok);  // a directory
        QVERIFY(!readHelpFile(u"/dev/zero"_s).ok); // no regular file, no help format
        const QString program = m_root.filePath(u"tool.sh"_s);
        // A regular file that can be opened, so the refusal rests on its extension alone.
        touch(program, "#!/bin/sh\n");
        QCOMPARE(readHelpFile(program).format, HelpFormat::Unsupported);
        QVERIFY(!readHelpFile(program).ok);
    }

    // A pipe or a link to a device under a help name would block or never end a read.
    void noRegularFile() {
        const QString pipe = m_root.filePath(u"base/pipe.html"_s);
        // Opening a pipe for reading normally waits for a writer, and none exists here, so the
        // file type has to be checked before the open. Both names carry supported extensions,
        // which leaves the type as the only ground for refusal.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(QFile::link(u"/dev/zero"_s, m_root.filePath(u"base/zero.txt"_s)));
        QCOMPARE(locator().locate(u"pipe.html"_s).status, HelpLookup::NotFound);
        // The .hlp name leads to zero.txt, a link whose target is a device. The check must follow
        // the link and judge the target.
        QCOMPARE(locator().locate(u"zero.hlp"_s).status, HelpLookup::NotFound);
        QVERIFY(!readHelpFile(pipe).ok);
        QVERIFY(!readHelpFile(m_root.filePath(u"base/zero.txt"_s)).ok);
    }
};

} // namespace orvant::testing

// No widgets are used, so the test runs on a core application and needs no display.
QTEST_GUILESS_MAIN(orvant::testing::TestHelpLocator)
#include "tst_help_locator.moc"
