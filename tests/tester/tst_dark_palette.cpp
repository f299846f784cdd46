// The windows' colours under the desktop's light and dark palettes: on a light one the
// windows keep their own colours (navy, maroon, red, green) as given; on a dark one every
// text the windows show, labels, answer choices and help pages alike, keeps a contrast of at
// least 4.5:1 (WCAG AA) against what it is drawn on.

#include "tests/tester/tester_fixture.h"
#include "ui/help_window.h"
#include "ui/readable_colours.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace orvant::tester;

namespace {

// Builds a fixed dark palette, so the dark row does not depend on the desktop it runs on. Only the
// Active and Inactive groups are filled; Disabled keeps its defaults, which controlPairs does not
// measure because it skips disabled controls. Window and Button share one colour on purpose of the
// check: controlPairs measures buttons against Window too.
QPalette darkPalette() {
    QPalette p;
    const QColor window(0x35, 0x35, 0x35), base(0x2a, 0x2a, 0x2a), text(0xee, 0xee, 0xee);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Qt::red);
        p.setColor(group, QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
        p.setColor(group, QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
        p.setColor(group, QPalette::HighlightedText, Qt::black);
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
    }
    return p;
}

// Each text control of window: its text colour against the window colour it sits on.
void controlPairs(QWidget *window, QStringList &low) {
    // findChildren leaves out the widget it is called on, so the window itself is put first.
    QList<QWidget *> controls{window};
    controls += window->findChildren<QWidget *>();
    for (QWidget *w : controls) {
        // isVisibleTo leaves out controls hidden within the window, whose colours nobody sees.
        if (!w->isVisibleTo(window) || !w->isEnabled())
            continue;
        const bool texty = qobject_cast<QLabel *>(w) || qobject_cast<QGroupBox *>(w) ||
                           qobject_cast<QAbstractButton *>(w);
        if (!texty)
            continue;
        // Asking for the widget's own foreground role takes ButtonText or WindowText as the
        // control uses it, and its own palette includes a colour set on that one control.
        const QColor fg = w->palette().color(w->foregroundRole());
        const QColor bg = w->palette().color(QPalette::Window);
        const double ratio = orvant::contrastRatio(fg, bg);
        // Low pairs are collected rather than failed at once, so one run reports every offender. A
        // ratio exactly at the threshold passes.
        if (ratio < orvant::ReadableContrast)
            low << u"%1/%2: %3 on %4 = %5"_s
                       .arg(window->objectName(), w->objectName(), fg.name(), bg.name())
                       .arg(ratio, 0, 'f', 2);
    }
}

// Each run of text of a page: its colour against its own background, its block's, its
// table cell's, or the page's.
void documentPairs(const QString &name, QTextDocument *document, const QPalette &palette,
                   QStringList &low) {
    // Stepping from block to block goes through the whole document, text inside table cells
    // included.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.text().trimmed().isEmpty())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            // NoBrush means the page gave this text no colour, so it is drawn in the palette's
            // Text colour.
            const QColor fg = format.foreground().style() != Qt::NoBrush
                                  ? format.foreground().color()
                                  : palette.color(QPalette::Text);
            // The background is settled from the outside in: page, table cell, block, then the
            // fragment itself. Each later step that has a brush replaces the earlier one, so the
            // order of these steps must stay. Text in a shaded cell with a highlighted fragment is
            // measured against the highlight.
            QColor bg = palette.color(QPalette::Base);
            QTextCursor cursor(document);
            cursor.setPosition(fragment.position());
            // currentTable is null outside a table; the page colour then stands unless the block
            // or fragment sets its own.
            if (QTextTable *table = cursor.currentTable()) {
                const QTextTableCell cell = table->cellAt(fragment.position());
                if (cell.format().background().style() != Qt::NoBrush)
                    bg = cell.format().background().color();
            }
            if (block.blockFormat().background().style() != Qt::NoBrush)
                bg = block.blockFormat().background().color();
            if (format.background().style() != Qt::NoBrush)
                bg = format.background().color();
            const double ratio = orvant::contrastRatio(fg, bg);
            // The strings go into one arg call, which fills them in a single pass, so a percent
            // sign in the page's text cannot be taken for a placeholder.
            if (ratio < orvant::ReadableContrast)
                low << u"%1 \"%2\": %3 on %4 = %5"_s
                           .arg(name, fragment.text().left(30), fg.name(), bg.name())
                           .arg(ratio, 0, 'f', 2);
        }
    }
}

QColor textColour(QWidget *w) {
    return w->palette().color(w->foregroundRole());
}

} // namespace

class TestDarkPalette : public QObject {
    Q_OBJECT

private slots:
    // The palette belongs to the whole application, so it is put back after each data row;
    // otherwise the dark one would carry over into whatever runs next.
    void cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

