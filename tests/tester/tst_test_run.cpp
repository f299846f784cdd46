// The run of a test: opening a base, the name window, questions and answers on screen, marks,
// shuffling, the marks strip, the state table and the keys of the hint.

#include "tests/tester/tester_fixture.h"

#include "base/base_file.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

namespace orvant::testing {

using namespace orvant::tester;

class TestRun : public QObject {
    Q_OBJECT

    static QString quest(const Harness &h) {
        return h.in<QTextEdit>(h.main(), u"richQuest"_s)->toPlainText();
    }
    static QString answers(const Harness &h) {
        return h.in<QTextEdit>(h.main(), u"richAnswers"_s)->toPlainText();
    }
    static QList<QRadioButton *> items(const Harness &h) {
        return h.in<QGroupBox>(h.main(), u"rgSelectAnswer"_s)
            ->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
    }
    static QStringList order(const std::vector<orvant::TDataBase> &base) {
        QStringList texts;
        for (const orvant::TDataBase &q : base)
            texts << q.Quest.plainText();
        return texts;
    }
    static QImage strip(const Harness &h) {
        QWidget *band = h.in(h.main(), u"Image1"_s);
        return band->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

private slots:
    // A base read from a file keeps its texts as bytes; a run builds documents only for the
    // questions it shows, so a large base costs what its shown questions cost.
    void onlyShownQuestionsBuildDocuments() {
        QByteArray image;
        QVERIFY(orvant::saveBaseToBytes(makeBase(50, 4), &image));
        orvant::BaseDocument loaded;
        QVERIFY(orvant::loadBaseFromBytes(image, loaded));
        Harness h;
        QVERIFY(h.open(std::move(loaded)));
        h.accept();
        h.choose(0);
        h.next();
        const auto built = [&](std::size_t q) {
            const orvant::TDataBase &quest = h.main()->document().Base[q];
            bool any = quest.Quest.hasDocument();
            for (const orvant::TAnswer &answer : quest.Answers)
                any = any || answer.Answer.hasDocument();
            return any;
        };
        for (std::size_t q = 2; q < 50; ++q)
            QVERIFY2(!built(q), qPrintable(u"question %1 was never shown"_s.arg(q + 1)));
        QCOMPARE(h.main()->run().CurrentQuest, 1);
    }

    void openingShowsTheSummaryAndWaitsForTheName() {
        Harness h;
        orvant::BaseDocument d = makeBase(4, 3, 3);
        d.Header.TimeAllMin = 10;
        d.Header.TimeAllSec = 30;
        d.Header.TimeOne = 20;
        QVERIFY(h.open(std::move(d)));

        QVERIFY(h.app.frmInputName()->isVisible());
        auto *grid = h.in<QTableWidget>(h.app.frmInputName(), u"sgridInfo"_s);
        const QStringList expected = {
            u"Проверочный тест"_s, u"Арифметика"_s, u"Учитель"_s, u"1.0"_s, u"5"_s, u"3"_s, u"3"_s,
            u"10мин. 30сек."_s,    u"20сек."_s};
        for (int row = 0; row < 9; ++row)
            QCOMPARE(grid->item(row, 1)->text(), expected[row]);
        QVERIFY(h.button(u"btnStart"_s)->isEnabled());
        QCOMPARE(h.button(u"btnStart"_s)->text(), u"Начать"_s);
        QVERIFY(!h.button(u"btnNext"_s)->isEnabled());
        QCOMPARE(h.main()->run().Marks, std::vector<std::uint8_t>(4, 0));
        QCOMPARE(h.main()->run().CurrentQuest, 0);
        QVERIFY(!h.main()->isRunning());
        QCOMPARE(h.main()->findChild<QAction *>(u"N2"_s)->text(), u"Справка по: Арифметика"_s);
    }

    // A run on a base of 4 questions asking 3: right, wrong, no choice.
    void runEndToEnd() {
        Harness h;
        h.open(makeBase(4, 3, 3));
        auto *name = h.in<QLineEdit>(h.app.frmInputName(), u"editInputName"_s);
        QCOMPARE(name->text(), u"Неизвестный"_s);
        name->setText(u"Иванов"_s);
        h.accept();

        QVERIFY(!h.app.frmInputName()->isVisible());
        QVERIFY(h.main()->isRunning());
        QCOMPARE(h.button(u"btnStart"_s)->text(), u"Сброс"_s);
        QVERIFY(h.button(u"btnNext"_s)->isEnabled());
        QCOMPARE(h.text(u"lblCurrentQuest"_s), u"1"_s);
        QCOMPARE(quest(h), u"Вопрос 1"_s);
        QCOMPARE(h.main()->selectedAnswer(), -1);

        h.choose(rightOf(1));
        h.next();
        QCOMPARE(h.main()->run().Marks[0], MarkRight);
        QCOMPARE(h.text(u"lblCurrentQuest"_s), u"2"_s);
        QCOMPARE(quest(h), u"Вопрос 2"_s);
        QCOMPARE(h.main()->selectedAnswer(), -1); // a new question comes without a choice

        h.choose(rightOf(2) + 1);
        h.next();
        QCOMPARE(h.main()->run().Marks[1], MarkWrong);
        h.next(); // no choice
        QCOMPARE(h.main()->run().Marks, (std::vector<std::uint8_t>{1, 255, 255, 0}));
        QCOMPARE(h.main()->run().CurrentQuest, 2);

        // Finished.
        QVERIFY(!h.main()->isRunning());
        QVERIFY(h.results()->isVisible());
        QCOMPARE(h.button(u"btnStart"_s)->text(), u"Начать"_s);
        QVERIFY(h.button(u"btnStart"_s)->isEnabled());
        QVERIFY(!h.button(u"btnNext"_s)->isEnabled());
        QVERIFY(quest(h).isEmpty());
        QVERIFY(answers(h).isEmpty());
        QVERIFY(h.text(u"lblCurrentQuest"_s).isEmpty());
        QCOMPARE(items(h).size(), 3); // the choice keeps its items
        QVERIFY(!h.main()->findChild<QTimer *>(u"timerAll"_s)->isActive());
        QVERIFY(!h.main()->findChild<QTimer *>(u"timerOne"_s)->isActive());
        QCOMPARE(h.result(u"lblName"_s), u"Иванов"_s);
        QCOMPARE(h.result(u"lblQuestsTotal"_s), u"3"_s);
        QCOMPARE(h.result(u"lblRightAnswers"_s), u"1 (33%)"_s);
        QCOMPARE(h.wrongRows(),
                 (QStringList{u"[2] Вопрос 2 (Тема 2)"_s, u"[3] Вопрос 3 (Тема 3)"_s}));

        // "Начать" after a finished run waits for the name again, with the same base.
        h.button(u"btnStart"_s)->click();
        QVERIFY(h.app.frmInputName()->isVisible());
        QCOMPARE(h.main()->run().Marks, std::vector<std::uint8_t>(4, 0));
        QCOMPARE(name->text(), u"Иванов"_s);
    }

    void shuffledRunAsksEveryQuestionOnce_data() {
        QTest::addColumn<int>("used");
        QTest::newRow("all questions") << 6;
        QTest::newRow("count below the number of questions") << 3;
    }
    void shuffledRunAsksEveryQuestionOnce() {
        QFETCH(int, used);
        Harness h;
        orvant::BaseDocument d = makeBase(6, 3, used);
        d.Header.Shuffle = 2; // any nonzero value is set
        h.open(std::move(d));
        h.accept();
        QSet<QString> asked;
        for (int i = 0; i < used; ++i) {
            asked.insert(quest(h));
            const auto &q = h.main()->document().Base[static_cast<std::size_t>(i)];
            QCOMPARE(quest(h), q.Quest.plainText());
            h.choose(q.RightAnswer);
            h.next();
        }
        QCOMPARE(asked.size(), used);
        QCOMPARE(h.result(u"lblRightAnswers"_s), u"%1 (100%)"_s.arg(used));
        // The base still holds every question once.
        QSet<QString> all;
        for (const auto &q : h.main()->document().Base)
            all.insert(q.Quest.plainText());
        QCOMPARE(all.size(), 6);
    }

    // 4n + 1 exchanges of two draws over all n questions, applied in the order drawn.
    void shuffleExchanges() {
        for (const int n : {0, 1, 5}) {
            std::vector<orvant::TDataBase> base = makeBase(n).Base;
            QList<quint32> ranges;
            ShuffleBase(base, [&ranges](quint32 range) {
                ranges << range;
                return quint32(0);
            });
            QCOMPARE(ranges.size(), n ? 2 * (4 * n + 1) : 0);
            QCOMPARE(ranges.count(quint32(n)), ranges.size());
        }
        std::vector<orvant::TDataBase> base = makeBase(3).Base;
        QList<quint32> script{0, 2, 1, 1, 2, 1};
        ShuffleBase(base,
                    [&script](quint32) { return script.isEmpty() ? 0u : script.takeFirst(); });
        QCOMPARE(order(base), (QStringList{u"Вопрос 3"_s, u"Вопрос 1"_s, u"Вопрос 2"_s}));
    }

    // A seed gives one order; each shuffle from the clock takes a fresh seed.
    void shuffleSeeds() {
        std::vector<orvant::TDataBase> a = makeBase(8).Base;
        std::vector<orvant::TDataBase> b = makeBase(8).Base;
        ShuffleBase(a, 42);
        ShuffleBase(b, 42);
        QCOMPARE(order(a), order(b));
        QSet<QString> orders;
        for (int run = 0; run < 6; ++run) {
            std::vector<orvant::TDataBase> base = makeBase(8).Base;
            ShuffleBase(base);
            orders.insert(order(base).join(u'|'));
        }
        QVERIFY(orders.size() > 1);
    }

    void unshuffledRunKeepsFileOrder() {
        Harness h;
        h.open(makeBase(5, 2, 0));
        h.accept();
        for (int n = 1; n <= 5; ++n) {
            QCOMPARE(quest(h), u"Вопрос %1"_s.arg(n));
            QCOMPARE(h.text(u"lblCurrentQuest"_s), QString::number(n));
            h.next();
        }
        QCOMPARE(h.main()->run().CurrentQuest, 4);
    }

    void countOutOfRangeAsksAllQuestions_data() {
        QTest::addColumn<int>("used");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -3;
        QTest::newRow("above the number of questions") << 9;
    }
    void countOutOfRangeAsksAllQuestions() {
        QFETCH(int, used);
        Harness h;
        orvant::BaseDocument d = makeBase(2);
        d.Header.UsedQuestsNum = used;
        h.open(std::move(d));
        QCOMPARE(h.main()->run().Marks.size(), std::size_t(3));
        h.accept();
        h.next();
        h.next();
        QVERIFY(h.results()->isVisible());
        QCOMPARE(h.result(u"lblQuestsTotal"_s), u"2"_s);
        QCOMPARE(h.main()->run().CurrentQuest, 1);
    }

    void answerDisplay_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("shown");
        const QString line = u"_________________"_s;
        QTest::newRow("two answers")
            << QStringList{u"один"_s, u"два"_s}
            << u"Вариант ответа №1:\nодин\n%1\nВариант ответа №2:два\n%1"_s.arg(line);
        QTest::newRow("answer of two lines")
            << QStringList{u"а\nб"_s, u"в"_s}
            << u"Вариант ответа №1:\nа\nб\n%1\nВариант ответа №2:в\n%1"_s.arg(line);
        // An answer that ends in an empty line leaves the separator an empty line to go into;
        // the next heading then starts a line of its own.
        QTest::newRow("answer ending in an empty line")
            << QStringList{u"а\n"_s, u"б"_s, u"в"_s}
            << u"Вариант ответа №1:\nа\n%1\nВариант ответа №2:\nб\n%1\nВариант ответа №3:в\n%1"_s
                   .arg(line);
        QTest::newRow("empty answer")
            << QStringList{QString(), u"б"_s}
            << u"Вариант ответа №1:\n%1\nВариант ответа №2:\nб\n%1"_s.arg(line);
    }
    void answerDisplay() {
        QFETCH(QStringList, texts);
        QFETCH(QString, shown);
        Harness h;
        orvant::BaseDocument d = makeBase(1, 0);
        for (const QString &t : texts) {
            orvant::TAnswer a;
            a.Answer.document()->setPlainText(t);
            d.Base[0].Answers.push_back(std::move(a));
        }
        h.open(std::move(d));
        h.accept();
        QCOMPARE(answers(h), shown);
        QCOMPARE(items(h).size(), texts.size());
    }

