#include "tester/settings.h"

#include "run/results_journal.h"
#include "tester/form_util.h"

#include "journal/journal_location.h"
#include "ui/window_kit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr char SaveOnExitKey[] = "journal/saveOnExit";
constexpr char GroupKey[] = "journal/group";

// The same file the journal's own lookup reads (journal_location.cpp).
std::unique_ptr<QSettings> programSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, u"orvant2000"_s,
                                       u"orvant"_s);
}

} // namespace

TfrmSettings::TfrmSettings(QWidget *parent)
    : QWidget(parent, Qt::Window) {
    orvant::openWindow(this, {.name = u"frmSettings"_s,
                              .title = u"Окно настроек"_s,
                              // outer 355 x 159 with the sizeable frame and caption
                              .size = {347, 132},
                              .position = QPoint(189, 107),
                              .fixedSize = false,
                              .font = orvant::msSansSerif()});

    m_check = new QCheckBox(u"Автоматически сохранять при выходе результаты на диск"_s, this);
    m_check->setObjectName(u"checkSaveOnExit"_s);
    m_check->setGeometry(8, 8, 321, 17);
    m_check->setChecked(true);
    connect(m_check, &QCheckBox::toggled, this, [this](bool on) {
        if (m_journal)
            m_journal->setRecording(on);
    });

    QLabel *label = form::label(this, "lblJournal", 8, 32, u"Журнал результатов:"_s);
    m_location = new QLineEdit(this);
    m_location->setObjectName(u"editJournal"_s);
    m_location->setGeometry(8, 48, 331, 21);
    m_location->setAccessibleName(label->text());
    m_location->setPlaceholderText(orvant::defaultJournalFile());
    m_location->setToolTip(u"Файл SQLite или адрес postgresql://роль@сервер/база; пусто — "
                           u"файл журнала этого пользователя."_s);
    label->setBuddy(m_location);
    connect(m_location, &QLineEdit::editingFinished, this, &TfrmSettings::apply);

    m_inUse = new QLabel(this);
    m_inUse->setObjectName(u"lblJournalInUse"_s);
    m_inUse->setGeometry(8, 72, 331, 28);
    m_inUse->setWordWrap(true);
    m_inUse->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_inUse->setTextInteractionFlags(Qt::TextSelectableByMouse);

    QLabel *groupLabel = form::label(this, "lblGroup", 8, 107, u"Класс (группа):"_s);
    m_group = new QLineEdit(this);
    m_group->setObjectName(u"editGroup"_s);
    m_group->setGeometry(100, 104, 239, 21);
    m_group->setAccessibleName(groupLabel->text());
    m_group->setMaxLength(64);
    m_group->setToolTip(u"Записывается с каждым результатом этого компьютера; по нему "
                        u"отбираются результаты в таблице и в анализе."_s);
    groupLabel->setBuddy(m_group);
    connect(m_group, &QLineEdit::editingFinished, this, &TfrmSettings::apply);
}

QString TfrmSettings::groupSetting() const {
    return m_group->text().simplified();
}

void TfrmSettings::attachJournal(ResultsJournal *journal, const QString &option) {
    m_journal = journal;
    m_option = option;
    if (m_journal)
        m_journal->setRecording(m_check->isChecked());
    showInUse();
}

QString TfrmSettings::journalSetting() const {
    return m_location->text().trimmed();
}

QString TfrmSettings::journalInUse() const {
    return orvant::journalLocation(m_option,
                                   qEnvironmentVariable(orvant::JournalEnvironmentVariable),
                                   journalSetting(), orvant::defaultJournalFile());
}

void TfrmSettings::apply() {
    if (m_journal) {
        m_journal->setRecording(m_check->isChecked());
        m_journal->setGroup(groupSetting());
        const QString location = journalInUse();
        if (location != m_journal->location())
            m_journal->setLocation(location);
    }
    showInUse();
}

void TfrmSettings::showInUse() {
    QString text = u"Результаты записываются в: %1"_s.arg(journalInUse());
    if (!m_option.trimmed().isEmpty())
        text += u" (задано параметром --journal)"_s;
    else if (!qEnvironmentVariable(orvant::JournalEnvironmentVariable).trimmed().isEmpty())
        text += u" (задано переменной ORVANT_JOURNAL)"_s;
    m_inUse->setText(text);
    m_inUse->setToolTip(text);
}

bool TfrmSettings::saveSettings() {
    const std::unique_ptr<QSettings> file = programSettings();
    QSettings &settings = *file;
    settings.setValue(QLatin1StringView(SaveOnExitKey), m_check->isChecked());
    if (journalSetting().isEmpty())
        settings.remove(QLatin1StringView(orvant::JournalSettingsKey));
    else
        settings.setValue(QLatin1StringView(orvant::JournalSettingsKey), journalSetting());
    if (groupSetting().isEmpty())
        settings.remove(QLatin1StringView(GroupKey));
    else
        settings.setValue(QLatin1StringView(GroupKey), groupSetting());
    settings.sync();
    if (settings.status() == QSettings::NoError && settings.isWritable()) {
        apply();
        return true;
    }
    const QString text =
        u"Не удалось сохранить настройки в %1: нет прав на запись или файл повреждён."_s.arg(
            settings.fileName());
    if (m_messageHook)
        m_messageHook(text);
    else
        QMessageBox::warning(this, windowTitle(), text);
    return false;
}

void TfrmSettings::loadSettings() {
    const std::unique_ptr<QSettings> file = programSettings();
    const QSettings &settings = *file;
    m_check->setChecked(settings.value(QLatin1StringView(SaveOnExitKey), true).toBool());
    m_location->setText(settings.value(QLatin1StringView(orvant::JournalSettingsKey)).toString());
    m_group->setText(settings.value(QLatin1StringView(GroupKey)).toString());
    apply();
}
