// The base editor without a mouse and to assistive technology: every control of its windows
// has a name, the information dialog's counters are spin boxes with their values, Ctrl+Tab
// leaves the rich editors, and a whole base is made and saved by keys alone.

#include "base/base_file.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/keyboard_and_access.h"

#include <QAccessibleValueInterface>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace orvant::editor;

// Works the editor as a keyboard user would and reads it back through Qt's accessibility
// interfaces, the document and the saved file. Each test builds its own EditorFixture, so no
// editor state passes from one test to the next. Calls such as a11y::press and a11y::type name no
// widget, so the right window has to be active and the right control focused first; activate and
// the focus checks between steps see to that. The last steps of the key-only test read the base
// from disk, so the result does not rest on the editor's memory.
class TestEditorAccess : public QObject {
    Q_OBJECT

    static QString nameOf(QWidget *widget) { return a11y::of(widget)->text(QAccessible::Name); }
    // Activation is asynchronous, so the check polls until the window is active. A failure returns
    // from this helper only; the calling test still runs its next line.
    static void activate(QWidget *window) {
        window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), window);
    }
    // Opens the menu bar with F10 and walks to item with the arrow keys, without taking it.
    static QMenu *menuTo(QMainWindow *main, const char *item) {
        // An unknown name gives a null target, which no menu contains, so the walk ends in a null
        // result.
        QAction *target = main->findChild<QAction *>(QString::fromLatin1(item));
        a11y::press(Qt::Key_F10);
        // Looks into at most five menus, which ends the walk even if Right wraps round to the
        // first one.
        for (int menus = 0; menus < 5; ++menus) {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return nullptr;
            if (menu->actions().contains(target)) {
                // Counts presses as well as comparing the active item, since an item that cannot
                // be reached would otherwise keep the loop going. A target two steps below the
                // active item takes two presses.
                for (int i = 0; i < 10 && menu->activeAction() != target; ++i)
                    a11y::press(Qt::Key_Down);
                return menu->activeAction() == target ? menu : nullptr;
            }
            a11y::press(Qt::Key_Right);
        }
        return nullptr;
    }

