// Every window of both programs on a 1280 x 1024 screen at a scale factor of 2 (640 x 512
// device-independent pixels), and on 1024 x 768 with ORVANT_TEST_SCREEN=1024x768 (512 x 384):
// each lies within the screen with all of its controls, and a window that fits where its form
// puts it keeps its place and size there.

#include "editor/editor_app.h"
#include "tester/tester_app.h"

#include "tests/support/journal_isolation.h"

#include "ui/help_window.h"
#include "ui/screen_fit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace orvant::tester;

// The screen's size in device pixels.
QSize screenPixels() {
    const QStringList size = qEnvironmentVariable("ORVANT_TEST_SCREEN", u"1280x1024"_s).split(u'x');
    return size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize(1280, 1024);
}

class TestScreenSizes : public QObject {
    Q_OBJECT

    struct Placed {
        QWidget *window;
        QRect form;
    };

    static QList<Placed> windowsToShow() {
        QList<Placed> result;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->windowType() != Qt::Popup && !w->inherits("QDialog"))
                result.append({w, QRect(w->pos(), w->size())});
        }
        return result;
    }

private slots:
    void theScreenIsSmall() {
        QScreen *screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->devicePixelRatio(), 2.0);
        QCOMPARE(screen->availableGeometry().size(), screenPixels() / 2);
    }

    void everyWindowFits() {
        TesterApp tester;
        editor::EditorApp editor;
        HelpViewerWindow viewer;
        const QList<Placed> windows = windowsToShow();
        QStringList names;
        for (const Placed &p : windows)
            names << p.window->objectName();
        names.sort();
        QCOMPARE(names.join(u' '), u"frmAbout frmAbout frmCurrentResults frmHelpViewer frmInfo "
                                   u"frmInputName frmMain frmMain frmResults frmSettings"_s);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QStringList cut;
        for (const Placed &placed : windows) {
            QWidget *w = placed.window;
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            const QString name = w->objectName();
            QVERIFY2(area.contains(w->frameGeometry()), qPrintable(name));
            if (orvant::fitRectToArea(placed.form, area) == placed.form) {
                QCOMPARE(QRect(w->pos(), w->size()), placed.form);
            }
            for (QWidget *control : w->findChildren<QWidget *>()) {
                if (!control->isVisibleTo(w) || control->isWindow())
                    continue;
                const QRect rect(control->mapTo(w, QPoint(0, 0)), control->size());
                // Children of a scroll area may lie beyond it; they are scrolled to.
                if (control->parentWidget() && control->parentWidget()->inherits("QScrollArea"))
                    continue;
                if (!w->rect().contains(rect) &&
                    control->parentWidget()->objectName() != u"qt_scrollarea_viewport"_s)
                    cut << name + u" / "_s + control->objectName();
            }
            w->hide();
        }
        // Every control cut off, named at once.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u", "_s)));
    }
};

} // namespace orvant::testing

// A screen of 1280 x 1024 pixels (or ORVANT_TEST_SCREEN's) on the offscreen platform, and the scale
// factor, are set before the application starts.
int main(int argc, char **argv) {
    QTemporaryDir dir;
    const QString config = QDir(dir.path()).filePath(u"screen.json"_s);
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QStringLiteral(
                       R"({"windowFrameMargins": false, "screens": [{"name": "big", "x": 0,
                       "y": 0, "width": %1, "height": %2, "logicalDpi": 96,
                       "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(orvant::testing::screenPixels().width())
                       .arg(orvant::testing::screenPixels().height())
                       .toUtf8()) < 0)
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    orvant::testing::TestScreenSizes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_sizes.moc"
