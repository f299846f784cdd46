#pragma once
// Each row of a hostile-input suite measured on its own, in a child process.

#include "tests/support/hostile_inputs.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace orvant::testing::hostile {

// The peak resident size is the process's whole life's: a row measured after a costlier one
// would show nothing. So each row runs alone in a child, this test program started with only
// that row. In the parent, runs the current row so and returns true (the row is done there);
// in the child returns false, and the row runs as it stands. The child's figures (lines that
// report() printed) are passed on; a child that fails, crashes or outlives timeoutSeconds
// fails the row.
inline bool runRowInChild(int timeoutSeconds = 600) {
    static const char *const childVariable = "ORVANT_HOSTILE_ROW";
    if (qEnvironmentVariableIsSet(childVariable)) {
        resetPeak();
        return false;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString tag = QString::fromUtf8(QTest::currentDataTag());
    const QString row = QString::fromLatin1(QTest::currentTestFunction()) +
                        (tag.isEmpty() ? QString() : u':' + tag);
    child.start(QCoreApplication::applicationFilePath(), {row});
    if (!child.waitForStarted()) {
        QTest::qFail("the child process did not start", __FILE__, __LINE__);
        return true;
    }
    const bool ended = child.waitForFinished(timeoutSeconds * 1000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QString output = QString::fromUtf8(child.readAll());
    for (const QString &line : output.split(u'\n')) {
        const qsizetype at = line.indexOf(QStringLiteral("row cost:"));
        if (at >= 0)
            qInfo().noquote() << row << line.mid(at);
    }
    if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        const QString why = !ended ? QStringLiteral("did not end within %1 s").arg(timeoutSeconds)
                                   : QStringLiteral("failed");
        QTest::qFail(qPrintable(QStringLiteral("the row's child process %1:\n").arg(why) + output),
                     __FILE__, __LINE__);
    }
    return true;
}

// Prints a row's cost, from the usage before it and now, for runRowInChild to pass on.
inline void report(const Usage &before, const Usage &after) {
    qInfo("row cost: peak resident size grew by %lld MiB, %.2f s of processor time",
          (after.peakKiB - before.peakKiB) / 1024, after.cpuSeconds - before.cpuSeconds);
}

} // namespace orvant::testing::hostile
