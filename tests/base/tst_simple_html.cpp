// The direct reading of simple HTML (exchange::readSimpleHtml) against Qt's reader: whatever it
// takes, it lays out in the same paragraphs, runs and formats as QTextDocument::setHtml, and an
// import stores it in the same bytes, pictures and all; its plain text is the same too.

#include "exchange/exchange_text.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

// Builds a small picture as a self-contained data URL, so the tests need no file or network to
// have an image that really decodes.
QString pngUrl() {
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return u"data:image/png;base64,"_s + QString::fromLatin1(bytes.toBase64());
}

// The format is taken by value, so clearing the index below leaves the caller's format alone.
// Comparing property maps also shows a difference in any single property, whatever kind of format
// it is.
QMap<int, QVariant> propertiesOf(QTextFormat format) {
    // Every picture Qt reads is an object of its own, numbered as Qt numbers them.
    format.clearProperty(QTextFormat::ObjectIndex);
    return format.properties();
}

// Where the direct reading of html differs from Qt's; empty when it does not, or when it leaves
// html to Qt (*taken false).
QString differs(const QString &html, bool *taken) {
    // The comparison goes from coarse to fine: paragraph count, block formats, runs, plain text
    // and finally the stored bytes. The first mismatch is returned, so the message names the
    // outermost level at which the two readings part.
    QList<rtf::TextParagraph> paragraphs;
    *taken = exchange::readSimpleHtml(html, &paragraphs);
    // A declined text returns an empty reason just as a matching one does, so callers must look at
    // *taken to tell the two apart.
    if (!*taken)
        return {};
    QTextDocument document;
    document.setHtml(html);
    // Equal counts are required before the loop, which steps through the blocks and the paragraphs
    // together and would otherwise run past the end of the shorter one.
    if (document.blockCount() != paragraphs.size())
        return u"%1 blocks, %2 paragraphs"_s.arg(document.blockCount()).arg(paragraphs.size());
    QTextBlock block = document.begin();
    for (qsizetype p = 0; p < paragraphs.size(); ++p, block = block.next()) {
        if (propertiesOf(block.blockFormat()) != propertiesOf(paragraphs[p].format))
            return u"paragraph %1: layout"_s.arg(p);
        // r counts fragments alongside the iterator. The check inside the loop keeps the index
        // within the runs, and the one after it catches runs that are left over: with 2 fragments
        // and 3 runs the loop ends at r = 2, which is not 3.
        qsizetype r = 0;
        for (auto it = block.begin(); !it.atEnd(); ++it, ++r) {
            if (r >= paragraphs[p].runs.size())
                return u"paragraph %1: more fragments than runs"_s.arg(p);
            const rtf::TextRun &run = paragraphs[p].runs[r];
            // Qt joins neighbouring text of one format into a single fragment, so the direct
            // reading must do so too: "a &amp; b" has to be one run and not three.
            if (it.fragment().text() != run.text)
                return u"paragraph %1, run %2: «%3», not «%4»"_s.arg(p).arg(r).arg(
                    run.text, it.fragment().text());
            if (propertiesOf(it.fragment().charFormat()) != propertiesOf(run.format))
                return u"paragraph %1, run %2: format"_s.arg(p).arg(r);
        }
        if (r != paragraphs[p].runs.size())
            return u"paragraph %1: more runs than fragments"_s.arg(p);
    }
    if (exchange::htmlPlainText(html) != document.toPlainText())
        return u"plain text"_s;
    // What an import stores, with and without the direct reading.
    QByteArray direct, throughQt;
    RichText a, b;
    // The two calls differ only in their last argument, which turns the direct reading on for a
    // and off for b.
    const Status sa =
        exchange::fillText(a, html, exchange::TextFormat::Html, {}, {}, nullptr, {}, true);
    const Status sb =
        exchange::fillText(b, html, exchange::TextFormat::Html, {}, {}, nullptr, {}, false);
    // A failed import is acceptable here as long as both ways fail with the same message.
    if (sa.ok() != sb.ok() || sa.message() != sb.message())
        return u"import: %1, not %2"_s.arg(sa.message(), sb.message());
    // The order of the conditions matters: both saves must have filled their buffers before the
    // bytes are compared, and a save that fails counts as a difference.
    if (sa.ok() && (!a.save(&direct).ok() || !b.save(&throughQt).ok() || direct != throughQt))
        return u"import stores other bytes"_s;
    return {};
}

} // namespace

// The table fixes which texts are taken and which are left to Qt, while the generated texts look
// for disagreements in combinations nobody listed. Both go through differs().
class TestSimpleHtml : public QObject {
    Q_OBJECT

private slots:
    void sameAsQt_data();
    void sameAsQt();
    void generated();
};