    // The formula against WCAG's own figures, and the shades it picks.
    void contrastRatios_data() {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        // The highest ratio there is: (1 + 0.05) / (0 + 0.05) = 21.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same") << QColor(0x35, 0x35, 0x35) << QColor(0x35, 0x35, 0x35) << 1.0;
        QTest::newRow("navy on white") << QColor(0, 0, 128) << QColor(Qt::white) << 16.0;
        // Below 4.5, yet contrastRatios still expects readableOn to leave this red as it is on
        // white.
        QTest::newRow("red on white") << QColor(Qt::red) << QColor(Qt::white) << 4.0;
        QTest::newRow("grey 777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    }
    void contrastRatios() {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        // The expected figures are rounded, hence the tolerance: red on white comes to 1.05 /
        // 0.2626, about 3.998, against the 4.0 given.
        QVERIFY2(qAbs(orvant::contrastRatio(a, b) - ratio) < 0.03,
                 qPrintable(QString::number(orvant::contrastRatio(a, b))));
        // The order of the two colours must not matter, as callers pass text and background in
        // whichever order suits them.
        QCOMPARE(orvant::contrastRatio(a, b), orvant::contrastRatio(b, a));
        // On white every colour stays itself; on a dark grey every shade reaches 4.5:1.
        QCOMPARE(orvant::readableOn(a, Qt::white), a);
        // The same grey as Window in darkPalette. The "same" row starts from this very colour, at
        // a ratio of 1, so readableOn has to move it all the way to 4.5.
        const QColor dark(0x35, 0x35, 0x35);
        QVERIFY(orvant::contrastRatio(orvant::readableOn(a, dark), dark) >= 4.5);
    }

    void windowColours_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void windowColours() {
        QFETCH(bool, dark);
        const QPalette palette = dark ? darkPalette() : QApplication::style()->standardPalette();
        // Set before the Harness exists, so its windows are created under the palette being
        // tested.
        QApplication::setPalette(palette);
        QStringList low;
        Harness h;
        h.main()->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.main()));
        h.open(makeBase(3, 3));
        h.accept();
        controlPairs(h.main(), low);
        // Checked after accept, with a run under way and a question's choices on screen.
        const std::pair<QString, QColor> given[] = {{u"rgSelectAnswer"_s, QColor(0, 0, 128)},
                                                    {u"lblTimeOne"_s, QColor(128, 0, 0)},
                                                    {u"lblTimeAll"_s, QColor(255, 0, 0)},
                                                    {u"rgSelectAnswerItem1"_s, QColor(0, 0, 128)}};
        // The dark row asks only that the shade was changed; whether the new one is readable is
        // what controlPairs measured above.
        for (const auto &[name, colour] : given) {
            QWidget *w = h.in(h.main(), name);
            QVERIFY(w);
            if (!dark)
                QCOMPARE(textColour(w), colour);
            else
                QVERIFY2(textColour(w) != colour, qPrintable(name));
        }
        // Three questions passed without a choice: the third next ends the run and brings up the
        // result window.
        h.next();
        h.next();
        h.next();
        QVERIFY(h.results()->isVisible());
        controlPairs(h.results(), low);
        const std::pair<QString, QColor> results[] = {{u"lblQuestsTotal"_s, QColor(0, 0, 128)},
                                                      {u"lblRightAnswers"_s, QColor(0, 128, 0)},
                                                      {u"lblWrongAnswers"_s, QColor(255, 0, 0)},
                                                      {u"lblName"_s, QColor(255, 0, 0)}};
        // Here the dark row only makes sure the labels exist; their contrast is already in low.
        for (const auto &[name, colour] : results) {
            QWidget *w = h.in(h.results(), name);
            QVERIFY(w);
            if (!dark)
                QCOMPARE(textColour(w), colour);
        }
        // All three windows are opened first and stay open together while the loop below measures
        // them. frmResults is the table of attempts, not the result window of the run measured
        // above.
        h.main()->findChild<QAction *>(u"mnuShowResults"_s)->trigger();
        h.main()->findChild<QAction *>(u"mnuMainSettingsWin"_s)->trigger();
        h.main()->findChild<QAction *>(u"mnuMainAbout"_s)->trigger();
        for (const char *name : {"frmResults", "frmSettings", "frmAbout"}) {
            auto *window = h.main()->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY2(window && window->isVisible(), name);
            controlPairs(window, low);
        }

        // The guide and the demo's help, with their navy headings and shaded boxes.
        const QString guides[] = {
            QStringLiteral(ORVANT_TEST_DATA "/../../tester/data/orvant 2000.html"),
            QStringLiteral(ORVANT_TEST_DATA "/../../editor/data/orvant_db_cr_utl.html"),
            QStringLiteral(ORVANT_TEST_DATA "/../../examples/demo-help.html")};
        for (const QString &guide : guides) {
            HelpViewerWindow viewer;
            viewer.openFile(guide, {}, guide);
            auto *browser = viewer.findChild<QTextBrowser *>(u"browserHelp"_s);
            QVERIFY(browser);
            // Guards the measurement: if the guide had not opened, documentPairs would have none
            // of its text to find fault with and the row would pass.
            QCOMPARE(viewer.currentPath(), guide);
            if (dark)
                documentPairs(guide.section(u'/', -1), browser->document(), browser->palette(),
                              low);
        }
        // Only the dark row is held to the threshold. On a light palette the given colours must
        // stay as they are, even where they fall short, as red does at 4.0 on white.
        if (dark)
            QVERIFY2(low.isEmpty(), qPrintable(low.join(u'\n')));
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestDarkPalette)
#include "tst_dark_palette.moc"
