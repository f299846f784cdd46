#pragma once

#include "base/base_model.h"
#include "journal/published_bases.h"
#include "rtf/status.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace orvant::tester {

// The tests a station may open from its shared journal: the list of those open now for its
// group, and the reading of one into memory (never onto this computer's disk). The server is
// asked on a thread of its own, so a slow journal never holds a window up; the answers come
// back as signals on the caller's thread. One request at a time: a request made while one is
// on is refused (busy()). No widgets.
class PublishedTests : public QObject {
    Q_OBJECT
public:
    // location and group are asked for at every request: the settings may change meanwhile.
    PublishedTests(std::function<QString()> location, std::function<QString()> group,
                   QObject *parent = nullptr);
    // Waits for a request still on (each call to the server has its deadline).
    ~PublishedTests() override;

    // Whether the journal is a shared one, which can hand out tests.
    bool available() const;
    QString location() const { return m_location(); }
    QString group() const { return m_group(); }
    bool busy() const { return m_thread != nullptr; }

    // Reads the list again; listed() tells how it went.
    void refresh();
    const std::vector<orvant::PublishedBase> &tests() const { return m_tests; }
    // Reads the test at row of tests(); opened() tells how it went, and on success
    // takeOpened() hands the base over.
    void open(int row);
    // The base read by the last successful open() and its publication; once.
    bool takeOpened(orvant::BaseDocument *document, orvant::PublishedBase *test);

    // Returns once the request on (if any) has ended and its signal has come.
    void waitForIdle();

signals:
    void busyChanged(bool busy);
    void listed(const orvant::Status &status);
    void opened(const orvant::Status &status);

private:
    struct Answer;
    void run(std::function<void(Answer &)> work, std::function<void(Answer &)> done);

    std::function<QString()> m_location;
    std::function<QString()> m_group;
    std::vector<orvant::PublishedBase> m_tests;
    QThread *m_thread = nullptr;
    std::unique_ptr<orvant::BaseDocument> m_opened;
    orvant::PublishedBase m_openedTest;
};

} // namespace orvant::tester
