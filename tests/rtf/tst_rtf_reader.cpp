// The RTF reader: text and code pages, character and paragraph formats, pictures, tables,
// lists, links, and input that is broken on purpose.

#include "rtf/rtf_document.h"
#include "rtf/rtf_reader.h"
#include "rtf/rtf_writer.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

// Blocks joined by '\n', line breaks inside a block shown as '|'.
QString blocksText(const QTextDocument &document) {
    QStringList blocks;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        blocks.append(b.text());
    QString text = blocks.join(u'\n');
    // A \line stays inside its block as U+2028, while a \par starts a new block. Showing the first
    // as '|' keeps the two apart in the expected strings: "a|b" is one paragraph, "a\nb" is two.
    text.replace(QChar::LineSeparator, u'|');
    return text;
}

// The character format at the first occurrence of marker.
QTextCharFormat formatAt(const QTextDocument &document, const QString &marker) {
    // The default search ignores case, so a test text that uses the marker "X" must not have a
    // lower-case x in front of it.
    const QTextCursor found = document.find(marker);
    if (found.isNull())
        return {};
    QTextCursor c = found;
    // QTextCursor::charFormat() gives the format of the character before the cursor, so the cursor
    // has to stand one past the start of the match to read the marker's own format.
    c.setPosition(found.selectionStart() + 1);
    return c.charFormat();
}

// Two hex digits per byte, the form in which \pict holds its data when there is no \bin.
QByteArray hex(const QByteArray &data) {
    return data.toHex();
}

// Gives the image as the bytes of an image file in the named format. The buffer writes straight
// into the array, and the tests later compare these bytes with those the reader stored.
QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Width and height differ, so a swapped pair shows up in the size checks, and the one blue corner
// pixel keeps the picture from being a single flat colour.
QImage testImage() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.setPixel(0, 0, qRgb(0, 0, 255));
    return image;
}

// The image formats of the document, in order.
QList<QTextImageFormat> images(const QTextDocument &document) {
    // Walks the blocks and their fragments in text order. A picture is one character in the text,
    // and its fragment's format carries the name, the size and the reader's own properties.
    QList<QTextImageFormat> result;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isImageFormat())
                result.append(f.toImageFormat());
        }
    }
    return result;
}

// Goes through the frame tree breadth first: a frame is taken from the front of the queue and its
// children are added at the back. An outer table therefore comes before the tables nested in it,
// which nestedTables relies on. The document owns the tables, so the pointers are good while it
// lives.
QList<QTextTable *> tables(QTextDocument &document) {
    QList<QTextTable *> result;
    QList<QTextFrame *> frames{document.rootFrame()};
    while (!frames.isEmpty()) {
        QTextFrame *frame = frames.takeFirst();
        if (auto *table = qobject_cast<QTextTable *>(frame))
            result.append(table);
        frames.append(frame->childFrames());
    }
    return result;
}

QString cellText(QTextTable *table, int row, int column) {
    const QTextTableCell cell = table->cellAt(row, column);
    QTextCursor c = cell.firstCursorPosition();
    c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return c.selectedText();
}

// Start of a document with a Cyrillic font \f0, which is also the default, and a Western font \f1.
// The outer group is left open: a test appends its body and the closing brace.
const QByteArray Cp1251Header =
    "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fnil"
    "\\fcharset204 Arial;}{\\f1\\fnil\\fcharset0 Times New Roman;}}";

} // namespace

// Most slots feed bytes to rtf::read and then look at the QTextDocument through Qt's own classes:
// its blocks, formats, frames and lists. Where a slot has a partner ending in _data, Qt Test runs
// it once per row of that partner, so a new case is usually one more row. Each run has its own
// document, so rows do not depend on one another; the tests of a failed read and of the undo
// setting read into one document twice on purpose.
class TestRtfReader : public QObject {
    Q_OBJECT

private slots:
    void looksLikeRtf_data();
    void looksLikeRtf();
    void text_data();
    void text();
    void charFormat_data();
    void charFormat();
    void blockFormat_data();
    void blockFormat();
    void pictures_data();
    void pictures();
    void pictureBinaryData();
    void picturesNamedByContent();
    void tables();
    void nestedTables();
    void tooManyCells();
    void lists_data();
    void lists();
    void listNumberText();
    void hyperlinks_data();
    void hyperlinks();
    void malformed_data();
    void malformed();
    void fuzzRegressions_data();
    void fuzzRegressions();
    void failureLeavesDocumentEmpty();
    void undoSettingRestored();
};

void TestRtfReader::looksLikeRtf_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("rtf");
    QTest::newRow("rtf1") << QByteArray("{\\rtf1 x}") << true;
    QTest::newRow("leading white space") << QByteArray(" \r\n\t{\\rtf1}") << true;
    // The prefix is enough, without a version or a closing brace; malformed_data has the same
    // bytes and expects them to read without an error.
    QTest::newRow("bare prefix") << QByteArray("{\\rtf") << true;
    QTest::newRow("slash before") << QByteArray("/{\\rtf1}") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("upper case") << QByteArray("{\\RTF1}") << false;
    // Byte 0xA0 is a no-break space in Windows-1251. The white space allowed in front is the ASCII
    // kind shown above, so a test by a Unicode notion of space would wrongly let this through.
    QTest::newRow("nbsp is no white space") << QByteArray("\xa0{\\rtf1}") << false;
    QTest::newRow("plain") << QByteArray("hello") << false;
}

void TestRtfReader::looksLikeRtf() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, rtf);
    QCOMPARE(rtf::looksLikeRtf(bytes), rtf);
}

