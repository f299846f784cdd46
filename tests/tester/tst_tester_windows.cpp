// The windows of the test program at start-up, their menus, the help items, the auxiliary
// windows, and starting and quitting the program.

#include "tests/tester/tester_fixture.h"

#include "base/base_file.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <memory>

namespace orvant::testing {

using namespace orvant::tester;

// Compares the test program's windows with fixed expected values (captions, places, fonts,
// colours, menus), then drives them through opening a base, taking the name and stepping through
// questions. Nearly all the tests build a Harness of their own, whose app owns the windows;
// controls are looked up by object name, so renaming one in the program breaks the lookup here. A
// run takes the same path throughout: open() brings up the name window, accept() starts the run,
// and a next() on the last question ends it. Slots ending in _data feed rows to the slot of the
// same name without the suffix.
class TestTesterWindows : public QObject {
    Q_OBJECT

    static void checkFont(QWidget *w, const QString &family, int pixels, bool bold) {
        // A failed check leaves this helper, not the test that called it: the failure is recorded
        // and the caller goes on. The null check has to come first, as the lines below dereference
        // the pointer.
        QVERIFY(w);
        QCOMPARE(w->font().family(), family);
        // Qt gives a pixel size of -1 for a font set in points, so this also requires the program
        // to set its fonts in pixels.
        QCOMPARE(w->font().pixelSize(), pixels);
        QCOMPARE(w->font().bold(), bold);
    }
    static QColor textColour(QWidget *w) { return w->palette().color(QPalette::WindowText); }

private slots:
    // Shows the main window alone and checks that the five others already exist as top-level
    // windows but stay off screen.
    void windowsAreCreatedHidden() {
        Harness h;
        h.app.show();
        QVERIFY(h.main()->isVisible());
        // The order of this list matters twice: it pairs the windows with the names below, and it
        // is the creation order expected at the end of the test.
        const QList<QWidget *> others = {h.app.frmAbout(), h.app.frmInputName(), h.app.frmResults(),
                                         h.app.frmSettings(), h.app.frmCurrentResults()};
        const QStringList names = {u"frmAbout"_s, u"frmInputName"_s, u"frmResults"_s,
                                   u"frmSettings"_s, u"frmCurrentResults"_s};
        for (int i = 0; i < others.size(); ++i) {
            QCOMPARE(others[i]->objectName(), names[i]);
            QVERIFY(others[i]->isWindow());
            QVERIFY(!others[i]->isVisible());
        }
        // Created in the given order: as children of the main window, in creation order.
        QList<QWidget *> order;
        // children() also holds objects that are no widgets. For those qobject_cast gives null,
        // which is not in the list, so the static_cast is reached with one of the five windows.
        for (QObject *child : h.main()->children())
            if (others.contains(qobject_cast<QWidget *>(child)))
                order << static_cast<QWidget *>(child);
        QCOMPARE(order, others);
    }

