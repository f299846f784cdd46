// Opening a base whose last save was cut short while it was written in place: the user is
// told and chooses between the previous version and the file as it is.

#include "base/base_file.h"
#include "base/save_backup.h"
#include "ui/save_backup_offer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace orvant::testing {

// Each row writes a file holding "torn", adds a backup holding "previous" if asked to, and calls
// offerSaveBackup with a scripted answer in place of the dialog. It then checks what was asked,
// what the file holds and that no backup is left.
class TestSaveBackupOffer : public QObject {
    Q_OBJECT

private slots:
    // Points the standard locations at test folders, apart from the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void offered_data() {
        QTest::addColumn<bool>("backup"); // one is there
        QTest::addColumn<bool>("answer"); // "Да"
        QTest::addColumn<QByteArray>("after");
        // The answer is "yes" here, yet the file must stay "torn", since without a backup there is
        // nothing to take.
        QTest::newRow("no backup: nothing asked") << false << true << QByteArray("torn");
        QTest::newRow("previous version taken") << true << true << QByteArray("previous");
        QTest::newRow("file kept as it is") << true << false << QByteArray("torn");
    }

    void offered() {
        QFETCH(bool, backup);
        QFETCH(bool, answer);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath(u"база.otb"_s);
        {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("torn");
        }
        if (backup)
            QVERIFY(!orvant::makeSaveBackup(name, "previous").isEmpty());
        QStringList asked;
        // The handler refers to local variables, so it is reset right after the call, before they
        // go out of scope.
        setSaveBackupQuestion([&](QWidget *, const QString &text) {
            asked << text;
            return answer;
        });
        QCOMPARE(offerSaveBackup(nullptr, name), QString());
        setSaveBackupQuestion({});
        // Compares the whole list: one question with a backup, none without.
        QCOMPARE(asked, backup ? QStringList{saveBackupQuestionText(name)} : QStringList());
        if (backup)
            QVERIFY(asked.first().contains(u"«база.otb»"_s));
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), after);
        // Holds for both answers: keeping the file also uses up the backup.
        QVERIFY(orvant::findSaveBackup(name).isEmpty());
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestSaveBackupOffer)
#include "tst_save_backup_offer.moc"
