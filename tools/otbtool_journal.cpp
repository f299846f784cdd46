/*
 * Carries out the journal commands of a command-line tool: listing test records, computing
 * statistics, delivering waiting records and preparing a shared database. Control enters at
 * runJournal(), which picks the options the command allows, has parse() fill one Options value and
 * passes it on to the function for that command. For list and stats, resolveVersions() must run
 * first, because it turns typed hash beginnings into the full hashes that the record filter holds.
 * Text and JSON listings are written through a small buffer as the journal is read, while
 * statistics and workbooks are built whole before being written. Failures are reported with err()
 * and come back as an exit code.
 */
#include "tools/otbtool_journal.h"
#include "tools/otbtool_output.h"

#include "journal/journal.h"
#include "journal/journal_export.h"
#include "journal/journal_listing.h"
#include "journal/journal_location.h"
#include "journal/shared_journal.h"
#include "stats/journal_stats.h"
#include "stats/journal_xlsx.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtNumeric>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

using namespace Qt::StringLiterals;

namespace orvant::tools {

// Shown to the user, and it restates rules the code below applies: the option names, the default
// roles, the formats and which command takes which option. A change to parse() or to the lists in
// runJournal() has to be repeated here.
const char kJournalUsage[] =
    R"(  otbtool journal list [--journal ЖУРНАЛ] [ОТБОР] [--all] [--format tsv|csv|json]
  otbtool journal list [--journal ЖУРНАЛ] [ОТБОР] [--all] --format xlsx ФАЙЛ.xlsx
      Выводит записи журнала результатов, от самой ранней. Дни считаются по
      местному времени этого компьютера (переменная TZ), а не станции, где шёл
      тест, — одинаково для всех форматов и для stats. tsv и csv — семь
      столбцов таблицы результатов (в комментарии: станция и задержка записи,
      пришедшей из хранилища станции; в csv ещё оценка и процент числами и
      класс), json — записи целиком, с ответами на каждый вопрос; xlsx — книга
      с листами «Результаты», «Вопросы», «Ответы» и «Сводка». Ячейки, которые
      таблица приняла бы за формулу (= + - @ в начале), выводятся с апострофом
      впереди. --all: ещё и попытки без оценки (программа закрыта, открыта
      другая база, «Сброс», прервано) — в tsv и csv с «—» вместо оценки и
      окончанием в комментарии, в csv с пустыми оценкой и процентом, в json с
      "grade": null.
  otbtool journal stats [--journal ЖУРНАЛ] [ОТБОР] [--join] [--all] [--format tsv|csv|json]
  otbtool journal stats [--journal ЖУРНАЛ] [ОТБОР] [--join] [--all] --format xlsx ФАЙЛ.xlsx
      По каждой версии теста: прохождения, оценки и проценты (среднее, медиана,
      стандартное отклонение), доля сдавших, время, KR-20 и стандартная ошибка
      измерения; по каждому вопросу (с его текстом): сколько раз задан, доля
      верных, различение, замечания, начиная с самых трудных; по каждому ответу:
      сколько раз выбран. --join объединяет версии теста с одним названием,
      вопросы — по тексту. Попытки без оценки не считаются; с --all они входят
      в число прохождений, время и цифры вопросов, но не в оценки, проценты,
      долю сдавших и KR-20.
  ОТБОР: --since ДАТА, --until ДАТА (ГГГГ-ММ-ДД, обе включаются), --test НАЗВАНИЕ,
      --version SHA256 (или его начало), --group КЛАСС, --student ИМЯ.
  otbtool journal init postgresql://АДМИН@СЕРВЕР/БАЗА [--station РОЛЬ]...
                       [--teacher РОЛЬ]
      Создаёт в базе PostgreSQL таблицы журнала и роли: станций (только
      добавляют записи, через проверяющую их функцию журнала; по умолчанию
      одна роль orvant_station) и учителя (читает и удаляет; по умолчанию
      orvant_teacher). --station можно повторить: по роли на каждый
      компьютер, и журнал покажет, с какой станции пришла каждая запись.
      Все роли станций входят в группу orvant_stations.
  otbtool journal deliver [--journal ЖУРНАЛ] [--file ФАЙЛ]
      Передаёт записи, которые ждут на этом компьютере, каждую в журнал, для
      которого она сделана (с --journal — только в этот журнал), и перечисляет
      записи, которые журнал не принял (они отложены и не задерживают другие).
      --file: сначала берёт результаты из файла, сохранённого программой
      тестирования кнопкой «Сохранить результат в файл…».
  ЖУРНАЛ — файл SQLite или адрес postgresql://...; без --journal берётся
  переменная ORVANT_JOURNAL, затем настройки программы тестирования, затем
  файл журнала по умолчанию. Пароли берутся из ~/.pgpass (или PGPASSFILE).
)";

