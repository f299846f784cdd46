/*
 * Turns a finished test into a journal record and runs all work on the results journal on a
 * separate thread. The caller's side keeps settings and unrecorded rows; the worker keeps the open
 * journal and the hash and texts of the base file read last. Requests travel as queued calls, so
 * they run in the order posted, and answers are queued back to the object's own thread and emitted
 * as signals. A base opened before its run is recorded has therefore been hashed by the time the
 * record needs it. The two sides share no fields: lambdas carry copies, and worker fields must be
 * touched only from posted work.
 */
#include "results_journal.h"

#include "base_file.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

orvant::JournalRecord JournalRecordOf(const Evaluation &e) {
    orvant::JournalRecord r;
    r.student = e.userName;
    r.baseName = e.baseName;
    r.baseDescription = e.description;
    r.basePath = e.baseFile;
    r.started = QDateTime(e.date, e.startTime);
    // Built on the start's date, so a run from 23:50 to 00:10 first seems to end 23 h 40 min
    // before it began; the added day makes it 20 minutes long.
    r.ended = QDateTime(e.date, e.endTime);
    // The date is the day of the start: a run past midnight ends on the day after.
    if (r.ended.isValid() && r.started.isValid() && r.ended < r.started)
        r.ended = r.ended.addDays(1);
    r.elapsedSeconds = e.elapsedSeconds;
    r.questionCount = e.count;
    // A negative count is stored as 0.
    r.answered = std::max(0, e.answered);
    r.right = e.right;
    r.wrong = std::max(0, e.wrong);
    r.grade = e.grade;
    // The unrounded share of the scale: 17 right of 20 with ballSys 5 gives 4.25. The cast comes
    // first so that the division is not done in integers, and a test without questions gets 0.
    r.exactGrade = e.count > 0 ? double(e.right) * e.ballSys / e.count : 0.0;
    r.ballSys = e.ballSys;
    r.validBall = e.validBall;
    r.verdict = e.texts.verdict;
    r.passed = e.passed;
    r.ending = e.ending;
    r.host = orvant::hostName();
    r.osUser = orvant::osUserName();
    // Only what was put before the student: the positions behind the one on screen when the
    // run was ended early were never shown.
    const std::size_t shown = std::size_t(orvant::shownCount(r));
    // Bounded by both numbers, as the evaluation may hold fewer positions than the count of those
    // shown.
    for (std::size_t i = 0; i < e.positions.size() && i < shown; ++i) {
        const PositionAnswer &p = e.positions[i];
        r.positions.push_back({p.questionIndex, p.chosen, p.right});
    }
    return r;
}

std::vector<orvant::JournalQuestion> JournalQuestionsOf(const orvant::BaseDocument &document) {
    std::vector<orvant::JournalQuestion> out;
    out.reserve(document.Base.size());
    for (std::size_t i = 0; i < document.Base.size(); ++i) {
        const orvant::TDataBase &q = document.Base[i];
        orvant::JournalQuestion j;
        j.index = int(i);
        j.text = q.Quest.plainText();
        for (const orvant::TAnswer &a : q.Answers)
            j.answers << a.Answer.plainText();
        // An index outside the answers becomes -1: with 4 answers, 0 to 3 are kept and 4 turns
        // into -1.
        j.right = q.RightAnswer < q.Answers.size() ? int(q.RightAnswer) : -1;
        out.push_back(std::move(j));
    }
    return out;
}

// Lives on the journal's thread and owns the Journal there: its database connections are
// made and used on that thread only.
class ResultsJournal::Worker : public QObject {
public:
    Worker(QString location, QString spoolFile)
        : m_location(std::move(location))
        , m_spoolFile(std::move(spoolFile)) {}

