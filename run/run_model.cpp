#include "run/run_model.h"

using namespace Qt::StringLiterals;

#include <algorithm>
#include <numeric>
#include <utility>

namespace orvant {

TestRunModel::TestRunModel(QObject *parent)
    : QObject(parent)
    , m_timeSource([] { return QTime::currentTime(); })
    , m_monotonicSource(&monotonicClockNow)
    , m_dateSource([] { return QDate::currentDate(); }) {}

void TestRunModel::setTimeSource(TimeSource source) {
    m_timeSource = std::move(source);
}

void TestRunModel::setMonotonicSource(MonotonicSource source) {
    m_monotonicSource = std::move(source);
}

void TestRunModel::setDateSource(DateSource source) {
    m_dateSource = std::move(source);
}

void TestRunModel::setShuffleDraw(UniformDraw draw) {
    m_shuffleDraw = std::move(draw);
}

QTime TestRunModel::now() const {
    return m_timeSource();
}

MonoTime TestRunModel::monotonicNow() const {
    return m_monotonicSource();
}

TestRunModel::Moment TestRunModel::moment() const {
    return {monotonicNow(), now()};
}

int TestRunModel::count() const {
    return orvant::runCount(m_document);
}

void TestRunModel::setPhase(Phase phase) {
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit phaseChanged(phase);
}

void TestRunModel::resetMarks() {
    m_state.Marks.assign(static_cast<std::size_t>(count()) + 1, MarkNone);
    m_state.Chosen.assign(static_cast<std::size_t>(count()) + 1, -1);
    m_state.CurrentQuest = 0;
}

orvant::Status TestRunModel::openBase(orvant::BaseDocument &&document, const QString &fileName) {
    // A base the test program refuses (orvant::refusalsOf) is refused like a file that cannot
    // be read, and the base open before stays open.
    if (const QString refusal = orvant::refusalMessage(document); !refusal.isEmpty())
        return orvant::Status::failure(orvant::Status::Code::Refused, refusal);
    // The old run's countdowns would run on against its start times, end the new test and
    // record it under the old student's name: the run is dropped, as when quitting.
    if (isRunning()) {
        endAttempt(RunEnd::OtherBase);
        m_timeUp.reset();
        ++m_runSerial;
        setPhase(Phase::Finished);
        emit runDropped();
    }
    m_document = std::move(document);
    m_baseFile = fileName;
    m_fileOrder.resize(m_document.Base.size());
    std::iota(m_fileOrder.begin(), m_fileOrder.end(), 0);
    emit baseOpened();
    start();
    return {};
}

void TestRunModel::start() {
    if (isRunning())
        endAttempt(RunEnd::Reset);
    resetMarks();
    if (isRunning())
        setPhase(Phase::ResetPending);
    else if (!m_document.Base.empty())
        setPhase(Phase::WaitingForName);
    emit marksChanged();
    emit nameWanted();
}

QString TestRunModel::nameRefusal(const QString &name) const {
    if (!m_exam)
        return {};
    const QString given = name.simplified();
    const QString wanted =
        u"В режиме экзамена результат записывается под именем ученика: введите свои фамилию "
        u"и имя"_s;
    if (given.compare(unknownStudentName(), Qt::CaseInsensitive) == 0)
        return wanted + u" вместо «%1»."_s.arg(unknownStudentName());
    if (std::none_of(given.begin(), given.end(), [](QChar c) { return c.isLetter(); }))
        return wanted + u'.';
    return {};
}

bool TestRunModel::acceptName(const QString &name) {
    if (m_document.Base.empty() || !nameRefusal(name).isEmpty())
        return false;
    const int n = count();
    if (m_document.Header.Shuffle != 0)
        shuffle();
    UserName = name;
    // With no run on (after "Сброс", the run may have ended before the name window closed),
    // the test starts from the beginning with a clean strip; only a run that goes on keeps
    // its place.
    const int q = m_state.CurrentQuest;
    if (!isRunning() || q < 0 || q >= n || m_state.Marks.size() != static_cast<std::size_t>(n) + 1)
        resetMarks();
    m_state.TestStartTime = now();
    m_state.QuestStartTime = now();
    m_state.TestStartInstant = monotonicNow();
    m_state.QuestStartInstant = monotonicNow();
    m_startDate = m_dateSource();
    ++m_runSerial;
    m_attemptOpen = true;
    setPhase(Phase::Running);
    emit runBegun();
    return true;
}

void TestRunModel::startClocks() {
    if (m_phase != Phase::Running)
        return;
    m_state.TestStartTime = now();
    m_state.QuestStartTime = now();
    m_state.TestStartInstant = monotonicNow();
    m_state.QuestStartInstant = monotonicNow();
}

// One order for the questions and their places in the file, so that each position still knows
// which question of the file it holds.
void TestRunModel::shuffle() {
    const std::vector<quint32> order =
        shuffledOrder(static_cast<quint32>(m_document.Base.size()),
                      m_shuffleDraw ? m_shuffleDraw : clockSeededDraw());
    applyOrder(m_document.Base, order);
    applyOrder(m_fileOrder, order);
}

void TestRunModel::next(int chosen) {
    const int n = count();
    const int q = m_state.CurrentQuest;
    if (q < 0 || q >= n || static_cast<std::size_t>(q) >= m_state.Marks.size())
        return;
    const orvant::TDataBase &question = m_document.Base[static_cast<std::size_t>(q)];
    m_state.Marks[static_cast<std::size_t>(q)] =
        chosen != -1 && chosen == question.RightAnswer ? MarkRight : MarkWrong;
    if (static_cast<std::size_t>(q) < m_state.Chosen.size())
        m_state.Chosen[static_cast<std::size_t>(q)] = chosen;
    emit marksChanged();
    if (q == n - 1) {
        FinishTest(RunEnd::AllAnswered);
        return;
    }
    ++m_state.CurrentQuest;
    emit questionChanged(m_state.CurrentQuest);
    // Read after the new question is on screen.
    m_state.QuestStartTime = now();
    m_state.QuestStartInstant = monotonicNow();
}

void TestRunModel::escape() {
    if (!isRunning())
        return;
    --m_state.CurrentQuest;
    FinishTest(RunEnd::Escaped);
}

void TestRunModel::abandon() {
    if (!isRunning())
        return;
    endAttempt(RunEnd::Closed);
    setPhase(Phase::Finished);
}

void TestRunModel::endAttempt(RunEnd ending) {
    if (!m_attemptOpen)
        return;
    m_attemptOpen = false;
    emit endedWithoutEvaluation(progress(ending));
}

Evaluation TestRunModel::progress(RunEnd ending) const {
    // The question on screen is not answered: as Esc counts it.
    return evaluateRun(runRecord(ending, moment(), m_state.CurrentQuest - 1));
}

RunRecord TestRunModel::runRecord(RunEnd ending, const Moment &end, int currentQuest) const {
    RunRecord record;
    record.document = &m_document;
    record.marks = &m_state.Marks;
    record.chosen = &m_state.Chosen;
    record.fileOrder = &m_fileOrder;
    record.baseFile = m_baseFile;
    record.currentQuest = currentQuest;
    record.userName = UserName;
    record.date = m_startDate;
    record.startTime = m_state.TestStartTime;
    record.endTime = end.time;
    record.startInstant = m_state.TestStartInstant;
    record.endInstant = end.instant;
    record.ending = ending;
    return record;
}

TestRunModel::Countdown TestRunModel::tickTest() {
    const orvant::TBaseHeader &h = m_document.Header;
    const qint64 minutes = h.TimeAllMin;
    const qint64 seconds = h.TimeAllSec;
    // No run, no countdown: the start times are those of a run that is over.
    if (minutes + seconds <= 0 || !isRunning())
        return {};
    const Moment tick = moment();
    const qint64 remaining =
        60 * minutes + seconds - secondsBetween(m_state.TestStartInstant, tick.instant);
    if (remaining <= 0)
        m_timeUp = PendingExpiry{tick, m_runSerial};
    return {true, remaining};
}

void TestRunModel::confirmTimeUp() {
    if (!m_timeUp)
        return;
    const PendingExpiry expiry = *m_timeUp;
    m_timeUp.reset();
    if (!isRunning() || expiry.serial != m_runSerial)
        return;
    --m_state.CurrentQuest;
    // The time taken ends at the expiry, not when the student has read the message.
    FinishTest(RunEnd::TimeUp, expiry.at);
}

TestRunModel::Countdown TestRunModel::tickQuest() {
    // Held while the whole-test expiry is pending: it would otherwise go on pressing "Далее"
    // on questions nobody sees, and on the last one evaluate the run a second time.
    const qint64 limit = m_document.Header.TimeOne;
    if (limit <= 0 || m_timeUp || !isRunning())
        return {};
    return {true, limit - secondsBetween(m_state.QuestStartInstant, monotonicNow())};
}

const Evaluation &TestRunModel::FinishTest(RunEnd ending, std::optional<Moment> endedAt) {
    const Moment end = endedAt ? *endedAt : moment();
    m_attemptOpen = false;
    m_evaluation.emplace(evaluateRun(runRecord(ending, end, m_state.CurrentQuest)));
    m_state.WrongQuestIndexes = m_evaluation->WrongQuestIndexes;
    setPhase(Phase::Finished);
    emit finished(*m_evaluation);
    return *m_evaluation;
}

} // namespace orvant
