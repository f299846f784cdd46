#pragma once

// Shared fixture of the test program's suites: small bases built in memory, a fake help
// service, and the program with settable clocks (the time of day and the monotonic one) and
// recorded message boxes.

#include "about.h"
#include "current_results.h"
#include "help.h"
#include "input_name.h"
#include "main_window.h"
#include "results.h"
#include "results_journal.h"
#include "settings.h"
#include "tester_app.h"

#include "../journal_isolation.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <functional>

using namespace Qt::StringLiterals;

struct FakeHelp : HelpService {
    QStringList calls;
    void helpContents(const QString &fileName) override { calls << u"contents:"_s + fileName; }
    void helpJump(const QString &helpFile, const QString &topic) override {
        calls << u"jump:"_s + helpFile + u"#"_s + topic;
    }
    void setBaseDirectory(const QString &directory) override { calls << u"dir:"_s + directory; }
};

// questions questions "Вопрос n" with answers "Ответ n.m"; the right answer of question n
// (from 1) is answer 1 + (n - 1) % answers. Answer 1 of question n has the help topic
// "topic_n" described as "Тема n".
inline orvant::BaseDocument makeBase(int questions, int answers = 3, int used = 0, int ballSys = 5,
                                     int validBall = 3) {
    orvant::BaseDocument d;
    d.Header.BaseName.setString(u"Проверочный тест"_s);
    d.Header.Description.setString(u"Арифметика"_s);
    d.Header.CreatorName.setString(u"Учитель"_s);
    d.Header.Version.setString(u"1.0"_s);
    d.Header.HelpFileName.setString(u"arith.hlp"_s);
    d.Header.BallSys = ballSys;
    d.Header.ValidBall = validBall;
    d.Header.UsedQuestsNum = used ? used : questions;
    for (int n = 1; n <= questions; ++n) {
        orvant::TDataBase q;
        q.Quest.document()->setPlainText(u"Вопрос %1"_s.arg(n));
        for (int m = 1; m <= answers; ++m) {
            orvant::TAnswer a;
            a.Answer.document()->setPlainText(u"Ответ %1.%2"_s.arg(n).arg(m));
            if (m == 1) {
                a.HelpSection.setString(u"topic_%1"_s.arg(n));
                a.HelpDescription.setString(u"Тема %1"_s.arg(n));
            }
            q.Answers.push_back(std::move(a));
        }
        q.RightAnswer = static_cast<std::uint8_t>(answers ? (n - 1) % answers : 0);
        d.Base.push_back(std::move(q));
    }
    return d;
}

// The zero-based right answer of question n (from 1) in makeBase.
inline int rightOf(int n, int answers = 3) {
    return (n - 1) % answers;
}

struct Harness {
    FakeHelp help;
    TesterApp app{&help};
    // The clock of the day and the monotonic clock (milliseconds); time passing moves both,
    // a clock change only the first.
    QTime clock{10, 0, 0};
    MonoTime monotonic = 36'000'000;
    QStringList messages;
    // Runs while a message box would be open (the timers tick on meanwhile).
    std::function<void()> whileMessageOpen;
    // The main window's prompts: its message boxes are answered at once and recorded.
    orvant::Prompts prompts;

    Harness() {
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

    TfrmMain *main() const { return app.frmMain(); }
    TfrmCurrentResults *results() const { return app.frmCurrentResults(); }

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