namespace {

// Filled by parse() and then read by the command functions. The one later change is made by
// resolveVersions(), which adds to filter.versions.
struct Options {
    // Empty when --journal was not given. runDeliver() tests for that, so a default location must
    // not be filled in here.
    QString journal;
    QString file; // deliver --file
    JournalFilter filter;
    // Lower-case beginnings of hashes, as typed by the user; they select nothing until
    // resolveVersions() has turned them into filter.versions.
    QStringList versionPrefixes;
    bool join = false;
    QString format = u"tsv"_s;
    QStringList stations; // orvant_station when none is given
    QString teacher = u"orvant_teacher"_s;
    // Arguments that do not start with "--", in their order. parse() accepts any number of them;
    // the count is checked in runJournal() and runInit().
    QStringList positional;
};

// Takes the options that take a value; allowed lists which of them the command knows.
bool parse(const QStringList &args, const QStringList &allowed, Options *o, QString *error) {
    // The index also moves inside the loop, where an option takes its value.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Two dashes are what makes an option, so a word such as "-x" lands among the positional
        // arguments and is refused later by their count.
        if (!a.startsWith("--"_L1)) {
            o->positional << a;
            continue;
        }
        // Checked before anything else, so the branches below need not know the command. A new
        // option needs both an entry in the lists of runJournal() and a branch here; with the
        // entry alone its value would be consumed and dropped.
        if (!allowed.contains(a)) {
            *error = u"неизвестный параметр %1"_s.arg(a);
            return false;
        }
        // The two switches without a value are handled before the check for a following argument,
        // so that they may stand last on the line.
        if (a == "--join"_L1) {
            o->join = true;
            continue;
        }
        if (a == "--all"_L1) {
            o->filter.withUnevaluated = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            *error = u"после %1 нужно значение"_s.arg(a);
            return false;
        }
        // Steps over the value, which is therefore not looked at as an option: "--test --all"
        // selects the test named "--all".
        const QString value = args[++i];
        if (a == "--journal"_L1) {
            o->journal = value;
        } else if (a == "--since"_L1 || a == "--until"_L1) {
            const QDate date = QDate::fromString(value, Qt::ISODate);
            // A date in the right shape that the calendar lacks, such as 2023-02-30, is invalid
            // too and is refused here.
            if (!date.isValid()) {
                *error = u"неверная дата «%1»: нужна ГГГГ-ММ-ДД"_s.arg(value);
                return false;
            }
            (a == "--since"_L1 ? o->filter.since : o->filter.until) = date;
        } else if (a == "--file"_L1) {
            o->file = value;
        } else if (a == "--test"_L1) {
            o->filter.test = value;
        } else if (a == "--format"_L1) {
            // runList() and runStats() rely on this check: whatever is not one of the formats they
            // test for is written as tsv there.
            if (value != "tsv"_L1 && value != "csv"_L1 && value != "json"_L1 &&
                value != "xlsx"_L1) {
                *error = u"неизвестный формат «%1»: tsv, csv, json или xlsx"_s.arg(value);
                return false;
            }
            o->format = value;
        } else if (a == "--group"_L1) {
            o->filter.group = value;
        } else if (a == "--student"_L1) {
            // Repeating --student adds another name, whereas a repeated --test or --group replaces
            // the earlier value.
            o->filter.students << value;
        } else if (a == "--version"_L1) {
            static const QRegularExpression hex(u"^[0-9a-fA-F]{4,64}$"_s);
            if (!hex.match(value).hasMatch()) {
                *error = u"неверная версия «%1»: нужен SHA-256 базы или его начало (от 4 "
                         u"шестнадцатеричных цифр)"_s.arg(value);
                return false;
            }
            // Lowered because startsWith() in resolveVersions() compares with regard to case,
            // while the pattern above also lets capital digits through.
            o->versionPrefixes << value.toLower();
        } else if (a == "--station"_L1) {
            // A role named twice is kept once, in the place where it first appeared.
            if (!o->stations.contains(value))
                o->stations << value;
        } else if (a == "--teacher"_L1) {
            o->teacher = value;
        }
    }
    return true;
}

// The versions named by their SHA-256 or its beginning, as full hashes; false when one
// names none or several.
bool resolveVersions(Journal &journal, Options *o, QString *error) {
    // Without --version the catalogue is not read at all, and filter.versions stays empty.
    if (o->versionPrefixes.isEmpty())
        return true;
    JournalCatalogue catalogue;
    if (Status status = journal.catalogue(&catalogue); !status) {
        *error = status.message();
        return false;
    }
    for (const QString &prefix : o->versionPrefixes) {
        // Holds distinct hashes, so a hash that occurs in several catalogue entries still counts
        // as one match.
        QStringList found;
        for (const JournalCatalogue::Version &v : catalogue.versions) {
            if (v.sha256.startsWith(prefix) && !found.contains(v.sha256))
                found << v.sha256;
        }
        // Exactly one match is required. With versions beginning ab12c and ab12d, the prefix
        // "ab12" finds two and is refused, while "ab12c" finds one and is replaced by its full
        // hash.
        if (found.size() != 1) {
            *error =
                found.isEmpty()
                    ? u"в журнале нет версии теста %1"_s.arg(prefix)
                    : u"начало %1 подходит к нескольким версиям: укажите больше цифр"_s.arg(prefix);
            return false;
        }
        o->filter.versions << found[0];
    }
    return true;
}

// The selection's figures, per version or joined as asked; false once the failure is reported.
bool selectionStats(Journal &journal, const Options &o, JournalAggregates *sums,
                    std::vector<TestStats> *stats) {
    // Uses the same filter as the listing, so --all and the date limits affect both alike.
    if (Status status = journal.aggregate(o.filter, sums); !status) {
        err(status.message());
        return false;
    }
    StatsOptions options;
    options.joinVersions = o.join;
    *stats = computeStats(*sums, options);
    return true;
}

