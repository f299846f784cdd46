#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace orvant {
class TesterSettings;
}

namespace orvant::tester {

// "Окно настроек": whether results are recorded (checkSaveOnExit), which journal they go
// to and the class or group of this computer's students. It shows and edits a TesterSettings,
// which "Сохранить настройки" and "Загрузить настройки" of the main window write and read. On
// a station the administrator locked, the values are shown read-only with a line that says so.
class TfrmSettings : public QWidget {
    Q_OBJECT
public:
    // settings: not owned, must outlive the window.
    explicit TfrmSettings(TesterSettings *settings, QWidget *parent = nullptr);

private:
    void apply();
    void showSettings();

    TesterSettings *m_settings;
    QCheckBox *m_check;
    QLineEdit *m_location;
    QLineEdit *m_group;
    QLabel *m_inUse;
    QLabel *m_locked = nullptr;
};

} // namespace orvant::tester
