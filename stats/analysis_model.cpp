/*
 * Runs the journal readings on a dedicated thread and brings the results back to the model's own
 * thread as queued calls. A request goes through ask(), which either starts a reading or leaves it
 * in m_pending; startReading() sends copies of the selection, catalogue and fingerprint to
 * Worker::read(), and take() stores the result, or drops it when m_epoch has moved on. Because the
 * worker gets copies, the model's fields need no lock. Single runs and workbooks use the same
 * post(), but stay outside m_reading and m_pending, so they are neither joined nor dropped as
 * stale.
 */
#include "stats/analysis_model.h"

#include "stats/journal_xlsx.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <mutex>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// What changes whenever a record is added or deleted anywhere in the journal.
QString fingerprintOf(const JournalCatalogue &c) {
    // The run count goes in together with the last time, since a count alone would miss one record
    // deleted and another added between two looks.
    QString f;
    for (const JournalCatalogue::Version &v : c.versions)
        f +=
            u"%1|%2|%3|%4;"_s.arg(v.sha256, v.baseName).arg(v.runs).arg(v.last.toMSecsSinceEpoch());
    return f;
}

// The figures, runs and texts of the selection, into *out; false with out->message when the
// journal could not be read.
bool readSelection(Journal &journal, const AnalysisModel::Selection &selection,
                   const JournalCatalogue &catalogue, AnalysisModel::Reading *out) {
    // An empty catalogue is no error: *out stays as it is, without figures, and the journal is not
    // asked.
    if (catalogue.versions.empty())
        return true;
    const JournalFilter f = AnalysisModel::filterFor(selection, catalogue);
    JournalAggregates sums;
    // On failure *out holds only the message, so take() then replaces the figures on show with
    // none.
    if (Status status = journal.aggregate(f, &sums); !status) {
        out->message = status.message();
        return false;
    }
    StatsOptions options;
    options.joinVersions = selection.version.isEmpty();
    // The filter names one test, and joinVersions is off only when it names one version too, so
    // the first group is the one selected.
    std::vector<TestStats> stats = computeStats(sums, options);
    if (!stats.empty())
        out->stats = std::move(stats.front());
    out->texts = textsOf(sums);
    const JournalRows rows = journal.rows(f);
    for (const JournalRow &row : rows.rows) {
        if (row.delivered)
            out->runs.push_back(row.record);
    }
    // The figures and the rows that did arrive stay in *out beside the message; read() ignores the
    // return value, so take() shows both.
    if (!rows.complete)
        out->message = rows.message;
    return rows.complete;
}

} // namespace

// Lives on the reading thread and owns the Journal there: its connections are made, used
// and closed on that thread only.
class AnalysisModel::Worker : public QObject {
public:
    // Runs on the model's thread before the move, so it only stores the names; journal() makes the
    // Journal at first use, on the reading thread.
    Worker(QString location, QString spoolFile)
        : m_location(std::move(location))
        , m_spoolFile(std::move(spoolFile)) {}

    Journal &journal() {
        if (!m_journal)
            m_journal = std::make_unique<Journal>(m_location, m_spoolFile);
        return *m_journal;
    }
    // Must run on the reading thread, because it destroys the Journal; the next journal() call
    // makes one for the new location.
    void setLocation(const QString &location) {
        m_location = location;
        m_journal.reset();
    }
    void close() { m_journal.reset(); }
    // Called straight from the model's thread, unlike the other setters, hence the lock.
    void setHook(std::function<void()> hook) {
        const std::lock_guard lock(m_hookLock);
        m_hook = std::move(hook);
    }
    // The hook is copied under the lock and called outside it, so a hook that blocks does not also
    // block setHook().
    void beforeReading() {
        std::function<void()> hook;
        {
            const std::lock_guard lock(m_hookLock);
            hook = m_hook;
        }
        if (hook)
            hook();
    }

    // Selection reuses the catalogue the model already had and reads only the figures. The other
    // requests read the catalogue first; IfChanged stops there when the fingerprint matches, which
    // makes a timer's look cheap.
    Reading read(Ask what, const Selection &selection, const JournalCatalogue &known,
                 const QString &knownFingerprint) {
        beforeReading();
        Reading r;
        if (what == Ask::Selection) {
            readSelection(journal(), selection, known, &r);
            return r;
        }
        JournalCatalogue catalogue;
        if (const Status status = journal().catalogue(&catalogue); !status) {
            r.catalogueRead = true;
            r.catalogueFailed = true;
            r.message = status.message();
            return r;
        }
        r.fingerprint = fingerprintOf(catalogue);
        if (what == Ask::IfChanged && r.fingerprint == knownFingerprint) {
            r.unchanged = true;
            return r;
        }
        r.catalogueRead = true;
        r.catalogue = std::move(catalogue);
        // The selection is resolved against the catalogue just read. It is passed by reference out
        // of the same Reading that is being filled, so readSelection() must not touch
        // out->catalogue.
        readSelection(journal(), selection, r.catalogue, &r);
        return r;
    }

private:
    QString m_location;
    QString m_spoolFile;
    std::unique_ptr<Journal> m_journal;
    std::mutex m_hookLock;
    std::function<void()> m_hook;
};

