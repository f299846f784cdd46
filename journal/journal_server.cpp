/*
 * Supplies the PostgreSQL side of a shared journal: the SQL that installs the server function
 * taking in a record, the SQL that hides other sessions' activity, and the client call that
 * delivers a record. A record travels as one JSON text, is checked and stored by orvant_add_result
 * on the server, and comes back as true for a new record or false for a repeated one. The call
 * goes through libpq on the connection that Qt's driver already holds, so that the record stays a
 * bound parameter. Refusals return with their SQLSTATE, which lets the caller tell bad content
 * from missing rights or a lost link.
 */
#include "journal/journal_server.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace orvant {

// Upgrade step 3 installs this form, which takes the endings all, time and esc and insists on
// numeric grades; step 5 replaces it. In its checks, IS DISTINCT FROM also refuses a missing key,
// because NULL is distinct from any type name. NOT IN yields NULL for a missing key and so lets it
// through, which is how group, questions and taken stay optional for stations that do not send
// them. The {1,9} patterns keep out fractions and hold indexes to nine digits, so their later
// casts to integer cannot overflow.
QStringList firstAddResultFunctionStatements(const QString &schema) {
    // The station cannot be trusted with the tables: it hands over a whole record, which is
    // checked here, added only when its uid is new, and stamped with what the server itself
    // knows (the login role, the client's address, its own clock). Every refusal of content
    // raises a data error (SQLSTATE class 22), so the sender can tell it from a refusal of
    // rights or a lost link. The search path holds only the system catalog; the tables are
    // named with their schema.
    QString body =
        uR"SQL(CREATE OR REPLACE FUNCTION @S.orvant_add_result(entry jsonb) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
  field text;
  n integer;
  answered integer;
  rights integer;
  wrongs integer;
  total integer;
  questions integer;
  right_flags integer;
  well_formed boolean;
  started timestamptz;
  added integer;
  shown integer;
  time_pattern constant text := '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})$';
BEGIN
  IF jsonb_typeof(entry) IS DISTINCT FROM 'object' THEN
    RAISE EXCEPTION 'запись результата должна быть объектом JSON' USING ERRCODE = '22023';
  END IF;
  FOREACH field IN ARRAY ARRAY['uid', 'student', 'baseName', 'baseDescription', 'basePath',
      'baseSha256', 'started', 'ended', 'verdict', 'ending', 'host', 'osUser'] LOOP
    IF jsonb_typeof(entry -> field) IS DISTINCT FROM 'string' THEN
      RAISE EXCEPTION 'в записи результата нет текстового поля %', field USING ERRCODE = '22023';
    END IF;
  END LOOP;
  FOREACH field IN ARRAY ARRAY['elapsedSeconds', 'questionCount', 'answered', 'right', 'wrong',
      'grade', 'exactGrade', 'BallSys', 'ValidBall'] LOOP
    IF jsonb_typeof(entry -> field) IS DISTINCT FROM 'number' THEN
      RAISE EXCEPTION 'в записи результата нет числового поля %', field USING ERRCODE = '22023';
    END IF;
  END LOOP;
  IF jsonb_typeof(entry -> 'group') NOT IN ('string', 'null') THEN
    RAISE EXCEPTION 'группа записи результата должна быть текстом' USING ERRCODE = '22023';
  END IF;
  IF jsonb_typeof(entry -> 'questions') NOT IN ('array', 'null') OR EXISTS (
      SELECT 1 FROM jsonb_array_elements(CASE WHEN jsonb_typeof(entry -> 'questions') = 'array'
                                              THEN entry -> 'questions' ELSE '[]' END) AS t(q)
       WHERE jsonb_typeof(q) IS DISTINCT FROM 'object'
          OR jsonb_typeof(q -> 'index') IS DISTINCT FROM 'number'
          OR (q ->> 'index') !~ '^[0-9]{1,9}$'
          OR jsonb_typeof(q -> 'text') IS DISTINCT FROM 'string'
          OR jsonb_typeof(q -> 'answers') IS DISTINCT FROM 'array'
          OR jsonb_typeof(q -> 'right') IS DISTINCT FROM 'number'
          OR (q ->> 'right') !~ '^-?[0-9]{1,9}$') THEN
    RAISE EXCEPTION 'тексты вопросов записи результата записаны неверно' USING ERRCODE = '22023';
  END IF;
  IF jsonb_typeof(entry -> 'passed') IS DISTINCT FROM 'boolean' THEN
    RAISE EXCEPTION 'в записи результата нет поля passed' USING ERRCODE = '22023';
  END IF;
  IF entry ->> 'uid' = '' THEN
    RAISE EXCEPTION 'у записи результата нет идентификатора' USING ERRCODE = '22023';
  END IF;
  IF entry ->> 'ending' NOT IN ('all', 'time', 'esc') THEN
    RAISE EXCEPTION 'неизвестное окончание теста «%»', entry ->> 'ending' USING ERRCODE = '22023';
  END IF;
  IF entry ->> 'started' !~ time_pattern OR entry ->> 'ended' !~ time_pattern
     OR jsonb_typeof(entry -> 'taken') NOT IN ('string', 'null')
     OR entry ->> 'taken' !~ time_pattern THEN
    RAISE EXCEPTION 'время начала или конца теста записано не так, как пишет программа'
      USING ERRCODE = '22007';
  END IF;
  started := (entry ->> 'started')::timestamptz;
  PERFORM (entry ->> 'ended')::timestamptz, (entry ->> 'taken')::timestamptz;

  n := (entry ->> 'questionCount')::integer;
  answered := (entry ->> 'answered')::integer;
  rights := (entry ->> 'right')::integer;
  wrongs := (entry ->> 'wrong')::integer;
  IF n < 0 OR (entry ->> 'elapsedSeconds')::bigint < 0 THEN
    RAISE EXCEPTION 'отрицательное число вопросов или времени' USING ERRCODE = '22023';
  END IF;
  IF jsonb_typeof(entry -> 'positions') IS DISTINCT FROM 'array' THEN
    RAISE EXCEPTION 'в записи результата нет списка позиций' USING ERRCODE = '22023';
  END IF;
  SELECT count(*), count(DISTINCT p ->> 'question'),
         count(*) FILTER (WHERE p -> 'right' = 'true'::jsonb),
         coalesce(bool_and(jsonb_typeof(p) = 'object'
                           AND jsonb_typeof(p -> 'question') = 'number'
                           AND (p ->> 'question') ~ '^[0-9]{1,9}$'
                           AND (jsonb_typeof(p -> 'answer') = 'null'
                                OR (jsonb_typeof(p -> 'answer') = 'number'
                                    AND (p ->> 'answer') ~ '^[0-9]{1,9}$'))
                           AND jsonb_typeof(p -> 'right') = 'boolean'), true)
    INTO total, questions, right_flags, well_formed
    FROM jsonb_array_elements(entry -> 'positions') AS t(p);
  IF NOT well_formed THEN
    RAISE EXCEPTION 'позиция записи результата записана неверно' USING ERRCODE = '22023';
  END IF;
  -- All the test's positions, or (as programs since the group was kept send) those shown:
  -- the ones evaluated, and for a run ended early the one on screen then.
  shown := least(greatest(answered, 0), n);
  IF entry ->> 'ending' <> 'all' AND shown < n THEN
    shown := shown + 1;
  END IF;
  IF total <> n AND total <> shown THEN
    RAISE EXCEPTION 'в записи % позиций, а вопросов в тесте % (показано %)', total, n, shown
      USING ERRCODE = '22023';
  END IF;
  IF questions <> total THEN
    RAISE EXCEPTION 'один вопрос стоит в записи на двух местах' USING ERRCODE = '22023';
  END IF;
  IF right_flags <> rights OR rights < 0 OR rights > answered OR answered > n
     OR wrongs <> answered - rights THEN
    RAISE EXCEPTION 'числа ответов записи (% верных, % неверных, % отвечено) не сходятся с её позициями',
      rights, wrongs, answered USING ERRCODE = '22023';
  END IF;

  INSERT INTO @S.results (uid, student, base_name, base_description, base_path, base_sha256,
      started_at, started_utc, ended_at, elapsed_seconds, question_count, answered, right_count,
      wrong_count, grade, exact_grade, ball_sys, valid_ball, verdict, passed, ending, host,
      os_user, student_group, taken_at, station_role, client_addr, received_utc)
    VALUES (entry ->> 'uid', entry ->> 'student', entry ->> 'baseName',
      entry ->> 'baseDescription', entry ->> 'basePath', entry ->> 'baseSha256',
      entry ->> 'started', (extract(epoch FROM started) * 1000)::bigint, entry ->> 'ended',
      (entry ->> 'elapsedSeconds')::bigint, n, answered, rights, wrongs,
      (entry ->> 'grade')::double precision, (entry ->> 'exactGrade')::double precision,
      (entry ->> 'BallSys')::integer, (entry ->> 'ValidBall')::integer, entry ->> 'verdict',
      (entry ->> 'passed')::boolean, entry ->> 'ending', entry ->> 'host', entry ->> 'osUser',
      coalesce(entry ->> 'group', ''), entry ->> 'taken', session_user, coalesce(host(inet_client_addr()), ''),
      (extract(epoch FROM clock_timestamp()) * 1000)::bigint)
    ON CONFLICT (uid) DO NOTHING;
  GET DIAGNOSTICS added = ROW_COUNT;
  IF added = 0 THEN
    RETURN false; -- delivered before: a repeated delivery changes nothing
  END IF;
  INSERT INTO @S.result_positions (result_uid, position, question_index, answer, is_right)
    SELECT entry ->> 'uid', (t.ord - 1)::integer, (t.p ->> 'question')::integer,
           (t.p ->> 'answer')::integer, (t.p ->> 'right')::boolean
      FROM jsonb_array_elements(entry -> 'positions') WITH ORDINALITY AS t(p, ord);
  -- The texts of the version, once: a text stored already (by any station) stays.
  IF entry ->> 'baseSha256' <> '' AND jsonb_typeof(entry -> 'questions') = 'array' THEN
    INSERT INTO @S.base_questions (base_sha256, question_index, question, answers, right_answer)
      SELECT entry ->> 'baseSha256', (q ->> 'index')::integer, q ->> 'text',
             (q -> 'answers')::text, nullif(greatest((q ->> 'right')::integer, -1), -1)
        FROM jsonb_array_elements(entry -> 'questions') AS t(q)
      ON CONFLICT DO NOTHING;
  END IF;
  RETURN true;
END
$body$)SQL"_s;
    // The marker @S stands for the schema in each table and function name, and leaves the % signs
    // of the RAISE texts alone. The name must arrive already quoted, since it is pasted in as it
    // is. The function runs with its owner's rights, so a station needs EXECUTE on it and no
    // rights on the tables. PostgreSQL lets PUBLIC execute a new function by default, therefore
    // the REVOKE has to follow the CREATE, and both belong in one transaction to leave no moment
    // in between.
    body.replace(u"@S"_s, schema);
    return {
        body,
        u"REVOKE ALL ON FUNCTION %1.orvant_add_result(jsonb) FROM PUBLIC"_s.arg(schema),
    };
}

