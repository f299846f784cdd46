/*
 * Publishes test bases into a shared PostgreSQL journal, lists and withdraws them, and fetches one
 * for a station to run. Publishing takes two calls: preparePublication checks and normalises the
 * request and stamps its hash, and publishBase refuses a request whose hash does not match its
 * bytes. Every call that talks to the journal opens its own Server and puts a CallDeadline on its
 * socket. A station reads only through two SQL functions, and the fetched bytes are hashed again
 * before they are parsed. The last functions build the SQL that creates the table and those
 * functions and hands out the rights.
 */
#include "journal/published_bases.h"

#include "base/base_check.h"
#include "base/base_file.h"
#include "journal/call_deadline.h"
#include "journal/journal_location.h"
#include "journal/journal_store.h"

#include <libpq-fe.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// Frees a result on every early return. Pointers from PQgetvalue point into the result, so
// whatever must outlive it has to be copied out first.
struct ResultFree {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// A statement's parameter: text, binary (bytea) or SQL NULL.
struct Param {
    // For a NULL parameter value stays empty and only the flag counts. Binary is meant for raw
    // bytes, which may hold zeros that a text parameter would end at.
    QByteArray value;
    bool null = false;
    bool binary = false;
};

// Builds a text parameter. Its type is left to the server, which infers it from the place or the
// cast of the placeholder in the statement.
Param text(const QString &value) {
    return {value.toUtf8(), false, false};
}
Param number(qint64 value) {
    return {QByteArray::number(value), false, false};
}
// Milliseconds since the epoch, or NULL for no bound.
Param moment(const QDateTime &value) {
    // An invalid QDateTime is how the callers say "no bound"; it reaches the table as NULL, since
    // to_timestamp of NULL is NULL.
    if (!value.isValid())
        return {{}, true, false};
    return number(value.toMSecsSinceEpoch());
}

// Reverses moment() for a column read as text. Null, empty and non-numeric input all give an
// invalid QDateTime, and because libpq hands out an SQL NULL as an empty string, a missing bound
// comes back as no bound.
QDateTime fromMs(const char *value) {
    if (!value || !*value)
        return {};
    bool ok = false;
    const qint64 ms = QByteArray(value).toLongLong(&ok);
    return ok ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime();
}

// Lower-case hexadecimal, the same form as the server's encode(..., 'hex'), so hashes from both
// sides can be compared as plain strings.
QString hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A transfer of bytes gets a second per MiB beyond the usual call, on both clocks: the
// server's statement timeout and the program's own deadline.
int transferMs(qint64 bytes) {
    // Whole MiB only: a base of 900 KiB adds nothing, one of 30 MiB adds 30 000 ms. The extra
    // stops at 600 seconds, and it is capped before the cast, so the product always fits an int.
    return JournalCallMs + int(std::min<qint64>(bytes / (1024 * 1024), 600) * 1000);
}

// The journal at location, opened as every journal is (the schema checked and upgraded),
// refused when it is a file.
class Server {
public:
    // Leaves either a usable connection or a failed status, so callers must check status() before
    // exec() or begin(). A location that is invalid or is a file is refused before anything is
    // opened.
    explicit Server(const QString &location) {
        const JournalAddress address = parseJournalLocation(location);
        m_display = address.display;
        if (address.kind == JournalAddress::Kind::Invalid) {
            m_status = Status::failure(u"Журнал %1: %2."_s.arg(address.display, address.error));
            return;
        }
        if (address.kind != JournalAddress::Kind::PostgreSQL) {
            m_status = Status::failure(
                u"Журнал %1 — файл SQLite этого компьютера: тесты публикуются только в общем "
                u"журнале PostgreSQL (адрес postgresql://…). Укажите общий журнал в «Окне "
                u"настроек» программы тестирования или параметром --journal."_s.arg(m_display));
            return;
        }
        // The store fills m_status itself when it cannot be opened, so only a store without a
        // server connection needs a message of its own below.
        m_store = openJournalStore(location, &m_status);
        if (m_store)
            m_conn = m_store->serverConnection();
        if (m_store && !m_conn)
            m_status =
                Status::failure(u"Журнал %1: нет соединения с сервером журнала."_s.arg(m_display));
    }

