/*
 * Builds text documents in code, from HTML or from the corpus, turns them into RTF with rtf::write
 * and judges the bytes in two ways. Some tests look for exact pieces in the output; others read
 * the output back with rtf::read and compare a plain-text description of both documents. That
 * description is the heart of the round trips: it fills in defaults and folds equal spellings of a
 * format into one, so a difference in it is a difference a reader of the text would meet. Test
 * rows carry their documents as functions, which the test runs on a fresh document. Further tests
 * write the read-back document once more, to show that repeated saving settles on the same bytes.
 */
#include "rtf/rtf_document.h"
#include "rtf/rtf_reader.h"
#include "rtf/rtf_writer.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace orvant::testing {
using Builder = std::function<void(QTextDocument &)>;
} // namespace orvant::testing

// Lets a Builder travel through a test data column. The macro specialises a Qt template, so it has
// to stand at global scope, which is why the namespace is closed above and opened again below.
Q_DECLARE_METATYPE(orvant::testing::Builder)

namespace orvant::testing {

namespace {

// A failed write is logged and whatever the array holds is returned, so the caller notices a
// failure through its own checks on the bytes.
QByteArray write(const QTextDocument &document) {
    QByteArray out;
    const orvant::Status status = rtf::write(document, &out);
    if (!status)
        qWarning() << status.message();
    return out;
}

// Counts group depth over the raw bytes. A closing brace that comes too early fails at once, so
// "}{" is unbalanced although its braces add up to zero; an empty array is balanced.
bool balanced(const QByteArray &rtf) {
    int depth = 0;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') {
            ++i;
            continue;
        }
        if (rtf[i] == '{')
            ++depth;
        else if (rtf[i] == '}' && --depth < 0)
            return false;
    }
    return depth == 0;
}

// The corner pixel differs from the fill colour, and it is the one pixel describeChar prints, so a
// mirrored picture would describe itself differently. Both sides must be at least 1.
QImage testImage(int w, int h, QRgb color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    image.setPixel(0, 0, qRgb(1, 2, 3));
    return image;
}

// The buffer writes straight into bytes, so it has to be open before save; format is the name of a
// Qt image format such as "JPEG".
QByteArray encode(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// One run of text and the properties a reader must give back.
QString describeChar(const QTextDocument &document, const QTextCharFormat &f) {
    QString s;
    // A picture is described by its shown size, its pixel size and its first pixel alone; the font
    // and colours its format may carry play no part.
    if (f.isImageFormat()) {
        const QTextImageFormat image = f.toImageFormat();
        const QImage pixels =
            document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
        // no size given: the picture's own
        const bool own = image.width() <= 0 && image.height() <= 0;
        // RTF gives sizes in whole twips
        s = u"image %1x%2 px %3x%4 %5"_s.arg(own ? pixels.width() : qRound(image.width()))
                .arg(own ? pixels.height() : qRound(image.height()))
                .arg(pixels.width())
                .arg(pixels.height())
                .arg(pixels.isNull() ? 0
                                     : pixels.convertToFormat(QImage::Format_ARGB32).pixel(0, 0),
                     0, 16);
        // A JPEG must come back byte for byte, and the hash keeps the line short while showing a
        // change. The PNG rows of the round trip hand over no bytes of their own, so there is
        // nothing comparable to print for them.
        if (image.stringProperty(rtf::ImageKindProperty) == QLatin1String(rtf::ImageKindJpeg))
            s += u" jpeg "_s +
                 QString::number(qHash(image.property(rtf::ImageDataProperty).toByteArray()));
        return s;
    }
    // What a run leaves unset is taken from the document's default font. The writer names font and
    // size in the run itself, so without this an unset size of 11 pt and the explicit 11 pt read
    // back would count as different.
    const QFont def = document.defaultFont();
    // A format can name its font as a list of families or by the single family property; the first
    // of the list wins, then the property, then the default font.
    QStringList families = f.fontFamilies().toStringList();
    QString family =
        !families.isEmpty() ? families.first() : f.stringProperty(QTextFormat::FontFamily);
    if (family.isEmpty())
        family = def.family();
    const qreal size =
        f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : def.pointSizeF();
    const int weight = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() : def.weight();
    QTextCharFormat::UnderlineStyle underline = f.underlineStyle();
    // A run can be underlined by the plain flag with no style set. It then counts as a single
    // underline, the same as one that gives the style.
    if (!f.hasProperty(QTextFormat::TextUnderlineStyle) &&
        f.boolProperty(QTextFormat::FontUnderline))
        underline = QTextCharFormat::SingleUnderline;
    // No brush prints as "-", so text without a colour stays distinct from text set to black. The
    // colour name leaves out the alpha value.
    const auto brush = [](const QBrush &b) {
        return b.style() == Qt::NoBrush ? u"-"_s : b.color().name();
    };
    // RTF knows bold as on or off, so weights from 600 up all print "b". A bold run in the round
    // trip's default font reads "Arial 11pt wb u0 v0 c0 fg- bg-".
    s = u"%1 %2pt w%3%4 u%5%6 v%7 c%8 fg%9 bg%10"_s.arg(family)
            .arg(size)
            .arg(weight >= QFont::DemiBold ? "b" : "")
            .arg(f.fontItalic() ? "i" : "")
            .arg(int(underline))
            .arg(f.fontStrikeOut() ? "s" : "")
            .arg(int(f.verticalAlignment()))
            .arg(int(f.fontCapitalization()))
            .arg(brush(f.foreground()), brush(f.background()));
    // An anchor with no target describes itself like ordinary text, since there is no link to
    // bring back.
    if (f.isAnchor() && !f.anchorHref().isEmpty())
        s += u" href="_s + f.anchorHref();
    return s;
}

// Describes the layout of one paragraph in whole pixels, with its list style and its place in a
// table where it has them.
QString describeBlock(const QTextDocument &document, const QTextBlock &block) {
    const QTextBlockFormat f = block.blockFormat();
    QString s;
    // Left margin, block indent and list indent are added up, because RTF has a single left indent
    // for the sum. With Qt's default indent width of 40, a list item of indent 1 gives l40, the
    // same as a plain left margin of 40.
    qreal left = f.leftMargin() + f.indent() * document.indentWidth();
    if (const QTextList *list = block.textList()) {
        s = u"list%1 "_s.arg(int(list->format().style()));
        left += list->format().indent() * document.indentWidth();
    }
    s += u"l%1 r%2 fi%3 "_s.arg(qRound(left))
             .arg(qRound(f.rightMargin()))
             .arg(qRound(f.textIndent()));
    // The cursor stands at the start of the block, and currentTable gives the innermost table
    // around it, or null outside tables. For a table in a table, row, column and size are
    // therefore those of the inner one.
    QTextCursor cursor(block);
    if (const QTextTable *table = cursor.currentTable()) {
        const QTextTableCell cell = table->cellAt(cursor);
        s += u"cell %1/%2 of %3x%4 "_s.arg(cell.row())
                 .arg(cell.column())
                 .arg(table->rows())
                 .arg(table->columns());
    }
    int lineType = f.lineHeightType();
    qreal line = f.lineHeight();
    // Single height and 100 percent proportional height look the same on the page, so both become
    // lh0:0 and either may stand for the other.
    if (lineType == QTextBlockFormat::SingleHeight ||
        (lineType == QTextBlockFormat::ProportionalHeight && qRound(line) == 100)) {
        lineType = 0;
        line = 0;
    }
    // Qt's AlignLeading is the same bit as AlignLeft; masking it out makes left-aligned and unset
    // paragraphs both print a0, while right, centre and justify keep their own numbers.
    s += u"a%1 sb%2 sa%3 lh%4:%5"_s
             .arg(int(f.alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignLeading))
             .arg(qRound(f.topMargin()))
             .arg(qRound(f.bottomMargin()))
             .arg(lineType)
             .arg(qRound(line));
    return s;
}

// Paragraph by paragraph, and run by run inside each (adjacent fragments with the same
// properties are one run, however a document happens to split them).
QStringList describe(const QTextDocument &document) {
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        lines << u"P "_s + describeBlock(document, block);
        QString lastProps;
        QString text;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString props = describeChar(document, fragment.charFormat());
            // A change of properties closes the run collected so far, under the properties it had.
            // The test for text keeps the first fragment of a block from closing a run that does
            // not exist yet.
            if (props != lastProps && !text.isEmpty()) {
                lines << u"  ["_s + text + u"] "_s + lastProps;
                text.clear();
            }
            lastProps = props;
            text += fragment.text();
        }
        // No change follows the last run, so it is closed here. An empty paragraph has no
        // fragments and leaves just its P line.
        if (!text.isEmpty())
            lines << u"  ["_s + text + u"] "_s + lastProps;
    }
    return lines;
}

