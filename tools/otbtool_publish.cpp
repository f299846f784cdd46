/*
 * Publishes tests to a shared journal, takes them down again and lists them, as subcommands of a
 * command-line tool. runPublishCommand chooses the options that a command accepts, parse sorts the
 * arguments into one Options value, and a handler for the command does the rest. The handlers
 * settle wrong calls before they resolve the journal location, then make one journal call and
 * print what it returned. Results go to stdout and errors to stderr, and the return value is the
 * exit code of the tool. Nothing is remembered between calls except the compiled patterns in
 * parseMoment.
 */
#include "tools/otbtool_journal.h"
#include "tools/otbtool_output.h"

#include "base/file_read.h"
#include "journal/journal_location.h"
#include "journal/published_bases.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTimeZone>

#include <cstdio>
#include <tuple>

using namespace Qt::StringLiterals;

namespace orvant::tools {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to its source file. Indentation and line breaks inside the raw
// string are part of the text. The time forms and defaults it lists have to agree with parseMoment
// and Options.
const char kPublishUsage[] =
    R"(  otbtool journal publish ФАЙЛ.otb [--journal ЖУРНАЛ] [--name НАЗВАНИЕ] [--group КЛАСС]
                          [--from ВРЕМЯ] [--until ВРЕМЯ]
      Публикует базу в общем журнале PostgreSQL: станции, чей журнал — этот,
      откроют её меню «Файл → Открыть тест из журнала…», не копируя файл.
      НАЗВАНИЕ — как тест покажут станциям (по умолчанию название теста из
      базы); --group — только для этого класса (без него — для всех);
      --from, --until — когда тест открыт (по часам сервера). Прежняя
      публикация того же названия для того же класса заменяется. Базу с
      ошибками (см. otbtool check) опубликовать нельзя.
  otbtool journal unpublish [--journal ЖУРНАЛ] НОМЕР...
  otbtool journal unpublish [--journal ЖУРНАЛ] --closed
      Снимает с публикации тесты с этими номерами (см. published) или, с
      --closed, все, чьё время кончилось.
  otbtool journal published [--journal ЖУРНАЛ] [--format tsv|json]
  otbtool journal published [--journal ЖУРНАЛ] --open [--group КЛАСС] [--format tsv|json]
      Перечисляет публикации: номер, название, файл, класс, с, до, состояние
      («открыт», «ещё не открыт», «закрыт»), SHA-256, размер, когда и кем
      опубликован. --open — то, что видит станция класса КЛАСС (по умолчанию
      класс из настроек программы тестирования): тесты, открытые сейчас.
  ВРЕМЯ — местное время этого компьютера: ГГГГ-ММ-ДД (для --from — начало
  дня, для --until — конец дня), ГГГГ-ММ-ДД ЧЧ:ММ[:СС] или с поясом
  ГГГГ-ММ-ДДTЧЧ:ММ[:СС]+ЧЧ:ММ (или Z).
)";

namespace {

// A moment as the usage describes it; an end given as a day is the end of that day.
QDateTime parseMoment(const QString &text, bool end) {
    // The patterns are anchored at both ends and do not overlap, so their order does not matter.
    // They check the shape only; an impossible date or time is caught afterwards and comes back as
    // an invalid QDateTime, which the caller must test.
    const QString t = text.trimmed();
    static const QRegularExpression day(u"^\\d{4}-\\d{2}-\\d{2}$"_s);
    static const QRegularExpression local(
        u"^(\\d{4}-\\d{2}-\\d{2})[ T](\\d{2}:\\d{2}(:\\d{2})?)$"_s);
    static const QRegularExpression zoned(
        u"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2})?(Z|[+-]\\d{2}:\\d{2})$"_s);
    if (day.match(t).hasMatch()) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        // 2025-02-30 has the right shape but is no date, so it is refused here.
        if (!d.isValid())
            return {};
        // The end of a day is the first moment of the next one: 2025-03-10 as an end gives
        // 2025-03-11 00:00. startOfDay also copes with days on which a clock change skips
        // midnight.
        return end ? d.addDays(1).startOfDay() : d.startOfDay();
    }
    if (const QRegularExpressionMatch m = local.match(t); m.hasMatch()) {
        const QDate d = QDate::fromString(m.captured(1), Qt::ISODate);
        // The third group holds the optional seconds with their colon, so "09:30" is read as HH:mm
        // and "09:30:15" as HH:mm:ss. With a time given, the end flag has no effect.
        const QTime time =
            QTime::fromString(m.captured(2), m.captured(3).isEmpty() ? u"HH:mm"_s : u"HH:mm:ss"_s);
        if (!d.isValid() || !time.isValid())
            return {};
        return QDateTime(d, time);
    }
    // A zone is accepted only with the T separator. The offset in the text is kept, so the moment
    // does not depend on the time zone of this computer.
    if (zoned.match(t).hasMatch())
        return QDateTime::fromString(t, Qt::ISODate);
    return {};
}

