/*
 * Writes the journal's long listing straight from the database's UTF-8 bytes, with the same cells
 * as the results table. Well-formed times, ordinary numbers and evaluated runs are handled by byte
 * and integer arithmetic; the rest goes to the Qt functions, and both ways must give the same
 * bytes. Journal::visitListing() hands out the store's rows merged by start with those kept
 * locally, and appendListedLine() turns one row into one line. Each composed cell is finished
 * before appendCell() gets it, because quotes and the apostrophe depend on the whole text.
 */
#include "journal/journal_listing.h"

#include "journal/call_deadline.h"
#include "journal/journal.h"
#include "journal/journal_export.h"
#include "journal/journal_sql.h"

#include <QDate>

#include <string>

#include <algorithm>
#include <cmath>
#include <set>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// A text of the stored form with every field in the range where Qt's reading and formatting
// of it (parseStoredTime, then toString) are plain arithmetic; anything else is left to Qt.
struct StoredTime {
    int year, month, day, hour, minute, second, offset;
};

bool plainStoredTime(std::string_view t, StoredTime *out) {
    // The size is tested first, which makes every index used below valid. The form is
    // yyyy-MM-ddTHH:mm:ss+hh:mm.
    if (t.size() != 25 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
        t[16] != ':' || (t[19] != '+' && t[19] != '-') || t[22] != ':')
        return false;
    bool ok = true;
    // A character that is not a digit only clears ok; the number returned means nothing until ok
    // has been tested.
    auto digits = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            ok = ok && t[i] >= '0' && t[i] <= '9';
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    StoredTime s{
        digits(0, 4), digits(5, 2), digits(8, 2), digits(11, 2), digits(14, 2), digits(17, 2), 0};
    const int offsetHours = digits(20, 2);
    const int offsetMinutes = digits(23, 2);
    // Seconds east of UTC: "-05:30" gives -(5 × 3600 + 30 × 60) = -19800.
    s.offset = (t[19] == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    // The offset may reach 14 hours: "+14:00" passes, "+14:01" is left to Qt. *out is written only
    // on success.
    if (!ok || s.year < 1000 || !QDate::isValid(s.year, s.month, s.day) || s.hour > 23 ||
        s.minute > 59 || s.second > 59 || offsetMinutes > 59 ||
        offsetHours * 60 + offsetMinutes > 14 * 60)
        return false;
    *out = s;
    return true;
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
qint64 daysFromCivil(int y, int m, int d) {
    // Years are counted from March, so that the leap day comes last; January and February belong
    // to the year before.
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 moves day 0 to 1970-01-01. For that date y is 1969,
    // era 4, yoe 369, doy 306 and doe 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

QDateTime parsedTime(std::string_view text) {
    return parseStoredTime(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void appendNumber(std::string *out, qint64 value) {
    char buffer[24];
    char *end = buffer + sizeof buffer;
    char *p = end;
    const bool negative = value < 0;
    // Negated as unsigned, so the least qint64 does not overflow; its 20 characters fit the
    // buffer.
    quint64 v = negative ? 0 - quint64(value) : quint64(value);
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative)
        *--p = '-';
    out->append(p, std::size_t(end - p));
}

// The value must lie in 0 to 99; the callers pass remainders of 60.
void appendTwoDigits(std::string *out, qint64 value) {
    const char two[2] = {char('0' + value / 10), char('0' + value % 10)};
    out->append(two, 2);
}

void appendUtf8(std::string *out, const QString &text) {
    out->append(text.toUtf8().toStdString());
}

// durationText().
void appendDuration(std::string *out, qint64 seconds) {
    if (seconds < 0)
        seconds = 0;
    // Hours are neither padded nor wrapped into days: 3725 gives "1:02:05", 90000 gives
    // "25:00:00".
    appendNumber(out, seconds / 3600);
    out->push_back(':');
    appendTwoDigits(out, seconds / 60 % 60);
    out->push_back(':');
    appendTwoDigits(out, seconds % 60);
}

// formatFixed0(): below 10^15 its rounding of 18 significant digits, halves away from zero,
// is std::round of the value itself (no double there lies within half a unit of the 18th
// digit of a half without being one).
void appendFixed0(std::string *out, double value) {
    if (std::isfinite(value) && std::fabs(value) < 1e15) {
        // 2.5 gives 3 and -2.5 gives -3; -0.4 gives 0 without a sign.
        const double whole = std::round(value);
        appendNumber(out, whole == 0 ? 0 : qint64(whole));
        return;
    }
    appendUtf8(out, formatFixed0(value));
}

// journalExtraCells()' decimals: the value rounded to hundredths, trailing zeros dropped,
// a decimal comma, never "-0".
void appendDecimal(std::string *out, double value) {
    const double hundredths = std::round(value * 100);
    if (!std::isfinite(hundredths) || std::fabs(hundredths) >= 9e15) {
        appendUtf8(out, journalExtraCells(value, 0, QString(), TableFormat::Csv).value(0));
        return;
    }
    const qint64 k = qint64(hundredths);
    // The sign is written by itself because the whole part may be 0: -0.05 has k = -5 and gives
    // "-0,05".
    if (k < 0)
        out->push_back('-');
    const quint64 a = k < 0 ? 0 - quint64(k) : quint64(k);
    appendNumber(out, qint64(a / 100));
    // 3.75 has 75 cents and gives "3,75"; 3.5 has 50 and gives "3,5"; 0.05 has 5 and gives "0,05";
    // 80 has none and gets no comma.
    if (const quint64 cents = a % 100; cents != 0) {
        out->push_back(',');
        out->push_back(char('0' + cents / 10));
        if (cents % 10 != 0)
            out->push_back(char('0' + cents % 10));
    }
}

// Whether spreadsheetSafe() puts an apostrophe before the cell: every byte it looks at is
// ASCII, and no byte of a longer UTF-8 sequence is.
bool formulaLike(std::string_view s) {
    // This must remain the same test as in spreadsheetSafe(), or the listing and the table differ.
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
        ++i;
    return (i < s.size() && (s[i] == '=' || s[i] == '+' || s[i] == '-' || s[i] == '@')) ||
           (!s.empty() && (s[0] == '\t' || s[0] == '\r'));
}

// A cell as tabCell() or the CSV's cell writes it.
void appendCell(std::string *out, std::string_view s, ListingFormat format) {
    // Judged on the bytes as given: a leading tab still earns its apostrophe although it is
    // written as a space.
    const bool formula = formulaLike(s);
    if (format == ListingFormat::Tsv) {
        if (formula)
            out->push_back('\'');
        std::size_t from = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (c != '\t' && c != '\r' && c != '\n')
                continue;
            // The run since the last break is copied in one piece: "a\r\nb" is written as "a", a
            // space and "b".
            out->append(s.data() + from, qsizetype(i - from));
            out->push_back(' ');
            // "\r\n" is one space.
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
            from = i + 1;
        }
        out->append(s.data() + from, qsizetype(s.size() - from));
        return;
    }
    const bool quoted = std::any_of(
        s.begin(), s.end(), [](char c) { return c == ';' || c == '"' || c == '\r' || c == '\n'; });
    if (quoted)
        out->push_back('"');
    if (formula)
        out->push_back('\'');
    if (!quoted) {
        out->append(s.data(), qsizetype(s.size()));
        return;
    }
    std::size_t from = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '"')
            continue;
        // The copied run includes the quote itself, and the push after it makes the second one.
        out->append(s.data() + from, qsizetype(i + 1 - from));
        out->push_back('"');
        from = i + 1;
    }
    out->append(s.data() + from, qsizetype(s.size() - from));
    out->push_back('"');
}

void appendCell(std::string *out, const std::string &s, ListingFormat format) {
    appendCell(out, std::string_view(s), format);
}

const std::string &endText(std::string_view key) {
    // Both arrays are built once and must keep the same order, since the index found in keys is
    // used in texts. Endings without an evaluation are not listed: appendListedLine() sends those
    // through a JournalRecord.
    static const std::string texts[] = {runEndText(RunEnd::AllAnswered).toStdString(),
                                        runEndText(RunEnd::TimeUp).toStdString(),
                                        runEndText(RunEnd::Escaped).toStdString()};
    static const std::string keys[] = {runEndKey(RunEnd::AllAnswered).toStdString(),
                                       runEndKey(RunEnd::TimeUp).toStdString(),
                                       runEndKey(RunEnd::Escaped).toStdString()};
    for (int i = 0; i < 3; ++i) {
        if (key == keys[i])
            return texts[i];
    }
    return texts[0]; // as a listing reads an unknown key
}

const std::string &words(const char16_t *text) {
    static const std::string station = QStringView(ArrivalStationWords).toUtf8().toStdString();
    static const std::string late = QStringView(ArrivalLateWords).toUtf8().toStdString();
    static const std::string ahead = QStringView(ArrivalAheadWords).toUtf8().toStdString();
    // Addresses are compared, not characters, so the caller must pass one of the Arrival arrays
    // themselves; any other pointer gets the words for a clock ahead.
    return text == ArrivalStationWords ? station : text == ArrivalLateWords ? late : ahead;
}

// Copies the views into a record, for rows composed by journalCells(). The ending comes from the
// caller, which has already decoded it; a time whose flag is off stays unset.
JournalRecord listedRecord(const ListedFields &f, RunEnd end) {
    auto text = [](std::string_view v) { return QString::fromUtf8(v.data(), qsizetype(v.size())); };
    JournalRecord r;
    r.uid = text(f.uid);
    r.student = text(f.student);
    r.baseName = text(f.baseName);
    r.started = parseStoredTime(text(f.startedAt));
    r.verdict = text(f.verdict);
    r.ending = end;
    r.group = text(f.group);
    if (f.hasTaken)
        r.taken = parseStoredTime(text(f.takenAt));
    r.arrival.role = text(f.role);
    r.arrival.address = text(f.address);
    r.elapsedSeconds = f.elapsedSeconds;
    r.questionCount = f.questionCount;
    r.answered = f.answered;
    r.right = f.right;
    r.ballSys = f.ballSys;
    r.grade = f.grade;
    if (f.hasReceived)
        r.arrival.received = QDateTime::fromMSecsSinceEpoch(f.receivedUtc, Qt::UTC);
    return r;
}

} // namespace

