#include "editor_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    // The file dialogs and their overwrite question speak Russian, as the rest of the program.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ru"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    editor::EditorApp editor;
    // One optional argument: a base to open at start.
    const QStringList arguments = QApplication::arguments();
    editor.start(arguments.size() > 1 ? arguments.at(1) : QString());
    return application.exec();
}