// Serves both list and stats, which therefore give the same workbook for the same selection. It
// reads the journal twice, once for the records and once for the sums, and holds the selected
// records in memory, unlike the tsv, csv and json listings.
int writeWorkbook(Journal &journal, const Options &o) {
    // Keeps the use of positional[0] below within bounds, whoever the caller is.
    if (o.positional.size() != 1)
        return usageError(u"--format xlsx: нужно имя файла книги (ФАЙЛ.xlsx)"_s);
    WorkbookInput input;
    if (Status status = journal.records(o.filter, &input.records); !status) {
        err(status.message());
        return ExitFailure;
    }
    JournalAggregates sums;
    if (!selectionStats(journal, o, &sums, &input.stats))
        return ExitFailure;
    input.texts = textsOf(sums);
    if (Status status = writeJournalWorkbook(o.positional[0], input); !status) {
        err(status.message());
        return ExitFailure;
    }
    return ExitOk;
}

// One JSON object written straight into bytes: Qt's JSON classes build a tree per record,
// which costs more than reading the record did.
class JsonObjectWriter {
public:
    // Opens the object at once; close() has to be called to end it, since no destructor does so.
    // The buffer is borrowed and must outlive the writer.
    explicit JsonObjectWriter(QByteArray *out)
        : m_out(out) {
        *m_out += '{';
    }
    void text(const char *key, const QString &value) {
        name(key);
        quoted(value);
    }
    void integer(const char *key, qint64 value) {
        name(key);
        *m_out += QByteArray::number(value);
    }
    // 5.0 gives 5, 4.25 gives 4.25, and NaN or infinity gives null, since JSON has no notation for
    // them. The bound 9e15 lies just under 2^53, so the whole numbers that take the first branch
    // are exact in a double and fit qint64.
    void number(const char *key, double value) {
        name(key);
        // As QJsonDocument writes numbers: whole ones without a fraction, others shortest.
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9e15)
            *m_out += QByteArray::number(qint64(value));
        else if (std::isfinite(value))
            *m_out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
        else
            *m_out += "null";
    }
    void boolean(const char *key, bool value) {
        name(key);
        *m_out += value ? "true" : "false";
    }
    // Starts a value written by the caller.
    void name(const char *key) {
        // The comma goes before every member but the first, so close() has no trailing comma to
        // remove. The key is copied without escaping and must therefore be plain text without
        // quotes or backslashes.
        if (!m_first)
            *m_out += ',';
        m_first = false;
        *m_out += '"';
        *m_out += key;
        *m_out += "\":";
    }
    // Works on UTF-8 bytes. Bytes of 0x80 and above, such as those of Cyrillic letters, are copied
    // as they are, which JSON permits; quotes, backslashes and control characters are escaped.
    void quoted(const QString &value) {
        const QByteArray utf8 = value.toUtf8();
        *m_out += '"';
        // Most of the speed comes from here: a string with nothing to escape is appended in one
        // piece instead of byte by byte.
        const bool plain = std::none_of(utf8.begin(), utf8.end(), [](char c) {
            // The cast matters where char is signed: without it the bytes of a Cyrillic letter
            // would be negative, count as less than 0x20 and send the string down the slow path.
            return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
        });
        if (plain) {
            *m_out += utf8;
            *m_out += '"';
            return;
        }
        for (const char c : utf8) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                *m_out += '\\';
                *m_out += c;
            } else if (c == '\n') {
                *m_out += "\\n";
            } else if (c == '\t') {
                *m_out += "\\t";
            } else if (c == '\r') {
                *m_out += "\\r";
            } else if (u < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", u);
                *m_out += escape;
            } else {
                *m_out += c;
            }
        }
        *m_out += '"';
    }
    void close() { *m_out += '}'; }

private:
    QByteArray *m_out;
    // True until name() has written the first key; it belongs to this object alone, so a nested
    // writer on the same buffer keeps its own.
    bool m_first = true;
};

// "yyyy-MM-ddTHH:mm:ss+HH:MM" as toString(Qt::ISODate) writes a time with an offset, without
// its general formatting, which is most of the cost of a long listing; other times go to it.
QString isoText(const QDateTime &t) {
    // The hand-made format covers a nonzero offset and a four-digit year. A zero offset, local
    // time, UTC and invalid times are left to toString(), which has its own forms for them.
    if (!t.isValid() || t.timeSpec() != Qt::OffsetFromUTC || t.offsetFromUtc() == 0 ||
        t.date().year() < 1000 || t.date().year() > 9999)
        return t.toString(Qt::ISODate);
    const QDate d = t.date();
    const QTime c = t.time();
    // Whole minutes without the sign, which is printed separately. An offset of -12600 seconds
    // gives 210, written as "-03:30"; dividing the signed value would put a second minus into the
    // hours and minutes.
    const int offset = std::abs(t.offsetFromUtc()) / 60;
    // The text takes 25 characters and the closing zero.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", d.year(),
                  d.month(), d.day(), c.hour(), c.minute(), c.second(),
                  t.offsetFromUtc() < 0 ? '-' : '+', offset / 60, offset % 60);
    return QString::fromLatin1(text);
}