// Makes a format from a lambda, so that the rows below can write text and format side by side in
// one expression.
QTextCharFormat charFormat(const std::function<void(QTextCharFormat &)> &set) {
    QTextCharFormat f;
    set(f);
    return f;
}

// Unformatted text comes first and takes font 0 of the font table, which is why the parts in the
// expected pieces start at \f1 once they name other fonts. The cursor starts at the front of the
// document, so this is meant for an empty one.
void runs(QTextDocument &d, const QList<std::pair<QString, QTextCharFormat>> &parts) {
    QTextCursor c(&d);
    c.insertText(u"plain "_s);
    for (const auto &[text, format] : parts)
        c.insertText(text, format);
}

// Puts the paragraph under test between two ordinary ones, so a property that leaks into a
// neighbour shows up as well as one that gets lost.
void paragraph(QTextDocument &d, const std::function<void(QTextBlockFormat &)> &set) {
    QTextCursor c(&d);
    c.insertText(u"before"_s);
    QTextBlockFormat f;
    set(f);
    c.insertBlock(f);
    c.insertText(u"formatted paragraph with enough words to wrap somewhere"_s);
    // A block inserted without a format would inherit the one under test; the empty format ends
    // it, so "after" is an ordinary paragraph.
    c.insertBlock(QTextBlockFormat());
    c.insertText(u"after"_s);
}

// Appends a picture between two words. The image is stored as a resource under its name, which is
// how the document finds the pixels. A width or height of 0 is left unset and means the picture's
// own size.
void addImage(QTextDocument &d, const QString &name, const QImage &image, const QByteArray &bytes,
              const char *kind, qreal w, qreal h) {
    d.addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat f;
    f.setName(name);
    if (w > 0)
        f.setWidth(w);
    if (h > 0)
        f.setHeight(h);
    // With bytes given, the picture keeps its source data and kind, and the writer can pass them
    // on. Without them it has the image alone and encodes a PNG from it. The metafile rows do the
    // reverse: a null image with bytes.
    if (!bytes.isEmpty()) {
        f.setProperty(rtf::ImageDataProperty, bytes);
        f.setProperty(rtf::ImageKindProperty, QString::fromLatin1(kind));
    }
    QTextCursor c(&d);
    // A new cursor stands at the start of the document; moving it puts the picture behind what the
    // builder has already inserted.
    c.movePosition(QTextCursor::End);
    c.insertText(u"see "_s);
    c.insertImage(f);
    c.insertText(u" here"_s);
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reduces text to its words: picture marks and no-break spaces become blanks, then simplified()
// trims the ends and folds runs of white space, paragraph ends included, into one blank. "a", a
// paragraph end, a picture mark and "b" become "a b".
QString normalized(const QString &text) {
    QString s = text;
    s.replace(QChar::ObjectReplacementCharacter, u' ');
    s.replace(QChar::Nbsp, u' ');
    return s.simplified();
}

// The \\cellx of each row definition, in order.
QList<int> cellEdges(const QByteArray &rtf) {
    // The numbers are right edges in twips, counted from the same origin across a row, not column
    // widths: columns of 100 and 200 px give 1500 and 4500. The last entry is thus the right edge
    // of the last row defined.
    QList<int> edges;
    static const QRegularExpression cellx(u"\\\\cellx(-?\\d+)"_s);
    for (const QRegularExpressionMatch &m : cellx.globalMatch(QString::fromLatin1(rtf)))
        edges << m.captured(1).toInt();
    return edges;
}

// The width of the text area of each cell of a table's first row, laid out at width px.
QList<int> cellTextWidths(const QTextDocument &document, qreal width) {
    // The layout runs on a copy, because setting the text width would change the document under
    // test. The copy has no parent, so the pointer has to own it.
    std::unique_ptr<QTextDocument> laid(document.clone());
    laid->setTextWidth(width);
    QList<int> widths;
    for (QTextFrame *frame : laid->rootFrame()->childFrames()) {
        // Stops at the first table among the top-level frames. Without a table the list stays
        // empty, which the caller checks before using it.
        if (auto *table = qobject_cast<QTextTable *>(frame)) {
            for (int c = 0; c < table->columns(); ++c)
                widths << qRound(
                    laid->documentLayout()
                        ->blockBoundingRect(table->cellAt(0, c).firstCursorPosition().block())
                        .width());
            break;
        }
    }
    return widths;
}

} // namespace

