// The question-base model and its file: header layout, records, broken files, saving.

#include "base/base_check.h"
#include "base/base_file.h"
#include "tests/base/base_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(orvant::Status::Code)

namespace orvant::testing {

using namespace Qt::StringLiterals;
using namespace fixture;

namespace {

// A three-question file, record by record: texts, help fields, a RightAnswer that names no
// answer.
QList<QByteArray> threeQuestionPieces() {
    HeaderFields h;
    h.baseName = u"База"_s;
    h.ballSys = 5;
    h.usedQuests = 3;
    return {header(h),
            question(u"Первый"_s, 1),
            answer(u"А"_s, u"раз"_s, u"описание"_s),
            answer(u"Б"_s),
            question(u"Второй"_s),
            answer(u"В"_s),
            question(u"Третий"_s, 9),
            answer(u"Г"_s, {}, u"д"_s),
            answer(u"Е"_s)};
}

QByteArray threeQuestions() {
    return threeQuestionPieces().join();
}

QByteArray helpRaw(const ShortString<64> &s) {
    return QByteArray(reinterpret_cast<const char *>(s.raw.data()), int(s.raw.size()));
}

} // namespace

class tst_BaseFile : public QObject {
    Q_OBJECT

private slots:
    void headerLayout();
    void headerLengthBytes_data();
    void headerLengthBytes();
    void shortStrings();
    void records_data();
    void records();
    void spoiltRtf_data();
    void spoiltRtf();
    void prefixSweep();
    void saveLayout();
    void bareHeader();
    void roundTrip();
    void richEditFile();
    void files();
    void onlyRegularFiles_data();
    void onlyRegularFiles();
    void failedWriteKeepsOldFile();
    void failuresExplained_data();
    void failuresExplained();
    void realFailuresExplained();
    void saveIntoFolderWithoutNewFiles();
    void storedTextsWrittenAsGiven();
    void imageBuiltQuestionByQuestion();
    void saveKeepsOwnerAndMode_data();
    void saveKeepsOwnerAndMode();
    void saveKeepsHardLinks();
};

// Every field at its offset, little-endian and signed; filler and bytes behind the characters
// survive a read and a write.
void tst_BaseFile::headerLayout() {
    QByteArray raw(TBaseHeader::Size, '\0');
    for (int i = 0; i < raw.size(); ++i)
        raw[i] = char(0x30 + i % 64); // no field is left at zero
    raw[0] = 3;                       // BaseName "012" ... at offsets 1..3
    raw[129] = 0;
    raw[258] = char(128);
    raw[387] = 1;
    raw[516] = 2;
    const auto put = [&](int at, std::int32_t v) { raw.replace(at, 4, le32(v)); };
    put(648, 0x01020304);
    put(652, -2);
    put(656, 59);
    put(660, 254);
    put(664, 0);
    put(668, 0x7fffffff);
    raw[672] = 2;

    const TBaseHeader h = TBaseHeader::fromBytes(raw.constData());
    QCOMPARE(h.BaseName.bytes(), raw.mid(1, 3));
    QCOMPARE(h.Description.length(), 0);
    QCOMPARE(h.CreatorName.bytes(), raw.mid(259, 128));
    QCOMPARE(h.Version.bytes(), raw.mid(388, 1));
    QCOMPARE(h.HelpFileName.bytes(), raw.mid(517, 2));
    QCOMPARE(h.BallSys, 0x01020304);
    QCOMPARE(h.ValidBall, -2);
    QCOMPARE(h.TimeAllSec, 59);
    QCOMPARE(h.TimeAllMin, 254);
    QCOMPARE(h.TimeOne, 0);
    QCOMPARE(h.UsedQuestsNum, 0x7fffffff);
    QCOMPARE(int(h.Shuffle), 2);
    QVERIFY(h.shuffled());
    QCOMPARE(h.toBytes(), raw);

    BaseDocument document;
    QCOMPARE(document.Header.toBytes(), QByteArray(TBaseHeader::Size, '\0'));
    QVERIFY(loadBaseFromBytes(raw, document));
    QCOMPARE(document.Header.toBytes(), raw);
    QVERIFY(document.Base.empty());
}

void tst_BaseFile::headerLengthBytes_data() {
    QTest::addColumn<int>("lengthByte");
    QTest::addColumn<int>("headerLength");
    QTest::addColumn<int>("helpLength");
    QTest::newRow("63") << 63 << 63 << 63;
    QTest::newRow("64") << 64 << 64 << 63;
    QTest::newRow("128") << 128 << 128 << 63;
    QTest::newRow("200") << 200 << 128 << 63;
    QTest::newRow("255") << 255 << 128 << 63;
}

// Length bytes above capacity are lowered: 128 in the header, 63 in the file's help fields.
void tst_BaseFile::headerLengthBytes() {
    QFETCH(int, lengthByte);
    QFETCH(int, headerLength);
    QFETCH(int, helpLength);
    QByteArray chars;
    for (int i = 0; i < 200; ++i)
        chars.append(char(0xC0 + i % 64)); // А..я
    QByteArray image = header();
    image.replace(0, 129, shortField(129, chars, lengthByte));
    image += record(2, 0, QByteArray(128, 'x')); // dropped: no question before it
    image += question(u"?"_s);
    image += record(2, 1, shortField(64, chars, lengthByte) + shortField(64, {}, lengthByte) + "a");

    BaseDocument document;
    QVERIFY(loadBaseFromBytes(image, document));
    QCOMPARE(int(document.Header.BaseName.raw[0]), headerLength);
    QCOMPARE(document.Header.BaseName.toString(), decode1251(chars.left(headerLength)));
    QCOMPARE(int(document.Base.size()), 1);
    QCOMPARE(int(document.Base[0].Answers.size()), 1);
    const TAnswer &a = document.Base[0].Answers[0];
    QCOMPARE(a.HelpSection.toString(), decode1251(chars.left(helpLength)));
    QCOMPARE(a.HelpDescription.length(), helpLength);
    QCOMPARE(a.Answer.plainText(), u"a"_s);
}

void tst_BaseFile::shortStrings() {
    ShortString<128> s;
    s.raw.fill(0xEE);
    s.setString(u"Ёж и € №"_s);
    QCOMPARE(s.bytes(), QByteArray("\xA8\xE6 \xE8 \x88 \xB9"));
    QCOMPARE(int(s.raw[9]), 0xEE); // bytes behind the characters keep their values
    QCOMPARE(s.toString(), u"Ёж и € №"_s);

    s.setString(QString(200, u'ф'));
    QCOMPARE(s.length(), 128);
    QCOMPARE(s.toString(), QString(128, u'ф'));

    ShortString<64> help;
    help.setString(u"中😀x"_s); // one '?' per character the code page lacks
    QCOMPARE(help.toString(), u"??x"_s);
    QVERIFY(!fits1251(u"中"_s));
    QVERIFY(fits1251(u"Привет, «мир» — ґ"_s));

    // Every byte decodes and encodes back to itself.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    QCOMPARE(encode1251(decode1251(all)), all);
}

void tst_BaseFile::records_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("error");  // empty: loads
    QTest::addColumn<QString>("result"); // describe() of the loaded base

