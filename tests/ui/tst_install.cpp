// The installed kit: the tree "cmake --install" makes, what the desktop reads from it (menu
// entries, file type, icons, metainfo, manual pages) checked by the desktop's own validators,
// and the Debian package.

#include "tests/support/process_run.h"
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

// Runs a child program and returns what runProcess collected. The environment starts from the
// current one. LC_ALL=C.UTF-8 makes messages and number formats the same on every machine, so the
// tests can compare output text. Dropping DISPLAY and QT_QPA_PLATFORM keeps the X display and
// platform choice of the calling session from reaching the child. The default limit of 300000 ms
// is five minutes, meant to cover the install and packaging too.
Run run(const QString &program, const QStringList &args, int timeoutMs = 300000) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    env.remove(u"DISPLAY"_s);
    env.remove(u"QT_QPA_PLATFORM"_s);
    process.setProcessEnvironment(env);
    return runProcess(process, program, args, timeoutMs);
}

// Searches the PATH and returns an empty string when nothing is found; the tests take that as the
// sign to skip.
QString tool(const QString &name) {
    return QStandardPaths::findExecutable(name);
}

// A file that cannot be opened reads as empty, so a check for text that must be present fails on
// it as it would on an empty file.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A name added here must come with a binary, an English and a Russian manual page and the
// --version line that programs_ expects. The rows of manualPages_data are written out separately.
const QStringList programs = {u"orvant"_s, u"orvant_db_cr_utl"_s, u"otbtool"_s};
// Each id must match the base name of its menu entry, its metainfo and its scalable icon. pngIcons
// and defaultApplication spell the ids out themselves.
const QStringList desktopIds = {u"org.orvant2000.Tester"_s, u"org.orvant2000.Editor"_s};
// With the slash this is also the relative path of the type's generated XML file, as fileType uses
// it; icon names have a hyphen in place of the slash.
const QString mimeType = u"application/x-orvant2000-base"_s;

} // namespace

// Installs the build once into a temporary prefix and then examines that tree from several sides.
// Qt Test calls initTestCase first, and if it fails none of the other tests run, so they can rely
// on the tree being there. Tests that need an outside validator skip when it is absent. The tree
// is shared: defaultApplication adds an index file to it, so a new test should not assume it is
// untouched. debianPackage works from the build folder instead and makes its own output.
class TestInstall : public QObject {
    Q_OBJECT

private:
    // Holds the installed tree for the life of the test object and deletes it on destruction;
    // path() turns a name inside the tree into a full one.
    QTemporaryDir m_prefix;
    QString path(const QString &relative) const { return m_prefix.filePath(relative); }

private slots:
    // One Release install for the whole suite, as a package build makes it.
    void initTestCase() {
        // If the folder could not be created its path is empty, and the install below would be
        // given an empty prefix.
        QVERIFY(m_prefix.isValid());
        // "cmake --install" only copies what is already built, so the Release build has to be
        // finished before this test starts. --prefix overrides the prefix set at configure time,
        // which keeps the install out of the system folders.
        const Run install = run(QStringLiteral(ORVANT_CMAKE_COMMAND),
                                {u"--install"_s, QStringLiteral(ORVANT_BINARY_DIR), u"--config"_s,
                                 u"Release"_s, u"--prefix"_s, m_prefix.path()});
        QVERIFY2(install.exitCode == 0, qPrintable(install.err));
    }

    // Builds 23 rows: 3 binaries, 7 single files, 6 manual pages, 3 files for each of the 2
    // desktop ids and the icon of the file type. The suffixes " manual", " entry" and so on keep
    // row names distinct where one program or id has several files. For "orvant" the rows are
    // bin/orvant, share/man/man1/orvant.1.gz and share/man/ru/man1/orvant.1.gz.
    void layout_data() {
        QTest::addColumn<QString>("file");
        for (const QString &p : programs)
            QTest::newRow(qPrintable(p)) << u"bin/"_s + p;
        for (const QString &f :
             {u"share/orvant2000/orvant 2000.html"_s, u"share/orvant2000/orvant_db_cr_utl.html"_s,
              u"share/orvant2000/examples/demo.otb"_s,
              u"share/orvant2000/examples/demo-help.html"_s,
              u"share/mime/packages/orvant2000.xml"_s, u"share/doc/orvant2000/copyright"_s,
              u"share/doc/orvant2000/changelog.gz"_s})
            QTest::newRow(qPrintable(f)) << f;
        for (const QString &p : programs) {
            QTest::newRow(qPrintable(p + u" manual"_s)) << u"share/man/man1/"_s + p + u".1.gz"_s;
            QTest::newRow(qPrintable(p + u" Russian manual"_s))
                << u"share/man/ru/man1/"_s + p + u".1.gz"_s;
        }
        for (const QString &id : desktopIds) {
            QTest::newRow(qPrintable(id + u" entry"_s))
                << u"share/applications/"_s + id + u".desktop"_s;
            QTest::newRow(qPrintable(id + u" metainfo"_s))
                << u"share/metainfo/"_s + id + u".metainfo.xml"_s;
            QTest::newRow(qPrintable(id + u" svg"_s))
                << u"share/icons/hicolor/scalable/apps/"_s + id + u".svg"_s;
        }
        QTest::newRow("file type svg")
            << u"share/icons/hicolor/scalable/mimetypes/application-x-orvant2000-base.svg"_s;
    }

