/*
 * Loads the built demo base once and checks it from three sides: its header settings, its
 * questions with their answers, and the help topics they point to. The loaded document is shared
 * by all the tests and is only read after loading, so they do not depend on each other's order.
 * The help test takes the file name from the header and the topic from each question's first
 * answer, the same fields the other two tests check.
 */
#include "base/base_file.h"
#include "ui/help_viewer.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <set>

using namespace Qt::StringLiterals;

namespace orvant::testing {

// The demo base that scripts/run opens, as the build made it: a test the program can run,
// every answer valid, and a topic in its help file for every question.
class TestDemoBase : public QObject {
    Q_OBJECT

    orvant::BaseDocument m_demo;
    const QString m_dir = QStringLiteral(ORVANT_BINARY_DIR "/examples");

    // Looks through the text fragment by fragment and stops at the first one with the wanted
    // alignment, so one raised or lowered character is enough.
    static bool hasAlignment(const QTextDocument *document,
                             QTextCharFormat::VerticalAlignment alignment) {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().verticalAlignment() == alignment)
                    return true;
            }
        }
        return false;
    }

private slots:
    void initTestCase() {
        // A failure here makes Qt Test skip the other tests, so they do not run on an empty base.
        const orvant::Status status = orvant::LoadBase(m_dir + u"/demo.otb"_s, m_demo);
        QVERIFY2(status, qPrintable(status.message()));
    }

    void header() {
        const orvant::TBaseHeader &h = m_demo.Header;
        QVERIFY(!h.BaseName.toString().isEmpty());
        QVERIFY(!h.Description.toString().isEmpty());
        QCOMPARE(h.HelpFileName.toString(), u"demo-help.hlp"_s);
        QCOMPARE(h.BallSys, 5);
        QCOMPARE(h.ValidBall, 3);
        QVERIFY(h.TimeAllMin * 60 + h.TimeAllSec > 0);
        QVERIFY(h.TimeOne > 0);
        QVERIFY(h.Shuffle != 0);
        QCOMPARE(h.UsedQuestsNum, int(m_demo.Base.size()));
        QVERIFY(m_demo.Base.size() >= 8);
    }

    void questions() {
        std::set<QString> sections;
        bool superscript = false;
        bool subscript = false;
        for (const orvant::TDataBase &q : m_demo.Base) {
            QVERIFY(!q.Quest.plainText().trimmed().isEmpty());
            QVERIFY(q.Answers.size() >= 2);
            // RightAnswer counts from zero: with four answers the highest valid value is 3.
            QVERIFY(q.RightAnswer < q.Answers.size());
            for (const orvant::TAnswer &a : q.Answers) {
                QVERIFY(!a.Answer.plainText().trimmed().isEmpty());
                superscript = superscript ||
                              hasAlignment(a.Answer.document(), QTextCharFormat::AlignSuperScript);
            }
            subscript =
                subscript || hasAlignment(q.Quest.document(), QTextCharFormat::AlignSubScript);
            const QString section = q.Answers.front().HelpSection.toString();
            QVERIFY(!section.isEmpty());
            QVERIFY(!q.Answers.front().HelpDescription.toString().isEmpty());
            // insert reports false for a section already in the set, so two questions sharing a
            // topic fail here with the topic's name.
            QVERIFY2(sections.insert(section).second, qPrintable(section));
        }
        // Formulas with exponents and indices survive the build.
        QVERIFY(superscript);
        QVERIFY(subscript);
    }

    // Every question's topic opens in the real viewer from the base's own help file name.
    void everyTopicInTheHelpFile() {
        HelpViewerService help;
        help.setBaseDirectory(m_dir);
        // The handler for outside links is replaced with one that does nothing.
        help.setOpenExternal([](const QUrl &) {});
        for (const orvant::TDataBase &q : m_demo.Base) {
            const QString topic = q.Answers.front().HelpSection.toString();
            help.helpJump(m_demo.Header.HelpFileName.toString(), topic);
            QCOMPARE(help.window()->currentMessage(), QString());
            // The header names a .hlp file, but the page shown must be the .html of the same name
            // in the base's folder.
            QCOMPARE(help.window()->currentPath(), m_dir + u"/demo-help.html"_s);
            QCOMPARE(help.window()->currentAnchor(), topic);
        }
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestDemoBase)
#include "tst_demo_base.moc"