    HeaderFields fields;
    fields.baseName = u"Б"_s;
    const QByteArray h = header(fields);
    const QByteArray q = question(u"Вопрос"_s, 1);
    const QByteArray a = answer(u"Ответ"_s, u"раздел"_s, u"описание"_s);
    const QString readError = u"Stream read error"_s;

    QTest::newRow("two questions")
        << h + q + a + a + question(u"Ещё"_s) + answer(u"Да"_s) << QString()
        << u"Б|r1 Вопрос [Ответ (раздел/описание),Ответ "
           u"(раздел/описание),];r0 Ещё [Да (/),];"_s;
    QTest::newRow("header only") << h << QString() << u"Б|"_s;
    QTest::newRow("tag 7 consumes 5 bytes") << h + q + record(7, 1000, {}) + a << QString()
                                            << u"Б|r1 Вопрос [Ответ (раздел/описание),];"_s;
    QTest::newRow("tag 0 and 255 at the end")
        << h + q + a + record(0, -1, {}) + record(255, 2000000000, {}) << QString()
        << u"Б|r1 Вопрос [Ответ (раздел/описание),];"_s;
    QTest::newRow("L = 0") << h + record(1, 0, "\x02") + a << QString()
                           << u"Б|r2  [Ответ (раздел/описание),];"_s;
    QTest::newRow("answer before any question")
        << h + a + q + a << QString() << u"Б|r1 Вопрос [Ответ (раздел/описание),];"_s;
    QTest::newRow("question without answers") << h + q + q + a << QString()
                                              << u"Б|r1 Вопрос [];r1 Вопрос [Ответ "
                                                 u"(раздел/описание),];"_s;