    // Created on first use rather than in the constructor, which runs on the caller's thread. Call
    // it only from posted work.
    orvant::Journal &journal() {
        if (!m_journal)
            m_journal = std::make_unique<orvant::Journal>(m_location, m_spoolFile);
        return *m_journal;
    }
    // The connections are closed on the thread that made them.
    void close() { m_journal.reset(); }
    // Only drops the open journal; the next journal() call makes one for the new location with the
    // same spool file.
    void setLocation(const QString &location) {
        m_location = location;
        m_journal.reset();
    }
    // The hash and the question texts of one reading of the file, so that they always
    // belong to the same version.
    void hashBase(const QString &fileName) {
        // The name is stored before anything can fail, so a failed reading is remembered too:
        // hashOf() then returns an empty hash for that name without trying again until hashBase()
        // is called anew or another file takes its place.
        m_hashedFile = fileName;
        m_hash.clear();
        m_texts.clear();
        QFile file(fileName);
        if (!QFileInfo(fileName).isFile() || QFileInfo(fileName).size() > orvant::MaxBaseFileSize ||
            !file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return;
        m_hash = QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        // The hash stays even when the bytes do not load as a base; only the texts are then empty.
        orvant::BaseDocument document;
        if (orvant::LoadBaseFromBytes(bytes, document))
            m_texts = JournalQuestionsOf(document);
    }
    // The cache goes by name alone. A file changed on disk keeps its earlier hash until hashBase()
    // reads it again, which baseOpened() brings about at each opening.
    QString hashOf(const QString &fileName) {
        if (fileName.isEmpty())
            return {};
        if (fileName != m_hashedFile)
            hashBase(fileName);
        return m_hash;
    }
    // The reference is to the cache itself and its contents change with the next hashBase(), so
    // copy what must last.
    const std::vector<orvant::JournalQuestion> &textsOf(const QString &fileName) {
        hashOf(fileName);
        return m_texts;
    }

private:
    QString m_location;
    QString m_spoolFile;
    std::unique_ptr<orvant::Journal> m_journal;
    QString m_hashedFile;
    QString m_hash;
    std::vector<orvant::JournalQuestion> m_texts;
};

ResultsJournal::ResultsJournal(const QString &location, const QString &spoolFile, QObject *parent)
    : QObject(parent)
    , m_location(location)
    , m_spoolFile(spoolFile)
    , m_thread(new QThread)
    , m_worker(new Worker(location, spoolFile)) {
    m_thread->setObjectName(u"journal"_s);
    // Qt refuses to move an object that has a parent, so the worker is made without one and
    // deleted by hand in the destructor.
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

// The blocking call queues behind all earlier work, so that work is finished and the journal
// closed before the thread is told to quit. The worker is deleted only after wait(), when nothing
// can run on it any more. Destroying this object from the journal's own thread would deadlock.
ResultsJournal::~ResultsJournal() {
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

template <typename F> void ResultsJournal::post(F &&work) {
    QMetaObject::invokeMethod(m_worker, std::forward<F>(work), Qt::QueuedConnection);
}

// Results posted before this call still go to the old journal, since the change waits its turn in
// the same queue.
void ResultsJournal::setLocation(const QString &location) {
    m_location = location;
    Worker *worker = m_worker;
    post([worker, location] { worker->setLocation(location); });
}

void ResultsJournal::setRecording(bool on) {
    m_recording = on;
}

void ResultsJournal::baseOpened(const QString &fileName) {
    if (fileName.isEmpty())
        return;
    Worker *worker = m_worker;
    post([worker, fileName] { worker->hashBase(fileName); });
}

void ResultsJournal::record(const Evaluation &evaluation) {
    record(JournalRecordOf(evaluation));
}

// Uid, time and group are settled here on the caller's thread, before the branch, so that
// unrecorded rows have a uid by which remove() can find them.
void ResultsJournal::record(const orvant::JournalRecord &given) {
    orvant::JournalRecord r = given;
    if (r.uid.isEmpty())
        r.uid = orvant::newRecordUid();
    // The moment the result is shown, not when the journal's thread comes to it.
    if (!r.taken.isValid())
        r.taken = orvant::journalTime(QDateTime::currentDateTime());
    if (r.group.isEmpty())
        r.group = m_group;
    // Kept in memory only: changed() is emitted at once, recorded() not at all.
    if (!m_recording) {
        orvant::JournalRow row{r, false};
        row.record.positions.clear();
        row.record.started = orvant::journalTime(row.record.started);
        m_unrecorded.push_back(std::move(row));
        emit changed();
        return;
    }
    Worker *worker = m_worker;
    QPointer<ResultsJournal> self(this);
    post([worker, self, r]() mutable {
        if (r.baseSha256.isEmpty())
            r.baseSha256 = worker->hashOf(r.basePath);
        // Texts are added only if the record's hash equals that of the cached file; a record that
        // came with the hash of another version goes without them.
        if (r.questions.empty() && r.baseSha256 == worker->hashOf(r.basePath))
            r.questions = worker->textsOf(r.basePath);
        const orvant::RecordOutcome outcome = worker->journal().record(r);
        QMetaObject::invokeMethod(
            self,
            [self, outcome] {
                if (!self)
                    return;
                emit self->recorded(outcome);
                emit self->changed();
            },
            Qt::QueuedConnection);
    });
}

void ResultsJournal::deliver() {
    Worker *worker = m_worker;
    QPointer<ResultsJournal> self(this);
    post([worker, self] {
        const orvant::Delivery delivery = worker->journal().deliver();
        QMetaObject::invokeMethod(
            self,
            [self, delivery] {
                if (!self)
                    return;
                emit self->delivered(delivery);
                // With nothing delivered the table's rows are the same, so only delivered() is
                // emitted.
                if (delivery.delivered > 0)
                    emit self->changed();
            },
            Qt::QueuedConnection);
    });
}

void ResultsJournal::readRows() {
    Worker *worker = m_worker;
    QPointer<ResultsJournal> self(this);
    post([worker, self] {
        // No changed() follows a reading, so a slot that answers changed() with readRows() does
        // not set off an endless round.
        const orvant::JournalRows rows = worker->journal().rows();
        QMetaObject::invokeMethod(
            self,
            [self, rows] {
                if (self)
                    emit self->rowsRead(rows);
            },
            Qt::QueuedConnection);
    });
}

// Of three uids with one unrecorded, that one is erased here and the other two go to the worker.
// The erased row stays gone even if the journal then reports a failure.
void ResultsJournal::remove(const QStringList &uids) {
    QStringList inJournal;
    for (const QString &uid : uids) {
        const auto before = m_unrecorded.size();
        std::erase_if(m_unrecorded,
                      [&](const orvant::JournalRow &row) { return row.record.uid == uid; });
        // An unchanged size means that no unrecorded row had this uid, so it is left to the
        // journal.
        if (m_unrecorded.size() == before)
            inJournal << uid;
    }
    // Also reached with an empty list, which counts as success.
    if (inJournal.isEmpty()) {
        emit removed(true, QString());
        emit changed();
        return;
    }
    Worker *worker = m_worker;
    QPointer<ResultsJournal> self(this);
    post([worker, self, inJournal] {
        const orvant::Status status = worker->journal().remove(inJournal);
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

void ResultsJournal::waitForIdle() {
    // A blocking call from the journal's thread to itself would never return.
    if (QThread::currentThread() == m_thread)
        return;
    // The empty call does nothing but wait behind the work already queued.
    QMetaObject::invokeMethod(
        m_worker, [] {}, Qt::BlockingQueuedConnection);
    // The answers the work posted back to this thread.
    QCoreApplication::sendPostedEvents(this);
}