QString shownMoment(const QDateTime &t) {
    return t.isValid() ? t.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) : QString();
}

// The moment is converted to the offset that local time has at that moment, because Qt leaves the
// offset out of the ISO text of a plain local time. A result looks like 2025-03-10T09:00:00+03:00;
// an unset moment gives an empty string.
QString isoMoment(const QDateTime &t) {
    return t.isValid() ? t.toOffsetFromUtc(t.toLocalTime().offsetFromUtc()).toString(Qt::ISODate)
                       : QString();
}

QString stateText(PublishedBase::State state) {
    switch (state) {
    case PublishedBase::State::Open:
        return u"открыт"_s;
    case PublishedBase::State::NotYetOpen:
        return u"ещё не открыт"_s;
    case PublishedBase::State::Closed:
        return u"закрыт"_s;
    }
    return {};
}

// Sizes use steps of 1024 with one decimal, and the point from QString::number becomes a comma.
// 1023 stays "1023 Б" and 1536 becomes "1,5 КиБ". The unit is chosen before rounding, so 1048575
// shows as "1024,0 КиБ".
QString sizeText(qint64 bytes) {
    if (bytes < 1024)
        return u"%1 Б"_s.arg(bytes);
    if (bytes < 1024 * 1024)
        return u"%1 КиБ"_s.arg(QString::number(double(bytes) / 1024, 'f', 1).replace(u'.', u','));
    return u"%1 МиБ"_s.arg(
        QString::number(double(bytes) / (1024 * 1024), 'f', 1).replace(u'.', u','));
}

// A cell of a tab-separated line: tabs and line breaks would split it.
QString cell(QString text) {
    text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
    return text;
}

// Both parts begin with a space so that they join without a special case; mid(1) drops the first
// one.
QString windowText(const PublishedBase &b) {
    QString w;
    if (b.from.isValid())
        w += u" с "_s + shownMoment(b.from);
    if (b.until.isValid())
        w += u" до "_s + shownMoment(b.until);
    return w.isEmpty() ? u"без срока"_s : w.mid(1);
}

// One set of options serves the three commands. The times stay as typed until runPublish parses
// them, and groupGiven tells an explicit empty --group from an omitted one.
struct Options {
    QString journal;
    QString name;
    QString group;
    bool groupGiven = false;
    QString from;
    QString until;
    QString format = u"tsv"_s;
    bool open = false;
    bool closed = false;
    QStringList positional;
};

// Returns false with the reason in *error, and *o may then be partly filled. An argument without a
// leading "--" is positional, so "-5" gets through here and is refused later as a publication
// number. If an option is repeated, the last value wins.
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
        // The flags take no value, so they are handled before the test for a following argument;
        // otherwise a trailing --open would be refused.
        if (a == "--open"_L1 || a == "--closed"_L1) {
            (a == "--open"_L1 ? o->open : o->closed) = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            *error = u"после %1 нужно значение"_s.arg(a);
            return false;
        }
        // The next argument is taken whatever it looks like: "--name --from" sets the name to
        // "--from". Advancing i keeps the value from being read again as a positional argument.
        const QString value = args[++i];
        if (a == "--journal"_L1)
            o->journal = value;
        else if (a == "--name"_L1)
            o->name = value;
        else if (a == "--group"_L1) {
            o->group = value;
            o->groupGiven = true;
        } else if (a == "--from"_L1)
            o->from = value;
        else if (a == "--until"_L1)
            o->until = value;
        else if (a == "--format"_L1) {
            // Checking the format here lets runPublished treat whatever is not json as tsv.
            if (value != "tsv"_L1 && value != "json"_L1) {
                *error = u"неизвестный формат «%1»: tsv или json"_s.arg(value);
                return false;
            }
            o->format = value;
        }
    }
    return true;
}

