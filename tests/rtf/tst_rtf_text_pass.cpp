// rtf::check, rtf::readRawText and rtf::readParagraphs against rtf::read: the check finds
// exactly the failures the reader reports, the text-only pass gives exactly the text the
// document holds and the paragraph pass exactly its blocks and fragments, on every file of the
// corpus, the fuzzers' seeds and regressions, and hand-made openings.

#include "rtf/rtf_reader.h"
#include "rtf/rtf_writer.h"

#include <QDirIterator>
#include <QFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

// Every file under the folders whose bytes the reader has been tried on.
QList<QPair<QString, QByteArray>> samples() {
    QList<QPair<QString, QByteArray>> result;
    const QString folders[] = {QStringLiteral(ORVANT_CORPUS_DIR),
                               QStringLiteral(ORVANT_TEST_DATA "/rtf"),
                               QStringLiteral(ORVANT_TEST_DATA "/base"),
                               QStringLiteral(ORVANT_TEST_DATA "/../../fuzz/seeds")};
    for (const QString &folder : folders) {
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                result.append({file.fileName(), file.readAll()});
        }
    }
    return result;
}

// The openings a text can have, good and bad.
const QList<QPair<const char *, QByteArray>> &openings() {
    static const QList<QPair<const char *, QByteArray>> list = {
        {"rtf", "{\\rtf1\\ansi hello}"},
        {"rtf without version", "{\\rtf hello}"},
        {"white space before", " \t\r\n\f\v{\\rtf1 x}"},
        {"NUL before", QByteArray("\0{\\rtf1 x}", 10)},
        {"longer word", "{\\rtfx hello}"},
        {"word over 32 letters", "{\\rtfaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1 x}"},
        {"negative version", "{\\rtf-1 x}"},
        {"nothing after", "{\\rtf"},
        {"word after", "{\\rtfrtf1 x}"},
        {"symbol after", "{\\rtf\\'41}"},
        {"upper case", "{\\RTF1 x}"},
        {"line break inside", "{\r\n\\rtf1 x}"},
        {"group before", "{{\\rtf1 x}}"},
        {"plain text", "Просто текст\r\nв две строки"},
        {"empty", ""},
        {"only a brace", "{"},
        {"unclosed", "{\\rtf1 {\\b bold"},
        {"table", "{\\rtf1 a\\par\\trowd\\cellx1000\\cellx2000 x\\cell y\\cell\\row b}"},
        {"nested table",
         "{\\rtf1\\intbl a\\cell{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}\\row}"},
        {"picture", "{\\rtf1 a{\\pict\\pngblip 89504e47}b\\par c}"},
        {"hidden picture", "{\\rtf1 a{\\v{\\pict\\pngblip 00}}b}"},
        {"list text", "{\\rtf1{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec}a\\par b}"},
        {"unknown list", "{\\rtf1\\ls7{\\listtext 7)\\tab}a\\par}"},
        {"field", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}} after}"},
        {"characters", "{\\rtf1 \\u1040?\\'c0\\~\\-\\_\\line x\\tab\\u-10179?\\u56832?\\u8233?}"},
        {"after the group", "{\\rtf1 a\\par}trailing\\par text"},
        {"pars", "{\\rtf1\\par\\par a\\par\\par}"},
    };
    return list;
}

// Where readParagraphs differs from the blocks and fragments of read()'s document; empty when
// it gives them exactly, or when it leaves the text to a document (*read false).
QString paragraphsDiffer(const QByteArray &bytes, bool *read = nullptr) {
    QList<rtf::TextParagraph> paragraphs;
    const bool ok = rtf::readParagraphs(bytes, &paragraphs);
    if (read)
        *read = ok;
    if (!ok)
        return {};
    QTextDocument document;
    if (!rtf::read(bytes, &document).ok())
        return u"read fails where readParagraphs does not"_s;
    if (document.blockCount() != paragraphs.size())
        return u"%1 blocks, %2 paragraphs"_s.arg(document.blockCount()).arg(paragraphs.size());
    QTextBlock block = document.begin();
    for (qsizetype p = 0; p < paragraphs.size(); ++p, block = block.next()) {
        if (block.blockFormat() != paragraphs[p].format)
            return u"paragraph %1: layout"_s.arg(p);
        qsizetype r = 0;
        for (auto it = block.begin(); !it.atEnd(); ++it, ++r) {
            if (r >= paragraphs[p].runs.size())
                return u"paragraph %1: more fragments than runs"_s.arg(p);
            const rtf::TextRun &run = paragraphs[p].runs[r];
            if (it.fragment().text() != run.text)
                return u"paragraph %1, run %2: text"_s.arg(p).arg(r);
            if (it.fragment().charFormat() != run.format)
                return u"paragraph %1, run %2: format"_s.arg(p).arg(r);
        }
        if (r != paragraphs[p].runs.size())
            return u"paragraph %1: more runs than fragments"_s.arg(p);
    }
    return {};
}

} // namespace

