// The base information dialog: defaults, scale captions, the pass-mark limit, "Принять",
// "Отмена" and the close box, and the fill from a header with values outside the ranges.

#include "tests/editor/editor_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace orvant::editor;

// Exercises the dialog that edits the base header: how its controls limit and echo each other, and
// how values pass between them and the document. A Dialog helper built on the fixture gives the
// tests direct access to the controls. The dialog writes the header only when accepting succeeds;
// fillFromHeader goes the other way and clamps what it shows, leaving the stored values alone. The
// window object outlives its closing, so edits left behind by "Отмена" or the close box are still
// there when mnuBaseInfoClick opens it again, and a later "Принять" stores them.
class TestInfo : public QObject {
    Q_OBJECT

private slots:
    void defaults();
    void scaleCaptions_data();
    void scaleCaptions();
    void passMarkFollowsTheScale();
    void countersShowTheirValue();
    void acceptStoresEveryField();
    void acceptTakesTheCellBeingEdited();
    void acceptWithEmptyCellsAndCounterAtZero();
    void cancelKeepsTheEdits();
    void fillFromHeader_data();
    void fillFromHeader();
    void typingIntoTheCurrentCell_data();
    void typingIntoTheCurrentCell();
    void unstorableCharactersKeepTheDialogOpen_data();
    void unstorableCharactersKeepTheDialogOpen();

private:
    // Pointers to the controls, looked up once by object name and owned by the dialog window, so a
    // Dialog must not outlive the fixture it was built on.
    struct Dialog {
        explicit Dialog(EditorFixture &f)
            : grid(f.infoWidget<QTableWidget>("sgridInfo"))
            , track(f.infoWidget<QSlider>("trackBallSys"))
            , scale(f.infoWidget<QLabel>("staticText"))
            , caption(f.infoWidget<QLabel>("Label1"))
            , pass(f.infoWidget<UpDown>("updownValidBall"))
            , passText(f.infoWidget<QLabel>("staticTextValidBall"))
            , min(f.infoWidget<UpDown>("UpDownTimeAllMin"))
            , sec(f.infoWidget<UpDown>("UpDownTimeAllSec"))
            , one(f.infoWidget<UpDown>("UpDownTimeOne"))
            , used(f.infoWidget<UpDown>("UpDownUsedQuestsNum"))
            , usedText(f.infoWidget<QLabel>("staticUsedQuestsNum"))
            , shuffle(f.infoWidget<QCheckBox>("checkShuffle"))
            , helpFile(f.infoWidget<QLineEdit>("editHelpFileName"))
            , ok(f.infoWidget<QPushButton>("btnOk"))
            , cancel(f.infoWidget<QPushButton>("btnCancel")) {}
        QString cell(int row) const { return grid->item(row, 1)->text(); }
        void setCell(int row, const QString &text) const { grid->item(row, 1)->setText(text); }

        QTableWidget *grid;
        QSlider *track;
        QLabel *scale;
        QLabel *caption;
        UpDown *pass;
        QLabel *passText;
        UpDown *min;
        UpDown *sec;
        UpDown *one;
        // Zero stands for all questions: accepting stores their number in its place.
        UpDown *used;
        QLabel *usedText;
        QCheckBox *shuffle;
        QLineEdit *helpFile;
        QPushButton *ok;
        QPushButton *cancel;
    };
};