// Qt Test calls a slot named with the suffix _data first to fill the table, then the slot of the
// plain name once for each row. The class holds no members, and the tests make their own
// documents, so they may run alone or in another order.
class TestRtfWriter : public QObject {
    Q_OBJECT

private slots:
    void output_data();
    void output();
    void emptyDocumentIsMinimalRtf();
    void deterministic();
    void appendsAndFailsCleanly();
    void roundTrip_data();
    void roundTrip();
    void undrawnPicturesKept_data();
    void undrawnPicturesKept();
    void roundTripKeepsText_data();
    void roundTripKeepsText();
    void corpusRoundTrip_data();
    void corpusRoundTrip();
    void contentWideTableKeepsItsWidths_data();
    void contentWideTableKeepsItsWidths();
};

// Each row pairs a document with pieces its RTF must contain. The pieces leave out whatever a row
// does not test, so other parts of the output can change without touching them.
void TestRtfWriter::output_data() {
    QTest::addColumn<Builder>("build");
    QTest::addColumn<QByteArrayList>("expected");

    // The font piece stops before the name, because no default font is set here and the name is
    // whatever the application uses.
    QTest::newRow("header") << Builder([](QTextDocument &d) { d.setPlainText(u"x"_s); })
                            << QByteArrayList{"{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049",
                                              "{\\fonttbl{\\f0\\fnil\\fcharset204 ",
                                              "{\\colortbl ;}"};
    // Characters of code page 1251 are written as \' and two hex digits. Since exactly two digits
    // belong to the escape, "№1" comes out as \'b91: b9 is the sign and the 1 is text.
    QTest::newRow("cyrillic as hex")
        << Builder([](QTextDocument &d) { d.setPlainText(u"Привет, Ёж №1 €"_s); })
        << QByteArrayList{" \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2, \\'a8\\'e6 \\'b91 \\'88"};
    QTest::newRow("outside 1251 as \\u")
        << Builder([](QTextDocument &d) { d.setPlainText(u"漢 é 😀"_s); })
        << QByteArrayList{"\\uc1", "\\u28450? \\u233? \\u-10179?\\u-8704?"};
    QTest::newRow("escapes") << Builder([](QTextDocument &d) { d.setPlainText(u"a\\b{c}d"_s); })
                             << QByteArrayList{" a\\\\b\\{c\\}d"};
    QTest::newRow("tab, line, paragraphs") << Builder([](QTextDocument &d) {
        QTextCursor c(&d);
        c.insertText(u"a\tb"_s + QChar(QChar::LineSeparator) + u"c"_s);
        c.insertBlock();
        c.insertText(u"d"_s);
    }) << QByteArrayList{" a\\tab b\\line c\\par\r\n\\pard d\\par\r\n}"};
    QTest::newRow("fonts in order of first use")
        << Builder([](QTextDocument &d) {
               // The default font takes \f0, and Verdana precedes Arial because it is used first,
               // not by name. \fs counts half points, so 12 pt is 24.
               d.setDefaultFont(QFont(u"Times New Roman"_s, 12));
               runs(d, {{u"b"_s, charFormat([](auto &f) { f.setFontFamilies({u"Verdana"_s}); })},
                        {u"a"_s, charFormat([](auto &f) { f.setFontFamilies({u"Arial"_s}); })}});
           })
        << QByteArrayList{"{\\f0\\fnil\\fcharset204 Times New Roman;}{\\f1\\fnil\\fcharset204 "
                          "Verdana;}{\\f2\\fnil\\fcharset204 Arial;}}",
                          "\\plain\\f1\\fs24 b\\plain\\f2\\fs24 a"};
    // The colour table opens with an empty entry for the automatic colour, so red is number 1 and
    // green number 2. A background is written with two control words, for readers that know just
    // one of them.
    QTest::newRow("colours")
        << Builder([](QTextDocument &d) {
               runs(d, {{u"red"_s, charFormat([](auto &f) { f.setForeground(QColor(255, 0, 0)); })},
                        {u"on green"_s,
                         charFormat([](auto &f) { f.setBackground(QColor(0, 128, 0)); })}});
           })
        << QByteArrayList{"{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}",
                          "\\cf1 red", "\\chcbpat2\\cb2 on green"};
    // Every part has a format of its own, so a property that is not reset before the next part
    // would break that part's piece. The size of 10.5 pt becomes \fs21, and the \fs18 at the end
    // comes from a default font of 9 pt.
    QTest::newRow("character formats")
        << Builder([](QTextDocument &d) {
               runs(d, {{u"1"_s, charFormat([](auto &f) {
                             f.setFontWeight(QFont::Bold);
                             f.setFontItalic(true);
                         })},
                        {u"2"_s, charFormat([](auto &f) {
                             f.setUnderlineStyle(QTextCharFormat::DashDotDotLine);
                         })},
                        {u"3"_s, charFormat([](auto &f) {
                             f.setFontStrikeOut(true);
                             f.setFontPointSize(10.5);
                         })},
                        {u"4"_s, charFormat([](auto &f) {
                             f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
                         })},
                        {u"5"_s,
                         charFormat([](auto &f) { f.setFontCapitalization(QFont::SmallCaps); })},
                        {u"6"_s, charFormat([](auto &f) {
                             f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
                         })}});
           })
        << QByteArrayList{"\\b\\i 1", "\\uldashdd 2", "\\fs21\\strike 3", "\\sub 4", "\\scaps 5",
                          // a group, or LibreOffice moves the raised text behind the paragraph
                          "{\\plain\\f0\\fs18\\super 6}"};
    // A fully transparent colour is no colour: the run "t" carries no colour word and the table
    // keeps its empty entry alone. The sizes follow from a 9 pt default font: 18 half points for
    // plain text and 36 for the large one.
    QTest::newRow("sizes and colours from HTML")
        << Builder([](QTextDocument &d) {
               d.setHtml(u"<small>s</small><font size=6>b</font>"
                         "<span style='background: transparent; color: rgba(0,0,0,0)'>t</span>"_s);
           })
        << QByteArrayList{"\\plain\\f0\\fs14 s", "\\plain\\f0\\fs36 b", "\\plain\\f0\\fs18 t",
                          "{\\colortbl ;}"};
    // Out-of-range values are cut to a limit: the margin to 2000000000 twips, the size to \fs3276.
    // A height that is not a number leaves no \sl at all. The lone surrogate D800 is kept as 55296
    // - 65536 = -10240, while the control characters 1 and 7F vanish between "a" and "b".
    QTest::newRow("values no RTF can hold") << Builder([](QTextDocument &d) {
        QTextBlockFormat b;
        b.setLeftMargin(1e30);
        b.setLineHeight(qQNaN(), QTextBlockFormat::ProportionalHeight);
        QTextCharFormat f;
        f.setFontPointSize(1e9);
        QTextCursor c(&d);
        c.setBlockFormat(b);
        c.insertText(u"a"_s + QChar(0xD800) + QChar(1) + QChar(0x7F) + u"b"_s, f);
    }) << QByteArrayList{"\\pard\\li2000000000 \\plain\\f0\\fs3276 a\\u-10240?b\\par"};
    // One pixel is 15 twips: 20 px becomes \li300, -8 px \fi-120 and 6 px \sa90. A proportional
    // height counts 240 for a single line, so 150 percent is \sl360, with \slmult1 marking it as a
    // multiple.
    QTest::newRow("paragraph formats") << Builder([](QTextDocument &d) {
        paragraph(d, [](QTextBlockFormat &f) {
            f.setAlignment(Qt::AlignJustify);
            f.setLeftMargin(20);
            f.setRightMargin(10);
            f.setTextIndent(-8);
            f.setTopMargin(4);
            f.setBottomMargin(6);
            f.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
        });
    }) << QByteArrayList{"\\pard\\qj\\li300\\ri150\\fi-120\\sb60\\sa90\\sl360\\slmult1 formatted"};
    // \picw and \pich hold the pixels of the image, 3 by 2; the goals hold the shown size in
    // twips, 30 x 15 = 450 and 20 x 15 = 300. The hex data opens with the PNG signature, since no
    // source bytes were given.
    QTest::newRow("png picture") << Builder([](QTextDocument &d) {
        addImage(d, u"p"_s, testImage(3, 2, qRgb(9, 9, 9)), {}, "", 30, 20);
    }) << QByteArrayList{"{\\pict\\pngblip\\picw3\\pich2\\picwgoal450\\pichgoal300\r\n89504e47"};
    // No size is given, so the goals come from the image itself: 8 px x 15 = 120. The data has to
    // open with the JPEG marker ffd8ff, not the PNG signature.
    QTest::newRow("jpeg stays jpeg") << Builder([](QTextDocument &d) {
        const QImage image = testImage(8, 8, qRgb(200, 10, 10));
        addImage(d, u"j"_s, image, encode(image, "JPEG"), rtf::ImageKindJpeg, 0, 0);
    }) << QByteArrayList{"{\\pict\\jpegblip\\picw8\\pich8\\picwgoal120\\pichgoal120\r\nffd8ff"};
    // For a metafile \picw and \pich are in hundredths of a millimetre. 96 px are one inch, hence
    // 2540, and 1440 twips as the goal; 48 px give half of both. There is no image to draw, so the
    // bytes must be passed through.
    QTest::newRow("metafile as it came") << Builder([](QTextDocument &d) {
        addImage(d, u"w"_s, QImage(), QByteArray("\x01\x00\x09\x00", 4), rtf::ImageKindWmf, 96, 48);
    })
                                         << QByteArrayList{
                                                "{\\pict\\wmetafile8\\picw2540\\pich1270\\picwgoal1"
                                                "440\\pichgoal720\r\n01000900\r\n}"};
    // Unlike the other metafiles, this kind gives \picw and \pich in pixels, so 30 and 15 appear
    // unchanged and just the goals are multiplied by 15.
    QTest::newRow("QuickDraw picture as it came") << Builder([](QTextDocument &d) {
        addImage(d, u"m"_s, QImage(), QByteArray("\x11\x01", 2), rtf::ImageKindMacPict, 30, 15);
    }) << QByteArrayList{"{\\pict\\macpict\\picw30\\pich15\\picwgoal450\\pichgoal225\r\n1101\r\n}"};
    QTest::newRow("OS/2 metafile as it came")
        << Builder([](QTextDocument &d) {
               addImage(d, u"o"_s, QImage(), QByteArray("\x0a\x0b", 2), rtf::ImageKindPmMetafile,
                        96, 48);
           })
        << QByteArrayList{
               "{\\pict\\pmmetafile8\\picw2540\\pich1270\\picwgoal1440\\pichgoal720\r\n0a0b\r\n}"};
    // \cellx is the right edge of a cell, so the widths add up: 100 px gives 1500 and 100 + 200 px
    // gives 4500. The \par in front belongs to the empty paragraph a document keeps before a table
    // at its start.
    QTest::newRow("table")
        << Builder([](QTextDocument &d) {
               QTextCursor c(&d);
               QTextTableFormat f;
               f.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 100),
                                            QTextLength(QTextLength::FixedLength, 200)});
               QTextTable *t = c.insertTable(1, 2, f);
               t->cellAt(0, 0).firstCursorPosition().insertText(u"A"_s);
               t->cellAt(0, 1).firstCursorPosition().insertText(u"B"_s);
           })
        << QByteArrayList{"\\par\r\n\\trowd\\trgaph", "\\cellx1500",
                          "\\cellx4500\r\n\\pard\\intbl A\\cell \\pard\\intbl B\\cell \\row"};
    // An inner row is written the other way round from an outer one: its cells end in \nestcell
    // and its definition follows them in \nesttableprops. The \nonesttables group gives readers
    // without nested tables a paragraph end instead. The outer cell still needs its own paragraph
    // and \cell.
    QTest::newRow("nested table as Word nests them")
        << Builder([](QTextDocument &d) {
               QTextCursor c(&d);
               QTextTable *outer = c.insertTable(1, 1);
               QTextTable *inner = outer->cellAt(0, 0).firstCursorPosition().insertTable(1, 2);
               inner->cellAt(0, 1).firstCursorPosition().insertText(u"in"_s);
           })
        << QByteArrayList{"\\pard\\intbl\\itap2 in\\nestcell {\\*\\nesttableprops\\trowd",
                          "\\nestrow}{\\nonesttables\\par}\r\n\\pard\\intbl \\cell \\row"};
    // Lists are written twice over: as a \pn group in the paragraph for older readers and through
    // \ls and the list tables for newer ones. In \leveltext, \'02 counts the two characters after
    // it, the number of level 0 and the dot. The second numbered item carries \pnstart2, so its
    // number survives without the items before it.
    QTest::newRow("lists")
        << Builder([](QTextDocument &d) {
               QTextCursor c(&d);
               c.insertList(QTextListFormat::ListDisc);
               c.insertText(u"dot"_s);
               c.insertBlock();
               c.insertList(QTextListFormat::ListDecimal);
               c.insertText(u"one"_s);
               c.insertBlock();
               c.insertText(u"two"_s);
           })
        << QByteArrayList{
               "{\\f1\\fnil\\fcharset2 Symbol;}",
               "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}"
               "\\li600\\fi-360\\ls1 dot",
               "{\\*\\listtable{\\list\\listsimple{\\listlevel\\levelnfc23",
               "{\\leveltext \\'02\\'00.;}{\\levelnumbers\\'01;}",
               "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}"
               "{\\listoverride\\listid2\\listoverridecount0\\ls2}}",
               "{\\pntext\\f0 "
               "2.\\tab}{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart2\\pndec{\\pntxta .}}"};
    // The address stands in quotes inside the field, so a quote in it would end it early and is
    // written as %22. Its backslash is doubled, as in ordinary text.
    QTest::newRow("link") << Builder([](QTextDocument &d) {
        d.setHtml(u"<a href=\"http://example.org/?q=\\&quot;\">site</a> after"_s);
    })
                          << QByteArrayList{"{\\field{\\*\\fldinst{HYPERLINK "
                                            "\"http://example.org/?q=\\\\%22\"}}{\\fldrslt{\\plain",
                                            " site}}}"};
}

