// The programs' windows against a bare Qt window with one label, in the same run: the test
// program's first window without a base, its name window on a 10,000-question base, and the
// base editor ready with its list filled. Each round builds the windows afresh; the base
// file is written once. For the time to the first window of a real process under X, see
// scripts/bench-startup.

#include "base/base_file.h"
#include "editor/editor_app.h"
#include "tester/tester_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindow>

#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace orvant::bench {

using namespace orvant::tester;

namespace {

// The top-level window called name, once it exists.
QWidget *topLevel(const QString &name) {
    for (;;) {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == name && widget->isVisible())
                return widget;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Until window is on the screen and every event its showing caused is handled.
void waitShown(QWidget *window) {
    while (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

QString writeLargeBase(const QString &path, int questions) {
    BaseDocument document;
    document.Header.BaseName.setString(u"Большая база"_s);
    document.Header.BallSys = 5;
    document.Header.UsedQuestsNum = 20;
    for (int q = 0; q < questions; ++q) {
        TDataBase &quest = document.Base.emplace_back();
        QTextCursor cursor(quest.Quest.document());
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.insertText(u"Вопрос %1: какое из утверждений "_s.arg(q));
        cursor.insertText(u"верно"_s, bold);
        cursor.insertText(u"?"_s);
        for (int a = 0; a < 5; ++a)
            quest.Answers.emplace_back().Answer.document()->setPlainText(
                u"Ответ %1 на вопрос %2"_s.arg(a + 1).arg(q));
    }
    if (!SaveBase(path, document))
        std::abort();
    return path;
}

QTemporaryDir &baseDir() {
    static QTemporaryDir dir;
    return dir;
}

// The 10,000-question base of the start-up figures.
const QString &baseFile() {
    static const QString name = writeLargeBase(baseDir().filePath(u"large.otb"_s), 10000);
    return name;
}

// The 50,000-question base of the click figure: one question's records repeated behind the
// header, so that writing it needs no 300,000 documents.
const QString &hugeBaseFile() {
    static const QString name = [] {
        const QString path = baseDir().filePath(u"huge.otb"_s);
        QFile one(writeLargeBase(path, 1));
        if (!one.open(QIODevice::ReadOnly))
            std::abort();
        const QByteArray image = one.readAll();
        one.close();
        QFile huge(path);
        if (!huge.open(QIODevice::WriteOnly))
            std::abort();
        huge.write(image.left(TBaseHeader::Size));
        const QByteArray records = image.mid(TBaseHeader::Size);
        for (int q = 0; q < 50000; ++q)
            huge.write(records);
        return path;
    }();
    return name;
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

void BM_TesterFirstWindow(benchmark::State &state) {
    for (auto _ : state) {
        TesterApp app;
        app.show();
        waitShown(topLevel(u"frmMain"_s));
    }
}

void BM_TesterNameWindowLargeBase(benchmark::State &state) {
    const QString &file = baseFile();
    for (auto _ : state) {
        TesterApp app;
        app.show();
        app.openBase(file);
        if (auto *start = topLevel(u"frmMain"_s)->findChild<QAbstractButton *>(u"btnStart"_s))
            start->click();
        waitShown(topLevel(u"frmInputName"_s));
    }
}

void BM_EditorListFilledLargeBase(benchmark::State &state) {
    const QString &file = baseFile();
    for (auto _ : state) {
        editor::EditorApp app;
        app.start(file);
        QWidget *main = topLevel(u"frmMain"_s);
        waitShown(main);
        auto *list = main->findChild<QListView *>(u"lbQuests"_s);
        if (!list || list->model()->rowCount() != 10000)
            state.SkipWithError("the editor's list is not filled");
    }
}

// A click on a question of a 50,000-question list: the question and its answers shown.
void BM_EditorClickInHugeList(benchmark::State &state) {
    editor::EditorApp app;
    app.start(hugeBaseFile());
    QWidget *main = topLevel(u"frmMain"_s);
    waitShown(main);
    auto *list = main->findChild<QListView *>(u"lbQuests"_s);
    if (!list || list->model()->rowCount() != 50000) {
        state.SkipWithError("the editor's list is not filled");
        return;
    }
    int row = 0;
    for (auto _ : state) {
        row = (row + 7919) % 50000; // a different question each time, across the list
        list->setCurrentIndex(list->model()->index(row, 0));
        QMetaObject::invokeMethod(main, "lbQuestsClick");
        QCoreApplication::processEvents();
    }
}

} // namespace

BENCHMARK(BM_BareWindowWithLabel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TesterFirstWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TesterNameWindowLargeBase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorListFilledLargeBase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorClickInHugeList)->Unit(benchmark::kMillisecond);

} // namespace orvant::bench

int main(int argc, char **argv) {
    using namespace orvant::bench;
    return runBenchmarks<QApplication>(argc, argv, [] { baseFile(); });
}
