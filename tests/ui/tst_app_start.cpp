// How both programs start: the command line parsed before any window (also run as the real
// programs without a display), scripts/run without a graphical session, and the names and
// window icon the desktop sees.

#include "editor/editor_app.h"
#include "tester/tester_app.h"
#include "tester/tester_options.h"
#include "tests/support/process_run.h"
#include "ui/app_start.h"

#include "tests/support/journal_isolation.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace orvant::tester;

using orvant::Program;

namespace {

// Runs program as from a text console: no display and no platform chosen for Qt.
Run runWithoutDisplay(const QString &program, const QStringList &args,
                      const QString &workingDirectory = QString()) {
    // The child gets a copy of the test's own environment minus the three variables below, so
    // PATH, HOME and the rest still reach it.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go too: a test run often sets it to offscreen, and with that
    // inherited the child could open its windows without a display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    // Without a folder given, the child starts in the test's own working directory.
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    return runProcess(process, program, args, 60000);
}

// Only the exact name "orvant" gives the test program; any other string, a mistyped one included,
// gives the editor. The folders come from the ORVANT_BINARY_DIR macro, joined to the rest of the
// path at compile time.
QString programPath(const QString &name) {
    return name == u"orvant"_s ? QStringLiteral(ORVANT_BINARY_DIR "/tester/orvant")
                               : QStringLiteral(ORVANT_BINARY_DIR "/editor/orvant_db_cr_utl");
}

} // namespace