void TestRtfReader::text_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    // Plain text (not RTF) is Windows-1251; every kind of line end is a paragraph break.
    QTest::newRow("plain cp1251") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\r\nA\nB\rC")
                                  << u"Привет\nA\nB\nC"_s;
    // As looksLikeRtf refuses a slash in front, the whole input is plain text, and its braces and
    // control word come out as they stand.
    QTest::newRow("plain not rtf after slash") << QByteArray("/{\\rtf1 x}") << u"/{\\rtf1 x}"_s;

    QTest::newRow("groups and spaces")
        << QByteArray("{\\rtf1 Hello {\\b bold} world\\par}") << u"Hello bold world"_s;
    // One space after a control word belongs to the word and the rest is text: of the two after \b
    // one stays, and of the three after \b0 two stay.
    QTest::newRow("delimiting space eaten once")
        << QByteArray("{\\rtf1\\b  two\\b0   three}") << u" two  three"_s;
    QTest::newRow("line breaks in source ignored")
        << QByteArray("{\\rtf1 a\r\nb\nc\\par d}") << u"abc\nd"_s;
    // \par ends a paragraph rather than starting one. The last \par must leave no empty block
    // behind, but two in a row, as in the next row, do make an empty paragraph.
    QTest::newRow("trailing par ends the last paragraph")
        << QByteArray("{\\rtf1 a\\par b\\par}") << u"a\nb"_s;
    QTest::newRow("empty paragraphs kept")
        << QByteArray("{\\rtf1 a\\par\\par b\\par}") << u"a\n\nb"_s;
    // The C++ literal holds a backslash followed by a real line feed. That pair means \par,
    // whereas a bare line feed in the source is dropped.
    QTest::newRow("backslash newline is par") << QByteArray("{\\rtf1 a\\\nb}") << u"a\nb"_s;
    QTest::newRow("line and tab") << QByteArray("{\\rtf1 a\\line b\\tab c\tend}")
                                  << u"a|b\tc\tend"_s;
    QTest::newRow("escaped symbols") << QByteArray("{\\rtf1 \\{x\\} \\\\}") << u"{x} \\"_s;
    QTest::newRow("special characters")
        << QByteArray("{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote"
                      "\\~\\-\\_\\emspace\\enspace}")
        << u"\u2014\u2013\u2022\u2018\u2019\u201c\u201d\u00a0\u00ad\u2011\u2003\u2002"_s;
    QTest::newRow("escapes without backslash are text")
        << QByteArray("{\\rtf1\\ansi Jo'e3o}") << u"Jo'e3o"_s;
    QTest::newRow("text after the last brace ignored") << QByteArray("{\\rtf1 a}b") << u"a"_s;
    QTest::newRow("missing final brace forgiven") << QByteArray("{\\rtf1 {a}b") << u"ab"_s;

    // Code pages.
    QTest::newRow("ansicpg1251 hex")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}") << u"При"_s;
    // The charset of the current font wins over \ansicpg: the same byte 0xCF is a Cyrillic letter
    // under \f0 with charset 204 and U+00CF under \f1 with charset 0.
    QTest::newRow("fcharset204 under ansicpg1252")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset204 Arial;}"
                      "{\\f1\\fcharset0 Arial;}}\\f0\\'cf\\f1\\'cf}")
        << u"П\u00cf"_s;
    // Eight fonts with a byte each, so each byte has to be decoded by the code page of the font in
    // force at that point. \f7 gives its code page directly with \cpg instead of a charset.
    QTest::newRow("mixed charsets")
        << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset238 A;}{\\f1\\fcharset161 B;}"
                      "{\\f2\\fcharset162 C;}{\\f3\\fcharset177 D;}{\\f4\\fcharset178 E;}"
                      "{\\f5\\fcharset186 F;}{\\f6\\fcharset222 G;}{\\f7\\cpg1251 H;}}"
                      "\\f0\\'f5\\f1\\'e1\\f2\\'fe\\f3\\'e0\\f4\\'c7\\f5\\'f0\\f6\\'a1\\f7\\'c0}")
        << u"őαşאاšกА"_s;
    // No \f appears in the text, so \deff1 has to choose the Cyrillic font. \plain must go back to
    // that default font too, or the second letter would be decoded as Western.
    QTest::newRow("default font decides")
        << QByteArray("{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset204 B;}}"
                      "\\'c0{\\plain\\'c1}}")
        << u"АБ"_s;
    // With no charset in the font entry, the document's \ansicpg is what is left to decode the
    // byte.
    QTest::newRow("font without charset uses ansicpg")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 Times;}}\\f0\\'c0}") << u"А"_s;
    QTest::newRow("mac") << QByteArray("{\\rtf1\\mac \\'8e}") << u"é"_s;
    QTest::newRow("pc") << QByteArray("{\\rtf1\\pc \\'82}") << u"é"_s;
    // \pca is code page 850, where 0x9B is "ø"; in \pc's code page 437 the same byte is a cent
    // sign, so this row tells the two apart.
    QTest::newRow("pca") << QByteArray("{\\rtf1\\pca \\'9b}") << u"ø"_s;
    // A character can be spread over two escapes, so 0x82 must wait for 0xA0 before anything is
    // decoded. The space after an escape is text, unlike the one after a control word.
    QTest::newRow("shift_jis lead bytes")
        << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 MS;}}\\f0\\'82\\'a0\\'82\\'a2"
                      " a\\'93\\'fa}")
        << u"あい a日"_s;
    QTest::newRow("gbk") << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset134 S;}}\\f0"
                                       "\\'d6\\'d0\\'ce\\'c4}")
                         << u"中文"_s;
    QTest::newRow("big5") << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset136 M;}}\\f0"
                                        "\\'a4\\'a4\\'a4\\'e5}")
                          << u"中文"_s;
    QTest::newRow("korean") << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset129 G;}}\\f0"
                                          "\\'c7\\'d1}")
                            << u"한"_s;

    // Unicode.
    QTest::newRow("u with uc1 hex fallback")
        << QByteArray(Cp1251Header + "\\uc1\\u1055\\'cf\\u1088\\'f0 ok}") << u"Пр ok"_s;
    QTest::newRow("u with question mark") << QByteArray("{\\rtf1 K\\u220?CHE}") << u"KÜCHE"_s;
    QTest::newRow("uc0") << QByteArray("{\\rtf1\\uc0\\u1050\\u1080  x}") << u"Ки x"_s;
    // The two bytes of the fallback count as two characters, though together they stand for one
    // letter in a double-byte code page. Both go, and x stays.
    QTest::newRow("uc2 with two bytes")
        << QByteArray("{\\rtf1\\uc2\\u12354\\'82\\'a0x}") << u"あx"_s;
    QTest::newRow("uc scoped to group")
        << QByteArray("{\\rtf1\\uc1{\\uc2\\u1055??}\\u1056?x}") << u"ПРx"_s;
    // Three characters are still to be skipped when the group closes. The count has to be dropped
    // there, or it would swallow "abc".
    QTest::newRow("fallback stops at group end")
        << QByteArray("{\\rtf1\\uc3{\\u1055}abc}") << u"Пabc"_s;
    QTest::newRow("negative u") << QByteArray("{\\rtf1\\u-3913?\\u-1?}") << u"\uf0b7\uffff"_s;
    // -10179 is 0xD83D and -8704 is 0xDE00, the two halves of U+1F600. The '?' between them is the
    // first half's fallback and must not break the pair.
    QTest::newRow("surrogate pair")
        << QByteArray("{\\rtf1\\u-10179?\\u-8704?}") << QString::fromUcs4(U"\U0001F600");
    QTest::newRow("lone surrogate replaced") << QByteArray("{\\rtf1\\u-10179?x}") << u"\ufffdx"_s;
    QTest::newRow("upr takes the unicode part")
        << QByteArray("{\\rtf1{\\upr{ansi text}{\\*\\ud{\\u1044?a}}}}") << u"Дa"_s;

    // Destinations.
    QTest::newRow("tables and info skipped")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}"
                      "{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}x}")
        << u"x"_s;
    // The star tells a reader to skip the whole group, nested groups included, when it does not
    // know the word. Without the star, as in the next row, just the word is dropped and the text
    // stays.
    QTest::newRow("ignorable destination skipped")
        << QByteArray("{\\rtf1 a{\\*\\unknowndest hidden {nested}}b}") << u"ab"_s;
    QTest::newRow("unknown word without star ignored")
        << QByteArray("{\\rtf1 a{\\unknownword b}c}") << u"abc"_s;
    // The 1 comes from the \chftn in the body. The one inside \footnote goes away with the note's
    // own text.
    QTest::newRow("headers footers footnotes skipped")
        << QByteArray("{\\rtf1{\\header h}{\\footerl f}a{\\super\\chftn}{\\footnote\\chftn n}}")
        << u"a1"_s;
    QTest::newRow("field shows result")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}} x}") << u"7 x"_s;
    QTest::newRow("object shows result")
        << QByteArray("{\\rtf1{\\object\\objemb{\\*\\objclass Paint}{\\*\\objdata 0102}"
                      "{\\result r}}}")
        << u"r"_s;
    // Hidden text is dropped whether its group ends or \v0 switches it off; both ways are in this
    // one line.
    QTest::newRow("hidden text") << QByteArray("{\\rtf1 a{\\v hidden}b\\v c\\v0 d}") << u"abd"_s;
    // The three raw bytes after "\bin3 " are an opening brace, a closing brace and a backslash.
    // Read as RTF they would open a group and turn the b into the word \b; skipped by count, the b
    // is text.
    QTest::newRow("bin data skipped") << QByteArray("{\\rtf1 a\\bin3 {}\\b}") << u"ab"_s;
    // \bin counts inside a skipped group as well: two of the three closing braces are data, and
    // the third ends the group.
    QTest::newRow("bin inside skipped group")
        << QByteArray("{\\rtf1 a{\\*\\x\\bin2 }}}b}") << u"ab"_s;
    // \ls23 points to no list, so the number written in \listtext is the sole trace of it and has
    // to stay as text. In a known list the same text is dropped, see lists().
    QTest::newRow("unknown list text kept")
        << QByteArray("{\\rtf1{\\listtext 10.\\tab}\\ls23 Item\\par}") << u"10.\tItem"_s;
    QTest::newRow("pntext without kind kept")
        << QByteArray("{\\rtf1{\\pntext a)\\tab}{\\*\\pn\\pnlvlbody\\pnord}Item\\par}")
        << u"a)\tItem"_s;
    // There is no \pn group to say what kind of list this is, so the number stays as text. It is
    // decoded by the font named inside its own group.
    QTest::newRow("cyrillic pntext kept")
        << QByteArray(Cp1251Header + "{\\pntext\\f0 \\'e0)\\tab}\\f0\\'c0\\par}") << u"а)\tА"_s;
}