bool storedInstant(std::string_view text, qint64 *msecs) {
    // Local time less the offset is UTC: 09:00:00+03:00 is 32400 - 10800 = 21600 seconds into the
    // day, 06:00 UTC. The day count is a qint64, which keeps the whole sum in 64 bits.
    if (StoredTime s; plainStoredTime(text, &s)) {
        *msecs = ((daysFromCivil(s.year, s.month, s.day) * 86400 + s.hour * 3600 + s.minute * 60 +
                   s.second) -
                  s.offset) *
                 1000;
        return true;
    }
    const QDateTime t = parsedTime(text);
    if (!t.isValid())
        return false;
    *msecs = t.toMSecsSinceEpoch();
    return true;
}

QString listingColumns() {
    // The columns behind ListedFields, where student_group is group, station_role is role,
    // client_addr is address and right_count is right.
    return u"uid, student, base_name, started_at, verdict, ending, student_group, taken_at, "
           u"station_role, client_addr, elapsed_seconds, question_count, right_count, ball_sys, "
           u"grade, received_utc, answered"_s;
}

QByteArray listingHeading(ListingFormat format) {
    // CSV has ten headings and ends in CRLF, the other format has seven and ends in a bare line
    // feed. Neither gets a byte order mark here.
    if (format == ListingFormat::Csv)
        return tableLine(journalHeadings() + journalExtraHeadings(TableFormat::Csv),
                         TableFormat::Csv);
    return (journalHeadings().join(u'\t') + u'\n').toUtf8();
}

