/*
 * Carries results to the journal while the slow work stays off the caller's thread. Two Journal
 * objects are built on the same location and spool file: m_keeper puts records and run marks on
 * the disk before the caller goes on, and the Worker's own, on m_thread, delivers, reads and
 * removes. Work reaches the worker as queued lambdas, run in the order posted, and answers return
 * as queued calls that update the proxy's state and emit its signals. A run passes through
 * runBegun, runProgressed and record, tied together by m_runUid. The threads share the base
 * version, guarded by m_hashLock, and the closing flag.
 */
#include "run/journal_thread_proxy.h"

#include "base/base_file.h"
#include "base/file_save.h"
#include "journal/call_deadline.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QNetworkInformation>
#include <QPointer>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orvant {

// The uid, the moment taken, the group, the base's hash and the question texts are not set here;
// stamp and completed add them.
orvant::JournalRecord journalRecordOf(const Evaluation &e) {
    orvant::JournalRecord r;
    r.student = e.userName;
    r.baseName = e.baseName;
    r.baseDescription = e.description;
    r.basePath = e.baseFile;
    r.started = QDateTime(e.date, e.startTime);
    r.ended = QDateTime(e.date, e.endTime);
    // The date is the day of the start: a run past midnight ends on the day after.
    if (r.ended.isValid() && r.started.isValid() && r.ended < r.started)
        r.ended = r.ended.addDays(1);
    r.elapsedSeconds = e.elapsedSeconds;
    r.questionCount = e.count;
    // An evaluation may hold 0 or less for answered, and wrong follows it below zero; the journal
    // gets 0 instead.
    r.answered = std::max(0, e.answered);
    r.right = e.right;
    r.wrong = std::max(0, e.wrong);
    r.grade = e.grade;
    r.exactGrade = e.exactGrade;
    r.ballSys = e.ballSys;
    r.validBall = e.validBall;
    r.verdict = e.texts.verdict;
    r.passed = e.passed;
    r.ending = e.ending;
    if (!r.evaluated()) {
        // What was answered, without a grade: no evaluation took place.
        r.grade = 0;
        r.exactGrade = 0;
        r.verdict.clear();
        r.passed = false;
    }
    r.host = orvant::hostName();
    r.osUser = orvant::osUserName();
    // Only what was put before the student: the positions behind the one on screen when the
    // run was ended early were never shown.
    const std::size_t shown = std::size_t(orvant::shownCount(r));
    // shownCount works from the record, so this comes after its fields are filled; the smaller of
    // the two sizes keeps the copy inside e.positions.
    r.positions.assign(e.positions.begin(),
                       e.positions.begin() + std::ptrdiff_t(std::min(shown, e.positions.size())));
    return r;
}

// The index is the place in document.Base as handed over, so it agrees with the places in the file
// only for a document still in file order.
std::vector<orvant::JournalQuestion> journalQuestionsOf(const orvant::BaseDocument &document) {
    std::vector<orvant::JournalQuestion> out;
    out.reserve(document.Base.size());
    for (std::size_t i = 0; i < document.Base.size(); ++i) {
        const orvant::TDataBase &q = document.Base[i];
        orvant::JournalQuestion j;
        j.index = int(i);
        j.text = q.Quest.plainText();
        for (const orvant::TAnswer &a : q.Answers)
            j.answers << a.Answer.plainText();
        // A RightAnswer that points past the answers becomes -1, so it cannot be used as an index
        // by mistake.
        j.right = q.RightAnswer < q.Answers.size() ? int(q.RightAnswer) : -1;
        out.push_back(std::move(j));
    }
    return out;
}

namespace {

// Outlives the proxy: the destructor sets it when it gives up on the thread, and leftRunning reads
// it afterwards.
std::atomic<bool> g_leftRunning{false};

// The hash and the question texts of one reading of the file, so that they always belong to
// the same version; empty when it cannot be read.
JournalThreadProxy::BaseVersion readBaseVersion(const QString &fileName) {
    // The file name is set even when the reading fails, so an empty hash, not an empty name, is
    // the sign of failure that baseVersion tests.
    JournalThreadProxy::BaseVersion v;
    v.file = fileName;
    QFile file(fileName);
    // The size is tested before the reading, so an oversized file is never loaded into memory.
    if (!QFileInfo(fileName).isFile() || QFileInfo(fileName).size() > orvant::MaxBaseFileSize ||
        !file.open(QIODevice::ReadOnly))
        return v;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return v;
    v.hash =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    orvant::BaseDocument document;
    // A file that can be read but not loaded as a base keeps its hash and has no texts.
    if (orvant::loadBaseFromBytes(bytes, document))
        v.texts = journalQuestionsOf(document);
    return v;
}

} // namespace