class TestRtfTextPass : public QObject {
    Q_OBJECT

private slots:
    void checkFindsWhatReadReports_data();
    void checkFindsWhatReadReports();
    void rawTextIsTheDocumentsText_data();
    void rawTextIsTheDocumentsText();
    void filesAndTheirOpenings();
    void paragraphsAreTheDocumentsBlocks_data();
    void paragraphsAreTheDocumentsBlocks();
    void paragraphsOfFiles();
    void plainParagraphs_data();
    void plainParagraphs();
};

void TestRtfTextPass::checkFindsWhatReadReports_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("fails");
    for (const auto &[name, bytes] : openings()) {
        const QByteArrayView failing[] = {"longer word", "word over 32 letters", "word after"};
        const bool fails = std::find(std::begin(failing), std::end(failing),
                                     QByteArrayView(name)) != std::end(failing);
        QTest::newRow(name) << bytes << fails;
    }
}

void TestRtfTextPass::checkFindsWhatReadReports() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fails);
    QTextDocument document;
    const orvant::Status read = rtf::read(bytes, &document);
    const orvant::Status checked = rtf::check(bytes);
    QCOMPARE(!read.ok(), fails);
    QCOMPARE(checked.ok(), read.ok());
    QCOMPARE(checked.message(), read.message());
}

void TestRtfTextPass::rawTextIsTheDocumentsText_data() {
    QTest::addColumn<QByteArray>("bytes");
    for (const auto &[name, bytes] : openings())
        QTest::newRow(name) << bytes;
}

void TestRtfTextPass::rawTextIsTheDocumentsText() {
    QFETCH(QByteArray, bytes);
    QTextDocument document;
    const bool ok = rtf::read(bytes, &document).ok();
    QCOMPARE(rtf::readRawText(bytes), ok ? document.toRawText() : QString());
}

// Whole files, each cut short at every length up to its first 40 bytes (the openings a
// damaged file has), and each RTF file with its opening word spoilt.
void TestRtfTextPass::filesAndTheirOpenings() {
    const auto files = samples();
    QVERIFY(files.size() > 300);
    int failures = 0;
    for (const auto &[name, bytes] : files) {
        QList<QByteArray> variants;
        for (qsizetype cut = 0; cut < qMin<qsizetype>(40, bytes.size()); ++cut)
            variants.append(bytes.left(cut));
        variants.append(bytes);
        if (const qsizetype at = bytes.indexOf("{\\rtf"); at >= 0 && rtf::looksLikeRtf(bytes))
            variants.append(QByteArray(bytes).insert(at + 5, "x"));
        for (const QByteArray &part : std::as_const(variants)) {
            QTextDocument document;
            const orvant::Status read = rtf::read(part, &document);
            failures += !read.ok();
            const orvant::Status checked = rtf::check(part);
            if (checked.ok() != read.ok() || checked.message() != read.message())
                QFAIL(qPrintable(
                    u"check differs from read: %1 (%2 bytes)"_s.arg(name).arg(part.size())));
            if (rtf::readRawText(part) != (read.ok() ? document.toRawText() : QString()))
                QFAIL(qPrintable(u"raw text differs: %1 (%2 bytes)"_s.arg(name).arg(part.size())));
        }
    }
    QVERIFY(failures > 50); // the spoilt openings do fail
}