    const Status &status() const { return m_status; }
    int socket() const { return m_store ? m_store->socket() : -1; }

    // Runs sql with params; rows come back as text, or all binary with binaryResult. On
    // failure returns null and sets the failure to what (a Russian phrase) with the reason.
    Result exec(const char *sql, const std::vector<Param> &params, const QString &what,
                Status *failure, bool binaryResult = false) {
        // These arrays only point into params, which outlives the call, so no bytes are copied. A
        // null pointer is libpq's SQL NULL. Lengths matter for binary values alone, since text
        // ones are read up to their terminating zero.
        std::vector<const char *> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const Param &p : params) {
            values.push_back(p.null ? nullptr : p.value.constData());
            lengths.push_back(int(p.value.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
        // PQexecParams accepts a single command per call, so a sequence such as BEGIN, SET and the
        // work has to be sent as separate exec() calls.
        Result r(PQexecParams(m_conn, sql, int(params.size()), nullptr, values.data(),
                              lengths.data(), formats.data(), binaryResult ? 1 : 0));
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
            return r;
        // The SQLSTATE picks the explanation because, unlike the message text, it does not change
        // with the server's language. Without a result, as on a lost connection, the code stays
        // empty and the connection's own error is used.
        const char *state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
        const char *primary = r ? PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const QString reason =
            QString::fromUtf8(primary ? primary : PQerrorMessage(m_conn)).trimmed();
        const QByteArray code(state ? state : "");
        QString explained = reason.isEmpty() ? u"нет ответа сервера"_s : reason;
        if (code == "42501")
            explained = u"у роли нет прав на это действие (%1). Права на публикации тестов даёт "
                        u"администратор журнала: otbtool journal init АДРЕС --station … "
                        u"--teacher …"_s.arg(reason);
        else if (code == "42883" || code == "42P01")
            explained = u"в журнале нет публикаций тестов (%1): обновите журнал, otbtool journal "
                        u"init АДРЕС"_s.arg(reason);
        else if (code == "57014")
            explained = u"сервер не успел ответить (%1)"_s.arg(reason);
        *failure = Status::failure(u"%1 %2: %3."_s.arg(what, m_display, explained));
        return nullptr;
    }

    // A transaction whose statements may take up to ms: the whole of it ends with commit()
    // or is rolled back when the object goes.
    bool begin(int ms, const QString &what, Status *failure) {
        // The flag is set only after BEGIN succeeds. If the SET after it fails, the flag is
        // already up and the destructor rolls the transaction back.
        if (!exec("BEGIN", {}, what, failure))
            return false;
        // SET LOCAL ends with the transaction, so the longer limit does not leak into later
        // statements. The server gets five seconds less than ms, the figure the callers give their
        // own deadline, so that it can answer with 57014 before the connection is cut. ms must be
        // well above 5000, because PostgreSQL takes a timeout of 0 as no limit.
        m_open = true;
        // SET takes no parameters; the value is a number this program made.
        const QByteArray set = "SET LOCAL statement_timeout = " + QByteArray::number(ms - 5000);
        return bool(exec(set.constData(), {}, what, failure));
    }
    // Call it only when every statement has succeeded: PostgreSQL answers COMMIT in a failed
    // transaction with a rollback and reports no error. The flag drops first, so the destructor
    // sends no ROLLBACK after a COMMIT, whatever its answer.
    bool commit(const QString &what, Status *failure) {
        m_open = false;
        return bool(exec("COMMIT", {}, what, failure));
    }
    // The body runs before the members are destroyed, so m_store still keeps the connection alive
    // for the ROLLBACK. This is what undoes a publication when publishBase returns halfway.
    ~Server() {
        if (m_open && m_conn)
            PQclear(PQexec(m_conn, "ROLLBACK"));
    }

private:
    QString m_display;
    Status m_status;
    std::unique_ptr<JournalStore> m_store;
    // Borrowed from m_store, so it is not closed here and must not be used after the store is
    // gone.
    PGconn *m_conn = nullptr;
    bool m_open = false;
};

// For results fetched as text. An SQL NULL reads as an empty string, and toLongLong() on that
// gives 0.
QString value(const Result &r, int row, int column) {
    return QString::fromUtf8(PQgetvalue(r.get(), row, column));
}

bool isNull(const Result &r, int row, int column) {
    return PQgetisnull(r.get(), row, column) != 0;
}

// The columns every listing starts with, as the station's function returns them.
PublishedBase readListed(const Result &r, int row) {
    // Columns 0 to 7 are read by position, so the SELECT in listPublishedBases and the RETURNS
    // TABLE of orvant_open_tests must keep the same order. Extra columns may only follow them. The
    // state and the publishing details are left for the caller to fill.
    PublishedBase b;
    b.id = value(r, row, 0).toLongLong();
    b.name = value(r, row, 1);
    b.fileName = value(r, row, 2);
    b.sha256 = value(r, row, 3);
    b.size = value(r, row, 4).toLongLong();
    b.group = value(r, row, 5);
    b.from = isNull(r, row, 6) ? QDateTime() : fromMs(PQgetvalue(r.get(), row, 6));
    b.until = isNull(r, row, 7) ? QDateTime() : fromMs(PQgetvalue(r.get(), row, 7));
    return b;
}

// The plain texts of every question with its answers and the right one, as the journal keeps
// them per version: a JSON array of {index, text, answers, right}.
QString questionTextsJson(const QByteArray &image) {
    // An image that cannot be read gives an empty array, which makes the INSERT that uses it add
    // no rows. Indexes count from 0. A right answer outside the list becomes -1: with four
    // answers, 2 stays 2 and 4 turns into -1, which the INSERT stores as NULL.
    BaseDocument document;
    QJsonArray out;
    if (!loadBaseFromBytes(image, document))
        return u"[]"_s;
    for (std::size_t i = 0; i < document.Base.size(); ++i) {
        const TDataBase &q = document.Base[i];
        QJsonArray answers;
        for (const TAnswer &a : q.Answers)
            answers.append(a.Answer.plainText());
        out.append(
            QJsonObject{{u"index"_s, int(i)},
                        {u"text"_s, q.Quest.plainText()},
                        {u"answers"_s, answers},
                        {u"right"_s, q.RightAnswer < q.Answers.size() ? int(q.RightAnswer) : -1}});
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

QString shortHash(const QString &sha256) {
    return sha256.left(12);
}

} // namespace

// Changes the request in place: the file name loses its folders, the name and group lose surplus
// spaces, and an empty name is filled in. The checks run from the bytes to the labels to the
// times, and the first failure returns.
Status preparePublication(PublishRequest *request) {
    if (request->image.isEmpty())
        return Status::failure(u"Публиковать нечего: база пуста."_s);
    if (request->image.size() > MaxBaseFileBytes)
        return Status::failure(u"База больше %1 МиБ: такую программа тестирования не откроет, и "
                               u"опубликовать её нельзя."_s.arg(MaxBaseFileBytes / (1024 * 1024)));
    BaseDocument document;
    if (const Status read = loadBaseFromBytes(request->image, document); !read)
        return Status::failure(u"Базу нельзя опубликовать: её не прочитает программа "
                               u"тестирования. "_s +
                               failureReport(read));
    QStringList errors;
    // Only problems of kind Error stop a publication. The message lists the first ten: with 13
    // errors it shows ten lines and says that 3 more remain.
    for (const BaseProblem &p : checkBase(document, CheckOf::File)) {
        if (p.kind == BaseProblem::Error)
            errors << p.text;
    }
    if (!errors.isEmpty())
        return Status::failure(
            u"Базу нельзя опубликовать: в ней есть ошибки, на которых споткнётся тест (otbtool "
            u"check покажет все):\n"_s +
            errors.mid(0, 10).join(u'\n') +
            (errors.size() > 10 ? u"\n… и ещё %1."_s.arg(errors.size() - 10) : QString()));
    request->fileName = QFileInfo(request->fileName).fileName();
    request->name = request->name.simplified();
    // The name comes from the first source that is not blank: the request, the title inside the
    // base, then the file name without its last extension.
    if (request->name.isEmpty())
        request->name = document.Header.BaseName.toString().simplified();
    if (request->name.isEmpty())
        request->name = QFileInfo(request->fileName).completeBaseName().simplified();
    if (request->name.isEmpty())
        return Status::failure(u"У публикации нет названия: задайте его (в базе нет названия "
                               u"теста)."_s);
    // size() counts UTF-16 units and the table's char_length counts characters, which are never
    // more, so a name that passes here also fits the table's limit.
    if (request->name.size() > MaxPublishedNameLength)
        return Status::failure(
            u"Название публикации длиннее %1 знаков."_s.arg(MaxPublishedNameLength));
    request->group = request->group.simplified();
    if (request->group.size() > MaxPublishedGroupLength)
        return Status::failure(
            u"Название класса (группы) длиннее %1 знаков."_s.arg(MaxPublishedGroupLength));
    // Equal bounds are refused as well, matching the table's CHECK that open_from is less than
    // open_until. Either bound may be absent.
    if (request->from.isValid() && request->until.isValid() && request->from >= request->until)
        return Status::failure(u"Время окончания публикации должно быть позже её начала."_s);
    if (request->until.isValid() && request->until <= QDateTime::currentDateTimeUtc())
        return Status::failure(
            u"Время окончания публикации (%1) уже прошло: ученики не увидели бы тест."_s.arg(
                request->until.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s)));
    // Set last, once every check has passed, because publishBase takes a matching hash as the sign
    // that the request was prepared.
    request->sha256 = hex(request->image);
    return Status();
}

Status publishBase(const QString &location, const PublishRequest &request, PublishedBase *published,
                   QList<qint64> *replaced) {
    const QString what = u"Не удалось опубликовать тест в журнале"_s;
    // Hashing again also catches an image that was changed after the preparation.
    if (request.sha256.isEmpty() || request.sha256 != hex(request.image))
        return Status::failure(what + u": публикация не подготовлена."_s);
    Server server(location);
    if (!server.status())
        return server.status();
    const int ms = transferMs(request.image.size());
    // Started before BEGIN, so one deadline covers the whole transaction, while the server's
    // timeout applies to each statement separately.
    const CallDeadline deadline(server.socket(), ms);
    Status failure;
    if (!server.begin(ms, what, &failure))
        return failure;
    // Publishing under the same name and group replaces the earlier publication. The removal and
    // the insertion share a transaction, so stations see the old test until the commit, and a
    // failure in between leaves it in place. The new row gets a new id.
    const Result gone =
        server.exec("DELETE FROM published_bases WHERE name = $1 AND student_group = $2 "
                    "RETURNING id",
                    {text(request.name), text(request.group)}, what, &failure);
    if (!gone)
        return failure;
    QList<qint64> was;
    for (int i = 0; i < PQntuples(gone.get()); ++i)
        was << value(gone, i, 0).toLongLong();
    // Sent as binary, so the bytes travel as they are, without being escaped into text.
    Param content{request.image, false, true};
    // Dividing by 1000.0 rather than 1000 keeps the milliseconds: 1500 becomes 1.5 seconds, not 1.
    // The time and the role of the publication are returned because the server fills them in by
    // default.
    const Result added = server.exec(
        "INSERT INTO published_bases (name, file_name, sha256, size, content, student_group, "
        "open_from, open_until) VALUES ($1, $2, $3, $4, $5, $6, "
        "to_timestamp($7::bigint / 1000.0), to_timestamp($8::bigint / 1000.0)) "
        "RETURNING id, (extract(epoch FROM published_at) * 1000)::bigint, published_by",
        {text(request.name), text(request.fileName), text(request.sha256),
         number(request.image.size()), content, text(request.group), moment(request.from),
         moment(request.until)},
        what, &failure);
    // exec() does not touch failure when it succeeds, so returning it for a missing row would
    // report success; that case needs its own message.
    if (!added || PQntuples(added.get()) != 1)
        return added ? Status::failure(what + u": сервер не вернул номер публикации."_s) : failure;
    // The texts of the version for the figures, as stations send them for other bases: a
    // station running a published test sends none, so its local store holds no key.
    const Result texts = server.exec(
        "INSERT INTO base_questions (base_sha256, question_index, question, answers, "
        "right_answer) SELECT $1, (q ->> 'index')::integer, q ->> 'text', (q -> 'answers')::text, "
        "nullif((q ->> 'right')::integer, -1) FROM jsonb_array_elements($2::jsonb) AS t(q) "
        "ON CONFLICT DO NOTHING",
        {text(request.sha256), text(questionTextsJson(request.image))}, what, &failure);
    if (!texts)
        return failure;
    if (!server.commit(what, &failure))
        return deadline.expired() ? Status::failure(what + u": сервер не ответил вовремя."_s)
                                  : failure;
    // Both outputs are optional and are written only after the commit, so a caller never sees an
    // id that was rolled back.
    if (published) {
        PublishedBase &p = *published;
        p = PublishedBase();
        p.id = value(added, 0, 0).toLongLong();
        p.name = request.name;
        p.fileName = request.fileName;
        p.sha256 = request.sha256;
        p.size = request.image.size();
        p.group = request.group;
        p.from = request.from.toUTC();
        p.until = request.until.toUTC();
        p.published = fromMs(PQgetvalue(added.get(), 0, 1));
        p.publishedBy = value(added, 0, 2);
        // This state goes by the local clock, while listPublishedBases takes it from the server's.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        p.state = p.from.isValid() && p.from > now ? PublishedBase::State::NotYetOpen
                                                   : PublishedBase::State::Open;
    }
    if (replaced)
        *replaced = was;
    return Status();
}

namespace {

// A single statement is a transaction of its own, so no begin() is needed. The ids come from
// RETURNING and name only rows really deleted; an unknown id is simply absent. They are sorted
// because RETURNING promises no order. removed must not be null and keeps its old content on
// failure.
Status removeWhere(const QString &location, const char *sql, const std::vector<Param> &params,
                   QList<qint64> *removed) {
    const QString what = u"Не удалось снять тесты с публикации в журнале"_s;
    Server server(location);
    if (!server.status())
        return server.status();
    const CallDeadline deadline(server.socket());
    Status failure;
    const Result r = server.exec(sql, params, what, &failure);
    if (!r)
        return failure;
    removed->clear();
    for (int i = 0; i < PQntuples(r.get()); ++i)
        *removed << value(r, i, 0).toLongLong();
    std::sort(removed->begin(), removed->end());
    return Status();
}

} // namespace

Status unpublishBases(const QString &location, const QList<qint64> &ids, QList<qint64> *removed) {
    // The ids 3 and 7 become the array literal {3,7}. An empty list becomes {}, which matches no
    // row, so nothing is removed and the call succeeds.
    QStringList list;
    for (qint64 id : ids)
        list << QString::number(id);
    // One statement for any number, the numbers as one array parameter.
    return removeWhere(location,
                       "DELETE FROM published_bases WHERE id = ANY (CAST($1 AS bigint[])) "
                       "RETURNING id",
                       {text(u'{' + list.join(u',') + u'}')}, removed);
}

// A publication without an end has a NULL open_until; the comparison is then NULL and the row
// stays. One that ends exactly now counts as closed, as it does for the stations.
Status unpublishClosed(const QString &location, QList<qint64> *removed) {
    return removeWhere(location,
                       "DELETE FROM published_bases WHERE open_until <= statement_timestamp() "
                       "RETURNING id",
                       {}, removed);
}

// Reads the table itself, so the role needs SELECT on it, which publishedBasesGrants gives to the
// teacher and takes from the stations.
Status listPublishedBases(const QString &location, std::vector<PublishedBase> *out) {
    const QString what = u"Не удалось прочитать публикации журнала"_s;
    Server server(location);
    if (!server.status())
        return server.status();
    const CallDeadline deadline(server.socket());
    Status failure;
    // The state is worked out by the server's clock. A NULL bound makes its comparison NULL, so
    // that branch is passed over and a row without bounds comes out as open.
    const Result r =
        server.exec("SELECT id, name, file_name, sha256, size, student_group, "
                    "(extract(epoch FROM open_from) * 1000)::bigint, "
                    "(extract(epoch FROM open_until) * 1000)::bigint, "
                    "(extract(epoch FROM published_at) * 1000)::bigint, published_by, "
                    "CASE WHEN open_from > statement_timestamp() THEN 'later' "
                    "WHEN open_until <= statement_timestamp() THEN 'closed' ELSE 'open' END "
                    "FROM published_bases ORDER BY id",
                    {}, what, &failure);
    if (!r)
        return failure;
    // Cleared only after the query has succeeded, so on failure the caller keeps its earlier list.
    out->clear();
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        PublishedBase b = readListed(r, i);
        b.published = fromMs(PQgetvalue(r.get(), i, 8));
        b.publishedBy = value(r, i, 9);
        const QString state = value(r, i, 10);
        b.state = state == "later"_L1    ? PublishedBase::State::NotYetOpen
                  : state == "closed"_L1 ? PublishedBase::State::Closed
                                         : PublishedBase::State::Open;
        out->push_back(std::move(b));
    }
    return Status();
}

Status listOpenTests(const QString &location, const QString &group,
                     std::vector<PublishedBase> *out) {
    const QString what = u"Не удалось прочитать список тестов журнала"_s;
    Server server(location);
    if (!server.status())
        return server.status();
    const CallDeadline deadline(server.socket());
    Status failure;
    // The function decides what is open and for whom. The group is simplified just as
    // preparePublication does it, or surplus spaces would keep the two from matching.
    const Result r = server.exec("SELECT * FROM orvant_open_tests($1)", {text(group.simplified())},
                                 what, &failure);
    if (!r)
        return failure;
    out->clear();
    for (int i = 0; i < PQntuples(r.get()); ++i)
        out->push_back(readListed(r, i));
    return Status();
}

Status fetchPublishedTest(const QString &location, qint64 id, const QString &group,
                          const QString &expectedSha256, QByteArray *image, PublishedBase *test) {
    const QString what = u"Не удалось открыть тест из журнала"_s;
    PublishedBase found;
    {
        Server server(location);
        if (!server.status())
            return server.status();
        // The size first, so that the deadline fits the transfer and nothing larger than a
        // base the reader would open is fetched.
        const CallDeadline listing(server.socket());
        Status failure;
        // Filtering the station's own list by id applies the same group and time rules, so a test
        // that is not open gives no row even when its id is known.
        const Result sized = server.exec("SELECT * FROM orvant_open_tests($1) WHERE id = $2",
                                         {text(group.simplified()), number(id)}, what, &failure);
        if (!sized)
            return failure;
        if (PQntuples(sized.get()) != 1)
            return Status::failure(u"Тест №%1 сейчас не открыт для этого класса: его сняли с "
                                   u"публикации или время его публикации кончилось. Обновите "
                                   u"список."_s.arg(id));
        found = readListed(sized, 0);
        if (found.size > MaxBaseFileBytes)
            return Status::failure(u"%1: тест «%2» больше %3 МиБ."_s.arg(
                what, found.name, QString::number(MaxBaseFileBytes / (1024 * 1024))));
        const int ms = transferMs(found.size);
        const CallDeadline transfer(server.socket(), ms);
        if (!server.begin(ms, what, &failure))
            return failure;
        // The result is binary, so content arrives as raw bytes and must be read with its length,
        // as it may contain zeros.
        const Result r =
            server.exec("SELECT sha256, content FROM orvant_open_test($1::bigint, $2::text)",
                        {number(id), text(group.simplified())}, what, &failure, true);
        if (!r)
            return failure;
        // The test was open a moment ago, so no row now means that it was withdrawn or its time
        // ran out between the two queries.
        if (PQntuples(r.get()) != 1)
            return Status::failure(u"Тест №%1 только что сняли с публикации."_s.arg(id));
        const QString stored =
            QString::fromLatin1(PQgetvalue(r.get(), 0, 0), PQgetlength(r.get(), 0, 0));
        const int length = PQgetlength(r.get(), 0, 1);
        if (length > MaxBaseFileBytes)
            return Status::failure(u"%1: тест «%2» больше %3 МиБ."_s.arg(
                what, found.name, QString::number(MaxBaseFileBytes / (1024 * 1024))));
        *image = QByteArray(PQgetvalue(r.get(), 0, 1), length);
        server.commit(what, &failure);
        // The received bytes, the hash sent with them and the hash from the list must all agree,
        // as must the caller's expected hash when one is given. That one is lower-cased first,
        // because hex() writes lower case. On a mismatch the image is wiped, so no caller can go
        // on to parse it.
        const QString actual = hex(*image);
        if (actual != stored || stored != found.sha256 ||
            (!expectedSha256.isEmpty() && actual != expectedSha256.toLower())) {
            image->fill('\0');
            image->clear();
            return Status::failure(
                u"%1: тест «%2» пришёл не таким, каким его опубликовали (SHA-256 %3 вместо %4). "
                u"Обновите список и откройте тест снова."_s.arg(
                    what, found.name, shortHash(actual),
                    shortHash(expectedSha256.isEmpty() ? found.sha256 : expectedSha256)));
        }
    }
    if (test)
        *test = found;
    return Status();
}

// Consumes the image: it is zeroed and emptied whether or not the parsing succeeds, so it cannot
// be read a second time. The document is replaced only on success.
Status readPublishedTest(QByteArray *image, const PublishedBase &test, BaseDocument *document) {
    BaseDocument loaded;
    const Status read = loadBaseFromBytes(*image, loaded);
    // Nothing of it stays behind but the parsed base.
    image->fill('\0');
    image->clear();
    if (!read)
        return Status::failure(
            u"Тест «%1» из журнала не читается: %2"_s.arg(test.name, failureReport(read)));
    *document = std::move(loaded);
    return Status();
}

// Fetches and then parses; the image lives only here and is wiped on the way. test is filled only
// when both steps succeed.
Status openPublishedTest(const QString &location, qint64 id, const QString &group,
                         const QString &expectedSha256, BaseDocument *document,
                         PublishedBase *test) {
    QByteArray image;
    PublishedBase found;
    if (Status fetched = fetchPublishedTest(location, id, group, expectedSha256, &image, &found);
        !fetched)
        return fetched;
    if (Status read = readPublishedTest(&image, found, document); !read)
        return read;
    if (test)
        *test = found;
    return Status();
}

QString publishedSource(const PublishedBase &test) {
    // Test 12 with the file name x gives published:12/x. Both values go in through one arg() call,
    // so a %1 inside a file name is not taken for a placeholder.
    return u"published:%1/%2"_s.arg(QString::number(test.id),
                                    test.fileName.isEmpty() ? test.name : test.fileName);
}

// The statements must run in this order: the functions read the table, and a REVOKE needs its
// function to exist. The table is named without a schema, so the connection's search_path must
// lead to the given one. The schema name goes in unquoted and has to be a plain identifier.
QStringList publishedBasesSchemaStatements(const QString &schema) {
    // The table holds the bytes with their hash, checked by the server itself, so a listing
    // never names a hash its bytes do not have. Stations have no right on it: they call two
    // functions, running as the owner, that return only what is open now by the server's
    // clock, for the group the station gives (or for every group).
    const QString table = uR"SQL(CREATE TABLE published_bases (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name TEXT NOT NULL CHECK (name <> '' AND char_length(name) <= %1),
  file_name TEXT NOT NULL CHECK (char_length(file_name) <= 255),
  sha256 TEXT NOT NULL,
  size BIGINT NOT NULL,
  content BYTEA NOT NULL,
  student_group TEXT NOT NULL DEFAULT '' CHECK (char_length(student_group) <= %2),
  open_from TIMESTAMPTZ,
  open_until TIMESTAMPTZ,
  published_at TIMESTAMPTZ NOT NULL DEFAULT statement_timestamp(),
  published_by TEXT NOT NULL DEFAULT session_user,
  CHECK (size = octet_length(content) AND size <= %3),
  CHECK (sha256 = encode(sha256(content), 'hex')),
  CHECK (open_from IS NULL OR open_until IS NULL OR open_from < open_until)))SQL"_s
                              .arg(MaxPublishedNameLength)
                              .arg(MaxPublishedGroupLength)
                              .arg(MaxBaseFileBytes);
    // One condition shared by both functions, so a test that is listed can also be opened. An
    // empty student_group is open to every station, and a station that gives no group sees only
    // those. The start is included and the end is not: a test open until 10:00 is closed at 10:00
    // sharp.
    const QString open = u"(b.student_group = '' OR b.student_group = coalesce(station_group, '')) "
                         u"AND (b.open_from IS NULL OR b.open_from <= statement_timestamp()) "
                         u"AND (b.open_until IS NULL OR statement_timestamp() < b.open_until)"_s;
    // Running with the owner's rights, the function pins its search_path so that a caller's
    // settings cannot redirect the names in it. That is why the table is written with its schema
    // here.
    QString list = uR"SQL(CREATE OR REPLACE FUNCTION @S.orvant_open_tests(station_group text)
RETURNS TABLE (id bigint, name text, file_name text, sha256 text, size bigint,
               student_group text, open_from bigint, open_until bigint)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
  SELECT b.id, b.name, b.file_name, b.sha256, b.size, b.student_group,
         (extract(epoch FROM b.open_from) * 1000)::bigint,
         (extract(epoch FROM b.open_until) * 1000)::bigint
    FROM @S.published_bases b
   WHERE @OPEN
   ORDER BY b.name, b.id
$body$)SQL"_s;
    QString content =
        uR"SQL(CREATE OR REPLACE FUNCTION @S.orvant_open_test(test_id bigint, station_group text)
