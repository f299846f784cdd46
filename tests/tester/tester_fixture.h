#pragma once

// Shared fixture of the test program's suites: small bases built in memory (run_fixture.h), a
// fake help service, and the program with settable clocks (the time of day and the monotonic
// one) and recorded message boxes.

#include "run/journal_thread_proxy.h"
#include "tester/about.h"
#include "tester/current_results.h"
#include "tester/input_name.h"
#include "tester/main_window.h"
#include "tester/results.h"
#include "tester/settings.h"
#include "tester/tester_app.h"
#include "ui/help.h"

#include "tester/tester_options.h"
#include "tests/support/journal_isolation.h"
#include "tests/tester/run_fixture.h"
#include "ui/app_start.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <functional>

using namespace Qt::StringLiterals;

namespace orvant::testing {

struct FakeHelp : HelpService {
    QStringList calls;
    void helpContents(const QString &fileName) override { calls << u"contents:"_s + fileName; }
    void helpJump(const QString &helpFile, const QString &topic) override {
        calls << u"jump:"_s + helpFile + u"#"_s + topic;
    }
    void setBaseDirectory(const QString &directory) override { calls << u"dir:"_s + directory; }
};

struct Harness {
    FakeHelp help;
    tester::TesterApp app;
    // The clock of the day and the monotonic clock (milliseconds); time passing moves both,
    // a clock change only the first.
    QTime clock{10, 0, 0};
    MonoTime monotonic = 36'000'000;
    QStringList messages;
    // Runs while a message box would be open (the timers tick on meanwhile).
    std::function<void()> whileMessageOpen;
    // The main window's prompts: its message boxes are answered at once and recorded.
    orvant::Prompts prompts;

    // start: what the command line asked for, as the program's main() hands it over.
    explicit Harness(const tester::TesterStart &start = {})
        : app(&help, start) {
        main()->setTimeSource([this] { return clock; });
        main()->setMonotonicSource([this] { return monotonic; });
        prompts.runMessageBox = [this](QMessageBox &box) {
            messages << box.text();
            if (whileMessageOpen) {
                auto action = std::move(whileMessageOpen);
                whileMessageOpen = nullptr;
                action();
            }
            return int(QMessageBox::Ok);
        };
        main()->setPrompts(prompts.completed());
    }

    // The main window's open-file dialog answered by run (the file, or empty for cancel).
    void onFileDialog(std::function<QString(QFileDialog &)> run) {
        prompts.runFileDialog = std::move(run);
        main()->setPrompts(prompts.completed());
    }
    // The main window's message boxes shown for real.
    void realMessageBoxes() {
        prompts.runMessageBox = nullptr;
        main()->setPrompts(prompts.completed());
    }

    // The command line after the program's name, parsed as main() parses it.
    static tester::TesterStart command(const QStringList &arguments, const QString &folder = {}) {
        tester::TesterOptions options;
        const orvant::StartCommand c =
            orvant::parseStartCommand(orvant::Program::Tester, QStringList{u"orvant"_s} + arguments,
                                      folder, tester::testerProgramOptions(&options));
        if (c.exit)
            qWarning("the command line was refused: %s", qPrintable(c.err));
        return tester::TesterStart{c.fileName, options.journal, options.trial, options.exam};
    }

    tester::TfrmMain *main() const { return app.frmMain(); }
    tester::TfrmCurrentResults *results() const { return app.frmCurrentResults(); }

    template <typename T = QWidget> T *in(QWidget *window, const QString &name) const {
        T *w = window->findChild<T *>(name);
        if (!w)
            qWarning("no child %s", qPrintable(name));
        return w;
    }
    QPushButton *button(const QString &name) const { return in<QPushButton>(main(), name); }
    QString text(const QString &name) const { return in<QLabel>(main(), name)->text(); }
    QString result(const QString &name) const { return in<QLabel>(results(), name)->text(); }

    bool open(orvant::BaseDocument &&d) { return main()->openDocument(std::move(d)); }
    // Closes the name window by "Принять", which begins the run.
    void accept() { in<QPushButton>(app.frmInputName(), u"btnOk"_s)->click(); }
    void choose(int index) { main()->selectAnswer(index); }
    void next() { button(u"btnNext"_s)->click(); }
    // Time passes.
    void advance(int seconds) { advanceMs(1000 * qint64(seconds)); }
    void advanceMs(qint64 ms) {
        clock = clock.addMSecs(int(ms % 86'400'000));
        monotonic += ms;
    }
    // Time passes until the clock of the day shows time.
    void waitUntil(const QTime &time) {
        advanceMs((clock.msecsTo(time) + 86'400'000) % 86'400'000);
    }
    // The clock of the day is set to time (summer time ends, a network correction); no time
    // passes.
    void setClock(const QTime &time) { clock = time; }
    QStringList wrongRows() const {
        QStringList rows;
        QListWidget *list = results()->wrongAnswers();
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text();
        return rows;
    }
};

} // namespace orvant::testing
