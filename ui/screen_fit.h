#pragma once

#include <QRect>

class QWidget;

// Windows keep the place and size their forms give them while that fits the screen; on a
// smaller screen, or at a large scale factor, they are moved and if need be shrunk so that
// the whole window stays within the screen's available area.

namespace orvant {

// frame moved into area, and cut down to area's size where it is larger. A frame that fits
// comes back unchanged.
QRect fitRectToArea(const QRect &frame, const QRect &area);

// Fits window (a top-level widget, frame included once it is known) into area now. A window
// of fixed size that is too large gets a smaller fixed size; the size its form gives it
// comes back when a later fitting finds room for it.
void fitWindowToArea(QWidget *window, const QRect &area);

// Fits window into the available area of the screen it is about to appear on, each time it
// is shown. The window keeps no reference to anything; call once after creating it.
void fitToScreenOnShow(QWidget *window);

} // namespace orvant