int runPublish(const Options &o) {
    if (o.positional.size() != 1)
        return usageError(u"journal publish: нужен один файл базы"_s);
    PublishRequest request;
    // Each tuple pairs the typed text with the request field it fills and with whether it is an
    // end. Both times are checked before the file is read.
    for (const auto &[given, target, end] :
         {std::tuple{o.from, &request.from, false}, std::tuple{o.until, &request.until, true}}) {
        // An empty value counts as no limit, and the request field is left untouched.
        if (given.isEmpty())
            continue;
        *target = parseMoment(given, end);
        if (!target->isValid())
            return usageError(u"journal publish: неверное время «%1»: нужно ГГГГ-ММ-ДД, "
                              u"ГГГГ-ММ-ДД ЧЧ:ММ или ГГГГ-ММ-ДДTЧЧ:ММ+ЧЧ:ММ"_s.arg(given));
    }
    const QString file = o.positional[0];
    const FileRead read = readRegularFile(file, MaxBaseFileBytes);
    if (!read.ok()) {
        err(u"%1: %2."_s.arg(file, readFailureText(read, MaxBaseFileBytes)));
        return ExitFailure;
    }
    request.image = read.bytes;
    request.fileName = file;
    request.name = o.name;
    request.group = o.group;
    // The request is passed by pointer and must be filled in by now. A failure ends the command
    // before the journal is contacted.
    if (const Status prepared = preparePublication(&request); !prepared) {
        err(u"%1: %2"_s.arg(file, prepared.message()));
        return ExitFailure;
    }
    PublishedBase published;
    QList<qint64> replaced;
    if (const Status status =
            publishBase(resolveJournalLocation(o.journal), request, &published, &replaced);
        !status) {
        err(status.message());
        return ExitFailure;
    }
    // The report uses the record that publishBase filled in, not the request. Passing the strings
    // in a single arg call replaces the placeholders in one pass, so a "%4" inside a test name is
    // printed as it is.
    out(u"Опубликован тест №%1 «%2» (%3, %4, SHA-256 %5…) для %6, %7.\n"_s.arg(
        QString::number(published.id), published.name, published.fileName, sizeText(published.size),
        published.sha256.left(12),
        published.group.isEmpty() ? u"всех классов"_s : u"класса «%1»"_s.arg(published.group),
        windowText(published)));
    for (qint64 id : replaced)
        out(u"Заменена прежняя публикация №%1.\n"_s.arg(id));
    return ExitOk;
}

int runUnpublish(const Options &o) {
    // The two sides are equal when both numbers and --closed are given, or neither is; both cases
    // are wrong calls.
    if (o.closed == !o.positional.isEmpty())
        return usageError(u"journal unpublish: нужны номера публикаций или --closed"_s);
    QList<qint64> ids;
    // The whole list is checked before anything is removed, so "12 abc" leaves publication 12 in
    // place.
    for (const QString &p : o.positional) {
        bool ok = false;
        const qint64 id = p.toLongLong(&ok);
        if (!ok || id <= 0)
            return usageError(u"journal unpublish: неверный номер публикации «%1»"_s.arg(p));
        ids << id;
    }
    QList<qint64> removed;
    const QString location = resolveJournalLocation(o.journal);
    const Status status =
        o.closed ? unpublishClosed(location, &removed) : unpublishBases(location, ids, &removed);
    if (!status) {
        err(status.message());
        return ExitFailure;
    }
    QStringList numbers;
    for (qint64 id : removed)
        numbers << u"№"_s + QString::number(id);
    // Finding nothing to remove is not an error in itself: --closed with no expired tests prints
    // this line and returns success.
    out(removed.isEmpty() ? u"Снимать с публикации нечего.\n"_s
                          : u"Сняты с публикации: %1.\n"_s.arg(numbers.join(u", "_s)));
    // With --closed the ids list is empty, so this check concerns numbers only. For "12 99" where
    // only 12 exists, 12 stays removed, 99 is reported and the exit code is 1.
    QStringList missing;
    for (qint64 id : ids)
        if (!removed.contains(id))
            missing << u"№"_s + QString::number(id);
    if (!missing.isEmpty()) {
        err(u"В журнале нет публикаций %1."_s.arg(missing.join(u", "_s)));
        return ExitFailure;
    }
    return ExitOk;
}

