#pragma once

// What every otbtool command returns and prints: the exit codes, and the one-line forms of its
// output and errors.

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace orvant::tools {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitReported = 3;

inline void out(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

inline void err(const QString &message) {
    const QByteArray bytes = "otbtool: " + message.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// A wrong call: one line that names what is wrong, and where the usage is.
inline int usageError(const QString &message) {
    err(message + QStringLiteral(" (справка: otbtool --help)"));
    return ExitUsage;
}

} // namespace orvant::tools
