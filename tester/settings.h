#pragma once

#include "ui/prompts.h"
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class ResultsJournal;

// "Окно настроек": whether results are recorded (checkSaveOnExit), which journal they go
// to and the class or group of this computer's students. "Сохранить настройки" and "Загрузить
// настройки" write and read both with QSettings in the user's configuration folder; what the user
// has not set comes from the system-wide file in the XDG system configuration folders, so an
// administrator sets every classroom computer once.
class TfrmSettings : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget *parent = nullptr);

    // The journal the settings steer, not owned; option: the --journal location, which
    // outranks ORVANT_JOURNAL and the settings.
    void attachJournal(ResultsJournal *journal, const QString &option);
    // How the window's message boxes are run (the real ones by default).
    void setPrompts(orvant::Prompts prompts) { m_prompts = std::move(prompts); }

    // Writes the check box and the journal location; false, after saying why, when the file
    // cannot be written.
    bool saveSettings();
    // Reads them into the window and the journal.
    void loadSettings();

    // The journal location as the settings name it, and where results go now.
    QString journalSetting() const;
    // "Класс (группа)": the station's group, recorded with every result.
    QString groupSetting() const;
    QString journalInUse() const;

private:
    void apply();
    void showInUse();

    ResultsJournal *m_journal = nullptr;
    QString m_option;
    QCheckBox *m_check;
    QLineEdit *m_location;
    QLineEdit *m_group;
    QLabel *m_inUse;
    orvant::Prompts m_prompts = orvant::Prompts::standard();
};