    void answerKeepsFormattingAndPictures() {
        Harness h;
        orvant::BaseDocument d = makeBase(1, 0);
        orvant::TAnswer a;
        QTextDocument *doc = a.Answer.document();
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        doc->addResource(QTextDocument::ImageResource, QUrl(u"pic1"_s), picture);
        QTextCursor c(doc);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        c.insertText(u"жирный"_s, bold);
        QTextImageFormat image;
        image.setName(u"pic1"_s);
        c.insertImage(image);
        d.Base[0].Answers.push_back(std::move(a));
        h.open(std::move(d));
        h.accept();

        QTextDocument *shown = h.in<QTextEdit>(h.main(), u"richAnswers"_s)->document();
        const QTextBlock answerLine = shown->findBlockByNumber(1);
        QVERIFY(answerLine.text().startsWith(u"жирный"_s));
        QTextCursor at(answerLine);
        at.movePosition(QTextCursor::NextCharacter);
        QCOMPARE(at.charFormat().fontWeight(), int(QFont::Bold));
        const QVariant res = shown->resource(QTextDocument::ImageResource, QUrl(u"pic1"_s));
        QCOMPARE(qvariant_cast<QImage>(res).pixelColor(1, 1), QColor(Qt::blue));
        // The headings are plain text, not bold.
        QTextCursor heading(shown->findBlockByNumber(0));
        heading.movePosition(QTextCursor::NextCharacter);
        QVERIFY(heading.charFormat().fontWeight() != QFont::Bold);
    }

