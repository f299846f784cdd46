#pragma once

#include <QColor>

class QPalette;
class QTextDocument;

// Text colours that stay readable when the desktop's palette is dark. The windows' own
// colours (navy, maroon, red, green) are kept as they are on a light background; on a dark
// one a lighter shade of the same hue takes their place, with the contrast WCAG AA asks of
// normal text.

namespace orvant {

inline constexpr double ReadableContrast = 4.5;

// WCAG 2 relative luminance (0 black … 1 white) and contrast ratio (1 … 21).
double relativeLuminance(const QColor &colour);
double contrastRatio(const QColor &a, const QColor &b);

// A background darker than mid-grey.
bool isDarkBackground(const QColor &background);

// colour moved in lightness away from background (same hue) until their contrast reaches
// ratio; black or white when no shade of the hue gets there.
QColor readableAgainst(const QColor &colour, const QColor &background,
                       double ratio = ReadableContrast);

// colour itself on a light background; readableAgainst(colour, background) on a dark one.
QColor readableOn(const QColor &colour, const QColor &background);

// Under a dark palette (its Base dark), every text of document whose colour, or whose
// background set in the document, leaves too little contrast gets a readable colour; a
// document under a light palette is left as it is.
void adaptDocumentColours(QTextDocument *document, const QPalette &palette);

} // namespace orvant