void TestRtfReader::text() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QTextDocument document;
    QVERIFY(rtf::read(rtf, &document).ok());
    QCOMPARE(blocksText(document), expected);
}

void TestRtfReader::charFormat_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("property");
    QTest::addColumn<QVariant>("expected"); // invalid: the property is not set

    // property() gives an invalid QVariant for a property that is not set, so this value asks that
    // the reader leaves the property out, not that it sets some default.
    const QVariant none;
    const int weight = QTextFormat::FontWeight;
    const int underline = QTextFormat::TextUnderlineStyle;
    const int valign = QTextFormat::TextVerticalAlignment;
    QTest::newRow("bold") << QByteArray("{\\rtf1\\b X}") << weight << QVariant(int(QFont::Bold));
    QTest::newRow("bold off") << QByteArray("{\\rtf1\\b\\b0 X}") << weight << none;
    QTest::newRow("group restores") << QByteArray("{\\rtf1{\\b a}X}") << weight << none;
    QTest::newRow("plain resets") << QByteArray("{\\rtf1\\b\\i\\plain X}") << weight << none;
    QTest::newRow("italic") << QByteArray("{\\rtf1\\i X}") << int(QTextFormat::FontItalic)
                            << QVariant(true);
    QTest::newRow("strike") << QByteArray("{\\rtf1\\strike X}") << int(QTextFormat::FontStrikeOut)
                            << QVariant(true);

    // RTF knows more underlines than Qt does, so several words share a style: double, thick and
    // word-by-word lines become a single one, and thick dashes become plain dashes.
    const struct {
        const char *word;
        QTextCharFormat::UnderlineStyle style;
    } underlines[] = {
        {"ul", QTextCharFormat::SingleUnderline},
        {"ulw", QTextCharFormat::SingleUnderline},
        {"uldb", QTextCharFormat::SingleUnderline},
        {"ulth", QTextCharFormat::SingleUnderline},
        {"uld", QTextCharFormat::DotLine},
        {"uldash", QTextCharFormat::DashUnderline},
        {"uldashd", QTextCharFormat::DashDotLine},
        {"uldashdd", QTextCharFormat::DashDotDotLine},
        {"ulwave", QTextCharFormat::WaveUnderline},
        {"ulhwave", QTextCharFormat::WaveUnderline},
        {"ulthdash", QTextCharFormat::DashUnderline},
    };
    for (const auto &u : underlines) {
        QTest::addRow("%s", u.word)
            << QByteArray("{\\rtf1\\") + u.word + " X}" << underline << QVariant(int(u.style));
    }
    QTest::newRow("ulnone") << QByteArray("{\\rtf1\\ul\\ulnone X}") << underline << none;
    QTest::newRow("ul0") << QByteArray("{\\rtf1\\ul\\ul0 X}") << underline << none;

    QTest::newRow("super") << QByteArray("{\\rtf1\\super X}") << valign
                           << QVariant(int(QTextCharFormat::AlignSuperScript));
    QTest::newRow("sub") << QByteArray("{\\rtf1\\sub X}") << valign
                         << QVariant(int(QTextCharFormat::AlignSubScript));
    QTest::newRow("up") << QByteArray("{\\rtf1\\up6 X}") << valign
                        << QVariant(int(QTextCharFormat::AlignSuperScript));
    QTest::newRow("dn") << QByteArray("{\\rtf1\\dn6 X}") << valign
                        << QVariant(int(QTextCharFormat::AlignSubScript));
    QTest::newRow("nosupersub") << QByteArray("{\\rtf1\\super\\nosupersub X}") << valign << none;

    // \fs counts half points, so 28 is 14 points. Without any \fs the size is still set, to 12
    // points, as the next row shows.
    QTest::newRow("fs") << QByteArray("{\\rtf1\\fs28 X}") << int(QTextFormat::FontPointSize)
                        << QVariant(14.0);
    QTest::newRow("fs default") << QByteArray("{\\rtf1 X}") << int(QTextFormat::FontPointSize)
                                << QVariant(12.0);
    // \falt names a substitute font inside the entry. Its text must stay out of the family name,
    // and so must the semicolon that ends the entry.
    QTest::newRow("font") << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f3\\fswiss Courier "
                                        "New{\\*\\falt Cour};}}\\f3 X}")
                          << int(QTextFormat::FontFamilies)
                          << QVariant(QStringList{u"Courier New"_s});
    QTest::newRow("default font") << QByteArray(
                                         "{\\rtf1\\deff1{\\fonttbl{\\f0 Arial;}{\\f1 Times;}} X}")
                                  << int(QTextFormat::FontFamilies)
                                  << QVariant(QStringList{u"Times"_s});
    // The first semicolon closes an empty entry 0, the automatic colour, so red is 1 and blue is
    // 2. The document group is left open for the rows to finish.
    const QByteArray colors =
        "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}";
    QTest::newRow("cf") << colors + "\\cf1 X}" << int(QTextFormat::ForegroundBrush)
                        << QVariant(QBrush(QColor(255, 0, 0)));
    QTest::newRow("cf0 is automatic")
        << colors + "\\cf0 X}" << int(QTextFormat::ForegroundBrush) << none;
    // An index past the end of the table leaves the colour unset, as automatic does.
    QTest::newRow("cf out of table")
        << colors + "\\cf9 X}" << int(QTextFormat::ForegroundBrush) << none;
    // \cb, \chcbpat and \highlight all end up in the one background brush a Qt character format
    // has.
    QTest::newRow("cb") << colors + "\\cb2 X}" << int(QTextFormat::BackgroundBrush)
                        << QVariant(QBrush(QColor(0, 0, 255)));
    QTest::newRow("chcbpat") << colors + "\\chcbpat1 X}" << int(QTextFormat::BackgroundBrush)
                             << QVariant(QBrush(QColor(255, 0, 0)));
    QTest::newRow("highlight") << colors + "\\highlight2 X}" << int(QTextFormat::BackgroundBrush)
                               << QVariant(QBrush(QColor(0, 0, 255)));
    QTest::newRow("caps") << QByteArray("{\\rtf1\\caps X}") << int(QTextFormat::FontCapitalization)
                          << QVariant(int(QFont::AllUppercase));
    QTest::newRow("scaps") << QByteArray("{\\rtf1\\scaps X}")
                           << int(QTextFormat::FontCapitalization)
                           << QVariant(int(QFont::SmallCaps));
}