private slots:
    void everyWindowNamesItsControls() {
        EditorFixture f;
        f.start();
        f.newBase();
        f.addQuestion(u"Сколько будет 2 + 2?"_s);
        f.addAnswer(u"4"_s, u"sum"_s, u"Сложение"_s);
        f.addAnswer(u"5"_s);
        // Both secondary windows are opened before the scan, which covers visible windows only.
        f.action("mnuBaseInfo")->trigger();
        f.action("mnuAbout")->trigger();
        QVERIFY(f.info()->isVisible());
        QCOMPARE(a11y::unnamedInVisibleWindows(), QStringList());
        // The scan finds missing names, not wrong ones, so the main controls are also compared
        // word for word.
        QCOMPARE(nameOf(f.quests()), u"Вопросы"_s);
        QCOMPARE(nameOf(f.answers()), u"Ответы"_s);
        QCOMPARE(nameOf(f.questEdit()), u"Текст вопроса"_s);
        QCOMPARE(nameOf(f.answerEdit()), u"Текст ответа"_s);
        QCOMPARE(nameOf(f.helpSection()), u"Раздел справки для неверного ответа"_s);
    }

    // The find field and its clear button have names; the information and about windows are
    // dialogs named by their captions.
    void findFieldAndDialogsAreNamed() {
        EditorFixture f;
        f.start();
        f.newBase();
        f.addQuestion(u"Ёлка"_s);
        f.action("mnuFind")->trigger();
        auto *find = f.widget<QLineEdit>("editFind");
        QVERIFY(find->isVisible());
        // A line edit shows its clear button only while it holds text, so something is typed
        // before the button is looked for. keyClicks takes ASCII only, hence the Latin letters.
        QTest::keyClicks(find, u"lka"_s);
        QToolButton *clear = find->findChild<QToolButton *>();
        QVERIFY(clear && clear->isVisible());
        QCOMPARE(nameOf(find), u"Найти в вопросах и ответах"_s);
        QCOMPARE(nameOf(clear), u"Очистить поле поиска"_s);
        QCOMPARE(a11y::unnamedInVisibleWindows(), QStringList());
        f.action("mnuBaseInfo")->trigger();
        f.action("mnuAbout")->trigger();
        for (const char *name : {"frmInfo", "frmAbout"}) {
            // Stays null if no top-level widget has the object name; the check below then fails
            // and prints the name that was sought.
            QWidget *window = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String(name))
                    window = top;
            QVERIFY2(window && window->isVisible(), name);
            QCOMPARE(a11y::of(window)->role(), QAccessible::Dialog);
            QCOMPARE(nameOf(window), window->windowTitle());
        }
    }

    // A counter with the focus shows a ring in the highlight colour round its buttons, and
    // none without it.
    void countersShowTheirFocus() {
        EditorFixture f;
        f.info()->show();
        // A widget has the focus only while its window is active, so this comes before any focus
        // check. The palette read below also depends on it, as palette() answers for the window's
        // active or inactive state.
        activate(f.info());
        auto *updown = f.info()->findChild<UpDown *>(u"UpDownTimeOne"_s);
        auto *other = f.info()->findChild<UpDown *>(u"UpDownTimeAllMin"_s);
        const QColor highlight = updown->palette().color(QPalette::Highlight);
        auto ringShown = [&] {
            const QImage image = updown->grab().toImage();
            // The image is measured in device pixels and the points in widget coordinates. At a
            // ratio of 2, the right edge of a 40 by 20 counter, point (39, 10), is read at (78,
            // 20).
            const qreal ratio = image.devicePixelRatio();
            // The middle of each side: a ring has to pass through all four, so one pixel of
            // another colour is enough to say there is none.
            const QPoint edges[] = {{updown->width() / 2, 0},
                                    {0, updown->height() / 2},
                                    {updown->width() - 1, updown->height() / 2},
                                    {updown->width() / 2, updown->height() - 1}};
            for (const QPoint &edge : edges)
                if (image.pixelColor(edge * ratio) != highlight)
                    return false;
            return true;
        };
        // The focus is put on another counter first, so that the check without a ring does not
        // depend on where the dialog places its initial focus.
        other->setFocus();
        QVERIFY(!updown->hasFocus());
        QVERIFY(!ringShown());
        updown->setFocus();
        QTRY_VERIFY(updown->hasFocus());
        QVERIFY(ringShown());
    }

    void countersAreSpinBoxes_data() {
        QTest::addColumn<QString>("counter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maximum");
        // The maximum of 5 belongs to a dialog whose trackBallSys slider has not been moved; the
        // other four counters go up to 254.
        QTest::newRow("pass mark") << u"updownValidBall"_s << u"Зачетный балл"_s << 5;
        QTest::newRow("minutes") << u"UpDownTimeAllMin"_s << u"На весь тест, минут"_s << 254;
        QTest::newRow("seconds") << u"UpDownTimeAllSec"_s << u"На весь тест, секунд"_s << 254;
        QTest::newRow("per question") << u"UpDownTimeOne"_s << u"На каждый вопрос, секунд"_s << 254;
        QTest::newRow("questions used")
            << u"UpDownUsedQuestsNum"_s << u"Сколько вопросов использовать"_s << 254;
    }
    void countersAreSpinBoxes() {
        QFETCH(QString, counter);
        QFETCH(QString, name);
        QFETCH(int, maximum);
        EditorFixture f;
        auto *updown = f.info()->findChild<UpDown *>(counter);
        QVERIFY(updown);
        QAccessibleInterface *iface = a11y::of(updown);
        QCOMPARE(iface->role(), QAccessible::SpinBox);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QAccessibleValueInterface *value = iface->valueInterface();
        // An interface without a numeric value returns null here, so this is checked before the
        // pointer is used.
        QVERIFY(value);
        QCOMPARE(value->maximumValue().toInt(), maximum);
        // Sets the value from the accessibility side and expects it in the widget, in the
        // accessible text and in the associated field. 2 lies within the range of every row, the
        // pass mark's 5 included.
        value->setCurrentValue(2);
        QCOMPARE(updown->value(), 2);
        QCOMPARE(iface->text(QAccessible::Value), u"2"_s);
        QCOMPARE(updown->associate()->text(), u"2"_s);
    }

    // Tab is typed into a rich editor; Ctrl+Tab and Ctrl+Shift+Tab move on and back.
    void ctrlTabLeavesTheRichEditors() {
        EditorFixture f;
        f.start();
        activate(f.main());
        f.newBase();
        RichEdit *quest = f.questEdit();
        QCOMPARE(QApplication::focusWidget(), quest);
        QTest::keyClick(quest, Qt::Key_Tab);
        QCOMPARE(quest->toPlainText(), u"\t"_s);
        QCOMPARE(QApplication::focusWidget(), quest);
        QTest::keyClick(quest, Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(QApplication::focusWidget() != quest);
        QWidget *next = QApplication::focusWidget();
        // Qt treats Tab with Shift as a step back, so the focus returns to the editor from its
        // neighbour.
        QTest::keyClick(next, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), quest);
        // Key_Backtab is the key Qt reports when Shift+Tab is pressed on a keyboard.
        QTest::keyClick(quest, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(QApplication::focusWidget() != quest);
        // Still the single tab from the plain key press: neither Ctrl combination typed anything.
        QCOMPARE(quest->toPlainText(), u"\t"_s);
    }

    // A whole base by keys: Ctrl+N, a question typed and added, two answers typed and added
    // with a help topic, the second ticked as right with Space, the header set in the
    // information dialog reached through the menus, and Ctrl+S.
    void wholeBaseEditByKeys() {
        // Declared before the fixture, so the folder is removed only after the editor is gone.
        QTemporaryDir dir;
        const QString file = dir.filePath(u"keys.otb"_s);
        EditorFixture f;
        f.fileNames.push_back(file);
        f.start();
        activate(f.main());

        a11y::press(Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), f.questEdit());
        a11y::type(u"Сколько будет 2 + 2?"_s);
        QVERIFY(a11y::tabTo(f.widget("btnAddQuest")));
        a11y::press(Qt::Key_Space);
        QCOMPARE(f.doc().Base.size(), std::size_t(1));
        // Adding the question has to move the focus here, because the loop starts typing at once
        // without tabbing anywhere.
        QCOMPARE(QApplication::focusWidget(), f.answerEdit());

        // The wrong answer goes first, so the right one has index 1 and cannot be confused with a
        // default of 0.
        for (const QString &answer : {u"5"_s, u"4"_s}) {
            a11y::type(answer);
            QVERIFY(a11y::tabTo(f.helpSection()));
            a11y::type(u"sum"_s);
            QVERIFY(a11y::tabTo(f.widget("btnAddAnswer")));
            a11y::press(Qt::Key_Space);
            QCOMPARE(QApplication::focusWidget(), f.answerEdit());
        }
        QCOMPARE(f.entries(f.answers()), (QStringList{u"5"_s, u"4"_s}));

        QVERIFY(a11y::tabTo(f.answers()));
        a11y::press(Qt::Key_Down);
        QCOMPARE(f.main()->selectedAnswer(), 1);
        a11y::press(Qt::Key_Space);
        QCOMPARE(f.ticked(), QList<int>{1});
        QCOMPARE(f.doc().Base[0].RightAnswer, 1);

        QMenu *menu = menuTo(f.main(), "mnuBaseInfo");
        QVERIFY(menu);
        // menuTo leaves the item highlighted but not taken; Return takes it.
        a11y::press(Qt::Key_Return);
        QVERIFY(f.info()->isVisible());
        // The dialog is a window of its own and must be active before keys can reach its grid.
        activate(f.info());
        QCOMPARE(QApplication::focusWidget(), f.infoWidget("sgridInfo"));
        a11y::type(u"Арифметика"_s); // the first editable cell: the base's name
        a11y::press(Qt::Key_Return);
        QVERIFY(a11y::tabTo(f.infoWidget("updownValidBall")));
        a11y::press(Qt::Key_Up);
        QVERIFY(a11y::tabTo(f.infoWidget("btnOk")));
        // OK is what carries the dialog's values into the document's header, so the header is
        // compared only after it.
        a11y::press(Qt::Key_Space);
        QVERIFY(!f.info()->isVisible());
        QCOMPARE(f.doc().Header.BaseName.toString(), u"Арифметика"_s);
        QCOMPARE(f.doc().Header.ValidBall, 4);

        activate(f.main());
        a11y::press(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(f.messages.empty());
        orvant::BaseDocument saved;
        QVERIFY(orvant::LoadBase(file, saved));
        QCOMPARE(saved.Header.BaseName.toString(), u"Арифметика"_s);
        QCOMPARE(saved.Base.size(), std::size_t(1));
        QCOMPARE(saved.Base[0].Quest.plainText(), u"Сколько будет 2 + 2?"_s);
        QCOMPARE(saved.Base[0].Answers.size(), std::size_t(2));
        QCOMPARE(saved.Base[0].Answers[1].HelpSection.toString(), u"sum"_s);
        QCOMPARE(saved.Base[0].RightAnswer, 1);
    }

    void escapeClosesTheSecondaryWindows() {
        EditorFixture f;
        f.start();
        // The fixture hands out both windows before they are first shown, so the table can be
        // built up front.
        const std::pair<const char *, QWidget *> windows[] = {{"mnuBaseInfo", f.info()},
                                                              {"mnuAbout", f.app.frmAbout()}};
        for (const auto &[item, window] : windows) {
            f.action(item)->trigger();
            activate(window);
            // Sent to the widget that would receive a real key, so a focused child that swallowed
            // Escape would fail the test.
            QTest::keyClick(a11y::keyTarget(), Qt::Key_Escape);
            QVERIFY(!window->isVisible());
            QVERIFY(f.main()->isVisible());
        }
    }
};

} // namespace orvant::testing

// Supplies main with a QApplication, which widgets need, and runs the private slots in order.
QTEST_MAIN(orvant::testing::TestEditorAccess)
#include "tst_editor_access.moc"
