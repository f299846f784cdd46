#include "tester_app.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    TesterApp app;
    app.show();
    // "orvant FILE.otb" opens that base as "Открыть базу" would. Options are ignored.
    const QStringList arguments = QApplication::arguments().mid(1);
    for (const QString &argument : arguments) {
        if (!argument.startsWith(QLatin1Char('-'))) {
            app.openBase(argument);
            break;
        }
    }
    return application.exec();
}
