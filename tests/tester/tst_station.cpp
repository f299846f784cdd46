// A classroom computer whose administrator locked the journal settings in the system-wide
// file: the program, its settings window and `otbtool station` over a system folder of the
// suite's own.

#include "tests/support/process_run.h"
#include "tests/tester/tester_fixture.h"

#include "journal/station_settings.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <unistd.h>

namespace orvant::testing {

using namespace orvant::tester;

class TestStation : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_stationJournal;

    static QString systemFile() {
        return QString::fromStdString(journalIsolation.systemSettings());
    }
    static QString userFile() { return QString::fromStdString(journalIsolation.userSettings()); }

    void lockStation(bool locked = true) {
        QDir().mkpath(QFileInfo(systemFile()).absolutePath());
        QSettings s(systemFile(), QSettings::IniFormat);
        s.setValue(u"station/locked"_s, locked);
        s.setValue(u"journal/location"_s, m_stationJournal);
        s.setValue(u"journal/saveOnExit"_s, true);
        s.setValue(u"journal/group"_s, u"9Б"_s);
    }

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        m_stationJournal = m_dir.filePath(u"класс.sqlite"_s);
        QFile::remove(systemFile());
        QFile::remove(userFile());
        qunsetenv("ORVANT_JOURNAL");
    }
    void cleanup() {
        QFile::remove(systemFile());
        QFile::remove(userFile());
        qunsetenv("ORVANT_JOURNAL");
    }

    // --journal and ORVANT_JOURNAL are refused with one line, the administrator's journal is
    // used; without the lock the same file only gives defaults that both outrank.
    void redirectionRefused_data() {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("option");
        QTest::addColumn<bool>("environment");
        QTest::addColumn<QString>("refused");
        QTest::newRow("option") << true << true << false << u"параметр --journal не принимается"_s;
        QTest::newRow("environment")
            << true << false << true << u"переменная ORVANT_JOURNAL не принимается"_s;
        QTest::newRow("both") << true << true << true
                              << u"параметр --journal и переменная ORVANT_JOURNAL не принимаются"_s;
        QTest::newRow("not locked: option wins") << false << true << false << QString();
        QTest::newRow("not locked: environment wins") << false << false << true << QString();
    }
    void redirectionRefused() {
        QFETCH(bool, locked);
        QFETCH(bool, option);
        QFETCH(bool, environment);
        QFETCH(QString, refused);
        lockStation(locked);
        const QString other = m_dir.filePath(u"чужой.sqlite"_s);
        if (environment)
            qputenv("ORVANT_JOURNAL", m_dir.filePath(u"переменная.sqlite"_s).toUtf8());
        QStringList arguments;
        if (option)
            arguments << u"--journal"_s << other;
        Harness h(Harness::command(arguments));
        h.app.start();
        if (refused.isEmpty()) {
            QVERIFY(h.messages.isEmpty());
            QVERIFY(h.app.journal()->location() != m_stationJournal);
            QCOMPARE(h.app.journal()->location(),
                     option ? other : m_dir.filePath(u"переменная.sqlite"_s));
            return;
        }
        QCOMPARE(h.messages.size(), 1);
        QVERIFY2(h.messages.constFirst().contains(refused), qPrintable(h.messages.constFirst()));
        QVERIFY(!h.messages.constFirst().contains(u'\n'));
        QCOMPARE(h.app.journal()->location(), m_stationJournal);
        QCOMPARE(h.app.journal()->group(), u"9Б"_s);
        QVERIFY(h.app.journal()->recording());
    }

    // The settings window shows the administrator's values read-only, with the line that
    // says so; neither its controls nor "Загрузить/Сохранить настройки" change them.
    void settingsWindowCannotChangeThem() {
        lockStation();
        {
            QSettings s(userFile(), QSettings::IniFormat);
            s.setValue(u"journal/location"_s, m_dir.filePath(u"ученик.sqlite"_s));
            s.setValue(u"journal/saveOnExit"_s, false);
            s.setValue(u"journal/group"_s, u"никакой"_s);
        }
        Harness h;
        TfrmSettings *w = h.app.frmSettings();
        auto *check = h.in<QCheckBox>(w, u"checkSaveOnExit"_s);
        auto *journal = h.in<QLineEdit>(w, u"editJournal"_s);
        auto *group = h.in<QLineEdit>(w, u"editGroup"_s);
        auto *locked = h.in<QLabel>(w, u"lblStationLocked"_s);
        QVERIFY(locked);
        QCOMPARE(locked->text(), u"Задано администратором компьютера"_s);
        QVERIFY(check->isChecked() && !check->isEnabled());
        QVERIFY(journal->isReadOnly() && group->isReadOnly());
        QCOMPARE(journal->text(), m_stationJournal);
        QCOMPARE(group->text(), u"9Б"_s);
        QVERIFY(h.in<QLabel>(w, u"lblJournalInUse"_s)->text().contains(u"администратором"_s));
        QCOMPARE(h.app.journal()->location(), m_stationJournal);

        // What a student could still do to the controls from code changes nothing.
        check->setChecked(false);
        journal->setText(m_dir.filePath(u"ученик.sqlite"_s));
        emit journal->editingFinished();
        h.main()->findChild<QAction *>(u"mnuMainSaveSettings"_s)->trigger();
        h.main()->findChild<QAction *>(u"mnuMainLoadSettings"_s)->trigger();
        QVERIFY(h.app.journal()->recording());
        QCOMPARE(h.app.journal()->location(), m_stationJournal);
        QCOMPARE(h.app.journal()->group(), u"9Б"_s);
        QVERIFY(check->isChecked());
        QCOMPARE(journal->text(), m_stationJournal);
        QVERIFY(h.messages.isEmpty());
        // The user's file keeps its own values: a station unlocked later gives them back.
        QSettings s(userFile(), QSettings::IniFormat);
        QCOMPARE(s.value(u"journal/group"_s).toString(), u"никакой"_s);
    }

    // Without a lock the window is as it always was: no line, everything editable.
    void unlockedWindowAsBefore() {
        lockStation(false);
        Harness h;
        TfrmSettings *w = h.app.frmSettings();
        QVERIFY(!w->findChild<QLabel *>(u"lblStationLocked"_s));
        QVERIFY(h.in<QCheckBox>(w, u"checkSaveOnExit"_s)->isEnabled());
        QVERIFY(!h.in<QLineEdit>(w, u"editJournal"_s)->isReadOnly());
        QCOMPARE(w->size(), QSize(347, 132));
        // The system-wide values are defaults.
        QCOMPARE(h.app.journal()->location(), m_stationJournal);
    }

    // The file is found wherever XDG_CONFIG_DIRS lists its folder, not only first.
    void lockFoundThroughTheXdgSearch() {
        lockStation();
        QTemporaryDir first;
        const QByteArray saved = qgetenv("XDG_CONFIG_DIRS");
        const QString folder = QFileInfo(QFileInfo(systemFile()).absolutePath()).absolutePath();
        qputenv("XDG_CONFIG_DIRS", (first.path() + u':' + folder).toUtf8());
        const orvant::StationSettings station = orvant::readStationSettings();
        qputenv("XDG_CONFIG_DIRS", saved);
        QVERIFY(station.locked);
        QCOMPARE(station.journal, m_stationJournal);
        QCOMPARE(station.fileName, systemFile());
    }

    // The real program, started with --journal on a locked station, says why on stderr.
    void programSaysItOnStandardError() {
        lockStation();
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVANT_BINARY_DIR "/tester/orvant"),
                      {u"--journal"_s, m_dir.filePath(u"чужой.sqlite"_s)});
        QVERIFY(process.waitForStarted());
        QString err;
        QTRY_VERIFY_WITH_TIMEOUT(
            (err += QString::fromLocal8Bit(process.readAllStandardError())).contains(u"orvant: "_s),
            30000);
        QTest::qWait(200);
        err += QString::fromLocal8Bit(process.readAllStandardError());
        process.kill();
        process.waitForFinished();
        QVERIFY2(err.contains(u"orvant: Журнал этого компьютера задан администратором: параметр "
                              u"--journal не принимается"_s),
                 qPrintable(err));
        // One line of ours (Qt's platform plugin may add notes of its own).
        QCOMPARE(err.count(u"orvant: "_s), 1);
    }

    // otbtool station: lock writes the file (mode 0644, other keys kept), show reads it,
    // unlock lifts the lock; a user other than root is refused with a clear message.
    void otbtoolStation() {
        if (::geteuid() != 0)
            QSKIP("lock and unlock are tried as root, the refusal as another user: needs root");
        QDir().mkpath(QFileInfo(systemFile()).absolutePath());
        {
            QSettings s(systemFile(), QSettings::IniFormat);
            s.setValue(u"other/key"_s, u"kept"_s);
        }
        Run run = otbtool({u"station"_s, u"lock"_s, u"--group"_s, u"9Б"_s});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(u"нужен --journal"_s), qPrintable(run.err));
        run = otbtool(
            {u"station"_s, u"lock"_s, u"--journal"_s, u"postgresql://st:secret@srv/orvant"_s});
        QCOMPARE(run.exitCode, 2);
        QVERIFY(!run.err.contains(u"secret"_s));
        run = otbtool({u"station"_s, u"lock"_s, u"--journal"_s, m_stationJournal, u"--exam"_s,
                       u"--no-exam"_s});
        QCOMPARE(run.exitCode, 2);
        QVERIFY(!QFileInfo::exists(systemFile()) ||
                !QSettings(systemFile(), QSettings::IniFormat).contains(u"station/locked"_s));
        run = otbtool({u"station"_s, u"lock"_s, u"--journal"_s, m_stationJournal, u"--group"_s,
                       u"9Б"_s, u"--exam"_s});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(u"Заблокированы: да"_s), qPrintable(run.out));
        QFileInfo info(systemFile());
        QCOMPARE(int(info.permissions() & 0x7777),
                 int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                     QFile::ReadGroup | QFile::ReadOther));
        {
            QSettings s(systemFile(), QSettings::IniFormat);
            QCOMPARE(s.value(u"other/key"_s).toString(), u"kept"_s);
            QCOMPARE(s.value(u"station/locked"_s).toBool(), true);
            QCOMPARE(s.value(u"station/exam"_s).toBool(), true);
            QCOMPARE(s.value(u"journal/location"_s).toString(), m_stationJournal);
            QCOMPARE(s.value(u"journal/saveOnExit"_s).toBool(), true);
            QCOMPARE(s.value(u"journal/group"_s).toString(), u"9Б"_s);
        }
        const orvant::StationSettings station = orvant::readStationSettings();
        QVERIFY(station.locked && station.exam);
        QCOMPARE(station.fileName, systemFile());
        run = otbtool({u"station"_s, u"show"_s});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains(u"Класс: 9Б"_s));
        QVERIFY2(run.out.contains(u"Режим экзамена: да"_s), qPrintable(run.out));
        // Locked again without the switch: exam mode stays; --no-exam turns it off.
        run = otbtool({u"station"_s, u"lock"_s});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(orvant::readStationSettings().exam);
        run = otbtool({u"station"_s, u"lock"_s, u"--no-exam"_s});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(u"Режим экзамена: нет"_s), qPrintable(run.out));
        QVERIFY(!orvant::readStationSettings().exam);
        QCOMPARE(orvant::readStationSettings().group, u"9Б"_s);

        // As nobody: refused, the file untouched.
        QProcess process;
        const Run refused = runProcess(process, u"setpriv"_s,
                                       {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                                        QStringLiteral(ORVANT_BINARY_DIR "/tools/otbtool"),
                                        u"station"_s, u"unlock"_s});
        if (refused.exitCode == -1 || refused.err.contains(u"Permission denied"_s))
            QSKIP("setpriv could not start otbtool as another user");
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(u"нужны права администратора"_s), qPrintable(refused.err));
        QVERIFY(orvant::readStationSettings().locked);

        run = otbtool({u"station"_s, u"unlock"_s});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!orvant::readStationSettings().locked);
        QCOMPARE(orvant::readStationSettings().journal, m_stationJournal);
    }
};

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestStation)
#include "tst_station.moc"