void TestSimpleHtml::sameAsQt_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("taken");
    const QString png = pngUrl();
    // The last value says whether the direct reading must take the text. For a row with false
    // nothing is compared with Qt; the row only pins down that the text is declined, so widening
    // what is accepted means changing the value here and passing the full comparison.
    const QList<std::tuple<const char *, QString, bool>> rows = {
        {"text", u"Просто текст"_s, true},
        {"paragraph", u"<p>Вопрос: что <b>верно</b> о <i>законах</i>?</p>"_s, true},
        {"paragraphs", u"<p>a</p><P>b  c </P>"_s, true},
        {"emphasis of every kind",
         u"<strong>s</strong><em>e</em><u>u</u><s>s</s>H<sub>2</sub>O x<sup>2</sup>"_s, true},
        {"nested both ways",
         u"<b><i>x</i></b><i><b>y</b></i> <sup><b>z</b></sup><b><sup>w</sup></b>"_s, true},
        {"white space", u"  a \t\n b <b> c</b> d<br> e <br/>f  "_s, true},
        {"references", u"a &amp; b &lt;c&gt; &quot;d&quot; e&nbsp; f &#1040;&#x410;&#128512;"_s,
         true},
        {"picture",
         u"<p>Рисунок <img src=\"%1\"> и он же <IMG SRC='%1' WIDTH=30 alt=x/></p>"_s.arg(png),
         true},
        {"sized picture in bold",
         u"<b>a<img src=\"%1\" width=\"20\" height=\"10\">b</b>"_s.arg(png), true},
        {"linked picture", u"<p>a <img src=\"https://example.org/x.png\"> b</p>"_s, true},
        {"bad picture", u"<img src=\"data:image/png;base64,AAAA\">"_s, true},
        {"only breaks", u"<br><br>"_s, true},
        {"non-BMP", u"😀 <b>😀</b>"_s, true},
        // Left to Qt.
        {"empty paragraph", u"<p></p><p>b</p>"_s, false},
        {"space between paragraphs", u"<p>a</p> \n <p>b</p>"_s, false},
        {"text after paragraphs", u"<p>a</p>b"_s, false},
        {"text before paragraphs", u"a<p>b</p>"_s, false},
        {"attributes", u"<p align=center>a</p>"_s, false},
        {"style", u"<span style='color:red'>a</span>"_s, false},
        {"link", u"<a href='x'>a</a>"_s, false},
        {"list", u"<ul><li>a</li></ul>"_s, false},
        {"table", u"<table><tr><td>a</td></tr></table>"_s, false},
        {"unclosed", u"<b>a"_s, false},
        {"crossed", u"<b><i>a</b></i>"_s, false},
        {"comment", u"a<!-- x -->b"_s, false},
        {"named reference", u"&copy;"_s, false},
        {"reference to a space", u"a&#32;b"_s, false},
        {"percent width", u"<img src='x' width='50%'>"_s, false},
        {"empty", QString(), false},
        {"control character", u"a\u0001b"_s, false},
        {"form feed", u"a\fb"_s, false},
        {"wide space", u"a\u2003b"_s, false},
    };
    for (const auto &[name, html, taken] : rows)
        QTest::newRow(name) << html << taken;
}

void TestSimpleHtml::sameAsQt() {
    QFETCH(QString, html);
    QFETCH(bool, taken);
    bool read = false;
    const QString why = differs(html, &read);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // Without this check a reader that declined everything would pass, because differs() finds no
    // fault with a text that was not taken.
    QCOMPARE(read, taken);
}

