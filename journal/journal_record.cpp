/*
 * Turns journal records into the texts and JSON they are stored and shown as, and back again. The
 * functions share no state: sanitizedRecord returns a bounded copy, toJson writes a record out and
 * fromJson rebuilds one from that object. The two JSON functions must agree on key names and on
 * how absent values are written, and both rely on runEndKey for the ending. The arrival data that
 * arrivalDelay reads is not part of the JSON.
 */
#include "journal/journal_record.h"

#include "base/file_read.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orvant {

// These keys are data that fromJson must recognise, so changing one makes records written with the
// old key unreadable. A new RunEnd value needs a case here and an entry in the list in
// runEndFromKey.
QString runEndKey(RunEnd end) {
    switch (end) {
    case RunEnd::AllAnswered:
        return u"all"_s;
    case RunEnd::TimeUp:
        return u"time"_s;
    case RunEnd::Escaped:
        return u"esc"_s;
    case RunEnd::Closed:
        return u"closed"_s;
    case RunEnd::OtherBase:
        return u"other-base"_s;
    case RunEnd::Reset:
        return u"reset"_s;
    case RunEnd::Interrupted:
        return u"interrupted"_s;
    }
    return u"all"_s;
}

// Compares with the output of runEndKey, case included, so the keys are spelt in one place. An
// unknown key leaves *end untouched.
bool runEndFromKey(const QString &key, RunEnd *end) {
    for (RunEnd e : {RunEnd::AllAnswered, RunEnd::TimeUp, RunEnd::Escaped, RunEnd::Closed,
                     RunEnd::OtherBase, RunEnd::Reset, RunEnd::Interrupted}) {
        if (runEndKey(e) == key) {
            *end = e;
            return true;
        }
    }
    return false;
}

QString formatFixed0(double value) {
    // Must come first: infinities and NaN print without digits, and the code below reads
    // digits.at(0).
    if (!std::isfinite(value))
        return value != value ? u"NAN"_s : (value < 0 ? u"-INF"_s : u"INF"_s);
    // 18 significant digits, as the extended-precision formatter sees the value.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", static_cast<long double>(value));
    const bool negative = buffer[0] == '-';
    const char *p = buffer + (negative ? 1 : 0);
    QByteArray digits;
    // Collects the digits and skips whatever decimal separator the locale printed. 12.5 prints as
    // 1.25000000000000000e+01, so the digits start 125 and the exponent is 1.
    while (*p && *p != 'e') {
        if (*p >= '0' && *p <= '9')
            digits.append(*p);
        ++p;
    }
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    // digits[0] stands for 10^exponent; keep exponent + 1 digits before the point.
    const int kept = exponent + 1;
    QByteArray whole;
    bool roundUp = false;
    if (kept <= 0) {
        // With kept at 0 the first digit is the tenths: 0.5 rounds up to 1. With kept below 0, as
        // for 0.05, the value is under a tenth and gives 0.
        roundUp = kept == 0 && digits.at(0) >= '5';
    } else {
        whole = digits.left(kept);
        // Values past 18 digits are filled with zeros: 1e20 keeps 21 digits, so three are added.
        while (whole.size() < kept)
            whole.append('0');
        roundUp = kept < digits.size() && digits.at(kept) >= '5';
    }
    if (roundUp) {
        int i = static_cast<int>(whole.size()) - 1;
        // Carries through nines: 99.5 has whole 99, which becomes 00 and then 100. An empty whole,
        // as for 0.5, gives i = -1 and takes the same prepend, giving 1.
        while (i >= 0 && whole[i] == '9') {
            whole[i] = '0';
            --i;
        }
        if (i < 0)
            whole.prepend('1');
        else
            whole[i] = static_cast<char>(whole[i] + 1);
    }
    while (whole.size() > 1 && whole.at(0) == '0')
        whole.remove(0, 1);
    // Returns before the sign is added, so -0.2 and negative zero give 0 without a minus.
    if (whole.isEmpty() || whole == "0")
        return u"0"_s;
    return (negative ? u"-"_s : QString()) + QString::fromLatin1(whole);
}