// Qt Test runs the private slots in the order they stand, and a slot named with _data fills the
// table that the slot of the same name reads row by row. All of them share one QApplication, so
// the names and icon that setUpApplication sets in one test are still there in the next; a test
// that depends on them sets them itself.
class TestAppStart : public QObject {
    Q_OBJECT

private slots:
    // In each row, exits tells whether the program should end before it opens a window, and
    // exitCode is what it then returns; rows that go on to a window have 0 there.
    void parse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("exits");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("file"); // relative to the working directory, or empty
        QTest::newRow("nothing") << QStringList() << false << 0 << QString();
        QTest::newRow("relative file") << QStringList{u"a.otb"_s} << false << 0 << u"a.otb"_s;
        // The expected path has no "sub/.." left in it, so the parser must tidy the path as well
        // as put the folder in front.
        QTest::newRow("file in a subfolder")
            << QStringList{u"sub/../b.otb"_s} << false << 0 << u"b.otb"_s;
        QTest::newRow("help") << QStringList{u"--help"_s} << true << 0 << QString();
        // Help wins over a file given beside it, and the file name stays empty.
        QTest::newRow("-h with a file")
            << QStringList{u"-h"_s, u"a.otb"_s} << true << 0 << QString();
        QTest::newRow("version") << QStringList{u"--version"_s} << true << 0 << QString();
        QTest::newRow("-v") << QStringList{u"-v"_s} << true << 0 << QString();
        QTest::newRow("unknown option") << QStringList{u"--frob"_s} << true << 2 << QString();
        QTest::newRow("unknown short option")
            << QStringList{u"-x"_s, u"a.otb"_s} << true << 2 << QString();
        // A second file is a usage error; it is neither ignored nor put in place of the first.
        QTest::newRow("two files") << QStringList{u"a.otb"_s, u"b.otb"_s} << true << 2 << QString();
        // The parser must let Qt's own options through and also know that "offscreen" is the value
        // of -platform. Taken for a file, it would make a.otb the second one, and the result would
        // be 2 in place of 0.
        QTest::newRow("Qt's platform option passes")
            << QStringList{u"-platform"_s, u"offscreen"_s, u"a.otb"_s} << false << 0 << u"a.otb"_s;
        QTest::newRow("Qt's style option passes")
            << QStringList{u"-style=fusion"_s} << false << 0 << QString();
    }

    // Every row is run for both programs with the same expectations, so a difference between their
    // common options shows up here.
    void parse() {
        QFETCH(QStringList, args);
        QFETCH(bool, exits);
        QFETCH(int, exitCode);
        QFETCH(QString, file);
        // A folder with non-ASCII letters shows that the path comes through the parser unharmed.
        const QString work = u"/srv/тесты"_s;
        for (Program program : {Program::Tester, Program::Editor}) {
            // The list starts with the program's name, as argv does. The parser has to skip it, or
            // "prog" would be taken for a file in the row without arguments.
            const orvant::StartCommand command =
                orvant::parseStartCommand(program, QStringList{u"prog"_s} + args, work);
            QCOMPARE(command.exit, exits);
            QCOMPARE(command.exitCode, exitCode);
            // For "a.otb" the result must be "/srv/тесты/a.otb"; a row without a file expects an
            // empty name, not the bare folder.
            QCOMPARE(command.fileName, file.isEmpty() ? QString() : work + u'/' + file);
            // Usage errors go to stderr only, with the usage after the message.
            if (exitCode == orvant::ExitUsage) {
                QVERIFY(command.out.isEmpty());
                // No row with a usage error passes --version itself, so finding it in the message
                // means that the list of options was printed.
                QVERIFY2(command.err.contains(u"--version"_s), qPrintable(command.err));
            }
        }
    }

    // Only the test program takes --trial, a run that records nothing.
    void trialOption() {
        const QString work = u"/srv"_s;
        TesterOptions options;
        // The parser writes the --trial flag through the pointer into options, not into the
        // returned command. The option stands after the file here, and the absolute path must come
        // back without the working folder in front.
        const orvant::StartCommand tester =
            orvant::parseStartCommand(Program::Tester, {u"prog"_s, u"/tmp/a.otb"_s, u"--trial"_s},
                                      work, testerProgramOptions(&options));
        QVERIFY(!tester.exit);
        QVERIFY(options.trial);
        QCOMPARE(tester.fileName, u"/tmp/a.otb"_s);
        // The same options object is used again while trial is still true from the first call, so
        // a parse without --trial has to set it back to false.
        orvant::parseStartCommand(Program::Tester, {u"prog"_s}, work,
                                  testerProgramOptions(&options));
        QVERIFY(!options.trial);
        // The editor is parsed without extra options, so --trial is as unknown to it as --frob.
        const orvant::StartCommand editor =
            orvant::parseStartCommand(Program::Editor, {u"prog"_s, u"--trial"_s}, work);
        QVERIFY(editor.exit);
        QCOMPARE(editor.exitCode, orvant::ExitUsage);
    }

    // The real programs, as a user runs them from a console without any display.
    void withoutDisplay_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // a piece of stdout, or empty for none at all
        QTest::addColumn<QString>("err"); // a piece of stderr, or empty for none at all
        for (const QString &p : {u"orvant"_s, u"orvant_db_cr_utl"_s}) {
            const QByteArray name = p.toUtf8();
            QTest::newRow(name + " --help")
                << p << QStringList{u"--help"_s} << 0 << u"[файл.otb]"_s << QString();
            // The expected piece ends with a newline and includes the program's own name, so each
            // program must print its own.
            QTest::newRow(name + " --version") << p << QStringList{u"--version"_s} << 0
                                               << p + u" (ORvanT 2000) 1.0\n"_s << QString();
            QTest::newRow(name + " unknown option")
                << p << QStringList{u"--frob"_s} << 2 << QString() << u"«frob»"_s;
            // The message names the first file too many, b.otb, not the one that could have been
            // opened.
            QTest::newRow(name + " two files")
                << p << QStringList{u"a.otb"_s, u"b.otb"_s} << 2 << QString() << u"«b.otb»"_s;
            // The command line is valid here, so the run gets past the parser and stops at the
            // missing display. The test does not create a.otb: the complaint must be about the
            // session, not about the file.
            QTest::newRow(name + " a base, no display")
                << p << QStringList{u"a.otb"_s} << 1 << QString() << u"нужен графический сеанс"_s;
        }
    }

    void withoutDisplay() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run run = runWithoutDisplay(programPath(program), args);
        QCOMPARE(run.exitCode, exitCode);
        // An empty piece is compared for equality, because contains() is true for an empty string
        // and would let any output pass.
        if (out.isEmpty())
            QCOMPARE(run.out, QString());
        else
            QVERIFY2(run.out.contains(out), qPrintable(run.out));
        if (err.isEmpty())
            QCOMPARE(run.err, QString());
        else
            QVERIFY2(run.err.contains(err), qPrintable(run.err));
        // A usage error shows the usage too; no display is said in one line.
        if (exitCode == orvant::ExitUsage)
            QVERIFY(run.err.contains(u"--help"_s));
        // Exactly one newline leaves no room for other output, such as Qt's own lines about
        // platform plugins.
        if (exitCode == orvant::ExitNoDisplay)
            QCOMPARE(run.err.count(u'\n'), 1);
    }

    // Before it installs or builds anything, scripts/run says why it cannot start.
    void runScriptWithoutDisplay() {
        // The script is started from an unrelated empty folder, so it must find its own files
        // without help from the working directory.
        QTemporaryDir elsewhere;
        const Run run = runWithoutDisplay(QStringLiteral(ORVANT_SOURCE_DIR "/scripts/run"),
                                          {u"base.otb"_s}, elsewhere.path());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err.count(u'\n'), 1);
        QVERIFY2(run.err.contains(u"графический сеанс"_s), qPrintable(run.err));
    }

    void desktopIdentity_data() {
        // The enum travels through the table as an int, so it needs no metatype of its own;
        // desktopIdentity casts it back.
        QTest::addColumn<int>("program");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("desktop");
        QTest::newRow("tester") << int(Program::Tester) << u"orvant"_s
                                << u"org.orvant2000.Tester"_s;
        QTest::newRow("editor") << int(Program::Editor) << u"orvant_db_cr_utl"_s
                                << u"org.orvant2000.Editor"_s;
    }

    // The names put settings in ~/.config/orvant2000/ and tie the windows to the desktop
    // entry; the icon, every size of it, comes with the program.
    void desktopIdentity() {
        QFETCH(int, program);
        QFETCH(QString, name);
        QFETCH(QString, desktop);
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        QVERIFY(app);
        orvant::setUpApplication(*app, Program(program));
        QCOMPARE(QCoreApplication::applicationName(), name);
        QCOMPARE(QCoreApplication::organizationName(), u"orvant2000"_s);
        QCOMPARE(QGuiApplication::desktopFileName(), desktop);
        const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
        // Each size must be listed by the icon itself, since pixmap() would otherwise scale a
        // neighbouring size and hide the gap.
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        QVERIFY(!QApplication::windowIcon().pixmap(48).isNull());
    }

    // Every window of both programs carries the icon without being told.
    void everyWindowHasTheIcon() {
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        orvant::setUpApplication(*app, Program::Tester);
        // Copies of a QIcon share one cache key, so comparing keys tells this very icon from
        // another that is merely not null. The key is read after setUpApplication, which sets the
        // icon.
        const qint64 expected = QApplication::windowIcon().cacheKey();
        QVERIFY(!QApplication::windowIcon().isNull());
        TesterApp tester;
        editor::EditorApp editor;
        int windows = 0;
        // allWidgets also returns hidden widgets and dialogs that have a parent; isWindow then
        // drops the ordinary child widgets.
        for (QWidget *w : QApplication::allWidgets()) {
            if (!w->isWindow())
                continue;
            ++windows;
            QVERIFY2(!w->windowIcon().isNull(), qPrintable(w->objectName()));
            QCOMPARE(w->windowIcon().cacheKey(), expected);
        }
        // Without a lower bound the loop would also pass if the programs created no windows at
        // all.
        QVERIFY(windows >= 9);
    }

    // Ctrl+Q is "Выход" in both programs.
    void quitKey() {
        TesterApp tester;
        editor::EditorApp editor;
        // Both programs are alive at once, so each action is looked for by object name in all
        // top-level windows and the first match is kept.
        for (const char *name : {"mnuMainQuit", "mnuQuit"}) {
            QAction *quit = nullptr;
            for (QWidget *window : QApplication::topLevelWidgets())
                if (!quit)
                    quit = window->findChild<QAction *>(QString::fromLatin1(name));
            QVERIFY2(quit, name);
            QCOMPARE(quit->text(), u"Выход"_s);
            QCOMPARE(quit->shortcut(), QKeySequence(u"Ctrl+Q"_s));
        }
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestAppStart)
#include "tst_app_start.moc"