// A record as list --format json prints it: the fields of toJson(), then what the journal
// noted on its arrival.
void listedJson(const JournalRecord &r, bool delivered, QByteArray *out) {
    // Keys come out in the order of these calls. The object goes straight into the caller's
    // buffer, after whatever is already there.
    JsonObjectWriter o(out);
    o.text("uid", r.uid);
    o.text("student", r.student);
    o.text("group", r.group);
    o.text("baseName", r.baseName);
    o.text("baseDescription", r.baseDescription);
    o.text("basePath", r.basePath);
    o.text("baseSha256", r.baseSha256);
    o.text("started", isoText(r.started));
    o.text("ended", isoText(r.ended));
    o.integer("elapsedSeconds", r.elapsedSeconds);
    o.integer("questionCount", r.questionCount);
    o.integer("answered", r.answered);
    o.integer("right", r.right);
    o.integer("wrong", r.wrong);
    // A run without an evaluation has no grade: null, as toJson() writes it.
    o.number("grade", r.evaluated() ? r.grade : qQNaN());
    o.number("exactGrade", r.evaluated() ? r.exactGrade : qQNaN());
    o.integer("BallSys", r.ballSys);
    o.integer("ValidBall", r.validBall);
    o.text("verdict", r.verdict);
    o.boolean("passed", r.passed);
    o.text("ending", runEndKey(r.ending));
    o.text("host", r.host);
    o.text("osUser", r.osUser);
    // An invalid time leaves the key out instead of writing null; the arrival fields further down
    // are treated the same way.
    if (r.taken.isValid())
        o.text("taken", isoText(r.taken));
    // name() has already written the comma and the key, so the array can be appended to the buffer
    // directly and o can go on with further members after it.
    o.name("positions");
    *out += '[';
    for (std::size_t i = 0; i < r.positions.size(); ++i) {
        const JournalPosition &p = r.positions[i];
        if (i > 0)
            *out += ',';
        // A second writer on the same buffer while o is still open. It has to be closed before o
        // writes again, or the members of the two objects would mix.
        JsonObjectWriter position(out);
        position.integer("question", p.questionIndex);
        // A negative index stands for no answer and is written as null, so that a reader does not
        // take it for a position in the list of answers.
        position.name("answer");
        *out += p.answer >= 0 ? QByteArray::number(p.answer) : QByteArray("null");
        position.boolean("right", p.right);
        position.close();
    }
    *out += ']';
    // Written with milliseconds, unlike the times of the run itself, which go through isoText() in
    // whole seconds.
    if (r.arrival.received.isValid())
        o.text("received", r.arrival.received.toString(Qt::ISODateWithMs));
    if (!r.arrival.role.isEmpty())
        o.text("stationRole", r.arrival.role);
    if (!r.arrival.address.isEmpty())
        o.text("stationAddress", r.arrival.address);
    // arrivalDelay() tells by its result whether there is a delay to show and puts the seconds
    // into the variable; without one the key is left out.
    if (qint64 delay = 0; arrivalDelay(r, &delay))
        o.integer("delaySeconds", delay);
    // The key appears just with the value false: a record without it was read from the journal
    // itself.
    if (!delivered)
        o.boolean("delivered", false);
    o.close();
}

// The array written as it is read, a record at a time, so that a journal of any length takes
// the memory of one record.
int listJson(Journal &journal, const Options &o) {
    // The opening bracket waits in the buffer with the first records. The buffer holds 128 KiB and
    // is written out once past 64 KiB, so records of usual size do not make it grow.
    QByteArray chunk = "[";
    chunk.reserve(1 << 17);
    bool first = true;
    auto put = [&](const JournalRecord &r, bool delivered) {
        // The separator comes before the record, so the last one is followed by no comma. With no
        // records the output is an opening and a closing bracket on two lines, still valid JSON.
        chunk += first ? "\n" : ",\n";
        first = false;
        listedJson(r, delivered, &chunk);
        if (chunk.size() > 1 << 16) {
            std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stdout);
            // Sets the length to zero and keeps the memory for the next records, where clear()
            // would give it up.
            chunk.truncate(0);
        }
    };
    // A record delivered but not yet dropped from the spool is listed once, as delivered.
    std::vector<JournalRecord> waiting = journal.waiting(o.filter);
    // The waiting records are read before the journal. If one is delivered between the two reads,
    // the pass below meets its uid and takes it out of this set; in the opposite order such a
    // record could be missing from both.
    QSet<QString> waitingUids;
    for (const JournalRecord &r : waiting)
        waitingUids.insert(r.uid);
    const Status status = journal.forEachRecord(o.filter, [&](JournalRecord &&r) {
        waitingUids.remove(r.uid);
        put(r, true);
        return true;
    });
    // Records flushed before the failure are already on stdout and the array stays without its
    // closing bracket, so the exit code is what tells a complete listing from a broken one.
    if (!status) {
        err(status.message());
        return ExitFailure;
    }
    // What waits in the spool is part of the journal too, only not yet delivered.
    for (const JournalRecord &r : waiting) {
        // What is left in the set are the uids the pass over the journal did not meet.
        if (waitingUids.contains(r.uid))
            put(r, false);
    }
    chunk += "\n]\n";
    // Writes the remainder that never reached the 64 KiB mark, the closing bracket included.
    std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stdout);
    return ExitOk;
}

