/*
 * Builds the small "О программе" window in code, with fixed geometry, and hides it on its button,
 * so the same object can be shown again.
 */
#include "tester/about.h"

#include "tester/form_util.h"

#include "ui/window_kit.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace orvant::tester {

TfrmAbout::TfrmAbout(QWidget *parent)
    : QWidget(parent, Qt::Tool) {
    orvant::openWindow(this, {.name = u"frmAbout"_s,
                              .title = u"О программе"_s,
                              .size = {182, 120},
                              .position = QPoint(237, 132),
                              .font = orvant::msSansSerif()});

    // The widgets are children of the window, which deletes them with itself.
    auto *label1 = new QLabel(u"ORVANT 2000 v1.0 b"_s, this);
    label1->setObjectName(u"Label1"_s);
    label1->setFont(orvant::msSansSerif(19));
    label1->setGeometry(0, 0, 181, 24);
    form::separator(this, "Panel1", 0, 24, 179, 3);
    form::label(this, "Label7", 9, 86, u"Обновление от 20 января 2001"_s);
    auto *button1 = new QPushButton(u"Закрыть"_s, this);
    button1->setObjectName(u"Button1"_s);
    button1->setGeometry(122, 100, 57, 17);
    connect(button1, &QPushButton::clicked, this, &TfrmAbout::Button1Click);
}

void TfrmAbout::Button1Click() {
    hide();
}

// Events that claimRunKeys takes end here; the others go on to QWidget.
bool TfrmAbout::event(QEvent *event) {
    if (form::claimRunKeys(event))
        return true;
    return QWidget::event(event);
}

} // namespace orvant::tester