RETURNS TABLE (sha256 text, content bytea)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
  SELECT b.sha256, b.content FROM @S.published_bases b WHERE b.id = test_id AND @OPEN
$body$)SQL"_s;
    for (QString *f : {&list, &content}) {
        f->replace(u"@OPEN"_s, open);
        f->replace(u"@S"_s, schema);
    }
    // PostgreSQL lets PUBLIC execute a new function by default, so without the last two statements
    // every role could call these with the owner's rights.
    return {
        table,
        u"REVOKE ALL ON published_bases FROM PUBLIC"_s,
        list,
        content,
        u"REVOKE ALL ON FUNCTION %1.orvant_open_tests(text) FROM PUBLIC"_s.arg(schema),
        u"REVOKE ALL ON FUNCTION %1.orvant_open_test(bigint, text) FROM PUBLIC"_s.arg(schema),
    };
}

// Role names go into the statements unquoted, so they must already be valid ones. Teachers get no
// UPDATE, because replacing a test is a DELETE and an INSERT. They need SELECT for DELETE too,
// since its WHERE and RETURNING read columns. The INSERT on base_questions serves the question
// texts that publishBase stores in the same transaction.
QStringList publishedBasesGrants(const QString &schema, const QString &stationGroup,
                                 const QString &stations, const QString &teacher) {
    const QString functions =
        u"%1.orvant_open_tests(text), %1.orvant_open_test(bigint, text)"_s.arg(schema);
    return {
        u"REVOKE ALL ON published_bases FROM PUBLIC, %1, %2"_s.arg(stationGroup, stations),
        u"GRANT EXECUTE ON FUNCTION %1 TO %2, %3"_s.arg(functions, stationGroup, teacher),
        // Who published and when is the server's word: the teacher names only the rest.
        u"GRANT SELECT, DELETE ON published_bases TO %1"_s.arg(teacher),
        u"GRANT INSERT (name, file_name, sha256, size, content, student_group, open_from, "
        u"open_until) ON published_bases TO %1"_s.arg(teacher),
        u"GRANT INSERT ON base_questions TO %1"_s.arg(teacher),
    };
}

} // namespace orvant
