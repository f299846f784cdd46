#pragma once

#include "journal/run_end.h"
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace orvant {

// One position of a run: which question of the file stood there, what was chosen, and
// whether that was right.
struct JournalPosition {
    int questionIndex = 0; // zero-based place of the question in the base file
    int answer = -1;       // zero-based answer chosen; -1 when none was
    bool right = false;
};

// What the journal itself noted when a record reached it: its own clock, and, for a
// PostgreSQL journal, the role the station connected as and the address it came from. The
// station neither sends nor can set these, so two records with the same content are equal
// whatever their arrival.
struct JournalArrival {
    QDateTime received; // invalid for a record not yet (or before this was kept) in a journal
    QString role;
    QString address; // empty for a local socket or a SQLite file
    qint64 row = 0;  // the record's row id in the journal it was listed from

    bool operator==(const JournalArrival &) const { return true; }
};

// One question of a base version as the journal keeps its text, so that figures can name
// the question and follow it by its text through edits that move it.
struct JournalQuestion {
    int index = 0;       // zero-based place in the base file
    QString text;        // plain text of the question
    QStringList answers; // plain texts of its answers, in file order
    int right = -1;      // zero-based right answer; -1 when none is

    bool operator==(const JournalQuestion &) const = default;
};

// One evaluation as the journal keeps it. The caller fills everything but uid, which the
// journal gives a record that has none; the uid is what makes a delivery happen only once.
struct JournalRecord {
    QString uid;
    QString student;
    QString baseName;
    QString baseDescription;
    QString basePath;
    QString baseSha256; // lower-case hex of the base file's bytes
    QDateTime started;  // local time with its offset from UTC
    QDateTime ended;
    qint64 elapsedSeconds = 0;
    int questionCount = 0; // N
    int answered = 0;
    int right = 0;
    int wrong = 0;
    // A run that ended without an evaluation (see evaluated()) has no grade: grade and
    // exactGrade are 0, verdict is empty and passed false.
    double grade = 0;      // as the evaluation stored it
    double exactGrade = 0; // right × BallSys ÷ N
    int ballSys = 0;
    int validBall = 0;
    QString verdict; // "УСПЕШНО!" or "НЕ УСПЕШНО!"
    bool passed = false;
    RunEnd ending = RunEnd::AllAnswered;
    QString host;
    QString osUser;
    // When the station made the record (the result was shown), by its own clock with its
    // offset; invalid in records of older programs.
    QDateTime taken;
    QString group; // the station's class or group ("Класс (группа)"), may be empty
    std::vector<JournalPosition> positions;
    // The texts of every question of the base version, sent along so that the journal
    // knows them; stored once per version and never returned by listings.
    std::vector<JournalQuestion> questions;
    JournalArrival arrival; // filled by listings only

    // Whether the run ended in an evaluation and so carries a grade.
    bool evaluated() const { return isEvaluated(ending); }

    bool operator==(const JournalRecord &) const = default;
};

inline bool operator==(const JournalPosition &a, const JournalPosition &b) {
    return a.questionIndex == b.questionIndex && a.answer == b.answer && a.right == b.right;
}

// The longest text, in characters, each field of a record may hold: what every journal
// takes. Longer texts are cut when a record is kept.
struct JournalLimits {
    static constexpr int uid = 64;
    static constexpr int student = 200;
    static constexpr int baseName = 500;
    static constexpr int baseDescription = 2000;
    static constexpr int basePath = 4096;
    static constexpr int baseSha256 = 64;
    static constexpr int verdict = 100;
    static constexpr int host = 255;
    static constexpr int osUser = 255;
    static constexpr int positions = 100000;
};

// The record as every journal can take it: NULs (which PostgreSQL refuses in any text)
// removed from its texts and each text cut to its limit; a record without an evaluation
// without any grade or verdict.
JournalRecord sanitizedRecord(const JournalRecord &record);
// A record that reached its journal this long after it was taken waited in a station's
// local store on the way.
inline constexpr qint64 LateArrivalSeconds = 120;
// Seconds from taking the record to its arrival in the journal (negative when the station's
// clock is ahead of the journal's); false when either time is unknown.
bool arrivalDelay(const JournalRecord &record, qint64 *seconds);

// How many positions of the run were put before the student: all those evaluated, and for a
// run ended early (Esc, time-up, or any end without an evaluation) also the one on screen then.
// Positions behind it were never shown, so they are neither asked nor unanswered.
int shownCount(const JournalRecord &record);

// The names a run's end is stored under ("all", "time", "esc", "closed", "other-base",
// "reset", "interrupted"), and its Russian text for tables.
QString runEndKey(RunEnd end);
bool runEndFromKey(const QString &key, RunEnd *end);
QString runEndText(RunEnd end);

// A figure as the result window and the journal's table show it whole ("%1.f"): no decimals,
// from 18 significant digits, halves away from zero, never "-0".
QString formatFixed0(double value);

// A span of time as the result window, its table and the journal's exports show it, and as a
// countdown shows what remains: "H:mm:ss", hours not cut at 23; 0:00:00 for seconds <= 0.
QString durationText(qint64 seconds);

// A fresh record uid.
QString newRecordUid();
// SHA-256 of the file's bytes as lower-case hex; empty when it cannot be read.
QString fileSha256(const QString &fileName);
// This computer's name and the operating-system user running us.
QString hostName();
QString osUserName();
// Start and end times with a whole-second precision and the local offset, as stored.
QDateTime journalTime(const QDateTime &time);

// The record as JSON (the spool keeps records so, and otbtool prints them) and back; false
// when the object is not a record. A record without an evaluation has "grade" and
// "exactGrade" null.
QJsonObject toJson(const JournalRecord &record);
bool fromJson(const QJsonObject &object, JournalRecord *record);

} // namespace orvant
