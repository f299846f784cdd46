/*
 * Turns the command line into a StartCommand and decides whether the program goes on to its
 * windows. handleCommandLine sets the names, parses under a temporary application object, checks
 * for a display and only then prints the collected text. parseStartCommand prints nothing and ends
 * nothing: it hands texts, exit code and file name back to its caller. setUpApplication belongs to
 * the second stage, once a QApplication exists, and sets the same names again before the desktop
 * entry and icon.
 */
#include "ui/app_start.h"

#include "ui/qt_texts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// Qt's own window options (QGuiApplication, QApplication), accepted so that
// "orvant -platform offscreen" or "-style fusion" still reach Qt; not shown in --help.
const char *const qtValueOptions[] = {"platform",
                                      "platformpluginpath",
                                      "platformtheme",
                                      "plugin",
                                      "qwindowgeometry",
                                      "geometry",
                                      "qwindowicon",
                                      "icon",
                                      "qwindowtitle",
                                      "title",
                                      "session",
                                      "display",
                                      "name",
                                      "style",
                                      "stylesheet",
                                      "qmljsdebugger"};
const char *const qtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

void addQtOptions(QCommandLineParser &parser) {
    for (const char *name : qtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        // The value name is what makes the parser expect a value. Without it "-platform offscreen"
        // would leave "offscreen" as a positional argument, and it would be taken for the base to
        // open.
        option.setValueName(u"value"_s);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : qtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

void print(FILE *stream, const QString &text) {
    if (text.isEmpty())
        return;
    // The bytes are in the locale's encoding, which the terminal expects, and are written by
    // length.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// These are static settings of Qt, so they can be made before an application object exists.
void setNames(Program program) {
    QCoreApplication::setOrganizationName(u"orvant2000"_s);
    QCoreApplication::setOrganizationDomain(u"orvant2000.org"_s);
    QCoreApplication::setApplicationName(identityOf(program).applicationName);
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANT_VERSION));
}

// Qt on X11 or Wayland cannot start without one of these; it would abort with several lines
// about platform plugins instead of saying what is missing.
bool hasDisplay(const QStringList &arguments) {
    // A platform chosen by the user is taken at its word: "offscreen", for one, needs neither of
    // the variables below.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    if (arguments.contains(u"-platform"_s) || arguments.contains(u"--platform"_s))
        return true;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

} // namespace

ProgramIdentity identityOf(Program program) {
    // Any value other than Editor gets the Tester's identity. The desktop name is also the file
    // name of the icons in the resources, so the two must change together.
    if (program == Program::Editor)
        return {u"orvant_db_cr_utl"_s, u"org.orvant2000.Editor"_s,
                u"ORvanT 2000 — редактор баз вопросов (*.otb)."_s};
    return {u"orvant"_s, u"org.orvant2000.Tester"_s,
            u"ORvanT 2000 — тестирование знаний по базе вопросов (*.otb)."_s};
}

StartCommand parseStartCommand(Program program, const QStringList &arguments,
                               const QString &workingDirectory, const ProgramOptions &own) {
    QCommandLineParser parser;
    // By default Qt would read "-platform" as the bundled short options -p, -l, -a and so on.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(identityOf(program).description);
    // Not addHelpOption(): its --help-all would promise Qt's options, which stay hidden here.
    parser.addOption(
        QCommandLineOption({u"h"_s, u"help"_s, u"?"_s},
                           QCoreApplication::translate("QCommandLineParser",
                                                       "Displays help on commandline options.")));
    parser.addVersionOption();
    addQtOptions(parser);
    for (const QCommandLineOption &option : own.options)
        parser.addOption(option);
    parser.addPositionalArgument(u"файл"_s, u"База вопросов, которую открыть при запуске."_s,
                                 u"[файл.otb]"_s);

    StartCommand command;
    // Fills command and returns it, so a failed check can leave the function in one statement. The
    // message comes first, then a blank line and the whole help text.
    auto usageError = [&](const QString &message) {
        command.exit = true;
        command.exitCode = ExitUsage;
        command.err =
            QCoreApplication::applicationName() + u": "_s + message + u"\n\n"_s + parser.helpText();
        return command;
    };
    // parse() only reports a failure, where process() would print and end the program itself.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Help comes before the checks of values and files, so "--help a.otb b.otb" shows the help
    // with code 0. An unknown option beside --help has already failed in parse() and gives code 2.
    if (parser.isSet(u"help"_s)) {
        command.exit = true;
        command.out = parser.helpText();
        return command;
    }
    if (parser.isSet(u"version"_s)) {
        command.exit = true;
        command.out = QCoreApplication::applicationName() + u" (ORvanT 2000) "_s +
                      QCoreApplication::applicationVersion() + u'\n';
        return command;
    }
    // Runs after --help and --version have returned, but before the files are counted: read may
    // have taken its values although a second file then ends the start.
    if (own.read) {
        if (const QString error = own.read(parser, workingDirectory); !error.isEmpty())
            return usageError(error);
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return usageError(
            u"можно открыть только одну базу, лишний аргумент: «%1»."_s.arg(files.at(1)));
    // An empty argument counts as no file. From /home/u/tests, "../b.otb" becomes /home/u/b.otb;
    // an absolute name keeps its folder. Whether the file exists is not looked at here.
    if (!files.isEmpty() && !files.first().isEmpty())
        command.fileName = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(files.first()));
    return command;
}

bool handleCommandLine(Program program, int &argc, char **argv, int *exitCode, QString *fileName,
                       const ProgramOptions &own) {
    // Must come before parsing: the usage errors and the version text contain the application name
    // and version.
    setNames(program);
    StartCommand command;
    // Both outlive the block below, whose application object has to be gone before main makes the
    // QApplication, as Qt allows one at a time.
    QStringList arguments;
    {
        // Qt's own Russian texts for the parser's messages need an application object; the
        // widgets' one would need a display, which --help must not.
        QCoreApplication core(argc, argv);
        // Before parsing, so that the parser's error and help texts come out translated.
        installRussianQtTexts(core);
        arguments = QCoreApplication::arguments();
        command = parseStartCommand(program, arguments, QDir::currentPath(), own);
    }
    // Checked only for a program that would run, so a usage error keeps its code 2 and --help its
    // 0.
    if (!command.exit && !hasDisplay(arguments)) {
        command.exit = true;
        command.exitCode = ExitNoDisplay;
        command.err =
            identityOf(program).applicationName +
            u": нужен графический сеанс: не задан ни DISPLAY, ни WAYLAND_DISPLAY — запустите "
            u"программу на рабочем столе.\n"_s;
    }
    // When the program goes on, both texts are empty and nothing is written.
    print(stdout, command.out);
    print(stderr, command.err);
    *exitCode = command.exitCode;
    *fileName = command.fileName;
    return command.exit;
}

void setUpApplication(QApplication &application, Program program) {
    setNames(program);
    const ProgramIdentity identity = identityOf(program);
    QGuiApplication::setDesktopFileName(identity.desktopFileName);
    QIcon icon;
    // The one size fills both %1 places, as in ":/icons/48x48/apps/org.orvant2000.Tester.png". Qt
    // then picks the closest size for each use.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(u":/icons/%1x%1/apps/%2.png"_s.arg(size).arg(identity.desktopFileName),
                     QSize(size, size));
    application.setWindowIcon(icon);
}

} // namespace orvant
