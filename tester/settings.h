#pragma once

#include <QWidget>

// "Окно настроек": one check box that nothing reads; its state lasts while the program runs.
class TfrmSettings : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget *parent = nullptr);
};
