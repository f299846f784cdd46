/*
 * Reads, finds and writes the system-wide INI file that holds a computer's journal settings. A
 * read takes QSettings' own system-scope result first and notes which file it came from, then
 * looks straight into /etc/xdg for a lock if the environment's folders leave it out. A write goes
 * to one given file, checks that it parses before changing a key, and sets its mode last.
 */
#include "journal/station_settings.h"

#include "journal/journal_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

const QString SettingsName = u"orvant2000/orvant.ini"_s;
// Where the system's configuration lives whatever the environment says.
const QString SystemFolder = u"/etc/xdg"_s;

// Relative entries are dropped and the others cleaned, so "conf:/opt/a/" gives just /opt/a, and
// "/etc/xdg/" compares equal to SystemFolder. The list is never empty, which constFirst() in
// stationSettingsFile() relies on.
QStringList configFolders() {
    QStringList folders;
    for (const QString &folder :
         qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders << QDir::cleanPath(folder);
    }
    if (folders.isEmpty())
        folders << SystemFolder;
    return folders;
}

// A missing key gives the field's default. The journal is only trimmed, as a path may hold runs of
// spaces; in the group they collapse to one. fileName is left to the caller.
StationSettings stationFrom(const QSettings &settings) {
    StationSettings station;
    station.locked = settings.value(QLatin1StringView(StationLockedKey), false).toBool();
    station.exam = settings.value(QLatin1StringView(StationExamKey), false).toBool();
    station.journal = settings.value(QLatin1StringView(JournalSettingsKey)).toString().trimmed();
    station.recording = settings.value(QLatin1StringView(RecordingSettingsKey), true).toBool();
    station.group = settings.value(QLatin1StringView(GroupSettingsKey)).toString().simplified();
    return station;
}

} // namespace

StationSettings readStationSettings() {
    const QSettings settings(QSettings::IniFormat, QSettings::SystemScope, u"orvant2000"_s,
                             u"orvant"_s);
    StationSettings station = stationFrom(settings);
    const QStringList folders = configFolders();
    for (const QString &folder : folders) {
        if (QFileInfo::exists(folder + u'/' + SettingsName)) {
            station.fileName = folder + u'/' + SettingsName;
            break;
        }
    }
    if (!station.locked && !folders.contains(SystemFolder)) {
        const QString system = SystemFolder + u'/' + SettingsName;
        const QSettings locking(system, QSettings::IniFormat);
        if (QFileInfo::exists(system) &&
            locking.value(QLatin1StringView(StationLockedKey), false).toBool()) {
            // The whole station is replaced, so no value from the folders searched first mixes
            // with the locked ones.
            station = stationFrom(locking);
            station.fileName = system;
        }
    }
    return station;
}

QString stationSettingsFile() {
    return configFolders().constFirst() + u'/' + SettingsName;
}

Status writeStationSettings(const QString &fileName, const StationSettings &station) {
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile())
        return Status::failure(u"%1 — не файл."_s.arg(fileName));
    const QString folder = info.absolutePath();
    // mkpath() is subject to the umask, hence the explicit mode. A folder that already existed
    // keeps its own.
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return Status::failure(u"Не удалось создать папку %1."_s.arg(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
    QSettings settings(fileName, QSettings::IniFormat);
    // Checked before the first setValue(), so a file that fails to parse has no pending change to
    // be written over it.
    if (settings.status() != QSettings::NoError)
        return Status::failure(
            u"Файл %1 повреждён или не читается; он оставлен как был."_s.arg(fileName));
    settings.setValue(QLatin1StringView(StationLockedKey), station.locked);
    // Reading takes an absent key as false, so only true is stored. Recording defaults to true and
    // must be written either way.
    if (station.exam)
        settings.setValue(QLatin1StringView(StationExamKey), true);
    else
        settings.remove(QLatin1StringView(StationExamKey));
    auto setOrRemove = [&](const char *key, const QString &value) {
        if (value.isEmpty())
            settings.remove(QLatin1StringView(key));
        else
            settings.setValue(QLatin1StringView(key), value);
    };
    setOrRemove(JournalSettingsKey, station.journal);
    setOrRemove(GroupSettingsKey, station.group);
    settings.setValue(QLatin1StringView(RecordingSettingsKey), station.recording);
    // QSettings replaces the file through a temporary one in the same folder.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return Status::failure(u"Не удалось записать %1."_s.arg(fileName));
    // Done after sync(), because the replaced file may come with another mode. On failure here the
    // new values are already on disk.
    if (::chmod(QFile::encodeName(fileName).constData(), 0644) != 0)
        return Status::failure(u"Не удалось сделать %1 доступным для чтения всем."_s.arg(fileName));
    return {};
}

} // namespace orvant
