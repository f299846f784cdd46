// The test program without a mouse and to assistive technology: every control of every
// window on screen has a name, the answer buttons and the marks strip say what they show,
// and a whole run goes by keys alone, from Ctrl+O to the result window closed with Esc.

#include "base/base_file.h"
#include "tests/support/keyboard_and_access.h"
#include "tests/tester/tester_fixture.h"
#include "ui/help_window.h"

#include <QAccessible>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace orvant::testing {

using namespace orvant::tester;

class TestTesterAccess : public QObject {
    Q_OBJECT

    // A tool window counts as active with its owner, so wait for the application's view.
    static void activate(QWidget *window) {
        window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), window);
    }

    static QString nameOf(QWidget *widget) { return a11y::of(widget)->text(QAccessible::Name); }

private slots:
    void everyWindowNamesItsControls() {
        Harness h;
        h.main()->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.main()));
        h.open(makeBase(3, 2));
        // The name window over the idle main window.
        QVERIFY(h.app.frmInputName()->isVisible());
        QCOMPARE(a11y::unnamedInVisibleWindows(), QStringList());
        QCOMPARE(nameOf(h.in(h.app.frmInputName(), u"editInputName"_s)), u"Введите ваше имя:"_s);

        // During the run: the panes, the answer buttons, the strip.
        h.accept();
        QCOMPARE(a11y::unnamedInVisibleWindows(), QStringList());
        QCOMPARE(nameOf(h.in(h.main(), u"richQuest"_s)), u"Вопрос"_s);
        QCOMPARE(nameOf(h.in(h.main(), u"richAnswers"_s)), u"Варианты ответов"_s);
        QCOMPARE(nameOf(h.in(h.main(), u"rgSelectAnswerItem2"_s)), u"2. Ответ 1.2"_s);
        h.choose(rightOf(1, 2));
        h.next();
        QCOMPARE(nameOf(h.in(h.main(), u"rgSelectAnswerItem1"_s)), u"1. Ответ 2.1"_s);
        QAccessibleInterface *strip = a11y::of(h.in(h.main(), u"Image1"_s));
        QCOMPARE(strip->text(QAccessible::Name), u"Отметки ответов"_s);
        QCOMPARE(strip->text(QAccessible::Description), u"Верно: 1, неверно: 0, осталось: 2"_s);
        h.next(); // no choice: wrong
        QCOMPARE(strip->text(QAccessible::Description), u"Верно: 1, неверно: 1, осталось: 1"_s);

        // After it: the result window, and every secondary window at once.
        h.next();
        QVERIFY(h.results()->isVisible());
        QCOMPARE(nameOf(h.in(h.results(), u"btnClose"_s)), u"Закрыть"_s);
        h.main()->findChild<QAction *>(u"mnuShowResults"_s)->trigger();
        h.main()->findChild<QAction *>(u"mnuMainSettingsWin"_s)->trigger();
        h.main()->findChild<QAction *>(u"mnuMainAbout"_s)->trigger();
        HelpViewerWindow viewer;
        viewer.showMessage(u"Справка"_s);
        viewer.show();
        QCOMPARE(a11y::unnamedInVisibleWindows(), QStringList());
    }

    // Each secondary window reaches a screen reader as a dialog or window named by its
    // caption, not as a blank filler; the counters of the bottom panel read with their values,
    // following each change; the result window opens with the focus on "Закрыть".
    void windowsAndCountersReadAsShown() {
        Harness h;
        h.main()->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.main()));
        h.open(makeBase(3, 2));
        auto roleAndName = [](QWidget *window) {
            QAccessibleInterface *iface = a11y::of(window);
            const QAccessible::Role role = iface->role();
            return std::pair(role == QAccessible::Dialog || role == QAccessible::Window,
                             iface->text(QAccessible::Name));
        };
        QCOMPARE(roleAndName(h.app.frmInputName()), std::pair(true, u"Введите свое имя"_s));
        h.accept();
        QCOMPARE(nameOf(h.in(h.main(), u"lblCurrentQuest"_s)), u"Вопрос № 1"_s);
        QCOMPARE(nameOf(h.in(h.main(), u"lblTimeOne"_s)), u"Время на вопрос 0:00:00"_s);
        QCOMPARE(nameOf(h.in(h.main(), u"lblTimeAll"_s)), u"Время на тест 0:00:00"_s);
        h.next();
        QCOMPARE(nameOf(h.in(h.main(), u"lblCurrentQuest"_s)), u"Вопрос № 2"_s);
        h.next();
        h.next();
        QVERIFY(h.results()->isVisible());
        QCOMPARE(nameOf(h.in(h.main(), u"lblCurrentQuest"_s)), u"Вопрос №"_s);
        QTRY_COMPARE(QApplication::activeWindow(), h.results());
        QCOMPARE(QApplication::focusWidget(), h.in(h.results(), u"btnClose"_s));
        QCOMPARE(roleAndName(h.results()).first, true);
        QCOMPARE(roleAndName(h.results()).second, h.results()->windowTitle());

        h.main()->findChild<QAction *>(u"mnuShowResults"_s)->trigger();
        h.main()->findChild<QAction *>(u"mnuMainSettingsWin"_s)->trigger();
        h.main()->findChild<QAction *>(u"mnuMainAbout"_s)->trigger();
        HelpViewerWindow viewer;
        viewer.showMessage(u"Справка"_s);
        viewer.show();
        const std::pair<QWidget *, QString> windows[] = {
            {h.main()->findChild<QWidget *>(u"frmResults"_s), u"Таблица результатов"_s},
            {h.app.frmSettings(), u"Окно настроек"_s},
            {h.main()->findChild<QWidget *>(u"frmAbout"_s), u"О программе"_s},
            {&viewer, u"Справка"_s},
        };
        for (const auto &[window, title] : windows) {
            QVERIFY(window && window->isVisible());
            QCOMPARE(roleAndName(window), std::pair(true, title));
        }
    }

    // A run by keys alone: Ctrl+O opens the base, the name is typed and taken with Enter,
    // each question answered with a digit and Enter, the result window closed with Esc; the
    // settings window is reached through the menus (F10, Right, Down, Enter) and closed with
    // Esc.
    void wholeRunByKeys() {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"keys.otb"_s);
        QVERIFY(orvant::SaveBase(file, makeBase(3, 3)));
        Harness h;
        h.onFileDialog([&](QFileDialog &dialog) {
            dialog.selectFile(file);
            return file;
        });
        h.main()->show();
        activate(h.main());

        a11y::press(Qt::Key_O, Qt::ControlModifier);
        TfrmInputName *name = h.app.frmInputName();
        QVERIFY(name->isVisible());
        activate(name); // as the window manager does for a window that opens
        QCOMPARE(QApplication::focusWidget(), h.in(name, u"editInputName"_s));
        a11y::type(u"Ученик"_s);
        a11y::press(Qt::Key_Return);
        QVERIFY(!name->isVisible());
        QVERIFY(h.main()->isRunning());
        QVERIFY(QTest::qWaitForWindowActive(h.main()));
        QCOMPARE(h.main()->userName(), u"Ученик"_s);

        // Right, wrong, right.
        const Qt::Key digits[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3};
        for (int n = 1; n <= 3; ++n) {
            const int choice = n == 2 ? (rightOf(n) + 1) % 3 : rightOf(n);
            a11y::press(digits[choice]);
            QCOMPARE(h.main()->selectedAnswer(), choice);
            a11y::press(Qt::Key_Return);
        }
        QVERIFY(!h.main()->isRunning());
        QVERIFY(h.results()->isVisible());
        QCOMPARE(h.result(u"lblRightAnswers"_s), u"2 (67%)"_s);
        activate(h.results());
        a11y::press(Qt::Key_Escape);
        QVERIFY(!h.results()->isVisible());

        // F10, then "Опции" and its second item, "Окно настроек".
        activate(h.main());
        a11y::press(Qt::Key_F10);
        auto *fileMenu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(fileMenu);
        QCOMPARE(fileMenu->objectName(), u"mnuMainFile"_s);
        a11y::press(Qt::Key_Right);
        QCOMPARE(QApplication::activePopupWidget()->objectName(), u"mnuMainSettings"_s);
        auto *options = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        for (int i = 0; i < 5 && options->activeAction() !=
                                     h.main()->findChild<QAction *>(u"mnuMainSettingsWin"_s);
             ++i)
            a11y::press(Qt::Key_Down);
        QCOMPARE(options->activeAction()->objectName(), u"mnuMainSettingsWin"_s);
        a11y::press(Qt::Key_Return);
        QVERIFY(!QApplication::activePopupWidget());
        TfrmSettings *settings = h.app.frmSettings();
        QVERIFY(settings->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), settings);
        a11y::press(Qt::Key_Escape);
        QVERIFY(!settings->isVisible());
    }

    // Esc closes each secondary window, whichever control has the focus, and does not reach
    // the run behind it.
    void escapeClosesSecondaryWindows_data() {
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QString>("window");
        QTest::newRow("settings") << u"mnuMainSettingsWin"_s << u"frmSettings"_s;
        QTest::newRow("results table") << u"mnuShowResults"_s << u"frmResults"_s;
        QTest::newRow("about") << u"mnuMainAbout"_s << u"frmAbout"_s;
    }
    void escapeClosesSecondaryWindows() {
        QFETCH(QString, menuItem);
        QFETCH(QString, window);
        Harness h;
        h.open(makeBase(2, 2));
        h.accept();
        h.main()->show();
        h.main()->findChild<QAction *>(menuItem)->trigger();
        QWidget *w = h.main()->findChild<QWidget *>(window);
        QVERIFY(w && w->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), w);
        QTest::keyClick(a11y::keyTarget(), Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        QVERIFY(h.main()->isRunning());
        QCOMPARE(h.main()->run().CurrentQuest, 0);
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestTesterAccess)
#include "tst_tester_access.moc"