void TestRtfReader::charFormat() {
    QFETCH(QByteArray, rtf);
    QFETCH(int, property);
    QFETCH(QVariant, expected);
    QTextDocument document;
    QVERIFY(rtf::read(rtf, &document).ok());
    // The format is read at the first X of the text, so a row has to put its words in front of
    // that letter.
    const QTextCharFormat format = formatAt(document, u"X"_s);
    QVERIFY(format.isValid());
    QCOMPARE(format.property(property), expected);
}

void TestRtfReader::blockFormat_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("property");
    QTest::addColumn<QVariant>("expected");

    // A left-aligned paragraph is one without this property: \ql and \pard are both expected to
    // clear it, not to store a value.
    const int align = QTextFormat::BlockAlignment;
    QTest::newRow("qc") << QByteArray("{\\rtf1\\qc X\\par}") << align
                        << QVariant(int(Qt::AlignHCenter));
    QTest::newRow("qr") << QByteArray("{\\rtf1\\qr X\\par}") << align
                        << QVariant(int(Qt::AlignRight));
    QTest::newRow("qj") << QByteArray("{\\rtf1\\qj X\\par}") << align
                        << QVariant(int(Qt::AlignJustify));
    QTest::newRow("ql") << QByteArray("{\\rtf1\\qc\\ql X\\par}") << align << QVariant();
    QTest::newRow("pard resets") << QByteArray("{\\rtf1\\qc\\pard X\\par}") << align << QVariant();
    // A paragraph takes the format in force at its \par, so a word after the text still changes
    // the whole paragraph.
    QTest::newRow("format at par applies")
        << QByteArray("{\\rtf1 X\\qr\\par}") << align << QVariant(int(Qt::AlignRight));
    // The text after the last \par gets its format at the end of the document, where no \par does
    // it.
    QTest::newRow("last paragraph without par")
        << QByteArray("{\\rtf1 a\\par\\qc X}") << align << QVariant(int(Qt::AlignHCenter));
    // Lengths are in twips, 1440 to the inch, and become pixels at 96 to the inch, so the divisor
    // is 15: 720 gives 48, and -360 further down gives -24.
    QTest::newRow("li") << QByteArray("{\\rtf1\\li720 X\\par}") << int(QTextFormat::BlockLeftMargin)
                        << QVariant(48.0);
    QTest::newRow("ri") << QByteArray("{\\rtf1\\ri150 X\\par}")
                        << int(QTextFormat::BlockRightMargin) << QVariant(10.0);
    QTest::newRow("fi") << QByteArray("{\\rtf1\\fi-360 X\\par}") << int(QTextFormat::TextIndent)
                        << QVariant(-24.0);
    QTest::newRow("sb") << QByteArray("{\\rtf1\\sb240 X\\par}") << int(QTextFormat::BlockTopMargin)
                        << QVariant(16.0);
    QTest::newRow("sa") << QByteArray("{\\rtf1\\sa200 X\\par}")
                        << int(QTextFormat::BlockBottomMargin) << QVariant(200.0 / 15.0);
    // A positive \sl is a least height and a negative one an exact height. The sign is for the
    // type alone, as the two rows after this one show.
    QTest::newRow("sl at least") << QByteArray("{\\rtf1\\sl300 X\\par}")
                                 << int(QTextFormat::LineHeight) << QVariant(20.0);
    QTest::newRow("sl at least type")
        << QByteArray("{\\rtf1\\sl300 X\\par}") << int(QTextFormat::LineHeightType)
        << QVariant(int(QTextBlockFormat::MinimumHeight));
    QTest::newRow("sl exact type")
        << QByteArray("{\\rtf1\\sl-300 X\\par}") << int(QTextFormat::LineHeightType)
        << QVariant(int(QTextBlockFormat::FixedHeight));
    // With \slmult1 the value is a multiple of a single line, which is 240, so 360 is 150 percent
    // and not a length in twips.
    QTest::newRow("slmult") << QByteArray("{\\rtf1\\sl360\\slmult1 X\\par}")
                            << int(QTextFormat::LineHeight) << QVariant(150.0);
    QTest::newRow("slmult type") << QByteArray("{\\rtf1\\sl360\\slmult1 X\\par}")
                                 << int(QTextFormat::LineHeightType)
                                 << QVariant(int(QTextBlockFormat::ProportionalHeight));
    // The indent is cut off at 31680 twips, which is 22 inches or 2112 pixels, so an absurd number
    // cannot push the text out of reach.
    QTest::newRow("huge indent bounded")
        << QByteArray("{\\rtf1\\li2000000000 X\\par}") << int(QTextFormat::BlockLeftMargin)
        << QVariant(31680.0 / 15.0);
}

void TestRtfReader::blockFormat() {
    QFETCH(QByteArray, rtf);
    QFETCH(int, property);
    QFETCH(QVariant, expected);
    QTextDocument document;
    QVERIFY(rtf::read(rtf, &document).ok());
    const QTextCursor found = document.find(u"X"_s);
    QVERIFY(!found.isNull());
    const QVariant actual = found.block().blockFormat().property(property);
    // Lengths come from a division by 15, so they are compared with a small tolerance. An unset
    // property converts to 0.0, which no row expects, so a missing value still fails.
    if (expected.typeId() == QMetaType::Double)
        QVERIFY2(qAbs(actual.toDouble() - expected.toDouble()) < 1e-9,
                 qPrintable(actual.toString()));
    else
        QCOMPARE(actual, expected);
}