    // Answers read from a file, each with a picture of its own: the pane shows each one's,
    // not the last one's three times.
    void answersShowTheirOwnPictures() {
        const QList<QColor> colours{Qt::red, Qt::blue, Qt::green};
        orvant::BaseDocument written = makeBase(1, 0);
        for (const QColor &colour : colours) {
            orvant::TAnswer a;
            QTextDocument *doc = a.Answer.document();
            QImage square(10, 10, QImage::Format_RGB32);
            square.fill(colour);
            doc->addResource(QTextDocument::ImageResource, QUrl(u"square"_s), square);
            QTextImageFormat image;
            image.setName(u"square"_s);
            QTextCursor(doc).insertImage(image);
            written.Base[0].Answers.push_back(std::move(a));
        }
        QByteArray file;
        QVERIFY(orvant::saveBaseToBytes(written, &file));
        orvant::BaseDocument d;
        QVERIFY(orvant::loadBaseFromBytes(file, d));

        Harness h;
        h.main()->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.main()));
        h.open(std::move(d));
        h.accept();
        const QImage shown = h.in<QTextEdit>(h.main(), u"richAnswers"_s)
                                 ->grab()
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        for (const QColor &colour : colours) {
            int pixels = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    pixels += shown.pixel(x, y) == colour.rgb() ? 1 : 0;
            QVERIFY2(pixels >= 100, qPrintable(colour.name()));
        }
    }

    void radioColumns_data() {
        QTest::addColumn<int>("answers");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::newRow("2 answers") << 2 << 2 << 1;
        QTest::newRow("16 answers") << 16 << 16 << 1;
        QTest::newRow("20 answers") << 20 << 10 << 2; // 16 columns of up to 2: 10 are used
        QTest::newRow("40 answers") << 40 << 14 << 3;
    }
    void radioColumns() {
        QFETCH(int, answers);
        QFETCH(int, columns);
        QFETCH(int, rows);
        Harness h;
        h.open(makeBase(1, answers));
        h.accept();
        const QList<QRadioButton *> list = items(h);
        QCOMPARE(list.size(), answers);
        auto *grid =
            qobject_cast<QGridLayout *>(h.in<QGroupBox>(h.main(), u"rgSelectAnswer"_s)->layout());
        QVERIFY(grid);
        int maxRow = 0;
        int maxColumn = 0;
        for (int i = 0; i < answers; ++i) {
            auto *item = h.in<QRadioButton>(h.main(), u"rgSelectAnswerItem%1"_s.arg(i + 1));
            QCOMPARE(item->text(), QString::number(i + 1));
            QVERIFY(!item->isChecked());
            int row, column, rs, cs;
            grid->getItemPosition(grid->indexOf(item), &row, &column, &rs, &cs);
            // Down each column first.
            const int perColumn = (answers + 15) / 16;
            QCOMPARE(row, i % perColumn);
            QCOMPARE(column, i / perColumn);
            maxRow = std::max(maxRow, row);
            maxColumn = std::max(maxColumn, column);
        }
        QCOMPARE(maxColumn + 1, columns);
        QCOMPARE(maxRow + 1, rows);
        // One choice at a time.
        list[0]->click();
        list[1]->click();
        QVERIFY(!list[0]->isChecked());
        QCOMPARE(h.main()->selectedAnswer(), 1);
    }

    void questionWithoutAnswers() {
        Harness h;
        orvant::BaseDocument d = makeBase(2, 2);
        d.Base[1].Answers.clear();
        h.open(std::move(d));
        h.accept();
        h.choose(rightOf(1, 2));
        h.next();
        QCOMPARE(quest(h), u"Вопрос 2"_s);
        QVERIFY(answers(h).isEmpty());
        QVERIFY(items(h).isEmpty());
        h.next();
        QCOMPARE(h.wrongRows(), QStringList{u"[2] Вопрос 2 ()"_s});
    }

    void rightAnswerPastTheAnswersIsNeverRight() {
        Harness h;
        orvant::BaseDocument d = makeBase(1, 3);
        d.Base[0].RightAnswer = 255;
        h.open(std::move(d));
        h.accept();
        h.choose(2);
        h.next();
        QCOMPARE(h.main()->run().Marks[0], MarkWrong);
    }

    void marksStrip() {
        Harness h;
        h.main()->show();
        // Nothing before a base is opened.
        QImage img = strip(h);
        QVERIFY(img.pixelColor(10, 12) != QColor(255, 255, 0));

        h.open(makeBase(3, 2));
        h.accept();
        h.choose(rightOf(1, 2));
        h.next();
        h.choose(rightOf(2, 2) == 0 ? 1 : 0);
        h.next();
        img = strip(h);
        const QColor fills[] = {QColor(0, 255, 0), QColor(255, 0, 0), QColor(255, 255, 0)};
        for (int i = 0; i < 3; ++i) {
            const int x = 20 * i;
            QCOMPARE(img.pixelColor(x + 10, 12), fills[i]);
            QCOMPARE(img.pixelColor(x + 1, 1), fills[i]);
            QCOMPARE(img.pixelColor(x + 18, 23), fills[i]);
            for (const QPoint p : {QPoint(x, 0), QPoint(x, 12), QPoint(x + 19, 12),
                                   QPoint(x + 10, 0), QPoint(x + 10, 24), QPoint(x + 19, 24)})
                QCOMPARE(img.pixelColor(p), QColor(Qt::black));
        }
        // No cell past the count.
        QVERIFY(img.pixelColor(70, 12) != QColor(255, 255, 0));
        QVERIFY(img.pixelColor(60, 12) != QColor(Qt::black));

        // The band is the top of the client area and shows in a grab of the window.
        const QPoint origin = h.in(h.main(), u"Image1"_s)->mapTo(h.main(), QPoint(0, 0));
        QCOMPARE(origin.x(), 0);
        const QImage window = h.main()->grab().toImage();
        QCOMPARE(window.pixelColor(origin + QPoint(30, 12)), QColor(255, 0, 0));

        // "Сброс" turns every cell yellow.
        h.button(u"btnStart"_s)->click();
        img = strip(h);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(img.pixelColor(20 * i + 10, 12), QColor(255, 255, 0));
    }

    void resetKeepsTheRunGoing() {
        Harness h;
        h.open(makeBase(4, 3));
        h.accept();
        h.choose(rightOf(1));
        h.next();
        h.next();
        QCOMPARE(h.main()->run().CurrentQuest, 2);

        h.button(u"btnStart"_s)->click(); // "Сброс": Reset pending
        QVERIFY(h.app.frmInputName()->isVisible());
        QCOMPARE(h.main()->run().Marks, std::vector<std::uint8_t>(5, 0));
        QCOMPARE(h.main()->run().CurrentQuest, 0);
        QVERIFY(h.main()->isRunning());
        QCOMPARE(h.button(u"btnStart"_s)->text(), u"Сброс"_s);
        QVERIFY(h.button(u"btnNext"_s)->isEnabled());
        QCOMPARE(quest(h), u"Вопрос 3"_s);
        QVERIFY(h.main()->findChild<QTimer *>(u"timerAll"_s)->isActive());

        // "Далее" now judges against question 1 and moves on to question 2.
        h.choose(rightOf(1));
        h.next();
        QCOMPARE(h.main()->run().Marks[0], MarkRight);
        QCOMPARE(quest(h), u"Вопрос 2"_s);

        // Closing the name window restarts the run at the current question.
        h.accept();
        QCOMPARE(quest(h), u"Вопрос 2"_s);
        QCOMPARE(h.text(u"lblCurrentQuest"_s), u"2"_s);
    }

    void openingWhileRunningReplacesTheBase() {
        Harness h;
        h.open(makeBase(3, 2));
        h.accept();
        h.next();
        orvant::BaseDocument other = makeBase(2, 2);
        other.Header.Description.setString(u"Другая"_s);
        other.Base[0].Quest.document()->setPlainText(u"Новый 1"_s);
        other.Base[1].Quest.document()->setPlainText(u"Новый 2"_s);
        QVERIFY(h.open(std::move(other)));
        // The run on the old base ends without a result; the new one waits for the name.
        QVERIFY(!h.main()->isRunning());
        QVERIFY(h.app.frmInputName()->isVisible());
        QVERIFY(quest(h).isEmpty());
        QCOMPARE(h.main()->run().Marks.size(), std::size_t(3));
        QCOMPARE(h.main()->document().Base.size(), std::size_t(2));
        QCOMPARE(h.main()->findChild<QAction *>(u"N2"_s)->text(), u"Справка по: Другая"_s);
        h.accept();
        QCOMPARE(quest(h), u"Новый 1"_s);
        h.next();
        QCOMPARE(quest(h), u"Новый 2"_s);
        h.next();
        QCOMPARE(h.result(u"lblQuestsTotal"_s), u"2"_s);
    }

    void closeBoxStartsTheRunWithAnEmptyName() {
        Harness h;
        h.open(makeBase(1));
        h.in<QLineEdit>(h.app.frmInputName(), u"editInputName"_s)->clear();
        h.app.frmInputName()->close();
        QVERIFY(h.main()->isRunning());
        QVERIFY(h.main()->userName().isEmpty());
        h.next();
        QCOMPARE(h.result(u"lblName"_s), QString());
    }

    void refusedBases_data() {
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("ballSys");
        QTest::addColumn<QString>("message");
        // A text read from the file as RTF with a damaged opening: "question" 1 or "answer" 2
        // of question 2; empty: none.
        QTest::addColumn<QString>("damaged");
        QTest::newRow("no questions")
            << 0 << 5
            << u"В базе нет ни одного вопроса. Добавьте вопросы в редакторе баз и сохраните базу "
               u"снова."_s
            << QString();
        QTest::newRow("BallSys 0")
            << 2 << 0
            << u"В заголовке базы не задана бальная система. Откройте базу в редакторе, "
               u"заполните «Информация о базе», нажмите «Принять» и сохраните базу."_s
            << QString();
        QTest::newRow("BallSys negative") << 2 << -1 << QString() << QString();
        // Shown, it would be RTF codes in place of the question.
        QTest::newRow("damaged RTF of a question")
            << 2 << 5
            << u"Текст вопроса 1 в базе повреждён (испорчено начало RTF): вместо него были бы "
               u"видны коды RTF. Откройте базу в редакторе, исправьте текст и сохраните базу."_s
            << u"question"_s;
        QTest::newRow("damaged RTF of an answer")
            << 2 << 5
            << u"Текст ответа 2 вопроса 2 в базе повреждён (испорчено начало RTF): вместо него "
               u"были бы видны коды RTF. Откройте базу в редакторе, исправьте текст и сохраните "
               u"базу."_s
            << u"answer"_s;
    }
    void refusedBases() {
        QFETCH(int, questions);
        QFETCH(int, ballSys);
        QFETCH(QString, message);
        QFETCH(QString, damaged);
        auto refused = [&] {
            orvant::BaseDocument d = makeBase(questions, 2, 0, ballSys);
            const QByteArray spoilt = "{\\rt f1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 x}";
            // Fresh holders, as a base read from a file has them.
            if (damaged == u"question"_s) {
                d.Base[0].Quest = orvant::RichText();
                (void)d.Base[0].Quest.load(spoilt);
            } else if (damaged == u"answer"_s) {
                d.Base[1].Answers[1].Answer = orvant::RichText();
                (void)d.Base[1].Answers[1].Answer.load(spoilt);
            }
            return d;
        };
        Harness h;
        // Before any base: nothing changes, "Начать" stays disabled.
        QVERIFY(!h.open(refused()));
        QCOMPARE(h.messages.size(), 1);
        if (!message.isEmpty())
            QCOMPARE(h.messages[0], message);
        QVERIFY(!h.button(u"btnStart"_s)->isEnabled());
        QVERIFY(!h.app.frmInputName()->isVisible());

        // During a run: the base and the run go on as they were.
        h.open(makeBase(3, 2));
        h.accept();
        h.next();
        QVERIFY(!h.open(refused()));
        QCOMPARE(h.messages.size(), 2);
        QCOMPARE(h.main()->document().Base.size(), std::size_t(3));
        QCOMPARE(h.main()->run().Marks, (std::vector<std::uint8_t>{255, 0, 0, 0}));
        QCOMPARE(h.main()->run().CurrentQuest, 1);
        QVERIFY(!h.app.frmInputName()->isVisible());
        QCOMPARE(h.main()->findChild<QAction *>(u"N2"_s)->text(), u"Справка по: Арифметика"_s);
        h.next();
        h.next();
        QCOMPARE(h.result(u"lblQuestsTotal"_s), u"3"_s);
    }

    void failedOpeningKeepsEverything() {
        Harness h;
        const QString missing = QDir::temp().filePath(u"нет такой базы.otb"_s);
        h.app.openBase(missing);
        // The exact message, then what it means for the student.
        const orvant::Status cannotOpen = orvant::Status::failure(
            orvant::Status::Code::CannotOpen, u"Cannot open file %1"_s.arg(missing));
        QVERIFY(!orvant::failureExplanation(cannotOpen).isEmpty());
        QCOMPARE(h.messages, QStringList{u"Cannot open file %1\n"_s.arg(missing) +
                                         orvant::failureExplanation(cannotOpen)});
        QVERIFY(!h.button(u"btnStart"_s)->isEnabled());
        QVERIFY(!h.app.frmInputName()->isVisible());
        QVERIFY(h.main()->document().Base.empty());

        h.open(makeBase(2, 2));
        h.accept();
        h.app.openBase(missing);
        QCOMPARE(h.messages.size(), 2);
        QVERIFY(h.main()->isRunning());
        QCOMPARE(h.main()->document().Base.size(), std::size_t(2));
        QCOMPARE(h.main()->run().Marks.size(), std::size_t(3));
        QVERIFY(!h.help.calls.contains(u"dir:"_s + QDir::tempPath()));
    }

    // The file path of "Открыть базу": a base saved and read back, then a cut file that
    // LoadBase refuses, which leaves the base and its run as they were.
    void openingFiles() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString good = dir.filePath(u"база.otb"_s);
        QVERIFY(orvant::SaveBase(good, makeBase(3, 2)));
        QFile file(good);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray image = file.readAll();
        file.close();
        const QString cut = dir.filePath(u"обрезанная.otb"_s);
        QFile cutFile(cut);
        QVERIFY(cutFile.open(QIODevice::WriteOnly));
        cutFile.write(image.left(image.size() - 3));
        cutFile.close();

        // As "orvant FILE.otb" starts: the file named relative to the folder it starts in,
        // through the program's own start.
        Harness h(Harness::command({u"-style"_s, u"fusion"_s, u"база.otb"_s}, dir.path()));
        h.app.start();
        QVERIFY(h.messages.isEmpty());
        QCOMPARE(h.main()->document().Base.size(), std::size_t(3));
        QCOMPARE(h.help.calls, QStringList{u"dir:"_s + QFileInfo(good).absolutePath()});
        QVERIFY(h.app.frmInputName()->isVisible());
        QVERIFY(h.button(u"btnStart"_s)->isEnabled());
        h.accept();
        h.next();
        QCOMPARE(quest(h), u"Вопрос 2"_s);

        h.app.openBase(cut);
        QCOMPARE(h.messages,
                 QStringList{u"Stream read error\n"_s +
                             orvant::failureExplanation(orvant::Status::failure(
                                 orvant::Status::Code::ReadError, u"Stream read error"_s))});
        QCOMPARE(h.help.calls.size(), 1);
        QVERIFY(h.main()->isRunning());
        QCOMPARE(h.main()->document().Base.size(), std::size_t(3));
        QCOMPARE(h.main()->run().Marks, (std::vector<std::uint8_t>{255, 0, 0, 0}));
        QCOMPARE(h.main()->run().CurrentQuest, 1);
        QVERIFY(!h.app.frmInputName()->isVisible());

        // A file whose header was never confirmed: refused, with the editor's way out.
        orvant::BaseDocument unconfirmed = makeBase(2);
        unconfirmed.Header = orvant::TBaseHeader();
        const QString zero = dir.filePath(u"zero.otb"_s);
        QVERIFY(orvant::SaveBase(zero, unconfirmed));
        h.app.openBase(zero);
        QCOMPARE(h.messages.size(), 2);
        QVERIFY(h.messages[1].contains(u"бальная система"_s));
        QCOMPARE(h.main()->document().Header.BallSys, 5);
    }

    void keys() {
        Harness h;
        h.open(makeBase(3, 3));
        h.accept();
        h.main()->show();
        h.main()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.main()));
        // Whichever control has the focus.
        h.in<QTextEdit>(h.main(), u"richQuest"_s)->setFocus();

        QTest::keyClick(h.main(), Qt::Key_2);
        QCOMPARE(h.main()->selectedAnswer(), 1);
        QTest::keyClick(h.main(), Qt::Key_9); // no ninth answer: the choice stays
        QCOMPARE(h.main()->selectedAnswer(), 1);
        QTest::keyClick(h.main(), Qt::Key_1, Qt::KeypadModifier); // the keypad's digits too
        QCOMPARE(h.main()->selectedAnswer(), 0);
        QTest::keyClick(h.main(), Qt::Key_Return);
        QCOMPARE(h.main()->run().Marks[0], MarkRight);
        QCOMPARE(h.main()->run().CurrentQuest, 1);
        QTest::keyClick(h.main(), Qt::Key_Enter); // no choice: the first answer, wrong here
        QCOMPARE(h.main()->run().Marks[1], MarkWrong);

        // Esc on the third question: evaluated at once, without the expiry message; the
        // question on screen does not count.
        QTest::keyClick(h.main(), Qt::Key_Escape);
        QVERIFY(!h.main()->isRunning());
        QVERIFY(h.messages.isEmpty());
        QCOMPARE(h.main()->run().CurrentQuest, 1);
        QCOMPARE(h.result(u"lblQuestsViewed"_s), u"2 (67%)"_s);
        QCOMPARE(h.result(u"lblWrongAnswers"_s), u"1 (33%)"_s);

        // No run: the keys do nothing.
        QTest::keyClick(h.main(), Qt::Key_Escape);
        QTest::keyClick(h.main(), Qt::Key_Return);
        QCOMPARE(h.main()->run().CurrentQuest, 1);
    }

    // Enter without a choice takes the first answer, as the hint says; "Далее" and the
    // per-question expiry without a choice count as wrong.
    void confirmWithoutAChoice_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answers");
        QTest::addColumn<int>("right");  // zero-based right answer
        QTest::addColumn<int>("chosen"); // -1: none
        QTest::addColumn<int>("mark");
        QTest::newRow("Return, first right") << u"Return"_s << 3 << 0 << -1 << int(MarkRight);
        QTest::newRow("keypad Enter, first right") << u"Enter"_s << 3 << 0 << -1 << int(MarkRight);
        QTest::newRow("Return, first wrong") << u"Return"_s << 3 << 2 << -1 << int(MarkWrong);
        QTest::newRow("Return keeps a choice") << u"Return"_s << 3 << 2 << 2 << int(MarkRight);
        QTest::newRow("Return, no answers") << u"Return"_s << 0 << 0 << -1 << int(MarkWrong);
        QTest::newRow("click on Далее") << u"click"_s << 3 << 0 << -1 << int(MarkWrong);
        QTest::newRow("per-question expiry") << u"expiry"_s << 3 << 0 << -1 << int(MarkWrong);
    }
    void confirmWithoutAChoice() {
        QFETCH(QString, how);
        QFETCH(int, answers);
        QFETCH(int, right);
        QFETCH(int, chosen);
        QFETCH(int, mark);
        Harness h;
        orvant::BaseDocument d = makeBase(2, answers);
        d.Base[0].RightAnswer = static_cast<std::uint8_t>(right);
        d.Header.TimeOne = 10;
        h.open(std::move(d));
        h.accept();
        h.main()->show();
        h.main()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.main()));
        if (chosen >= 0)
            h.choose(chosen);
        if (how == u"Return"_s) {
            QTest::keyClick(h.main(), Qt::Key_Return);
        } else if (how == u"Enter"_s) {
            QTest::keyClick(h.main(), Qt::Key_Enter, Qt::KeypadModifier);
        } else if (how == u"click"_s) {
            QTest::mouseClick(h.button(u"btnNext"_s), Qt::LeftButton);
        } else {
            h.advance(10);
            h.main()->timerOneTimer();
        }
        QCOMPARE(int(h.main()->run().Marks[0]), mark);
        QCOMPARE(h.main()->run().CurrentQuest, 1);
        QCOMPARE(h.main()->selectedAnswer(), -1); // the next question comes without a choice
    }

    void tenthAnswerByKeyZero() {
        Harness h;
        h.open(makeBase(1, 12));
        h.accept();
        h.main()->show();
        h.main()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.main()));
        QTest::keyClick(h.main(), Qt::Key_0);
        QCOMPARE(h.main()->selectedAnswer(), 9);
    }

    // The name window opens with the name selected in its field: typing replaces it, Enter
    // takes it; the next opening shows the name typed last, selected again.
    void typedNameReplacesTheShownOne() {
        Harness h;
        h.main()->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.main()));
        h.open(makeBase(1, 2));
        TfrmInputName *w = h.app.frmInputName();
        // A tool window counts as active while its owner is: wait for the window itself.
        auto isActive = [w] { return QApplication::activeWindow() == w; };
        QVERIFY(QTest::qWaitFor(isActive));
        auto *edit = h.in<QLineEdit>(w, u"editInputName"_s);
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(edit->selectedText(), u"Неизвестный"_s);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Petrov"));
        QCOMPARE(edit->text(), u"Petrov"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!w->isVisible());
        QVERIFY(h.main()->isRunning());
        QCOMPARE(h.main()->userName(), u"Petrov"_s);

        h.next();
        h.button(u"btnStart"_s)->click();
        QVERIFY(QTest::qWaitFor(isActive));
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(edit->selectedText(), u"Petrov"_s);
    }

    // A new run hides the result of the run before, which would stay on top of the question.
    void newRunHidesTheLastResult() {
        Harness h;
        h.main()->show();
        h.open(makeBase(2, 2));
        h.accept();
        h.next();
        h.next();
        QVERIFY(h.results()->isVisible());
        h.button(u"btnStart"_s)->click(); // "Начать": the result stays while the name is typed
        QVERIFY(h.results()->isVisible());
        h.accept();
        QVERIFY(h.main()->isRunning());
        QVERIFY(!h.results()->isVisible());
        QCOMPARE(quest(h), u"Вопрос 1"_s);
    }

    // After "Сброс" the run goes on and may end before the name window closes; closing it
    // then starts the test from the beginning with a clean strip.
    void runEndedBeforeTheNameWindowClosedStartsAfresh() {
        Harness h;
        h.main()->show();
        h.open(makeBase(3, 2));
        h.accept();
        h.choose(rightOf(1, 2));
        h.next();
        h.button(u"btnStart"_s)->click(); // "Сброс"
        for (int n = 1; n <= 3; ++n) {
            h.choose(rightOf(n, 2));
            h.next(); // judged against questions 1 to 3 again
        }
        QVERIFY(!h.main()->isRunning());
        QVERIFY(h.app.frmInputName()->isVisible());
        QCOMPARE(h.main()->run().Marks, (std::vector<std::uint8_t>{1, 1, 1, 0}));

        h.accept();
        QVERIFY(h.main()->isRunning());
        QCOMPARE(h.main()->run().CurrentQuest, 0);
        QCOMPARE(h.main()->run().Marks, std::vector<std::uint8_t>(4, 0));
        QCOMPARE(h.text(u"lblCurrentQuest"_s), u"1"_s);
        QCOMPARE(quest(h), u"Вопрос 1"_s);
        const QImage img = strip(h);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(img.pixelColor(20 * i + 10, 12), QColor(255, 255, 0));
        h.next();
        h.next();
        h.next();
        QCOMPARE(h.result(u"lblQuestsViewed"_s), u"3 (100%)"_s);
    }

    void digitsTypedInTheNameWindowStayThere() {
        Harness h;
        h.open(makeBase(3, 3));
        h.accept();
        h.main()->show();
        h.button(u"btnStart"_s)->click(); // Reset pending: the run is on
        TfrmInputName *w = h.app.frmInputName();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto *edit = h.in<QLineEdit>(w, u"editInputName"_s);
        edit->clear();
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("Petrov 2"));
        QCOMPARE(edit->text(), u"Petrov 2"_s);
        QCOMPARE(h.main()->selectedAnswer(), -1);
        QTest::keyClick(edit, Qt::Key_Escape); // does not end the run from here
        QVERIFY(h.main()->isRunning());
        QTest::keyClick(edit, Qt::Key_Return); // takes the name
        QVERIFY(!w->isVisible());
        QCOMPARE(h.main()->userName(), u"Petrov 2"_s);
        QCOMPARE(h.main()->run().CurrentQuest, 0);
    }

    // The about window is a tool window too: Esc there does not end the test.
    void keysInTheAboutWindowLeaveTheRunAlone() {
        Harness h;
        h.open(makeBase(2, 2));
        h.accept();
        h.main()->show();
        h.main()->findChild<QAction *>(u"mnuMainAbout"_s)->trigger();
        h.app.frmAbout()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.app.frmAbout()));
        QWidget *close = h.in(h.app.frmAbout(), u"Button1"_s);
        close->setFocus();
        QTest::keyClick(close, Qt::Key_1);
        QTest::keyClick(close, Qt::Key_Return);
        QTest::keyClick(close, Qt::Key_Escape);
        QVERIFY(h.main()->isRunning());
        QCOMPARE(h.main()->run().CurrentQuest, 0);
        QCOMPARE(h.main()->selectedAnswer(), -1);
    }

    void quitDuringARunShowsNoResult() {
        Harness h;
        h.open(makeBase(3));
        h.accept();
        h.main()->show();
        h.main()->findChild<QAction *>(u"mnuMainQuit"_s)->trigger();
        QVERIFY(!h.main()->isVisible());
        QVERIFY(!h.results()->isVisible());
        QVERIFY(!h.main()->findChild<QTimer *>(u"timerAll"_s)->isActive());
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestRun)
#include "tst_test_run.moc"
