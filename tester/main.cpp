#include "qt_texts.h"
#include "tester_app.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    orvant::InstallRussianQtTexts(application);
    TesterApp app;
    app.show();
    // "orvant FILE.otb" opens that base as "Открыть базу" would.
    app.openFromArguments(QApplication::arguments().mid(1));
    return application.exec();
}