// Lives on the journal's thread and owns the Journal there: its database connections are
// made and used on that thread only.
class JournalThreadProxy::Worker : public QObject {
public:
    Worker(QString location, QString spoolFile, std::shared_ptr<std::mutex> hashLock,
           std::shared_ptr<BaseVersion> version)
        : m_location(std::move(location))
        , m_spoolFile(std::move(spoolFile))
        , m_hashLock(std::move(hashLock))
        , m_version(std::move(version)) {}

    // The Journal is made at the first use, not in the constructor, because the constructor runs
    // on the proxy's side and not on the journal's thread.
    orvant::Journal &journal() {
        if (!m_journal)
            m_journal = std::make_unique<orvant::Journal>(m_location, m_spoolFile);
        return *m_journal;
    }
    // The connections are closed on the thread that made them.
    void close() { m_journal.reset(); }
    // Only the old Journal is dropped here; the next call of journal() builds one for the new
    // location with the same spool file.
    void setLocation(const QString &location) {
        m_location = location;
        m_journal.reset();
    }
    // The hash and the question texts of one reading of the file, so that they always
    // belong to the same version.
    void hashBase(const QString &fileName) {
        // The reading is done before the lock is taken, so baseVersion on the other thread waits
        // for a move at most and not for the disk.
        BaseVersion v = readBaseVersion(fileName);
        const std::lock_guard lock(*m_hashLock);
        *m_version = std::move(v);
    }

private:
    QString m_location;
    QString m_spoolFile;
    std::unique_ptr<orvant::Journal> m_journal;
    // Shared ownership: a worker left running after the proxy is destroyed still has a valid lock
    // and version to write to.
    std::shared_ptr<std::mutex> m_hashLock;
    std::shared_ptr<BaseVersion> m_version;
};

JournalThreadProxy::JournalThreadProxy(const QString &location, const QString &spoolFile,
                                       QObject *parent)
    : QObject(parent)
    , m_location(location)
    , m_spoolFile(spoolFile)
    , m_thread(new QThread)
    , m_keeper(std::make_unique<orvant::Journal>(location, spoolFile))
    , m_retry(new QTimer(this))
    , m_closing(std::make_shared<std::atomic<bool>>(false))
    , m_hashLock(std::make_shared<std::mutex>())
    , m_version(std::make_shared<BaseVersion>()) {
    // Made without a parent, since Qt does not move an object with a parent to another thread. The
    // thread has none either, so that the destructor can leave both behind.
    m_worker = new Worker(location, spoolFile, m_hashLock, m_version);
    m_thread->setObjectName(u"journal"_s);
    m_worker->moveToThread(m_thread);
    m_thread->start();

    m_retry->setObjectName(u"journalRetry"_s);
    // The timer is only set up here; noteOutcome and noteDelivery start it while records wait and
    // stop it when none do.
    m_retry->setInterval(60 * 1000);
    connect(m_retry, &QTimer::timeout, this, &JournalThreadProxy::deliver);
    // A network that comes back is tried at once, not at the next minute.
    if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance()) {
        // Where no network backend can be loaded this connection is not made, and a retry then
        // comes from the timer or a direct call of deliver.
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                &JournalThreadProxy::networkChanged);
    }
}

// m_waiting is the count last reported by the worker, so with nothing waiting a change of network
// posts no work. Site and Local are enough because a journal can lie on the local network.
void JournalThreadProxy::networkChanged(QNetworkInformation::Reachability r) {
    if (m_waiting > 0 && (r == QNetworkInformation::Reachability::Online ||
                          r == QNetworkInformation::Reachability::Site ||
                          r == QNetworkInformation::Reachability::Local))
        deliver();
}