// The ending is checked before the grades, because it decides whether they may be null. A record
// ending in closed with a null grade is stored with 0, and one that does send 7 is stored with 0
// as well. The number of positions must be the whole test or those shown: with 10 questions, 4
// answered and the ending esc, shown is 4 + 1 = 5, so 10 or 5 positions pass and 6 are refused. If
// 3 of the 4 are right, wrong must be 1 and exactly three positions must be flagged right.
QStringList addResultFunctionStatements(const QString &schema) {
    // The station cannot be trusted with the tables: it hands over a whole record, which is
    // checked here, added only when its uid is new, and stamped with what the server itself
    // knows (the login role, the client's address, its own clock). Every refusal of content
    // raises a data error (SQLSTATE class 22), so the sender can tell it from a refusal of
    // rights or a lost link. The search path holds only the system catalog; the tables are
    // named with their schema. A run that ended without an evaluation (closed, another base,
    // "Сброс", interrupted) comes without a grade and is stored with none: grade and exact
    // grade 0, no verdict, not passed, evaluated false.
    QString body =
        uR"SQL(CREATE OR REPLACE FUNCTION @S.orvant_add_result(entry jsonb) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
  field text;
  n integer;
  answered integer;
  rights integer;
  wrongs integer;
  total integer;
  questions integer;
  right_flags integer;
  well_formed boolean;
  started timestamptz;
  added integer;
  shown integer;
  is_evaluated boolean;
  time_pattern constant text := '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})$';
BEGIN
  IF jsonb_typeof(entry) IS DISTINCT FROM 'object' THEN
    RAISE EXCEPTION 'запись результата должна быть объектом JSON' USING ERRCODE = '22023';
  END IF;
  FOREACH field IN ARRAY ARRAY['uid', 'student', 'baseName', 'baseDescription', 'basePath',
      'baseSha256', 'started', 'ended', 'verdict', 'ending', 'host', 'osUser'] LOOP
    IF jsonb_typeof(entry -> field) IS DISTINCT FROM 'string' THEN
      RAISE EXCEPTION 'в записи результата нет текстового поля %', field USING ERRCODE = '22023';
    END IF;
  END LOOP;
  FOREACH field IN ARRAY ARRAY['elapsedSeconds', 'questionCount', 'answered', 'right', 'wrong',
      'BallSys', 'ValidBall'] LOOP
    IF jsonb_typeof(entry -> field) IS DISTINCT FROM 'number' THEN
      RAISE EXCEPTION 'в записи результата нет числового поля %', field USING ERRCODE = '22023';
    END IF;
  END LOOP;
  IF entry ->> 'ending' NOT IN ('all', 'time', 'esc', 'closed', 'other-base', 'reset', 'interrupted') THEN
    RAISE EXCEPTION 'неизвестное окончание теста «%»', entry ->> 'ending' USING ERRCODE = '22023';
  END IF;
  is_evaluated := entry ->> 'ending' IN ('all', 'time', 'esc');
  FOREACH field IN ARRAY ARRAY['grade', 'exactGrade'] LOOP
    IF is_evaluated AND jsonb_typeof(entry -> field) IS DISTINCT FROM 'number' THEN
      RAISE EXCEPTION 'в записи результата нет числового поля %', field USING ERRCODE = '22023';
    END IF;
    IF NOT is_evaluated AND jsonb_typeof(entry -> field) NOT IN ('number', 'null') THEN
      RAISE EXCEPTION 'поле % записи результата должно быть числом', field USING ERRCODE = '22023';
    END IF;
  END LOOP;
  IF jsonb_typeof(entry -> 'group') NOT IN ('string', 'null') THEN
    RAISE EXCEPTION 'группа записи результата должна быть текстом' USING ERRCODE = '22023';
  END IF;
  IF jsonb_typeof(entry -> 'questions') NOT IN ('array', 'null') OR EXISTS (
      SELECT 1 FROM jsonb_array_elements(CASE WHEN jsonb_typeof(entry -> 'questions') = 'array'
                                              THEN entry -> 'questions' ELSE '[]' END) AS t(q)
       WHERE jsonb_typeof(q) IS DISTINCT FROM 'object'
          OR jsonb_typeof(q -> 'index') IS DISTINCT FROM 'number'
          OR (q ->> 'index') !~ '^[0-9]{1,9}$'
          OR jsonb_typeof(q -> 'text') IS DISTINCT FROM 'string'
          OR jsonb_typeof(q -> 'answers') IS DISTINCT FROM 'array'
          OR jsonb_typeof(q -> 'right') IS DISTINCT FROM 'number'
          OR (q ->> 'right') !~ '^-?[0-9]{1,9}$') THEN
    RAISE EXCEPTION 'тексты вопросов записи результата записаны неверно' USING ERRCODE = '22023';
  END IF;
  IF jsonb_typeof(entry -> 'passed') IS DISTINCT FROM 'boolean' THEN
    RAISE EXCEPTION 'в записи результата нет поля passed' USING ERRCODE = '22023';
  END IF;
  IF entry ->> 'uid' = '' THEN
    RAISE EXCEPTION 'у записи результата нет идентификатора' USING ERRCODE = '22023';
  END IF;
  IF entry ->> 'started' !~ time_pattern OR entry ->> 'ended' !~ time_pattern
     OR jsonb_typeof(entry -> 'taken') NOT IN ('string', 'null')
     OR entry ->> 'taken' !~ time_pattern THEN
    RAISE EXCEPTION 'время начала или конца теста записано не так, как пишет программа'
      USING ERRCODE = '22007';
  END IF;
  started := (entry ->> 'started')::timestamptz;
  PERFORM (entry ->> 'ended')::timestamptz, (entry ->> 'taken')::timestamptz;

  n := (entry ->> 'questionCount')::integer;
  answered := (entry ->> 'answered')::integer;
  rights := (entry ->> 'right')::integer;
  wrongs := (entry ->> 'wrong')::integer;
  IF n < 0 OR (entry ->> 'elapsedSeconds')::bigint < 0 THEN
    RAISE EXCEPTION 'отрицательное число вопросов или времени' USING ERRCODE = '22023';
  END IF;
  IF jsonb_typeof(entry -> 'positions') IS DISTINCT FROM 'array' THEN
    RAISE EXCEPTION 'в записи результата нет списка позиций' USING ERRCODE = '22023';
  END IF;
  SELECT count(*), count(DISTINCT p ->> 'question'),
         count(*) FILTER (WHERE p -> 'right' = 'true'::jsonb),
         coalesce(bool_and(jsonb_typeof(p) = 'object'
                           AND jsonb_typeof(p -> 'question') = 'number'
                           AND (p ->> 'question') ~ '^[0-9]{1,9}$'
                           AND (jsonb_typeof(p -> 'answer') = 'null'
                                OR (jsonb_typeof(p -> 'answer') = 'number'
                                    AND (p ->> 'answer') ~ '^[0-9]{1,9}$'))
                           AND jsonb_typeof(p -> 'right') = 'boolean'), true)
    INTO total, questions, right_flags, well_formed
    FROM jsonb_array_elements(entry -> 'positions') AS t(p);
  IF NOT well_formed THEN
    RAISE EXCEPTION 'позиция записи результата записана неверно' USING ERRCODE = '22023';
  END IF;
  -- All the test's positions, or (as programs since the group was kept send) those shown:
  -- the ones evaluated, and for a run ended early the one on screen then.
  shown := least(greatest(answered, 0), n);
  IF entry ->> 'ending' <> 'all' AND shown < n THEN
    shown := shown + 1;
  END IF;
  IF total <> n AND total <> shown THEN
    RAISE EXCEPTION 'в записи % позиций, а вопросов в тесте % (показано %)', total, n, shown
      USING ERRCODE = '22023';
  END IF;
  IF questions <> total THEN
    RAISE EXCEPTION 'один вопрос стоит в записи на двух местах' USING ERRCODE = '22023';
  END IF;
  IF right_flags <> rights OR rights < 0 OR rights > answered OR answered > n
     OR wrongs <> answered - rights THEN
    RAISE EXCEPTION 'числа ответов записи (% верных, % неверных, % отвечено) не сходятся с её позициями',
      rights, wrongs, answered USING ERRCODE = '22023';
  END IF;

  INSERT INTO @S.results (uid, student, base_name, base_description, base_path, base_sha256,
      started_at, started_utc, ended_at, elapsed_seconds, question_count, answered, right_count,
      wrong_count, grade, exact_grade, ball_sys, valid_ball, verdict, passed, ending, host,
      os_user, student_group, taken_at, station_role, client_addr, received_utc, evaluated)
    VALUES (entry ->> 'uid', entry ->> 'student', entry ->> 'baseName',
      entry ->> 'baseDescription', entry ->> 'basePath', entry ->> 'baseSha256',
      entry ->> 'started', (extract(epoch FROM started) * 1000)::bigint, entry ->> 'ended',
      (entry ->> 'elapsedSeconds')::bigint, n, answered, rights, wrongs,
      CASE WHEN is_evaluated THEN (entry ->> 'grade')::double precision ELSE 0 END,
      CASE WHEN is_evaluated THEN (entry ->> 'exactGrade')::double precision ELSE 0 END,
      (entry ->> 'BallSys')::integer, (entry ->> 'ValidBall')::integer,
      CASE WHEN is_evaluated THEN entry ->> 'verdict' ELSE '' END,
      is_evaluated AND (entry ->> 'passed')::boolean, entry ->> 'ending', entry ->> 'host', entry ->> 'osUser',
      coalesce(entry ->> 'group', ''), entry ->> 'taken', session_user, coalesce(host(inet_client_addr()), ''),
      (extract(epoch FROM clock_timestamp()) * 1000)::bigint, is_evaluated)
    ON CONFLICT (uid) DO NOTHING;
  GET DIAGNOSTICS added = ROW_COUNT;
  IF added = 0 THEN
    RETURN false; -- delivered before: a repeated delivery changes nothing
  END IF;
  INSERT INTO @S.result_positions (result_uid, position, question_index, answer, is_right)
    SELECT entry ->> 'uid', (t.ord - 1)::integer, (t.p ->> 'question')::integer,
           (t.p ->> 'answer')::integer, (t.p ->> 'right')::boolean
      FROM jsonb_array_elements(entry -> 'positions') WITH ORDINALITY AS t(p, ord);
  -- The texts of the version, once: a text stored already (by any station) stays.
  IF entry ->> 'baseSha256' <> '' AND jsonb_typeof(entry -> 'questions') = 'array' THEN
    INSERT INTO @S.base_questions (base_sha256, question_index, question, answers, right_answer)
      SELECT entry ->> 'baseSha256', (q ->> 'index')::integer, q ->> 'text',
             (q -> 'answers')::text, nullif(greatest((q ->> 'right')::integer, -1), -1)
        FROM jsonb_array_elements(entry -> 'questions') AS t(q)
      ON CONFLICT DO NOTHING;
  END IF;
  RETURN true;
END
$body$)SQL"_s;
    // CREATE OR REPLACE keeps the function's owner and the rights already granted on it, so
    // station roles that may call the earlier form may call this one without a new grant. That
    // holds while the name and the argument type stay the same; another signature would make a
    // second function beside the old one. The body records session_user, because under SECURITY
    // DEFINER current_user is the function's owner and not the role that logged in.
    body.replace(u"@S"_s, schema);
    return {
        body,
        u"REVOKE ALL ON FUNCTION %1.orvant_add_result(jsonb) FROM PUBLIC"_s.arg(schema),
    };
}