    QByteArray pastEnd = h + q + q;
    pastEnd.replace(pastEnd.size() - q.size() + 1, 4, le32(q.size() - 6 + 1));
    QTest::newRow("L one byte past the end") << pastEnd << readError << QString();
    QByteArray answerPastEnd = h + q + a;
    answerPastEnd.chop(1);
    QTest::newRow("answer text cut") << answerPastEnd << readError << QString();
    QTest::newRow("answer help fields cut") << h + q + a.left(100) << readError << QString();
    QTest::newRow("negative L") << h + record(1, -1, QByteArray("\0ab", 3)) << readError
                                << QString();
    QTest::newRow("negative L, answer")
        << h + q + record(2, -128, QByteArray(200, 'x')) << readError << QString();
    QTest::newRow("L = 2,000,000,000")
        << h + record(1, 2000000000, QByteArray(16, 'x')) << readError << QString();
    QTest::newRow("L = INT_MAX, answer")
        << h + q + record(2, 0x7fffffff, QByteArray(200, 'x')) << readError << QString();
    QTest::newRow("record head cut")
        << h + q + a + QByteArray("\x01\0\0", 3) << readError << QString();
    QTest::newRow("tag 7 cut") << h + q + QByteArray("\x07\0\0\0", 4) << readError << QString();
    QTest::newRow("300 bytes") << h.left(300) << readError << QString();
    QTest::newRow("675 bytes") << h.left(675) << readError << QString();
    QTest::newRow("empty file") << QByteArray() << readError << QString();
}

// A file loads completely or not at all: on failure the open base stays exactly as it was.
void tst_BaseFile::records() {
    QFETCH(QByteArray, image);
    QFETCH(QString, error);
    QFETCH(QString, result);

    BaseDocument document;
    fillOpenBase(document);
    const QByteArray before = snapshot(document);
    const Status status = loadBaseFromBytes(image, document);
    QCOMPARE(status.message(), error);
    if (status)
        QCOMPARE(describe(document), result);
    else
        QCOMPARE(snapshot(document), before);
}

// A text the reader refuses fails the whole file, and the report names the text. RTF whose
// opening was damaged loads as plain text (as any text that is not RTF), but the check names
// it: shown, it would be RTF codes. Plain texts with a backslash or braces are no damage.
void tst_BaseFile::spoiltRtf_data() {
    QTest::addColumn<QString>("questionText");
    QTest::addColumn<QString>("answerText");
    QTest::addColumn<bool>("loads");
    // In the failure report when it does not load; else in an error of checkBase; empty: none.
    QTest::addColumn<QString>("problem");
    const QString rtf =
        u"{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Текст\\par}"_s;
    QTest::newRow("good RTF") << rtf << rtf << true << QString();
    QTest::newRow("plain text with a backslash")
        << u"Путь C:\\Windows\\system32 {в скобках}"_s << u"Ответ"_s << true << QString();
    QTest::newRow("plain text") << u"Сколько будет 2+2?"_s << u"4"_s << true << QString();
    QTest::newRow("opening the reader refuses")
        << QString(rtf).replace(u"\\rtf1"_s, u"\\rtfx1"_s) << rtf << false << u"(вопрос 1)"_s;
    QTest::newRow("answer the reader refuses")
        << rtf << u"{\\rtfbogus x}"_s << false << u"(вопрос 1, ответ 2)"_s;
    const QString damagedQuestion =
        u"вопрос 1: текст вопроса повреждён (испорчено начало RTF), вместо него видны коды RTF."_s;
    QTest::newRow("a byte before the opening") << u"x"_s + rtf << rtf << true << damagedQuestion;
    QTest::newRow("opening brace lost") << rtf.mid(1) << rtf << true << damagedQuestion;
    QTest::newRow("\\rtf1 broken by a space")
        << QString(rtf).replace(u"\\rtf1"_s, u"\\rt f1"_s) << rtf << true << damagedQuestion;
    QTest::newRow("\\rtf1 overwritten")
        << QString(rtf).replace(u"\\rtf1"_s, u"\\xyz1"_s) << rtf << true << damagedQuestion;
    QTest::newRow("answer damaged")
        << rtf << u"x"_s + rtf << true
        << u"вопрос 1: текст ответа 2 повреждён (испорчено начало RTF), вместо него видны коды "
           u"RTF."_s;
}