void TestRtfReader::pictures_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSizeF>("size");        // shown size in pixels
    QTest::addColumn<QSize>("resourceSize"); // the drawn image; empty: a placeholder

    const QByteArray png = encoded(testImage(), "PNG");
    const QByteArray jpeg = encoded(testImage(), "JPEG");
    const QByteArray bmp = encoded(testImage(), "BMP");
    // A BMP file starts with a header of 14 bytes that \dibitmap data does not have. Cutting it
    // off leaves the bitmap's own header and pixels.
    const QByteArray dib = bmp.mid(14);

    QTest::newRow("png own size") << "{\\rtf1{\\pict\\pngblip\\picw4\\pich3 " + hex(png) + "}}"
                                  << u"png"_s << png << QSizeF(4, 3) << QSize(4, 3);
    // The goal size decides the shown size: 1500 twips are 100 pixels and 750 are 50, while the
    // image itself stays 4 by 3. The line break put in after ten digits must not get into the
    // data.
    QTest::newRow("png goal size")
        << "{\\rtf1{\\pict\\pngblip\\picw4\\pich3\\picwgoal1500\\pichgoal750\r\n" +
               hex(png).insert(10, "\r\n") + "}}"
        << u"png"_s << png << QSizeF(100, 50) << QSize(4, 3);
    // The scale is a percentage of the goal size: 100 pixels at 50 percent are 50, and 50 pixels
    // at 200 percent are 100.
    QTest::newRow("png scaled")
        << "{\\rtf1{\\pict\\pngblip\\picwgoal1500\\pichgoal750\\picscalex50\\picscaley200 " +
               hex(png) + "}}"
        << u"png"_s << png << QSizeF(50, 100) << QSize(4, 3);
    // No size is given at all, so it has to come from the picture's own data.
    QTest::newRow("jpeg") << "{\\rtf1{\\pict\\jpegblip " + hex(jpeg) + "}}" << u"jpeg"_s << jpeg
                          << QSizeF(4, 3) << QSize(4, 3);
    QTest::newRow("dibitmap") << "{\\rtf1{\\pict\\dibitmap0\\picw4\\pich3 " + hex(dib) + "}}"
                              << u"dib"_s << dib << QSizeF(4, 3) << QSize(4, 3);
    const QByteArray rows = QByteArray::fromHex("00000000ffffff00"); // 2x2, 24 bits, 4-byte rows
    // One pixel of 24 bits takes three bytes and is padded to the four that \wbmwidthbytes gives,
    // so the eight bytes make two rows.
    QTest::newRow("wbitmap")
        << "{\\rtf1{\\pict\\wbitmap0\\picw1\\pich2\\wbmbitspixel24\\wbmwidthbytes4 " + hex(rows) +
               "}}"
        << u"wbitmap"_s << rows << QSizeF(1, 2) << QSize(1, 2);
    const QByteArray wmf = QByteArray::fromHex("010009000003");
    QTest::newRow("wmf placeholder")
        << "{\\rtf1{\\pict\\wmetafile8\\picw2540\\pich1270\\picwgoal1440\\pichgoal720 " + hex(wmf) +
               "}}"
        << u"wmf"_s << wmf << QSizeF(96, 48) << QSize();
    // Without a goal size, \picw and \pich of a metafile are hundredths of a millimetre, not
    // pixels: 2540 is one inch, thus 96 pixels, and 1270 gives 48.
    QTest::newRow("wmf size from picw")
        << "{\\rtf1{\\pict\\wmetafile8\\picw2540\\pich1270 " + hex(wmf) + "}}" << u"wmf"_s << wmf
        << QSizeF(96, 48) << QSize();
    QTest::newRow("emf placeholder")
        << "{\\rtf1{\\pict\\emfblip\\picwgoal300\\pichgoal300 " + hex(wmf) + "}}" << u"emf"_s << wmf
        << QSizeF(20, 20) << QSize();
    // The data is no complete image, yet its bytes and kind are kept as they came, and the size
    // follows from the goals: 300 twips are 20 pixels, 150 are 10.
    QTest::newRow("broken png keeps its bytes")
        << QByteArray("{\\rtf1{\\pict\\pngblip\\picwgoal300\\pichgoal150 89504e47}}") << u"png"_s
        << QByteArray::fromHex("89504e47") << QSizeF(20, 10) << QSize();
    // Neither the enormous width nor the negative height can be used, and the picture falls back
    // to 32 by 32 pixels.
    QTest::newRow("huge goal bounded")
        << "{\\rtf1{\\pict\\wmetafile8\\picwgoal2000000000\\pichgoal-5 " + hex(wmf) + "}}"
        << u"wmf"_s << wmf << QSizeF(32, 32) << QSize();
    // Word writes a picture twice, and just one may show up. The groups in \picprop stand between
    // \pict and the digits and must not end up in the picture's data.
    QTest::newRow("shppict preferred")
        << "{\\rtf1{\\*\\shppict{\\pict{\\*\\picprop\\shplid1{\\sp{\\sn a}{\\sv b}}}\\pngblip " +
               hex(png) + "}}{\\nonshppict{\\pict\\wmetafile8 " + hex(wmf) + "}}}"
        << u"png"_s << png << QSizeF(4, 3) << QSize(4, 3);
}

void TestRtfReader::pictures() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, kind);
    QFETCH(QByteArray, data);
    QFETCH(QSizeF, size);
    QFETCH(QSize, resourceSize);
    QTextDocument document;
    QVERIFY(rtf::read(rtf, &document).ok());
    const QList<QTextImageFormat> found = images(document);
    // A single picture is asked for, so a fallback copy or a second reading of the same data fails
    // here.
    QCOMPARE(found.size(), 1);
    const QTextImageFormat &image = found.first();
    QCOMPARE(image.property(rtf::ImageKindProperty).toString(), kind);
    QCOMPARE(image.property(rtf::ImageDataProperty).toByteArray(), data);
    QCOMPARE(QSizeF(image.width(), image.height()), size);
    // The reader decodes nothing; a shown document gets the images.
    QVERIFY(!document.resource(QTextDocument::ImageResource, QUrl(image.name())).isValid());
    // This has to come after the check above, which wants the image missing, and before the one
    // below, which wants it there.
    rtf::showPictures(document);
    const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(image.name()));
    QVERIFY(resource.canConvert<QImage>());
    const QImage drawn = resource.value<QImage>();
    QVERIFY(!drawn.isNull());
    // With an empty size the row expects a placeholder, whose dimensions are not checked, just
    // that some image can be drawn.
    if (!resourceSize.isEmpty()) {
        QCOMPARE(drawn.size(), resourceSize);
    }
    // The metafile rows here all use \wmetafile8, and that number has to survive as a property.
    if (kind == u"wmf"_s)
        QCOMPARE(image.property(rtf::ImageMetafileModeProperty).toInt(), 8);
}

// Texts read apart can meet in one document: a picture's name follows from what it shows, so
// different pictures never share one and equal ones always do, in any text and after a round
// trip through the writer's bytes.
void TestRtfReader::picturesNamedByContent() {
    const auto pict = [](const QColor &colour) {
        QImage image(3, 3, QImage::Format_RGB32);
        image.fill(colour);
        return "{\\pict\\pngblip " + encoded(image, "PNG").toHex() + "}";
    };
    // Reads the bytes into a document of its own and gives the name of the picture at index, or an
    // empty string when the read fails or there is no such picture.
    const auto nameIn = [](const QByteArray &rtf, int index = 0) {
        QTextDocument document;
        if (!rtf::read(rtf, &document))
            return QString();
        const QList<QTextImageFormat> found = images(document);
        return index < found.size() ? found[index].name() : QString();
    };
    const QByteArray red = pict(Qt::red);
    const QByteArray blue = pict(Qt::blue);
    const QString redName = nameIn("{\\rtf1 " + red + "}");
    // nameIn gives an empty string on failure, so without this check two failures would pass for
    // equal names below.
    QVERIFY(!redName.isEmpty());
    QCOMPARE(nameIn("{\\rtf1 x" + red + "}"), redName);
    QVERIFY(nameIn("{\\rtf1 " + blue + "}") != redName);
    // Red is the second picture here and the first one elsewhere, so a name made from a counter or
    // a position would differ.
    QCOMPARE(nameIn("{\\rtf1 " + blue + red + "}", 1), redName);
    QTextDocument read;
    QVERIFY(rtf::read("{\\rtf1 " + red + "}", &read));
    QByteArray written;
    QVERIFY(rtf::write(read, &written));
    QCOMPARE(nameIn(written), redName);
    // Undrawable pictures share the stand-in's name, never that of a picture drawn.
    const QString undrawn = nameIn("{\\rtf1 {\\pict\\pngblip 0011}}");
    QVERIFY(!undrawn.isEmpty());
    QVERIFY(undrawn != redName);
}

