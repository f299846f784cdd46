// The base editor on bases of 1,000, 10,000 and 50,000 questions, beside a bare Qt window
// with one label in the same run: opening (the window shown, its list filled and the first
// question on screen), a click in the question list (the question and its answers shown) and
// "Вопрос выше" (Alt+Up), each with the events it causes handled. For a real process under
// X, to the moment its event loop answers, see scripts/bench-startup.
// BM_EditorOpenLongQuestions: a base of about 100 MB whose ten questions are 10 MB each (some
// 300,000 short lines), opened the same way; the first question is shown cut with a notice.

#include "bench/large_base.h"
#include "editor/about.h"
#include "editor/editor_app.h"
#include "editor/info.h"
#include "editor/main_window.h"
#include "editor/model/editor_settings.h"
#include "editor/rich_edit.h"
#include "editor/up_down.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <map>

using namespace Qt::StringLiterals;

namespace orvant::bench {

namespace {

void waitShown(QWidget *window) {
    while (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

QTemporaryDir &baseDir() {
    static QTemporaryDir dir;
    return dir;
}

const QString &baseFile(int questions) {
    static std::map<int, QString> files;
    QString &file = files[questions];
    if (file.isEmpty()) {
        file = baseDir().filePath(u"base%1.otb"_s.arg(questions));
        writeLargeBase(file, questions);
    }
    return file;
}

void BM_BareWindowWithLabel(benchmark::State &state) {
    for (auto _ : state) {
        QWidget window;
        auto *label = new QLabel(u"ORvanT 2000"_s, &window);
        label->move(10, 10);
        window.resize(601, 390);
        window.show();
        waitShown(&window);
    }
}

// Ready for input: the list filled and the first question shown.
void BM_EditorOpen(benchmark::State &state) {
    const int questions = int(state.range(0));
    const QString &file = baseFile(questions);
    for (auto _ : state) {
        editor::EditorApp app;
        app.start(file);
        waitShown(app.frmMain());
        auto *list = app.frmMain()->findChild<QListView *>(u"lbQuests"_s);
        if (!list || list->model()->rowCount() != questions || app.frmMain()->selectedQuest() != 0)
            state.SkipWithError("the editor is not ready");
    }
}

// A base of ten questions of 10 MB of short lines each: about 100 MB.
const QString &longQuestionsFile() {
    static QString file;
    if (file.isEmpty()) {
        file = baseDir().filePath(u"long.otb"_s);
        QByteArray body;
        for (int line = 0; body.size() < 10'000'000; ++line)
            body += "\\'f1\\'f2\\'f0\\'ee\\'ea\\'e0 " + QByteArray::number(line) + "\\par\n";
        const QByteArray rtf =
            "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 "
            "MS Sans Serif;}}\\viewkind4\\uc1\\pard\\f0\\fs17 " +
            body + "}";
        orvant::BaseDocument document;
        document.Header.BaseName.setString(u"Длинные вопросы"_s);
        document.Header.BallSys = 5;
        document.Header.ValidBall = 3;
        document.Header.UsedQuestsNum = 10;
        for (int q = 0; q < 10; ++q) {
            orvant::TDataBase &quest = document.Base.emplace_back();
            if (!quest.Quest.load(rtf))
                std::abort();
            for (int a = 0; a < 2; ++a)
                if (!quest.Answers.emplace_back().Answer.load(rtfLine(u"Ответ %1"_s.arg(a + 1))))
                    std::abort();
        }
        if (!orvant::SaveBase(file, document))
            std::abort();
    }
    return file;
}

void BM_EditorOpenLongQuestions(benchmark::State &state) {
    const QString &file = longQuestionsFile();
    for (auto _ : state) {
        editor::EditorApp app;
        app.start(file);
        waitShown(app.frmMain());
        auto *list = app.frmMain()->findChild<QListView *>(u"lbQuests"_s);
        if (!list || list->model()->rowCount() != 10 || app.frmMain()->selectedQuest() != 0)
            state.SkipWithError("the editor is not ready");
    }
    state.counters["base_MB"] = double(QFileInfo(file).size()) / 1e6;
}

struct OpenEditor {
    explicit OpenEditor(int questions) {
        app.start(baseFile(questions));
        waitShown(app.frmMain());
        list = app.frmMain()->findChild<QListView *>(u"lbQuests"_s);
        up = app.frmMain()->findChild<QAction *>(u"mnuQuestUp"_s);
        list->setFocus();
    }
    editor::EditorApp app;
    QListView *list = nullptr;
    QAction *up = nullptr;
};

// A click on an entry of the list, as the mouse gives it, each time another question far
// from the last; the entry is scrolled into view first (not timed).
void BM_EditorClick(benchmark::State &state) {
    const int questions = int(state.range(0));
    OpenEditor editor(questions);
    int row = 0;
    for (auto _ : state) {
        state.PauseTiming();
        row = (row + 7919) % questions;
        const QModelIndex index = editor.list->model()->index(row, 0);
        editor.list->scrollTo(index);
        QCoreApplication::processEvents();
        const QPoint at = editor.list->visualRect(index).center();
        state.ResumeTiming();
        QTest::mouseClick(editor.list->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        if (editor.app.frmMain()->selectedQuest() != row)
            state.SkipWithError("the click selected another question");
    }
}

// "Вопрос выше" on a question far down the list: the move, the list and the selection.
void BM_EditorMoveUp(benchmark::State &state) {
    const int questions = int(state.range(0));
    OpenEditor editor(questions);
    int row = questions / 2;
    editor.list->setCurrentIndex(editor.list->model()->index(row, 0));
    QCoreApplication::processEvents();
    for (auto _ : state) {
        if (row == 0) {
            state.PauseTiming();
            row = questions / 2;
            editor.list->setCurrentIndex(editor.list->model()->index(row, 0));
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
        editor.up->trigger();
        QCoreApplication::processEvents();
        --row;
        if (editor.app.frmMain()->selectedQuest() != row)
            state.SkipWithError("the question did not move up");
    }
}

} // namespace

BENCHMARK(BM_BareWindowWithLabel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorOpen)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorOpenLongQuestions)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EditorClick)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorMoveUp)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace orvant::bench

int main(int argc, char **argv) {
    using namespace orvant::bench;
    // The editor's settings of a benchmark go to Qt's test folder, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    return runBenchmarks<QApplication>(argc, argv, [] {
        for (int questions : {1000, 10000, 50000})
            baseFile(questions);
        longQuestionsFile();
    });
}
