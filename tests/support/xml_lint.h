#pragma once
// Checks bytes with xmllint, an XML reader that is not Qt's: every Moodle XML file we write
// must be well-formed XML to it.

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace orvant::testing {

// An empty string when xmllint --noout accepts bytes, else what it said (or why it could not
// run: it comes with libxml2-utils, which scripts/setup installs).
inline QString xmllintProblems(const QByteArray &bytes) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (program.isEmpty())
        return QStringLiteral("xmllint not found: run scripts/setup (libxml2-utils)");
    QProcess process;
    process.start(program, {QStringLiteral("--noout"), QStringLiteral("-")});
    if (!process.waitForStarted(30000))
        return QStringLiteral("xmllint did not start");
    process.write(bytes);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("xmllint did not finish");
    if (process.exitCode() != 0)
        return QString::fromUtf8(process.readAllStandardError());
    return {};
}

#define QVERIFY_XMLLINT(bytes)                                                                     \
    do {                                                                                           \
        const QString problems = xmllintProblems(bytes);                                           \
        QVERIFY2(problems.isEmpty(), qPrintable(problems));                                        \
    } while (false)

} // namespace orvant::testing
