#pragma once

// The screenshot suites' one way to save a window: whole on the screen with the window
// manager's frame (a loaded machine may take seconds to frame it), then grabbed into the
// screenshot folder (ORVANT_SCREENSHOT_DIR in the environment, else the build's).

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace orvant::testing {

inline QString screenshotDir() {
    return qEnvironmentVariable("ORVANT_SCREENSHOT_DIR", QStringLiteral(ORVANT_SCREENSHOT_DIR));
}

inline void saveScreenshot(QWidget *window, const QString &name) {
    QVERIFY(window->isVisible());
    QCoreApplication::processEvents();
    QVERIFY2(QTest::qWaitFor(
                 [window] {
                     return window->screen()->availableGeometry().contains(window->frameGeometry());
                 },
                 20000),
             qPrintable(name));
    QCoreApplication::processEvents();
    const QPixmap picture = window->grab();
    QVERIFY(!picture.isNull());
    const QString path = QDir(screenshotDir()).filePath(name);
    QVERIFY2(picture.save(path), qPrintable(path));
}

} // namespace orvant::testing