    // Fixes the look and state of the main window before any base is open. Most values are read
    // while it is still hidden, so they must be set during construction and not on first show.
    void mainWindowAtStart() {
        Harness h;
        TfrmMain *m = h.main();
        QCOMPARE(m->windowTitle(), u"ORvanT 2000"_s);
        QCOMPARE(m->pos(), QPoint(66, 129));
        QCOMPARE(m->width(), 601);
        checkFont(m, u"MS Sans Serif"_s, 11, false);
        QCOMPARE(h.in(m, u"Image1"_s)->height(), 25);
        QCOMPARE(h.in(m, u"rgSelectAnswer"_s)->height(), 52);
        QCOMPARE(h.in(m, u"Panel2"_s)->height(), 39);
        QCOMPARE(h.in(m, u"Panel1"_s)->height(), 42);
        QCOMPARE(h.in<QStatusBar>(m, u"StatusBar1"_s)->height(), 19);
        // The central widget gets its final height from the window's layout, which is applied on
        // showing. With the status bar's 19 pixels the sum is 368, so the central widget itself
        // must be 349 high.
        m->show();
        QCOMPARE(m->centralWidget()->height() + 19, 368); // the client area below the menu

        QPushButton *start = h.button(u"btnStart"_s);
        QCOMPARE(start->text(), u"Начать"_s);
        QCOMPARE(start->geometry(), QRect(5, 3, 80, 33));
        // With no base open there is nothing to start and no question to leave, so both buttons
        // begin disabled.
        QVERIFY(!start->isEnabled());
        QVERIFY(!start->icon().isNull());
        QPushButton *next = h.button(u"btnNext"_s);
        QCOMPARE(next->text(), u"Далее"_s);
        QCOMPARE(next->geometry(), QRect(95, 3, 80, 33));
        QVERIFY(!next->isEnabled());
        QVERIFY(!next->icon().isNull());

        QCOMPARE(h.text(u"Label7"_s), u"Вопрос №"_s);
        QCOMPARE(h.text(u"Label5"_s), u"Время на вопрос"_s);
        QCOMPARE(h.text(u"Label6"_s), u"Время на тест:"_s);
        QVERIFY(h.text(u"lblCurrentQuest"_s).isEmpty());
        QCOMPARE(h.in(m, u"lblCurrentQuest"_s)->geometry(), QRect(204, 19, 30, 15));
        QCOMPARE(h.text(u"lblTimeOne"_s), u"0:00:00"_s);
        QCOMPARE(h.text(u"lblTimeAll"_s), u"0:00:00"_s);
        checkFont(h.in(m, u"lblTimeOne"_s), u"Tahoma"_s, 11, true);
        QCOMPARE(textColour(h.in(m, u"lblTimeOne"_s)), QColor(128, 0, 0));
        QCOMPARE(textColour(h.in(m, u"lblTimeAll"_s)), QColor(255, 0, 0));
        QCOMPARE(h.in(m, u"lblTimeAll"_s)->pos(), QPoint(368, 20));

        auto *rg = h.in<QGroupBox>(m, u"rgSelectAnswer"_s);
        QCOMPARE(rg->title(), u"Выберите вариант ответа:"_s);
        checkFont(rg, u"Tahoma"_s, 16, true);
        QCOMPARE(textColour(rg), QColor(0, 0, 128));
        // The answer buttons depend on the question shown, so none exist yet, and selectedAnswer()
        // reports -1 for no choice. Valid choices count from 0.
        QVERIFY(rg->findChildren<QRadioButton *>().isEmpty());
        QCOMPARE(m->selectedAnswer(), -1);

        QCOMPARE(h.text(u"Label1"_s),
                 u"Вы можете использовать клавиши от 1 до 0(10) для выбора ответа, \n"
                 u"затем просто нажмите на ENTER. Если вы не выбрали ответа, то выберется "
                 u"первый.\nНажмите ESC для немедленного подсчета результата теста!"_s);
        QVERIFY(h.in<QTextEdit>(m, u"richQuest"_s)->toPlainText().isEmpty());
        QVERIFY(h.in<QTextEdit>(m, u"richAnswers"_s)->toPlainText().isEmpty());
        // Both timers exist from the start but must not run before a test does. At 500 ms they
        // tick twice for each second the time labels can show.
        for (const QString &name : {u"timerAll"_s, u"timerOne"_s}) {
            auto *t = m->findChild<QTimer *>(name);
            QVERIFY(t && !t->isActive());
            QCOMPARE(t->interval(), 500);
        }
        QVERIFY(!m->isRunning());

        // The dialog is configured ahead of its first use, so its settings can be read here
        // without showing it.
        QFileDialog *open = m->openDialog();
        QCOMPARE(open->objectName(), u"OpenDialog1"_s);
        QCOMPARE(open->nameFilters(), QStringList{u"Orvant2k data base [*.otb] (*.otb)"_s});
        QCOMPARE(open->defaultSuffix(), u"otb"_s);
        QCOMPARE(open->fileMode(), QFileDialog::ExistingFile);
    }

    // The filter names its pattern itself; the dialog shows it once.
    void openDialogShowsItsFilterOnce() {
        Harness h;
        QFileDialog *open = h.main()->openDialog();
        // fileTypeCombo is the name of a child in Qt's own file dialog. A native dialog has no
        // such widget, so this lookup also depends on the Qt dialog being used.
        auto *types = open->findChild<QComboBox *>(u"fileTypeCombo"_s);
        QVERIFY(types);
        QCOMPARE(types->count(), 1);
        // The full filter is "Orvant2k data base [*.otb] (*.otb)". The part in round brackets is
        // the pattern Qt filters by and is left out of the combo; the part in square brackets is
        // plain text of the name and stays.
        QCOMPARE(types->itemText(0), u"Orvant2k data base [*.otb]"_s);
    }

    // "Открыть базу" starts in the folder of the base opened last, however it was opened.
    void openDialogStartsInTheFolderOfTheLastBase() {
        // Two separate folders are needed, so that the folder the dialog starts in tells which
        // base was opened last.
        QTemporaryDir first;
        QTemporaryDir second;
        QVERIFY(first.isValid() && second.isValid());
        const QString a = first.filePath(u"первая.otb"_s);
        const QString b = second.filePath(u"вторая.otb"_s);
        QVERIFY(orvant::SaveBase(a, makeBase(2)));
        QVERIFY(orvant::SaveBase(b, makeBase(3)));
        // The first base comes from the command line and not from the dialog, which covers the
        // "however it was opened" case.
        Harness h(Harness::command({a}));
        QStringList shownIn;
        QString choose;
        h.onFileDialog([&](QFileDialog &dialog) {
            // The folder is noted before selectFile(), because selecting an absolute path can move
            // the dialog to that file's folder and hide where it started.
            shownIn << dialog.directory().absolutePath();
            if (!choose.isEmpty())
                dialog.selectFile(choose);
            // While choose is empty, the dialog ends without a file, as if the user had cancelled
            // it.
            return choose;
        });
        QAction *open = h.main()->findChild<QAction *>(u"mnuMainOpenBase"_s);
        h.app.start();
        // Three openings follow: one cancelled, one taking the second base, one cancelled. The
        // expected folders are therefore a, a, b: the second still starts beside the first base,
        // since b is not open until that dialog has closed.
        open->trigger();
        choose = b;
        open->trigger();
        // The bases differ in size, 2 and 3 questions, so a size of 3 proves that the second one
        // replaced the first.
        QCOMPARE(h.main()->document().Base.size(), std::size_t(3));
        choose.clear();
        open->trigger();
        QVERIFY(h.messages.isEmpty());
        QCOMPARE(shownIn, (QStringList{QFileInfo(a).absolutePath(), QFileInfo(a).absolutePath(),
                                       QFileInfo(b).absolutePath()}));
    }

