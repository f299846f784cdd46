#pragma once

#include <QPixmap>

// The small pictures of the buttons, drawn in code. QIcon derives the greyed look of a
// disabled button from them.
namespace orvant::tester::pictures {

QPixmap stopwatch();     // 16 x 16, "Начать"
QPixmap rightArrow();    // 16 x 16, "Далее": red arrow pointing right
QPixmap pageMagnifier(); // 16 x 16, "Перейти по ссылке"
QPixmap openBook();      // 16 x 16, "Читать тему"
QPixmap verticalClose(); // 20 x 62, "Закрыть" written from top to bottom

} // namespace orvant::tester::pictures