// Texts made of the pieces the direct reading takes, in every order: whatever it takes, Qt
// reads the same.
void TestSimpleHtml::generated() {
    const QString png = pngUrl();
    // Opening and closing tags are separate pieces and are drawn independently, so many texts come
    // out unclosed or crossed. They test that the reader declines what it cannot read exactly as
    // Qt does.
    const QStringList pieces = {u"слово"_s,
                                u"word"_s,
                                u" "_s,
                                u"  "_s,
                                u"\n"_s,
                                u"\t"_s,
                                u"<b>"_s,
                                u"</b>"_s,
                                u"<i>"_s,
                                u"</i>"_s,
                                u"<u>"_s,
                                u"</u>"_s,
                                u"<sup>"_s,
                                u"</sup>"_s,
                                u"<sub>"_s,
                                u"</sub>"_s,
                                u"<strong>"_s,
                                u"</strong>"_s,
                                u"<br>"_s,
                                u"<br />"_s,
                                u"&amp;"_s,
                                u"&nbsp;"_s,
                                u"&lt;"_s,
                                u"&#1041;"_s,
                                u"<p>"_s,
                                u"</p>"_s,
                                u">"_s,
                                u"."_s,
                                u"<img src=\"%1\">"_s.arg(png),
                                u"<img src='%1' width=7>"_s.arg(png),
                                u"<img src='other.png'>"_s};
    // A fixed seed gives the same texts on each run, so a failure can be repeated. Adding or
    // reordering pieces changes which texts are generated.
    QRandomGenerator random(20261219);
    int taken = 0;
    for (int n = 0; n < 3000; ++n) {
        QString html;
        // bounded(12) yields 0 to 11, so a text has 1 to 12 pieces and is never empty.
        const int count = 1 + int(random.bounded(12));
        for (int k = 0; k < count; ++k)
            html += pieces[random.bounded(int(pieces.size()))];
        bool read = false;
        const QString why = differs(html, &read);
        // The message includes the text itself, cut to 300 characters because an embedded picture
        // can make it very long.
        if (!why.isEmpty())
            QFAIL(qPrintable(why + u": "_s + html.left(300)));
        taken += read;
    }
    // The loop would prove nothing if almost every text were declined, so more than one in twelve
    // of the 3000 must have been taken.
    QVERIFY2(taken > 250, qPrintable(QString::number(taken)));

    // Well-formed texts: paragraphs or none, tags closed in order.
    const QStringList words = {u"слово"_s,
                               u"word"_s,
                               u" "_s,
                               u"  "_s,
                               u"\n"_s,
                               u"<br>"_s,
                               u"&amp;"_s,
                               u"&nbsp;"_s,
                               u"&#1041;"_s,
                               u"."_s,
                               u"<img src=\"%1\">"_s.arg(png),
                               u"<img src='x.png'>"_s};
    // Bare names, without brackets, because the same name is used to write the opening tag and
    // later its closing one.
    const QStringList tags = {u"b"_s,   u"i"_s,   u"u"_s,  u"s"_s,
                              u"sup"_s, u"sub"_s, u"em"_s, u"strong"_s};
    taken = 0;
    for (int n = 0; n < 3000; ++n) {
        const bool paragraphs = random.bounded(2);
        // A text is either one to three paragraphs or a single stretch without any <p>. The two
        // are not mixed, since text beside paragraphs is among the cases left to Qt.
        const int count = paragraphs ? 1 + int(random.bounded(3)) : 1;
        QString html;
        for (int p = 0; p < count; ++p) {
            // The tags still open in this paragraph, innermost last. The list starts empty for
            // each paragraph, so no tag reaches across a paragraph border.
            QStringList open;
            html += paragraphs ? u"<p>"_s : QString();
            const int length = 1 + int(random.bounded(10));
            for (int k = 0; k < length; ++k) {
                // Of the four values 0 opens a tag and 1 closes one; 2 and 3 add a word. A 0 with
                // four tags already open, or a 1 with none, also falls through to a word, so each
                // step adds something.
                const quint32 choice = random.bounded(4);
                if (choice == 0 && open.size() < 4) {
                    open.append(tags[random.bounded(int(tags.size()))]);
                    html += u'<' + open.last() + u'>';
                } else if (choice == 1 && !open.isEmpty()) {
                    // Taking the last name closes the innermost tag, which keeps the nesting
                    // correct: after <b><i> the next closing tag is </i>.
                    html += u"</"_s + open.takeLast() + u'>';
                } else {
                    html += words[random.bounded(int(words.size()))];
                }
            }
            // Closes whatever is left, innermost first: with b and i open this adds </i></b>.
            // Skipping it would leave an unclosed text, which the direct reading declines.
            while (!open.isEmpty())
                html += u"</"_s + open.takeLast() + u'>';
            html += paragraphs ? u"</p>"_s : QString();
        }
        bool read = false;
        const QString why = differs(html, &read);
        if (!why.isEmpty())
            QFAIL(qPrintable(why + u": "_s + html.left(300)));
        taken += read;
    }
    // Well-formed texts are what the direct reading is meant for, so the bar is much higher than
    // for the random pieces: over two thirds. It still leaves room for texts that are declined.
    QVERIFY2(taken > 2000, qPrintable(QString::number(taken)));
}

} // namespace orvant::testing

// Documents with fonts and pictures need a GUI application object, which QTEST_MAIN creates before
// the tests run.
QTEST_MAIN(orvant::testing::TestSimpleHtml)
#include "tst_simple_html.moc"