void tst_BaseFile::spoiltRtf() {
    QFETCH(QString, questionText);
    QFETCH(QString, answerText);
    QFETCH(bool, loads);
    QFETCH(QString, problem);
    HeaderFields fields;
    fields.ballSys = 5;
    fields.validBall = 3;
    fields.usedQuests = 2;
    const QByteArray image = header(fields) + question(questionText) + answer(u"Да"_s) +
                             answer(answerText) + question(u"Второй"_s) + answer(u"a"_s) +
                             answer(u"b"_s);
    BaseDocument document;
    fillOpenBase(document);
    const QByteArray before = snapshot(document);
    const Status status = loadBaseFromBytes(image, document);
    QCOMPARE(status.ok(), loads);
    if (!loads) {
        QCOMPARE(status.message(), u"Failed to Load Stream"_s);
        QCOMPARE(status.code(), Status::Code::BadText);
        QVERIFY2(failureReport(status).contains(problem), qPrintable(failureReport(status)));
        QCOMPARE(snapshot(document), before);
        return;
    }
    QStringList errors;
    for (const BaseProblem &p : checkBase(document))
        errors << p.text;
    QCOMPARE(errors, problem.isEmpty() ? QStringList() : QStringList{problem});
}

void tst_BaseFile::prefixSweep() {
    QList<QByteArray> pieces = threeQuestionPieces();
    pieces << record(9, 5, {});
    QList<qsizetype> boundaries;
    QByteArray image;
    for (const QByteArray &piece : pieces) {
        image += piece;
        boundaries << image.size();
    }

    BaseDocument document;
    fillOpenBase(document);
    const QByteArray before = snapshot(document);
    for (qsizetype n = 0; n <= image.size(); ++n) {
        const Status status = loadBaseFromBytes(image.left(n), document);
        if (boundaries.contains(n)) {
            QVERIFY2(status, qPrintable(QString::number(n)));
            document = BaseDocument();
            fillOpenBase(document);
        } else {
            QCOMPARE(status.message(), u"Stream read error"_s);
            QCOMPARE(snapshot(document), before);
        }
    }
    QCOMPARE(int(document.Base.size()), 2);
}

// The image: the header's 676 bytes as they lie in memory, questions without answers left out,
// RightAnswer unchanged, help fields cut to 63, each L the size of what the holder saves.
void tst_BaseFile::saveLayout() {
    BaseDocument document;
    document.Header.BaseName.raw.fill(0x55);
    document.Header.BaseName.setString(u"Имя"_s);
    document.Header.Filler1 = {1, 2, 3};
    document.Header.UsedQuestsNum = 7;
    document.Header.Shuffle = 2;
    const QString sixtyFour(64, u'ж');
    for (int q = 0; q < 3; ++q) {
        TDataBase &quest = document.Base.emplace_back();
        quest.Quest.document()->setPlainText(u"Вопрос %1"_s.arg(q));
        quest.RightAnswer = q == 2 ? 200 : 1;
        if (q == 1)
            continue; // no answers
        for (int a = 0; a < 2; ++a) {
            TAnswer &ans = quest.Answers.emplace_back();
            ans.Answer.document()->setPlainText(u"Ответ %1"_s.arg(a));
            ans.HelpSection.setString(sixtyFour);
            ans.HelpDescription.setString(u"описание"_s);
        }
    }

    QByteArray image;
    QVERIFY(saveBaseToBytes(document, &image));
    QCOMPARE(image.left(TBaseHeader::Size), document.Header.toBytes());

    QByteArray expected = document.Header.toBytes();
    for (const TDataBase &quest : document.Base) {
        if (quest.Answers.empty())
            continue;
        QByteArray text;
        QVERIFY(quest.Quest.save(&text));
        expected += record(1, std::int32_t(text.size()), char(quest.RightAnswer) + text);
        for (const TAnswer &a : quest.Answers) {
            QByteArray answerText;
            QVERIFY(a.Answer.save(&answerText));
            const QByteArray section = helpRaw(a.HelpSection);
            QCOMPARE(section.at(0), char(64));
            const QByteArray fields =
                char(63) + section.mid(1, 63) + helpRaw(a.HelpDescription).left(64);
            expected += record(2, std::int32_t(answerText.size()), fields + answerText);
        }
    }
    QCOMPARE(image, expected);

    QByteArray untouched = "keep";
    BaseDocument empty;
    QVERIFY(saveBaseToBytes(empty, &untouched));
    QCOMPARE(untouched, QByteArray(TBaseHeader::Size, '\0'));
}

