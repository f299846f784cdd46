/*
 * Holds the recording switch, the journal location and the group, taken either from the user's INI
 * file or from the station's settings. While locked() holds, the station's values are copied in
 * once at construction, and the setters, load() and save() leave them alone. Otherwise load()
 * brings the file's values in, the setters change them in memory only, and save() writes them out.
 * The journal can also come from an option or the environment, which are kept apart from the saved
 * value and so never reach the file.
 */
#include "run/tester_settings.h"

#include "journal/journal_location.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace orvant {

TesterSettings::TesterSettings(const QString &option, const QString &environment, QObject *parent)
    : QObject(parent)
    , m_file(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                         u"orvant2000"_s, u"orvant"_s))
    , m_option(option.trimmed())
    , m_environment(environment.trimmed())
    , m_station(orvant::readStationSettings()) {
    // The user's own values are not taken here; they arrive with load().
    applyStation();
}

TesterSettings::~TesterSettings() = default;

void TesterSettings::applyStation() {
    if (!locked())
        return;
    m_recording = m_station.recording;
    m_journal = m_station.journal;
    m_group = m_station.group;
}

void TesterSettings::setRecording(bool on) {
    // An unchanged value stops here, so changed() is not emitted for it.
    if (locked() || on == m_recording)
        return;
    m_recording = on;
    emit changed();
}

// Unlike setRecording(), this and setGroup() change the value without emitting changed().
void TesterSettings::setJournalSetting(const QString &location) {
    const QString value = location.trimmed();
    if (!locked())
        m_journal = value;
}

void TesterSettings::setGroup(const QString &group) {
    const QString value = group.simplified();
    if (!locked())
        m_group = value;
}

// The first source that applies wins: with both an option and an environment value given, an
// unlocked station reports Option.
TesterSettings::JournalSource TesterSettings::journalSource() const {
    if (locked())
        return JournalSource::Station;
    if (!m_option.isEmpty())
        return JournalSource::Option;
    if (!m_environment.isEmpty())
        return JournalSource::Environment;
    return m_journal.isEmpty() ? JournalSource::Default : JournalSource::Settings;
}

QString TesterSettings::journalInUse() const {
    // The option and the environment are passed as empty, so neither can redirect a locked
    // station's journal.
    if (locked())
        return orvant::journalLocation({}, {}, m_station.journal, orvant::defaultJournalFile());
    return orvant::journalLocation(m_option, m_environment, m_journal,
                                   orvant::defaultJournalFile());
}

QString TesterSettings::refusal() const {
    if (!locked() || (m_option.isEmpty() && m_environment.isEmpty()))
        return {};
    // With both given the sentence needs a plural verb, hence three wordings and not a joined
    // list.
    const QString what = !m_option.isEmpty() && !m_environment.isEmpty()
                             ? u"параметр --journal и переменная ORVANT_JOURNAL не принимаются"_s
                         : !m_option.isEmpty() ? u"параметр --journal не принимается"_s
                                               : u"переменная ORVANT_JOURNAL не принимается"_s;
    return u"Журнал этого компьютера задан администратором: %1, результаты записываются в %2."_s
        .arg(what, orvant::parseJournalLocation(journalInUse()).display);
}

// When the station itself sets exam mode, the option asks for what is already so and nothing is
// reported.
QString TesterSettings::examRefusal() const {
    if (!locked() || !m_examOption || m_station.exam)
        return {};
    return u"Режим экзамена этого компьютера задан администратором: параметр --exam не "
           u"принимается, тест идёт в обычном режиме."_s;
}

// Either a locked station or exam mode is enough to refuse; when both hold, the message names the
// administrator.
QString TesterSettings::trialRefusal(bool trial) const {
    if (!trial || (!locked() && !exam()))
        return {};
    return u"Результаты этого компьютера записываются всегда (%1): параметр --trial не "
           u"принимается."_s.arg(locked() ? u"задано администратором"_s : u"режим экзамена"_s);
}

void TesterSettings::load() {
    // Another program (or "Сохранить настройки" of another window) may have written it.
    m_file->sync();
    // A file without this key counts as recording switched on.
    const bool recording =
        m_file->value(QLatin1StringView(orvant::RecordingSettingsKey), true).toBool();
    const QString journal =
        m_file->value(QLatin1StringView(orvant::JournalSettingsKey)).toString().trimmed();
    const QString group =
        m_file->value(QLatin1StringView(orvant::GroupSettingsKey)).toString().simplified();
    if (!locked()) {
        m_recording = recording;
        m_journal = journal;
        m_group = group;
    }
    // Said even when nothing changed: the window shows the values again over its edits.
    emit changed();
}

orvant::Status TesterSettings::save() {
    QSettings &settings = *m_file;
    if (!locked()) {
        settings.setValue(QLatin1StringView(orvant::RecordingSettingsKey), m_recording);
        auto setOrRemove = [&](const char *key, const QString &value) {
            // An empty value drops its key, which load() reads back as the same empty string.
            if (value.isEmpty())
                settings.remove(QLatin1StringView(key));
            else
                settings.setValue(QLatin1StringView(key), value);
        };
        setOrRemove(orvant::JournalSettingsKey, m_journal);
        setOrRemove(orvant::GroupSettingsKey, m_group);
    }
    // setValue() may only cache a change; sync() writes it out and updates the status, so the
    // check below has to come after it.
    settings.sync();
    if (settings.status() == QSettings::NoError && settings.isWritable()) {
        emit changed();
        return {};
    }
    // On failure changed() is not emitted, and the values in memory stay as they were set.
    return orvant::Status::failure(
        u"Не удалось сохранить настройки в %1: нет прав на запись или файл повреждён."_s.arg(
            settings.fileName()));
}

QString TesterSettings::fileName() const {
    return m_file->fileName();
}

} // namespace orvant
