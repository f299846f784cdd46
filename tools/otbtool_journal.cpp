#include "otbtool_journal.h"

#include "journal.h"
#include "journal_export.h"
#include "journal_location.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace Qt::StringLiterals;
using namespace orvant;

const char kJournalUsage[] =
    R"(  otbtool journal list [--journal ЖУРНАЛ] [--since ДАТА] [--until ДАТА]
                       [--test НАЗВАНИЕ] [--format tsv|csv|json]
      Выводит записи журнала результатов, от самой ранней; даты — ГГГГ-ММ-ДД,
      обе границы включаются. Дни считаются по местному времени этого
      компьютера (переменная TZ), а не станции, где шёл тест, — одинаково
      для всех форматов и для stats. tsv и csv — семь столбцов таблицы
      результатов (в комментарии: станция и задержка записи, пришедшей из
      хранилища станции), json — записи целиком, с ответами на каждый вопрос.
      Ячейки, которые таблица приняла бы за формулу (= + - @ в начале),
      выводятся с апострофом впереди.
  otbtool journal stats [--journal ЖУРНАЛ] [--since ДАТА] [--until ДАТА] [--test НАЗВАНИЕ]
      По каждому тесту: число прохождений, средняя оценка, доля сдавших;
      по каждому вопросу: сколько раз на него ответили неверно, начиная
      с самых трудных.
  otbtool journal init postgresql://АДМИН@СЕРВЕР/БАЗА [--station РОЛЬ]...
                       [--teacher РОЛЬ]
      Создаёт в базе PostgreSQL таблицы журнала и роли: станций (только
      добавляют записи, через проверяющую их функцию журнала; по умолчанию
      одна роль orvant_station) и учителя (читает и удаляет; по умолчанию
      orvant_teacher). --station можно повторить: по роли на каждый
      компьютер, и журнал покажет, с какой станции пришла каждая запись.
      Все роли станций входят в группу orvant_stations.
  otbtool journal deliver [--journal ЖУРНАЛ]
      Передаёт в журнал записи, отложенные, пока он был недоступен.
  ЖУРНАЛ — файл SQLite или адрес postgresql://...; без --journal берётся
  переменная ORVANT_JOURNAL, затем настройки программы тестирования, затем
  файл журнала по умолчанию. Пароли берутся из ~/.pgpass (или PGPASSFILE).
)";

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

