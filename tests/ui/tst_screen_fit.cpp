// Windows fitted to the screen: the rectangle arithmetic, and a window of fixed size and a
// sizeable one fitted into a small area and back into a large one.

#include "ui/screen_fit.h"

#include <QTest>
#include <QWidget>

namespace orvant::testing {

// Checks the pure rectangle function with a table of cases, then fits real, never shown widgets
// and reads back position and size. A window is first moved inside the area and shrunk only where
// it is larger than the area.
class TestScreenFit : public QObject {
    Q_OBJECT

private slots:
    void fitRectToArea_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("fitted");
        const QRect screen(0, 0, 640, 512);
        QTest::newRow("fits") << QRect(20, 129, 609, 300) << screen << QRect(20, 129, 609, 300);
        QTest::newRow("exactly") << screen << screen << screen;
        // The right edge would be 66 + 609 = 675, past 640, so x becomes 640 - 609 = 31; likewise
        // y becomes 512 - 414 = 98.
        QTest::newRow("runs off the bottom")
            << QRect(66, 129, 609, 414) << screen << QRect(31, 98, 609, 414);
        QTest::newRow("left of and above the area")
            << QRect(-50, -20, 100, 100) << screen << QRect(0, 0, 100, 100);
        QTest::newRow("wider and taller")
            << QRect(100, 100, 800, 600) << screen << QRect(0, 0, 640, 512);
        QTest::newRow("a panel above the area")
            << QRect(10, 0, 200, 100) << QRect(0, 32, 640, 480) << QRect(10, 32, 200, 100);
        // The area need not start at zero: x rises to 1280, and y becomes 768 - 200 = 568.
        QTest::newRow("second screen") << QRect(1200, 900, 300, 200) << QRect(1280, 0, 1024, 768)
                                       << QRect(1280, 568, 300, 200);
        // An empty area leaves the frame unchanged.
        QTest::newRow("no area") << QRect(5, 5, 10, 10) << QRect() << QRect(5, 5, 10, 10);
    }
    void fitRectToArea() {
        QFETCH(QRect, frame);
        QFETCH(QRect, area);
        QFETCH(QRect, fitted);
        QCOMPARE(orvant::fitRectToArea(frame, area), fitted);
    }

    void fixedSizeWindowShrinksAndComesBack() {
        QWidget window(nullptr, Qt::Tool);
        window.setFixedSize(308, 344);
        window.move(263, 100);
        orvant::fitWindowToArea(&window, QRect(0, 0, 400, 300));
        // x is 400 - 308 = 92. The height of 344 exceeds 300, so it is cut and y is 0.
        QCOMPARE(window.pos(), QPoint(92, 0));
        QCOMPARE(window.size(), QSize(308, 300));
        // The window must still be of fixed size after shrinking.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        orvant::fitWindowToArea(&window, QRect(0, 0, 1280, 1024));
        // The full height returns although this call is given only the area, so it has to be
        // remembered from the first one. The position is not restored.
        QCOMPARE(window.size(), QSize(308, 344));
        QCOMPARE(window.pos(), QPoint(92, 0));
    }

    void sizeableWindowShrinksBelowItsMinimum() {
        QWidget window;
        window.setMinimumSize(500, 200);
        window.resize(622, 284);
        window.move(136, 164);
        orvant::fitWindowToArea(&window, QRect(0, 0, 400, 300));
        // The width goes from 622 to 400, below the minimum of 500; the height fits, so y is 300 -
        // 284 = 16.
        QCOMPARE(QRect(window.pos(), window.size()), QRect(0, 16, 400, 284));
        // Room enough: left as it is.
        orvant::fitWindowToArea(&window, QRect(0, 0, 1280, 1024));
        QCOMPARE(QRect(window.pos(), window.size()), QRect(0, 16, 400, 284));
    }

    // Not placed by the program: the window manager places it, only its size is fitted.
    void windowWithoutAPlaceKeepsIt() {
        QWidget window;
        window.resize(640, 520);
        orvant::fitWindowToArea(&window, QRect(0, 0, 640, 512));
        QCOMPARE(window.size(), QSize(640, 512));
        // move() would set WA_Moved, so the fit must not move a window that has no position of its
        // own.
        QVERIFY(!window.testAttribute(Qt::WA_Moved));
    }
};

} // namespace orvant::testing

// Widgets need a full QApplication, which QTEST_MAIN creates.
QTEST_MAIN(orvant::testing::TestScreenFit)
#include "tst_screen_fit.moc"
