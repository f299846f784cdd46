#include "settings.h"

#include "form_util.h"

#include "screen_fit.h"
#include "window_keys.h"

#include <QCheckBox>

using namespace Qt::StringLiterals;

TfrmSettings::TfrmSettings(QWidget *parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(u"frmSettings"_s);
    setWindowTitle(u"Окно настроек"_s);
    setFont(orvant::msSansSerif());
    move(189, 107);
    resize(347, 132); // outer 355 x 159 with the sizeable frame and caption
    orvant::fitToScreenOnShow(this);
    orvant::closeOnEscape(this);

    auto *check = new QCheckBox(u"Автоматически сохранять при выходе результаты на диск"_s, this);
    check->setObjectName(u"checkSaveOnExit"_s);
    check->setGeometry(8, 8, 321, 17);
    check->setChecked(true);
}