void TestRtfTextPass::paragraphsAreTheDocumentsBlocks_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("withoutDocument");
    for (const auto &[name, bytes] : openings()) {
        // Tables and lists need a document; so does what is not RTF or does not read.
        const QByteArrayView needing[] = {
            "table",       "nested table", "list text",   "plain text",
            "empty",       "only a brace", "longer word", "word over 32 letters",
            "word after",  "NUL before",   "upper case",  "line break inside",
            "group before"};
        const bool needs = std::find(std::begin(needing), std::end(needing),
                                     QByteArrayView(name)) != std::end(needing);
        QTest::newRow(name) << bytes << !needs;
    }
    QTest::newRow("formats and pictures")
        << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Times;}}{\\colortbl ;\\red255"
                      "\\green0\\blue0;}\\pard\\qc\\sb120 a{\\b b}{\\i\\cf1 c}\\f1 d{\\pict"
                      "\\pngblip 89504e47}{\\pict\\pngblip 89504e47}\\par\\pard\\li720 e\\super f"
                      "\\nosupersub g\\par\\par}")
        << true;
}

// The paragraph pass gives exactly a document's blocks and fragments, or leaves the text to
// a document.
void TestRtfTextPass::paragraphsAreTheDocumentsBlocks() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, withoutDocument);
    bool read = false;
    const QString differs = paragraphsDiffer(bytes, &read);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QCOMPARE(read, withoutDocument);
}

// Every file, and what the writer makes of it (the form a base keeps its texts in).
void TestRtfTextPass::paragraphsOfFiles() {
    int read = 0, total = 0;
    for (const auto &[name, bytes] : samples()) {
        QTextDocument document;
        if (!rtf::looksLikeRtf(bytes) || !rtf::read(bytes, &document).ok())
            continue;
        QByteArray written;
        QVERIFY(rtf::write(document, &written).ok());
        for (const QByteArray &variant : {bytes, written}) {
            bool withoutDocument = false;
            const QString differs = paragraphsDiffer(variant, &withoutDocument);
            if (!differs.isEmpty())
                QFAIL(qPrintable(name + u": "_s + differs));
            // The writer gives the paragraphs the bytes it gives their document (where none is
            // empty: the mark of an empty one has the format the reader left there).
            QList<rtf::TextParagraph> paragraphs;
            QTextDocument again;
            QByteArray fromParagraphs, fromDocument;
            const auto empty = [](const rtf::TextParagraph &p) { return p.runs.isEmpty(); };
            if (rtf::readParagraphs(variant, &paragraphs) &&
                std::none_of(paragraphs.begin(), paragraphs.end(), empty) &&
                rtf::read(variant, &again).ok() &&
                (!rtf::write(paragraphs, again, &fromParagraphs).ok() ||
                 !rtf::write(again, &fromDocument).ok() || fromParagraphs != fromDocument))
                QFAIL(qPrintable(name + u": written otherwise"_s));
            read += withoutDocument;
            ++total;
        }
    }
    // Most texts have neither tables nor lists.
    QVERIFY2(read > total / 2, qPrintable(u"%1 of %2"_s.arg(read).arg(total)));
}

void TestRtfTextPass::plainParagraphs_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one line") << QByteArray("Just a line");
    QTest::newRow("Windows-1251") << QByteArray("\xc2\xee\xef\xf0\xee\xf1 \xb9 1");
    QTest::newRow("lines") << QByteArray("a\r\nb\rc\nd");
    QTest::newRow("empty lines") << QByteArray("\n\na\n\n");
    QTest::newRow("tabs and marks") << QByteArray("a\tb {c} \\d");
    QTest::newRow("control characters") << QByteArray("a\x01b\x7f", 4);
    QTest::newRow("NUL") << QByteArray("a\0b", 3);
}

// Plain text is saved as RTF without a document in the bytes its document gives.
void TestRtfTextPass::plainParagraphs() {
    QFETCH(QByteArray, bytes);
    QTextDocument document;
    QVERIFY(rtf::read(bytes, &document).ok());
    const QList<rtf::TextParagraph> paragraphs = rtf::plainParagraphs(bytes);
    QCOMPARE(paragraphs.size(), document.blockCount());
    QByteArray fromParagraphs, fromDocument;
    QVERIFY(rtf::write(paragraphs, QTextDocument(), &fromParagraphs).ok());
    QVERIFY(rtf::write(document, &fromDocument).ok());
    QCOMPARE(fromParagraphs, fromDocument);
}

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestRtfTextPass)
#include "tst_rtf_text_pass.moc"