    // A completion list of the file name is a window of its own; it goes with the dialog.
    void noPopupSurvivesTheOpenDialog() {
        Harness h;
        // The handler must return a QString, and QVERIFY returns nothing on failure, so it cannot
        // be used in there. The handler leaves its findings in these two variables, to be checked
        // after the dialog has closed.
        QWidget *popup = nullptr;
        bool shown = false;
        h.onFileDialog([&](QFileDialog &dialog) {
            dialog.show();
            auto *name = dialog.findChild<QLineEdit *>(u"fileNameEdit"_s);
            if (name && name->completer()) {
                popup = name->completer()->popup();
                popup->show();
                shown = popup->isVisible();
            }
            // The dialog is dismissed with the completion list still open, which is the state
            // under test.
            dialog.reject();
            return QString();
        });
        h.main()->findChild<QAction *>(u"mnuMainOpenBase"_s)->trigger();
        QVERIFY(popup);
        QVERIFY(shown);
        // The list belongs to the dialog's line edit, so this read relies on the dialog object
        // being kept after it closes.
        QVERIFY(!popup->isVisible());
    }

    // Gives a row for each of the three menus, listing the items in their exact order. A text of
    // "-" stands for a separator, so "N5=-" is a separator with the object name N5.
    void menus_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("items"); // objectName=text, "!" marks a disabled one
        QTest::newRow("Файл") << u"mnuMainFile"_s
                              << QStringList{u"mnuMainOpenBase=Открыть базу"_s, u"N5=-"_s,
                                             u"mnuMainQuit=Выход"_s};
        QTest::newRow("Опции") << u"mnuMainSettings"_s
                               << QStringList{u"mnuShowResults=Просмотр таблицы результатов"_s,
                                              u"mnuMainSettingsWin=Окно настроек"_s, u"N8=-"_s,
                                              u"mnuMainSaveSettings=Сохранить настройки"_s,
                                              u"mnuMainLoadSettings=Загрузить настройки"_s,
                                              // Added after the items of old, never among them.
                                              u"N9=-"_s, u"mnuAnalysis=Анализ результатов…"_s};
        QTest::newRow("Помощь") << u"mnuMainHelpMnu"_s
                                << QStringList{u"mnuMainHelp=Справка"_s, u"N12=-"_s,
                                               u"N2=Справка по:"_s, u"N1=-"_s,
                                               u"mnuMainAbout=О программе"_s};
    }
    void menus() {
        QFETCH(QString, menu);
        QFETCH(QStringList, items);
        Harness h;
        QCOMPARE(h.main()->menuBar()->objectName(), u"mnuMain"_s);
        auto *m = h.main()->findChild<QMenu *>(menu);
        QVERIFY(m);
        const QList<QAction *> actions = m->actions();
        // The counts are compared before the loop, so an item added to or missing from the menu
        // stops the test here and actions[i] stays in range.
        QCOMPARE(actions.size(), items.size());
        for (int i = 0; i < items.size(); ++i) {
            QString item = items[i];
            const bool disabled = item.startsWith(u'!');
            if (disabled)
                item.remove(0, 1);
            const QString name = item.section(u'=', 0, 0);
            // Takes everything after the first "=", so a caption that holds an equals sign itself
            // would come through whole.
            const QString text = item.section(u'=', 1);
            QCOMPARE(actions[i]->objectName(), name);
            if (text == u"-"_s)
                QVERIFY(actions[i]->isSeparator());
            else
                QCOMPARE(actions[i]->text(), text);
            // Checked both ways: an item without the "!" mark must be enabled, separators
            // included.
            QCOMPARE(actions[i]->isEnabled(), !disabled);
        }
        const QStringList titles = {u"Файл"_s, u"Опции"_s, u"Помощь"_s};
        // The menu's position in the name list picks its title: mnuMainSettings is at 1, which
        // gives "Опции". Both lists must keep the same order, and a new menu needs an entry in
        // both, as indexOf() gives -1 for an unknown name.
        QCOMPARE(m->title(),
                 titles[QStringList({u"mnuMainFile"_s, u"mnuMainSettings"_s, u"mnuMainHelpMnu"_s})
                            .indexOf(menu)]);
    }