JournalThreadProxy::~JournalThreadProxy() {
    // The flag goes up before the abort. Queued work that tests it then returns at once, instead
    // of starting a new long call as soon as the present one is cut short.
    m_closing->store(true);
    // Whatever a delivery waits for now is cut short; the records stay in the local store.
    orvant::abortJournalCalls();
    Worker *worker = m_worker;
    // Posted like other work, so it comes behind what is already queued. It captures the worker
    // and not the proxy, which may be gone when it runs.
    QMetaObject::invokeMethod(
        worker, [worker] { worker->close(); }, Qt::QueuedConnection);
    m_thread->quit();
    if (!m_thread->wait(QDeadlineTimer(closeWaitMs))) {
        // Stuck in a call no timeout reached: left to the end of the process.
        g_leftRunning.store(true);
        // Neither object is deleted on this path: destroying a QThread that still runs ends the
        // program, and the worker is still in use on it.
        return;
    }
    // The thread has finished, so nothing can be running in the worker when it is deleted from
    // here.
    delete m_worker;
    delete m_thread;
}

bool JournalThreadProxy::leftRunning() {
    return g_leftRunning.load();
}

// Returns at once; the work runs later on the journal's thread, one piece at a time. Lambdas given
// to it should capture the worker, the closing flag and copies of values, never a bare this,
// because a thread left running outlives the proxy.
template <typename F> void JournalThreadProxy::post(F &&work) {
    QMetaObject::invokeMethod(m_worker, std::forward<F>(work), Qt::QueuedConnection);
}

void JournalThreadProxy::setLocation(const QString &location) {
    m_location = location;
    m_keeper = std::make_unique<orvant::Journal>(location, m_spoolFile);
    // The count and the problem belonged to the old location. The deliver below is queued behind
    // the worker's change of location, so it already works on the new one and brings back a fresh
    // count.
    m_waiting = 0;
    m_problem.clear();
    Worker *worker = m_worker;
    post([worker, location] { worker->setLocation(location); });
    emit stateChanged();
    deliver();
}

// A mark already kept for a run is not touched here; record removes it when that run ends.
void JournalThreadProxy::setRecording(bool on) {
    if (m_recording == on)
        return;
    m_recording = on;
    emit stateChanged();
}

void JournalThreadProxy::setRetryInterval(int msecs) {
    m_retry->setInterval(msecs);
}

void JournalThreadProxy::baseOpenedFromMemory(const QString &source, const QString &hash,
                                              std::vector<orvant::JournalQuestion> texts) {
    // Held twice on purpose: a later hashBase may overwrite the shared version, but m_fromMemory
    // stays, and baseOpened does not read that source from the disk.
    m_fromMemory = {source, hash, std::move(texts)};
    const std::lock_guard lock(*m_hashLock);
    *m_version = m_fromMemory;
}

void JournalThreadProxy::baseOpened(const QString &fileName) {
    if (fileName.isEmpty() || (fileName == m_fromMemory.file && !m_fromMemory.hash.isEmpty()))
        return;
    Worker *worker = m_worker;
    // Read as soon as the base is opened, so the hash is usually ready when a run needs it. If two
    // files are opened in turn, the order of posting makes the later one stay.
    post([worker, fileName] { worker->hashBase(fileName); });
}

// Looks in three places in order: the version given from memory, the one read by the worker, then
// the file itself on the calling thread.
JournalThreadProxy::BaseVersion JournalThreadProxy::baseVersion(const QString &fileName) {
    if (fileName.isEmpty())
        return {};
    if (fileName == m_fromMemory.file && !m_fromMemory.hash.isEmpty())
        return m_fromMemory;
    {
        // The name is compared because the shared version may still be that of the base opened
        // before. The block ends the lock before the slow reading below, and the version is
        // returned as a copy.
        const std::lock_guard lock(*m_hashLock);
        if (m_version->file == fileName && !m_version->hash.isEmpty())
            return *m_version;
    }
    // Not read yet on the journal's thread (a run shorter than the reading): read here.
    return readBaseVersion(fileName);
}

void JournalThreadProxy::record(const Evaluation &evaluation) {
    record(journalRecordOf(evaluation));
}

// Fills only what is empty, so calling it again, as record and then completed do, keeps the first
// uid and moment.
void JournalThreadProxy::stamp(orvant::JournalRecord &r) const {
    if (r.uid.isEmpty())
        r.uid = orvant::newRecordUid();
    // The moment the result is shown, not when the journal's thread comes to it.
    if (!r.taken.isValid())
        r.taken = orvant::journalTime(QDateTime::currentDateTime());
    if (r.group.isEmpty())
        r.group = m_group;
}