void tst_BaseFile::bareHeader() {
    BaseDocument document;
    document.Header.BaseName.setString(u"Пустая"_s);
    document.Base.emplace_back();
    document.Base.emplace_back().Quest.document()->setPlainText(u"без ответов"_s);
    QByteArray image;
    QVERIFY(saveBaseToBytes(document, &image));
    QCOMPARE(image, document.Header.toBytes());

    fillOpenBase(document);
    QVERIFY(loadBaseFromBytes(image, document));
    QVERIFY(document.Base.empty());
    QCOMPARE(document.Header.BaseName.toString(), u"Пустая"_s);
}

// Read, write, read: the same header block, records, help fields and texts.
void tst_BaseFile::roundTrip() {
    if (!holdersRoundTrip())
        QSKIP("the holder does not yet read back the RTF it writes");
    QByteArray image = threeQuestions();
    image[645] = 'f'; // filler
    image[200] = 'z'; // behind Description's characters
    BaseDocument first;
    QVERIFY(loadBaseFromBytes(image, first));
    QByteArray written;
    QVERIFY(saveBaseToBytes(first, &written));
    QCOMPARE(written.left(TBaseHeader::Size), image.left(TBaseHeader::Size));

    BaseDocument second;
    QVERIFY(loadBaseFromBytes(written, second));
    QCOMPARE(describe(second), describe(first));
    QCOMPARE(snapshot(second), snapshot(first));
    QCOMPARE(int(second.Base[2].RightAnswer), 9);

    QByteArray again;
    QVERIFY(saveBaseToBytes(second, &again));
    QCOMPARE(again, written); // the writer is deterministic
}

// A base whose texts are RTF as a Windows rich-edit control writes it (\'hh Cyrillic, CR LF,
// a trailing NUL) opens with its texts; saved and opened again it keeps everything but the
// RTF bytes.
void tst_BaseFile::richEditFile() {
    if (!holdersRoundTrip())
        QSKIP("the holder does not yet read back the RTF it writes");
    const QString name = QStringLiteral(ORVANT_TEST_DATA "/base/richedit_base.otb");
    BaseDocument document;
    QVERIFY(LoadBase(name, document));
    const QString expected = u"Проверочная база|r1 Что измеряют в ньютонах? [Массу (mass/Масса "
                             u"тела),Силу (force/Сила),];r0 Единица работы — это… [джоуль (/),ватт "
                             u"(/),];"_s;
    QCOMPARE(describe(document), expected);
    const TBaseHeader &h = document.Header;
    QCOMPARE(h.Description.toString(), u"Механика"_s);
    QCOMPARE(h.HelpFileName.toString(), u"mech.hlp"_s);
    QCOMPARE(QList<int>({h.BallSys, h.ValidBall, h.TimeAllSec, h.TimeAllMin, h.TimeOne,
                         h.UsedQuestsNum, h.Shuffle}),
             QList<int>({5, 3, 30, 10, 60, 2, 1}));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(u"copy.otb"_s);
    QVERIFY(SaveBase(copy, document));
    BaseDocument back;
    QVERIFY(LoadBase(copy, back));
    QCOMPARE(describe(back), expected);
    QFile original(name);
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(back.Header.toBytes(), original.read(TBaseHeader::Size)); // filler bytes kept
}