    // Captions on their given places, in faces of the Windows widths: each ends before the
    // next control (or the window's edge) and is shown whole.
    void captionsFit_data() {
        // The limit is either the left edge of the neighbour on the right or the width of the
        // window. For example, 601 is the width of the main window, 309 that of the name window
        // and 182 that of the about window.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("limit"); // x in the parent that the caption must not pass
        QTest::newRow("Вопрос №") << u"frmMain"_s << u"Label7"_s << 251;        // Panel6
        QTest::newRow("Время на вопрос") << u"frmMain"_s << u"Label5"_s << 348; // Panel7
        QTest::newRow("Время на тест:") << u"frmMain"_s << u"Label6"_s << 601;
        QTest::newRow("Введите ваше имя:") << u"frmInputName"_s << u"Label1"_s << 101;
        QTest::newRow("Информация о базе:") << u"frmInputName"_s << u"Label2"_s << 309;
        QTest::newRow("Обновление от") << u"frmAbout"_s << u"Label7"_s << 182;
        // The eight headings of the result window share a limit, because the value labels beside
        // them start at x = 168.
        for (const char *heading :
             {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label7", "Label8"})
            QTest::newRow(heading) << u"frmCurrentResults"_s << QString::fromLatin1(heading)
                                   << 168; // the value labels
        QTest::newRow("checkSaveOnExit") << u"frmSettings"_s << u"checkSaveOnExit"_s << 347;
    }
    // Measures the caption in the font really in use and checks it twice: against the control's
    // own width and against the neighbour's edge.
    void captionsFit() {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(int, limit);
        Harness h;
        // A search among the children of the main window cannot find the main window itself, so it
        // is matched by its own name first.
        QWidget *w = h.main()->objectName() == window
                         ? h.main()
                         : h.main()->findChild<QWidget *>(window, Qt::FindDirectChildrenOnly);
        QVERIFY(w);
        QWidget *c = h.in(w, control);
        QVERIFY(c);
        // QFontInfo tells the font actually found, not the one asked for. With DejaVu Sans in its
        // place the widths below would be those of another face and say nothing about the layout.
        QVERIFY2(QFontInfo(c->font()).family() != u"DejaVu Sans"_s,
                 qPrintable(QFontInfo(c->font()).family()));
        QString text;
        int extra = 0;
        // Labels and check boxes are measured. Any other control would leave the text empty and
        // pass with width 0, so a new kind of control in the rows needs a branch here.
        if (auto *label = qobject_cast<QLabel *>(c)) {
            text = label->text();
        } else if (auto *check = qobject_cast<QCheckBox *>(c)) {
            text = check->text();
            // A check box needs room for its box, gaps and margins as well. That share is what
            // remains of its preferred width once the text is taken off.
            extra = check->sizeHint().width() - check->fontMetrics().horizontalAdvance(text);
        }
        const int width = c->fontMetrics().horizontalAdvance(text) + extra;
        QVERIFY2(width <= c->width(), qPrintable(u"%1 > %2"_s.arg(width).arg(c->width())));
        // For checkSaveOnExit, at x = 8 and 321 wide, a text that passes the check above ends at
        // 329 at most, inside its limit of 347. For a heading at x = 0 the limit of 168 is the
        // room for the whole caption.
        QVERIFY2(c->x() + width <= limit,
                 qPrintable(u"%1 + %2 > %3"_s.arg(c->x()).arg(width).arg(limit)));
    }

    // Checks the name window before a base is loaded, when the left column of its grid already
    // holds the row titles.
    void inputNameWindow() {
        Harness h;
        TfrmInputName *w = h.app.frmInputName();
        QCOMPARE(w->windowTitle(), u"Введите свое имя"_s);
        QCOMPARE(w->size(), QSize(309, 226));
        QCOMPARE(w->pos(), QPoint(227, 165));
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        // windowType() leaves out the hint bits, so the type can be compared for equality, while
        // the stay-on-top hint above has to be masked out of the full flags.
        QCOMPARE(w->windowType(), Qt::Tool);
        auto *grid = h.in<QTableWidget>(w, u"sgridInfo"_s);
        QCOMPARE(grid->geometry(), QRect(3, 17, 297, 151));
        QCOMPARE(grid->rowCount(), 9);
        QCOMPARE(grid->columnCount(), 2);
        QCOMPARE(grid->columnWidth(0), 138);
        QCOMPARE(grid->columnWidth(1), 190);
        QCOMPARE(grid->rowHeight(0), 15);
        checkFont(grid, u"Tahoma"_s, 11, false);
        const QStringList left = {
            u"Название базы"_s,  u"Краткое описание"_s,         u"Имя создателя"_s,
            u"Версия"_s,         u"# бальная система"_s,        u"Зачетный балл"_s,
            u"Всего вопросов"_s, u"Ограничение на весь тест"_s, u"Ограничение на ответ"_s};
        for (int row = 0; row < 9; ++row) {
            QCOMPARE(grid->item(row, 0)->text(), left[row]);
            // Either condition is enough to keep the cell read-only: the item lacks the editable
            // flag, or the grid starts no editing at all.
            QVERIFY(!(grid->item(row, 0)->flags() & Qt::ItemIsEditable) ||
                    grid->editTriggers() == QAbstractItemView::NoEditTriggers);
        }
        // All nine rows in view above the separator, no scroll bars, the left column whole.
        w->show();
        // Positions and scroll bars are settled once the window is on screen, so the checks below
        // wait for that.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // The columns are 138 + 190 = 328 wide in a grid of 297, so they run past its right edge,
        // yet the bar must not appear: it would take height from the nine rows.
        QVERIFY(!grid->horizontalScrollBar()->isVisible());
        QVERIFY(!grid->verticalScrollBar()->isVisible());
        // With the grid at y = 17 and rows of 15, the last row starts 120 below the top of the
        // view and ends at 17 + 120 + 15 = 152, above the 162 allowed.
        QVERIFY(grid->y() + grid->rowViewportPosition(8) + grid->rowHeight(8) <= 162);
        // A header does not make sections smaller than its minimum, so a minimum above 15 would
        // force the rows taller and push the last ones out of view.
        QVERIFY(grid->verticalHeader()->minimumSectionSize() <= 15);
        // 138 is the width of the left column, and 2 is allowed for the gap before the text.
        for (int row = 0; row < 9; ++row)
            QVERIFY(2 + grid->fontMetrics().horizontalAdvance(left[row]) <= 138);
        QCOMPARE(h.in<QLabel>(w, u"Label2"_s)->text(), u"Информация о базе:"_s);
        QVERIFY(h.in<QLabel>(w, u"Label2"_s)->font().bold());
        QCOMPARE(h.in<QLabel>(w, u"Label1"_s)->text(), u"Введите ваше имя:"_s);
        auto *edit = h.in<QLineEdit>(w, u"editInputName"_s);
        QCOMPARE(edit->text(), u"Неизвестный"_s);
        QCOMPARE(edit->geometry(), QRect(101, 169, 204, 21));
        auto *ok = h.in<QPushButton>(w, u"btnOk"_s);
        QCOMPARE(ok->text(), u"Принять"_s);
        QCOMPARE(ok->geometry(), QRect(120, 196, 75, 25));
        // First in the tab order, the name next.
        QList<QWidget *> tabOrder;
        // The focus chain is a ring through all widgets of the window, so the walk ends on coming
        // back to it. Widgets that Tab does not stop at are in the ring too and are filtered out.
        for (QWidget *f = w->nextInFocusChain(); f != w; f = f->nextInFocusChain())
            if (f->focusPolicy() & Qt::TabFocus)
                tabOrder << f;
        // value() gives null for a missing entry, so a short list fails the comparison instead of
        // reading past its end.
        QCOMPARE(tabOrder.value(0), ok);
        QCOMPARE(tabOrder.value(1), edit);
    }

    void currentResultsWindow() {
        Harness h;
        TfrmCurrentResults *w = h.results();
        QCOMPARE(w->windowTitle(), u"Результаты теста по теме:"_s);
        QCOMPARE(w->size(), QSize(541, 324));
        // Equal minimum and maximum sizes are what keeps the user from resizing the window.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QCOMPARE(w->pos(), QPoint(90, 135));
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        // The numbers in the label names do not follow the order on screen (Label4 stands before
        // Label3), so each name is paired with its caption here.
        const QStringList headings = {
            u"Label1=Имя тестируемого(й):"_s,    u"Label2=Название теста:"_s,
            u"Label4=Описание теста:"_s,         u"Label3=Затрачено времени:"_s,
            u"Label8=Всего вопросов в тесте:"_s, u"Label5=Пройдено вопросов:"_s,
            u"Label7=Правильных ответов:"_s,     u"Label6=Неправильных ответов:"_s};
        for (const QString &s : headings) {
            auto *l = h.in<QLabel>(w, s.section(u'=', 0, 0));
            QCOMPARE(l->text(), s.section(u'=', 1));
            QCOMPARE(l->x(), 0);
            QVERIFY(l->font().bold());
        }
        checkFont(h.in(w, u"Label1"_s), u"MS Sans Serif"_s, 13, true);
        checkFont(h.in(w, u"lblName"_s), u"MS Sans Serif"_s, 13, true);
        QCOMPARE(textColour(h.in(w, u"lblName"_s)), QColor(255, 0, 0));
        QCOMPARE(textColour(h.in(w, u"lblQuestsTotal"_s)), QColor(0, 0, 128));
        QCOMPARE(textColour(h.in(w, u"lblRightAnswers"_s)), QColor(0, 128, 0));
        QCOMPARE(textColour(h.in(w, u"lblWrongAnswers"_s)), QColor(255, 0, 0));
        QCOMPARE(h.in(w, u"lblQuestsViewed"_s)->pos(), QPoint(168, 88));
        checkFont(h.in(w, u"lblOcenka"_s), u"Tahoma"_s, 13, true);
        checkFont(h.in(w, u"lblOcenkaBig"_s), u"Tahoma"_s, 96, true);
        QCOMPARE(h.in(w, u"lblOcenkaBig"_s)->geometry(), QRect(464, 16, 73, 105));
        auto *group = h.in<QGroupBox>(w, u"GroupBox1"_s);
        QCOMPARE(group->title(), u"Номер ошибки (раздел для изучения по данной теме):"_s);
        QCOMPARE(group->geometry(), QRect(0, 184, 369, 137));
        QVERIFY(w->wrongAnswers()->count() == 0);
        QCOMPARE(h.in<QPushButton>(w, u"btnHelpJump"_s)->text(), u"Перейти по ссылке"_s);
        QCOMPARE(h.in(w, u"btnHelpJump"_s)->geometry(), QRect(376, 189, 129, 31));
        QCOMPARE(h.in<QPushButton>(w, u"btnThemeHelp"_s)->text(), u"Читать тему"_s);
        QCOMPARE(h.in(w, u"btnThemeHelp"_s)->geometry(), QRect(376, 221, 129, 100));
        auto *close = h.in<QAbstractButton>(w, u"btnClose"_s);
        QCOMPARE(close->geometry(), QRect(512, 189, 25, 132));
        // The button shows a picture alone. With no text to read out, it needs an accessible name
        // of its own, which the access test expects to be "Закрыть".
        QVERIFY(close->text().isEmpty());
        QCOMPARE(close->iconSize(), QSize(20, 62));
    }

    void aboutWindow() {
        Harness h;
        TfrmAbout *w = h.app.frmAbout();
        QCOMPARE(w->windowTitle(), u"О программе"_s);
        QCOMPARE(w->size(), QSize(182, 120));
        QCOMPARE(w->pos(), QPoint(237, 132));
        QCOMPARE(w->windowType(), Qt::Tool);
        QCOMPARE(h.in<QLabel>(w, u"Label1"_s)->text(), u"ORVANT 2000 v1.0 b"_s);
        checkFont(h.in(w, u"Label1"_s), u"MS Sans Serif"_s, 19, false);
        QCOMPARE(h.in<QLabel>(w, u"Label7"_s)->text(), u"Обновление от 20 января 2001"_s);
        auto *close = h.in<QPushButton>(w, u"Button1"_s);
        QCOMPARE(close->text(), u"Закрыть"_s);
        QCOMPARE(close->geometry(), QRect(122, 100, 57, 17));

        QAction *about = h.main()->findChild<QAction *>(u"mnuMainAbout"_s);
        about->trigger();
        // The second trigger comes while the window is open. It must bring up the same window,
        // which the count of one below confirms.
        about->trigger();
        QVERIFY(w->isVisible());
        QCOMPARE(h.main()->findChildren<TfrmAbout *>().size(), 1);
        close->click();
        QVERIFY(!w->isVisible());
        // Opening again through the same pointer requires that closing merely hides the window and
        // does not delete it.
        about->trigger();
        QVERIFY(w->isVisible());
    }

    void resultsTableWindow() {
        Harness h;
        TfrmResults *w = h.app.frmResults();
        QCOMPARE(w->windowTitle(), u"Таблица результатов"_s);
        QCOMPARE(w->size(), QSize(622, 284));
        QCOMPARE(w->pos(), QPoint(136, 164));
        // The save and print dialogs are made on first use, not at start-up.
        QVERIFY(!w->findChild<QFileDialog *>(u"SaveDialog1"_s));
        // This has to be asked before saveDialog() is called, since that call makes the dialog.
        QVERIFY(!w->dialogsMade());
        QFileDialog *save = w->saveDialog();
        QCOMPARE(save->objectName(), u"SaveDialog1"_s);
        QVERIFY(!save->isVisible());
        QCOMPARE(save->defaultSuffix(), u"tbl"_s);
        QCOMPARE(save->windowTitle(), u"Сохранить таблицу с результатами как..."_s);
        QCOMPARE(save->nameFilters().constFirst(), u"ORvanT 2000 table results file (*.tbl)"_s);
        QCOMPARE(save->nameFilters().size(), 2); // and CSV
        QVERIFY(!save->testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(h.in<QLabel>(w, u"Label1"_s)->text(), u"Таблица результатов"_s);
        checkFont(h.in(w, u"Label1"_s), u"MS Sans Serif"_s, 19, true);
        auto *grid = h.in<QTableView>(w, u"stringgridResults"_s);
        const QAbstractItemModel *cells = grid->model();
        QCOMPARE(cells->columnCount(), 7);
        QCOMPARE(grid->rowHeight(0), 15);
        QCOMPARE(grid->horizontalHeader()->height(), 15);
        QCOMPARE(cells->rowCount(), 1); // the heading row is the header; one empty row below
        const QStringList headings = {u"Имя"_s,          u"Название теста"_s, u"Оц./макс./%"_s,
                                      u"Начало теста"_s, u"Затрачено"_s,      u"Дата"_s,
                                      u"Коммент."_s};
        const int widths[] = {135, 135, 78, 73, 60, 64, 64};
        for (int c = 0; c < 7; ++c) {
            QCOMPARE(cells->headerData(c, Qt::Horizontal).toString(), headings[c]);
            // The widths add up to 609, which fits the window's width of 622.
            QCOMPARE(grid->columnWidth(c), widths[c]);
            QVERIFY(cells->index(0, c).data().toString().isEmpty());
        }
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);

        h.main()->findChild<QAction *>(u"mnuShowResults"_s)->trigger();
        QVERIFY(w->isVisible());
        h.in<QPushButton>(w, u"btnOk"_s)->click();
        QVERIFY(!w->isVisible());

        // A finished test is a row of the table.
        h.open(makeBase(1));
        h.accept();
        // The base has a single question, so this one step, taken without an answer, ends the run
        // and produces a result.
        h.next();
        h.main()->findChild<QAction *>(u"mnuShowResults"_s)->trigger();
        // waitForIdle() lets the journal finish its work and processEvents() delivers what that
        // work has posted to this thread. A delivery can set off further work, hence several
        // rounds.
        for (int i = 0; i < 3; ++i) {
            h.app.journal()->waitForIdle();
            QCoreApplication::processEvents();
        }
        // The new result is looked for at the end of the table.
        const int last = cells->rowCount() - 1;
        cells->index(last, 0).data(); // asks for the row's page, as a view showing it would
        // The page asked for above arrives the same way, so the same wait is needed before the
        // cells can be read.
        for (int i = 0; i < 3; ++i) {
            h.app.journal()->waitForIdle();
            QCoreApplication::processEvents();
        }
        QVERIFY(!cells->index(last, 0).data().toString().isEmpty());
        QCOMPARE(cells->index(last, 1).data().toString(), u"Проверочный тест"_s);
        // The cell reads mark, maximum, percent: mark 0 of 5 with 0% right.
        QCOMPARE(cells->index(last, 2).data().toString(), u"0/5/0%"_s); // "Далее" without an answer
    }

    // The run, the journal and the settings outlive every window that points at them: at
    // the end of the program each window goes before any of them, with a result and a run
    // on screen.
    void modelsOutliveTheWindows() {
        // Declared outside the block because the handlers still write to it while the harness is
        // being destroyed.
        QStringList gone;
        {
            // Held by pointer so that the program can be taken down at a chosen moment, with the
            // records read afterwards.
            auto h = std::make_unique<Harness>();
            h->open(makeBase(2));
            h->accept();
            h->next();
            h->next();
            QVERIFY(h->results()->isVisible());
            // The name is captured by value, since it must last until the object is destroyed,
            // long after this call has returned.
            auto note = [&gone](QObject *object, const QString &name) {
                QObject::connect(object, &QObject::destroyed, [&gone, name] { gone << name; });
            };
            note(h->main(), u"window"_s);
            note(h->app.frmResults(), u"window"_s);
            note(h->app.frmSettings(), u"window"_s);
            note(h->results(), u"window"_s);
            note(h->app.testRun(), u"run"_s);
            note(h->app.journal(), u"journal"_s);
            note(h->app.settings(), u"settings"_s);
            h.reset();
        }
        // The four windows share one tag, so their order among themselves is left open. The
        // journal, the run and the settings must go in exactly this order, after the last window.
        QCOMPARE(gone, (QStringList{u"window"_s, u"window"_s, u"window"_s, u"window"_s,
                                    u"journal"_s, u"run"_s, u"settings"_s}));
    }

    // "Сохранить настройки" and "Загрузить настройки" of the main window work on the settings
    // themselves: the settings window need never have been shown.
    void settingsItemsWorkWithoutTheirWindow() {
        Harness h;
        // Recording is on by default, so saving it as off gives the file a value that can be told
        // from the default.
        h.app.settings()->setRecording(false);
        h.main()->findChild<QAction *>(u"mnuMainSaveSettings"_s)->trigger();
        QVERIFY(!h.app.frmSettings()->isVisible());
        // Switched back on in memory, so that the "off" found after loading can have come from
        // nowhere but the file. The journal must follow the setting both times.
        h.app.settings()->setRecording(true);
        QVERIFY(h.app.journal()->recording());
        h.main()->findChild<QAction *>(u"mnuMainLoadSettings"_s)->trigger();
        QVERIFY(!h.app.settings()->recording());
        QVERIFY(!h.app.journal()->recording());
        // The check box has to follow the loaded value although its window was never shown.
        QVERIFY(!h.in<QCheckBox>(h.app.frmSettings(), u"checkSaveOnExit"_s)->isChecked());
        QVERIFY(h.messages.isEmpty());
        // The file would outlast this harness, so it is removed before settingsWindow() expects
        // the box to start checked.
        QFile::remove(QString::fromStdString(journalIsolation.userSettings()));
    }

    // Checks the settings window, then a run with recording switched off, then that the switch
    // does not carry over to a new start.
    void settingsWindow() {
        Harness h;
        TfrmSettings *w = h.app.frmSettings();
        QCOMPARE(w->windowTitle(), u"Окно настроек"_s);
        QCOMPARE(w->pos(), QPoint(189, 107));
        auto *check = h.in<QCheckBox>(w, u"checkSaveOnExit"_s);
        QCOMPARE(check->text(), u"Автоматически сохранять при выходе результаты на диск"_s);
        QCOMPARE(check->geometry(), QRect(8, 8, 321, 17));
        QVERIFY(check->isChecked());
        h.main()->findChild<QAction *>(u"mnuMainSettingsWin"_s)->trigger();
        QVERIFY(w->isVisible());
        check->click();
        QVERIFY(!check->isChecked());
        // The run goes as before (its result is only kept out of the journal).
        h.open(makeBase(1));
        h.accept();
        h.next();
        QCOMPARE(h.result(u"lblQuestsViewed"_s), u"1 (100%)"_s);
        QVERIFY(h.help.calls.isEmpty());
        // A new start of the program has it checked again.
        Harness again;
        // The box was cleared in the first program without "Сохранить настройки", so nothing was
        // stored and a second program starts from the default.
        QVERIFY(again.in<QCheckBox>(again.app.frmSettings(), u"checkSaveOnExit"_s)->isChecked());
    }

    void helpMenu() {
        Harness h;
        QAction *help = h.main()->findChild<QAction *>(u"mnuMainHelp"_s);
        QCOMPARE(help->shortcut(), QKeySequence(Qt::Key_F1));
        help->trigger();
        // The harness records help requests instead of opening a viewer. An entry is the kind of
        // request, a colon and the help file's name.
        QCOMPARE(h.help.calls, QStringList{u"contents:orvant 2000.hlp"_s});

        // F1 in the main window does the same.
        h.main()->show();
        h.main()->activateWindow();
        // A key reaches a window's shortcuts when that window is active, so the test waits for
        // this before pressing F1.
        QVERIFY(QTest::qWaitForWindowActive(h.main()));
        QTest::keyClick(h.main(), Qt::Key_F1);
        QCOMPARE(h.help.calls.last(), u"contents:orvant 2000.hlp"_s);

        // "Справка по:" before any base: its caption stays, the empty name goes to the viewer.
        QAction *n2 = h.main()->findChild<QAction *>(u"N2"_s);
        n2->trigger();
        QCOMPARE(n2->text(), u"Справка по:"_s);
        // Nothing follows the colon: the request is made even though no base has supplied a help
        // file.
        QCOMPARE(h.help.calls.last(), u"contents:"_s);
        QVERIFY(h.main()->helpFile().isEmpty()); // the menu items never set it
    }

    void programStartsAndQuits() {
        // Closing the main window ends the event loop, also with the name window on screen
        Harness h;
        h.app.show();
        // open() goes no further than the name window. Without accept() no run has begun, which
        // the last check relies on.
        h.open(makeBase(2));
        QVERIFY(h.app.frmInputName()->isVisible());
        // and with every other window on screen too.
        for (const char *item : {"mnuMainAbout", "mnuShowResults", "mnuMainSettingsWin"})
            h.main()->findChild<QAction *>(QString::fromLatin1(item))->trigger();
        h.results()->show();
        // exec() blocks, so the quit has to be queued beforehand. A zero timer fires once the loop
        // is running, which makes "Выход" act from inside it as a user's click would.
        QTimer::singleShot(0, h.main(),
                           [&h] { h.main()->findChild<QAction *>(u"mnuMainQuit"_s)->trigger(); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!h.main()->isVisible());
        QVERIFY(!h.main()->isRunning()); // quitting closes the name window without a run
    }

    void defaultHelpIsTheViewer() {
        TesterApp app; // creates and owns its help viewer service
        QVERIFY(app.frmMain()->help() != nullptr);
        QCOMPARE(app.document().Base.size(), std::size_t(0));
    }
};

} // namespace orvant::testing

// Supplies main() with a QApplication and runs the private slots in the order they are declared.
// The moc include after it is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(orvant::testing::TestTesterWindows)
#include "tst_tester_windows.moc"
