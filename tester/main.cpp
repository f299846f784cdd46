#include "tester_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    // The open-file dialog and the buttons of the message boxes speak Russian, as the rest of
    // the program.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ru"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    TesterApp app;
    app.show();
    // "orvant FILE.otb" opens that base as "Открыть базу" would.
    app.openFromArguments(QApplication::arguments().mid(1));
    return application.exec();
}