void TestRtfReader::pictureBinaryData() {
    const QByteArray png = encoded(testImage(), "PNG");
    // The number after \bin has to be the exact count of raw bytes. Braces, backslashes and NUL
    // bytes among them are data, and reading goes on as RTF right behind the last one.
    const QByteArray rtf =
        "{\\rtf1 a{\\pict\\pngblip\\bin" + QByteArray::number(png.size()) + " " + png + "}b}";
    QTextDocument document;
    QVERIFY(rtf::read(rtf, &document).ok());
    QCOMPARE(images(document).size(), 1);
    QCOMPARE(images(document).first().property(rtf::ImageDataProperty).toByteArray(), png);
    // U+FFFC is the character that stands for the picture, so the text on both sides must be
    // intact and nothing of the data may have leaked into it.
    QCOMPARE(document.toPlainText(), u"a\ufffcb"_s);
}

void TestRtfReader::tables() {
    // Two rows in a row, each with its own \trowd, must join into one table. The input also has a
    // cell of two paragraphs, a shaded cell and an empty cell, and text before and after the
    // table.
    const QByteArray rtf =
        Cp1251Header +
        "{\\colortbl;\\red255\\green255\\blue0;}"
        "before\\par\\trowd\\clcbpat1\\cellx1000\\cellx3000\\pard\\intbl\\f0 \\'c0\\cell "
        "b\\par c\\cell\\row\\trowd\\cellx1000\\cellx3000\\pard\\intbl d\\cell\\cell"
        "\\row\\pard after\\par}";
    QTextDocument document;
    QVERIFY(rtf::read(rtf, &document).ok());
    // The slot of the same name hides the helper inside this class, so the helper needs its full
    // name.
    const QList<QTextTable *> found = orvant::testing::tables(document);
    QCOMPARE(found.size(), 1);
    QTextTable *table = found.first();
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->columns(), 2);
    QCOMPARE(cellText(table, 0, 0), u"А"_s);
    QCOMPARE(cellText(table, 0, 1), u"b\u2029c"_s);
    QCOMPARE(cellText(table, 1, 0), u"d"_s);
    QCOMPARE(cellText(table, 1, 1), QString());
    QCOMPARE(document.lastBlock().text(), u"after"_s);
    QCOMPARE(document.firstBlock().text(), u"before"_s);
    QCOMPARE(table->cellAt(0, 0).format().background().color(), QColor(255, 255, 0));
    QCOMPARE(table->cellAt(0, 1).format().background().style(), Qt::NoBrush);
    // Column widths from \cellx (twips) in pixels.
    const QList<QTextLength> widths = table->format().columnWidthConstraints();
    QCOMPARE(widths.size(), 2);
    QCOMPARE(widths[0], QTextLength(QTextLength::FixedLength, 1000 / 15.0));
    // \cellx gives the right edge of a cell, not its width. The second column runs from 1000 to
    // 3000 twips, so it is 2000 wide.
    QCOMPARE(widths[1], QTextLength(QTextLength::FixedLength, 2000 / 15.0));
}

void TestRtfReader::nestedTables() {
    // Word's form: \itapN, \nestcell, \nestrow in \nesttableprops; and shapes that are
    // broken: cells without a table, rows without cells, nesting deeper than allowed.
    const QByteArray rtf =
        "{\\rtf1\\trowd\\cellx2000\\cellx4000\\pard\\intbl outer\\cell"
        "\\pard\\intbl\\itap2 in1\\nestcell in2\\nestcell{\\*\\nesttableprops\\trowd\\cellx500"
        "\\cellx1000\\nestrow}{\\nonesttables\\par}\\pard\\intbl\\itap1 tail\\cell\\row"
        "\\pard\\intbl\\itap900 deep\\nestcell\\nestrow\\cell\\row\\pard end}";
    // A nested row is described after its cells, in \nesttableprops, so in1 and in2 have to be
    // held until \nestrow tells how to place them. The last row asks for level 900, far past what
    // is allowed, and its text must still appear.
    QTextDocument document;
    QVERIFY(rtf::read(rtf, &document).ok());
    const QList<QTextTable *> found = orvant::testing::tables(document);
    // How the row at level 900 is split into tables is left open, so this asks for two or more;
    // the outer table and the nested one come first.
    QVERIFY(found.size() >= 2);
    QTextTable *outer = found.first();
    QCOMPARE(cellText(outer, 0, 0), u"outer"_s);
    const QString plain = document.toPlainText();
    for (const char *word : {"outer", "in1", "in2", "tail", "deep", "end"})
        QVERIFY2(plain.contains(QLatin1String(word)), word);
    QTextTable *inner = found.at(1);
    QCOMPARE(inner->columns(), 2);
    QCOMPARE(cellText(inner, 0, 0), u"in1"_s);
    QCOMPARE(cellText(inner, 0, 1), u"in2"_s);
    QVERIFY(!plain.contains(u"nonesttables"_s));

    // Stray cell and row ends in several orders. The shape of the result is not fixed, just that
    // reading succeeds and some text is left.
    for (const QByteArray &broken : {QByteArray("{\\rtf1 a\\cell b\\row\\nestcell\\nestrow c}"),
                                     QByteArray("{\\rtf1\\row\\nestrow\\trowd\\row x}"),
                                     QByteArray("{\\rtf1\\intbl\\itap5 a\\cell\\cell b\\row c}")}) {
        QTextDocument d;
        QVERIFY(rtf::read(broken, &d).ok());
        QVERIFY(!d.toPlainText().isEmpty());
    }
}

void TestRtfReader::tooManyCells() {
    // The row has 300 cells and no \cellx, so the column count comes from the cells alone.
    QByteArray rtf = "{\\rtf1\\intbl ";
    for (int i = 0; i < 300; ++i)
        rtf += "c" + QByteArray::number(i) + "\\cell ";
    rtf += "\\row}";
    QTextDocument document;
    QVERIFY(rtf::read(rtf, &document).ok());
    // value(0) gives a null pointer when there is no table, so the check below fails properly
    // instead of the test crashing on an empty list.
    QTextTable *table = orvant::testing::tables(document).value(0);
    QVERIFY(table);
    // The table stops at 256 columns. Cells up to c254 keep their own column, and the text of the
    // surplus ones is gathered in the last column, which must therefore end with c299.
    QCOMPARE(table->columns(), 256);
    QCOMPARE(cellText(table, 0, 254), u"c254"_s);
    QVERIFY(cellText(table, 0, 255).endsWith(u"c299"_s));
}