// Checks the frame of the output first, balanced groups and a closing brace with a line break at
// the end, then looks for the pieces one by one. Their order in the output is not compared.
void TestRtfWriter::output() {
    QFETCH(Builder, build);
    QFETCH(QByteArrayList, expected);
    QTextDocument document;
    build(document);
    const QByteArray rtf = write(document);
    QVERIFY2(balanced(rtf), rtf.constData());
    QVERIFY(rtf.endsWith("}\r\n"));
    for (const QByteArray &piece : expected)
        QVERIFY2(rtf.contains(piece), (piece + "\n  not in\n" + rtf).constData());
}

void TestRtfWriter::emptyDocumentIsMinimalRtf() {
    QTextDocument document;
    const QByteArray rtf = write(document);
    QVERIFY(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049"));
    QVERIFY(balanced(rtf));
    // The bound leaves room for the header and one paragraph; list tables or unused fonts written
    // for an empty document would go past it.
    QVERIFY(rtf.size() < 200);
    QTextDocument back;
    QVERIFY(rtf::read(rtf, &back).ok());
    QCOMPARE(back.toPlainText(), QString());
}

void TestRtfWriter::deterministic() {
    // Built twice from scratch: formats, fonts and colours get new indexes and hash seeds.
    const auto build = [](QTextDocument &d) {
        runs(d, {{u"a"_s, charFormat([](auto &f) {
                      f.setForeground(Qt::blue);
                      f.setFontFamilies({u"Arial"_s});
                  })},
                 {u"b"_s, charFormat([](auto &f) {
                      f.setBackground(Qt::yellow);
                      f.setFontFamilies({u"Courier New"_s});
                  })},
                 {u"c"_s, charFormat([](auto &f) {
                      f.setForeground(Qt::red);
                      f.setFontFamilies({u"Tahoma"_s});
                  })}});
        addImage(d, u"i"_s, testImage(5, 5, qRgb(1, 200, 3)), {}, "", 0, 0);
    };
    QTextDocument first;
    build(first);
    QTextDocument second;
    second.setPlainText(u"something else first"_s);
    // Clearing gives an empty document that has been used before, so bytes that depended on such
    // history would differ from those of the first.
    second.clear();
    build(second);
    const QByteArray bytes = write(first);
    QCOMPARE(write(first), bytes);
    QCOMPARE(write(second), bytes);
}

void TestRtfWriter::appendsAndFailsCleanly() {
    QTextDocument document;
    document.setPlainText(u"text"_s);
    // The array starts out filled, which shows both halves of the contract: a successful write
    // adds behind what is there, and a failed one leaves the array as it was, without half a
    // document in it.
    QByteArray out = "before";
    QVERIFY(rtf::write(document, &out).ok());
    QVERIFY(out.startsWith("before{\\rtf1"));

    // A picture without any image behind it cannot be written.
    QTextCursor cursor(&document);
    cursor.insertImage(u"missing"_s);
    out = "before";
    const orvant::Status status = rtf::write(document, &out);
    QCOMPARE(status.message(), u"Failed to Save Stream"_s);
    QCOMPARE(out, QByteArray("before"));
}

void TestRtfWriter::roundTrip_data() {
    QTest::addColumn<Builder>("build");
    const auto run = [](const std::function<void(QTextCharFormat &)> &set) {
        // The function is captured by value because the row runs after this _data slot has
        // returned, when a reference to the argument would be dangling.
        return Builder([set](QTextDocument &d) {
            runs(d, {{u"formatted"_s, charFormat(set)}, {u" plain"_s, {}}});
        });
    };
    const auto para = [](const std::function<void(QTextBlockFormat &)> &set) {
        return Builder([set](QTextDocument &d) { paragraph(d, set); });
    };
    QTest::newRow("bold") << run([](auto &f) { f.setFontWeight(QFont::Bold); });
    QTest::newRow("italic") << run([](auto &f) { f.setFontItalic(true); });
    QTest::newRow("underline") << run([](auto &f) { f.setFontUnderline(true); });
    const std::pair<const char *, QTextCharFormat::UnderlineStyle> underlines[] = {
        {"dash", QTextCharFormat::DashUnderline},
        {"dot", QTextCharFormat::DotLine},
        {"dash dot", QTextCharFormat::DashDotLine},
        {"dash dot dot", QTextCharFormat::DashDotDotLine},
        {"wave", QTextCharFormat::WaveUnderline}};
    // The init-capture copies the style into the row, since the loop variable is gone when the row
    // runs; a structured binding also cannot be captured directly before C++20.
    for (const auto &[name, style] : underlines)
        QTest::addRow("underline %s", name)
            << run([style = style](auto &f) { f.setUnderlineStyle(style); });
    QTest::newRow("strike") << run([](auto &f) { f.setFontStrikeOut(true); });
    QTest::newRow("superscript") << run(
        [](auto &f) { f.setVerticalAlignment(QTextCharFormat::AlignSuperScript); });
    QTest::newRow("subscript") << run(
        [](auto &f) { f.setVerticalAlignment(QTextCharFormat::AlignSubScript); });
    QTest::newRow("size") << run([](auto &f) { f.setFontPointSize(20); });
    // Half a point is the finest step \fs has: 7.5 pt is written as 15, so this size has to
    // survive without rounding.
    QTest::newRow("half point size") << run([](auto &f) { f.setFontPointSize(7.5); });
    QTest::newRow("font") << run([](auto &f) { f.setFontFamilies({u"Courier New"_s}); });
    QTest::newRow("cyrillic font name") << run([](auto &f) { f.setFontFamilies({u"Шрифт"_s}); });
    // The three channels differ, here and in the background row, so swapped channels cannot pass
    // unnoticed.
    QTest::newRow("colour") << run([](auto &f) { f.setForeground(QColor(0x12, 0x34, 0x56)); });
    QTest::newRow("background") << run([](auto &f) { f.setBackground(QColor(0xfe, 0xdc, 0xba)); });
    QTest::newRow("caps") << run([](auto &f) { f.setFontCapitalization(QFont::AllUppercase); });
    QTest::newRow("small caps") << run([](auto &f) { f.setFontCapitalization(QFont::SmallCaps); });
    QTest::newRow("everything at once") << run([](auto &f) {
        f.setFontWeight(QFont::Bold);
        f.setFontItalic(true);
        f.setFontUnderline(true);
        f.setFontStrikeOut(true);
        f.setFontPointSize(15);
        f.setFontFamilies({u"Georgia"_s});
        f.setForeground(Qt::darkRed);
        f.setBackground(Qt::cyan);
    });
    QTest::newRow("centre") << para([](auto &f) { f.setAlignment(Qt::AlignHCenter); });
    QTest::newRow("right") << para([](auto &f) { f.setAlignment(Qt::AlignRight); });
    QTest::newRow("justify") << para([](auto &f) { f.setAlignment(Qt::AlignJustify); });
    QTest::newRow("indents") << para([](auto &f) {
        f.setLeftMargin(40);
        f.setRightMargin(20);
        f.setTextIndent(-16);
    });
    QTest::newRow("spacing") << para([](auto &f) {
        f.setTopMargin(12);
        f.setBottomMargin(8);
    });
    QTest::newRow("line height proportional")
        << para([](auto &f) { f.setLineHeight(200, QTextBlockFormat::ProportionalHeight); });
    QTest::newRow("line height fixed")
        << para([](auto &f) { f.setLineHeight(30, QTextBlockFormat::FixedHeight); });
    QTest::newRow("line height minimum")
        << para([](auto &f) { f.setLineHeight(24, QTextBlockFormat::MinimumHeight); });
    QTest::newRow("line break and tab") << Builder([](QTextDocument &d) {
        QTextCursor(&d).insertText(u"a\tb"_s + QChar(QChar::LineSeparator) + u"c"_s);
    });
    QTest::newRow("empty paragraphs keep their size") << Builder([](QTextDocument &d) {
        QTextCursor c(&d);
        QTextCharFormat big;
        big.setFontPointSize(24);
        c.insertText(u"big"_s, big);
        c.insertBlock();
        c.insertBlock();
        c.insertText(u"last"_s, big);
    });
    QTest::newRow("cyrillic and emoji")
        << Builder([](QTextDocument &d) { d.setPlainText(u"Вопрос №1: «ёлка» — 😀 漢字 ü\\{}"_s); });
    QTest::newRow("png picture") << Builder([](QTextDocument &d) {
        addImage(d, u"png"_s, testImage(6, 4, qRgb(10, 120, 230)), {}, "", 0, 0);
    });
    QTest::newRow("scaled picture") << Builder([](QTextDocument &d) {
        addImage(d, u"png"_s, testImage(6, 4, qRgb(10, 120, 230)), {}, "", 60, 40);
    });
    QTest::newRow("jpeg picture") << Builder([](QTextDocument &d) {
        const QByteArray bytes = encode(testImage(16, 8, qRgb(250, 250, 250)), "JPEG");
        addImage(d, u"jpeg"_s, QImage::fromData(bytes), bytes, rtf::ImageKindJpeg, 32, 16);
    });
    QTest::newRow("table") << Builder([](QTextDocument &d) {
        QTextCursor c(&d);
        c.insertText(u"above"_s);
        QTextTable *t = c.insertTable(2, 3);
        for (int r = 0; r < 2; ++r)
            for (int col = 0; col < 3; ++col) {
                QTextCharFormat f;
                if (col == 1)
                    f.setFontWeight(QFont::Bold);
                t->cellAt(r, col).firstCursorPosition().insertText(
                    u"ячейка %1.%2"_s.arg(r).arg(col), f);
            }
        // Gives the last cell a second paragraph with its own alignment. Inside a cell \par ends
        // the first and \cell the last, so this checks that neither splits the cell nor loses the
        // alignment.
        QTextCursor inCell = t->cellAt(1, 2).lastCursorPosition();
        QTextBlockFormat right;
        right.setAlignment(Qt::AlignRight);
        inCell.insertBlock(right);
        inCell.insertText(u"second line"_s);
        // insertTable leaves the cursor inside the table; without this move "below" would land in
        // a cell.
        c.movePosition(QTextCursor::End);
        c.insertText(u"below"_s);
    });
    QTest::newRow("table in a table") << Builder([](QTextDocument &d) {
        QTextCursor c(&d);
        QTextTable *outer = c.insertTable(1, 2);
        outer->cellAt(0, 0).firstCursorPosition().insertText(u"outer"_s);
        QTextCursor inner = outer->cellAt(0, 1).firstCursorPosition();
        QTextTable *t = inner.insertTable(1, 2);
        t->cellAt(0, 0).firstCursorPosition().insertText(u"in1"_s);
        t->cellAt(0, 1).firstCursorPosition().insertText(u"in2"_s);
    });
    QTest::newRow("bullets") << Builder([](QTextDocument &d) {
        QTextCursor c(&d);
        c.insertText(u"intro"_s);
        c.insertBlock();
        c.insertList(QTextListFormat::ListDisc);
        c.insertText(u"first"_s);
        c.insertBlock();
        c.insertText(u"second"_s);
        // A fresh block format belongs to no list, so "outro" leaves the list that a plain
        // insertBlock would have continued.
        c.insertBlock(QTextBlockFormat());
        c.insertText(u"outro"_s);
    });
    QTest::newRow("numbers") << Builder([](QTextDocument &d) {
        QTextCursor c(&d);
        c.insertList(QTextListFormat::ListDecimal);
        c.insertText(u"one"_s);
        c.insertBlock();
        c.insertText(u"two"_s);
        c.insertBlock();
        c.insertText(u"three"_s);
    });
    const std::pair<const char *, QTextListFormat::Style> styles[] = {
        {"circle", QTextListFormat::ListCircle},
        {"square", QTextListFormat::ListSquare},
        {"lower alpha", QTextListFormat::ListLowerAlpha},
        {"upper alpha", QTextListFormat::ListUpperAlpha},
        {"lower roman", QTextListFormat::ListLowerRoman},
        {"upper roman", QTextListFormat::ListUpperRoman}};
    for (const auto &[name, style] : styles)
        QTest::addRow("list %s", name) << Builder([style = style](QTextDocument &d) {
            QTextCursor c(&d);
            c.insertText(u"before"_s);
            c.insertList(style);
            c.insertText(u"item"_s);
            c.insertBlock();
            c.insertText(u"item"_s);
        });
    // The address holds Cyrillic letters and an "&", which must come back as they were, and the
    // text after the link has an empty format to show that link, colour and underline end there.
    QTest::newRow("link") << Builder([](QTextDocument &d) {
        QTextCursor c(&d);
        c.insertText(u"go to "_s);
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(u"https://example.org/путь?a=1&b=2"_s);
        link.setForeground(Qt::blue);
        link.setFontUnderline(true);
        c.insertText(u"the site"_s, link);
        c.insertText(u" now"_s, QTextCharFormat());
    });
}

void TestRtfWriter::roundTrip() {
    QFETCH(Builder, build);
    QTextDocument original;
    // Set before building, as the description falls back on it: a run without a font reads as
    // Arial 11 pt here and must match the font spelled out in the RTF.
    original.setDefaultFont(QFont(u"Arial"_s, 11));
    build(original);
    const QByteArray rtf = write(original);
    QTextDocument back;
    const orvant::Status status = rtf::read(rtf, &back);
    QVERIFY2(status.ok(), qPrintable(status.message()));
    rtf::showPictures(back); // read pictures are drawn only where shown
    const QStringList expected = describe(original);
    const QStringList actual = describe(back);
    if (actual != expected)
        qWarning().noquote() << "\nwritten:\n"
                             << rtf << "\nexpected:\n"
                             << expected.join(u'\n') << "\nactual:\n"
                             << actual.join(u'\n');
    QCOMPARE(actual, expected);

    // Saving what was loaded, again and again, must not drift (indents growing, say).
    const QByteArray second = write(back);
    QTextDocument again;
    QVERIFY(rtf::read(second, &again).ok());
    QCOMPARE(write(again), second);
}

// Structures RTF readers disagree on: the text must come back, its layout may differ.
void TestRtfWriter::roundTripKeepsText_data() {
    QTest::addColumn<Builder>("build");
    QTest::newRow("merged cells") << Builder([](QTextDocument &d) {
        QTextCursor c(&d);
        QTextTable *t = c.insertTable(3, 3);
        // Joins the first two cells of row 0, then the last cells of rows 1 and 2, so the table
        // has one cell that spans columns and one that spans rows.
        t->mergeCells(0, 0, 1, 2);
        t->mergeCells(1, 2, 2, 1);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) {
                const QTextTableCell cell = t->cellAt(r, col);
                // For a covered position cellAt gives the merged cell, whose row and column are
                // those of its top left corner. (0,1) yields cell (0,0) and (2,2) yields (1,2), so
                // both are passed over and seven of the nine positions get text.
                if (cell.row() == r && cell.column() == col)
                    cell.firstCursorPosition().insertText(u"%1%2"_s.arg(r).arg(col));
            }
    });
}