orvant::JournalRecord JournalThreadProxy::completed(const orvant::JournalRecord &given) {
    orvant::JournalRecord r = given;
    stamp(r);
    if (r.baseSha256.isEmpty() || r.questions.empty()) {
        const BaseVersion version = baseVersion(r.basePath);
        if (r.baseSha256.isEmpty())
            r.baseSha256 = version.hash;
        // Texts are taken only from the version the hash names. If the record came with one hash
        // and the file now has another, questions stays empty rather than describe a different
        // base.
        if (r.questions.empty() && r.baseSha256 == version.hash)
            r.questions = version.texts;
    }
    return r;
}

void JournalThreadProxy::runBegun(const Evaluation &sofar) {
    // A uid still set here means the previous run never reached record, so its mark is dropped
    // before a new one is made.
    if (!m_runUid.isEmpty())
        m_keeper->dropRunMark(m_runUid);
    m_runUid.clear();
    if (!m_recording)
        return;
    orvant::JournalRecord r = journalRecordOf(sofar);
    // The mark is written as an interrupted result from the start, so it already has the right
    // ending if the program stops before record is called.
    r.ending = orvant::RunEnd::Interrupted;
    r = completed(r);
    // On the disk before the student sees the first question, like a result before it is
    // shown; a mark that cannot be kept leaves the run without one, and its end is
    // recorded as usual.
    if (m_keeper->markRun(r)) {
        // Set only when the mark was kept; an empty m_runUid makes runProgressed do nothing. The
        // hash and group are remembered too, so they stay as they were at the start.
        m_runUid = r.uid;
        m_runVersion = r.baseSha256;
        m_runGroup = r.group;
    }
}

void JournalThreadProxy::runProgressed(const Evaluation &sofar) {
    if (m_runUid.isEmpty())
        return;
    orvant::JournalRecord r = journalRecordOf(sofar);
    r.uid = m_runUid;
    r.ending = orvant::RunEnd::Interrupted;
    // Taken from the start of the run instead of through completed, so no answer causes the base
    // to be read again.
    r.baseSha256 = m_runVersion;
    r.group = m_runGroup;
    Worker *worker = m_worker;
    std::shared_ptr<std::atomic<bool>> closing = m_closing;
    // Off the window's thread: a mark a few answers behind only loses those answers, and the
    // end of the run removes it whatever it holds.
    post([worker, r, closing] {
        if (!closing->load())
            worker->journal().updateRunMark(r);
    });
}

// Runs on the worker, as it may find marks on the disk left by an earlier run of the program;
// changed is emitted only when something was recovered.
void JournalThreadProxy::recoverInterrupted() {
    Worker *worker = m_worker;
    QPointer<JournalThreadProxy> self(this);
    std::shared_ptr<std::atomic<bool>> closing = m_closing;
    post([worker, self, closing] {
        if (closing->load())
            return;
        if (worker->journal().recoverInterrupted() > 0)
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self)
                        emit self->changed();
                },
                Qt::QueuedConnection);
    });
}

void JournalThreadProxy::record(const orvant::JournalRecord &given) {
    orvant::JournalRecord r = given;
    // The result of the run whose mark is kept: the same uid, and the mark goes with it.
    const bool endsRun = !m_runUid.isEmpty();
    if (endsRun)
        r.uid = m_runUid;
    // Cleared at once, so a second record gets a uid of its own and a late runProgressed posts
    // nothing.
    m_runUid.clear();
    stamp(r);
    if (!m_recording) {
        // Recording was switched off during the run: its mark goes, nothing is written.
        if (endsRun)
            m_keeper->dropRunMark(r.uid);
        // The row lives in m_unrecorded, in memory only, and remove looks for it there first. Its
        // state reads Waiting, but this path posts nothing to the worker.
        orvant::JournalRow row{r, false, orvant::JournalRow::State::Waiting, {}};
        row.record.positions.clear();
        row.record.started = orvant::journalTime(row.record.started);
        m_unrecorded.push_back(std::move(row));
        emit changed();
        return;
    }
    r = completed(r);
    // On the disk before the caller shows the result: nothing a student has seen exists
    // only in this program's memory.
    const orvant::RecordOutcome kept = m_keeper->keep(r, endsRun);
    if (kept.place == orvant::RecordPlace::Lost) {
        m_problem = kept.message;
        emit stateChanged();
    }
    Worker *worker = m_worker;
    QPointer<JournalThreadProxy> self(this);
    std::shared_ptr<std::atomic<bool>> closing = m_closing;
    post([worker, self, r, closing]() mutable {
        if (closing->load())
            return;
        // Kept already (and its mark gone with it): this delivers.
        const orvant::RecordOutcome outcome = worker->journal().record(r);
        // Counted on the worker right after the attempt and sent back with the outcome, so the two
        // describe the same moment.
        const int waiting = worker->journal().waitingCount();
        QMetaObject::invokeMethod(
            self,
            [self, outcome, r, waiting] {
                if (!self)
                    return;
                // Must come before noteOutcome, which starts or stops the retry timer by this
                // count; noteDelivery sets the count itself.
                self->m_waiting = waiting;
                self->noteOutcome(outcome, r);
                emit self->recorded(outcome);
                emit self->changed();
            },
            Qt::QueuedConnection);
    });
}