void tst_BaseFile::files() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    BaseDocument document;
    fillOpenBase(document);
    const QByteArray before = snapshot(document);

    const QString missing = dir.filePath(u"нет такой.otb"_s);
    QCOMPARE(LoadBase(missing, document).message(), u"Cannot open file "_s + missing);
    QCOMPARE(LoadBase(u"relative/none.otb"_s, document).message(),
             u"Cannot open file relative/none.otb"_s);
    QCOMPARE(LoadBase(dir.path(), document).message(), u"Cannot open file "_s + dir.path());

    const QString broken = dir.filePath(u"broken.otb"_s);
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(threeQuestions().chopped(1));
    file.close();
    QCOMPARE(LoadBase(broken, document).message(), u"Stream read error"_s);
    QCOMPARE(snapshot(document), before);

    const QString nowhere = dir.filePath(u"no dir/base.otb"_s);
    QCOMPARE(SaveBase(nowhere, document).message(), u"Cannot create file "_s + nowhere);
    QCOMPARE(SaveBase(broken + u"/under a file.otb"_s, document).message(),
             u"Cannot create file "_s + broken + u"/under a file.otb"_s);

    // Saving over an existing file replaces it whole; what SaveBase writes LoadBase reads.
    QVERIFY(SaveBase(broken, document));
    QByteArray image;
    QVERIFY(saveBaseToBytes(document, &image));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), image);
    file.close();
    if (holdersRoundTrip()) {
        BaseDocument back;
        QVERIFY(LoadBase(broken, back));
        QCOMPARE(describe(back), describe(document));
    }
}

// A device, a FIFO or a file over the size limit is refused before a byte is read: a link to
// /dev/zero would be read until memory ran out, a FIFO would block the program for ever.
void tst_BaseFile::onlyRegularFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a device") << u"device"_s;
    QTest::newRow("fifo") << u"fifo"_s;
    QTest::newRow("over the size limit") << u"huge"_s;
}

void tst_BaseFile::onlyRegularFiles() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"base.otb"_s);
    if (kind == u"device") {
        QVERIFY(QFile::link(u"/dev/zero"_s, path));
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(threeQuestions());
        QVERIFY(file.resize(MaxBaseFileSize + 1)); // sparse: no disk is used
    }
    BaseDocument document;
    fillOpenBase(document);
    const QByteArray before = snapshot(document);
    QCOMPARE(LoadBase(path, document).message(), u"Cannot open file "_s + path);
    QCOMPARE(snapshot(document), before);
}

// A write that fails part-way (here: the file size limit) reports "Stream write error" and
// leaves the previous file as it was.
void tst_BaseFile::failedWriteKeepsOldFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(u"old.otb"_s);
    const QByteArray old = threeQuestions();
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(old);
    file.close();

    BaseDocument document;
    fillOpenBase(document);
    document.Base[0].Quest.document()->setPlainText(QString(4000, u'ы'));

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1000;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Status status = SaveBase(name, document);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(status.message(), u"Stream write error"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"old.otb"_s});
}

// Every failure the routines report gets one Russian sentence for the user behind the
// unchanged message, chosen by its code; what is not theirs gets none, whatever it says.
void tst_BaseFile::failuresExplained_data() {
    using Code = Status::Code;
    QTest::addColumn<Code>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("means");
    QTest::newRow("missing file") << Code::CannotOpen << u"Cannot open file /нет/такой.otb"_s
                                  << u"не удалось открыть"_s;
    QTest::newRow("cut file") << Code::ReadError << u"Stream read error"_s << u"не база вопросов"_s;
    QTest::newRow("broken text") << Code::BadText << u"Failed to Load Stream"_s << u"повреждён"_s;
    QTest::newRow("text not saved")
        << Code::TextNotSaved << u"Failed to Save Stream"_s << u"файл на диске не изменён"_s;
    QTest::newRow("no such folder") << Code::CannotCreate << u"Cannot create file /нет/база.otb"_s
                                    << u"сохраните базу в другое место"_s;
    QTest::newRow("disk full") << Code::WriteError << u"Stream write error"_s
                               << u"прежний файл остался"_s;
    QTest::newRow("not a file error") << Code::Failed << u"Error"_s << QString();
    // The text decides nothing: a message of the routines' without their code gets no
    // explanation, and the code explains any message.
    QTest::newRow("their message, no code")
        << Code::Failed << u"Cannot open file /нет/такой.otb"_s << QString();
    QTest::newRow("journal's denial") << Code::Denied << u"Stream write error"_s << QString();
    QTest::newRow("code, other words")
        << Code::WriteError << u"Нет места на диске"_s << u"прежний файл остался"_s;
}

