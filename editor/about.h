#pragma once

#include <QWidget>

class QPushButton;

namespace orvant::editor {

// The about window: a small tool window, shown without blocking and hidden when closed.
class TfrmAbout : public QWidget {
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget *parent = nullptr);
    // Shows the window, or brings it to the front when it is open.
    void showAbout();

public slots:
    void Button1Click();

private:
    QPushButton *Button1;
};

} // namespace orvant::editor