void out(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void err(const QString &message) {
    const QByteArray bytes = "otbtool: " + message.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// One line: what is wrong, and where the usage is.
int usageError(const QString &message) {
    err(message + u" (справка: otbtool --help)"_s);
    return ExitUsage;
}

struct Options {
    QString journal;
    JournalFilter filter;
    QString format = u"tsv"_s;
    QStringList stations; // orvant_station when none is given
    QString teacher = u"orvant_teacher"_s;
    QStringList positional;
};

// Takes the options that take a value; allowed lists which of them the command knows.
bool parse(const QStringList &args, const QStringList &allowed, Options *o, QString *error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (!a.startsWith("--"_L1)) {
            o->positional << a;
            continue;
        }
        if (!allowed.contains(a)) {
            *error = u"неизвестный параметр %1"_s.arg(a);
            return false;
        }
        if (i + 1 >= args.size()) {
            *error = u"после %1 нужно значение"_s.arg(a);
            return false;
        }
        const QString value = args[++i];
        if (a == "--journal"_L1) {
            o->journal = value;
        } else if (a == "--since"_L1 || a == "--until"_L1) {
            const QDate date = QDate::fromString(value, Qt::ISODate);
            if (!date.isValid()) {
                *error = u"неверная дата «%1»: нужна ГГГГ-ММ-ДД"_s.arg(value);
                return false;
            }
            (a == "--since"_L1 ? o->filter.since : o->filter.until) = date;
        } else if (a == "--test"_L1) {
            o->filter.test = value;
        } else if (a == "--format"_L1) {
            if (value != "tsv"_L1 && value != "csv"_L1 && value != "json"_L1) {
                *error = u"неизвестный формат «%1»: tsv, csv или json"_s.arg(value);
                return false;
            }
            o->format = value;
        } else if (a == "--station"_L1) {
            if (!o->stations.contains(value))
                o->stations << value;
        } else if (a == "--teacher"_L1) {
            o->teacher = value;
        }
    }
    return true;
}

// A record as list --format json prints it: its own fields, then what the journal noted on
// its arrival.
QJsonObject listedJson(const JournalRecord &r) {
    QJsonObject o = toJson(r);
    if (r.arrival.received.isValid())
        o.insert("received"_L1, r.arrival.received.toString(Qt::ISODateWithMs));
    if (!r.arrival.role.isEmpty())
        o.insert("stationRole"_L1, r.arrival.role);
    if (!r.arrival.address.isEmpty())
        o.insert("stationAddress"_L1, r.arrival.address);
    if (qint64 delay = 0; arrivalDelay(r, &delay))
        o.insert("delaySeconds"_L1, delay);
    return o;
}

// The array written as it is read, a record at a time, so that a journal of any length takes
// the memory of one record.
int listJson(Journal &journal, const Options &o) {
    QByteArray chunk = "[";
    bool first = true;
    auto put = [&](const QJsonObject &object) {
        chunk += first ? "\n" : ",\n";
        first = false;
        chunk += QJsonDocument(object).toJson(QJsonDocument::Compact);
        if (chunk.size() > 1 << 16) {
            std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stdout);
            chunk.clear();
        }
    };
    // A record delivered but not yet dropped from the spool is listed once, as delivered.
    std::vector<JournalRecord> waiting = journal.waiting(o.filter);
    QSet<QString> waitingUids;
    for (const JournalRecord &r : waiting)
        waitingUids.insert(r.uid);
    const Status status = journal.forEachRecord(o.filter, [&](JournalRecord &&r) {
        waitingUids.remove(r.uid);
        put(listedJson(r));
        return true;
    });
    if (!status) {
        err(status.message());
        return ExitFailure;
    }
    // What waits in the spool is part of the journal too, only not yet delivered.
    for (const JournalRecord &r : waiting) {
        if (!waitingUids.contains(r.uid))
            continue;
        QJsonObject object = listedJson(r);
        object.insert("delivered"_L1, false);
        put(object);
    }
    chunk += "\n]\n";
    std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stdout);
    return ExitOk;
}

int runList(Journal &journal, const Options &o) {
    if (o.format == "json"_L1)
        return listJson(journal, o);
    const JournalRows rows = journal.rows(o.filter);
    // A journal that could not be read at all (a refused location, a server down) gives
    // nothing to list: a heading alone on stdout would pass for an empty journal.
    if (!rows.complete && rows.rows.empty()) {
        err(rows.message);
        return ExitFailure;
    }
    QList<QStringList> table;
    for (const JournalRow &row : rows.rows)
        table << journalCells(row.record);
    if (o.format == "csv"_L1) {
        out(QString::fromUtf8(
            tableBytes(journalHeadings(), table, TableFormat::Csv).mid(3))); // no BOM on a pipe
    } else {
        QString text = journalHeadings().join(u'\t') + u'\n';
        for (QStringList cells : table) {
            for (QString &c : cells)
                c = tabCell(c);
            text += cells.join(u'\t') + u'\n';
        }
        out(text);
    }
    if (!rows.complete) {
        err(rows.message);
        return ExitFailure;
    }
    return ExitOk;
}

// A text of the figures' tab-separated lines, which end up in spreadsheets as often as not.
QString cell(const QString &text) {
    return tabCell(text);
}

QString number(double value) {
    return QString::number(value, 'f', 2);
}

