// The guarded reader every whole-file read of the kit goes through, and otbtool on what it
// refuses: devices, FIFOs, folders, files over the limit of their kind.

#include "base/file_read.h"
#include "tests/support/process_run.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using orvant::FileRead;

namespace {

// Makes at path what kind names; false when it cannot be made here.
bool make(const QString &kind, const QString &path) {
    // The file closes when this lambda returns, so the content is flushed before a caller opens
    // the path. An empty array writes 0 bytes and 0 equals its size, so "empty" succeeds too.
    auto write = [&](const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // Ten bytes is exactly the limit reader() passes, so this kind also checks that the limit
    // itself is allowed.
    if (kind == u"file"_s)
        return write("0123456789");
    if (kind == u"empty"_s)
        return write({});
    if (kind == u"eleven"_s)
        return write("0123456789A");
    // The content goes to a sibling file and path becomes a symbolic link to it, so a reader must
    // follow the link to find the ten bytes.
    if (kind == u"link to a file"_s) {
        const QString target = path + u".target"_s;
        QFile file(target);
        return file.open(QIODevice::WriteOnly) && file.write("0123456789") == 10 &&
               QFile::link(target, path);
    }
    if (kind == u"link to /dev/zero"_s)
        return QFile::link(u"/dev/zero"_s, path);
    if (kind == u"link to /dev/tty"_s)
        return QFile::link(u"/dev/tty"_s, path);
    // Nobody ever opens the writing end, so a plain blocking open for reading would wait for ever.
    if (kind == u"fifo"_s)
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (kind == u"folder"_s)
        return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0;
    // The mode is taken away after writing, since a file made with mode 0 could not be filled by a
    // second open. It does not stop root, so reader() skips that row for root.
    if (kind == u"unreadable"_s)
        return write("0123456789") && ::chmod(QFile::encodeName(path).constData(), 0) == 0;
    // "missing" succeeds by making nothing. An unknown kind gives false, so a misspelt row fails
    // at the QVERIFY around make() instead of testing an absent file.
    return kind == u"missing"_s;
}

} // namespace

class tst_FileRead : public QObject {
    Q_OBJECT

private slots:
    // Each row names a kind for make(), the expected error as an int, and a phrase of the failure
    // text. The phrase stays empty where the read succeeds.
    void reader_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("says");
        QTest::newRow("regular file") << u"file"_s << int(FileRead::None) << QString();
        QTest::newRow("empty file") << u"empty"_s << int(FileRead::None) << QString();
        QTest::newRow("link to a file") << u"link to a file"_s << int(FileRead::None) << QString();
        // Eleven bytes against a limit of 10: the smallest size that must be refused, and the text
        // has to quote the limit.
        QTest::newRow("one byte over")
            << u"eleven"_s << int(FileRead::TooLarge) << u"файл больше 10 байт"_s;
        QTest::newRow("link to /dev/zero")
            << u"link to /dev/zero"_s << int(FileRead::NotRegular) << u"не обычный файл"_s;
        QTest::newRow("link to /dev/tty")
            << u"link to /dev/tty"_s << int(FileRead::NotRegular) << u"не обычный файл"_s;
        QTest::newRow("fifo") << u"fifo"_s << int(FileRead::NotRegular) << u"не обычный файл"_s;
        QTest::newRow("folder") << u"folder"_s << int(FileRead::NotRegular) << u"не обычный файл"_s;
        QTest::newRow("missing") << u"missing"_s << int(FileRead::NotFound) << u"файл не найден"_s;
        QTest::newRow("no right to read")
            << u"unreadable"_s << int(FileRead::CannotOpen) << u"нет доступа"_s;
    }
    void reader() {
        QFETCH(QString, kind);
        QFETCH(int, error);
        QFETCH(QString, says);
        // Permission bits do not bind root, so the open would succeed and the expected CannotOpen
        // could not appear.
        if (kind == u"unreadable"_s && ::geteuid() == 0)
            QSKIP("root reads any file");
        if (kind == u"link to /dev/tty"_s && !QFile::exists(u"/dev/tty"_s))
            QSKIP("no /dev/tty here");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"input"_s);
        QVERIFY(make(kind, path));
        // The limit of 10 matches the sizes make() writes, and the same number goes to
        // readFailureText(), which quotes it for TooLarge.
        const FileRead read = orvant::readRegularFile(path, 10);
        QCOMPARE(int(read.error), error);
        if (error == FileRead::None) {
            // The kinds expected to succeed are "file", "empty" and "link to a file"; the first
            // and last hold the same ten bytes.
            QCOMPARE(read.bytes, kind == u"empty"_s ? QByteArray() : QByteArray("0123456789"));
            QVERIFY(orvant::readFailureText(read, 10).isEmpty());
        } else {
            // A failed read must hand back no bytes, not even a part of the file.
            QVERIFY(read.bytes.isEmpty());
            const QString text = orvant::readFailureText(read, 10);
            QVERIFY2(text.contains(says), qPrintable(text));
        }
    }

    // otbtool's own reading goes through the reader: a link to /dev/zero or a FIFO fails at
    // once with one Russian line, instead of reading gigabytes or waiting for ever.
    void otbtoolRefuses_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("command");
        // Three kinds times seven command forms give 21 rows. addRow() formats with the plain C
        // string, while the column needs a QString.
        for (const char *kind : {"link to /dev/zero", "fifo", "folder"}) {
            const QString k = QString::fromLatin1(kind);
            QTest::addRow("dump, %s", kind) << k << QStringList{u"dump"_s};
            QTest::addRow("dump --rtf, %s", kind) << k << QStringList{u"dump"_s, u"--rtf"_s};
            QTest::addRow("rtf text, %s", kind) << k << QStringList{u"rtf"_s, u"text"_s};
            QTest::addRow("check, %s", kind) << k << QStringList{u"check"_s};
            QTest::addRow("export, %s", kind) << k << QStringList{u"export"_s};
            QTest::addRow("build, %s", kind) << k << QStringList{u"build"_s};
            QTest::addRow("import, %s", kind) << k << QStringList{u"import"_s};
        }
    }
    void otbtoolRefuses() {
        QFETCH(QString, kind);
        QFETCH(QStringList, command);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const bool import = command[0] == u"import"_s;
        const QString path = dir.filePath(import ? u"input.gift"_s : u"input"_s);
        QVERIFY(make(kind, path));
        QStringList args = command;
        args << path;
        // build, import and export take an output path after the input; the other commands get the
        // input alone.
        if (command[0] == u"build"_s || import)
            args << dir.filePath(u"out.otb"_s);
        else if (command[0] == u"export"_s)
            args << dir.filePath(u"out.gift"_s);
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        const Run run =
            runProcess(process, QStringLiteral(ORVANT_BINARY_DIR "/tools/otbtool"), args, 20000);
        // QCOMPARE below returns from the test on failure, so a child without an exit code has to
        // be killed before it.
        if (run.exitCode == -1)
            process.kill();
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.startsWith(u"otbtool: "_s), qPrintable(run.err));
        // Exactly one newline means the message is a single line, with no second report after it.
        QCOMPARE(run.err.count(u'\n'), 1);
        QVERIFY2(run.err.contains(u"не обычный файл"_s), qPrintable(run.err));
        // For build and import this shows that the refusal came before an output file was left
        // behind.
        QVERIFY(!QFile::exists(dir.filePath(u"out.otb"_s)));
    }

    // Large files are read in parts side by side: every byte lands where it belongs, at the
    // sizes around where the parts begin and with a size the parts do not divide, and the
    // limit still holds.
    void largeFileWhole_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("fits");
        // A qint64 constant makes the products qint64 as well, the exact type the columns were
        // declared with; QtTest checks that on each value.
        constexpr qint64 MiB = 1024 * 1024;
        QTest::newRow("just below the parts") << 8 * MiB - 1 << 64 * MiB << true;
        QTest::newRow("two parts") << 8 * MiB << 64 * MiB << true;
        // 40 MiB + 3 is 41943043 bytes, which leaves 3 over when divided by four.
        QTest::newRow("four uneven parts") << 40 * MiB + 3 << 64 * MiB << true;
        // Size equal to the limit is still accepted; the next row lowers the limit by one byte and
        // must be refused.
        QTest::newRow("exactly the limit") << 40 * MiB + 3 << 40 * MiB + 3 << true;
        QTest::newRow("one byte over the limit") << 40 * MiB + 3 << 40 * MiB + 2 << false;
    }
    void largeFileWhole() {
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QFETCH(bool, fits);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"large"_s);
        // Every 4-byte word holds its own offset, so a part read to a wrong place shows.
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        // Words are stored low byte first: word 300 is 0x12C, so bytes 1200 to 1203 are 2C 01 00
        // 00. The loop sets every byte, which the uninitialized array requires.
        for (qsizetype at = 0; at < bytes.size(); ++at)
            bytes[at] = char((at / 4) >> (8 * (at % 4)));
        {
            // The inner scope closes the file, so buffered bytes are on disk before the reader
            // opens it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), size);
        }
        const FileRead read = orvant::readRegularFile(path, limit);
        if (!fits) {
            QCOMPARE(int(read.error), int(FileRead::TooLarge));
            QVERIFY(read.bytes.isEmpty());
            return;
        }
        QCOMPARE(int(read.error), int(FileRead::None));
        QCOMPARE(read.bytes.size(), bytes.size());
        // Sizes were compared just above, so a failure here means bytes in the wrong place, not a
        // short read.
        QVERIFY(read.bytes == bytes);
    }

    // Qt's English system texts come out in Russian.
    void systemErrorsInRussian() {
        // The folder does not exist, so the open fails with a system error that fileErrorText()
        // takes from the QFile; the checks below pass errno values directly.
        QFile missing(u"/nonexistent-folder/file"_s);
        QVERIFY(!missing.open(QIODevice::ReadOnly));
        QCOMPARE(orvant::fileErrorText(missing), u"нет такого файла или папки"_s);
        QCOMPARE(orvant::systemErrorText(ENOSPC), u"нет места на диске"_s);
        QCOMPARE(orvant::systemErrorText(EACCES), u"нет доступа"_s);
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::tst_FileRead)
#include "tst_file_read.moc"