int runList(Journal &journal, const Options &o) {
    if (o.format == "xlsx"_L1)
        return writeWorkbook(journal, o);
    if (o.format == "json"_L1)
        return listJson(journal, o);
    // Written as it is read, each journal row from the database's fields straight into the
    // output's bytes: a journal of any length takes the memory of one buffer.
    const ListingFormat format = o.format == "csv"_L1 ? ListingFormat::Csv : ListingFormat::Tsv;
    // The heading is put in the buffer and not printed yet, which is what lets the failure check
    // below leave stdout empty.
    std::string chunk = listingHeading(format).toStdString();
    chunk.reserve(1 << 17);
    bool any = false;
    auto flush = [&] {
        std::fwrite(chunk.data(), 1, chunk.size(), stdout);
        chunk.clear();
    };
    // The two callbacks take a row in different forms, but append to the same buffer and set the
    // same flag, so the lines come out in the order of the calls.
    const JournalRows rows = journal.visitListing(
        o.filter,
        [&](const ListedFields &f) {
            any = true;
            appendListedLine(f, format, &chunk);
            if (chunk.size() > 1 << 16)
                flush();
        },
        [&](const JournalRow &row) {
            any = true;
            appendListedLine(row.record, format, &chunk);
            if (chunk.size() > 1 << 16)
                flush();
        });
    // A journal that could not be read at all (a refused location, a server down) gives
    // nothing to list: a heading alone on stdout would pass for an empty journal.
    if (!rows.complete && !any) {
        err(rows.message);
        return ExitFailure;
    }
    // Comes before the check for completeness, so that rows read ahead of a failure are still
    // printed; the message and the failing exit code follow them.
    flush();
    if (!rows.complete) {
        err(rows.message);
        return ExitFailure;
    }
    return ExitOk;
}

// Figures for tables: a dot, two decimals; "—" where there is none.
QString number(double value, int decimals = 2) {
    // NaN is the mark for a figure that does not exist. It passes through arithmetic, so callers
    // may scale a value first and still get the dash.
    if (std::isnan(value))
        return u"—"_s;
    return QString::number(value, 'f', decimals);
}
// An empty optional and one that holds NaN both end as a dash.
QString number(const std::optional<double> &value, int decimals = 2) {
    return value ? number(*value, decimals) : u"—"_s;
}
// The counterpart of number() for JSON: a missing figure becomes null, and others keep their full
// precision instead of two decimals.
QJsonValue jsonNumber(double value) {
    return std::isnan(value) ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}
