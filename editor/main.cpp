#include "editor/editor_app.h"
#include "ui/app_start.h"
#include "ui/qt_texts.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    // --help, --version and a wrong option are answered before there is any window.
    int exitCode = 0;
    QString fileName;
    if (orvant::handleCommandLine(orvant::Program::Editor, argc, argv, &exitCode, &fileName))
        return exitCode;

    QApplication application(argc, argv);
    orvant::setUpApplication(application, orvant::Program::Editor);
    orvant::installRussianQtTexts(application);
    orvant::editor::EditorApp editor;
    // One optional argument: a base to open at start.
    editor.start(fileName);
    return application.exec();
}
