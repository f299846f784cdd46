#pragma once

#include "journal/station_settings.h"
#include "rtf/status.h"

#include <QObject>
#include <QString>

#include <memory>

class QSettings;

namespace orvant {

// The test program's settings without a window: whether results are recorded, the journal
// named in the settings, the station's group, and the journal in use with where it came from
// (--journal, ORVANT_JOURNAL, the settings or the default file). The settings file is the
// user's (orvant2000/orvant.ini in the user's configuration folder) over the system-wide one;
// on a locked station (StationSettings::locked) the journal, recording and group are the
// administrator's and nothing here changes them. Made once at start-up, before the windows.
class TesterSettings : public QObject {
    Q_OBJECT
public:
    enum class JournalSource { Option, Environment, Station, Settings, Default };

    // option: the --journal location; environment: ORVANT_JOURNAL. Reads the system-wide
    // settings now and the user's at load().
    explicit TesterSettings(const QString &option = {}, const QString &environment = {},
                            QObject *parent = nullptr);
    ~TesterSettings() override;

    bool recording() const { return m_recording; }
    // The journal location as the settings name it (blank: the default file).
    const QString &journalSetting() const { return m_journal; }
    // "Класс (группа)", recorded with every result.
    const QString &group() const { return m_group; }
    // Changes of the settings window; ignored for what the station locks. Recording applies
    // at once (changed()); the texts are taken as they are typed and apply at apply() or
    // save(), so a half-typed journal address is never connected to.
    void setRecording(bool on);
    void setJournalSetting(const QString &location);
    void setGroup(const QString &group);
    void apply() { emit changed(); }

    const orvant::StationSettings &station() const { return m_station; }
    bool locked() const { return m_station.locked; }
    // The station's exam mode, or --exam on a station that is not locked.
    bool exam() const { return m_station.exam || (m_examOption && !locked()); }
    void setExamOption(bool on) { m_examOption = on; }
    // A locked station without exam mode refuses --exam: the one line that says so, empty
    // when nothing was refused.
    QString examRefusal() const;
    // A trial run records nothing: a locked station (whose recording is the administrator's)
    // and exam mode refuse --trial. The one line that says so, empty when trial is false or
    // allowed.
    QString trialRefusal(bool trial) const;

    // The journal results go to now, and why that one.
    QString journalInUse() const;
    JournalSource journalSource() const;
    // A locked station refuses --journal and ORVANT_JOURNAL: the one line that says so, empty
    // when nothing was refused.
    QString refusal() const;

    // "Загрузить настройки": reads the user's file again (the locked values stay).
    void load();
    // "Сохранить настройки": writes the user's file (on a locked station only what is not
    // locked) and applies what it wrote. Fails, with the message to show, when the file
    // cannot be written.
    orvant::Status save();
    // The user's settings file.
    QString fileName() const;

signals:
    // The values to use changed (or were read again): the journal and the window follow.
    void changed();

private:
    void applyStation();

    std::unique_ptr<QSettings> m_file;
    QString m_option;
    QString m_environment;
    orvant::StationSettings m_station;
    bool m_examOption = false;
    bool m_recording = true;
    QString m_journal;
    QString m_group;
};

} // namespace orvant
