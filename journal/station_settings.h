#pragma once

#include "rtf/status.h"

#include <QString>

namespace orvant {

// The keys of the test program's settings file (orvant2000/orvant.ini), the user's and the
// system-wide one alike. JournalSettingsKey (journal_location.h) names the journal.
inline constexpr char RecordingSettingsKey[] = "journal/saveOnExit";
inline constexpr char GroupSettingsKey[] = "journal/group";
// Only read from the system-wide file: an administrator's lock of the journal settings and
// the exam mode of a classroom computer.
inline constexpr char StationLockedKey[] = "station/locked";
inline constexpr char StationExamKey[] = "station/exam";

// What the administrator set for this computer in the system-wide settings.
struct StationSettings {
    // The journal location, recording and group below are fixed: the user's settings, the
    // settings window, --journal and ORVANT_JOURNAL cannot change them.
    bool locked = false;
    bool exam = false;
    QString journal; // empty: the default journal file
    bool recording = true;
    QString group;
    // The file the values came from; empty when there is none.
    QString fileName;
};

// The system-wide settings as QSettings' XDG search finds them (the folders of
// XDG_CONFIG_DIRS, /etc/xdg by default). A lock in /etc/xdg itself holds even when
// XDG_CONFIG_DIRS names other folders, so a changed environment does not lift it.
StationSettings readStationSettings();

// The file `otbtool station lock` writes: orvant2000/orvant.ini in the first folder of
// XDG_CONFIG_DIRS (/etc/xdg by default).
QString stationSettingsFile();

// Writes the station's keys into fileName, keeping every other key of it: the folder is made
// when missing (mode 0755), the file replaced whole through a temporary one and left at mode
// 0644 (readable by every user, writable by its owner only). An unreadable or broken file is
// an error and is left alone.
Status writeStationSettings(const QString &fileName, const StationSettings &station);

} // namespace orvant