void tst_BaseFile::failuresExplained() {
    QFETCH(Status::Code, code);
    QFETCH(QString, message);
    QFETCH(QString, means);
    const Status status = Status::failure(code, message);
    const QString explanation = failureExplanation(status);
    const QString report = failureReport(status);
    if (means.isEmpty()) {
        QVERIFY(explanation.isEmpty());
        QCOMPARE(report, message);
        return;
    }
    QVERIFY2(explanation.contains(means), qPrintable(explanation));
    // One sentence: it ends with the only full stop.
    QVERIFY(explanation.endsWith(u'.'));
    QCOMPARE(explanation.count(u'.'), 1);
    QCOMPARE(report, message + u'\n' + explanation);
}

// The failures that LoadBase and SaveBase really give all come with their sentence.
void tst_BaseFile::realFailuresExplained() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    BaseDocument document;
    fillOpenBase(document);
    const QString cut = dir.filePath(u"cut.otb"_s);
    QFile file(cut);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(threeQuestions().chopped(1));
    file.close();
    const Status failures[] = {LoadBase(dir.filePath(u"none.otb"_s), document),
                               LoadBase(dir.path(), document), LoadBase(cut, document),
                               SaveBase(dir.filePath(u"no dir/base.otb"_s), document)};
    // Set where each failure happens.
    const Status::Code codes[] = {Status::Code::CannotOpen, Status::Code::CannotOpen,
                                  Status::Code::ReadError, Status::Code::CannotCreate};
    for (int i = 0; i < 4; ++i) {
        const Status &status = failures[i];
        QVERIFY(!status.ok());
        QCOMPARE(status.code(), codes[i]);
        QVERIFY2(!failureExplanation(status).isEmpty(), qPrintable(status.message()));
        QVERIFY(failureReport(status).startsWith(status.message() + u'\n'));
    }
}

// In a folder that takes no new files the temporary file of a safe save cannot be made; a
// writable base there is written in place, and a new one is still refused.
void tst_BaseFile::saveIntoFolderWithoutNewFiles() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(u"base.otb"_s);
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(threeQuestions());
    file.close();
    const QFile::Permissions read = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(file.setPermissions(read | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
    const QFile::Permissions folder = QFile::permissions(dir.path());
    QVERIFY(QFile::setPermissions(dir.path(),
                                  read | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));

    BaseDocument document;
    fillOpenBase(document);
    const QString fresh = dir.filePath(u"new.otb"_s);
    // Folder permissions do not bind root: save as an ordinary user then.
    const uid_t user = geteuid();
    if (user == 0 && seteuid(65534) != 0) {
        QFile::setPermissions(dir.path(), folder);
        QSKIP("cannot save as an ordinary user");
    }
    const Status status = SaveBase(name, document);
    const Status refused = SaveBase(fresh, document);
    if (user == 0)
        QCOMPARE(seteuid(0), 0);
    QVERIFY(QFile::setPermissions(dir.path(), folder));

    QVERIFY2(status, qPrintable(status.message()));
    QByteArray image;
    QVERIFY(saveBaseToBytes(document, &image));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), image);
    QCOMPARE(refused.message(), u"Cannot create file "_s + fresh);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"base.otb"_s});
}

// Texts handed in as stored bytes go into the file as they are; the others as the holders
// save them.
void tst_BaseFile::storedTextsWrittenAsGiven() {
    const QByteArray original = threeQuestions();
    BaseDocument document;
    std::vector<StoredTexts> stored;
    QVERIFY(loadBaseFromBytes(original, document, &stored));
    QByteArray image;
    QVERIFY(saveBaseToBytes(document, &image, stored));
    QCOMPARE(image, original);

    stored[1].quest = QByteArray();
    stored.pop_back();
    QVERIFY(saveBaseToBytes(document, &image, stored));
    BaseDocument back;
    std::vector<StoredTexts> backTexts;
    QVERIFY(loadBaseFromBytes(image, back, &backTexts));
    QCOMPARE(describe(back), describe(document));
    QCOMPARE(backTexts[0].answers, (std::vector<QByteArray>{"\xc0", "\xc1"}));
    QVERIFY(backTexts[1].quest.startsWith("{\\rtf1"));
    QCOMPARE(backTexts[1].answers[0], QByteArray("\xc2"));
    QVERIFY(backTexts[2].quest.startsWith("{\\rtf1"));
}

