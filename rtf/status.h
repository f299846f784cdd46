#pragma once

#include <QString>

namespace orvant {

// The outcome of a library call: success, or an error with the exact message the user sees.
class Status
{
public:
    Status() = default;
    static Status failure(const QString &message) { return Status(message); }

    bool ok() const { return m_message.isEmpty(); }
    explicit operator bool() const { return ok(); }
    const QString &message() const { return m_message; }

private:
    explicit Status(const QString &message)
        : m_message(message.isEmpty() ? QStringLiteral("Error") : message)
    {
    }
    QString m_message;
};

} // namespace orvant
