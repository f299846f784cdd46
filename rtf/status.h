#pragma once

#include <QString>

namespace orvant {

// The outcome of a library call: success, or an error with the exact message the user sees.
class Status {
public:
    Status() = default;
    static Status failure(const QString &message) { return Status(message); }

    bool ok() const { return m_message.isEmpty(); }
    explicit operator bool() const { return ok(); }
    const QString &message() const { return m_message; }
    // Where in the input the failure lies, in words for the user ("вопрос 3, ответ 2"); empty
    // when unknown. Callers still decide by the message alone.
    const QString &place() const { return m_place; }
    Status at(const QString &place) const {
        Status located = *this;
        located.m_place = place;
        return located;
    }

private:
    explicit Status(const QString &message)
        : m_message(message.isEmpty() ? QStringLiteral("Error") : message) {}
    QString m_message;
    QString m_place;
};

} // namespace orvant
