/*
 * Measures the contrast between two colours and shifts text colours in lightness until they can be
 * read. For a whole document, adaptDocumentColours finds the background behind each text fragment,
 * has readableAgainst pick a replacement where the contrast is too low, and applies the collected
 * changes as one edit block.
 */
#include "ui/readable_colours.h"

#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cmath>
#include <vector>

namespace orvant {

namespace {

// Undoes the sRGB gamma of a channel from 0 to 1, so that light adds up linearly: 0.5 becomes
// about 0.214.
double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The background a fragment's text is drawn on: its own, its block's, its table cell's, the
// frames' it sits in, else the page's.
QColor backgroundAt(const QTextDocument *document, const QTextFragment &fragment,
                    const QTextBlock &block, const QColor &page) {
    if (fragment.charFormat().background().style() != Qt::NoBrush)
        return fragment.charFormat().background().color();
    if (block.blockFormat().background().style() != Qt::NoBrush)
        return block.blockFormat().background().color();
    QTextCursor cursor(const_cast<QTextDocument *>(document));
    cursor.setPosition(fragment.position());
    // Goes from the innermost frame outwards, so the nearest background wins. A table is a frame
    // too; its cell is asked before the table itself.
    for (QTextFrame *frame = cursor.currentFrame(); frame; frame = frame->parentFrame()) {
        if (auto *table = qobject_cast<QTextTable *>(frame)) {
            const QTextTableCell cell = table->cellAt(fragment.position());
            if (cell.isValid() && cell.format().background().style() != Qt::NoBrush)
                return cell.format().background().color();
        }
        if (frame->frameFormat().background().style() != Qt::NoBrush)
            return frame->frameFormat().background().color();
    }
    return page;
}

} // namespace

double relativeLuminance(const QColor &colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor &a, const QColor &b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The order of the arguments does not matter. The 0.05 avoids dividing by zero for black:
    // white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDarkBackground(const QColor &background) {
    return relativeLuminance(background) < 0.18; // about where black and white text tie
}

QColor readableAgainst(const QColor &colour, const QColor &background, double ratio) {
    if (contrastRatio(colour, background) >= ratio)
        return colour;
    const bool lighter = isDarkBackground(background);
    const QColor hsl = colour.toHsl();
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    for (int step = 1; step <= 100; ++step) {
        // Each step counts from the original lightness, so the first shade that passes is the
        // smallest change: 0.25 on a dark background tries 0.26, then 0.27.
        const float lightness = hsl.lightnessF() + (lighter ? 1.0f : -1.0f) * float(step) / 100.0f;
        if (lightness < 0.0f || lightness > 1.0f)
            break;
        const QColor shade = QColor::fromHslF(hue, saturation, lightness).toRgb();
        if (contrastRatio(shade, background) >= ratio)
            return shade;
    }
    // For the default ratio of 4.5 this fallback is enough: at the 0.18 limit white reaches 1.05 /
    // 0.23, about 4.57, and black 0.23 / 0.05 = 4.6.
    return lighter ? QColor(Qt::white) : QColor(Qt::black);
}

QColor readableOn(const QColor &colour, const QColor &background) {
    return isDarkBackground(background) ? readableAgainst(colour, background) : colour;
}

void adaptDocumentColours(QTextDocument *document, const QPalette &palette) {
    const QColor page = palette.color(QPalette::Base);
    // The page alone decides: on a light one, dark cells or blocks inside the document are not
    // examined.
    if (!document || !isDarkBackground(page))
        return;
    const QColor text = palette.color(QPalette::Text);
    // Found first, changed after: a change of format splits and joins the fragments.
    struct Change {
        int position;
        int length;
        QColor colour;
    };
    std::vector<Change> changes;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const QColor foreground =
                format.foreground().style() != Qt::NoBrush ? format.foreground().color() : text;
            const QColor background = backgroundAt(document, fragment, block, page);
            // This can also darken text: white palette text in a pale table cell has a ratio near
            // 1, although the page is dark.
            if (contrastRatio(foreground, background) < ReadableContrast)
                changes.push_back({fragment.position(), fragment.length(),
                                   readableAgainst(foreground, background)});
        }
    }
    if (changes.empty())
        return;
    // Merging formats marks the document as modified, so the flag is saved here and put back at
    // the end.
    const bool modified = document->isModified();
    QTextCursor edit(document);
    edit.beginEditBlock();
    for (const Change &change : changes) {
        QTextCharFormat readable;
        readable.setForeground(change.colour);
        edit.setPosition(change.position);
        edit.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        // Merging sets the foreground alone and keeps the fragment's other formatting; no text
        // moves, so the positions still to come stay valid.
        edit.mergeCharFormat(readable);
    }
    edit.endEditBlock();
    document->setModified(modified);
}

} // namespace orvant
