// "Сервис → Статистика из журнала…" on a small journal (the worked example of tests/stats):
// each question of the open base matched by its text, moved or not, its figures beside it in
// the questions list (a marker, red when flagged, and a tooltip) and the response analysis
// of the selected one.

#include "editor/journal_stats_view.h"
#include "tests/editor/editor_fixture.h"

#include "tests/stats/stats_fixture.h"

#include "base/base_file.h"
#include "journal/journal_store.h"

#include <QLabel>
#include <QTemporaryDir>

namespace orvant::testing {

using namespace orvant::editor;

class TestEditorStats : public QObject {
    Q_OBJECT

private slots:
    void figuresBesideTheQuestions() {
        QTemporaryDir dir;
        const QString journal = dir.filePath(u"journal.sqlite"_s);
        {
            Status status;
            auto store = openJournalStore(journal, &status);
            QVERIFY(store);
            for (const JournalRecord &r : exampleRecords())
                QVERIFY(store->add(r));
        }
        // The base as edited since: question 4 moved to the top, a new one at the end.
        BaseDocument base;
        base.Header.BaseName.setString(u"Физика"_s);
        base.Header.BallSys = 5;
        base.Header.ValidBall = 3;
        base.Header.UsedQuestsNum = 5;
        const QStringList texts{u"Вопрос номер 4 о силе тяжести"_s,
                                u"Вопрос номер 1 о силе тяжести"_s,
                                u"Вопрос номер 2 о силе тяжести"_s,
                                u"Вопрос номер 3 о силе тяжести"_s, u"Совсем новый вопрос"_s};
        for (const QString &t : texts) {
            TDataBase q;
            q.Quest.document()->setPlainText(t);
            for (const char *a : {"первый", "второй", "третий"}) {
                TAnswer answer;
                answer.Answer.document()->setPlainText(QString::fromUtf8(a));
                q.Answers.push_back(std::move(answer));
            }
            base.Base.push_back(std::move(q));
        }
        const QString file = dir.filePath(u"физика.otb"_s);
        QVERIFY(SaveBase(file, base));

        EditorFixture f;
        QString chosen = dir.filePath(u"нет.sqlite"_s);
        QString proposed;
        f.prompts.askText = [&](QWidget *, const QString &, const QString &, const QString &p) {
            proposed = p;
            return chosen;
        };
        f.app.setPrompts(f.prompts);
        f.start(file);
        JournalStatsView *view = f.main()->journalStats();
        QVERIFY(view);
        auto *panel = f.widget<QLabel>("lblQuestionStats");
        QVERIFY(!panel->isVisible());
        auto messageCount = [&f] { return f.messages.size(); };

        // A journal that is not there: said, nothing shown.
        f.action("mnuJournalStats")->trigger();
        QCOMPARE(messageCount(), std::size_t(1));
        QVERIFY(f.messages.front().text.contains(u"не найден"_s));
        QVERIFY(!QFile::exists(dir.filePath(u"нет.sqlite"_s)));
        QVERIFY(!panel->isVisible());

        proposed.clear();
        chosen = journal;
        f.action("mnuJournalStats")->trigger();
        QCOMPARE(messageCount(), std::size_t(1));
        QVERIFY(!proposed.isEmpty()); // the station's journal
        QVERIFY(panel->isVisible());

        const QuestionStats *first = view->statsAt(0);
        QVERIFY(first);
        QCOMPARE(first->asked, 6);
        QCOMPARE(first->rightCount, 2);
        QCOMPARE(first->flags, unsigned(FlagLowDiscrimination | FlagWrongAttracts));
        QVERIFY(view->statsAt(1) && view->statsAt(1)->rightCount == 5);
        QVERIFY(!view->statsAt(4));
        const QString tip = view->toolTipAt(0);
        QVERIFY2(tip.contains(u"задан 6 раз, доля верных 0,33, различение -0,22"_s),
                 qPrintable(tip));
        QVERIFY(tip.contains(u"неверный ответ выбирают чаще верного"_s));
        QVERIFY(view->toolTipAt(4).contains(u"нет прохождений"_s));

        f.quests()->setCurrentIndex(f.entry(f.quests(), 0));
        QVERIFY2(panel->text().contains(u"Вопрос 1: задан 6 раз"_s), qPrintable(panel->text()));
        QVERIFY(panel->text().contains(u"✓ 1. первый — 2 (0,33)"_s));
        QVERIFY(panel->text().contains(u"3. третий — 3 (0,50)"_s));
        f.quests()->setCurrentIndex(f.entry(f.quests(), 4));
        QVERIFY(panel->text().contains(u"в журнале его нет"_s));

        // The markers: red beside a flagged question, green beside one that is not.
        const QImage list = f.quests()->viewport()->grab().toImage();
        auto hasColour = [&](int row, QColor colour) {
            const QRect r = f.quests()->visualRect(f.entry(f.quests(), row));
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (list.pixelColor(x * list.devicePixelRatio(), y * list.devicePixelRatio()) ==
                        colour)
                        return true;
            return false;
        };
        QVERIFY(hasColour(0, QColor(0xc6, 0x28, 0x28)));
        QVERIFY(hasColour(2, QColor(0x2e, 0x7d, 0x32)));
        QVERIFY(hasColour(4, QColor(0x9e, 0x9e, 0x9e)));
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestEditorStats)
#include "tst_editor_stats.moc"