// Neither the thread nor the worker gets a parent: an object with a parent cannot be moved to
// another thread, and a child QThread would be destroyed with the model even while still running,
// which is fatal in Qt. No reading starts until one is asked for.
AnalysisModel::AnalysisModel(const QString &location, const QString &spoolFile, QObject *parent)
    : QObject(parent)
    , m_location(location)
    , m_spoolFile(spoolFile)
    , m_thread(new QThread)
    , m_worker(new Worker(location, spoolFile))
    , m_closing(std::make_shared<std::atomic<bool>>(false)) {
    m_thread->setObjectName(u"analysis"_s);
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

AnalysisModel::~AnalysisModel() {
    // Set before anything else, so that jobs still queued return at once and a reading that ends
    // now posts nothing back.
    m_closing->store(true);
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->close(); }, Qt::QueuedConnection);
    m_thread->quit();
    if (!m_thread->wait(QDeadlineTimer(closeWaitMs)))
        return; // stuck in a call no timeout reached yet: left to the end of the process
    // The thread has finished here, so its objects can be deleted from this one. After a timeout
    // they must be left alone, since the stuck call still uses the worker.
    delete m_worker;
    delete m_thread;
}

// Calls work(worker) on the reading thread and done(result) on the model's thread. The reading
// thread has one event loop, so jobs run one at a time in the order posted. The closing flag is
// held by shared_ptr because a stuck job may outlive the model.
template <typename Work, typename Done> void AnalysisModel::post(Work work, Done done) {
    jobStarted();
    QPointer<AnalysisModel> self(this);
    std::shared_ptr<std::atomic<bool>> closing = m_closing;
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker, self, closing, work = std::move(work), done = std::move(done)]() mutable {
            if (closing->load())
                return;
            auto result = work(*worker);
            if (closing->load())
                return;
            QMetaObject::invokeMethod(
                self,
                [self, done = std::move(done), result = std::move(result)]() mutable {
                    if (!self)
                        return;
                    // Counted down before done() runs, so done() sees m_jobs at zero when it
                    // belongs to the last job.
                    self->jobDone();
                    done(std::move(result));
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// loadingChanged(true) goes out only on the change from idle; jobs that overlap share one signal.
void AnalysisModel::jobStarted() {
    ++m_jobs;
    if (!m_busy) {
        m_busy = true;
        emit loadingChanged(true);
    }
}

// Leaves m_busy alone: take() may start a further reading straight away, and loading must not
// flicker off in between.
void AnalysisModel::jobDone() {
    --m_jobs;
}

void AnalysisModel::setBeforeReading(std::function<void()> hook) {
    m_worker->setHook(std::move(hook));
}

// The worker's change of location is queued before refresh() can post a reading, so that reading
// already uses the new journal. A reading under way becomes stale through m_epoch.
void AnalysisModel::setLocation(const QString &location) {
    if (location == m_location)
        return;
    m_location = location;
    ++m_epoch;
    m_fingerprint.clear();
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, location] { worker->setLocation(location); }, Qt::QueuedConnection);
    refresh();
}

void AnalysisModel::refresh() {
    ask(Ask::Everything);
}

void AnalysisModel::refreshIfChanged() {
    if (m_reading || m_pending != Ask::None)
        return;
    ask(Ask::IfChanged);
}

void AnalysisModel::setSelection(const Selection &selection) {
    if (selection == m_selection)
        return;
    m_selection = selection;
    ++m_epoch;
    ask(Ask::Selection);
}

// Joining relies on the order of the Ask values: Everything is the largest, so a new selection and
// a refresh asked during one reading become a single Everything.
void AnalysisModel::ask(Ask what) {
    if (m_reading) {
        // Read once the one under way is done, joined with whatever else was asked.
        m_pending = std::max(m_pending, what);
        if (!m_busy) {
            m_busy = true;
            emit loadingChanged(true);
        }
        return;
    }
    startReading(what);
}

void AnalysisModel::startReading(Ask what) {
    m_reading = true;
    // The epoch at the start travels with the reading; take() compares it with the current one.
    const quint64 epoch = m_epoch;
    post([what, selection = m_selection, catalogue = m_catalogue, fingerprint = m_fingerprint](
             Worker &worker) { return worker.read(what, selection, catalogue, fingerprint); },
         [this, what, epoch](Reading reading) { take(what, epoch, std::move(reading)); });
}

// The end of each reading, on the model's thread: stores or drops the result, then starts what is
// pending or turns loading off. m_reading is cleared first, so a slot of changed() that asks for
// something starts a reading directly.
void AnalysisModel::take(Ask what, quint64 epoch, Reading r) {
    m_reading = false;
    // A stale IfChanged is asked again as Everything: an unchanged journal would otherwise end the
    // reading before the figures of the new selection were read.
    if (epoch != m_epoch) {
        // Read for a selection or a journal the teacher has left meanwhile: dropped, and what
        // it was asked for is asked again with the new one.
        m_pending = std::max(m_pending, what == Ask::IfChanged ? Ask::Everything : what);
    } else if (!r.unchanged) {
        if (r.catalogueFailed) {
            m_catalogue = {};
            m_fingerprint.clear();
            m_stats.reset();
            m_runs.clear();
            m_texts.clear();
        } else {
            // A reading for Ask::Selection brings no catalogue; storing its empty one would wipe
            // the filters.
            if (r.catalogueRead) {
                m_catalogue = std::move(r.catalogue);
                m_fingerprint = r.fingerprint;
            }
            m_stats = std::move(r.stats);
            m_runs = std::move(r.runs);
            m_texts = std::move(r.texts);
        }
        m_message = r.message;
        // Shown now, unless something asked meanwhile would replace it at once.
        if (m_pending == Ask::None)
            emit changed();
        else if (m_pending == Ask::IfChanged)
            m_pending = Ask::None;
    }
    // Loading stays on from one reading to the next, because this returns before m_busy is
    // cleared.
    if (m_pending != Ask::None) {
        const Ask next = m_pending;
        m_pending = Ask::None;
        startReading(next);
        return;
    }
    // A run or a workbook may still be queued; its own callback then turns loading off.
    if (m_jobs == 0 && m_busy) {
        m_busy = false;
        emit loadingChanged(false);
    }
}

// An empty test means the first of the catalogue, as in filterFor(); the two must agree, or the
// versions listed would not be those of the figures.
std::vector<JournalCatalogue::Version> AnalysisModel::versionsOfTest() const {
    std::vector<JournalCatalogue::Version> out;
    QString test = m_selection.test;
    if (test.isEmpty() && !m_catalogue.versions.empty())
        test = m_catalogue.versions.front().baseName;
    for (const JournalCatalogue::Version &v : m_catalogue.versions) {
        if (v.baseName == test)
            out.push_back(v);
    }
    return out;
}

// Static and fed only by its arguments, because it is used on both threads: by readSelection() on
// the reading one and by filter() on the model's.
JournalFilter AnalysisModel::filterFor(const Selection &selection,
                                       const JournalCatalogue &catalogue) {
    JournalFilter f;
    f.test = selection.test;
    if (f.test.isEmpty() && !catalogue.versions.empty())
        f.test = catalogue.versions.front().baseName;
    if (!selection.version.isEmpty())
        f.versions << selection.version;
    f.since = selection.since;
    f.until = selection.until;
    f.group = selection.group;
    f.withUnevaluated = selection.withUnevaluated;
    const QString typed = selection.student.simplified();
    if (!typed.isEmpty()) {
        for (const QString &name : catalogue.students) {
            if (name.contains(typed, Qt::CaseInsensitive))
                f.students << name;
        }
        // Nobody matches: a name nobody has, so that nothing is selected.
        if (f.students.isEmpty())
            f.students << u"\x1f"_s + typed;
    }
    return f;
}

// Not tied to m_epoch: runRead() comes even when the selection has changed meanwhile, and its uid
// tells the receiver which run it is. A record deleted in the meantime gives ok false with a
// message.
void AnalysisModel::requestRun(const QString &uid) {
    struct Found {
        bool ok = false;
        JournalRecord record;
        QString message;
    };
    post(
        [uid](Worker &worker) {
            worker.beforeReading();
            Found found;
            JournalFilter f;
            f.uid = uid;
            std::vector<JournalRecord> records;
            if (Status status = worker.journal().records(f, &records); !status)
                found.message = status.message();
            else if (records.empty())
                found.message = u"Этой записи в журнале больше нет."_s;
            else {
                found.ok = true;
                found.record = std::move(records.front());
            }
            return found;
        },
        [this, uid](Found found) {
            emit runRead(uid, found.ok, found.record, found.message);
            // Checked after the signal: a slot that asks for another run raises m_jobs again, and
            // loading stays on.
            if (m_jobs == 0 && !m_reading && m_busy) {
                m_busy = false;
                emit loadingChanged(false);
            }
        });
}

// The figures, texts and filter are copied at the call, so a later change of selection does not
// alter the workbook. The records with their answers are read on the reading thread, where the
// file is written too.
void AnalysisModel::saveWorkbook(const QString &fileName) {
    WorkbookInput input;
    if (m_stats)
        input.stats.push_back(*m_stats);
    input.texts = m_texts;
    post(
        [fileName, f = filter(), input = std::move(input)](Worker &worker) mutable {
            Status status = worker.journal().records(f, &input.records);
            // No file is written when the records could not be read; the status of that reading is
            // then the one reported.
            if (status)
                status = writeJournalWorkbook(fileName, input);
            return std::make_pair(status.ok(), status.message());
        },
        [this](std::pair<bool, QString> result) {
            emit workbookSaved(result.first, result.second);
            if (m_jobs == 0 && !m_reading && m_busy) {
                m_busy = false;
                emit loadingChanged(false);
            }
        });
}

} // namespace orvant