void JournalThreadProxy::noteOutcome(const orvant::RecordOutcome &outcome,
                                     const orvant::JournalRecord &record) {
    if (outcome.place == orvant::RecordPlace::Lost) {
        orvant::JournalRecord r = orvant::sanitizedRecord(record);
        r.uid = outcome.uid;
        // One entry for each uid, so a result reported lost twice appears once in the file written
        // by saveLost.
        if (std::none_of(m_lost.begin(), m_lost.end(),
                         [&](const orvant::JournalRecord &l) { return l.uid == r.uid; }))
            m_lost.push_back(r);
    }
    // Only a record that reached the journal clears the problem; one kept elsewhere shows the
    // message that came with it.
    m_problem = outcome.place == orvant::RecordPlace::Journal ? QString() : outcome.message;
    // Starting a timer that already runs begins its interval anew, so the next try is a full
    // interval after the latest outcome.
    if (m_waiting > 0)
        m_retry->start();
    else
        m_retry->stop();
    emit stateChanged();
}

void JournalThreadProxy::noteDelivery(const orvant::Delivery &delivery) {
    m_waiting = delivery.waiting;
    // Records still waiting without a message leave the earlier problem in place, so its reason
    // remains visible: with waiting at 2 and an empty message, neither branch applies.
    if (delivery.waiting == 0 && delivery.message.isEmpty())
        m_problem.clear();
    else if (!delivery.message.isEmpty())
        m_problem = delivery.message;
    if (m_waiting > 0)
        m_retry->start();
    else
        m_retry->stop();
    emit stateChanged();
}

// One state is shown, the first that applies: recording off, then lost results, then waiting ones.
// A lost result therefore hides the count of those waiting, which stateDetails still gives.
QString JournalThreadProxy::stateText() const {
    if (!m_recording)
        return u"Результаты не записываются: в настройках снят флажок «Автоматически сохранять "
               u"при выходе результаты на диск»."_s;
    if (!m_lost.empty())
        return u"Результат не сохранён: сохраните его в файл из таблицы результатов."_s;
    if (m_waiting > 0)
        return u"Журнал недоступен: результатов ждут передачи — %1."_s.arg(m_waiting);
    return u"Результаты записываются в журнал %1."_s.arg(m_keeper->displayName());
}

QString JournalThreadProxy::stateDetails() const {
    QString text = u"Журнал результатов: %1.\nРезультаты хранятся на этом компьютере в %2, "
                   u"пока журнал их не получит."_s.arg(m_keeper->displayName(), m_spoolFile);
    if (!m_recording)
        text += u"\nЗапись результатов отключена в настройках программы."_s;
    // The sentence promises a retry every minute in fixed words. It matches the interval set in
    // the constructor and does not follow setRetryInterval, so change them together.
    if (m_waiting > 0)
        text +=
            u"\nЖдут передачи: %1; программа повторяет передачу каждую минуту."_s.arg(m_waiting);
    if (!m_problem.isEmpty())
        text += u'\n' + m_problem;
    return text;
}

// Writes the lost records as one JSON array and leaves m_lost as it is, so they can be saved again
// under another name.
orvant::Status JournalThreadProxy::saveLost(const QString &fileName) const {
    QJsonArray array;
    for (const orvant::JournalRecord &r : m_lost)
        array.append(orvant::toJson(r));
    const orvant::Status saved = orvant::saveFile(
        fileName, QJsonDocument(array).toJson(QJsonDocument::Indented), orvant::SaveMode::Replace);
    if (!saved)
        return orvant::Status::failure(
            saved.code(),
            u"Не удалось сохранить результат в %1: %2."_s.arg(fileName, saved.message()));
    return orvant::Status();
}