void TestRtfReader::lists_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("items");

    // Font \f1 is a symbol font, and the group is left open for the rows to finish.
    const QByteArray pn = "{\\rtf1{\\fonttbl{\\f1\\fcharset2 Symbol;}}";
    // The first paragraph alone has a \pn group. The second has just its \pntext and must join the
    // same list, which goes on until \pard.
    QTest::newRow("pnlvlblt")
        << pn + "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}"
                "\\fi-360\\li720 One\\par{\\pntext\\f1\\'B7\\tab}Two\\par\\pard After\\par}"
        << int(QTextListFormat::ListDisc) << 2;
    // The bullet's character in \pntxtb picks the style: the letter o is a circle, while 0xB7
    // above is a disc and 0xA7 below a square.
    QTest::newRow("pnlvlblt circle")
        << pn + "{\\pntext o\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb o}}One\\par\\pard After\\par}"
        << int(QTextListFormat::ListCircle) << 1;
    QTest::newRow("pnlvlblt wingdings square")
        << pn + "{\\pntext\\'a7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'a7}}One\\par\\pard After\\par}"
        << int(QTextListFormat::ListSquare) << 1;
    const struct {
        const char *word;
        QTextListFormat::Style style;
    } kinds[] = {{"pndec", QTextListFormat::ListDecimal},
                 {"pnlcltr", QTextListFormat::ListLowerAlpha},
                 {"pnucltr", QTextListFormat::ListUpperAlpha},
                 {"pnlcrm", QTextListFormat::ListLowerRoman},
                 {"pnucrm", QTextListFormat::ListUpperRoman}};
    for (const auto &k : kinds) {
        // Again one \pn group serves the whole list, here for three paragraphs, and its numbering
        // word picks the Qt style.
        QTest::addRow("pnlvlbody %s", k.word)
            << pn + "\\pard{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\" + k.word +
                   "\\pnstart1{\\pntxta.}}One\\par{\\pntext 2.\\tab}Two\\par{\\pntext "
                   "3.\\tab}Three\\par\\pard After\\par}"
            << int(k.style) << 3;
    }
    // \ls names an override, which leads to a list id, which leads to the list: \ls1 is list 7,
    // with a bullet level and a decimal level, and \ls2 is list 8, with lower-case letters.
    const QByteArray table =
        "{\\rtf1{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext"
        "\\'01\\u-3913 ?;}{\\levelnumbers;}}{\\listlevel\\levelnfc0{\\leveltext\\'02\\'01.;}"
        "{\\levelnumbers\\'01;}}\\listid7}{\\list{\\listlevel\\levelnfc4}\\listid8}}"
        "{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}"
        "{\\listoverride\\listid8\\ls2}}";
    QTest::newRow("ls bullet")
        << table + "{\\listtext\\'b7\\tab}\\pard\\ls1 One\\par{\\listtext\\'b7\\tab}Two\\par"
                   "\\pard After\\par}"
        << int(QTextListFormat::ListDisc) << 2;
    // \ilvl counts from 0, so 1 picks the second level of list 7, which is decimal.
    QTest::newRow("ls level 1 decimal")
        << table + "{\\listtext 1.\\tab}\\pard\\ls1\\ilvl1 One\\par\\pard After\\par}"
        << int(QTextListFormat::ListDecimal) << 1;
    // There is no \listtext here, so the list has to come from the tables alone. The first byte of
    // \leveltext is a length, and the bullet is the o behind it.
    QTest::newRow("ls circle")
        << QByteArray("{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01o;}}"
                      "\\listid3}}"
                      "{\\*\\listoverridetable{\\listoverride\\listid3\\ls4}}\\pard\\ls4 One\\par"
                      "\\pard After\\par}")
        << int(QTextListFormat::ListCircle) << 1;
    // The \pard between the items resets the paragraph, but the same \ls2 follows at once, so both
    // belong to one list.
    QTest::newRow("ls lower letter")
        << table + "{\\listtext a.\\tab}\\pard\\ls2 One\\par{\\listtext b.\\tab}\\pard\\ls2 Two"
                   "\\par\\pard After\\par}"
        << int(QTextListFormat::ListLowerAlpha) << 2;
}

void TestRtfReader::lists() {
    QFETCH(QByteArray, rtf);
    QFETCH(int, style);
    QFETCH(int, items);
    QTextDocument document;
    QVERIFY(rtf::read(rtf, &document).ok());
    const QTextBlock first = document.findBlockByNumber(0);
    QTextList *list = first.textList();
    QVERIFY(list);
    QCOMPARE(int(list->format().style()), style);
    QCOMPARE(list->count(), items);
    QCOMPARE(first.text(), u"One"_s); // the bullet or number is the list's, not text
    QCOMPARE(document.lastBlock().text(), u"After"_s);
    // The \pard in front of the last paragraph has to end the list, or "After" would become one
    // more item.
    QVERIFY(!document.lastBlock().textList());
}

void TestRtfReader::listNumberText() {
    // The text around a \pn number, and the indent a list gives its items.
    QTextDocument document;
    QVERIFY(rtf::read("{\\rtf1\\pard{\\pntext (1)\\tab}{\\*\\pn\\pnlvlbody\\pndec{\\pntxtb (}"
                      "{\\pntxta )}}\\fi-360\\li600 One\\par{\\pntext (2)\\tab}Two\\par}",
                      &document)
                .ok());
    const QTextBlock second = document.findBlockByNumber(1);
    QVERIFY(second.textList());
    // The number is built by Qt from the item's place, with the texts of \pntxtb and \pntxta
    // around it; the "(2)" in the input has been dropped.
    QCOMPARE(second.textList()->itemText(second), u"(2)"_s);
    // \li600 and \fi-360 would be 40 and -24 pixels. In a list the item itself has neither, as
    // both would add to the indent of the list.
    QCOMPARE(second.blockFormat().leftMargin(), 0.0);
    QCOMPARE(second.blockFormat().textIndent(), 0.0);
}

void TestRtfReader::hyperlinks_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("href");
    QTest::newRow("url") << QByteArray("{\\rtf1{\\field{\\*\\fldinst{HYPERLINK "
                                       "\"http://example.org/a b\"}}{\\fldrslt{\\ul\\cf1 X}}}}")
                         << u"http://example.org/a b"_s;
    // The C++ literal's four backslashes are two in the file, an escaped backslash in RTF, so the
    // instruction itself reads \o. A single one would be taken as a control word of the document.
    QTest::newRow("bare url and tooltip")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK http://x.org \\\\o \"tip\"}"
                      "{\\fldrslt X}}}")
        << u"http://x.org"_s;
    QTest::newRow("bookmark") << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \\\\l "
                                            "\"part2\"}{\\fldrslt X}}}")
                              << u"#part2"_s;
    QTest::newRow("unicode url") << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK "
                                               "\"http://x.org/\\u1044?\"}{\\fldrslt X}}}")
                                 << u"http://x.org/Д"_s;
    QTest::newRow("other field is no link")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst PAGE}{\\fldrslt X}}}") << QString();
}

void TestRtfReader::hyperlinks() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, href);
    QTextDocument document;
    QVERIFY(rtf::read(rtf, &document).ok());
    // Just the result may show; the instruction must not leak into the text.
    QCOMPARE(document.toPlainText(), u"X"_s);
    const QTextCharFormat format = formatAt(document, u"X"_s);
    // A field that is no link must not be marked as an anchor at all, not even as one with an
    // empty address.
    QCOMPARE(format.isAnchor(), !href.isEmpty());
    QCOMPARE(format.anchorHref(), href);
}

