#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QApplication;
class QCommandLineParser;
class QCoreApplication;

// What both programs do before and right after their QApplication exists: the command line
// (handled without a display, so --help works over ssh), the program's names for settings and
// the desktop, and the window icon.

namespace orvant {

enum class Program { Tester, Editor };

struct ProgramIdentity {
    QString applicationName; // the executable's name
    QString desktopFileName; // the desktop entry, icon and AppStream id, without ".desktop"
    QString description;     // the first line of --help
};

ProgramIdentity identityOf(Program program);

inline constexpr int ExitUsage = 2;
inline constexpr int ExitNoDisplay = 1;

// The command line after parsing. When exit is set the program prints out to stdout and err to
// stderr and ends with exitCode; otherwise it starts with fileName (absolute, or empty).
struct StartCommand {
    bool exit = false;
    int exitCode = 0;
    QString out;
    QString err;
    QString fileName;
};

// The options a program takes besides the common ones: shown in --help and parsed with them;
// read, once parsing succeeded, takes their values (names relative to workingDirectory) and
// returns a usage error, or an empty string when they are right.
struct ProgramOptions {
    QList<QCommandLineOption> options;
    std::function<QString(const QCommandLineParser &parser, const QString &workingDirectory)> read;
};

// Parses arguments (arguments[0] is the program) with the application object that exists:
// --help, --version, the program's own options, one optional base file (resolved against
// workingDirectory), and Qt's own window options, which pass through to QApplication. An
// unknown option, a second file or a usage error of the program's options exits with code 2,
// the usage on stderr.
StartCommand parseStartCommand(Program program, const QStringList &arguments,
                               const QString &workingDirectory, const ProgramOptions &own = {});

// The start of main(): parses the command line under a short-lived QCoreApplication, and when
// the program is to run, checks that there is a display to run on. Returns true when main
// should return exitCode at once; otherwise fileName is the base to open (or empty), and own's
// read has taken the program's options.
bool handleCommandLine(Program program, int &argc, char **argv, int *exitCode, QString *fileName,
                       const ProgramOptions &own = {});

// Names (settings go to ~/.config/orvant2000/), the desktop entry and the window icon every
// window inherits. Call right after the QApplication is made.
void setUpApplication(QApplication &application, Program program);

} // namespace orvant
