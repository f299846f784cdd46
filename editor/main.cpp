#include "editor_app.h"
#include "qt_texts.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    orvant::InstallRussianQtTexts(application);
    editor::EditorApp editor;
    // One optional argument: a base to open at start.
    const QStringList arguments = QApplication::arguments();
    editor.start(arguments.size() > 1 ? arguments.at(1) : QString());
    return application.exec();
}