    void layout() {
        QFETCH(QString, file);
        // isFile() is false for a folder of that name as well as for a missing file.
        QVERIFY2(QFileInfo(path(file)).isFile(), qPrintable(file));
    }

    // Every size of every icon, at the size its folder says.
    void pngIcons() {
        const QStringList names = {u"apps/org.orvant2000.Tester"_s, u"apps/org.orvant2000.Editor"_s,
                                   u"mimetypes/application-x-orvant2000-base"_s};
        // 8 sizes by 3 names make 24 images. A size added here needs all three icons.
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            for (const QString &name : names) {
                // The first arg() fills both places of %1, so 48 and the first name give
                // 48x48/apps/org.orvant2000.Tester.png.
                const QString file =
                    path(u"share/icons/hicolor/%1x%1/%2.png"_s.arg(size).arg(name));
                const QImage image(file);
                // An image is null when the file is missing and also when it cannot be decoded, so
                // this covers both before the size is compared.
                QVERIFY2(!image.isNull(), qPrintable(file));
                QCOMPARE(image.size(), QSize(size, size));
            }
        }
    }

    // Stripped, and the data is found from where the program is, not from a folder of this
    // build; the installed programs answer without a display.
    void programs_() {
        // The data folder of the build tree. A binary that carried this path could find its data
        // on the build machine and nowhere else, and the other checks here would not show it.
        const QByteArray buildData = QByteArrayLiteral(ORVANT_BINARY_DIR "/share/orvant2000");
        const QString readelf = tool(u"readelf"_s);
        for (const QString &p : programs) {
            const QString binary = path(u"bin/"_s + p);
            QVERIFY2(!readAll(binary).contains(buildData), qPrintable(p));
            // Only the section checks depend on readelf; without it the path and version checks
            // still run.
            if (!readelf.isEmpty()) {
                const Run sections = run(readelf, {u"-S"_s, binary});
                QCOMPARE(sections.exitCode, 0);
                // ".debug_" matches the whole family of debug sections, such as .debug_info and
                // .debug_line. A stripped program keeps .dynsym, which the dynamic linker needs,
                // and that name does not match ".symtab".
                QVERIFY2(!sections.out.contains(u".debug_"_s), qPrintable(p));
                QVERIFY2(!sections.out.contains(u".symtab"_s), qPrintable(p));
            }
            const Run version = run(binary, {u"--version"_s});
            QCOMPARE(version.exitCode, 0);
            // The whole output is compared, newline included: otbtool must print exactly "otbtool
            // (ORvanT 2000) 1.0". A new version number has to be changed here too.
            QCOMPARE(version.out, p + u" (ORvanT 2000) 1.0\n"_s);
        }
    }

    void desktopEntries() {
        const QString validate = tool(u"desktop-file-validate"_s);
        if (validate.isEmpty())
            QSKIP("desktop-file-validate is not installed (desktop-file-utils, scripts/setup)");
        for (const QString &id : desktopIds) {
            const QString file = path(u"share/applications/"_s + id + u".desktop"_s);
            const Run check = run(validate, {file});
            // Anything on standard output fails the test even when the exit code is 0, so remarks
            // that the validator does not count as errors are caught as well.
            QVERIFY2(check.exitCode == 0 && check.out.isEmpty(), qPrintable(check.out + check.err));
            const QString text = QString::fromUtf8(readAll(file));
            // Keys are matched at the start of a line, because a plain search for "Name=" would
            // also be satisfied by "GenericName=". Only the beginning is fixed: more categories
            // may follow Education, but our type must come first in MimeType.
            const QStringList lines = text.split(u'\n');
            for (const QString &key :
                 {u"Name="_s, u"Name[ru]="_s, u"Comment="_s, u"Comment[ru]="_s, u"Icon="_s + id,
                  u"Categories=Education;"_s, u"MimeType="_s + mimeType + u';'})
                QVERIFY2(std::any_of(lines.begin(), lines.end(),
                                     [&key](const QString &l) { return l.startsWith(key); }),
                         qPrintable(id + u": "_s + key));
            // %f stands for the one file being opened. It must end its line, after a space, or a
            // base opened from the desktop would not reach the program as its last argument.
            QVERIFY2(text.contains(u" %f\n"_s), qPrintable(id));
        }
    }

    void metainfo() {
        const QString appstreamcli = tool(u"appstreamcli"_s);
        if (appstreamcli.isEmpty())
            QSKIP("appstreamcli is not installed (appstream, scripts/setup)");
        for (const QString &id : desktopIds) {
            const QString file = path(u"share/metainfo/"_s + id + u".metainfo.xml"_s);
            // --no-net keeps the validator from checking web addresses, so the result does not
            // depend on a connection.
            const Run check = run(appstreamcli, {u"validate"_s, u"--no-net"_s, file});
            QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
            // The launchable element ties the metainfo to the menu entry of the same id. Only its
            // end is searched for, which leaves the attributes of the opening tag free.
            QVERIFY(QString::fromUtf8(readAll(file)).contains(id + u".desktop</launchable>"_s));
        }
    }

    // The desktop's own database, built from our definition alone, maps *.otb to our type.
    void fileType() {
        const QString update = tool(u"update-mime-database"_s);
        if (update.isEmpty())
            QSKIP("update-mime-database is not installed (shared-mime-info, scripts/setup)");
        // A separate database folder keeps the types already known to the system out of the
        // result.
        QTemporaryDir mime;
        // update-mime-database reads definitions from the "packages" subfolder and writes its
        // results beside it. The subfolder must exist first, since QFile::copy creates no folders.
        QVERIFY(QDir().mkpath(mime.filePath(u"packages"_s)));
        QVERIFY(QFile::copy(path(u"share/mime/packages/orvant2000.xml"_s),
                            mime.filePath(u"packages/orvant2000.xml"_s)));
        const Run built = run(update, {mime.path()});
        // It notes on stderr that a temporary folder is not searched; only failure counts.
        QVERIFY2(built.exitCode == 0, qPrintable(built.err));
        // A globs2 line is weight, type and pattern joined by colons. The search starts at the
        // type, so the weight may be anything.
        QVERIFY(readAll(mime.filePath(u"globs2"_s)).contains(mimeType.toUtf8() + ":*.otb"));
        const QString type = QString::fromUtf8(readAll(mime.filePath(mimeType + u".xml"_s)));
        QVERIFY2(type.contains(u"<comment xml:lang=\"ru\">База вопросов ORvanT 2000</comment>"_s),
                 qPrintable(type));
    }

    // A double click on a base opens the test program, not the editor with the right answers;
    // the editor is still offered for the type. Read back by xdg-mime on the installed tree
    // alone, after update-desktop-database has indexed it as the package's trigger does.
    void defaultApplication() {
        const QString xdgMime = tool(u"xdg-mime"_s);
        const QString index = tool(u"update-desktop-database"_s);
        if (xdgMime.isEmpty() || index.isEmpty())
            QSKIP("xdg-mime or update-desktop-database is not installed (xdg-utils, "
                  "desktop-file-utils; scripts/setup)");
        // Writes mimeinfo.cache into the installed tree; the two cache checks and the xdg-mime
        // query below come after it for that reason.
        QVERIFY(run(index, {path(u"share/applications"_s)}).exitCode == 0);
        const QString cache =
            QString::fromUtf8(readAll(path(u"share/applications/mimeinfo.cache"_s)));
        // Presence in the cache shows that both programs are offered for the type; which one is
        // the default is settled by the query further down.
        QVERIFY2(cache.contains(u"org.orvant2000.Editor.desktop"_s), qPrintable(cache));
        QVERIFY2(cache.contains(u"org.orvant2000.Tester.desktop"_s), qPrintable(cache));

        // Stands in for the user's home, so that file associations chosen by whoever runs the test
        // have no effect.
        QTemporaryDir home;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // xdg-mime recognises the running desktop by variables like these and may then ask that
        // desktop's own tools. Without them it takes its generic path, which reads the folders set
        // below.
        for (const QString &desktop :
             {u"XDG_CURRENT_DESKTOP"_s, u"DESKTOP_SESSION"_s, u"KDE_FULL_SESSION"_s,
              u"KDE_SESSION_VERSION"_s, u"GNOME_DESKTOP_SESSION_ID"_s, u"DISPLAY"_s,
              u"WAYLAND_DISPLAY"_s, u"XDG_MENU_PREFIX"_s, u"DE"_s})
            env.remove(desktop);
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        // A folder that is not created, so the system's own /etc/xdg settings are not read;
        // XDG_DATA_DIRS likewise names only the installed share folder.
        env.insert(u"XDG_CONFIG_DIRS"_s, home.filePath(u"etc-xdg"_s));
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        env.insert(u"XDG_DATA_DIRS"_s, path(u"share"_s));
        // xdg-mime takes an entry only when its program is on the PATH, as /usr/bin is.
        env.insert(u"PATH"_s, path(u"bin"_s) + u':' + env.value(u"PATH"_s));
        process.setProcessEnvironment(env);
        // Calls runProcess directly, because run() would replace the environment prepared above
        // with its own.
        const Run query =
            runProcess(process, xdgMime, {u"query"_s, u"default"_s, mimeType}, 60000);
        QCOMPARE(query.exitCode, 0);
        QCOMPARE(query.out.trimmed(), u"org.orvant2000.Tester.desktop"_s);
    }

    // English pages in man1 (what a reader in the C locale sees), Russian ones in ru/man1;
    // both name the options, the environment and the files of each program.
    void manualPages_data() {
        // "page" is the path below share/man without the .1.gz ending, and "holds" lists strings
        // that the rendered page must contain.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("holds");
        const QStringList en{u"NAME"_s, u"SYNOPSIS"_s, u"DESCRIPTION"_s, u"ENVIRONMENT"_s,
                             u"FILES"_s, u"EXIT STATUS"_s};
        const QStringList ru{u"ОБЗОР"_s, u"ОПИСАНИЕ"_s, u"ОКРУЖЕНИЕ"_s, u"КОД ВЫХОДА"_s,
                             u"ФАЙЛЫ"_s};
        // Added for orvant and otbtool only; the orvant_db_cr_utl rows ask for the headings and
        // "-?". The English orvant row thus checks 6 headings, 3 of these and 3 options, 12
        // strings in all.
        const QStringList files{u"journal.sqlite"_s, u"/etc/xdg/orvant2000/orvant.ini"_s,
                                u"ORVANT_JOURNAL"_s};
        QTest::newRow("orvant") << u"man1/orvant"_s
                                << en + files + QStringList{u"-?"_s, u"--journal"_s, u"--trial"_s};
        QTest::newRow("orvant, Russian")
            << u"ru/man1/orvant"_s << ru + files + QStringList{u"-?"_s, u"--trial"_s};
        QTest::newRow("orvant_db_cr_utl") << u"man1/orvant_db_cr_utl"_s << en + QStringList{u"-?"_s};
        QTest::newRow("orvant_db_cr_utl, Russian")
            << u"ru/man1/orvant_db_cr_utl"_s << ru + QStringList{u"-?"_s};
        QTest::newRow("otbtool") << u"man1/otbtool"_s
                                 << en + files + QStringList{u"--station"_s, u"--teacher"_s};
        QTest::newRow("otbtool, Russian")
            << u"ru/man1/otbtool"_s << ru + files + QStringList{u"--station"_s, u"--teacher"_s};
    }
    void manualPages() {
        QFETCH(QString, page);
        QFETCH(QStringList, holds);
        const QString man = tool(u"man"_s);
        if (man.isEmpty())
            QSKIP("man is not installed (man-db, scripts/setup)");
        const QString file = path(u"share/man/"_s + page + u".1.gz"_s);
        // -l formats the given file itself instead of looking a page up, so a copy installed on
        // the system cannot be shown by mistake. --warnings sends formatter complaints to stderr,
        // which is why stderr must be empty below.
        const Run shown = run(man, {u"--warnings"_s, u"-E"_s, u"UTF-8"_s, u"-l"_s, file});
        QCOMPARE(shown.exitCode, 0);
        QVERIFY2(shown.err.isEmpty(), qPrintable(shown.err));
        // The last part of the path: "ru/man1/otbtool" gives "otbtool", which must then appear as
        // "otbtool - " in the NAME line.
        const QString name = page.section(u'/', -1);
        QVERIFY2(shown.out.contains(name + u" - "_s), qPrintable(shown.out.left(400)));
        // man renders hyphens as they are typed in UTF-8: compare without them.
        QString text = shown.out;
        // U+2010 is the typographic hyphen and U+2212 the minus sign. Turning both into "-" lets
        // an option such as "--trial" be found whichever of them the page shows.
        text.replace(QChar(0x2010), u'-').replace(QChar(0x2212), u'-');
        for (const QString &h : holds)
            QVERIFY2(text.contains(h), qPrintable(page + u": "_s + h));
        // The English page in the C locale's folder carries no Russian headings.
        if (page.startsWith(u"man1/"_s))
            QVERIFY2(!text.contains(u"ОПИСАНИЕ"_s), qPrintable(page));
    }

    // The .deb: its dependencies come from dpkg-shlibdeps, and lintian finds no error.
    void debianPackage() {
        const QString cpack = QStringLiteral(ORVANT_CPACK_COMMAND);
        // One missing tool skips the whole test. cpack is not in the list, as its path comes from
        // the build configuration.
        for (const QString &needed : {u"dpkg-deb"_s, u"dpkg-shlibdeps"_s, u"lintian"_s}) {
            if (tool(needed).isEmpty())
                QSKIP(
                    qPrintable(needed + u" is not installed (dpkg-dev, lintian; scripts/setup)"_s));
        }
        QTemporaryDir out;
        // Packs from the configuration in the build tree, not from the prefix installed by
        // initTestCase; -B sends the package to a temporary folder.
        const Run packed = run(cpack, {u"-G"_s, u"DEB"_s, u"--config"_s,
                                       QStringLiteral(ORVANT_BINARY_DIR "/CPackConfig.cmake"),
                                       u"-B"_s, out.path()});
        QVERIFY2(packed.exitCode == 0, qPrintable(packed.out + packed.err));
        const QStringList debs = QDir(out.path()).entryList({u"orvant2000_*.deb"_s}, QDir::Files);
        // Exactly one package is expected, which also makes debs.first() below valid.
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());
        // -f with a field name prints the value of that control field alone.
        const Run depends = run(tool(u"dpkg-deb"_s), {u"-f"_s, deb, u"Depends"_s});
        QCOMPARE(depends.exitCode, 0);
        // The SQL drivers are plugins no library names: without SQLite nothing is recorded.
        for (const QString &lib : {u"libqt6widgets6"_s, u"libqt6gui6"_s, u"libqt6core6"_s,
                                   u"libc6"_s, u"qt6-qpa-plugins"_s, u"libqt6sql6-sqlite"_s})
            QVERIFY2(depends.out.contains(lib), qPrintable(depends.out));
        // The PostgreSQL driver belongs in Recommends, so the package can be installed without it,
        // unlike the SQLite driver above.
        const Run recommends = run(tool(u"dpkg-deb"_s), {u"-f"_s, deb, u"Recommends"_s});
        QVERIFY2(recommends.out.contains(u"libqt6sql6-psql"_s), qPrintable(recommends.out));
        // The listing gives paths from the package root with a leading "./", hence "./usr/..." in
        // the names below.
        const Run contents = run(tool(u"dpkg-deb"_s), {u"-c"_s, deb});
        for (const QString &file :
             {u"./usr/bin/orvant"_s, u"./usr/share/orvant2000/examples/demo.otb"_s,
              u"./usr/share/applications/org.orvant2000.Tester.desktop"_s,
              u"./usr/share/applications/mimeapps.list"_s, u"./usr/share/man/man1/orvant.1.gz"_s,
              u"./usr/share/man/ru/man1/orvant.1.gz"_s})
            QVERIFY2(contents.out.contains(file), qPrintable(file));
        // Warnings are named beside errors, so either kind makes lintian's exit code non-zero and
        // fails the test.
        const Run lint = run(tool(u"lintian"_s), {u"--fail-on"_s, u"error,warning"_s, deb});
        QVERIFY2(lint.exitCode == 0, qPrintable(lint.out + lint.err));
    }
};

} // namespace orvant::testing

// The guiless main creates no GUI application, so the suite runs without a display; QImage can
// load files without one.
QTEST_GUILESS_MAIN(orvant::testing::TestInstall)
#include "tst_install.moc"