void TestRtfWriter::roundTripKeepsText() {
    QFETCH(Builder, build);
    QTextDocument original;
    build(original);
    QTextDocument back;
    QVERIFY(rtf::read(write(original), &back).ok());
    QCOMPARE(normalized(back.toPlainText()), normalized(original.toPlainText()));
}

void TestRtfWriter::corpusRoundTrip_data() {
    QTest::addColumn<QString>("path");
    QDirIterator it(QStringLiteral(ORVANT_CORPUS_DIR), {u"*.rtf"_s}, QDir::Files,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths << it.next();
    // A directory iterator promises no order; sorting keeps the rows in the same order from run to
    // run.
    paths.sort();
    // Rows are named by the path below the corpus folder: the folder's length plus one for the
    // slash is cut off.
    for (const QString &path : std::as_const(paths))
        QTest::newRow(qPrintable(path.mid(qstrlen(ORVANT_CORPUS_DIR) + 1))) << path;
}

void TestRtfWriter::corpusRoundTrip() {
    QFETCH(QString, path);
    QTextDocument first;
    if (!rtf::read(readFile(path), &first).ok())
        QSKIP("the reader refuses this file");
    // The starting point is the document as read, not the file, so what the reader dropped on the
    // first pass does not count as a loss here. The bare text is compared before the formats,
    // which gives a simpler message when words are missing.
    const QByteArray rtf = write(first);
    QTextDocument second;
    QVERIFY(rtf::read(rtf, &second).ok());
    QCOMPARE(normalized(second.toPlainText()), normalized(first.toPlainText()));
    // Whatever the reader made of the file, the writer must hand back unchanged.
    QCOMPARE(describe(second), describe(first));
}

// A table whose columns take the width of their content, as a table pasted from a web page
// or a word processor comes: written with the widths it is shown with, not page-wide, and
// shown with them again when read back.
void TestRtfWriter::contentWideTableKeepsItsWidths_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<qreal>("viewWidth"); // 0: a document no view lays out (a holder)
    const QString small = u"<table border=1 cellpadding=3><tr><td>один</td><td>два два</td></tr>"
                          u"<tr><td>3</td><td>4</td></tr></table>"_s;
    QTest::newRow("small table in a holder") << small << 0.0;
    QTest::newRow("small table in a view") << small << 500.0;
    QTest::newRow("three columns, no padding")
        << u"<table border=1><tr><td>a</td><td>bb bb bb</td><td>ccc</td></tr></table>"_s << 0.0;
}