void TestInfo::defaults() {
    EditorFixture f;
    Dialog d(f);
    TfrmInfo *info = f.info();
    QCOMPARE(info->windowTitle(), u"Информация о базе"_s);
    QCOMPARE(info->size(), QSize(308, 344));
    QCOMPARE(info->pos(), QPoint(263, 100));
    QVERIFY(!info->isVisible());
    QCOMPARE(d.grid->rowCount(), 4);
    QCOMPARE(d.grid->columnCount(), 2);
    QCOMPARE(d.grid->size(), QSize(297, 81));
    QCOMPARE(d.grid->columnWidth(0), 105);
    QCOMPARE(d.grid->columnWidth(1), 190);
    QCOMPARE(d.grid->rowHeight(0), 18);
    QCOMPARE(d.grid->currentColumn(), 1);
    // The grid and the four groups stack inside the client area without covering each other.
    QList<QRect> blocks{d.grid->geometry()};
    const QList<std::pair<const char *, QSize>> groups{{"GroupBox1", {209, 57}},
                                                       {"GroupBox3", {94, 57}},
                                                       {"GroupBox2", {305, 78}},
                                                       {"GroupBox4", {201, 128}}};
    // Each block is checked against all those before it, so the grid and the four groups make ten
    // pairs, each tested once.
    for (const auto &[name, size] : groups) {
        const QRect geometry = f.infoWidget(name)->geometry();
        QCOMPARE(geometry.size(), size);
        for (const QRect &other : blocks)
            QVERIFY2(!geometry.intersects(other), name);
        QVERIFY2(info->rect().contains(geometry), name);
        blocks << geometry;
    }
    const QStringList titles{u"Название базы"_s, u"Краткое описание"_s, u"Имя создателя"_s,
                             u"Версия"_s};
    const QStringList values{u"ВшивТест"_s, u"Тест на вшивость"_s, u"Тестовик"_s, u"Версия 1.0"_s};
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(d.grid->item(row, 0)->text(), titles.at(row));
        QVERIFY(!(d.grid->item(row, 0)->flags() & Qt::ItemIsEditable));
        QCOMPARE(d.cell(row), values.at(row));
        QVERIFY(d.grid->item(row, 1)->flags() & Qt::ItemIsEditable);
    }
    // The first letter of the scale's group is the Latin capital C.
    const QString scaleTitle = f.infoWidget<QGroupBox>("GroupBox1")->title();
    QCOMPARE(scaleTitle, u"Cкольки бальная система:"_s);
    QCOMPARE(scaleTitle.at(0), QChar(u'C'));
    QCOMPARE(f.infoWidget<QGroupBox>("GroupBox3")->title(), u"Зачетный балл:"_s);
    QCOMPARE(f.infoWidget<QGroupBox>("GroupBox2")->title(), u"Ограничение по времени:"_s);
    QCOMPARE(f.infoWidget<QGroupBox>("GroupBox4")->title(), u"Дополнительные функции:"_s);
    QCOMPARE(d.track->minimum(), 2);
    QCOMPARE(d.track->maximum(), 10);
    QCOMPARE(d.track->value(), 5);
    QCOMPARE(d.track->tickPosition(), QSlider::TicksBelow);
    QCOMPARE(d.scale->text(), u"5"_s);
    QCOMPARE(d.caption->text(), u"Школьная система"_s);
    QCOMPARE(d.pass->value(), 3);
    QCOMPARE(d.pass->minimum(), 1);
    // Not a limit of its own: the maximum is the position of the scale bar, 5 by default.
    QCOMPARE(d.pass->maximum(), 5);
    QCOMPARE(d.passText->text(), u"3"_s);
    for (UpDown *counter : {d.min, d.sec, d.one, d.used}) {
        QCOMPARE(counter->minimum(), 0);
        QCOMPARE(counter->maximum(), 254);
        QCOMPARE(counter->value(), 0);
    }
    QVERIFY(!d.used->isEnabled());
    QVERIFY(!d.shuffle->isChecked());
    QCOMPARE(d.shuffle->text(), u"Выбор вопросов в тесте наугад"_s);
    QVERIFY(d.helpFile->text().isEmpty());
    QCOMPARE(d.helpFile->width(), 177);
    QCOMPARE(d.ok->text(), u"Принять"_s);
    QCOMPARE(d.cancel->text(), u"Отмена"_s);
    QCOMPARE(d.ok->size(), QSize(57, 25));
    // Auto-default would let Enter press a button in a QDialog; it is off on both.
    QVERIFY(!d.ok->isDefault() && !d.ok->autoDefault() && !d.cancel->autoDefault());
    // The defaults reach the header only through "Принять".
    QCOMPARE(f.doc().Header, orvant::TBaseHeader{});
}

