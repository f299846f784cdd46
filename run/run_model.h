#pragma once

#include "base/base_model.h"
#include "rtf/status.h"
#include "run/evaluation.h"
#include "run/sys_utl.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvant {

// The record of a run: the marks, the question on screen and the start times.
struct RunState {
    // One entry per position of the run, plus a last one that stays 0.
    std::vector<std::uint8_t> Marks;
    int CurrentQuest = 0;
    // The clock of the day when the run began and when the question on screen was put up.
    QTime TestStartTime;
    QTime QuestStartTime;
    // The same moments on the monotonic clock; every time limit and the time taken are
    // counted from these, so setting the clock back or forth neither ends nor stretches a run.
    MonoTime TestStartInstant = 0;
    MonoTime QuestStartInstant = 0;
    // Those of the last evaluation: row r of the wrong-answer list shows the question at
    // position WrongQuestIndexes[r].toInt().
    QStringList WrongQuestIndexes;
    // The zero-based answer chosen at each position (-1: none), beside Marks; the journal's
    // item analysis needs the answer, not only whether it was right.
    std::vector<int> Chosen;
};

// The name the name window proposes until a student types another.
inline QString unknownStudentName() {
    return QStringLiteral("Неизвестный");
}

// Reads the date; tests replace it with one of their own.
using DateSource = std::function<QDate()>;

// One test run, without a window: the open base in the run's order of questions, the state
// of the run, the student's name, the countdowns over injected clocks and the evaluation.
// Each event of a run is a method; what it changes is signalled, and the windows show it.
class TestRunModel : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        NoBase,         // nothing to run yet
        WaitingForName, // a base is open, the name window is wanted, no run is on
        Running,        // a run is on
        ResetPending,   // a run is on and goes on, the name window is wanted again ("Сброс")
        Finished,       // the run is evaluated (or was dropped by quitting); no run is on
    };
    Q_ENUM(Phase)

    // A moment on both clocks.
    struct Moment {
        MonoTime instant = 0;
        QTime time;
    };

    // One tick of a countdown. limited is false when the base sets no such limit (the
    // label keeps its text); remaining may be 0 or less when the limit ran out.
    struct Countdown {
        bool limited = false;
        qint64 remaining = 0;
        bool expired() const { return limited && remaining <= 0; }
    };

    explicit TestRunModel(QObject *parent = nullptr);

    void setTimeSource(TimeSource source);
    void setMonotonicSource(MonotonicSource source);
    void setDateSource(DateSource source);
    // The draws of the shuffle; without them each shuffle takes a fresh seed from the clock.
    void setShuffleDraw(UniformDraw draw);
    QTime now() const;
    MonoTime monotonicNow() const;
    Moment moment() const;

    Phase phase() const { return m_phase; }
    // A run is on: from the name's acceptance to the evaluation.
    bool isRunning() const { return m_phase == Phase::Running || m_phase == Phase::ResetPending; }

    // Exam mode (the station's, or --exam): a run is taken under a real name, and while it is
    // on the program's other commands are locked and closing the window evaluates it.
    void setExam(bool on) { m_exam = on; }
    bool exam() const { return m_exam; }
    // Why name cannot begin a run, empty when it can: in exam mode a name without a letter
    // and the name window's "Неизвестный" are refused.
    QString nameRefusal(const QString &name) const;
    // Exam mode with a run on: no quitting, no other base, no settings and no results.
    bool commandsLocked() const { return m_exam && isRunning(); }

    // The file the open base was read from; empty when it came from elsewhere.
    const QString &baseFile() const { return m_baseFile; }
    // For each position of Base, the zero-based place of its question in the file: the
    // shuffles reorder Base, and the journal records questions by their place in the file.
    const std::vector<int> &fileOrder() const { return m_fileOrder; }

    // The open base; the order of Base is the run's order of questions.
    orvant::BaseDocument &document() { return m_document; }
    const orvant::BaseDocument &document() const { return m_document; }
    const RunState &state() const { return m_state; }
    // Empty until the first run begins.
    const QString &userName() const { return UserName; }
    // The number of questions a run asks (runCount).
    int count() const;
    // The last evaluation; none before the first.
    const std::optional<Evaluation> &evaluation() const { return m_evaluation; }

    // ---- Events.

    // Opens a base read elsewhere and runs start(). A base that cannot be tested is refused
    // (Status::Code::Refused, with the message for the user): document is left as it was and
    // nothing changes here. A run that is on ends without a result (runDropped), so the new
    // base's run starts clean. fileName: the file it was read from, may be empty.
    orvant::Status openBase(orvant::BaseDocument &&document, const QString &fileName = {});
    // "Начать" / "Сброс": zeroes the marks and the question, wants the name. Stops nothing:
    // a run that is on goes on (ResetPending), but what it answered until now is over and
    // on record (endedWithoutEvaluation with RunEnd::Reset).
    void start();
    // The name window closed: shuffles if the base asks for it, takes the name, and begins
    // the run at the current question, or afresh at the first when no run goes on. Both
    // start times are taken anew. Does nothing without a base or with a name nameRefusal()
    // refuses; returns whether the run began.
    bool acceptName(const QString &name);
    // The run's first question is on screen (putting a long one there takes time): both
    // start times are taken anew, so the countdowns start from now. Only while running.
    void startClocks();
    // "Далее" with the zero-based chosen answer (-1: none): records the mark, then shows
    // the next question or, on the last one, ends the run with FinishTest.
    void next(int chosen);
    // Esc: a run that is on ends at once; the question on screen does not count.
    void escape();
    // The program is ending: a run that is on ends without an evaluation
    // (endedWithoutEvaluation with RunEnd::Closed).
    void abandon();

    // The run that is on as far as it went, as an evaluation would take it with the question
    // on screen not counting (as Esc does), ended now by ending; it evaluates nothing and
    // changes nothing. What the records of runs without an evaluation are made of.
    Evaluation progress(RunEnd ending) const;
    // Whether the run that is on has answers not on record yet: from the name's acceptance
    // until its evaluation or an end without one. After "Сброс" the run goes on, but what it
    // had is on record.
    bool attemptOpen() const { return m_attemptOpen; }

    // A tick of the whole-test countdown, read on the monotonic clock now. When it has run
    // out, the expiry is pending from this moment: the per-question countdown holds until
    // confirmTimeUp().
    Countdown tickTest();
    // The expiry message was closed: the run it ran out on is evaluated, with the questions
    // answered before the expiry and the time taken up to it. A run that ended or was begun
    // anew meanwhile is left alone.
    void confirmTimeUp();
    // A tick of the per-question countdown; not limited while an expiry is pending. When it
    // has run out, the window presses "Далее" with the choice on screen.
    Countdown tickQuest();

    // Ends the run and evaluates it; endedAt: the moment it ended, now when not given.
    // Returns the evaluation, which stays until the next one.
    const Evaluation &FinishTest(RunEnd ending, std::optional<Moment> endedAt = std::nullopt);