// Hours are neither padded nor wrapped at a day: 90061 seconds give 25:01:01. A negative duration
// shows as 0:00:00.
QString durationText(qint64 seconds) {
    if (seconds < 0)
        seconds = 0;
    return u"%1:%2:%3"_s.arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

QString runEndText(RunEnd end) {
    switch (end) {
    case RunEnd::AllAnswered:
        return u"все вопросы пройдены"_s;
    case RunEnd::TimeUp:
        return u"время вышло"_s;
    case RunEnd::Escaped:
        return u"прервано (Esc)"_s;
    case RunEnd::Closed:
        return u"закрыта программа"_s;
    case RunEnd::OtherBase:
        return u"открыта другая база"_s;
    case RunEnd::Reset:
        return u"сброс"_s;
    case RunEnd::Interrupted:
        return u"прервано"_s;
    }
    return QString();
}

namespace {

// The limit counts UTF-16 units after NULs are removed. With limit 3, two letters and an emoji
// make four units; the cut leaves half the emoji, which is dropped, so two units remain.
QString cleanText(const QString &text, int limit) {
    QString t = text;
    t.remove(QChar(0));
    if (t.size() > limit) {
        t.truncate(limit);
        // Never half a surrogate pair at the cut.
        if (!t.isEmpty() && t.back().isHighSurrogate())
            t.chop(1);
    }
    return t;
}

} // namespace

JournalRecord sanitizedRecord(const JournalRecord &given) {
    JournalRecord r = given;
    r.uid = cleanText(r.uid, JournalLimits::uid);
    r.student = cleanText(r.student, JournalLimits::student);
    r.baseName = cleanText(r.baseName, JournalLimits::baseName);
    r.baseDescription = cleanText(r.baseDescription, JournalLimits::baseDescription);
    r.basePath = cleanText(r.basePath, JournalLimits::basePath);
    r.baseSha256 = cleanText(r.baseSha256, JournalLimits::baseSha256);
    r.verdict = cleanText(r.verdict, JournalLimits::verdict);
    r.host = cleanText(r.host, JournalLimits::host);
    r.osUser = cleanText(r.osUser, JournalLimits::osUser);
    if (r.positions.size() > std::size_t(JournalLimits::positions))
        r.positions.resize(std::size_t(JournalLimits::positions));
    // Without an evaluation the result fields are reset, so a leftover grade or verdict cannot
    // pass for a real one.
    if (!r.evaluated()) {
        r.grade = 0;
        r.exactGrade = 0;
        r.verdict.clear();
        r.passed = false;
    }
    return r;
}

// A run that ended before all its questions were answered counts one more than the answered ones:
// 7 of 20 with TimeUp gives 8, while 20 of 20 gives 20.
int shownCount(const JournalRecord &r) {
    // The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when
    // its bounds are reversed.
    const int evaluated = std::clamp(r.answered, 0, std::max(0, r.questionCount));
    if (r.ending != RunEnd::AllAnswered && evaluated < r.questionCount)
        return evaluated + 1;
    return evaluated;
}

QString newRecordUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString fileSha256(const QString &fileName) {
    // The file a base was read from; whatever is there now must be a base-sized regular file.
    const orvant::FileRead read = orvant::readRegularFile(fileName, orvant::MaxBaseFileBytes);
    if (!read.ok())
        return QString();
    return QString::fromLatin1(
        QCryptographicHash::hash(read.bytes, QCryptographicHash::Sha256).toHex());
}

QString hostName() {
    return QSysInfo::machineHostName();
}

QString osUserName() {
    // The account, not what the environment claims: USER may be unset or stale under sudo.
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    // Reached when the account database has no name for the effective user id; the result is empty
    // if USER is unset too.
    return qEnvironmentVariable("USER");
}

QDateTime journalTime(const QDateTime &time) {
    if (!time.isValid())
        return time;
    // A fixed offset makes ISO text carry it; a local time would be written without one and be
    // read back in the reader's own zone.
    QDateTime t = time.toOffsetFromUtc(time.offsetFromUtc());
    const QTime clock = t.time();
    // Drops the milliseconds, which Qt::ISODate does not write, so the time equals its stored text
    // when read back. 10:15:42.900 becomes 10:15:42.
    t.setTime(QTime(clock.hour(), clock.minute(), clock.second()));
    return t;
}

// Compares instants, so offsets may differ: taken 10:00:00+03:00 and received 07:00:05Z give 5.
// The result is negative if the receiving clock was behind. Without both times *seconds is left
// unset.
bool arrivalDelay(const JournalRecord &r, qint64 *seconds) {
    if (!r.taken.isValid() || !r.arrival.received.isValid())
        return false;
    *seconds = r.taken.secsTo(r.arrival.received);
    return true;
}

QJsonObject toJson(const JournalRecord &r) {
    QJsonArray positions;
    for (const JournalPosition &p : r.positions) {
        QJsonObject o;
        o.insert("question"_L1, p.questionIndex);
        // A negative answer is written as null, and fromJson turns null back into -1.
        if (p.answer >= 0)
            o.insert("answer"_L1, p.answer);
        else
            o.insert("answer"_L1, QJsonValue::Null);
        o.insert("right"_L1, p.right);
        positions.append(o);
    }
    QJsonObject o;
    o.insert("uid"_L1, r.uid);
    o.insert("student"_L1, r.student);
    o.insert("baseName"_L1, r.baseName);
    o.insert("baseDescription"_L1, r.baseDescription);
    o.insert("basePath"_L1, r.basePath);
    o.insert("baseSha256"_L1, r.baseSha256);
    o.insert("started"_L1, r.started.toString(Qt::ISODate));
    o.insert("ended"_L1, r.ended.toString(Qt::ISODate));
    o.insert("elapsedSeconds"_L1, r.elapsedSeconds);
    o.insert("questionCount"_L1, r.questionCount);
    o.insert("answered"_L1, r.answered);
    o.insert("right"_L1, r.right);
    o.insert("wrong"_L1, r.wrong);
    // No grade is not the grade 0.
    o.insert("grade"_L1, r.evaluated() ? QJsonValue(r.grade) : QJsonValue(QJsonValue::Null));
    o.insert("exactGrade"_L1,
             r.evaluated() ? QJsonValue(r.exactGrade) : QJsonValue(QJsonValue::Null));
    o.insert("BallSys"_L1, r.ballSys);
    o.insert("ValidBall"_L1, r.validBall);
    o.insert("verdict"_L1, r.verdict);
    o.insert("passed"_L1, r.passed);
    o.insert("ending"_L1, runEndKey(r.ending));
    o.insert("host"_L1, r.host);
    o.insert("osUser"_L1, r.osUser);
    // An invalid time leaves the key out, and fromJson then gets an invalid time from the empty
    // string.
    if (r.taken.isValid())
        o.insert("taken"_L1, r.taken.toString(Qt::ISODate));
    o.insert("group"_L1, r.group);
    o.insert("positions"_L1, positions);
    if (!r.questions.empty()) {
        QJsonArray questions;
        for (const JournalQuestion &q : r.questions) {
            QJsonObject item;
            item.insert("index"_L1, q.index);
            item.insert("text"_L1, q.text);
            item.insert("answers"_L1, QJsonArray::fromStringList(q.answers));
            item.insert("right"_L1, q.right);
            questions.append(item);
        }
        o.insert("questions"_L1, questions);
    }
    return o;
}

bool fromJson(const QJsonObject &o, JournalRecord *out) {
    JournalRecord r;
    r.uid = o.value("uid"_L1).toString();
    // A uid and a known ending are the two requirements. Other missing keys fall back to empty,
    // zero or invalid values, and a refusal leaves *out untouched because r is filled first.
    if (r.uid.isEmpty() || !runEndFromKey(o.value("ending"_L1).toString(), &r.ending))
        return false;
    r.student = o.value("student"_L1).toString();
    r.baseName = o.value("baseName"_L1).toString();
    r.baseDescription = o.value("baseDescription"_L1).toString();
    r.basePath = o.value("basePath"_L1).toString();
    r.baseSha256 = o.value("baseSha256"_L1).toString();
    r.started = QDateTime::fromString(o.value("started"_L1).toString(), Qt::ISODate);
    r.ended = QDateTime::fromString(o.value("ended"_L1).toString(), Qt::ISODate);
    r.elapsedSeconds = o.value("elapsedSeconds"_L1).toInteger();
    r.questionCount = o.value("questionCount"_L1).toInt();
    r.answered = o.value("answered"_L1).toInt();
    r.right = o.value("right"_L1).toInt();
    r.wrong = o.value("wrong"_L1).toInt();
    // A null grade reads as 0, the same value sanitizedRecord sets for a record that was not
    // evaluated.
    r.grade = o.value("grade"_L1).toDouble();
    r.exactGrade = o.value("exactGrade"_L1).toDouble();
    r.ballSys = o.value("BallSys"_L1).toInt();
    r.validBall = o.value("ValidBall"_L1).toInt();
    r.verdict = o.value("verdict"_L1).toString();
    r.passed = o.value("passed"_L1).toBool();
    r.host = o.value("host"_L1).toString();
    r.osUser = o.value("osUser"_L1).toString();
    r.taken = QDateTime::fromString(o.value("taken"_L1).toString(), Qt::ISODate);
    r.group = o.value("group"_L1).toString();
    for (const QJsonValue &v : o.value("questions"_L1).toArray()) {
        const QJsonObject item = v.toObject();
        JournalQuestion q;
        q.index = item.value("index"_L1).toInt();
        q.text = item.value("text"_L1).toString();
        for (const QJsonValue &a : item.value("answers"_L1).toArray())
            q.answers << a.toString();
        // A missing right becomes -1 rather than the usual 0, which would read as an index.
        q.right = item.value("right"_L1).toInt(-1);
        r.questions.push_back(std::move(q));
    }
    for (const QJsonValue &v : o.value("positions"_L1).toArray()) {
        const QJsonObject p = v.toObject();
        // isDouble holds for whole JSON numbers too; null, text or a missing key gives -1.
        const QJsonValue answer = p.value("answer"_L1);
        r.positions.push_back({p.value("question"_L1).toInt(),
                               answer.isDouble() ? answer.toInt() : -1,
                               p.value("right"_L1).toBool()});
    }
    *out = std::move(r);
    return true;
}

} // namespace orvant
