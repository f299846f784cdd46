/*
 * Builds the settings window and keeps its fields and the settings model in step both ways. Edits
 * go to the model as they are made, and ending the edit of a text field calls apply on it; the
 * model's changed signal runs showSettings, which rewrites only the texts that differ. The
 * constructor creates and connects the widgets, then adapts them to a locked station and fills
 * them from the model last.
 */
#include "tester/settings.h"

#include "run/tester_settings.h"
#include "tester/form_util.h"

#include "journal/journal_location.h"
#include "ui/window_kit.h"

#include <QCheckBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace orvant::tester {

TfrmSettings::TfrmSettings(TesterSettings *settings, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_settings(settings) {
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
    // Set before the connection below, so this first value does not reach the model; showSettings
    // puts the stored one in its place.
    m_check->setChecked(true);
    connect(m_check, &QCheckBox::toggled, this, [this](bool on) { m_settings->setRecording(on); });

    QLabel *label = form::label(this, "lblJournal", 8, 32, u"Журнал результатов:"_s);
    m_location = new QLineEdit(this);
    m_location->setObjectName(u"editJournal"_s);
    m_location->setGeometry(8, 48, 331, 21);
    m_location->setAccessibleName(label->text());
    m_location->setPlaceholderText(orvant::defaultJournalFile());
    m_location->setToolTip(u"Файл SQLite или адрес postgresql://роль@сервер/база; пусто — "
                           u"файл журнала этого пользователя."_s);
    label->setBuddy(m_location);
    // A keystroke and a setText from showSettings both pass the text to the model here; apply
    // follows only when editing ends.
    connect(m_location, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_settings->setJournalSetting(text); });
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
    connect(m_group, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_settings->setGroup(text); });
    connect(m_group, &QLineEdit::editingFinished, this, &TfrmSettings::apply);

    // Read once, at construction: a lock that changes later does not alter this window. The block
    // must stay below the setToolTip calls above, since it replaces their texts. Read-only fields
    // still take setText, so showSettings keeps them current.
    if (m_settings->locked()) {
        // What the administrator fixed is shown as it is and cannot be edited; the window
        // grows by the line that says why.
        m_check->setEnabled(false);
        m_location->setReadOnly(true);
        m_group->setReadOnly(true);
        m_locked =
            form::label(this, "lblStationLocked", 8, 132, u"Задано администратором компьютера"_s);
        m_locked->resize(331, 17);
        form::setTextColor(m_locked, form::Maroon);
        for (QWidget *w : {static_cast<QWidget *>(m_check), static_cast<QWidget *>(m_location),
                           static_cast<QWidget *>(m_group)})
            w->setToolTip(m_locked->text());
        resize(347, 152);
    }

    connect(m_settings, &TesterSettings::changed, this, &TfrmSettings::showSettings);
    showSettings();
}

void TfrmSettings::apply() {
    m_settings->apply();
}

void TfrmSettings::showSettings() {

    m_check->setChecked(m_settings->recording());
    // Compared after trimming, so a space typed at the end is not wiped out and the caret does not
    // jump: "a.db " against a stored "a.db" leaves the field alone. The group goes through
    // simplified for the same reason, "10  A" matching "10 A".
    if (m_location->text().trimmed() != m_settings->journalSetting())
        m_location->setText(m_settings->journalSetting());
    if (m_group->text().simplified() != m_settings->group())
        m_group->setText(m_settings->group());
    // The origin is appended below instead of passed to another arg, so a "%2" inside the location
    // is not taken for a placeholder.
    QString text = u"Результаты записываются в: %1"_s.arg(m_settings->journalInUse());
    switch (m_settings->journalSource()) {
    case TesterSettings::JournalSource::Option:
        text += u" (задано параметром --journal)"_s;
        break;
    case TesterSettings::JournalSource::Environment:
        text += u" (задано переменной ORVANT_JOURNAL)"_s;
        break;
    case TesterSettings::JournalSource::Station:
        text += u" (задано администратором компьютера)"_s;
        break;
    default:
        break;
    }
    m_inUse->setText(text);
    m_inUse->setToolTip(text);
}

} // namespace orvant::tester