// Called by the timer, by networkChanged and by setLocation. Calls may pile up, but they run one
// after another, each working on what the one before it left.
void JournalThreadProxy::deliver() {
    Worker *worker = m_worker;
    QPointer<JournalThreadProxy> self(this);
    std::shared_ptr<std::atomic<bool>> closing = m_closing;
    post([worker, self, closing] {
        if (closing->load())
            return;
        const orvant::Delivery delivery = worker->journal().deliver();
        QMetaObject::invokeMethod(
            self,
            [self, delivery] {
                if (!self)
                    return;
                self->noteDelivery(delivery);
                emit self->delivered(delivery);
                // A try that moved nothing still updates the state, but does not emit changed, so
                // a retry in vain gives listeners no cause to read the rows again.
                if (delivery.delivered > 0 || delivery.setAside > 0)
                    emit self->changed();
            },
            Qt::QueuedConnection);
    });
}

void JournalThreadProxy::readRows() {
    Worker *worker = m_worker;
    QPointer<JournalThreadProxy> self(this);
    std::shared_ptr<std::atomic<bool>> closing = m_closing;
    post([worker, self, closing] {
        if (closing->load())
            return;
        // The table shows every attempt, those without an evaluation with their ending.
        orvant::JournalFilter every;
        every.withUnevaluated = true;
        // Queued behind earlier work, so a record posted before this call has been handled by
        // then. Rows held in m_unrecorded are not among these.
        const orvant::JournalRows rows = worker->journal().rows(every);
        QMetaObject::invokeMethod(
            self,
            [self, rows] {
                if (self)
                    emit self->rowsRead(rows);
            },
            Qt::QueuedConnection);
    });
}
// work runs on the journal's thread, so it must not touch widgets, and must not keep the Journal
// reference, which setLocation invalidates. done runs on the proxy's thread, and not at all once
// closing has begun.
void JournalThreadProxy::call(std::function<void(orvant::Journal &)> work,
                              std::function<void()> done) {
    Worker *worker = m_worker;
    QPointer<JournalThreadProxy> self(this);
    std::shared_ptr<std::atomic<bool>> closing = m_closing;
    post([worker, self, closing, work = std::move(work), done = std::move(done)] {
        if (closing->load())
            return;
        work(worker->journal());
        // Tested again because the work may have taken long enough for the destructor to start
        // meanwhile.
        if (closing->load())
            return;
        QMetaObject::invokeMethod(
            self,
            [self, done] {
                if (self)
                    done();
            },
            Qt::QueuedConnection);
    });
}

void JournalThreadProxy::remove(const QStringList &uids) {
    remove(uids, {});
}

void JournalThreadProxy::remove(const QStringList &uids, const std::vector<qint64> &rows) {
    QStringList inJournal;
    // Each uid is tried first among the rows held in memory. If the size did not change, no row
    // had it, and it is left for the journal.
    for (const QString &uid : uids) {
        const auto before = m_unrecorded.size();
        std::erase_if(m_unrecorded,
                      [&](const orvant::JournalRow &row) { return row.record.uid == uid; });
        if (m_unrecorded.size() == before)
            inJournal << uid;
    }
    // When memory held all that was asked for, both signals are emitted before this method
    // returns; otherwise they come later, from the worker's answer.
    if (inJournal.isEmpty() && rows.empty()) {
        emit removed(true, QString());
        emit changed();
        return;
    }
    Worker *worker = m_worker;
    QPointer<JournalThreadProxy> self(this);
    post([worker, self, inJournal, rows] {
        const orvant::Status status = worker->journal().remove(inJournal, rows);
        const bool ok = status.ok();
        const QString message = status.message();
        QMetaObject::invokeMethod(
            self,
            [self, ok, message] {
                if (!self)
                    return;
                emit self->removed(ok, message);
                emit self->changed();
            },
            Qt::QueuedConnection);
    });
}

// Called on the journal's own thread, the blocking call below would wait for itself for ever,
// hence the early return.
void JournalThreadProxy::waitForIdle() {
    if (QThread::currentThread() == m_thread)
        return;
    // An empty call that blocks until its turn comes, by which time the work queued before it is
    // done. Work posted by the handlers of the answers delivered next is not waited for.
    QMetaObject::invokeMethod(
        m_worker, [] {}, Qt::BlockingQueuedConnection);
    // The answers the work posted back to this thread.
    QCoreApplication::sendPostedEvents(this);
}

} // namespace orvant