void TestRtfWriter::contentWideTableKeepsItsWidths() {
    QFETCH(QString, html);
    QFETCH(qreal, viewWidth);
    QTextDocument original;
    original.setDefaultFont(QFont(u"Arial"_s, 11));
    original.setHtml(html);
    if (viewWidth > 0)
        original.setTextWidth(viewWidth);
    // Without a view the table is measured at 642 px, which is the page width of 9638 twips at 15
    // twips to the pixel.
    const QList<int> shown = cellTextWidths(original, viewWidth > 0 ? viewWidth : 642);
    QVERIFY(!shown.isEmpty());
    int content = 0;
    for (int w : shown)
        content += w;

    const QByteArray rtf = write(original);
    const QList<int> edges = cellEdges(rtf);
    QVERIFY(!edges.isEmpty());
    // Far from the page's 9638 twips: the text of the cells plus their gaps.
    QVERIFY2(edges.last() < 9638 / 2, rtf.constData());
    // The widths are in pixels and the edge is in twips, so 100 px of text ask for at least 1500.
    // It is a lower bound because cell padding and gaps come on top.
    QVERIFY(edges.last() >= content * 15);

    QTextDocument back;
    QVERIFY(rtf::read(rtf, &back).ok());
    // The read-back table is measured at 642 px even in the row shown at 500: a table as wide as
    // its content fits in either, so its columns should not depend on the room around it.
    const QList<int> again = cellTextWidths(back, 642);
    QCOMPARE(again.size(), shown.size());
    // Widths go through whole twips and are rounded to whole pixels on both sides, so a difference
    // of one pixel is accepted.
    for (qsizetype c = 0; c < shown.size(); ++c)
        QVERIFY2(qAbs(again[c] - shown[c]) <= 1,
                 qPrintable(u"column %1: %2 shown, %3 after reading"_s.arg(c).arg(shown[c]).arg(
                     again[c])));
}