void appendListedLine(const JournalRecord &r, ListingFormat format, std::string *out) {
    if (format == ListingFormat::Csv) {
        out->append(
            tableLine(journalCells(r) + journalExtraCells(r, TableFormat::Csv), TableFormat::Csv));
        return;
    }
    // tableLine() is not used for this format because it would end the line with CRLF.
    QStringList cells = journalCells(r);
    for (QString &c : cells)
        c = tabCell(c);
    out->append((cells.join(u'\t') + u'\n').toStdString());
}

void appendListedLine(const ListedFields &f, ListingFormat format, std::string *out) {
    if (f.record) {
        appendListedLine(*f.record, format, out);
        return;
    }
    // A run without an evaluation is rare and its cells are composed otherwise ("—/5/—", the
    // answered count in the comment): through the record, as the results table makes them.
    if (RunEnd end;
        runEndFromKey(QString::fromUtf8(f.ending.data(), qsizetype(f.ending.size())), &end) &&
        !isEvaluated(end)) {
        // An unknown key does not get here: it is written below as an evaluated run, with the
        // default of endText().
        appendListedLine(listedRecord(f, end), format, out);
        return;
    }
    const char separator = format == ListingFormat::Tsv ? '\t' : ';';
    // The composed cells are built here first, then written as cells.
    thread_local std::string cell;
    appendCell(out, f.student, format);
    out->push_back(separator);
    appendCell(out, f.baseName, format);
    out->push_back(separator);

    const double percent = f.questionCount > 0 ? 100.0 * f.right / f.questionCount : 0.0;
    // The buffer keeps its contents from one cell and one row to the next, so each composed cell
    // has to begin with clear().
    cell.clear();
    appendFixed0(&cell, f.grade);
    cell.push_back('/');
    appendNumber(&cell, f.ballSys);
    cell.push_back('/');
    appendFixed0(&cell, percent);
    cell.push_back('%');
    // Composed cells need appendCell() too: a negative grade begins with "-" and gets its
    // apostrophe, as in the table.
    appendCell(out, cell, format);
    out->push_back(separator);

    // The start's time and date at the station's offset.
    cell.clear();
    std::string date;
    if (StoredTime s; plainStoredTime(f.startedAt, &s)) {
        // The pieces are cut from their fixed places: the time from 11, day from 8, month from 5,
        // year from 0. The date waits in its own string because the elapsed time is the column
        // between them.
        cell.append(f.startedAt.data() + 11, 8);
        date.reserve(10);
        date.append(f.startedAt.data() + 8, 2);
        date.push_back('.');
        date.append(f.startedAt.data() + 5, 2);
        date.push_back('.');
        date.append(f.startedAt.data(), 4);
    } else {
        const QDateTime started = parsedTime(f.startedAt);
        cell = started.time().toString(u"HH:mm:ss"_s).toStdString();
        date = started.date().toString(u"dd.MM.yyyy"_s).toStdString();
    }
    appendCell(out, cell, format);
    out->push_back(separator);
    cell.clear();
    appendDuration(&cell, f.elapsedSeconds);
    appendCell(out, cell, format);
    out->push_back(separator);
    appendCell(out, date, format);
    out->push_back(separator);

    // "verdict (how it ended)" and arrivalNote().
    cell.clear();
    cell.append(f.verdict.data(), qsizetype(f.verdict.size()));
    cell.append(" (");
    cell.append(endText(f.ending));
    cell.push_back(')');
    if (!f.role.empty()) {
        cell.append(words(ArrivalStationWords));
        cell.append(f.role.data(), qsizetype(f.role.size()));
        if (!f.address.empty()) {
            cell.append(", ");
            cell.append(f.address.data(), qsizetype(f.address.size()));
        }
    }
    // Without both times, or with a taken time that cannot be read, nothing is said of a delay.
    // The limits are exclusive, as in arrivalNote().
    if (qint64 taken = 0; f.hasTaken && f.hasReceived && storedInstant(f.takenAt, &taken)) {
        // As QDateTime::secsTo: whole seconds, towards zero.
        const qint64 delay = (f.receivedUtc - taken) / 1000;
        if (delay > LateArrivalSeconds) {
            cell.append(words(ArrivalLateWords));
            appendDuration(&cell, delay);
        } else if (delay < -LateArrivalSeconds) {
            cell.append(words(ArrivalAheadWords));
            appendDuration(&cell, -delay);
        }
    }
    appendCell(out, cell, format);

    // The columns of journalExtraCells() in its order: grade, percentage, group. The decimal comma
    // needs no quotes, as the separator is a semicolon.
    if (format == ListingFormat::Csv) {
        out->push_back(';');
        cell.clear();
        appendDecimal(&cell, f.grade);
        appendCell(out, cell, format);
        out->push_back(';');
        cell.clear();
        appendDecimal(&cell, percent);
        appendCell(out, cell, format);
        out->push_back(';');
        appendCell(out, f.group, format);
        out->append("\r\n");
    } else {
        out->push_back('\n');
    }
}