// Positions 2, 3, 5 and 10 have captions of their own; the other positions read 1-N.
void TestInfo::scaleCaptions_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("caption");
    QTest::newRow("2") << 2 << u"Зачет / НеЗачет"_s;
    QTest::newRow("3") << 3 << u"1/2/3"_s;
    QTest::newRow("4") << 4 << u"1-4"_s;
    QTest::newRow("5") << 5 << u"Школьная система"_s;
    QTest::newRow("6") << 6 << u"1-6"_s;
    QTest::newRow("7") << 7 << u"1-7"_s;
    QTest::newRow("8") << 8 << u"1-8"_s;
    QTest::newRow("9") << 9 << u"1-9"_s;
    QTest::newRow("10") << 10 << u"Мдааа, мсье знает толк в извращениях (1-10)"_s;
}

void TestInfo::scaleCaptions() {
    QFETCH(int, position);
    QFETCH(QString, caption);
    EditorFixture f;
    Dialog d(f);
    // Setting a slider to the value it already has emits no change. The bar starts at 5, so for
    // row 5 it goes to 6 first; otherwise that row would only see the initial caption.
    d.track->setValue(position == 5 ? 6 : 5);
    d.track->setValue(position);
    QCOMPARE(d.caption->text(), caption);
    QCOMPARE(d.scale->text(), QString::number(position));
    QCOMPARE(d.pass->maximum(), position);
}

void TestInfo::passMarkFollowsTheScale() {
    EditorFixture f;
    Dialog d(f);
    f.info()->show();
    d.track->setFocus();
    QTest::keyClick(d.track, Qt::Key_Home); // the user moves the bar to 2
    QCOMPARE(d.track->value(), 2);
    // The default mark of 3 is pulled down to 2 together with the maximum.
    QCOMPARE(d.pass->value(), 2);
    QCOMPARE(d.pass->maximum(), 2);
    QCOMPARE(d.passText->text(), u"2"_s);
    d.track->setValue(5);
    // A wider scale raises the maximum only; the mark of 3 lost above does not come back.
    QCOMPARE(d.pass->value(), 2);
    QCOMPARE(d.pass->maximum(), 5);
    // The counter stops at the scale.
    d.pass->setFocus();
    // Three presses take the mark from 2 to 5; the other three must have no effect.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(d.pass, Qt::Key_Up);
    QCOMPARE(d.pass->value(), 5);
    QCOMPARE(d.passText->text(), u"5"_s);
    for (int i = 0; i < 9; ++i)
        QTest::keyClick(d.pass, Qt::Key_Down);
    QCOMPARE(d.pass->value(), 1);
}

void TestInfo::countersShowTheirValue() {
    EditorFixture f;
    Dialog d(f);
    f.info()->show();
    d.sec->setFocus();
    // More presses than the range has steps: the counter stops at 254 and does not wrap to 0.
    // Seconds are not held to 59.
    for (int i = 0; i < 300; ++i)
        QTest::keyClick(d.sec, Qt::Key_Up);
    QCOMPARE(d.sec->value(), 254);
    QCOMPARE(f.infoWidget<QLabel>("staticSec")->text(), u"254"_s);
    d.min->setValue(17);
    QCOMPARE(f.infoWidget<QLabel>("staticMin")->text(), u"17"_s);
    // Values set by code are clamped like those from the arrows: -4 becomes 0.
    d.one->setValue(-4);
    QCOMPARE(d.one->value(), 0);
    QCOMPARE(f.infoWidget<QLabel>("StaticOne")->text(), u"0"_s);
    // The shuffle box switches the questions-to-use arrows; the number stays.
    d.used->setValue(9);
    QTest::mouseClick(d.shuffle, Qt::LeftButton);
    QVERIFY(d.shuffle->isChecked());
    QVERIFY(d.used->isEnabled());
    QTest::mouseClick(d.shuffle, Qt::LeftButton);
    QVERIFY(!d.used->isEnabled());
    QCOMPARE(d.usedText->text(), u"9"_s);
    QVERIFY(d.usedText->isEnabled());
}

