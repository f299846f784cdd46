/*
 * Builds the about window from widgets at fixed positions and paints its two pictures in memory.
 * The constructor makes each child once with the window as parent, so Qt deletes them together
 * with it. After that, showAbout() and the button's slot only change visibility, so one object
 * serves any number of openings.
 */
#include "editor/about.h"

#include "ui/form_fonts.h"
#include "ui/window_kit.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace orvant::editor {

namespace {

// The two pictures: a question sheet and a ticked box, drawn rather than shipped as files.
QPixmap sheetPicture() {
    QPixmap pixmap(32, 32);
    // A new QPixmap holds undefined pixels, so it is cleared first, and before the painter opens,
    // because filling a pixmap that is being painted on is undefined.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.setBrush(Qt::white);
    painter.drawRect(5, 1, 22, 29);
    painter.setPen(QPen(QColor(0, 0, 128), 2));
    // Runs for y = 8, 13, 18 and 23: four lines of text, all inside the sheet's outline.
    for (int y = 8; y <= 24; y += 5)
        painter.drawLine(9, y, 23, y);
    return pixmap;
}

QPixmap tickPicture() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.setBrush(Qt::white);
    painter.drawRect(3, 3, 26, 26);
    painter.setPen(QPen(QColor(0, 128, 0), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygon{QPoint(8, 16), QPoint(14, 23), QPoint(25, 8)});
    return pixmap;
}

QLabel *picture(QWidget *parent, const QString &name, const QPixmap &pixmap, const QPoint &at) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setPixmap(pixmap);
    // The label takes the pixmap's own size, so a 32 by 32 picture at x = 190 ends at 222, within
    // the window's width of 227.
    label->setGeometry(QRect(at, pixmap.size()));
    return label;
}

} // namespace

TfrmAbout::TfrmAbout(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint) {
    const QFont font = orvant::msSansSerif();
    orvant::openWindow(this, {.name = u"frmAbout"_s,
                              .title = u"О программе"_s,
                              .size = {227, 137},
                              .position = QPoint(220, 214),
                              .font = font});

    auto *title = new QLabel(u"ORVANT 2000 Data Base \nCreation Utility v1.0 b"_s, this);
    title->setObjectName(u"Label1"_s);
    // A copy, so that the larger size stays with the title.
    QFont titleFont = font;
    titleFont.setPixelSize(19);
    title->setFont(titleFont);
    title->setGeometry(4, 4, 220, 48);

    auto *rule = new QFrame(this);
    rule->setObjectName(u"Panel1"_s);
    rule->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    rule->setGeometry(4, 54, 192, 3);

    picture(this, u"Image1"_s, sheetPicture(), QPoint(152, 64));
    picture(this, u"Image2"_s, tickPicture(), QPoint(190, 64));

    auto *updated = new QLabel(u"Обновление от 5 апреля 2000"_s, this);
    updated->setObjectName(u"Label2"_s);
    updated->setGeometry(4, 116, 160, 16);

    Button1 = new QPushButton(u"Опа!"_s, this);
    Button1->setObjectName(u"Button1"_s);
    Button1->setGeometry(166, 114, 57, 17);
    connect(Button1, &QPushButton::clicked, this, &TfrmAbout::Button1Click);
}

void TfrmAbout::showAbout() {
    // show() does nothing for a window already visible, so the two calls after it bring an open
    // one forward.
    show();
    raise();
    activateWindow();
}

void TfrmAbout::Button1Click() {
    hide();
}

} // namespace orvant::editor