QJsonValue jsonNumber(const std::optional<double> &value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A joined test has no single hash, so the number of its versions is shown. Otherwise the first 12
// characters of the hash serve; value(0) gives an empty string if there is no version.
QString versionOf(const TestStats &t) {
    return t.joined ? u"все версии (%1)"_s.arg(t.versions.size()) : t.versions.value(0).left(12);
}

// The questions of a test, the hardest first (the lowest share right).
std::vector<const QuestionStats *> hardestFirst(const TestStats &t) {
    // Pointers into t.questions, so the result may be used as long as t lives and its questions
    // are not changed.
    std::vector<const QuestionStats *> out;
    for (const QuestionStats &q : t.questions)
        out.push_back(&q);
    // Stable, so questions equal in both comparisons keep the order they have in the test.
    std::stable_sort(out.begin(), out.end(), [](const QuestionStats *a, const QuestionStats *b) {
        // A question that was never asked has no share. The value 2.0 is above any share from 0 to
        // 1 and puts such questions last, instead of among the hardest.
        const double fa = a->asked ? a->facility : 2.0;
        const double fb = b->asked ? b->facility : 2.0;
        // For two questions with a share of 0.5, each asked 10 times and right 5 times, 1 run
        // without an answer leaves 4 wrong choices and 3 leave 2, so the former comes first.
        if (fa != fb)
            return fa < fb;
        // As hard: the one whose wrong answers were chosen more often.
        return a->asked - a->rightCount - a->noAnswer > b->asked - b->rightCount - b->noAnswer;
    });
    return out;
}

// Returns the tables of tests, questions and answers, in that order. Row 0 of each is its heading,
// which runStats() splits off for csv; the cells of the rows below have to follow the order of the
// heading.
QList<QList<QStringList>> statsTables(const std::vector<TestStats> &stats) {
    QList<QStringList> tests{{u"Тест"_s, u"Версия"_s, u"Прохождений"_s, u"Средняя оценка"_s,
                              u"Медиана оценки"_s, u"СО оценки"_s, u"Средний процент"_s,
                              u"Медиана процента"_s, u"СО процента"_s, u"Сдали, %"_s,
                              u"Время: медиана, с"_s, u"Время: 1-я квартиль, с"_s,
                              u"Время: 3-я квартиль, с"_s, u"KR-20"_s, u"Прохождений для KR-20"_s,
                              u"СОИ, ответов"_s, u"СОИ, %"_s, u"Примечание"_s}};
    QList<QStringList> questions{{u"Тест"_s, u"Версия"_s, u"Место"_s, u"Вопрос"_s, u"Задан раз"_s,
                                  u"Верно"_s, u"Без ответа"_s, u"Доля верных"_s, u"Различение"_s,
                                  u"Замечания"_s}};
    QList<QStringList> answers{{u"Тест"_s, u"Версия"_s, u"Место"_s, u"Ответ"_s, u"Текст ответа"_s,
                                u"Верный"_s, u"Выбрали"_s, u"Доля"_s}};
    for (const TestStats &t : stats) {
        const RunSummary &m = t.summary;
        const Reliability &r = t.reliability;
        // The pass rate is a fraction and is shown as a percentage here, 0.75 as "75.00", while
        // statsJson() writes the fraction. The times are printed without decimals.
        tests << QStringList{t.baseName,
                             versionOf(t),
                             QString::number(m.runs),
                             number(m.meanGrade),
                             number(m.medianGrade),
                             number(m.sdGrade),
                             number(m.meanPercent),
                             number(m.medianPercent),
                             number(m.sdPercent),
                             number(100.0 * m.passRate),
                             number(m.timeMedian, 0),
                             number(m.timeQ1, 0),
                             number(m.timeQ3, 0),
                             number(r.kr20, 3),
                             QString::number(r.runs),
                             number(r.sem),
                             number(r.semPercent),
                             r.reason};
        for (const QuestionStats *q : hardestFirst(t)) {
            // A question that was never asked gets NaN in place of its share, so the cell shows a
            // dash and not a zero that would read as very hard.
            questions << QStringList{t.baseName,
                                     versionOf(t),
                                     QString::number(q->place),
                                     q->text.isEmpty() ? u"(текст неизвестен)"_s : q->text,
                                     QString::number(q->asked),
                                     QString::number(q->rightCount),
                                     QString::number(q->noAnswer),
                                     number(q->asked ? q->facility : NAN),
                                     number(q->discrimination),
                                     flagsText(q->flags)};
        }
        // Unlike the table of questions, the answers follow the order of the test.
        for (const QuestionStats &q : t.questions) {
            // A part of the times the question was asked: 3 of 4 gives "0.75". The test for zero
            // avoids the division and yields a dash.
            auto share = [&](int n) { return number(q.asked ? double(n) / q.asked : NAN); };
            // Indices count from 0, as q.right does, but the table numbers answers from 1: index 2
            // is shown as 3. An answer whose text is missing gets an empty cell, because value()
            // does not fail past the end.
            for (std::size_t a = 0; a < q.answerCounts.size(); ++a) {
                answers << QStringList{t.baseName,
                                       versionOf(t),
                                       QString::number(q.place),
                                       QString::number(a + 1),
                                       q.answers.value(int(a)),
                                       int(a) == q.right ? u"да"_s : QString(),
                                       QString::number(q.answerCounts[a]),
                                       share(q.answerCounts[a])};
            }
            // One more row per question for the runs that gave no answer, with a label in place of
            // the answer's number.
            answers << QStringList{
                t.baseName, versionOf(t), QString::number(q.place),    u"нет ответа"_s,
                QString(),  QString(),    QString::number(q.noAnswer), share(q.noAnswer)};
        }
    }
    return {tests, questions, answers};
}

// Carries more than the tables: full hashes, the count of runs without an evaluation and the bars
// of both distributions. Questions stay in the order of the test and are not sorted by difficulty.
QJsonObject statsJson(const TestStats &t) {
    const RunSummary &m = t.summary;
    QJsonObject o;
    o.insert("test"_L1, t.baseName);
    o.insert("versions"_L1, QJsonArray::fromStringList(t.versions));
    o.insert("joined"_L1, t.joined);
    o.insert("runs"_L1, m.runs);
    o.insert("unevaluatedRuns"_L1, m.unevaluated);
    o.insert("passed"_L1, m.passed);
    o.insert("passRate"_L1, jsonNumber(m.passRate));
    o.insert("grade"_L1, QJsonObject{{"mean"_L1, jsonNumber(m.meanGrade)},
                                     {"median"_L1, jsonNumber(m.medianGrade)},
                                     {"sd"_L1, jsonNumber(m.sdGrade)}});
    o.insert("percent"_L1, QJsonObject{{"mean"_L1, jsonNumber(m.meanPercent)},
                                       {"median"_L1, jsonNumber(m.medianPercent)},
                                       {"sd"_L1, jsonNumber(m.sdPercent)}});
    o.insert("seconds"_L1, QJsonObject{{"median"_L1, jsonNumber(m.timeMedian)},
                                       {"q1"_L1, jsonNumber(m.timeQ1)},
                                       {"q3"_L1, jsonNumber(m.timeQ3)}});
    QJsonArray bars, bins;
    for (int n : m.gradeBars)
        bars.append(n);
    for (int n : m.percentBins)
        bins.append(n);
    o.insert("gradeBars"_L1, bars);
    o.insert("percentBins"_L1, bins);
    o.insert("kr20"_L1, jsonNumber(t.reliability.kr20));
    o.insert("kr20Runs"_L1, t.reliability.runs);
    o.insert("sem"_L1, jsonNumber(t.reliability.sem));
    o.insert("semPercent"_L1, jsonNumber(t.reliability.semPercent));
    // Present when there is something to explain; the tables show the same text in their last
    // column, empty or not.
    if (!t.reliability.reason.isEmpty())
        o.insert("kr20Note"_L1, t.reliability.reason);
    QJsonArray questions;
    for (const QuestionStats &q : t.questions) {
        QJsonObject j;
        j.insert("place"_L1, q.place);
        j.insert("version"_L1, q.sha256);
        j.insert("text"_L1, q.text);
        j.insert("asked"_L1, q.asked);
        j.insert("right"_L1, q.rightCount);
        j.insert("facility"_L1, jsonNumber(q.asked ? q.facility : NAN));
        j.insert("discrimination"_L1, jsonNumber(q.discrimination));
        j.insert("noAnswer"_L1, q.noAnswer);
        QJsonArray answers;
        for (std::size_t a = 0; a < q.answerCounts.size(); ++a) {
            // The answer's position in the array is its index; "right" is worked out by comparing
            // that index with the question's.
            answers.append(QJsonObject{{"text"_L1, q.answers.value(int(a))},
                                       {"right"_L1, int(a) == q.right},
                                       {"chosen"_L1, q.answerCounts[a]}});
        }
        j.insert("answers"_L1, answers);
        j.insert("flags"_L1, QJsonArray::fromStringList(flagNames(q.flags)));
        questions.append(j);
    }
    o.insert("questions"_L1, questions);
    return o;
}

int runStats(Journal &journal, const Options &o) {
    if (o.format == "xlsx"_L1)
        return writeWorkbook(journal, o);
    JournalAggregates sums;
    std::vector<TestStats> stats;
    if (!selectionStats(journal, o, &sums, &stats))
        return ExitFailure;
    // Built as a whole tree, unlike the listing of records: its size depends on the tests and
    // questions and not on the number of runs.
    if (o.format == "json"_L1) {
        QJsonArray array;
        for (const TestStats &t : stats)
            array.append(statsJson(t));
        out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
        return ExitOk;
    }
    const QList<QList<QStringList>> tables = statsTables(stats);
    QStringList parts;
    for (const QList<QStringList> &table : tables) {
        if (o.format == "csv"_L1) {
            // A UTF-8 byte order mark is three bytes long, hence the cut. It relies on
            // tableBytes() putting one in front for Csv; if that changed, the first characters of
            // the heading would be lost.
            parts << QString::fromUtf8(
                tableBytes(table[0], table.mid(1), TableFormat::Csv).mid(3)); // no BOM on a pipe
        } else {
            QString text;
            // Taken by value because the cells are rewritten by tabCell() before they are joined
            // with tabs.
            for (QStringList cells : table) {
                for (QString &c : cells)
                    c = tabCell(c);
                text += cells.join(u'\t') + u'\n';
            }
            parts << text;
        }
    }
    // In tsv each table already ends with a line break, so the one added here makes an empty line
    // between tables.
    out(parts.join(o.format == "csv"_L1 ? u"\r\n"_s : u"\n"_s));
    return ExitOk;
}

// Identifies a record to a person by student, test and starting time, for the messages of
// runDeliver().
QString recordLine(const JournalRecord &r) {
    return u"%1, «%2», %3"_s.arg(r.student, r.baseName, r.started.toString(u"yyyy-MM-dd HH:mm"_s));
}

// Works in three steps: takes records from the file into the local spool, delivers what waits
// there, then reports what remains and what was set aside. A failure to take in the file ends the
// command before anything is delivered.
int runDeliver(const Options &o) {
    const QString spool = defaultJournalFile();
    if (!o.file.isEmpty()) {
        // Results the test program could save nowhere but in a file: kept here first, so
        // that they are delivered like any other.
        QFile in(o.file);
        if (!in.open(QIODevice::ReadOnly)) {
            err(u"не удалось открыть %1: %2"_s.arg(o.file, in.errorString()));
            return ExitFailure;
        }
        // Reads at most 64 MiB. A longer array is cut, no longer parses as JSON and is refused by
        // the check below.
        const QJsonDocument doc = QJsonDocument::fromJson(in.read(64 << 20));
        if (!doc.isArray()) {
            err(u"%1 — не файл сохранённых результатов"_s.arg(o.file));
            return ExitFailure;
        }
        // Lives within this block, so it is gone before the delivery below opens another one on
        // the same spool.
        Journal journal(resolveJournalLocation(o.journal), spool);
        for (const QJsonValue &v : doc.array()) {
            JournalRecord r;
            // An entry that cannot be read is reported and passed over, and the rest of the file
            // is still taken in.
            if (!fromJson(v.toObject(), &r)) {
                err(u"%1: запись не читается, пропущена"_s.arg(o.file));
                continue;
            }
            if (const RecordOutcome k = journal.keep(r); k.place == RecordPlace::Lost) {
                err(k.message);
                return ExitFailure;
            }
        }
    }
    std::vector<Delivery> deliveries;
    // With neither option, what waits is offered to every journal it was made for. Naming a
    // journal or a file limits the delivery to one journal, which without --journal is the one
    // resolveJournalLocation() picks for an empty name.
    if (o.journal.isEmpty() && o.file.isEmpty()) {
        deliveries = Journal::deliverAll(spool);
    } else {
        Journal journal(resolveJournalLocation(o.journal), spool);
        deliveries.push_back(journal.deliver());
    }
    int delivered = 0;
    int waiting = 0;
    QStringList problems;
    for (const Delivery &d : deliveries) {
        delivered += d.delivered;
        waiting += d.waiting;
        // A single journal that took everything is covered by the total below; its own line
        // appears when there are several journals or when something waits or was set aside.
        if (deliveries.size() > 1 || d.waiting > 0 || d.setAside > 0)
            out(u"Журнал %1: передано %2; ждут передачи: %3%4.\n"_s.arg(d.journal)
                    .arg(d.delivered)
                    .arg(d.waiting)
                    .arg(d.setAside > 0 ? u"; отложено сейчас: %1"_s.arg(d.setAside) : QString()));
        // Held back until the counts and the set-aside records have been printed, so that the
        // errors come last.
        if (!d.message.isEmpty())
            problems << d.message;
    }
    out(u"Передано записей: %1; ждут передачи: %2.\n"_s.arg(delivered).arg(waiting));
    // Opened to read the set-aside records after the delivery, including those set aside just now.
    // The name of the journal is taken from each record's own location, not from this object.
    Journal any(resolveJournalLocation(o.journal), spool);
    const std::vector<SetAsideRecord> aside = any.setAside(o.journal.isEmpty());
    for (const SetAsideRecord &s : aside)
        out(u"Запись не принята журналом %1 и отложена: %2. Причина: %3\n"_s.arg(
            parseJournalLocation(s.kept.location).display, recordLine(s.kept.record), s.reason));
    for (const QString &p : problems)
        err(p);
    // Waiting records or a message from a delivery make the command fail. Records that were set
    // aside do not do so by themselves, though they are listed above.
    return waiting > 0 || !problems.isEmpty() ? ExitFailure : ExitOk;
}

int runInit(const Options &o) {
    // runJournal() sends init here before its own count of positional arguments, so this is the
    // one place where the address is checked for.
    if (o.positional.size() != 1)
        return usageError(u"journal init: нужен один адрес postgresql://..."_s);
    QStringList log;
    // The default is applied here and not in Options, so that a --station from the user replaces
    // it instead of being added to it.
    const QStringList stations =
        o.stations.isEmpty() ? QStringList{u"orvant_station"_s} : o.stations;
    const Status status = initSharedJournal(o.positional[0], stations, o.teacher, &log);
    // Printed before the status is looked at, so that the steps logged ahead of a failure are seen
    // as well.
    for (const QString &line : log)
        out(line + u'\n');
    if (!status) {
        err(status.message());
        return ExitFailure;
    }
    return ExitOk;
}

} // namespace

