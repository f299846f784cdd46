/*
 * Shows and changes the settings that hold for the whole computer. runStation picks the
 * subcommand; lock and unlock then check their arguments and the rights of the user, read the
 * stored settings, change some fields and write the whole record back. Both end in show, which
 * reads the settings again, so what the user sees comes from storage and not from the values just
 * set. No settings are kept in memory between calls.
 */
#include "tools/otbtool_station.h"
#include "tools/otbtool_output.h"

#include "journal/journal_location.h"
#include "journal/station_settings.h"

#include <QDir>

#include <cstdio>
#include <optional>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orvant::tools {

const char kStationUsage[] =
    R"(  otbtool station show
      Показывает системные настройки программы тестирования этого компьютера:
      файл, заблокированы ли они, режим экзамена, журнал, запись результатов,
      класс.
  otbtool station lock [--journal ЖУРНАЛ] [--group КЛАСС] [--exam|--no-exam]
      Блокирует настройки (нужны права root): результаты всегда записываются
      в ЖУРНАЛ с классом КЛАСС, и ни окно настроек, ни параметр --journal, ни
      переменная ORVANT_JOURNAL этого не меняют. Без --journal и --group
      остаются заданные в файле раньше; журнал должен быть задан. --exam
      включает режим экзамена (во время теста окно на весь экран, выход,
      другие базы, настройки и таблица результатов недоступны, закрытие окна
      записывает результат), --no-exam выключает его; без них режим остаётся
      прежним. Параметр --exam программы тестирования здесь не действует.
  otbtool station unlock
      Снимает блокировку (нужны права root); журнал и класс из файла остаются
      значениями по умолчанию, которые пользователь может поменять; режим
      экзамена остаётся, как задан.
      Файл — orvant2000/orvant.ini в первой папке XDG_CONFIG_DIRS (/etc/xdg).
)";

namespace {

QString yesNo(bool on) {
    return on ? u"да"_s : u"нет"_s;
}

// Needs no root rights. An empty fileName is shown as the expected path marked as absent, and the
// journal is printed in the display form of its parsed address, not as the stored string.
int show() {
    const StationSettings station = readStationSettings();
    out(u"Файл: %1\n"_s.arg(station.fileName.isEmpty() ? stationSettingsFile() + u" (нет)"_s
                                                       : station.fileName));
    out(u"Заблокированы: %1\n"_s.arg(yesNo(station.locked)));
    out(u"Режим экзамена: %1\n"_s.arg(yesNo(station.exam)));
    out(u"Журнал: %1\n"_s.arg(station.journal.isEmpty()
                                  ? u"(файл журнала каждого пользователя)"_s
                                  : parseJournalLocation(station.journal).display));
    out(u"Записывать результаты: %1\n"_s.arg(yesNo(station.recording)));
    out(u"Класс: %1\n"_s.arg(station.group.isEmpty() ? u"(не задан)"_s : station.group));
    return ExitOk;
}

// Only the administrator may change what every user of the computer is held to; the file
// lies in a folder of root's, but a copy of it in a folder of the user's would lock nothing.
bool administrator(const QString &command) {
    // The effective user id is tested, so a run through sudo passes.
    if (::geteuid() == 0)
        return true;
    err(u"station %1: нужны права администратора (root): sudo otbtool station %1 …"_s.arg(command));
    return false;
}

// The list is taken by value because the loop consumes it. Nothing is written until the options,
// the rights and the journal have passed their checks.
int lock(QStringList args) {
    QString journal;
    QString group;
    bool groupGiven = false;
    std::optional<bool> exam; // unset: as the file has it
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        // This must come before the takeFirst calls below, which may not be used on an empty list.
        if ((option == "--journal"_L1 || option == "--group"_L1) && args.isEmpty())
            return usageError(u"после %1 нужно значение"_s.arg(option));
        // A value of blanks only becomes empty and then counts as no --journal at all.
        if (option == "--journal"_L1)
            journal = args.takeFirst().trimmed();
        else if (option == "--group"_L1) {
            // Runs of spaces shrink to one before the length is checked. With groupGiven set, an
            // empty --group clears the stored class instead of keeping it.
            group = args.takeFirst().simplified();
            groupGiven = true;
        } else if (option == "--exam"_L1 || option == "--no-exam"_L1) {
            const bool on = option == "--exam"_L1;
            // Repeating the same flag is harmless; the opposite one is refused in either order.
            if (exam && *exam != on)
                return usageError(u"station lock: --exam и --no-exam вместе"_s);
            exam = on;
        } else
            return usageError(u"station lock: неизвестный параметр «%1»"_s.arg(option));
    }
    // The size counts UTF-16 units: 64 pass, 65 are refused.
    if (group.size() > 64)
        return usageError(u"station lock: класс длиннее 64 символов"_s);
    // Mistakes in the options are reported before this, so a user without root rights still learns
    // of them.
    if (!administrator(u"lock"_s))
        return ExitFailure;
    const QString file = stationSettingsFile();
    // Starting from the stored settings is what keeps the values of omitted options.
    StationSettings station = readStationSettings();
    if (!journal.isEmpty()) {
        const JournalAddress address = parseJournalLocation(journal);
        if (address.kind == JournalAddress::Kind::Invalid)
            return usageError(u"station lock: %1"_s.arg(address.error));
        // A file as an absolute path: the program runs from any folder.
        station.journal = address.kind == JournalAddress::Kind::SQLite
                              ? QDir::cleanPath(QDir::current().absoluteFilePath(journal))
                              : journal;
    }
    // Checked after the merge, so a bare "station lock" works when the file already names a
    // journal.
    if (station.journal.isEmpty())
        return usageError(u"station lock: нужен --journal — журнал, в который записываются "
                          u"результаты этого компьютера"_s);
    if (groupGiven)
        station.group = group;
    if (exam)
        station.exam = *exam;
    // Locking turns recording on as well, whatever was stored before.
    station.locked = true;
    station.recording = true;
    // The record is written as a whole, including the fields that this call did not change.
    if (const Status written = writeStationSettings(file, station); !written) {
        err(written.message());
        return ExitFailure;
    }
    out(u"Настройки заблокированы: %1\n"_s.arg(file));
    return show();
}

int unlock(const QStringList &args) {
    if (!args.isEmpty())
        return usageError(u"station unlock: лишний аргумент «%1»"_s.arg(args.constFirst()));
    if (!administrator(u"unlock"_s))
        return ExitFailure;
    StationSettings station = readStationSettings();
    const QString file = stationSettingsFile();
    // Only the lock is cleared. Journal, class, exam mode and the recording flag go back as they
    // were read, so recording switched on by lock stays on.
    station.locked = false;
    if (const Status written = writeStationSettings(file, station); !written) {
        err(written.message());
        return ExitFailure;
    }
    out(u"Блокировка снята: %1\n"_s.arg(file));
    return show();
}

} // namespace

// An empty list is refused first because constFirst needs an element. Extra arguments of show are
// rejected here, since show takes none; lock and unlock check their own.
int runStation(const QStringList &args) {
    if (args.isEmpty())
        return usageError(u"station: нужна команда show, lock или unlock"_s);
    const QString command = args.constFirst();
    const QStringList rest = args.mid(1);
    if (command == "show"_L1) {
        if (!rest.isEmpty())
            return usageError(u"station show: лишний аргумент «%1»"_s.arg(rest.constFirst()));
        return show();
    }
    if (command == "lock"_L1)
        return lock(rest);
    if (command == "unlock"_L1)
        return unlock(rest);
    return usageError(u"station: неизвестная команда «%1»"_s.arg(command));
}

} // namespace orvant::tools