// A base built question by question (otbtool build, which frees each question once it is in the
// image) is the file SaveBase writes of the whole base, questions without answers left out.
void tst_BaseFile::imageBuiltQuestionByQuestion() {
    const QByteArray original = threeQuestions();
    BaseDocument document;
    std::vector<StoredTexts> stored;
    QVERIFY(loadBaseFromBytes(original, document, &stored));
    document.Base.insert(document.Base.begin() + 1, TDataBase()); // no answers
    stored.insert(stored.begin() + 1, StoredTexts());
    stored[2].quest = QByteArray(); // saved from the holder
    BaseImage image(document.Header);
    for (std::size_t q = 0; q < document.Base.size(); ++q)
        QVERIFY(image.add(document.Base[q], q == 3 ? nullptr : &stored[q]));
    QByteArray whole;
    QVERIFY(saveBaseToBytes(document, &whole, {stored[0], stored[1], stored[2]}));
    QCOMPARE(image.bytes(), whole);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("built.otb"));
    QVERIFY(image.save(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), whole);
}

// A saved base keeps the old file's mode, set-group-ID bit included, and its owner and group:
// root saving a pupil's file must not make it root's. A 0444 file is writable by root only.
void tst_BaseFile::saveKeepsOwnerAndMode_data() {
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("giveAway");
    QTest::newRow("0640") << 0640u << false;
    QTest::newRow("read only") << 0444u << false;
    QTest::newRow("set-group-ID") << 02664u << false;
    QTest::newRow("other owner") << 0644u << true;
    QTest::newRow("other owner, set-group-ID") << 02640u << true;
}

void tst_BaseFile::saveKeepsOwnerAndMode() {
    QFETCH(uint, mode);
    QFETCH(bool, giveAway);
    if (geteuid() != 0 && (giveAway || (mode & 0200) == 0))
        QSKIP("needs root to give the file away or to write a read-only file");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(u"base.otb"_s);
    const QByteArray path = QFile::encodeName(name);
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(threeQuestions());
    file.close();
    const uid_t owner = giveAway ? 65534 : geteuid();
    const gid_t group = giveAway ? 65534 : getegid();
    QCOMPARE(::chown(path.constData(), owner, group), 0);
    QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);

    BaseDocument document;
    fillOpenBase(document);
    const Status status = SaveBase(name, document);
    QVERIFY2(status, qPrintable(status.message()));

    struct stat after {};
    QCOMPARE(::stat(path.constData(), &after), 0);
    QCOMPARE(uint(after.st_mode & 07777), mode);
    QCOMPARE(after.st_uid, owner);
    QCOMPARE(after.st_gid, group);
    QByteArray image;
    QVERIFY(saveBaseToBytes(document, &image));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), image);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"base.otb"_s});
}

// Every name of a file with hard links sees the saved base; a new base in a fresh name is
// created as any new file is.
void tst_BaseFile::saveKeepsHardLinks() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(u"base.otb"_s);
    const QString other = dir.filePath(u"copy.otb"_s);
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5000, 'x')); // longer than the new base: the rest must go
    file.close();
    QCOMPARE(::link(QFile::encodeName(name).constData(), QFile::encodeName(other).constData()), 0);
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(name).constData(), &before), 0);

    BaseDocument document;
    fillOpenBase(document);
    QByteArray image;
    QVERIFY(saveBaseToBytes(document, &image));
    QVERIFY(image.size() < 5000);
    QVERIFY(SaveBase(name, document));
    for (const QString &each : {name, other}) {
        QFile saved(each);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), image);
    }
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(other).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_nlink, nlink_t(2));

    // And a base as long again overwrites it all the same.
    document.Base[0].Quest.document()->setPlainText(QString(8000, u'ы'));
    QVERIFY(saveBaseToBytes(document, &image));
    QVERIFY(SaveBase(other, document));
    QFile saved(name);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), image);

    const QString fresh = dir.filePath(u"fresh.otb"_s);
    QVERIFY(SaveBase(fresh, document));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat created {};
    QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &created), 0);
    QCOMPARE(uint(created.st_mode & 07777), uint(0666 & ~mask));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{u"base.otb"_s, u"copy.otb"_s, u"fresh.otb"_s}));
}

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::tst_BaseFile)
#include "tst_base_file.moc"