void TestInfo::acceptStoresEveryField() {
    EditorFixture f;
    Dialog d(f);
    // Returns with the dialog still open, which lets the test fill the controls in and press the
    // button afterwards.
    f.main()->mnuBaseInfoClick();
    QVERIFY(f.info()->isVisible());
    const QString longDescription(200, u'о');
    d.setCell(0, u"База"_s);
    d.setCell(1, longDescription);
    d.setCell(2, u"Учитель"_s);
    d.setCell(3, u"2"_s);
    // The scale has to be set before the pass mark: at the default scale of 5 a mark of 7 would be
    // clamped to 5.
    d.track->setValue(10);
    d.pass->setValue(7);
    d.min->setValue(12);
    d.sec->setValue(75);
    d.one->setValue(30);
    d.used->setValue(12);
    d.helpFile->setText(u"help.hlp"_s);
    QTest::mouseClick(d.ok, Qt::LeftButton);
    QVERIFY(!f.info()->isVisible());

    const orvant::TBaseHeader &h = f.doc().Header;
    QCOMPARE(h.BaseName.toString(), u"База"_s);
    // The description is cut at 128 characters, so of the 200 letters the first 128 are stored;
    // the help file name below has the same limit.
    QCOMPARE(h.Description.toString(), longDescription.left(128));
    QCOMPARE(h.CreatorName.toString(), u"Учитель"_s);
    QCOMPARE(h.Version.toString(), u"2"_s);
    QCOMPARE(h.BallSys, 10);
    QCOMPARE(h.ValidBall, 7);
    QCOMPARE(h.TimeAllMin, 12);
    QCOMPARE(h.TimeAllSec, 75);
    QCOMPARE(h.TimeOne, 30);
    // Taken although the shuffle box is not ticked.
    QCOMPARE(h.UsedQuestsNum, 12);
    QCOMPARE(h.Shuffle, 0);
    QCOMPARE(h.HelpFileName.toString(), u"help.hlp"_s);

    d.shuffle->setChecked(true);
    d.helpFile->setText(QString(150, u'h'));
    f.main()->mnuBaseInfoClick();
    QTest::mouseClick(d.ok, Qt::LeftButton);
    QCOMPARE(f.doc().Header.Shuffle, 1);
    QCOMPARE(f.doc().Header.HelpFileName.toString(), QString(128, u'h'));
}

void TestInfo::acceptTakesTheCellBeingEdited() {
    EditorFixture f;
    Dialog d(f);
    f.main()->mnuBaseInfoClick();
    // QApplication::focusWidget() belongs to the active window; before activation it would return
    // null and the editor below would not be found.
    QVERIFY(QTest::qWaitForWindowActive(f.info()));
    const QRect cell = d.grid->visualRect(d.grid->model()->index(2, 1));
    QTest::mouseClick(d.grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(d.grid->viewport(), Qt::LeftButton, {}, cell.center());
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, u"Petrov"_s);
    // The typed text is still in the cell editor at this point. Accepting has to commit it to the
    // item before reading the grid, or the header would get the old name.
    QTest::mouseClick(d.ok, Qt::LeftButton);
    QCOMPARE(f.doc().Header.CreatorName.toString(), u"Petrov"_s);
}

