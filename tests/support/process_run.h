#pragma once
// Running one of the kit's programs from a suite and collecting what it said.

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace orvant::testing {

struct Run {
    int exitCode = -1; // -1 when the program did not end normally within the time
    QString out;
    QString err;
};

// The environment of a program run as a user whose home is home (made here): its journal
// spool and settings (user and system-wide) live there, never the real user's; journal, when
// given, is its ORVANT_JOURNAL.
inline QProcessEnvironment homeEnvironment(const QString &home, const QString &journal = {}) {
    QDir().mkpath(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), home + QStringLiteral("/xdg"));
    if (journal.isEmpty())
        env.remove(QStringLiteral("ORVANT_JOURNAL"));
    else
        env.insert(QStringLiteral("ORVANT_JOURNAL"), journal);
    return env;
}

// Starts program with args in process (set up by the caller: environment, folder) and waits
// for it to end.
inline Run runProcess(QProcess &process, const QString &program, const QStringList &args,
                      int timeoutMs = 120000) {
    process.start(program, args);
    Run run;
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The built otbtool.
inline Run otbtool(const QStringList &args) {
    QProcess process;
    return runProcess(process, QStringLiteral(ORVANT_BINARY_DIR "/tools/otbtool"), args);
}

} // namespace orvant::testing
