/*
 * Sets up the rights of a shared journal in three stages. The arguments are checked first, before
 * the server is contacted; then the store is opened and closed again, which brings the schema in
 * place; then a second connection creates missing roles and sets the rights in one transaction. In
 * that stage the SQL is collected into a list and run in order, and the variable result is the
 * shared stop flag: once it holds a failure, no further lookup or statement runs. The log lines
 * about roles follow the commit, and hiding other sessions' queries comes last, outside the
 * transaction.
 */
#include "journal/shared_journal.h"

#include "journal/journal_server.h"
#include "journal/postgres_location.h"
#include "journal/published_bases.h"
#include "journal/sql_connection.h"

#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace orvant {

// Role names end up in the SQL as bare identifiers, where PostgreSQL takes no bound parameters, so
// the checks on them must stay ahead of everything that builds a statement.
Status initSharedJournal(const QString &uri, const QStringList &stationRoles,
                         const QString &teacherRole, QStringList *log) {
    if (!isPostgresLocation(uri))
        return Status::failure(
            u"Общий журнал задаётся адресом PostgreSQL (postgresql://пользователь@сервер/база), "
            u"а не файлом: %1"_s.arg(uri));
    if (stationRoles.isEmpty())
        return Status::failure(u"Нужна хотя бы одна роль станции."_s);
    // The teacher's role goes through the same two checks as the stations' roles.
    for (const QString &role : stationRoles + QStringList{teacherRole}) {
        if (!isValidRoleName(role))
            return Status::failure(
                u"Неверное имя роли «%1»: только строчные латинские буквы, цифры и _."_s.arg(role));
        // The group is itself a role, created below and granted to the stations. A station of the
        // same name would be granted to itself, which PostgreSQL refuses.
        if (role == QLatin1StringView(StationGroupRole))
            return Status::failure(
                u"Имя %1 занято группой ролей станций; выберите другое."_s.arg(role));
    }
    // One name in both places would give a station's login the teacher's right to read and delete
    // results.
    if (stationRoles.contains(teacherRole))
        return Status::failure(u"Роли станции и учителя должны называться по-разному."_s);

    Status status;
    // Opened for its effect on the database: the tables and functions have to exist before the
    // grants below can name them.
    std::unique_ptr<JournalStore> store = openJournalStore(uri, &status);
    if (!store)
        return status;
    log->append(u"Схема журнала: версия %1."_s.arg(store->schemaVersion()));

    // A connection of our own, so the grants run in their own transaction. The store
    // opened, so the URI converts; should it not, nothing is done with a default one.
    const JournalAddress address = parsePostgresLocation(uri);
    if (address.kind != JournalAddress::Kind::PostgreSQL)
        return Status::failure(u"Журнал %1: %2."_s.arg(address.display, address.error));
    // Frees the store's connection before the second one is opened; the address and the logged
    // version have been taken from it or the URI by now.
    store.reset();
    const QString group = QString::fromLatin1(StationGroupRole);
    Status result;
    {
        // The query q lives in an inner block, so it is gone before this connection is taken down,
        // as SqlConnection requires.
        SqlConnection connection(u"QPSQL"_s, "init");
        QSqlDatabase &db = connection.db();
        db.setConnectOptions(address.conninfo);
        // Prefers the server's own message and falls back to Qt's text when the server sent none,
        // as when no connection came about.
        auto failWith = [&](const QSqlError &e) {
            return Status::failure(u"Не удалось настроить роли журнала %1: %2"_s.arg(
                address.display,
                e.databaseText().trimmed().isEmpty() ? e.text() : e.databaseText().trimmed()));
        };
        if (!db.open()) {
            result = failWith(db.lastError());
        } else if (!db.transaction()) {
            result = failWith(db.lastError());
        } else {
            QSqlQuery q(db);
            QString schema;
            // With no usable schema in the search_path, current_schema() is NULL: the query
            // succeeds and returns one row holding NULL, which is why that case has a branch
            // without an SQL error. After a failure here the list is still built, with an empty
            // schema name, but none of it runs.
            if (q.exec(u"SELECT quote_ident(current_schema())"_s) && q.next() &&
                !q.value(0).isNull())
                schema = q.value(0).toString();
            else if (q.lastError().isValid())
                result = failWith(q.lastError());
            else
                result = Status::failure(u"Журнал %1: у роли нет схемы для таблиц журнала (пустой "
                                         u"search_path)."_s.arg(address.display));
            // PostgreSQL tells functions apart by name and argument types, so the grants need the
            // signature, not the bare name.
            const QString function =
                u"%1.%2(jsonb)"_s.arg(schema, QLatin1StringView(AddResultFunction));
            QStringList statements;
            QStringList created;
            // A role whose existence cannot be looked up is an error: going on would either
            // grant to a role that is not there or try to create one that is.
            auto makeRole = [&](const QString &role, bool login) {
                if (!result)
                    return;
                q.prepare(u"SELECT count(*) FROM pg_catalog.pg_roles WHERE rolname = ?"_s);
                q.addBindValue(role);
                if (!q.exec() || !q.next()) {
                    result = failWith(q.lastError());
                    return;
                }
                if (q.value(0).toInt() == 0) {
                    // Queued, not run: the lookups finish before the first change. CREATE ROLE is
                    // transactional in PostgreSQL, so a later failure takes the new roles back as
                    // well.
                    statements << u"CREATE ROLE %1 %2"_s.arg(role,
                                                             login ? u"LOGIN"_s : u"NOLOGIN"_s);
                    created << role;
                }
            };
            // Roles come first in the list because the REVOKE and GRANT statements after them fail
            // on a role that does not exist. The group cannot log in; stations get its rights by
            // membership.
            makeRole(group, false);
            for (const QString &role : stationRoles)
                makeRole(role, true);
            makeRole(teacherRole, true);
            // One comma-separated list lets a single statement cover the stations together: for
            // st1 and st2 it reads "st1, st2".
            const QString stations = stationRoles.join(u", "_s);
            // Rights an earlier setup gave the stations themselves go: they now write only
            // through the function, with the rights of their group.
            statements
                << u"REVOKE ALL ON results, result_positions, base_questions, journal_schema "
                   u"FROM PUBLIC"_s
                << u"REVOKE ALL ON results, result_positions, base_questions FROM %1, %2"_s.arg(
                       group, stations)
                << u"REVOKE ALL ON SEQUENCE results_id_seq FROM %1, %2"_s.arg(group, stations)
                << u"REVOKE ALL ON FUNCTION %1 FROM PUBLIC"_s.arg(function)
                << u"GRANT %1 TO %2"_s.arg(group, stations)
                << u"GRANT SELECT ON journal_schema TO %1, %2"_s.arg(group, teacherRole)
                << u"GRANT EXECUTE ON FUNCTION %1 TO %2, %3"_s.arg(function, group, teacherRole)
                << u"GRANT SELECT, DELETE ON results, result_positions TO %1"_s.arg(teacherRole)
                << u"GRANT SELECT ON base_questions TO %1"_s.arg(teacherRole);
            statements << publishedBasesGrants(schema, group, stations, teacherRole);
            // Stops at the first failure. PostgreSQL refuses whatever follows in an aborted
            // transaction, and those messages would hide the real cause.
            for (const QString &s : statements) {
                if (!result)
                    break;
                if (!q.exec(s))
                    result = failWith(q.lastError());
            }
            if (!result)
                db.rollback();
            else if (!db.commit())
                result = failWith(db.lastError());
            // Logged after the commit, so that a rolled back setup does not report roles that are
            // not there.
            if (result) {
                for (const QString &role : created)
                    log->append(u"Создана роль %1."_s.arg(role));
                for (const QString &role : stationRoles)
                    log->append(u"Роль %1 может только добавлять записи."_s.arg(role));
                log->append(u"Станции (группа %1) пишут только через функцию %2, которая "
                            u"проверяет запись и отмечает роль и адрес станции."_s.arg(
                                group, QLatin1StringView(AddResultFunction)));
                log->append(u"Роль %1 может читать и удалять записи."_s.arg(teacherRole));
                log->append(u"Роль %1 публикует тесты; станции видят только тесты, открытые "
                            u"сейчас для их класса, и не видят результатов."_s.arg(teacherRole));
                // System objects belong to the superuser: each on its own, so that an
                // administrator without those rights still gets the journal set up.
                bool hidden = true;
                // The transaction is over, so these statements take effect one by one. A failure
                // is logged and ends the loop but leaves result alone: the setup still counts as
                // done.
                for (const QString &s : hideActivityStatements()) {
                    if (!q.exec(s)) {
                        hidden = false;
                        log->append(
                            u"Не удалось скрыть от ролей чужие запросы (%1): нужен "
                            u"суперпользователь."_s.arg(q.lastError().databaseText().trimmed()));
                        break;
                    }
                }
                if (hidden)
                    log->append(u"Роли этой базы не видят запросов чужих сеансов "
                                u"(pg_stat_activity)."_s);
            }
        }
    }
    return result;
}

} // namespace orvant