void TestInfo::acceptWithEmptyCellsAndCounterAtZero() {
    EditorFixture f;
    f.start();
    Dialog d(f);
    f.newBase();
    for (int i = 0; i < 7; ++i)
        f.addQuestion(u"Q%1"_s.arg(i));
    d.setCell(0, QString());
    d.setCell(3, QString());
    d.used->setValue(0);
    QTest::mouseClick(d.ok, Qt::LeftButton);
    // An empty cell is replaced by one blank, in the grid as well as in the header; a filled cell,
    // like the description, is left as it is.
    QCOMPARE(d.cell(0), u" "_s);
    QCOMPARE(d.cell(3), u" "_s);
    QCOMPARE(d.cell(1), u"Тест на вшивость"_s);
    QCOMPARE(f.doc().Header.BaseName.toString(), u" "_s);
    QCOMPARE(f.doc().Header.Version.toString(), u" "_s);
    // The 0 on screen is turned into the seven questions of the base. The counter itself stays at
    // 0, so the next accept counts again and stores 8.
    QCOMPARE(f.doc().Header.UsedQuestsNum, 7);
    QCOMPARE(d.usedText->text(), u"0"_s);
    // Stored, not derived: more questions change nothing until the next "Принять".
    f.addQuestion(u"Q7"_s);
    QCOMPARE(f.doc().Header.UsedQuestsNum, 7);
    QTest::mouseClick(d.ok, Qt::LeftButton);
    QCOMPARE(f.doc().Header.UsedQuestsNum, 8);
}

void TestInfo::cancelKeepsTheEdits() {
    EditorFixture f;
    Dialog d(f);
    // Confirms the defaults first, so that the header holds 5 and "ВшивТест" and any value leaking
    // in from the cancelled edits would show.
    QTest::mouseClick(d.ok, Qt::LeftButton);
    QCOMPARE(f.doc().Header.BallSys, 5);

    f.main()->mnuBaseInfoClick();
    d.track->setValue(8);
    d.setCell(0, u"edited"_s);
    QTest::mouseClick(d.cancel, Qt::LeftButton);
    QVERIFY(!f.info()->isVisible());
    QCOMPARE(f.doc().Header.BallSys, 5);
    QCOMPARE(f.doc().Header.BaseName.toString(), u"ВшивТест"_s);
    f.main()->mnuBaseInfoClick();
    // Opening the dialog from the menu does not refill it from the header: the bar shows 8 while
    // the header still holds 5.
    QCOMPARE(d.track->value(), 8);
    QCOMPARE(d.cell(0), u"edited"_s);

    // The close box does the same.
    d.track->setValue(9);
    f.info()->close();
    QVERIFY(!f.info()->isVisible());
    QCOMPARE(f.doc().Header.BallSys, 5);
    QCOMPARE(d.track->value(), 9);

    // The dialog is closed at this point, yet the button stores what the controls hold: the 9 set
    // before closing and the name edited before the cancel.
    QTest::mouseClick(d.ok, Qt::LeftButton);
    QCOMPARE(f.doc().Header.BallSys, 9);
    QCOMPARE(f.doc().Header.BaseName.toString(), u"edited"_s);
}

// Stored values stand next to the ones the controls must show. The scale is held to 2–10, the pass
// mark to 1 up to the shown scale, and the counters to 0–254. In the row with scale 4 and mark 9
// the mark shows as 4; with 12 and 12 both show as 10.
void TestInfo::fillFromHeader_data() {
    QTest::addColumn<int>("ballSys");
    QTest::addColumn<int>("validBall");
    QTest::addColumn<int>("time");
    QTest::addColumn<int>("shuffle");
    QTest::addColumn<int>("shownScale");
    QTest::addColumn<int>("shownPass");
    QTest::addColumn<int>("shownTime");
    QTest::addColumn<QString>("caption");
    QTest::newRow("in range") << 7 << 4 << 100 << 1 << 7 << 4 << 100 << u"1-7"_s;
    QTest::newRow("BallSys 0, never confirmed")
        << 0 << 0 << 0 << 0 << 2 << 1 << 0 << u"Зачет / НеЗачет"_s;
    QTest::newRow("pass mark above the scale") << 4 << 9 << 254 << 2 << 4 << 4 << 254 << u"1-4"_s;
    QTest::newRow("above every range") << 12 << 12 << 1000 << 255 << 10 << 10 << 254
                                       << u"Мдааа, мсье знает толк в извращениях (1-10)"_s;
    QTest::newRow("negative") << -3 << -1 << -5 << 0 << 2 << 1 << 0 << u"Зачет / НеЗачет"_s;
}