int runJournal(const QStringList &args) {
    if (args.isEmpty())
        return usageError(
            u"journal: нужна команда list, stats, init, deliver, publish, unpublish или published"_s);
    const QString command = args[0];
    const QStringList rest = args.mid(1);
    // These commands have their own arguments, which are passed on unparsed; parse() would refuse
    // their options as unknown.
    if (command == "publish"_L1 || command == "unpublish"_L1 || command == "published"_L1)
        return runPublishCommand(command, rest);
    Options o;
    QString error;
    const QStringList filters{u"--journal"_s, u"--since"_s,   u"--until"_s,  u"--test"_s,
                              u"--group"_s,   u"--student"_s, u"--version"_s};
    // Also serves as the check of the command's name: an unknown one ends in the last branch, so
    // the code after it deals with list, stats, deliver and init alone.
    QStringList allowed;
    if (command == "list"_L1)
        allowed = filters + QStringList{u"--format"_s, u"--all"_s};
    else if (command == "stats"_L1)
        allowed = filters + QStringList{u"--format"_s, u"--join"_s, u"--all"_s};
    else if (command == "deliver"_L1)
        allowed = {u"--journal"_s, u"--file"_s};
    else if (command == "init"_L1)
        allowed = {u"--station"_s, u"--teacher"_s};
    else
        return usageError(u"journal: неизвестная команда «%1»"_s.arg(command));
    if (!parse(rest, allowed, &o, &error))
        return usageError(u"journal %1: %2"_s.arg(command, error));
    // Has to come before the count below, which allows no positional argument without xlsx and
    // would refuse the address.
    if (command == "init"_L1)
        return runInit(o);
    // How many positional arguments are expected: the workbook's name for xlsx, otherwise none.
    // deliver does not accept --format, so it keeps the default and gets zero.
    const int files = o.format == "xlsx"_L1 ? 1 : 0;
    // positional[files] is the first one too many: with xlsx and "a.xlsx b" the message names "b".
    if (o.positional.size() > files)
        return usageError(u"journal %1: лишний аргумент «%2»"_s.arg(command, o.positional[files]));
    if (o.positional.size() < files)
        return usageError(
            u"journal %1 --format xlsx: нужно имя файла книги (ФАЙЛ.xlsx)"_s.arg(command));

    // Leaves before a journal is opened here, since runDeliver() opens its own and has no versions
    // to resolve.
    if (command == "deliver"_L1)
        return runDeliver(o);
    Journal journal(resolveJournalLocation(o.journal), defaultJournalFile());
    // Must precede both commands, which read o.filter as it stands; a version that is unknown or
    // ambiguous stops here, before anything is printed to stdout.
    if (!resolveVersions(journal, &o, &error)) {
        err(error);
        return ExitFailure;
    }
    if (command == "list"_L1)
        return runList(journal, o);
    // Only stats can get this far, the other commands having returned above.
    return runStats(journal, o);
}

} // namespace orvant::tools