// A picture the reader cannot draw goes back with its own bytes, kind and shape, never as
// the grey box it is shown as.
void TestRtfWriter::undrawnPicturesKept_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("words"); // control words the written picture must have

    // Writes the low byte first, as bitmap headers want it: le(40, 4) gives 28 00 00 00.
    const auto le = [](quint32 v, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out.append(char(v >> (8 * i)));
        return out;
    };
    // BITMAPINFOHEADER: size, width, height, planes, bits, compression, then zeros.
    const auto dibHeader = [&](quint32 width, quint32 height, int bits, quint32 compression) {
        // The fields add up to 20 bytes and the zeros to another 20, which makes the 40 the header
        // gives as its own size.
        return le(40, 4) + le(width, 4) + le(height, 4) + le(1, 2) + le(bits, 2) +
               le(compression, 4) + QByteArray(20, '\0');
    };
    // Two rows of two bytes: three pixels of 4 bits take 12 bits, padded to the 16 that
    // \wbmwidthbytes2 states.
    const QByteArray nibbles = QByteArray::fromHex("01234567");
    QTest::newRow("4-bit wbitmap")
        << "{\\rtf1{\\pict\\wbitmap0\\picw3\\pich2\\wbmbitspixel4\\wbmwidthbytes2 " +
               nibbles.toHex() + "}}"
        << u"wbitmap"_s << nibbles
        << QByteArray("\\wbitmap0\\picw3\\pich2\\wbmbitspixel4\\wbmwidthbytes2");
    // Compression 5 with a bit count of 0 says that a whole PNG file follows the header in place
    // of pixel rows.
    const QByteArray pngDib = dibHeader(6, 4, 0, 5) + encode(testImage(6, 4, qRgb(1, 2, 3)), "PNG");
    QTest::newRow("DIB holding a PNG")
        << "{\\rtf1{\\pict\\dibitmap0\\picwgoal90\\pichgoal60 " + pngDib.toHex() + "}}" << u"dib"_s
        << pngDib << QByteArray("\\dibitmap0");
    // 6000 x 6000 pixels at 24 bits would need 108 million bytes, and 64 stand in for them, so the
    // row stays small. The RTF names just the goals; the \picw6000 and \pich6000 expected in the
    // output are the header's own size.
    const QByteArray hugeDib = dibHeader(6000, 6000, 24, 0) + QByteArray(64, '\x7f');
    QTest::newRow("DIB over the pixel cap")
        << "{\\rtf1{\\pict\\dibitmap0\\picwgoal900\\pichgoal900 " + hugeDib.toHex() + "}}"
        << u"dib"_s << hugeDib << QByteArray("\\dibitmap0\\picw6000\\pich6000");
    QTest::newRow("empty picture")
        << QByteArray("{\\rtf1{\\pict\\pngblip\\picwgoal300\\pichgoal300}}") << u"png"_s
        << QByteArray() << QByteArray("\\pngblip");
}