void TestInfo::fillFromHeader() {
    QFETCH(int, ballSys);
    QFETCH(int, validBall);
    QFETCH(int, time);
    QFETCH(int, shuffle);
    QFETCH(int, shownScale);
    QFETCH(int, shownPass);
    QFETCH(int, shownTime);
    QFETCH(QString, caption);
    EditorFixture f;
    Dialog d(f);
    // More questions than any count below, so that the count shows as stored (a count of
    // every question shows as 0).
    f.doc().Base.resize(1001);
    // The opposite of the header first, so that every control has to change.
    d.shuffle->setChecked(shuffle == 0);
    // No row expects 5, so the bar starts there and must move; the 6 would serve a row that does.
    d.track->setValue(shownScale == 5 ? 6 : 5);

    orvant::TBaseHeader &h = f.doc().Header;
    h.BaseName.setString(u"Имя"_s);
    h.Description.setString(u"Тема"_s);
    h.CreatorName.setString(QString());
    h.Version.setString(u"v"_s);
    h.HelpFileName.setString(u"topics.hlp"_s);
    h.BallSys = ballSys;
    h.ValidBall = validBall;
    h.TimeAllSec = time;
    h.TimeAllMin = time;
    h.TimeOne = time;
    h.UsedQuestsNum = time;
    h.Shuffle = static_cast<std::uint8_t>(shuffle);
    // A copy, not another reference: h aliases the document's header, and comparing that with
    // itself would prove nothing.
    const orvant::TBaseHeader stored = h;
    f.info()->fillFromHeader();

    QVERIFY(!f.info()->isVisible());
    QCOMPARE(d.cell(0), u"Имя"_s);
    QCOMPARE(d.cell(1), u"Тема"_s);
    // Filling leaves an empty field empty; the blank is put in only on accepting.
    QCOMPARE(d.cell(2), QString());
    QCOMPARE(d.cell(3), u"v"_s);
    QCOMPARE(d.helpFile->text(), u"topics.hlp"_s);
    QCOMPARE(d.track->value(), shownScale);
    QCOMPARE(d.scale->text(), QString::number(shownScale));
    QCOMPARE(d.caption->text(), caption);
    QCOMPARE(d.pass->maximum(), shownScale);
    QCOMPARE(d.pass->value(), shownPass);
    QCOMPARE(d.passText->text(), QString::number(shownPass));
    for (UpDown *counter : {d.min, d.sec, d.one, d.used})
        QCOMPARE(counter->value(), shownTime);
    QCOMPARE(d.usedText->text(), QString::number(shownTime));
    // Any non-zero byte counts as ticked, as the rows with 2 and 255 show.
    QCOMPARE(d.shuffle->isChecked(), shuffle != 0);
    QCOMPARE(d.used->isEnabled(), shuffle != 0);
    // The header keeps the stored values until "Принять".
    QCOMPARE(f.doc().Header, stored);
}

void TestInfo::typingIntoTheCurrentCell_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("clickedBefore");
    QTest::newRow("current at start") << 0 << false;
    QTest::newRow("made current by a click") << 2 << true;
}