signals:
    void phaseChanged(orvant::TestRunModel::Phase phase);
    // A base was opened (before the start that follows it).
    void baseOpened();
    // A run that was on ended without a result, because another base was opened: its
    // countdowns stop.
    void runDropped();
    // A run ended without an evaluation (the program closed, another base opened, "Сброс"):
    // what it had answered, each attempt once. No result window shows it.
    void endedWithoutEvaluation(const Evaluation &sofar);
    // The marks changed; the strip shows them.
    void marksChanged();
    // start(): the name window is wanted.
    void nameWanted();
    // acceptName(): a run began at state().CurrentQuest.
    void runBegun();
    // next(): the question at index is on screen now.
    void questionChanged(int index);
    // FinishTest(): the run is over; the evaluation stays valid until the next one.
    void finished(const orvant::Evaluation &evaluation);

private:
    void setPhase(Phase phase);
    void resetMarks();
    RunRecord runRecord(RunEnd ending, const Moment &end, int currentQuest) const;
    // Puts the open attempt on record without an evaluation, once.
    void endAttempt(RunEnd ending);
    void shuffle();

    orvant::BaseDocument m_document;
    QString m_baseFile;
    std::vector<int> m_fileOrder;
    RunState m_state;
    QString UserName;
    QDate m_startDate;
    Phase m_phase = Phase::NoBase;
    bool m_exam = false;
    std::optional<Evaluation> m_evaluation;
    TimeSource m_timeSource;
    MonotonicSource m_monotonicSource;
    DateSource m_dateSource;
    UniformDraw m_shuffleDraw;
    // Counts the runs begun, so that an expiry is not applied to a run begun after it.
    quint64 m_runSerial = 0;
    // A whole-test expiry whose message is open: when, and in which run.
    struct PendingExpiry {
        Moment at;
        quint64 serial = 0;
    };
    std::optional<PendingExpiry> m_timeUp;
    bool m_attemptOpen = false;
};

} // namespace orvant
