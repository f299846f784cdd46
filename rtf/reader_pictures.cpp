/*
 * Gathers what a \pict group says of its picture and turns it into a QTextImageFormat. The setters
 * and the append methods fill a Picture piece by piece; pictureFormat then names it from its
 * content, attaches the bytes and kind as properties and works out the shown size, which is scaled
 * first and limited last.
 */
#include "rtf/reader_pictures.h"

#include "rtf/rtf_document.h"
#include "rtf/rtf_limits.h"
#include "rtf/rtf_tokenizer.h"

namespace orvant::rtf::reader {

void Picture::setKind(int value, int parameter) {
    static const char *const kinds[] = {ImageKindPng,       ImageKindJpeg,    ImageKindEmf,
                                        ImageKindDib,       ImageKindMacPict, ImageKindWbmp,
                                        ImageKindPmMetafile};
    // The table stands in the order of Picture::Kind, which value must come from. Kinds are
    // compared by address, here and in pictureFormat, so kind has to point to one of these
    // constants.
    kind = kinds[value];
    if (kind == ImageKindPmMetafile)
        metafileMode = parameter;
}

void Picture::setMetafile(int mode) {
    kind = ImageKindWmf;
    metafileMode = mode;
}

void Picture::setSize(int which, int v) {
    switch (which) {
    case PicW:
        picw = v;
        break;
    case PicH:
        pich = v;
        break;
    case GoalW:
        goalw = v;
        break;
    case GoalH:
        goalh = v;
        break;
    case ScaleX:
        scalex = v;
        break;
    case ScaleY:
        scaley = v;
        break;
    case BitsPixel:
        bitsPixel = v;
        break;
    case WidthBytes:
        widthBytes = v;
        break;
    }
}

void Picture::appendHex(QByteArrayView text) {
    for (char c : text) {
        const int v = hexValue(c);
        if (v < 0)
            continue;
        // The first digit of a pair waits in nibble, even between calls: "4" ending one text and
        // "D" starting the next give 0x4D. A last digit without a partner never reaches data.
        if (nibble < 0) {
            nibble = v;
        } else {
            data.append(char(nibble << 4 | v));
            nibble = -1;
        }
    }
}

QTextImageFormat pictureFormat(Picture &&p) {
    const char *kind = p.kind ? p.kind : ImageKindWmf;
    if (!p.kind)
        p.metafileMode = 8;
    // The name says what the picture looks like: its bytes and what decoding them takes.
    QByteArray content = kind;
    // The same bytes with another width or depth make another picture, so these numbers are part
    // of the name.
    if (kind == ImageKindWbmp)
        content += ' ' + QByteArray::number(p.picw) + ' ' + QByteArray::number(p.pich) + ' ' +
                   QByteArray::number(p.bitsPixel) + ' ' + QByteArray::number(p.widthBytes);
    content += '\n' + p.data;
    QTextImageFormat format;
    format.setName(pictureName(content));
    format.setProperty(ImageDataProperty, p.data);
    format.setProperty(ImageKindProperty, QString::fromLatin1(kind));
    if (kind == ImageKindWmf || kind == ImageKindPmMetafile)
        format.setProperty(ImageMetafileModeProperty, p.metafileMode);
    if (kind == ImageKindWbmp) {
        format.setProperty(ImageBitmapWidthProperty, p.picw);
        format.setProperty(ImageBitmapHeightProperty, p.pich);
        format.setProperty(ImageBitsPixelProperty, p.bitsPixel);
        format.setProperty(ImageRowBytesProperty, p.widthBytes);
    }
    // The size is asked of the format alone, so the data and the properties above have to be set
    // before this.
    const QSize pixels = storedPictureSize(format);
    // Metafile extents are hundredths of a millimetre; bitmaps and QuickDraw give pixels.
    const bool himetric =
        kind == ImageKindWmf || kind == ImageKindEmf || kind == ImageKindPmMetafile;

    // Shown size: the goal size in twips, else the picture's own (pixels for bitmaps,
    // hundredths of a millimetre for metafiles).
    double w = 0;
    double h = 0;
    // Width and height are chosen separately, so one may come from the goal and the other from the
    // picture. A metafile with only a picw of 2540 becomes 96 pixels wide.
    if (p.goalw > 0)
        w = p.goalw / TwipsPerPixel;
    else if (!pixels.isEmpty())
        w = pixels.width();
    else if (p.picw > 0)
        w = himetric ? p.picw * 96.0 / 2540.0 : p.picw;
    if (p.goalh > 0)
        h = p.goalh / TwipsPerPixel;
    else if (!pixels.isEmpty())
        h = pixels.height();
    else if (p.pich > 0)
        h = himetric ? p.pich * 96.0 / 2540.0 : p.pich;
    if (p.scalex > 0)
        w = w * p.scalex / 100.0;
    if (p.scaley > 0)
        h = h * p.scaley / 100.0;
    // One side under a pixel replaces both: 200 by 0.4 becomes 32 by 32. Tested after scaling,
    // which can shrink a side this far.
    if (w < 1 || h < 1)
        w = h = 32;
    // Each side is limited by itself, so a very long picture loses its proportions.
    w = qBound(1.0, w, MaxPictureSide);
    h = qBound(1.0, h, MaxPictureSide);
    format.setWidth(w);
    format.setHeight(h);
    return format;
}

} // namespace orvant::rtf::reader