void TestInfo::typingIntoTheCurrentCell() {
    QFETCH(int, row);
    QFETCH(bool, clickedBefore);
    EditorFixture f;
    Dialog d(f);
    f.main()->mnuBaseInfoClick();
    QVERIFY(QTest::qWaitForWindowActive(f.info()));
    const QPoint cell = d.grid->visualRect(d.grid->model()->index(row, 1)).center();
    if (clickedBefore)
        QTest::mouseClick(d.grid->viewport(), Qt::LeftButton, {}, cell);
    QCOMPARE(d.grid->currentIndex(), d.grid->model()->index(row, 1));
    // A click on the current cell, and typing at once.
    QTest::mouseClick(d.grid->viewport(), Qt::LeftButton, {}, cell);
    // The keys go to whichever widget holds the focus, so the test does not depend on whether the
    // grid or a cell editor takes them. The comparison with the bare name shows that the old text
    // is replaced.
    QTest::keyClicks(QApplication::focusWidget(), u"Petrov"_s);
    QTest::mouseClick(d.ok, Qt::LeftButton);
    QCOMPARE(d.cell(row), u"Petrov"_s);
    QCOMPARE(row == 0 ? f.doc().Header.BaseName.toString() : f.doc().Header.CreatorName.toString(),
             u"Petrov"_s);
}

void TestInfo::unstorableCharactersKeepTheDialogOpen_data() {
    QTest::addColumn<int>("field"); // 0 to 3: a row of the grid; 4: the help file name
    QTest::addColumn<QString>("text");
    // The line expected in the message: the field's title and each offending character once, so
    // "αβ α" gives "α β".
    QTest::addColumn<QString>("listed");
    QTest::newRow("Greek in the name") << 0 << u"Тест αβ α"_s << u"Название базы: α β"_s;
    // № and the angle quotes can be stored; the emoji alone is listed, as one character although
    // it takes two UTF-16 units.
    QTest::newRow("emoji in the description")
        << 1 << u"Тест 😀 №1 «да»"_s << u"Краткое описание: 😀"_s;
    QTest::newRow("umlaut in the help file") << 4 << u"hilfe-ü.hlp"_s << u"Файл справки: ü"_s;
}

void TestInfo::unstorableCharactersKeepTheDialogOpen() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, listed);
    EditorFixture f;
    Dialog d(f);
    f.main()->mnuBaseInfoClick();
    auto setField = [&](const QString &value) {
        if (field < 4)
            d.setCell(field, value);
        else
            d.helpFile->setText(value);
    };
    setField(text);
    d.setCell(3, QString()); // a blank goes in only when the header is stored
    QTest::mouseClick(d.ok, Qt::LeftButton);
    QCOMPARE(f.messages.size(), 1u);
    QCOMPARE(f.messages[0].caption, u"Внимание"_s);
    // The newlines on both sides make it match a whole line, so an extra character in the list
    // would fail.
    QVERIFY2(f.messages[0].text.contains(u'\n' + listed + u'\n'), qPrintable(f.messages[0].text));
    QVERIFY(f.info()->isVisible());
    // Refusal is all or nothing: the fields without bad characters are not stored either.
    QCOMPARE(f.doc().Header, orvant::TBaseHeader{});
    QCOMPARE(d.cell(3), QString());
    QCOMPARE(field < 4 ? d.cell(field) : d.helpFile->text(), text);

    // Corrected, the header is stored and the dialog closes.
    setField(u"Тест №1 «да»"_s);
    QTest::mouseClick(d.ok, Qt::LeftButton);
    QCOMPARE(f.messages.size(), 1u);
    QVERIFY(!f.info()->isVisible());
    const orvant::TBaseHeader &h = f.doc().Header;
    // Ordered so that the field number of the data row is the index: 0 to 3 for the grid, 4 for
    // the help file.
    const QList<QString> stored{h.BaseName.toString(), h.Description.toString(),
                                h.CreatorName.toString(), h.Version.toString(),
                                h.HelpFileName.toString()};
    QCOMPARE(stored.at(field), u"Тест №1 «да»"_s);
}

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestInfo)
#include "tst_info.moc"
