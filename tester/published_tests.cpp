/*
 * Each request to the journal gets a worker thread of its own, and its answer is taken up on the
 * thread of this object. refresh() and open() give run() two parts: work, which sees only copies
 * and the shared Answer, and done, which stores the result and signals it. The thread pointer
 * doubles as the busy flag and is cleared before done runs.
 */
#include "tester/published_tests.h"

#include "journal/journal_location.h"

#include <QCoreApplication>
#include <QThread>

using namespace Qt::StringLiterals;

namespace orvant::tester {

struct PublishedTests::Answer {
    orvant::Status status;
    std::vector<orvant::PublishedBase> tests;
    QByteArray image;
    orvant::PublishedBase test;
};

PublishedTests::PublishedTests(std::function<QString()> location, std::function<QString()> group,
                               QObject *parent)
    : QObject(parent)
    , m_location(std::move(location))
    , m_group(std::move(group)) {}

PublishedTests::~PublishedTests() {
    // Disconnected first, so that no finished handler reaches an object being destroyed; the wait
    // follows because a running QThread must not be deleted.
    if (m_thread) {
        m_thread->disconnect(this);
        m_thread->wait();
        delete m_thread;
    }
}

bool PublishedTests::available() const {
    return orvant::parseJournalLocation(m_location()).kind ==
           orvant::JournalAddress::Kind::PostgreSQL;
}

void PublishedTests::run(std::function<void(Answer &)> work, std::function<void(Answer &)> done) {
    auto answer = std::make_shared<Answer>();
    m_thread = QThread::create([work = std::move(work), answer] { work(*answer); });
    // With this as context the handler is queued to its thread, so it cannot run before
    // busyChanged(true) is emitted below, however short the work.
    connect(m_thread, &QThread::finished, this, [this, answer, done = std::move(done)] {
        m_thread->deleteLater();
        // Cleared before the signal, so that slots asking busy() already get false.
        m_thread = nullptr;
        emit busyChanged(false);
        done(*answer);
    });
    m_thread->start();
    emit busyChanged(true);
}

void PublishedTests::refresh() {
    if (busy())
        return;
    const QString location = m_location();
    const QString group = m_group();
    run([location,
         group](Answer &a) { a.status = orvant::listOpenTests(location, group, &a.tests); },
        [this](Answer &a) {
            if (a.status)
                m_tests = std::move(a.tests);
            else
                m_tests.clear();
            emit listed(a.status);
        });
}

void PublishedTests::open(int row) {
    if (busy() || row < 0 || row >= int(m_tests.size()))
        return;
    const QString location = m_location();
    const QString group = m_group();
    // A copy, so that the worker does not read m_tests while the other thread may change it.
    const orvant::PublishedBase chosen = m_tests[std::size_t(row)];
    run(
        [location, group, chosen](Answer &a) {
            a.status = orvant::fetchPublishedTest(location, chosen.id, group, chosen.sha256,
                                                  &a.image, &a.test);
        },
        [this](Answer &a) {
            // The holders of the base are made here, on the thread of the windows that use it.
            if (a.status) {
                auto document = std::make_unique<orvant::BaseDocument>();
                a.status = orvant::readPublishedTest(&a.image, a.test, document.get());
                if (a.status) {
                    m_opened = std::move(document);
                    m_openedTest = a.test;
                }
            }
            emit opened(a.status);
        });
}

bool PublishedTests::takeOpened(orvant::BaseDocument *document, orvant::PublishedBase *test) {
    if (!m_opened)
        return false;
    *document = std::move(*m_opened);
    m_opened.reset();
    *test = m_openedTest;
    return true;
}

void PublishedTests::waitForIdle() {
    // Waiting for the thread alone would not end the loop: m_thread is cleared by the queued
    // handler, which needs events delivered.
    while (m_thread) {
        m_thread->wait(20);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace orvant::tester
