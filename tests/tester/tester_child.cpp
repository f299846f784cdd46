// The test program in the middle of a run, for the suite that cuts one off: its own windows
// and results journal (as the environment sets them), a base opened, the name taken and some
// questions answered, then "running" on stdout and the event loop until it is killed.
//   tester_child BASE.otb ANSWERS

#include "run/journal_thread_proxy.h"
#include "tester/input_name.h"
#include "tester/main_window.h"
#include "tester/tester_app.h"
#include "ui/app_start.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

int main(int argc, char **argv) {
    using orvant::tester::TesterApp;
    using orvant::tester::TesterStart;
    QApplication application(argc, argv);
    orvant::setUpApplication(application, orvant::Program::Tester);
    const QStringList args = application.arguments();
    if (args.size() != 3)
        return 2;
    TesterApp app(nullptr, TesterStart{});
    app.show();
    if (!app.frmMain()->openBase(args[1]))
        return 1;
    app.frmInputName()
        ->findChild<QLineEdit *>(QStringLiteral("editInputName"))
        ->setText(QStringLiteral("Прерванный Пётр"));
    app.frmInputName()->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    auto *next = app.frmMain()->findChild<QPushButton *>(QStringLiteral("btnNext"));
    for (int i = 0; i < args[2].toInt(); ++i) {
        app.frmMain()->selectAnswer(0);
        next->click();
    }
    // The marks' updates are on the disk before the suite is told.
    app.journal()->waitForIdle();
    std::printf("running\n");
    std::fflush(stdout);
    return application.exec();
}
