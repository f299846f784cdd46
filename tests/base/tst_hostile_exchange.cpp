// Hostile inputs of the exchange readers, writers and otbtool build, each generated, each run
// in a child process of its own (the probe, or otbtool) and measured there: processor time and
// peak memory of that child alone, within bounds far below what each fault once cost (hangs,
// gigabytes). A row also says what the child must answer: accepted or refused, and a phrase of
// its message or report.
//
// ORVANT_PROBE and ORVANT_OTBTOOL may name other builds of the two programs, so the same
// table can be measured against older code; every row prints its figures.

#include "tests/support/hostile_inputs.h"
#include "tests/support/measured_run.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

// An empty variable counts as unset, so the probe from this build's own tree is used.
QString probe() {
    const QString given = qEnvironmentVariable("ORVANT_PROBE");
    return given.isEmpty() ? QStringLiteral(ORVANT_BINARY_DIR "/tests/base/exchange_probe") : given;
}

QString otbtool() {
    const QString given = qEnvironmentVariable("ORVANT_OTBTOOL");
    return given.isEmpty() ? QStringLiteral(ORVANT_BINARY_DIR "/tools/otbtool") : given;
}

// True only when every byte was accepted. The file closes on return, so a child started afterwards
// reads it whole.
bool writeFile(const QString &name, const QByteArray &bytes) {
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A PNG of width × height black RGB pixels, made without drawing it: a few kilobytes per
// million pixels that decode to 4 bytes each.
QByteArray blackPng(int width, int height) {
    // A PNG chunk is length, type, data and checksum. The length counts the data alone, while the
    // checksum covers type and data, which is why body joins those two first. The type must have
    // four characters.
    const auto chunk = [](const char *type, const QByteArray &data) {
        QByteArray body = QByteArray(type, 4) + data;
        // This is the CRC-32 that PNG prescribes: it starts with all bits set and is inverted at
        // the end. Leaving out either step gives a checksum that decoders reject.
        quint32 crc = 0xffffffffu;
        for (const char c : body) {
            crc ^= quint8(c);
            // The subtraction gives all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in only for a set bit, without a branch.
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        crc ^= 0xffffffffu;
        // PNG stores its numbers with the high byte first: a length of 13 becomes 00 00 00 0D.
        const auto be = [](quint32 v) {
            QByteArray out(4, '\0');
            for (int i = 0; i < 4; ++i)
                out[i] = char(v >> (24 - 8 * i));
            return out;
        };
        return be(quint32(data.size())) + body + be(crc);
    };
    QByteArray header;
    for (quint32 v : {quint32(width), quint32(height)})
        for (int i = 0; i < 4; ++i)
            header += char(v >> (24 - 8 * i));
    // The three bytes after depth and colour type select the standard compression and filtering
    // and no interlacing. With the two 4-byte sizes they make up the 13 bytes IHDR must have.
    header += QByteArray::fromHex("0802000000"); // 8 bits, RGB
    // Each row is one filter byte, 0 for no filter, and three bytes per pixel. For 5600 × 5600
    // that is 5600 × 16801 = 94085600 bytes, built here in the test process and so not counted
    // against the child.
    const QByteArray rows(qsizetype(height) * (1 + qsizetype(width) * 3), '\0');
    const QByteArray zlib = qCompress(rows, 9).mid(4); // without Qt's length prefix
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", {});
}

QByteArray bmp(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The buffer writes straight into this array through a pointer, so the array is declared first
    // and outlives it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// The text goes in as it is. Callers with HTML pass it through escaped(), while the entity rows
// rely on "&a;" staying a live reference. Attached files belong inside questiontext, after its
// text.
QByteArray moodleQuestion(const QByteArray &text, const QByteArray &format = "html",
                          const QByteArray &files = {}) {
    return "<question type=\"multichoice\"><single>true</single><questiontext format=\"" + format +
           "\"><text>" + text + "</text>" + files +
           "</questiontext><answer fraction=\"100\"><text>a</text></answer><answer "
           "fraction=\"0\"><text>b</text></answer></question>\n";
}

// The doctype sits between the XML declaration and the root element, the only place XML allows it.
QByteArray moodle(const QByteArray &questions, const QByteArray &doctype = {}) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype + "<quiz>\n" + questions +
           "</quiz>\n";
}

// Turns "<p>" into "&lt;p&gt;", so the XML reader delivers the markup as character data of the
// text element instead of seeing child elements.
QByteArray escaped(const QByteArray &html) {
    return QString::fromUtf8(html).toHtmlEscaped().toUtf8();
}

// Repeats only the opening tag and never closes it, so with "<div>" every repetition lies one
// level deeper than the one before.
QByteArray nested(const char *open, int n) {
    return QByteArray(open).repeated(n);
}

// A data file that cannot be opened gives an empty array, which bounded() rejects before it starts
// a child; a row cannot pass on missing data.
QByteArray finding(const QString &name) {
    QFile file(QStringLiteral(ORVANT_TEST_DATA "/fuzz/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray json(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Gives the question two answers, so that the HTML is what decides whether a row is accepted.
QJsonObject htmlQuestion(const QString &html) {
    return {{u"html"_s, html},
            {u"answers"_s,
             QJsonArray{QJsonObject{{u"text"_s, u"a"_s}}, QJsonObject{{u"text"_s, u"b"_s}}}}};
}

QByteArray buildOf(const QJsonArray &questions) {
    return json({{u"questions"_s, questions}});
}

// One row: what to write into the folder (the input is the file "in" with the row's suffix),
// how to run it, and what must come of it within which bounds.
struct Case {
    const char *name;
    const char *mode;   // "import", "roundtrip" (the probe) or "build" (otbtool)
    const char *format; // gift, aiken, moodle, or json for build
    // Called only when its row runs, with the folder the input will lie in. It may create further
    // files there or beside it, and must return at least one byte.
    std::function<QByteArray(const QDir &)> input;
    // For build this is compared with exit code 0; for the probe it chooses between "status ok"
    // and "status failed" in the output.
    bool accepted;
    // An empty phrase asks for nothing beyond the accepted or refused answer.
    QString phrase; // in the output: message, report or otbtool's words
    // Scaled by BoundScale before use; the time after which the child is stopped is derived from
    // it too.
    double cpuSeconds;
    int peakMiB;
};

// The table is built once, on first use, and lives until the program ends, so references to its
// rows stay valid. Most inputs are functions that build their bytes on demand; otherwise the many
// inputs of 60 MB and more would all sit in memory together.
const std::vector<Case> &cases() {
    static const std::vector<Case> all = [] {
        // Makes a FIFO in the row's folder and returns its full path. Rows that name it relatively
        // ignore the result and write just "fifo". With no writer, whoever opens it for reading
        // gets stuck.
        const auto fifo = [](const QDir &dir) {
            const QString name = dir.filePath(u"fifo"_s);
            ::mkfifo(QFile::encodeName(name).constData(), 0600);
            return name;
        };
        // Compressed once here; the rows that use it capture copies that share the same bytes.
        const QByteArray bigPng = blackPng(5600, 5600); // 122 MB of pixels
        std::vector<Case> c;
        // Imported HTML loads nothing by itself.
        c.push_back({"gift: style sheet link to a FIFO", "import", "gift",
                     [=](const QDir &d) {
                         // "[html]" is GIFT's own marker that the text is HTML. A reader waiting
                         // on the FIFO would use hardly any processor time, so what catches it is
                         // the limit on elapsed time in bounded(), not the 2 seconds here.
                         return "[html]<link rel=\"stylesheet\" href=\"" + fifo(d).toUtf8() +
                                "\"><p>Q</p> {=a ~b}\n";
                     },
                     true, u"questions 1"_s, 2, 120});
        // Unlike a FIFO, /dev/zero never blocks and never ends, so loading it would show as
        // processor time and memory.
        c.push_back({"gift: @import of /dev/zero", "import", "gift",
                     [](const QDir &) {
                         return QByteArray("[html]<style>@import url(/dev/zero);</style><p>Q</p> "
                                           "{=a ~b}\n");
                     },
                     true, u"questions 1"_s, 2, 120});
        c.push_back({"gift: table background from a FIFO", "import", "gift",
                     [=](const QDir &d) {
                         return "[html]<table background=\"" + fifo(d).toUtf8() +
                                "\"><tr><td>Q</td></tr></table> {=a ~b}\n";
                     },
                     true, u"questions 1"_s, 2, 120});
        // Once the XML is unescaped the text looks like HTML again, although its format says plain
        // text. The row checks that this path opens nothing either.
        c.push_back({"moodle: plain_text with a style sheet link to a FIFO", "import", "moodle",
                     [=](const QDir &d) {
                         return moodle(moodleQuestion(escaped("<link rel=\"stylesheet\" href=\"" +
                                                              fifo(d).toUtf8() + "\">Q"),
                                                      "plain_text"));
                     },
                     true, u"questions 1"_s, 2, 120});
        c.push_back({"moodle: html @import of /dev/zero", "import", "moodle",
                     [](const QDir &) {
                         return moodle(moodleQuestion(
                             escaped("<style>@import url(\"/dev/zero\");</style><p>Q</p>")));
                     },
                     true, u"questions 1"_s, 2, 120});
        // The FIFO lies in the JSON's own folder, so its place is allowed and the refusal has to
        // come from its kind. The next row is refused for its place instead.
        c.push_back({"build: <img src> of a FIFO", "build", "json",
                     [=](const QDir &d) {
                         fifo(d);
                         return buildOf({htmlQuestion(u"<img src=\"fifo\">"_s)});
                     },
                     false, u"это не обычный файл"_s, 2, 120});
        c.push_back(
            {"build: <img src=/dev/zero>", "build", "json",
             [](const QDir &) { return buildOf({htmlQuestion(u"<img src=\"/dev/zero\">"_s)}); },
             false, u"вне папки"_s, 2, 120});
        c.push_back({"build: picture outside the JSON's folder", "build", "json",
                     [](const QDir &d) {
                         // The row's folder is a subfolder of the temporary directory, so this
                         // file lies outside the folder and is still removed with the directory.
                         // It is a valid picture, which leaves its place as the only ground for
                         // refusal.
                         writeFile(d.filePath(u"../outside.png"_s), blackPng(4, 4));
                         return buildOf({htmlQuestion(u"<img src=\"../outside.png\">"_s)});
                     },
                     false, u"вне папки"_s, 2, 120});
        // The link itself lies inside the folder, yet the expected phrase is the one for outside:
        // what counts is where the link leads.
        c.push_back({"build: symbolic link to /dev/zero", "build", "json",
                     [](const QDir &d) {
                         QFile::link(u"/dev/zero"_s, d.filePath(u"zero.png"_s));
                         return buildOf({htmlQuestion(u"<img src=\"zero.png\">"_s)});
                     },
                     false, u"вне папки"_s, 2, 120});
        c.push_back({"build: markdown picture of a FIFO", "build", "json",
                     [=](const QDir &d) {
                         fifo(d);
                         return buildOf({QJsonObject{
                             {u"markdown"_s, u"![x](fifo)"_s},
                             {u"answers"_s, QJsonArray{QJsonObject{{u"text"_s, u"a"_s}}}}}});
                     },
                     false, u"это не обычный файл"_s, 2, 120});
        // Accepted, unlike the picture rows: the style sheet is simply not loaded, so the FIFO it
        // names is no reason to refuse.
        c.push_back({"build: style sheet link to a FIFO", "build", "json",
                     [=](const QDir &d) {
                         fifo(d);
                         return buildOf(
                             {htmlQuestion(u"<link rel=\"stylesheet\" href=\"fifo\"><p>Q</p>"_s)});
                     },
                     true, QString(), 2, 120});
        // The accepted counterpart of the refusals above: a relative path into a subfolder stays
        // within the JSON's folder.
        c.push_back({"build: picture of a subfolder", "build", "json",
                     [](const QDir &d) {
                         QDir(d).mkdir(u"pictures"_s);
                         writeFile(d.filePath(u"pictures/dot.png"_s), blackPng(3, 2));
                         return buildOf({htmlQuestion(u"<img src=\"pictures/dot.png\">"_s)});
                     },
                     true, QString(), 2, 120});
        // 64000000 pixels at 4 bytes each would be about 244 MiB, more than the 200 allowed, so
        // the size has to be judged before the picture is decoded.
        c.push_back({"build: picture over the pixel limit", "build", "json",
                     [](const QDir &d) {
                         writeFile(d.filePath(u"huge.png"_s), blackPng(8000, 8000));
                         return buildOf({htmlQuestion(u"<img src=\"huge.png\">"_s)});
                     },
                     false, u"8000×8000"_s, 3, 200});

        // Entities expand to at most 4 times the file (64 KiB at least, 4 MiB at most).
        const QByteArray entity =
            "<!DOCTYPE quiz [<!ENTITY a \"" + QByteArray(4000, 'A') + "\">]>\n";
        // 30000 references of 3 bytes would expand to 120 million characters, while four times the
        // file is only about 376 KB.
        c.push_back({"moodle: 94 KB of references to a 4000-character entity", "import", "moodle",
                     [=](const QDir &) {
                         return moodle(moodleQuestion(QByteArray("&a;").repeated(30000)), entity);
                     },
                     false, u"сущности XML разворачиваются"_s, 2, 120});
        // Four times this file is about 3.6 MB, just below the 4 MiB ceiling, against 1.2 thousand
        // million characters of expansion.
        c.push_back({"moodle: 904 KB of references to a 4000-character entity", "import", "moodle",
                     [=](const QDir &) {
                         return moodle(moodleQuestion(QByteArray("&a;").repeated(300000)), entity);
                     },
                     false, u"сущности XML разворачиваются"_s, 2, 120});
        // Ten references make 40000 characters. The file is little over 4 KB, so four times its
        // size would be too small; it is the 64 KiB minimum that lets this one through.
        c.push_back({"moodle: entities within the limit", "import", "moodle",
                     [=](const QDir &) {
                         return moodle(moodleQuestion(QByteArray("&a;").repeated(10)), entity);
                     },
                     true, u"questions 1"_s, 2, 120});
        c.push_back({"moodle: the fuzzers' entity file", "roundtrip", "moodle",
                     [](const QDir &) { return finding(u"fuzz_moodle-crash-33eecd65005d5a"_s); },
                     false, u"сущности XML разворачиваются"_s, 2, 120});
        c.push_back({"moodle: nested entities", "import", "moodle",
                     [](const QDir &) {
                         QByteArray dtd = "<!DOCTYPE quiz [<!ENTITY e0 \"xxxxxxxxxx\">";
                         // Each entity refers ten times to the one before. With e0 of 10
                         // characters, e9 stands for 10 to the power of 10 characters, from a
                         // declaration block of well under a kilobyte.
                         for (int i = 1; i < 10; ++i)
                             dtd += "<!ENTITY e" + QByteArray::number(i) + " \"" +
                                    ("&e" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
                         return moodle(moodleQuestion("&e9;"), dtd + "]>\n");
                     },
                     false, u"Строка"_s, 2, 120});

        // Pictures stay encoded bytes.
        c.push_back({"moodle: 20 questions with a PNG of 122 MB of pixels", "import", "moodle",
                     [=](const QDir &) {
                         // Moodle refers to an attached file as @@PLUGINFILE@@ followed by its
                         // name, so the name here must match the one in the src attribute below.
                         const QByteArray file = "<file name=\"p.png\" encoding=\"base64\">" +
                                                 bigPng.toBase64() + "</file>";
                         // Each of the 20 questions carries its own copy of the encoded file.
                         // Decoded, one picture takes about 120 MiB, so keeping even three of them
                         // would pass the 250 MiB bound.
                         return moodle(moodleQuestion(escaped("<img src=\"@@PLUGINFILE@@/p.png\">"),
                                                      "html", file)
                                           .repeated(20));
                     },
                     true, u"questions 20"_s, 3, 250});
        c.push_back({"gift: 20 questions with a PNG of 122 MB of pixels", "import", "gift",
                     [=](const QDir &) {
                         return ("[html]<img src=\"data:image/png;base64," + bigPng.toBase64() +
                                 "\"> {=a ~b}\n\n")
                             .repeated(20);
                     },
                     true, u"questions 20"_s, 3, 250});
        // The picture goes in as BMP and has to survive a whole round trip: read, written out,
        // read again.
        c.push_back({"moodle: a BMP picture, stored as PNG", "roundtrip", "moodle",
                     [](const QDir &) {
                         const QByteArray file = "<file name=\"p.bmp\" encoding=\"base64\">" +
                                                 bmp(30, 20).toBase64() + "</file>";
                         return moodle(moodleQuestion(escaped("<img src=\"@@PLUGINFILE@@/p.bmp\">"),
                                                      "html", file));
                     },
                     true, u"reread ok 1"_s, 2, 120});

        // Attributes and DTD declarations are bounded before Qt's XML reader sees them.
        const auto attributes = [](int n) {
            // The names are numbered because XML forbids repeating an attribute on one element;
            // repeats would be refused for that and not for their number. Two attributes give
            // a0="1" a1="1", each with a leading space.
            QByteArray a;
            for (int i = 0; i < n; ++i)
                a += " a" + QByteArray::number(i) + "=\"1\"";
            return a;
        };
        c.push_back({"moodle: 100,000 attributes on one element", "import", "moodle",
                     [=](const QDir &) {
                         return moodle("<question type=\"category\"" + attributes(100000) + "/>" +
                                       moodleQuestion("Q"));
                     },
                     false, u"больше 64 атрибутов"_s, 2, 120});
        c.push_back({"moodle: 1,000,000 attributes on one element", "import", "moodle",
                     [=](const QDir &) { return moodle("<question" + attributes(1000000) + "/>"); },
                     false, u"больше 64 атрибутов"_s, 2, 150});
        // 63 generated attributes and "type" make exactly 64, the largest number accepted.
        c.push_back({"moodle: 64 attributes on one element", "import", "moodle",
                     [=](const QDir &) {
                         return moodle("<question type=\"category\"" + attributes(63) + "/>" +
                                       moodleQuestion("Q"));
                     },
                     true, u"questions 1"_s, 2, 120});
        c.push_back({"moodle: 200,000 <!ATTLIST> declarations", "import", "moodle",
                     [](const QDir &) {
                         QByteArray dtd = "<!DOCTYPE quiz [";
                         for (int i = 0; i < 200000; ++i)
                             dtd += "<!ATTLIST quiz a" + QByteArray::number(i) + " CDATA #IMPLIED>";
                         return moodle(moodleQuestion("Q"), dtd + "]>\n");
                     },
                     false, u"DTD"_s, 2, 150});

        // HTML depth and size are checked before any parse, names included.
        c.push_back({"gift: 30,000 nested <div>", "import", "gift",
                     [](const QDir &) { return "[html]" + nested("<div>", 30000) + " {=a ~b}\n"; },
                     false, u"вложены глубже 100"_s, 2, 120});
        c.push_back({"gift: 100,000 nested <div>", "import", "gift",
                     [](const QDir &) { return "[html]" + nested("<div>", 100000) + " {=a ~b}\n"; },
                     false, u"вложены глубже 100"_s, 2, 120});
        // The blank line ends the nested text before any answer block, which in GIFT makes it a
        // description. It is left out with a note, and the question after it is still imported; in
        // the rows above the same text belongs to the question and sinks it.
        c.push_back(
            {"gift: 100,000 nested <div> in a description", "import", "gift",
             [](const QDir &) { return "[html]" + nested("<div>", 100000) + "\n\nQ {=a ~b}\n"; },
             true, u"описание без ответов"_s, 2, 120});
        c.push_back({"gift: the fuzzers' slow file", "import", "gift",
                     [](const QDir &) { return finding(u"fuzz_gift-timeout-255e0c255d95"_s); },
                     false, u"вложены глубже 100"_s, 2, 120});
        c.push_back(
            {"moodle: 30,000 nested <div>", "import", "moodle",
             [](const QDir &) { return moodle(moodleQuestion(escaped(nested("<div>", 30000)))); },
             false, u"вложены глубже 100"_s, 2, 120});
        // The elements lie side by side at depth one, so the depth check passes and the limit on
        // their number has to catch them.
        c.push_back({"gift: 200,000 elements in one text", "import", "gift",
                     [](const QDir &) {
                         return "[html]" + QByteArray("<b>x</b>").repeated(200000) + " {=a ~b}\n";
                     },
                     false, u"элементов HTML"_s, 2, 120});

        // Tables nested within the HTML depth: every cell's text kept, saved no deeper than the
        // RTF reader reads and without a layout of the nesting (which doubled with each level).
        const auto tables = [](int depth) {
            // Each level adds a "t" and the centre holds "innermost", so finding that word in the
            // report shows that the deepest cell kept its text.
            return QByteArray("<table><tr><td>t").repeated(depth) + "innermost" +
                   QByteArray("</td></tr></table>").repeated(depth);
        };
        c.push_back({"gift: 20 nested tables", "import", "gift",
                     [=](const QDir &) { return "[html]" + tables(20) + " {=a ~b}\n"; }, true,
                     u"innermost"_s, 2, 120});
        // Each table level is three elements deep, so 33 levels reach 99 and stay within the depth
        // limit of 100; 34 would reach 102.
        c.push_back({"gift: 33 nested tables", "import", "gift",
                     [=](const QDir &) { return "[html]" + tables(33) + " {=a ~b}\n"; }, true,
                     u"innermost"_s, 2, 120});
        c.push_back({"moodle: 20 nested tables", "import", "moodle",
                     [=](const QDir &) { return moodle(moodleQuestion(escaped(tables(20)))); },
                     true, u"innermost"_s, 2, 120});
        c.push_back({"gift: 20 nested tables, exported and read back", "roundtrip", "gift",
                     [=](const QDir &) { return "[html]" + tables(20) + " {=a ~b}\n"; }, true,
                     u"reread ok 1"_s, 2, 120});
        c.push_back({"gift: a million <td>", "import", "gift",
                     [](const QDir &) {
                         return "[html]<table><tr>" + QByteArray("<td>x</td>").repeated(1000000) +
                                "</tr></table> {=a ~b}\n";
                     },
                     false, u"элементов HTML"_s, 2, 200});
        // 1000 rows of 30 cells, the accepted counterpart of the million cells above. The table
        // really is built here, hence the much wider bounds.
        c.push_back({"gift: 30,000 cells", "import", "gift",
                     [](const QDir &) {
                         // The parentheses make repeated(1000) cover the row tag with its 30
                         // cells. Rows are not closed, as HTML lets the next <tr> end the previous
                         // one.
                         return "[html]<table>" +
                                ("<tr>" + QByteArray("<td>x</td>").repeated(30)).repeated(1000) +
                                "</table> {=a ~b}\n";
                     },
                     true, u"questions 1"_s, 10, 400});

        // Questions are counted before they are built; texts are kept as bytes.
        c.push_back({"gift: 600 KB of tiny questions", "import", "gift",
                     [](const QDir &) { return QByteArray("Q{=a~b}\n\n").repeated(66000); }, true,
                     u"questions 66000"_s, 8, 350});
        // One more than the 100000 allowed, the smallest number that must be refused.
        c.push_back({"gift: 100,001 questions", "import", "gift",
                     [](const QDir &) { return QByteArray("Q{=a~b}\n\n").repeated(100001); }, false,
                     u"больше 100000 вопросов"_s, 2, 150});
        // The 16 bytes left off make room for the four around the run, so the file stays under 64
        // MiB. Too many answers cost only this question: the import as a whole still ends with
        // "status ok".
        c.push_back(
            {"gift: 64 MiB of '~'", "import", "gift",
             [](const QDir &) { return "Q{" + QByteArray(64 * 1024 * 1024 - 16, '~') + "}\n"; },
             true, u"больше 256 ответов"_s, 8, 800});
        c.push_back({"gift: 64 MiB of empty lines", "import", "gift",
                     [](const QDir &) { return QByteArray(64 * 1024 * 1024 - 16, '\n'); }, false,
                     u"нет ни одного вопроса"_s, 10, 800});
        c.push_back({"aiken: 100,001 questions", "import", "aiken",
                     [](const QDir &) {
                         return QByteArray("Q\nA. a\nB. b\nANSWER: A\n\n").repeated(100001);
                     },
                     false, u"больше 100000 вопросов"_s, 2, 200});
        // Two bytes per line times 32 Mi less 8 is again 64 MiB less 16. No line is an answer
        // line, so the reader goes through all of it without completing a question.
        c.push_back({"aiken: 64 MiB of one-letter lines", "import", "aiken",
                     [](const QDir &) { return QByteArray("a\n").repeated(32 * 1024 * 1024 - 8); },
                     false, u"нет строки «ANSWER: X»"_s, 8, 800});
        c.push_back({"aiken: 20 million broken questions", "import", "aiken",
                     [](const QDir &) { return QByteArray("x\n\n").repeated(20000000); }, false,
                     u"нет строки «ANSWER: X»"_s, 10, 800});
        // The same bytes as in the Aiken row above. In GIFT each "x" is a description and counts
        // towards the limit on questions, so the import stops there instead of reading on.
        c.push_back({"gift: 20 million descriptions", "import", "gift",
                     [](const QDir &) { return QByteArray("x\n\n").repeated(20000000); }, false,
                     u"больше 100000 вопросов"_s, 8, 800});
        // Below the limit on questions, so the import succeeds, but the report must stop listing
        // the descriptions after a while and say so.
        c.push_back(
            {"gift: 90,000 descriptions and a question", "import", "gift",
             [](const QDir &) { return QByteArray("x\n\n").repeated(90000) + "Q {=a ~b}\n"; }, true,
             u"дальше они не перечисляются"_s, 4, 200});
        c.push_back({"moodle: 100,001 questions", "import", "moodle",
                     [](const QDir &) {
                         return moodle(
                             QByteArray("<question type=\"multichoice\"/>\n").repeated(100001));
                     },
                     false, u"больше 100000 вопросов"_s, 2, 150});
        // All the elements sit in a single question, so the limit on questions does not apply and
        // the one on XML elements must.
        c.push_back({"moodle: 1,000,000 elements in one question", "import", "moodle",
                     [](const QDir &) {
                         return moodle("<question type=\"multichoice\">" +
                                       QByteArray("<a/>").repeated(1000000) + "</question>");
                     },
                     false, u"элементов XML"_s, 2, 150});

        // otbtool build: the import limits.
        c.push_back({"build: 1,000,000 answers", "build", "json",
                     [](const QDir &) {
                         QByteArray answers = QByteArray("{\"text\":\"a\"},").repeated(1000000);
                         // Every repetition ends in a comma and JSON allows none before the
                         // closing bracket. Left in, the file would be refused as malformed
                         // instead of for its number of answers.
                         answers.chop(1);
                         return "{\"questions\":[{\"text\":\"Q\",\"answers\":[" + answers + "]}]}";
                     },
                     false, u"больше 256 ответов"_s, 4, 400});
        c.push_back({"build: 200,000 questions", "build", "json",
                     [](const QDir &) {
                         QByteArray q =
                             QByteArray("{\"text\":\"Q\",\"answers\":[{\"text\":\"a\"}]},")
                                 .repeated(200000);
                         q.chop(1);
                         return "{\"questions\":[" + q + "]}";
                     },
                     false, u"больше 100000 вопросов"_s, 4, 400});
        // Exactly at the limit and therefore accepted, with everything built and saved, which is
        // why this row may take 15 seconds.
        c.push_back({"build: 100,000 questions", "build", "json",
                     [](const QDir &) {
                         QByteArray q = QByteArray("{\"text\":\"Q\",\"answers\":[{\"text\":\"a\"},"
                                                   "{\"text\":\"b\"}]},")
                                            .repeated(100000);
                         q.chop(1);
                         return "{\"questions\":[" + q + "]}";
                     },
                     true, QString(), 15, 400});

        // Round trips: what we write we read back, or the export says what it left out.
        c.push_back({"aiken: a question of U+FEFF only", "roundtrip", "aiken",
                     [](const QDir &) { return finding(u"fuzz_aiken-crash-39d2d785870a34"_s); },
                     true, u"reread ok 1"_s, 2, 120});
        // Carriage returns end lines: the question ends before its options.
        c.push_back({"aiken: U+FEFF after carriage returns", "roundtrip", "aiken",
                     [](const QDir &) { return finding(u"fuzz_aiken-crash-dea9a78621de33"_s); },
                     false, u"нет строки «ANSWER: X»"_s, 2, 120});
        // The three bytes are U+FEFF in UTF-8. After the blank line they no longer stand at the
        // start of the file, where they would be a byte order mark, so they are the question's
        // whole text and must come back from the round trip.
        c.push_back(
            {"aiken: U+FEFF question after a blank line", "roundtrip", "aiken",
             [](const QDir &) { return QByteArray("\n\xEF\xBB\xBF\nA. a\nB. b\nANSWER: B\n"); },
             true, u"reread ok 1"_s, 2, 120});
        // Because the doctype names an external DTD, XML does not treat the undeclared entity as a
        // fatal error: it might be declared there. The import goes on and names the entity in its
        // report.
        c.push_back({"moodle: undeclared entity", "import", "moodle",
                     [](const QDir &) {
                         return moodle(moodleQuestion("Q &nope;"),
                                       "<!DOCTYPE quiz SYSTEM \"quiz.dtd\">\n");
                     },
                     true, u"необъявленные сущности XML (&nope;)"_s, 2, 120});
        return c;
    }();
    return all;
}

// Rounds to whole units for messages only, 122880 giving "120"; the bounds are compared in KiB.
QString megabytes(qint64 kib) {
    return QString::number(double(kib) / 1024, 'f', 0);
}

} // namespace

// QtTest calls initTestCase() once before the first row, then bounded() once for each row
// bounded_data() adds.
class TestHostileExchange : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void bounded_data();
    void bounded();
};

void TestHostileExchange::initTestCase() {
#ifdef ORVANT_SANITIZED
    // AddressSanitizer keeps 256 MB of freed memory by default; what a child takes should be
    // what our code holds, not what the sanitizer delays giving back.
    QByteArray options = qgetenv("ASAN_OPTIONS");
    // Options already set are kept and the new one is appended after a colon, the separator of
    // that list; with none set there is no leading colon.
    options += (options.isEmpty() ? "" : ":") + QByteArray("quarantine_size_mb=16");
    // The sanitizer in this process read its options at startup, so the change matters to the
    // children, which inherit the environment.
    qputenv("ASAN_OPTIONS", options);
#endif
}

void TestHostileExchange::bounded_data() {
    // Only the index goes through QtTest, since a Case column would need its type registered.
    // bounded() looks the row up again in the same unchanging table.
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < cases().size(); ++i)
        QTest::newRow(cases()[i].name) << int(i);
}

void TestHostileExchange::bounded() {
    QFETCH(int, index);
    const Case &row = cases()[size_t(index)];
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The mode decides both which program runs and how its answer is read below.
    const bool build = qstrcmp(row.mode, "build") == 0;
    // The input lies in a folder of its own, so that a row can put files beside and outside it.
    QVERIFY(QDir(dir.path()).mkdir(u"in"_s));
    QDir folder(dir.filePath(u"in"_s));
    const QString input = folder.filePath(u"in."_s + QLatin1String(row.format));
    // The folder must exist by now, because this call may put FIFOs, links or pictures into it;
    // the input itself is written only afterwards.
    const QByteArray bytes = row.input(folder);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(writeFile(input, bytes));

    const double cpuBound = row.cpuSeconds * hostile::BoundScale;
    // The child's peak is reported in KiB, so the row's MiB are multiplied by 1024: 120 becomes
    // 122880 before scaling.
    const qint64 peakBound = qint64(row.peakMiB) * 1024 * hostile::BoundScale;
#ifdef ORVANT_SANITIZED
    // AddressSanitizer reserves far more address space than it uses, so a child under it could not
    // run within a limit of 4 GiB.
    const qint64 addressLimit = 0;
#else
    // The LL suffix keeps the product, 4294967296, from overflowing int.
    const qint64 addressLimit = 4LL * 1024 * 1024 * 1024;
#endif
    // The elapsed time allowed is four times the processor bound but at least 30 seconds: with a
    // scale of 1, a 2-second row gets 30 and a 15-second row gets 60. This is what ends a child
    // that merely waits.
    const MeasuredRun run =
        build ? runMeasured(otbtool(), {u"build"_s, input, folder.filePath(u"out.otb"_s)},
                            std::max(30.0, 4 * cpuBound), addressLimit)
              : runMeasured(probe(), {QLatin1String(row.mode), QLatin1String(row.format), input},
                            std::max(30.0, 4 * cpuBound), addressLimit);
    // Printed before any check, because a failing check returns from the test and the figures are
    // needed most then.
    qInfo("%s: %s, %.2f s, %s MB, %s", row.name,
          run.finished ? qPrintable(u"exit %1"_s.arg(run.exitCode)) : "killed after the time",
          run.cpuSeconds, qPrintable(megabytes(run.peakKiB)),
          run.signal ? qPrintable(u"signal %1"_s.arg(run.signal)) : "");
    const QString said = run.out + run.err;
    // How the child ended is checked first: after a timeout or a signal, its exit code and output
    // say nothing about accepting or refusing.
    QVERIFY2(run.finished, qPrintable(u"ran over %1 s"_s.arg(run.wallSeconds)));
    QVERIFY2(run.signal == 0, qPrintable(said.right(2000)));
    if (build) {
        QCOMPARE(run.exitCode == 0, row.accepted);
        // A refusal must be exit code 1 exactly; any other nonzero code fails even where a refusal
        // is expected.
        QVERIFY2(row.accepted || run.exitCode == 1, qPrintable(said));
    } else {
        // The probe exits with 0 for refused input too, so the exit code only shows that it ran to
        // its end, and the verdict is read from the status in its output.
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(said.contains(row.accepted ? u"status ok"_s : u"status failed"_s),
                 qPrintable(said.left(2000)));
    }
    QVERIFY2(row.phrase.isEmpty() || said.contains(row.phrase), qPrintable(said.left(2000)));
    // The bounds come last, so a wrong answer is reported as such even when the child was also too
    // slow or too large.
    QVERIFY2(run.cpuSeconds <= cpuBound, qPrintable(u"%1 s"_s.arg(run.cpuSeconds)));
    QVERIFY2(run.peakKiB <= peakBound, qPrintable(megabytes(run.peakKiB) + u" MB"_s));
}

} // namespace orvant::testing

// No GUI application is created: the test only makes files and runs children, and the QImage used
// in bmp() works without one.
QTEST_GUILESS_MAIN(orvant::testing::TestHostileExchange)
#include "tst_hostile_exchange.moc"