// Revoking the view alone would not be enough, as a role could still call the functions directly
// and read the same texts. The statements take the rights from PUBLIC, so superusers and roles
// with a grant of their own keep them. Rights on catalog objects are kept per database, so these
// statements take effect in the database they are run in. They need a role that may change rights
// on pg_catalog, normally a superuser.
QStringList hideActivityStatements() {
    // pg_stat_activity shows each session's last statement; the view and the two functions
    // under it are what an ordinary role reads it through.
    return {
        u"REVOKE SELECT ON pg_catalog.pg_stat_activity FROM PUBLIC"_s,
        u"REVOKE EXECUTE ON FUNCTION pg_catalog.pg_stat_get_activity(integer) FROM PUBLIC"_s,
        u"REVOKE EXECUTE ON FUNCTION pg_catalog.pg_stat_get_backend_activity(integer) FROM "
        u"PUBLIC"_s,
    };
}

namespace {

// Borrows the libpq connection from Qt's driver. Qt goes on owning it, so the result must not be
// closed here, nor kept longer than the database connection stays open. Gives nullptr when there
// is no driver or the driver's handle is not a PostgreSQL one, as with a SQLite journal.
PGconn *connectionOf(const QSqlDatabase &db) {
    if (!db.driver())
        return nullptr;
    // The handle is a pointer wrapped in a QVariant under its type's name. The name has to be
    // compared before the cast below, because static_cast from the raw data checks nothing and
    // would take another driver's handle for a PGconn.
    const QVariant handle = db.driver()->handle();
    // Qt's driver names the type by libpq's struct tag.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    // data() gives the address of the stored pointer, not the pointer itself, hence the extra
    // level of indirection.
    return *static_cast<PGconn *const *>(handle.data());
}

// Lets unique_ptr free a libpq result with PQclear on each way out of callAddResult.
struct ResultFree {
    void operator()(PGresult *r) const { PQclear(r); }
};

} // namespace

