#include "journal/postgres_writer.h"

#include "journal/call_deadline.h"
#include "journal/journal_store.h"

#include <libpq-fe.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

struct ResultFree {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

constexpr char StatementName[] = "orvant_add";
// Adds only into a journal of this program's schema: another version's journal gives no
// row and nothing is added, so the full store can upgrade or refuse it. The record goes as
// a bound parameter, never into a text the server shows other sessions.
const QByteArray &addStatement() {
    static const QByteArray sql =
        "SELECT orvant_add_result($1::jsonb) FROM journal_schema WHERE version = " +
        QByteArray::number(JournalSchemaVersion);
    return sql;
}

QString errorText(PGconn *conn, const PGresult *result) {
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const QString text = QString::fromUtf8(primary ? primary : PQerrorMessage(conn)).trimmed();
    return text.isEmpty() ? u"неизвестная ошибка"_s : text;
}

} // namespace

PostgresWriter::PostgresWriter(const JournalAddress &address)
    : m_address(address) {
    // The encoding in the start-up packet: no round trip of its own.
    const QByteArray conninfo = (address.conninfo + u" client_encoding='UTF8'"_s).toUtf8();
    {
        const CallDeadline opening = CallDeadline::forNewConnections(address.ports);
        m_conn = PQconnectdb(conninfo.constData());
    }
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        m_connected = Status::failure(u"Не удалось открыть журнал %1: %2"_s.arg(
            m_address.display, m_conn ? errorText(m_conn, nullptr) : u"нет памяти"_s));
        return;
    }
    // The preparation and a record in one round trip, and every later record in one.
    if (PQenterPipelineMode(m_conn) != 1)
        m_connected = Status::failure(u"Не удалось открыть журнал %1: %2"_s.arg(
            m_address.display, errorText(m_conn, nullptr)));
}

PostgresWriter::~PostgresWriter() {
    if (m_conn)
        PQfinish(m_conn);
}

int PostgresWriter::socket() const {
    return m_conn ? PQsocket(m_conn) : -1;
}

PostgresWriter::Outcome PostgresWriter::add(const JournalRecord &record, Status *status) {
    if (!m_connected) {
        *status = m_connected;
        return Outcome::Failed;
    }
    QJsonObject object = toJson(record);
    // A version's texts go once per connection; the function keeps the first it gets.
    if (m_textsSent.contains(record.baseSha256))
        object.remove("questions"_L1);
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const char *values[] = {json.constData()};
    const int lengths[] = {int(json.size())};
    const int formats[] = {0};
    auto failed = [&](const PGresult *result) {
        const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const QByteArray code(state ? state : "");
        // Refusals of the content: data exceptions, integrity violations, limits and the
        // function's own checks; no retry mends them.
        const bool denied = code == "42501";
        const bool rejected = code.startsWith("22") || code.startsWith("23") ||
                              code.startsWith("54") || code == "P0001";
        const QString text = errorText(m_conn, result);
        *status = Status::failure(
            denied     ? Status::Code::Denied
            : rejected ? Status::Code::Rejected
                       : Status::Code::Failed,
            u"Не удалось записать результат в журнал %1: %2"_s.arg(
                m_address.display,
                denied ? u"у роли нет прав на это действие (%1)"_s.arg(text) : text));
        // No table or function yet (a journal to be created) is no fault of the record.
        return code == "42P01" || code == "42883" ? Outcome::Foreign : Outcome::Failed;
    };

    const CallDeadline deadline(socket());
    const bool preparing = !m_prepared;
    bool sent = true;
    if (preparing)
        sent = PQsendPrepare(m_conn, StatementName, addStatement().constData(), 1, nullptr) == 1;
    sent = sent &&
           PQsendQueryPrepared(m_conn, StatementName, 1, values, lengths, formats, 0) == 1 &&
           PQpipelineSync(m_conn) == 1;
    if (!sent)
        return failed(nullptr);

    // The answers in order, each ended by a null: the preparation's (when sent), the
    // statement's, then the sync's.
    auto next = [&] {
        Result answer(PQgetResult(m_conn));
        while (Result rest{PQgetResult(m_conn)})
            ;
        return answer;
    };
    const Result prepareAnswer = preparing ? next() : Result();
    const Result answer = next();
    next();
    Outcome outcome = Outcome::Failed;
    if (preparing && (!prepareAnswer || PQresultStatus(prepareAnswer.get()) != PGRES_COMMAND_OK)) {
        outcome = failed(prepareAnswer.get());
    } else {
        m_prepared = true;
        if (answer && PQresultStatus(answer.get()) == PGRES_TUPLES_OK) {
            outcome = PQntuples(answer.get()) == 1 ? Outcome::Added : Outcome::Foreign;
            if (outcome == Outcome::Foreign)
                *status = Status::failure(u"Журнал %1 другой версии."_s.arg(m_address.display));
        } else {
            outcome = failed(answer.get());
        }
    }
    if (PQstatus(m_conn) != CONNECTION_OK) {
        m_connected = Status::failure(u"Не удалось записать результат в журнал %1: %2"_s.arg(
            m_address.display, errorText(m_conn, nullptr)));
        if (outcome == Outcome::Added)
            outcome = Outcome::Failed;
        *status = m_connected;
    }
    if (outcome == Outcome::Added) {
        if (!record.baseSha256.isEmpty() && !record.questions.empty())
            m_textsSent.insert(record.baseSha256);
        *status = Status();
    }
    return outcome;
}

} // namespace orvant
