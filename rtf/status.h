#pragma once

#include <QString>

namespace orvant {

// The outcome of a library call: success, or a failure of some kind with the exact message
// the user sees. Callers decide by the code, never by the message.
class Status {
public:
    enum class Code {
        Ok,
        // Any failure not told apart below.
        Failed,
        // The file is not there, is no regular file, is too large, or may not be read.
        CannotOpen,
        // Reading stopped, or the bytes end before what they announce.
        ReadError,
        // A text the reader refuses (the RTF of a question or answer).
        BadText,
        // A text that could not be made ready to be written.
        TextNotSaved,
        // The file, or one beside it, cannot be made or written there.
        CannotCreate,
        // Writing stopped (a full disk, an input/output error); the old file is kept.
        WriteError,
        // The journal's role may not do this.
        Denied,
        // The journal refuses the content of a record (a value it does not take), which no
        // retry mends.
        Rejected,
        // The test program refuses the base (nothing to ask, no grading scale, a damaged text).
        Refused,
    };

    Status() = default;
    static Status failure(const QString &message) { return Status(Code::Failed, message); }
    static Status failure(Code code, const QString &message) { return Status(code, message); }

    bool ok() const { return m_code == Code::Ok; }
    explicit operator bool() const { return ok(); }
    Code code() const { return m_code; }
    const QString &message() const { return m_message; }
    // Where in the input the failure lies, in words for the user ("вопрос 3, ответ 2"); empty
    // when unknown.
    const QString &place() const { return m_place; }
    Status at(const QString &place) const {
        Status located = *this;
        located.m_place = place;
        return located;
    }

private:
    Status(Code code, const QString &message)
        : m_code(code == Code::Ok ? Code::Failed : code)
        , m_message(message.isEmpty() ? QStringLiteral("Error") : message) {}
    Code m_code = Code::Ok;
    QString m_message;
    QString m_place;
};

} // namespace orvant