// Returns true when the server has answered, and *added then tells a new record from one delivered
// before; a repeated delivery is therefore a success, and sending again after a lost answer does
// not store the record twice. On false only *error is set and *added keeps its old value. The
// statement runs in the session of db, so inside a transaction open there it takes effect with
// that transaction's commit.
bool callAddResult(const QSqlDatabase &db, const QByteArray &recordJson, bool *added,
                   QSqlError *error) {
    PGconn *conn = connectionOf(db);
    if (!conn) {
        *error = QSqlError(u"нет соединения с сервером журнала"_s, QString(),
                           QSqlError::ConnectionError);
        return false;
    }
    // Qt's driver would write the values into the text of an EXECUTE, which every session of
    // the same role can read in pg_stat_activity; a bound parameter is never part of a text.
    const char *values[] = {recordJson.constData()};
    // The parameter goes as text (format 0), for which libpq ignores the length and reads up to
    // the terminating NUL that QByteArray keeps behind its data.
    const int lengths[] = {int(recordJson.size())};
    const int formats[] = {0};
    // The function is named without a schema, so the session's search_path has to lead to the one
    // the journal was created in. No parameter types are given, because the cast to jsonb tells
    // the server what $1 is. The last 0 asks for the answer as text, which is why it is compared
    // with a letter below.
    std::unique_ptr<PGresult, ResultFree> result(PQexecParams(
        conn, "SELECT orvant_add_result($1::jsonb)", 1, nullptr, values, lengths, formats, 0));
    // PQexecParams can return no result at all, for example when memory runs out or the command
    // cannot be sent; that counts as a fatal error here.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    // A boolean arrives as the text t or f. The SELECT of one function call gives exactly one row,
    // so any other outcome is handled as an error.
    if (status == PGRES_TUPLES_OK && PQntuples(result.get()) == 1) {
        *added = qstrcmp(PQgetvalue(result.get(), 0, 0), "t") == 0;
        return true;
    }
    // The SQLSTATE comes from the server, so it is null for errors libpq reports itself, such as a
    // broken link. Both field pointers point into the result, and their texts are copied into
    // QStrings before the result is freed at the return.
    const char *state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    const char *primary =
        result ? PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    // The primary message is the bare text of a RAISE, without the severity prefix. Where there is
    // none, the connection's own message serves, trimmed because libpq ends it with a line break.
    // The state of the connection then picks the error type: a record refused by the function over
    // a working link becomes a StatementError with the code 22023, while a dropped link becomes a
    // ConnectionError, usually with an empty code.
    const QString text = QString::fromUtf8(primary ? primary : PQerrorMessage(conn)).trimmed();
    *error = QSqlError(QString(), text,
                       PQstatus(conn) == CONNECTION_OK ? QSqlError::StatementError
                                                       : QSqlError::ConnectionError,
                       QString::fromLatin1(state ? state : ""));
    return false;
}

} // namespace orvant
