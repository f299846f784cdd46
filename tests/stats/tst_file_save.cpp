// Every kind of file the kit writes goes through one save (base/file_save.h): a save that
// fails, in a folder that takes no new file or at a size limit (a full disk), leaves the old
// file as it was and nothing beside it; a base keeps its mode and its other names, and an
// export the mode of the file it replaces.

#include "base/base_file.h"
#include "base/file_save.h"
#include "exchange/exchange.h"
#include "journal/journal_export.h"
#include "stats/journal_xlsx.h"

#include "tests/base/base_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using orvant::Status;

namespace {

// A base large enough that every kind of file made of it passes the size limit below.
orvant::BaseDocument bigBase() {
    orvant::BaseDocument document;
    fixture::fillOpenBase(document);
    document.Base[0].Quest.document()->setPlainText(QString(6000, u'ы'));
    return document;
}

// Saves document to fileName as the kind of file named.
Status saveAs(const QString &kind, const QString &fileName) {
    const orvant::BaseDocument document = bigBase();
    if (kind == u"base"_s)
        return orvant::SaveBase(fileName, document);
    if (kind == u"export"_s) {
        QStringList report;
        return exchange::writeQuestionsFile(exchange::Format::Gift, document, fileName, &report);
    }
    if (kind == u"table"_s) {
        QList<QStringList> rows;
        for (int i = 0; i < 200; ++i)
            rows << QStringList{u"Ученик %1"_s.arg(i), QString(40, u'ж')};
        return orvant::writeTable(fileName, {u"Имя"_s, u"Текст"_s}, rows, orvant::TableFormat::Tbl);
    }
    if (kind == u"workbook"_s) {
        orvant::WorkbookInput input;
        for (int i = 0; i < 300; ++i) {
            orvant::JournalRecord r;
            r.uid = u"uid-%1"_s.arg(i);
            r.student = u"Ученик %1 "_s.arg(i) + QString(30, u'ж');
            r.baseName = u"Физика"_s;
            r.started = r.ended = QDateTime(QDate(2025, 3, 1), QTime(9, 0));
            input.records.push_back(r);
        }
        return orvant::writeJournalWorkbook(fileName, input);
    }
    // The saved results of the test program: JSON through the same call.
    return orvant::saveFile(fileName, QByteArray(20000, '{'), orvant::SaveMode::Replace);
}

QByteArray contentOf(const QString &fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeOld(const QString &fileName, const QByteArray &bytes) {
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestFileSave : public QObject {
    Q_OBJECT

private slots:
    void failedSaveKeepsOldFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failure");
        for (const char *kind : {"base", "export", "table", "workbook", "results"})
            for (const char *failure : {"read-only folder", "size limit"})
                QTest::addRow("%s, %s", kind, failure)
                    << QString::fromLatin1(kind) << QString::fromLatin1(failure);
    }
    void failedSaveKeepsOldFile() {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath(u"old.file"_s);
        const QByteArray old = "the old content";
        QVERIFY(writeOld(name, old));
        Status status;
        if (failure == u"read-only folder"_s) {
            // The file itself is read-only too: a base would be written in place otherwise.
            const QFile::Permissions read = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
            const QFile::Permissions enter = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
            QVERIFY(QFile::setPermissions(name, read));
            QVERIFY(QFile::setPermissions(dir.path(), read | enter));
            // Permissions do not bind root: the save runs as an ordinary user then.
            const uid_t user = ::geteuid();
            if (user == 0 && ::seteuid(65534) != 0)
                QSKIP("cannot save as an ordinary user");
            status = saveAs(kind, name);
            if (user == 0)
                QCOMPARE(::seteuid(0), 0);
            QVERIFY(QFile::setPermissions(dir.path(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QCOMPARE(status.code(), Status::Code::CannotCreate);
        } else {
            rlimit saved{};
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
            rlimit small = saved;
            small.rlim_cur = 2000;
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
            status = saveAs(kind, name);
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
            // The workbook's writer finds the limit in its own file, before the save.
            if (kind != u"workbook"_s)
                QCOMPARE(status.code(), Status::Code::WriteError);
        }
        QVERIFY(!status.ok());
        QCOMPARE(contentOf(name), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"old.file"_s});
    }

    // A base keeps its mode and every name of it sees the new content; a replaced export,
    // table or workbook keeps the mode of the file it replaces.
    void saveKeepsMode_data() {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"base", "export", "table", "workbook", "results"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void saveKeepsMode() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath(u"old.file"_s);
        QVERIFY(writeOld(name, "old"));
        const QByteArray path = QFile::encodeName(name);
        QCOMPARE(::chmod(path.constData(), 0640), 0);
        const QString other = dir.filePath(u"other name"_s);
        if (kind == u"base"_s)
            QCOMPARE(::link(path.constData(), QFile::encodeName(other).constData()), 0);
        const Status status = saveAs(kind, name);
        QVERIFY2(status.ok(), qPrintable(status.message()));
        struct stat after {};
        QCOMPARE(::stat(path.constData(), &after), 0);
        QCOMPARE(uint(after.st_mode & 07777), 0640u);
        QVERIFY(contentOf(name) != "old");
        if (kind == u"base"_s) {
            QCOMPARE(after.st_nlink, nlink_t(2));
            QCOMPARE(contentOf(other), contentOf(name));
        }
    }
};

} // namespace orvant::testing

QTEST_GUILESS_MAIN(orvant::testing::TestFileSave)
#include "tst_file_save.moc"