void TestRtfReader::malformed_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("contains"); // text the document must hold

    QTest::newRow("empty") << QByteArray() << true << QString();
    QTest::newRow("bare prefix") << QByteArray("{\\rtf") << true << QString();
    // This starts with the right prefix, but the whole word is \rtfoo, so it is neither RTF nor
    // taken for plain text. It is the one row here that has to fail.
    QTest::newRow("not an rtf word") << QByteArray("{\\rtfoo x}") << false << QString();
    QTest::newRow("rtf without version") << QByteArray("{\\rtf{x}") << true << u"x"_s;
    QTest::newRow("only a word") << QByteArray("\\foobar") << true << u"\\foobar"_s;
    QTest::newRow("final brace missing")
        << QByteArray("{\\rtf1\\deff0{\\fonttbl{\\f0 Times;}}{\\fs32 Hello world} in") << true
        << u"Hello world in"_s;
    QTest::newRow("text after last brace")
        << QByteArray("{\\rtf1 Hello}\r\n}-") << true << u"Hello"_s;
    QTest::newRow("too many closing braces") << QByteArray("{\\rtf1 a}}}}}b") << true << u"a"_s;
    // The x lies 100000 groups deep, past what is kept, and is dropped. The braces must still be
    // counted there, so that the b after the last closing one is back at the outer level.
    QTest::newRow("deep nesting") << QByteArray("{\\rtf1 a") + QByteArray(100000, '{') + "x" +
                                         QByteArray(100000, '}') + "b}"
                                  << true << u"ab"_s;
    QTest::newRow("deep nesting never closed")
        << QByteArray("{\\rtf1 a") + QByteArray(100000, '{') << true << u"a"_s;
    QTest::newRow("many closing braces")
        << QByteArray("{\\rtf1 a") + QByteArray(100000, '}') << true << u"a"_s;
    // The count reaches past the end of the input, so the skip has to stop there. The next row
    // does the same inside a picture with the largest 32-bit number.
    QTest::newRow("bin past end") << QByteArray("{\\rtf1 a\\bin999999999 xyz") << true << u"a"_s;
    QTest::newRow("bin in picture past end")
        << QByteArray("{\\rtf1 a{\\pict\\pngblip\\bin2147483647 \x89PNG") << true << u"a"_s;
    // A negative count skips nothing, so the b behind it is still text.
    QTest::newRow("bin negative") << QByteArray("{\\rtf1 a\\bin-5 b}") << true << u"ab"_s;
    // Width, height and row length are near the 32-bit limit, so multiplying them overflows an
    // int, and the few bytes of data come nowhere near such a size.
    QTest::newRow("huge picture sizes")
        << QByteArray("{\\rtf1{\\pict\\wbitmap0\\picw2147483647\\pich2147483647\\wbmbitspixel32"
                      "\\wbmwidthbytes2147483647 00ff}{\\pict\\dibitmap0 28000000ffffff7fffffff7f"
                      "01002000}x}")
        << true << u"x"_s;
    QTest::newRow("png header claims huge size")
        << QByteArray("{\\rtf1{\\pict\\pngblip 89504e470d0a1a0a0000000d494844520000fff00000fff0"
                      "0806000000}x}")
        << true << u"x"_s;
    QTest::newRow("truncated hex escape") << QByteArray("{\\rtf1 a\\'4") << true << u"a"_s;
    // The digits are missing, so just the escape itself is dropped and "zz" remains as text.
    QTest::newRow("hex escape without digits") << QByteArray("{\\rtf1 a\\'zz}") << true << u"azz"_s;
    QTest::newRow("lone backslash at end") << QByteArray("{\\rtf1 a\\") << true << u"a"_s;
    QTest::newRow("huge parameters")
        << QByteArray("{\\rtf1\\uc99999999999\\u99999999999{} a\\fs-99999999999\\li99999999999 "
                      "b\\f-2147483648 c\\cf99999999 d\\ansicpg-1 e}")
        << true << u"b"_s;
    QTest::newRow("long control word")
        << QByteArray("{\\rtf1 \\") + QByteArray(100000, 'a') + " x}" << true << u"x"_s;
    // -560 and -559 are U+FDD0 and U+FDD1, which QTextDocument uses inside for the start and end
    // of a frame. U+FFFC, U+2029 and NUL also have a meaning there, so as text they could upset
    // its structure.
    QTest::newRow("frame characters in unicode")
        << QByteArray("{\\rtf1\\u-560?\\u-559?\\u65532?\\u8233?\\u0?x}") << true << u"x"_s;
    QTest::newRow("many fields")
        << QByteArray("{\\rtf1") +
               QByteArray("{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt a}}").repeated(2000) + "}"
        << true << u"aaa"_s;
    // Past the limit on tables the content must go on: the z of the last table still comes after
    // the b in front of it.
    QTest::newRow("more tables than kept")
        << QByteArray("{\\rtf1") +
               QByteArray("\\trowd\\cellx100\\intbl a\\cell\\row\\pard b\\par ").repeated(6000) +
               "\\intbl z\\cell\\row}"
        << true << u"b\nz"_s;
    QTest::newRow("unclosed destinations")
        << QByteArray("{\\rtf1 x{\\fonttbl{\\f0 A") << true << u"x"_s;
    // The length is given because the literal holds a NUL byte, at which a plain conversion would
    // stop. Both the raw NUL and the one written as \'00 vanish from the text.
    QTest::newRow("nul bytes") << QByteArray("{\\rtf1 a\0b\\'00c}", 17) << true << u"abc"_s;
}

void TestRtfReader::malformed() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, contains);
    QTextDocument document;
    const orvant::Status status = rtf::read(bytes, &document);
    QCOMPARE(status.ok(), ok);
    if (!ok) {
        // A failed read gives this one message and leaves nothing half read in the document.
        QCOMPARE(status.message(), u"Failed to Load Stream"_s);
        QVERIFY(document.isEmpty());
    }
    QVERIFY2(document.toPlainText().contains(contains), qPrintable(document.toPlainText()));
}

// Inputs the fuzzer found faults with, one file each.
void TestRtfReader::fuzzRegressions_data() {
    QTest::addColumn<QString>("path");
    const QDir dir(QStringLiteral(ORVANT_TEST_DATA "/rtf/fuzz-regressions"));
    const QStringList files = dir.entryList({u"*.rtf"_s}, QDir::Files, QDir::Name);
    // Without this check a wrong path or an empty folder would go unnoticed, as no file would be
    // tested.
    QVERIFY(!files.isEmpty());
    // The file name becomes the row's name, so a failure tells which input it was. A new file in
    // the folder is picked up without a change here.
    for (const QString &name : files)
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
}

void TestRtfReader::fuzzRegressions() {
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTextDocument document;
    QVERIFY(rtf::read(file.readAll(), &document).ok());
    // Besides a clean status each file has to give some text, so an input without any would not
    // fit in this folder.
    QVERIFY(!document.toPlainText().isEmpty());
}

void TestRtfReader::failureLeavesDocumentEmpty() {
    QTextDocument document;
    QVERIFY(rtf::read("{\\rtf1{\\pict\\pngblip 00}text\\par more}", &document).ok());
    QVERIFY(!document.isEmpty());
    // The document is full from the read before. The failed one must clear it, tables included,
    // rather than leave the old text in place.
    const orvant::Status status = rtf::read("{\\rtfbogus text}", &document);
    QVERIFY(!status.ok());
    QCOMPARE(status.message(), u"Failed to Load Stream"_s);
    QVERIFY(document.isEmpty());
    QCOMPARE(orvant::testing::tables(document).size(), 0);
}

void TestRtfReader::undoSettingRestored() {
    QTextDocument document;
    document.setUndoRedoEnabled(true);
    QVERIFY(rtf::read("{\\rtf1 a\\par b}", &document).ok());
    QVERIFY(document.isUndoRedoEnabled());
    // Undo is on again after the read, but the load itself must not be a step that can be undone.
    QVERIFY(!document.isUndoAvailable());
    // The other direction: a setting that was off must not come back on. This time the input is
    // plain text, so that way through the reader is covered as well.
    document.setUndoRedoEnabled(false);
    QVERIFY(rtf::read("plain", &document).ok());
    QVERIFY(!document.isUndoRedoEnabled());
}

} // namespace orvant::testing

// Unlike the field tests, these need an application object, since QTextDocument works with fonts.
QTEST_MAIN(orvant::testing::TestRtfReader)
#include "tst_rtf_reader.moc"
