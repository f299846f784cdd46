// The reference of scripts/bench-startup: a bare Qt window with one label.

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("ORvanT 2000"));
    label.setWindowTitle(QStringLiteral("bare window"));
    label.resize(601, 390);
    label.show();
    return app.exec();
}
