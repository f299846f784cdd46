#include "run/journal_thread_proxy.h"
#include "tester/tester_app.h"
#include "tester/tester_options.h"
#include "ui/app_start.h"
#include "ui/qt_texts.h"

#include <QApplication>

#include <cstdio>

#include <unistd.h>

int main(int argc, char *argv[]) {
    using namespace orvant::tester;
    // --help, --version and a wrong option are answered before there is any window.
    int exitCode = 0;
    TesterStart start;
    TesterOptions options;
    if (orvant::handleCommandLine(orvant::Program::Tester, argc, argv, &exitCode, &start.fileName,
                                  testerProgramOptions(&options)))
        return exitCode;

    QApplication application(argc, argv);
    orvant::setUpApplication(application, orvant::Program::Tester);
    orvant::installRussianQtTexts(application);
    int code = 0;
    {
        start.journal = options.journal;
        start.trial = options.trial;
        start.exam = options.exam;
        TesterApp app(nullptr, start);
        app.start();
        code = application.exec();
    }
    // A journal call still stuck after the wait at close (its results are in the local
    // store) must not meet the static destructors.
    if (orvant::JournalThreadProxy::leftRunning()) {
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}