void TestRtfWriter::undrawnPicturesKept() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, kind);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, words);
    QTextDocument document;
    QVERIFY(rtf::read(rtf, &document).ok());
    rtf::showPictures(document); // as an editor shows it: a placeholder
    const QByteArray written = write(document);
    QVERIFY2(written.contains(words), written.constData());
    // The writer breaks the hex data into lines, so the breaks are taken out before the search.
    // For the empty picture this finds an empty string, and the checks in the loop carry that row.
    QVERIFY(QByteArray(written).replace("\r\n", "").contains(data.toHex()));

    // The same document is written a second time to show that writing leaves it as it was; both
    // results must read back alike.
    for (const QByteArray &again : {written, write(document)}) {
        QTextDocument back;
        QVERIFY(rtf::read(again, &back).ok());
        QTextImageFormat image;
        for (QTextBlock b = back.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    image = it.fragment().charFormat().toImageFormat();
        QVERIFY(image.isValid());
        QCOMPARE(image.stringProperty(rtf::ImageKindProperty), kind);
        QCOMPARE(image.property(rtf::ImageDataProperty).toByteArray(), data);
        // These pictures have not been through showPictures, so equal bytes also show that the
        // placeholder drawn for the first document left no trace in its output.
        QCOMPARE(write(back), written);
    }
}

} // namespace orvant::testing

// Fonts and text layout need a running GUI application, which this macro sets up before the tests.
// The moc file is included because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_MAIN(orvant::testing::TestRtfWriter)
#include "tst_rtf_writer.moc"
