#pragma once

#include <QWidget>

namespace orvant::tester {

// "О программе": a small tool window, hidden when closed.
class TfrmAbout : public QWidget {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);

    void Button1Click();

protected:
    bool event(QEvent *event) override;
};

} // namespace orvant::tester
