// The reader's field-instruction parser on its own: the target a HYPERLINK instruction gives,
// as Word, WordPad and LibreOffice write them, and what is no link.

#include "rtf/reader_fields.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace orvant::testing {

// Qt Test runs hyperlinkTarget once for each row that hyperlinkTarget_data adds, so a new case
// needs just a row: an instruction and the address it should give.
class TestRtfFields : public QObject {
    Q_OBJECT

private slots:
    void hyperlinkTarget_data();
    void hyperlinkTarget();
};

void TestRtfFields::hyperlinkTarget_data() {
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QString>("target");

    QTest::newRow("quoted") << uR"(HYPERLINK "http://x.org/a b")"_s << u"http://x.org/a b"_s;
    QTest::newRow("unquoted") << u"HYPERLINK http://x.org/"_s << u"http://x.org/"_s;
    QTest::newRow("space around") << u"  HYPERLINK  \"u\"  "_s << u"u"_s;
    QTest::newRow("lower case word") << u"hyperlink \"u\""_s << u"u"_s;
    // A \l bookmark goes behind a '#': alone it gives #part2, and after an address it is joined
    // on, so doc.rtf and p give doc.rtf#p.
    QTest::newRow("bookmark only") << uR"(HYPERLINK \l "part2")"_s << u"#part2"_s;
    QTest::newRow("address and bookmark") << uR"(HYPERLINK "doc.rtf" \l "p")"_s << u"doc.rtf#p"_s;
    // \o's tip and \t's frame are arguments, not the address.
    QTest::newRow("tip first") << uR"(HYPERLINK \o "tip" "http://x.org")"_s << u"http://x.org"_s;
    QTest::newRow("tip after") << uR"(HYPERLINK http://x.org \o "tip")"_s << u"http://x.org"_s;
    QTest::newRow("target frame") << uR"(HYPERLINK \t "_blank" "u")"_s << u"u"_s;
    QTest::newRow("other switches") << uR"(HYPERLINK \m \n "u")"_s << u"u"_s;
    // Once an address is found, a second argument does not replace it.
    QTest::newRow("first address kept") << uR"(HYPERLINK "a" "b")"_s << u"a"_s;
    QTest::newRow("unclosed quote") << uR"(HYPERLINK "http://x.org)"_s << u"http://x.org"_s;
    QTest::newRow("Cyrillic") << u"HYPERLINK \"http://пример.рф/страница\""_s
                              << u"http://пример.рф/страница"_s;
    // QString() stands for no link. QCOMPARE takes a null and an empty string as equal, so the
    // parser may return either.
    QTest::newRow("no target") << u"HYPERLINK"_s << QString();
    QTest::newRow("only a switch") << uR"(HYPERLINK \o "tip")"_s << QString();
    QTest::newRow("backslash at the end") << uR"(HYPERLINK "u" \)"_s << u"u"_s;
    QTest::newRow("another field") << u"PAGE \\* MERGEFORMAT"_s << QString();
    // HYPERLINK has to be the first word of the instruction; further in it is another field's
    // argument.
    QTest::newRow("word inside") << u"INCLUDETEXT HYPERLINK \"u\""_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestRtfFields::hyperlinkTarget() {
    QFETCH(QString, instruction);
    QFETCH(QString, target);
    QCOMPARE(rtf::reader::hyperlinkTarget(instruction), target);
}

} // namespace orvant::testing

// No application object is made, as the parser just takes a string and gives one back.
QTEST_APPLESS_MAIN(orvant::testing::TestRtfFields)
#include "tst_rtf_fields.moc"