int runStats(Journal &journal, const Options &o) {
    std::vector<JournalRecord> records;
    if (Status status = journal.records(o.filter, &records); !status) {
        err(status.message());
        return ExitFailure;
    }
    struct TestFigures {
        int runs = 0;
        double grades = 0;
        int passed = 0;
    };
    struct QuestionFigures {
        int asked = 0;
        int wrong = 0;
        int unanswered = 0;
    };
    std::map<QString, TestFigures> tests;
    std::map<std::pair<QString, int>, QuestionFigures> questions;
    for (const JournalRecord &r : records) {
        TestFigures &t = tests[r.baseName];
        ++t.runs;
        t.grades += r.grade;
        t.passed += r.passed ? 1 : 0;
        for (const JournalPosition &p : r.positions) {
            QuestionFigures &q = questions[{r.baseName, p.questionIndex}];
            ++q.asked;
            if (p.answer < 0)
                ++q.unanswered;
            else if (!p.right)
                ++q.wrong;
        }
    }
    QString text = u"Тест\tПрохождений\tСредняя оценка\tСдали, %\n"_s;
    for (const auto &[name, t] : tests)
        text += QStringList{cell(name), QString::number(t.runs), number(t.grades / t.runs),
                            number(100.0 * t.passed / t.runs)}
                    .join(u'\t') +
                u'\n';
    std::vector<std::pair<std::pair<QString, int>, QuestionFigures>> sorted(questions.begin(),
                                                                            questions.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto &a, const auto &b) { return a.second.wrong > b.second.wrong; });
    text += u"\nТест\tВопрос\tНеверно\tБез ответа\tЗадан раз\n"_s;
    for (const auto &[key, q] : sorted)
        text +=
            QStringList{cell(key.first), QString::number(key.second + 1), QString::number(q.wrong),
                        QString::number(q.unanswered), QString::number(q.asked)}
                .join(u'\t') +
            u'\n';
    out(text);
    return ExitOk;
}

int runDeliver(Journal &journal) {
    const Delivery d = journal.deliver();
    out(u"Передано записей: %1; ждут передачи: %2.\n"_s.arg(d.delivered).arg(d.waiting));
    if (d.waiting > 0 || !d.message.isEmpty()) {
        err(d.message);
        return ExitFailure;
    }
    return ExitOk;
}

int runInit(const Options &o) {
    if (o.positional.size() != 1)
        return usageError(u"journal init: нужен один адрес postgresql://..."_s);
    QStringList log;
    const QStringList stations =
        o.stations.isEmpty() ? QStringList{u"orvant_station"_s} : o.stations;
    const Status status = initSharedJournal(o.positional[0], stations, o.teacher, &log);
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
        return usageError(u"journal: нужна команда list, stats, init или deliver"_s);
    const QString command = args[0];
    const QStringList rest = args.mid(1);
    Options o;
    QString error;
    const QStringList filters{u"--journal"_s, u"--since"_s, u"--until"_s, u"--test"_s};
    QStringList allowed;
    if (command == "list"_L1)
        allowed = filters + QStringList{u"--format"_s};
    else if (command == "stats"_L1)
        allowed = filters;
    else if (command == "deliver"_L1)
        allowed = {u"--journal"_s};
    else if (command == "init"_L1)
        allowed = {u"--station"_s, u"--teacher"_s};
    else
        return usageError(u"journal: неизвестная команда «%1»"_s.arg(command));
    if (!parse(rest, allowed, &o, &error))
        return usageError(u"journal %1: %2"_s.arg(command, error));
    if (command == "init"_L1)
        return runInit(o);
    if (!o.positional.isEmpty())
        return usageError(u"journal %1: лишний аргумент «%2»"_s.arg(command, o.positional[0]));

    Journal journal(resolveJournalLocation(o.journal), defaultJournalFile());
    if (command == "list"_L1)
        return runList(journal, o);
    if (command == "stats"_L1)
        return runStats(journal, o);
    return runDeliver(journal);
}