// Merges two sequences sorted by start: the store's rows go to journalRow as they are read, the
// local ones to otherRow. If the store fails, the result is marked incomplete and gets a message,
// and the local rows are still given out. An exception, also one thrown by a callback, ends the
// visit and becomes an incomplete result, since nothing may leave a noexcept function.
JournalRows
Journal::visitListing(const JournalFilter &filter,
                      const std::function<void(const ListedFields &)> &journalRow,
                      const std::function<void(const JournalRow &)> &otherRow) noexcept {
    JournalRows result;
    try {
        // What rows() adds to the journal's rows, sorted in by start as it sorts them: few,
        // read first. A row of the journal comes before another that started at the same
        // instant, and a record of both is shown once, as the journal's.
        std::vector<JournalRow> others;
        std::set<QString> otherUids;
        appendLocalRows(&otherUids, &others);
        std::stable_sort(others.begin(), others.end(),
                         [](const JournalRow &a, const JournalRow &b) {
                             return a.record.started < b.record.started;
                         });
        std::erase_if(others, [&](const JournalRow &row) { return !matches(filter, row.record); });

        std::size_t next = 0;
        std::set<QString> shown; // the uids of others that the journal's rows showed
        // Gives out the others that started strictly before the limit, or all that remain when it
        // is null. With others at 9:00 and 9:05 and a journal row at 9:05, the 9:00 one goes
        // first, then the journal's; the second waits, by which time its uid may be in shown. next
        // also passes the rows left out, so none is looked at twice.
        auto othersBefore = [&](const QDateTime *limit) {
            for (; next < others.size() && (!limit || others[next].record.started < *limit);
                 ++next) {
                if (!shown.count(others[next].record.uid))
                    otherRow(others[next]);
            }
        };
        Status status;
        bool visited = false;
        std::unique_ptr<JournalStore> store = open(&status);
        if (store) {
            // Lives only in this block, so it is gone before store.reset() destroys the store
            // whose socket it was given.
            const CallDeadline deadline(store->socket(), JournalListingMs);
            status = store->forEachListed(filter, [&](const ListedFields &f) {
                visited = true;
                // Once the others are used up, neither the start nor the uid is needed, and the
                // remaining rows skip this work. The merge relies on the store giving its rows in
                // start order.
                if (next < others.size()) {
                    qint64 ms = 0;
                    const QDateTime started = f.record ? f.record->started
                                              : storedInstant(f.startedAt, &ms)
                                                  ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
                                                  : QDateTime();
                    othersBefore(&started);
                    const QString uid =
                        f.record ? f.record->uid
                                 : QString::fromUtf8(f.uid.data(), qsizetype(f.uid.size()));
                    if (otherUids.count(uid))
                        shown.insert(uid);
                }
                journalRow(f);
                return true;
            });
        }
        // Worked out before the reset, since it asks whether there was a store at all.
        const bool denied = store && status.code() == Status::Code::Denied;
        store.reset();
        if (!status) {
            result.complete = false;
            result.message =
                denied ? u"Роль журнала не может читать записи: показаны только результаты "
                         u"этого сеанса."_s
                       : status.message() + u" Показаны только результаты этого сеанса."_s;
            // Only when the journal gave no row: after a partial listing, a delivered result might
            // already have been shown as the journal's.
            if (!visited) {
                // This session's delivered results instead, as rows() shows them.
                std::vector<JournalRow> session;
                for (const JournalRow &row : m_session) {
                    if (row.state == JournalRow::State::Delivered && matches(filter, row.record)) {
                        session.push_back(row);
                        // All the session's uids are entered before any row is given out, so a
                        // local row with the same uid is left out wherever it falls.
                        shown.insert(row.record.uid);
                    }
                }
                std::stable_sort(session.begin(), session.end(),
                                 [](const JournalRow &a, const JournalRow &b) {
                                     return a.record.started < b.record.started;
                                 });
                for (const JournalRow &row : session) {
                    othersBefore(&row.record.started);
                    otherRow(row);
                }
            }
        }
        // Local rows that started at or after the last row given out are still waiting, with or
        // without a failure.
        othersBefore(nullptr);
    } catch (...) {
        // Rows already passed to the callbacks cannot be taken back, so the caller has to look at
        // complete.
        result.complete = false;
        result.message = u"Внутренняя ошибка журнала."_s;
    }
    return result;
}

} // namespace orvant
