// Saves cut short by kill -9: a base written in place (hard links) is never left torn
// without its previous version in a backup, and the hidden files a save leaves behind go
// when the base is next opened or saved.

#include "base/base_file.h"
#include "base/save_backup.h"
#include "tests/base/base_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orvant::testing {

namespace {

QByteArray readAll(const QString &name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &name, const QByteArray &bytes) {
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A base whose first question holds chars characters.
void bigBase(BaseDocument &document, int chars, QChar c) {
    fixture::fillOpenBase(document);
    document.Base[0].Quest.document()->setPlainText(QString(chars, c));
}

QStringList hiddenEntries(const QString &folder) {
    QStringList hidden;
    for (const QString &entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (entry.startsWith(u'.'))
            hidden << entry;
    return hidden;
}

} // namespace

class tst_SaveBackup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void killedSaves_data();
    void killedSaves();
    void backupOfferedAndRestored();
    void staleTemporariesOnlyOurs();
};

void tst_SaveBackup::killedSaves_data() {
    QTest::addColumn<bool>("hardLink"); // written in place, or by a new file and a rename
    QTest::newRow("hard-linked base, in place") << true;
    QTest::newRow("ordinary base, new file renamed") << false;
}

// Each run saves a new base over an old one in a child process and kills it at a random
// moment of the save. Afterwards the file holds the old base or the new one, or, written in
// place and cut short, the backup holds the old base; opening removes the save's leftovers.
void tst_SaveBackup::killedSaves() {
    QFETCH(bool, hardLink);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(u"base.otb"_s);
    BaseDocument oldBase, newBase;
    bigBase(oldBase, 1'500'000, u'ы');
    bigBase(newBase, 1'200'000, u'ж');
    QByteArray oldImage, newImage;
    QVERIFY(saveBaseToBytes(oldBase, &oldImage));
    QVERIFY(saveBaseToBytes(newBase, &newImage));

    // Most of a save is building the image; the kills aim at the writing after it.
    QElapsedTimer timer;
    timer.start();
    QByteArray built;
    QVERIFY(saveBaseToBytes(newBase, &built));
    const qint64 buildMicros = timer.nsecsElapsed() / 1000;
    writeAll(name, oldImage);
    if (hardLink)
        QCOMPARE(::link(QFile::encodeName(name).constData(),
                        QFile::encodeName(dir.filePath(u"other.otb"_s)).constData()),
                 0);
    timer.start();
    QVERIFY(SaveBase(name, newBase));
    const qint64 writeMicros = qMax<qint64>(timer.nsecsElapsed() / 1000 - buildMicros, 1000);

    const int runs = 30;
    int torn = 0;     // runs whose file was neither base, rescued by the backup
    int leftover = 0; // runs that left hidden files the next opening removed
    int backups = 0;  // runs cut short while the base was written in place
    for (int run = 0; run < runs; ++run) {
        writeAll(name, oldImage);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            (void)SaveBase(name, newBase);
            ::_exit(0);
        }
        ::usleep(useconds_t(buildMicros * 9 / 10 +
                            QRandomGenerator::global()->bounded(writeMicros * 15 / 10)));
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);

        const QByteArray now = readAll(name);
        const QString backup = findSaveBackup(name);
        if (now != oldImage && now != newImage) {
            QVERIFY2(hardLink, "a file renamed into place is never torn");
            QVERIFY2(!backup.isEmpty(), qPrintable(u"run %1: torn without a backup"_s.arg(run)));
            QCOMPARE(readAll(backup), oldImage);
            ++torn;
        }
        if (!backup.isEmpty()) {
            ++backups;
            QCOMPARE(readAll(backup), oldImage);
            QVERIFY(restoreSaveBackup(name));
            QCOMPARE(readAll(name), oldImage);
            QVERIFY(findSaveBackup(name).isEmpty());
        }
        // Opening takes the save's leftovers away.
        const bool anyLeft = !hiddenEntries(dir.path()).isEmpty();
        BaseDocument opened;
        QVERIFY(LoadBase(name, opened));
        QCOMPARE(hiddenEntries(dir.path()), QStringList());
        leftover += anyLeft;
    }
    qInfo("%d runs: %d cut short in place with a backup, %d of them torn and restored from it, "
          "%d left hidden files",
          runs, backups, torn, leftover);
    if (hardLink)
        QCOMPARE(readAll(dir.filePath(u"other.otb"_s)), readAll(name));
}

// A backup left by a save cut short is found, and restoring it puts the old bytes back into
// every name of the file; discarding removes it.
void tst_SaveBackup::backupOfferedAndRestored() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(u"base.otb"_s);
    const QString other = dir.filePath(u"other.otb"_s);
    writeAll(name, "torn");
    QCOMPARE(::link(QFile::encodeName(name).constData(), QFile::encodeName(other).constData()), 0);
    QVERIFY(findSaveBackup(name).isEmpty());
    const QString backup = makeSaveBackup(name, "previous");
    QCOMPARE(backup, dir.filePath(u".base.otb.orvant-backup"_s));
    QCOMPARE(findSaveBackup(name), backup);
    QVERIFY(restoreSaveBackup(name));
    QCOMPARE(readAll(name), QByteArray("previous"));
    QCOMPARE(readAll(other), QByteArray("previous"));
    QVERIFY(findSaveBackup(name).isEmpty());

    makeSaveBackup(name, "again");
    discardSaveBackup(name);
    QVERIFY(findSaveBackup(name).isEmpty());
    QCOMPARE(readAll(name), QByteArray("previous"));
    QVERIFY(!restoreSaveBackup(name));
}

// Only our own temporary files of that base that no save holds are removed.
void tst_SaveBackup::staleTemporariesOnlyOurs() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(u"base.otb"_s);
    writeAll(name, "base");
    const QStringList stale = {u".base.otb.a1B2c3"_s, u".base.otb.orvant-backup.Zz9yX8"_s};
    const QStringList kept = {u".base.otb.toolong7"_s, u".other.otb.a1B2c3"_s,
                              u".base.otb.orvant-backup"_s, u".base.otb.held01"_s};
    for (const QString &entry : stale + kept)
        writeAll(dir.filePath(entry), "x");
    // A save at work holds its file.
    const int held =
        ::open(QFile::encodeName(dir.filePath(u".base.otb.held01"_s)).constData(), O_RDONLY);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    QCOMPARE(removeStaleTemporaries(name), stale.size());
    ::close(held);
    QStringList left = hiddenEntries(dir.path());
    left.sort();
    QStringList expected = kept;
    expected.sort();
    QCOMPARE(left, expected);
}

} // namespace orvant::testing

QTEST_GUILESS_MAIN(orvant::testing::tst_SaveBackup)
#include "tst_save_backup.moc"