int runPublished(const Options &o) {
    if (!o.positional.isEmpty())
        return usageError(u"journal published: лишний аргумент «%1»"_s.arg(o.positional[0]));
    // Testing groupGiven rather than the text refuses an empty --group here as well.
    if (o.groupGiven && !o.open)
        return usageError(u"journal published: --group только вместе с --open"_s);
    const QString location = resolveJournalLocation(o.journal);
    std::vector<PublishedBase> list;
    Status status;
    if (o.open) {
        QString group = o.group;
        // A group on the command line wins even when empty. Otherwise QSettings looks in the
        // user's file and falls back to the system-wide one; with the key in neither, the group is
        // empty.
        if (!o.groupGiven) {
            const QSettings settings(QSettings::IniFormat, QSettings::UserScope, u"orvant2000"_s,
                                     u"orvant"_s);
            group = settings.value(u"journal/group"_s).toString();
        }
        status = listOpenTests(location, group, &list);
    } else {
        status = listPublishedBases(location, &list);
    }
    if (!status) {
        err(status.message());
        return ExitFailure;
    }
    // An empty list still prints a valid document, an empty array. Unset times appear as empty
    // strings, not as null.
    if (o.format == "json"_L1) {
        QJsonArray array;
        for (const PublishedBase &b : list) {
            QJsonObject item{{u"id"_s, b.id},
                             {u"name"_s, b.name},
                             {u"file"_s, b.fileName},
                             {u"group"_s, b.group},
                             {u"from"_s, isoMoment(b.from)},
                             {u"until"_s, isoMoment(b.until)},
                             {u"sha256"_s, b.sha256},
                             {u"size"_s, b.size}};
            // With --open these three fields are left out of the JSON, while the tab-separated
            // form keeps its state column.
            if (!o.open) {
                item.insert(u"state"_s, b.state == PublishedBase::State::Open ? u"open"_s
                                        : b.state == PublishedBase::State::NotYetOpen
                                            ? u"later"_s
                                            : u"closed"_s);
                item.insert(u"published"_s, isoMoment(b.published));
                item.insert(u"publishedBy"_s, b.publishedBy);
            }
            array.append(item);
        }
        out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
        return ExitOk;
    }
    // Headings and rows are built separately and must keep the same order and the same --open
    // condition: 9 columns with --open, 11 without.
    QStringList headings{u"№"_s,  u"Название"_s,  u"Файл"_s,    u"Класс"_s, u"С"_s,
                         u"До"_s, u"Состояние"_s, u"SHA-256"_s, u"Размер"_s};
    if (!o.open)
        headings << u"Опубликован"_s << u"Кем"_s;
    out(headings.join(u'\t') + u'\n');
    for (const PublishedBase &b : list) {
        // Free text goes through cell so that it cannot shift the columns. The size is a plain
        // count of bytes here, unlike in the message of runPublish.
        QStringList row{
            QString::number(b.id),  cell(b.name),         cell(b.fileName),   cell(b.group),
            shownMoment(b.from),    shownMoment(b.until), stateText(b.state), b.sha256,
            QString::number(b.size)};
        if (!o.open)
            row << shownMoment(b.published) << cell(b.publishedBy);
        out(row.join(u'\t') + u'\n');
    }
    return ExitOk;
}

} // namespace

// A command other than publish or unpublish is handled as published, so the caller must pass only
// these three names.
int runPublishCommand(const QString &command, const QStringList &args) {
    QStringList allowed{u"--journal"_s};
    if (command == "publish"_L1)
        allowed << u"--name"_s << u"--group"_s << u"--from"_s << u"--until"_s;
    else if (command == "unpublish"_L1)
        allowed << u"--closed"_s;
    else
        allowed << u"--open"_s << u"--group"_s << u"--format"_s;
    Options o;
    QString error;
    if (!parse(args, allowed, &o, &error))
        return usageError(u"journal %1: %2"_s.arg(command, error));
    if (command == "publish"_L1)
        return runPublish(o);
    if (command == "unpublish"_L1)
        return runUnpublish(o);
    return runPublished(o);
}

} // namespace orvant::tools
