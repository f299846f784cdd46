#pragma once

#include <QString>
#include <QStringList>

class QApplication;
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
    // The test program's --journal LOCATION; empty when not given.
    QString journal;
    // The test program's --trial: a trial run that records nothing.
    bool trial = false;
};

// Parses arguments (arguments[0] is the program) with the application object that exists:
// --help, --version, the test program's --journal LOCATION, one optional base file (resolved
// against workingDirectory), and Qt's own
// window options, which pass through to QApplication. An unknown option or a second file is a
// usage error (exit code 2, the usage on stderr).
StartCommand parseStartCommand(Program program, const QStringList &arguments,
                               const QString &workingDirectory);

// The start of main(): parses the command line under a short-lived QCoreApplication, and when
// the program is to run, checks that there is a display to run on. Returns true when main
// should return exitCode at once; otherwise fileName is the base to open (or empty) and
// *journal, when given, the --journal location (or empty), and *trial whether --trial was
// given.
bool handleCommandLine(Program program, int &argc, char **argv, int *exitCode, QString *fileName,
                       QString *journal = nullptr, bool *trial = nullptr);

// Names (settings go to ~/.config/orvant2000/), the desktop entry and the window icon every
// window inherits. Call right after the QApplication is made.
void setUpApplication(QApplication &application, Program program);

} // namespace orvant
